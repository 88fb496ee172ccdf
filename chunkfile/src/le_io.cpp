/*
 * Moves blocks of any length to and from the current chunk file, and finds the first number that
 * is not finite among those passing through. Watches form a stack per thread: constructing one
 * makes it innermost, destroying it brings back the outer one, so a number is counted by the
 * innermost watch alone. A probe can replace one number read and collect an owner name for each.
 */
#include "chunkfile/le_io.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cv {

// Read and Write count in unsigned; larger blocks go through in pieces.
constexpr std::size_t kMaxPiece = std::numeric_limits<unsigned>::max();

// Items of one byte make the returned count a byte count; the first short piece ends the loop.
void CurrentFile::PutFileBytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    unsigned piece = static_cast<unsigned>(std::min(n, kMaxPiece));
    if (::Write(p, 1, piece) != piece) return;
    p += piece;
    n -= piece;
  }
}

void CurrentFile::PutFileZeros(std::size_t n) {
  static const std::uint8_t zeros[64] = {};
  for (std::size_t left = n; left > 0;) {
    const std::size_t step = std::min(left, sizeof zeros);
    PutFileBytes(zeros, step);
    left -= step;
  }
}

bool CurrentFile::GetBytes(void* data, std::size_t n) {
  auto* p = static_cast<unsigned char*>(data);
  while (n > 0) {
    unsigned piece = static_cast<unsigned>(std::min(n, kMaxPiece));
    if (::Read(p, 1, piece) != piece) return false;
    p += piece;
    n -= piece;
  }
  return true;
}

namespace le_detail {

std::atomic<int> open_watches{0};

namespace {
thread_local FiniteWatch* innermost = nullptr;
thread_local WatchProbe* probe = nullptr;
thread_local long probed = 0;  // numbers the probe has seen

template <class T>
void Watch(T& v) {
  FiniteWatch* watch = innermost;
  if (!watch) return;
  if (probe) {
    // Replaced before See, so the watch judges the new value and the caller's variable keeps it.
    if (probed == probe->replace_at) v = static_cast<T>(probe->value);
    ++probed;
  }
  watch->See(static_cast<double>(v), &v);
}
}  // namespace

void WatchNumber(float& v) { Watch(v); }
void WatchNumber(double& v) { Watch(v); }
void WatchWritten(double v) {
  if (FiniteWatch* watch = innermost) watch->SeeWritten(v);
}

}  // namespace le_detail

// Notes how many owners the probe already holds, so the destructor names only numbers seen since.
FiniteWatch::FiniteWatch(const char* owner)
    : outer_(le_detail::innermost),
      owner_(owner ? owner : ""),
      probe_first_(le_detail::probe ? le_detail::probe->owners.size() : 0) {
  le_detail::innermost = this;
  le_detail::open_watches.fetch_add(1, std::memory_order_relaxed);
}

FiniteWatch::~FiniteWatch() {
  // The owner as the record left it (a node reads its name after its first
  // numbers); numbers an inner watch saw are already named.
  if (WatchProbe* p = le_detail::probe)
    for (std::size_t i = probe_first_; i < p->owners.size(); ++i)
      if (p->owners[i].empty()) p->owners[i] = owner_[0] ? owner_ : "?";
  le_detail::innermost = outer_;
  le_detail::open_watches.fetch_sub(1, std::memory_order_relaxed);
}

// Keeps only the first bad number: for 1.0, NaN, inf, bad_at_ is 1 and count_ ends at 3. The empty
// name added here is filled in by the destructor.
void FiniteWatch::See(double v, const void* target) {
  if (le_detail::probe) le_detail::probe->owners.emplace_back();
  if (bad_at_ < 0 && !std::isfinite(v)) {
    bad_at_ = count_;
    bad_value_ = v;
    bad_target_ = target;
  }
  ++count_;
}

void FiniteWatch::SeeWritten(double v) {
  if (bad_at_ < 0 && !std::isfinite(v)) {
    bad_at_ = count_;
    bad_value_ = v;
  }
  ++count_;
}

const FiniteWatch* FiniteWatch::Current() { return le_detail::innermost; }

// Restarts the count, so replace_at is relative to this call, on this thread.
void SetWatchProbe(WatchProbe* p) {
  le_detail::probe = p;
  le_detail::probed = 0;
}

}  // namespace cv
