/*
 * Builds printf-style text of whatever length it needs and hands messages to one process-wide
 * sink, an atomic function pointer that stays non-null because storing null brings back the stderr
 * writer.
 */
#include "cvmath/print.h"

#include <atomic>
#include <cstdio>

#include "format.h"

namespace {

void StderrMessageBox(const char* caption, const char* text) {
  std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
}

std::atomic<CvMessageBoxFn> g_message_box{&StderrMessageBox};

}  // namespace

void SetMathMessageBox(CvMessageBoxFn fn) { g_message_box.store(fn ? fn : &StderrMessageBox); }

void cv::MathMessageBox(const char* caption, const char* text) { g_message_box.load()(caption, text); }

std::string cv::Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list measure;
  // Measuring uses up a va_list, so that pass reads a copy.
  va_copy(measure, args);
  const int len = std::vsnprintf(nullptr, 0, fmt, measure);
  va_end(measure);
  std::string out;
  if (len > 0) {
    out.resize(static_cast<std::size_t>(len));
    std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  }
  va_end(args);
  return out;
}
