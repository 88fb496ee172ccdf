#pragma once
// Chunked files: one current file per process, shared by every library that
// links libchunkfile.so (the host, the wave library and the plug-ins all write
// into the scene file the host opened), plus two buffered stream classes that
// are independent of the current file.
//
// On-disk encoding of the current file
//   The file is a chain of chunks from its first byte on. A chunk is an
//   8-byte header followed by its payload:
//     uint32 id (little-endian), uint32 payload length in bytes (little-endian)
//   WriteChunk starts a chunk; every Write after it belongs to that chunk until
//   the next WriteChunk or Close, which patch the stored length. Chunks follow
//   one another; they do not nest. Bytes written before the first WriteChunk
//   form a chunk of id 0 (kImplicitChunkId).
//
// Reading and positions
//   Read and FSeek see only payload bytes: the file reads as the bytes that
//   were written, in the order they were written, and chunk headers neither
//   appear in the data nor count in offsets (FSeek(0, SEEK_SET) goes back to
//   the first byte written, SEEK_END is the number of bytes written). A Read
//   that runs past the end of a payload passes over the next header and goes
//   on with the next payload.
//   ReadChunk and FindChunk look at the next chunk header not yet entered: a
//   partly read chunk's remaining payload is passed over, and payload bytes are
//   never taken for a header (the search follows the stored lengths). A header
//   whose length runs past the end of the file (a truncated file) ends every
//   walk: the reader sees the file as ending before it. When ReadChunk or
//   FindChunk returns false the position is left where it was, so a reader
//   may go on to look for another chunk.
//   A position at the boundary of two chunks counts as the end of the earlier
//   one, so FindChunk from there still finds the later one.
//   While writing, FSeek may only move within the payload of the chunk being
//   written; the chunk's length is the furthest byte written, so seeking back
//   to amend a field does not shorten it.
//
// Modes: "rb" and "r" read, "wb" and "w" write (text and binary are the same
// here). Any other mode is refused.
//
// Every function takes one lock, so calls from several threads do not corrupt
// the state, but the interface is meant for one file at a time.

#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#define CHUNKFILE_API __attribute__((visibility("default")))

// The id of the chunk that holds bytes written before the first WriteChunk.
inline constexpr unsigned kImplicitChunkId = 0;

// Opens `path` and makes it the current file, closing (and finishing) a file
// that was still current. Returns the underlying stream, or null on failure.
// The stream is returned for identification only: use the functions below for
// every transfer, since they keep the chunk bookkeeping.
CHUNKFILE_API std::FILE* Open(const char* path, const char* mode);
// Makes `file`, an empty stream open for writing, the current file being
// written, as Open(path, "wb") would; Close closes it. For a writer whose
// file was made elsewhere and must not be opened again by name. Returns
// `file` (null when it is null).
CHUNKFILE_API std::FILE* OpenForWriting(std::FILE* file);

// Finishes and closes the current file. Returns 0, or EOF when there was no
// file or any write (including the chunk length patches) failed.
CHUNKFILE_API int Close();

// Raw transfer of `count` items of `size` bytes; returns the number of whole
// items transferred (0 without a current file of the right direction).
CHUNKFILE_API unsigned Read(void* buffer, unsigned size, unsigned count);
CHUNKFILE_API unsigned Write(const void* buffer, unsigned size, unsigned count);

// Moves the current position (SEEK_SET, SEEK_CUR, SEEK_END) in payload bytes.
// Returns 0 on success, -1 when the target is refused (before the start, past
// the end, or outside the chunk being written); the position is then unchanged.
CHUNKFILE_API int FSeek(long offset, int origin);
// The current position in payload bytes; -1 without a current file.
CHUNKFILE_API long FTell();
// Payload bytes from the current position to the end of the file being read
// (0 without one): what a count read from the file can at most describe.
CHUNKFILE_API long BytesLeft();

// Starts a new chunk with this id in the file being written.
CHUNKFILE_API void WriteChunk(unsigned id);

// True when the next chunk has this id; the reads that follow read its payload.
CHUNKFILE_API bool ReadChunk(unsigned id);

// Searches forward for the next chunk with this id and positions at its
// payload; false when there is none.
CHUNKFILE_API bool FindChunk(unsigned id);

// Bytes a capture took: its room grows without clearing what it gains and is
// kept when it is taken again, so a writer taken in memory again and again
// costs the copy of its bytes alone.
class CHUNKFILE_API CapturedBytes {
public:
  const char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  bool operator==(const CapturedBytes& other) const {
    return size_ == other.size_ && (size_ == 0 || std::memcmp(data(), other.data(), size_) == 0);
  }

private:
  friend class CaptureWrites;
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t room_ = 0;
};

// While one is open on the calling thread, Write and WriteChunk there put
// their bytes in `bytes` (in place of what it held; a chunk start as its id,
// little-endian) and leave the current file alone: a writer's bytes taken in
// memory while another thread may be writing a file. An inner capture takes
// the writes until it ends. The bytes go straight into the room
// (CaptureBytes): a record of many small fields costs the copy of its bytes.
class CHUNKFILE_API CaptureWrites {
public:
  explicit CaptureWrites(CapturedBytes& bytes);
  ~CaptureWrites();
  CaptureWrites(const CaptureWrites&) = delete;
  CaptureWrites& operator=(const CaptureWrites&) = delete;

  // Makes room for `n` more bytes at `at`.
  void Grow(std::size_t n);

  // The next byte's place and the end of the room.
  char* at;
  char* end;

private:
  CapturedBytes& bytes_;
  CaptureWrites* previous_;
};

namespace cv::chunkfile_detail {
// The calling thread's innermost capture, null when it writes files. Looked
// at by every field written: the library is loaded with the program (the
// plug-ins opened later hold no thread-locals of their own), so the variable
// sits in the static block and needs no lookup through the loader.
extern CHUNKFILE_API __attribute__((tls_model("initial-exec"))) constinit thread_local CaptureWrites* t_capture;
}  // namespace cv::chunkfile_detail

// Appends `n` bytes to the calling thread's capture; false, and nothing done,
// when it has none (the bytes are for the current file).
inline bool CaptureBytes(const void* data, std::size_t n) {
  CaptureWrites* c = cv::chunkfile_detail::t_capture;
  if (!c) return false;
  if (n > static_cast<std::size_t>(c->end - c->at)) c->Grow(n);
  if (n) std::memcpy(c->at, data, n);
  c->at += n;
  return true;
}

// As CaptureBytes, `n` zero bytes.
inline bool CaptureZeros(std::size_t n) {
  CaptureWrites* c = cv::chunkfile_detail::t_capture;
  if (!c) return false;
  if (n > static_cast<std::size_t>(c->end - c->at)) c->Grow(n);
  if (n) std::memset(c->at, 0, n);
  c->at += n;
  return true;
}

// Buffered sequential reader of one file. Every function returns a negative
// value on failure; Read fails when fewer than `size` bytes remain.
class CHUNKFILE_API CInFileBuffer {
public:
  CInFileBuffer();
  ~CInFileBuffer();
  CInFileBuffer(const CInFileBuffer&) = delete;
  CInFileBuffer& operator=(const CInFileBuffer&) = delete;

  // A buffer size of 0 (or below) reads straight from the file.
  long Open(const char* path, long bufsize);
  // Returns `size` when all of it was read.
  long Read(void* buf, int size);
  long Close();

private:
  bool Refill();

  std::FILE* file_ = nullptr;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t filled_ = 0;
  std::size_t next_ = 0;
};

// Buffered sequential writer of one file. Every function returns a negative
// value on failure; Close reports a failed final flush.
class CHUNKFILE_API COutFileBuffer {
public:
  COutFileBuffer();
  ~COutFileBuffer();
  COutFileBuffer(const COutFileBuffer&) = delete;
  COutFileBuffer& operator=(const COutFileBuffer&) = delete;

  // A buffer size of 0 (or below) writes straight to the file.
  long Open(const char* path, long bufsize);
  // As Open, on a stream opened elsewhere for writing; Close closes it.
  long Open(std::FILE* file, long bufsize);
  // Returns `size` when all of it was accepted.
  long Write(const void* buf, int size);
  long Close();

private:
  bool Flush();

  std::FILE* file_ = nullptr;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
  bool failed_ = false;
};
