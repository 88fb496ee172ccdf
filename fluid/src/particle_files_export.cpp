// Particle files for other packages: the ASCII table, the Maya particle disk
// cache and the Lightwave point object; and the names of per-frame files.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "chunkfile/le_io.h"
#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "platform/paths.h"
#include "particle_file_util.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "platform/safe_files.h"

namespace cv {

// AX, AY and AZ pick which component goes to the file's first, second and third place.
// FromFileAxes stores through the same three indexes, so a vector sent through both comes back
// unchanged as long as they name three different components.
Vector ToFileAxes(const Vector& v) { return Vector(v[AX], v[AY], v[AZ]); }

Vector FromFileAxes(const float c[3]) {
    Vector v;
    v[AX] = c[0];
    v[AY] = c[1];
    v[AZ] = c[2];
    return v;
}

// The live emitter's name wins over the one stored in the fluid, which serves only when no emitter
// is attached. The pointer is handed out without a copy, so it must not be kept beyond the object
// it came from.
const char* EmitterName(const Fluido& f) { return f.emitter ? f.emitter->name : f.emitter_name; }

void WriteErrorBox(const char* path) { FileWriteErrorBox(path, kIconWarning); }

namespace {

// Writes bytes to a file opened for binary writing; false on any failure.
bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
    return cv::WriteWholeFile(path, bytes.data(), bytes.size());
}

// Writes 24 bytes in x, y, z order. No axis change happens here; a caller that wants file axes
// converts first.
void PutVectorBE(ByteWriter& w, const Vector& v) {
    w.PutF64BE(v.x);
    w.PutF64BE(v.y);
    w.PutF64BE(v.z);
}

// Copies exactly four characters without a terminator, so shorter tags have to be filled out with
// spaces, as in "PDC ".
void PutTagBE(ByteWriter& w, const char* tag) { w.PutBytes(tag, 4); }

}  // namespace

std::vector<uint8_t> BuildAscii(const Fluido& f) {
    std::vector<uint8_t> bytes;
    char line[512];
    // snprintf returns the length it wanted, which can exceed the buffer, so the copy is capped at
    // the 511 characters that line can hold. A negative result adds nothing.
    const auto put = [&](int n) {
        if (n > 0) bytes.insert(bytes.end(), line, line + std::min<std::size_t>(n, sizeof line - 1));
    };
    put(std::snprintf(line, sizeof line, "#Corvane Particle data file v.1.0\n"));
    put(std::snprintf(line, sizeof line, "#[id] [x] [y] [z] [vx] [vy] [vz] [radius] [density] [pressure]\n"));
    put(std::snprintf(line, sizeof line, "frame %d\n", frame));
    // The header takes its number from f.count while the rows below come from walking the list, so
    // the two have to agree for the table to be consistent.
    put(std::snprintf(line, sizeof line, "particles %d\n", f.count));
    put(std::snprintf(line, sizeof line, "max.particles %d\n", f.id_counter));
    for (const Particula* p = f.First(); p; p = p->next) {
        const Vector x = ToFileAxes(p->position);
        // The velocity columns hold velocity plus force, the same sum that BuildPDC writes as
        // "Velocity".
        const Vector v = ToFileAxes(p->velocity + p->force);
        put(std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f\n", p->id, x.x, x.y,
                          x.z, v.x, v.y, v.z, f.h, p->density, p->pressure));
    }
    return bytes;
}

// The whole table is built in memory before the file is written. A failed write shows the warning
// box and returns false; the message line appears only after success.
bool SaveAscii(const Fluido& f, const char* path) {
    if (!WriteFile(path, BuildAscii(f))) {
        WriteErrorBox(path);
        return false;
    }
    CVMessage("\r\nSave: %s", path);
    return true;
}

std::vector<uint8_t> BuildPDC(const Fluido& f) {
    ByteWriter w;
    PutTagBE(w, "PDC ");
    w.PutI32BE(1);
    const uint8_t byte_order[4] = {1, 0, 0, 0};
    w.PutBytes(byte_order, 4);
    w.PutI32BE(0);
    w.PutI32BE(0);
    w.PutI32BE(f.count);
    // Number of attribute blocks that follow: five vectors and five scalars. Adding or removing a
    // row in either table below means changing this number too.
    w.PutI32BE(10);
    // Applied to Position and Velocity only: at a scene scale of 2 a coordinate of 3 is stored as
    // 1.5. The cv vectors ignore the factor and go through ToFileAxes instead. The scale must not
    // be zero.
    const float inv = 1.0f / SceneScale();
    struct VectorAttr {
        const char* name;
        Vector (*value)(const Particula&, float inv);
    };
    const VectorAttr vectors[] = {
        {"Position", [](const Particula& p, float s) { return p.position * s; }},
        {"Velocity", [](const Particula& p, float s) { return (p.velocity + p.force) * s; }},
        {"cvForce", [](const Particula& p, float) { return ToFileAxes(p.acceleration); }},
        {"cvNormalVector", [](const Particula& p, float) { return ToFileAxes(p.normal); }},
        {"cvUVW", [](const Particula& p, float) { return ToFileAxes(p.uvw); }},
    };
    // A pointer to member lets one loop write any float field of the particle; each value is
    // widened to 64 bits on output.
    struct ScalarAttr {
        const char* name;
        float Particula::*field;
    };
    const ScalarAttr scalars[] = {
        {"cvViscosity", &Particula::viscosity}, {"cvDensity", &Particula::density},
        {"cvPressure", &Particula::pressure},   {"cvMass", &Particula::mass},
        {"cvTemperature", &Particula::temperature},
    };
    // Starts an attribute block: name length, the characters without a terminator, then the type.
    // "Position" gives 8, eight bytes and 5. Type 5 precedes vector data and type 3 precedes
    // single 64-bit values.
    auto name = [&w](const char* text, int32_t type) {
        w.PutI32BE(static_cast<int32_t>(std::strlen(text)));
        w.PutBytes(text, std::strlen(text));
        w.PutI32BE(type);
    };
    // Data is grouped by attribute, not by particle: all positions, then all velocities, and so
    // on. Each pass walks the same list in the same order, so the nth entry of every block belongs
    // to the same particle.
    for (const VectorAttr& a : vectors) {
        name(a.name, 5);
        for (const Particula* p = f.First(); p; p = p->next) PutVectorBE(w, a.value(*p, inv));
    }
    for (const ScalarAttr& a : scalars) {
        name(a.name, 3);
        for (const Particula* p = f.First(); p; p = p->next) w.PutF64BE(p->*a.field);
    }
    return w.take();
}

bool SavePDC(const Fluido& f, const char* path) {
    if (!WriteFile(path, BuildPDC(f))) {
        WriteErrorBox(path);
        return false;
    }
    CVMessage("\r\nSave: %s", path);
    return true;
}

// With fixed_points set, the object has exactly that many points whatever the fluid holds: surplus
// particles are dropped in list order and missing ones are filled in. On a false return the
// caller's bytes are left as they were.
bool BuildLWO(const Fluido& f, std::vector<uint8_t>& bytes) {
    const bool fixed = f.fixed_points > 0;
    const int64_t points = fixed ? f.fixed_points : f.count;
    // A point's index is a 16-bit field of its polygon.
    if (points > 65536) return false;
    // Narrowed only after the limit check, which also keeps the chunk sizes computed from m well
    // inside 32 bits.
    const int32_t m = static_cast<int32_t>(points);
    ByteWriter w;
    PutTagBE(w, "FORM");
    w.PutI32BE(0);  // patched below
    PutTagBE(w, "LWOB");
    PutTagBE(w, "PNTS");
    // Three 4-byte floats per point. The two loops below together write exactly m points, which
    // keeps this size true even if the list is shorter than f.count.
    w.PutI32BE(12 * m);
    int32_t written = 0;
    for (const Particula* p = f.First(); p && written < m; p = p->next, ++written) {
        w.PutF32BE(p->position.x);
        w.PutF32BE(p->position.y);
        w.PutF32BE(p->position.z);
    }
    // Points without a particle sit at the emitter's position, or at a default Vector when there
    // is no emitter.
    const Vector filler = f.emitter ? f.emitter->position : Vector();
    for (; written < m; ++written) {
        w.PutF32BE(filler.x);
        w.PutF32BE(filler.y);
        w.PutF32BE(filler.z);
    }
    // Bounded by the size of the field, so a name that fills it without a terminator is still read
    // correctly.
    const std::size_t name_length = strnlen(f.emitter_name, sizeof f.emitter_name);
    // Chunk names need a terminating zero and an even length. A 5-letter name takes 6 bytes with
    // one zero, a 4-letter name takes 6 with two, and an empty name takes 2.
    const int32_t padded = static_cast<int32_t>((name_length + 2) & ~std::size_t{1});
    auto put_name = [&] {
        w.PutBytes(f.emitter_name, name_length);
        for (std::size_t k = name_length; k < static_cast<std::size_t>(padded); ++k) w.PutU8(0);
    };
    PutTagBE(w, "SRFS");
    w.PutI32BE(padded);
    put_name();
    PutTagBE(w, "POLS");
    // Each point becomes a polygon of its own, made of three 16-bit values: a vertex count of 1,
    // the point's index, and surface 1, the only name listed in SRFS.
    w.PutI32BE(6 * m);
    for (int32_t i = 0; i < m; ++i) {
        w.PutU16BE(1);
        w.PutU16BE(static_cast<uint16_t>(i));
        w.PutU16BE(1);
    }
    PutTagBE(w, "SURF");
    // The size covers the padded name and the 36 bytes of the surface array, so it has to change
    // along with that array. The name must match the one in SRFS for the polygons to find their
    // surface.
    w.PutI32BE(padded + 36);
    put_name();
    const uint8_t surface[36] = {'C', 'O', 'L', 'R', 0, 4, 0xC8, 0xC8, 0xC8, 0,    'F', 'L',
                                 'A', 'G', 0,   2,   0, 0, 'D',  'I',  'F',  'F',  0,   2,
                                 1,   0,   'V', 'D', 'I', 'F', 0,    4,    0x3F, 0x80, 0,   0};
    w.PutBytes(surface, sizeof surface);
    bytes = w.take();
    // The FORM size leaves out its own tag and size field, hence the 8. One point and a 5-letter
    // name give 110 bytes in total and a size of 102, stored high byte first over the zero written
    // at the start.
    const uint32_t form = static_cast<uint32_t>(bytes.size() - 8);
    for (int k = 0; k < 4; ++k) bytes[4 + k] = static_cast<uint8_t>(form >> (8 * (3 - k)));
    return true;
}

// Adds the user-facing part to BuildLWO: a refusal is reported here, while a shortage of points
// only fills note and still returns true.
bool BuildLWOForSave(const Fluido& f, std::vector<uint8_t>& bytes, std::string& note) {
    note.clear();
    if (!BuildLWO(f, bytes)) {
        CVMessageBox("Too many particles for a Lightwave point object (at most 65536)", "Corvane", kIconWarning);
        return false;
    }
    if (f.fixed_points > 0) {
        int32_t largest = 0;
        // The note depends on the highest particle id, not on how many particles are alive. With
        // 100 fixed points, 80 particles whose highest id is 130 still produce it.
        for (const Particula* p = f.First(); p; p = p->next) largest = std::max(largest, p->id);
        if (largest > f.fixed_points) note = " Not enough particles in the first LWO to represent this fluid";
    }
    return true;
}

bool SaveLWO(const Fluido& f, const char* path) {
    std::vector<uint8_t> bytes;
    std::string note;
    if (!BuildLWOForSave(f, bytes, note)) return false;
    if (!WriteFile(path, bytes)) {
        CVMessageBox("Error writing file", "Corvane", kIconWarning);
        return false;
    }
    CVMessage("\r\nSave: %s", path);
    // The note is held back until the file has been written, so a failed save reports only its
    // error.
    if (!note.empty()) CVMessage("%s", note.c_str());
    return true;
}

// Falls back to the project folder both when no output folder is set and when PathInsideFolder
// returns an empty result. A null project counts as an empty path.
std::string FluidOutputFolder(const Fluido& f, const char* project) {
    const std::string base = project ? project : "";
    if (!f.output_folder[0]) return base;
    const std::string folder = PathInsideFolder(f.output_folder, base);
    return folder.empty() ? base : folder;
}

// For folder "proj", prefix "water" and frame 7, ".pdc" gives proj/particles/water00007.pdc and
// ".lwo" gives proj/particles/water007.lwo, if SafeFileComponent leaves the prefix alone. The
// widths are minimums, so frame 1234 keeps all its digits.
std::string ParticleFilePath(const Fluido& f, const char* project, int frame_number, const char* ext,
                             bool with_offset) {
    const char* prefix = f.file_prefix[0] ? f.file_prefix : EmitterName(f);
    const std::string folder = FluidOutputFolder(f, project);
    const int number = frame_number + (with_offset ? f.file_frame_offset : 0);
    char digits[32];
    // Lightwave point files keep their short numbering.
    const bool lightwave = ext && std::strcmp(ext, ".lwo") == 0;
    std::snprintf(digits, sizeof digits, lightwave ? "%03d" : "%05d", number);
    std::string path = folder;
    // An empty folder gets no slash, which would turn the relative path into one starting at the
    // root.
    if (!path.empty() && path.back() != '/') path += '/';
    return path + "particles/" + SafeFileComponent(prefix) + digits + (ext ? ext : "");
}

}  // namespace cv

// The cv:: prefix is needed in these three forwarders: a plain name would find the member itself.
// The success flag is dropped, so callers that need it use the free functions.
void Fluido::SaveAscii(const char* path) const { cv::SaveAscii(*this, path); }
void Fluido::SavePDC(const char* path) const { cv::SavePDC(*this, path); }
void Fluido::SaveLWO(const char* path) const { cv::SaveLWO(*this, path); }
