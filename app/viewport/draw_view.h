#pragma once
// Scene drawing of one viewport: grid, fluids as points, objects and meshes.

#include "gl_view.h"

namespace cv::viewport {

// Draws the whole frame into the current context: clear, projection of the
// camera's kind, grid, the particles of every emitter, meshes, objects.
void DrawView(GLView& view);

// The particles of one fluid as points (or velocity lines). `coloured`: the
// colour mode applies (the emitter is selected and enabled); otherwise every
// point takes the current colour.
void DrawFluid(GLView& view, Fluido& fluid, bool coloured);

// The colour of a particle value by the fluid's colour A and B: t = (value -
// min) x factor, where max == min gives t = 1 (0 for temperature).
struct ColourRange {
  float min = 0.0f;
  float factor = 1.0f;
  bool flat = false;     // max == min
};
ColourRange RangeOf(float min, float max);
Vector BlendColour(const Vector& a, const Vector& b, float t);

// Records the grid (lines of `grid_dim` cells of `grid_size` in the x-z
// plane) into the view's list.
void BuildGridList(GLView& view);

// Installs the object and mesh drawers in the engine's hooks.
void InstallDrawHooks();

}  // namespace cv::viewport
