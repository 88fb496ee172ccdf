// The model side of the objects panel: its page callbacks and the node page.

#include "objects/objects_panel.h"

#include <string>
#include <vector>

#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "objects/wet_dry.h"
#include "scene/anifloat.h"
#include "scene/nodo.h"
#include "scene/paramblock.h"
#include "scene/workspace.h"
#include "host/scene_lock.h"
#include "host/host.h"
#include "solidsim/rigid_body.h"
#include "solidsim/simulation_world.h"
#include "sf2/body.h"
#include "host/run_guard.h"

bool velocity_colors = false;

namespace cv {
ObjectPanelHooks& PanelHooks() {
  static ObjectPanelHooks hooks;
  return hooks;
}
}  // namespace cv

namespace {

constexpr int kItemMove = 266, kItemRotate = 267, kItemRotateAxis = 268, kItemScale = 5110;

// The object a page's change is for: the node given, never the selection
// (the page may show an object the selection no longer holds).
Body* ObjectOf(Nodo* node) { return node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr; }

float FloatOf(void* value) { return value ? *static_cast<float*>(value) : 0.0f; }
bool BoolOf(void* value) { return value && *static_cast<bool*>(value); }
int IntOf(void* value) { return value ? *static_cast<int*>(value) : 0; }

// Snapshot of the current state as the previous one, and the body awake.
void CommitState(rigid_body* r) {
  r->SetAllStatusTo(1);
  r->Activate();
}

// The old body goes once the new one's settings are taken from it (the
// mass it held, where a keyed mass has gone to zero or below).
void RebuildRigidBody(Body* b) { BuildAndInsertRigidBody(b); }

// The component of a transform item (1540.. position, 1543.. rotation,
// 5356.. scale): 0, 1 or 2 for the file axes X, Y, Z.
int ItemAxis(int item, int first) {
  const int k = item - first;
  return k == 0 ? AX : (k == 1 ? AY : AZ);
}

// One transform item; false when the node refused the change.
bool Transform(Nodo* n, int item, void* value) {
  const int* ids = cv::kTransformItemIds;
  if (item >= ids[0] && item <= ids[2]) {
    Vector d;
    const int a = ItemAxis(item, ids[0]);
    d[a] = FloatOf(value) - n->position[a];
    return n->Move(d);
  }
  if (item >= ids[3] && item <= ids[5]) {
    Vector d;
    const int a = ItemAxis(item, ids[3]);
    d[a] = FloatOf(value) - n->rotation[a];
    return n->Rotate(d);
  }
  if (item >= ids[6] && item <= ids[8]) {
    // A zero scale would flatten the node beyond recovery.
    if (FloatOf(value) == 0.0f) return true;
    Vector d;
    const int a = ItemAxis(item, ids[6]);
    d[a] = FloatOf(value) - n->scale[a];
    return n->Scale(d);
  }
  if (!value) return true;
  switch (item) {
    case kItemMove: return n->Move(*static_cast<Vector*>(value) - n->position);
    case kItemRotate: return n->Rotate(*static_cast<Vector*>(value) - n->rotation);
    case kItemScale: return n->Scale(*static_cast<Vector*>(value) - n->scale);
    case kItemRotateAxis: {
      const auto* aa = static_cast<cv::AxisAngle*>(value);
      return n->Rotate(aa->axis, aa->angle);
    }
    default: return true;
  }
}

// Whether the item moves, turns or sizes the node.
bool Placement(int item) {
  const int* ids = cv::kTransformItemIds;
  return (item >= ids[0] && item <= ids[5]) || (item >= ids[6] && item <= ids[8]) || item == kItemMove ||
         item == kItemRotate || item == kItemScale || item == kItemRotateAxis;
}

}  // namespace

bool ProcesaItemNodo(int item, void* value, Nodo* node) {
  Nodo* n = node ? node : selnodo;
  if (!n) return true;
  Body* b = n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
  if (!Transform(n, item, value)) return true;
  // The colour, the particles' flag and the Id place nothing: where a reset
  // puts the object back stays (given at a run's cached frame, the next run
  // would otherwise start where that frame shows it, not where |< does).
  const bool places = item != cv::kItemColor && item != cv::kItemXformParticles && item != cv::kItemId;
  switch (item) {
    case cv::kItemLinkTo: {
      // "None" takes the parent away; a cancelled dialog keeps it.
      Nodo* parent = OpenSelectNodoWindow(nullptr, n->link, NT_ALL);
      if (parent == n->link) return true;  // nothing changed, nothing placed
      n->SetLink(parent);
      cv::NodePickRecord::Taken({n->link});  // a cycle refused keeps the parent
      break;
    }
    case cv::kItemColor:
      // A colour given (undo and redo put one back) is stored; else chosen.
      if (value) {
        n->color = *static_cast<const Vector*>(value);
        ForceGLView();
      } else if (cv::PanelHooks().choose_color) {
        Vector rgb = n->color * 255.0f;
        if (cv::PanelHooks().choose_color(rgb)) {
          n->color = rgb / 255.0f;
          ForceGLView();
        }
      }
      break;
    case cv::kItemXformParticles:
      if (auto* flag = static_cast<bool*>(n->StandardItemValue(item)); flag && value)
        *flag = BoolOf(value);
      break;
    case cv::kItemId: {
      if (!value) break;
      const auto id = static_cast<unsigned>(IntOf(value));
      Nodo* other = GetNode(id);
      if (other && other != n) {
        CVMessage("This Id is in use");
        return true;
      }
      n->id = id;
      break;
    }
    case cv::kItemLockAnimation:
      if (!b || !value) break;
      b->lock_animation = BoolOf(value);
      if (b->dynamics && b->rigid) RigidWorld().SetMovility(b->rigid, b->lock_animation);
      // Held or let go where it stands: the object does not move.
      return true;
    default: break;
  }
  // An edit places the object under its parent, whatever moves it between
  // edits.
  if (n->link && b) b->FollowParent();
  else if (n->link) n->UpdateLink();
  else n->UpdateStaticMatrix();
  n->CalculaDependientes();
  if (b) {
    // Where a reset puts the object back is an edit's, never a curve's
    // value of a step or a frame shown.
    if (places && !cv::ApplyingCurveValue()) b->SaveInitialState();
    b->UpdateGlobalVertices();
    b->CalculateFaceAreas();
    b->CalculateCG();
    // Placed between runs, its rigid and floating bodies are built again
    // where the object now stands, as a scene read with it there builds
    // them.
    const bool running = cv::NodeHooks().run_active && cv::NodeHooks().run_active();
    const bool placed = !running && Placement(item);
    // A locked body its curves move (a frame shown) is moved as a step
    // moves it, its shape kept as fitted where it was built: fitted again at
    // each place a frame gives, the shape a look at another frame and back
    // left differed from the one before in its last bits. Its size changed
    // is fitted again.
    const int* ids = cv::kTransformItemIds;
    const bool resized = (item >= ids[6] && item <= ids[8]) || item == kItemScale;
    const bool carried = cv::ApplyingCurveValue() && b->lock_animation && !resized;
    if (b->dynamics && b->rigid && placed && !carried) PlaceRigidBody(b);
    else if (b->dynamics) SyncRigidBodyPose(b, item);
    if (b->sf_body && placed) b->RebuildFloatingBody();
    else b->ToSeaform();
  }
  n->BroadCast(NM_MOVED);
  return true;
}

// ---- panel pages ----

bool ParticleInteractionCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b || !value) return true;
  switch (id) {
    case 5342: b->collision_distance = FloatOf(value); break;
    case 5348: b->distance_tolerance = FloatOf(value); break;
    case 211: b->collision_tolerance = FloatOf(value); break;
    case 239: b->collision_side = IntOf(value); break;
    case 5080: b->friction = FloatOf(value); break;
    case 5343: b->bounce = FloatOf(value); break;
    case 5341: b->sticky = FloatOf(value); break;
    case 5346: b->roughness = FloatOf(value); break;
    case 5083: b->temperature = FloatOf(value); break;
    case 5344: b->conductivity = FloatOf(value); break;
    case 5099: b->thin_face_test = BoolOf(value) ? 1 : 0; break;
    default: break;
  }
  return true;
}

bool RigidBodyPageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b || !value) return true;
  rigid_body* r = b->rigid;
  switch (id) {
    case 176:
      b->dynamics = BoolOf(value);
      if (b->dynamics) BuildAndInsertRigidBody(b);
      else b->DestroyRigidBody();
      break;
    case 178:
      b->dynamics_type = IntOf(value);
      if (b->dynamics_type == DT_DEFORMABLE && !b->deformed && b->sd_vertices == 0)
        CVMessage("\\YMesh-deformable type is only useful for deformable objects.");
      RebuildRigidBody(b);
      break;
    case 214:
      b->mesh_side = IntOf(value);
      RebuildRigidBody(b);
      break;
    case 179:
      b->object_friction = FloatOf(value);
      if (r) r->SetCoefficientOfFriction(b->object_friction);
      break;
    case 180:
      b->elasticity = FloatOf(value);
      if (r) r->SetCoefficientOfRestitution(b->elasticity);
      break;
    case 181:
      b->air_friction = FloatOf(value);
      if (r) r->SetCoeffOfAirFriction(b->air_friction);
      break;
    case 305:
      b->active = BoolOf(value);
      if (r && b->active) RigidWorld().InsertBody(r);
      else if (r) RigidWorld().RemoveBody(r);
      break;
    case 221: b->particle_force = FloatOf(value); break;
    case 243: b->impulse = BoolOf(value); break;
    case 1528:
      b->mass = FloatOf(value);
      // A massless body would get an infinite inverse mass; its floating
      // body, no lift (it keeps the mass its rigid body keeps, as a keyed
      // mass leaves both).
      GiveRigidBodyEditedMass(b);
      if (b->sf_body) b->sf_body->mass = b->MassInUse();
      break;
    case 5323: case 5073: case 5326: {
      const int axis = id == 5323 ? AX : (id == 5073 ? AY : AZ);
      b->angular_velocity[axis] = b->initial_angular_velocity[axis] = FloatOf(value);
      if (r) {
        r->SetAngularVelocity(DVector(b->initial_angular_velocity));
        CommitState(r);
      }
      break;
    }
    case 5333: case 5335: case 5336: {
      if (!r) break;
      const int axis = id == 5333 ? AX : (id == 5335 ? AY : AZ);
      b->initial_velocity[axis] = FloatOf(value);
      b->velocity = b->initial_velocity;
      r->status[1].velocity[axis] = b->initial_velocity[axis];
      CommitState(r);
      break;
    }
    default: break;
  }
  return true;
}

bool TexturePageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b || !value) return true;
  auto command = cv::PanelHooks().viewport_command;
  switch (id) {
    case 292:
      // A map needs at least one cell.
      if (IntOf(value) < 1) break;
      b->wet_resolution = IntOf(value);
      AllocWetDryMap(b);
      if (command) command(296, b);
      break;
    case 293:
      if (!b->texture_path[0]) break;
      b->wet_dry = BoolOf(value);
      if (b->wet_dry) {
        AllocWetDryMap(b);
        if (command) command(296, b);
      } else {
        FreeWetDryMap(b);
        if (command) command(299, b);
        bool show = b->show_texture;
        DisplayPageCallback(241, &show, b);
      }
      break;
    case 294: b->wet_ageing = FloatOf(value); break;
    case 297: b->wet_pixel_strength = IntOf(value); break;
    case 298: b->wet_filter_loops = IntOf(value); break;
    case 300: b->wet_filter_strength = FloatOf(value); break;
    default: break;
  }
  return true;
}

bool DisplayPageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b) return true;
  switch (id) {
    case 214:
      b->normals_reversed = !b->normals_reversed;
      b->ReverseNormals();
      b->CalculateFaceGlobalNormals();
      b->CalculateVertexNormals();
      ForceGLView();
      break;
    case 225: if (value) b->normal_size = FloatOf(value); break;
    case 226: if (value) b->normal_type = IntOf(value); break;
    case 5481: if (value) b->show_normals = BoolOf(value); break;
    case 241:
      if (!value) break;
      b->show_texture = BoolOf(value);
      if (!b->show_texture) {
        ForceGLView();
      } else if (b->wet_dry && b->wet_map) {
        if (cv::PanelHooks().viewport_command) cv::PanelHooks().viewport_command(296, b);
      } else if (b->texture_path[0]) {
        b->LoadTexture(b->texture_path);
      } else {
        b->show_texture = false;
      }
      break;
    case 245:
      if (value) velocity_colors = BoolOf(value);
      ForceGLView();
      break;
    default: break;
  }
  return true;
}

void SelectAllObjects() {
  Nodo* last = nullptr;
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    it.current->AddToSelection(true);
    last = it.current;
  }
  if (last) selnodo = last;
  cv::KindsFollowSelection();
  UpdatePanels();
}

void ReloadObject(Body* b, const char* path) {
  if (!b || !path || !PathFits(path, sizeof b->source_path)) return;
  if (b->source == OS_SD) SD_Import(path);
  else b->ReloadGeometry(path);
}

void RemoveSelectedObjects() {
  if (RunRefuses(cv::Guarded::RemoveObjects)) return;
  std::vector<Body*> plain;
  bool sd_selected = false;
  for (int i = 0; i < mulnodo_count; ++i) {
    Nodo* n = mulnodo[i];
    if (!n || n->type != NT_OBJECT) continue;
    auto* b = static_cast<Body*>(n);
    if (b->source == OS_SD) sd_selected = true;
    else plain.push_back(b);
  }
  if (plain.empty() && !sd_selected) {
    CVMessage(" No element selected");
    return;
  }
  cv::SceneChange change;
  for (Body* b : plain) DeleteNodo(b, false);
  // Objects of a scene-data file only go all together, with the file.
  if (sd_selected) SD_Close();
  UpdatePanels();
  ForceGLView();
}

namespace {
// The path the user chose in a file dialog of `kind`, empty when cancelled.
std::string ChosenFile(char kind) {
  const STR_File file = Abre(nullptr, kind);
  return file.path ? std::string(file.path) : std::string();
}
}  // namespace

bool ImportObjectCommand() {
  if (RunRefuses(cv::Guarded::ImportObject)) return false;
  const std::string path = ChosenFile(17);
  if (path.empty()) return false;
  ImportObject(path.c_str());
  return true;
}

bool ReloadObjectCommand(Body* b) {
  if (!b || RunRefuses(cv::Guarded::ReloadObject)) return false;
  const std::string path = ChosenFile(b->source == OS_SD ? 6 : 17);
  if (path.empty()) return false;
  ReloadObject(b, path.c_str());
  if (selnodo == b) b->SetParameterBlock();
  ForceGLView();
  return true;
}

bool RemoveAllObjectsCommand() {
  if (GetNumberOfNodes(NT_OBJECT) == 0 || RunRefuses(cv::Guarded::ClearObjects)) return false;
  if (!cv::AskYesNo("All objects will be removed. Continue?")) return false;
  cv::SceneChange change;
  RemoveAllObjects();
  UpdatePanels();
  ForceGLView();
  return true;
}

void RemoveAllObjects() {
  Nodo* panel_object = selnodo && selnodo->type == NT_OBJECT ? selnodo : nullptr;
  SD_Close();
  DeleteNodos(NT_OBJECT);
  if (panel_object && selnodo == panel_object) selnodo = nullptr;
}

