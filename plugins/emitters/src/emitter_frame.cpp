// The shared part of the emitter classes.

#include "emitter_frame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "fluid/particle_files.h"
#include "objects/body.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "fluid/sim_globals.h"
#include "host/host.h"

namespace cv::emitters {

// Backs the emitter classes with shared machinery: it fills in a class descriptor and its
// parameter block, decides at each simulation step how much a shape emitter releases, and supplies
// bounded counts, velocities, pick handling, drawing and file names. In a step, ShapeEmitter::Crea
// checks the period, the speed and the fluid's room, then hands the particle making to the class's
// EmitRandom or EmitLayer. The fluid holds the shared state: its spacing sets periods and point
// counts, and its maximum bounds the loops.
EmitterDescriptor::EmitterDescriptor(int32_t id, const char* class_name, const char* text, ParamBlock* block,
                                     const ItemDef* items, int item_count, ParamCallback callback,
                                     Factory factory)
    : factory_(factory) {
  category = NT_EMITTER;
  class_id = id;
  reserved = 0;
  std::snprintf(date, sizeof date, "%s", "Dec  2 2003");
  version = 1;
  std::snprintf(name, sizeof name, "%s", class_name);
  std::snprintf(author, sizeof author, "%s", "Brevant");
  std::snprintf(description, sizeof description, "%s", text);
  for (int i = 0; i < item_count; ++i) {
    const ItemDef& item = items[i];
    // A choice item is registered with its entry list instead of a range and a step.
    if (item.type == PIT_CHOICE)
      block->AddItem(item.id, item.label, item.type, item.list);
    else
      block->AddItem(item.id, item.label, item.type, item.min, item.max, item.step);
  }
  dialog_id = 0;
  dialog_proc = nullptr;
  param_block = block;
  block->topic = std::string("Emitter: ") + class_name;
  param_callback = callback;
  panel = nullptr;
}

void ReportMaximumReached() { CVMessageBox("Maximum number of particles reached", "Corvane", kIconWarning); }

Axes WorldAxes(const Nodo& node) {
  Axes a;
  a.x = TransformaEje(node.matrix, Vector(1.0f, 0.0f, 0.0f));
  a.z = TransformaEje(node.matrix, Vector(0.0f, 0.0f, 1.0f));
  a.direction = a.z ^ a.x;
  return a;
}

// Each draw has its own statement because C++ leaves the evaluation order inside one expression
// open. The order decides which random number lands on which axis, so changing it changes the
// result for the same seed.
Vector VelocityTerms(const Axes& axes, float vRandom, float hRandom, DrawOrder order) {
  float rd = 0.0f, rx = 0.0f, rz = 0.0f;
  if (order == DrawOrder::ZXD) {
    rz = RandomSigned();
    rx = RandomSigned();
    rd = RandomSigned();
  } else {
    rd = RandomSigned();
    rz = RandomSigned();
    rx = RandomSigned();
  }
  return axes.direction * (vRandom * rd) + axes.x * (hRandom * rx) + axes.z * (hRandom * rz);
}

void SaveAnimation(void* member) {
  if (ANIFloat* a = FindANI(member)) a->Save();
}

void LoadAnimation(void* member) {
  if (ANIFloat* a = FindANI(member)) a->Load();
}

void CopyAnimation(void* to, void* from) {
  ANIFloat* destination = FindANI(to);
  ANIFloat* source = FindANI(from);
  // Nothing is copied unless both members have a record; a destination's own curve stays when the
  // source has none.
  if (destination && source) destination->Copy(source);
}

void ShapeEmitter::Crea() {
  // An animated speed reaches these classes' period here.
  if (ClampsSpeed()) {
    if (Speed < 0.0f) Speed = 0.0f;
    UpdatePeriod();
  }
  if (fluid->type == DUMBO && period > 0.0f && Speed > 0.0f && HasRoom(*fluid)) {
    // emit_time carries the fraction of a particle left over from the
    // previous steps.
    if (emit_time >= 1.0f) emit_time -= std::floor(emit_time);
    // With 0.3 carried over and 2.5 particles due this step, emit_time becomes 2.8 and two are
    // drawn; the next step starts from 0.8.
    emit_time += static_cast<float>(static_cast<double>(inct) * RandomRate());
    const int draws = RandomDraws(*fluid, emit_time);
    for (int i = 0; i < draws && HasRoom(*fluid); ++i) EmitRandom();
    fluid->period_accum = 0.0f;
    return;
  }
  // At time 0 the first layer goes out without waiting for a full period. With spacing 0.1 and
  // speed 2 the period is 0.05, the time a layer needs to move one spacing away.
  if (period > 0.0f && Speed > 0.0f && HasRoom(*fluid) && (fluid->period_accum >= period || tbuzz == 0.0f)) {
    fluid->period_accum = 0.0f;
    EmitLayer();
  }
}

void ShapeEmitter::RefillAtTimeZero(bool filling) {
  // A scene being read brings the fill it was saved with: a new one would
  // draw other random velocities than the session had. A file that holds
  // no particles is filled as it is read.
  if (!filling || tbuzz != 0.0f || (loading_workspace && fluid->count > 0)) return;
  // Emptying first makes a repeated fill replace the earlier one instead of adding to it.
  fluid->RemoveALLParticles();
  Fill();
}

void BeginLocalDrawing(Creador& emitter, GLView* view) {
  // The qualified call bypasses virtual dispatch, so a class's own Display can call this without
  // recursing. The matrix pushed below stays until EndLocalDrawing pops it.
  emitter.Creador::Display(view);
  Pen& pen = CurrentPen();
  pen.PushMatrix();
  pen.MultMatrix(emitter.matrix.e);
}

void EndLocalDrawing() { CurrentPen().PopMatrix(); }

Body* AsObject(Nodo* node) { return node && (node->type & NT_OBJECT) ? static_cast<Body*>(node) : nullptr; }

// Picks run on the views' threads holding the scene for reading: the
// object's own mode is neither borrowed nor changed.
int ObjectSubSize(Body* object, int subsel_mode) { return object ? object->SubSizeIn(subsel_mode) : 0; }

void DisplayObjectSel(Body* object, int subsel_mode, GLView* view) {
  if (object) object->DisplaySelIn(view, subsel_mode);
}

std::vector<int32_t> PickedOrAll(const Nodo& node, int count) {
  std::vector<int32_t> out;
  // The test is on the picks, not on what survives the range check: picks 7 and 9 with a count of
  // 5 give an empty list, not all five indices.
  if (node.subsel_count > 0 && node.subsel) {
    out.reserve(node.subsel_count);
    ForEachPicked(node, count, [&out](int32_t i) { out.push_back(i); });
  } else {
    // A negative count would turn into a huge unsigned size in reserve.
    out.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i) out.push_back(i);
  }
  return out;
}

namespace {
const Vector kPickColour(0.8f, 0.8f, 0.0f);
}  // namespace

void DrawPickedFaces(const Nodo& emitter, const Body& object) {
  Pen& pen = CurrentPen();
  pen.Color(kPickColour);
  pen.Begin(PenShape::Triangles);
  ForEachPicked(emitter, object.nf, [&](int32_t f) {
    const Face& face = object.faces[f];
    // A face lacking a corner is dropped whole, since the pen takes vertices in threes.
    if (!face.v[0] || !face.v[1] || !face.v[2]) return;
    for (const Vertex* v : face.v) pen.Vertex(v->world);
  });
  pen.End();
}

void DrawPickedVertices(const Nodo& emitter, const Body& object) {
  Pen& pen = CurrentPen();
  pen.Color(kPickColour);
  pen.PointSize(4.0f);
  pen.Begin(PenShape::Points);
  ForEachPicked(emitter, object.nv, [&](int32_t v) { pen.Vertex(object.vertices[v].world); });
  pen.End();
  pen.PointSize(1.0f);
}

std::string ProjectFile(const char* folder, const char* name, const char* ext) {
  return std::string(scene_dir) + "/" + folder + "/" + SafeFileComponent(name) + ext;
}

int CountFiles(const char* prefix, const char* suffix) {
  namespace fs = std::filesystem;
  // A prefix "out/fire_" splits into the folder "out" and the stem "fire_"; a bare "fire_" is
  // looked for in the current directory.
  const fs::path whole(prefix ? prefix : "");
  const std::string stem = whole.filename().string();
  const fs::path folder = whole.has_parent_path() ? whole.parent_path() : fs::path(".");
  const std::string tail(suffix ? suffix : "");
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  int count = 0;
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    // The length test keeps the stem and the tail from sharing characters and the subtraction
    // below from wrapping: stem "ab" with tail "b" does not match the name "ab".
    if (name.size() >= stem.size() + tail.size() && name.compare(0, stem.size(), stem) == 0 &&
        name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      ++count;
  }
  return count;
}

bool CopyWithoutTail(char (&member)[256], const char* path, size_t drop) {
  const size_t length = path ? std::strlen(path) : 0;
  // "run0001.bin" with a drop of 8 keeps "run".
  const size_t keep = length > drop ? length - drop : 0;
  if (!PathFits(std::string(path ? path : "", keep).c_str(), sizeof member)) return false;
  if (keep) std::memcpy(member, path, keep);
  member[keep] = '\0';
  return true;
}

// The result points into the given text, which must not be null and must outlive it. A path ending
// in a slash gives an empty string.
const char* FileNamePart(const char* path) {
  const char* part = path;
  for (const char* c = path; *c; ++c)
    if (*c == '/' || *c == '\\') part = c + 1;
  return part;
}

// Entry i of ids belongs to entry i of members, so both arrays need at least count entries.
void ShapeEmitter::BindItems(ParamBlock& block, const int* ids, void* const* members, int count) {
  Creador::SetParameterBlock();
  for (int i = 0; i < count; ++i) block.SetItem(ids[i], members[i], true);
}

int BoundedSteps(const Fluido& fluid, double steps) {
  if (!(steps > 0.0)) return 0;  // also NaN
  // The limit is applied while the value is still a double, because converting one beyond int's
  // range is undefined. With a maximum of 1000, 3.9 gives 3 and 1e12 gives 1000.
  return static_cast<int>(std::min(steps, static_cast<double>(std::max(0, fluid.max_particles))));
}

Span SpanOf(const Fluido& fluid, double steps) {
  if (!(steps >= 1.0)) return {};  // also NaN
  // A finite number of points, however tiny the spacing.
  const double span = std::floor(std::min(steps, 1e15));
  // For 5000.7 steps and a maximum of 1000 the span is 5000 and the count 1000: the points keep
  // their close spacing and the row stops early.
  return {span, BoundedSteps(fluid, span)};
}

int RandomDraws(const Fluido& fluid, float emit_time) {
  if (!(emit_time >= 1.0f)) return 0;
  // Room is never negative, even when the fluid holds more than its maximum; 3.7 carried with room
  // for 2 gives 2.
  const double room = std::max(0, fluid.max_particles - fluid.count);
  return static_cast<int>(std::min(std::floor(static_cast<double>(emit_time)), room));
}

}  // namespace cv::emitters

void EmitAlongSegment(Fluido* fluid, Vector a, Vector b, Vector direction, float speed, float vRandom,
                      float hRandom, bool skipFirst) {
  const Vector span = b - a;
  // A segment of length 1 with spacing 0.25 gets 4 points, at 0, 1/3, 2/3 and 1, so the gaps come
  // out a little wider than the spacing. A segment shorter than the spacing gets none.
  const cv::emitters::Span n = cv::emitters::SpanOf(*fluid, span.Modulo() / static_cast<double>(fluid->spacing));
  for (int i = skipFirst ? 1 : 0; i < n.count && cv::emitters::HasRoom(*fluid); ++i) {
    const Vector position = a + span * n.Fraction(i);
    Vector velocity = direction * (speed + RandomSigned() * vRandom);
    // This scatter runs along the world axes, whatever the direction.
    velocity.x += RandomSigned() * hRandom;
    velocity.y += RandomSigned() * hRandom;
    velocity.z += RandomSigned() * hRandom;
    fluid->CreaParticula(position, velocity);
  }
}
