// The emitter base class: its fluid, transforms that carry particles, the
// base record and the clone.

#include "scene/creador.h"

#include "chunkfile/le_io.h"
#include "class_version.h"
#include "fluid/fluido.h"
#include "fluid/particle_group.h"
#include "scene/descriptor.h"
#include "scene/paramblock.h"
#include "scene/workspace.h"

namespace cv {

EmitterHooks& EmitterPanelHooks() {
  static EmitterHooks hooks;
  return hooks;
}

bool RunOwnIntegration(Creador& emitter) {
  if (!(emitter.flags & CAP_OWN_INTEGRATION)) return false;
  emitter.Integra();
  return true;
}

}  // namespace cv

namespace {

// What the fluid asks of the emitter that owns it.
void FillFluidOwnerHooks() {
  cv::FluidOwnerHooks& h = cv::fluid_owner_hooks();
  h.name = [](const Creador* e) -> const char* { return e->name; };
  h.capabilities = [](const Creador* e) { return e->flags; };
  h.particle_removed = [](Creador* e, Particula* p) { e->Notify(NM_PARTICLE_REMOVED, p); };
  h.regenerated = [](Fluido& f) {
    if (f.emitter->link) f.emitter->UpdateLink();
    f.emitter->CalculaDependientes();
  };
  h.spacing_read = [](Fluido& f) { f.emitter->Notify(NM_SPACING, nullptr); };
  h.linked_fluids = [](const Fluido& f, std::vector<Fluido*>& out) {
    for (Iterator it(NT_EMITTER, f.emitter); !it.IsDone(); it.Next()) {
      Creador* other = static_cast<Creador*>(it.current);
      if (other->fluid) out.push_back(other->fluid);
    }
  };
}

const bool g_fluid_hooks_filled = (FillFluidOwnerHooks(), true);

}  // namespace

Creador::Creador() {
  (void)g_fluid_hooks_filled;
  type = NT_EMITTER;
  fluid = new Fluido(this);
}

Creador::~Creador() {
  // The fluid finds its springs through the channel this emitter owns, so the
  // particles (and their springs) go while the fluid still knows its emitter;
  // the fluid is then detached so that nothing it frees calls back into the
  // emitter being destroyed.
  fluid->RemoveALLParticles();
  fluid->emitter = nullptr;
  delete fluid;
}

void Creador::Display(GLView* view) { Nodo::Display(view); }

void Creador::Save() {
  Nodo::Save();
  cv::PutClassVersion(*this);
  cv::PutF32(emit_time);
  cv::PutU8(xform_particles ? 1 : 0);
  if (cv::EmitterPanelHooks().save_fluid) cv::EmitterPanelHooks().save_fluid(*fluid);
}

void Creador::Load() {
  Nodo::Load();
  cv::GetClassVersion(*this);
  cv::GetF32(emit_time);
  if (workspace_version >= 49) {
    uint8_t flag = 0;
    if (cv::GetU8(flag)) xform_particles = flag != 0;
  }
  const auto load_fluid = cv::EmitterPanelHooks().load_fluid;
  if (load_fluid && !load_fluid(*fluid)) cv::RefuseNodeRecord();
}

bool Creador::AfterTransform(const Matrix& before, bool changed) {
  if (!changed) return false;
  if (link) UpdateLink();
  CalculaDependientes();
  if (xform_particles) {
    Matrix change = matrix * before.Inverse();
    change.Desescala();
    TransformParticles(change);
  }
  return true;
}

bool Creador::Move(Vector d) {
  const Matrix before = matrix;
  return AfterTransform(before, Nodo::Move(d));
}

bool Creador::Rotate(Vector axis, float angle) {
  const Matrix before = matrix;
  return AfterTransform(before, Nodo::Rotate(axis, angle));
}

bool Creador::Rotate(Vector d) {
  const Matrix before = matrix;
  return AfterTransform(before, Nodo::Rotate(d));
}

bool Creador::Scale(Vector d) {
  // Scaling never moves particles.
  if (!Nodo::Scale(d)) return false;
  if (link) UpdateLink();
  CalculaDependientes();
  return true;
}

void Creador::TransformParticles(Matrix& m) {
  for (Particula* p = fluid->First(); p; p = p->next) {
    p->position = m * p->position;
    p->velocity = TransformaEje(m, p->velocity);
  }
}

void Creador::Notify(unsigned message, void* argument) {
  Nodo::Notify(message, argument);
  if (message != NM_DELETED || argument) return;
  if (cv::EmitterPanelHooks().emitter_deleted) cv::EmitterPanelHooks().emitter_deleted(this);
  if (selnodo == this) selnodo = nullptr;
  if (selcrea == this) selcrea = nullptr;
  CheckDescriptorInUse();
}

void Creador::UndoChangePos() {
  SetParameterBlock();
  ForceGLView();
}

void Creador::BaseCopy(Nodo* destination, Nodo* source) {
  Nodo::BaseCopy(destination, source);
  auto* copy = dynamic_cast<Creador*>(destination);
  auto* original = dynamic_cast<Creador*>(source);
  if (!copy || !original) return;
  copy->xform_particles = original->xform_particles;
  original->fluid->CopyParameters(*copy->fluid);
  copy->AttachToList();
  if (cv::EmitterPanelHooks().add_new_emitter) cv::EmitterPanelHooks().add_new_emitter(copy);

  // New particles go to the head of the list: create them from the source's
  // last particle back, so the copy lists them in the source's order. Each
  // keeps its mass: the children of a split weigh a share of their parent.
  Particula* last = original->fluid->First();
  while (last && last->next) last = last->next;
  for (Particula* p = last; p && p != &original->fluid->root; p = p->prev)
    if (Particula* made = copy->fluid->CreaParticula(p->position, p->velocity)) made->mass = p->mass;
}

Nodo* Creador::Clone() { return nullptr; }

void Creador::SetParameterBlock() {
  Nodo::SetParameterBlock();
  if (cv::EmitterPanelHooks().set_fluid_pages && !cv::BindingProbe::Active())
    cv::EmitterPanelHooks().set_fluid_pages(this);
}

int Creador::GetSubSize() { return fluid->count; }

void Creador::DisplaySel(GLView* view) {
  if (cv::EmitterPanelHooks().display_sel) cv::EmitterPanelHooks().display_sel(this, view);
}

void Creador::ProcSelBuffer(unsigned* names, int count) {
  if (subsel_mode != 1) return;
  // The marks of the previous selection and of the group being edited go.
  constexpr uint16_t kMarks = PF_REMOVE | PF_OUTSIDE_MESH | PF_COLLIDED | PF_FROZEN | PF_GROUPED;
  for (ParticleGroup* group : {pending_group, current_group})
    if (group)
      for (Particula* p : cv::LiveMembers(*group)) p->flags = static_cast<uint16_t>(p->flags & ~kMarks);
  if (!pending_group) pending_group = new ParticleGroup();
  ParticleGroup& selection = *pending_group;
  selection.members.clear();
  selection.ids.clear();
  selection.fluids.clear();
  selection.count = 0;
  // Names are particle ids (a 32-bit name cannot hold an address); the
  // lookup snapshot is taken afresh, as particles came and went since.
  fluid->FindParticle(-1);
  for (int i = 0; names && i < count; ++i)
    selection.AddMember(fluid->FindParticle(static_cast<int32_t>(names[i])));
  selection.MarkParticles();
  if (cv::EmitterPanelHooks().particles_picked) cv::EmitterPanelHooks().particles_picked(this, count);
  ForceGLView();
}

void Creador::PostCreation() {}
void Creador::Crea() {}
Vector Creador::DameCentro() { return Vector(0.0f, 0.0f, 0.0f); }
float Creador::DameTiempoMaximo() { return 0.0f; }
float Creador::DameVolumen() { return 0.0f; }
void Creador::AreVoxelsNeeded() {}
void Creador::HowManyPoli(int*, int*) {}
void Creador::Poligoniza(Malla*) {}
void Creador::Affect() {}
void Creador::Integra() {}
void Creador::OnFluidChange(char) {}

void* Creador::StandardItemValue(int item_id) {
  if (item_id == cv::kItemXformParticles) return &xform_particles;
  return Nodo::StandardItemValue(item_id);
}
