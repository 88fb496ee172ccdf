// Desktop GL with no display: EGL, Mesa's surfaceless platform, a pbuffer.

#include "offscreen_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace cv::viewport {

namespace {

// Builds an EGL display, pbuffer and OpenGL context step by step, turning the first failure into a
// text for the caller. Create leaves the context not current, so MakeCurrent must succeed on the
// drawing thread before any GL call. The object owns the surface and context and destroys them,
// but not the display.
std::string EglError(const char* step) {
  char text[96];
  // eglGetError also resets the error, so it is read once, right after the step that failed.
  std::snprintf(text, sizeof text, "%s failed (EGL error 0x%04x)", step, static_cast<unsigned>(eglGetError()));
  return text;
}

}  // namespace

std::unique_ptr<OffscreenContext> OffscreenContext::Create(int width, int height, std::string* error) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return std::unique_ptr<OffscreenContext>();
  };
  if (width <= 0 || height <= 0) return fail("empty image size");
  // An extension function has to be looked up at run time.
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_display) return fail("EGL has no eglGetPlatformDisplayEXT");
  EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) return fail(EglError("the surfaceless EGL display"));
  if (!eglInitialize(display, nullptr, nullptr)) return fail(EglError("eglInitialize"));

  // From here an early return destroys the partly built object, and the destructor frees what
  // exists so far. The error text is made before that, so the clean-up cannot change its code.
  std::unique_ptr<OffscreenContext> c(new OffscreenContext);
  c->display_ = display;
  c->width_ = width;
  c->height_ = height;
  // eglCreateContext makes a context for the API bound to this thread, which is OpenGL ES by
  // default.
  if (!eglBindAPI(EGL_OPENGL_API)) return fail(EglError("eglBindAPI(OpenGL)"));
  const EGLint config_attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                      EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                      EGL_DEPTH_SIZE, 24, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // eglChooseConfig can succeed with no match, so the count is tested as well.
  if (!eglChooseConfig(display, config_attributes, &config, 1, &configs) || configs < 1)
    return fail(EglError("choosing a pbuffer configuration"));
  const EGLint surface_attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  c->surface_ = eglCreatePbufferSurface(display, config, surface_attributes);
  if (c->surface_ == EGL_NO_SURFACE) return fail(EglError("eglCreatePbufferSurface"));
  // The compatibility profile keeps the fixed-function calls, such as glBegin and the matrix
  // stacks.
  const EGLint context_attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                       EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT, EGL_NONE};
  c->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, context_attributes);
  if (c->context_ == EGL_NO_CONTEXT) return fail(EglError("eglCreateContext"));
  return c;
}

OffscreenContext::~OffscreenContext() {
  if (!display_) return;
  // EGL puts off destroying a context that is still current, so it is released from this thread
  // first.
  if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) eglDestroyContext(display_, context_);
  if (surface_) eglDestroySurface(display_, surface_);
  // The display stays initialised: EGL displays are shared by the process
  // and another context may still use it.
}

bool OffscreenContext::MakeCurrent() {
  return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

// Releases whichever context is current on this thread, even one that belongs to another object.
void OffscreenContext::Release() { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

}  // namespace cv::viewport
