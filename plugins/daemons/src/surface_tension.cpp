// Surface tension: keeps a fluid compact by pulling each particle towards
// the centre of the neighbours its fluid found in this step.

#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"

namespace cv::daemons {
namespace {

// Gives each particle that has neighbours an acceleration proportional to its offset from their
// mean position, so groups draw together. Affect reads the neighbour lists, which must be filled
// before the call, and adds to the acceleration already there. The settings live in TensionFields:
// ItemField hands out their addresses and Stream carries them to and from the record, so a new
// setting has to appear in both and in the descriptor's item list.
constexpr int kItemStrength = 167;
constexpr int kItemBalanced = 116;

struct TensionFields {
  float strength = 5.0f;
  bool balanced = false;
};

ParamBlock tension_block;

// Two flat triangle fans seen as wireframe: a small one on top, a wider one
// below.
const float kUpper[][3] = {{-0.003f, 0.004f, 0.0f},   {0.11f, 0.004f, -0.056f}, {0.11f, 0.004f, 0.056f},
                           {-0.003f, 0.004f, 0.0f}};
const float kLower[][3] = {{-0.129f, -0.058f, 0.0f}, {0.235f, -0.058f, -0.182f}, {0.235f, -0.058f, 0.182f},
                           {-0.129f, -0.058f, 0.0f}};

class SurfaceTensionDaemon : public FieldsDaemon<TensionFields> {
 public:
  SurfaceTensionDaemon()
      : FieldsDaemon(SurfaceTensionDescriptor(), tension_block, kLinksEmittersOnly, Dependents::Keep) {
    Animate(kItemStrength, &f.strength);
  }

  // With strength 5, a particle at x = 0 and neighbours at x = 1 and x = 3, the mean is 2 and the
  // pull 10. Balanced divides by the neighbour count once more, which gives 5.
  void Affect(Fluido* fluid) override {
    ForEachParticle(fluid, [&](Particula& p) {
      const int k = p.nc;
      // A count of 0 would make the mean a division by zero.
      if (k <= 0 || !p.neighbours) return;
      Vector sum;
      for (int i = 0; i < k; ++i) sum = sum + p.neighbours[i]->position;
      Vector v = (sum / static_cast<float>(k) - p.position) * f.strength;
      if (f.balanced) v = v / static_cast<float>(k);
      p.acceleration = p.acceleration + v;
    });
  }

 protected:
  bool Clonable() const override { return false; }
  void Stream(FieldStream& s) override {
    s.F32(f.strength);
    s.Bool(f.balanced);
  }
  int Animated(AnimatedField* out) override {
    out[0] = {&f.strength};
    return 1;
  }
  void* ItemField(int id) override {
    switch (id) {
      case kItemStrength: return &f.strength;
      case kItemBalanced: return &f.balanced;
    }
    return nullptr;
  }
  void DrawGlyph(Pen&) override {
    // The fourth point repeats the first, which closes the triangle.
    DrawStrip(kUpper, 4);
    DrawStrip(kLower, 4);
  }
};

DaemonDescriptor<SurfaceTensionDaemon> descriptor(
    14, "Surface tension", "This will add surface tension forces that will keep the fluid more compacted", 1,
    tension_block, {{kItemStrength, "Strength", PIT_FLOAT}, {kItemBalanced, "Balanced", PIT_BOOL}});

}  // namespace

Descriptor& SurfaceTensionDescriptor() { return descriptor; }

}  // namespace cv::daemons
