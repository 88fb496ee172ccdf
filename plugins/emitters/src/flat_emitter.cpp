// The part the flat shapes share.

#include "flat_emitter.h"

#include "host/host.h"

namespace cv::emitters {

bool FlatEmitter::Change(int id, const void* value, bool ignore_zero_volume) {
  switch (id) {
    case kSpeed:
      Speed = FloatValue(value);
      UpdatePeriod();
      if (period > 0.0f && volume > 0.0f) {
        volume = 0.0f;
        fluid->Regenera();
        VolumeCleared();
      }
      break;
    case kVRandom:
    case kHRandom:
      (id == kVRandom ? v_random : h_random) = FloatValue(value);
      if (volume != 0.0f) fluid->Regenera();
      break;
    case kSide:
      side = CheckValue(value);
      if (volume > 0.0f) {
        volume = 0.0f;
        UpdatePeriod();
        VolumeCleared();
      }
      break;
    case kVolume:
      if (ignore_zero_volume && FloatValue(value) == 0.0f) break;
      volume = FloatValue(value);
      period = 0.0f;
      Speed = 0.0f;
      fluid->Regenera();
      break;
    default: break;
  }
  return true;
}

// A column and a stream exclude each other: the user is told why the
// Volume went to 0.
void FlatEmitter::VolumeCleared() {
  CVMessage("\\YVolume of %s set to 0: with a Speed or Side emission it emits continuously", name);
}

void FlatEmitter::EmitEdges(const Vector* corners, int count) {
  for (int i = 0; i < count; ++i) {
    const Vector& a = corners[i];
    const Vector& b = corners[(i + 1) % count];
    EmitAlongSegment(fluid, a, b, EdgeNormal(a, b), Speed, v_random, h_random, true);
  }
}

// One particle on each edge; a fluid that fills up on the way ends the draw
// there, as it ends every emission.
void FlatEmitter::EmitOnEdges(const Vector* corners, int count) {
  for (int i = 0; i < count && HasRoom(*fluid); ++i) {
    const Vector& a = corners[i];
    const Vector& b = corners[(i + 1) % count];
    const Vector p = a + (b - a) * RandomUnit();
    fluid->CreaParticula(p, Velocity(EdgeNormal(a, b) * Speed));
  }
}

}  // namespace cv::emitters
