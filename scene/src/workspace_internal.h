#pragma once
// What the scene file's reader, writer and link records share.

#include "scene/nodo.h"

namespace cv::ws {

// The kinds whose selected node the particle data section names, in order.
constexpr int kSelectionKinds[4] = {NT_EMITTER, NT_DAEMON, NT_OBJECT, NT_MESH};

// Reads one node's link record (LoadLink, then LoadReferences) and reports
// whether the record was whole: false on a short read or a count out of range.
bool ReadLinkRecord(Nodo* node);

}  // namespace cv::ws
