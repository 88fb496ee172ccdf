// Node transforms and the matrices built from them.

#include "scene/nodo.h"

#include "scene/anifloat.h"
#include "scene/expression.h"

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
  // Scale left in the axes would distort the angles read from them.
  unscaled.Desescala();
  return unscaled.GetEuler(matrix_method);
}

Matrix Nodo::ComposeLocal(bool with_pivot) const { return ComposeLocal(position, rotation, scale, with_pivot); }

Matrix Nodo::ComposeLocal(const Vector& at_position, const Vector& at_rotation, const Vector& at_scale,
                          bool with_pivot) const {
  // Acts on a point from right to left: pivot, scale, rotation, position. With pivot (1,0,0) and
  // position (5,0,0), the point (1,0,0) goes to the origin and lands on (5,0,0).
  Matrix m = Translation(at_position) * cv::EulerRotation(at_rotation, matrix_method) * Scaling(at_scale);
  if (with_pivot) m = m * Translation(-pivot);
  return m;
}

namespace {

bool TransformKeyed(const Nodo& n) {
  for (const ANIFloat* a : n.ani)
    if (a && (a->envelope || a->HasExpression())) return true;
  return false;
}

}  // namespace

bool Nodo::PlacedByKeys() const {
  // A node without keys still moves with a keyed ancestor, so the search climbs the links until
  // one has no parent.
  for (const Nodo* n = this; n; n = n->link)
    if (TransformKeyed(*n)) return true;
  return false;
}

Matrix Nodo::WorldAt(float time) const {
  if (!PlacedByKeys()) return world;
  // The channels' values at that time, as evaluating them there writes them.
  Vector channels[3] = {position, rotation, scale};
  const int axes[3] = {AX, AY, AZ};
  for (int i = 0; i < kTransformChannels; ++i) {
    const ANIFloat* a = ani[i];
    if (!a) continue;
    // Channels run in threes: i = 4 is the second group, rotation, on its AY axis.
    float& v = channels[i / 3][axes[i % 3]];
    if (a->HasExpression()) v = EvaluateExpression(a, time);
    else if (a->envelope) v = a->GetValue(time);
  }
  if (!link) return ComposeLocal(channels[0], channels[1], channels[2], true);
  return link->WorldAt(time) * ComposeLocal(channels[0], channels[1], channels[2], false);
}

void Nodo::UpdateStaticMatrix() {
  matrix = ComposeLocal(true);
  world = matrix;
}

Matrix Nodo::GimmeMatrix() const { return ComposeLocal(true); }

void Nodo::TakeWorldPlace(const Matrix& w, const Vector* angles, bool keep_turns) {
  const Matrix local = link ? link->world.Inverse() * w : w;
  // Undoes ComposeLocal: unlinked, the matrix carries the pivot onto the position; linked, no
  // pivot is built in and the translation is the position. Scale, matrix and world are left as
  // they were.
  position = link ? local.GetTranslation() : w * pivot;
  Vector turn = angles ? *angles : cv::EulerWithoutScale(local);
  if (keep_turns) {
    const Vector previous = rotation;
    UnwrapEuler(&turn, &previous, 5);
  }
  rotation = turn;
}

void Nodo::UpdateLink() {
  if (!link) return;
  // Takes the parent's world as it stands, so the parent has to be updated first.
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
  // One axis at or below zero refuses the whole step: scale (1,1,1) with d (-1,0,0) changes
  // nothing.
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
    // With the translation left in, r would swing the node around the world origin.
    matrix.SetNoTranslation();
    matrix = r * matrix;
    matrix.SetTranslation(t);
  } else {
    // The turn belongs between rotation and scale, as in ComposeLocal; applied outside an uneven
    // scale it would skew the node.
    matrix.Desescala();
    matrix = matrix * r * Scaling(scale);
  }
  world = matrix;
  rotation = cv::EulerWithoutScale(matrix);
  return true;
}
