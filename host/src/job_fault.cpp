#include "host/job_fault.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace cv {

namespace {

std::mutex fault_mutex;
std::string first_fault;
std::atomic<bool> faulted{false};

}  // namespace

void ReportJobFault(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  std::lock_guard<std::mutex> lock(fault_mutex);
  if (faulted.load()) return;
  first_fault = *text ? text : "unknown fault";
  faulted = true;
}

std::string JobFault() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  return first_fault;
}

bool HasJobFault() { return faulted.load(); }

void ClearJobFault() {
  std::lock_guard<std::mutex> lock(fault_mutex);
  first_fault.clear();
  faulted = false;
}

}  // namespace cv
