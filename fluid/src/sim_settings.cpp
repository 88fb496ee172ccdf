// The options page's change callbacks, the automatic scene backup and the
// output flags.

#include "fluid/sim_settings.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_thread.h"
#include "fluid/voxel_grid.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/simulation_options.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "host/scene_lock.h"
#include "platform/cores.h"

bool play_loop = false;
std::atomic<bool> particle_info{false};

namespace cv {

SimSettingsHooks& SettingsHooks() {
    static SimSettingsHooks hooks;
    return hooks;
}

std::string BackupFileName(const char* scene, int n) {
    const size_t length = scene ? std::strlen(scene) : 0;
    if (length == 0) return {};
    // The scene's name without its extension (its last four characters).
    const size_t stem = length > 4 ? length - 4 : 0;
    return std::string(scene, stem) + "_backup_" + std::to_string(n) + ".cvn";
}

}  // namespace cv

namespace {

const cv::SimSettingsHooks& Hooks() { return cv::SettingsHooks(); }

void SetBackupTimer(int minutes) {
    if (Hooks().set_backup_timer) Hooks().set_backup_timer(minutes > 0 ? minutes * 60000 : 0);
}

void RepaintViews() {
    ForceGLView();
    cv::Requests().InvalidateViewports(true);
}

int32_t IntOf(void* value) { return value ? *static_cast<int32_t*>(value) : 0; }
bool BoolOf(void* value) { return value && *static_cast<bool*>(value); }
float FloatOf(void* value) { return value ? *static_cast<float*>(value) : 0.0f; }

void ReopenMovie() {
    const SimulationOptions& o = sim_options;
    const std::string path = cv::MovieFilePath(o, scene_dir);
    if (Hooks().open_movie && !Hooks().open_movie(path.c_str())) {
        CVMessageBox("AVI file error", "Corvane", kIconWarning);
        sim_options.save_image_seq = false;
    }
}

}  // namespace

int ScanParticleFiles(const Fluido& f) {
    // The same name the writers give, without its number and extension.
    std::string stem = cv::ParticleFilePath(f, scene_dir, 0, "", false);
    stem.resize(stem.size() - 5);
    const std::filesystem::path pattern(stem);
    const std::string prefix = pattern.filename().string();
    std::error_code error;
    // Frames from 100000 on are written with more than five digits: a name
    // of the prefix followed by such a number is that frame once the
    // prefix's frame 99999 is there (another prefix that begins with this
    // one, "drop2" beside "drop", writes names of that form too).
    const bool past_five = std::filesystem::exists(pattern.parent_path() / (prefix + "99999.bin"), error);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pattern.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < prefix.size() + 9 || name.compare(0, prefix.size(), prefix) != 0 ||
            name.compare(name.size() - 4, 4, ".bin") != 0)
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - 4);
        if (past_five && number.size() > 5 && number.size() <= 10 && number[0] != '0' &&
            number.find_first_not_of("0123456789") == std::string::npos) {
            const long long n = std::atoll(number.c_str());
            if (n <= INT_MAX) {
                highest = std::max(highest, static_cast<int>(n));
                continue;
            }
        }
        highest = std::max(highest, std::atoi(name.substr(name.size() - 9, 5).c_str()));
    }
    return highest;
}

void ScanAllParticleFiles() {
    if (!scene_dir[0]) {
        CVMessageBox("You must create a project before", "Corvane", kIconWarning);
        return;
    }
    int highest = 0;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
        if (const Fluido* f = static_cast<Creador*>(it.current)->fluid) highest = std::max(highest, ScanParticleFiles(*f));
    if (highest <= 0) {
        CVMessageBox("Data not found", "Corvane", kIconWarning);
        return;
    }
    char question[96];
    std::snprintf(question, sizeof question, "Particle files found up to frame %d. Adjust time slider?", highest);
    if (!cv::AskYesNo(question)) return;
    last_output_frame = highest;
    cv::Requests().RepaintTimeline();
}

int ProcessorCount() { return cv::UsableCores(); }

void UpdateSimOptions() {
    if (Hooks().show_options) Hooks().show_options();
}

void PutBackupTimerInEffect() {
    SetBackupTimer(sim_options.backup_mode == 1 ? sim_options.backup_every : 0);
}

void UpdateOutputFlags() {
    bool any = output_dynamics || output_textures || sim_options.save_image_seq;
    for (Iterator it(NT_MESH); !any && !it.IsDone(); it.Next()) any = static_cast<Malla*>(it.current)->WritesFiles();
    for (Iterator it(NT_EMITTER); !any && !it.IsDone(); it.Next()) {
        const Fluido* f = static_cast<Creador*>(it.current)->fluid;
        any = f && (f->out_binary || f->out_ascii || f->out_pdc || f->out_lw_points);
    }
    any_file_output = any;
    cv::Requests().InvalidateViewports(true);
}

bool SaveBackup() {
    SimulationOptions& o = sim_options;
    // "Number of files" below one would leave no name to cycle through.
    const int files = o.backup_files > 0 ? o.backup_files : 1;
    const std::string name = cv::BackupFileName(scene_file, o.backup_count % files);
    if (name.empty()) return false;
    ++o.backup_count;
    if (Hooks().busy_cursor) Hooks().busy_cursor(true);
    // A copy: the backup neither becomes the scene's file nor saves the scene.
    const bool saved = SaveWorkspaceCopy(name.c_str());
    if (Hooks().busy_cursor) Hooks().busy_cursor(false);
    if (saved) CVMessage("Backup %s saved", name.c_str());
    // A batch run whose scene asks for backups has not done its job without them.
    else cv::ReportJobFault("Backup %s not saved", name.c_str());
    return saved;
}

void BackupTimerTick() {
    if (!sim_options.backup_on) return;
    if (sim_active) {
        backup_due = true;
        return;
    }
    // A mesh build thread writes what the file holds of its meshes while it
    // reads the scene: the next tick saves. Otherwise the file is written
    // holding the scene, as a run writes its backup: a playback moves the
    // frame meanwhile, and a build thread may start hashing the particles.
    if (mesh_thread_running) return;
    cv::SceneReading reading;
    SaveBackup();
}

bool ImageOutputCallback(int id, void* value, Nodo*) {
    SimulationOptions& o = sim_options;
    if (id == SO_SAVE_IMAGE_SEQ) {
        o.save_image_seq = BoolOf(value);
        if (o.image_kind == 12 && Hooks().close_movie) Hooks().close_movie();
        if (o.save_image_seq && o.sequence_name[0] && o.image_kind == 12) ReopenMovie();
        UpdateOutputFlags();
    } else if (id == SO_SEQUENCE && Hooks().choose_sequence) {
        char path[512] = {};
        int kind = o.image_kind;
        if (Hooks().choose_sequence(path, sizeof path, &kind)) {
            const char* slash = std::strrchr(path, '/');
            const size_t folder = slash ? static_cast<size_t>(slash - path) + 1 : 0;
            // Folder and name are kept apart in the scene file; each must fit.
            if (!PathFits(std::string(path, folder).c_str(), sizeof o.sequence_dir) ||
                !PathFits(path + folder, sizeof o.sequence_name)) {
                UpdateSimOptions();
                return true;
            }
            std::snprintf(o.sequence_dir, sizeof o.sequence_dir, "%.*s", static_cast<int>(folder), path);
            o.sequence_dir_chosen = true;
            const size_t rest = std::strlen(path + folder);
            std::snprintf(o.sequence_name, sizeof o.sequence_name, "%.*s",
                          static_cast<int>(rest > 4 ? rest - 4 : 0), path + folder);
            o.image_kind = kind;
            if (kind == 12) ReopenMovie();
        }
    }
    UpdateSimOptions();
    return true;
}

bool SimOptionsCallback(int id, void* value, Nodo*) {
    SimulationOptions& o = sim_options;
    switch (id) {
    case SO_NUM_THREADS: {
        const int n = IntOf(value);
        if (n > ProcessorCount()) CVMessage("Perfomance warning: more threads than available CPU");
        cv::RequestWorkerCount(n);
        break;
    }
    case SO_DEFAULT:
        SetSimDefaults();
        cv::Requests().RepaintTimeline();
        break;
    case SO_NOTIFY: o.notify_mode = IntOf(value); break;
    case SO_NOTIFY_OPTIONS:
        if (Hooks().notify_options_dialog) Hooks().notify_options_dialog();
        break;
    case SO_SUBSTEPS:
        // A count of zero or less would divide the frame by nothing.
        if (IntOf(value) > 0) {
            o.substeps = IntOf(value);
            inct_max = inct_min = frame_length / static_cast<float>(o.substeps);
        }
        break;
    case SO_TIME_STEP:
        o.timestep_fixed = IntOf(value) != 0;
        UpdateTimeSteps();
        if (cv::SimOptionsHooks().set_world_adaptive) cv::SimOptionsHooks().set_world_adaptive(!o.timestep_fixed);
        break;
    case SO_FPS:
        FPS = IntOf(value) > 0 ? IntOf(value) : 30;
        frame_length = 1.0f / static_cast<float>(FPS);
        // The step bounds follow the new frame as a scene read derives them
        // (fixed or adaptive): the longest step alone made the frame's, with
        // the shortest left at the old rate's, the window's frames ran with
        // other steps than the farm's run of the scene saved.
        UpdateTimeSteps();
        break;
    case SO_FRAME_END:
        maxframes = IntOf(value);
        for (ANIFloat* a = FirstANI(); a; a = a->next) a->UpdateMaxFrames();
        cv::Requests().RepaintTimeline();
        break;
    case SO_MIN_SUBSTEPS:
        if (IntOf(value) > 0) {
            o.substeps_min = IntOf(value);
            inct_max = frame_length / static_cast<float>(o.substeps_min);
            CVMessage("Max time step: %f seconds", inct_max);
        }
        break;
    case SO_MAX_SUBSTEPS:
        if (IntOf(value) > 0) {
            o.substeps_max = IntOf(value);
            inct_min = frame_length / static_cast<float>(o.substeps_max);
            CVMessage("Min time step: %f seconds", inct_min);
        }
        break;
    case SO_COMPRESS: o.compress_param = FloatOf(value); break;
    default: break;
    }
    UpdateSimOptions();
    return true;
}

bool BodyDynamicsCallback(int id, void* value, Nodo*) {
    float energy = sim_options.energy_threshold;
    if (id == SO_ENERGY_THRESHOLD) energy = FloatOf(value);
    if (id == SO_DEFAULT) energy = 0.0005f;
    if (id == SO_ENERGY_THRESHOLD || id == SO_DEFAULT) {
        sim_options.energy_threshold = energy;
        if (cv::SimOptionsHooks().set_world_min_energy) cv::SimOptionsHooks().set_world_min_energy(energy);
    }
    UpdateSimOptions();
    return true;
}

bool BackupCallback(int id, void* value, Nodo*) {
    SimulationOptions& o = sim_options;
    switch (id) {
    case SO_BACKUP_FILES: o.backup_files = IntOf(value); break;
    case SO_BACKUP_MODE:
        o.backup_mode = IntOf(value);
        SetBackupTimer(o.backup_mode == 1 ? o.backup_every : 0);
        break;
    case SO_AUTO_BACKUP:
        if (!scene_file[0]) {
            CVMessage("\\WA project name must exist");
            break;
        }
        o.backup_on = BoolOf(value);
        if (o.backup_on) SetBackupTimer(o.backup_every);
        break;
    case SO_BACKUP_EVERY:
        if (IntOf(value) > 0 && IntOf(value) != o.backup_every) {
            o.backup_every = IntOf(value);
            if (o.backup_mode == 1) SetBackupTimer(o.backup_every);
        }
        break;
    default: break;
    }
    UpdateSimOptions();
    return true;
}

bool InterfaceCallback(int id, void* value, Nodo*) {
    switch (id) {
    case SO_DISPLAY_INFO:
        display_info = IntOf(value);
        RepaintViews();
        break;
    case SO_PLAY_LOOP: play_loop = BoolOf(value); break;
    case SO_SCREEN_TEXTURE: {
        STR_File chosen = Abre(nullptr, 18);
        const bool picked = chosen.path && chosen.path[0];
        // The scene file keeps the path: one it cannot hold leaves the background as it was.
        if (picked && !PathFits(chosen.path, sizeof view_settings.screen_texture)) break;
        if (picked)
            std::snprintf(view_settings.screen_texture, sizeof view_settings.screen_texture, "%s", chosen.path);
        else
            view_settings.screen_texture[0] = '\0';
        if (Hooks().set_screen_texture) Hooks().set_screen_texture(picked ? view_settings.screen_texture : nullptr);
        RepaintViews();
        break;
    }
    case SO_PARTICLE_DETAIL:
        sim_options.particle_detail = IntOf(value);
        RepaintViews();
        break;
    case SO_DISPLAY_AT_FRAMES: display_at_frames = BoolOf(value); break;
    default: break;
    }
    UpdateSimOptions();
    return true;
}

bool MemoryCallback(int id, void* value, Nodo*) {
    if (id == SO_FILE_CACHE) sim_options.file_cache_mb = IntOf(value);
    if (id == SO_PURGE_MEMORY && !sim_active)
        for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
            if (Fluido* f = static_cast<Creador*>(it.current)->fluid) f->FreePools();
    UpdateSimOptions();
    return true;
}
