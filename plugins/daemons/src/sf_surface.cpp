// SF_srf: couples the particles of its emitters with the wave surface. Each
// particle keeps its depth below the surface and the surface point under it;
// particles that sink too deep or leave the surface are removed, the rest are
// lifted in water and braked in air and water, mark the surface texture, and
// may raise waves through a wave of the daemon's own.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cvmath/noise.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "fluid/sim_globals.h"
#include "particle_channel.h"
#include "sf2/sf2.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

constexpr int kItemDestroyDepth = 1;
constexpr int kItemDestroyBoundary = 2;
constexpr int kItemUpward = 131;
constexpr int kItemAirFriction = 132;
constexpr int kItemWaterFriction = 133;
constexpr int kItemCreateWave = 134;
constexpr int kItemMaxHeight = 135;  // 135 to 138: the wave's own values
constexpr int kItemDepthEffect = 138;
constexpr int kItemTexture = 120;
constexpr int kWaveSurfaceEmitterClass = 113;
constexpr int kBlockSize = 12;

struct SurfaceFields {
  float destroy_depth = 0.0f;
  float upward = 9.8f;
  float air_friction = 0.1f;
  float water_friction = 0.1f;
  float texture_strength = 0.0f;
  bool destroy_on_boundary = true;
  bool create_wave = false;
};

// A particle's block: depth (double) then surface index (int32).
struct DepthBlock {
  double depth;
  int32_t index;
};
DepthBlock ReadBlock(const void* block) {
  DepthBlock b;
  std::memcpy(&b.depth, block, 8);
  std::memcpy(&b.index, static_cast<const char*>(block) + 8, 4);
  return b;
}
void WriteBlock(void* block, const DepthBlock& b) {
  std::memcpy(block, &b.depth, 8);
  std::memcpy(static_cast<char*>(block) + 8, &b.index, 4);
}

ParamBlock surface_block;

class SfSurfaceDaemon : public FieldsDaemon<SurfaceFields> {
 public:
  SfSurfaceDaemon() : FieldsDaemon(SfSurfaceDescriptor(), surface_block, kLinksEmittersOnly, Dependents::Static) {
    ResetTransform(true);
  }

  void Display(GLView*) override {}

  void Notify(unsigned message, void* argument) override {
    Daemon::Notify(message, argument);
    auto* node = static_cast<Nodo*>(argument);
    if (message == NM_DELETED && node && node->descriptor &&
        node->descriptor->class_id == kWaveSurfaceEmitterClass) {
      f.create_wave = false;
    } else if (message == NM_LINKED) {
      Fluido* fluid = EmitterFluid(node);
      if (!fluid) return;
      const int c = AttachChannel(*fluid, this, kBlockSize);
      if (c < 0) return;
      for (Particula* p = fluid->First(); p; p = p->next)
        if (void* b = ChannelBlock(*p, c)) Locate(*p, b);
    } else if (message == NM_UNLINKED) {
      if (Fluido* fluid = EmitterFluid(node)) fluid->FreeData(this);
    } else if (message == NM_RENAMED) {
      // The wave is found by the daemon's name, when the scene is read too:
      // it takes the new one.
      Wave* wave = SF_GetWave(wave_name_);
      if (wave && wave->kind == 3) SF_RenameWave(wave, name);
      KnowWaveName();
    }
  }

  // The daemon's wave is stored with the wave surface's block of the scene
  // and is back in the library once the scene is read: the daemon finds it
  // by its name. Without it (a scene without a wave-surface node) the
  // daemon starts a fresh wave so that "Create wave" keeps its meaning.
  void PostLoad() override {
    KnowWaveName();
    if (!f.create_wave || SF_GetWave(name)) return;
    CVMessage("Unexpected I/O error: wave string not found");
    SF_NewWaveDae(name);
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    for (int id : {kItemUpward, kItemAirFriction, kItemWaterFriction, kItemDestroyDepth, kItemDestroyBoundary,
                   kItemCreateWave, kItemTexture})
      block_.SetItem(id, ItemField(id), true);
    Wave* wave = f.create_wave ? SF_GetWave(name) : nullptr;
    for (int id = kItemMaxHeight; id <= kItemDepthEffect; ++id)
      block_.SetItem(id, wave ? WaveField(*wave, id) : nullptr, wave != nullptr);
  }

  void StoreItem(int id, const void* value) override {
    if (id >= kItemMaxHeight && id <= kItemDepthEffect) {
      Wave* wave = SF_GetWave(name);
      if (wave && value) wave->SetValue(101 + (id - kItemMaxHeight), const_cast<void*>(value));
      return;
    }
    FieldsDaemon::StoreItem(id, value);
  }

  void PreAffect(Fluido* fluid) override {
    if (!fluid) return;
    const int c = fluid->FindData(this, kDaemonChannelKind);
    if (c < 0) return;
    for (Particula* p = fluid->First(), *next; p; p = next) {
      next = p->next;
      void* block = ChannelBlock(*p, c);
      if (!block) continue;
      const DepthBlock b = Locate(*p, block);
      if ((f.destroy_on_boundary && b.index == -1) || b.depth > f.destroy_depth) fluid->RemoveParticula(p);
    }
  }

  void Affect(Fluido* fluid) override {
    if (!fluid) return;
    SFMalla* surface = SF_GetSurface();
    Wave* wave = SF_GetWave(name);
    const int c = fluid->FindData(this, kDaemonChannelKind);
    if (c < 0) return;
    for (Particula* p = fluid->First(); p; p = p->next) {
      void* block = ChannelBlock(*p, c);
      if (!block) continue;
      const DepthBlock b = ReadBlock(block);
      if (b.depth < 0.0) {
        p->acceleration = p->acceleration - p->velocity * f.air_friction;
      } else {
        p->acceleration.y += f.upward * 1.5f;
        p->acceleration = p->acceleration - p->velocity * f.water_friction;
        if (f.texture_strength != 0.0f && b.depth < 0.1 && surface)
          surface->AffectTexture(p->position, p->velocity.Modulo() * f.texture_strength);
      }
      if (wave && f.create_wave && b.depth > -0.01 && b.index != -1) RaiseWave(*wave, *p, b.index);
    }
  }

 protected:
  void CopyFields(const ForceDaemon& source) override {
    const SurfaceFields& s = static_cast<const SfSurfaceDaemon&>(source).f;
    f.destroy_depth = s.destroy_depth;
    f.destroy_on_boundary = s.destroy_on_boundary;
  }
  bool CopiesAfterBase() const override { return true; }
  void Stream(FieldStream& s) override {
    s.F32(f.destroy_depth);
    s.Bool(f.destroy_on_boundary);
    s.F32(f.upward);
    s.F32(f.air_friction);
    s.F32(f.water_friction);
    s.Bool(f.create_wave);
    if (s.After(104)) s.F32(f.texture_strength);
  }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override {
    switch (id) {
      case kItemDestroyDepth: return &f.destroy_depth;
      case kItemDestroyBoundary: return &f.destroy_on_boundary;
      case kItemUpward: return &f.upward;
      case kItemAirFriction: return &f.air_friction;
      case kItemWaterFriction: return &f.water_friction;
      case kItemCreateWave: return &f.create_wave;
      case kItemTexture: return &f.texture_strength;
    }
    return nullptr;
  }
  void ItemChanged(int id) override {
    if (id != kItemCreateWave) return;
    Wave* wave = SF_GetWave(name);
    // One wave per daemon: switching on again keeps the wave it has.
    KnowWaveName();
    if (f.create_wave && !wave)
      SF_NewWaveDae(name);
    else if (!f.create_wave && wave)
      SF_DelWave(wave);
  }

 private:
  // The name the daemon's wave carries, so that a rename finds it.
  void KnowWaveName() { std::snprintf(wave_name_, sizeof wave_name_, "%s", name); }
  char wave_name_[sizeof Wave::name] = {};

  static double* WaveField(Wave& wave, int id) {
    switch (id - kItemMaxHeight) {
      case 0: return &wave.amplitude;
      case 1: return &wave.waveSpeed;
      case 2: return &wave.damping;
      default: return &wave.depthEffect;
    }
  }

  // Depth and surface index of the particle into its block. A surface
  // without points leaves the block as it was; outside the surface only the
  // index changes.
  static DepthBlock Locate(const Particula& p, void* block) {
    DepthBlock b = ReadBlock(block);
    int index = b.index;
    SF_CalculateDepthAndIndex(DVector(p.position), b.depth, index);
    b.index = index;
    WriteBlock(block, b);
    return b;
  }

  static void RaiseWave(Wave& wave, const Particula& p, int index) {
    if (index < 0 || index >= wave.recordCount || !wave.records) return;
    const double limit = wave.amplitude;
    double k = static_cast<double>(inct) * (RandomUnit() * p.velocity.y * p.mass) * 0.1;
    if (std::fabs(k) > limit * 0.5) k = std::copysign(limit * 0.5, k);
    double& height = wave.records[index].height;
    height += k;
    if (height > limit) height = limit;
    if (height < -limit) height = -limit;
  }
};

DaemonDescriptor<SfSurfaceDaemon> descriptor(28, "SF_srf", "Seaform surface", 1, surface_block,
                                             {{kItemUpward, "Upward force", PIT_FLOAT},
                                              {kItemAirFriction, "Air friction", PIT_FLOAT},
                                              {kItemWaterFriction, "Water friction", PIT_FLOAT},
                                              {kItemDestroyDepth, "Destroy on depth", PIT_FLOAT},
                                              {kItemDestroyBoundary, "Destroy on boundary", PIT_BOOL},
                                              {kItemCreateWave, "Create wave", PIT_BOOL},
                                              {135, "- Max height", PIT_DOUBLE},
                                              {136, "- Wave speed", PIT_DOUBLE},
                                              {137, "- Damping", PIT_DOUBLE},
                                              {138, "- Depth effect", PIT_DOUBLE},
                                              {kItemTexture, "Texture strength", PIT_FLOAT}});

}  // namespace

Descriptor& SfSurfaceDescriptor() { return descriptor; }

}  // namespace cv::daemons
