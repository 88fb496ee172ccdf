// Lighting of a viewport's context.

#include "gl_view.h"

#include <GL/gl.h>

#include <cstring>
#include <initializer_list>

#include "scene/nodo.h"

namespace {

// Sets up the fixed-function lights and materials of a viewport's context, and offers an
// extension-name test and the driver lock. InitViewLights gives a new context its starting values,
// and SwitchLuz later turns lighting on with its own material, colours and light directions, or
// off. The view's lighting flag mirrors the GL state, so lighting should change only through
// SwitchLuz.
void Set4(GLenum light, GLenum what, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  glLightfv(light, what, v);
}
void Material4(GLenum what, float a, float b, float c, float d) {
  const float v[4] = {a, b, c, d};
  glMaterialfv(GL_FRONT_AND_BACK, what, v);
}
// Lights 0 and 1: ambient 0.1, grey diffuse d (alpha da) and specular s (alpha sa).
void LightColours(float d, float da, float s, float sa) {
  for (GLenum light : {GL_LIGHT0, GL_LIGHT1}) {
    Set4(light, GL_AMBIENT, 0.1f, 0.1f, 0.1f, 1.0f);
    Set4(light, GL_DIFFUSE, d, d, d, da);
    Set4(light, GL_SPECULAR, s, s, s, sa);
  }
}
// An axis outside 0 to 2 falls back to the first component instead of writing past the array.
void SetComponent(float* v, int32_t axis, float value) { v[axis >= 0 && axis < 3 ? axis : 0] = value; }

}  // namespace

bool HasGLExtension(const char* extensions, const char* name) {
  if (!extensions || !name || !*name || std::strchr(name, ' ')) return false;
  const size_t n = std::strlen(name);
  for (const char* at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
    // A hit must be bounded by blanks or the string's ends, so GL_EXT_texture is not found inside
    // GL_EXT_texture3D; the search then goes on one character later.
    const bool starts = at == extensions || at[-1] == ' ';
    const bool ends = at[n] == '\0' || at[n] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

void SwitchLuz(GLView* view, bool on) {
  if (view->lighting == on) return;
  view->lighting = on;
  if (!on) {
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    return;
  }
  Material4(GL_DIFFUSE, 1.0f, 1.0f, 0.0f, 1.0f);
  Material4(GL_SPECULAR, 1.0f, 1.0f, 1.0f, 1.0f);
  Material4(GL_EMISSION, 0.1f, 0.1f, 0.1f, 1.0f);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 120.0f);
  LightColours(0.7f, 0.7f, 0.5f, 0.5f);
  // The last component stays 0, which makes the light directional: only the direction counts. GL
  // transforms it by the modelview matrix current at the glLightfv call.
  float p0[4] = {-5000.0f, 5000.0f, -5000.0f, 0.0f};
  if (view->light_mode == 1) {
    if (view->camera->kind == VK_PERSPECTIVE) {
      const Vector& e = view->camera->eye;
      p0[0] = e.x, p0[1] = e.y, p0[2] = e.z;
    } else {
      p0[0] = p0[1] = p0[2] = 0.0f;
      const int32_t p = view->preset;
      if (view->view_plane == VP_XY)
        SetComponent(p0, AZ, (p >= 2 && p <= 5) || p == 7 ? 5000.0f : -5000.0f);
      else if (view->view_plane == VP_XZ)
        SetComponent(p0, AY, (p == 2 || p == 5) ? -5000.0f : 5000.0f);
      else
        SetComponent(p0, AX, 5000.0f);
    }
  }
  glLightfv(GL_LIGHT0, GL_POSITION, p0);
  Set4(GL_LIGHT1, GL_POSITION, 5000.0f, -5000.0f, 5000.0f, 0.0f);
  glEnable(GL_LIGHT0);
  if (view->light_mode == 2) glEnable(GL_LIGHT1);
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
  // From here glColor drives the ambient and diffuse material, by GL's default mode, in place of
  // the diffuse set above.
  glEnable(GL_COLOR_MATERIAL);
}

void InitViewLights(GLView*) {
  Material4(GL_SPECULAR, 0.4f, 0.4f, 0.4f, 1.0f);
  glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 64.0f);
  LightColours(0.5f, 1.0f, 1.0f, 1.0f);
  Set4(GL_LIGHT0, GL_POSITION, -5000.0f, 5000.0f, -5000.0f, 0.0f);
  Set4(GL_LIGHT1, GL_POSITION, 5000.0f, -4000.0f, 5000.0f, 0.0f);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_COLOR_MATERIAL);
}

std::mutex& GLDriverLock() {
  static std::mutex lock;
  return lock;
}
