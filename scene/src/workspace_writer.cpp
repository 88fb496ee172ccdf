// Writing the scene file: every section in the newest layout, the mirror of
// the reader.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "scene/anifloat.h"
#include "scene/descriptor.h"
#include "scene/envelope.h"
#include "scene/paramblock.h"
#include "scene/expression.h"
#include "scene/nodo.h"
#include "scene/simulation_options.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "workspace_internal.h"
#include "workspace_io.h"
#include "platform/safe_files.h"
#include "host/scene_modified.h"

namespace {

// The folder of the scene file being written: the paths its nodes store are
// relative to it (outside a write, to the project folder).
std::string writing_folder;

// The first number written that the reader would refuse (a part of the file
// whose numbers must all be finite held one), said as the reader says it;
// empty while there is none. Such a file is not put in place.
std::string unreadable;

// Watches the numbers a part of the file writes, as the reader watches them
// when it reads the part back. The modified mark's copy is no file: its
// parts are not watched (nor named), and a save says what keeps it out.
class WrittenPart {
 public:
  explicit WrittenPart(const char* what) : WrittenPart(nullptr, what) {}
  // A part of `node`'s: "Node "N" <what>".
  WrittenPart(const Nodo* node, const char* what) {
    if (cv::TakingSceneDigest()) return;
    what_ = node ? std::string("Node \"") + node->name + "\" " + what : std::string(what);
    watch_.emplace(what_.c_str());
  }
  ~WrittenPart() {
    if (!watch_ || !watch_->refused() || !unreadable.empty()) return;
    const double v = watch_->bad_value();
    unreadable = what_ + ", number " + std::to_string(watch_->bad_at() + 1) + ": " +
                 (std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
  }
  WrittenPart(const WrittenPart&) = delete;
  WrittenPart& operator=(const WrittenPart&) = delete;

 private:
  std::string what_;
  std::optional<cv::FiniteWatch> watch_;
};

// The header and the chunks after it, watched whole as the reader watches
// them (the step last taken among them).
// The clocks and what the last run did (its latched switch, its step, its
// draws) are left out of the modified mark: only runs and frames shown move
// them.
void WriteHeader() {
  const bool clocks = !cv::TakingSceneDigest();
  WriteChunk(WS_HEADER);
  const WrittenPart part("Header");
  cv::PutI32(kWorkspaceVersion);
  if (clocks) {
    cv::PutF32(tuniversal);
    cv::PutF32(tframe);
    cv::PutF32(tbuzz);
    cv::PutI32(frame);
    cv::PutF64(elapsed_minutes);
  }
  cv::PutI32(cv::ScenePreset());
  cv::PutF32(cv::SceneScale());
  if (clocks) cv::PutBool(fullsim_latched);
  cv::PutBool(flag_fullsim);
  if (!clocks) return;
  WriteChunk(WS_STEP);
  cv::PutF32(inct);
  WriteChunk(WS_RUN_DRAWS);
  cv::PutU32(run_draws.load());
  WriteChunk(WS_NOISE_RESEEDED);
  cv::PutBool(run_noise_reseeded.load());
}

void WriteNodeRecord(Nodo* node) {
  WriteChunk(WS_NODE);
  cv::PutI32(node->descriptor ? node->descriptor->class_id : 0);
  cv::PutI32(static_cast<int32_t>(node->type));
  if (node->type == NT_OBJECT) {
    cv::ObjectRecord r;
    if (cv::Workspace().object_record) cv::Workspace().object_record(node, r);
    cv::PutU8(r.source);
    cv::PutText(r.source_name, sizeof r.source_name);
    cv::PutText(r.source_path, sizeof r.source_path);
    cv::PutU8(r.format);
    cv::PutText(node->name, sizeof node->name);
  }
  const WrittenPart part(node, "record");
  node->Save();
}

void WriteNodes() {
  WriteChunk(WS_NODES);
  cv::PutI32(sd_scene_open ? 1 : 0);
  if (sd_scene_open) {
    cv::PutText(sd_scene_path, sizeof sd_scene_path);
    cv::PutU8(0);  // reserved
  }
  cv::PutI32(GetNumberOfNodes(NT_ALL));
  for (Nodo* n = root; n; n = n->next) WriteNodeRecord(n);
}

void WriteLinks() {
  WriteChunk(WS_LINKS);
  for (Nodo* n = root; n; n = n->next) {
    WriteChunk(WS_LINK);
    cv::PutText(n->name, sizeof n->name);
    const WrittenPart part(n, "link record");
    n->SaveLink();
    n->SaveReferences();
  }
}

void PutNodeName(const Nodo* node) { cv::PutText(node ? node->name : "", 256); }

void WriteSelection() {
  cv::PutI32(mulnodo_count);
  for (int i = 0; i < mulnodo_count; ++i) PutNodeName(mulnodo[i]);
  if (mulnodo_count != 0) PutNodeName(selnodo);
  for (int type : cv::ws::kSelectionKinds) {
    Nodo* chosen = cv::SelectedOfKind(type);
    cv::ws::PutFlag(chosen != nullptr);
    if (chosen) PutNodeName(chosen);
  }
}

void WriteParticleData() {
  WriteChunk(WS_PARTICLES);
  const cv::WorkspaceHooks& hooks = cv::Workspace();
  if (hooks.save_emitter_particles)
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) hooks.save_emitter_particles(it.current);
  if (hooks.save_particle_groups)
    hooks.save_particle_groups();
  else
    cv::PutI32(0);  // no groups
  SaveExpressionSection();
  // The selection is left out of the modified mark: choosing is no edit.
  if (!cv::TakingSceneDigest()) WriteSelection();
  for (const cv::ws::TrailingChunk& chunk : cv::ws::kTrailingChunks) {
    void (*save)() = hooks.*chunk.save;
    if (!save) continue;
    // Whether the particle masses' chunk is held depends on each
    // particle's mass, which the modified mark leaves out: its copy takes
    // the chunk as though held, without looking at a million particles.
    if (chunk.held && !(cv::TakingSceneDigest() && chunk.id == WS_PARTICLE_MASSES)) {
      bool (*held)() = hooks.*chunk.held;
      if (!held || !held()) continue;
    }
    WriteChunk(chunk.id);
    const WrittenPart part(chunk.what);
    save();
  }
}

}  // namespace

namespace {

// Every section of the file in order: a save writes them to the file, the
// modified mark (TakingSceneDigest) to memory, leaving out the clocks, the
// selection and each particle's numbers.
void WriteSections() {
  WriteHeader();
  WriteNodes();
  const cv::ViewState views = cv::ViewState::Current();
  WriteChunk(WS_CAMERAS);
  {
    const WrittenPart part("Camera section");
    views.WriteCameras();
  }
  WriteLinks();
  WriteParticleData();
  WriteChunk(WS_OPTIONS);
  {
    const WrittenPart part("Options section");
    cv::SimOptionsState::Current().Write();
  }
  WriteChunk(WS_VIEWS);
  {
    const WrittenPart part("View section");
    views.WriteViews();
  }
}

// A save that failed says which file and why, in its box and in the log
// (the status line shows it until the next message, a save's among them).
void SayNotWritten(const char* path, int error) {
  // A save a swap defeated says so in words ("Stale file handle" would not).
  const std::string swapped = error == ESTALE ? cv::OutputRefusalText(error) : std::string();
  const char* why = !swapped.empty() ? swapped.c_str()
                    : error != 0     ? std::strerror(error)
                                     : "the file could not be completed";
  const std::string text = std::string("Error writing workspace\n") + path + ": " + why;
  CVMessageBox(text.c_str(), "Corvane", kIconWarning);
  CVMessage("\\WError writing workspace: %s: %s", path, why);
}

// The first number of the scene that is not finite, as "Node "N", parameter
// "P"": what its pages show, its animated channels (value, keys, expression,
// texture range). Empty when every one is finite. A scene file holding one
// could not be read again.
std::string FirstNonFiniteNumber() {
  auto named = [](const Nodo* node, const char* item) {
    return std::string("Node \"") + (node ? node->name : "") + "\", parameter \"" + (item ? item : "") + "\"";
  };
  for (Nodo* node = root; node; node = node->next) {
    if (cv::Workspace().non_finite_item)
      if (const char* item = cv::Workspace().non_finite_item(node)) return named(node, item);
    cv::BindingProbe probe;
    node->SetParameterBlock();
    for (const cv::BindingProbe::Bound& b : probe.bound()) {
      const ParamItem* item = b.block->Item(b.index);
      if (!b.value || (item->type != PIT_FLOAT && item->type != PIT_DOUBLE)) continue;
      const double v =
          item->type == PIT_FLOAT ? *static_cast<const float*>(b.value) : *static_cast<const double*>(b.value);
      if (!std::isfinite(v)) return named(node, item->label);
    }
  }
  for (const ANIFloat* a = FirstANI(); a; a = a->next) {
    bool finite = std::isfinite(a->value) && std::isfinite(a->initial_value) && std::isfinite(a->texture_min) &&
                  std::isfinite(a->texture_max);
    for (const Pcontrol* p = a->envelope ? a->envelope->First() : nullptr; finite && p; p = p->next)
      for (float f : {p->time, p->value, p->tangent_in, p->tangent_out, p->tension, p->continuity, p->bias})
        finite = finite && std::isfinite(f);
    for (const ExprTerm* t = a->FirstTerm(); finite && t; t = t->next) finite = std::isfinite(t->coefficient);
    if (!finite) return named(a->owner, a->name);
  }
  return {};
}

bool WriteWorkspace(const char* path, cv::FileOwner owner) {
  if (!path || !*path) {
    CVMessageBox("Invalid name", "Corvane", kIconError);
    return false;
  }
  // Refused before the file is touched: the scene saved before stays.
  if (const std::string bad = FirstNonFiniteNumber(); !bad.empty()) {
    const std::string text = "Scene not saved: " + bad + " is not a finite number";
    CVMessageBox(text.c_str(), "Corvane", kIconWarning);
    CVMessage("\\W%s", text.c_str());
    return false;
  }
  // Write beside the target and put it in place only when every byte made
  // it, so that a failed save never spoils the scene saved before. A scene
  // the user saves over their own symbolic link is saved through to the file
  // it names; a backup, which a run writes, replaces a link in its place.
  cv::ReplacingFile target(path, owner);
  if (!OpenForWriting(target.OpenOwnStream())) {
    SayNotWritten(path, errno);
    return false;
  }
  // The folder the file is written in, its links resolved (the file's own
  // name may be a link that the save replaces, so only its folder is).
  struct Folder {
    explicit Folder(const std::string& file) {
      const size_t slash = file.find_last_of('/');
      const std::string in = slash == std::string::npos ? std::string(".") : file.substr(0, slash + 1);
      char full[4096];
      if (realpath(in.c_str(), full)) {
        writing_folder = std::strcmp(full, "/") == 0 ? std::string() : std::string(full);
      } else {
        writing_folder = slash == std::string::npos ? std::string() : file.substr(0, slash);
      }
    }
    ~Folder() { writing_folder.clear(); }
  } folder(target.ResolvedTarget());
  unreadable.clear();
  WriteSections();
  errno = 0;
  const bool closed = Close() == 0;
  int error = closed ? 0 : errno;
  // A file its reader would refuse is not put in place: the scene saved
  // before stays, and the save says which number kept it out.
  if (const std::string bad = std::move(unreadable); !bad.empty()) {
    unreadable.clear();
    target.CommitClosed(false);
    const std::string text = "Scene not saved: " + bad + " is not a finite number";
    CVMessageBox(text.c_str(), "Corvane", kIconWarning);
    CVMessage("\\W%s", text.c_str());
    return false;
  }
  if (!target.CommitClosed(closed)) {
    if (error == 0) error = errno;
    SayNotWritten(path, error);
    return false;
  }
  return true;
}

}  // namespace

bool SaveWorkspaceCopy(const char* path) { return WriteWorkspace(path, cv::FileOwner::kRun); }

namespace {

// What the scene file holds, as its writer writes it, but what the modified
// mark leaves out. Taken in memory, on any thread holding the scene.
void StoredSceneDigest(CapturedBytes& bytes) {
  const CaptureWrites capture(bytes);
  WriteSections();
}

// Every program that holds a scene has its modified mark follow it.
const bool digest_set = (cv::SetStoredSceneDigest(StoredSceneDigest), true);

}  // namespace

bool SaveWorkspace(const char* path) {
  if (!PathFits(path, kScenePathMax)) return false;
  if (cv::Workspace().before_save) cv::Workspace().before_save();
  const bool written = WriteWorkspace(path, cv::FileOwner::kUser);
  if (written) {
    if (path != scene_file) std::snprintf(scene_file, sizeof scene_file, "%s", path);
    if (cv::Workspace().scene_saved) cv::Workspace().scene_saved();
  }
  if (cv::Workspace().after_save) cv::Workspace().after_save();
  return written;
}

namespace cv {

std::string StoredScenePath(const char* path) {
  const std::string folder = writing_folder.empty() ? std::string(scene_dir) : writing_folder;
  if (!path || path[0] != '/' || folder.empty()) return path ? path : "";
  // The file as the folder is named (both without links), when it exists.
  char full[4096];
  const char* plain = realpath(path, full) ? full : path;
  const size_t n = folder.size();
  const bool inside = std::strncmp(plain, folder.c_str(), n) == 0 && plain[n] == '/' && plain[n + 1] &&
                      std::strstr(plain + n, "/../") == nullptr && std::strstr(plain + n, "/./") == nullptr;
  return inside ? std::string(plain + n + 1) : std::string(path);
}

}  // namespace cv
