// Springs of elastic fluids: creation at birth, forces with yielding and
// breaking, and the bookkeeping that keeps no spring pointing at a freed particle.

#include "fluid/muelle.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "scene/creador.h"
#include "solver_kernel.h"

using cv::sph::Distance;

namespace {

// Address of the list head in p's block of the channel; null without a block.
Muelle** HeadSlot(const Particula& p, int channel) {
    if (channel < 0 || !p.data || !p.fluid || channel >= p.fluid->ChannelCount() || !p.data[channel]) return nullptr;
    return static_cast<Muelle**>(p.data[channel]);
}

Muelle* ListOf(const Particula& p, int channel) {
    Muelle** slot = HeadSlot(p, channel);
    return slot ? *slot : nullptr;
}

int EnsureSpringChannel(Fluido& f) {
    const int ch = cv::SpringChannel(f);
    return ch >= 0 ? ch : f.AllocData(4, f.emitter, kDataKindSprings);
}

Muelle** EnsureHeadSlot(Particula& p, int channel) {
    if (Muelle** slot = HeadSlot(p, channel)) return slot;
    if (!p.AllocData(channel)) return nullptr;
    return HeadSlot(p, channel);
}

Muelle* FindIn(Muelle* s, const Particula* partner) {
    for (; s; s = s->next)
        if (s->partner == partner) return s;
    return nullptr;
}

bool PushSpring(Muelle** head, Particula* partner, float rest, float plastic) {
    Muelle* s = new (std::nothrow) Muelle;
    if (!s) return false;
    s->partner = partner;
    s->rest_length = rest;
    s->plastic_offset = plastic;
    s->next = *head;
    if (s->next) s->next->at = &s->next;
    *head = s;
    s->at = head;
    s->next_naming = partner->naming;
    if (s->next_naming) s->next_naming->at_naming = &s->next_naming;
    partner->naming = s;
    s->at_naming = &partner->naming;
    return true;
}

// Takes s out of its owner's list and of its partner's chain, and frees it.
void Drop(Muelle* s) {
    *s->at = s->next;
    if (s->next) s->next->at = s->at;
    *s->at_naming = s->next_naming;
    if (s->next_naming) s->next_naming->at_naming = s->at_naming;
    delete s;
}

void DropList(Muelle** head) {
    while (*head) Drop(*head);
}

}  // namespace

namespace cv {

int SpringChannel(const Fluido& f) { return f.FindData(f.emitter, kDataKindSprings); }

Muelle* FirstSpring(const Particula& p) { return p.fluid ? ListOf(p, SpringChannel(*p.fluid)) : nullptr; }

Muelle* SpringTo(const Particula& p, const Particula* partner) { return FindIn(FirstSpring(p), partner); }

int MostSpringsOfOneParticle(const Fluido& f) {
    const int channel = SpringChannel(f);
    if (channel < 0) return 0;
    // A spring is in its owner's list and in its partner's chain: the two
    // walks count every spring at both of its ends, with no table.
    int most = 0;
    for (const Particula* p = f.First(); p; p = p->next) {
        int n = 0;
        for (const Muelle* s = ListOf(*p, channel); s; s = s->next) ++n;
        for (const Muelle* s = p->naming; s; s = s->next_naming) ++n;
        most = std::max(most, n);
    }
    return most;
}

bool AttachSpring(Particula& p, Particula* partner, float rest, float plastic) {
    if (!p.fluid || !partner || partner == &p || partner->fluid != p.fluid) return false;
    Muelle** head = EnsureHeadSlot(p, EnsureSpringChannel(*p.fluid));
    return head && PushSpring(head, partner, rest, plastic);
}

void FreeOwnSprings(Fluido& f, Particula& p) {
    // Every particle's springs go now: the chains of those naming p are
    // freed with their owners' lists, and no one is left to read them.
    p.naming = nullptr;
    Muelle** head = HeadSlot(p, SpringChannel(f));
    if (!head) return;
    for (Muelle* s = *head; s;) {
        Muelle* next = s->next;
        delete s;
        s = next;
    }
    *head = nullptr;
}

void DropOwnSprings(Fluido& f, Particula& p) {
    if (Muelle** head = HeadSlot(p, SpringChannel(f))) DropList(head);
}

void DetachSprings(Fluido& f, Particula& p) {
    DropOwnSprings(f, p);
    while (p.naming) Drop(p.naming);
}

}  // namespace cv

// ---------------------------------------------------------------------------

void Particula::AddSpring(Particula* partner) {
    if (!fluid || !partner) return;
    if (cv::SpringTo(*this, partner) || cv::SpringTo(*partner, this)) return;
    cv::AttachSpring(*this, partner, Distance(partner->position - position), 0.0f);
}

void Particula::RemoveSpring(Muelle* spring) {
    if (!fluid || !spring) return;
    Muelle** head = HeadSlot(*this, cv::SpringChannel(*fluid));
    // A spring found in no list of this particle may belong to another one:
    // it is left alone.
    if (!head) return;
    for (Muelle* s = *head; s; s = s->next)
        if (s == spring) return Drop(spring);
}

void CreaMuelles(Fluido* f) {
    if (!f || f->type != ELASTICS) return;
    const int channel = EnsureSpringChannel(*f);
    for (Particula* p = f->First(); p; p = p->next) {
        if (p->age != 0.0f || p->nc == 0) continue;
        Muelle** head = EnsureHeadSlot(*p, channel);
        if (!head) continue;
        for (int n = 0; n < p->nc; ++n) {
            Particula* q = p->neighbours[n];
            // Only particles of this fluid: a particle of another fluid could
            // be freed by its own fluid without this one hearing of it.
            if (q->fluid != f) continue;
            // A frozen particle stays at age 0: its springs of earlier steps
            // must not be made again.
            if (FindIn(*head, q) || FindIn(ListOf(*q, channel), p)) continue;
            PushSpring(head, q, Distance(q->position - p->position), 0.0f);
        }
    }
}

namespace {

// The spring law for one fluid's parameters. Both ends take the force, with
// opposite signs, divided by the fluid's particle mass.
struct SpringLaw {
    float k, c, inv_m, elastic, breaking;

    explicit SpringLaw(const Fluido& f)
        : k(f.elastic.spring), c(f.elastic.damping), inv_m(1.0f / f.particle_mass),
          elastic(f.elastic.elastic_limit), breaking(f.elastic.break_limit) {}

    // F(y) = (d / L) k y - c dv. Coincident ends have no direction: only the
    // damping acts then, instead of a division by zero.
    void Apply(Particula& p, Particula& q, const Vector& d, float L, const Vector& dv, float y) const {
        const Vector along = L > 0.0f ? d * (k * y / L) : Vector();
        const Vector F = (along - dv * c) * inv_m;
        p.acceleration = p.acceleration + F;
        q.acceleration = q.acceleration - F;
    }
};

// One spring of p; false when it breaks.
bool Update(const SpringLaw& law, Particula& p, Muelle& s) {
    Particula& q = *s.partner;
    const Vector d = q.position - p.position;
    const float L = Distance(d);
    const Vector dv = p.velocity - q.velocity;
    const float R = s.rest_length + s.plastic_offset;
    if (L < R) {
        if (std::fabs(L - R) < 0.0001f) return true;
        // log(0) would be minus infinity: coincident ends only damp.
        const float y = L > 0.0f ? static_cast<float>(R * std::log(double(L) / double(R))) : 0.0f;
        law.Apply(p, q, d, L, dv, y);
        return true;
    }
    if (law.breaking != 0.0f && L >= s.rest_length * law.breaking * 0.01f) return false;
    const float E = R * law.elastic * 0.01f;
    if (law.elastic != 0.0f && L >= E) {
        law.Apply(p, q, d, L, dv, E - R);
        s.plastic_offset = L - E;
        return true;
    }
    if (std::fabs(L - R) >= 1e-6f) law.Apply(p, q, d, L, dv, L - R);
    return true;
}

}  // namespace

void ActualizaMuelles(Fluido* f) {
    if (!f || f->type != ELASTICS || f->count == 0) return;
    const int channel = cv::SpringChannel(*f);
    if (channel < 0) return;
    const SpringLaw law(*f);
    for (Particula* p = f->First(); p; p = p->next) {
        Muelle** head = HeadSlot(*p, channel);
        if (!head) continue;
        for (Muelle* s = *head; s;) {
            Muelle* next = s->next;
            if (!Update(law, *p, *s)) {
                Particula* q = s->partner;
                if (Muelle* back = FindIn(ListOf(*q, channel), p)) q->RemoveSpring(back);
                p->RemoveSpring(s);
            }
            s = next;
        }
    }
}
