// Scene drawing of one viewport.

#include "draw_view.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/sim_thread.h"
#include "gl_draw.h"
#include "gl_pen.h"
#include "textures.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "raster_font.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"
#include "view_projection.h"
#include "view_text.h"

namespace cv::viewport {

namespace {

// Draws one frame of a viewport in OpenGL's fixed-function style. DrawView holds the scene for
// reading, clears, sets the projection and camera, then draws background, grid, particles,
// daemons, meshes, objects and gizmo, and last the text with depth testing off. The GLView passed
// along carries what outlives a frame: the grid's display list, the scratch vectors of the
// particles and the lighting flag. Steps lean on GL state left by earlier ones, so their order
// matters: DrawObjects, for example, expects the culling state DrawMeshes set.
float AxisComponent(const Vector& v, int32_t axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// The value a colour mode reads from a particle.
float ColourValue(const Particula& p, int32_t mode) {
  switch (mode) {
    // Adds the two lengths, not the length of the sum: a velocity of length 3 and an opposite
    // force of length 3 give 6, while modes 7 to 9 see the cancelled sum and give 0.
    case 1: return p.velocity.Modulo() + p.force.Modulo();
    case 2: return p.pressure;
    case 5: return p.temperature;
    case 7: return AxisComponent(p.velocity + p.force, AX);
    case 8: return AxisComponent(p.velocity + p.force, AY);
    case 9: return AxisComponent(p.velocity + p.force, AZ);
    // Not reached from DrawFluid, which asks for a value only when RangeIndexOf gives a range. A
    // new measured mode needs a case in both switches.
    default: return 0.0f;
  }
}

// The range a colour mode is measured against; -1 for modes without one.
int RangeIndexOf(int32_t mode) {
  switch (mode) {
    case 1: case 7: case 8: case 9: return RANGE_SPEED;
    case 2: return RANGE_PRESSURE;
    case 5: return RANGE_TEMPERATURE;
    default: return -1;
  }
}

}  // namespace

// The reciprocal is taken once so that each particle costs a multiplication. A range of 2 to 6
// gives factor 0.25, so the value 3 maps to t = 0.25. The equal case is split off because it would
// divide by zero.
ColourRange RangeOf(float min, float max) {
  if (max == min) return {min, 1.0f, true};
  return {min, 1.0f / (max - min), false};
}

// Linear, with t = 0 giving a and t = 1 giving b. t is not clamped, so a value outside a user
// range extrapolates: t = 1.5 gives -0.5a + 1.5b.
Vector BlendColour(const Vector& a, const Vector& b, float t) { return a * (1.0f - t) + b * t; }

void DrawFluid(GLView& view, Fluido& f, bool coloured) {
  // OpenGL rejects a point size or line width of zero, and point_size serves as both here.
  if (f.count < 1 || f.point_size == 0.0f) return;
  if (f.emitter) {
    // The outline again, unless the Emitters switch hides the emitters.
    if (view_settings.display_byte != 0) f.emitter->Display(&view);
    // This becomes the current colour that is read back below as the starting colour, so it is
    // what an uncoloured fluid is drawn in.
    Colour(f.emitter->DisplayColor());
  }
  glPointSize(f.point_size);

  // The automatic ranges of what is drawn now. The fluid's own stored
  // ranges are the simulation's (several viewports draw at once, and a
  // batch run draws nothing), so the drawing keeps what it measures.
  const PressureTemperatureBounds m = f.MeasurePressureAndTemperature();
  // Both arrays are indexed by the RANGE_ constants, so their order must stay speed, pressure,
  // temperature.
  const float measured_max[3] = {f.speed_max, m.pressure_max, m.temp_max};
  const float measured_min[3] = {f.speed_min, m.pressure_min, m.temp_min};
  const int ri = RangeIndexOf(f.colour_mode);
  ColourRange range;
  if (ri >= 0)
    range = f.auto_range[ri] ? RangeOf(measured_min[ri], measured_max[ri]) : RangeOf(f.user_min[ri], f.user_max[ri]);

  // The clamp keeps the division below from dividing by zero. The division is whole: detail 50
  // draws every 2nd particle, 30 every 3rd, and 51 to 100 all of them.
  const int detail = std::clamp(view.particle_detail, 1, 100);
  const int every = 100 / detail;
  const Vector eye = view.camera->eye;
  const bool lines = f.velocity_lines;
  if (lines) glLineWidth(f.point_size);
  // The walk copies what it draws (the caller holds the scene for reading,
  // so no step moves or removes a particle meanwhile); GL then draws from
  // the copy, so no particle is touched while the driver works.
  std::vector<Vector>& points = view.scratch_points;
  std::vector<Vector>& colours = view.scratch_colours;
  // clear() keeps the capacity, so a steady particle count needs no allocation from frame to
  // frame.
  points.clear();
  colours.clear();
  float current[4];
  glGetFloatv(GL_CURRENT_COLOR, current);
  Vector colour(current[0], current[1], current[2]);
  int n = 0;
  for (Particula* p = f.First(); p; p = p->next, ++n) {
    // n counts from 0, so the first particle is drawn at any detail.
    if (n % every != 0) continue;
    // Stays 1 when no range applies, so the zero test for velocity lines further down drops
    // nothing in that case.
    float value = 1.0f;
    if (coloured) {
      if (ri >= 0) {
        value = ColourValue(*p, f.colour_mode);
        // A flat range has no usable factor, so t is fixed at one end of the blend.
        float t = range.flat ? (ri == RANGE_TEMPERATURE ? 0.0f : 1.0f) : (value - range.min) * range.factor;
        colour = BlendColour(f.colour_a, f.colour_b, t);
      } else if (f.colour_mode == 3 && f.emitter) {
        colour = f.emitter->color;
      }
      if (p->FlagsSeen() & PF_GROUPED) colour = Vector(0.5f, 1.0f, 0.5f);
    }
    if (!lines) {
      points.push_back(p->position);
      colours.push_back(colour);
      continue;
    }
    // A measured value of exactly zero draws no line, whichever quantity the mode measures; in
    // point mode the particle is still drawn.
    if (value == 0.0f) continue;
    // line_length is a percentage: 100 draws the full velocity plus force, 50 half of it.
    const Vector L = (p->velocity + p->force) * (f.line_length * 0.01f);
    // The cross product is perpendicular to both the line and the direction to the eye, so the
    // arrowhead lies flat to the viewer.
    Vector s = CrossProduct(L, eye - p->position);
    s.Normaliza();
    s = s * (0.2f * L.Modulo());
    // Three segments as six vertices: the shaft from p - L to the particle, then two barbs from
    // the particle. With a shaft of length 10 each barb ends 2 back and 2 to the side.
    for (const Vector& v : {p->position - L, p->position, p->position, p->position + s - L * 0.2f, p->position,
                            p->position - s - L * 0.2f}) {
      points.push_back(v);
      colours.push_back(colour);
    }
  }
  if (!points.empty()) {
    // Saves the client array state, so the enabled arrays and their pointers into the scratch
    // vectors do not leak into later drawing.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // The stride is sizeof(Vector) and three floats are read from its start, so x, y and z must
    // remain the first, adjacent floats of Vector.
    glVertexPointer(3, GL_FLOAT, sizeof(Vector), points.data());
    glColorPointer(3, GL_FLOAT, sizeof(Vector), colours.data());
    // GL reads the vectors during this call, so they must not change before it returns. Drawing
    // with a colour array leaves the current colour undefined, which is why it is set again below.
    glDrawArrays(lines ? GL_LINES : GL_POINTS, 0, static_cast<GLsizei>(points.size()));
    glPopClientAttrib();
  }
  // The last colour stays current, as drawing point by point left it.
  Colour(colour);
  if (lines) glLineWidth(1.0f);
}

namespace {

// Indexed by program axis, not by world axis.
const Vector kAxisColours[3] = {{0.9f, 0.0f, 0.0f}, {0.0f, 0.9f, 0.0f}, {0.0f, 0.0f, 0.9f}};

void HandleColour(int name, int32_t axis) {
  // Relaxed order is enough, since the value only picks a colour and guards no other data. Handle
  // names start at 1, so 0 matches none.
  Colour(HoveredHandle().load(std::memory_order_relaxed) == name ? Vector(1.0f, 1.0f, 0.0f)
                                                                 : kAxisColours[std::clamp(axis, 0, 2)]);
}

}  // namespace

// One value shared by all views; a function-local static is initialised once even when several
// threads call it first together.
std::atomic<int32_t>& HoveredHandle() {
  static std::atomic<int32_t> handle{0};
  return handle;
}

void DrawAxes() {
  // Earlier drawing may have left line mode on, and the cones and plane handles must be solid.
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  const int32_t program_axis[3] = {AX, AY, AZ};
  for (int i = 0; i < 3; ++i) {
    const int32_t a = program_axis[i];
    // Selection names take effect only in GL_SELECT mode, so the same code serves for drawing and
    // for picking. glLoadName is not allowed between glBegin and glEnd, hence its place here.
    glLoadName(static_cast<GLuint>(a + 1));
    HandleColour(a + 1, a);
    glPushMatrix();
    // gluCylinder builds along +z. These turns carry +z to +x for the first axis and to +y for the
    // second; the third needs none. The translation then moves along the turned axis, so the cone
    // spans 0.4 to 0.52.
    if (i == 0) glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    if (i == 1) glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 0.4f);
    gluCylinder(ConeQuadric(), 0.03, 0.0, 0.12, 5, 1);
    glPopMatrix();
    Vector end;
    (i == 0 ? end.x : i == 1 ? end.y : end.z) = 0.5f;
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    Vertex3(end);
    glEnd();
  }
  // Plane handles: corners in two world axes, named by both program axes.
  struct Plane {
    int u, v;        // world axes spanned
    int32_t a, b;    // program axes named
    int32_t colour;  // program axis whose colour it takes
  };
  const Plane planes[3] = {{0, 2, AZ, AX, AX}, {0, 1, AY, AX, AY}, {1, 2, AZ, AY, AZ}};
  for (const Plane& p : planes) {
    // Each axis contributes its own bit, so the pair's order does not matter: axes 0 and 2 give 1
    // + 1 + 4 = 6. Picking must decode the same sum.
    const int name = 1 + (1 << p.a) + (1 << p.b);
    glLoadName(static_cast<GLuint>(name));
    HandleColour(name, p.colour);
    glBegin(GL_QUADS);
    // The corners of a 0.1 square touching the origin, written into the two spanned components
    // while the third stays 0.
    for (const auto& [du, dv] : {std::pair{0.0f, 0.0f}, {0.1f, 0.0f}, {0.1f, 0.1f}, {0.0f, 0.1f}}) {
      float c[3] = {0.0f, 0.0f, 0.0f};
      c[p.u] = du;
      c[p.v] = dv;
      glVertex3fv(c);
    }
    glEnd();
  }
}

void DrawAxisTripod() {
  static const char* const kLabels[3] = {"x", "y", "z"};
  const int32_t program_axis[3] = {AX, AY, AZ};
  for (int i = 0; i < 3; ++i) {
    const int a = std::clamp(program_axis[i], 0, 2);
    Colour(kAxisColours[a]);
    Vector end;
    (i == 0 ? end.x : i == 1 ? end.y : end.z) = 1.0f;
    glBegin(GL_LINES);
    glVertex3f(0.0f, 0.0f, 0.0f);
    Vertex3(end);
    glEnd();
    const Vector label = end * 1.1f;
    // The raster position latches the current colour, so the axis colour has to be set before it.
    // The label sits at 1.1, level with the tip of the cone.
    glRasterPos3f(label.x, label.y, label.z);
    GLPrint(kLabels[a]);
    glPushMatrix();
    if (i == 0) glRotatef(90.0f, 0.0f, 1.0f, 0.0f);
    if (i == 1) glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, 0.9f);
    gluCylinder(ConeQuadric(), 0.1, 0.0, 0.2, 10, 1);
    glPopMatrix();
  }
}

void BuildGridList(GLView& view) {
  const std::lock_guard<std::mutex> driver(GLDriverLock());
  // The list name is reused if one exists. glGenLists returns 0 on failure, and then nothing is
  // recorded.
  if (view.grid_list == 0) view.grid_list = glGenLists(1);
  if (view.grid_list == 0) return;
  const int n = std::max(view.grid_dim, 1);
  const float s = view.grid_size;
  // Half the grid's side: 100 cells of size 1 reach from -50 to 50.
  const float L = static_cast<float>(n) * s / 2.0f;
  glNewList(view.grid_list, GL_COMPILE);
  glLineWidth(2.0f);
  // Colours and widths are recorded in the list, so changing a grid setting has no effect until
  // the list is built again.
  Colour(view.grid_colour * 0.5f);
  glBegin(GL_LINES);
  glVertex3f(0.0f, 0.0f, -L);
  glVertex3f(0.0f, 0.0f, L);
  glVertex3f(-L, 0.0f, 0.0f);
  glVertex3f(L, 0.0f, 0.0f);
  glEnd();
  glLineWidth(1.0f);
  Colour(view.grid_colour);
  glBegin(GL_LINES);
  for (int i = 0; i <= n; ++i) {
    // With an even count the middle line coincides with the thick centre lines already drawn. With
    // an odd count, such as 3 cells, lines fall at -1.5, -0.5, 0.5 and 1.5, and none is skipped.
    if (2 * i == n) continue;
    const float o = (static_cast<float>(i) - static_cast<float>(n) / 2.0f) * s;
    glVertex3f(o, 0.0f, -L);
    glVertex3f(o, 0.0f, L);
    glVertex3f(-L, 0.0f, o);
    glVertex3f(L, 0.0f, o);
  }
  glEnd();
  glEndList();
}

namespace {

void DrawGrid(GLView& view) {
  if (!view.show_grid) return;
  if (view.grid_dirty && view.grid_list) {
    // The lock must be released at the end of this block, because BuildGridList takes the same
    // non-recursive mutex.
    const std::lock_guard<std::mutex> driver(GLDriverLock());
    glDeleteLists(view.grid_list, 1);
    view.grid_list = 0;
    view.grid_dirty = false;
  }
  if (!view.grid_list) BuildGridList(view);
  const bool y_up = view.preset == 3 || view.preset == 4 || view.preset == 7;
  glPushMatrix();
  switch (view.camera->kind) {
    case VK_SIDE:
      // The list lies in the x-z plane. A quarter turn about x brings it into x-y and one about z
      // into y-z; side and front views swap the two turns when y_up is set.
      glLoadIdentity();
      if (y_up) glRotatef(90.0f, 1.0f, 0.0f, 0.0f); else glRotatef(90.0f, 0.0f, 0.0f, 1.0f);
      break;
    case VK_FRONT:
      glLoadIdentity();
      if (y_up) glRotatef(90.0f, 0.0f, 0.0f, 1.0f); else glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
      break;
    default: break;
  }
  glCallList(view.grid_list);
  glPopMatrix();
}

void DrawMeshes(GLView& view) {
  if (view.mesh_culling) {
    glEnable(GL_CULL_FACE);
    // Meshes count clockwise faces as front, the opposite of the objects, so DrawObjects has to
    // set the winding back.
    glFrontFace(GL_CW);
  } else {
    glDisable(GL_CULL_FACE);
  }
  for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
    Malla* mesh = static_cast<Malla*>(it.current);
    const bool blend = mesh->transparency > 0.0f;
    if (blend) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    // A mesh without a texture name, or whose texture cannot be bound, is drawn untextured.
    if (mesh->texture_name != 0 && BindTexture(view, mesh->texture_name)) {
      glEnable(GL_TEXTURE_2D);
      // Wrapping belongs to the bound texture, not to the mesh, so it is set after each bind; two
      // meshes may share a texture and tile differently.
      const GLint wrap = mesh->tiling ? GL_REPEAT : GL_CLAMP;
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    } else {
      glDisable(GL_TEXTURE_2D);
    }
    mesh->Display(&view);
    if (blend) glDisable(GL_BLEND);
  }
  glDisable(GL_TEXTURE_2D);
}

void DrawObjects(GLView& view) {
  // When neither switch is on, culling is already off from DrawMeshes, so that case needs no call
  // here.
  if (view.backface_culling)
    glEnable(GL_CULL_FACE);
  else if (view.mesh_culling)
    glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
  for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
    const Body* body = static_cast<const Body*>(it.current);
    if (body->texture_name != 0 && body->show_texture && BindTexture(view, body->texture_name))
      glEnable(GL_TEXTURE_2D);
    else
      glDisable(GL_TEXTURE_2D);
    it.current->Display(&view);
  }
  glDisable(GL_CULL_FACE);
  glDisable(GL_TEXTURE_2D);
}


// The tripod of an orthographic view in a 50 x 50 corner, turned as the view.
void DrawOrthographicTripod(GLView& view) {
  const bool y_up = view.preset == 3 || view.preset == 4 || view.preset == 7;
  BeginTextWindow();
  // Saves the view's full viewport, which the small corner one replaces, until the tripod is
  // drawn.
  glPushAttrib(GL_VIEWPORT_BIT);
  glViewport(10, 10, 50, 50);
  if (y_up && view.camera->kind == VK_TOP) glTranslatef(0.0f, 1.0f, 0.0f);
  if (y_up && view.camera->kind == VK_SIDE) glTranslatef(1.0f, 0.0f, 0.0f);
  ApplyAxisOrientation(view);
  DrawAxisTripod();
  glPopAttrib();
  EndTextWindow();
}

// The background image filling a perspective view behind everything else.
void DrawBackground(GLView& view) {
  const uint32_t name = ScreenTexture();
  if (!name) return;
  // With the depth test off GL writes no depth either, so everything drawn later covers the image.
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // A unit square fills the window, so the same corner numbers serve as texture coordinates and as
  // positions.
  gluOrtho2D(0.0, 1.0, 0.0, 1.0);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glEnable(GL_TEXTURE_2D);
  if (BindTexture(view, name)) {
    // White leaves the texture's colours unchanged when they are multiplied by the current colour.
    glColor3f(1.0f, 1.0f, 1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glBegin(GL_QUADS);
    const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (const auto& c : corners) {
      glTexCoord2f(c[0], c[1]);
      glVertex2f(c[0], c[1]);
    }
    glEnd();
  }
  glDisable(GL_TEXTURE_2D);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glEnable(GL_DEPTH_TEST);
}

}  // namespace

void DrawGizmo(GLView& view, const Nodo& node) {
  SwitchLuz(&view, false);
  glPushMatrix();
  Matrix m;
  // The local form keeps the node's rotation and takes the pivot through its matrix; the other
  // form keeps world directions and adds the pivot to the node's position unrotated.
  if (local_axes) {
    Matrix pivot;
    pivot.MatrixTranslation(node.pivot);
    m = node.matrix * pivot;
    m.Desescala();
  } else {
    m.MatrixTranslation(node.matrix.GetTranslation() + node.pivot);
  }
  glMultMatrixf(m.e);
  const ViewCamera& cam = *view.camera;
  // The size follows the camera's distance or view extent, so the gizmo looks about equally large
  // at any zoom. At distance 10 the scale is 3 and the axis lines are 1.5 long.
  const float size = cam.kind == VK_PERSPECTIVE ? cam.distance * 0.3f
                     : cam.kind == VK_TOP       ? cam.top_size * 0.6f
                     : cam.kind == VK_SIDE      ? cam.side_size * 0.6f
                                                : cam.front_size * 0.6f;
  glScalef(size, size, size);
  DrawAxes();
  glPopMatrix();
}

void DrawView(GLView& view) {
  // Nothing the view draws changes while it draws.
  SceneReading reading;
  // Both scope objects live until the function returns, by any of its paths, and are destroyed in
  // reverse order, so the scene is released last.
  DrawingViewScope drawing(view);
  glClearColor(view.background.x, view.background.y, view.background.z, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  const bool perspective = view.camera->kind == VK_PERSPECTIVE;
  if (perspective && view.camera->camera_view) {
    // The camera view looks through the scene-data file's camera.
    const ImportedCamera imported = GetImportedCamera();
    view.camera_information = imported.present;
    if (imported.present) {
      ViewCamera& cam = *view.camera;
      cam.camera_eye = imported.eye;
      cam.camera_target = imported.target;
      cam.camera_up = imported.up;
      cam.camera_fov = imported.fov;
    }
  }
  // The graphics switch takes precedence: with it off the message is "Disabled" even if the camera
  // is missing too.
  if (!flag_graphics || (perspective && view.camera->camera_view && !view.camera_information)) {
    SwitchLuz(&view, false);
    DrawMessageOnly(view, flag_graphics ? "No camera information" : "Disabled");
    return;
  }
  // If no projection can be set, the view stays cleared and nothing more is drawn.
  if (!(perspective ? SetPerspective(view) : SetProjection(view, 0))) return;
  ForgetDroppedTextures(view);
  if (perspective) {
    SwitchLuz(&view, false);
    DrawBackground(view);
  }

  // The scene's view switches, for every view and every image taken of one.
  const bool show_emitters = view_settings.display_byte != 0;
  const bool show_axes = view_settings.display_switches[1] != 0;
  const bool show_daemons = view_settings.display_switches[2] != 0;

  glMatrixMode(GL_MODELVIEW);
  // Popped near the end of the function; a return added in between would leave the matrix stack
  // one deeper on each frame.
  glPushMatrix();
  glLoadIdentity();
  if (perspective) view.camera->LookAt();
  if (perspective && show_axes) {
    // The axis tripod in a 60 x 60 corner, seen from the camera's side.
    const ViewCamera& cam = *view.camera;
    Vector from = cam.eye - cam.target;
    from.Normaliza();
    from = from * 3.0f;
    gluLookAt(from.x, from.y, from.z, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0);
    glPushAttrib(GL_VIEWPORT_BIT);
    glViewport(0, 0, 60, 60);
    DrawAxisTripod();
    glPopAttrib();
  }
  if (perspective) {
    // Starts from identity again, so that the tripod's matrix does not carry over into the scene.
    glLoadIdentity();
    ApplyLookAt(view);
  }
  // What depends on where the view looks from (meshes) reads this copy.
  PublishViewEye(*view.camera);

  // Without the depth test the grid writes no depth, so it never hides anything drawn after it.
  glDisable(GL_DEPTH_TEST);
  DrawGrid(view);
  glEnable(GL_DEPTH_TEST);

  // Emitters draw their outlines, then their particles; daemons their glyphs.
  if (show_emitters)
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) it.current->Display(&view);
  // Runs whether or not emitters are shown: the switch hides their outlines, not their particles.
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
    Creador* emitter = static_cast<Creador*>(it.current);
    if (emitter->fluid) DrawFluid(view, *emitter->fluid, emitter->IsSelected() && emitter->enabled);
  }
  if (show_daemons)
    for (Iterator it(NT_DAEMON); !it.IsDone(); it.Next()) it.current->Display(&view);
  DrawMeshes(view);
  DrawObjects(view);
  if (selnodo) DrawGizmo(view, *selnodo);

  // The title and tripod are drawn in plain colours, so lighting is turned off before them.
  SwitchLuz(&view, false);
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glDisable(GL_DEPTH_TEST);

  DrawTitle(view);
  if (!perspective && show_axes) DrawOrthographicTripod(view);
  glEnable(GL_DEPTH_TEST);
}

}  // namespace cv::viewport
