#pragma once
// The field reader and writer over a standard-library stream that every
// scene-data file goes through, and the record pieces the SD writer, the
// dynamics cache and the SD import share.

#include <cstdint>
#include <cstdio>
#include <string>

#include "chunkfile/le_io.h"
#include "cvmath/cvmath.h"
#include "objects/scene_data.h"

class Body;

namespace cv::sd {

class FileFields : public FieldWriter<FileFields>, public FieldReader<FileFields> {
 public:
  explicit FileFields(std::FILE* f) : file_(f) {}
  void PutBytes(const void* data, std::size_t n) {
    if (n && std::fwrite(data, 1, n, file_) != n) failed_ = true;
  }
  bool GetBytes(void* data, std::size_t n) { return n == 0 || std::fread(data, 1, n, file_) == n; }
  bool Skip(long n) { return std::fseek(file_, n, SEEK_CUR) == 0; }
  bool Seek(long offset) { return std::fseek(file_, offset, SEEK_SET) == 0; }
  long Tell() const { return std::ftell(file_); }
  bool failed() const { return failed_; }

 private:
  std::FILE* file_;
  bool failed_ = false;
};

// Three float32 in component order; GetVector is false on a short read.
inline void PutVector(FileFields& w, const Vector& v) {
  w.PutF32(v.x);
  w.PutF32(v.y);
  w.PutF32(v.z);
}
inline bool GetVector(FileFields& r, Vector& v) { return r.GetF32(v.x) && r.GetF32(v.y) && r.GetF32(v.z); }

// Header fields up to the first object block, as this program writes them.
void PutHeader(FileFields& w, int32_t object_count);
// A name as its int32 length and its bytes.
void PutName(FileFields& w, const char* name);
// Reads a name written by PutName: up to kNameKept bytes are kept, the rest
// skipped. False at the end of the file or on an impossible length.
bool GetName(FileFields& r, std::string& name);
// One object block; `sd_writer` picks the SD writer's form (per-frame
// vertices, world positions / scale_scene) over the cache's (local positions).
void PutObjectBlock(FileFields& w, const Body& b, bool sd_writer);
// The 96 transform bytes from the node's `world` matrix and its vectors.
void PutTransform(FileFields& w, const Body& b);
// The 72 rigid-body bytes: the body's state in a cache, zeros elsewhere.
void PutRigidState(FileFields& w, const Body* b);

}  // namespace cv::sd
