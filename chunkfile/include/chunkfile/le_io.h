#pragma once
// Field-by-field readers and writers for every file format of the system.
// Numbers go to and from bytes explicitly, little-endian unless the name ends
// in BE, so no layout depends on how the compiler lays out a struct.
//
// Three flavours share one set of field names:
//   - free functions cv::Put* / cv::Get* on the current chunk file;
//   - cv::ByteWriter, appending to an in-memory byte vector;
//   - cv::ByteReader, reading from a pointer and a size with bounds checks
//     and a sticky failure flag.
// A bool is one byte, 1 or 0.
// Every Get* returns false on a short read and then leaves a number unchanged
// (a text becomes empty); GetBytes may have filled part of its target.
//
// Fixed-width texts (char[N] in a file) are written as at most N-1 characters
// followed by NUL padding, so the stored field is always terminated; reading
// takes exactly N bytes and forces the last one to NUL.

#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "chunkfile/chunkfile.h"

namespace cv {

namespace le_detail {

template <class U>
inline void StoreLE(std::uint8_t* p, U v) {
  static_assert(std::is_unsigned_v<U>);
  for (std::size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <class U>
inline void StoreBE(std::uint8_t* p, U v) {
  static_assert(std::is_unsigned_v<U>);
  for (std::size_t i = 0; i < sizeof(U); ++i)
    p[sizeof(U) - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}

template <class U>
inline U LoadLE(const std::uint8_t* p) {
  static_assert(std::is_unsigned_v<U>);
  U v = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>(v | (static_cast<U>(p[i]) << (8 * i)));
  return v;
}

template <class U>
inline U LoadBE(const std::uint8_t* p) {
  static_assert(std::is_unsigned_v<U>);
  U v = 0;
  for (std::size_t i = 0; i < sizeof(U); ++i) v = static_cast<U>((v << 8) | p[i]);
  return v;
}

// The unsigned integer of the same width that carries a value's bits.
template <class T>
using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
             std::conditional_t<sizeof(T) == 2, std::uint16_t,
             std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

template <class T>
inline Bits<T> ToBits(T v) {
  if constexpr (std::is_floating_point_v<T>) return std::bit_cast<Bits<T>>(v);
  else return static_cast<Bits<T>>(v);
}

template <class T>
inline T FromBits(Bits<T> b) {
  if constexpr (std::is_floating_point_v<T>) return std::bit_cast<T>(b);
  else return static_cast<T>(b);
}

// Open FiniteWatch scopes in the process: while there are none a number read
// costs no call.
CHUNKFILE_API extern std::atomic<int> open_watches;
// A float or double a FieldReader read on this thread, passed to the
// thread's innermost FiniteWatch (a test may have it read as another value).
CHUNKFILE_API void WatchNumber(float& v);
CHUNKFILE_API void WatchNumber(double& v);
// A float or double a FieldWriter wrote on this thread, passed to the
// thread's innermost FiniteWatch: a record is watched as it is written as
// well as when it is read back.
CHUNKFILE_API void WatchWritten(double v);

}  // namespace le_detail

// A record whose numbers must all be finite (a node's record in a scene):
// while a watch is open on a thread, every float and double any FieldReader
// reads on that thread (from the current file or from memory) is counted, and
// the first that is not finite is kept. Numbers any FieldWriter writes on that
// thread are counted the same way, so a writer finds, at the same place, the
// number its reader would refuse. Whatever reading code a record runs,
// no number of it goes unseen. Watches nest; the innermost one sees.
class CHUNKFILE_API FiniteWatch {
public:
  // `owner` names what the record belongs to (for WatchProbe); it is read
  // when the watch closes, so a name the record itself gives is taken.
  explicit FiniteWatch(const char* owner);
  ~FiniteWatch();
  FiniteWatch(const FiniteWatch&) = delete;
  FiniteWatch& operator=(const FiniteWatch&) = delete;

  // Numbers read under the watch so far.
  long count() const { return count_; }
  // Whether one was not finite; its value, its place (0 the first number)
  // and where it was read into.
  bool refused() const { return bad_at_ >= 0; }
  double bad_value() const { return bad_value_; }
  long bad_at() const { return bad_at_; }
  const void* bad_target() const { return bad_target_; }

  void See(double v, const void* target);
  // A number written (a probe, which stands for the bytes read, sees none).
  void SeeWritten(double v);

  // This thread's innermost open watch; null when none is open.
  static const FiniteWatch* Current();

private:
  FiniteWatch* outer_;
  const char* owner_;
  std::size_t probe_first_;
  long count_ = 0;
  long bad_at_ = -1;
  double bad_value_ = 0.0;
  const void* bad_target_ = nullptr;
};

// For tests: every number read under a FiniteWatch on this thread, in order,
// with the owner of its watch as it stands when the watch closes; number
// `replace_at` (counted over all watches since the probe was set) reads as
// `value` instead of what the bytes hold.
struct WatchProbe {
  std::vector<std::string> owners;
  long replace_at = -1;
  double value = 0.0;
};
// Sets (or, with null, clears) this thread's probe.
CHUNKFILE_API void SetWatchProbe(WatchProbe* probe);

// Field writer over any sink that provides PutBytes(const void*, size_t).
template <class Sink>
class FieldWriter {
public:
  void PutU8(std::uint8_t v) { Put(v, false); }
  void PutBool(bool v) { Put(static_cast<std::uint8_t>(v ? 1 : 0), false); }
  void PutI16(std::int16_t v) { Put(v, false); }
  void PutU16(std::uint16_t v) { Put(v, false); }
  void PutI32(std::int32_t v) { Put(v, false); }
  void PutU32(std::uint32_t v) { Put(v, false); }
  void PutF32(float v) { Put(v, false); }
  void PutF64(double v) { Put(v, false); }

  void PutI16BE(std::int16_t v) { Put(v, true); }
  void PutU16BE(std::uint16_t v) { Put(v, true); }
  void PutI32BE(std::int32_t v) { Put(v, true); }
  void PutU32BE(std::uint32_t v) { Put(v, true); }
  void PutF32BE(float v) { Put(v, true); }
  void PutF64BE(double v) { Put(v, true); }

  void PutText(const char* s, std::size_t width) {
    if (width == 0) return;
    std::size_t n = s ? strnlen(s, width - 1) : 0;
    sink().PutBytes(s, n);
    if constexpr (requires(Sink& k) { k.PutZeros(n); }) {
      sink().PutZeros(width - n);
    } else {
      static const std::uint8_t zeros[64] = {};
      for (std::size_t left = width - n; left > 0;) {
        std::size_t step = left < sizeof zeros ? left : sizeof zeros;
        sink().PutBytes(zeros, step);
        left -= step;
      }
    }
  }

private:
  Sink& sink() { return static_cast<Sink&>(*this); }

  template <class T>
  void Put(T v, bool big_endian) {
    if constexpr (std::is_floating_point_v<T>)
      if (le_detail::open_watches.load(std::memory_order_relaxed) != 0) le_detail::WatchWritten(static_cast<double>(v));
    std::uint8_t b[sizeof(T)];
    if (big_endian) le_detail::StoreBE(b, le_detail::ToBits(v));
    else le_detail::StoreLE(b, le_detail::ToBits(v));
    sink().PutBytes(b, sizeof b);
  }
};

// Field writer at a place of a buffer already sized for what it writes.
class PlaceSink : public FieldWriter<PlaceSink> {
public:
  explicit PlaceSink(std::uint8_t* at) : at_(at) {}
  void PutBytes(const void* data, std::size_t n) {
    std::memcpy(at_, data, n);
    at_ += n;
  }

private:
  std::uint8_t* at_;
};

// Field reader over any source that provides bool GetBytes(void*, size_t).
template <class Source>
class FieldReader {
public:
  bool GetU8(std::uint8_t& v) { return Get(v, false); }
  // A byte; any value but 0 reads as true.
  bool GetBool(bool& v) {
    std::uint8_t b;
    if (!Get(b, false)) return false;
    v = b != 0;
    return true;
  }
  bool GetI16(std::int16_t& v) { return Get(v, false); }
  bool GetU16(std::uint16_t& v) { return Get(v, false); }
  bool GetI32(std::int32_t& v) { return Get(v, false); }
  bool GetU32(std::uint32_t& v) { return Get(v, false); }
  bool GetF32(float& v) { return Get(v, false); }
  bool GetF64(double& v) { return Get(v, false); }

  bool GetI16BE(std::int16_t& v) { return Get(v, true); }
  bool GetU16BE(std::uint16_t& v) { return Get(v, true); }
  bool GetI32BE(std::int32_t& v) { return Get(v, true); }
  bool GetU32BE(std::uint32_t& v) { return Get(v, true); }
  bool GetF32BE(float& v) { return Get(v, true); }
  bool GetF64BE(double& v) { return Get(v, true); }

  bool GetText(char* dst, std::size_t width) {
    if (width == 0) return true;
    bool ok = source().GetBytes(dst, width);
    if (!ok) dst[0] = '\0';
    dst[width - 1] = '\0';
    return ok;
  }

private:
  Source& source() { return static_cast<Source&>(*this); }

  template <class T>
  bool Get(T& v, bool big_endian) {
    std::uint8_t b[sizeof(T)];
    if (!source().GetBytes(b, sizeof b)) return false;
    using U = le_detail::Bits<T>;
    v = le_detail::FromBits<T>(big_endian ? le_detail::LoadBE<U>(b) : le_detail::LoadLE<U>(b));
    if constexpr (std::is_floating_point_v<T>)
      if (le_detail::open_watches.load(std::memory_order_relaxed) != 0) le_detail::WatchNumber(v);
    return true;
  }
};

// ---- the current chunk file ----------------------------------------------

// Transfers through Write / Read of the current chunk file.
// A capture open on the calling thread (CaptureWrites) takes the bytes
// without a call.
class CurrentFile : public FieldWriter<CurrentFile>, public FieldReader<CurrentFile> {
public:
  void PutBytes(const void* data, std::size_t n) {
    if (!CaptureBytes(data, n)) PutFileBytes(data, n);
  }
  void PutZeros(std::size_t n) {
    if (!CaptureZeros(n)) PutFileZeros(n);
  }
  CHUNKFILE_API bool GetBytes(void* data, std::size_t n);

private:
  CHUNKFILE_API static void PutFileBytes(const void* data, std::size_t n);
  CHUNKFILE_API static void PutFileZeros(std::size_t n);
};

inline void PutBytes(const void* data, std::size_t n) { CurrentFile{}.PutBytes(data, n); }
inline void PutU8(std::uint8_t v) { CurrentFile{}.PutU8(v); }
inline void PutBool(bool v) { CurrentFile{}.PutBool(v); }
inline void PutI16(std::int16_t v) { CurrentFile{}.PutI16(v); }
inline void PutU16(std::uint16_t v) { CurrentFile{}.PutU16(v); }
inline void PutI32(std::int32_t v) { CurrentFile{}.PutI32(v); }
inline void PutU32(std::uint32_t v) { CurrentFile{}.PutU32(v); }
inline void PutF32(float v) { CurrentFile{}.PutF32(v); }
inline void PutF64(double v) { CurrentFile{}.PutF64(v); }
inline void PutText(const char* s, std::size_t width) { CurrentFile{}.PutText(s, width); }

inline bool GetBytes(void* data, std::size_t n) { return CurrentFile{}.GetBytes(data, n); }
inline bool GetU8(std::uint8_t& v) { return CurrentFile{}.GetU8(v); }
inline bool GetBool(bool& v) { return CurrentFile{}.GetBool(v); }
inline bool GetI16(std::int16_t& v) { return CurrentFile{}.GetI16(v); }
inline bool GetU16(std::uint16_t& v) { return CurrentFile{}.GetU16(v); }
inline bool GetI32(std::int32_t& v) { return CurrentFile{}.GetI32(v); }
inline bool GetU32(std::uint32_t& v) { return CurrentFile{}.GetU32(v); }
inline bool GetF32(float& v) { return CurrentFile{}.GetF32(v); }
inline bool GetF64(double& v) { return CurrentFile{}.GetF64(v); }
inline bool GetText(char* dst, std::size_t width) { return CurrentFile{}.GetText(dst, width); }

// ---- in memory -------------------------------------------------------------

// Appends fields to a byte vector it owns.
class ByteWriter : public FieldWriter<ByteWriter> {
public:
  void PutBytes(const void* data, std::size_t n) {
    if (n == 0) return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }
  void clear() { bytes_.clear(); }

private:
  std::vector<std::uint8_t> bytes_;
};

// Reads fields from memory it does not own. A read past the end fails and
// leaves the reader failed: every later Get* fails too, so a record can be
// read whole and checked once with ok().
class ByteReader : public FieldReader<ByteReader> {
public:
  ByteReader(const void* data, std::size_t size)
      : data_(static_cast<const std::uint8_t*>(data)), size_(data ? size : 0) {}
  explicit ByteReader(const std::vector<std::uint8_t>& v) : ByteReader(v.data(), v.size()) {}

  bool GetBytes(void* dst, std::size_t n) {
    if (!ok_ || n > size_ - pos_) return ok_ = false;
    if (n) std::memcpy(dst, data_ + pos_, n);
    pos_ += n;
    return true;
  }

  bool Skip(std::size_t n) {
    if (!ok_ || n > size_ - pos_) return ok_ = false;
    pos_ += n;
    return true;
  }

  bool ok() const { return ok_; }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  std::size_t size() const { return size_; }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace cv
