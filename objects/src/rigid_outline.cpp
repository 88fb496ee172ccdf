// Outlines of rigid-body shapes through the program's pen.

#include "objects/rigid_outline.h"

#include <initializer_list>

#include "scene/pen.h"
#include "solidsim/rigid_body.h"

namespace {

// A double matrix handed to the pen, which takes floats.
void MultMatrix(const double* m) {
  float f[16];
  for (int i = 0; i < 16; ++i) f[i] = static_cast<float>(m[i]);
  cv::CurrentPen().MultMatrix(f);
}

// The shape's own frame within the body's: its local orientation and centre.
class ShapeFrame {
 public:
  // The push here and the pop in the destructor bracket one shape, so what a draw function does to
  // the pen's matrix ends with its scope. The unit factors leave the frame unscaled, since
  // DrawRigidBodyShape has already put the body's scale into the matrix beneath.
  explicit ShapeFrame(const rigid_body& body) {
    double m[16];
    BuildScaledPoseMatrix(1.0, 1.0, 1.0, body.orientation, body.center, m);
    cv::CurrentPen().PushMatrix();
    MultMatrix(m);
  }
  ~ShapeFrame() { cv::CurrentPen().PopMatrix(); }
  ShapeFrame(const ShapeFrame&) = delete;
  ShapeFrame& operator=(const ShapeFrame&) = delete;
};

// Corners must come in order around the face: the loop joins each to the next and the last to the
// first, so four corners give four edges.
void Outline(std::initializer_list<Vector> corners) {
  cv::Pen& pen = cv::CurrentPen();
  pen.Begin(cv::PenShape::LineLoop);
  for (const Vector& c : corners) pen.Vertex(c);
  pen.End();
}

}  // namespace

// Fills all 16 elements of M column by column, translation in 12 to 14. Each factor multiplies a
// whole column of R, so scaling acts along the shape's own axes before the turn, and p stays
// unscaled: with no turn, a = 2 and p.x = 5, a point at x = 1 lands at 2 * 1 + 5 = 7.
void BuildScaledPoseMatrix(double a, double b, double c, const DMatrix3& R, const DVector& p, double* M) {
  const double factor[3] = {a, b, c};
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) M[4 * column + row] = R(row, column) * factor[column];
    M[4 * column + 3] = 0.0;
  }
  M[12] = p.x;
  M[13] = p.y;
  M[14] = p.z;
  M[15] = 1.0;
}

void DrawSphereBody(rigid_body* body) {
  const ShapeFrame frame(*body);
  const float r = static_cast<float>(body->GetRadio());
  DrawEllipseXZ(Vector(), r, r);
  DrawEllipseXY(Vector(), r, r);
  DrawEllipseYZ(Vector(), r, r);
}

void DrawBoxBody(rigid_body* body) {
  const ShapeFrame frame(*body);
  const float x = static_cast<float>(body->size.x / 2), y = static_cast<float>(body->size.y / 2),
              z = static_cast<float>(body->size.z / 2);
  // Each pass draws one face of each opposite pair, at minus and then plus the half size: a size.x
  // of 4 puts them at x = -2 and x = 2.
  for (float s : {-1.0f, 1.0f}) {
    Outline({{s * x, -y, -z}, {s * x, y, -z}, {s * x, y, z}, {s * x, -y, z}});
    Outline({{-x, s * y, -z}, {x, s * y, -z}, {x, s * y, z}, {-x, s * y, z}});
    Outline({{-x, -y, s * z}, {x, -y, s * z}, {x, y, s * z}, {-x, y, s * z}});
  }
}

void DrawPlaneBody(rigid_body* body) {
  const ShapeFrame frame(*body);
  const float x = static_cast<float>(body->size.x / 2), y = static_cast<float>(body->size.y / 2);
  Outline({{-x, y, 0}, {x, y, 0}, {x, -y, 0}, {-x, -y, 0}});
}

void DrawCylinderBody(rigid_body* body) {
  const ShapeFrame frame(*body);
  cv::Pen& pen = cv::CurrentPen();
  const float r = static_cast<float>(body->GetCilinderRadio()), h = static_cast<float>(body->size.z);
  // The cylinder is centred on its z axis. The two moves add up: for h = 4 the first disk lies at
  // z = -2 and the second at -2 + 4 = 2.
  pen.Translate(0.0f, 0.0f, -h / 2);
  pen.Disk(0.0f, r, 16, 16, true);
  pen.Cone(r, r, h, 6, 6);
  pen.Translate(0.0f, 0.0f, h);
  pen.Disk(0.0f, r, 16, 16, false);
}

void DrawPolyBody(rigid_body* body) {
  // The mesh is kept in the body's own frame: no shape frame on top.
  const poly3D* mesh = body->GetMesh();
  if (!mesh) return;
  cv::Pen& pen = cv::CurrentPen();
  for (int f = 0; f < mesh->nfaces; ++f) {
    const poly_face& face = mesh->faces[f];
    pen.Normal(Vector(face.normal));
    pen.Begin(cv::PenShape::LineLoop);
    for (int k = 0; k < face.nvertices; ++k) {
      const int v = face.vertex[k];
      // A vertex number outside the mesh is skipped, and the loop closes over the corners left.
      if (v >= 0 && v < mesh->nvertices) pen.Vertex(Vector(mesh->vertices[v]));
    }
    pen.End();
  }
}

void DrawRigidBodyShape(rigid_body* body) {
  if (!body) return;
  void (*draw)(rigid_body*) = nullptr;
  switch (body->GetType()) {
    case SPHERE_BODY: draw = DrawSphereBody; break;
    case BOX_BODY: draw = DrawBoxBody; break;
    case PLANE_BODY: draw = DrawPlaneBody; break;
    case CILINDER_BODY: draw = DrawCylinderBody; break;
    case CONVEX_HULL_BODY:
    case MESH_BODY:
    case DEFORMABLE_BODY: draw = DrawPolyBody; break;
    // Leaving here, before the pen is touched, keeps its matrix stack and polygon mode as they
    // were.
    default: return;
  }
  cv::Pen& pen = cv::CurrentPen();
  // Green beyond full scale: the colour clamps to the brightest green.
  pen.Color(0.1f, 8.0f, 0.1f);
  pen.PolygonMode(true);
  const statusInfo& now = *body->GetStatus(1);
  const DVector scale = body->GetScale();
  double m[16];
  BuildScaledPoseMatrix(scale.x, scale.y, scale.z, now.orientation, now.position, m);
  // The body's pose goes on first and a ShapeFrame inside it, so a point takes the shape's local
  // turn and centre, then the body's scale, turn and position.
  pen.PushMatrix();
  MultMatrix(m);
  draw(body);
  pen.PopMatrix();
  pen.PolygonMode(false);
}
