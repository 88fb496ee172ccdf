#pragma once
// Vector and matrix fields of scene records, on the current chunk file. Every
// reader fills a copy first, so a short read leaves the field as it was.

#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"

namespace cv {

inline void PutVector(const Vector& v) {
  PutF32(v.x);
  PutF32(v.y);
  PutF32(v.z);
}

inline bool GetVector(Vector& v) {
  Vector r;
  if (!GetF32(r.x) || !GetF32(r.y) || !GetF32(r.z)) return false;
  v = r;
  return true;
}

inline void PutDVector(const DVector& v) {
  PutF64(v.x);
  PutF64(v.y);
  PutF64(v.z);
}

inline bool GetDVector(DVector& v) {
  DVector r;
  if (!GetF64(r.x) || !GetF64(r.y) || !GetF64(r.z)) return false;
  v = r;
  return true;
}

inline void PutMatrix(const Matrix& m) {
  for (float e : m.e) PutF32(e);
}

inline bool GetMatrix(Matrix& m) {
  Matrix r;
  for (float& e : r.e)
    if (!GetF32(e)) return false;
  m = r;
  return true;
}

}  // namespace cv
