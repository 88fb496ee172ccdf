#include "fluid/start_record.h"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "fluid/run_control.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

namespace cv {
namespace {

namespace fs = std::filesystem;

// What the cache's particle format does not carry exactly: each particle's
// velocity and force (a file holds their sum, which a settle's steps leave
// apart) and, at another scene scale, its position (a file holds it scaled).
struct Motion {
    int32_t id;
    Vector position, velocity, force;
};

struct KeptFluid {
    std::string name;
    fs::path file;
    std::vector<Motion> motion;  // empty when the file gives it back exactly
};

// The folder goes with the process; files are named by the emitter's place
// in the list, since a name may not make a file name.
struct Kept {
    fs::path folder;
    std::vector<KeptFluid> files;
    std::mutex lock;
    ~Kept() {
        std::error_code ignored;
        if (!folder.empty()) fs::remove_all(folder, ignored);
    }
};

Kept& TheKept() {
    static Kept kept;
    return kept;
}

void DropLocked(Kept& k) {
    std::error_code ignored;
    for (const KeptFluid& kept : k.files) fs::remove(kept.file, ignored);
    k.files.clear();
}

// The particles' motion when their file does not give it back exactly.
std::vector<Motion> MotionNotInFile(const Fluido& f) {
    bool exact = SceneScale() == 1.0f;
    for (const Particula* p = f.First(); p && exact; p = p->next) exact = p->force == Vector();
    std::vector<Motion> motion;
    if (exact) return motion;
    motion.reserve(static_cast<std::size_t>(f.count));
    for (const Particula* p = f.First(); p; p = p->next) motion.push_back({p->id, p->position, p->velocity, p->force});
    return motion;
}

}  // namespace

bool KeepStartParticles() {
    // A batch run never comes back to its start: it keeps nothing, and
    // writes nothing outside its project.
    if (rflags & RF_AUTO) return true;
    Kept& k = TheKept();
    std::lock_guard<std::mutex> hold(k.lock);
    DropLocked(k);
    std::error_code error;
    if (k.folder.empty()) {
        k.folder = fs::temp_directory_path(error) / ("corvane-start-" + std::to_string(::getpid()));
        if (error) {
            k.folder.clear();
            return false;
        }
    }
    fs::create_directories(k.folder, error);
    if (error) return false;
    bool all = true;
    int index = 0;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next(), ++index) {
        Creador* e = static_cast<Creador*>(it.current);
        e->KeepRunStart(true);
        if (!e->fluid) continue;
        fs::path file = k.folder / ("emitter" + std::to_string(index) + ".bin");
        if (!SaveBinOrval(*e->fluid, file.c_str())) {
            all = false;
            continue;
        }
        k.files.push_back({e->name, std::move(file), MotionNotInFile(*e->fluid)});
    }
    return all;
}

std::string KeptStartParticles(const Creador& e) {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> hold(k.lock);
    for (const KeptFluid& kept : k.files)
        if (kept.name == e.name) return kept.file.string();
    return {};
}

void GiveBackStartMotion(Creador& e) {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> hold(k.lock);
    if (!e.fluid) return;
    for (const KeptFluid& kept : k.files) {
        if (kept.name != e.name || kept.motion.empty()) continue;
        // Only over the very particles kept: a file of other particles keeps
        // what it gives.
        if (static_cast<std::size_t>(e.fluid->count) != kept.motion.size()) return;
        std::size_t i = 0;
        for (const Particula* p = e.fluid->First(); p; p = p->next, ++i)
            if (p->id != kept.motion[i].id) return;
        i = 0;
        for (Particula* p = e.fluid->First(); p; p = p->next, ++i) {
            p->position = kept.motion[i].position;
            p->velocity = kept.motion[i].velocity;
            p->force = kept.motion[i].force;
        }
        return;
    }
}

void DropStartParticles() {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> hold(k.lock);
    DropLocked(k);
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) static_cast<Creador*>(it.current)->KeepRunStart(false);
}

}  // namespace cv
