// The Square and Triangle emitters: flat polygons in the node's local XZ
// plane that emit along the local -Y axis from a grid over their face or
// from their edges, or fill a column once at time 0.

#include <cmath>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "flat_emitter.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

using namespace flat_items;

// ---------------------------------------------------------------- Square

ParamBlock square_block;

// A square of side 1 in local space: its size lives in the node's scale, so the world corners come
// from the matrix and the grid from scale.x and scale.z. CalculaDependientes derives axes, grid
// counts and corners, and the emission methods read those results without working them out again.
class SquareEmitter : public FlatEmitter {
 public:
  SquareEmitter() {
    StartFlat(square_block, true);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    const Vector outline[4] = {{0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}};
    DrawLineLoop(outline, 4);
    DrawDirectionArrow();
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    SaveCommon();
    // Load reads in this same order: side, then assign_uvw, then the animations. A field added
    // here needs its matching read at the same place.
    PutI32(side);
    PutU8(assign_uvw);
    SaveAnimations();
  }

  void Load() override {
    Creador::Load();
    LoadCommon();
    // The flag is the low byte of its 32-bit slot.
    int32_t slot = side;
    // Only the low byte decides: a slot of 0x101 gives 1, while 0x100 gives 0. When the read
    // fails, side keeps its value.
    if (GetI32(slot)) side = (slot & 0xFF) != 0 ? 1 : 0;
    // Records of workspace versions below 64 hold no UVW flag. Reading one there would take a byte
    // of the animations that follow.
    if (workspace_version >= 64) GetFlag8(assign_uvw);
    LoadAnimations();
  }

  // The square stays flat: its Y scale is always 1.
  bool Scale(Vector d) override {
    // The stored Y scale is reset and the Y part of the change dropped before the base class sees
    // it, so neither can give the square a thickness.
    scale.y = 1.0f;
    d.y = 0.0f;
    return Creador::Scale(d);
  }

  void CalculaDependientes() override {
    FollowTransform();
    axes = WorldAxes(*this);
    UpdateGridCounts(scale.x, scale.z);
    const Vector local[4] = {{0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}};
    // World-space corners, in order round the outline, kept for side emission. They go stale when
    // the matrix changes, until this method runs again.
    for (int i = 0; i < 4; ++i) corners[i] = matrix * local[i];
    UpdatePeriod();
    // The refill comes last because Fill places its particles by the axes and grid counts set
    // above.
    RefillAtTimeZero(volume != 0.0f);
  }

  Nodo* Clone() override { return CloneOf(*this); }
  // The corners are not copied, being derived by CalculaDependientes. A new setting that Save
  // writes belongs here too, or clones lose it.
  void CopyMembersTo(SquareEmitter& copy) {
    CopyCommonTo(copy);
    copy.side = side;
    copy.assign_uvw = assign_uvw;
  }

  bool ChangeItem(int id, const void* value) {
    // assign_uvw belongs to this class alone, so it is handled here; every other item goes on to
    // the shared Change.
    if (id != kAssignUVW) return Change(id, value, true);
    assign_uvw = CheckValue(value);
    return true;
  }

  void SetParameterBlock() override {
    // The two arrays run in parallel: members[i] is the variable that item ids[i] edits. A new
    // item needs an entry in both, the count passed to BindItems, and the item table with its
    // count in the descriptor.
    const int ids[] = {kVolume, kSpeed, kVRandom, kHRandom, kSide, kAssignUVW};
    void* const members[] = {&volume, &Speed, &v_random, &h_random, &side, &assign_uvw};
    BindItems(square_block, ids, members, 6);
  }

 private:
  double RandomRate() const override { return xs.span * zs.span; }

  // Offset of grid point (i, j) from the centre.
  Vector GridOffset(int i, int j) const {
    // Maps a grid index to a fraction of the side measured from the centre. With a divisor of 4, i
    // = 0 gives -0.5, i = 2 gives 0 and i = 4 gives 0.5; at scale.x = 2 those lie at -1, 0 and 1
    // along the X axis.
    const float u = static_cast<float>(i) / xs.Divisor() - 0.5f;
    const float w = static_cast<float>(j) / zs.Divisor() - 0.5f;
    return axes.x * (scale.x * u) + axes.z * (scale.z * w);
  }

  void EmitLayer() override {
    if (side) {
      EmitEdges(corners, 4);
      return;
    }
    if (zs.count < 1) return;
    const Vector T = matrix.GetTranslation();
    // Room is tested in both loops, so a full fluid ends the whole layer and not just one row.
    // Unlike Fill, the layer stops without a report.
    for (int i = 0; i < xs.count && HasRoom(*fluid); ++i)
      for (int j = 0; j < zs.count && HasRoom(*fluid); ++j) {
        Particula* p = fluid->CreaParticula(T + GridOffset(i, j), Velocity(axes.direction * Speed, DrawOrder::DZX));
        // CreaParticula may give no particle, hence the test. The coordinates are the grid
        // fractions before centring, with the middle one left at 0. Edge, random and fill emission
        // leave assign_uvw unused.
        if (p && assign_uvw)
          p->uvw = Vector(static_cast<float>(i) / xs.Divisor(), 0.0f,
                          static_cast<float>(j) / zs.Divisor());
      }
  }

  void EmitRandom() override {
    if (side) {
      EmitOnEdges(corners, 4);
      return;
    }
    // Two separate statements fix the order of the draws, X before Z. Inside one expression the
    // compiler could choose either order, and a repeated run might place particles differently.
    const float u1 = RandomUnit();
    const float u2 = RandomUnit();
    const Vector d = axes.x * (scale.x * (u1 - 0.5f)) + axes.z * (scale.z * (u2 - 0.5f));
    fluid->CreaParticula(matrix.GetTranslation() + d, Velocity(axes.direction * Speed));
  }

  void Fill() override {
    if (xs.count < 1 || zs.count < 1 || ls.count < 1) return;
    const float spacing = fluid->spacing;
    for (int i = 0; i < xs.count; ++i)
      for (int j = 0; j < zs.count; ++j)
        for (int k = 0; k < ls.count; ++k) {
          if (!HasRoom(*fluid)) {
            ReportMaximumReached();
            return;
          }
          // Layer k lies k spacings down the emission direction: with a spacing of 0.1, k = 3 is
          // 0.3 from the face.
          const Vector p = position + GridOffset(i, j) + axes.direction * (static_cast<float>(k) * spacing);
          fluid->CreaParticula(p, Velocity(axes.direction * Speed));
        }
  }

  Vector corners[4];
  uint8_t assign_uvw = 0;
};

const ItemDef kSquareItems[] = {
    FloatItem(kVolume, "Volume"),    FloatItem(kSpeed, "Speed"),         FloatItem(kVRandom, "V random"),
    FloatItem(kHRandom, "H random"), CheckItem(kSide, "Side emission"), CheckItem(kAssignUVW, "Assign UVW"),
};

bool SquareCallback(int id, void* value, Nodo* node) {
  // A call without a node or a value changes nothing and still answers true. The cast below is
  // unchecked and relies on square_descriptor making SquareEmitter nodes.
  if (!node || !value) return true;
  return static_cast<SquareEmitter*>(node)->ChangeItem(id, value);
}

EmitterDescriptor square_descriptor(101, "Square", "Square shape", &square_block, kSquareItems, 6, SquareCallback,
                                    MakeEmitter<SquareEmitter>);

// -------------------------------------------------------------- Triangle

ParamBlock triangle_block;

// An isosceles triangle with its base at +Z and its apex at -Z. Its dimensions are in size, not in
// the node's scale. Grid and random points are first laid over the bounding rectangle, then Inside
// drops those beyond the slanted edges.
class TriangleEmitter : public FlatEmitter {
 public:
  TriangleEmitter() {
    StartFlat(triangle_block, true);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    const Vector outline[3] = {{size.x / 2.0f, 0.0f, size.z / 2.0f},
                               {-size.x / 2.0f, 0.0f, size.z / 2.0f},
                               {0.0f, 0.0f, -size.z / 2.0f}};
    DrawLineLoop(outline, 3);
    DrawDirectionArrow();
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    PutVector(size);
    SaveCommon();
    PutI32(side);
    SaveAnimations();
  }

  void Load() override {
    Creador::Load();
    // The size stands before the common fields, as Save writes it; moving either read would shift
    // everything after it.
    GetVector(size);
    LoadCommon();
    GetFlag32(side);
    LoadAnimations();
  }

  void CalculaDependientes() override {
    FollowTransform();
    axes = WorldAxes(*this);
    UpdateGridCounts(size.x, size.z);
    UpdatePeriod();
    RefillAtTimeZero(volume != 0.0f);
  }

  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(TriangleEmitter& copy) {
    copy.size = size;
    CopyCommonTo(copy);
    copy.side = side;
  }

  void SetParameterBlock() override {
    const int ids[] = {kVolume, kSpeed, kVRandom, kHRandom, kSide};
    void* const members[] = {&volume, &Speed, &v_random, &h_random, &side};
    BindItems(triangle_block, ids, members, 5);
  }

 private:
  bool ClampsSpeed() const override { return true; }

  bool Inside(const Vector& d) const {
    // Projects the offset on the world axes to get local X and Z, so d must be measured from the
    // node's centre.
    const float dx = d * axes.x;
    const float dz = d * axes.z;
    // Tests the two slanted edges only; the base needs no test because callers stay within the
    // rectangle. With size 2 by 2 and dx = 0.5 the limit is 1 - 1 = 0, so dz = 0.5 is in and dz =
    // 0, on the edge, is out. A zero size.x makes the limit NaN or infinite, and nothing passes.
    return dz > std::fabs(2.0f * dx * size.z / size.x) - size.z / 2.0f;
  }

  Vector GridOffset(int i, int j) const {
    const float u = static_cast<float>(i) / xs.Divisor() - 0.5f;
    const float w = static_cast<float>(j) / zs.Divisor() - 0.5f;
    return axes.x * (size.x * u) + axes.z * (size.z * w);
  }

  // The corners follow the node position at every step.
  void Corners(Vector* v) const {
    // The array must hold three points. They follow the order of the outline in Display: the two
    // base corners, then the apex.
    v[0] = position + axes.x * (size.x / 2.0f) + axes.z * (size.z / 2.0f);
    v[1] = position - axes.x * (size.x / 2.0f) + axes.z * (size.z / 2.0f);
    v[2] = position - axes.z * (size.z / 2.0f);
  }

  void EmitLayer() override {
    if (side) {
      Vector v[3];
      Corners(v);
      EmitEdges(v, 3);
      return;
    }
    if (zs.count < 1) return;
    for (int i = 0; i < xs.count && HasRoom(*fluid); ++i)
      for (int j = 0; j < zs.count && HasRoom(*fluid); ++j) {
        const Vector d = GridOffset(i, j);
        if (Inside(d)) fluid->CreaParticula(position + d, Velocity(axes.direction * Speed));
      }
  }

  void EmitRandom() override {
    if (side) {
      Vector v[3];
      Corners(v);
      EmitOnEdges(v, 3);
      return;
    }
    const float u1 = RandomUnit();
    const float u2 = RandomUnit();
    const Vector d = axes.x * (size.x * (u1 - 0.5f)) + axes.z * (size.z * (u2 - 0.5f));
    // A point outside is dropped, not drawn again. The triangle covers half of its rectangle, so
    // about half of the calls emit nothing.
    if (Inside(d)) fluid->CreaParticula(matrix.GetTranslation() + d, Velocity(axes.direction * Speed));
  }

  void Fill() override {
    if (xs.count < 1 || zs.count < 1 || ls.count < 1) return;
    const float fl = ls.Divisor();
    for (int i = 0; i < xs.count; ++i)
      for (int j = 0; j < zs.count; ++j) {
        // A column outside the triangle stays outside at every height.
        if (!Inside(GridOffset(i, j))) continue;
        for (int k = 0; k < ls.count; ++k) {
          if (!HasRoom(*fluid)) {
            ReportMaximumReached();
            return;
          }
          // Heights are fractions of volume, where the Square steps by the fluid's spacing: with
          // volume 2 and a divisor of 4, k = 1 lies 0.5 down.
          const Vector d = GridOffset(i, j) + axes.direction * (volume * static_cast<float>(k) / fl);
          // The height is perpendicular to both axes that Inside measures, so this repeat can
          // differ from the column's test only by rounding close to an edge.
          if (Inside(d)) fluid->CreaParticula(position + d, Velocity(axes.direction * Speed));
        }
      }
  }

  // Only x and z shape the triangle; y is merely saved and copied along with them.
  Vector size{1.0f, 0.0f, 1.0f};
};

const ItemDef kTriangleItems[] = {
    FloatItem(kVolume, "Volume"),    FloatItem(kSpeed, "Speed"),        FloatItem(kVRandom, "V random"),
    FloatItem(kHRandom, "H random"), CheckItem(kSide, "Side emission"),
};

bool TriangleCallback(int id, void* value, Nodo* node) {
  if (!node || !value) return true;
  return static_cast<TriangleEmitter*>(node)->Change(id, value, false);
}

// Objects in one source file are built from top to bottom, so the block and item table this refers
// to must stay above it.
EmitterDescriptor triangle_descriptor(102, "Triangle", "Triangle shape", &triangle_block, kTriangleItems, 5,
                                      TriangleCallback, MakeEmitter<TriangleEmitter>);

}  // namespace

// Hands out the address of a static object: callers must not delete it.
Descriptor* SquareDescriptor() { return &square_descriptor; }
Descriptor* TriangleDescriptor() { return &triangle_descriptor; }

}  // namespace cv::emitters
