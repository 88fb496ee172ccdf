#pragma once
// The emitter base class. Every emitter class of a plug-in derives from
// Creador; the emitter owns the fluid its particles live in.

#include <cstdint>

#include "cvmath/cvmath.h"
#include "scene/nodo.h"

struct Fluido;
class Malla;

// Capability bits an emitter class sets in the Nodo field `flags`.
enum CreadorCapability : uint32_t {
  CAP_OWN_INTEGRATION = 0x01,      // Creador::Integra replaces the built-in integration
  CAP_KEEP_FORCES = 0x02,          // forces are not cleared before the daemons act
  CAP_NO_STEP_LIMIT = 0x04,        // the fluid does not lower the time step
  CAP_OWN_VOXEL_NEEDS = 0x08,      // Creador::AreVoxelsNeeded decides the grid
  CAP_OWN_MESH = 0x10,             // Creador::HowManyPoli and Creador::Poligoniza
  CAP_NO_FRAME_RELOAD = 0x20,      // not reloaded from particle files at a frame
  CAP_KEEP_SMOOTHING = 0x40,       // the fluid keeps its smoothing length
  CAP_NO_REPLAY_RELOAD = 0x80,     // not reloaded from particle files in a replay
};

class Creador : public Nodo {
 public:
  Creador();
  // An emitter owns its fluid: a copy would share it and free it twice.
  // Emitters are duplicated with Clone/BaseCopy, which build a new fluid.
  Creador(const Creador&) = delete;
  Creador& operator=(const Creador&) = delete;

  // The Nodo operations, in the base order.
  ~Creador() override;
  void Display(GLView* view) override;
  void Save() override;
  void Load() override;
  bool Move(Vector d) override;
  bool Rotate(Vector axis, float angle) override;
  bool Rotate(Vector d) override;
  bool Scale(Vector d) override;
  void Notify(unsigned message, void* argument) override;
  void UndoChangePos() override;
  void BaseCopy(Nodo* destination, Nodo* source) override;
  Nodo* Clone() override;
  void SetParameterBlock() override;
  int GetSubSize() override;
  void DisplaySel(GLView* view) override;
  // In sub-object mode 1 the picked particles (names are particle ids)
  // become the current particle selection, in pick order.
  void ProcSelBuffer(unsigned* names, int count) override;

  // The emitter's own operations, in this order.
  virtual void PostCreation();
  virtual void Crea();
  virtual Vector DameCentro();
  virtual float DameTiempoMaximo();
  virtual float DameVolumen();
  virtual void AreVoxelsNeeded();
  virtual void HowManyPoli(int* vertices, int* faces);
  virtual void Poligoniza(Malla* mesh);
  virtual void Affect();
  // Moves the particles in place of the built-in integration (capability 1).
  // It takes no partition, so the simulation thread calls it once per step
  // (cv::RunOwnIntegration), never from the workers.
  virtual void Integra();
  virtual void OnFluidChange(char what);
  // The start record of a run from frame 0 is taken (`keep` true: the
  // emitter keeps what of its own run state its particles do not carry, to
  // lay it again at the next put-back there) or dropped (false).
  virtual void KeepRunStart(bool keep) { (void)keep; }

  void* StandardItemValue(int item_id) override;

  // Applies m to every particle: positions as points, velocities as
  // directions turned by the rotation part only.
  void TransformParticles(Matrix& m);

  // ---- fields after the Nodo fields ----
  Fluido* fluid = nullptr;
  float emit_time = 0.0f;
  bool xform_particles = false;

 private:
  // Steps shared by Move and both Rotate forms: follow the parent, rebuild
  // the dependants and carry the particles along by the change of `matrix`.
  bool AfterTransform(const Matrix& before, bool changed);
};

namespace cv {

// The parts of an emitter's work that other subsystems provide (the fluid's
// scene record, its panel pages and picking, the emitters panel). Each may
// stay null; the base then does that part not at all.
// Who sets it: both programs set save_fluid, load_fluid, set_fluid_pages, display_sel, add_new_emitter,
// emitter_deleted, particles_picked.
struct EmitterHooks {
  void (*save_fluid)(Fluido& fluid) = nullptr;
  // False when the fluid record cannot be read whole.
  bool (*load_fluid)(Fluido& fluid) = nullptr;
  void (*set_fluid_pages)(Creador* emitter) = nullptr;
  // Draws each particle under its id as selection name (ProcSelBuffer
  // takes the picked names as particle ids).
  void (*display_sel)(Creador* emitter, GLView* view) = nullptr;
  // Registers a new emitter with the emitters panel (AddNewEmitter).
  void (*add_new_emitter)(Creador* emitter) = nullptr;
  // The emitter is being deleted: take it out of the emitters panel.
  void (*emitter_deleted)(Creador* emitter) = nullptr;
  // The emitter's particle pick changed; `count` particles are picked.
  void (*particles_picked)(Creador* emitter, int count) = nullptr;
};
EmitterHooks& EmitterPanelHooks();

// Runs an emitter's own integration once for this step when it has
// capability 1; returns whether it did (the built-in pass then skips it).
bool RunOwnIntegration(Creador& emitter);

}  // namespace cv
