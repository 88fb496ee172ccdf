// The one current chunk file of the process. Its state lives only here, inside
// libchunkfile.so, so that every library writing into the scene file shares it.

#include "chunkfile/chunkfile.h"
#include "chunkfile/chunk_chain.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/safe_files.h"

namespace {

using Offset = std::uint64_t;

constexpr Offset kHeaderSize = 8;
constexpr Offset kMaxPayload = 0xFFFFFFFFu;

enum class Direction { None, Reading, Writing };

// A chunk met while reading. `logical` counts the payload bytes of all chunks
// before it: the offset its payload has in the stream that Read returns.
struct Span {
  Offset header;
  Offset end;
  Offset logical;
  std::uint32_t id;
  Offset payload() const { return header + kHeaderSize; }
  Offset logical_end() const { return logical + (end - payload()); }
};

// Where the reader stands: file offset `pos` inside the payload that runs from
// `payload` to `end`, whose first byte has stream offset `logical`. Before
// anything is read the reader stands at the end of an empty chunk at offset 0,
// so the first header is "the next one" like every other.
struct ReadPlace {
  Offset pos = 0;
  Offset payload = 0;
  Offset end = 0;
  Offset logical = 0;
  Offset logical_pos() const { return logical + (pos - payload); }
};

class ChunkFile {
public:
  std::FILE* Open(const char* path, const char* mode);
  std::FILE* Adopt(std::FILE* f);
  int Close();
  unsigned Read(void* buffer, unsigned size, unsigned count);
  unsigned Write(const void* buffer, unsigned size, unsigned count);
  int Seek(long offset, int origin);
  long Tell() const;
  void StartChunk(unsigned id);
  bool EnterNextChunk(unsigned id, bool search);
  bool EndsAfterLastChunk();

private:
  bool SeekFile(Offset at);

  // Reading.
  bool ParseHeader(Offset at, Span& span);
  bool ParseNextUnknown();
  void Enter(const Span& span);
  bool Locate(Offset target, ReadPlace& place);
  Offset LogicalSize();

  // Writing.
  bool PatchLength();
  bool WriteAt(Offset at, const void* data, std::size_t n);
  Offset WritePayload() const { return wheader_ + kHeaderSize; }

  std::FILE* file_ = nullptr;
  Direction dir_ = Direction::None;

  // Reading state.
  ReadPlace place_;
  Offset file_size_ = 0;
  std::vector<Span> spans_;  // the chain of chunks met so far, from offset 0

  // Writing state.
  bool wchunk_ = false;  // a chunk has been started
  Offset wheader_ = 0;   // its header
  Offset wlogical_ = 0;  // stream offset of its payload
  Offset wpos_ = 0;      // file offset of the next write
  Offset extent_ = 0;    // end of everything written so far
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
  if (!std::strcmp(mode, "rb") || !std::strcmp(mode, "r")) {
    dir = Direction::Reading;
  } else if (!std::strcmp(mode, "wb") || !std::strcmp(mode, "w")) {
    dir = Direction::Writing;
  } else {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* f = dir == Direction::Reading ? cv::OpenForReading(path) : std::fopen(path, "wb");
  if (!f) return nullptr;
  Offset size = 0;
  if (dir == Direction::Reading) {
    off_t end = -1;
    if (fseeko(f, 0, SEEK_END) == 0) end = ftello(f);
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

std::FILE* ChunkFile::Adopt(std::FILE* f) {
  if (file_) Close();
  // Without a stream, errno still says why its opening failed.
  if (!f) return nullptr;
  *this = ChunkFile{};
  file_ = f;
  dir_ = Direction::Writing;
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

// Reads and checks the header at `at`, which is offset 0 or the end of a chunk
// already met. A header that cannot be read whole, or whose payload would run
// past the end of the file, is refused: trusting it would send the reader to
// a place that does not exist.
bool ChunkFile::ParseHeader(Offset at, Span& span) {
  if (at > file_size_ || file_size_ - at < kHeaderSize) return false;
  unsigned char b[kHeaderSize];
  bool read = SeekFile(at) && std::fread(b, 1, sizeof b, file_) == sizeof b;
  SeekFile(place_.pos);
  if (!read) return false;
  auto word = [&](int i) {
    return static_cast<std::uint32_t>(b[i]) | static_cast<std::uint32_t>(b[i + 1]) << 8 |
           static_cast<std::uint32_t>(b[i + 2]) << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24;
  };
  const std::uint32_t length = word(4);
  if (length > file_size_ - at - kHeaderSize) return false;
  // The chunk of bytes written before the first chunk can only stand at
  // the start: a header of that id further on is no chunk (zeros, a hole in
  // a sparse file), and the chain ends before it.
  if (at != 0 && word(0) == kImplicitChunkId) return false;
  const Offset logical = spans_.empty() || at < spans_.back().end ? 0 : spans_.back().logical_end();
  span = Span{at, at + kHeaderSize + length, logical, word(0)};
  if (spans_.empty() || at == spans_.back().end) {
    spans_.push_back(span);
  } else {
    // Met before: take its stream offset from the chain.
    auto it = std::lower_bound(spans_.begin(), spans_.end(), at,
                               [](const Span& s, Offset h) { return s.header < h; });
    if (it == spans_.end() || it->header != at) return false;
    span.logical = it->logical;
  }
  return true;
}

bool ChunkFile::ParseNextUnknown() {
  Span s;
  return ParseHeader(spans_.empty() ? 0 : spans_.back().end, s);
}

void ChunkFile::Enter(const Span& span) {
  place_ = ReadPlace{span.payload(), span.payload(), span.end, span.logical};
  SeekFile(place_.pos);
}

unsigned ChunkFile::Read(void* buffer, unsigned size, unsigned count) {
  if (dir_ != Direction::Reading || !buffer || size == 0 || count == 0) return 0;
  const Offset total = static_cast<Offset>(size) * count;
  auto* out = static_cast<unsigned char*>(buffer);
  Offset done = 0;
  while (done < total) {
    if (place_.pos >= place_.end) {
      // The bytes written next lie in the following chunk.
      Span next;
      if (!ParseHeader(place_.end, next)) break;
      Enter(next);
      continue;
    }
    Offset want = std::min(total - done, place_.end - place_.pos);
    std::size_t got = std::fread(out + done, 1, static_cast<std::size_t>(want), file_);
    place_.pos += got;
    done += got;
    if (got < want) break;
  }
  return static_cast<unsigned>(done / size);
}

bool ChunkFile::EnterNextChunk(unsigned id, bool search) {
  if (dir_ != Direction::Reading) return false;
  Offset at = place_.end;
  Span span;
  // Each step moves forward by at least one header, so the walk ends.
  while (ParseHeader(at, span)) {
    if (span.id == id) {
      Enter(span);
      return true;
    }
    if (!search) break;
    at = span.end;
  }
  return false;
}

bool ChunkFile::EndsAfterLastChunk() {
  if (dir_ != Direction::Reading) return false;
  while (ParseNextUnknown()) {
  }
  return (spans_.empty() ? 0 : spans_.back().end) == file_size_;
}

// The number of bytes the whole file reads as.
Offset ChunkFile::LogicalSize() {
  while (ParseNextUnknown()) {
  }
  return spans_.empty() ? 0 : spans_.back().logical_end();
}

// The reading place for a stream offset; a boundary between chunks counts as
// the end of the earlier one.
bool ChunkFile::Locate(Offset target, ReadPlace& place) {
  if (target == 0) {
    place = ReadPlace{};
    return true;
  }
  while (spans_.empty() || spans_.back().logical_end() < target) {
    if (!ParseNextUnknown()) return false;
  }
  auto it = std::lower_bound(spans_.begin(), spans_.end(), target,
                             [](const Span& s, Offset t) { return s.logical_end() < t; });
  place = ReadPlace{it->payload() + (target - it->logical), it->payload(), it->end, it->logical};
  return true;
}

long ChunkFile::Tell() const {
  if (!file_) return -1;
  const Offset at = dir_ == Direction::Writing ? (wchunk_ ? wlogical_ + (wpos_ - WritePayload()) : 0)
                                               : place_.logical_pos();
  return static_cast<long>(at);
}

int ChunkFile::Seek(long offset, int origin) {
  if (!file_) return -1;
  const bool writing = dir_ == Direction::Writing;
  const Offset current = writing ? (wchunk_ ? wlogical_ + (wpos_ - WritePayload()) : 0)
                                 : place_.logical_pos();
  Offset base;
  switch (origin) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = current; break;
    case SEEK_END: base = writing ? (wchunk_ ? wlogical_ + (extent_ - WritePayload()) : 0)
                                  : LogicalSize(); break;
    default: return -1;
  }
  // Magnitude of a negative offset without overflowing at LONG_MIN.
  const Offset back = offset < 0 ? static_cast<Offset>(-(offset + 1)) + 1 : 0;
  if (back > base) return -1;
  const Offset target = offset < 0 ? base - back : base + static_cast<Offset>(offset);
  if (writing) {
    if (!wchunk_) return target == 0 ? 0 : -1;
    Offset end = wlogical_ + (extent_ - WritePayload());
    if (target < wlogical_ || target > end) return -1;
    Offset at = WritePayload() + (target - wlogical_);
    if (!SeekFile(at)) return -1;
    wpos_ = at;
    return 0;
  }
  ReadPlace place;
  if (!Locate(target, place)) return -1;
  place_ = place;
  return SeekFile(place_.pos) ? 0 : -1;
}

// ---- writing -----------------------------------------------------------------

bool ChunkFile::WriteAt(Offset at, const void* data, std::size_t n) {
  return SeekFile(at) && std::fwrite(data, 1, n, file_) == n;
}

// Stores the current chunk's length in its header: up to the furthest byte
// written, so a seek back to amend a field does not shorten the chunk.
bool ChunkFile::PatchLength() {
  if (!wchunk_) return true;
  Offset length = extent_ - WritePayload();
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(length >> (8 * i));
  bool ok = WriteAt(wheader_ + 4, b, sizeof b) && SeekFile(wpos_);
  if (!ok) failed_ = true;
  return ok;
}

unsigned ChunkFile::Write(const void* buffer, unsigned size, unsigned count) {
  if (dir_ != Direction::Writing || !buffer || size == 0 || count == 0) return 0;
  if (!wchunk_) StartChunk(kImplicitChunkId);
  const Offset total = static_cast<Offset>(size) * count;
  // A chunk's length has 32 bits: a payload that would outgrow it is refused
  // rather than stored with a length that lies.
  if (wpos_ + total - WritePayload() > kMaxPayload) {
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
  if (wchunk_) {
    PatchLength();
    wlogical_ += extent_ - WritePayload();
  }
  unsigned char b[kHeaderSize] = {};
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(id >> (8 * i));
  if (!WriteAt(extent_, b, sizeof b)) failed_ = true;
  wchunk_ = true;
  wheader_ = extent_;
  extent_ += kHeaderSize;
  wpos_ = extent_;
}

std::mutex g_lock;

// Never destroyed, so a library that still calls in from its own static
// destructors finds a valid object.
ChunkFile& CurrentFile() {
  static ChunkFile* file = new ChunkFile;
  return *file;
}

// A file still open when the process ends is finished like any other, so its
// last chunk keeps its true length.
struct FinishAtExit {
  ~FinishAtExit() {
    std::lock_guard lock(g_lock);
    CurrentFile().Close();
  }
} g_finish_at_exit;

}  // namespace

std::FILE* Open(const char* path, const char* mode) {
  std::lock_guard lock(g_lock);
  return CurrentFile().Open(path, mode);
}

std::FILE* OpenForWriting(std::FILE* file) {
  std::lock_guard lock(g_lock);
  return CurrentFile().Adopt(file);
}

int Close() {
  std::lock_guard lock(g_lock);
  return CurrentFile().Close();
}

unsigned Read(void* buffer, unsigned size, unsigned count) {
  std::lock_guard lock(g_lock);
  return CurrentFile().Read(buffer, size, count);
}

unsigned Write(const void* buffer, unsigned size, unsigned count) {
  if (CaptureBytes(buffer, static_cast<std::size_t>(size) * count)) return count;
  std::lock_guard lock(g_lock);
  return CurrentFile().Write(buffer, size, count);
}

int FSeek(long offset, int origin) {
  std::lock_guard lock(g_lock);
  return CurrentFile().Seek(offset, origin);
}

long FTell() {
  std::lock_guard lock(g_lock);
  return CurrentFile().Tell();
}

bool EndsAfterLastChunk() {
  std::lock_guard lock(g_lock);
  return CurrentFile().EndsAfterLastChunk();
}

long BytesLeft() {
  std::lock_guard lock(g_lock);
  ChunkFile& f = CurrentFile();
  const long here = f.Tell();
  if (here < 0 || f.Seek(0, SEEK_END) != 0) return 0;
  const long end = f.Tell();
  f.Seek(here, SEEK_SET);
  return end > here ? end - here : 0;
}

void WriteChunk(unsigned id) {
  unsigned char b[4];
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(id >> (8 * i));
  if (CaptureBytes(b, sizeof b)) return;
  std::lock_guard lock(g_lock);
  CurrentFile().StartChunk(id);
}

bool ReadChunk(unsigned id) {
  std::lock_guard lock(g_lock);
  return CurrentFile().EnterNextChunk(id, false);
}

bool FindChunk(unsigned id) {
  std::lock_guard lock(g_lock);
  return CurrentFile().EnterNextChunk(id, true);
}

namespace cv::chunkfile_detail {
__attribute__((tls_model("initial-exec"))) constinit thread_local CaptureWrites* t_capture = nullptr;
}  // namespace cv::chunkfile_detail

using cv::chunkfile_detail::t_capture;

CaptureWrites::CaptureWrites(CapturedBytes& bytes)
    : at(bytes.data_.get()), end(bytes.data_.get() + bytes.room_), bytes_(bytes), previous_(t_capture) {
  t_capture = this;
}

CaptureWrites::~CaptureWrites() {
  bytes_.size_ = static_cast<std::size_t>(at - bytes_.data_.get());
  t_capture = previous_;
}

void CaptureWrites::Grow(std::size_t n) {
  const std::size_t written = static_cast<std::size_t>(at - bytes_.data_.get());
  const std::size_t room = std::max({written + n, 2 * bytes_.room_, std::size_t{4096}});
  std::unique_ptr<char[]> grown(new char[room]);
  if (written) std::memcpy(grown.get(), bytes_.data_.get(), written);
  bytes_.data_ = std::move(grown);
  bytes_.room_ = room;
  at = bytes_.data_.get() + written;
  end = bytes_.data_.get() + room;
}
