// Rings of vertices around each fibre, turned along it by half the bend at
// every point, joined by bands of triangles.

#include "fibre_tube.h"

#include <algorithm>
#include <cmath>

#include "emitter_frame.h"
#include "fluid/fluido.h"
#include "meshing/malla.h"

namespace cv::emitters {

// Records hold borrowed pointers, so the arrays, and any particles they point to, must still be
// alive when Build reads them. k is not checked and must stay below count.
Vector FibreTube::Record::At(int k) const { return particles ? particles[k]->position : points[k]; }

void FibreTube::Count(int* vertices, int* faces) const {
  int v = 0, f = 0;
  // A ring needs two vertices to close; fewer make no tube at all.
  if (sections >= 2)
    for (const Record& r : records_)
      if (r.count >= 2) {
        v += r.count * sections;
        // With 6 sections, a record of 4 points gives 24 vertices and 6 * 5 = 30 triangles.
        f += (2 * r.count - 2) * (sections - 1);
      }
  if (vertices) *vertices = v;
  if (faces) *faces = f;
}

namespace {

// A unit vector at right angles to dir.
Vector SeedFor(const Vector& dir) {
  // Swapping two components and negating one makes the dot product with dir zero: -z * x + x * z.
  // The test on z keeps the result from having no length.
  if (dir.z != 0.0f) return Normaliza(Vector(-dir.z, 0.0f, dir.x));
  if (dir.y != 0.0f) return Normaliza(Vector(0.0f, -dir.z, dir.y));
  if (dir.x != 0.0f) return Normaliza(Vector(-dir.y, dir.x, 0.0f));
  // A first segment of no length: any fixed perpendicular will do.
  return Vector(1.0f, 0.0f, 0.0f);
}

}  // namespace

void FibreTube::Build(Malla& mesh) const {
  int total_vertices = 0, total_faces = 0;
  Count(&total_vertices, &total_faces);
  // The host sized the arrays from Count; never write past what it made.
  if (total_vertices > mesh.VertexCapacity() || total_faces > mesh.FaceCapacity()) return;
  // Set only after the capacity check, so a mesh that is too small keeps its old counts.
  mesh.nv = total_vertices;
  mesh.nf = total_faces;
  const int s = sections;
  int vertex = 0, face = 0;
  auto ring = [&](const Vector& p, const Vector& u, const Vector& w, float r, float t) {
    for (int j = 0; j < s; ++j) {
      // Dividing by s - 1 puts the last vertex on top of the first, so the texture can run from 0
      // to 1 across the seam. Six sections give five sides of 72 degrees.
      const float phi = static_cast<float>(j) * kTwoPi / static_cast<float>(s - 1);
      mesh.vertices[vertex] = p + u * (r * std::sin(phi)) + w * (r * std::cos(phi));
      mesh.vertex_colours[vertex] = mesh.display_color;
      if (mesh.uvw) mesh.uvw[vertex] = Vector(static_cast<float>(j) / static_cast<float>(s - 1), 0.0f, t);
      ++vertex;
    }
  };
  auto band = [&](int first) {
    for (int j = 0; j <= s - 2; ++j) {
      // With s = 6 and first = 0, j = 0 gives (0, 7, 6) and (0, 1, 7), which share the diagonal
      // 0-7 and wind the same way.
      mesh.faces[face++] = MeshTriangle{{first + j, first + s + j + 1, first + s + j}};
      mesh.faces[face++] = MeshTriangle{{first + j, first + j + 1, first + s + j + 1}};
    }
  };
  if (s >= 2)
    for (const Record& rec : records_) {
      const int n = rec.count;
      // Must skip the same records as Count, or the totals set above would not match what is
      // written.
      if (n < 2) continue;
      const bool fibre = rec.particles != nullptr;
      const float fn = static_cast<float>(n);
      auto radius = [&](int i) {
        // The first two rings keep the full width. Five points from 0.05 to 0.01 give 0.05, 0.05,
        // 0.037, 0.023, 0.01. Two points never reach the division by zero.
        if (fibre) return i <= 1 ? width : width + (width_end - width) * static_cast<float>(i - 1) / (fn - 2.0f);
        return i == 0 ? width : width + (width_end - width) * static_cast<float>(i - 1) / (fn - 1.0f);
      };
      auto row = [&](int i) {
        if (fibre) return i == 0 ? 0.0f : static_cast<float>(i - 1) / (fn - 1.0f);
        return static_cast<float>(i) / (fn - 1.0f);
      };
      Vector dir = Normaliza(rec.At(1) - rec.At(0));
      Vector u = SeedFor(dir);
      Vector w = Normaliza(CrossProduct(u, dir));
      int first = vertex;
      ring(rec.At(0), u, w, radius(0), row(0));
      for (int i = 1; i < n; ++i) {
        // The last point has no segment after it, so its ring keeps the previous orientation.
        if (i < n - 1) {
          const Vector old = dir;
          dir = Normaliza(rec.At(i + 1) - rec.At(i));
          const Vector axis = CrossProduct(dir, old);
          const float m = axis.Modulo();
          // m is the sine of the bend. A nearly straight joint is skipped, which also avoids
          // dividing by a tiny m. A bend of 30 degrees gives m = 0.5 and a turn of 15.
          if (m > 0.01f) {
            Matrix turn;
            turn.MatrixAroundAxis(axis * (1.0f / m), std::asin(std::min(m, 1.0f)) * 0.5f);
            u = TransformaEje(turn, u);
            w = TransformaEje(turn, w);
          }
        }
        ring(rec.At(i), u, w, radius(i), row(i));
        band(first);
        first += s;
      }
    }
  // Starts inverted so that the first vertex replaces both corners; with no vertices it stays
  // inverted.
  mesh.bbox_min = Vector(1e9f, 1e9f, 1e9f);
  mesh.bbox_max = Vector(-1e9f, -1e9f, -1e9f);
  for (int i = 0; i < mesh.nv; ++i) {
    const Vector& p = mesh.vertices[i];
    mesh.bbox_min = Vector(std::min(mesh.bbox_min.x, p.x), std::min(mesh.bbox_min.y, p.y), std::min(mesh.bbox_min.z, p.z));
    mesh.bbox_max = Vector(std::max(mesh.bbox_max.x, p.x), std::max(mesh.bbox_max.y, p.y), std::max(mesh.bbox_max.z, p.z));
  }
}

}  // namespace cv::emitters
