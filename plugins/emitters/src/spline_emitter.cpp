// The Spline emitter: a Catmull-Rom curve through editable control points,
// sampled into a polyline that emits particles along its axis or inside a
// tube around it, and a force field around the curve acting on its fluid.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "fluid/sim_globals.h"
#include "scene/simulation_options.h"
#include "host/host.h"
#include "scene/stored_numbers.h"
#include "scene/workspace.h"

namespace cv::emitters {
namespace {

// Ids that tie a panel item to its code: kSplineItems declares them, SetParameterBlock binds
// values to them and Change switches on them. An id changed in one place must change in all three;
// its order in the enum carries no meaning.
enum SplineItem : int {
  kAffect = 1,
  kCreation = 3,
  kSpeed = 432,
  kRandomness = 433,
  kKillOutside = 2,
  kSubobject = 102,
  kInsert = 377,
  kDelete = 378,
  kIndex = 101,
  kAxial = 107,
  kRadial = 108,
  kVortex = 109,
  kRadius = 106,
  kRotation = 164,
  kLink = 484,
};

// Samples from one control point to the next. A curve through n points has n - 3 segments and 9 *
// (n - 3) + 1 samples, so 5 points give 19.
constexpr int kSamplesPerSegment = 9;
// The number of points a new spline starts with and the floor that Delete keeps.
constexpr int32_t kMinPoints = 5;
// One segment needs its two ends plus a neighbour beyond each, so four points are the least a
// stored record may hold. Resample has the same lower limit.
constexpr int32_t kMinSampledPoints = 4;
// More points than anyone edits by hand: a damaged record.
constexpr int32_t kMaxPoints = 100000;
// The fewest bytes a stored point takes: four vectors, five numbers, a flag.
constexpr long kMinPointBytes = 4 * 12 + 5 * 4 + 1;
// Radians per degree; point rotations are kept in degrees.
constexpr float kDegrees = 0.017453292f;
// After the record: the normals of the points and the normals before their
// own rotation, which the curve's frames carry from one sampling to the
// next. A file without it has them made again from the directions.
constexpr unsigned kNormalsChunk = 0xFABADAC9;

// The uniform Catmull-Rom basis, rows by powers of t from the cube down.
const Matrix kBasis(-0.5f, 1.5f, -1.5f, 0.5f, 1.0f, -2.5f, 2.0f, -0.5f, -0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 0.0f,
                    0.0f);

// Weights of the four control values at t: [t^3 t^2 t 1] B.
void Weights(float t, float (&w)[4]) {
  // At t = 0 the weights come out as 0, 1, 0, 0 and at t = 1 as 0, 0, 1, 0, so the curve passes
  // through the two middle points. At t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625: the outer
  // weights go negative, so a blended radius or force can overshoot the values at the points.
  const float power[4] = {t * t * t, t * t, t, 1.0f};
  for (int c = 0; c < 4; ++c) {
    w[c] = 0.0f;
    for (int r = 0; r < 4; ++r) w[c] += power[r] * kBasis(r, c);
  }
}
void DerivativeWeights(float t, float (&w)[4]) {
  // The powers of t differentiated term by term. At t = 0 this gives -0.5, 0, 0.5, 0, half the
  // chord between the neighbours, which is why the tangent at a point runs parallel to that chord.
  const float power[4] = {3.0f * t * t, 2.0f * t, 1.0f, 0.0f};
  for (int c = 0; c < 4; ++c) {
    w[c] = 0.0f;
    for (int r = 0; r < 4; ++r) w[c] += power[r] * kBasis(r, c);
  }
}
// The weights are the same for vectors and plain numbers, so positions, directions, forces and
// radii all follow the same curve.
template <class T>
T Blend(const float (&w)[4], const T (&v)[4]) {
  return v[0] * w[0] + v[1] * w[1] + v[2] * w[2] + v[3] * w[3];
}

// One control point. Its position is in world space and is remade by Resample from local, except
// on a linked point, where both hold the link's world translation. Its direction is derived from
// base_direction or rotation and the point's frame.
struct SplinePoint {
  Vector local;
  Vector position;
  Vector base_direction{1.0f, 0.0f, 0.0f};
  Vector direction;
  float rotation = 0.0f;
  float axial = 1.0f;
  float attraction = 0.0f;
  float vortex = 0.0f;
  float radius = 1.0f;
  Nodo* link = nullptr;
  char link_name[256] = {};

  // Maps the record index of an animated value to its field; anything outside 0 to 3 gives the
  // rotation. Save, Load, CopyPoint and kAnimatedNames all depend on this order, so changing it
  // would attach stored curves to the wrong values.
  float* Animated(int i) { return i == 0 ? &axial : i == 1 ? &attraction : i == 2 ? &vortex : i == 3 ? &radius : &rotation; }
};
// In the order of their records in the stream.
constexpr const char* kAnimatedNames[5] = {"Axial force", "Attraction force", "Vortice force", "Radius",
                                           "Local Rotation"};

ItemList affect_list[3];
ItemList creation_list[3];

// Shared by all spline emitters; SetParameterBlock points its items at the fields of one node.
ParamBlock spline_block;

// Control points are the source and the sample arrays are derived from them. Edits, links,
// animation and loading change points_ and then call Resample, which rebuilds positions, tangents,
// radii, directions and forces. Crea emits from those samples, Affect applies their forces to the
// fluid and Display draws them. The first and last points only shape the outer segments: the curve
// runs from point 1 to point n - 2. points_, normals_ and previous_normals_ must keep equal
// lengths.
class SplineEmitter : public Creador {
 public:
  SplineEmitter() {
    position = Vector();
    rotation = Vector();
    // Points 0 and 4 get no place here because UpdateEnds derives it. With points 1 to 3 at y = 0,
    // 1 and 2, the ends land at y = -1 and y = 3.
    for (int i = 0; i < kMinPoints; ++i) points_.push_back(NewPoint());
    points_[1]->local = Vector(0.0f, 0.0f, 0.0f);
    points_[2]->local = Vector(0.0f, 1.0f, 0.0f);
    points_[3]->local = Vector(0.0f, 2.0f, 0.0f);
    normals_.assign(kMinPoints, Vector(0.0f, 0.0f, 1.0f));
    previous_normals_ = normals_;
    UpdateEnds();
    // Resample multiplies by the matrix, so the matrix has to be up to date first.
    UpdateStaticMatrix();
    Resample();
    speed_ = 2.0f;
    CreateANI(this, &spline_block, kSpeed, &speed_);
    randomness_ = 0.5f;
  }

  ~SplineEmitter() override {
    // The animations are registered by the address of each field, so they have to go before the
    // points are freed.
    for (auto& p : points_) DropPoint(*p);
  }

  // ---- node operations ----
  void Display(GLView* view) override {
    Creador::Display(view);
    Pen& pen = CurrentPen();
    const bool selected = IsSelected();
    const bool control_points = subsel_mode == 1;
    const int n = Count();
    pen.PushMatrix();
    // The current point, with its tangent, normal and direction.
    if (control_points && current_ >= 0 && current_ < n) {
      const SplinePoint& c = *points_[current_];
      pen.PointSize(10.0f);
      pen.Color(0.0f, 1.0f, 0.0f);
      pen.Begin(PenShape::Points);
      pen.Vertex(c.position);
      pen.End();
      // The end points have no sample of their own: SampleAt(0) would be -9.
      if (current_ > 0 && current_ < n - 1) {
        pen.LineWidth(1.5f);
        pen.Color(1.0f, 0.7f, 0.7f);
        DrawSegment(c.position, c.position + sample_tangent_[SampleAt(current_)]);
        pen.Color(0.4f, 1.0f, 0.6f);
        DrawSegment(c.position, c.position + normals_[current_]);
        pen.Color(0.5f, 0.7f, 1.0f);
        DrawSegment(c.position, c.position + c.direction);
        pen.LineWidth(1.0f);
      }
    }
    // Every point as a marker.
    pen.PointSize(4.0f);
    pen.Color(selected ? Vector(1.0f, 1.0f, 0.0f) : color);
    pen.Begin(PenShape::Points);
    for (const auto& p : points_) pen.Vertex(p->position);
    pen.End();
    pen.PointSize(1.0f);
    // Normals and directions of the real points.
    if (selected && !control_points) pen.LineWidth(1.2f);
    for (int i = 1; i < n - 1; ++i) {
      const SplinePoint& p = *points_[i];
      if (selected) pen.Color(control_points ? Vector(0.4f, 0.4f, 0.4f) : Vector(0.777f, 0.886f, 1.0f));
      DrawSegment(p.position, p.position + normals_[i]);
      DrawSegment(p.position, p.position + p.direction);
    }
    pen.LineWidth(1.0f);
    // The curve, white when selected, its two end segments dotted.
    if (selected) pen.Color(1.0f, 1.0f, 1.0f);
    pen.BeginLineStrip();
    for (const Vector& s : sample_position_) pen.Vertex(s);
    pen.End();
    pen.Stipple(true, 2, 0xAAAA);
    // The first and last spans lack an outer neighbour and are not sampled, so they are drawn as
    // straight lines of ten vertices.
    for (int end : {0, n - 2}) {
      pen.BeginLineStrip();
      for (int k = 0; k < 10; ++k)
        pen.Vertex(points_[end]->position +
                   (points_[end + 1]->position - points_[end]->position) * (static_cast<float>(k) / 9.0f));
      pen.End();
    }
    pen.Stipple(false, 0, 0);
    // Per real point, in its frame: the cone at the tip of its direction and
    // the ring of its radius, in the plane across the curve.
    for (int i = 1; i < n - 1; ++i) {
      const SplinePoint& p = *points_[i];
      const Vector t = sample_tangent_[SampleAt(i)];
      const Vector b = Normaliza(CrossProduct(t, normals_[i]));
      if (selected || (control_points && i == current_))
        pen.Color(control_points && i == current_ ? Vector(0.5f, 0.7f, 1.0f) : Vector(0.777f, 0.886f, 1.0f));
      pen.PushMatrix();
      const Vector tip = p.position + p.direction;
      const Vector along = Normaliza(p.direction);
      // A point whose direction has no length gets no cone, since no frame can be built from it.
      if (along.Modulo() > 0.0f) {
        // Local z along the direction: the cone points where the point emits.
        const Vector side = Normaliza(CrossProduct(along, std::fabs(along.y) < 0.9f ? Vector(0, 1, 0) : Vector(1, 0, 0)));
        const Vector up = CrossProduct(side, along);
        const float frame[16] = {side.x, side.y, side.z, 0, up.x, up.y, up.z, 0, along.x, along.y, along.z, 0,
                                 tip.x, tip.y, tip.z, 1};
        pen.MultMatrix(frame);
        pen.Cone(0.05f, 0.0f, 0.25f, 10, 1);
      }
      pen.PopMatrix();
      if (selected) pen.Color(1.0f, 1.0f, 0.0f);
      Vector ring[30];
      for (int k = 0; k < 30; ++k) {
        // The step is a full turn divided by 29, so vertex 29 falls back on vertex 0 and the 30
        // vertices close the ring.
        const float a = static_cast<float>(k) * 0.21666157f;
        ring[k] = p.position + b * (std::cos(a) * p.radius) + normals_[i] * (std::sin(a) * p.radius);
      }
      DrawLineLoop(ring, 30);
    }
    pen.PopMatrix();
  }

  // The order of writes is the file format, and Load reads the same sequence. The normals go last
  // in a chunk of their own, which lets Load tell whether they are present.
  void Save() override {
    Creador::Save();
    PutI32(affect_);
    PutI32(creation_);
    PutU8(reserved_);
    PutU8(kill_outside_);
    PutF32(speed_);
    PutF32(period_);
    PutF32(randomness_);
    PutI32(Count());
    for (auto& p : points_) {
      PutVector(p->local);
      PutVector(p->position);
      PutVector(p->base_direction);
      PutVector(p->direction);
      PutF32(p->rotation);
      PutF32(p->axial);
      PutF32(p->attraction);
      PutF32(p->vortex);
      PutF32(p->radius);
      PutU8(p->link ? 1 : 0);
      // The link is stored by node name, and only when the flag before it is 1; PostLoad turns the
      // name back into a pointer.
      if (p->link) PutText(p->link->name, 256);
      for (int i = 0; i < 5; ++i) SaveAnimation(p->Animated(i));
    }
    PutVector(start_offset_);
    PutVector(end_offset_);
    PutI32(link_count_);
    SaveAnimation(&speed_);
    WriteChunk(kNormalsChunk);
    PutI32(Count());
    for (const Vector& v : normals_) PutVector(v);
    for (const Vector& v : previous_normals_) PutVector(v);
  }

  void Load() override {
    Creador::Load();
    GetI32(affect_);
    GetI32(creation_);
    GetU8(reserved_);
    GetFlag8(kill_outside_);
    GetF32(speed_);
    GetF32(period_);
    GetF32(randomness_);
    int32_t n = 0;
    // Fewer than four points leave no segment to sample: such a record is
    // not read further. Nor is a count that the rest of the file cannot hold.
    if (!GetI32(n) || n < kMinSampledPoints) return;
    if (n > kMaxPoints || n > BytesLeft() / kMinPointBytes) {
      cv::RefuseNodeRecord();
      return;
    }
    // Points are read into a local list, so a record that breaks off leaves the current points_
    // and their normals untouched.
    std::vector<std::unique_ptr<SplinePoint>> points;
    for (int32_t i = 0; i < n; ++i) {
      points.push_back(NewPoint());
      SplinePoint& p = *points.back();
      bool ok = GetVector(p.local) && GetVector(p.position) && GetVector(p.base_direction) &&
                GetVector(p.direction) && GetF32(p.rotation) && GetF32(p.axial) && GetF32(p.attraction) &&
                GetF32(p.vortex) && GetF32(p.radius);
      uint8_t linked = 0;
      ok = ok && GetU8(linked);
      if (ok && linked) ok = GetText(p.link_name, sizeof p.link_name);
      if (!ok) {  // the file ends inside the points: the record keeps what it had
        // These points are about to be freed, and NewPoint has already registered animations on
        // their fields.
        for (auto& q : points) DropPoint(*q);
        cv::RefuseNodeRecord();
        return;
      }
      if (workspace_version >= 7)
        for (int k = 0; k < 5; ++k) LoadAnimation(p.Animated(k));
    }
    // The record is complete here, so the old points give up their animations before the new list
    // replaces and frees them.
    for (auto& p : points_) DropPoint(*p);
    points_ = std::move(points);
    // Resample indexes both lists by point number, so they must have n entries before it runs.
    normals_.assign(n, Vector(0.0f, 0.0f, 1.0f));
    previous_normals_ = normals_;
    // Records below version 103 lack these three values, and the members keep what they had.
    if (workspace_version >= 103) {
      GetVector(start_offset_);
      GetVector(end_offset_);
      GetI32(link_count_);
    }
    LoadAnimation(&speed_);
    // Brings the selection onto a point of the curve itself. With 6 points the accepted range is 1
    // to 4.
    if (current_ < 1 || current_ > n - 2) current_ = 1;
    if (ReadChunk(kNormalsChunk)) {
      // The frames as the scene had them: the same curve sampled again from
      // them gives the same directions.
      int32_t stored = 0;
      // A chunk written for a different number of points cannot be matched to these and is
      // refused.
      bool ok = GetI32(stored) && stored == n;
      for (int i = 0; ok && i < n; ++i) ok = GetVector(normals_[i]);
      for (int i = 0; ok && i < n; ++i) ok = GetVector(previous_normals_[i]);
      if (!ok) {
        cv::RefuseNodeRecord();
        return;
      }
    } else {
      // Direction crossed with tangent gives the normal back, because a default direction is
      // tangent crossed with normal. The chord between the neighbours stands in for the tangent,
      // which Resample has not computed yet. The two end entries get their normals in Resample.
      for (int i = 1; i < n - 1; ++i)
        normals_[i] = Normaliza(CrossProduct(points_[i]->direction,
                                             Normaliza(points_[i + 1]->position - points_[i - 1]->position)));
    }
    Resample();
  }

  // Every control point's numbers, not only the one the page shows.
  void ListStoredNumbers(cv::StoredNumbers& list) override {
    Creador::ListStoredNumbers(list);
    for (std::size_t i = 0; i < points_.size(); ++i) {
      const SplinePoint& p = *points_[i];
      list.AddElement("Control point", i, &p.local);
      list.AddElement("Control point (world)", i, &p.position);
      list.AddElement("CP base direction", i, &p.base_direction);
      list.AddElement("CP direction", i, &p.direction);
      list.AddElement("CP rotation", i, &p.rotation);
      list.AddElement("CP axial", i, &p.axial);
      list.AddElement("CP radial", i, &p.attraction);
      list.AddElement("CP vortex", i, &p.vortex);
      list.AddElement("CP radius", i, &p.radius);
    }
    list.Add("Start offset", &start_offset_);
    list.Add("End offset", &end_offset_);
  }

  void PostLoad() override {
    Creador::PostLoad();
    // The count is made anew from the names that resolve to a node, replacing the number read from
    // the file. Load only kept the names, so no point has a link before this.
    link_count_ = 0;
    for (auto& p : points_) {
      p->link = p->link_name[0] ? GetNode(p->link_name) : nullptr;
      if (p->link) ++link_count_;
    }
    UpdateLink();
  }

  // In sub-object mode only the current point moves; otherwise the whole node does. Linked points
  // take their place from other nodes, so a linked point ignores the drag, and a single link holds
  // the whole emitter still. The call still returns true then.
  bool Move(Vector d) override {
    if (subsel_mode != 0) {
      const int c = current_;
      SplinePoint& p = *points_[c];
      if (p.link) return true;
      p.position = p.position + d;
      // The local place must follow, because Resample recomputes position from it and would undo
      // the drag.
      p.local = matrix.Inverse() * p.position;
      // An end point's place is derived from its neighbours, so a drag on it is kept as an offset
      // that UpdateEnds adds back.
      if (c == 0) start_offset_ = start_offset_ + d;
      if (c == Count() - 1) end_offset_ = end_offset_ + d;
      // The ends depend on points 1, 2, n - 3 and n - 2 and on their own offsets. With 8 points,
      // moving 3 or 4 cannot affect them, so the update is skipped.
      if (!(c >= 3 && c <= Count() - 4)) UpdateEnds();
      Resample();
      return true;
    }
    if (link_count_ == 0) return Creador::Move(d);
    return true;
  }

  bool Rotate(Vector axis, float angle) override {
    if (subsel_mode != 0) {
      SplinePoint& p = *points_[current_];
      if (!p.link) {
        // The axis is ignored: a point turns about the curve's tangent only. The angle is scaled
        // by ten and added in degrees, so 0.5 turns the point by 5 degrees.
        p.rotation += angle * 10.0f;
        Resample();
      }
      return true;
    }
    if (link_count_ == 0) Creador::Rotate(axis, angle);
    return true;
  }

  bool Rotate(Vector d) override {
    if (subsel_mode != 0 || link_count_ != 0) return true;
    return Creador::Rotate(d);
  }

  bool Scale(Vector d) override {
    if (link_count_ == 0) Nodo::Scale(d);
    return true;
  }

  // Puts the frames back for a new run. A linked point gets its normal from previous_normals_,
  // which Crea fills at time zero; the unlinked points at both ends return to the z axis. Links
  // are read again because their nodes may have moved. The samples are not rebuilt here.
  void AboutReset() override {
    const int n = Count();
    bool any = false;
    for (int i = 0; i < n; ++i) {
      SplinePoint& p = *points_[i];
      if (p.link) {
        normals_[i] = previous_normals_[i];
        p.position = p.local = p.link->world.GetTranslation();
        any = true;
      } else if (i <= 1 || i >= n - 2) {
        normals_[i] = Vector(0.0f, 0.0f, 1.0f);
      }
    }
    if (any) UpdateEnds();
  }

  void CalculaDependientes() override {
    // The matrix comes before Resample, which places the points with it. A node with its own link,
    // or one that keeps a stored matrix, does not get it rebuilt here.
    if (!link && !KeepsStoredMatrix()) UpdateStaticMatrix();
    Resample();
    period_ = PeriodFor(*fluid, speed_);
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_MOVED && argument) {
      UpdateLink();
    } else if (message == NM_DELETED && argument) {
      for (int i = 1; i < Count() - 1; ++i)
        if (points_[i]->link == argument) {
          // Clearing the pointer keeps UpdateLink and Save from reading a node that is gone, and
          // the count must drop with it or the emitter would stay locked against moving.
          points_[i]->link = nullptr;
          --link_count_;
        }
    } else if (message == NM_ANIMATED) {
      // Animation writes straight into the point fields, so the samples still hold the old values
      // until this runs.
      Resample();
    } else if (message == NM_SPACING) {
      period_ = PeriodFor(*fluid, speed_);
    }
  }

  void UpdateLink() override {
    Nodo::UpdateLink();
    if (link_count_ <= 0) return;
    bool any = false;
    for (int i = 1; i < Count() - 1; ++i)
      if (SplinePoint& p = *points_[i]; p.link) {
        // A linked point follows the world translation of its node. Local gets the same value
        // because UpdateEnds extrapolates from local, and Resample leaves the position of linked
        // points alone.
        p.position = p.local = p.link->world.GetTranslation();
        any = true;
      }
    if (any) {
      UpdateEnds();
      Resample();
    }
  }

  // The copy takes the node and fluid settings only; its curve is the default one.
  Nodo* Clone() override {
    auto* copy = new (std::nothrow) SplineEmitter;
    if (copy) BaseCopy(copy, this);
    return copy;
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    spline_block.SetItem(kAffect, &affect_, true);
    spline_block.SetItem(kCreation, &creation_, true);
    spline_block.SetItem(kSpeed, &speed_, true);
    spline_block.SetItem(kRandomness, &randomness_, true);
    spline_block.SetItem(kKillOutside, &kill_outside_, true);
    spline_block.SetItem(kSubobject, &subsel_mode, true);
    // The point items are active only in control point mode and only for points 1 to n - 2. The
    // clamp on the next line still gives a valid point to bind when current_ is outside the list.
    const bool editing = subsel_mode == 1 && current_ > 0 && current_ < Count() - 1;
    SplinePoint& p = *points_[std::clamp(current_, 0, Count() - 1)];
    spline_block.SetItem(kIndex, &current_, editing);
    // The item holds the address of the current point's field, so the block has to be set again
    // for another point, as ProcSelBuffer does after a pick.
    spline_block.SetItem(kAxial, &p.axial, editing);
    spline_block.SetItem(kRadial, &p.attraction, editing);
    spline_block.SetItem(kVortex, &p.vortex, editing);
    spline_block.SetItem(kRadius, &p.radius, editing);
    spline_block.SetItem(kRotation, &p.rotation, editing);
    spline_block.SetItem(kLink, p.link ? p.link->name : nullptr, editing);
  }

  int GetSubSize() override { return Count(); }

  // Every point as a 10-pixel point named by its index.
  void DisplaySel(GLView*) override {
    Pen& pen = CurrentPen();
    pen.PointSize(10.0f);
    for (int i = 0; i < Count(); ++i) {
      // ProcSelBuffer takes this name back as an index into points_.
      pen.LoadName(static_cast<uint32_t>(i));
      pen.Begin(PenShape::Points);
      pen.Vertex(points_[i]->position);
      pen.End();
    }
    pen.PointSize(1.0f);
  }

  void ProcSelBuffer(unsigned* names, int count) override {
    if (subsel_mode != 1 || count < 1 || !names) return;
    // Only the first name is used, and one beyond the list leaves the selection as it was. Unlike
    // the index item of the page, a pick can select the two end points.
    if (names[0] < static_cast<unsigned>(Count())) current_ = static_cast<int32_t>(names[0]);
    SetParameterBlock();
    ForceGLView();
  }

  // ---- emitter operations ----
  Vector DameCentro() override { return position; }
  // A speed below 0 (an animation curve crossing zero) leaves a negative
  // period: no limit is reported and nothing is emitted.
  float DameTiempoMaximo() override { return speed_ > 0.0f && period_ > 0.0f ? period_ : 0.0f; }

  // Two ways to emit. Tube mode, or a fluid of type DUMBO, scatters particles at random places, a
  // number given by RandomDraws. Otherwise a whole row is laid along the axis, one particle per
  // fluid spacing, each time period_ has passed.
  void Crea() override {
    const int n = Count();
    const int count = static_cast<int>(sample_position_.size());
    if (creation_ == 1 || fluid->type == DUMBO) {
      if (!HasRoom(*fluid) || speed_ < 0.0f) return;
      // Only the fraction is carried into the next call: 0.7 plus a step of 0.5 makes 1.2, and the
      // following call starts from 0.2.
      if (emit_time >= 1.0f) emit_time -= std::floor(emit_time);
      emit_time += static_cast<float>(static_cast<double>(inct) * fluid->resolution);
      const int draws = RandomDraws(*fluid, emit_time);
      for (int i = 0; i < draws && HasRoom(*fluid); ++i) {
        // Picks one of the n - 3 segments. The min covers a draw of exactly 1: with 5 points that
        // gives 2, and the last segment is 1.
        const int s = std::min(static_cast<int>(RandomUnit() * static_cast<float>(n - 3)), n - 4);
        int k = 0;
        Vector p = SamplePoint(s, RandomUnit(), k);
        Vector o;
        if (creation_ == 1) {
          // Drawn in separate statements because C++ leaves the order of evaluating arguments
          // open; this way the same random sequence gives the same vector with any compiler.
          const float a = RandomSigned();
          const float b = RandomSigned();
          const float c = RandomSigned();
          o = Vector(c, b, a) * sample_radius_[k];
          p = p + o;
        }
        // At right angles to both the offset and the tangent, so tube particles set off around the
        // curve, not along it.
        const Vector d = Normaliza(CrossProduct(Normaliza(o), sample_tangent_[k]));
        const float a2 = RandomSigned();
        const float b2 = RandomSigned();
        const float c2 = RandomSigned();
        // The random part is scaled by the speed here, while the axis row below adds randomness_
        // unscaled. With speed 2 and randomness 0.5 the factor is 1 here and 0.5 there.
        fluid->CreaParticula(p, d * speed_ + Vector(c2, b2, a2) * (randomness_ * speed_));
      }
      fluid->period_accum = 0.0f;
      return;
    }
    // Written as a negated comparison so that a period that is not a number also stops the
    // emission.
    if (!(period_ > 0.0f) || speed_ < 0.0f || !HasRoom(*fluid)) return;
    // Keeps the normals the run starts with, so that AboutReset can give them back to the linked
    // points.
    if (tuniversal == 0.0f && link_count_ != 0) previous_normals_ = normals_;
    // The row waits until a full period has built up, except while tbuzz is 0, when it is emitted
    // at once.
    if (fluid->period_accum < period_ && tbuzz != 0.0f) return;
    fluid->period_accum = 0.0f;
    travelled_ = 0.0f;
    // Distance along the curve of the next particle. It carries over from one pair of samples to
    // the next, so spacing stays even across them. With spacing 0.25 and pairs 0.2 long, the first
    // particle sits at 0 and the second in the second pair at f = (0.25 - 0.2) / 0.2 = 0.25.
    float next = 0.0f;
    for (int i = 0; i + 1 < count; ++i) {
      const Vector D = sample_position_[i + 1] - sample_position_[i];
      const float L = D.Modulo();
      const float L0 = travelled_;
      travelled_ += L;
      // A full fluid ends the row; so does a spacing too small to move the
      // next place along at this distance.
      while (travelled_ > next && HasRoom(*fluid)) {
        // The loop is entered once this pair has carried travelled_ past next, so L is above zero
        // and the division is sound.
        const float f = (next - L0) / L;
        Vector v = (sample_direction_[i] + (sample_direction_[i + 1] - sample_direction_[i]) * f) * speed_;
        v.x += RandomSigned() * randomness_;
        v.y += RandomSigned() * randomness_;
        v.z += RandomSigned() * randomness_;
        fluid->CreaParticula(sample_position_[i] + D * f, v);
        const float after = next + fluid->spacing;
        // A zero, negative or undefined spacing also ends here; without the test the loop would
        // pile particles on one spot until the fluid was full.
        if (!(after > next)) return;
        next = after;
      }
    }
  }

  // Each particle takes the field of the sample nearest to it, found by testing every sample, so
  // the cost is particles times samples.
  void Affect() override {
    const int count = static_cast<int>(sample_position_.size());
    if (count < 2) return;
    constexpr float eps = 1.1920929e-7f;
    for (Particula* P = fluid->First(); P; P = P->next) {
      int k = -1;
      // A squared distance, so a particle more than about 31,600 units from every sample finds
      // none. It is passed over: no force, and no removal either.
      float best = 1e9f;
      for (int i = 0; i < count; ++i) {
        const float d2 = (P->position - sample_position_[i]).CuadModulo();
        if (d2 < best) {
          best = d2;
          k = i;
        }
      }
      if (k < 0) continue;
      Vector r = P->position - sample_position_[k];
      float d2 = best;
      Vector F = sample_force_[k];
      if (kill_outside_) {
        bool inside = false;
        // On a hit this replaces the force, the radial offset and the squared distance used
        // further down. On a miss nothing changes and inside stays false, which gets the particle
        // removed.
        auto test = [&](const Vector& foot, const Vector& centre_of_r, float R, const Vector& field) {
          const float q = (P->position - foot).CuadModulo();
          if (q < R * R) {
            inside = true;
            F = field;
            r = P->position - centre_of_r;
            d2 = q;
          }
        };
        if (k > 0 && k < count - 1) {
          const Vector dPrev = Normaliza(sample_position_[k] - sample_position_[k - 1]);
          const Vector dNext = Normaliza(sample_position_[k + 1] - sample_position_[k]);
          const float pPrev = r * dPrev, pNext = r * dNext;
          if (pPrev > eps) {
            const Vector foot = sample_position_[k - 1] + dPrev * pPrev;
            test(foot, foot, sample_radius_[k - 1] + (sample_radius_[k] - sample_radius_[k - 1]) * pPrev,
                 sample_force_[k - 1] + (sample_force_[k] - sample_force_[k - 1]) * pPrev);
          } else if (pNext > eps) {
            const Vector foot = sample_position_[k] + dNext * pNext;
            test(foot, foot, sample_radius_[k] + (sample_radius_[k + 1] - sample_radius_[k]) * pNext,
                 sample_force_[k] + (sample_force_[k + 1] - sample_force_[k]) * pNext);
          } else {
            inside = d2 <= sample_radius_[k] * sample_radius_[k];
          }
        } else if (k == 0) {
          // A particle behind the start of the curve has p at or below eps, takes no test and is
          // removed, so the field ends flat at the first sample.
          const Vector dir = Normaliza(sample_position_[1] - sample_position_[0]);
          const float p = r * dir;
          if (p > eps) {
            const Vector foot = sample_position_[0] + dir * p;
            test(foot, foot, sample_radius_[0] + (sample_radius_[1] - sample_radius_[0]) * p,
                 sample_force_[0] + (sample_force_[1] - sample_force_[0]) * p);
          }
        } else {
          const Vector dPrev = Normaliza(sample_position_[k] - sample_position_[k - 1]);
          const float p = r * dPrev;
          if (p > eps)
            test(sample_position_[k] - dPrev * p, sample_position_[k] + dPrev * p,
                 sample_radius_[k] - (sample_radius_[k] - sample_radius_[k - 1]) * p,
                 sample_force_[k] - (sample_force_[k] - sample_force_[k - 1]) * p);
        }
        // A particle leaving the field goes at the next removal point and
        // feels nothing more.
        if (!inside) {
          P->flags |= PF_REMOVE;
          continue;
        }
      }
      // The force has three parts: F.x along the tangent, F.y straight away from the curve, so a
      // negative value pulls inward, and F.z around it.
      const Vector rh = Normaliza(r);
      const Vector v = Normaliza(CrossProduct(sample_tangent_[k], rh));
      // Only the swirl fades with distance, by 1 / (distance + 1): a vortex of 8 acts with 8 on
      // the curve and with 2 at distance 3.
      const Vector G = sample_tangent_[k] * F.x + rh * F.y + v * (F.z / (std::sqrt(d2) + 1.0f));
      // The choice decides which accumulator receives the result; with a value other than 4 or 1
      // the particle is left unchanged.
      if (affect_ == 4)
        P->acceleration = P->acceleration + G;
      else if (affect_ == 1)
        P->force = P->force + G;
    }
  }

  bool Change(int id, const void* value) {
    // Bound before the switch. Insert and Delete free every old point, so their cases must not use
    // p afterwards.
    SplinePoint& p = *points_[std::clamp(current_, 0, Count() - 1)];
    switch (id) {
      case kAffect: affect_ = *static_cast<const int32_t*>(value); break;
      case kCreation: creation_ = *static_cast<const int32_t*>(value); break;
      case kSubobject:
        // Mode 2 belongs to particle editing and is not overridden; otherwise the button toggles
        // between 0 and 1.
        if (subsel_mode == 2)
          CVMessage("\\WWarning. Attempting to edit control points while in particle edit mode! Please exit "
                    "particle edit firstly.\n");
        else
          subsel_mode = subsel_mode == 1 ? 0 : 1;
        break;
      case kIndex:
        current_ = *static_cast<const int32_t*>(value);
        // Stepping past either side wraps around, so the page stays on points 1 to n - 2. With 5
        // points, 0 becomes 3 and 4 becomes 1.
        if (current_ <= 0) current_ = Count() - 2;
        else if (current_ >= Count() - 1) current_ = 1;
        break;
      // Crea and Affect read the samples, not the points, so an edited value has no effect until
      // it is sampled again.
      case kAxial: p.axial = FloatValue(value); Resample(); break;
      case kRadial: p.attraction = FloatValue(value); Resample(); break;
      case kVortex: p.vortex = FloatValue(value); Resample(); break;
      case kRadius: p.radius = FloatValue(value); Resample(); break;
      case kRotation: p.rotation = FloatValue(value); Resample(); break;
      case kKillOutside: kill_outside_ = CheckValue(value); break;
      case kSpeed:
        speed_ = FloatValue(value);
        period_ = PeriodFor(*fluid, speed_);
        break;
      case kRandomness: randomness_ = FloatValue(value); break;
      case kInsert: Insert(); break;
      case kDelete: Delete(); break;
      case kLink: {
        // The old link is counted out before the new one is counted in, so choosing the same node
        // again, another one or none leaves the total right.
        if (p.link) --link_count_;
        p.link = OpenSelectNodoWindow(nullptr, p.link, NT_OBJECT);
        if (p.link) {
          ++link_count_;
          UpdateLink();
        }
        break;
      }
      default: break;
    }
    return true;
  }

 private:
  int Count() const { return static_cast<int>(points_.size()); }
  // Sample index of a control point: point 1 is sample 0 and point 3 is sample 18. Valid for
  // points 1 to n - 2 only.
  static int SampleAt(int point) { return kSamplesPerSegment * (point - 1); }

  // The point lives on the heap because its animations are tied to the addresses of its fields.
  // The list may grow or be moved as a whole, but the point itself must stay where it is.
  std::unique_ptr<SplinePoint> NewPoint() {
    auto p = std::make_unique<SplinePoint>();
    for (int i = 0; i < 5; ++i) CreateANI(this, p->Animated(i), 2, kAnimatedNames[i], -kFloatMax, kFloatMax);
    return p;
  }
  // Must run before a point is freed, or its animations would be left holding dead addresses.
  static void DropPoint(SplinePoint& p) {
    for (int i = 0; i < 5; ++i)
      if (ANIFloat* a = FindANI(p.Animated(i))) RemANI(a);
  }
  // A new point with the values and animation curves of `from`.
  std::unique_ptr<SplinePoint> CopyPoint(SplinePoint& from) {
    auto p = NewPoint();
    p->local = from.local;
    p->position = from.position;
    p->base_direction = from.base_direction;
    p->direction = from.direction;
    p->rotation = from.rotation;
    p->axial = from.axial;
    p->attraction = from.attraction;
    p->vortex = from.vortex;
    p->radius = from.radius;
    p->link = from.link;
    std::memcpy(p->link_name, from.link_name, sizeof p->link_name);
    for (int i = 0; i < 5; ++i) CopyAnimation(p->Animated(i), from.Animated(i));
    return p;
  }

  // Mirrors the neighbour through the first and last real point, then adds the user's offset: real
  // points at y = 0 and y = 1 put the start at y = -1. Only local is set; a Resample must follow
  // to bring position up to date.
  void UpdateEnds() {
    const int n = Count();
    points_[0]->local = points_[1]->local * 2.0f - points_[2]->local + start_offset_;
    points_[n - 1]->local = points_[n - 2]->local * 2.0f - points_[n - 3]->local + end_offset_;
  }

  void Insert() {
    const int n = Count();
    // The new point goes between c and c + 1, so c may be n - 2 at most.
    const int c = std::clamp(current_, 0, n - 2);
    std::vector<std::unique_ptr<SplinePoint>> points;
    std::vector<Vector> normals, previous;
    for (int i = 0; i < n; ++i) {
      points.push_back(CopyPoint(*points_[i]));
      normals.push_back(normals_[i]);
      previous.push_back(previous_normals_[i]);
      if (i == c) {
        points.push_back(NewPoint());
        // Only the place and the normals are averaged. Forces, radius, rotation and base direction
        // start at their defaults, not between those of the neighbours.
        points.back()->local = (points_[c]->local + points_[c + 1]->local) * 0.5f;
        normals.push_back(Normaliza((normals_[c] + normals_[c + 1]) * 0.5f));
        previous.push_back(Normaliza((previous_normals_[c] + previous_normals_[c + 1]) * 0.5f));
      }
    }
    for (auto& p : points_) DropPoint(*p);
    points_ = std::move(points);
    normals_ = std::move(normals);
    previous_normals_ = std::move(previous);
    current_ = c + 1;
    UpdateEnds();
    Resample();
    ForceGLView();
  }

  void Delete() {
    const int n = Count();
    // Checked before anything changes, so a refused deletion leaves the curve as it was.
    if (n <= kMinPoints) {
      CVMessage("\\WWarning! Spline will reduce to a line!\n");
      return;
    }
    const int c = std::clamp(current_, 0, n - 1);
    std::vector<std::unique_ptr<SplinePoint>> points;
    std::vector<Vector> normals, previous;
    for (int i = 0; i < n; ++i) {
      if (i == c) continue;
      points.push_back(CopyPoint(*points_[i]));
      normals.push_back(normals_[i]);
      previous.push_back(previous_normals_[i]);
    }
    // Has to come before points_ is replaced, while index c still means the deleted point.
    if (points_[c]->link) --link_count_;
    for (auto& p : points_) DropPoint(*p);
    points_ = std::move(points);
    normals_ = std::move(normals);
    previous_normals_ = std::move(previous);
    current_ = c - 1;
    // Deleting point 1 would select the end point 0, so the selection wraps to the last real
    // point.
    if (current_ <= 0) current_ = Count() - 2;
    UpdateEnds();
    Resample();
    ForceGLView();
  }

  // Position at a fraction of segment s, and the index of the sample there.
  Vector SamplePoint(int s, float f, int& index) const {
    const int count = static_cast<int>(sample_position_.size());
    const float x = 10.0f * f;
    const int j = static_cast<int>(x);
    // The step can run into the next segment, and past the last sample on the final one. With 19
    // samples, s = 1 and f = 1 give 9 + 10 = 19, cut to 18; the last sample is then returned as it
    // is, with no neighbour to blend with.
    index = std::min(kSamplesPerSegment * s + j, count - 1);
    if (index < count - 1)
      return sample_position_[index] + (sample_position_[index + 1] - sample_position_[index]) * (x - static_cast<float>(j));
    return sample_position_[index];
  }

  // Frame direction of point i from the tangent t at it.
  void PointDirection(int i, const Vector& t) {
    SplinePoint& p = *points_[i];
    const Vector n = normals_[i];
    const Vector b = Normaliza(CrossProduct(t, n));
    // A rotated point ignores base_direction: 0 degrees would point along b and 90 along n.
    // Unrotated, the base direction is read in the frame's axes, and its default of 1, 0, 0 also
    // gives b.
    if (p.rotation != 0.0f) {
      const float a = p.rotation * kDegrees;
      p.direction = b * std::cos(a) + n * std::sin(a);
    } else {
      p.direction = b * p.base_direction.x + t * p.base_direction.y + n * p.base_direction.z;
    }
  }

  // Carries a normal along samples [from, to] (step +1 or -1), keeping it
  // across each sample's tangent.
  Vector Carry(Vector n, int from, int to) const {
    const int step = to >= from ? 1 : -1;
    for (int s = from;; s += step) {
      const Vector t = sample_tangent_[s];
      // The two cross products strip from n its part along the tangent and bring it back to unit
      // length. Repeated over close samples, this turns the normal no more than the curve itself
      // bends.
      const Vector m = Normaliza(CrossProduct(t, n));
      n = Normaliza(CrossProduct(m, t));
      if (s == to) break;
    }
    return n;
  }

  // Rebuilds everything derived from the points, in passes whose order matters: positions, then
  // tangents, then normals, then directions, then the rotation of the normals, and finally the
  // sampled directions and forces. Each pass reads what the one before it wrote.
  void Resample() {
    const int n = Count();
    if (n < 4) return;
    const int count = kSamplesPerSegment * (n - 3) + 1;
    // The five arrays are resized together and only when the count changes; at the same size each
    // entry is overwritten below.
    if (count != allocated_) {
      sample_position_.assign(count, Vector());
      sample_direction_.assign(count, Vector());
      sample_tangent_.assign(count, Vector());
      sample_force_.assign(count, Vector());
      sample_radius_.assign(count, 0.0f);
      allocated_ = count;
    }
    for (auto& p : points_)
      if (!p->link) p->position = matrix * p->local;
    auto each_sample = [&](auto&& body) {
      for (int s = 0; s <= n - 4; ++s) {
        // The end of one segment is the start of the next, so only the last segment writes its
        // sample at t = 1. With 5 points, segment 0 fills samples 0 to 8 and segment 1 fills 9 to
        // 18.
        const int last = s == n - 4 ? kSamplesPerSegment : kSamplesPerSegment - 1;
        for (int k = 0; k <= last; ++k) {
          const float t = static_cast<float>(k) / static_cast<float>(kSamplesPerSegment);
          body(s, t, kSamplesPerSegment * s + k);
        }
      }
    };
    each_sample([&](int s, float t, int at) {
      float w[4], dw[4];
      Weights(t, w);
      DerivativeWeights(t, dw);
      const Vector pos[4] = {points_[s]->position, points_[s + 1]->position, points_[s + 2]->position,
                             points_[s + 3]->position};
      const float radius[4] = {points_[s]->radius, points_[s + 1]->radius, points_[s + 2]->radius,
                               points_[s + 3]->radius};
      sample_position_[at] = Blend(w, pos);
      sample_tangent_[at] = Normaliza(Blend(dw, pos));
      sample_radius_[at] = Blend(w, radius);
    });
    if (n > 4)
      for (int i = 2; i <= n - 3; ++i) {
        const Vector a = Normaliza(points_[i - 1]->position - points_[i]->position);
        const Vector b = Normaliza(points_[i + 1]->position - points_[i]->position);
        // The normal before the point's own rotation: kept for a rotated
        // point as its previous normal.
        const Vector ref = points_[i]->rotation == 0.0f ? normals_[i] : previous_normals_[i];
        // Where the curve runs straight through the point its normal stays.
        if (std::fabs(a * b) >= 0.9999f) {
          normals_[i] = ref;
          continue;
        }
        // Across the bend, on the side the normal was: the same points give
        // the same normal however often the curve is sampled again.
        Vector c = Normaliza(CrossProduct(b, a));
        if (c * ref < 0.0f) c = c * -1.0f;
        normals_[i] = c;
      }
    // Point 2 sits at sample 9, so its normal is carried from sample 8 back to 0, where point 1
    // lies. The other end mirrors this: point n - 3 is at sample count - 10, and the walk starts
    // one further on.
    normals_[1] = normals_[0] = Carry(normals_[2], kSamplesPerSegment - 1, 0);
    PointDirection(1, sample_tangent_[0]);
    normals_[n - 2] = normals_[n - 1] = Carry(normals_[n - 3], count - 9, count - 1);
    PointDirection(n - 2, sample_tangent_[count - 1]);
    for (int i = 2; i <= n - 3; ++i) PointDirection(i, sample_tangent_[SampleAt(i)]);
    // Runs after all directions are set, since those need the unrotated normals. The unrotated
    // normal is saved first and is what the next Resample starts from; otherwise each call would
    // turn the point again by its rotation.
    for (int i = 1; i <= n - 2; ++i)
      if (points_[i]->rotation != 0.0f) {
        previous_normals_[i] = normals_[i];
        normals_[i] = Normaliza(CrossProduct(points_[i]->direction, sample_tangent_[SampleAt(i)]));
      }
    // A second run over the samples, because directions exist only now. The values of the two
    // hidden end points also count here, in the first and last segment.
    each_sample([&](int s, float t, int at) {
      float w[4];
      Weights(t, w);
      Vector dir[4], force[4];
      for (int j = 0; j < 4; ++j) {
        const SplinePoint& p = *points_[s + j];
        dir[j] = p.direction;
        force[j] = Vector(p.axial, p.attraction, p.vortex);
      }
      // Directions are brought to unit length so that speed_ alone sets the launch speed; forces
      // keep their blended size.
      sample_direction_[at] = Normaliza(Blend(w, dir));
      sample_force_[at] = Blend(w, force);
    });
  }

  int32_t affect_ = 4;
  int32_t creation_ = 0;
  std::vector<std::unique_ptr<SplinePoint>> points_;
  // One normal per control point, including its rotation once Resample has finished.
  std::vector<Vector> normals_;
  // For a rotated point, the normal before its rotation; for the others, the one kept from the
  // start of a run, from loading or from an edit.
  std::vector<Vector> previous_normals_;
  // The user's displacement of the two end points from their mirrored places.
  Vector start_offset_, end_offset_;
  std::vector<Vector> sample_position_, sample_direction_, sample_tangent_, sample_force_;
  std::vector<float> sample_radius_;
  int32_t current_ = 1;
  // Sample count the arrays were last sized for; -1 makes the first Resample allocate them.
  int32_t allocated_ = -1;
  float travelled_ = 0.0f;
  uint8_t reserved_ = 0;
  uint8_t kill_outside_ = 0;
  float speed_ = 2.0f;
  float period_ = 0.0f;
  float randomness_ = 0.5f;
  // Number of points with a link. Any value but 0 keeps the node from being moved, rotated or
  // scaled as a whole, so every change of a link must adjust it.
  int32_t link_count_ = 0;
};

const ItemDef kSplineItems[] = {
    ItemDef{kAffect, "Affect", PIT_CHOICE, 0.0f, 0.0f, 0.0f},
    ItemDef{kCreation, "Creation", PIT_CHOICE, 0.0f, 0.0f, 0.0f},
    FloatItem(kSpeed, "Speed"),
    FloatItem(kRandomness, "Randomness"),
    CheckItem(kKillOutside, "Kill particles leaving the field"),
    ItemDef{kSubobject, "SUBOBJECT", PIT_SUBOBJECT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kInsert, "Insert CP", PIT_BUTTON, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kDelete, "Delete CP", PIT_BUTTON, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kIndex, "* CP index", PIT_INT, 0.0f, kFloatMax, 1.0f},
    ItemDef{kAxial, "* CP axial", PIT_FLOAT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kRadial, "* CP radial", PIT_FLOAT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kVortex, "* CP vortex", PIT_FLOAT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kRadius, "* CP radius", PIT_FLOAT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kRotation, " * CP rotation", PIT_FLOAT, -kFloatMax, kFloatMax, 0.1f},
    ItemDef{kLink, "* CP link", PIT_PICKER, -kFloatMax, kFloatMax, 0.1f},
};

bool SplineCallback(int id, void* value, Nodo* node) {
  if (!node) return true;
  // Change reads through the pointer for some items, so a missing value is replaced by the address
  // of a zero. For the index item this means 0, which wraps to the last real point.
  static const int32_t kNoValue = 0;
  return static_cast<SplineEmitter*>(node)->Change(id, value ? value : &kNoValue);
}

// Connects the block, the item table, the callback and the factory under one type. The callback
// casts its node to SplineEmitter unchecked, so it must serve this type alone.
EmitterDescriptor spline_descriptor(111, "Spline",
                                   "Particles will be created along the spline. Control points can be edited.",
                                   &spline_block, kSplineItems,
                                   static_cast<int>(sizeof kSplineItems / sizeof kSplineItems[0]), SplineCallback,
                                   MakeEmitter<SplineEmitter>);

// The two choice lists, handed to their items once the block holds them.
const bool spline_lists = [] {
  // Affect and Crea compare against these numbers, and they are what a scene stores, so a label
  // may change but its number may not.
  affect_list[0].Set("Force", 4);
  affect_list[1].Set("Velocity", 1);
  affect_list[2].Set("", 0);
  creation_list[0].Set("Axis", 0);
  creation_list[1].Set("Tube", 1);
  creation_list[2].Set("", 0);
  spline_block.UpdateItemList(kAffect, affect_list);
  spline_block.UpdateItemList(kCreation, creation_list);
  return true;
}();

}  // namespace

// The one name visible outside the unnamed namespace. It hands out a static object, which the
// caller must not delete.
Descriptor* SplineDescriptor() { return &spline_descriptor; }

}  // namespace cv::emitters
