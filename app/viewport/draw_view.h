#pragma once
// Scene drawing of one viewport: grid, fluids as points, objects and meshes.

#include <atomic>
#include <cstdint>

#include "gl_view.h"

class Nodo;

namespace cv::viewport {

// Draws the whole frame into the current context: clear, projection of the
// camera's kind, grid, emitters and their particles, daemons, meshes,
// objects, the gizmo of the selected node. Holds the scene for reading
// (host/scene_lock.h) while it draws.
void DrawView(GLView& view);

// The particles of one fluid as points (or velocity lines). `coloured`: the
// colour mode applies (the emitter is selected and enabled); otherwise every
// point takes the current colour. The caller holds the scene for reading.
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

// The gizmo handle under the cursor or being dragged (1..9, 0 for none),
// drawn yellow in every view; written by the thread of the view that has
// the mouse.
std::atomic<int32_t>& HoveredHandle();

// The gizmo of the node at its position plus pivot (in its own axes, scale
// removed, with the local axes switch), sized to the view; lighting off.
void DrawGizmo(GLView& view, const Nodo& node);

// The move/rotate/scale gizmo at the origin of the current matrix: per axis
// a line of 0.5 and a cone at 0.4, and three square plane handles, in the
// axis colours (yellow when hovered), under the handles' selection names
// (1 + the program axis, or 1 + the sum of the two axes' bits for a plane).
void DrawAxes();

// The small axis tripod: unit lines and cones along x, y, z in the colours of
// the program axes.
void DrawAxisTripod();

// Records the grid (lines of `grid_dim` cells of `grid_size` in the x-z
// plane) into the view's list.
void BuildGridList(GLView& view);

// Installs the object and mesh drawers in the engine's hooks, the program's
// pen for nodes and plug-ins, and the wave surface's draw sink.
void InstallDrawHooks();

}  // namespace cv::viewport
