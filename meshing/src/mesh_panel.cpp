// The meshes page of the node panel: its blocks, their binding to the current
// mesh and fluid link, the change callbacks and the commands.

#include "meshing/mesh_panel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "fluid/fluido.h"
#include "host/host.h"
#include "meshing/malla.h"
#include "meshing/mesh_file_names.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "host/run_guard.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"

// One switch for the whole page, not a field of a mesh: item 5585 returns this address whichever
// mesh it is given. It is a plain bool while the meshes' own switches are written as uint8_t, so
// Store tells it apart by its address.
bool mesh_back_face_culling = false;

namespace {

using cv::MeshPanel;

constexpr float kBig = FLT_MAX;
constexpr char kTextureFileKind = 18;

// One item of the page: where it sits, how it is shown, the field of its
// owner (a Malla or a MallaData) that it edits and when it is enabled.
template <class Owner>
struct ItemSpec {
  // A pointer to member, so the tables name a block without needing the pages to exist; AddItems
  // and BindItems apply it to a real MeshPanelBlocks.
  ParamBlock cv::MeshPanelBlocks::*block;
  // The key for Find, the effects and the callbacks. It must be unique within its table, because
  // Find stops at the first match; labels cannot serve, since "- Threshold" and "- Polygon size"
  // each occur twice.
  int id;
  const char* label;
  int type;
  // Handed to the block for every type but choices, which take the list instead and leave these at
  // 0.
  float min, max, step;
  ItemList* list;
  // Returns the address of the value inside the owner, or is null for an item that has no stored
  // value. The untyped pointer must agree with the item type: int32_t for PIT_INT and PIT_CHOICE,
  // float for PIT_FLOAT, one byte for PIT_BOOL.
  void* (*field)(Owner&);
  // Asked again on each BindItems, so an item that depends on another one follows it once the page
  // is bound anew.
  bool (*enabled)(const Owner&);
};

template <class Owner>
bool Always(const Owner&) { return true; }
// For the face count, which the page shows but does not let the user edit.
bool Never(const Malla&) { return false; }
bool WithLod(const Malla& m) { return m.lod != 0; }
bool PartialSequence(const Malla& m) { return !m.full_sequence; }
bool Filtering(const Malla& m) { return m.filter_method > 0; }
bool Optimising(const Malla& m) { return m.optimise_mode != 0; }
bool WithNoise(const MallaData& d) { return d.fractal_noise != 0; }
bool Stretching(const MallaData& d) { return d.speed_stretching != 0; }
bool Flattening(const MallaData& d) { return d.speed_flattening != 0; }

using MeshItem = ItemSpec<Malla>;
using LinkItem = ItemSpec<MallaData>;
using B = cv::MeshPanelBlocks;

#define MESH_FIELD(f) [](Malla& m) -> void* { return &m.f; }
#define LINK_FIELD(f) [](MallaData& d) -> void* { return &d.f; }

// Built on the first call and then shared. A row added here is created, bound, stored and, if it
// is a float, checked for finite values with no further code; an effect function is needed just
// for what goes beyond storing.
const std::vector<MeshItem>& MeshItems() {
  static const std::vector<MeshItem> items = {
      {&B::mesh, 265, "Type", PIT_CHOICE, 0, 0, 0, MakeItemList({{"Metaballs", 0}, {"Mpolygons", 1}}), MESH_FIELD(mesh_type), Always},
      {&B::mesh, 183, "Polygon size", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(polygon_size), Always},
      {&B::mesh, 5228, "- Num Faces", PIT_INT, -kBig, kBig, 0.1f, nullptr, [](Malla& m) -> void* {
         // Asking for this field has a side effect: the current count is copied into panel_faces,
         // which gives the item an int with a lasting address. The number therefore refreshes at
         // each bind. The float checks further down do not trigger it, as they look at the type
         // first.
         m.panel_faces = m.ShownCounts().second;
         return &m.panel_faces;
       }, Never},
      {&B::mesh, 236, "LOD resolution", PIT_CHOICE, 0, 0, 0, MakeItemList({{"No", 0}, {"Camera", 1}}), MESH_FIELD(lod), Always},
      {&B::mesh, 232, "- Min. distance", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(near_distance), WithLod},
      {&B::mesh, 233, "- Polygon size", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(near_polygon_size), WithLod},
      {&B::mesh, 234, "- Max. distance", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(far_distance), WithLod},
      {&B::mesh, 235, "- Polygon size", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(far_polygon_size), WithLod},
      {&B::mesh, 281, "Full sequence", PIT_BOOL, 0, 0, 0, nullptr, MESH_FIELD(full_sequence), Always},
      {&B::mesh, 282, "- Begin frame", PIT_INT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(begin_frame), PartialSequence},
      {&B::mesh, 283, "- End frame", PIT_INT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(end_frame), PartialSequence},
      {&B::filters, 184, "Filter method", PIT_CHOICE, 0, 0, 0, MakeItemList({{"None", 0}, {"Standard", 1}, {"Sharp", 2}}), MESH_FIELD(filter_method), Always},
      {&B::filters, 185, "Steps", PIT_INT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(filter_steps), Filtering},
      {&B::clipping, 5430, "Clipping box", PIT_PICKER, 0, 0, 0, nullptr, nullptr, Always},
      {&B::clipping, 5422, "Clipping objects", PIT_PICKER, 0, 0, 0, nullptr, nullptr, Always},
      {&B::clipping, 5425, "In/Out clipping", PIT_CHOICE, 0, 0, 0, MakeItemList({{"Inside", 1}, {"Outside", 0}}), MESH_FIELD(inout_clipping), Always},
      {&B::clipping, 224, "Camera clipping", PIT_BOOL, 0, 0, 0, nullptr, MESH_FIELD(camera_clipping), Always},
      {&B::clipping, 259, "Seaform clipping", PIT_BOOL, 0, 0, 0, nullptr, MESH_FIELD(seaform_clipping), Always},
      {&B::texture, 5253, "UVW Mapping", PIT_CHOICE, 0, 0, 0,
       MakeItemList({{"None", 0}, {"Texture", 1}, {"Speed", 2}, {"Pressure", 3}, {"Temperature", 4}}), MESH_FIELD(uvw_mapping), Always},
      {&B::texture, 1482, "Load texture", PIT_PICKER, 0, 0, 0, nullptr, [](Malla& m) -> void* { return m.texture_path; }, Always},
      {&B::texture, 5415, "Tiling", PIT_BOOL, 0, 0, 0, nullptr, MESH_FIELD(tiling), Always},
      {&B::texture, 1484, "Appy map now", PIT_BUTTON, 0, 0, 0, nullptr, nullptr, Always},
      {&B::texture, 5562, "Speed info", PIT_BOOL, 0, 0, 0, nullptr, MESH_FIELD(speed_info), Always},
      {&B::optimize, 5421, "Optimize", PIT_CHOICE, 0, 0, 0, MakeItemList({{"No", 0}, {"Curvature", 1}, {"Camera", 2}}), MESH_FIELD(optimise_mode), Always},
      {&B::optimize, 5539, "Merge Iterations", PIT_INT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(merge_iterations), Optimising},
      {&B::optimize, 5245, "- Threshold", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(optimise_threshold), Optimising},
      {&B::optimize, 5424, "Face subdivision", PIT_BOOL, 0, 0, 0, nullptr, MESH_FIELD(face_subdivision), Optimising},
      {&B::optimize, 237, "- Threshold", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, MESH_FIELD(subdivision_threshold), Optimising},
      {&B::display, 197, "Color", PIT_COLOR, 0, 0, 0, nullptr, MESH_FIELD(color), Always},
      {&B::display, 208, "Transparency", PIT_FLOAT, 0, 1, 0.1f, nullptr, MESH_FIELD(transparency), Always},
      {&B::display, 5585, "Back face culling", PIT_BOOL, 0, 0, 0, nullptr, [](Malla&) -> void* { return &mesh_back_face_culling; }, Always},
  };
  return items;
}

// The counterpart of MeshItems for the data a mesh keeps per linked emitter. These rows are bound
// to the current link, so they are disabled while the page has none.
const std::vector<LinkItem>& LinkItems() {
  static const std::vector<LinkItem> items = {
      {&B::field, 5233, "Blend factor (%)", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(blend), Always},
      {&B::field, 5237, "Radius", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(radius), Always},
      {&B::field, 5254, "Subtractive field", PIT_BOOL, 0, 0, 0, nullptr, LINK_FIELD(subtractive), Always},
      {&B::noise, 5239, "Fractal noise", PIT_BOOL, 0, 0, 0, nullptr, LINK_FIELD(fractal_noise), Always},
      {&B::noise, 5243, "- Amplitude", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(amplitude), WithNoise},
      {&B::noise, 5246, "- Frequency", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(frequency), WithNoise},
      {&B::noise, 5248, "- Octaves", PIT_INT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(octaves), WithNoise},
      {&B::deform, 251, "Speed stretching", PIT_BOOL, 0, 0, 0, nullptr, LINK_FIELD(speed_stretching), Always},
      {&B::deform, 253, "- Min scale", PIT_FLOAT, 0, 2, 0.01f, nullptr, LINK_FIELD(stretch_min), Stretching},
      {&B::deform, 254, "- Max scale", PIT_FLOAT, 0, 2, 0.01f, nullptr, LINK_FIELD(stretch_max), Stretching},
      {&B::deform, 252, "Speed flattening", PIT_BOOL, 0, 0, 0, nullptr, LINK_FIELD(speed_flattening), Always},
      {&B::deform, 255, "- Min scale", PIT_FLOAT, 0, 2, 0.01f, nullptr, LINK_FIELD(flatten_min), Flattening},
      {&B::deform, 256, "- Max scale", PIT_FLOAT, 0, 2, 0.01f, nullptr, LINK_FIELD(flatten_max), Flattening},
      {&B::deform, 257, "Min speed", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(min_speed), Always},
      {&B::deform, 258, "Max speed", PIT_FLOAT, -kBig, kBig, 0.1f, nullptr, LINK_FIELD(max_speed), Always},
  };
  return items;
}

#undef MESH_FIELD
#undef LINK_FIELD

template <class Owner>
const ItemSpec<Owner>* Find(const std::vector<ItemSpec<Owner>>& items, int id) {
  // Null means the id has no row in this table, and callers then store nothing: id 265 looked up
  // in LinkItems, for example, changes no link.
  for (const auto& s : items)
    if (s.id == id) return &s;
  return nullptr;
}

// The pages come in as an argument because this runs inside the static initialiser of
// MeshPanelPages, and calling that function from here would enter its initialisation a second
// time.
template <class Owner>
void AddItems(cv::MeshPanelBlocks& pages, const std::vector<ItemSpec<Owner>>& items) {
  for (const auto& s : items) {
    ParamBlock& block = pages.*s.block;
    if (s.type == PIT_CHOICE) block.AddItem(s.id, s.label, s.type, s.list);
    else block.AddItem(s.id, s.label, s.type, s.min, s.max, s.step);
  }
}

// Binds the items of a table to an owner (none: unbound and disabled).
template <class Owner>
void BindItems(const std::vector<ItemSpec<Owner>>& items, Owner* owner) {
  cv::MeshPanelBlocks& pages = cv::MeshPanelPages();
  for (const auto& s : items) {
    // Items 5430, 5422 and 1484 have no field and are skipped; BindMeshPanel sets those three
    // itself.
    if (!s.field) continue;
    // Without an owner each item gets a null field, so the blocks keep no address inside a mesh or
    // link that is going away.
    void* field = owner ? s.field(*owner) : nullptr;
    const bool enabled = owner && s.enabled(*owner);
    // A picker bound to a path chooses a file: a choice there is an undo step.
    if (s.type == PIT_PICKER)
      (pages.*s.block).SetFileItem(s.id, static_cast<const char*>(field), enabled);
    else
      (pages.*s.block).SetItem(s.id, field, enabled);
  }
}

// Writes a value the way its item type carries it into the owner's field.
template <class Owner>
void Store(const ItemSpec<Owner>& s, Owner& owner, const void* value) {
  void* field = s.field ? s.field(owner) : nullptr;
  // A null value or an item without a field leaves the owner as it was.
  if (!field || !value) return;
  switch (s.type) {
    case PIT_INT:
    case PIT_CHOICE: *static_cast<int32_t*>(field) = *static_cast<const int32_t*>(value); break;
    case PIT_FLOAT: *static_cast<float*>(field) = *static_cast<const float*>(value); break;
    case PIT_BOOL:
      // The incoming value is a bool in both branches; what differs is the target, a bool here and
      // a uint8_t holding 0 or 1 in the meshes and links.
      if (field == &mesh_back_face_culling) mesh_back_face_culling = *static_cast<const bool*>(value);
      else *static_cast<uint8_t*>(field) = *static_cast<const bool*>(value) ? 1 : 0;
      break;
    // Colours and pickers end here unchanged. DisplayEffect, TextureEffect and ClippingEffect
    // write those themselves.
    default: break;
  }
}

Malla* MeshOf(Nodo* node) {
  // No node stands for the mesh the page shows. A node of another type gives null, which
  // MeshChange accepts without changing anything.
  if (!node) return MeshPanel().mesh;
  return node->type == NT_MESH ? static_cast<Malla*>(node) : nullptr;
}

// Null when nothing may change the mesh now; says why when a build holds it.
Malla* EditableMesh(Nodo* node, bool* refused) {
  // Null has two meanings that the caller must tell apart through refused: false when there is no
  // mesh to change, true when a build is holding the one found.
  Malla* m = MeshOf(node);
  *refused = false;
  if (m && cv::MeshBuildRunning(*m)) {
    CVMessage("%s", cv::kMeshBusyMessage);
    *refused = true;
    return nullptr;
  }
  return m;
}

void Rebind(Malla* m) {
  // A callback may be changing a selected mesh other than the one shown. Binding that one would
  // point the page's items at the wrong mesh, so nothing is bound then.
  if (m && m == MeshPanel().mesh) cv::BindMeshPanel(m);
}

// The common road of the mesh stack's callbacks: plain stores, then the
// block's own effects.
bool MeshChange(int id, void* value, Nodo* node, bool (*effect)(Malla&, int, void*)) {
  bool refused;
  Malla* m = EditableMesh(node, &refused);
  // With no mesh the change is accepted as a no-op (true); during a build it is refused (false).
  if (!m) return !refused;
  const MeshItem* s = Find(MeshItems(), id);
  // The effect runs first and its true means the value is dealt with. So 236 is written by
  // ParamsEffect, while for 183 the effect returns false and Store writes it.
  if (!effect || !effect(*m, id, value)) {
    if (s) Store(*s, *m, value);
  }
  // Binding again brings the enabled states up to date: when 184 goes from 0 to 1, Filtering
  // becomes true and "Steps" opens.
  Rebind(m);
  return true;
}

// A missing value counts as off.
bool IsOn(const void* value) { return value && *static_cast<const bool*>(value); }

MallaData* NewLinkData(Malla* mesh) { return new MallaData(mesh); }

void Links(Malla& m, std::vector<Nodo*>& out) {
  out.clear();
  for (int i = 0; i < m.LinkedEmitterCount(); ++i) out.push_back(m.LinkedEmitter(i));
}

// The current link becomes the mesh's first linked emitter (none without).
void FirstLinkCurrent(Malla& m) {
  cv::MeshPanelState& p = MeshPanel();
  p.link_emitter = m.LinkedEmitterCount() > 0 ? m.LinkedEmitter(0) : nullptr;
  // The cast yields null when the reference data is not a MallaData, so link can be null although
  // link_emitter is set; users of the pair test both.
  p.link = p.link_emitter ? dynamic_cast<MallaData*>(m.GetDataRef(p.link_emitter)) : nullptr;
}

void LinkEmitter(Malla& m, Nodo* emitter) {
  // An emitter already linked is left alone, so linking it again keeps its blend, radius and other
  // settings instead of replacing them with new data.
  if (m.GetRefNodeIndex(emitter) < 0) m.AddRefNode(emitter, NewLinkData(&m));
}

void MakeOnlySelection(Malla* m) {
  // Clearing comes first, otherwise the mesh would join the old selection. selnodo is set by hand
  // to the same mesh so that both agree.
  ClearSelection();
  m->AddToSelection(false);
  selnodo = m;
}

// Link commands refuse while a build walks the links: the arrays they
// replace are the ones the build reads.
Malla* MeshForLinks() {
  // Having no current mesh gives null without a message; kMeshCmdInsertFluids tests for that
  // earlier in order to tell the user.
  Malla* m = MeshPanel().mesh;
  if (!m) return nullptr;
  if (cv::MeshBuildRunning(*m)) {
    CVMessage("%s", cv::kMeshBusyMessage);
    return nullptr;
  }
  return m;
}

bool InsertAllFluids() {
  Malla* m = MeshForLinks();
  if (!m) return false;
  cv::LinkEdit edit;  // one step of the history
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) LinkEmitter(*m, it.current);
  FirstLinkCurrent(*m);
  cv::BindMeshPanel(m);
  return true;
}

bool ChooseFluids() {
  Malla* m = MeshForLinks();
  if (!m) return false;
  std::vector<Nodo*> chosen;
  Links(*m, chosen);
  // The dialog opens with the present links already chosen and edits that list in place. A cancel
  // returns before the LinkEdit exists, so it adds no step to the history.
  if (!OpenSelectNodoMultiple(nullptr, chosen, NT_EMITTER)) return false;
  cv::LinkEdit edit;  // one step of the history
  std::vector<Nodo*> linked;
  // A separate copy of the links is walked below, because DelRefNode changes the mesh's own list
  // during the loop. With A and B linked and B and C chosen, A is removed, C gets new data and B
  // keeps its settings.
  Links(*m, linked);
  for (Nodo* e : linked)
    if (std::find(chosen.begin(), chosen.end(), e) == chosen.end()) m->DelRefNode(e);
  for (Nodo* e : chosen)
    if (e && e->type == NT_EMITTER) LinkEmitter(*m, e);
  // The former current link may be among those removed, so the panel's pair is taken afresh before
  // binding.
  FirstLinkCurrent(*m);
  cv::BindMeshPanel(m);
  return true;
}

bool CleanFluids() {
  Malla* m = MeshForLinks();
  if (!m) return false;
  cv::LinkEdit edit;  // one step of the history
  m->DelAllRefNodes(NT_EMITTER);
  FirstLinkCurrent(*m);
  MeshPanel().link_stack_shown = false;
  cv::BindMeshPanel(m);
  return true;
}

bool RemoveCurrentFluid() {
  cv::MeshPanelState& p = MeshPanel();
  // Tested before MeshForLinks, so without a current link nothing happens and no busy message
  // appears.
  if (!p.link_emitter) return false;
  Malla* m = MeshForLinks();
  if (!m) return false;
  cv::LinkEdit edit;  // one step of the history
  m->DelRefNode(p.link_emitter);
  cv::SelectMeshTreeRow(m);
  return true;
}

bool DeleteCurrentMesh() {
  Malla* m = MeshPanel().mesh;
  if (!m) {
    CVMessage("%s", cv::kSelectMeshFirst);
    return false;
  }
  if (cv::MeshBuildRunning(*m)) {
    CVMessage("%s", cv::kMeshBusyMessage);
    return false;
  }
  DeleteNodo(m, true);
  return true;
}

// ---- extra effects of the change callbacks; true when they stored the value ----

bool ParamsEffect(Malla& m, int id, void* value) {
  // Only the LOD choice needs more than a plain store.
  if (id != 236 || !value) return false;
  m.lod = *static_cast<int32_t*>(value);
  if (m.lod == 1) {
    // A size of 0 counts as not yet set and starts from the mesh's own size; others stay. With
    // polygon_size 0.2, near 0 and far 0.5, switching to 1 gives near 0.2 and leaves far at 0.5.
    if (m.near_polygon_size == 0.0f) m.near_polygon_size = m.polygon_size;
    if (m.far_polygon_size == 0.0f) m.far_polygon_size = m.polygon_size;
  }
  return true;
}

void ChooseClipObjects(Malla& m) {
  std::vector<Nodo*> chosen(m.clip_objects, m.clip_objects + m.clip_object_count);
  if (!OpenSelectNodoMultiple(nullptr, chosen, NT_OBJECT)) return;
  std::vector<Body*> objects;
  for (Nodo* n : chosen)
    if (n && n->type == NT_OBJECT) objects.push_back(static_cast<Body*>(n));
  // The mesh's list is released with std::free, so its successor has to come from calloc rather
  // than new. An empty choice is kept as a null list with count 0.
  Body** list = objects.empty() ? nullptr : static_cast<Body**>(std::calloc(objects.size(), sizeof(Body*)));
  // When memory runs out the mesh keeps its old list and count.
  if (!objects.empty() && !list) return;
  std::copy(objects.begin(), objects.end(), list);
  // The old array is freed after the new one is filled. It holds pointers only, so the bodies
  // themselves are untouched.
  std::free(m.clip_objects);
  m.clip_objects = list;
  m.clip_object_count = static_cast<int32_t>(objects.size());
}

bool ClippingEffect(Malla& m, int id, void* value) {
  switch (id) {
    case 224:
      // Switching on needs an imported camera. Without one the field is forced to 0 and true is
      // returned, which keeps MeshChange from storing the "on"; the bind that follows shows the
      // switch off again. In the other cases false lets Store write the value.
      if (IsOn(value)) {
        Vector direction;
        if (!cv::ImportedCameraDirection(&direction)) {
          CVMessage("%s", cv::kNoCameraMessage);
          m.camera_clipping = 0;
          return true;
        }
      }
      return false;
    case 5422: ChooseClipObjects(m); return true;
    case 5430: {
      Nodo* picked = OpenSelectNodoWindow(nullptr, m.clip_box, NT_OBJECT);
      m.clip_box = picked && picked->type == NT_OBJECT ? static_cast<Body*>(picked) : nullptr;
      return true;
    }
    default: return false;
  }
}

bool TextureEffect(Malla& m, int id, void* value) {
  switch (id) {
    case 1482: {
      // A path given is an undo step's (empty: no texture); else the user
      // picks one, and a cancelled dialog changes nothing.
      const STR_File chosen = value ? STR_File{} : Abre(nullptr, kTextureFileKind);
      const char* path = value ? static_cast<const char*>(value) : chosen.path;
      // An empty path means two things. With no value given it is a cancelled dialog and nothing
      // changes; with a value given it is a request for no texture and goes on to ClearTexture.
      if (!path || (!value && !path[0])) return true;
      if (!path[0]) {
        m.ClearTexture();
      } else if (!m.LoadTexture(path)) {
        // The former texture stays in place, because LoadTexture writes to the mesh only once the
        // new image has been read.
        CVMessage("Texture not loaded: %s", path);
        return true;
      }
      ForceGLView();
      return true;
    }
    case 1484:
      for (int i = 0; i < m.LinkedEmitterCount(); ++i)
        if (Fluido* f = static_cast<Creador*>(m.LinkedEmitter(i))->fluid) f->Textura();
      CVMessage(" Mapping will be reset at next frame");
      return true;
    case 5253:
    case 5415:
      // Stored here rather than left to MeshChange, so that the redraw requested next already
      // finds the new value.
      if (const MeshItem* s = Find(MeshItems(), id)) Store(*s, m, value);
      ForceGLView();
      return true;
    default: return false;
  }
}

bool DisplayEffect(Malla& m, int id, void* value) {
  if (id == 197) {
    // A colour given (undo and redo put one back) is stored; else chosen.
    const auto choose = cv::PanelHooks().choose_color;
    // The chooser works on 0 to 255 and the mesh keeps 0 to 1, so 0.5 is offered as 127.5 and
    // divided back afterwards. A colour passed in as value is already in the mesh's scale and is
    // copied as it is.
    Vector rgb = m.color * 255.0f;
    if (value)
      m.color = *static_cast<const Vector*>(value);
    else if (choose && choose(rgb))
      m.color = rgb / 255.0f;
  } else if (const MeshItem* s = Find(MeshItems(), id)) {
    Store(*s, m, value);
  }
  ForceGLView();
  return true;
}

// Returns how many nodes it filled in, 0 when the page has no complete link. The order, mesh and
// then emitter, is what ShowEditedLink expects back.
int EditedLink(Nodo* nodes[2]) {
  const cv::MeshPanelState& p = MeshPanel();
  if (!p.mesh || !p.link || !p.link_emitter) return 0;
  nodes[0] = p.mesh;
  nodes[1] = p.link_emitter;
  return 2;
}

// The mesh stack edits the selected meshes; when the selection has moved to
// other nodes while the page still shows its mesh, that mesh.
int ShownMesh(Nodo* nodes[2]) {
  Malla* m = MeshPanel().mesh;
  // 0 leaves the block to the selected nodes; the shown mesh is named only when it is not among
  // them.
  if (!m || m->IsSelected()) return 0;
  nodes[0] = m;
  return 1;
}

bool ShowEditedLink(Nodo* const* nodes, int count) {
  if (count != 2 || nodes[0]->type != NT_MESH) return false;
  auto* mesh = static_cast<Malla*>(nodes[0]);
  if (!mesh->GetDataRef(nodes[1])) return false;  // unlinked since
  const cv::MeshPanelState& p = MeshPanel();
  // Selecting the row replaces the user's selection, so it is skipped when the page already shows
  // this very link.
  if (p.mesh != mesh || p.link_emitter != nodes[1] || !p.link_stack_shown) cv::SelectMeshTreeRow(mesh, nodes[1]);
  return MeshPanel().link != nullptr;
}

bool LinkChange(int id, void* value) {
  cv::MeshPanelState& p = MeshPanel();
  // With no link shown there is nothing to change, and that counts as success.
  if (!p.mesh || !p.link) return true;
  if (cv::MeshBuildRunning(*p.mesh)) {
    CVMessage("%s", cv::kMeshBusyMessage);
    return false;
  }
  if (const LinkItem* s = Find(LinkItems(), id)) Store(*s, *p.link, value);
  // Called after Store so that it finds the new blend in place.
  if (id == 5233) p.link->UpdateBlend();
  // Refreshes the dependent items too: turning 5239 on enables amplitude, frequency and octaves.
  cv::BindMeshPanel(p.mesh);
  return true;
}

std::string ClipObjectsText(const Malla& m) {
  // The name is shown for a single object only; an empty list or a null entry gives an empty text.
  if (m.clip_object_count > 1) return "Multiple";
  if (m.clip_object_count == 1 && m.clip_objects[0]) return m.clip_objects[0]->name;
  return "";
}

}  // namespace

// The callbacks on the blocks. False tells the caller that the change was refused, as during a
// build. The ones given no effect do just the plain store and the new bind.
bool MeshParamsChanged(int id, void* value, Nodo* node) { return MeshChange(id, value, node, ParamsEffect); }
bool MeshFilterChanged(int id, void* value, Nodo* node) { return MeshChange(id, value, node, nullptr); }
bool MeshClippingChanged(int id, void* value, Nodo* node) { return MeshChange(id, value, node, ClippingEffect); }
bool MeshTextureChanged(int id, void* value, Nodo* node) { return MeshChange(id, value, node, TextureEffect); }
bool MeshOptimizeChanged(int id, void* value, Nodo* node) { return MeshChange(id, value, node, nullptr); }
bool MeshDisplayChanged(int id, void* value, Nodo* node) { return MeshChange(id, value, node, DisplayEffect); }
// The node is ignored, because link items belong to the panel's current link and not to a selected
// node.
bool MeshFieldChanged(int id, void* value, Nodo*) { return LinkChange(id, value); }
bool MeshDeformChanged(int id, void* value, Nodo*) { return LinkChange(id, value); }

namespace {

template <class Owner>
bool NumbersRead(const std::vector<ItemSpec<Owner>>& items, Owner& owner, const Nodo* node) {
  for (const auto& s : items) {
    // The type test also guards the cast below, which is valid for float fields alone.
    if (!s.field || s.type != PIT_FLOAT) continue;
    if (!cv::CheckReadNumber(node, s.label, *static_cast<const float*>(s.field(owner)))) return false;
  }
  return true;
}

template <class Owner>
const char* NonFiniteItem(const std::vector<ItemSpec<Owner>>& items, Owner& owner) {
  // Gives the label of the first float that is infinite or not a number. Labels are string
  // literals, so the pointer outlives the call.
  for (const auto& s : items)
    if (s.field && s.type == PIT_FLOAT && !std::isfinite(*static_cast<const float*>(s.field(owner)))) return s.label;
  return nullptr;
}

}  // namespace

namespace cv {

const char* MeshNonFiniteItem(Malla& mesh) {
  // The mesh's own numbers are looked at before those of its links, and the first bad one ends the
  // search. Null means that all of them are finite.
  if (const char* item = NonFiniteItem(MeshItems(), mesh)) return item;
  for (int i = 0; i < mesh.ref_count; ++i)
    if (auto* link = dynamic_cast<MallaData*>(mesh.ref_data[i]))
      if (const char* item = NonFiniteItem(LinkItems(), *link)) return item;
  return nullptr;
}

bool MeshNumbersRead(Malla& mesh) { return NumbersRead(MeshItems(), mesh, &mesh); }
bool LinkNumbersRead(MallaData& link) { return NumbersRead(LinkItems(), link, link.owner); }

MeshPanelBlocks& MeshPanelPages() {
  // Created on first use and kept until the program ends, which is why the section lists can hand
  // out bare pointers to the blocks.
  static MeshPanelBlocks* pages = [] {
    auto* p = new MeshPanelBlocks;
    AddItems(*p, MeshItems());
    AddItems(*p, LinkItems());
    p->mesh.callback = MeshParamsChanged;
    p->filters.callback = MeshFilterChanged;
    p->clipping.callback = MeshClippingChanged;
    p->texture.callback = MeshTextureChanged;
    p->optimize.callback = MeshOptimizeChanged;
    p->display.callback = MeshDisplayChanged;
    p->field.callback = MeshFieldChanged;
    p->noise.callback = MeshDeformChanged;
    p->deform.callback = MeshDeformChanged;
    p->mesh.topic = "Mesh";
    p->filters.topic = "Mesh: Filters";
    p->clipping.topic = "Mesh: Clipping";
    p->texture.topic = "Mesh: Texture";
    p->optimize.topic = "Mesh: Optimize";
    p->display.topic = "Mesh: Display";
    p->field.topic = "Mesh fluid link: Field";
    p->noise.topic = "Mesh fluid link: Noise";
    p->deform.topic = "Mesh fluid link: Deform";
    // The link blocks edit the current link's data, not the selected nodes;
    // an undo step of theirs records the link and shows it again.
    for (ParamBlock* b : {&p->mesh, &p->filters, &p->clipping, &p->texture, &p->optimize, &p->display})
    {
      // Without this hook a block would have no way to reach the shown mesh once the selection has
      // moved elsewhere.
      b->edited_nodes = ShownMesh;
      b->node_types = NT_MESH;
    }
    for (ParamBlock* b : {&p->field, &p->noise, &p->deform}) {
      b->multi = false;
      b->edited_nodes = EditedLink;
      b->show_edited = ShowEditedLink;
    }
    return p;
  }();
  return *pages;
}

std::vector<MeshPanelSection> MeshStackSections() {
  MeshPanelBlocks& p = MeshPanelPages();
  return {{"Mesh", &p.mesh, true},          {"Filters", &p.filters, false},
          {"Clipping", &p.clipping, false}, {"Texture", &p.texture, false},
          {"Optimize", &p.optimize, false}, {"Display", &p.display, false}};
}

std::vector<MeshPanelSection> FluidLinkSections() {
  MeshPanelBlocks& p = MeshPanelPages();
  return {{"Field", &p.field, true}, {"Noise", &p.noise, true}, {"Deform", &p.deform, true}};
}

// The single state shared by the callbacks, the commands and the hooks. Its link and link_emitter
// belong together and to its mesh, so code that changes the mesh must set or clear them as well.
MeshPanelState& MeshPanel() {
  static MeshPanelState state;
  return state;
}

std::vector<MeshTreeRow> MeshTree() {
  std::vector<MeshTreeRow> rows;
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    auto* m = static_cast<Malla*>(it.current);
    // The tree has two levels: a mesh row carries 1 or 0 for enabled or not, and its linked
    // emitters are rows without children.
    MeshTreeRow row{m, m->name, m->enabled ? 1 : 0, {}};
    for (int i = 0; i < m->LinkedEmitterCount(); ++i) {
      Nodo* e = m->LinkedEmitter(i);
      row.children.push_back({e, e->name, 4, {}});
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The second test is not tied to a mesh: while the build thread runs, every mesh counts as being
// built.
bool MeshBuildRunning(const Malla& mesh) { return mesh.building || mesh_thread_running; }

void BindMeshPanel(Malla* mesh) {
  MeshPanelState& p = MeshPanel();
  MeshPanelBlocks& pages = MeshPanelPages();
  BindItems(MeshItems(), mesh);
  if (mesh) {
    // The texts live in the panel state because the items are given their character data by
    // address. Assigning may move that data, so the SetItem calls must come after it.
    p.clip_box_text = mesh->clip_box ? mesh->clip_box->name : "";
    p.clip_objects_text = ClipObjectsText(*mesh);
  }
  pages.clipping.SetItem(5430, mesh ? p.clip_box_text.data() : nullptr, mesh != nullptr);
  pages.clipping.SetItem(5422, mesh ? p.clip_objects_text.data() : nullptr, mesh != nullptr);
  pages.texture.SetItem(1484, nullptr, mesh != nullptr);
  // The link stack only ever edits a link of this mesh.
  const bool own_link = mesh && p.link && p.link_emitter && mesh->GetDataRef(p.link_emitter) == p.link;
  // The data pointer is compared as well as the emitter, so a link that was removed, replaced or
  // left over from another mesh is not bound and the link items are disabled.
  BindItems(LinkItems(), own_link ? p.link : nullptr);
}

Malla* NewMesh() {
  auto* m = new Malla;
  MakeOnlySelection(m);
  m->AttachToList();
  MeshPanelState& p = MeshPanel();
  p.mesh = m;
  // A new mesh starts without a current link; the pair left from the previous mesh must not stay
  // beside it.
  p.link = nullptr;
  p.link_emitter = nullptr;
  p.link_stack_shown = false;
  Host().ComboAddNodo(m);
  return m;
}

void SelectMeshTreeRow(Malla* mesh, Nodo* emitter, bool on_icon) {
  if (!mesh) return;
  MeshPanelState& p = MeshPanel();
  p.mesh = mesh;
  MakeOnlySelection(mesh);
  if (emitter) {
    p.link_emitter = emitter;
    p.link = dynamic_cast<MallaData*>(mesh->GetDataRef(emitter));
    p.link_stack_shown = true;
  } else {
    // A click on the icon switches the mesh on or off; for an emitter row on_icon has no effect.
    if (on_icon) mesh->enabled = !mesh->enabled;
    FirstLinkCurrent(*mesh);
    p.link_stack_shown = false;
  }
  mesh->SetParameterBlock();
  UpdatePanels();
  ForceGLView();
}

bool RenameCurrentMesh(const char* text) {
  Malla* m = MeshPanel().mesh;
  // A missing or empty text is turned down before RenameNode is reached.
  return m && text && text[0] && RenameNode(m, text);
}

// Two meshes that would write a file of the same name over these frames:
// the command is refused, and the box says which.
bool MeshFilesClash(int first_frame, int last_frame) {
  const std::string clash = MeshFileClash(first_frame, last_frame);
  if (clash.empty()) return false;
  CVMessageBox(clash.c_str(), "Corvane", kIconWarning);
  return true;
}

bool MeshPanelCommand(int command) {
  MeshPanelState& p = MeshPanel();
  switch (command) {
    case kMeshCmdNew: {
      if (RunRefuses(Guarded::NewMesh)) return false;
      Malla* m = NewMesh();
      m->SetParameterBlock();
      Host().FocusMainWindow();
      ForceGLView();
      return true;
    }
    // The guard is asked first; if it refuses, DeleteCurrentMesh is not entered and false is
    // returned.
    case kMeshCmdDelete: return !RunRefuses(Guarded::DeleteMesh) && DeleteCurrentMesh();
    case kMeshCmdInsertFluids:
      if (!p.mesh) {
        CVMessage("%s", kSelectMeshFirst);
        return false;
      }
      return ChooseFluids();
    // Build writes this frame's meshes; Auto every frame shown from then on.
    case kMeshCmdBuild: return !MeshFilesClash(frame, frame) && StartMeshBuildThread();
    case kMeshCmdBuildSwitch:
      // Only switching on is checked, and over the whole range, since any frame may then be
      // written. Switching off is always possible.
      if (!mesh_build_flag && MeshFilesClash(0, maxframes)) return false;
      mesh_build_flag = !mesh_build_flag;
      return true;
    case kMeshCmdChooseFluids: return ChooseFluids();
    case kMeshCmdInsertAllFluids: return InsertAllFluids();
    case kMeshCmdCleanFluids: return CleanFluids();
    case kMeshCmdRemoveFluid: return RemoveCurrentFluid();
    case kMeshCmdShowMesh:
      if (!p.mesh) return false;
      p.mesh->show_mesh = !p.mesh->show_mesh;
      ForceGLView();
      return true;
    case kMeshCmdToggleEnabled:
      if (!p.mesh) return false;
      p.mesh->enabled = !p.mesh->enabled;
      return true;
    default: return false;
  }
}

void MeshLinksSetAnew(Malla* mesh) {
  MeshPanelState& p = MeshPanel();
  if (!mesh || p.mesh != mesh) return;
  // Data that was replaced by a new object counts as gone even when its emitter is still linked,
  // because the held pointer no longer matches. The page then falls back to the first link.
  if (!p.link || !p.link_emitter || mesh->GetDataRef(p.link_emitter) != p.link) {
    FirstLinkCurrent(*mesh);
    p.link_stack_shown = false;
  }
  BindMeshPanel(mesh);
}

bool MeshTreeDeleteKey() {
  MeshPanelState& p = MeshPanel();
  if (!p.mesh) return false;
  // With a link shown the key unlinks that emitter; otherwise it deletes the mesh. Both go through
  // MeshPanelCommand and so keep its guards.
  if (p.link_stack_shown && p.link_emitter) return MeshPanelCommand(kMeshCmdRemoveFluid);
  return MeshPanelCommand(kMeshCmdDelete);
}

void InstallMeshPanelHooks() {
  MeshingHooks& hooks = Meshing();
  hooks.rebind_panel = [](Malla* m) {
    MeshPanelState& p = MeshPanel();
    // For the mesh already shown the current link is kept; a different mesh brings its own first
    // link.
    if (p.mesh != m) {
      p.mesh = m;
      FirstLinkCurrent(*m);
      p.link_stack_shown = false;
    }
    BindMeshPanel(m);
  };
  hooks.mesh_deleted = [](Malla* m) {
    MeshPanelState& p = MeshPanel();
    if (p.mesh != m) return;
    // The state is emptied before binding to null, so that no item keeps an address inside the
    // deleted mesh.
    p = MeshPanelState{};
    BindMeshPanel(nullptr);
    if (selnodo == m) selnodo = nullptr;
  };
  // An emitter of the mesh went away with its link data.
  hooks.emitter_deleted = [](Malla* m) {
    MeshPanelState& p = MeshPanel();
    if (p.mesh != m) return;
    // The pair must be cleared before BindMeshPanel, which would otherwise look up a link through
    // an emitter that no longer exists.
    p.link = nullptr;
    p.link_emitter = nullptr;
    p.link_stack_shown = false;
    BindMeshPanel(m);
  };
}

}  // namespace cv
