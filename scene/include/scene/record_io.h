#pragma once
// Vector and matrix fields of scene records, on the current chunk file. Every
// reader takes the field's bytes whole first, so a short read leaves the
// field as it was.

#include <cstdint>

#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"

namespace cv {

// A field's numbers are laid out together and written at once: the scene's
// records are written whole for the modified mark at every change.
inline void PutVector(const Vector& v) {
  std::uint8_t b[12];
  PlaceSink w(b);
  w.PutF32(v.x);
  w.PutF32(v.y);
  w.PutF32(v.z);
  PutBytes(b, sizeof b);
}

// The bytes of the whole field are read first and then the numbers straight
// into the field, so that a number the scene reader refuses is known by the
// field it went into.
inline bool GetVector(Vector& v) {
  std::uint8_t b[12];
  if (!GetBytes(b, sizeof b)) return false;
  ByteReader r(b, sizeof b);
  return r.GetF32(v.x) && r.GetF32(v.y) && r.GetF32(v.z);
}

inline void PutDVector(const DVector& v) {
  PutF64(v.x);
  PutF64(v.y);
  PutF64(v.z);
}

inline bool GetDVector(DVector& v) {
  std::uint8_t b[24];
  if (!GetBytes(b, sizeof b)) return false;
  ByteReader r(b, sizeof b);
  return r.GetF64(v.x) && r.GetF64(v.y) && r.GetF64(v.z);
}

inline void PutMatrix(const Matrix& m) {
  std::uint8_t b[sizeof m.e / sizeof m.e[0] * 4];
  PlaceSink w(b);
  for (float e : m.e) w.PutF32(e);
  PutBytes(b, sizeof b);
}

inline bool GetMatrix(Matrix& m) {
  std::uint8_t b[sizeof m.e / sizeof m.e[0] * 4];
  if (!GetBytes(b, sizeof b)) return false;
  ByteReader r(b, sizeof b);
  for (float& e : m.e)
    if (!r.GetF32(e)) return false;
  return true;
}

}  // namespace cv
