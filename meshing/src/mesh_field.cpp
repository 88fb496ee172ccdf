// The meshing field: per-link constants, evaluation of F with its
// by-products (blended colour, fluid shares, texture coordinates, velocity),
// the gradient and the cluster search that gives the sweep its seeds.

#include <algorithm>
#include <climits>
#include <bit>
#include <cmath>
#include <cstring>
#include <atomic>
#include <deque>
#include <memory>

#include "fluid/fluido.h"
#include "fluid/parallel_runs.h"
#include "mesh_clusters.h"
#include "meshing/malla.h"
#include "meshing/poligonizador.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/descriptor.h"

namespace {

// F at a point is the sum of its particles' kernel contributions minus 1, so the surface lies
// where F is 0. PrepareLinks must run first: it fills the links and share slots that the
// evaluators walk. Evaluate, EvaluateWith and EvaluateGroup gather contributions link by link and
// end in FinishEvaluation. They read either the cells' particle chains or the packed copy made by
// TakeFieldParticles, which holds positions and outside marks as they were then, so marks set by
// FindSeeds count there only if set earlier. FindSeeds walks neighbour lists, or the cell order
// for one fluid, and appends a seed per cluster.
constexpr int kWaveSurfaceClass = 113;
// Cells along an axis within the field's reach up to which passing over the
// cells beyond it is worth the reckoning.
constexpr int kCullSpan = 8;
// How far, in cells, a particle may lie beyond its cell for the passing over.
constexpr float kCellSlack = 0.01f;
// Grids of up to this many cells get a table of their cells' slots.
constexpr std::size_t kMaxSpanCells = std::size_t{1} << 23;

// Float cell coordinate to an index, truncating toward zero; values beyond
// the int range are pinned so that the conversion stays defined.
int CellIndex(float f) {
  // Written as a negated comparison so that NaN lands here too. CellsAround then gets an upper
  // index far below 0, hence an empty range.
  if (!(f > -1.0e9f)) return -1000000000;
  if (f > 1.0e9f) return 1000000000;
  return static_cast<int>(f);
}

// Points exactly on a face count as inside. The kernel's lane mask in EvaluateGroup repeats these
// six tests in the same sense, so change both together.
bool Outside(const Vector& p, const Vector& lo, const Vector& hi) {
  return p.x < lo.x || p.y < lo.y || p.z < lo.z || p.x > hi.x || p.y > hi.y || p.z > hi.z;
}

// The distance scaling along a direction: 1/scale below 1, 1 - scale above.
void Deform(Vector& d, const Vector& axis, float lo, float hi, float s) {
  // s runs from 0 to 1 and blends lo into hi. With axis of unit length, only the part of d along
  // it changes, by the factor 1 + f: a scale of 1.5 gives f = -0.5 and halves that part, so the
  // particle reaches twice as far that way.
  const float scale = lo + (hi - lo) * s;
  const float f = scale < 1.0f ? 1.0f / scale : 1.0f - scale;
  d = d + axis * ((d * axis) * f);
}

// Four floats worked on together (the points of a group, by halves), each
// lane with the same IEEE operations as one float.
struct Lanes {
  static constexpr int kWidth = 4;
  // GCC and Clang vector types: arithmetic works lane by lane, and a comparison yields a Mask lane
  // of all ones or 0, which is what lets the kernel combine its tests with & and ~.
  typedef float Float __attribute__((vector_size(16)));
  typedef int32_t Mask __attribute__((vector_size(16)));
  static Float All(float x) { return Float{x, x, x, x}; }
  // Copying through memcpy asks no alignment of p and breaks no aliasing rule.
  static Float Load(const float* p) {
    Float v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(float* p, const Float& v) { std::memcpy(p, &v, sizeof v); }
  // Lane e all ones when bit e of m is set, else 0.
  static Mask Bits(unsigned m) {
    // Negating a bit gives 0 or -1, and -1 is all ones in two's complement. For m = 5 lanes 0 and
    // 2 are set; bits above the fourth are ignored, so the caller shifts the half it wants down
    // first.
    return Mask{-static_cast<int32_t>(m & 1u), -static_cast<int32_t>(m >> 1 & 1u), -static_cast<int32_t>(m >> 2 & 1u),
                -static_cast<int32_t>(m >> 3 & 1u)};
  }
  // Lanes masked out become +0.0, so adding the result leaves their running sums as they were.
  static Float Keep(const Float& v, const Mask& m) { return std::bit_cast<Float>(std::bit_cast<Mask>(v) & m); }
  // Clears the sign bit of each lane, the same as fabs on one float.
  static Float Abs(const Float& v) { return std::bit_cast<Float>(std::bit_cast<Mask>(v) & 0x7fffffff); }
};
constexpr int kHalves = Poligonizador::kGroupLanes / Lanes::kWidth;
// EvaluateGroup keeps the set of points that take in a cell as uint8_t masks, so a ninth lane
// would have no bit.
static_assert(Poligonizador::kGroupLanes <= 8, "a group's lanes are the bits of a byte");
static_assert(kHalves * Lanes::kWidth == Poligonizador::kGroupLanes);

}  // namespace

// Rebuilds the links from the mesh's references and derives the radii that the field needs. It has
// to run again when a reference, a radius or the set of filled fluids changes, since links are
// made only for emitters that pass the checks below.
void Poligonizador::PrepareLinks() {
  links_.clear();
  slot_emitters_.clear();
  emitters_ = 0;
  for (int i = 0; i < mesh_->ref_count; ++i) {
    Nodo* node = mesh_->refs[i];
    if (!node || node->type != NT_EMITTER) continue;
    // The slot is taken before the fluid is checked, so an emitter with an empty fluid still holds
    // its place: slot_emitters_[slot] stays the right node and the shares keep the order of the
    // references.
    const int slot = emitters_++;
    if (slot >= kMaxMeshFluids) continue;  // the slots hold 256 fluids; the rest are left out
    slot_emitters_.push_back(node);
    auto* emitter = static_cast<Creador*>(node);
    Fluido* f = emitter->fluid;
    auto* d = dynamic_cast<MallaData*>(mesh_->ref_data[i]);
    if (!f || !d || f->count == 0 || !f->voxels.sized) continue;
    d->build_radius = d->radius;
    // A radius of 0 means one derived from h: h = 0.1 gives 0.0601. Only build_radius and
    // chosen_radius are written, so radius stays 0 and the next call derives it anew.
    if (d->build_radius == 0.0f)
      d->build_radius = d->chosen_radius = static_cast<float>(static_cast<double>(f->h) * 0.601);
    d->field_radius = d->build_radius * d->k;
    d->field_radius2 = d->field_radius * d->field_radius;
    d->inv_field_radius2 = 1.0f / d->field_radius2;
    d->field_radius_vector = Vector(d->field_radius, d->field_radius, d->field_radius);
    d->inv_cell_size = 1.0f / f->cell_size;
    const bool wave = emitter->descriptor && emitter->descriptor->class_id == kWaveSurfaceClass;
    links_.push_back({d, f, emitter, slot, wave, {}, {}, false});
  }
  // The count ran on past the limit in the loop. Cut back, it matches the length of
  // slot_emitters_, which FinishEvaluation indexes up to emitters_.
  emitters_ = std::min(emitters_, kMaxMeshFluids);
  mesh_->ClearParticleMarks();
}

float Poligonizador::MinRadius() const {
  // Also the upper bound of the result, and what is returned when there are no links.
  float m = 1.0e6f;
  for (const Link& l : links_) m = std::min(m, l.data->build_radius);
  return m;
}

bool Poligonizador::LinkedToMesh(const Fluido* f) const {
  return f && f->emitter && mesh_->GetRefNodeIndex(static_cast<Nodo*>(f->emitter)) >= 0;
}

void Poligonizador::SetTextureRange(int mode, float minimum, float inverse_span) {
  // The mode is the index into both arrays and matches the cases in Contribution. Mode 1 takes its
  // coordinates from GetUVW and needs no range.
  if (mode < 2 || mode > 4) return;
  range_min_[mode] = minimum;
  range_inv_[mode] = inverse_span;
}

// Adds one particle's share of F at p: the signed value to S and its magnitude to slot. The
// by-products are gathered only where their pointers are given. own tells that q is known to
// belong to the link's fluid, as with packed particles, and skips the ownership test.
float Poligonizador::Contribution(const Link& l, const Particula* q, const Vector& at, bool own, const Vector& p,
                                  float& slot, float& S, Vector* gradient, Vector* uvw, Vector* velocity,
                                  int mode) const {
  const MallaData& D = *l.data;
  // Points from p to the particle. The deformations below bend this vector rather than the kernel,
  // so everything after them works on the deformed distance.
  Vector d = at - p;
  if (D.speed_stretching || D.speed_flattening) {
    const Vector u = Normaliza(q->velocity);
    float s = 0.0f;
    // With equal limits the division would be by 0, so s stays 0 and the low end of each range
    // applies. Otherwise limits of 1 and 3 turn a speed of 2 into s = 0.5.
    if (D.max_speed != D.min_speed)
      s = std::clamp((q->velocity.Modulo() - D.min_speed) / (D.max_speed - D.min_speed), 0.0f, 1.0f);
    if (D.speed_stretching) Deform(d, u, D.stretch_min, D.stretch_max, s);
    if (D.speed_flattening) {
      // The direction square to the velocity in the vertical plane that holds it: for motion along
      // x it is +y.
      const Vector n = Normaliza((u ^ Vector(0.0f, 1.0f, 0.0f)) ^ u);
      Deform(d, n, D.flatten_min, D.flatten_max, s);
    }
  }
  const float r2 = d * d;
  // Negated so that a NaN distance is dropped as well. A particle exactly at the reach is dropped
  // too, where the kernel would be 0 anyway.
  if (!(r2 < D.field_radius2)) return 0.0f;
  float sign;
  if (!own && q->fluid != l.fluid) {
    // Cells may hold particles of several fluids. One whose fluid is linked to this mesh is met
    // again through that fluid's link, so adding it here would count it twice. One from an
    // unlinked fluid goes on with a negative sign and carves into the surface.
    if (LinkedToMesh(q->fluid)) return 0.0f;  // counted through its own link
    sign = -1.0f;
  } else {
    sign = D.subtractive ? -1.0f : 1.0f;
  }
  // t falls from 1 at the particle to 0 at the reach. At half the reach r2 is a quarter of
  // field_radius2, so t = 0.75 and t cubed is about 0.42.
  const float t = 1.0f - r2 * D.inv_field_radius2;
  // Accumulates the slope with its sign turned, pointing away from a particle that adds. Gradient
  // and GradientWith multiply by -1 at the end. The term comes from the plain kernel, before the
  // wave or noise steps touch v.
  if (gradient) *gradient = *gradient + d * (sign * D.normalisation * (-6.0f * t * t * D.inv_field_radius2));
  float v = sign * D.normalisation * t * t * t;
  if (l.wave) {
    // A wave link replaces the kernel value and its sign: only particles whose force has a
    // positive part along d count, in proportion to that part.
    const float dw = d * q->force;
    v = dw > 0.0f ? dw * 100.0f : 0.0f;
  }
  if (D.fractal_noise) {
    const float id = static_cast<float>(q->id);
    // The particle's id shifts the sample point, so that particles read different stretches of the
    // noise instead of repeating one pattern. Each octave halves the amplitude and doubles the
    // frequency: 0.2 over three octaves weighs 0.2, 0.1 and 0.05.
    const Vector Q = ((p - q->position) + Vector(id, id, id)) * D.frequency;
    float amp = D.amplitude, scale = 1.0f;
    for (int o = 0; o < D.octaves; ++o) {
      v += amp * Noise3(Q * scale);
      amp *= 0.5f;
      scale *= 2.0f;
    }
  }
  // The shares are built from magnitudes, since signed values could cancel and leave W near 0
  // while particles do reach the point.
  slot += std::fabs(v);
  S += v;
  if (uvw) {
    const Vector one(1.0f, 1.0f, 1.0f);
    switch (mode) {
      case 1: *uvw = *uvw + l.fluid->GetUVW(*q, p) * v; break;
      case 2:
        *uvw = *uvw + one * (((q->velocity.Modulo() + q->force.Modulo()) - range_min_[2]) * v * range_inv_[2]);
        break;
      case 3: *uvw = *uvw + one * ((q->pressure - range_min_[3]) * v * range_inv_[3]); break;
      case 4: *uvw = *uvw + one * ((q->temperature - range_min_[4]) * v * range_inv_[4]); break;
      default: break;
    }
  }
  if (velocity) *velocity = *velocity + q->velocity * v;
  return v;
}

float Poligonizador::Evaluate(const Vector& p, Vector* colour, float* weights, Vector* uvw, Vector* velocity,
                              int mode) {
  // Works on the member slots and gradient, so two threads must not call it on one object at once;
  // EvaluateWith takes both from its caller for that case. Nothing here clears gradient_, which is
  // added to.
  return EvaluateWith(slots_, gradient_on_ ? &gradient_ : nullptr, p, colour, weights, uvw, velocity, mode);
}

float Poligonizador::EvaluateWith(float* slots, Vector* gradient, const Vector& p, Vector* colour_target,
                                  float* weights, Vector* uvw, Vector* velocity, int mode) const {
  float S = 0.0f, W = 0.0f;
  // slots must have room for emitters_ floats. During the loop they hold sums of magnitudes, and
  // FinishEvaluation turns them into shares in place.
  std::fill(slots, slots + emitters_, 0.0f);
  for (const Link& l : links_) {
    const MallaData& D = *l.data;
    const VoxelGrid& g = l.fluid->voxels;
    const Vector lo = p - D.field_radius_vector, hi = p + D.field_radius_vector;
    int from[3], to[3];
    const bool any = CellsAround(l, p, from, to);
    float& slot = slots[l.slot];
    const FieldParticle* taken = l.particles.get();
    // With the packed particles, each in its cell, cells wholly beyond the
    // field's reach are passed over: nothing in them adds to F (their
    // particles' squared distances exceed the reach's by far more than any
    // rounding), unless the distances are deformed.
    float gap2[3][kCullSpan];
    // The gaps are kept in fixed arrays of kCullSpan per axis, so a wider range must not enter.
    // Deformed distances can be shorter than the true ones, which would make a cell's gap no
    // bound.
    const bool cull = taken && l.in_cells && any && !D.speed_stretching && !D.speed_flattening &&
                      to[0] - from[0] < kCullSpan && to[1] - from[1] < kCullSpan && to[2] - from[2] < kCullSpan;
    if (cull) {
      for (int a = 0; a < 3; ++a)
        for (int x = from[a]; x <= to[a]; ++x) {
          const float gap = CellGap(l, a, x, p[a], p[a]);
          gap2[a][x - from[a]] = gap * gap;
        }
    }
    // The margin of a thousandth keeps rounding in the gaps from dropping a cell whose particles
    // still just reach the point.
    const float beyond = D.field_radius2 * 1.001f;
    if (any && taken) {
      for (int x = from[0]; x <= to[0]; ++x)
        for (int y = from[1]; y <= to[1]; ++y) {
          const CellSpan* row = SpanRow(l, x, y);
          for (int z = from[2]; z <= to[2]; ++z) {
            const CellSpan span = SpanAt(l, row, x, y, z);
            if (span.count == 0) continue;
            if (cull && gap2[0][x - from[0]] + gap2[1][y - from[1]] + gap2[2][z - from[2]] > beyond) continue;
            // The same particles in the same order as the chain, read together.
            const FieldParticle* f = taken + span.start;
            for (int32_t e = 0; e < span.count; ++e) {
              const FieldParticle& q = f[e];
              if (q.outside || q.x < lo.x || q.y < lo.y || q.z < lo.z || q.x > hi.x || q.y > hi.y || q.z > hi.z) continue;
              Contribution(l, q.particle, Vector(q.x, q.y, q.z), true, p, slot, S, gradient, uvw, velocity, mode);
            }
          }
        }
    } else if (any) {
      for (int x = from[0]; x <= to[0]; ++x)
        for (int y = from[1]; y <= to[1]; ++y)
          for (int z = from[2]; z <= to[2]; ++z) {
            const VoxelCell* cell = *g.GetCell(x, y, z);
            if (!cell) continue;
            auto visit = [&](const Particula* q) {
              if ((q->flags & PF_OUTSIDE_MESH) || Outside(q->position, lo, hi)) return;
              // own is false: a chain or its extras may hold another fluid's particles, so
              // Contribution has to check.
              Contribution(l, q, q->position, false, p, slot, S, gradient, uvw, velocity, mode);
            };
            for (const Particula* q = cell->first; q; q = q->next_in_cell) visit(q);
            if (cell->extras)
              for (int e = 0; e < cell->extra_count; ++e) visit(cell->extras[e]);
          }
    }
    W += slot;
  }
  return FinishEvaluation(slots, S, W, colour_target, weights, uvw, velocity);
}

// The table is laid out with z running fastest, as TakeFieldParticles fills it. With ny = 4 and nz
// = 5, the row of x = 2, y = 1 starts at (2 * 4 + 1) * 5 = 45. Null means that there is no table
// and SpanAt must ask the cell.
const Poligonizador::CellSpan* Poligonizador::SpanRow(const Link& l, int x, int y) {
  if (l.spans.empty()) return nullptr;
  const VoxelGrid& g = l.fluid->voxels;
  return l.spans.data() +
         (static_cast<std::size_t>(x) * static_cast<std::size_t>(g.ny) + static_cast<std::size_t>(y)) *
             static_cast<std::size_t>(g.nz);
}

Poligonizador::CellSpan Poligonizador::SpanAt(const Link& l, const CellSpan* row, int x, int y, int z) {
  if (row) return row[z];
  const VoxelCell* cell = *l.fluid->voxels.GetCell(x, y, z);
  return cell ? CellSpan{cell->slot, cell->count} : CellSpan{0, 0};
}

// How far cell x lies along axis a from the interval [lo, hi], or 0 where they touch. The cell is
// widened by the slack that TakeFieldParticles allows its particles, so both must use the same
// one. With cells of size 1 from 0, cell 3 and the point 1.5 give 2.99 - 1.5 = 1.49.
float Poligonizador::CellGap(const Link& l, int a, int x, float lo, float hi) {
  const float size = l.fluid->cell_size, slack = kCellSlack * size;
  const float lo_edge = l.fluid->box_min[a] + static_cast<float>(x) * size - slack;
  const float hi_edge = l.fluid->box_min[a] + static_cast<float>(x + 1) * size + slack;
  return std::max({0.0f, lo_edge - hi, lo - hi_edge});
}

bool Poligonizador::CellsAround(const Link& l, const Vector& p, int from[3], int to[3]) const {
  const VoxelGrid& g = l.fluid->voxels;
  const float R = l.data->field_radius, c = l.data->inv_cell_size;
  const Vector& origin = l.fluid->box_min;
  const int n[3] = {g.nx, g.ny, g.nz};
  bool any = true;
  for (int a = 0; a < 3; ++a) {
    // Clamped to the grid, so a box wholly off it ends with from above to. With cells of size 1
    // from 0, p = 2.3 and R = 0.5 give cells 1 to 2.
    from[a] = std::max(0, CellIndex((p[a] - R - origin[a]) * c));
    to[a] = std::min(n[a] - 1, CellIndex((p[a] + R - origin[a]) * c));
    if (from[a] > to[a]) any = false;
  }
  return any;
}

float Poligonizador::FinishEvaluation(float* slots, float S, float W, Vector* colour_target, float* weights,
                                      Vector* uvw, Vector* velocity) const {
  // Nothing reached the point when W is 0; its shares are then all 0 and its colour is the zero
  // vector.
  for (int s = 0; s < emitters_; ++s) slots[s] = W != 0.0f ? slots[s] / W : 0.0f;
  if (weights)
    for (int s = 0; s + 1 < emitters_; ++s) weights[s] = slots[s];
  if (colour_target) {
    Vector colour;
    for (int s = 0; s < emitters_; ++s) colour = colour + slot_emitters_[s]->color * slots[s];
    *colour_target = colour;
  }
  if (W != 0.0f) {
    // The sums were weighted by v, so dividing by the total magnitude gives averages. With W at 0
    // they stay as the caller passed them.
    if (uvw) *uvw = *uvw / W;
    if (velocity) *velocity = *velocity / W;
  }
  return S - 1.0f;
}

// Evaluates up to kGroupLanes points in one pass over the cells, meeting particles in the order
// EvaluateWith would for each point, so the sums build up alike. It writes only n values, and none
// for n = 0. The scratch must not be shared between threads, as it is overwritten throughout.
void Poligonizador::EvaluateGroup(GroupScratch& scratch, const Vector* points, int n, float* values,
                                  Vector* colours) const {
  constexpr int L = kGroupLanes;
  n = std::clamp(n, 0, L);
  if (n == 0) return;
  const std::size_t emitters = static_cast<std::size_t>(std::max(emitters_, 1));
  scratch.slot_values.assign(emitters * L, 0.0f);
  scratch.point_slots.resize(emitters);
  // The points by axis, one lane each; lanes past n repeat the first point
  // and take in no cell.
  alignas(32) float px[L], py[L], pz[L];
  for (int e = 0; e < L; ++e) {
    const Vector& p = points[e < n ? e : 0];
    px[e] = p.x;
    py[e] = p.y;
    pz[e] = p.z;
  }
  Vector box_lo = points[0], box_hi = points[0];
  for (int e = 1; e < n; ++e)
    for (int a = 0; a < 3; ++a) {
      box_lo[a] = std::min(box_lo[a], points[e][a]);
      box_hi[a] = std::max(box_hi[a], points[e][a]);
    }
  alignas(32) float S[L] = {}, W[L] = {};
  for (const Link& l : links_) {
    const MallaData& D = *l.data;
    const VoxelGrid& g = l.fluid->voxels;
    // Each point's box and cells, as EvaluateWith takes them, and the cells
    // of the whole group.
    alignas(32) float lox[L], loy[L], loz[L], hix[L], hiy[L], hiz[L];
    int from[L][3], to[L][3];
    unsigned live = 0;
    // Inverted bounds that the first live point replaces. They must not be used while live is 0,
    // as last - first would then overflow.
    int first[3] = {INT_MAX, INT_MAX, INT_MAX}, last[3] = {INT_MIN, INT_MIN, INT_MIN};
    for (int e = 0; e < L; ++e) {
      const Vector& p = points[e < n ? e : 0];
      const Vector lo = p - D.field_radius_vector, hi = p + D.field_radius_vector;
      lox[e] = lo.x, loy[e] = lo.y, loz[e] = lo.z;
      hix[e] = hi.x, hiy[e] = hi.y, hiz[e] = hi.z;
      if (e >= n || !CellsAround(l, p, from[e], to[e])) continue;
      live |= 1u << e;
      for (int a = 0; a < 3; ++a) {
        first[a] = std::min(first[a], from[e][a]);
        last[a] = std::max(last[a], to[e][a]);
      }
    }
    float* slot = scratch.slot_values.data() + static_cast<std::size_t>(l.slot) * L;
    alignas(32) float sum[L];
    // The link's sums go through a local array, written back to the slot after the cells are done.
    for (int e = 0; e < L; ++e) sum[e] = slot[e];
    if (live != 0) {
      const FieldParticle* taken = l.particles.get();
      const bool deformed = D.speed_stretching || D.speed_flattening;
      // Per axis and cell, the lanes whose cells take it in; with the packed
      // particles each in its cell, the squared gap from the cell to the
      // group's box, for passing over the cells that no point of the group
      // reaches (each point passes over them too).
      const bool cull = taken && l.in_cells && !deformed;
      for (int a = 0; a < 3; ++a) {
        const std::size_t cells = static_cast<std::size_t>(last[a] - first[a] + 1);
        std::vector<uint8_t>& lanes = scratch.lanes[a];
        // One mask per cell of the axis. If point 0 spans cells 4 to 5 and point 1 cells 5 to 6,
        // the masks from cell 4 on are 1, 3 and 2. Anding the masks of x, y and z below leaves
        // exactly the points whose own cell ranges hold the cell.
        lanes.assign(cells, 0);
        for (int e = 0; e < n; ++e)
          if (live >> e & 1u)
            for (int x = from[e][a]; x <= to[e][a]; ++x) lanes[static_cast<std::size_t>(x - first[a])] |= static_cast<uint8_t>(1u << e);
        if (!cull) continue;
        std::vector<float>& gap2 = scratch.gap2[a];
        gap2.resize(cells);
        for (int x = first[a]; x <= last[a]; ++x) {
          const float gap = CellGap(l, a, x, box_lo[a], box_hi[a]);
          gap2[static_cast<std::size_t>(x - first[a])] = gap * gap;
        }
      }
      const float beyond = D.field_radius2 * 1.001f;
      // The plain kernel, point by point of the group at once.
      const bool kernel = taken && !deformed && !l.wave && !D.fractal_noise;
      const float R2 = D.field_radius2, inv = D.inv_field_radius2;
      // The sign needs no test per particle: the packed particles all belong to the link's fluid,
      // so only subtractive decides it.
      const float sN = (D.subtractive ? -1.0f : 1.0f) * D.normalisation;
      Lanes::Float vx[kHalves], vy[kHalves], vz[kHalves], vlox[kHalves], vloy[kHalves], vloz[kHalves], vhix[kHalves],
          vhiy[kHalves], vhiz[kHalves];
      for (int h = 0; h < kHalves; ++h) {
        const int at = h * Lanes::kWidth;
        vx[h] = Lanes::Load(px + at), vy[h] = Lanes::Load(py + at), vz[h] = Lanes::Load(pz + at);
        vlox[h] = Lanes::Load(lox + at), vloy[h] = Lanes::Load(loy + at), vloz[h] = Lanes::Load(loz + at);
        vhix[h] = Lanes::Load(hix + at), vhiy[h] = Lanes::Load(hiy + at), vhiz[h] = Lanes::Load(hiz + at);
      }
      const Lanes::Float vR2 = Lanes::All(R2), vinv = Lanes::All(inv), vsN = Lanes::All(sN), vone = Lanes::All(1.0f);
      auto visit_chain = [&](const Particula* q, unsigned lanes) {
        for (int e = 0; e < n; ++e) {
          if (!(lanes >> e & 1u)) continue;
          if ((q->flags & PF_OUTSIDE_MESH) ||
              Outside(q->position, Vector(lox[e], loy[e], loz[e]), Vector(hix[e], hiy[e], hiz[e])))
            continue;
          Contribution(l, q, q->position, false, points[e], sum[e], S[e], nullptr, nullptr, nullptr, 1);
        }
      };
      for (int x = first[0]; x <= last[0]; ++x) {
        const unsigned mx = scratch.lanes[0][static_cast<std::size_t>(x - first[0])];
        if (mx == 0) continue;
        for (int y = first[1]; y <= last[1]; ++y) {
          const unsigned mxy = mx & scratch.lanes[1][static_cast<std::size_t>(y - first[1])];
          if (mxy == 0) continue;
          const CellSpan* row = SpanRow(l, x, y);
          for (int z = first[2]; z <= last[2]; ++z) {
            const unsigned m = mxy & scratch.lanes[2][static_cast<std::size_t>(z - first[2])];
            if (m == 0) continue;
            if (!taken) {
              const VoxelCell* cell = *g.GetCell(x, y, z);
              if (!cell) continue;
              for (const Particula* q = cell->first; q; q = q->next_in_cell) visit_chain(q, m);
              if (cell->extras)
                for (int e = 0; e < cell->extra_count; ++e) visit_chain(cell->extras[e], m);
              continue;
            }
            const CellSpan span = SpanAt(l, row, x, y, z);
            if (span.count == 0) continue;
            if (cull && scratch.gap2[0][static_cast<std::size_t>(x - first[0])] +
                                scratch.gap2[1][static_cast<std::size_t>(y - first[1])] +
                                scratch.gap2[2][static_cast<std::size_t>(z - first[2])] >
                            beyond)
              continue;
            const FieldParticle* f = taken + span.start;
            if (kernel) {
              // All lanes at once; a lane that does not take the particle adds 0.
              Lanes::Mask on[kHalves];
              Lanes::Float s_sum[kHalves], slot_sum[kHalves];
              for (int h = 0; h < kHalves; ++h) {
                // The second half's points sit in bits 4 to 7, so they are shifted down to where
                // Bits reads them.
                on[h] = Lanes::Bits(m >> (h * Lanes::kWidth));
                s_sum[h] = Lanes::Load(S + h * Lanes::kWidth);
                slot_sum[h] = Lanes::Load(sum + h * Lanes::kWidth);
              }
              for (int32_t i = 0; i < span.count; ++i) {
                const FieldParticle& q = f[i];
                if (q.outside) continue;
                // Beyond the reach of the group's box, beyond every point's.
                const float gx = std::max({0.0f, box_lo.x - q.x, q.x - box_hi.x});
                const float gy = std::max({0.0f, box_lo.y - q.y, q.y - box_hi.y});
                const float gz = std::max({0.0f, box_lo.z - q.z, q.z - box_hi.z});
                if (gx * gx + gy * gy + gz * gz > beyond) continue;
                const Lanes::Float qx = Lanes::All(q.x), qy = Lanes::All(q.y), qz = Lanes::All(q.z);
                for (int h = 0; h < kHalves; ++h) {
                  const Lanes::Float dx = qx - vx[h], dy = qy - vy[h], dz = qz - vz[h];
                  const Lanes::Float r2 = dx * dx + dy * dy + dz * dz;
                  // The box tests are negated "outside" tests, not "inside" tests, to agree with
                  // the scalar path lane for lane. The final r2 test also shuts out NaN.
                  const Lanes::Mask in = on[h] & ~(qx < vlox[h]) & ~(qy < vloy[h]) & ~(qz < vloz[h]) &
                                         ~(qx > vhix[h]) & ~(qy > vhiy[h]) & ~(qz > vhiz[h]) & (r2 < vR2);
                  const Lanes::Float t = vone - r2 * vinv;
                  // Beyond the reach t is negative and the product is meaningless, so it is
                  // computed regardless and then masked to 0 instead of branching by lane.
                  const Lanes::Float v = Lanes::Keep(vsN * t * t * t, in);
                  slot_sum[h] += Lanes::Abs(v);
                  s_sum[h] += v;
                }
              }
              for (int h = 0; h < kHalves; ++h) {
                // Stored after each cell because the next one may take the scalar loads again from
                // S and sum.
                Lanes::Store(S + h * Lanes::kWidth, s_sum[h]);
                Lanes::Store(sum + h * Lanes::kWidth, slot_sum[h]);
              }
              continue;
            }
            for (int32_t i = 0; i < span.count; ++i) {
              const FieldParticle& q = f[i];
              if (q.outside) continue;
              for (int e = 0; e < n; ++e) {
                if (!(m >> e & 1u)) continue;
                if (q.x < lox[e] || q.y < loy[e] || q.z < loz[e] || q.x > hix[e] || q.y > hiy[e] || q.z > hiz[e])
                  continue;
                Contribution(l, q.particle, Vector(q.x, q.y, q.z), true, points[e], sum[e], S[e], nullptr, nullptr,
                             nullptr, 1);
              }
            }
          }
        }
      }
    }
    // Runs for links that no point reached as well; their sums are 0 then. Each link has a slot of
    // its own, so W takes each sum once.
    for (int e = 0; e < L; ++e) {
      slot[e] = sum[e];
      W[e] += sum[e];
    }
  }
  float* point_slots = scratch.point_slots.data();
  for (int e = 0; e < n; ++e) {
    // Gathers one point's slots out of the lane layout into a row, since FinishEvaluation expects
    // them side by side and overwrites them.
    for (int s = 0; s < emitters_; ++s) point_slots[s] = scratch.slot_values[static_cast<std::size_t>(s) * L + static_cast<std::size_t>(e)];
    values[e] = FinishEvaluation(point_slots, S[e], W[e], colours ? &colours[e] : nullptr, nullptr, nullptr, nullptr);
  }
}

// Copies each link's particles into one array by slot, so that the evaluators read memory in a
// row. The copy goes stale when particles move or their marks change. A link whose cell order
// fails the checks keeps no copy, and its chains are read instead.
void Poligonizador::TakeFieldParticles() {
  for (Link& l : links_) {
    l.particles.reset();
    l.spans.clear();
    const VoxelGrid& g = l.fluid->voxels;
    const CellOrder& o = g.order;
    const std::vector<VoxelCell*>& cells = o.cells;
    if (!g.sized || cells.empty() || o.slot_count <= 0) continue;
    // The slots must tile the cells in their order, hold each cell's chain
    // whole and no other fluid's particles; else the chains are read.
    std::atomic<bool> usable{true}, in_cells{true};
    const float size = l.fluid->cell_size, slack = kCellSlack * size;
    const Vector& origin = l.fluid->box_min;
    // Each run writes its own slots: no filling beforehand.
    l.particles = std::make_unique_for_overwrite<FieldParticle[]>(static_cast<std::size_t>(o.slot_count));
    const std::size_t n = cells.size();
    cv::ParallelRuns(n, cv::WalkRuns(static_cast<std::size_t>(o.slot_count), threads_), threads_, [&](int, std::size_t from, std::size_t to) {
      for (std::size_t c = from; c < to && usable.load(std::memory_order_relaxed); ++c) {
        const VoxelCell* cell = cells[c];
        const int32_t end = c + 1 < n ? cells[c + 1]->slot : o.slot_count;
        // The cell's slots must run up to the next cell's first. Cells with 3 and 2 particles need
        // slots 0 and 3 and a slot_count of 5; a gap, an overlap or any extras rules the copy out.
        if (cell->extra_count != 0 || (c == 0 && cell->slot != 0) || cell->slot < 0 || end - cell->slot != cell->count) {
          usable = false;
          break;
        }
        int32_t at = cell->slot;
        for (const Particula* q = cell->first; q; q = q->next_in_cell) {
          // Tested before the write: a chain longer than its count would otherwise spill into the
          // slots of the next cell, which another thread may be filling.
          if (at == end || q->fluid != l.fluid) {
            usable = false;
            break;
          }
          l.particles[static_cast<std::size_t>(at++)] =
              FieldParticle{q->position.x, q->position.y, q->position.z, (q->flags & PF_OUTSIDE_MESH) ? 1u : 0u, q};
          const int index[3] = {cell->x, cell->y, cell->z};
          for (int a = 0; a < 3; ++a)
            if (!(q->position[a] >= origin[a] + static_cast<float>(index[a]) * size - slack &&
                  q->position[a] <= origin[a] + static_cast<float>(index[a] + 1) * size + slack))
              in_cells.store(false, std::memory_order_relaxed);
        }
        // The chain was shorter than its count, which would leave slots of the array never
        // written.
        if (at != end) usable = false;
      }
    });
    if (!usable) l.particles.reset();
    l.in_cells = usable && in_cells;
    // Every cell's slots in a table by the cell's place in the grid, when
    // the grid is small enough: read in a row instead of from the cells.
    const std::size_t volume = static_cast<std::size_t>(g.nx) * static_cast<std::size_t>(g.ny) * static_cast<std::size_t>(g.nz);
    if (usable && volume <= kMaxSpanCells) {
      // Cells that hold nothing keep a count of 0, which the evaluators skip. The runs write
      // without locks, as each cell has its own place in the table.
      l.spans.assign(volume, CellSpan{0, 0});
      cv::ParallelRuns(n, cv::WalkRuns(n, threads_), threads_, [&](int, std::size_t from, std::size_t to) {
        for (std::size_t c = from; c < to; ++c) {
          const VoxelCell* cell = cells[c];
          l.spans[(static_cast<std::size_t>(cell->x) * static_cast<std::size_t>(g.ny) + static_cast<std::size_t>(cell->y)) *
                      static_cast<std::size_t>(g.nz) +
                  static_cast<std::size_t>(cell->z)] = CellSpan{cell->slot, cell->count};
        }
      });
    }
  }
}

void Poligonizador::DropFieldParticles() {
  for (Link& l : links_) {
    l.particles.reset();
    // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
    std::vector<CellSpan>().swap(l.spans);
    l.in_cells = false;
  }
}

Vector Poligonizador::GradientWith(float* slots, const Vector& p) const {
  Vector gradient;
  EvaluateWith(slots, &gradient, p, nullptr, nullptr, nullptr, nullptr, 1);
  return Normaliza(gradient * -1.0f);
}

Vector Poligonizador::Gradient(const Vector& p) {
  gradient_on_ = true;
  // Evaluate adds to gradient_, so the last call's result has to go first. The switch is turned
  // off again so that later evaluations do not pay for the gradient.
  gradient_ = Vector();
  Evaluate(p, nullptr, nullptr, nullptr, nullptr, 1);
  gradient_on_ = false;
  return Normaliza(gradient_ * -1.0f);
}

void Poligonizador::FindSeeds(bool on_build_thread) {
  mesh_->ClearParticleMarks();
  const bool clipped = mesh_->clip_box != nullptr;
  Vector lo, hi;
  if (clipped) {
    // The box as it stands at this frame (it may be animated): the bounds
    // stored with the mesh are those of the last build or drawing.
    mesh_->TakeClipBox();
    float R0 = 0.0f;
    if (mesh_->ref_count > 0)
      if (auto* d0 = dynamic_cast<MallaData*>(mesh_->ref_data[0])) R0 = d0->field_radius;
    const Vector r0(R0, R0, R0);
    // Widened by the first reference's field radius, because a particle beyond the box can still
    // shape the surface within it.
    lo = mesh_->clip_min - r0;
    hi = mesh_->clip_max + r0;
  }
  auto outside = [&](const Particula* q) { return clipped && Outside(q->position, lo, hi); };
  // Seeds are appended behind any already in the list, so the order of the clusters is kept.
  PolySeed** tail = &seeds_;
  while (*tail) tail = &(*tail)->next;
  auto add_seed = [&](Particula* lowest, const MallaData& D) {
    auto* seed = new PolySeed{lowest, lowest->position - D.field_radius_vector, lowest->position + D.field_radius_vector,
                              nullptr};
    *tail = seed;
    tail = &seed->next;
  };
  // One fluid: its clusters from its cell order, on all threads.
  std::vector<cv::Cluster> clusters;
  // The quick way serves one link only. When it returns false nothing has been added, and the walk
  // below does the whole search.
  if (links_.size() == 1 && cv::ClustersOfCellOrder(*links_[0].fluid, *links_[0].data, axis_, outside,
                                                    on_build_thread, threads_, clusters)) {
    for (const cv::Cluster& c : clusters) add_seed(c.lowest, *links_[0].data);
    if (clipped)
      for (Particula* p = links_[0].fluid->First(); p; p = p->next)
        if (outside(p)) p->SetMeshMark();
    return;
  }
  // On the build thread the step's lists are gone: every particle the search
  // may visit has its list collected afresh first, on all threads, and lent
  // to its record until the search is over.
  std::vector<Particula*> lent;
  std::vector<std::vector<Particula*>> lists;
  if (on_build_thread) LendNeighbourLists(outside, lent, lists);
  std::deque<Particula*> queue;
  for (const Link& l : links_) {
    const MallaData& D = *l.data;
    for (Particula* p = l.fluid->First(); p; p = p->next) {
      // During the walk this flag doubles as the visited mark, which is what ends the search on
      // lists that name each other.
      if (p->flags & PF_OUTSIDE_MESH) continue;
      p->SetMeshMark();
      if (outside(p)) continue;
      queue.clear();
      queue.push_back(p);
      Particula* lowest = p;
      while (!queue.empty()) {
        Particula* v = queue.front();
        queue.pop_front();
        Particula** list = v->neighbours;
        const int count = v->nc;
        for (int n = 0; n < count; ++n) {
          Particula* q = list[n];
          // A neighbour from another fluid of this mesh joins the cluster, so one seed may stand
          // for particles of several fluids.
          if (!LinkedToMesh(q->fluid)) continue;
          if (outside(q)) {
            q->SetMeshMark();
            continue;
          }
          if (!cv::JoinedPair(D, v->position, q->position)) continue;
          if (q->flags & PF_OUTSIDE_MESH) continue;
          q->SetMeshMark();
          queue.push_back(q);
          // Strictly lower, so among equals the one reached first stays. ClustersOfCellOrder
          // reproduces this choice.
          if (q->position[axis_] < lowest->position[axis_]) lowest = q;
        }
      }
      add_seed(lowest, D);
    }
    // Only this fluid's marks go. Marks left on other linked fluids' particles keep them from
    // starting the same cluster again when their own turn comes.
    for (Particula* p = l.fluid->First(); p; p = p->next) p->ClearMeshMark();
  }
  cv::ParallelRuns(lent.size(), cv::RunsFor(lent.size(), threads_), [&](int, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      // The lent pointers lead into lists, which dies with this call, so no particle may keep one.
      lent[i]->nc = 0;
      lent[i]->neighbours = nullptr;
    }
  });
  mesh_->ClearParticleMarks();
  // The marks were used up by the walk; now they are set afresh to mean outside the box, and the
  // evaluators leave those particles out.
  if (clipped)
    for (const Link& l : links_)
      for (Particula* p = l.fluid->First(); p; p = p->next)
        if (outside(p)) p->SetMeshMark();
}

template <class Outside>
void Poligonizador::LendNeighbourLists(const Outside& outside, std::vector<Particula*>& lent,
                                       std::vector<std::vector<Particula*>>& lists) const {
  // Every particle of the fluids linked to this mesh that the search may
  // reach: none outside the clipping box is ever visited.
  std::vector<const Fluido*> fluids;
  // Goes through the references rather than links_, since the walk follows neighbours into any
  // fluid linked to the mesh, even one that got no link.
  for (int i = 0; i < mesh_->ref_count; ++i) {
    if (!mesh_->refs[i] || mesh_->refs[i]->type != NT_EMITTER) continue;
    const Fluido* f = static_cast<Creador*>(mesh_->refs[i])->fluid;
    // A fluid referenced twice must be listed once, or two threads could write to the same
    // particle.
    if (f && std::find(fluids.begin(), fluids.end(), f) == fluids.end()) fluids.push_back(f);
  }
  for (const Fluido* f : fluids)
    for (Particula* p = f->First(); p; p = p->next)
      if (!outside(p)) lent.push_back(p);
  const int runs = cv::RunsFor(lent.size(), threads_);
  lists.assign(static_cast<std::size_t>(runs), {});
  std::vector<int32_t> counts(lent.size());
  std::vector<std::size_t> at(lent.size());
  cv::ParallelRuns(lent.size(), runs, [&](int t, std::size_t from, std::size_t to) {
    std::vector<Particula*>& own = lists[static_cast<std::size_t>(t)];
    Particula* found[kMaxNeighbours];
    // The particles keep the normals the step gave them (the particle files
    // store them, and a quad mesh of the same fluids is turned by them): the
    // search's own are not wanted here.
    Vector normal;
    for (std::size_t i = from; i < to; ++i) {
      const int n = lent[i]->fluid->NeighboursOf(*lent[i], found, normal);
      counts[i] = n;
      // An offset, not a pointer: own may move its storage as it grows. The second loop turns the
      // offsets into pointers once the array is complete.
      at[i] = own.size();
      own.insert(own.end(), found, found + n);
    }
    // The run's array has stopped growing: its lists may be lent now.
    for (std::size_t i = from; i < to; ++i) {
      Particula* p = lent[i];
      p->nc = counts[i];
      p->neighbours = counts[i] > 0 ? own.data() + at[i] : nullptr;
    }
  });
}
