// Dense solvers for the contact system of one pair: one row per contact
// point, solution values are impulse magnitudes or push distances.
#pragma once

#include "solidsim/dense.h"

// Hands out the shared work objects for a system of n rows: the n-sized set
// for 1..16, the 32-sized set for n <= 0 and 17..30, none (false) from 31 on.
// The objects come reset: identity matrix, zero vectors. Only the first n
// rows and columns are meant to be filled; the rest keep the identity.
bool GetContactSystem(int n, cv::DenseMatrix** A, cv::DenseVector** x, cv::DenseVector** b,
                      cv::DenseVector** y);

// A null row (i = k) or a row i that is a multiple of a later row k.
bool FindDependentRow(const cv::DenseMatrix& A, int* i, int* k, double eps);
bool FindDependentColumn(const cv::DenseMatrix& A, int* i, int* k, double eps);

bool IsDiagonallyDominant(const cv::DenseMatrix& A);

// Crout LU decomposition of a copy of A (at most 32x32) with implicit
// scaling and partial pivoting; y receives the factor's diagonal.
bool LU_dcmp(const cv::DenseMatrix& A, cv::DenseVector& y);

// Gauss-Jordan elimination with full pivoting (at most 32x32); x keeps its
// contents when the system is singular.
bool SolveGauss(const cv::DenseMatrix& A, cv::DenseVector& x, const cv::DenseVector& b);

// Successive over-relaxation from the x given. Stops once a sweep's squared
// residuals sum to at most eps, or after *steps sweeps (10000 when steps is
// null); the sweeps made are written back through steps. Returns the last sum.
double SolveOverRelax(const cv::DenseMatrix& A, cv::DenseVector& x, const cv::DenseVector& b,
                      double eps, double omega, int* steps);

// Replaces dependent rows and columns by identity rows until the matrix is
// regular; y ends 1.0 for kept rows and 0.0 for removed ones.
bool RemoveDependentRows(cv::DenseMatrix& A, cv::DenseVector& y, double eps);

namespace cv {

// Builds the shared work objects; the world does so when it is constructed
// so that no step allocates them.
void PrepareContactSystems();

// The active-set solve shared by every contact resolver: dependent rows are
// removed, then rows whose solution would pull (x_i < -1e-5) are removed and
// the rest solved again until none pulls. Returns false when any solve in
// the loop failed (over-relaxation not converged or a singular elimination);
// x is the final solution either way.
bool SolveActiveSet(DenseMatrix& A, DenseVector& x, DenseVector& b, DenseVector& y);

// The active-set solve of a rank-one system of m rows: row i holds r[i] in
// each of the m columns (the contacts of a face pair share one normal), b[i]
// is its right-hand side. Gives what SolveActiveSet gives for that system
// without building it: at most one row keeps a solution, *row (-1 for none)
// with its value in *value; the other solutions are zero. Returns what
// SolveActiveSet returns; false too, with no row, when a value is not finite.
bool SolveRankOneActiveSet(int m, const double* r, const double* b, int* row, double* value);

// Turns row and column r into an identity row.
void RemoveSystemRow(DenseMatrix& A, int r);

}  // namespace cv
