// Node transforms and the matrices built from them.

#include "scene/nodo.h"

namespace {

bool IsZeroOnAxes(const Vector& d) { return d[AX] == 0.0f && d[AY] == 0.0f && d[AZ] == 0.0f; }

Matrix Translation(const Vector& v) {
  Matrix m;
  m.MatrixTranslation(v);
  return m;
}

Matrix Scaling(const Vector& v) {
  Matrix m;
  m.MatrixScale(v);
  return m;
}

}  // namespace

Vector cv::EulerWithoutScale(const Matrix& m) {
  Matrix unscaled = m;
  unscaled.Desescala();
  return unscaled.GetEuler(matrix_method);
}

Matrix Nodo::ComposeLocal(bool with_pivot) const {
  Matrix m = Translation(position) * cv::EulerRotation(rotation, matrix_method) * Scaling(scale);
  if (with_pivot) m = m * Translation(-pivot);
  return m;
}

void Nodo::UpdateStaticMatrix() {
  matrix = ComposeLocal(true);
  world = matrix;
}

Matrix Nodo::GimmeMatrix() const { return ComposeLocal(true); }

void Nodo::UpdateLink() {
  if (!link) return;
  matrix = link->world * ComposeLocal(false);
  world = matrix;
}

bool Nodo::Move(Vector d) {
  if (IsZeroOnAxes(d)) return false;
  position = position + d;
  return true;
}

bool Nodo::Rotate(Vector d) {
  if (IsZeroOnAxes(d)) return false;
  rotation = rotation + d;
  return true;
}

bool Nodo::Scale(Vector d) {
  if (IsZeroOnAxes(d)) return false;
  Vector sum = scale + d;
  if (sum.x <= 0.0f || sum.y <= 0.0f || sum.z <= 0.0f) return false;
  scale = sum;
  return true;
}

bool Nodo::Rotate(Vector axis, float angle) {
  if (angle == 0.0f) return false;
  Matrix r;
  r.MatrixAroundAxis(axis, angle);
  if (!local_axes) {
    // Turn about the node's own position along the world axes.
    Vector t = matrix.GetTranslation();
    matrix.SetNoTranslation();
    matrix = r * matrix;
    matrix.SetTranslation(t);
  } else {
    matrix.Desescala();
    matrix = matrix * r * Scaling(scale);
  }
  world = matrix;
  rotation = cv::EulerWithoutScale(matrix);
  return true;
}
