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

// The files a run writes at a frame's end. While a FrameWriting scope is open
// on a thread, a writer that fails there shows no box of its own: it reports
// the file with ReportFrameWriteFailure (a job fault too), and the run stops
// at the frame's end with one message naming the first file
// (TakeFrameWriteFailure hands it over once).
class FrameWriting {
 public:
  FrameWriting();
  ~FrameWriting();
  FrameWriting(const FrameWriting&) = delete;
  FrameWriting& operator=(const FrameWriting&) = delete;
  static bool Active();
};
// `refusal`, when given, is why the writer refused the file (an errno, see
// cv::OutputRefusalText); else the log says what stands at `path`, if that
// is the reason.
void ReportFrameWriteFailure(int frame, const char* path, int refusal = 0);
// "File write error: <path>" in a box with `icon` (the host's icon codes),
// unless a run's frame writing is under way on this thread.
void FileWriteErrorBox(const char* path, int icon);
std::string TakeFrameWriteFailure();

}  // namespace cv
