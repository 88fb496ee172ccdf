#pragma once
// The flat shapes (circle, square, triangle): they lie in the node's local XZ
// plane and emit along its local -Y axis.

#include "emitter_frame.h"

namespace cv::emitters {

namespace flat_items {
enum FlatItem : int { kVolume = 412, kSpeed = 432, kVRandom = 433, kHRandom = 114, kSide = 486, kAssignUVW = 120 };
}  // namespace flat_items

// The part the flat shapes share: the choice between continuous emission and
// a time-0 column, the randomness items, the stream head and the edge rows.
class FlatEmitter : public ShapeEmitter {
 public:
  using enum flat_items::FlatItem;

  float DameTiempoMaximo() override { return volume != 0.0f ? 0.0f : ShapeEmitter::DameTiempoMaximo(); }
  float DameVolumen() override { return volume; }

  // The item changes the flat shapes share; the square ignores a Volume of 0.
  bool Change(int id, const void* value, bool ignore_zero_volume);
  void VolumeCleared();

 protected:
  // Every flat shape starts one unit up, unrotated, with animated speed and
  // randomness; `rebuild` also builds its world matrix at once.
  void StartFlat(ParamBlock& block, bool rebuild) {
    position = Vector(0.0f, 1.0f, 0.0f);
    rotation = Vector(0.0f, 0.0f, 0.0f);
    if (rebuild) UpdateStaticMatrix();
    AnimateMembers(block);
  }
  void AnimateMembers(ParamBlock& block) {
    Speed = 2.0f;
    CreateANI(this, &block, kSpeed, &Speed);
    v_random = 0.0f;
    CreateANI(this, &block, kVRandom, &v_random);
    h_random = 0.0f;
    CreateANI(this, &block, kHRandom, &h_random);
  }
  void SaveAnimations() {
    SaveAnimation(&Speed);
    SaveAnimation(&v_random);
    SaveAnimation(&h_random);
  }
  void LoadAnimations() {
    LoadAnimation(&Speed);
    LoadAnimation(&v_random);
    LoadAnimation(&h_random);
  }
  // The members every flat shape copies, with their animation records.
  void CopyCommonTo(FlatEmitter& copy) {
    copy.Speed = Speed;
    copy.v_random = v_random;
    copy.h_random = h_random;
    copy.volume = volume;
    CopyAnimation(&copy.Speed, &Speed);
    CopyAnimation(&copy.v_random, &v_random);
    CopyAnimation(&copy.h_random, &h_random);
  }
  void UpdateGridCounts(float width, float depth) {
    const double spacing = fluid->spacing;
    xs = SpanRoundOf(*fluid, width / spacing);
    zs = SpanRoundOf(*fluid, depth / spacing);
    ls = SpanRoundOf(*fluid, volume / spacing);
  }

  Vector Velocity(const Vector& base, DrawOrder order = DrawOrder::ZXD) const {
    return base + VelocityTerms(axes, v_random, h_random, order);
  }
  // The outward normal of an edge, in the shape's plane.
  Vector EdgeNormal(const Vector& start, const Vector& end) const { return Normaliza(start - end) ^ axes.direction; }
  // Rows along the closed outline, each without its first particle.
  void EmitEdges(const Vector* corners, int count);
  // One random particle on each edge of the closed outline.
  void EmitOnEdges(const Vector* corners, int count);
  void SaveCommon() {
    PutF32(Speed);
    PutF32(v_random);
    PutF32(h_random);
    PutF32(volume);
  }
  void LoadCommon() {
    GetF32(Speed);
    GetF32(v_random);
    GetF32(h_random);
    GetF32(volume);
  }

  float v_random = 0.0f;
  float h_random = 0.0f;
  int32_t side = 0;
  float volume = 0.0f;
  Axes axes;
  // The grid of the square and the triangle and their column's layers.
  Span xs, zs, ls;
  // The circle's column layers.
  int32_t layers = 0;
};

}  // namespace cv::emitters
