// Data channels and springs as files carry them: the shared writer and the
// checked reader behind both the binary particle file and the scene file.

#include "particle_data_io.h"

#include <cstdio>
#include <cstring>

#include "fluid/muelle.h"
#include "scene/creador.h"
#include "scene/nodo.h"

namespace cv {

void ChannelOwnerName(const DataChannel& c, char (&out)[kChannelNameSize]) {
    std::snprintf(out, sizeof out, "%s", c.owner ? c.owner->name : "");
}

bool IsSpringChannel(const Fluido& f, int index) { return index >= 0 && index == SpringChannel(f); }

bool WritesSprings(const Fluido& f) { return f.type == ELASTICS && SpringChannel(f) >= 0; }

void SpringsOf(const Fluido&, const Particula& p, std::vector<StagedSpring>& out) {
    out.clear();
    for (const Muelle* s = FirstSpring(p); s; s = s->next)
        out.push_back({s->rest_length, s->plastic_offset, s->partner ? s->partner->id : -1});
}

bool TakeTextureCoordinates(Fluido& f, std::vector<StagedChannel>& channels) {
    for (auto it = channels.begin(); it != channels.end(); ++it) {
        if (it->kind != kTextureCoordinatesKind || it->size != kTextureCoordinatesSize || it->owner[0]) continue;
        std::size_t i = 0, at = 0;
        for (Particula* p = f.First(); p && i < it->present.size(); p = p->next, ++i) {
            if (!it->present[i]) continue;
            float v[3];
            std::memcpy(v, it->blocks.data() + at, sizeof v);
            at += sizeof v;
            p->uvw = Vector(v[0], v[1], v[2]);
        }
        channels.erase(it);
        return true;
    }
    return false;
}

// The node a stored channel belongs to. Names are unique only among nodes of
// one kind: an emitter and a daemon of the same class may both be
// "Spline01". The spring lists are the fluid's emitter's own; any other
// channel is a daemon's, and goes to the emitter only when no other node
// bears the name.
Nodo* ChannelOwner(const Fluido& f, const StagedChannel& staged) {
    if (!staged.owner[0]) return nullptr;
    const bool emitters = f.emitter && std::strcmp(f.emitter->name, staged.owner) == 0;
    if (staged.kind == kDataKindSprings && emitters) return f.emitter;
    for (Nodo* n = root; n; n = n->next)
        if (n != f.emitter && std::strcmp(n->name, staged.owner) == 0) return n;
    return emitters ? f.emitter : nullptr;
}

void ApplyChannels(Fluido& f, const std::vector<StagedChannel>& channels) {
    f.FreeAllData();
    for (const StagedChannel& staged : channels) {
        Nodo* owner = ChannelOwner(f, staged);
        const int index = f.AllocData(staged.size, owner, staged.kind);
        if (index < 0) continue;
        const bool springs = IsSpringChannel(f, index);
        const std::size_t size = static_cast<std::size_t>(staged.size);
        std::size_t i = 0, at = 0;
        for (Particula* p = f.First(); p && i < staged.present.size(); p = p->next, ++i) {
            const bool present = staged.present[i] != 0;
            const uint8_t* bytes = staged.blocks.data() + at;
            if (present) at += size;
            if (!p->data) continue;
            if (!present) {
                // It had no block when it was saved: it gets none back.
                std::free(p->data[index]);
                p->data[index] = nullptr;
            } else if (!springs && size > 0 && p->data[index]) {
                std::memcpy(p->data[index], bytes, size);
            }
        }
    }
}

void ApplySprings(Fluido& f, const StagedSprings& springs) {
    if (!springs.present || SpringChannel(f) < 0) return;
    f.FindParticle(-1);
    std::size_t i = 0, first = 0;
    for (Particula* p = f.First(); p && i < springs.counts.size(); p = p->next, ++i) {
        const std::size_t n = static_cast<std::size_t>(springs.counts[i]);
        // Pushed at the front from the last record back, so that the list
        // comes back in the order it was saved (the order of the force sums).
        for (std::size_t k = n; k-- > 0;) {
            const StagedSpring& s = springs.records[first + k];
            Particula* partner = f.FindParticle(s.partner);
            if (partner) AttachSpring(*p, partner, s.rest_length, s.plastic_offset);
        }
        first += n;
    }
}

}  // namespace cv
