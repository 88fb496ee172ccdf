#pragma once
// The text the messages window holds: log lines appended in order up to a
// fixed size. A line that does not fit empties the log first, and the log
// starts again with that line.

#include <cstddef>
#include <string>

namespace cv {

class LogBuffer {
 public:
  static constexpr std::size_t kCapacity = 30000;  // bytes

  // Appends one line; true when the log was emptied to make room for it.
  bool Append(const std::string& line);
  void Clear() { text_.clear(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace cv
