// A small dense vector and matrix kit of doubles for the contact solver:
// run-time sized, allocated once, addressed by row and column.
#pragma once

#include <vector>

namespace cv {

class DenseVector {
 public:
  DenseVector() = default;
  explicit DenseVector(int n) : v_(n > 0 ? n : 0, 0.0) {}

  int Elts() const { return static_cast<int>(v_.size()); }
  double& operator[](int i) { return v_[i]; }
  double operator[](int i) const { return v_[i]; }
  void MakeZero() { v_.assign(v_.size(), 0.0); }

 private:
  std::vector<double> v_;
};

class DenseMatrix {
 public:
  DenseMatrix() = default;
  DenseMatrix(int rows, int cols)
      : rows_(rows > 0 ? rows : 0), cols_(cols > 0 ? cols : 0), e_(rows_ * cols_, 0.0) {}

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  double& operator()(int r, int c) { return e_[r * cols_ + c]; }
  double operator()(int r, int c) const { return e_[r * cols_ + c]; }
  void MakeZero() { e_.assign(e_.size(), 0.0); }
  void MakeIdentity() {
    MakeZero();
    for (int i = 0; i < rows_ && i < cols_; ++i) (*this)(i, i) = 1.0;
  }

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<double> e_;
};

// Where the kit's warnings go. Null restores the default, standard error.
using WarningSink = void (*)(const char* text);
void SetWarningSink(WarningSink sink);

// Writes "\n*** Warning (line <line> in <file name>): <message>" to the sink;
// the next warning's leading newline ends the line.
void DenseWarning(int line, const char* file, const char* message);

}  // namespace cv
