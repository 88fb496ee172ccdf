#pragma once
// The per-particle data-channel block and spring block, shared by the binary
// particle file and the particle data section of the scene file (both carry
// the same layout). Reading goes through a staging record that is checked
// whole before the fluid is touched.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "chunkfile/le_io.h"
#include "fluid/fluido.h"

namespace cv {

// No per-particle block of any real channel comes near this; a larger size
// read from a file is damage, not data.
constexpr int32_t kMaxChannelBlock = 1 << 20;
// Likewise for the number of channels of one fluid.
constexpr int32_t kMaxChannels = 4096;
constexpr std::size_t kChannelNameSize = 256;
constexpr std::size_t kSpringRecordSize = 12;

struct StagedChannel {
    int32_t kind = 0;
    int32_t size = 0;
    char owner[kChannelNameSize] = {};
    std::vector<uint8_t> present;  // per particle in list order
    std::vector<uint8_t> blocks;   // the present blocks, one after another
};

struct StagedSpring {
    float rest_length = 0;
    float plastic_offset = 0;
    int32_t partner = 0;
};

struct StagedSprings {
    bool present = false;
    std::vector<int32_t> counts;  // per particle in list order
    std::vector<StagedSpring> records;
};

// Bytes left in the source, or "unknown" for the current chunk file (its
// reads simply fail at the end, and nothing is allocated before a read).
inline std::size_t RemainingIn(const ByteReader& r) { return r.remaining(); }
inline std::size_t RemainingIn(const CurrentFile&) { return std::numeric_limits<std::size_t>::max(); }

// True when the fluid carries springs in files: an elastic fluid with a
// spring channel.
bool WritesSprings(const Fluido& f);

// The channel a scene file adds to the fluid's own: each particle's texture
// coordinates (three floats), which its particle record does not hold. It
// has no owner; a reader that does not know it keeps an unused channel.
constexpr int32_t kTextureCoordinatesKind = 0x55565701;
constexpr int32_t kTextureCoordinatesSize = 12;

// `texture_coordinates`: the scene file's block, with the texture coordinates
// channel (below) after the fluid's own when the fluid has particles.
template <class W>
void WriteChannelBlock(W& w, const Fluido& f, bool texture_coordinates = false);
template <class W>
void WriteSpringBlock(W& w, const Fluido& f);

// `particles` is the number of particles the blocks describe.
template <class R>
bool ReadChannelBlock(R& r, int32_t particles, std::vector<StagedChannel>& out);
template <class R>
bool ReadSpringBlock(R& r, int32_t particles, StagedSprings& out);

// Replaces the fluid's channels with the staged ones (owners found by name).
// A particle that had no block in the file gets none; spring-list blocks are
// never filled from file bytes (they would be taken for pointers).
void ApplyChannels(Fluido& f, const std::vector<StagedChannel>& channels);
// The node a stored channel belongs to (by its owner's name and its kind).
Nodo* ChannelOwner(const Fluido& f, const StagedChannel& staged);
// Rebuilds every particle's springs in the stored order. Records whose
// partner is not a particle of the fluid are dropped, and so is the whole
// block when the fluid's emitter has no spring channel.
void ApplySprings(Fluido& f, const StagedSprings& springs);

// Creates n particles at the origin with zero velocity and hands them, in
// list order, to fill(particle, index) (the first record read fills the
// newest particle). The id counter then covers every id the particles carry,
// and the lookup index is dropped.
template <class Fill>
void RecreateParticles(Fluido& f, std::size_t n, Fill fill);

// ---- templates ---------------------------------------------------------

void ChannelOwnerName(const DataChannel& c, char (&out)[kChannelNameSize]);
bool IsSpringChannel(const Fluido& f, int index);
// The springs of p in list order (rest, plastic, partner id).
void SpringsOf(const Fluido& f, const Particula& p, std::vector<StagedSpring>& out);

template <class Fill>
void RecreateParticles(Fluido& f, std::size_t n, Fill fill) {
    for (std::size_t i = 0; i < n; ++i) f.CreaParticula(Vector(), Vector());
    int32_t largest = f.id_counter;
    std::size_t i = 0;
    for (Particula* p = f.First(); p && i < n; p = p->next, ++i) {
        fill(*p, i);
        if (p->id > largest) largest = p->id;
    }
    f.id_counter = largest;
    // The ids read may lie in the free run kept past the largest id.
    f.free_ids_next = f.free_ids_end = 0;
    f.FindParticle(-1);
}

template <class W>
void WriteChannelBlock(W& w, const Fluido& f, bool texture_coordinates) {
    const bool uvw = texture_coordinates && f.First() != nullptr;
    w.PutI32(f.ChannelCount() + (uvw ? 1 : 0));
    for (int c = 0; c < f.ChannelCount(); ++c) {
        const DataChannel& ch = f.channels[c];
        char name[kChannelNameSize];
        ChannelOwnerName(ch, name);
        w.PutI32(ch.kind);
        w.PutI32(ch.size);
        w.PutText(name, sizeof name);
        // The spring list head is an address: the file gets zeros in its place.
        const bool springs = IsSpringChannel(f, c);
        const std::vector<uint8_t> zeros(springs ? static_cast<std::size_t>(ch.size) : 0);
        for (const Particula* p = f.First(); p; p = p->next) {
            const void* block = p->data ? p->data[c] : nullptr;
            w.PutU8(block ? 1 : 0);
            if (block && ch.size > 0) w.PutBytes(springs ? zeros.data() : block, static_cast<std::size_t>(ch.size));
        }
    }
    if (!uvw) return;
    const char none[kChannelNameSize] = {};
    w.PutI32(kTextureCoordinatesKind);
    w.PutI32(kTextureCoordinatesSize);
    w.PutText(none, sizeof none);
    for (const Particula* p = f.First(); p; p = p->next) {
        w.PutU8(1);
        w.PutF32(p->uvw.x);
        w.PutF32(p->uvw.y);
        w.PutF32(p->uvw.z);
    }
}

// Takes the texture coordinates channel out of the staged ones and gives its
// values to the particles (in list order); false when there was none.
bool TakeTextureCoordinates(Fluido& f, std::vector<StagedChannel>& channels);

template <class W>
void WriteSpringBlock(W& w, const Fluido& f) {
    if (!WritesSprings(f)) {
        w.PutU8(0);
        return;
    }
    w.PutU8(1);
    std::vector<StagedSpring> list;
    for (const Particula* p = f.First(); p; p = p->next) {
        SpringsOf(f, *p, list);
        w.PutI32(static_cast<int32_t>(list.size()));
        for (const StagedSpring& s : list) {
            w.PutF32(s.rest_length);
            w.PutF32(s.plastic_offset);
            w.PutI32(s.partner);
        }
    }
}

template <class R>
bool ReadChannelBlock(R& r, int32_t particles, std::vector<StagedChannel>& out) {
    out.clear();
    int32_t count = 0;
    if (!r.GetI32(count) || count < 0 || count > kMaxChannels) return false;
    const std::size_t per_channel = 4 + 4 + kChannelNameSize + static_cast<std::size_t>(particles);
    if (static_cast<std::size_t>(count) > RemainingIn(r) / (per_channel ? per_channel : 1)) return false;
    out.resize(static_cast<std::size_t>(count));
    for (StagedChannel& ch : out) {
        if (!r.GetI32(ch.kind) || !r.GetI32(ch.size) || !r.GetText(ch.owner, sizeof ch.owner)) return false;
        if (ch.size < 0 || ch.size > kMaxChannelBlock) return false;
        if (static_cast<std::size_t>(particles) > RemainingIn(r)) return false;
        // Grown as the bytes arrive: the count may come from the file itself.
        for (int32_t i = 0; i < particles; ++i) {
            uint8_t has = 0;
            if (!r.GetU8(has) || has > 1) return false;
            ch.present.push_back(has);
            if (!has || ch.size == 0) continue;
            if (static_cast<std::size_t>(ch.size) > RemainingIn(r)) return false;
            const std::size_t at = ch.blocks.size();
            ch.blocks.resize(at + static_cast<std::size_t>(ch.size));
            if (!r.GetBytes(ch.blocks.data() + at, static_cast<std::size_t>(ch.size))) return false;
        }
    }
    return true;
}

template <class R>
bool ReadSpringBlock(R& r, int32_t particles, StagedSprings& out) {
    out = StagedSprings{};
    uint8_t flag = 0;
    if (!r.GetU8(flag) || flag > 1) return false;
    if (!flag) return true;
    out.present = true;
    if (static_cast<std::size_t>(particles) > RemainingIn(r) / 4) return false;
    for (int32_t i = 0; i < particles; ++i) {
        int32_t n = 0;
        if (!r.GetI32(n) || n < 0) return false;
        if (static_cast<std::size_t>(n) > RemainingIn(r) / kSpringRecordSize) return false;
        out.counts.push_back(n);
        for (int32_t k = 0; k < n; ++k) {
            StagedSpring s;
            if (!r.GetF32(s.rest_length) || !r.GetF32(s.plastic_offset) || !r.GetI32(s.partner)) return false;
            out.records.push_back(s);
        }
    }
    return true;
}

}  // namespace cv
