#pragma once
// What every emitter class of the plug-in shares: the class descriptor, the
// stream and animation helpers, the emission period and step, the velocity
// terms and the row emitter.

#include <cstdint>
#include <cstddef>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"
#include "scene/pen.h"
#include "fluid/fluido.h"
#include "scene/anifloat.h"
#include "scene/record_io.h"
#include "scene/paramblock.h"
#include "scene/plugin_api.h"

class Body;
class GLView;

namespace cv::emitters {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kFloatMax = 3.4028235e38f;

// While a scene file that stores the nodes' matrices is read, an emitter
// stands where its stored matrix puts it, as it stood when saved: a run
// leaves the matrix of the last step's time (an animated or parented
// emitter moved inside the step), which its transform at the frame does not
// give back, and a scene read and saved again would differ from the saved
// one until the next step placed the emitter anew.
inline bool KeepsStoredMatrix() { return loading_workspace && workspace_version >= 60; }

// Registration of one parameter item of a class.
struct ItemDef {
  int32_t id;
  const char* label;
  int32_t type;
  float min, max, step;
  ItemList* list = nullptr;  // the entries of a choice item
};
constexpr ItemDef ChoiceItem(int32_t id, const char* label, ItemList* list) {
  return {id, label, PIT_CHOICE, 0.0f, 0.0f, 0.0f, list};
}
// Pickers, buttons, checks and whole numbers of the full float range.
constexpr ItemDef PlainItem(int32_t id, const char* label, int32_t type) {
  return {id, label, type, -kFloatMax, kFloatMax, 0.1f};
}
constexpr ItemDef FloatItem(int32_t id, const char* label) { return {id, label, PIT_FLOAT, 0.0f, kFloatMax, 0.05f}; }
constexpr ItemDef CheckItem(int32_t id, const char* label) { return {id, label, PIT_BOOL, -kFloatMax, kFloatMax, 0.1f}; }

// The descriptor of one class: its factory, its texts, its block and callback.
class EmitterDescriptor : public Descriptor {
 public:
  using Factory = Nodo* (*)();
  EmitterDescriptor(int32_t id, const char* class_name, const char* text, ParamBlock* block, const ItemDef* items,
                    int item_count, ParamCallback callback, Factory factory);
  void* Create() override { return factory_(); }

 private:
  Factory factory_;
};

// Allocates and constructs one instance; null when the allocation fails.
template <class T>
Nodo* MakeEmitter() {
  return static_cast<Nodo*>(new (std::nothrow) T);
}

// A class's change callback: the node's own Change handles the item.
template <class T>
bool ClassCallback(int id, void* value, Nodo* node) {
  return node ? static_cast<T*>(node)->Change(id, value) : true;
}

// The duplicate command: a new instance takes the members the class copies
// (its CopyMembersTo), then the node and fluid settings.
template <class T>
Nodo* CloneOf(T& source) {
  T* copy = new (std::nothrow) T;
  if (!copy) return nullptr;
  source.CopyMembersTo(*copy);
  source.BaseCopy(copy, &source);
  return copy;
}

// The emission period: the fluid's particle spacing divided by the speed, 0
// while the speed is 0.
inline float PeriodFor(const Fluido& fluid, float speed) { return speed != 0.0f ? fluid.spacing / speed : 0.0f; }

inline bool HasRoom(const Fluido& fluid) { return fluid.count < fluid.max_particles; }

// A count of repeats (layers of a column, rings of a disc) worked out as a
// length over the fluid's spacing, truncated, never above the fluid's maximum
// number of particles: a spacing read from a file, or a huge resolution, may
// ask for more than an int holds or than could ever be emitted. The maximum,
// not the room left: a time-0 fill empties the fluid before it emits, and
// what it emits must not depend on what it held before. A count that is no
// number gives 0.
int BoundedSteps(const Fluido& fluid, double steps);
// The same, rounded to the nearest count.
inline int BoundedRound(const Fluido& fluid, double steps) { return BoundedSteps(fluid, steps + 0.5); }

// The points of a row, a ring or a grid axis: `span` of them, sized from the
// geometry alone, place them (they keep the fluid's spacing however many of
// them fit); `count` is how many of them the loops visit, never above the
// fluid's maximum number of particles: the points past it are dropped from the
// row's end, and no loop runs longer than what could ever be emitted.
struct Span {
  double span = 0.0;
  int count = 0;
  // Fraction i / (span - 1) along the row; a single point sits at the start.
  float Fraction(int i) const { return span > 1.0 ? static_cast<float>(i) / Divisor() : 0.0f; }
  // span - 1, or 1 for fewer than two points.
  float Divisor() const { return span > 1.0 ? static_cast<float>(span - 1.0) : 1.0f; }
  // The span as a float divisor (the points of a closed ring).
  float Points() const { return static_cast<float>(span); }
};
// Truncated; a length that is no number gives no points.
Span SpanOf(const Fluido& fluid, double steps);
// Rounded to the nearest count.
inline Span SpanRoundOf(const Fluido& fluid, double steps) { return SpanOf(fluid, steps + 0.5); }

// The whole particles carried in `emit_time` (fluid type 5 and the random
// samplers), no more than the fluid has room for.
int RandomDraws(const Fluido& fluid, float emit_time);

// A time-0 fill met the fluid's maximum.
void ReportMaximumReached();

// The node's world axes, rotation only, and the emission direction (local -Y).
struct Axes {
  Vector x, z, direction;
};
Axes WorldAxes(const Nodo& node);

// The order in which the three random draws of the velocity terms are made.
enum class DrawOrder { ZXD, DZX };
// direction * vRandom * r + axis X * hRandom * r + axis Z * hRandom * r.
Vector VelocityTerms(const Axes& axes, float vRandom, float hRandom, DrawOrder order = DrawOrder::ZXD);

// Fractions i / (n - 1) of a row of n points; a single point sits at the start.
inline float RowFraction(int i, int n) { return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f; }
// The divisor of a grid of n points: n - 1, or 1 for fewer than two points.
inline float GridDivisor(int n) { return n > 1 ? static_cast<float>(n - 1) : 1.0f; }

// ---- stream helpers (inside the scene file corvane has open) ----
using cv::GetVector;
using cv::PutVector;
// A yes/no member held in a 32-bit int.
inline void GetFlag32(int32_t& flag) {
  int32_t v = flag;
  if (GetI32(v)) flag = v != 0 ? 1 : 0;
}
inline void GetFlag8(uint8_t& flag) {
  uint8_t v = flag;
  if (GetU8(v)) flag = v != 0 ? 1 : 0;
}
// Reserved words: written 0, skipped on reading.
inline void PutReserved(int count) {
  for (int i = 0; i < count; ++i) PutI32(0);
}
inline void SkipReserved(int count) {
  int32_t ignored = 0;
  for (int i = 0; i < count; ++i) GetI32(ignored);
}

// ---- objects ----
// The node as an object, null when it is none (a name in a scene file may
// name a node of another type).
Body* AsObject(Nodo* node);
// The index list to walk: the picked indices when there are any, else every
// index below `count`. Picked indices at or above `count` (a sub-selection
// read from a file, or one picked before the geometry changed) are left out.
std::vector<int32_t> PickedOrAll(const Nodo& node, int count);
// Calls visit(index) for each picked index below `count`, in picking order.
template <class Visit>
void ForEachPicked(const Nodo& node, int count, Visit&& visit) {
  if (!node.subsel) return;
  for (int i = 0; i < node.subsel_count; ++i)
    if (node.subsel[i] >= 0 && node.subsel[i] < count) visit(node.subsel[i]);
}
// The highlight of what the emitter has picked on its object, in the pick
// colour (0.8, 0.8, 0) left current: the picked faces filled, or the picked
// vertices as 4-pixel points (the point size goes back to 1). Only what is
// picked is drawn: nothing when nothing is.
void DrawPickedFaces(const Nodo& emitter, const Body& object);
void DrawPickedVertices(const Nodo& emitter, const Body& object);
// Faces or vertices picked on an object through an emitter: the object counts
// and draws them in the emitter's sub-object mode.
int ObjectSubSize(Body* object, int subsel_mode);
void DisplayObjectSel(Body* object, int subsel_mode, GLView* view);

// ---- files ----
// "<project>/<folder>/<name><ext>": a per-node output file inside the
// project folder, the node name made safe as one file-name component.
std::string ProjectFile(const char* folder, const char* name, const char* ext);
// How many files in the prefix's folder have names that begin with the
// prefix's file name part and end with `suffix` (the "<prefix>*<suffix>"
// search); 0 when the folder cannot be read.
int CountFiles(const char* prefix, const char* suffix);
// A 256-byte path member takes `path` without its last `drop` characters
// (empty when the path is not longer than that).
// A path whose kept part does not fit is refused with a message (false) and
// the member left as it was.
bool CopyWithoutTail(char (&member)[256], const char* path, size_t drop);
// The text after the last slash or backslash.
const char* FileNamePart(const char* path);

// Display under the node's world matrix after the base display.
void BeginLocalDrawing(Creador& emitter, GLView* view);
void EndLocalDrawing();

// The animation record of a member, when the member has one.
void SaveAnimation(void* member);
void LoadAnimation(void* member);
void CopyAnimation(void* to, void* from);

// Callback values: 4 bytes for numbers, one byte for a check.
inline float FloatValue(const void* value) { return *static_cast<const float*>(value); }
inline uint8_t CheckValue(const void* value) { return *static_cast<const uint8_t*>(value) != 0 ? 1 : 0; }

// ---- the shape emitters' common part ----
class ShapeEmitter : public Creador {
 public:
  // Emission step, once per simulation step.
  void Crea() override;
  Vector DameCentro() override { return position; }
  // The period limits the host's time step. A negative speed (an animation
  // curve below 0) leaves a negative period, which emits nothing and must
  // not reach the host as a step limit: it reports no limit instead.
  float DameTiempoMaximo() override { return period > 0.0f && Speed > 0.0f ? period : 0.0f; }
  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_SPACING) UpdatePeriod();
  }

  // Every shape emits one layer per period; 0 means no continuous emission.
  float period = 0.0f;
  float Speed = 2.0f;

 protected:
  // Classes whose step first clamps a negative speed.
  virtual bool ClampsSpeed() const { return false; }
  // Particles per second of the random sampler (fluid type 5).
  virtual double RandomRate() const { return fluid->resolution; }
  // One random draw (fluid type 5).
  virtual void EmitRandom() = 0;
  // One whole layer (every other fluid type).
  virtual void EmitLayer() = 0;
  // The period from the current speed.
  void UpdatePeriod() { period = PeriodFor(*fluid, Speed); }
  // Rebuilds the world matrix unless a parent link places the node.
  void FollowTransform() {
    if (!link && !KeepsStoredMatrix()) UpdateStaticMatrix();
  }
  // The time-0 fill of the classes that have one.
  virtual void Fill() {}
  // While no time has been stepped a filling emitter is filled anew.
  void RefillAtTimeZero(bool filling);

  // Display under the world matrix after the base display.
  void BeginLocalDrawing(GLView* view) { emitters::BeginLocalDrawing(*this, view); }
  void EndLocalDrawing() { emitters::EndLocalDrawing(); }

  // The base pages, then the class's items bound to their members in the
  // given order, all enabled.
  void BindItems(ParamBlock& block, const int* ids, void* const* members, int count);
};

}  // namespace cv::emitters

// Emits a row of evenly spaced particles from a to b (both included), with
// velocity direction * (speed + vRandom * r) plus hRandom * r on each
// component; skipFirst leaves out the particle at a. A full fluid ends the
// row silently.
void EmitAlongSegment(Fluido* fluid, Vector a, Vector b, Vector direction, float speed, float vRandom,
                      float hRandom, bool skipFirst);
