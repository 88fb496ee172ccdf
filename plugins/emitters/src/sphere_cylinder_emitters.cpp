// The Sphere and Cylinder emitters: closed surfaces that emit along their
// outward normals; the sphere can also fill its whole ball at time 0.

#include <cmath>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

// kRandomness and kVRandom may share 433 because each class binds its ids in its own parameter
// block and handles them in its own Change; within one class the ids have to differ.
enum RoundItem : int { kSpeed = 432, kRandomness = 433, kVRandom = 433, kHRandom = 114, kFillSphere = 236 };

// ---------------------------------------------------------------- Sphere

ParamBlock sphere_block;

// Emits from latitude rings around the node's translation. scale.x alone is read as the radius,
// which relies on Scale keeping the three axes equal. EmitShell does the placing for both the
// surface layer and the filled ball.
class SphereEmitter : public ShapeEmitter {
 public:
  SphereEmitter() {
    Speed = 2.0f;
    CreateANI(this, &sphere_block, kSpeed, &Speed);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    const Vector origin(0.0f, 0.0f, 0.0f);
    DrawEllipseXY(origin, 1.0f, 1.0f);
    DrawEllipseXZ(origin, 1.0f, 1.0f);
    DrawEllipseYZ(origin, 1.0f, 1.0f);
    EndLocalDrawing();
  }

  // Load reads the fields back in exactly this order, reserved slot included, so a field added or
  // moved here must change there too, or every later value is read from the wrong place.
  void Save() override {
    Creador::Save();
    PutReserved(1);
    PutF32(Speed);
    PutF32(randomness);
    PutU8(fill);
    SaveAnimation(&Speed);
  }

  void Load() override {
    Creador::Load();
    SkipReserved(1);
    GetF32(Speed);
    GetF32(randomness);
    GetFlag8(fill);
    LoadAnimation(&Speed);
  }

  // The sphere stays round: the one component of the change that differs
  // from the other two scales all three axes.
  bool Scale(Vector d) override {
    // A change of (1, 1, 2) gives c = 2 from z, (2, 1, 1) gives 2 from x, and (1, 2, 1) matches
    // neither test and keeps y's 2. When all three differ, y wins.
    float c = d.y;
    if (d.x == d.y)
      c = d.z;
    else if (d.y == d.z)
      c = d.x;
    return Creador::Scale(Vector(c, c, c));
  }

  void Notify(unsigned message, void* argument) override {
    ShapeEmitter::Notify(message, argument);
    // At a reset the ball is filled again, unless the fluid was given its
    // start already (the reset's own fill, frame 0's particles laid back
    // over it, a fill held since an edit): a fill drawn again would replace
    // them with other random velocities than the scene shows and saves.
    if ((message & NM_RESET) && fill && fluid->count == 0) fluid->Regenera();
  }

  void CalculaDependientes() override {
    FollowTransform();
    RefillAtTimeZero(fill);
    UpdatePeriod();
  }

  // The copy's Speed starts unanimated.
  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(SphereEmitter& copy) {
    copy.Speed = Speed;
    copy.randomness = randomness;
    copy.fill = fill;
  }

  void SetParameterBlock() override {
    const int ids[] = {kSpeed, kRandomness, kFillSphere};
    void* const members[] = {&Speed, &randomness, &fill};
    BindItems(sphere_block, ids, members, 3);
  }

  bool Change(int id, const void* value) {
    switch (id) {
      case kFillSphere:
        fill = CheckValue(value);
        // Toggling the fill overwrites whatever speed was set: a filled ball starts with Speed 0,
        // so only randomness moves its particles, and switching back restores the constructor's 2.
        // Both values are in place before Regenera runs.
        period = 0.0f;
        Speed = fill ? 0.0f : 2.0f;
        fluid->Regenera();
        break;
      case kSpeed:
        Speed = FloatValue(value);
        UpdatePeriod();
        break;
      case kRandomness: randomness = FloatValue(value); break;
      default: break;
    }
    return true;
  }

 private:
  bool ClampsSpeed() const override { return true; }

  // d is both the offset from the centre T and the outward direction. It is normalised before
  // Speed is applied, so the launch speed does not grow with the radius; randomness is then added
  // separately on each axis.
  void EmitAt(const Vector& T, const Vector& d) {
    Vector v = Normaliza(d) * Speed;
    v.x += RandomSigned() * randomness;
    v.y += RandomSigned() * randomness;
    v.z += RandomSigned() * randomness;
    fluid->CreaParticula(T + d, v);
  }

  // Latitude rings of one sphere of `radius` around T, the equator once.
  // A full fluid ends the shell; with `fill_check` that is reported; false
  // when the maximum was met.
  bool EmitShell(const Vector& T, float radius, bool fill_check) {
    const float spacing = fluid->spacing;
    // The quarter arc from equator to pole is radius * pi/2 long; divided by the spacing it gives
    // the number of latitude steps. Radius 1 with spacing 0.1 gives about 15.7 before SpanRoundOf
    // turns it into a count.
    const Span n_lat = SpanRoundOf(*fluid, radius / static_cast<double>(spacing) * kHalfPi);
    for (int i = 0; i < n_lat.count; ++i) {
      // A single latitude is the equator.
      const float phi = n_lat.span > 1.0 ? static_cast<float>(i) * kHalfPi / n_lat.Divisor() : 0.0f;
      const float r = std::cos(phi) * radius;
      const float h = std::sin(phi) * radius;
      // The ring's own radius r shrinks with the cosine of the latitude, so rings nearer the poles
      // get fewer points and the distance between neighbours stays close to the spacing.
      const Span n_lon = SpanRoundOf(*fluid, r / static_cast<double>(spacing) * kTwoPi);
      // Latitude 0 is emitted once because -h and h coincide there, and a second ring would put
      // particles on top of the first; every other latitude gets a ring below and one above.
      for (int ring = 0; ring < (i != 0 ? 2 : 1); ++ring) {
        const float y = ring == 0 ? -h : h;
        for (int k = 0; k < n_lon.count; ++k) {
          if (!HasRoom(*fluid)) {
            if (fill_check) ReportMaximumReached();
            return false;
          }
          const float theta = kTwoPi * static_cast<float>(k) / n_lon.Points();
          EmitAt(T, Vector(std::sin(theta) * r, y, std::cos(theta) * r));
        }
      }
    }
    return true;
  }

  void EmitLayer() override { EmitShell(matrix.GetTranslation(), scale.x, false); }

  void EmitRandom() override {
    const float R = scale.x;
    const float a = RandomUnit() * kTwoPi;
    const float b = RandomUnit() * kTwoPi;
    // The squares of the three components add up to R * R whatever a and b are, so the point
    // always lies on the surface.
    EmitAt(matrix.GetTranslation(), Vector(std::cos(b) * std::cos(a) * R, std::sin(a) * R, std::sin(b) * std::cos(a) * R));
  }

  void Fill() override {
    const float R = scale.x;
    const Vector T = matrix.GetTranslation();
    const Span n_shells = SpanRoundOf(*fluid, R / static_cast<double>(fluid->spacing));
    const float fs = n_shells.Divisor();
    // Shells grow from the centre outward, from radius 0 in steps of R / fs. If the fluid fills
    // up, the outer shells are the ones left out, and returning at once keeps the maximum from
    // being reported again for each remaining shell.
    for (int s = 0; s < n_shells.count; ++s)
      if (!EmitShell(T, static_cast<float>(s) * R / fs, true)) return;
  }

  float randomness = 0.0f;
  uint8_t fill = 0;
};

const ItemDef kSphereItems[] = {
    FloatItem(kSpeed, "Speed"),
    FloatItem(kRandomness, "Randomness"),
    CheckItem(kFillSphere, "Fill sphere"),
};

bool SphereCallback(int id, void* value, Nodo* node) {
  if (!node || !value) return true;
  return static_cast<SphereEmitter*>(node)->Change(id, value);
}

// The 3 is the length of kSphereItems and has to change with the table.
EmitterDescriptor sphere_descriptor(104, "Sphere", "Sphere shape", &sphere_block, kSphereItems, 3, SphereCallback,
                                    MakeEmitter<SphereEmitter>);

// -------------------------------------------------------------- Cylinder

ParamBlock cylinder_block;

// Emits from the side wall only, with no end caps. scale.x is the radius and scale.y the height.
class CylinderEmitter : public ShapeEmitter {
 public:
  CylinderEmitter() {
    position = Vector(0.0f, 0.0f, 0.0f);
    rotation = Vector(0.0f, 0.0f, 0.0f);
    scale = Vector(0.5f, 1.0f, 0.5f);
    Speed = 2.0f;
    CreateANI(this, &cylinder_block, kSpeed, &Speed);
    v_random = 0.0f;
    CreateANI(this, &cylinder_block, kVRandom, &v_random);
    h_random = 0.0f;
    CreateANI(this, &cylinder_block, kHRandom, &h_random);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(view);
    DrawEllipseXZ(Vector(0.0f, 1.0f, 0.0f), 1.0f, 1.0f);
    DrawEllipseXZ(Vector(0.0f, 0.0f, 0.0f), 1.0f, 1.0f);
    DrawSegment(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f));
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    PutReserved(2);
    PutF32(Speed);
    PutF32(v_random);
    PutF32(h_random);
    SaveAnimation(&Speed);
    SaveAnimation(&v_random);
    SaveAnimation(&h_random);
  }

  void Load() override {
    Creador::Load();
    SkipReserved(2);
    GetF32(Speed);
    GetF32(v_random);
    GetF32(h_random);
    LoadAnimation(&Speed);
    LoadAnimation(&v_random);
    LoadAnimation(&h_random);
  }

  // The section stays circular: X and Z change together.
  bool Scale(Vector d) override {
    // X wins when it changes at all: (0.3, 0, 0.1) becomes (0.3, 0, 0.3), while (0, 0, 0.2)
    // becomes (0.2, 0, 0.2). Y passes through untouched.
    if (d.x != 0.0f)
      d.z = d.x;
    else
      d.x = d.z;
    return Creador::Scale(d);
  }

  // Caches the axes and the two counts that EmitAt and EmitLayer use, so a new transform, scale or
  // spacing reaches them only through this call. With radius 0.5, height 1 and spacing 0.1, the
  // circumference gives about 31.4 spacings and the height 10.
  void CalculaDependientes() override {
    FollowTransform();
    axes = WorldAxes(*this);
    const float spacing = fluid->spacing;
    ring_points = SpanOf(*fluid, scale.x * kTwoPi / static_cast<double>(spacing));
    rings = SpanRoundOf(*fluid, scale.y / static_cast<double>(spacing));
    UpdatePeriod();
  }

  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(CylinderEmitter& copy) {
    copy.Speed = Speed;
    copy.v_random = v_random;
    copy.h_random = h_random;
    // Unlike the sphere's copy, this one also takes over the animations of all three values.
    CopyAnimation(&copy.Speed, &Speed);
    CopyAnimation(&copy.v_random, &v_random);
    CopyAnimation(&copy.h_random, &h_random);
  }

  void SetParameterBlock() override {
    // Ids and members pair up by index, so both arrays must keep the same order and length.
    const int ids[] = {kSpeed, kVRandom, kHRandom};
    void* const members[] = {&Speed, &v_random, &h_random};
    BindItems(cylinder_block, ids, members, 3);
  }

  bool Change(int id, const void* value) {
    switch (id) {
      case kSpeed:
        Speed = FloatValue(value);
        UpdatePeriod();
        break;
      case kVRandom: v_random = FloatValue(value); break;
      case kHRandom: h_random = FloatValue(value); break;
      default: break;
    }
    return true;
  }

 private:
  bool ClampsSpeed() const override { return true; }

  // A point of the side at height fraction u (0 at the base) and angle t.
  void EmitAt(float u, float t) {
    const Vector radial = axes.x * std::cos(t) + axes.z * std::sin(t);
    // The wall rises against axes.direction, hence the subtraction; u = 0 leaves the point level
    // with the node's translation.
    const Vector p = matrix.GetTranslation() - axes.direction * (scale.y * u) + radial * scale.x;
    fluid->CreaParticula(p, radial * Speed + VelocityTerms(axes, v_random, h_random));
  }

  void EmitLayer() override {
    if (ring_points.count < 1) return;
    // Room is tested in both loops because the inner test ends only the current ring; the outer
    // one then stops the remaining rings.
    for (int i = 0; i < rings.count && HasRoom(*fluid); ++i)
      for (int k = 0; k < ring_points.count && HasRoom(*fluid); ++k)
        EmitAt(static_cast<float>(i) / rings.Points(), kTwoPi * static_cast<float>(k) / ring_points.Points());
  }

  void EmitRandom() override {
    const float u = RandomUnit();
    const float t = RandomUnit() * kTwoPi;
    EmitAt(u, t);
  }

  float v_random = 0.0f;
  float h_random = 0.0f;
  Span rings;
  Span ring_points;
  Axes axes;
};

const ItemDef kCylinderItems[] = {
    FloatItem(kSpeed, "Speed"),
    FloatItem(kVRandom, "V random"),
    FloatItem(kHRandom, "H random"),
};

bool CylinderCallback(int id, void* value, Nodo* node) {
  if (!node || !value) return true;
  // The cast is unchecked, so this callback must be registered only with the descriptor that makes
  // CylinderEmitter nodes.
  return static_cast<CylinderEmitter*>(node)->Change(id, value);
}

EmitterDescriptor cylinder_descriptor(107, "Cylinder", "Cylinder shape", &cylinder_block, kCylinderItems, 3,
                                      CylinderCallback, MakeEmitter<CylinderEmitter>);

}  // namespace

// Returns the address of a static object in this file, so the caller must not delete it.
Descriptor* SphereDescriptor() { return &sphere_descriptor; }
Descriptor* CylinderDescriptor() { return &cylinder_descriptor; }

}  // namespace cv::emitters
