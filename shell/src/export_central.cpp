#include "shell/export_central.h"

#include "fluid/fluido.h"
#include "fluid/sim_settings.h"
#include "host/host.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

namespace cv {

namespace {

const char* const kTextureFormats[] = {"bmp", "dib", "eps", "gif", "jpg", "mat", "pic", "pbm", "pcx",
                                       "pdf", "png", "ppm", "ps",  "tga", "rgb", "rla", "rle", "sgi",
                                       "sun", "tiff", "txt", "uil", "wmf", "xbm", "xcf", "xpm", "yuv"};

std::string Folder(const char* sub) { return std::string(scene_dir) + "/" + sub; }

bool SceneHasObjects() {
  Iterator it(NT_OBJECT);
  return !it.IsDone();
}

}  // namespace

std::vector<ExportRow> ExportRows() {
  UpdateOutputFlags();
  std::vector<ExportRow> rows;
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    const Fluido* f = static_cast<Creador*>(it.current)->fluid;
    if (!f) continue;
    std::string format = std::string(f->out_binary ? "B" : "") + (f->out_ascii ? "A" : "") + (f->out_pdc ? "P" : "");
    rows.push_back({ExportRow::kEmitter, it.current, f->out_binary || f->out_ascii || f->out_pdc,
                    f->file_prefix[0] ? f->file_prefix : it.current->name, format, Folder("particles")});
  }
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    const Malla* m = static_cast<Malla*>(it.current);
    std::string format = std::string(m->outputs[OUT_BIN] ? "B" : "") +
                         (m->outputs[OUT_LWOB] || m->outputs[OUT_LWO2] ? "L" : "") + (m->outputs[OUT_OBJ] ? "O" : "");
    rows.push_back({ExportRow::kMesh, it.current, m->WritesFiles(), m->file_prefix[0] ? m->file_prefix : m->name,
                    format, Folder("meshes")});
  }
  if (SceneHasObjects()) {
    rows.push_back({ExportRow::kDynamics, nullptr, output_dynamics, "dynamics", "SD", Folder("objects")});
    std::string format;
    if (texture_format >= 0 && texture_format < static_cast<int>(std::size(kTextureFormats)))
      for (const char* c = kTextureFormats[texture_format]; *c; ++c) format += static_cast<char>(std::toupper(*c));
    rows.push_back({ExportRow::kTexture, nullptr, output_textures, "texture", format, Folder("images")});
  }
  return rows;
}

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

namespace {
void SetFluidBins(bool on) {
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (Fluido* f = static_cast<Creador*>(it.current)->fluid) f->out_binary = on;
}
void SetMeshBins(bool on) {
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) static_cast<Malla*>(it.current)->outputs[OUT_BIN] = on;
}
bool fluid_bin_state = false;
bool mesh_bin_state = false;
}  // namespace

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

}  // namespace cv
