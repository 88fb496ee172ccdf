// Buffered streams for large sequential files (particle and mesh files). They
// do not touch the current chunk file.

#include "chunkfile/chunkfile.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/safe_files.h"

namespace {

// The buffer a caller asked for, or none when it cannot be had: a stream
// without a buffer is slower but writes and reads the same bytes.
std::unique_ptr<unsigned char[]> MakeBuffer(long requested, std::size_t& capacity) {
  capacity = 0;
  if (requested <= 0) return nullptr;
  std::unique_ptr<unsigned char[]> b(new (std::nothrow) unsigned char[static_cast<std::size_t>(requested)]);
  if (b) capacity = static_cast<std::size_t>(requested);
  return b;
}

// Opens the file for one of the streams with its own buffer; stdio's buffer
// is switched off then, since a second buffer would only copy the bytes again.
std::FILE* OpenBuffered(const char* path, const char* mode, long requested,
                        std::unique_ptr<unsigned char[]>& buffer, std::size_t& capacity) {
  if (!path) return nullptr;
  std::FILE* f = mode[0] == 'r' ? cv::OpenForReading(path, mode) : std::fopen(path, mode);
  if (!f) return nullptr;
  buffer = MakeBuffer(requested, capacity);
  if (capacity) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

// ---- CInFileBuffer -------------------------------------------------------------

CInFileBuffer::CInFileBuffer() = default;

CInFileBuffer::~CInFileBuffer() { Close(); }

long CInFileBuffer::Open(const char* path, long bufsize) {
  Close();
  file_ = OpenBuffered(path, "rb", bufsize, buffer_, capacity_);
  filled_ = next_ = 0;
  return file_ ? 0 : -1;
}

bool CInFileBuffer::Refill() {
  filled_ = std::fread(buffer_.get(), 1, capacity_, file_);
  next_ = 0;
  return filled_ > 0;
}

long CInFileBuffer::Read(void* buf, int size) {
  if (!file_ || size < 0 || (size > 0 && !buf)) return -1;
  auto* out = static_cast<unsigned char*>(buf);
  std::size_t want = static_cast<std::size_t>(size);
  std::size_t done = 0;
  while (done < want) {
    if (next_ < filled_) {
      std::size_t n = std::min(filled_ - next_, want - done);
      std::memcpy(out + done, buffer_.get() + next_, n);
      next_ += n;
      done += n;
    } else if (want - done >= capacity_) {
      // Larger than the buffer: straight into the caller's memory.
      std::size_t n = std::fread(out + done, 1, want - done, file_);
      done += n;
      if (done < want) return -1;
    } else if (!Refill()) {
      return -1;
    }
  }
  return size;
}

long CInFileBuffer::Close() {
  if (!file_) return -1;
  int rc = std::fclose(file_);
  file_ = nullptr;
  buffer_.reset();
  capacity_ = filled_ = next_ = 0;
  return rc == 0 ? 0 : -1;
}

// ---- COutFileBuffer ------------------------------------------------------------

COutFileBuffer::COutFileBuffer() = default;

COutFileBuffer::~COutFileBuffer() { Close(); }

long COutFileBuffer::Open(const char* path, long bufsize) {
  Close();
  file_ = OpenBuffered(path, "wb", bufsize, buffer_, capacity_);
  used_ = 0;
  failed_ = false;
  return file_ ? 0 : -1;
}

long COutFileBuffer::Open(std::FILE* file, long bufsize) {
  Close();
  file_ = file;
  if (file_) {
    buffer_ = MakeBuffer(bufsize, capacity_);
    if (capacity_) std::setvbuf(file_, nullptr, _IONBF, 0);
  }
  used_ = 0;
  failed_ = false;
  return file_ ? 0 : -1;
}

bool COutFileBuffer::Flush() {
  if (used_ && std::fwrite(buffer_.get(), 1, used_, file_) != used_) failed_ = true;
  used_ = 0;
  return !failed_;
}

long COutFileBuffer::Write(const void* buf, int size) {
  if (!file_ || failed_ || size < 0 || (size > 0 && !buf)) return -1;
  std::size_t n = static_cast<std::size_t>(size);
  if (n <= capacity_ - used_) {
    if (n) std::memcpy(buffer_.get() + used_, buf, n);
    used_ += n;
    return size;
  }
  if (!Flush()) return -1;
  if (n < capacity_) {
    std::memcpy(buffer_.get(), buf, n);
    used_ = n;
    return size;
  }
  if (std::fwrite(buf, 1, n, file_) != n) {
    failed_ = true;
    return -1;
  }
  return size;
}

long COutFileBuffer::Close() {
  if (!file_) return -1;
  bool ok = Flush();
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  buffer_.reset();
  capacity_ = used_ = 0;
  failed_ = false;
  return ok ? 0 : -1;
}
