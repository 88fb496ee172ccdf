#include "shell/log_buffer.h"

namespace cv {

bool LogBuffer::Append(const std::string& line) {
  const bool reset = text_.size() + line.size() > kCapacity;
  if (reset) text_.clear();
  // A single line longer than the whole log keeps its head.
  text_.append(line, 0, kCapacity - text_.size());
  return reset;
}

}  // namespace cv
