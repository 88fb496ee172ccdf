#pragma once
// What the scene file's reader, writer and link records share.

class Nodo;

namespace cv::ws {

// Reads one node's link record (LoadLink, then LoadReferences) and reports
// whether the record was whole: false on a short read or a count out of range.
bool ReadLinkRecord(Nodo* node);

}  // namespace cv::ws
