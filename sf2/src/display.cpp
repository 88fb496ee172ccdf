// Drawing of the surface, its overlays and the waterlines of the bodies.

#include "internal.h"

namespace {

// While this is null the drawing functions return at once. Nothing here deletes a sink, so its
// lifetime stays with whoever set it.
SfDrawSink* g_sink = nullptr;

constexpr float kBase[4] = {0.4f, 0.4f, 1.0f, 1.0f};

void BaseColour(SfDrawSink& d) { d.Colour(kBase[0], kBase[1], kBase[2], kBase[3]); }

// Corners go out as 0, 2, 1: counter-clockwise seen from the side the face normal points to.
constexpr int kCornerOrder[3] = {0, 2, 1};

}  // namespace

// Returns the sink it replaces so that a caller can put it back afterwards; passing null turns
// drawing off.
SfDrawSink* SF_SetDrawSink(SfDrawSink* sink) {
  SfDrawSink* old = g_sink;
  g_sink = sink;
  return old;
}

SfDrawSink* SF_DrawSink() { return g_sink; }

// Draws one rectangle flat at the height of the gizmo's centre; staticMatrix applies only between
// the matrix push and pop.
void SFMalla::DrawGizmo() {
  if (!g_sink) return;
  SfDrawSink& d = *g_sink;
  d.PushColourAttrib();
  d.Colour(0.9f, 0.1f, 0.1f, 1.0f);
  d.PolygonMode(true);
  d.LineWidth(2.0f);
  d.PushMatrix();
  d.MultMatrix(staticMatrix.e);
  const float y = static_cast<float>(gizmo.centre.y);
  d.Begin(SfPrimitive::Quads);
  d.Vertex(gizmo.minimum.x, y, gizmo.minimum.z);
  d.Vertex(gizmo.minimum.x, y, gizmo.maximum.z);
  d.Vertex(gizmo.maximum.x, y, gizmo.maximum.z);
  d.Vertex(gizmo.maximum.x, y, gizmo.minimum.z);
  d.End();
  d.PopMatrix();
  d.LineWidth(1.0f);
  d.PopAttrib();
}

// Wave points go out first in whatever colour is current, then the static vertices in the same
// batch, so a vertex that is both is sent twice.
void SFMalla::DrawPoints(bool selected) {
  if (!g_sink || !vertices) return;
  SfDrawSink& d = *g_sink;
  d.PointSize(4.0f);
  d.Begin(SfPrimitive::Points);
  for (Wave* w = waveList.next; w; w = w->next) {
    if (!w->showPoints || w->model != 1) continue;
    for (WavePoint* p = w->pointHead.next; p; p = p->next)
      if (p->vertex >= 0 && p->vertex < vertexCount) d.Vertex(vertices[p->vertex].position);
  }
  // The colour changes inside the open batch, so it reaches only the static vertices that follow.
  if (selected) d.Colour(1.0f, 0.3f, 0.3f, 1.0f);
  for (int i = 0; i < vertexCount; ++i)
    if (vertices[i].isStatic) d.Vertex(vertices[i].position);
  d.End();
}

// Holds the surface mutex for the whole draw. A mode outside 1 to 4 still draws the points, and
// the gizmo when textures are enabled.
void SF_DisplaySurface(char mode, bool selected) {
  const SurfaceGuard guard(SurfaceMutex());
  SFMalla* s = SF_GetSurface();
  if (!g_sink || !s->vertices) return;
  SfDrawSink& d = *g_sink;
  if (textureEnabled) s->DrawGizmo();
  d.PushColourAttrib();
  s->DrawPoints(selected);
  d.PopAttrib();
  const int nf = s->faces ? s->faceCount : 0;
  switch (mode) {
    case 1: {
      if (selected) BaseColour(d);
      // The corners are read straight after this call, so the bounds have to be brought up to date
      // first.
      s->ComputeBounds();
      const DVector* c = s->corners;  // corner k of the drawing is c[k - 1]
      d.Begin(SfPrimitive::LineLoop);
      for (int k : {0, 1, 2, 3}) d.Vertex(c[k]);
      d.End();
      d.Begin(SfPrimitive::LineLoop);
      for (int k : {4, 5, 6, 7}) d.Vertex(c[k]);
      d.End();
      d.Begin(SfPrimitive::Lines);
      // The pairs 0-6, 2-4, 3-7 and 1-5 join the two loops into a closed box.
      for (int k : {0, 6, 2, 4, 3, 7, 1, 5}) d.Vertex(c[k]);
      d.End();
      break;
    }
    case 2:
      d.PolygonMode(true);
      d.EdgeFlag(true);
      d.Begin(SfPrimitive::Triangles);
      for (int f = 0; f < nf; ++f)
        for (int k : kCornerOrder) {
          const SurfaceVertex* v = s->faces[f].corner[k];
          // Red rises as the speed factor falls: a factor of 1 gives 0.4, the base red, and 0.5
          // gives 0.9.
          if (selected) d.Colour(static_cast<float>(1.4 - v->speedFactor), 0.4f, 1.0f, 1.0f);
          d.Vertex(v->position);
        }
      d.End();
      break;
    case 3:
      if (selected) BaseColour(d);
      d.PolygonMode(false);
      d.Begin(SfPrimitive::Triangles);
      for (int f = 0; f < nf; ++f) {
        d.Normal(s->faces[f].normal);
        for (int k : kCornerOrder) d.Vertex(s->faces[f].corner[k]->position);
      }
      d.End();
      break;
    case 4: {
      if (selected) BaseColour(d);
      d.PolygonMode(false);
      const bool tint = textureEnabled && s->mask && s->maskSize > 0;
      const int N = s->maskSize;
      d.Begin(SfPrimitive::Triangles);
      for (int f = 0; f < nf; ++f)
        for (int k : kCornerOrder) {
          const SurfaceVertex* v = s->faces[f].corner[k];
          d.Normal(v->normal);
          if (tint) {
            // With N = 256 a coordinate of 0.5 gives 127.5, cut to cell 127. The clamps below keep
            // coordinates outside 0 to 1 within the mask.
            int row = static_cast<int>((N - 1) * v->texCoord.z), col = static_cast<int>((N - 1) * v->texCoord.x);
            row = row < 0 ? 0 : (row > N - 1 ? N - 1 : row);
            col = col < 0 ? 0 : (col > N - 1 ? N - 1 : col);
            const float m = s->mask[row][col];
            // A mask value of 0 gives the base colour; larger values lift red and green together
            // towards white.
            d.Colour(0.4f + m, 0.4f + m, 1.0f, 1.0f);
          }
          d.Vertex(v->position);
        }
      d.End();
      break;
    }
    default:
      break;
  }
}

// Each segment is green at end a and blue at end b, which shows its direction.
void SfBody::Display() {
  if (!g_sink) return;
  SfDrawSink& d = *g_sink;
  d.Begin(SfPrimitive::Lines);
  for (int k = 0; k < waterline.count; ++k) {
    d.Colour(0.1f, 0.8f, 0.1f, 1.0f);
    d.Vertex(waterline.data[k].a);
    d.Colour(0.1f, 0.1f, 0.8f, 1.0f);
    d.Vertex(waterline.data[k].b);
  }
  d.End();
}
