// How objects and meshes draw themselves into a viewport: the engine's nodes
// call these through their display hooks, with the viewport's context current.

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <vector>

#include "draw_view.h"
#include "gl_draw.h"
#include "gl_pen.h"
#include "textures.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "objects/rigid_outline.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "sf2/sf2.h"
#include "picking.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

namespace cv::viewport {

namespace {


enum DisplayMode : uint8_t { DM_BOX = 1, DM_WIRE = 2, DM_FLAT = 3, DM_SMOOTH = 4 };

// ---- objects ----

// The speed colour of a dynamic object, (c, 0, 1 - c) for c its speed
// within the step's range of object speeds; false outside the range.
bool SpeedColour(const Body& body, Vector* colour) {
  const float span = body_speed_max - body_speed_min;
  const float c = (body.velocity.Modulo() - body_speed_min) / span;
  if (!(c >= 0.0f && c <= 1.0f)) return false;
  *colour = Vector(c, 0.0f, 1.0f - c);
  return true;
}

void DrawObject(Body* body, GLView* view) {
  const uint8_t mode = body->extra_byte;
  Vector colour = body->DisplayColor();
  const bool selected = body->IsSelected();
  // The scene-data path an object follows, while it follows it.
  if (body->source == OS_SD && body->lock_animation && selected && body->sd_path && body->sd_path_count > 0) {
    glPushAttrib(GL_CURRENT_BIT | GL_LINE_BIT);
    glColor3f(0.0f, 0.7f, 0.0f);
    glLineStipple(4, 0xAAAA);
    glEnable(GL_LINE_STIPPLE);
    glBegin(GL_LINE_STRIP);
    for (int32_t i = 0; i < body->sd_path_count; ++i) Vertex3(body->sd_path[i]);
    glEnd();
    glPopAttrib();
  }
  if (body->show_normals) {
    glPushAttrib(GL_CURRENT_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    glBegin(GL_LINES);
    for (int32_t i = 0; (body->normal_type == 0 || body->normal_type == 2) && i < body->nf; ++i) {
      const Face& f = body->faces[i];
      const Vector c = (f.v[0]->world + f.v[1]->world + f.v[2]->world) * (1.0f / 3.0f);
      Vertex3(c);
      Vertex3(c + f.normal * body->normal_size);
    }
    for (int32_t i = 0; (body->normal_type == 1 || body->normal_type == 2) && i < body->nv; ++i) {
      const Vertex& v = body->vertices[i];
      Vertex3(v.world);
      Vertex3(v.world + v.normal * body->normal_size);
    }
    glEnd();
    glPopAttrib();
  }
  // A dynamic object's centre of gravity and the outline of the shape it
  // collides as, while selected.
  if (body->dynamics && selected) {
    glPointSize(10.0f);
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_POINTS);
    Vertex3(body->cg);
    glEnd();
    glPointSize(2.0f);
    DrawRigidBodyShape(body->rigid);
  }
  if (velocity_colors && body->dynamics && !selected) SpeedColour(*body, &colour);
  // A floating body's waterline (drawn by the wave library under its lock).
  if (body->sf_body) {
    const std::lock_guard<std::recursive_mutex> guard(SF_SurfaceLock());
    body->sf_body->Display();
  }
  glColor3f(colour.x, colour.y, colour.z);
  SwitchLuz(view, mode == DM_FLAT || mode == DM_SMOOTH);
  if (body->nv == 0 && body->nf == 0) {
    const Vector& p = body->position;
    glBegin(GL_LINE_LOOP);
    glVertex3f(p.x - 0.2f, p.y, p.z - 0.2f);
    glVertex3f(p.x + 0.2f, p.y, p.z - 0.2f);
    glVertex3f(p.x + 0.2f, p.y, p.z + 0.2f);
    glVertex3f(p.x - 0.2f, p.y, p.z + 0.2f);
    glEnd();
    return;
  }
  switch (mode) {
    case DM_BOX: {
      const Vertex* c = body->bbox_corners;
      glBegin(GL_LINE_LOOP);
      for (int i : {0, 1, 2, 3}) Vertex3(c[i].world);
      glEnd();
      glBegin(GL_LINE_LOOP);
      for (int i : {4, 5, 6, 7}) Vertex3(c[i].world);
      glEnd();
      glBegin(GL_LINES);
      for (int i : {0, 6, 2, 4, 3, 7, 1, 5}) Vertex3(c[i].world);
      glEnd();
      break;
    }
    case DM_WIRE:
    case DM_FLAT:
    case DM_SMOOTH: {
      if (mode == DM_WIRE) {
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
      } else {
        glPolygonMode(GL_FRONT, GL_FILL);
        glPolygonMode(GL_BACK, view->wire_back_faces ? GL_LINE : GL_FILL);
      }
      const bool perspective = view->camera->kind == VK_PERSPECTIVE;
      const Vector eye = view->camera->eye;
      glBegin(GL_TRIANGLES);
      for (int32_t i = 0; i < body->nf; ++i) {
        const Face& f = body->faces[i];
        if (f.degenerate) continue;
        if (mode == DM_FLAT) {
          Normal3(f.normal);
          // Faces turned away from the eye show in a warning colour.
          const bool away = perspective && (eye - f.v[0]->world) * f.normal < -0.01f;
          if (away) glColor3f(1.0f, 0.5f, 0.5f); else glColor3f(colour.x, colour.y, colour.z);
        }
        for (int k = 0; k < 3; ++k) {
          if (mode == DM_SMOOTH) Normal3(f.v[k]->normal);
          glTexCoord2f(f.uv[k].x, f.uv[k].y);
          Vertex3(f.v[k]->world);
        }
      }
      glEnd();
      glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
      break;
    }
    default: break;
  }
  // The wet/dry map replaces the image of the bound texture, and the faces
  // are outlined once more without texture.
  if (body->wet_dry && body->wet_map && body->show_texture && glIsEnabled(GL_TEXTURE_2D)) {
    const int n = body->wet_resolution;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 1, n, n, GL_LUMINANCE, GL_UNSIGNED_BYTE, body->wet_map);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDisable(GL_TEXTURE_2D);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < body->nf; ++i) {
      const Face& f = body->faces[i];
      if (f.degenerate) continue;
      for (int k = 0; k < 3; ++k) Vertex3(f.v[k]->world);
    }
    glEnd();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
}

// The object's faces (sub-element mode 1) under their numbers, drawn as the
// display mode shows them, or its vertices (mode 2) under their indices.
void DisplaySelObject(Body* body, GLView*, int sub_mode) {
  if (sub_mode == 2) {
    for (int32_t i = 0; i < body->nv; ++i) {
      glLoadName(static_cast<GLuint>(body->vertices[i].index));
      glBegin(GL_POINTS);
      Vertex3(body->vertices[i].world);
      glEnd();
    }
    return;
  }
  const uint8_t mode = body->extra_byte;
  if (sub_mode != 1 || mode < DM_WIRE || mode > DM_SMOOTH) return;
  for (int32_t i = 0; i < body->nf; ++i) {
    const Face& f = body->faces[i];
    glLoadName(static_cast<GLuint>(f.number));
    if (mode == DM_WIRE) {
      glBegin(GL_LINES);
      for (int k = 0; k < 3; ++k) {
        if (!f.edge[k]) continue;
        Vertex3(f.v[k]->world);
        Vertex3(f.v[(k + 1) % 3]->world);
      }
      glEnd();
      continue;
    }
    glBegin(GL_TRIANGLES);
    if (mode == DM_FLAT) Normal3(f.normal);
    for (int k = 0; k < 3; ++k) {
      if (mode == DM_SMOOTH) Normal3(f.v[k]->normal);
      Vertex3(f.v[k]->world);
    }
    glEnd();
  }
}

// ---- meshes (called under the mesh's display lock) ----

void DrawBoxEdges(const Vector& lo, const Vector& hi) {
  for (float z : {lo.z, hi.z}) {
    glBegin(GL_LINE_STRIP);
    glVertex3f(lo.x, lo.y, z);
    glVertex3f(lo.x, hi.y, z);
    glVertex3f(hi.x, hi.y, z);
    glVertex3f(hi.x, lo.y, z);
    glVertex3f(lo.x, lo.y, z);
    glEnd();
  }
  glBegin(GL_LINES);
  for (float x : {lo.x, hi.x})
    for (float y : {lo.y, hi.y}) {
      glVertex3f(x, y, lo.z);
      glVertex3f(x, y, hi.z);
    }
  glEnd();
}

// Corners of a mesh's triangles drawn in one call: a batch's attributes,
// kept by each drawing thread for its next meshes.
constexpr int32_t kCornerBatch = 3 * 65536;
struct MeshCorners {
  std::vector<float> positions, normals, colours, texture;
  void Clear() {
    positions.clear();
    normals.clear();
    colours.clear();
    texture.clear();
  }
};
MeshCorners& Corners() {
  thread_local MeshCorners corners;
  return corners;
}

void DrawMesh(Malla* m, GLView* view) {
  const Vector c = m->DisplayColor();
  const float alpha = 1.0f - m->transparency;
  glColor4f(c.x, c.y, c.z, alpha);
  // The clipping box as its object stands now.
  Vector clip_min, clip_max;
  if (m->clip_box) {
    clip_min = m->clip_box->bbox_min.world;
    clip_max = m->clip_box->bbox_max.world;
    glPushAttrib(GL_CURRENT_BIT);
    glColor3f(1.0f, 0.0f, 0.0f);
    DrawBoxEdges(clip_min, clip_max);
    glPopAttrib();
  }
  const uint8_t mode = m->extra_byte;
  SwitchLuz(view, mode == DM_FLAT || mode == DM_SMOOTH);
  if (mode == DM_BOX) {
    Vector lo = m->display_bbox_min, hi = m->display_bbox_max;
    if (m->clip_box) {
      lo = Vector(std::max(lo.x, clip_min.x), std::max(lo.y, clip_min.y), std::max(lo.z, clip_min.z));
      hi = Vector(std::min(hi.x, clip_max.x), std::min(hi.y, clip_max.y), std::min(hi.z, clip_max.z));
    }
    if (hi.x > lo.x && hi.y > lo.y && hi.z > lo.z) DrawBoxEdges(lo, hi);
    return;
  }
  if (mode < DM_WIRE || mode > DM_SMOOTH) return;
  if (m->display_nf <= 0 || !m->display_faces || !m->display_vertices) return;
  glPolygonMode(GL_FRONT_AND_BACK, mode == DM_WIRE ? GL_LINE : GL_FILL);
  const bool textured = m->texture_name != 0 && m->display_uvw;
  const bool vertex_colours = !textured && m->uvw_mapping != 0 && selnodo != m && m->display_vertex_colours;
  const bool smooth = mode == DM_SMOOTH && m->display_vertex_normals;
  const bool face_normals = !smooth && m->display_face_normals;
  // The triangles' corners copied into arrays, a batch at a time, and drawn
  // from them: the same corners, attributes and order as one call per
  // attribute and corner (which costs the driver a call each), so the same
  // pixels.
  MeshCorners& corners = Corners();
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (smooth || face_normals) glEnableClientState(GL_NORMAL_ARRAY);
  if (textured) glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  else if (vertex_colours) glEnableClientState(GL_COLOR_ARRAY);
  std::array<float, 3> normal{};
  std::array<float, 4> colour{};
  std::array<float, 2> texture{};
  for (int32_t first = 0; first < m->display_nf; first += kCornerBatch / 3) {
    const int32_t end = std::min(m->display_nf, first + kCornerBatch / 3);
    corners.Clear();
    for (int32_t i = first; i < end; ++i) {
      const MeshTriangle& t = m->display_faces[i];
      if (face_normals) {
        const Vector& n = m->display_face_normals[i];
        normal = {n.x, n.y, n.z};
      }
      for (int k = 0; k < 3; ++k) {
        const int32_t v = t.v[k];
        if (smooth) {
          const Vector& n = m->display_vertex_normals[v];
          normal = {n.x, n.y, n.z};
        }
        if (smooth || face_normals) corners.normals.insert(corners.normals.end(), normal.begin(), normal.end());
        if (textured) {
          texture = {m->display_uvw[v].x, m->display_uvw[v].z};
          corners.texture.insert(corners.texture.end(), texture.begin(), texture.end());
        } else if (vertex_colours) {
          const Vector& vc = m->display_vertex_colours[v];
          colour = {vc.x * c.x, vc.y * c.y, vc.z * c.z, alpha};
          corners.colours.insert(corners.colours.end(), colour.begin(), colour.end());
        }
        const Vector& p = m->display_vertices[v];
        corners.positions.insert(corners.positions.end(), {p.x, p.y, p.z});
      }
    }
    glVertexPointer(3, GL_FLOAT, 0, corners.positions.data());
    if (smooth || face_normals) glNormalPointer(GL_FLOAT, 0, corners.normals.data());
    if (textured) glTexCoordPointer(2, GL_FLOAT, 0, corners.texture.data());
    else if (vertex_colours) glColorPointer(4, GL_FLOAT, 0, corners.colours.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(corners.positions.size() / 3));
  }
  glPopClientAttrib();
  // The last corner's normal, colour and texture coordinates stay current,
  // as drawing corner by corner left them.
  if (smooth || face_normals) glNormal3f(normal[0], normal[1], normal[2]);
  if (textured) glTexCoord2f(texture[0], texture[1]);
  else if (vertex_colours) glColor4f(colour[0], colour[1], colour[2], colour[3]);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

}  // namespace

void InstallDrawHooks() {
  ObjectHooks().display = DrawObject;
  ObjectHooks().display_sel = DisplaySelObject;
  Meshing().draw_mesh = DrawMesh;
  PanelHooks().viewport_command = ObjectTextureCommand;
  Meshing().texture_to_viewports = MeshTextureToViewports;
  Meshing().read_texture_image = ReadTextureImage;
  // The background image chosen in the settings and the one a scene names.
  SettingsHooks().set_screen_texture = [](const char* path) { SetScreenTexture(path); };
  Workspace().show_background = [](const char* path) { SetScreenTexture(path); };
  SetPen(&ProgramPen());
  SF_SetDrawSink(&SurfaceSink());
  EmitterPanelHooks().display_sel = [](Creador* emitter, GLView* view) {
    if (emitter && emitter->fluid && view) DisplaySelFluid(*view, *emitter->fluid);
  };
}

}  // namespace cv::viewport
