/*
 * Keeps the first fault of a job for the whole process and, apart from it, the path of the first
 * frame that could not be written. A failed frame write goes into both, and each is emptied by its
 * own call. One mutex guards the two texts, while a counter per thread decides whether file error
 * boxes are shown.
 */
#include "host/job_fault.h"

#include "host/host.h"
#include "platform/safe_files.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace cv {

namespace {

std::mutex fault_mutex;
std::string first_fault;
std::atomic<bool> faulted{false};
std::string pending_write_failure;  // under fault_mutex
// A depth and not a flag: when an inner FrameWriting ends, the outer one still holds the boxes
// back.
thread_local int frame_writing_depth = 0;

}  // namespace

void ReportJobFault(const char* format, ...) {
  // Whole, however long the paths in it: the reason is what the user reads.
  std::string text;
  // Measuring the length uses up args, so the writing pass needs its own copy.
  va_list args, again;
  va_start(args, format);
  va_copy(again, args);
  const int length = format ? std::vsnprintf(nullptr, 0, format, args) : 0;
  if (length > 0) {
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.pop_back();
  }
  va_end(again);
  va_end(args);
  std::lock_guard<std::mutex> lock(fault_mutex);
  if (faulted.load()) return;
  // JobFault returns an empty text when there is no fault, so a null or empty format still leaves
  // words here.
  first_fault = text.empty() ? "unknown fault" : text;
  faulted = true;
}

std::string JobFault() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  return first_fault;
}

bool HasJobFault() { return faulted.load(); }

FrameWriting::FrameWriting() { ++frame_writing_depth; }
FrameWriting::~FrameWriting() { --frame_writing_depth; }
bool FrameWriting::Active() { return frame_writing_depth > 0; }

void ReportFrameWriteFailure(int frame, const char* path, int refusal) {
  // What stands where the file goes may be the reason: the log says so.
  if (refusal == 0) refusal = OutputRefusal(path ? path : "");
  if (const std::string why = OutputRefusalText(refusal); !why.empty())
    CVMessage("%s not written: %s", path, why.c_str());
  ReportJobFault("Frame %d not written: %s", frame, path ? path : "");
  // Locked only once ReportJobFault has returned: it takes the same mutex, which is not recursive.
  std::lock_guard<std::mutex> lock(fault_mutex);
  // Empty means that nothing is pending, so a missing path is kept as "?".
  if (pending_write_failure.empty()) pending_write_failure = path && *path ? path : "?";
}

void FileWriteErrorBox(const char* path, int icon) {
  if (FrameWriting::Active()) return;
  const std::string text = std::string("File write error: ") + (path ? path : "");
  CVMessageBox(text.c_str(), "Corvane", icon);
}

std::string TakeFrameWriteFailure() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  return std::exchange(pending_write_failure, std::string());
}

void ClearJobFault() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  first_fault.clear();
  faulted = false;
}

}  // namespace cv
