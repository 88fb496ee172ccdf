// Wave generators: propagation over the neighbour graph, directional
// components, fractal gradient noise and point oscillators.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "cvmath/random.h"
#include "internal.h"

namespace {

const unsigned char kPerm[256] = {
    225, 155, 210, 108, 175, 199, 221, 144, 203, 116, 70,  213, 69,  158, 33,  252, 5,   82,  173, 133, 222, 139,
    174, 27,  9,   71,  90,  246, 75,  130, 91,  191, 169, 138, 2,   151, 194, 235, 81,  7,   25,  113, 228, 159,
    205, 253, 134, 142, 248, 65,  224, 217, 22,  121, 229, 63,  89,  103, 96,  104, 156, 17,  201, 129, 36,  8,
    165, 110, 237, 117, 231, 56,  132, 211, 152, 20,  181, 111, 239, 218, 170, 163, 51,  172, 157, 47,  80,  212,
    176, 250, 87,  49,  99,  242, 136, 189, 162, 115, 44,  43,  124, 94,  150, 16,  141, 247, 32,  10,  198, 223,
    255, 72,  53,  131, 84,  57,  220, 197, 58,  50,  208, 11,  241, 28,  3,   192, 62,  202, 18,  215, 153, 24,
    76,  41,  15,  179, 39,  46,  55,  6,   128, 167, 23,  188, 106, 34,  187, 140, 164, 73,  112, 182, 244, 195,
    227, 13,  35,  77,  196, 185, 26,  200, 226, 119, 31,  123, 168, 125, 249, 68,  183, 230, 177, 135, 160, 180,
    12,  1,   243, 148, 102, 166, 38,  238, 251, 37,  240, 126, 64,  74,  161, 40,  184, 149, 171, 178, 101, 66,
    29,  59,  146, 61,  254, 107, 42,  86,  154, 4,   236, 232, 120, 21,  233, 209, 45,  98,  193, 114, 78,  19,
    206, 14,  118, 127, 48,  79,  147, 85,  30,  207, 219, 54,  88,  234, 190, 122, 95,  67,  143, 109, 137, 214,
    145, 93,  92,  100, 245, 0,   216, 186, 60,  83,  105, 97,  204, 52};

DVector g_gradients[256];
// The gradient table is shared by all waves; g_noiseSeed tells which seed it was built from, and
// FractalWave compares it with its own.
bool g_noiseReady = false;
int g_noiseSeed = 0;

int Hash(int ix, int iy, int iz) {
  // Masking with 255 keeps every index in the table, negative cells included, and makes the noise
  // repeat every 256 cells along each axis.
  return kPerm[(ix + kPerm[(iy + kPerm[iz & 255]) & 255]) & 255];
}

}  // namespace

// The table is drawn from a generator of its own: building it leaves every
// thread's random sequence as it was, so the particles a run emits do not
// depend on which thread met the wave first.
void InitNoiseGradients(int seed) {
  cv::Lcg generator(static_cast<unsigned>(seed));
  const double q = static_cast<double>(1.0f / 32767.0f);
  for (DVector& g : g_gradients) {
    const int r1 = generator.Draw() & 0x7FFF;
    const int r2 = generator.Draw() & 0x7FFF;
    // An evenly drawn z with an evenly drawn angle spreads the unit vectors evenly over the
    // sphere, without crowding at the poles.
    const double z = 1.0 - 2.0 * r1 * q;
    const double s = std::sqrt(1.0 - z * z);
    const double a = r2 * q * 6.283185307179586;
    g = DVector(s * std::cos(a), s * std::sin(a), z);
  }
  g_noiseSeed = seed;
  g_noiseReady = true;
}

double GradientNoise(double x, double y, double z) {
  // A caller that never chose a seed gets a default table. FractalWave has its own table in place
  // before it calls here.
  if (!g_noiseReady) InitNoiseGradients(665);
  const double fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
  const int ix = static_cast<int>(fx0), iy = static_cast<int>(fy0), iz = static_cast<int>(fz0);
  const double fx = x - fx0, fy = y - fy0, fz = z - fz0;
  // The weights have zero slope at both ends, so neighbouring cells join without a crease: a
  // fraction of 0.25 becomes 0.15625.
  const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy), sz = fz * fz * (3 - 2 * fz);
  auto corner = [&](int cx, int cy, int cz) {
    // The product is a dot product of the corner's gradient with the offset from that corner, so
    // the noise is zero at whole-number points.
    return g_gradients[Hash(cx, cy, cz)] * DVector(x - cx, y - cy, z - cz);
  };
  auto lerp = [](double t, double a, double b) { return a + t * (b - a); };
  // The eight corners are blended along x into four values, then along y into two and along z into
  // the result.
  const double x00 = lerp(sx, corner(ix, iy, iz), corner(ix + 1, iy, iz));
  const double x10 = lerp(sx, corner(ix, iy + 1, iz), corner(ix + 1, iy + 1, iz));
  const double x01 = lerp(sx, corner(ix, iy, iz + 1), corner(ix + 1, iy, iz + 1));
  const double x11 = lerp(sx, corner(ix, iy + 1, iz + 1), corner(ix + 1, iy + 1, iz + 1));
  return lerp(sz, lerp(sy, x00, x10), lerp(sy, x01, x11));
}

Wave::Wave() = default;

Wave::Wave(std::uint8_t k) : kind(k) {
  const double cell = SF_GetSurface()->cellSize;
  // The divisor of the first speed is never set by anybody; every creator that
  // lets the wave propagate sets the speed at once, so start from the cell rate.
  waveSpeed = cell * 0.5;
  if (k >= 1 && k <= 3) {
    amplitude = cell;
    damping = 0.1;
  }
  const double r = waveSpeed / cell;
  // The starting speed of half a cell gives a ratio of 0.5 and a coefficient of 0.25. SetValue
  // repeats this calculation whenever the speed is set.
  coefficient = r * r;
  AllocVertexData();
  ResizeMarks();
  // The angle is in degrees. Its cosine and sine are stored once here and later steer the drift in
  // FractalWave.
  const double a = angle * 0.017453292519943295;
  cosine = static_cast<float>(std::cos(a));
  sine = static_cast<float>(std::sin(a));
}

Wave::~Wave() {
  delete[] marks;
  delete[] records;
  delete components;
  delete[] octaveWeights;
  // Unlink from the list, wherever it stands.
  for (Wave* w = &waveList; w; w = w->next)
    if (w->next == this) {
      // The search starts at the list head, so the first wave is unlinked like any other; a wave
      // that was never linked changes nothing.
      w->next = next;
      break;
    }
  ClearPoints();
}

void Wave::ClearPoints() {
  WavePoint* p = pointHead.next;
  while (p) {
    // The next pointer must be read before the point is deleted.
    WavePoint* n = p->next;
    delete p;
    p = n;
  }
  pointHead.next = nullptr;
  pointCount = 0;
}

void Wave::AddPoint(const DVector& position, double startValue) {
  WavePoint* p = new WavePoint;
  p->position = position;
  p->startValue = startValue;
  p->vertex = SF_GetSurface()->NearestVertex(position);
  // Points are added at the tail. Order matters in DrivePoints, where a later point overwrites an
  // earlier one on the same vertex.
  WavePoint* last = &pointHead;
  while (last->next) last = last->next;
  last->next = p;
  ++pointCount;
}

// Fits the records to the present surface and discards the old ones, so heights and speeds do not
// carry over.
void Wave::AllocVertexData() {
  delete[] records;
  records = nullptr;
  recordCount = 0;
  const SFMalla* s = SF_GetSurface();
  const int n = s->vertices ? s->vertexCount : 0;
  // Without its records the wave has no vertices to move: it stays still.
  records = new (std::nothrow) WaveVertex[n > 0 ? n : 1];
  // recordCount is still 0 here, so the loops bounded by it do nothing when memory runs out.
  if (!records) return;
  recordCount = n;
}

void Wave::ResizeMarks() {
  delete[] marks;
  const SFMalla* s = SF_GetSurface();
  markCount = s->vertices ? s->vertexCount : 0;
  // At least one byte is allocated, so marks is not null even on an empty surface, and the
  // parentheses start every mark at zero.
  marks = new std::uint8_t[markCount > 0 ? markCount : 1]();
}

void Wave::ZeroRecords() {
  for (int i = 0; i < recordCount; ++i) records[i] = WaveVertex();
}

void Wave::MapPoints() {
  for (WavePoint* p = pointHead.next; p; p = p->next) p->vertex = SF_GetSurface()->NearestVertex(p->position);
}

// The value must point to a double. Unknown ids and a null pointer are refused with nothing
// changed.
bool Wave::SetValue(unsigned id, void* value) {
  if (id < 101 || id > 104 || !value) return false;
  const double v = *static_cast<double*>(value);
  switch (id) {
    case 101: amplitude = v; return true;
    case 102: {
      waveSpeed = v;
      // The coefficient is the squared ratio of speed to cell size: speed 1 on cells of 0.5 gives
      // 4. It uses the cell size at the time of the call.
      const double r = v / SF_GetSurface()->cellSize;
      coefficient = r * r;
      return true;
    }
    case 103: damping = v; return true;
    case 104: depthEffect = v; return true;
    default: return false;
  }
}

void Wave::DrivePoints() {
  if (pointCount == 0) return;
  if (flags & 1) {
    // An inactive point takes with it the first point on the same vertex.
    WavePoint* p = pointHead.next;
    while (p) {
      // Read ahead, because the removal below may delete p itself.
      WavePoint* n = p->next;
      if (!p->active) {
        // The search from the head reaches p at the latest, so each inactive point visited removes
        // exactly one entry.
        for (WavePoint* prev = &pointHead; prev->next; prev = prev->next)
          if (prev->next->vertex == p->vertex) {
            WavePoint* gone = prev->next;
            prev->next = gone->next;
            if (gone == n) n = gone->next;
            delete gone;
            --pointCount;
            break;
          }
      }
      p = n;
    }
  }
  for (WavePoint* p = pointHead.next; p; p = p->next) {
    if (surfaceTime < startTime) continue;
    // c counts the cycles since startTime: frequency 2 after 0.25 time units gives 0.5, half a
    // turn, where the height is near zero and falling for a positive amplitude.
    const double c = (surfaceTime - startTime) * frequency;
    if (c <= cycles) {
      if (p->vertex < 0 || p->vertex >= recordCount) continue;
      const double a = c * 6.283185;
      records[p->vertex].height = std::sin(a) * amplitude;
      // This is the time derivative of the height above, so the vertex leaves its oscillation with
      // a matching speed.
      records[p->vertex].speed = std::cos(a) * frequency * amplitude * 6.283185;
    } else {
      // A point past its cycles no longer drives its vertex. With bit 1 of flags set, the next
      // call starts removing such points.
      p->active = 0;
    }
  }
}

// Writes only the accelerations in its own range and reads heights and speeds, so separate ranges
// can be done in any order while those stay unchanged.
void Wave::Accelerations(int first, int end) {
  const SFMalla* s = SF_GetSurface();
  if (!s->vertices) return;
  if (end > recordCount) end = recordCount;
  for (int i = first < 0 ? 0 : first; i < end; ++i) {
    const SurfaceVertex& v = s->vertices[i];
    // Vertices below the last level are skipped and keep the acceleration they had.
    if (v.level < s->hyperLevels - 1) continue;
    if (v.isStatic && s->dampingFactor == 0.0) continue;
    const double b = v.speedFactor * coefficient;
    const double dn = damping * records[i].speed;
    const double ds = s->dampingFactor * records[i].speed;
    double acc = 0.0;
    for (int n = 0; n < v.neighbourCount; ++n) {
      const int k = v.neighbours[n]->index;
      // The height difference pulls the vertex towards its neighbour. Drag is taken once per
      // neighbour, so six neighbours with dn = 0.1 subtract 0.6 in all; a static neighbour uses
      // the surface's dampingFactor instead.
      acc += (records[k].height - records[i].height) * b - (v.neighbours[n]->isStatic ? ds : dn);
    }
    records[i].acceleration = acc;
  }
}

void Wave::HalfKick(int first, int end) {
  if (end > recordCount) end = recordCount;
  // Adds half a step of acceleration, so it takes two calls to apply a full one: step 0.02 and
  // acceleration 10 add 0.1 to the speed.
  for (int i = first < 0 ? 0 : first; i < end; ++i) records[i].speed += stepLength * 0.5 * records[i].acceleration;
}

void Wave::Step() {
  const SFMalla* s = SF_GetSurface();
  // The smaller of the two counts bounds the loops, as records may be empty or sized for another
  // surface.
  const int n = recordCount < (s->vertices ? s->vertexCount : 0) ? recordCount : (s->vertices ? s->vertexCount : 0);
  if (model == 1) {
    const double half = s->cellSize * 0.5;
    double best = 1e9;
    int bestIndex = 0;
    for (int i = 0; i < n; ++i) {
      WaveVertex& r = records[i];
      if (s->vertices[i].isStatic && s->dampingFactor == 0.0) {
        r = WaveVertex();
      } else {
        double d = stepLength * r.speed;
        // A vertex moves at most half a cell per step, though its speed is kept: on cells of 1, a
        // move of 2 is cut to 0.5.
        if (d > half) d = half;
        if (d < -half) d = -half;
        r.height += d;
      }
      if (std::fabs(r.height) < best) {
        best = std::fabs(r.height);
        bestIndex = i;
      }
    }
    if (n == 0) return;
    // Shifts the whole wave so that the vertex closest to zero lands on it: a height of -0.03
    // there raises all by 0.03. A static vertex held at zero above makes the shift zero.
    const double shift = records[bestIndex].height >= 0 ? -best : best;
    for (int i = 0; i < n; ++i) records[i].height += shift;
  } else if (model == 2) {
    // A wave without components contributes no height.
    if (!components || components->count <= 0 || n == 0) return;
    const DirectionComponents& C = *components;
    double mean = 0.0;
    for (int i = 0; i < n; ++i) {
      const DVector& P = s->vertices[i].position;
      double sum = 0.0;
      for (int c = 0; c < C.count; ++c) {
        double arg;
        if (s->meshType == 2) {
          const double r = std::sqrt(P.x * P.x + P.z * P.z);
          // On this mesh type the phase comes from the vertex's polar radius and angle about the
          // origin, and P.y and the e angle play no part.
          arg = C.k[c] * r * std::sin(std::atan2(P.z, P.x) - C.d[c]);
        } else {
          // The phase is the position projected on a unit direction given by the angles d and e,
          // times the wave number.
          arg = C.k[c] * (P.x * std::cos(C.e[c]) * std::cos(C.d[c]) + P.y * std::cos(C.e[c]) * std::sin(C.d[c]) +
                          P.z * std::sin(C.e[c]));
        }
        const double cc = std::cos(arg - C.w[c] * surfaceTime + C.p[c]);
        // Shape 2 makes high crests and shallow troughs: with k * A = 0.5 they reach about 1.65 A
        // and -0.61 A. Shape 3 stays between -A and 0 with sharp peaks, and other values give a
        // plain cosine.
        if (C.shape == 2)
          sum += -C.A[c] * cc * std::exp(-C.k[c] * C.A[c] * cc);
        else if (C.shape == 3)
          sum += -C.A[c] * std::fabs(cc);
        else
          sum += -C.A[c] * cc;
      }
      records[i].height = sum;
      mean += sum;
    }
    // Taking the mean away keeps the components from raising or lowering the surface as a whole.
    mean /= n;
    for (int i = 0; i < n; ++i) records[i].height -= mean;
  } else if (model == 3) {
    FractalWave();
  }
}

void Wave::FractalWave() {
  const SFMalla* s = SF_GetSurface();
  if (!octaveWeights) {
    octaveWeights = new double[(octaves > 0 ? octaves : 0) + 1];
    double f = 1.0;
    for (int i = 0; i <= octaves; ++i) {
      // Each weight is lacunarity to the power -i * roughness: lacunarity 2 and roughness 1 give
      // 1, 0.5, 0.25. The array is kept for later steps.
      octaveWeights[i] = std::pow(f, -roughness);
      f *= lacunarity;
    }
  }
  if (surfaceTime == 0.0) {
    driftOffset.x = 0.0;
    driftOffset.z = 0.0;
  }
  // The table is shared: each wave makes its noise from its own seed, in
  // whatever order the waves were made, seeded or read.
  if (!g_noiseReady || g_noiseSeed != seed) InitNoiseGradients(seed);
  const int n = recordCount < (s->vertices ? s->vertexCount : 0) ? recordCount : (s->vertices ? s->vertexCount : 0);
  for (int i = 0; i < n; ++i) {
    // Noise is sampled at the rest position, so the pattern does not depend on how far the vertex
    // has already moved.
    const DVector& rest = s->vertices[i].rest;
    DVector p((rest.x + 55.0) * scaleX * 0.2, 0.0, (rest.z + 55.0) * scaleY * 0.2);
    double sum = 0.0;
    for (int o = 0; o < octaves; ++o) {
      // The drift is added after the octave's scaling, so every octave is offset by the same
      // amount in noise space.
      const DVector q = p + driftOffset;
      double v = GradientNoise(q.x, q.y, q.z) * octaveWeights[o];
      p = p * lacunarity;
      if (o <= 1)
        v *= height;
      else if (o == 2)
        v *= slope * 0.5;
      else
        v *= slope;
      sum += v;
    }
    // Uses the height of the previous step, so it must come before the overwrite below. At time
    // zero there is no earlier height to compare with, and the speed is left as it is.
    if (surfaceTime > 0.0) records[i].speed = (sum - records[i].height) / stepLength;
    records[i].height = sum;
  }
  // The drift advances after sampling and so takes effect on the next call. Angle 0 moves it along
  // z alone.
  driftOffset.z += cosine * driftSpeed * stepLength;
  driftOffset.x += sine * driftSpeed * stepLength;
}

void Wave::UpdateSeed() { InitNoiseGradients(seed); }

// Needed after a change of octaves, roughness or lacunarity: FractalWave rebuilds the weights only
// when the array is gone, and more octaves with the old array would read past its end.
void Wave::UpdateOctaves() {
  delete[] octaveWeights;
  octaveWeights = nullptr;
}

void Wave::PushRegion(const RegionEntry& entry) { region.insert(region.begin(), entry); }

void Wave::SmoothRegion() {
  const SFMalla* s = SF_GetSurface();
  if (!s->vertices || !records) {
    region.clear();
    return;
  }
  // Each pass smooths the region, then widens it by one ring of neighbours. The ring added in the
  // third pass is not smoothed itself.
  for (int pass = 0; pass < 3; ++pass) {
    for (RegionEntry& e : region) {
      const SurfaceVertex& v = s->vertices[e.vertex];
      // A vertex counts twice and each neighbour once: height 8 among six neighbours at 0 gives 16
      // / 8 = 2. Results wait in value until all are computed, so the order of entries has no
      // effect.
      double sum = 2.0 * records[e.vertex].height;
      for (int n = 0; n < v.neighbourCount; ++n) sum += records[v.neighbours[n]->index].height;
      e.value = sum / (v.neighbourCount + 2);
    }
    for (const RegionEntry& e : region) records[e.vertex].height = e.value;
    // New entries are gathered apart, because inserting into region during the loop would
    // invalidate its iterators.
    std::vector<RegionEntry> added;
    for (const RegionEntry& e : region) {
      const SurfaceVertex& v = s->vertices[e.vertex];
      for (int n = 0; n < v.neighbourCount; ++n) {
        const int k = v.neighbours[n]->index;
        if (k < markCount && !marks[k]) {
          marks[k] = 1;
          RegionEntry r;
          r.vertex = k;
          added.push_back(r);
        }
      }
    }
    // Entries added in a pass go to the head, newest first.
    region.insert(region.begin(), added.rbegin(), added.rend());
  }
  // The marks must be cleared before the region is emptied, or these vertices could not be queued
  // for the next wake.
  for (const RegionEntry& e : region)
    if (e.vertex < markCount) marks[e.vertex] = 0;
  region.clear();
}

namespace cv::sf {

void RefitWavesToSurface() {
  for (SfBody* b = bodyList; b; b = b->next) {
    if (!b->wake) continue;
    // A body's wake loses its points, while the waves in the list keep theirs and have them mapped
    // to new vertices.
    b->wake->ClearPoints();
    b->wake->AllocVertexData();
    if (b->wake->marks) b->wake->ResizeMarks();
  }
  for (Wave* w = waveList.next; w; w = w->next) {
    w->AllocVertexData();
    w->MapPoints();
  }
}

}  // namespace cv::sf
