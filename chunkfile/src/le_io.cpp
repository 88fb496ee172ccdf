#include "chunkfile/le_io.h"

#include <algorithm>
#include <limits>

namespace cv {

// Read and Write count in unsigned; larger blocks go through in pieces.
constexpr std::size_t kMaxPiece = std::numeric_limits<unsigned>::max();

void CurrentFile::PutBytes(const void* data, std::size_t n) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    unsigned piece = static_cast<unsigned>(std::min(n, kMaxPiece));
    if (::Write(p, 1, piece) != piece) return;
    p += piece;
    n -= piece;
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

}  // namespace cv
