#include "meshing/mesh_file_names.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/wet_dry.h"
#include "platform/paths.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/output_files.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace cv {

namespace {

const char* const kExtensions[3] = {".lwo", ".bin", ".obj"};
const int kWidths[3] = {3, 5, 5};

// 10^n for the small n used here.
int64_t Power10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// File numbers lie within a frame (an int) plus an offset (an int): never
// more than eleven digits.
constexpr int kMostDigits = 11;

// A number in [lo, hi] that lies in [a0, a1] too, if any.
bool Meet(int64_t lo, int64_t hi, int64_t a0, int64_t a1, int64_t* at) {
  const int64_t from = std::max(lo, a0), to = std::min(hi, a1);
  if (from > to) return false;
  *at = from;
  return true;
}

// Whether number `na` of prefix `pa` and number `nb` of the longer prefix
// pa + tail ever name the same file (width w) for na in [a0, a1] and nb in
// [b0, b1]; the numbers that do in *na, *nb.
//
// The names coincide when the text of na is the tail followed by the text
// of nb. The text of nb is at least w characters, so the text of na is
// longer than w: it is na written out in full, without padding zeros. nb's
// text then holds no sign (the sign would stand inside na's), and nb's text
// is L = max(w, its digits) characters long, so na = +-(T * 10^L + nb) with
// T the tail read as a number: a tail of digits not starting with 0 (the
// full text of na starts with none), or a minus sign and such digits, or a
// lone minus sign when nb's text has no padding zeros.
bool TailedNumbersMeet(const std::string& tail, int w, int64_t a0, int64_t a1, int64_t b0, int64_t b1, int64_t* na,
                       int64_t* nb) {
  const bool negative = tail[0] == '-';
  const std::string digits = negative ? tail.substr(1) : tail;
  if (digits.find_first_not_of("0123456789") != std::string::npos) return false;
  if (!negative && digits.empty()) return false;
  if (!digits.empty() && digits[0] == '0') return false;
  if (static_cast<int>(digits.size()) > kMostDigits) return false;
  int64_t t = 0;
  for (char c : digits) t = t * 10 + (c - '0');
  b0 = std::max<int64_t>(b0, 0);
  for (int L = w; L <= kMostDigits && static_cast<int>(digits.size()) + L <= kMostDigits + 1; ++L) {
    int64_t lo = L == w ? 0 : Power10(L - 1);
    const int64_t hi = Power10(L) - 1;
    // A lone minus sign: nb's text must be na's digits as they stand.
    if (digits.empty()) lo = std::max(lo, Power10(w - 1));
    const int64_t c = t * Power10(L);
    int64_t at = 0;
    // nb in [lo, hi] and in [b0, b1], with na = c + nb (or -(c + nb)) in [a0, a1].
    const bool met = negative ? Meet(std::max(lo, b0), std::min(hi, b1), -a1 - c, -a0 - c, &at)
                              : Meet(std::max(lo, b0), std::min(hi, b1), a0 - c, a1 - c, &at);
    if (met) {
      *nb = at;
      *na = negative ? -(c + at) : c + at;
      return true;
    }
  }
  return false;
}

}  // namespace

std::string MeshFileName(const std::string& prefix, MeshFileKind kind, int64_t number) {
  const int k = static_cast<int>(kind);
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", kWidths[k], static_cast<long long>(number));
  return prefix + text + kExtensions[k];
}

SharedMeshFile FirstSharedMeshFile(const std::vector<MeshFileSet>& sets) {
  SharedMeshFile out;
  for (std::size_t i = 0; i < sets.size(); ++i)
    for (std::size_t j = i + 1; j < sets.size(); ++j) {
      const MeshFileSet& x = sets[i];
      const MeshFileSet& y = sets[j];
      if (x.last_frame < x.first_frame || y.last_frame < y.first_frame) continue;
      for (int k = 0; k < 3; ++k) {
        if (!x.kinds[k] || !y.kinds[k]) continue;
        // The shorter prefix is a's; the names can only meet when it begins
        // the other.
        const bool x_shorter = x.prefix.size() <= y.prefix.size();
        const MeshFileSet& a = x_shorter ? x : y;
        const MeshFileSet& b = x_shorter ? y : x;
        if (b.prefix.compare(0, a.prefix.size(), a.prefix) != 0) continue;
        const int64_t a0 = a.first_frame + a.offset, a1 = a.last_frame + a.offset;
        const int64_t b0 = b.first_frame + b.offset, b1 = b.last_frame + b.offset;
        int64_t na = 0, nb = 0;
        bool met = false;
        if (a.prefix.size() == b.prefix.size()) {
          met = Meet(a0, a1, b0, b1, &na);
          nb = na;
        } else {
          met = TailedNumbersMeet(b.prefix.substr(a.prefix.size()), kWidths[k], a0, a1, b0, b1, &na, &nb);
        }
        if (!met) continue;
        out.a = static_cast<int>(x_shorter ? i : j);
        out.b = static_cast<int>(x_shorter ? j : i);
        out.frame_a = na - a.offset;
        out.frame_b = nb - b.offset;
        out.name = MeshFileName(a.prefix, static_cast<MeshFileKind>(k), na);
        return out;
      }
    }
  return out;
}

namespace {
std::string MeshesOverObjectFiles(int first_frame, int last_frame);
}  // namespace

std::string MeshFileClash(int first_frame, int last_frame) {
  std::vector<MeshFileSet> sets;
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    const auto* m = static_cast<const Malla*>(it.current);
    if (!m->enabled || !m->WritesFiles()) continue;
    MeshFileSet s;
    s.mesh = m->name;
    s.prefix = SafeFileComponent(m->file_prefix);
    s.kinds[static_cast<int>(MeshFileKind::Lightwave)] = m->outputs[OUT_LWOB] || m->outputs[OUT_LWO2];
    s.kinds[static_cast<int>(MeshFileKind::Binary)] = m->outputs[OUT_BIN];
    s.kinds[static_cast<int>(MeshFileKind::Obj)] = m->outputs[OUT_OBJ];
    s.offset = m->frame_offset;
    s.first_frame = first_frame;
    s.last_frame = last_frame;
    if (!m->full_sequence) {
      s.first_frame = std::max<int64_t>(s.first_frame, m->begin_frame);
      s.last_frame = std::min<int64_t>(s.last_frame, m->end_frame);
    }
    sets.push_back(s);
  }
  const SharedMeshFile shared = FirstSharedMeshFile(sets);
  if (shared.a < 0) return MeshesOverObjectFiles(first_frame, last_frame);
  const MeshFileSet& a = sets[static_cast<std::size_t>(shared.a)];
  const MeshFileSet& b = sets[static_cast<std::size_t>(shared.b)];
  return "Meshes \"" + a.mesh + "\" and \"" + b.mesh + "\" would write the same files: meshes/" + shared.name +
         " is frame " + std::to_string(shared.frame_a) + " of \"" + a.mesh + "\" and frame " +
         std::to_string(shared.frame_b) + " of \"" + b.mesh + "\". Give each its own file prefix";
}

namespace {

std::string NumberText(int width, int64_t number) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(number));
  return text;
}

std::string SeriesName(const FileSeries& s, int64_t number) {
  return s.prefix + (s.width > 0 ? NumberText(s.width, number) : std::string()) + s.ext;
}

// Whether the numbered series `s` writes the file `name` (its number then
// in *number).
bool SeriesWrites(const FileSeries& s, const std::string& name, int64_t* number) {
  if (name.size() <= s.prefix.size() + s.ext.size() || name.compare(0, s.prefix.size(), s.prefix) != 0 ||
      !name.ends_with(s.ext))
    return false;
  const std::string text = name.substr(s.prefix.size(), name.size() - s.prefix.size() - s.ext.size());
  if (text.size() > kMostDigits + 1 || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  const int64_t n = std::strtoll(text.c_str(), nullptr, 10);
  if (NumberText(s.width, n) != text || n < s.first_frame + s.offset || n > s.last_frame + s.offset) return false;
  *number = n;
  return true;
}

}  // namespace

SharedMeshFile FirstSharedFile(const std::vector<FileSeries>& series) {
  SharedMeshFile out;
  for (std::size_t i = 0; i < series.size(); ++i)
    for (std::size_t j = i + 1; j < series.size(); ++j) {
      const FileSeries& x = series[i];
      const FileSeries& y = series[j];
      if (x.last_frame < x.first_frame || y.last_frame < y.first_frame) continue;
      if (x.folder != y.folder) continue;
      // A file without a number is named whole: its extension may stand
      // in its prefix.
      if (x.width > 0 && y.width > 0 && x.ext != y.ext) continue;
      int64_t nx = 0, ny = 0;
      bool met = false;
      if (x.width == 0 && y.width == 0) {
        met = SeriesName(x, 0) == SeriesName(y, 0);
      } else if (x.width == 0 || y.width == 0) {
        const bool x_one = x.width == 0;
        int64_t n = 0;
        met = SeriesWrites(x_one ? y : x, SeriesName(x_one ? x : y, 0), &n);
        (x_one ? ny : nx) = n;
      } else if (x.width == y.width) {
        // Numbered alike: the names meet as the meshes' do, at any width a
        // node numbers its files with.
        const bool x_shorter = x.prefix.size() <= y.prefix.size();
        const FileSeries& a = x_shorter ? x : y;
        const FileSeries& b = x_shorter ? y : x;
        if (b.prefix.compare(0, a.prefix.size(), a.prefix) != 0) continue;
        const int64_t a0 = a.first_frame + a.offset, a1 = a.last_frame + a.offset;
        const int64_t b0 = b.first_frame + b.offset, b1 = b.last_frame + b.offset;
        int64_t na = 0, nb = 0;
        if (a.prefix.size() == b.prefix.size()) {
          met = Meet(a0, a1, b0, b1, &na);
          nb = na;
        } else {
          met = TailedNumbersMeet(b.prefix.substr(a.prefix.size()), x.width, a0, a1, b0, b1, &na, &nb);
        }
        nx = x_shorter ? na : nb;
        ny = x_shorter ? nb : na;
      }
      // Series of one extension numbered with other widths are not compared:
      // no two writers number one extension differently.
      if (!met) continue;
      // Named from the shorter prefix first, as for the meshes.
      const bool swap = y.prefix.size() < x.prefix.size();
      out.a = static_cast<int>(swap ? j : i);
      out.b = static_cast<int>(swap ? i : j);
      const int64_t fx = x.width > 0 ? nx - x.offset : 0, fy = y.width > 0 ? ny - y.offset : 0;
      out.frame_a = swap ? fy : fx;
      out.frame_b = swap ? fx : fy;
      out.name = SeriesName(x, nx);
      return out;
    }
  return out;
}

namespace {

// Where a folder really is: an output folder may be a link to another of the
// project's folders, and two names of one folder hold the same files.
std::string FolderOf(const std::string& path) {
  std::error_code error;
  const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
  return (error ? std::filesystem::path(path) : real).lexically_normal().string();
}

// The series of files the enabled meshes write over first..last; with
// `own_range`, each within its own frame range, as a build of played frames
// writes only the meshes it builds (a run writes every mesh at every frame).
void AddMeshSeries(std::vector<FileSeries>& out, int first_frame, int last_frame, bool own_range = false) {
  const std::string project = scene_dir;
  auto in_project = [&](const char* sub) { return FolderOf(project + "/" + sub); };
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    const auto* m = static_cast<const Malla*>(it.current);
    if (!m->enabled || !m->WritesFiles()) continue;
    // A run writes every enabled mesh's files at every frame: outside the
    // mesh's frame range they hold no vertices, but they are written.
    FileSeries s;
    s.node = m->name;
    s.kind = "mesh";
    s.by_prefix = true;
    s.folder = in_project("meshes");
    s.shown = "meshes";
    s.prefix = SafeFileComponent(m->file_prefix);
    s.offset = m->frame_offset;
    s.first_frame = first_frame;
    s.last_frame = last_frame;
    if (own_range && !m->full_sequence) {
      s.first_frame = std::max<int64_t>(s.first_frame, m->begin_frame);
      s.last_frame = std::min<int64_t>(s.last_frame, m->end_frame);
    }
    for (int k = 0; k < 3; ++k) {
      const bool on = k == static_cast<int>(MeshFileKind::Lightwave) ? m->outputs[OUT_LWOB] || m->outputs[OUT_LWO2]
                      : k == static_cast<int>(MeshFileKind::Binary)  ? m->outputs[OUT_BIN]
                                                                     : m->outputs[OUT_OBJ];
      if (!on) continue;
      const std::string name = MeshFileName("", static_cast<MeshFileKind>(k), 0);
      s.width = k == static_cast<int>(MeshFileKind::Lightwave) ? 3 : 5;
      s.ext = name.substr(static_cast<std::size_t>(s.width));
      out.push_back(s);
    }
  }
}

// An emitter's particle files, "<folder>/particles/<prefix>NNNNN": the
// folder and the prefix as the writer makes them.
FileSeries ParticleSeries(const Creador& e) {
  const std::string project = scene_dir;
  const std::string stem = ParticleFilePath(*e.fluid, scene_dir, 0, "", false);
  const std::string named = stem.substr(0, stem.size() - 5);
  const std::size_t slash = named.rfind('/');
  FileSeries s;
  s.node = e.name;
  s.kind = "emitter";
  s.by_prefix = true;
  s.folder = FolderOf(named.substr(0, slash));
  s.shown = s.folder.rfind(FolderOf(project) + "/", 0) == 0 ? s.folder.substr(FolderOf(project).size() + 1)
                                                             : s.folder;
  s.prefix = named.substr(slash + 1);
  s.width = 5;
  return s;
}

// The series a node lists (as it writes or reads them), as the checks
// compare them.
void AddNodeSeries(std::vector<FileSeries>& out, const Nodo& n, const OutputFiles& list) {
  const std::string project = scene_dir;
  for (const OutputSeries& o : list.series()) {
    const std::size_t slash = o.start.rfind('/');
    FileSeries s;
    s.node = n.name;
    s.kind = n.type == NT_DAEMON    ? "daemon"
             : n.type == NT_EMITTER ? "emitter"
             : n.type == NT_MESH    ? "mesh"
                                    : "object";
    s.folder = FolderOf(slash == std::string::npos ? project : o.start.substr(0, slash));
    s.shown = s.folder.rfind(FolderOf(project) + "/", 0) == 0 ? s.folder.substr(FolderOf(project).size() + 1)
                                                               : s.folder;
    s.prefix = slash == std::string::npos ? o.start : o.start.substr(slash + 1);
    s.ext = o.ext;
    s.width = o.width;
    s.offset = o.offset;
    s.first_frame = o.first_frame;
    s.last_frame = o.last_frame;
    out.push_back(s);
  }
}

// The series of files a run writes for the scene's nodes, over first..last.
std::vector<FileSeries> RunFileSeries(int first_frame, int last_frame) {
  std::vector<FileSeries> out;
  const std::string project = scene_dir;
  auto in_project = [&](const char* sub) { return FolderOf(project + "/" + sub); };
  AddMeshSeries(out, first_frame, last_frame);
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    const auto* e = static_cast<const Creador*>(it.current);
    const Fluido* f = e->fluid;
    if (!e->enabled || !f) continue;
    FileSeries s = ParticleSeries(*e);
    s.offset = f->file_frame_offset;
    s.first_frame = first_frame;
    s.last_frame = last_frame;
    for (const auto& [on, ext] : {std::pair{f->out_binary, ".bin"}, {f->out_ascii, ".asc"}, {f->out_pdc, ".pdc"}})
      if (on) {
        s.ext = ext;
        out.push_back(s);
      }
    if (f->out_lw_points) {
      s.width = 3;
      s.ext = ".lwo";
      if (f->out_lw_first_only) s.last_frame = std::min<int64_t>(last_frame, 0);
      out.push_back(s);
    }
  }
  // The dynamics cache, one file for the scene's dynamic objects.
  if (output_dynamics)
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
      if (static_cast<const Body*>(it.current)->dynamics) {
        FileSeries s;
        s.kind = "dynamics cache";
        s.folder = in_project("objects");
        s.shown = "objects";
        s.prefix = SafeFileComponent(dynamics_cache_name);
        s.ext = ".sd";
        s.first_frame = first_frame;
        s.last_frame = last_frame;
        out.push_back(s);
        break;
      }
  // The preview pictures, or the movie, a run draws.
  if (sim_options.save_image_seq && flag_graphics) {
    FileSeries s;
    s.first_frame = first_frame;
    s.last_frame = last_frame;
    std::string path;
    if (sim_options.image_kind == 12) {
      s.kind = "preview movie";
      path = MovieFilePath(sim_options, scene_dir);
    } else {
      s.kind = "preview pictures";
      const std::string folder = SequenceFolder(sim_options, scene_dir);
      path = PreviewImagePath(folder.c_str(), sim_options.sequence_name, scene_dir, sim_options.image_kind, 0);
      const std::size_t dot = path.rfind('.');
      if (!path.empty() && dot != std::string::npos && dot >= 5) {
        s.ext = path.substr(dot);
        s.width = 5;
        path.erase(dot - 5);
      } else {
        path.clear();
      }
    }
    const std::size_t slash = path.rfind('/');
    if (!path.empty() && slash != std::string::npos) {
      s.folder = FolderOf(path.substr(0, slash));
      s.shown = s.folder.rfind(FolderOf(project) + "/", 0) == 0 ? s.folder.substr(FolderOf(project).size() + 1)
                                                                 : s.folder;
      s.prefix = path.substr(slash + 1);
      out.push_back(s);
    }
  }
  // What the nodes write themselves (the plug-ins' caches and images).
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
    if (!it.current->enabled) continue;
    OutputFiles list(first_frame, last_frame);
    it.current->ListOutputFiles(list);
    AddNodeSeries(out, *it.current, list);
  }
  const char* texture = TextureExtension(texture_format);
  if (output_textures && texture)
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
      const auto* b = static_cast<const Body*>(it.current);
      if (!b->enabled || !b->wet_dry) continue;
      FileSeries s;
      s.node = b->name;
      s.kind = "object";
      s.folder = in_project("images");
      s.shown = "images";
      s.prefix = SafeFileComponent(b->name);
      s.ext = std::string(".") + texture;
      s.width = 5;
      s.first_frame = first_frame;
      s.last_frame = last_frame;
      out.push_back(s);
    }
  return out;
}

std::string Capitalised(std::string kind, bool plural) {
  if (!kind.empty()) kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
  return plural ? kind + (kind.ends_with("sh") ? "es" : "s") : kind;
}

// The message that refuses writing `series` when one of them would write
// over a file an object is read from; empty when none would.
std::string OverObjectFile(const std::vector<FileSeries>& series) {
  // No output may take the place of a file the scene reads an object from
  // (a mesh of an earlier run imported as an object, a wave surface named
  // after an imported Lightwave object, the dynamics cache of an earlier run
  // imported as a scene-data file): the run would change the scene it was
  // run from, and the next read would take the output for the object. A
  // scene-data file is read frame by frame during the run as well.
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    const auto* b = static_cast<const Body*>(it.current);
    if ((b->source != OS_FILE && b->source != OS_SD) || !b->source_path[0]) continue;
    const std::string path = b->source_path;
    const std::size_t slash = path.rfind('/');
    FileSeries read;
    read.folder = FolderOf(slash == std::string::npos ? "." : path.substr(0, slash));
    read.prefix = slash == std::string::npos ? path : path.substr(slash + 1);
    read.first_frame = read.last_frame = 0;
    for (const FileSeries& written : series) {
      if (FirstSharedFile({read, written}).a < 0) continue;
      const std::string who = written.node.empty() ? "The " + written.kind
                                                   : Capitalised(written.kind, false) + " \"" + written.node + "\"";
      return who + " would write over " + written.shown + "/" + read.prefix + ", the file object \"" + b->name +
             "\" is read from. Give it another " + (written.by_prefix ? "file prefix" : "name");
    }
  }
  return {};
}

// The meshes' own files over first..last against the objects' files: a
// meshing of played frames writes each mesh's within its own range.
std::string MeshesOverObjectFiles(int first_frame, int last_frame) {
  std::vector<FileSeries> meshes;
  AddMeshSeries(meshes, first_frame, last_frame, true);
  return OverObjectFile(meshes);
}

}  // namespace

namespace {

// The message that refuses writing `series` when two of them would write one
// file; empty when every file is one series' own.
std::string SharedFileMessage(const std::vector<FileSeries>& series) {
  const SharedMeshFile shared = FirstSharedFile(series);
  if (shared.a < 0) return {};
  const FileSeries& a = series[static_cast<std::size_t>(shared.a)];
  const FileSeries& b = series[static_cast<std::size_t>(shared.b)];
  // The dynamics cache and the previews are the scene's, named by their
  // kind alone.
  auto one = [](const FileSeries& s) { return s.node.empty() ? "the " + s.kind : s.kind + " \"" + s.node + "\""; };
  std::string who;
  if (a.kind == b.kind && !a.node.empty())
    who = Capitalised(a.kind, true) + " \"" + a.node + "\" and \"" + b.node + "\"";
  else
    who = Capitalised(one(a), false) + " and " + one(b);
  const bool numbered = a.width > 0 && b.width > 0;
  std::string text =
      who + (numbered ? " would write the same files: " : " would write the same file: ") + a.shown + "/" + shared.name;
  auto of = [](const FileSeries& s) { return s.node.empty() ? "the " + s.kind : "\"" + s.node + "\""; };
  if (numbered)
    text += " is frame " + std::to_string(shared.frame_a) + " of " + of(a) + " and frame " +
            std::to_string(shared.frame_b) + " of " + of(b);
  // A wet/dry texture and a plug-in's file are named after their node, the
  // dynamics cache as Export Central names it; the others have a prefix.
  return text + (a.by_prefix && b.by_prefix     ? ". Give each its own file prefix"
                 : a.by_prefix || b.by_prefix ? ". Give each its own name or file prefix"
                                              : ". Give each its own name");
}

// Every number a file of a read sequence may carry.
constexpr int64_t kAnyNumber = 99999;

// The particle files a playback reads into each fluid, at every frame up
// to `last_frame` (the bare frame number, as going to a frame reads them).
void AddPlayedParticleSeries(std::vector<FileSeries>& out, int last_frame) {
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    const auto* e = static_cast<const Creador*>(it.current);
    if (!e->enabled || !e->fluid || (e->flags & (CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD))) continue;
    FileSeries s = ParticleSeries(*e);
    s.ext = ".bin";
    s.first_frame = 0;
    s.last_frame = last_frame;
    out.push_back(s);
  }
}

}  // namespace

std::string RunOutputFileClash() {
  const int at = ShownFrame();
  const std::vector<FileSeries> series = RunFileSeries(at > 0 ? at + 1 : 0, maxframes);
  if (std::string clash = OverObjectFile(series); !clash.empty()) return clash;
  return SharedFileMessage(series);
}

std::string ShownFrameFileClash(int first_frame, int last_frame, const Nodo* only) {
  std::vector<FileSeries> written, read;
  for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) {
    if (!it.current->enabled) continue;
    OutputFiles writes(first_frame, last_frame), reads(0, kAnyNumber);
    it.current->ListShownFrameFiles(writes, reads);
    if (!only || it.current == only) AddNodeSeries(written, *it.current, writes);
    AddNodeSeries(read, *it.current, reads);
  }
  if (written.empty()) return {};
  if (!only)
    if (std::string clash = SharedFileMessage(written); !clash.empty()) return clash;
  AddPlayedParticleSeries(read, std::max({maxframes, last_output_frame, last_frame}));
  for (const FileSeries& w : written)
    for (const FileSeries& r : read) {
      const SharedMeshFile shared = FirstSharedFile({r, w});
      if (shared.a < 0) continue;
      const std::string whose = r.node == w.node ? "a file of the sequence it plays"
                                                 : "a file " + r.kind + " \"" + r.node + "\" plays back";
      return Capitalised(w.kind, false) + " \"" + w.node + "\" would write over " + w.shown + "/" + shared.name +
             ", " + whose + ". Give it another output";
    }
  return OverObjectFile(written);
}

}  // namespace cv
