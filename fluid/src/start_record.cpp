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

namespace cv {
namespace {

namespace fs = std::filesystem;

// The folder goes with the process; files are named by the emitter's place
// in the list, since a name may not make a file name.
struct Kept {
    fs::path folder;
    std::vector<std::pair<std::string, fs::path>> files;  // emitter name, file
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
    for (const auto& [name, file] : k.files) fs::remove(file, ignored);
    k.files.clear();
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
        k.files.emplace_back(e->name, std::move(file));
    }
    return all;
}

std::string KeptStartParticles(const Creador& e) {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> hold(k.lock);
    for (const auto& [name, file] : k.files)
        if (name == e.name) return file.string();
    return {};
}

void DropStartParticles() {
    Kept& k = TheKept();
    std::lock_guard<std::mutex> hold(k.lock);
    DropLocked(k);
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) static_cast<Creador*>(it.current)->KeepRunStart(false);
}

}  // namespace cv
