/*
 * Builds a scene-data file in memory and saves it to disk. The constructor lays down the header
 * and the objects' geometry, Frame appends one record per call, and Write saves a copy of the
 * bytes with the last frame number filled in. The version given at the start decides which
 * optional fields appear, in the header and in the frames alike.
 */
#pragma once
// A hand-made scene-data (SD) file of any version: objects, one pose of each
// per frame, and a camera when asked for.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "cvmath/vector.h"

namespace sdtest {

struct SdObject {
  uint8_t per_frame = 0;
  std::string name;
  std::vector<Vector> vertices;
  std::vector<std::array<int32_t, 3>> faces;
};

struct SdPose {
  Vector translation, position, rotation, scale{1, 1, 1}, pivot;
  std::vector<Vector> vertices;  // objects with per-frame vertices
};

class SdBuilder {
 public:
  // With a field of view (radians) every frame ends with a camera record.
  SdBuilder(float version, int32_t preset_code, std::vector<SdObject> objects, float camera_fov = 0.0f)
      : version_(version), objects_(std::move(objects)), camera_(camera_fov != 0.0f) {
    // Exactly 30 bytes, without the literal's terminator. The literal is split because the hex
    // escape would otherwise take the following 'e' as another digit.
    w_.PutBytes("handerklanderpeichgrominag\xFC" "err", 30);
    w_.PutF32(version);
    if (version >= 5.0f) {
      w_.PutI32(0);
      w_.PutI32(0);
    }
    if (version >= 2.0f) w_.PutU8(camera_ ? 1 : 0);
    w_.PutI32(preset_code);
    w_.PutI32(666);
    for (int i = 0; i < 5; ++i) w_.PutI32(0);
    w_.PutI32(static_cast<int32_t>(objects_.size()));
    w_.PutI32(0);
    // Remembers where the last frame number belongs; it is known only when Write is called, so a
    // zero holds the place.
    last_at_ = w_.size();
    w_.PutI32(0);
    for (const SdObject& o : objects_) {
      w_.PutU8(o.per_frame);
      for (int i = 0; i < 3; ++i) w_.PutF32(1.0f);
      Name(o.name);
      if (version >= 3.0f) w_.PutI32(0);
      w_.PutI32(static_cast<int32_t>(o.vertices.size()));
      w_.PutI32(static_cast<int32_t>(o.faces.size()));
      for (const Vector& v : o.vertices) Put(v);
      // A face takes 28 bytes before version 3 (three corners, four ones) and 64 from then on,
      // with nine floats in between.
      for (const auto& f : o.faces) {
        for (int32_t c : f) w_.PutI32(c);
        if (version >= 3.0f)
          for (int i = 0; i < 9; ++i) w_.PutF32(0.0f);
        for (int i = 0; i < 4; ++i) w_.PutI32(1);
      }
    }
    if (camera_) {
      w_.PutF32(camera_fov);
      w_.PutF32(0.0f);
      w_.PutF32(0.0f);
    }
  }

  // One frame record: one pose per object.
  void Frame(int32_t number, const std::vector<SdPose>& poses) {
    w_.PutI32(number);
    // Poses are matched to objects by index, so there must be at least as many poses as objects.
    for (size_t i = 0; i < objects_.size(); ++i) {
      const SdPose& p = poses[i];
      if (version_ >= 5.0f) Name(objects_[i].name);
      const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      for (float e : m) w_.PutF32(e);
      Put(p.translation);
      Put(p.position);
      Put(p.rotation);
      Put(p.scale);
      Put(p.pivot);
      if (version_ >= 4.0f)
        for (int k = 0; k < 9; ++k) w_.PutF64(0.0);
      // No count is written here, so the pose needs as many vertices as the object's header
      // announced.
      if (objects_[i].per_frame)
        for (const Vector& v : p.vertices) Put(v);
    }
    if (camera_) {
      for (int k = 0; k < 16; ++k) w_.PutF32(0.0f);
      Put(Vector(0, 2.0f + static_cast<float>(number), 5));  // eye
      Put(Vector(0, 0, static_cast<float>(number)));         // target
      Put(Vector(0, 1, 0));                                   // up
    }
  }

  std::string Write(const std::string& path, int32_t last) {
    // Patching a copy leaves w_ as it was, so more frames can follow and Write can be called
    // again.
    std::vector<uint8_t> bytes = w_.bytes();
    cv::ByteWriter l;
    l.PutI32(last);
    std::memcpy(bytes.data() + last_at_, l.bytes().data(), 4);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }

 private:
  void Name(const std::string& n) {
    w_.PutI32(static_cast<int32_t>(n.size()));
    w_.PutBytes(n.data(), n.size());
  }
  void Put(const Vector& v) {
    w_.PutF32(v.x);
    w_.PutF32(v.y);
    w_.PutF32(v.z);
  }
  float version_;
  std::vector<SdObject> objects_;
  bool camera_ = false;
  cv::ByteWriter w_;
  size_t last_at_ = 0;
};

inline SdObject Triangle(const char* name, uint8_t per_frame = 0) {
  SdObject o;
  o.name = name;
  o.per_frame = per_frame;
  o.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.faces = {{0, 1, 2}};
  return o;
}

}  // namespace sdtest
