#include "meshing/mesh_file_names.h"

#include <algorithm>
#include <cstdio>

#include "meshing/malla.h"
#include "platform/paths.h"
#include "scene/nodo.h"
#include "scene/timeline.h"

namespace cv {

namespace {

const char* const kExtensions[3] = {".lwo", ".bin", ".obj"};
const int kWidths[3] = {3, 5, 5};

// 10^n for the small n used here.
int64_t Power10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// File numbers lie within a frame (an int) plus an offset (an int): never
// more than eleven digits.
constexpr int kMostDigits = 11;

// A number in [lo, hi] that lies in [a0, a1] too, if any.
bool Meet(int64_t lo, int64_t hi, int64_t a0, int64_t a1, int64_t* at) {
  const int64_t from = std::max(lo, a0), to = std::min(hi, a1);
  if (from > to) return false;
  *at = from;
  return true;
}

// Whether number `na` of prefix `pa` and number `nb` of the longer prefix
// pa + tail ever name the same file (width w) for na in [a0, a1] and nb in
// [b0, b1]; the numbers that do in *na, *nb.
//
// The names coincide when the text of na is the tail followed by the text
// of nb. The text of nb is at least w characters, so the text of na is
// longer than w: it is na written out in full, without padding zeros. nb's
// text then holds no sign (the sign would stand inside na's), and nb's text
// is L = max(w, its digits) characters long, so na = +-(T * 10^L + nb) with
// T the tail read as a number: a tail of digits not starting with 0 (the
// full text of na starts with none), or a minus sign and such digits, or a
// lone minus sign when nb's text has no padding zeros.
bool TailedNumbersMeet(const std::string& tail, int w, int64_t a0, int64_t a1, int64_t b0, int64_t b1, int64_t* na,
                       int64_t* nb) {
  const bool negative = tail[0] == '-';
  const std::string digits = negative ? tail.substr(1) : tail;
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  if (!negative && digits.empty()) return false;
  if (!digits.empty() && digits[0] == '0') return false;
  if (static_cast<int>(digits.size()) > kMostDigits) return false;
  int64_t t = 0;
  for (char c : digits) t = t * 10 + (c - '0');
  b0 = std::max<int64_t>(b0, 0);
  for (int L = w; L <= kMostDigits && static_cast<int>(digits.size()) + L <= kMostDigits + 1; ++L) {
    int64_t lo = L == w ? 0 : Power10(L - 1);
    const int64_t hi = Power10(L) - 1;
    // A lone minus sign: nb's text must be na's digits as they stand.
    if (digits.empty()) lo = std::max(lo, Power10(w - 1));
    const int64_t c = t * Power10(L);
    int64_t at = 0;
    // nb in [lo, hi] and in [b0, b1], with na = c + nb (or -(c + nb)) in [a0, a1].
    const bool met = negative ? Meet(std::max(lo, b0), std::min(hi, b1), -a1 - c, -a0 - c, &at)
                              : Meet(std::max(lo, b0), std::min(hi, b1), a0 - c, a1 - c, &at);
    if (met) {
      *nb = at;
      *na = negative ? -(c + at) : c + at;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string MeshFileName(const std::string& prefix, MeshFileKind kind, int64_t number) {
  const int k = static_cast<int>(kind);
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", kWidths[k], static_cast<long long>(number));
  return prefix + text + kExtensions[k];
}

SharedMeshFile FirstSharedMeshFile(const std::vector<MeshFileSet>& sets) {
  SharedMeshFile out;
  for (std::size_t i = 0; i < sets.size(); ++i)
    for (std::size_t j = i + 1; j < sets.size(); ++j) {
      const MeshFileSet& x = sets[i];
      const MeshFileSet& y = sets[j];
      if (x.last_frame < x.first_frame || y.last_frame < y.first_frame) continue;
      for (int k = 0; k < 3; ++k) {
        if (!x.kinds[k] || !y.kinds[k]) continue;
        // The shorter prefix is a's; the names can only meet when it begins
        // the other.
        const bool x_shorter = x.prefix.size() <= y.prefix.size();
        const MeshFileSet& a = x_shorter ? x : y;
        const MeshFileSet& b = x_shorter ? y : x;
        if (b.prefix.compare(0, a.prefix.size(), a.prefix) != 0) continue;
        const int64_t a0 = a.first_frame + a.offset, a1 = a.last_frame + a.offset;
        const int64_t b0 = b.first_frame + b.offset, b1 = b.last_frame + b.offset;
        int64_t na = 0, nb = 0;
        bool met = false;
        if (a.prefix.size() == b.prefix.size()) {
          met = Meet(a0, a1, b0, b1, &na);
          nb = na;
        } else {
          met = TailedNumbersMeet(b.prefix.substr(a.prefix.size()), kWidths[k], a0, a1, b0, b1, &na, &nb);
        }
        if (!met) continue;
        out.a = static_cast<int>(x_shorter ? i : j);
        out.b = static_cast<int>(x_shorter ? j : i);
        out.frame_a = na - a.offset;
        out.frame_b = nb - b.offset;
        out.name = MeshFileName(a.prefix, static_cast<MeshFileKind>(k), na);
        return out;
      }
    }
  return out;
}

std::string MeshFileClash(int first_frame, int last_frame) {
  std::vector<MeshFileSet> sets;
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    const auto* m = static_cast<const Malla*>(it.current);
    if (!m->enabled || !m->WritesFiles()) continue;
    MeshFileSet s;
    s.mesh = m->name;
    s.prefix = SafeFileComponent(m->file_prefix);
    s.kinds[static_cast<int>(MeshFileKind::Lightwave)] = m->outputs[OUT_LWOB] || m->outputs[OUT_LWO2];
    s.kinds[static_cast<int>(MeshFileKind::Binary)] = m->outputs[OUT_BIN];
    s.kinds[static_cast<int>(MeshFileKind::Obj)] = m->outputs[OUT_OBJ];
    s.offset = m->frame_offset;
    s.first_frame = first_frame;
    s.last_frame = last_frame;
    if (!m->full_sequence) {
      s.first_frame = std::max<int64_t>(s.first_frame, m->begin_frame);
      s.last_frame = std::min<int64_t>(s.last_frame, m->end_frame);
    }
    sets.push_back(s);
  }
  const SharedMeshFile shared = FirstSharedMeshFile(sets);
  if (shared.a < 0) return {};
  const MeshFileSet& a = sets[static_cast<std::size_t>(shared.a)];
  const MeshFileSet& b = sets[static_cast<std::size_t>(shared.b)];
  return "Meshes \"" + a.mesh + "\" and \"" + b.mesh + "\" would write the same files: meshes/" + shared.name +
         " is frame " + std::to_string(shared.frame_a) + " of \"" + a.mesh + "\" and frame " +
         std::to_string(shared.frame_b) + " of \"" + b.mesh + "\". Give each its own file prefix";
}

std::string RunMeshFileClash() {
  const int at = ShownFrame();
  return MeshFileClash(at > 0 ? at + 1 : 0, maxframes);
}

}  // namespace cv
