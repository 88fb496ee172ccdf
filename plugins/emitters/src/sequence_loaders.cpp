// The particle sequence loaders: the Binary Loader plays one sequence of
// binary particle files into its fluid (with optional in-between frames that
// it can write out as a new sequence), the N-Binary Loader plays up to 20
// sequences of one length together. Loaded particles stay put, carried only
// by the transform the user gave the node, until the release frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "fluid/fluid_stream.h"
#include "fluid/run_control.h"
#include "meshing/mesh_file_names.h"
#include "platform/paths.h"
#include "scene/output_files.h"
#include "scene/paramblock.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace cv::emitters {
namespace {

enum LoaderItem : int {
  kSequence = 103,
  kFileCount = 104,
  kOutput = 121,
  kSubdivisions = 122,
  kMode = 149,
  kReverse = 150,
  kRelease = 151,
  kResetXform = 153,
  kLoadSequence = 157,
  kRemoveSequence = 158,
  kLoadParticles = 586,
  kFrameOffset = 1018,
};

enum PlayMode : int32_t { kNormal = 0, kHold = 1, kLoop = 2, kPingPong = 3 };

// After a loader's record, in a chunk of its own: what the loader holds
// (the index its particles came from, the transform they were placed with,
// and the particles themselves, whole). A file written before has none, and
// the current frame's files are loaded again as the scene is set up.
constexpr unsigned kHeldChunk = 0xFABADAF3u;

// The file kind of binary particle files in the file dialogs.
constexpr char kBinaryFileKind = 11;
// A picked sequence file loses its five digits and ".bin"; an output file
// its ".bin".
constexpr size_t kSequenceTail = 9;
constexpr size_t kOutputTail = 4;
constexpr int kSlots = 20;

ItemList mode_list[] = {{"Normal", kNormal}, {"Hold", kHold}, {"Loop", kLoop}, {"PingPong", kPingPong}, {"", 0}};

std::string SequenceFile(const char* prefix, int index) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d.bin", index);
  return std::string(prefix ? prefix : "") + number;
}

bool BatchPlayback() { return (rflags & 1) && (rflags & 8); }

// Offsets and counts come from scene files: frame arithmetic on them is done
// wide and brought back into range, never left to overflow.
int Narrow(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// What both loaders share: play mode, offset, release, the accumulated
// transform and how a loaded fluid is placed.
class SequenceLoader : public Creador {
 public:
  SequenceLoader() { flags = CAP_OWN_INTEGRATION | CAP_NO_STEP_LIMIT; }

  // The node keeps the transform it is given as xform, which carries every
  // later load along.
  bool Move(Vector d) override {
    const Matrix before = matrix;
    return Accumulate(before, Creador::Move(d));
  }
  bool Rotate(Vector axis, float angle) override {
    const Matrix before = matrix;
    return Accumulate(before, Creador::Rotate(axis, angle));
  }
  bool Rotate(Vector d) override {
    const Matrix before = matrix;
    return Accumulate(before, Creador::Rotate(d));
  }
  bool Scale(Vector d) override {
    const Matrix before = matrix;
    return Accumulate(before, Creador::Scale(d));
  }

  void CalculaDependientes() override {
    if (!link && !KeepsStoredMatrix()) UpdateStaticMatrix();
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(*this, view);
    DrawSegment(Vector(-0.1f, 0.0f, 0.0f), Vector(0.1f, 0.0f, 0.0f));
    DrawSegment(Vector(0.0f, 0.0f, -0.1f), Vector(0.0f, 0.0f, 0.1f));
    DrawSegment(Vector(0.0f, -0.1f, 0.0f), Vector(0.0f, 0.1f, 0.0f));
    EndLocalDrawing();
  }

  // Before the release frame the particles are held where they were loaded
  // and replaced when the frame changes, or when the accumulated transform
  // moved since they were placed (an animated node moves it at every step):
  // the held particles then sit where the transform a scene file stores puts
  // them, however many steps or loads came between, so a run going on and a
  // run of the scene saved at that moment place them alike.
  void Crea() override {
    if (ReleaseFrame() >= 0 && frame >= ReleaseFrame()) {
      flags &= ~static_cast<uint32_t>(CAP_OWN_INTEGRATION | CAP_NO_STEP_LIMIT);
      return;
    }
    flags |= CAP_OWN_INTEGRATION | CAP_NO_STEP_LIMIT;
    if (!HasSequence()) return;
    const int k = CurrentIndex();
    if (k == last_loaded && std::memcmp(xform.e, placed_with.e, sizeof xform.e) == 0) {
      TakeHeldFileNumbers();
      return;
    }
    LoadFor(k);
  }

  // The file index that frame-relative index k plays.
  int FileIndex(int k) const {
    const int64_t n = file_count;
    int64_t i = k;
    // Without files to wrap over, the index stays as it is (no such file).
    if (mode == kLoop && n > 0) {
      i %= n;
    } else if (mode == kPingPong && n >= 2) {
      i %= 2 * n - 2;
      if (i >= n) i = 2 * n - i - 2;
    }
    if (reverse) i = n - i - 1;
    return Narrow(i);
  }

  int32_t mode = kNormal;
  uint8_t reverse = 0;
  int32_t frame_offset = 0;
  int32_t file_count = 0;
  // The index of the files the fluid holds (or, for a missing file, was
  // asked to hold), whoever loaded them: a step, a rewind, a frame shown, a
  // change on the page or the scene being read. A step loads only another
  // index. Each load places the node anew from the accumulated transform,
  // and the animation's moves after it accumulate into that transform: a
  // run must load exactly where a run of the saved scene loads, or the two
  // part in the last bits of the transform.
  int32_t last_loaded = -1;
  float particle_distance = 0.0f;
  float estimated_spacing = 0.0f;
  Matrix xform;
  // The accumulated transform the held particles were placed with.
  Matrix placed_with;
  // A scene read loads the current file but keeps the smoothing length,
  // spacing and resolution its record stored; the file's own wait here for
  // the run's first step.
  bool file_numbers_waiting = false;
  float waiting_h = 0.0f, waiting_spacing = 0.0f;
  double waiting_resolution = 0.0;
  // The scene being read gave back the particles held when it was saved.
  bool held_from_scene = false;

 protected:
  virtual int ReleaseFrame() const = 0;
  virtual bool HasSequence() const = 0;
  virtual void LoadFor(int k) = 0;

  int CurrentIndex() const { return Narrow(static_cast<int64_t>(frame) - frame_offset); }

  // A reset made the fluid anew, empty: whatever index it held is gone, and
  // the step's own logic loads the current file again.
  void ReloadAfterReset() {
    last_loaded = -1;
    Crea();
  }

  // After a change of the play order: the current frame's file, or no
  // particles when the order names no file.
  void ShowOrderedFile() {
    if (!HasSequence()) return;
    fluid->RemoveALLParticles();
    LoadFor(CurrentIndex());
    ForceGLView();
  }

  // A file brings its particles with the channels it was written with; the
  // channels that the scene's nodes keep on this fluid (a Magic daemon's
  // targets) stay, so that those nodes go on acting on the loaded particles
  // and a scene read back holds what the session held.
  // The fluid's pressure, speed and temperature ranges stay its own too: a
  // step measures them from the particles it holds, and an empty fluid keeps
  // what it had. The ranges in a file's header are those of the fluid that
  // wrote it; taken at a load, an empty file (or the frames of a sequence
  // that hold no particles) would carry them on into this fluid's own files,
  // and whether a run loaded at its first step (the session going on after a
  // run) or not (the saved scene read, which keeps the ranges it stored)
  // would decide what those files hold.
  bool LoadKeepingChannels(Fluido& f, const char* path) {
    const std::vector<DataChannel> before = f.channels;
    float* const ranges[9] = {&f.pressure_min, &f.pressure_max, &f.pressure_reserved,
                              &f.speed_min,    &f.speed_max,    &f.speed_reserved,
                              &f.temp_min,     &f.temp_max,     &f.temp_reserved};
    float kept[9];
    for (int i = 0; i < 9; ++i) kept[i] = *ranges[i];
    const bool loaded = f.LoadBinOrval(path);
    for (int i = 0; i < 9; ++i) *ranges[i] = kept[i];
    if (!loaded) return false;
    // Another node's channel, not the fluid's own spring list.
    for (const DataChannel& c : before)
      if (c.owner && c.owner != this && f.FindData(c.owner, c.kind) < 0) f.AllocData(c.size, c.owner, c.kind);
    return true;
  }

  // A missing file empties the fluid in Normal mode only.
  bool Missing(const std::string& name) {
    if (FileCheck(name.c_str())) return false;
    if (mode == kNormal) fluid->RemoveALLParticles();
    return true;
  }

  // Spacing estimate of a file that carries no smoothing length: the
  // particles' box volume (or the largest face of a flat box) over their
  // count.
  void EstimateSpacing() {
    fluid->CalculaPartiBBox();
    const Vector e = fluid->box_max - fluid->box_min;
    double v = std::fabs(static_cast<double>(e.x) * e.y * e.z);
    if (v == 0.0) {
      const double faces[3] = {std::fabs(static_cast<double>(e.y) * e.x), std::fabs(static_cast<double>(e.z) * e.x),
                               std::fabs(static_cast<double>(e.z) * e.y)};
      for (double f : faces)
        if (f != 0.0) {
          v = f;
          break;
        }
    }
    if (v == 0.0 || fluid->count == 0) return;
    estimated_spacing = static_cast<float>(1.0 / std::pow(fluid->count / v, 0.3333333));
    if (particle_distance == 0.0f) particle_distance = estimated_spacing;
  }

  // Particles per unit volume of a smoothing length; a file without one
  // takes the estimated spacing, and the resolution is kept when neither is
  // known.
  static double ResolutionOf(float h) { return h > 0.0f ? 1.0 / (static_cast<double>(h) * h * h) : 0.0; }

  // The node takes xform on top of its own transform; the particles take it.
  void PlaceLoaded() {
    placed_with = xform;
    UpdateStaticMatrix();
    matrix = xform * matrix;
    world = matrix;
    // Its position where the matrix puts its pivot, as the next composition
    // of its values takes it: read as the matrix's origin, a loader with a
    // pivot walked off by its turned pivot at every load.
    position = matrix * pivot;
    rotation = cv::EulerWithoutScale(matrix);
    scale = matrix.GetScale();
    MovePositions(*fluid);
  }

  void MovePositions(Fluido& f) const {
    for (Particula* p = f.First(); p; p = p->next) p->position = xform * p->position;
  }

  // A sequence's prefix (played or written) as the scene file stores it:
  // relative to the project when it lies in it, as the objects' files are.
  // Its folder is taken without links, as the project's is, also when no
  // file of the sequence exists yet.
  static std::string StoredPrefix(const char* prefix) {
    if (!prefix[0]) return {};
    std::string path = prefix;
    const size_t slash = path.rfind('/');
    char full[4096];
    if (path[0] == '/' && slash != std::string::npos && slash > 0 &&
        realpath(path.substr(0, slash).c_str(), full))
      path = std::string(full) + path.substr(slash);
    const std::string stored = cv::StoredScenePath(SequenceFile(path.c_str(), 0).c_str());
    return stored.substr(0, stored.size() - kSequenceTail);
  }

  // The prefix a scene read names, found as the objects' files are: in the
  // project (a relative prefix), else beside the objects. False when no file
  // of the sequence is there: the log says so, and the scene does not count
  // as read whole (a batch run would play nothing).
  bool FindSequence(char (&prefix)[256]) {
    if (!prefix[0]) return true;
    const std::string first = SequenceFile(prefix, 0);
    const std::string found = cv::FindSceneFile(first.c_str());
    const std::string named = found.empty() ? cv::LocateSceneFile(first.c_str()) : found;
    const std::string at = named.substr(0, named.size() - kSequenceTail);
    if (PathFits(at.c_str(), sizeof prefix)) std::snprintf(prefix, sizeof prefix, "%s", at.c_str());
    if (!found.empty() || CountFiles(prefix, ".bin") > 0) return true;
    const std::string text = std::string(name) + ": its particle sequence cannot be found: " + prefix + "*.bin";
    cv::NoteWorkspaceFault(text.c_str());
    return false;
  }

  // A scene being read: the current frame's files give the particles back
  // (the scene file does not hold them), while the fluid's numbers stay as
  // its record has them. A run sets the smoothing length and the colour
  // ranges after a file is loaded, and the session saved those; taking the
  // file's made a scene read and saved again differ from the saved one.
  void ReloadForScene() {
    const float h = fluid->h, spacing = fluid->spacing;
    const double resolution = fluid->resolution;
    float* const ranges[9] = {&fluid->pressure_min, &fluid->pressure_max, &fluid->pressure_reserved,
                              &fluid->speed_min,    &fluid->speed_max,    &fluid->speed_reserved,
                              &fluid->temp_min,     &fluid->temp_max,     &fluid->temp_reserved};
    float kept[9];
    for (int i = 0; i < 9; ++i) kept[i] = *ranges[i];
    LoadFor(CurrentIndex());
    waiting_h = fluid->h;
    waiting_spacing = fluid->spacing;
    waiting_resolution = fluid->resolution;
    file_numbers_waiting = true;
    fluid->h = h;
    fluid->spacing = spacing;
    fluid->SetResolution(resolution);
    for (int i = 0; i < 9; ++i) *ranges[i] = kept[i];
  }

  // The run's first step after a scene read holds the file the reading
  // loaded, with the numbers the record stored: it takes the file's, as a
  // load at that step (the session going on from the saved moment) takes
  // them. Otherwise a file that leaves the fluid empty (no step measures an
  // empty fluid) or a sequence whose files differ in smoothing length would
  // write other files in the session and in the batch run of its scene.
  void TakeHeldFileNumbers() {
    if (!file_numbers_waiting) return;
    file_numbers_waiting = false;
    fluid->h = waiting_h;
    fluid->spacing = waiting_spacing;
    fluid->SetResolution(waiting_resolution);
  }

  void SaveHead() {
    PutI32(frame_offset);
    PutI32(file_count);
    PutF32(particle_distance);
    PutF32(estimated_spacing);
  }

  // What the loader holds, after its record. The session's particles are
  // not always a file's: released ones moved and aged with the fluid, a
  // killer removed some, a step took them up with its own numbers. A scene
  // read gives them back, with the index they came from and the transform
  // they were placed with, so that the next step loads (or keeps) exactly
  // what the session's next step does.
  void SaveHeld() {
    WriteChunk(kHeldChunk);
    PutI32(last_loaded);
    PutMatrix(placed_with);
    cv::SaveParticlesWhole(*fluid);
  }

  // A file without the chunk leaves the loading to PostLoad. A damaged one
  // refuses the scene.
  void LoadHeld() {
    held_from_scene = false;
    if (!ReadChunk(kHeldChunk)) return;
    int32_t index = -1;
    Matrix placed;
    if (!GetI32(index) || !GetMatrix(placed) || !cv::LoadParticlesWhole(*fluid)) {
      cv::RefuseNodeRecord();
      return;
    }
    last_loaded = index;
    placed_with = placed;
    held_from_scene = true;
  }

  // The scene read gave the particles back: they are not loaded again.
  bool TakeHeldFromScene() {
    const bool held = held_from_scene;
    held_from_scene = false;
    return held;
  }

 private:
  bool Accumulate(const Matrix& before, bool changed) {
    if (changed) xform = (matrix * before.Inverse()) * xform;
    return changed;
  }
};

// ------------------------------------------------------------- Binary Loader

ParamBlock binary_block;

class BinaryLoaderEmitter : public SequenceLoader {
 public:
  BinaryLoaderEmitter() : next_fluid(std::make_unique<Fluido>(nullptr)) {
    flags = CAP_OWN_INTEGRATION | CAP_NO_STEP_LIMIT | CAP_NO_FRAME_RELOAD;
  }

  void Save() override {
    Creador::Save();
    PutText(StoredPrefix(sequence).c_str(), sizeof sequence);
    SaveHead();
    PutText(StoredPrefix(output).c_str(), sizeof output);
    PutI32(subdivisions);
    PutI32(mode);
    PutU8(reverse);
    PutI32(release);
    PutMatrix(xform);
    SaveHeld();
  }

  // A scene file may only ask for files inside its own project folder; the
  // user can still pick any output sequence in the program.
  void KeepOutputInsideProject() {
    const std::string what = std::string(name) + ": output sequence";
    if (!cv::SceneOutputInProject(output, scene_dir, what.c_str())) output[0] = 0;
  }

  void Load() override {
    Creador::Load();
    GetText(sequence, sizeof sequence);
    GetI32(frame_offset);
    GetI32(file_count);
    if (workspace_version >= 4) {
      GetF32(particle_distance);
      GetF32(estimated_spacing);
    }
    if (workspace_version >= 24) {
      GetText(output, sizeof output);
      GetI32(subdivisions);
      KeepOutputInsideProject();
    }
    if (workspace_version >= 78) {
      GetI32(mode);
      GetFlag8(reverse);
    }
    if (workspace_version >= 82) GetI32(release);
    if (workspace_version >= 83) GetMatrix(xform);
    FindSequence(sequence);
    LoadHeld();
  }

  void PostLoad() override {
    flags &= ~static_cast<uint32_t>(CAP_KEEP_SMOOTHING);
    if (!TakeHeldFromScene() && !BatchPlayback()) ReloadForScene();
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_RESET) ReloadAfterReset();
    if (message == NM_FRAME_SET) FrameSet();
  }

  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(BinaryLoaderEmitter& copy) const {
    std::memcpy(copy.sequence, sequence, sizeof sequence);
    std::memcpy(copy.output, output, sizeof output);
    copy.file_count = file_count;
    copy.frame_offset = frame_offset;
    copy.subdivisions = subdivisions;
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    binary_block.SetFileItem(kSequence, sequence[0] ? sequence : nullptr, true);
    binary_block.SetFileItem(kOutput, output[0] ? output : nullptr, subdivisions != 0);
    binary_block.SetItem(kMode, &mode, true);
    binary_block.SetItem(kReverse, &reverse, true);
    binary_block.SetItem(kFrameOffset, &frame_offset, true);
    binary_block.SetItem(kRelease, &release, true);
    binary_block.SetItem(kFileCount, &file_count, false);
    binary_block.SetItem(kSubdivisions, &subdivisions, true);
  }

  bool Change(int id, const void* value) {
    switch (id) {
      // A path given (an undo step's) is the member's own text, tail
      // already off; empty is none.
      case kSequence: {
        if (value) {
          if (!CopyWithoutTail(sequence, static_cast<const char*>(value), 0)) break;
          if (!sequence[0]) {
            file_count = 0;
            break;
          }
        } else {
          const STR_File picked = Abre(nullptr, kBinaryFileKind);
          if (!picked.path || !picked.path[0]) break;
          if (!CopyWithoutTail(sequence, picked.path, kSequenceTail)) break;
        }
        LoadParticles(nullptr);
        break;
      }
      case kOutput: {
        if (value) {
          CopyWithoutTail(output, static_cast<const char*>(value), 0);
          break;
        }
        const STR_File picked = Graba(nullptr, kBinaryFileKind);
        if (!picked.path || !picked.path[0]) break;
        CopyWithoutTail(output, picked.path, kOutputTail);
        break;
      }
      // The play order decides which file the current frame shows: the
      // node shows it now (nothing when there is no such file), as a scene
      // read with these settings does.
      case kMode:
        mode = *static_cast<const int32_t*>(value);
        ShowOrderedFile();
        break;
      case kReverse:
        reverse = CheckValue(value);
        ShowOrderedFile();
        break;
      case kRelease: release = *static_cast<const int32_t*>(value); break;
      case kSubdivisions: subdivisions = *static_cast<const int32_t*>(value); break;
      case kFrameOffset:
        frame_offset = *static_cast<const int32_t*>(value);
        LoadFor(CurrentIndex());
        ForceGLView();
        break;
      case kResetXform:
        xform = Matrix();
        LoadParticles(nullptr);
        break;
      case kLoadParticles: LoadParticles(static_cast<const double*>(value)); break;
      default: break;
    }
    return true;
  }

  char sequence[256] = {};
  char output[256] = {};
  int32_t release = -1;
  int32_t subdivisions = 0;
  std::unique_ptr<Fluido> next_fluid;

 private:
  int ReleaseFrame() const override { return release; }
  bool HasSequence() const override { return sequence[0] != '\0'; }

  void LoadFor(int k) override {
    file_numbers_waiting = false;
    last_loaded = k;
    const std::string name = SequenceFile(sequence, FileIndex(k));
    if (Missing(name)) return;
    fluid->RemoveALLParticles();
    if (!LoadKeepingChannels(*fluid, name.c_str())) {
      CVMessage(" Error loading %s", name.c_str());
      return;
    }
    if (fluid->h == 0.0f) EstimateSpacing();
    const double resolution = ResolutionOf(fluid->h != 0.0f ? fluid->h : estimated_spacing);
    if (resolution > 0.0) fluid->SetResolution(resolution);
    PlaceLoaded();
  }

  // "Load particles": from the panel (no frame) the current frame's file and
  // a fresh file count; with a frame, that frame's file and, for in-between
  // frames, the file after it into the next fluid.
  void LoadParticles(const double* at) {
    if (!sequence[0]) {
      CVMessage(" You did not set the path for bin files");
      return;
    }
    if (!at) {
      // Counted first: the play order needs the count to find the file.
      file_count = CountFiles(sequence, ".bin");
      LoadFor(CurrentIndex());
    } else {
      const int k = Narrow(static_cast<int64_t>(*at) - frame_offset);
      LoadFor(k);
      const std::string after = SequenceFile(sequence, Narrow(static_cast<int64_t>(k) + 1));
      if (subdivisions > 0 && FileCheck(after.c_str())) {
        next_fluid->RemoveALLParticles();
        if (next_fluid->LoadBinOrval(after.c_str())) MovePositions(*next_fluid);
        next_fluid->FindParticle(-1);
      }
    }
    ForceGLView();
  }

  // Frame w * (S + 1) plays file w; the S frames after it lie between file w
  // and the next.
  void FrameSet() {
    if (subdivisions <= 0) {
      const double at = frame;
      LoadParticles(&at);
      return;
    }
    double whole = 0.0;
    const double fraction = std::modf(static_cast<double>(frame) / (static_cast<double>(subdivisions) + 1.0), &whole);
    // The in-between positions are measured from the file's own positions,
    // so every in-between frame starts from a fresh load of file w.
    LoadParticles(&whole);
    if (fraction > 0.0) {
      const float f = static_cast<float>(fraction);
      for (Particula* p = fluid->First(); p; p = p->next)
        if (const Particula* partner = next_fluid->FindParticle(p->id))
          p->position = p->position + (partner->position - p->position) * f;
    }
    const std::string prefix = cv::OutputPathInProject(output, scene_dir);
    if (!prefix.empty()) {
      // Never over a file that is played: the sequence itself, or another
      // fluid's cached frames.
      if (const std::string clash = cv::ShownFrameFileClash(frame, frame, this); !clash.empty())
        CVMessage("\\W%s: frame %d not written", clash.c_str(), frame);
      else
        fluid->SaveBinOrval(SequenceFile(prefix.c_str(), frame).c_str());
    }
    if (fraction > 0.0) ForceGLView();
  }

  // With in-between frames, each frame shown writes the output sequence,
  // numbered by the frame; the sequence is read at any number the play mode
  // maps a frame to.
  void ListShownFrameFiles(cv::OutputFiles& written, cv::OutputFiles& read) const override {
    if (const std::string prefix = cv::OutputPathInProject(output, scene_dir); !prefix.empty() && subdivisions > 0)
      written.AddSeries(prefix, 5, ".bin");
    if (sequence[0]) read.AddSeries(sequence, 5, ".bin");
  }
};

const ItemDef kBinaryItems[] = {
    PlainItem(kSequence, "BIN sequence", PIT_PICKER),
    ChoiceItem(kMode, "Mode", mode_list),
    PlainItem(kReverse, "Reverse", PIT_BOOL),
    PlainItem(kFileCount, "Number of files", PIT_INT),
    PlainItem(kFrameOffset, "Frame Offset", PIT_INT),
    PlainItem(kRelease, "Release particles", PIT_INT),
    PlainItem(kLoadParticles, "Load particles", PIT_BUTTON),
    PlainItem(kResetXform, "Reset xform", PIT_BUTTON),
    PlainItem(kSubdivisions, "Subdivisions", PIT_INT),
    PlainItem(kOutput, "- Output sequence", PIT_PICKER),
};

EmitterDescriptor binary_descriptor(
    109, "Binary Loader",
    "This utility loads a sequence of particle binary files previously saved. Useful for mesh generation tests.",
    &binary_block, kBinaryItems, static_cast<int>(std::size(kBinaryItems)), ClassCallback<BinaryLoaderEmitter>,
    MakeEmitter<BinaryLoaderEmitter>);

// ----------------------------------------------------------- N-Binary Loader

ParamBlock nbinary_block;
ItemList slot_list[kSlots + 1];

class NBinaryLoaderEmitter : public SequenceLoader {
 public:
  NBinaryLoaderEmitter() { flags = CAP_OWN_INTEGRATION | CAP_NO_STEP_LIMIT | CAP_NO_REPLAY_RELOAD; }

  void Save() override {
    Creador::Save();
    PutI32(sequence_count);
    for (int s = 0; s < sequence_count; ++s) PutText(StoredPrefix(prefixes[s]).c_str(), sizeof prefixes[s]);
    SaveHead();
    PutI32(mode);
    PutU8(reverse);
    PutI32(release);
    PutMatrix(xform);
    SaveHeld();
  }

  void Load() override {
    Creador::Load();
    int32_t count = 0;
    // A count beyond the slots cannot be a record of this class: nothing
    // after it can be trusted.
    if (!GetI32(count) || count < 0 || count > kSlots) {
      CVMessage("Damaged N-Binary Loader record in %s", name);
      return;
    }
    sequence_count = count;
    for (int s = 0; s < kSlots; ++s) prefixes[s][0] = '\0';
    for (int s = 0; s < count; ++s) GetText(prefixes[s], sizeof prefixes[s]);
    GetI32(frame_offset);
    GetI32(file_count);
    GetF32(particle_distance);
    GetF32(estimated_spacing);
    GetI32(mode);
    GetFlag8(reverse);
    GetI32(release);
    GetMatrix(xform);
    for (int s = 0; s < count; ++s) FindSequence(prefixes[s]);
    LoadHeld();
  }

  void PostLoad() override {
    if (!TakeHeldFromScene() && !BatchPlayback()) ReloadForScene();
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_FRAME_SET) LoadFor(CurrentIndex());
    if (message == NM_RESET) ReloadAfterReset();
  }

  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(NBinaryLoaderEmitter& copy) const {
    std::memcpy(copy.prefixes, prefixes, sizeof prefixes);
    copy.sequence_count = sequence_count;
    copy.file_count = file_count;
    copy.frame_offset = frame_offset;
  }

  void SetParameterBlock() override {
    for (int s = 0; s < kSlots; ++s) LabelSlot(s);
    Creador::SetParameterBlock();
    nbinary_block.SetItem(kSequence, &selected, true);
    nbinary_block.SetItem(kMode, &mode, true);
    nbinary_block.SetItem(kReverse, &reverse, true);
    nbinary_block.SetItem(kFrameOffset, &frame_offset, true);
    nbinary_block.SetItem(kFileCount, &file_count, false);
  }

  bool Change(int id, const void* value) {
    switch (id) {
      case kLoadSequence: AddSequence(); break;
      case kRemoveSequence: RemoveSequence(); break;
      case kFrameOffset:
        frame_offset = *static_cast<const int32_t*>(value);
        LoadFor(CurrentIndex());
        ForceGLView();
        break;
      case kResetXform:
        xform = Matrix();
        LoadFor(CurrentIndex());
        break;
      case kSequence: {
        const int32_t s = *static_cast<const int32_t*>(value);
        if (s >= 0 && s < kSlots) selected = s;
        break;
      }
      // As for the Binary Loader: the current frame shows its file now.
      case kMode:
        mode = *static_cast<const int32_t*>(value);
        ShowOrderedFile();
        break;
      case kReverse:
        reverse = CheckValue(value);
        ShowOrderedFile();
        break;
      default: break;
    }
    return true;
  }

  // Its sequences are read at every frame shown: no output may take their
  // place then.
  void ListShownFrameFiles(cv::OutputFiles&, cv::OutputFiles& read) const override {
    for (int s = 0; s < kSlots; ++s)
      if (prefixes[s][0]) read.AddSeries(prefixes[s], 5, ".bin");
  }

  char prefixes[kSlots][256] = {};
  int32_t sequence_count = 0;
  int32_t selected = 0;
  int32_t release = -1;

 private:
  int ReleaseFrame() const override { return release; }
  bool HasSequence() const override { return true; }

  // Every sequence's file for k, one after another into the fluid.
  void LoadFor(int k) override {
    // Without a sequence there is nothing to load: the fluid keeps its
    // resolution and the node its place.
    if (sequence_count == 0) return;
    file_numbers_waiting = false;
    last_loaded = k;
    const int i = FileIndex(k);
    fluid->RemoveALLParticles();
    const KeptResolution kept(*fluid);
    for (int s = 0; s < kSlots; ++s) {
      if (!prefixes[s][0]) continue;
      if (!LoadSlotFile(s, i, true)) return;
    }
    PlaceLoaded();
  }

  // The resolution is summed over the files loaded; files that carry no
  // smoothing length (an emitter's frames before its first particle) give
  // none, and the fluid keeps the one it had: a fill made again divides by
  // it, and a scene file cannot hold it as 0.
  class KeptResolution {
   public:
    explicit KeptResolution(Fluido& f) : fluid_(f), kept_(f.resolution) { f.resolution = 0.0; }
    ~KeptResolution() {
      if (!(fluid_.resolution > 0.0)) fluid_.resolution = kept_;
    }
    KeptResolution(const KeptResolution&) = delete;
    KeptResolution& operator=(const KeptResolution&) = delete;

   private:
    Fluido& fluid_;
    double kept_;
  };

  // Adds slot s's file for file index i; false ends the pass (missing file
  // or refused file).
  bool LoadSlotFile(int s, int i, bool missing_empties) {
    const std::string file = SequenceFile(prefixes[s], i);
    if (!FileCheck(file.c_str())) {
      if (missing_empties && mode == kNormal) fluid->RemoveALLParticles();
      return false;
    }
    if (!LoadKeepingChannels(*fluid, file.c_str())) {
      CVMessage(" Error loading %s", file.c_str());
      return false;
    }
    if (fluid->h == 0.0f)
      EstimateSpacing();
    else
      fluid->resolution += ResolutionOf(fluid->h);
    return true;
  }

  void LabelSlot(int s) {
    slot_list[s].Set(prefixes[s][0] ? FileNamePart(prefixes[s]) : "Empty", s);
  }

  // The filled slots are kept contiguous from slot 0, so that the stored
  // list (the first sequence-count slots) always holds every sequence.
  void AddSequence() {
    const STR_File picked = Abre(nullptr, kBinaryFileKind);
    if (!picked.path || !picked.path[0]) return;
    char prefix[256];
    if (!CopyWithoutTail(prefix, picked.path, kSequenceTail)) return;
    const int count = CountFiles(prefix, ".bin");
    if (file_count >= 1 && file_count != count) {
      CVMessageBox("Number of files is different from the other sequences. Load aborted.", "Corvane", kIconWarning);
      return;
    }
    file_count = count;
    if (sequence_count >= kSlots) {
      CVMessageBox("Maximum number of BIN sequences reached", "Corvane", kIconWarning);
      return;
    }
    std::optional<KeptResolution> kept;
    if (sequence_count == 0) kept.emplace(*fluid);
    const int s = sequence_count;
    std::memcpy(prefixes[s], prefix, sizeof prefix);
    LabelSlot(s);
    selected = s;
    LoadSlotFile(s, FileIndex(CurrentIndex()), false);
    PlaceLoaded();
    last_loaded = CurrentIndex();
    ++sequence_count;
  }

  void RemoveSequence() {
    if (selected < 0 || selected >= sequence_count) return;
    for (int s = selected; s + 1 < kSlots; ++s) std::memcpy(prefixes[s], prefixes[s + 1], sizeof prefixes[s]);
    prefixes[kSlots - 1][0] = '\0';
    for (int s = 0; s < kSlots; ++s) LabelSlot(s);
    LoadFor(CurrentIndex());
    if (sequence_count == 1) file_count = 0;
    --sequence_count;
  }
};

const ItemDef kNBinaryItems[] = {
    ChoiceItem(kSequence, "BIN sequences", slot_list),
    PlainItem(kLoadSequence, "Load Bin Seq.", PIT_BUTTON),
    PlainItem(kRemoveSequence, "Remove Bin Seq.", PIT_BUTTON),
    ChoiceItem(kMode, "Mode", mode_list),
    PlainItem(kReverse, "Reverse", PIT_BOOL),
    PlainItem(kFileCount, "Number of files", PIT_INT),
    PlainItem(kFrameOffset, "Frame Offset", PIT_INT),
    PlainItem(kResetXform, "Reset xform", PIT_BUTTON),
};

// Every slot starts "Empty"; built before the descriptor below.
[[maybe_unused]] const bool slots_labelled = [] {
  for (int s = 0; s < kSlots; ++s) slot_list[s].Set("Empty", s);
  slot_list[kSlots].Set("", 0);
  return true;
}();

EmitterDescriptor nbinary_descriptor(110, "N-Binary Loader",
                                     "This utility loads N sequences of particle binary files previously saved.",
                                     &nbinary_block, kNBinaryItems, static_cast<int>(std::size(kNBinaryItems)),
                                     ClassCallback<NBinaryLoaderEmitter>, MakeEmitter<NBinaryLoaderEmitter>);

}  // namespace

Descriptor* BinaryLoaderDescriptor() { return &binary_descriptor; }
Descriptor* NBinaryLoaderDescriptor() { return &nbinary_descriptor; }

}  // namespace cv::emitters
