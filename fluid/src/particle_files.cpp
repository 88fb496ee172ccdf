// The binary particle cache: writer, and a reader of versions 2 to 7 that
// checks the whole file before it changes the fluid.

#include "fluid/particle_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <unistd.h>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "fluid/fluido.h"
#include "fluid/frame_files.h"
#include "fluid/parallel_runs.h"
#include "fluid/sim_globals.h"
#include "particle_data_io.h"
#include "particle_file_util.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "platform/safe_files.h"

namespace cv {

namespace {

constexpr int kEmitterNameSize = 250;

// Everything a record carries, before it is put into a particle.
struct StagedParticle {
    Vector position, velocity, acceleration, normal, uvw;
    uint16_t flags = 0;
    float age = 0, isolation = 0, viscosity = 0, density = 0, pressure = 0, mass = 0, temperature = 0;
    int32_t id = 0;
};

struct StagedFile {
    int version = 0;
    int32_t type = 0;
    int32_t count = 0;
    float scale = 1, h = 0;
    float ranges[9] = {};  // pressure, speed, temperature: min, max, reserved
    bool has_transform = false;
    Vector transform[3];   // emitter position, rotation, scale
    std::vector<StagedParticle> particles;
    bool has_tail = false;
    std::vector<StagedChannel> channels;
    StagedSprings springs;
};

template <class W>
void PutFileVector(W& w, const Vector& v) {
    const Vector a = ToFileAxes(v);
    w.PutF32(a.x);
    w.PutF32(a.y);
    w.PutF32(a.z);
}

template <class W>
void PutPlainVector(W& w, const Vector& v) {
    w.PutF32(v.x);
    w.PutF32(v.y);
    w.PutF32(v.z);
}

Vector GetFileVector(ByteReader& r) {
    float c[3] = {};
    for (float& x : c) r.GetF32(x);
    return FromFileAxes(c);
}

Vector GetPlainVector(ByteReader& r) {
    Vector v;
    r.GetF32(v.x);
    r.GetF32(v.y);
    r.GetF32(v.z);
    return v;
}

// The whole file goes through this sink: in memory for BuildBinOrval, in
// pieces to the buffered output stream for SaveBinOrval.
class StreamSink : public FieldWriter<StreamSink> {
public:
    explicit StreamSink(COutFileBuffer* out) : out_(out) {}
    void PutBytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
        if (out_ && bytes_.size() >= kPiece) Flush();
    }
    bool Flush() {
        if (out_ && !bytes_.empty()) {
            if (!failed_ && out_->Write(bytes_.data(), static_cast<int>(bytes_.size())) < 0) failed_ = true;
            bytes_.clear();
        }
        return !failed_;
    }
    bool failed() const { return failed_; }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    static constexpr std::size_t kPiece = 1 << 16;
    COutFileBuffer* out_;
    std::vector<uint8_t> bytes_;
    bool failed_ = false;
};

void WriteHeader(StreamSink& w, const Fluido& f) {
    w.PutI32(kParticleFileMagic);
    w.PutText(EmitterName(f), kEmitterNameSize);
    w.PutI16(kParticleFileVersion);
    w.PutF32(SceneScale());
    w.PutI32(f.type);
    w.PutF32(tuniversal);
    w.PutI32(frame);
    w.PutI32(FPS);
    w.PutI32(f.count);
    w.PutF32(f.h);
    const float ranges[9] = {f.pressure_min, f.pressure_max, f.pressure_reserved, f.speed_min, f.speed_max,
                             f.speed_reserved, f.temp_min, f.temp_max, f.temp_reserved};
    for (float v : ranges) w.PutF32(v);
    if (f.emitter) {
        PutPlainVector(w, f.emitter->position);
        PutPlainVector(w, f.emitter->rotation);
        PutPlainVector(w, f.emitter->scale);
    } else {
        for (int i = 0; i < 9; ++i) w.PutI32(0);
    }
}

// One particle's record of kParticleRecordSize bytes.
template <class W>
void PutRecord(W& w, const Particula& p, float inv) {
    PutFileVector(w, p.position * inv);
    PutFileVector(w, (p.velocity + p.force) * inv);
    PutFileVector(w, p.acceleration);
    PutFileVector(w, p.normal);
    w.PutI32(p.nc);
    PutFileVector(w, p.uvw);
    w.PutU16(p.flags);
    for (float v : {p.age, p.isolation, p.viscosity, p.density, p.pressure, p.mass, p.temperature}) w.PutF32(v);
    w.PutI32(p.id);
}

void WriteTail(StreamSink& w, const Fluido& f) {
    WriteChannelBlock(w, f);
    WriteSpringBlock(w, f);
}

void WriteBinOrval(StreamSink& w, const Fluido& f) {
    WriteHeader(w, f);
    const float inv = 1.0f / SceneScale();
    for (const Particula* p = f.First(); p; p = p->next) PutRecord(w, *p, inv);
    WriteTail(w, f);
}

bool ReadRecords(ByteReader& r, StagedFile& s) {
    const int v = s.version;
    const std::size_t record = static_cast<std::size_t>(ParticleRecordSize(v));
    if (s.count < 0 || static_cast<std::size_t>(s.count) > r.remaining() / record) return false;
    const float scale = v == 2 ? s.scale : SceneScale();
    s.particles.resize(static_cast<std::size_t>(s.count));
    for (StagedParticle& p : s.particles) {
        p.position = GetFileVector(r) * scale;
        p.velocity = GetFileVector(r) * scale;
        p.acceleration = GetFileVector(r);
        // The normal orients the particle's quad in a mesh built from the file.
        if (v >= 3) p.normal = GetFileVector(r);
        if (v >= 4) r.Skip(4);   // neighbour count
        if (v >= 5) {
            p.uvw = GetFileVector(r);
            r.GetU16(p.flags);
        }
        for (float* x : {&p.age, &p.isolation, &p.viscosity, &p.density, &p.pressure, &p.mass, &p.temperature})
            r.GetF32(*x);
        r.GetI32(p.id);
    }
    return r.ok();
}

// The bytes after a file's records, read from the file as they are parsed:
// a tail that is not what it claims (a sparse file's zeros, a file grown
// past its particles) is refused at its first wrong field, not after the
// whole of it was read.
// Read a piece at a time: a spring block holds millions of small fields.
class TailReader : public FieldReader<TailReader> {
public:
    TailReader(std::FILE* file, std::size_t size) : file_(file), size_(size) {}
    bool GetBytes(void* dst, std::size_t n) {
        if (!ok_ || n > size_ - pos_) return ok_ = false;
        auto* out = static_cast<uint8_t*>(dst);
        for (std::size_t left = n; left > 0;) {
            if (at_ == piece_.size()) {
                const std::size_t want = std::min<std::size_t>(kPiece, size_ - pos_ - (n - left));
                piece_.resize(want);
                if (std::fread(piece_.data(), 1, want, file_) != want) return ok_ = false;
                at_ = 0;
            }
            const std::size_t take = std::min(left, piece_.size() - at_);
            std::memcpy(out, piece_.data() + at_, take);
            at_ += take;
            out += take;
            left -= take;
        }
        pos_ += n;
        return true;
    }
    std::size_t remaining() const { return size_ - pos_; }

private:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::FILE* file_;
    std::size_t size_;
    std::size_t pos_ = 0;  // bytes handed out
    std::vector<uint8_t> piece_;
    std::size_t at_ = 0;  // in piece_
    bool ok_ = true;
};

std::size_t RemainingIn(const TailReader& r) { return r.remaining(); }

// The channels and springs after the records, to the file's last byte.
template <class R>
bool ParseTail(R& r, StagedFile& s) {
    s.has_tail = true;
    if (!ReadChannelBlock(r, s.count, s.channels)) return false;
    if (r.remaining() == 0) return true;
    return ReadSpringBlock(r, s.count, s.springs) && r.remaining() == 0;
}

// Parses and checks the header and the records; nothing of the fluid is
// touched. The bytes may end with the records (the tail is then read from
// the file) or hold the whole file.
bool ParseBinOrval(const std::vector<uint8_t>& bytes, StagedFile& s, bool& wrong_magic) {
    ByteReader r(bytes);
    int32_t magic = 0;
    wrong_magic = !r.GetI32(magic) || magic != kParticleFileMagic;
    if (wrong_magic) return false;
    int16_t version = 0;
    r.Skip(kEmitterNameSize);
    if (!r.GetI16(version) || ParticleHeaderSize(version) == 0) return false;
    s.version = version;
    r.GetF32(s.scale);
    r.GetI32(s.type);
    r.Skip(12);  // time, frame, frames per second
    r.GetI32(s.count);
    r.GetF32(s.h);
    for (float& x : s.ranges) r.GetF32(x);
    s.has_transform = version >= 7;
    if (s.has_transform)
        for (Vector& t : s.transform) t = GetPlainVector(r);
    // A stored scale of 0 (or not a number) would make every derived value infinite.
    if (!r.ok() || !(s.scale > 0.0f) || !std::isfinite(s.scale)) return false;
    if (!ReadRecords(r, s)) return false;
    // Files that end right after the records carry no channels and no springs.
    return r.remaining() == 0 || ParseTail(r, s);
}

// The ids of the records read. A record keeps its id unless a particle the
// fluid holds carries it, an earlier record of the file carries it (the
// first record carrying an id, the newest particle, keeps it), or it is -1
// (no particle, to the fibres and to the lookup). Such a record gets an id
// that neither the fluid nor the file carries, and the springs read that
// name the id go to the first record that carried it. Emitters name their
// particles by id in the scene file (a fibre's, a spring's partner): an id
// carried twice would tie them, once the scene is read, to particles other
// than the session's. A fluid whose emitter loads its particles itself,
// from files read together, keeps the ids its files give (the N-Binary
// Loader's sequences are numbered alike, and the Binary Loader matches
// particles of two files by id).
void GiveIdsAnew(const Fluido& f, StagedFile& s) {
    if (f.emitter && (f.emitter->flags & (CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD))) return;
    // Most reads need nothing, and cost one walk: a fluid makes its ids
    // rising, so its file's records (the newest first) carry falling ids,
    // and a frame's file is read into an emptied fluid.
    bool falling = true;
    for (std::size_t i = 0; i < s.particles.size() && falling; ++i)
        falling = s.particles[i].id != -1 && (i == 0 || s.particles[i].id < s.particles[i - 1].id);
    if (falling && !s.particles.empty()) {
        const int32_t file_top = s.particles.front().id, file_bottom = s.particles.back().id;
        bool apart = true;
        for (const Particula* p = f.First(); p && apart; p = p->next) apart = p->id < file_bottom || p->id > file_top;
        if (apart) return;
    }
    if (s.particles.empty()) return;
    std::unordered_set<int32_t> used;
    int64_t top = f.id_counter;
    for (const Particula* p = f.First(); p; p = p->next) {
        used.insert(p->id);
        top = std::max<int64_t>(top, p->id);
    }
    const std::unordered_set<int32_t> held = used;
    std::unordered_set<int32_t> carried;
    // The records given a new id, each with whether it is the first record
    // carrying its old one (the springs that name that id follow it).
    std::vector<std::pair<StagedParticle*, bool>> anew;
    for (StagedParticle& r : s.particles) {
        top = std::max<int64_t>(top, r.id);
        const bool first = carried.insert(r.id).second;
        if (first && r.id != -1 && !held.count(r.id)) {
            used.insert(r.id);
            continue;
        }
        anew.emplace_back(&r, first);
    }
    // Past the largest id a 32-bit id holds, the smallest positive ids that
    // nothing carries.
    int64_t free_from = 1;
    auto next_id = [&]() -> int32_t {
        if (top < std::numeric_limits<int32_t>::max()) return static_cast<int32_t>(++top);
        while (used.count(static_cast<int32_t>(free_from))) ++free_from;
        return static_cast<int32_t>(free_from++);
    };
    std::unordered_map<int32_t, int32_t> given;
    for (const auto& [r, first] : anew) {
        const int32_t id = next_id();
        used.insert(id);
        if (first) given.emplace(r->id, id);
        r->id = id;
    }
    for (StagedSpring& spring : s.springs.records)
        if (const auto at = given.find(spring.partner); at != given.end()) spring.partner = at->second;
}

void ApplyStaged(Fluido& f, StagedFile& s) {
    GiveIdsAnew(f, s);
    f.type = static_cast<FluidType>(s.type);
    // As a ratio of scales: a file written at the scene's own scale gives its
    // smoothing length back bit for bit (divided, then multiplied, it may
    // come back a unit in the last place off).
    const float h = s.h * (SceneScale() / s.scale);
    f.h = h;
    // A fluid written before its first particle (a splash before its first
    // spray, an emitter's frame 0) had no smoothing length: the fluid keeps
    // its spacing rather than that zero, which every later emission divides
    // by and no scene file holds.
    if (h > 0.0f && h != f.spacing) {
        f.spacing = h;
        if (f.emitter && fluid_owner_hooks().spacing_read) fluid_owner_hooks().spacing_read(f);
    }
    float* ranges[9] = {&f.pressure_min, &f.pressure_max, &f.pressure_reserved, &f.speed_min, &f.speed_max,
                        &f.speed_reserved, &f.temp_min, &f.temp_max, &f.temp_reserved};
    for (int i = 0; i < 9; ++i) *ranges[i] = s.ranges[i];
    if (s.has_transform && f.emitter) {
        f.emitter->position = s.transform[0];
        f.emitter->rotation = s.transform[1];
        f.emitter->scale = s.transform[2];
    }
    RecreateParticles(f, s.particles.size(), [&s](Particula& p, std::size_t i) {
        const StagedParticle& r = s.particles[i];
        p.position = r.position;
        p.velocity = r.velocity;
        p.acceleration = r.acceleration;
        p.normal = r.normal;
        if (s.version >= 5) {
            p.uvw = r.uvw;
            p.flags = r.flags;
        }
        p.age = r.age;
        p.isolation = r.isolation;
        p.viscosity = r.viscosity;
        p.density = r.density;
        p.pressure = r.pressure;
        p.mass = r.mass;
        p.temperature = r.temperature;
        p.id = r.id;
    });
    if (s.has_tail) {
        ApplyChannels(f, s.channels);
        ApplySprings(f, s.springs);
    }
}

// Reads a particle file's header and records into `bytes`; *tail_size is
// the count of bytes after them (channels and springs), left in the file.
bool ReadHeadAndRecords(const char* path, std::vector<uint8_t>& bytes, long* tail_size) {
    *tail_size = 0;
    std::FILE* probe = cv::OpenForReading(path);
    if (!probe) return false;
    long size = -1;
    if (std::fseek(probe, 0, SEEK_END) == 0) size = std::ftell(probe);
    // A file that does not start as a particle file (zeros, a sparse file)
    // is told by its first bytes: the rest is not read, whatever its size.
    uint8_t head[kParticleFileHeaderSize] = {};
    const std::size_t got = size >= 4 && std::fseek(probe, 0, SEEK_SET) == 0
                                ? std::fread(head, 1, sizeof head, probe)
                                : 0;
    std::fclose(probe);
    if (size < 0) return false;
    int32_t first = 0;
    if (got >= 4 && ByteReader(head, 4).GetI32(first) && first != kParticleFileMagic) {
        bytes.assign(head, head + 4);
        return true;
    }
    // A file no memory holds (a damaged or sparse file claims terabytes) is
    // refused before any of it is read, its channels and springs too: they
    // are held in memory as they are parsed.
    const long page = sysconf(_SC_PAGESIZE), pages = sysconf(_SC_PHYS_PAGES);
    if (page > 0 && pages > 0 && size / page > pages) return false;
    int32_t announced = 0;
    ByteReader count_at(head, got);
    count_at.Skip(4 + kEmitterNameSize + 2 + 4 + 4 + 12);
    const bool counted = count_at.GetI32(announced);
    // The header and the records, as the header gives them; a header that
    // cannot be read leaves the whole file to the parse that refuses it.
    int16_t version = 0;
    ByteReader version_at(head, got);
    version_at.Skip(4 + kEmitterNameSize);
    if (version_at.GetI16(version) && ParticleHeaderSize(version) > 0 && counted && announced >= 0) {
        const long records_end = ParticleHeaderSize(version) + long(announced) * ParticleRecordSize(version);
        if (records_end < size) {
            *tail_size = size - records_end;
            size = records_end;
        }
    }
    // The particles its header announces take memory of their own besides
    // the records' bytes (staged, then made): a count no memory holds with
    // them is refused before the file is read.
    if (counted && announced > 0 && page > 0 && pages > 0) {
        const double needed = double(size) + double(announced) * double(sizeof(StagedParticle) + sizeof(Particula));
        if (needed > double(page) * double(pages)) return false;
    }
    const long cache = static_cast<long>(sim_options.file_cache_mb) << 20;
    long buffer = size > 0 ? size / 2 : 1 << 20;
    buffer = std::min(buffer, cache);
    // A size no memory holds (a damaged or sparse file claims terabytes) is
    // refused, as an unreadable file is: past the machine's memory before any
    // allocation (a system that promises any amount would take the file's
    // zeros into swap), below it where the allocation fails.
    if (page > 0 && pages > 0 && size / page > pages) return false;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        bytes = {};
        return false;
    }
    CInFileBuffer in;
    if (in.Open(path, buffer) < 0) return false;
    bool ok = true;
    for (std::size_t at = 0; ok && at < bytes.size();) {
        const int piece = static_cast<int>(std::min<std::size_t>(bytes.size() - at, 1u << 30));
        ok = in.Read(bytes.data() + at, piece) == piece;
        at += static_cast<std::size_t>(piece);
    }
    in.Close();
    return ok;
}

}  // namespace

int ParticleHeaderSize(int version) {
    if (version < 2 || version > kParticleFileVersion) return 0;
    return version >= 7 ? kParticleFileHeaderSize : kParticleFileHeaderSize - 36;
}

int ParticleRecordSize(int version) {
    if (version < 2 || version > kParticleFileVersion) return 0;
    if (version == 2) return 68;
    if (version == 3) return 80;
    if (version == 4) return 84;
    return kParticleRecordSize;
}

std::vector<uint8_t> BuildBinOrval(const Fluido& f, std::vector<uint8_t> bytes) {
    StreamSink head(nullptr), tail(nullptr);
    WriteHeader(head, f);
    WriteTail(tail, f);
    // Every record has its place: runs of the list fill theirs on the kept
    // threads, the same bytes as one walk of the list. The buffer is sized
    // once (a copy of a whole fluid is large).
    const std::vector<Particula*>& all = f.ListSnapshot();
    const std::size_t n = all.size(), at = head.bytes().size();
    bytes.clear();
    bytes.reserve(at + n * kParticleRecordSize + tail.bytes().size());
    bytes.assign(head.bytes().begin(), head.bytes().end());
    bytes.resize(at + n * kParticleRecordSize);
    const float inv = 1.0f / SceneScale();
    cv::ParallelRuns(n, cv::WalkRuns(n, num_threads), num_threads, [&](int, std::size_t from, std::size_t to) {
        PlaceSink w(bytes.data() + at + from * kParticleRecordSize);
        for (std::size_t i = from; i < to; ++i) PutRecord(w, *all[i], inv);
    });
    bytes.insert(bytes.end(), tail.bytes().begin(), tail.bytes().end());
    return bytes;
}

bool SaveBinOrval(const Fluido& f, const char* path) {
    const long long wanted = static_cast<long long>(f.count) * 72;
    const long long cache = static_cast<long long>(sim_options.file_cache_mb) << 20;
    // Written beside the file and put in place whole: a failed save keeps the
    // frame saved before.
    cv::ReplacingFile target(path ? path : "");
    COutFileBuffer out;
    bool ok = path && out.Open(target.OpenOwnStream(), static_cast<long>(std::min(wanted, cache))) >= 0;
    if (ok) {
        StreamSink sink(&out);
        WriteBinOrval(sink, f);
        ok = sink.Flush();
        ok = out.Close() >= 0 && ok;
    }
    if (!target.CommitClosed(ok)) {
        WriteErrorBox(path);
        return false;
    }
    CVMessage("\r\nSave: %s", path);
    return true;
}

bool LoadBinOrval(Fluido& f, const char* path) {
    // A file of this run may still be on its way to the disk.
    WaitForFrameFiles();
    std::vector<uint8_t> bytes;
    long tail_size = 0;
    if (!path || !ReadHeadAndRecords(path, bytes, &tail_size)) {
        CVMessage("Error reading %s", path ? path : "");
        return false;
    }
    StagedFile staged;
    bool wrong_magic = false;
    bool parsed = false;
    try {
        parsed = ParseBinOrval(bytes, staged, wrong_magic);
        if (parsed && tail_size > 0) {
            std::FILE* file = cv::OpenForReading(path);
            parsed = file && std::fseek(file, static_cast<long>(bytes.size()), SEEK_SET) == 0;
            if (parsed) {
                TailReader tail(file, static_cast<std::size_t>(tail_size));
                parsed = ParseTail(tail, staged);
            }
            if (file) std::fclose(file);
        }
    } catch (const std::bad_alloc&) {
        // A count the memory left (or a farm's limit) cannot stage: refused
        // as a file that cannot be read, not the end of the run.
        CVMessage("Particle file %s: its particles do not fit in the memory left", path);
        return false;
    }
    if (!parsed) {
        if (wrong_magic) CVMessage("Error particle file format %s", path);
        else CVMessage("Damaged particle file %s", path);
        return false;
    }
    ApplyStaged(f, staged);
    return true;
}

}  // namespace cv

void Fluido::SaveBinOrval(const char* path) const { cv::SaveBinOrval(*this, path); }
bool Fluido::LoadBinOrval(const char* path) { return cv::LoadBinOrval(*this, path); }
