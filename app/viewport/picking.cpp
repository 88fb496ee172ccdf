// Picking, selection and the work plane of the manipulators.

#include "picking.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "draw_view.h"
#include "fluid/fluido.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "navigation.h"
#include "objects/body.h"
#include "raster_font.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "view_projection.h"

namespace cv::viewport {

PickHooks& PickHooksOf() {
  static PickHooks hooks;
  return hooks;
}

namespace {

// WorkPlanePoint on the given work plane instead of the current one.
bool WorkPlanePointOn(GLView& view, int x, int y, Vector* out, bool on_plane, int plane);

bool ManipulatorMode() {
  return transform_tool == kToolMove || transform_tool == kToolRotate || transform_tool == kToolScale;
}

// The modelview of the view's look-at, pushed; PopLookAt undoes it.
void PushLookAt(GLView& view) {
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  if (view.camera->kind == VK_PERSPECTIVE) ApplyLookAt(view);
}

void PopLookAt() {
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glFlush();
}

// The last name of each hit record, in buffer order.
std::vector<unsigned> HitNames(const std::vector<GLuint>& buffer, int hits) {
  std::vector<unsigned> names;
  std::size_t at = 0;
  for (int h = 0; h < hits && at + 3 <= buffer.size(); ++h) {
    const GLuint count = buffer[at];
    if (at + 3 + count > buffer.size()) break;
    if (count > 0) names.push_back(buffer[at + 2 + count]);
    at += 3 + count;
  }
  return names;
}

// Draws `draw` in selection mode inside the pick region of the view and
// returns the names hit. The buffer holds four words per name that can be
// drawn (`names`); should the drawing name more than that, it grows and the
// pick is drawn again. False when the buffer cannot be had.
template <typename Draw>
bool SelectNames(GLView& view, int x, int y, int x2, int y2, std::size_t names, Draw&& draw,
                 std::vector<unsigned>& hit) {
  const bool band = x2 != 0 && y2 != 0;
  const int h = view.height;
  GLint viewport[4] = {0, 0, view.width, view.height};
  std::vector<GLuint> buffer;
  for (std::size_t words = 4 * std::max<std::size_t>(names, 1);; words *= 2) {
    try {
      buffer.assign(words, 0);
    } catch (const std::bad_alloc&) {
      CVMessageBox("Error allocating buffer selection", "Corvane", kIconWarning);
      return false;
    }
    glSelectBuffer(static_cast<GLsizei>(buffer.size()), buffer.data());
    glRenderMode(GL_SELECT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    if (band)
      gluPickMatrix((x + x2) / 2.0, h - (y + y2) / 2.0, std::max(std::abs(x2 - x), 1), std::max(std::abs(y2 - y), 1),
                    viewport);
    else
      gluPickMatrix(x, h - y, 8.0, 8.0, viewport);
    MultProjection(view);
    glMatrixMode(GL_MODELVIEW);
    glInitNames();
    glPushName(0);
    draw();
    const GLint hits = glRenderMode(GL_RENDER);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    if (hits >= 0) {
      hit = HitNames(buffer, hits);
      return true;
    }
    if (words > (std::size_t{1} << 28)) return false;  // more names than any scene draws
  }
}

// Every node of the scene in list order: node i is named kFirstNodeName + i.
std::vector<Nodo*> NameTable() {
  std::vector<Nodo*> table;
  for (Nodo* n = root; n; n = n->next) table.push_back(n);
  return table;
}

Nodo* NodeOfName(const std::vector<Nodo*>& table, unsigned name) {
  if (name < kFirstNodeName || name - kFirstNodeName >= table.size()) return nullptr;
  return table[name - kFirstNodeName];
}

// Selection changes waiting for their writer; a manipulator drag waits for
// them before it moves anything.
std::atomic<int> pending_changes{0};

// Counts a change from its making until it has run or was dropped unrun (a
// program closing).
struct PendingChange {
  PendingChange() { ++pending_changes; }
  ~PendingChange() { --pending_changes; }
  PendingChange(const PendingChange&) = delete;
  PendingChange& operator=(const PendingChange&) = delete;
};

// A change of the selection that a pick worked out; true from it when the
// windows must follow.
using SelectionEdit = std::function<bool()>;

// Has `edit` made, holding the scene for changing: by the program on its
// GUI thread when it asks so (the windows read the selection there), else
// here at once. The nodes an edit names may be gone by then: it looks them
// up again.
void ChangeSelection(SelectionEdit edit) {
  auto made = [edit = std::move(edit), pending = std::make_shared<PendingChange>()] {
    bool follow;
    {
      SceneNotEdited not_edited;  // the selection is no edit of the scene
      SceneChange change;
      follow = edit();
    }
    return follow;
  };
  if (PickHooksOf().change_selection) {
    PickHooksOf().change_selection(std::move(made));
    return;
  }
  if (made()) FollowSelection();
}

// The sub-element list of the node after a pick by the mode.
void TakeSubElements(Nodo& node, const std::vector<unsigned>& hit, int mode) {
  std::vector<unsigned> list(node.subsel, node.subsel + (node.subsel ? node.subsel_count : 0));
  if (mode == kPickAdd) {
    list.insert(list.end(), hit.begin(), hit.end());
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
  } else if (mode == kPickSubtract) {
    std::erase_if(list, [&](unsigned n) { return std::find(hit.begin(), hit.end(), n) != hit.end(); });
  } else {
    list = hit;
  }
  auto* kept = static_cast<int32_t*>(std::realloc(node.subsel, sizeof(int32_t) * std::max<std::size_t>(list.size(), 1)));
  if (!kept) return;
  node.subsel = kept;
  node.subsel_count = static_cast<int32_t>(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) node.subsel[i] = static_cast<int32_t>(list[i]);
  node.ProcSelBuffer(list.data(), static_cast<int>(list.size()));
}

// Of the handles hit, the last one drawn whose work plane the point can be
// dragged on in this view: a plane seen edge-on, or an axis along the line
// of sight, would take the drag nowhere. None such: the last handle; 0 when
// no handle was hit.
int GrabbedHandle(GLView& view, int x, int y, const std::vector<unsigned>& hit) {
  int last = 0;
  for (auto name = hit.rbegin(); name != hit.rend(); ++name) {
    if (*name == 0 || *name >= kFirstNodeName) continue;
    if (!last) last = static_cast<int>(*name);
    Vector point;
    if (WorkPlanePointOn(view, x, y, &point, true, static_cast<int>(*name) - 1)) return static_cast<int>(*name);
  }
  return last;
}

// The nodes named among `names`, in their order.
std::vector<Nodo*> NodesOfNames(const std::vector<Nodo*>& table, const std::vector<unsigned>& names) {
  std::vector<Nodo*> nodes;
  for (unsigned name : names)
    if (Nodo* n = NodeOfName(table, name)) nodes.push_back(n);
  return nodes;
}

// The nodes of `nodes` still in the scene, in their order.
std::vector<Nodo*> StillInScene(const std::vector<Nodo*>& nodes) {
  std::vector<Nodo*> scene = NameTable();
  std::sort(scene.begin(), scene.end());
  std::vector<Nodo*> alive;
  for (Nodo* n : nodes)
    if (std::binary_search(scene.begin(), scene.end(), n)) alive.push_back(n);
  return alive;
}

// The edit that selects the nodes picked (those still in the scene when it
// is made) by the pick's mode.
SelectionEdit SelectNodes(const std::vector<Nodo*>& picked, bool band, int mode) {
  return [picked, band, mode] {
    if (mode == kPickReplace) {
      // The multi-selection empties; the selected node stays for the cycle.
      Nodo* kept = selnodo;
      ClearSelection();
      selnodo = kept;
    }
    const std::vector<Nodo*> nodes = StillInScene(picked);
    if (nodes.empty()) return true;
    if (band) {
      for (Nodo* n : nodes) n->AddToSelection(true);
      selnodo = nodes.front();
    } else {
      // Repeated clicks on one spot cycle through the nodes under it.
      auto at = std::find(nodes.begin(), nodes.end(), selnodo);
      selnodo = at == nodes.end() || at + 1 == nodes.end() ? nodes.front() : *(at + 1);
      selnodo->AddToSelection(true);
    }
    return true;
  };
}

// What a select pick's hits do to the selection. A gizmo handle grabbed (or
// the selected node hit) in a manipulator mode keeps the selection: no edit.
SelectionEdit EditFromHits(GLView& view, int x, int y, const std::vector<Nodo*>& table,
                           const std::vector<unsigned>& hit, bool band, int mode) {
  if (hit.empty()) {
    return [] {
      ClearSelection();
      return true;
    };
  }
  if (selnodo && ManipulatorMode()) {
    // Only the gizmo was pickable: a handle keeps the selection.
    const int handle = GrabbedHandle(view, x, y, hit);
    bool kept = handle != 0;
    for (unsigned name : hit) kept = kept || NodeOfName(table, name) == selnodo;
    if (kept) {
      if (handle) HoveredHandle() = handle;
      return nullptr;
    }
  }
  return SelectNodes(NodesOfNames(table, hit), band, mode);
}

// Every node of the table under its name (emitters with their particles,
// daemons, meshes, objects), the look-at pushed.
void DrawNodesForPick(GLView& view, Nodo* const* table, int count) {
  auto each = [&](int type, auto&& draw) {
    for (int i = 0; i < count; ++i)
      if (static_cast<int>(table[i]->type) == type) {
        glLoadName(kFirstNodeName + static_cast<unsigned>(i));
        draw(*table[i]);
      }
  };
  // A click on a particle selects its emitter. What the view switches hide
  // (the emitters' outlines, the daemons) is not picked either.
  each(NT_EMITTER, [&](Nodo& n) {
    if (view_settings.display_byte != 0) n.Display(&view);
    if (Fluido* f = static_cast<Creador&>(n).fluid) DrawFluid(view, *f, false);
  });
  if (view_settings.display_switches[2] != 0) each(NT_DAEMON, [&](Nodo& n) { n.Display(&view); });
  each(NT_MESH, [&](Nodo& n) { n.Display(&view); });
  each(NT_OBJECT, [&](Nodo& n) { n.Display(&view); });
  SwitchLuz(&view, false);
}

}  // namespace

void DisplaySelFluid(GLView&, Fluido& f) {
  // The ids and positions are copied (the pick holds the scene for reading,
  // so no step changes the list meanwhile); GL then reads only the copy.
  std::vector<std::pair<int32_t, Vector>> points;
  points.reserve(static_cast<std::size_t>(std::max(f.count, 0)));
  for (Particula* p = f.First(); p; p = p->next)
    if (p->id >= 0) points.emplace_back(p->id, p->position);
  for (const auto& [id, position] : points) {
    glLoadName(static_cast<GLuint>(id));
    glBegin(GL_POINTS);
    glVertex3f(position.x, position.y, position.z);
    glEnd();
  }
}

void DrawForPick(GLView& view, Nodo* const* table, int count) {
  PushLookAt(view);
  if (selnodo && ManipulatorMode()) DrawGizmo(view, *selnodo);
  else DrawNodesForPick(view, table, count);
  PopLookAt();
}

void DrawForSubPick(Nodo& node, GLView& view) {
  PushLookAt(view);
  node.DisplaySel(&view);
  PopLookAt();
}

void FollowSelection() {
  {
    // The selected node of its kind is part of the selection, and a run
    // moves the node its page shows.
    SceneNotEdited not_edited;
    SceneChange change;
    KindsFollowSelection();
    if (selnodo) selnodo->SetParameterBlock();
  }
  UpdatePanels();
  ForceGLView();
}

Nodo* PickInView(GLView& view, int x, int y, int x2, int y2, int query, int mode) {
  const bool selecting = query == kPickSelect || query == kPickGrab;
  if (selecting && selection_locked) return nullptr;
  if (view.width <= 0 || view.height <= 0) return nullptr;
  SelectionEdit edit;
  Nodo* picked = nullptr;
  {
    // Picking draws the scene and reads the selection: nothing changes under
    // it. What a select pick changes is made afterwards by the selection's
    // writer (ChangeSelection), as the panels read it on their own thread.
    SceneReading reading;
    DrawingViewScope drawing(view);
    const bool band = x2 != 0 && y2 != 0;
    std::vector<unsigned> hit;

    if (selnodo && selnodo->subsel_mode != 0) {
      if (!selecting) return nullptr;
      Nodo* node = selnodo;
      if (node->GetSubSize() <= 0 || !SubElementsAt(view, *node, x, y, x2, y2, hit)) return nullptr;
      if (!hit.empty())
        edit = [node, hit, mode] {
          // Still the selected node (a node deleted meanwhile is not).
          if (node == selnodo && node->subsel_mode != 0) TakeSubElements(*node, hit, mode);
          return false;
        };
      picked = node;
    } else {
      const std::vector<Nodo*> table = NameTable();
      // The handles' names may be drawn besides every node's.
      const std::size_t names = table.size() + kFirstNodeName;
      const bool gizmo_only = selnodo && ManipulatorMode();
      if (!SelectNames(view, x, y, x2, y2, names,
                       [&] { DrawForPick(view, table.data(), static_cast<int>(table.size())); }, hit))
        return nullptr;
      switch (query) {
        case kPickWhich: return hit.empty() ? nullptr : NodeOfName(table, hit.front());
        case kPickHandle: HoveredHandle() = GrabbedHandle(view, x, y, hit); return nullptr;
        default: edit = EditFromHits(view, x, y, table, hit, band, mode); break;
      }
      if (query == kPickGrab && gizmo_only && hit.empty()) {
        // A grab off the gizmo lets the selection go and takes the node
        // under the point, if any: the nodes are picked as with nothing
        // selected.
        const auto draw_nodes = [&] {
          PushLookAt(view);
          DrawNodesForPick(view, table.data(), static_cast<int>(table.size()));
          PopLookAt();
        };
        std::vector<unsigned> under;
        if (SelectNames(view, x, y, 0, 0, names, draw_nodes, under) && !under.empty()) {
          hit = under;
          edit = [take = SelectNodes(NodesOfNames(table, under), false, kPickReplace)] {
            ClearSelection();
            return take();
          };
        }
      }
      // A grab that selects tells its drag which node it took.
      if (query == kPickGrab && edit) {
        const std::vector<Nodo*> nodes = NodesOfNames(table, hit);
        if (!nodes.empty()) picked = nodes.front();
      }
    }
  }
  if (edit) ChangeSelection(std::move(edit));
  return picked;
}

bool SelectionChangePending() { return pending_changes.load() > 0; }

bool SubElementsAt(GLView& view, Nodo& node, int x, int y, int x2, int y2, std::vector<unsigned>& hit) {
  SceneReading reading;
  const int n = node.GetSubSize();
  if (n <= 0) {
    hit.clear();
    return true;
  }
  DrawingViewScope drawing(view);
  return SelectNames(view, x, y, x2, y2, static_cast<std::size_t>(n), [&] { DrawForSubPick(node, view); }, hit);
}

std::string TooltipText(GLView& view, int x, int y, bool particle_info) {
  // The picked node is read before the lock goes (a step or an edit may
  // delete it after); the tooltip only reads, so other views draw on.
  SceneReading reading;
  Nodo* node = PickAt(view, x, y);
  if (!node) return {};
  char text[1024];
  if (node->type == NT_OBJECT) {
    const Body& b = static_cast<const Body&>(*node);
    if (!b.dynamics) return node->name;
    std::snprintf(text, sizeof text, "%s\nV:%f\nW:%f", node->name, b.velocity.Modulo(), b.angular_velocity.Modulo());
    return text;
  }
  if (node->type != NT_EMITTER || !particle_info || !node->IsSelected()) return node->name;
  Fluido* f = static_cast<Creador&>(*node).fluid;
  if (!f) return node->name;
  // The particles under the cursor, drawn under their ids: not through the
  // emitter's own sub-elements (an object emitter's are its object's
  // vertices or faces), whose mode is the user's and stays as it is.
  std::vector<unsigned> hit;
  bool picked = true;
  if (f->count > 0) {
    DrawingViewScope drawing(view);
    picked = SelectNames(view, x, y, 0, 0, static_cast<std::size_t>(f->count), [&] {
      PushLookAt(view);
      DisplaySelFluid(view, *f);
      PopLookAt();
    }, hit);
  }
  if (!picked || hit.empty()) return node->name;
  bool found = false;
  Particula copy;
  {
    for (Particula* p = f->First(); p && !found; p = p->next) {
      if (p->id != static_cast<int32_t>(hit.front())) continue;
      copy.id = p->id;
      copy.density = p->density;
      copy.pressure = p->pressure;
      copy.temperature = p->temperature;
      copy.position = p->position;
      copy.velocity = p->velocity;
      copy.acceleration = p->acceleration;
      found = true;
    }
  }
  if (!found) return node->name;
  if (f->type == GAS)
    std::snprintf(text, sizeof text, "%s:\r\nd=%f\r\np=%f\r\nt=%f", node->name, copy.density, copy.pressure,
                  copy.temperature);
  else
    std::snprintf(text, sizeof text,
                  "%s:\r\nID:%d\r\nd=%f\r\np=%f\r\nP(%f,%f,%f)\r\nV(%f,%f,%f)\r\nA(%f,%f,%f)", node->name,
                  copy.id, copy.density, copy.pressure, copy.position.x, copy.position.y, copy.position.z,
                  copy.velocity.x, copy.velocity.y, copy.velocity.z, copy.acceleration.x, copy.acceleration.y,
                  copy.acceleration.z);
  return text;
}

Nodo* PickAt(GLView& view, int x, int y) { return PickInView(view, x, y, 0, 0, kPickWhich, kPickReplace); }

void SelectAt(GLView& view, int x, int y, int mode) { PickInView(view, x, y, 0, 0, kPickSelect, mode); }

void SelectBand(GLView& view, int x0, int y0, int x1, int y1, int mode) {
  PickInView(view, x0, y0, x1, y1, kPickSelect, mode);
}

bool WorkPlanePoint(GLView& view, int x, int y, Vector* out, bool on_plane) {
  return WorkPlanePointOn(view, x, y, out, on_plane, flag_plane);
}

namespace {

bool WorkPlanePointOn(GLView& view, int x, int y, Vector* out, bool on_plane, int plane) {
  const ViewCamera& cam = *view.camera;
  const float W = static_cast<float>(view.width), H = static_cast<float>(view.height);
  if (W <= 1.0f || H <= 1.0f) return false;
  Vector P0, r;
  if (cam.kind != VK_PERSPECTIVE) {
    const Vector window = OrthoPoint(cam, view.width, view.height, x, y);
    const float u = window.x, v = window.y;
    if (!on_plane) {
      *out = window;
      return true;
    }
    const int32_t p = view.preset;
    const bool y_up = p == 3 || p == 4 || p == 7;
    switch (view.view_plane) {
      case VP_XY: P0[AX] = u, P0[AY] = v, r[AZ] = 1.0f; break;
      case VP_XZ:
        P0[AX] = u, P0[AZ] = y_up ? -v : v;
        r[AY] = 1.0f;
        break;
      default:
        if (p == 2 || p == 5) P0[AY] = u, P0[AZ] = v;
        else if (y_up) P0[AY] = v, P0[AZ] = -u;
        else P0[AY] = v, P0[AZ] = u;
        r[AX] = 1.0f;
        break;
    }
  } else {
    if (!on_plane) return false;
    const float s = (static_cast<float>(x) / (W - 1.0f) - 0.5f) * -1.1f;
    const float t = (static_cast<float>(y) / (H - 1.0f) - 0.5f) * -1.1f;
    const Vector point =
        cam.eye + cam.direction * cam.extent.z + cam.right * (cam.extent.x * s) + cam.true_up * (cam.extent.y * t);
    P0 = cam.eye;
    r = point - cam.eye;
  }
  Vector X, Y, Z;
  X[AX] = 1.0f, Y[AY] = 1.0f, Z[AZ] = 1.0f;
  if (local_axes && selnodo) {
    X = TransformaEje(selnodo->matrix, X);
    Y = TransformaEje(selnodo->matrix, Y);
    Z = TransformaEje(selnodo->matrix, Z);
  }
  const float dX = X * r, dY = Y * r, dZ = Z * r;
  Vector n;
  switch (plane) {
    case 0: n = std::fabs(dZ) >= std::fabs(dY) ? Z : Y; break;
    case 1: n = std::fabs(dZ) >= std::fabs(dX) ? Z : X; break;
    case 2: n = std::fabs(dY) >= std::fabs(dX) ? Y : X; break;
    case 3: n = Z; break;
    case 5: n = Y; break;
    case 6: n = X; break;
    default: return false;
  }
  const float den = n * r;
  if (std::fabs(den) < 0.0001f) return false;
  if (!selnodo) return true;
  const Vector p = selnodo->position;
  const float t = (n * p - n * P0) / den;
  *out = P0 + r * t;
  if (plane <= 2) {
    const Vector& axis = plane == 0 ? X : plane == 1 ? Y : Z;
    *out = p + axis * ((*out - p) * axis);
  }
  return true;
}

}  // namespace

}  // namespace cv::viewport
