// The solver's work on the simulation thread between the worker passes: the
// step limit, the daemons around the passes and the stability limit.

#include <algorithm>
#include <cfloat>
#include <atomic>
#include <vector>

#include "fluid/muelle.h"
#include "fluid/sim_globals.h"
#include "fluid/solver.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/simulation_options.h"
#include "fluid/parallel_runs.h"

namespace {

uint32_t Capabilities(const Fluido& f) { return f.emitter ? f.emitter->flags : 0u; }

// The enabled daemons linked to the fluid's emitter, in link order.
template <class Visit>
void ForEachActiveDaemon(const Fluido& f, Visit&& visit) {
    if (!f.emitter) return;
    for (Iterator it(NT_DAEMON, f.emitter); !it.IsDone(); it.Next()) {
        Daemon* d = static_cast<Daemon*>(it.current);
        if (d->enabled) visit(d);
    }
}

}  // namespace

void SetStepLimit() {
    inct_limit = inct_max;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Creador* e = static_cast<Creador*>(it.current);
        if (!e->fluid || e->fluid->count >= e->fluid->max_particles) continue;
        const float period = e->DameTiempoMaximo();
        if (period > 0.0f && period < inct_limit) inct_limit = period;
    }
    if (tbuzz == 0.0f && inct_limit > 0.0001f) inct_limit = 0.0001f;
}

void Fluido::PreApplyDaemons() {
    if (count == 0) return;
    ForEachActiveDaemon(*this, [&](Daemon* d) { d->PreAffect(this); });
    // Several threads look for marks; only when there are any is the list
    // walked here and the marked particles removed, in list order.
    const std::vector<Particula*>& all = ListSnapshot();
    std::atomic<bool> marked{false};
    cv::ParallelWalk(all.size(), num_threads, [&](int, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (all[i]->flags & PF_REMOVE) {
                marked.store(true, std::memory_order_relaxed);
                return;
            }
    });
    if (!marked.load()) return;
    for (Particula* p = root.next; p;) {
        Particula* next = p->next;
        if (p->flags & PF_REMOVE) RemoveParticula(p);
        p = next;
    }
}

void Fluido::ApplyDaemons() { ApplyDaemons(false); }

void Fluido::ApplyDaemons(bool forces_cleared) {
    if (count == 0) return;
    if (!forces_cleared && !(Capabilities(*this) & CAP_KEEP_FORCES)) {
        const std::vector<Particula*>& all = ListSnapshot();
        cv::ParallelWalk(all.size(), num_threads, [&](int, std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) all[i]->force = Vector();
        });
    }
    acceleration_gain = 1.0f;
    ForEachActiveDaemon(*this, [&](Daemon* d) { d->Affect(this); });
}

void Fluido::LimitInct() {
    if (count == 0 || (Capabilities(*this) & CAP_NO_STEP_LIMIT)) return;
    if (emitter && !emitter->enabled) return;
    if (speed_max != 0.0f) {
        const float factor = type == DUMBO ? 1.0f : 0.1f;
        inct = std::min(inct, h / speed_max * factor);
    }
    inct = std::min(inct, inct_force);
    if (type == ELASTICS) inct = std::min(inct, SpringStepBound());
}

float Fluido::SpringStepBound() const {
    // A step moves the particles with the velocities it started with, which
    // damps a spring's swing only while the step is shorter than damping /
    // stiffness; beyond it every swing grows, and an elastic fluid is flung
    // apart within a few steps (sooner where a daemon sharpens what the
    // springs pull, as an unclamped Ellipsoid force does). Half of it keeps
    // the swings dying out. An undamped spring gains a little at any step:
    // no bound helps it.
    const float k = elastic.spring, c = elastic.damping;
    if (!(k > 0.0f) || !(c > 0.0f)) return FLT_MAX;
    float bound = 0.5f * c / k;
    // The damping alone slows a particle at the rate g c n / m, with n the
    // springs it has and g the gain a daemon gave its acceleration (an
    // unclamped Ellipsoid force's grows with the speed); a step longer than
    // 2 / rate overshoots and every swing of the velocities grows. Half of it
    // keeps them dying out. With no gain the bound above is the shorter one
    // for any fluid whose particles have fewer than 4 k m / c^2 springs.
    if (acceleration_gain > 1.0f && particle_mass > 0.0f) {
        const int most = cv::MostSpringsOfOneParticle(*this);
        if (most > 0) bound = std::min(bound, particle_mass / (acceleration_gain * c * static_cast<float>(most)));
    }
    return bound;
}
