/*
 * Lists what the scene can write to disk as table rows, and carries edits of those rows back into
 * the scene. ExportRows builds a fresh snapshot from the emitters, the meshes and the global
 * dynamics and texture settings; a row borrows its node pointer, so it must not outlive the node.
 * The setters write to the nodes or globals, never to the rows, so a caller sees a change only by
 * asking for the rows again. Functions that switch an output finish with UpdateOutputFlags, once
 * after their loop.
 */
#include "shell/export_central.h"

#include "fluid/fluido.h"
#include "fluid/sim_settings.h"
#include "host/host.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace cv {

const char* const kTextureFormats[kTextureFormatCount] = {"bmp", "dib", "eps", "gif", "jpg", "mat", "pic", "pbm", "pcx",
                                       "pdf", "png", "ppm", "ps",  "tga", "rgb", "rla", "rle", "sgi",
                                       "sun", "tiff", "txt", "uil", "wmf", "xbm", "xcf", "xpm", "yuv"};

namespace {

std::string Folder(const char* sub) { return std::string(scene_dir) + "/" + sub; }

bool SceneHasObjects() {
  Iterator it(NT_OBJECT);
  return !it.IsDone();
}

}  // namespace

// Rows come in a fixed order: emitters, meshes, then dynamics and textures. An emitter without a
// fluid gets no row.
std::vector<ExportRow> ExportRows() {
  UpdateOutputFlags();
  std::vector<ExportRow> rows;
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    const Fluido* f = static_cast<Creador*>(it.current)->fluid;
    if (!f) continue;
    // One letter for each format that is on: binary and ASCII together give "BA", none gives an
    // empty text and an unchecked row.
    std::string format = std::string(f->out_binary ? "B" : "") + (f->out_ascii ? "A" : "") + (f->out_pdc ? "P" : "");
    rows.push_back({ExportRow::kEmitter, it.current, f->out_binary || f->out_ascii || f->out_pdc,
                    f->file_prefix[0] ? f->file_prefix : it.current->name, format, Folder("particles")});
  }
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    const Malla* m = static_cast<Malla*>(it.current);
    // Both LWOB and LWO2 show as a single "L", so binary, LWO2 and OBJ together give "BLO".
    std::string format = std::string(m->outputs[OUT_BIN] ? "B" : "") +
                         (m->outputs[OUT_LWOB] || m->outputs[OUT_LWO2] ? "L" : "") + (m->outputs[OUT_OBJ] ? "O" : "");
    rows.push_back({ExportRow::kMesh, it.current, m->WritesFiles(), m->file_prefix[0] ? m->file_prefix : m->name,
                    format, Folder("meshes")});
  }
  // These two rows belong to the whole scene, so their node is null; code taking a row must look
  // at its kind before using the node.
  if (SceneHasObjects()) {
    rows.push_back({ExportRow::kDynamics, nullptr, output_dynamics,
                    dynamics_cache_name[0] ? dynamics_cache_name : "dynamics", "SD", Folder("objects")});
    std::string format;
    // An index outside the table leaves the format text empty instead of reading past the array;
    // index 4 gives "JPG".
    if (texture_format >= 0 && texture_format < static_cast<int>(std::size(kTextureFormats)))
      for (const char* c = kTextureFormats[texture_format]; *c; ++c) format += static_cast<char>(std::toupper(*c));
    rows.push_back({ExportRow::kTexture, nullptr, output_textures, "texture", format, Folder("images")});
  }
  return rows;
}

// Checking a row turns on the binary format alone, while unchecking clears the other formats too,
// since any one of them would keep an emitter's row checked. An emitter at "BA" that is unchecked
// and checked again comes back as "B".
void CheckExportRow(const ExportRow& row, bool checked) {
  switch (row.kind) {
    case ExportRow::kEmitter:
      if (Fluido* f = static_cast<Creador*>(row.node)->fluid) {
        f->out_binary = checked;
        if (!checked) f->out_ascii = f->out_pdc = false;
      }
      break;
    case ExportRow::kMesh: {
      Malla* m = static_cast<Malla*>(row.node);
      m->outputs[OUT_BIN] = checked;
      if (!checked) m->outputs[OUT_LWOB] = m->outputs[OUT_LWO2] = m->outputs[OUT_OBJ] = 0;
      break;
    }
    case ExportRow::kDynamics: output_dynamics = checked; break;
    case ExportRow::kTexture: output_textures = checked; break;
  }
  UpdateOutputFlags();
}

// Empty text is refused, so a prefix can be replaced here but not cleared. Longer text is cut to
// the field's size. The texture row has a fixed name and ends in the default case.
bool SetExportPrefix(const ExportRow& row, const char* text) {
  if (!text || !text[0]) return false;
  switch (row.kind) {
    case ExportRow::kEmitter: {
      Fluido* f = row.node ? static_cast<Creador*>(row.node)->fluid : nullptr;
      if (!f) return false;
      std::snprintf(f->file_prefix, sizeof f->file_prefix, "%s", text);
      return true;
    }
    case ExportRow::kMesh: {
      Malla* m = static_cast<Malla*>(row.node);
      if (!m) return false;
      std::snprintf(m->file_prefix, sizeof m->file_prefix, "%s", text);
      return true;
    }
    case ExportRow::kDynamics:
      std::snprintf(dynamics_cache_name, sizeof dynamics_cache_name, "%s", text);
      return true;
    default: return false;
  }
}

namespace {
void SetFluidBins(bool on) {
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (Fluido* f = static_cast<Creador*>(it.current)->fluid) f->out_binary = on;
}
void SetMeshBins(bool on) {
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) static_cast<Malla*>(it.current)->outputs[OUT_BIN] = on;
}
// What each toggle last set, not what the nodes hold: after a reset the first press turns binary
// on everywhere, even where it was on already.
bool fluid_bin_state = false;
bool mesh_bin_state = false;
}  // namespace

// For emitters and meshes only the binary switch changes; their other formats keep their values.
void SetAllExports(bool on) {
  SetFluidBins(on);
  SetMeshBins(on);
  output_dynamics = output_textures = on;
  UpdateOutputFlags();
}

void ToggleFluidBin() {
  fluid_bin_state = !fluid_bin_state;
  SetFluidBins(fluid_bin_state);
  UpdateOutputFlags();
}

void ResetExportToggles() { fluid_bin_state = mesh_bin_state = false; }

void ToggleMeshBin() {
  mesh_bin_state = !mesh_bin_state;
  SetMeshBins(mesh_bin_state);
  UpdateOutputFlags();
}

void ScanExports() {
  if (!scene_dir[0]) {
    CVMessageBox("You must create a project before", "Corvane", kIconWarning);
    return;
  }
  ScanAllParticleFiles();
}

// A page edits one kind of row, so a mixed selection gets none; neither does dynamics, which falls
// to the default case.
ExportPage PageForRows(const std::vector<ExportRow>& selected) {
  if (selected.empty()) return ExportPage::kNone;
  const ExportRow::Kind kind = selected.front().kind;
  for (const ExportRow& row : selected)
    if (row.kind != kind) return ExportPage::kNone;
  switch (kind) {
    case ExportRow::kEmitter: return ExportPage::kEmitter;
    case ExportRow::kMesh: return ExportPage::kMesh;
    case ExportRow::kTexture: return ExportPage::kTexture;
    default: return ExportPage::kNone;
  }
}

namespace {
// Returns the switch's address so that reading and setting share one mapping.
bool* FluidSwitch(Fluido& f, FluidOutput which) {
  switch (which) {
    case FluidOutput::kBinary: return &f.out_binary;
    case FluidOutput::kAscii: return &f.out_ascii;
    default: return &f.out_pdc;
  }
}
}  // namespace

bool FluidOutputOf(const Nodo* emitter, FluidOutput which) {
  Fluido* f = emitter ? static_cast<const Creador*>(emitter)->fluid : nullptr;
  return f && *FluidSwitch(*f, which);
}

void SetFluidOutput(const std::vector<Nodo*>& emitters, FluidOutput which, bool on) {
  for (Nodo* node : emitters)
    if (Fluido* f = static_cast<Creador*>(node)->fluid) *FluidSwitch(*f, which) = on;
  UpdateOutputFlags();
}

// A prefix of the emitter's own is returned as it stands; the "DEFAULT: " mark tells that the path
// was made from the node's name. The emitter must not be null.
std::string EmitterDestination(const Nodo* emitter) {
  const Fluido* f = static_cast<const Creador*>(emitter)->fluid;
  if (f && f->file_prefix[0]) return f->file_prefix;
  if (!scene_file[0]) return std::string("DEFAULT: <<project>>/particles/") + emitter->name;
  return std::string("DEFAULT: ") + scene_dir + "/particles/" + emitter->name;
}

void SetTextureFormat(int index) {
  if (index < 0 || index >= kTextureFormatCount) return;
  texture_format = index;
  UpdateOutputFlags();
}

void SetMeshOutput(const std::vector<Nodo*>& meshes, int which, bool on) {
  if (which < 0 || which > OUT_OBJ) return;
  for (Nodo* node : meshes) static_cast<Malla*>(node)->outputs[which] = on;
  UpdateOutputFlags();
}

bool AttachSurfaceFile(const std::vector<Nodo*>& meshes, const char* path) {
  if (!path || !path[0]) return false;
  bool read = true;
  for (Nodo* node : meshes) {
    Malla* m = static_cast<Malla*>(node);
    std::snprintf(m->surface_path, sizeof m->surface_path, "%s", path);
    // LoadSurface stands left of the && so that every mesh still loads the file after an earlier
    // one failed.
    read = m->LoadSurface() && read;
  }
  // Only a file every mesh took is searched: the surface reader refuses,
  // before holding a byte, what is far past a surface file (a sparse hole,
  // any tail) or no regular file, and this read holds the file whole.
  if (!read || meshes.empty()) return read;
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (bytes.find("Corvane_shader") != std::string::npos)
    CVMessage(" Corvane_shader found inside the srf file could cause conflicts");
  return read;
}

void ClearSurface(const std::vector<Nodo*>& meshes) {
  for (Nodo* node : meshes) {
    Malla* m = static_cast<Malla*>(node);
    // Freeing null does nothing and the pointer is nulled right after, so clearing a mesh twice is
    // harmless.
    std::free(m->surface_chunk);
    m->surface_chunk = nullptr;
    m->surface_chunk_length = 0;
    m->use_surface_file = 0;
    m->surface_path[0] = '\0';
    std::snprintf(m->surface_name, sizeof m->surface_name, "%s", "Meshsurf");
  }
}

}  // namespace cv
