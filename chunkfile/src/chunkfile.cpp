// The one current chunk file of the process. Its state lives only here, inside
// libchunkfile.so, so that every library writing into the scene file shares it.

#include "chunkfile/chunkfile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/types.h>

namespace {

using Offset = std::uint64_t;

constexpr Offset kHeaderSize = 8;
constexpr Offset kMaxPayload = 0xFFFFFFFFu;

enum class Direction { None, Reading, Writing };

// A chunk met while reading: where its header starts and where its payload ends.
struct Span {
  Offset header;
  Offset end;
  Offset payload() const { return header + kHeaderSize; }
};

struct Header {
  std::uint32_t id;
  std::uint32_t length;
};

// Where the reader stands: inside a chunk (its payload runs up to chunk_end),
// or in the bytes before the first chunk.
struct ReadPlace {
  Offset pos = 0;
  bool in_chunk = false;
  Offset chunk_payload = 0;
  Offset chunk_end = 0;
};

class ChunkFile {
public:
  std::FILE* Open(const char* path, const char* mode);
  int Close();
  unsigned Read(void* buffer, unsigned size, unsigned count);
  unsigned Write(const void* buffer, unsigned size, unsigned count);
  int Seek(long offset, int origin);
  void StartChunk(unsigned id);
  bool EnterNextChunk(unsigned id, bool search);

private:
  // Reading.
  bool SeekFile(Offset at);
  bool ParseHeader(Offset at, Header& h);
  void EnterChunk(Offset header, std::uint32_t length);
  Offset NextHeaderPosition() const;
  Offset RawLimit() const;
  bool Locate(Offset target, ReadPlace& place);
  const Span* FindSpan(Offset header) const;

  // Writing.
  bool PatchLength();
  bool WriteAt(Offset at, const void* data, std::size_t n);

  std::FILE* file_ = nullptr;
  Direction dir_ = Direction::None;

  // Reading state.
  ReadPlace place_;
  Offset file_size_ = 0;
  std::vector<Span> spans_;  // contiguous, in file order

  // Writing state.
  Offset wpos_ = 0;
  Offset extent_ = 0;  // end of everything written so far
  bool wchunk_ = false;
  Offset wheader_ = 0;
  bool failed_ = false;
};

bool ChunkFile::SeekFile(Offset at) {
  return fseeko(file_, static_cast<off_t>(at), SEEK_SET) == 0;
}

std::FILE* ChunkFile::Open(const char* path, const char* mode) {
  if (file_) Close();
  if (!path || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  Direction dir;
  const char* stdio_mode;
  if (!std::strcmp(mode, "rb") || !std::strcmp(mode, "r")) {
    dir = Direction::Reading;
    stdio_mode = "rb";
  } else if (!std::strcmp(mode, "wb") || !std::strcmp(mode, "w")) {
    dir = Direction::Writing;
    stdio_mode = "wb";
  } else {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* f = std::fopen(path, stdio_mode);
  if (!f) return nullptr;
  Offset size = 0;
  if (dir == Direction::Reading) {
    if (fseeko(f, 0, SEEK_END) != 0) {
      std::fclose(f);
      return nullptr;
    }
    off_t end = ftello(f);
    if (end < 0 || fseeko(f, 0, SEEK_SET) != 0) {
      std::fclose(f);
      return nullptr;
    }
    size = static_cast<Offset>(end);
  }
  *this = ChunkFile{};
  file_ = f;
  dir_ = dir;
  file_size_ = size;
  return f;
}

int ChunkFile::Close() {
  if (!file_) return EOF;
  bool ok = !failed_;
  if (dir_ == Direction::Writing) ok = PatchLength() && ok;
  if (std::fclose(file_) != 0) ok = false;
  *this = ChunkFile{};
  return ok ? 0 : EOF;
}

// ---- reading -----------------------------------------------------------------

const Span* ChunkFile::FindSpan(Offset header) const {
  auto it = std::lower_bound(spans_.begin(), spans_.end(), header,
                             [](const Span& s, Offset h) { return s.header < h; });
  return (it != spans_.end() && it->header == header) ? &*it : nullptr;
}

// Reads and checks the header at `at`. A header that cannot be read whole, or
// whose payload would run past the end of the file, is refused: trusting it
// would send the reader to a place that does not exist.
bool ChunkFile::ParseHeader(Offset at, Header& h) {
  if (at > file_size_ || file_size_ - at < kHeaderSize) return false;
  unsigned char b[kHeaderSize];
  bool read = SeekFile(at) && std::fread(b, 1, sizeof b, file_) == sizeof b;
  SeekFile(place_.pos);
  if (!read) return false;
  h.id = static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | static_cast<std::uint32_t>(b[3]) << 24;
  h.length = static_cast<std::uint32_t>(b[4] | b[5] << 8 | b[6] << 16) | static_cast<std::uint32_t>(b[7]) << 24;
  if (h.length > file_size_ - at - kHeaderSize) return false;
  // Headers are only ever parsed at a known chunk or just past the last one,
  // so the list stays contiguous.
  if (spans_.empty() || at >= spans_.back().end) {
    if (!FindSpan(at)) spans_.push_back({at, at + kHeaderSize + h.length});
  }
  return true;
}

void ChunkFile::EnterChunk(Offset header, std::uint32_t length) {
  place_.in_chunk = true;
  place_.chunk_payload = header + kHeaderSize;
  place_.chunk_end = place_.chunk_payload + length;
  place_.pos = place_.chunk_payload;
  SeekFile(place_.pos);
}

// The next chunk header not yet entered. Before the first chunk that is the
// first header once it is known; otherwise the reader must be standing on it.
Offset ChunkFile::NextHeaderPosition() const {
  if (place_.in_chunk) return place_.chunk_end;
  if (!spans_.empty() && place_.pos <= spans_.front().header) return spans_.front().header;
  return place_.pos;
}

// How far a read outside any chunk may go before it reaches a chunk header.
Offset ChunkFile::RawLimit() const {
  if (!spans_.empty() && place_.pos <= spans_.front().header) return spans_.front().header;
  return file_size_;
}

unsigned ChunkFile::Read(void* buffer, unsigned size, unsigned count) {
  if (dir_ != Direction::Reading || !buffer || size == 0 || count == 0) return 0;
  const Offset total = static_cast<Offset>(size) * count;
  auto* out = static_cast<unsigned char*>(buffer);
  Offset done = 0;
  while (done < total) {
    Offset limit = place_.in_chunk ? place_.chunk_end : RawLimit();
    if (place_.pos >= limit) {
      // At the end of a payload (or of the bytes before the first chunk): the
      // bytes written next lie in the following chunk.
      Header h;
      Offset at = place_.in_chunk ? place_.chunk_end : place_.pos;
      if (!ParseHeader(at, h)) break;
      EnterChunk(at, h.length);
      continue;
    }
    Offset want = std::min(total - done, limit - place_.pos);
    std::size_t got = std::fread(out + done, 1, static_cast<std::size_t>(want), file_);
    place_.pos += got;
    done += got;
    if (got < want) break;
  }
  return static_cast<unsigned>(done / size);
}

bool ChunkFile::EnterNextChunk(unsigned id, bool search) {
  if (dir_ != Direction::Reading) return false;
  Offset at = NextHeaderPosition();
  Header h;
  // Each step moves forward by at least one header, so the walk ends.
  while (ParseHeader(at, h)) {
    if (h.id == id) {
      EnterChunk(at, h.length);
      return true;
    }
    if (!search) break;
    at += kHeaderSize + h.length;
  }
  return false;
}

// Works out the reading place for a physical offset, walking further chunk
// headers when the target lies beyond those met so far.
bool ChunkFile::Locate(Offset target, ReadPlace& place) {
  place = ReadPlace{};
  place.pos = target;
  if (spans_.empty() || target < spans_.front().header) return true;  // before any chunk
  while (target > spans_.back().end) {
    Header h;
    if (!ParseHeader(spans_.back().end, h)) return false;
  }
  // The last span whose header starts at or before the target.
  auto it = std::upper_bound(spans_.begin(), spans_.end(), target,
                             [](Offset t, const Span& s) { return t < s.header; });
  const Span& s = *std::prev(it);
  if (target == s.header) {
    // Standing on a header: the end of the chunk before it, if any.
    if (it - 1 == spans_.begin()) return true;
    const Span& before = *std::prev(it, 2);
    place.in_chunk = true;
    place.chunk_payload = before.payload();
    place.chunk_end = before.end;
    return true;
  }
  if (target < s.payload()) return false;  // inside a header
  place.in_chunk = true;
  place.chunk_payload = s.payload();
  place.chunk_end = s.end;
  return true;
}

int ChunkFile::Seek(long offset, int origin) {
  if (!file_) return -1;
  const bool writing = dir_ == Direction::Writing;
  Offset base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = writing ? wpos_ : place_.pos; break;
    case SEEK_END: base = writing ? extent_ : file_size_; break;
    default: return -1;
  }
  if (offset < 0 && static_cast<Offset>(-(offset + 1)) + 1 > base) return -1;
  Offset target = offset < 0 ? base - (static_cast<Offset>(-(offset + 1)) + 1)
                             : base + static_cast<Offset>(offset);
  if (writing) {
    Offset lowest = wchunk_ ? wheader_ + kHeaderSize : 0;
    if (target < lowest || target > extent_ || !SeekFile(target)) return -1;
    wpos_ = target;
    return 0;
  }
  if (target > file_size_) return -1;
  ReadPlace place;
  if (!Locate(target, place)) return -1;
  place_ = place;
  return SeekFile(target) ? 0 : -1;
}

// ---- writing -----------------------------------------------------------------

bool ChunkFile::WriteAt(Offset at, const void* data, std::size_t n) {
  return SeekFile(at) && std::fwrite(data, 1, n, file_) == n;
}

// Stores the current chunk's length in its header. The payload ends at the
// furthest byte written: a seek back to amend a field does not shorten it.
bool ChunkFile::PatchLength() {
  if (!wchunk_) return true;
  Offset length = extent_ - wheader_ - kHeaderSize;
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(length >> (8 * i));
  bool ok = WriteAt(wheader_ + 4, b, sizeof b) && SeekFile(wpos_);
  if (!ok) failed_ = true;
  return ok;
}

unsigned ChunkFile::Write(const void* buffer, unsigned size, unsigned count) {
  if (dir_ != Direction::Writing || !buffer || size == 0 || count == 0) return 0;
  const Offset total = static_cast<Offset>(size) * count;
  // A chunk's length has 32 bits: a payload that would outgrow it is refused
  // rather than written with a length that lies.
  if (wchunk_ && wpos_ + total - (wheader_ + kHeaderSize) > kMaxPayload) {
    failed_ = true;
    return 0;
  }
  std::size_t put = std::fwrite(buffer, 1, static_cast<std::size_t>(total), file_);
  if (put < total) failed_ = true;
  wpos_ += put;
  extent_ = std::max(extent_, wpos_);
  return static_cast<unsigned>(put / size);
}

void ChunkFile::StartChunk(unsigned id) {
  if (dir_ != Direction::Writing) return;
  PatchLength();
  unsigned char b[kHeaderSize] = {};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(id >> (8 * i));
  if (!WriteAt(extent_, b, sizeof b)) {
    failed_ = true;
    // Keep the bookkeeping where the header should be, so the length patch
    // at Close does not damage the previous chunk.
  }
  wchunk_ = true;
  wheader_ = extent_;
  extent_ += kHeaderSize;
  wpos_ = extent_;
  SeekFile(wpos_);
}

std::mutex g_lock;
ChunkFile g_file;

}  // namespace

std::FILE* Open(const char* path, const char* mode) {
  std::lock_guard lock(g_lock);
  return g_file.Open(path, mode);
}

int Close() {
  std::lock_guard lock(g_lock);
  return g_file.Close();
}

unsigned Read(void* buffer, unsigned size, unsigned count) {
  std::lock_guard lock(g_lock);
  return g_file.Read(buffer, size, count);
}

unsigned Write(const void* buffer, unsigned size, unsigned count) {
  std::lock_guard lock(g_lock);
  return g_file.Write(buffer, size, count);
}

int FSeek(long offset, int origin) {
  std::lock_guard lock(g_lock);
  return g_file.Seek(offset, origin);
}

void WriteChunk(unsigned id) {
  std::lock_guard lock(g_lock);
  g_file.StartChunk(id);
}

bool ReadChunk(unsigned id) {
  std::lock_guard lock(g_lock);
  return g_file.EnterNextChunk(id, false);
}

bool FindChunk(unsigned id) {
  std::lock_guard lock(g_lock);
  return g_file.EnterNextChunk(id, true);
}
