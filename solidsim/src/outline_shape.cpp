#include "solidsim/outline_shape.h"

#include "solidsim/box_overlap.h"
#include "solidsim/mass_properties.h"
#include "solidsim/shape_util.h"

namespace {

// The outline is kept in the body frame it was just placed in.
void KeepWorldAsLocal(poly3D* mesh) {
  mesh->center = mesh->wcenter;
  mesh->radius = mesh->wradius;
  for (int i = 0; i < mesh->nvertices; ++i) mesh->vertices[i] = mesh->wvertices[i];
  for (int f = 0; f < mesh->nfaces; ++f) mesh->faces[f].normal = mesh->faces[f].wnormal;
}

}  // namespace

namespace cv {

poseInfo BodyWorldBox(rigid_body& b, double c) {
  return poseInfo(b.GetStatus(1)->orientation * b.GetOrientation(), b.GetWCenter() * c,
                  ScaledBy(b.GetScale(), b.GetSize()) * (0.5 * c));
}

poseInfo PlaceFittedOutline(rigid_body& body, const configurationInfo& config) {
  const poseInfo fitted(body.orientation, body.center, body.size * 0.5);
  poly3D* mesh = body.mesh;
  if (mesh) {
    BoxPoseToPoly3D(&fitted, mesh);
    KeepWorldAsLocal(mesh);
  }
  const DMatrix3 rt = config.orientation.Transpose();
  const DVector t = rt * -config.position;
  body.center = rt * body.center + t;
  body.orientation = rt * body.orientation;
  if (mesh) {
    TransformaPoly3D(mesh, t, rt, DVector(1, 1, 1));
    KeepWorldAsLocal(mesh);
  }
  return fitted;
}

double HalfDiagonal(const DVector& size) { return 0.5 * size.Modulo(); }

double HalfScaledDiagonal(const DVector& size, const DVector& scale) {
  return 0.5 * ScaledBy(size, scale).Modulo();
}

void SetDiagonalInertia(rigid_body& body, const DVector& diagonal) {
  const DMatrix3 d(diagonal.x, 0, 0, 0, diagonal.y, 0, 0, 0, diagonal.z);
  const DMatrix3& o = body.orientation;
  body.body_inertia = o * d * o.Transpose();
  body.inverse_body_inertia = body.body_inertia.Inverse();
  const DMatrix3& r = body.status[1].orientation;
  body.status[1].inverse_inertia = r * body.inverse_body_inertia * r.Transpose();
}

}  // namespace cv
