#pragma once
// What every object reader shares: a staged mesh that is checked whole
// before any object is touched, the line reader for text formats, number
// parsing in the "C" convention and the resolution of missing files.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cvmath/cvmath.h"

class Body;

namespace cv {

// Counts stated by a file above this are taken for damage.
constexpr int32_t kMaxStatedCount = 1 << 24;

// Vertex and face counts that a file states: neither negative nor beyond
// the limit.
inline bool StatedCountsOk(int32_t nv, int32_t nf) {
  return nv >= 0 && nf >= 0 && nv <= kMaxStatedCount && nf <= kMaxStatedCount;
}

struct StagedFace {
  int32_t corner[3] = {};  // 0-based vertex numbers
  uint8_t edge[3] = {1, 1, 1};
};

struct StagedMesh {
  std::vector<Vector> positions;
  std::vector<StagedFace> faces;
};

// Splits a convex polygon of three or more corners into the triangle fan
// around its first corner, so that the faces cover its whole area, keeping
// the polygon's winding. `sides[i]` tells whether the side from corner i to
// the next one is a visible edge; the diagonals inside are hidden.
// `mirrored` exchanges each triangle's first and third corners, which turns
// its front side over.
void AddPolygon(std::span<const int32_t> corners, std::span<const uint8_t> sides, bool mirrored,
                StagedMesh& mesh);

// Checks every corner against the vertex count, then gives the object its
// vertex and face arrays. On a bad corner the object is left as it was, the
// damage is logged with `what` and the result is false.
bool AdoptMesh(Body* body, const StagedMesh& mesh, const char* what);

// After a successful read: format, source (an object file, also for 3ds Max
// exports, so that a saved scene finds them again), path, geometry set-up
// and motion reset.
void FinishRead(Body* body, uint8_t format, const char* path);

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Opens a text object file, finding it elsewhere when it is missing
// (ResolveObjectPath with the dialog kind `kind`); `path` receives the path
// actually opened. Null after a skip or when the file cannot be opened.
File OpenObjectText(const char* requested, char kind, std::string& path);

// A file's first, second and third coordinates in the components AX, AY
// and AZ of the platform preset.
Vector AxisMapped(float first, float second, float third);

// Lines of a text file without their "\n" or "\r\n" ends.
class TextLines {
 public:
  explicit TextLines(std::FILE* file) : file_(file) {}
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;
  // False at the end, and for a file that is no text: a NUL byte (zeros, a
  // hole in a sparse file) or a line longer than any object file writes.
  // That refusal is told by damaged().
  bool Next();
  const std::string& line() const { return line_; }
  int number() const { return number_; }
  bool damaged() const { return damaged_; }

 private:
  std::FILE* file_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  std::string line_;
  int number_ = 0;
  bool damaged_ = false;
};

// Whitespace-separated words of a line.
std::vector<std::string_view> Words(std::string_view line);

// Leading number of a word in the "C" convention; false when none.
bool ParseFloat(std::string_view word, float& out);
bool ParseInt(std::string_view word, int32_t& out);

// The first word of a line.
std::string_view FirstWord(std::string_view line);

// Finds the file to read: the path itself, else its file name in the
// objects folder of the project (`objects_dir`), else the user's choice of another file
// (dialog kind `kind`). Empty when the read is to be skipped.
std::string ResolveObjectPath(const char* path, char kind);

// Texts of the file name: the part after the last '/'.
std::string_view FileNameOf(std::string_view path);

// The Lightwave reader's tag search over a file held in memory.
struct ByteFile {
  std::vector<uint8_t> bytes;
  size_t pos = 0;
  // Scans byte by byte from the current position for the four characters and
  // stops after them.
  bool FindTag(const char tag[4]);
  bool GetU32BE(uint32_t& v);
  bool GetU16BE(uint16_t& v);
  bool GetU8(uint8_t& v);
  bool GetF32BE(float& v);
};

}  // namespace cv
