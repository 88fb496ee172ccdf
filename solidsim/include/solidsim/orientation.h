// Keeping orientation matrices valid and converting between the rotation
// forms the solver needs. Pure functions on caller-owned values.
#pragma once

#include "cvmath/cvmath.h"
#include "solidsim/shape_util.h"

// p clamped, axis by axis, into the box spanned by corners a and b (either order).
DVector ClampToBox(DVector p, DVector a, DVector b);

// Re-orthonormalises the columns in place, starting from the longest one and
// snapping near-integer components; an orthonormal matrix is left untouched.
void Ortonormaliza(DMatrix3& m);

// Eigen-decomposition of a symmetric matrix: values ascending, column i of m
// the unit eigenvector of values[i]. Handedness is not enforced.
void SymmetricEigen3(DMatrix3& m, double values[3]);
// Householder reduction to tridiagonal form; m becomes the reduction's rotation.
void Tridiagonalize3(DMatrix3& m, double diag[3], DVector& sub);
// QL with implicit shifts; false when an eigenvalue did not converge in 32 sweeps.
bool TridiagonalQL(int n, double* diag, double* sub, DMatrix3& m);
// Ascending selection sort carrying the matrix columns along.
void SortEigenpairs(int n, double* values, DMatrix3& m);

// Rotation by angle (radians) about axis; a near-zero axis gives the identity.
void AxisAngleToMatrix(DMatrix3& result, DVector axis, double angle);
// Inverse of AxisAngleToMatrix for a proper rotation; angle in [0, 2*pi].
void MatrixToAxisAngle(DVector& axis, double& angle, DMatrix3 rotation);
