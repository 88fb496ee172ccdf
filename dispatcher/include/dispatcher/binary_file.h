#pragma once
// The small little-endian stream that the workers file is read and written
// through. Every failed read or write only raises the fail flag; callers look
// at it when they need to.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/safe_files.h"

class BinaryFile {
 public:
  enum Mode { kWrite = 0, kRead = 1 };

  virtual ~BinaryFile() = default;

  // Mode 0 writes a new file, mode 1 reads, any other mode opens nothing.
  // A file being written goes beside its target; only a Close after every
  // write succeeded puts it in place, so a failed save keeps the previous
  // file. Reading refuses anything but a regular file.
  void Open(const std::string& name, int mode);
  // Closes the file; false when a write, or putting the written file in
  // place, failed.
  bool Close();

  void WriteInt(int32_t value);
  void WriteByte(uint8_t value);
  // An int32 length, then the bytes, no terminator.
  void WriteText(const std::string& text);

  int32_t ReadInt();
  uint8_t ReadByte();
  // A length of 0 or less gives an empty text. Reading stops at the first
  // byte that cannot be read, so a damaged length never allocates more than
  // the file holds.
  void ReadText(std::string& text);

  bool failed() const { return fail_; }
  int mode() const { return mode_; }

 private:
  int mode_ = -1;
  std::unique_ptr<cv::ReplacingFile> target_;
  std::FILE* out_ = nullptr;  // the target's stream, closed by its Commit
  std::ifstream in_;
  bool fail_ = false;
};
