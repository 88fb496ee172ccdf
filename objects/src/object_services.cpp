#include "objects/object_services.h"

#include "fluid/fluido.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel.h"
#include "objects/scene_data.h"
#include "objects/wet_dry.h"
#include "scene/creador.h"
#include "scene/paramblock.h"
#include "scene/simulation_options.h"
#include "solidsim/rigid_body.h"

namespace {

// A particle born from an emitter carried by a dynamic object with "impulse"
// on pushes the object back, as a jet would: the impulse is the particle's
// momentum reversed, scaled by the object's particle force, at its birth place.
void ParticleRecoil(Fluido& fluid, Particula& p) {
  Nodo* parent = fluid.emitter ? fluid.emitter->link : nullptr;
  if (!parent || parent->type != NT_OBJECT) return;
  Body* body = static_cast<Body*>(parent);
  // While only particles run no body moves (see the particles' pushes).
  if (!body->dynamics || !body->impulse || !body->rigid || !fullsim_latched) return;
  const Vector j = p.velocity * (-p.mass * body->particle_force);
  body->rigid->ApplyImpulse(DVector(j), DVector(p.position));
}

}  // namespace

namespace cv {
void WireObjectServices() {
  SetNodeItemHandler(ProcesaItemNodo);
  WireSceneData();
  WireWetDry();
  fluid_owner_hooks().particle_created = ParticleRecoil;
}
}  // namespace cv
