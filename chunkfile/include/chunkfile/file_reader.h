#pragma once
// Fields read straight from an open file, for formats whose fields say where
// their data lies: only what is parsed is read, so a file grown past its data
// (a sparse hole, a tail of anything) costs nothing, and a damaged size or
// offset is refused at the field that names it.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "chunkfile/le_io.h"

namespace cv {

// Reads fields from an open file, as ByteReader does from memory: bounded by
// the file's size as it was when the reader was made, with the same sticky
// failure. A damaged size or offset can then neither run past the file nor
// make the caller read (or hold) more than the fields it parses.
class FileReader : public FieldReader<FileReader> {
public:
  explicit FileReader(std::FILE* f) : f_(f) {
    struct stat st {};
    if (!f_ || ::fstat(::fileno(f_), &st) != 0 || st.st_size < 0 || ::ftello(f_) != 0) {
      ok_ = false;
      return;
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
  }

  bool GetBytes(void* dst, std::size_t n) {
    if (!ok_ || n > size_ - pos_ || std::fread(dst, 1, n, f_) != n) return ok_ = false;
    pos_ += n;
    return true;
  }
  bool Skip(std::uint64_t n) {
    // A few bytes are read past: a seek would drop the stream's buffer.
    if (std::uint8_t few[64]; n <= sizeof few) return GetBytes(few, static_cast<std::size_t>(n));
    if (!ok_ || n > size_ - pos_) return ok_ = false;
    return Seek(pos_ + n);
  }
  bool Seek(std::uint64_t at) {
    if (!ok_ || at > size_ || ::fseeko(f_, static_cast<off_t>(at), SEEK_SET) != 0) return ok_ = false;
    pos_ = at;
    return true;
  }

  bool ok() const { return ok_; }
  std::uint64_t position() const { return pos_; }
  std::uint64_t remaining() const { return size_ - pos_; }
  std::uint64_t size() const { return size_; }

private:
  std::FILE* f_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace cv
