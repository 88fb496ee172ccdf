#include "solidsim/dense.h"

#include <cstdio>
#include <cstring>

namespace cv {
namespace {

void WriteToStderr(const char* text) { std::fputs(text, stderr); }

WarningSink g_sink = &WriteToStderr;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void SetWarningSink(WarningSink sink) { g_sink = sink ? sink : &WriteToStderr; }

void DenseWarning(int line, const char* file, const char* message) {
  // A stack buffer: warnings come from inside a step, which allocates nothing.
  char text[512];
  std::snprintf(text, sizeof(text), "\n*** Warning (line %d in %s): %s", line, BaseName(file),
                message);
  g_sink(text);
}

}  // namespace cv
