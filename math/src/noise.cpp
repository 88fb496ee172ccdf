#include "cvmath/noise.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <iterator>

#include "cvmath/random.h"

namespace {

// 1/32767 as the float the stored results were computed with.
constexpr float kInvDrawMax = 3.0518509e-05f;
constexpr float kTwoPi = 6.2831855f;
constexpr unsigned kGradientSeed = 665;

constexpr std::uint8_t kPermutation[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252,
    5,   82,  173, 133, 222, 139, 174, 27,  9,   71,  90,  246, 75,  130, 91,  191,
    169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159, 205, 253, 134, 142,
    248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129,
    36,  8,   165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218,
    170, 163, 51,  172, 157, 47,  80,  212, 176, 250, 87,  49,  99,  242, 136, 189,
    162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223, 255, 72,
    53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202,
    18,  215, 153, 24,  76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188,
    106, 34,  187, 140, 164, 73,  112, 182, 244, 195, 227, 13,  35,  77,  196, 185,
    26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180,
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,
    184, 149, 171, 178, 101, 66,  29,  59,  146, 61,  254, 107, 42,  86,  154, 4,
    236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,  206, 14,  118, 127,
    48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109,
    137, 214, 145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52,
};

struct GradientTable {
  float g[256][3];
};

// The gradients are the first 512 draws after seeding 665. A thread's first
// noise call also reseeds its own generator with 665 and takes those 512
// draws, so a simulation draws after its first noise call the very numbers it
// always has (emission jitter, collision scatter). This happens once per
// thread, not once per process: a run on a fresh simulation thread draws the
// same numbers whether or not the process has made noise before (an earlier
// scene of the same session, a view drawing a surface).
GradientTable BuildGradients() {
  GradientTable table;
  cv::Lcg generator(kGradientSeed);
  for (auto& g : table.g) {
    const float z = 1.0f - 2.0f * static_cast<float>(generator.Draw()) * kInvDrawMax;
    const float r = std::sqrt(1.0f - z * z);
    const float theta = kTwoPi * static_cast<float>(generator.Draw()) * kInvDrawMax;
    g[0] = r * std::cos(theta);
    g[1] = r * std::sin(theta);
    g[2] = z;
  }
  return table;
}

thread_local bool thread_reseeded = false;

const GradientTable& Gradients() {
  static const GradientTable table = BuildGradients();
  if (!thread_reseeded) {
    thread_reseeded = true;
    RandomSeed(kGradientSeed);
    for (size_t i = 0; i < 2 * std::size(table.g); ++i) RandomDraw();
  }
  return table;
}

// Lattice cell of one coordinate: the low eight bits of floor(v) and the
// offset inside the cell. fmod keeps the cell exact for coordinates beyond
// the range of int; a non-finite coordinate takes cell 0 (its offset, and so
// the noise, is NaN) instead of an undefined conversion.
void Cell(float v, int& cell, float& frac) {
  const float fl = std::floor(v);
  frac = v - fl;
  cell = std::isfinite(fl) ? static_cast<int>(std::fmod(fl, 256.0f)) & 255 : 0;
}

float Smooth(float f) { return f * f * (3.0f - 2.0f * f); }
float Lerp(float t, float a, float b) { return a + t * (b - a); }

}  // namespace

float Noise3(const Vector& p) {
  const GradientTable& table = Gradients();
  int ix, iy, iz;
  float fx, fy, fz;
  Cell(p.x, ix, fx);
  Cell(p.y, iy, fy);
  Cell(p.z, iz, fz);

  auto corner = [&](int di, int dj, int dk) {
    const int i = ix + di, j = iy + dj, k = iz + dk;
    const int index = kPermutation[(i + kPermutation[(j + kPermutation[k & 255]) & 255]) & 255];
    const float* g = table.g[index];
    return g[0] * (fx - static_cast<float>(di)) + g[1] * (fy - static_cast<float>(dj)) +
           g[2] * (fz - static_cast<float>(dk));
  };

  const float sx = Smooth(fx), sy = Smooth(fy), sz = Smooth(fz);
  const float c0 = Lerp(sy, Lerp(sx, corner(0, 0, 0), corner(1, 0, 0)), Lerp(sx, corner(0, 1, 0), corner(1, 1, 0)));
  const float c1 = Lerp(sy, Lerp(sx, corner(0, 0, 1), corner(1, 0, 1)), Lerp(sx, corner(0, 1, 1), corner(1, 1, 1)));
  return Lerp(sz, c0, c1);
}

Vector VNoise3(const Vector& p) {
  return Vector(Noise3(p), Noise3(p + Vector(2.0f, 2.0f, 2.0f)), Noise3(p + Vector(5.0f, 5.0f, 5.0f)));
}

bool NoiseReseedDone() { return thread_reseeded; }

void SetNoiseReseedDone(bool done) { thread_reseeded = done; }

float RandomUnit() { return static_cast<float>(RandomDraw()) * kInvDrawMax; }

float RandomSigned() { return (static_cast<float>(RandomDraw()) * kInvDrawMax - 0.5f) * 2.0f; }

int Redondea(float x) {
  // Callers round non-negative values; negative ones mirror them so that
  // halves go away from zero on both sides.
  if (x < 0.0f) return -Redondea(-x);
  // Beyond int (and NaN) the conversion would be undefined: saturate instead.
  if (std::isnan(x)) return 0;
  if (x >= 2147483648.0f) return std::numeric_limits<int>::max();
  const int t = static_cast<int>(x);
  if (std::fabs(x - static_cast<float>(t)) < 0.5f) return t;
  return static_cast<int>(x + 1.0f);
}
