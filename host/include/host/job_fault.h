#pragma once
// The first fault that kept the program's job from being done whole: a scene
// that did not read whole, a frame that could not be written, a cached frame
// that is missing. A batch run ends with a non-zero status and this text on
// its last log line. Any thread may report; the first report is kept.

#include <string>

namespace cv {

void ReportJobFault(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first fault reported since the last clear; empty when there was none.
std::string JobFault();
bool HasJobFault();
void ClearJobFault();

}  // namespace cv
