// Spline: pushes particles and objects along a Catmull-Rom curve through
// control points, each with its own animated axial, attraction and vortex
// strengths and a radius. Every particle feels the values of the curve
// sample nearest to it.

#include <cstring>
#include <memory>
#include <vector>

#include "chunkfile/le_io.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "host/host.h"
#include "solidsim/rigid_body.h"

namespace cv::daemons {
namespace {

// Resample turns the control points into a dense list of samples, and PushAt answers from that
// list alone, so a change of position, strength or matrix is felt only after a Resample. The first
// and last points are phantoms that Extrapolate derives from their neighbours; the user edits the
// inner points, 1 to Count() - 2, through f.current. A point's world position comes from its local
// one through the daemon's matrix, or from the node it is linked to. Point values are animated by
// address, so points are made and destroyed through AddPoint and RemovePoint.
constexpr int kItemAffectChoice = 109;
constexpr int kItemSubobject = 101;
constexpr int kItemInsert = 353;
constexpr int kItemDelete = 354;
constexpr int kItemIndex = 112;
constexpr int kItemAxial = 113;
constexpr int kItemRadial = 114;
constexpr int kItemVortex = 115;
constexpr int kItemRadius = 450;
constexpr int kItemLink = 1012;

constexpr int kSamplesPerSegment = 49;
constexpr int kMinPoints = 4;
// More points than any spline a user edits by hand: a damaged record.
constexpr int32_t kMaxPoints = 100000;
// Width of a link name both in SplinePoint and in the record, so changing it breaks the reading of
// saved scenes.
constexpr size_t kNameWidth = 256;

// Rows of the uniform Catmull-Rom basis.
constexpr float kBasis[4][4] = {
    {-0.5f, 1.5f, -1.5f, 0.5f}, {1.0f, -2.5f, 2.0f, -0.5f}, {-0.5f, 0.0f, 0.5f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};

// The link is not owned. link_name carries the name read from the record until PostLoad looks up
// the node.
struct SplinePoint {
  Vector local;
  Vector world;
  float axial = 0.0f;
  float attraction = 0.0f;
  float vortex = 1.0f;
  float radius = 1.0f;
  Nodo* link = nullptr;
  char link_name[kNameWidth] = {};

  // Treats axial, attraction, vortex and radius as an array of four, so they must stay adjacent
  // and in the order kValueNames follows.
  float* Values() { return &axial; }
};
constexpr const char* kValueNames[4] = {"Axial force", "Attraction force", "Vortice force", "Radius"};

// One cubic segment: coefficient rows a, b, c, d of a quantity over four points.
template <class T>
void Coefficients(const T (&v)[4], T (&out)[4]) {
  for (int row = 0; row < 4; ++row) {
    out[row] = v[0] * kBasis[row][0];
    for (int k = 1; k < 4; ++k) out[row] = out[row] + v[k] * kBasis[row][k];
  }
}
// At t = 0 this gives row d, which is v[1]; at t = 1 the rows add up to v[2]. A segment therefore
// runs from its second point to its third, and the outer two only shape it.
template <class T>
T Cubic(const T (&c)[4], float t) {
  return c[0] * (t * t * t) + c[1] * (t * t) + c[2] * t + c[3];
}

struct SplineFields {
  int32_t affect = kAffectForce;
  int32_t current = 1;
};

ParamBlock spline_block;

class SplineDaemon : public FieldsDaemon<SplineFields> {
 public:
  SplineDaemon() : FieldsDaemon(SplineDescriptor(), spline_block, kLinksObjectsAndEmitters, Dependents::Static) {
    MakeDefaultPoints();
    ResetTransform(true);
    // Reads the daemon's matrix, so it comes after ResetTransform.
    Resample();
  }
  ~SplineDaemon() override { FreePoints(); }

  bool Move(Vector d) override {
    if (!subsel_mode) return Daemon::Move(d);
    SplinePoint& p = *points_[f.current];
    p.world = p.world + d;
    // Without this step back to local coordinates, Resample would put an unlinked point back at
    // its old place.
    p.local = world.Inverse() * p.world;
    const int n = Count();
    // The two inner points nearest each end are the ones the phantoms are computed from. With n =
    // 5 they are 1, 2 and 2, 3, so every inner point qualifies.
    if (f.current == 1 || f.current == 2 || f.current == n - 3 || f.current == n - 2) Extrapolate();
    Resample();
    return true;
  }

  void CalculaDependientes() override {
    FieldsDaemon::CalculaDependientes();
    Resample();
  }

  void Load() override {
    FieldsDaemon::Load();
    Resample();
  }

  void UpdateLink() override {
    bool changed = false;
    if (link) {
      Nodo::UpdateLink();
      changed = true;
    }
    for (int i = 1; i <= Count() - 2; ++i)
      if (Nodo* target = points_[i]->link) {
        points_[i]->world = target->world.GetTranslation();
        changed = true;
      }
    if (changed) {
      Extrapolate();
      Resample();
    }
  }

  void PostLoad() override {
    // Stream leaves only names behind; the nodes are looked up here, once the scene is read.
    for (auto& p : points_) p->link = p->link_name[0] ? GetNode(p->link_name) : nullptr;
    UpdateLink();
  }

  // A point whose linked node is deleted stays where it was and follows the
  // daemon from then on.
  void Notify(unsigned message, void* argument) override {
    Daemon::Notify(message, argument);
    // A keyed point value took its value at the time: the samples the
    // particles and objects are pushed by blend the values as they stand.
    if (message == NM_ANIMATED) {
      Resample();
      return;
    }
    if (message != NM_DELETED || !argument) return;
    bool changed = false;
    for (auto& p : points_) {
      if (p->link != argument) continue;
      // world still holds the node's last position. Turned into local, it makes the next Resample
      // compute the same place again.
      p->local = world.Inverse() * p->world;
      p->link = nullptr;
      p->link_name[0] = '\0';
      changed = true;
    }
    if (changed) Resample();
  }

  int GetSubSize() override { return Count(); }

  void ProcSelBuffer(unsigned* names, int count) override {
    if (!names || count <= 0) return;
    // DisplaySel names each point by its index, so the first name is a point index; one outside
    // the inner range leaves the current point as it is.
    const int picked = static_cast<int>(names[0]);
    if (picked >= 1 && picked <= Count() - 2) f.current = picked;
    SetParameterBlock();
    ForceGLView();
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    // The items below point into the current point, which is why ProcSelBuffer calls this again
    // after a pick.
    SplinePoint& p = *points_[f.current];
    const bool sub = subsel_mode != 0;
    block_.SetItem(kItemAffectChoice, &f.affect, true);
    block_.SetItem(kItemSubobject, &subsel_mode, true);
    block_.SetItem(kItemIndex, &f.current, sub);
    block_.SetItem(kItemAxial, &p.axial, sub);
    block_.SetItem(kItemRadial, &p.attraction, sub);
    block_.SetItem(kItemVortex, &p.vortex, sub);
    block_.SetItem(kItemRadius, &p.radius, sub);
    block_.SetItem(kItemLink, p.link ? p.link->name : nullptr, sub);
  }

  bool HandleItem(int id, const void* value) override {
    // Deleting can be refused, when only four points are left, and the caller is told so.
    if (id == kItemDelete) return DeletePoint();
    StoreItem(id, value);
    return true;
  }

  void StoreItem(int id, const void* value) override {
    SplinePoint& p = *points_[f.current];
    float v = 0.0f;
    // Read ahead for the strength and radius items; a null value makes them 0.
    if (value) std::memcpy(&v, value, sizeof v);
    switch (id) {
      case kItemAffectChoice:
        if (value) std::memcpy(&f.affect, value, sizeof f.affect);
        break;
      case kItemSubobject:
        subsel_mode = subsel_mode ? 0 : 1;
        break;
      case kItemInsert:
        InsertPoint();
        break;
      case kItemIndex: {
        int32_t index = f.current;
        if (value) std::memcpy(&index, value, sizeof index);
        // The index cycles over the inner points.
        const int n = Count();
        // With n = 5 the inner points are 1 to 3: index 0 becomes 3 and index 4 becomes 1.
        if (index <= 0)
          index = n - 2;
        else if (index >= n - 1)
          index = 1;
        f.current = index;
        break;
      }
      case kItemAxial: p.axial = v; Resample(); break;
      case kItemRadial: p.attraction = v; Resample(); break;
      case kItemVortex: p.vortex = v; Resample(); break;
      case kItemRadius: p.radius = v; break;
      case kItemLink:
        p.link = OpenSelectNodoWindow(nullptr, p.link, NT_OBJECT);
        UpdateLink();
        break;
    }
  }

  void Affect(Fluido* fluid) override {
    // PushAt always reads one sample, so an empty list must be turned away first.
    if (samples_.empty()) return;
    ForEachParticle(fluid, [&](Particula& p) { Push(p, PushAt(p.position), f.affect); });
  }

  void Affect(Body* body) override {
    // The push is taken once, at the object's centre, and f.affect plays no part in it.
    if (!body || !body->rigid || samples_.empty()) return;
    PushObject(body, PushAt(ObjectCentre(body)));
  }

  void Display(GLView* view) override {
    Daemon::Display(view);
    Pen& pen = CurrentPen();
    pen.PushMatrix();
    pen.BeginLineStrip();
    // The samples are in world coordinates, so the curve drawn is the very one PushAt searches.
    for (const Sample& s : samples_) pen.Vertex(s.position);
    pen.End();
    // The real points as markers, each with the ring of its radius.
    pen.PointSize(4.0f);
    if (IsSelected()) pen.Color(1, 1, 0);
    pen.Begin(PenShape::Points);
    for (int i = 1; i <= Count() - 2; ++i) pen.Vertex(points_[i]->world);
    pen.End();
    for (int i = 1; i <= Count() - 2; ++i) DrawEllipseXZ(points_[i]->world, points_[i]->radius, points_[i]->radius);
    if (subsel_mode && f.current >= 1 && f.current <= Count() - 2) {
      pen.PointSize(10.0f);
      pen.Color(0, 1, 0);
      pen.Begin(PenShape::Points);
      pen.Vertex(points_[f.current]->world);
      pen.End();
    }
    pen.PointSize(1.0f);
    pen.PopMatrix();
  }

  // The real points, 8 pixels wide, each named by its index.
  void DisplaySel(GLView*) override {
    Pen& pen = CurrentPen();
    pen.PointSize(8.0f);
    for (int i = 1; i <= Count() - 2; ++i) {
      pen.LoadName(static_cast<uint32_t>(i));
      pen.Begin(PenShape::Points);
      pen.Vertex(points_[i]->world);
      pen.End();
    }
    pen.PointSize(1.0f);
  }

  // ---- read by the tests through the record and by the drawing ----
  int Count() const { return static_cast<int>(points_.size()); }

 protected:
  void CopyFields(const ForceDaemon& source) override {
    const auto& s = static_cast<const SplineDaemon&>(source);
    f = s.f;
    subsel_mode = s.subsel_mode;
    FreePoints();
    for (const auto& p : s.points_) {
      // AddPoint registers tracks for the copy's own addresses, into which the source's keys are
      // copied below; the link pointer is shared.
      SplinePoint& copy = AddPoint(points_.size());
      const float* values = p->Values();
      std::memcpy(copy.link_name, p->link_name, kNameWidth);
      copy.local = p->local;
      copy.world = p->world;
      copy.link = p->link;
      for (int k = 0; k < 4; ++k) {
        copy.Values()[k] = values[k];
        ANIFloat* mine = FindANI(&copy.Values()[k]);
        ANIFloat* theirs = FindANI(const_cast<float*>(&values[k]));
        if (mine && theirs) mine->Copy(theirs);
      }
    }
    samples_ = s.samples_;
  }

  // Saving and loading run through the same calls, so their order is the layout of the record.
  void Stream(FieldStream& s) override {
    s.I32(f.affect);
    int32_t n = Count();
    s.I32(n);
    if (!s.ok()) return;
    if (!s.Saving()) {
      // Checked before FreePoints, so a bad count leaves the present points in place.
      if (n < 0 || n > kMaxPoints) return;
      FreePoints();
      for (int32_t i = 0; i < n; ++i) AddPoint(points_.size());
    }
    for (auto& p : points_) {
      s.Vec(p->local);
      s.Vec(p->world);
      for (int k = 0; k < 4; ++k) s.F32(p->Values()[k]);
      bool linked = p->link != nullptr;
      s.Bool(linked);
      if (s.Saving()) {
        // The name is present only behind a true flag, and the reading branch relies on that same
        // flag.
        if (linked) PutText(p->link->name, kNameWidth);
      } else if (linked && s.ok() && !GetText(p->link_name, kNameWidth)) {
        break;
      }
      // Records before workspace version 20 hold no tracks for the point values; looking for them
      // would misread what follows.
      if (s.Saving() || workspace_version >= 20)
        for (int k = 0; k < 4 && s.ok(); ++k)
          if (ANIFloat* a = FindANI(&p->Values()[k])) {
            if (s.Saving())
              a->Save();
            else if (!a->Load())
              break;
          }
    }
    // A spline needs four points for one segment; a record with fewer
    // gets the spline a new node has.
    if (!s.Saving() && Count() < kMinPoints) {
      FreePoints();
      MakeDefaultPoints();
      f.current = 1;
    }
  }
  // The animated floats belong to the points: AddPoint registers them and Stream stores their
  // tracks.
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int) override { return nullptr; }

  void ListStoredNumbers(cv::StoredNumbers& list) override {
    FieldsDaemon::ListStoredNumbers(list);
    for (std::size_t i = 0; i < points_.size(); ++i) {
      SplinePoint& p = *points_[i];
      list.AddElement("Control point", i, &p.local);
      list.AddElement("Control point (world)", i, &p.world);
      for (int k = 0; k < 4; ++k) list.AddElement(kValueNames[k], i, &p.Values()[k]);
    }
  }

 private:
  struct Sample {
    Vector position;
    Vector tangent;
    Vector strengths;  // axial, attraction, vortex
    float radius;
  };

  // Each point is allocated on its own because CreateANI is given the addresses of its floats.
  // Inserting into the vector moves only the pointers, so those addresses stay valid.
  SplinePoint& AddPoint(size_t at) {
    auto p = std::make_unique<SplinePoint>();
    SplinePoint& ref = *p;
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(at), std::move(p));
    for (int k = 0; k < 4; ++k) CreateANI(this, &ref.Values()[k], ANI_FLOAT, kValueNames[k], kItemMin, kItemMax);
    return ref;
  }
  void RemovePoint(size_t at) {
    // The tracks go first, since they are found by the addresses of floats that erase then frees.
    for (int k = 0; k < 4; ++k)
      if (ANIFloat* a = FindANI(&points_[at]->Values()[k])) RemANI(a);
    points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void FreePoints() {
    while (!points_.empty()) RemovePoint(points_.size() - 1);
  }
  // Three inner points at y = 2, 1 and 0; Extrapolate adds the phantoms at y = 3 and y = -1.
  void MakeDefaultPoints() {
    for (int i = 0; i < 5; ++i) AddPoint(points_.size());
    points_[1]->local = Vector(0, 2, 0);
    points_[2]->local = Vector(0, 1, 0);
    points_[3]->local = Vector(0, 0, 0);
    Extrapolate();
  }

  // Mirrors an end point's inner neighbour through the end point, which lets the curve reach the
  // first and last inner points. Needs at least three points.
  void Extrapolate() {
    const int n = Count();
    points_[0]->local = points_[1]->local * 2.0f - points_[2]->local;
    points_[n - 1]->local = points_[n - 2]->local * 2.0f - points_[n - 3]->local;
  }

  void InsertPoint() {
    const int d = f.current;
    SplinePoint& added = AddPoint(static_cast<size_t>(d + 1));
    // The insertion has moved the old neighbour from d + 1 to d + 2. After the last inner point
    // that neighbour is the phantom, which Extrapolate then replaces. Strengths and radius start
    // at their defaults and are not blended.
    added.local = (points_[d]->local + points_[d + 2]->local) * 0.5f;
    f.current = d + 1;
    Extrapolate();
    Resample();
  }

  bool DeletePoint() {
    const int n = Count();
    if (n <= kMinPoints) return false;
    const int d = f.current;
    RemovePoint(static_cast<size_t>(d));
    // Steps back one point, or from the first to the last. With n = 5 and d = 1, four points
    // remain and 2 is the last inner one.
    f.current = d == 1 ? n - 3 : d - 1;
    Extrapolate();
    Resample();
    return true;
  }

  void Resample() {
    const int n = Count();
    if (n < kMinPoints) {
      samples_.clear();
      return;
    }
    // The first segment gives 50 samples and each later one 49, as its t = 0 would repeat the end
    // of the one before. With n = 5 that is 2 * 49 + 1 = 99.
    samples_.resize(static_cast<size_t>((n - 3) * kSamplesPerSegment + 1));
    // World positions must be up to date before the segments read them; linked points keep the one
    // UpdateLink gave them.
    for (auto& p : points_)
      if (!p->link) p->world = world * p->local;
    size_t next = 0;
    for (int k = 0; k <= n - 4; ++k) {
      Vector pos[4], strength[4];
      float radius[4];
      for (int j = 0; j < 4; ++j) {
        const SplinePoint& p = *points_[k + j];
        pos[j] = p.world;
        strength[j] = Vector(p.axial, p.attraction, p.vortex);
        radius[j] = p.radius;
      }
      Vector cp[4], cs[4];
      float cr[4];
      Coefficients(pos, cp);
      Coefficients(strength, cs);
      Coefficients(radius, cr);
      for (int m = k == 0 ? 0 : 1; m <= kSamplesPerSegment; ++m) {
        // The factor is 1 / 49, so the last m of a segment lands on t = 1, within rounding.
        const float t = static_cast<float>(m) * 0.020408163f;
        Sample& s = samples_[next++];
        s.position = Cubic(cp, t);
        // The derivative of the position cubic. Its length varies along the curve, so PushAt
        // normalises it for the axial push.
        s.tangent = cp[0] * (3.0f * t * t) + cp[1] * (2.0f * t) + cp[2];
        s.strengths = Cubic(cs, t);
        s.radius = Cubic(cr, t);
      }
    }
  }

  // Tries every sample, so the cost grows with points times particles. The axial and attraction
  // parts keep their strength at any distance; only the vortex part fades, from strength 1 to 0.5
  // at distance 1 and 0.25 at distance 3.
  Vector PushAt(const Vector& at) const {
    size_t best = 0;
    float nearest = 1e9f;
    for (size_t i = 0; i < samples_.size(); ++i) {
      const float d = (samples_[i].position - at).Modulo();
      if (d < nearest) {
        nearest = d;
        best = i;
      }
    }
    const Sample& s = samples_[best];
    const Vector u = Normaliza(s.tangent);
    // Points from the particle to the curve, so a negative attraction pushes it away.
    const Vector r = Normaliza(s.position - at);
    return u * s.strengths.x + r * s.strengths.y +
           Normaliza(CrossProduct(s.tangent, r)) * (s.strengths.z / (nearest + 1.0f));
  }

  std::vector<std::unique_ptr<SplinePoint>> points_;
  std::vector<Sample> samples_;
};

DaemonDescriptor<SplineDaemon> spline_descriptor(
    18, "Spline", "This will add a force according to the spline path", 1, spline_block,
    {{kItemAffectChoice, "Affect", PIT_CHOICE, AffectList()},
     {kItemSubobject, "SUBOBJECT", PIT_SUBOBJECT},
     {kItemInsert, "Insert CP", PIT_BUTTON},
     {kItemDelete, "Delete CP", PIT_BUTTON},
     {kItemIndex, "* CP index", PIT_INT, nullptr, 0.0f, 2147483648.0f, 1.0f},
     {kItemAxial, "* CP axial", PIT_FLOAT},
     {kItemRadial, "* CP radial", PIT_FLOAT},
     {kItemVortex, "* CP vortex", PIT_FLOAT},
     {kItemRadius, "* CP radius", PIT_FLOAT, nullptr, 0.0f},
     {kItemLink, "* CP link", PIT_PICKER}});

}  // namespace

// The descriptor is defined after the class, whose constructor reaches it through this function.
Descriptor& SplineDescriptor() { return spline_descriptor; }

}  // namespace cv::daemons
