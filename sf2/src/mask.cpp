// Texture and foam mask: marking, spreading, fading, the texture gizmo and
// the mask image.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>

#include "chunkfile/le_io.h"
#include "internal.h"

// Keeps a square grid of foam values from 0 to 1 over the surface and turns it into texture
// coordinates and a grey Targa image. MaskCell converts a point in space to a cell through the
// static matrix and the gizmo's bounds, and both AffectTexture and MarkBodyFoam add their marks
// through it. SpreadAndFade then blurs and dims the grid once per step. A resized mask must go
// through AllocMask, because marking and spreading do nothing while maskRows_ differs from
// maskSize. Saving encodes the grid row by row and puts the finished file in place only at the
// end.
void SFMalla::FreeMask() {
  if (mask) {
    for (int r = 0; r < maskRows_; ++r) delete[] mask[r];
    delete[] mask;
  }
  mask = nullptr;
  maskRows_ = 0;
}

void SFMalla::AllocMask() {
  // Runs before maskSize is used, as that may already hold the new size. FreeMask goes by
  // maskRows_: on a change from 256 to 512 it frees the 256 rows that exist.
  FreeMask();
  if (maskSize <= 0) return;
  mask = new float*[maskSize];
  for (int r = 0; r < maskSize; ++r) mask[r] = new float[maskSize]();
  maskRows_ = maskSize;
}

// Projects the offset from the gizmo's minimum corner onto the matrix's x and z directions and
// scales it to cells. With no rotation, a gizmo from 0 to 10 and a mask of 100, x = 2.5 gives
// column 25. Row and col may be written even when the result is false.
bool SFMalla::MaskCell(const Vector& p, int& row, int& col) const {
  if (!mask || maskRows_ != maskSize) return false;
  const Vector c(staticMatrix * DVector(gizmo.minimum));
  const Vector d = p - c;
  const double* M = staticMatrix.e;
  const float rx = 1.0f / (gizmo.maximum.x - gizmo.minimum.x);
  const float rz = 1.0f / (gizmo.maximum.z - gizmo.minimum.z);
  const double cu = maskSize * (d.x * M[0] + d.y * M[1] + d.z * M[2]) * rx;
  const double ru = maskSize * (d.x * M[8] + d.y * M[9] + d.z * M[10]) * rz;
  // Phrased as a negated comparison so that NaN is refused too, which a gizmo of zero width can
  // produce. The limit also keeps the casts to int within range.
  if (!(std::fabs(cu) < 1e9) || !(std::fabs(ru) < 1e9)) return false;
  col = static_cast<int>(cu);
  row = static_cast<int>(ru);
  // The outer ring is left out because SpreadAndFade neither spreads from it nor copies back to
  // it.
  return col >= 1 && col <= maskSize - 2 && row >= 1 && row <= maskSize - 2;
}

void SFMalla::AffectTexture(Vector& point, float strength) {
  int row, col;
  if (!MaskCell(point, row, col)) return;
  float& m = mask[row][col];
  m += strength;
  // Only the upper end is limited here; a value pushed below zero stays until SpreadAndFade raises
  // it to zero.
  if (m > 1.0f) m = 1.0f;
}

// Uses rest positions, so the texture stays fixed to the mesh while waves move it. With bounds 0
// and 10, a rest x of 2.5 maps to 0.25 and one of 12 is held at 1.
void SFMalla::MapTextureCoords() {
  if (!vertices) return;
  const double w = gizmo.maximum.x - gizmo.minimum.x, h = gizmo.maximum.z - gizmo.minimum.z;
  auto clamp01 = [](double x) { return x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x); };
  for (int i = 0; i < vertexCount; ++i) {
    SurfaceVertex& v = vertices[i];
    v.texCoord.x = static_cast<float>(clamp01((v.rest.x - gizmo.minimum.x) / w));
    v.texCoord.z = static_cast<float>(clamp01((v.rest.z - gizmo.minimum.z) / h));
  }
}

void SFMalla::FitTextureGizmo() {
  float minX = 9999.0f, minZ = 9999.0f, maxX = -9999.0f, maxZ = -9999.0f;
  if (vertices) {
    for (int i = 0; i < vertexCount; ++i) {
      const SurfaceVertex& v = vertices[i];
      // With several levels only the last one counts towards the bounds.
      if (hyperLevels > 1 && v.level != hyperLevels - 1) continue;
      if (v.rest.x < minX)
        minX = static_cast<float>(v.rest.x);
      else if (v.rest.x > maxX)
        maxX = static_cast<float>(v.rest.x);
      if (v.rest.z < minZ)
        minZ = static_cast<float>(v.rest.z);
      else if (v.rest.z > maxZ)
        maxZ = static_cast<float>(v.rest.z);
    }
  }
  gizmo.minimum.x = minX;
  gizmo.minimum.z = minZ;
  gizmo.maximum.x = maxX;
  gizmo.maximum.z = maxZ;
  gizmo.sizeX = maxX - minX;
  gizmo.sizeZ = maxZ - minZ;
  gizmo.centre = DVector((maxX + minX) / 2.0, position.y + 0.0010000000474974513, (maxZ + minZ) / 2.0);
  // Must follow the new bounds, since the coordinates are divided by their extent.
  MapTextureCoords();
}

void SFMalla::SpreadAndFade() {
  if (!mask || maskRows_ != maskSize) return;
  const int N = maskSize;
  // The scratch grid is kept between calls and replaced only when the size changes. Either branch
  // leaves it all zero, which the additions below depend on.
  if (scratchSize_ != N) {
    delete[] scratch_;
    scratch_ = new float[static_cast<size_t>(N) * N]();
    scratchSize_ = N;
  } else {
    std::memset(scratch_, 0, sizeof(float) * N * N);
  }
  const int passes = static_cast<int>(spreadPasses);
  // Four sides and four diagonals add up to 0.586 + 0.414 = 1, so a pass moves foam without
  // creating any. A lone cell of 1.0 ends at 0, with 0.1465 beside it and 0.1035 at its corners.
  const float side = 0.1465f, diag = 0.1035f;
  for (int p = 0; p < passes; ++p) {
    for (int r = 1; r <= N - 2; ++r)
      for (int c = 1; c <= N - 2; ++c) {
        const float m = mask[r][c];
        if (m == 0.0f) continue;
        float* s = scratch_;
        s[(r - 1) * N + c] += m * side;
        s[(r + 1) * N + c] += m * side;
        s[r * N + c - 1] += m * side;
        s[r * N + c + 1] += m * side;
        s[(r - 1) * N + c - 1] += m * diag;
        s[(r - 1) * N + c + 1] += m * diag;
        s[(r + 1) * N + c - 1] += m * diag;
        s[(r + 1) * N + c + 1] += m * diag;
      }
    // Only inner cells are copied back, so foam that spreads onto the outer ring is lost.
    for (int r = 1; r <= N - 2; ++r)
      for (int c = 1; c <= N - 2; ++c) {
        float v = scratch_[r * N + c];
        mask[r][c] = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
      }
    std::memset(scratch_, 0, sizeof(float) * N * N);
  }
  // Fading depends on time, not on the number of steps: a rate of 0.5 with a step of 0.04 takes
  // 0.02 from each cell, and it runs even with no spreading passes.
  const double fade = fadeRate * stepLength;
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) {
      const double v = mask[r][c] - fade;
      mask[r][c] = v < 0.0 ? 0.0f : static_cast<float>(v);
    }
}

void SFMalla::MarkBodyFoam() {
  if (!mask || !vertices) return;
  // Not reset between particles, segments or bodies, so the direction drifts at random from
  // straight up.
  Vector u(0.0f, 1.0f, 0.0f);
  for (SfBody* b = bodyList; b; b = b->next) {
    if (b->foamStrength == 0.0f || !b->usable()) continue;
    for (int k = 0; k < b->waterline.count; ++k) {
      const WaterlineSegment& seg = b->waterline.data[k];
      // The stored indices may be out of range for the present mesh or body, so they are checked
      // before use.
      if (seg.surfaceVertex < 0 || seg.surfaceVertex >= vertexCount) continue;
      if (seg.face < 0 || seg.face >= b->faceCount) continue;
      const DVector& V = seg.velocity;
      // Velocity relative to the water, whose surface moves only up and down here.
      const DVector r(V.x, V.y - vertices[seg.surfaceVertex].surfaceSpeed, V.z);
      const DVector n = b->faces[seg.face].normal;
      const double D = r * n;
      const double len = r.Modulo();
      if (len == 0.0) continue;
      // Particle count grows with the square of the relative speed; the 0.2 keeps some foam when
      // the face slides along the water. Speed 2 with D = -1 gives 4 * 0.7 = 2.8, and with
      // strength 1 and a step of 0.06 that makes 8.4, so 8 particles.
      const double s = len * len * (std::fabs(D) / len + 0.2) * static_cast<int>(b->foamStrength * 50) * stepLength;
      const int count = static_cast<int>(s);
      const Vector A(seg.a), B(seg.b), nf(n);
      for (int i = 0; i < count; ++i) {
        // Spreads the particles along the segment from b towards a; K starts at 0 and stays below
        // 1.
        const float K = static_cast<float>(i / s);
        Vector q = B * (1.0f - K) + A * K;
        u.x += RandomSigned() * 0.05f;
        u.z += RandomSigned() * 0.05f;
        // Takes away the part of u along the normal, leaving a unit direction within the face.
        const Vector e = Normaliza(u - nf * (u * nf));
        Vector w(static_cast<float>(e.x * D + V.x), static_cast<float>(-(e.y * D + V.y)),
                 static_cast<float>(e.z * D + V.z));
        q.x += RandomSigned() * e.x * 0.1f;
        q.y += RandomSigned() * e.y * 0.1f;
        q.z += RandomSigned() * e.z * 0.1f;
        w = w - nf;
        w.x += RandomSigned() * 0.1f;
        w.y += RandomSigned() * 0.1f;
        w.z += RandomSigned() * 0.1f;
        int row, col;
        if (MaskCell(q, row, col)) {
          float& m = mask[row][col];
          m += w.Modulo() * 0.1f;
          if (m > 1.0f) m = 1.0f;
        }
      }
    }
  }
}

// ---- Targa writer ---------------------------------------------------------

namespace cv::sf {

// Splits a row into runs of equal pixels and raw stretches. For A A A B C it writes byte 130 with
// A, then byte 1 with B and C: 11 bytes instead of 15.
void EncodeTargaRow(std::vector<std::uint8_t>& out, const std::uint8_t* r, const std::uint8_t* g,
                    const std::uint8_t* b, int width) {
  auto equal = [&](int i, int j) { return r[i] == r[j] && g[i] == g[j] && b[i] == b[j]; };
  auto pixel = [&](int i) {
    out.push_back(b[i]);
    out.push_back(g[i]);
    out.push_back(r[i]);
  };
  auto raw = [&](int from, int to) {  // inclusive
    while (from <= to) {
      // A packet holds at most 128 pixels, as its length is stored less one in seven bits; 300
      // equal pixels become 128, 128 and 44.
      const int n = to - from + 1 > 128 ? 128 : to - from + 1;
      out.push_back(static_cast<std::uint8_t>(n - 1));
      for (int i = 0; i < n; ++i) pixel(from + i);
      from += n;
    }
  };
  auto run = [&](int from, int to) {
    while (from <= to) {
      const int n = to - from + 1 > 128 ? 128 : to - from + 1;
      out.push_back(static_cast<std::uint8_t>(128 + n - 1));
      pixel(from);
      from += n;
    }
  };
  if (width <= 0) return;
  bool runMode = width >= 2 && equal(0, 1);
  int start = 0;
  for (int i = 2; i < width; ++i) {
    const bool same = equal(i, i - 1);
    if (same && !runMode) {
      // Pixel i - 1 already belongs to the new run, so the raw stretch ends at i - 2. Directly
      // after another run that range is empty and nothing is written.
      raw(start, i - 2);
      start = i - 1;
      runMode = true;
    } else if (!same && runMode) {
      run(start, i - 1);
      start = i;
      runMode = false;
    }
  }
  if (runMode)
    run(start, width - 1);
  else
    raw(start, width - 1);
}

bool OpenTarga(TargaWriter& t, const char* path, int width, int height) {
  t.target = std::make_unique<cv::ReplacingFile>(path ? path : "");
  t.file = path ? t.target->Open() : nullptr;
  if (!t.file) {
    t.target.reset();
    return false;
  }
  t.width = width;
  cv::ByteWriter h;
  h.PutU8(0);
  h.PutU8(0);
  // Image type 10 is run-length encoded true colour, which the row packets must match.
  h.PutU8(10);
  h.PutU16(0);
  h.PutU16(0);
  h.PutU8(0);
  h.PutU16(0);
  h.PutU16(0);
  h.PutI16(static_cast<std::int16_t>(width));
  h.PutI16(static_cast<std::int16_t>(height));
  h.PutU8(24);
  // A zero descriptor puts the origin at the bottom left, so the first row written is the lowest
  // of the image.
  h.PutU8(0);
  std::fwrite(h.bytes().data(), 1, h.size(), t.file);
  return true;
}

void WriteTargaRow(TargaWriter& t, const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b) {
  std::vector<std::uint8_t> out;
  EncodeTargaRow(out, r, g, b, t.width);
  if (!out.empty()) std::fwrite(out.data(), 1, out.size(), t.file);
}

// Success depends on Commit alone, and a writer that was never opened gives false. The file
// pointer came from target, so it is cleared with it and not closed separately.
bool CloseTarga(TargaWriter& t) {
  const bool ok = t.target && t.target->Commit();
  t.target.reset();
  t.file = nullptr;
  return ok;
}

}  // namespace cv::sf

bool SF_SaveMaskTGA(const char* path) {
  SFMalla* s = SF_GetSurface();
  // Having nothing to save counts as success, and no file is made.
  if (!s->mask || s->maskSize <= 0 || !path) return true;
  const int N = s->maskSize;
  std::vector<std::uint8_t> row(N);
  cv::sf::TargaWriter t;
  if (!cv::sf::OpenTarga(t, path, N, N)) return false;
  for (int i = 0; i < N; ++i) {
    for (int j = 0; j < N; ++j) {
      const float v = s->mask[i][j] * 255.0f;
      // Limits before the cast, as converting an out-of-range float to a byte is undefined; 0.5
      // becomes 127, and NaN fails both tests and gives 0.
      row[j] = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<std::uint8_t>(v) : 0);
    }
    cv::sf::WriteTargaRow(t, row.data(), row.data(), row.data());
  }
  return cv::sf::CloseTarga(t);
}
