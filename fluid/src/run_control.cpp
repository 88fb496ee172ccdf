// Start, stop, reset, new scene, going to a frame and playback.

#include "fluid/run_control.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "fluid/sim_globals.h"
#include "fluid/particle_deletion.h"
#include "fluid/particle_group.h"
#include "fluid/run_state.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "fluid/start_record.h"
#include "meshing/malla.h"
#include "meshing/mesh_file_names.h"
#include "meshing/mesh_frame_file.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/plugin_host.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "host/job_fault.h"
#include "platform/paths.h"

std::atomic<bool> sim_running{false};
std::atomic<bool> stop_pending_mesh{false};
std::atomic<bool> flag_play{false};
std::atomic<bool> flag_framechange{false};
int confirm_reset = 1;

namespace cv {

runstate::Record& runstate::Run() {
    static runstate::Record record;
    return record;
}

RunControlHooks& RunHooks() {
    static RunControlHooks hooks;
    return hooks;
}

void CreateProjectSubfolders() {
    if (!scene_dir[0]) return;
    std::error_code ignored;
    for (const char* sub : {"particles", "meshes", "objects", "preview", "images"})
        std::filesystem::create_directories(std::filesystem::path(scene_dir) / sub, ignored);
    // A fluid that writes into a folder of its own inside the project; one
    // that names a folder outside it (by its name or through a link) writes
    // into the project folder, and the log says so.
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Fluido* f = static_cast<Creador*>(it.current)->fluid;
        if (!f || !f->output_folder[0]) continue;
        if (PathInsideFolder(f->output_folder, scene_dir).empty())
            CVMessage("\\WOutput folder %s of %s lies outside the project folder: its files go to %s", f->output_folder,
                      it.current->name, scene_dir);
        std::filesystem::create_directories(std::filesystem::path(FluidOutputFolder(*f, scene_dir)) / "particles",
                                            ignored);
    }
}

}  // namespace cv

namespace {

const cv::RunControlHooks& Hooks() { return cv::RunHooks(); }

using cv::runstate::Phase;
cv::runstate::Record& run_state = cv::runstate::Run();

void SetRunControls(bool running) {
    if (Hooks().set_run_controls) Hooks().set_run_controls(running);
}

bool AskYes(const char* text) { return cv::AskYesNo(text); }

// Particles collide only with the objects linked to their emitter: water
// that passes through a floor is told why.
void SayWhichFluidsMeetNoObject() {
    if (GetNumberOfNodes(NT_OBJECT) == 0) return;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Nodo* e = it.current;
        if (e->enabled && e->GetNumberOfRefNodes(NT_OBJECT) == 0)
            CVMessage("\\YEmitter %s is linked to no object: its particles pass through every object", e->name);
    }
}

void RecreateSimulationThread() {
    if (!cv::SimThread().Create()) CVMessageBox("Thread creation fail", "Corvane", kIconWarning);
}

// The objects held as a run left them are no longer where a run goes on.
void ForgetRunState() {
    run_state.live_frame = -1;
    run_state.clock_frame = -1;
    if (Hooks().forget_held_dynamics) Hooks().forget_held_dynamics();
}

// What the run from frame 0 started from beyond frame 0's files, held while
// `start_held`: the clocks, the draws and each emitter's emission clocks (by
// name: nodes may go meanwhile), which a settle with Particles only moves on
// before the run. A run from frame 0 again starts from them, as the
// scene saved before that run starts on the farm.
struct EmitterClocks {
    std::string name;
    float emit_time = 0.0f, period_accum = 0.0f;
};
struct RunClocks {
    float tbuzz = 0.0f, inct = 0.0f, tframe = 0.0f;
    bool latched = true;  // the frame's Particles only switch, with `tframe`
    uint32_t draws = 1;
    bool noise_reseeded = false;
    std::vector<EmitterClocks> emitters;
};
RunClocks run_start;

using cv::runstate::FluidMeasures;

FluidMeasures MeasuresOf(const Creador& e) {
    const Fluido& f = *e.fluid;
    return {e.name,
            f.h, f.inv_h, f.inv_h2, f.K, f.G, f.cell_size,
            f.box_max, f.box_min,
            {f.speed_max, f.speed_min, f.pressure_max, f.pressure_min, f.temp_max, f.temp_min},
            f.texture_matrix, f.run_start_axes, f.run_start_axes_held};
}

// The grid box and the ranges the steps measure given back.
void GiveBoxAndRanges(Fluido& f, const FluidMeasures& m) {
    f.box_max = m.box_max;
    f.box_min = m.box_min;
    float* ranges[6] = {&f.speed_max, &f.speed_min, &f.pressure_max, &f.pressure_min, &f.temp_max, &f.temp_min};
    for (int i = 0; i < 6; ++i) *ranges[i] = m.ranges[i];
}

// What the steps measure given back (the axes stay).
void GiveMeasures(Fluido& f, const FluidMeasures& m) {
    f.h = m.h;
    f.inv_h = m.inv_h;
    f.inv_h2 = m.inv_h2;
    f.K = m.K;
    f.G = m.G;
    f.cell_size = m.cell_size;
    GiveBoxAndRanges(f, m);
}

const FluidMeasures* StartMeasuresOf(const Creador& e) {
    for (const FluidMeasures& m : run_state.start_measures)
        if (m.name == e.name) return &m;
    return nullptr;
}

void GiveBackMeasures(Creador& e) {
    if (const FluidMeasures* m = StartMeasuresOf(e)) GiveMeasures(*e.fluid, *m);
}

// The texture axes as the start held them; false when it holds none of `e`.
bool GiveBackStartAxes(Creador& e) {
    const FluidMeasures* m = StartMeasuresOf(e);
    if (!m) return false;
    Fluido& f = *e.fluid;
    f.texture_matrix = m->texture_matrix;
    f.run_start_axes = m->run_start_axes;
    f.run_start_axes_held = m->run_start_axes_held;
    f.run_axes_set_aside = false;
    return true;
}
// A run started part-way through a settle's frame 0 goes on settling to the
// frame's end before its first full step: its start is the scene as the
// Start found it (the settle's clock and water, as the scene saved then
// holds them), kept then; the first full step keeps nothing over it.
std::atomic<bool> start_kept_inside_settle{false};

// The settle's clock at frame 0 given back.
void GiveBackSettleClock(float clock, bool latched) {
    tframe = clock;
    if (clock != 0.0f) fullsim_latched = latched;
}

// The stored state of the scene (what its file holds but the clocks and the
// particles' numbers) as the last save at frame 0 over a run left it: put
// back to the run's start, every node where its curves put it at frame 0.
// Dropped by a reset and a new scene (and so by a scene opened).
CapturedBytes start_as_saved;

bool StartKept(Phase p) { return p == Phase::kKeptByLook || p == Phase::kKeptByRun; }
bool HoldsStart(Phase p) { return p == Phase::kAtStart || p == Phase::kLookedAway; }
bool LookedAway(Phase p) { return p == Phase::kLookedAway || p == Phase::kStartUnknownLookedAway; }

// The start kept no longer (given back, or dropped): the scene holds the
// start again, a look away from it still told.
void StartNoLongerKept() {
    run_state.phase = LookedAway(run_state.phase) ? Phase::kLookedAway : Phase::kAtStart;
}

// The run's clocks back at the start of frame 0. A reset comes here from a
// thread of its own while the windows read the counters.
void ZeroClocks() {
    cv::SceneChange change;
    elapsed_minutes_before = 0.0;
    SetElapsedMinutes(0.0);
    inct = tbuzz = tuniversal = tframe = run_state.settle_clock = 0.0f;
    run_draws = 1;
    run_noise_reseeded = false;
    run_state.start_pending = false;
    run_state.start_held = false;
    start_kept_inside_settle = false;
    run_state.start_measures.clear();
    start_as_saved.clear();
    run_state.phase = Phase::kAtStart;
    cv::DropStartParticles();
    ForgetRunState();
    SetLastOutputFrame(0);
    MoveFrameTo(0);
    frame_complete = false;
}

// A fluid whose fill was made again during the run, at frame 0 shown over
// that run: the fill made now as the put-back makes it (with the run's
// clocks at the start, the put-back itself still to come), held from here.
// A fill the edit cleared leaves frame 0's file to the fluid, as the put-back
// does.
void MakeRemadeStart(Creador& e) {
    const float run_tbuzz = tbuzz;
    tbuzz = 0.0f;
    run_state.start_pending = false;
    e.fluid->Regenera();
    run_state.start_pending = true;
    tbuzz = run_tbuzz;
    e.fluid->FindParticle(-1);
    // A fill measures nothing: its box and ranges are what the fluid held
    // before the run's steps measured them, as when the fill is made with
    // no run behind it (a box the last run's steps left would make the
    // scene saved at frame 0 depend on how far that run went). Without that
    // start, those of particles no step has moved, not the ones of the frame
    // shown before. The smoothing length is the new fill's own.
    if (const FluidMeasures* m = StartMeasuresOf(e)) {
        GiveBoxAndRanges(*e.fluid, *m);
    } else {
        e.fluid->speed_min = e.fluid->speed_max = 0.0f;
        e.fluid->StorePressureAndTemperatureRanges();
    }
    const bool filled = e.fluid->count > 0 || e.DameVolumen() != 0.0f;
    e.fluid->start_particles = filled ? Fluido::kStartHeld : Fluido::kStartRemade;
}

// The scene leaves its start (a run from frame 0 begins, a later frame is
// shown): every fluid holds the texture axes its run starts from, which a
// Texture Gizmo may move before the scene is back at its start.
void HoldRunStartAxes() {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Fluido* f = static_cast<Creador*>(it.current)->fluid;
        if (!f || f->run_start_axes_held) continue;
        f->run_start_axes = f->texture_matrix;
        f->run_start_axes_held = true;
    }
}

// The texture axes as frame 0 gives them back to a scene that holds its
// start (no run moved it): the axes a run starts from, still held when a
// settle's steps held them, let go when a look away with no step taken did.
void AxesAtStart(Matrix& texture_matrix, const Matrix& run_start_axes, bool& held) {
    if (held) texture_matrix = run_start_axes;
    if (tbuzz == 0.0f) held = false;
}

// The axes new particles take their coordinates from, as the run started.
void GiveBackRunStartAxes(Fluido& f) {
    if (f.run_start_axes_held) {
        f.texture_matrix = f.run_start_axes;
        f.run_start_axes_held = false;
    }
    f.run_axes_set_aside = false;
}

// Where the particles of `e` the start holds are: what was kept as the
// scene left it (frame 0's files may be an older run's, or none was written:
// a run from a later frame, nothing cached, the fluid's binary output off);
// else (a batch run, a scene read with its cache) frame 0's file of the
// project.
std::string StartParticlesPath(const Creador& e) {
    if (std::string kept = cv::KeptStartParticles(e); !kept.empty()) return kept;
    return cv::ParticleFilePath(*e.fluid, scene_dir, 0, ".bin", false);
}

// The objects where the scene puts them at frame 0, their rigid bodies there
// as a run starts them.
void PutBackObjects() {
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
        Body* b = static_cast<Body*>(it.current);
        const bool animated = cv::ObjectAnimated(*b);
        const bool deformable = b->dynamics_type == DT_DEFORMABLE || b->deformed;
        if (b->source == OS_FILE || (b->dynamics && !animated) || deformable) {
            b->RestoreInitialState();
            b->UpdateGlobalVertices();
            b->CalculateFaceAreas();
            b->CalculateCG();
            b->RestoreInitialState();
        }
        if (b->dynamics && b->rigid && Hooks().reset_rigid_body) Hooks().reset_rigid_body(b);
    }
}

// The scene still holds that state: no edit, no other frame shown, no run
// since (or all of it undone). The curves are not evaluated at frame 0 again
// then: every node holds what they give there already, but a sequence
// loader, which carries its curves' moves in its transform and is placed
// anew from it, stands where that placement's rounding put it, and the
// curves would move it by that rounding (another transform than the file's,
// and its particles elsewhere in the last bits) at every look at frame 0
// and every run started there.
bool StandsAsSaved() {
    if (start_as_saved.size() == 0) return false;
    CapturedBytes now;
    cv::TakeStoredSceneDigest(now);
    return now == start_as_saved;
}

// A frame's particle file read into its emitter's fluid. The file holds the
// emitter's place as the run left it; the emitter stays where its curves (or
// the user, since) put it.
bool LoadFrameFile(Creador& e, const char* path) {
    const Vector place[3] = {e.position, e.rotation, e.scale};
    const bool loaded = e.fluid->LoadBinOrval(path);
    e.position = place[0];
    e.rotation = place[1];
    e.scale = place[2];
    return loaded;
}

// Whether a record of `e`'s particles at the start exists.
bool StartParticlesKnown(const Creador& e) {
    std::error_code ignored;
    return !cv::KeptStartParticles(e).empty() ||
           std::filesystem::is_regular_file(cv::ParticleFilePath(*e.fluid, scene_dir, 0, ".bin", false), ignored);
}

// The start's particles laid into `e`'s fluid, as they were where the file
// does not carry them exactly.
bool LayStartParticles(Creador& e) {
    const std::string path = StartParticlesPath(e);
    const bool loaded = LoadFrameFile(e, path.c_str());
    if (loaded) cv::GiveBackStartMotion(e);
    return loaded;
}

// Everything a run moves back where a run starts from: the objects and
// their rigid bodies where the scene puts them, the rigid world without the
// contacts it remembers, the emission clocks and the run's step clocks as
// the run from frame 0 found them (0 in a new scene), every emitter's and
// daemon's own state of the run dropped. The fluids are made again: emptied
// by a road that zeroes them (a reset; the clocks then at 0 too), or
// holding frame 0's particles read again from its files. A road that keeps
// what the rigid world remembers (a save at frame 0) keeps what going back
// to the frame the run stood at gives back (the objects held there, its
// clock, those contacts): it puts the scene back for its file alone. The
// caller holds the scene.
void PutBackRunStart(cv::runstate::Road road) {
    using namespace cv::runstate;
    // What the road does to the fluids and to what the rigid world remembers
    // is the table's: a reset empties them, the others lay the start.
    const bool regenerate = ActOf(kParticles, road) == Act::kZero;
    const bool keep_run = ActOf(kRestMemory, road) == Act::kKeep;
    const bool stands_as_saved = StandsAsSaved();
    start_as_saved.clear();
    run_state.start_pending = false;
    if (!keep_run) {
        ForgetRunState();
        StartNoLongerKept();
    }
    if (regenerate) run_state.start_held = false;
    const bool held_start = run_state.start_held;
    const RunClocks start = held_start ? run_start : RunClocks{};
    // A run from frame 0 starts at its start, whatever clock the frame was
    // shown with (a run stopped inside frame 0 held one part-way through
    // it): started part-way, its frames would end at other times than the
    // first run's, and frame 0's files would not be written.
    tuniversal = 0.0f;
    GiveBackSettleClock(start.tframe, start.latched);
    // At the frame's start, the switch as the start had it latched.
    if (held_start && start.tframe == 0.0f) fullsim_latched = run_state.start_latched;
    inct = start.inct;
    tbuzz = start.tbuzz;
    run_draws = start.draws;
    run_noise_reseeded = start.noise_reseeded;
    if (sd_scene_open && Hooks().sd_goto_frame) Hooks().sd_goto_frame(0);

    PutBackObjects();
    if (!keep_run && Hooks().reset_world_collisions) Hooks().reset_world_collisions();
    // Nodes that stand as a save at frame 0 put them keep their places. Not
    // the objects: they were just put back where a reset puts them, which
    // for a keyed one is not where its curves (and that save) put it. Left
    // there, its rigid body would start turned otherwise than the file's,
    // and the first step's curves would turn it back keeping the spin's
    // angular momentum of the wrong turn: they place it now, as that save
    // placed it.
    // An expression that draws at random draws here from the run's own
    // state at its start, as the run's steps draw from it, never from this
    // thread's (which the session's history leaves anywhere): the file a
    // put-back saves, the window's run from here and the farm's run of
    // that file all start from the same draw.
    const unsigned own_draws = RandomState();
    RandomSeed(run_draws.load());
    if (!stands_as_saved)
        UpdateAllANI(0.0f);
    else
        UpdateAllANIOfType(NT_OBJECT, 0.0f);
    RandomSeed(own_draws);
    // A keyed dynamic object stood where the run left it until its curves
    // placed it just now: its rigid body starts from that place, its spin
    // measured with its inertia turned as it stands there (not as it stood
    // inside the run).
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) {
        Body* b = static_cast<Body*>(it.current);
        if (b->dynamics && b->rigid && Hooks().reset_rigid_body) Hooks().reset_rigid_body(b);
    }

    // Groups keep their members by id across the regeneration.
    StoreParticleGroupIds();
    // The nodes on a daemon follow it to the start before any fluid is
    // given its start: a fill on a daemon placed there is filled anew (with
    // other draws), which must not replace the start given below.
    for (Iterator it(NT_DAEMON); !it.IsDone(); it.Next()) it.current->BroadCast(NM_MOVED);
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Creador* e = static_cast<Creador*>(it.current);
        e->AboutReset();
        const EmitterClocks* clocks = nullptr;
        for (const EmitterClocks& c : start.emitters)
            if (c.name == e->name) clocks = &c;
        e->emit_time = clocks ? clocks->emit_time : 0.0f;
        // On its parent as the parent stands at the start, before the fluid
        // is made: placing it there fills it anew (with other draws), which
        // must not replace the start the fluid is given below.
        e->UpdateLink();
        if (e->link) e->CalculaDependientes();
        if (e->fluid) {
            if (!held_start || !GiveBackStartAxes(*e)) GiveBackRunStartAxes(*e->fluid);
            // A start made again after frame 0's file was written (an edit of
            // the emitter's fill during the run) is the fluid's start, not
            // the file: made here once, then kept as it is by every later
            // put-back (a save, the run), since a fill made again draws
            // other random velocities.
            // (An emitter that reads its own particles keeps its road.)
            const bool reads_own = (e->flags & (CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD)) != 0;
            const uint8_t start = regenerate || reads_own ? uint8_t{Fluido::kStartInFile} : e->fluid->start_particles;
            const bool held = start == Fluido::kStartHeld;
            // (A held fill on a parent was just filled anew: made again as
            // it was held, from the fill's own draws.)
            if (!held || e->link) e->fluid->Regenera();
            e->fluid->FindParticle(-1);
            // What the emitter filled made again is its start; an emitter
            // that fills nothing keeps frame 0's file (particles read into
            // it, a settle's).
            const bool remade = held || (start == Fluido::kStartRemade &&
                                         (e->fluid->count > 0 || e->DameVolumen() != 0.0f));
            e->fluid->start_particles = remade ? Fluido::kStartHeld : Fluido::kStartInFile;
            bool loaded = false;
            // Frame 0's particles again, into a fluid made afresh as a run
            // starts it (what the last run measured of the fluid goes).
            if (!regenerate && !remade && e->enabled && !(e->flags & (CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD))) {
                // The file holds every particle of frame 0, an emitter's
                // fill among them: it replaces the fill just made, which a
                // read adds to.
                e->fluid->RemoveALLParticles();
                // The emitter stays where the user (or its curves) put it
                // since: a move at a run's end is not undone by the
                // put-back, nor left in its fields alone while its matrix
                // stays where it was moved.
                loaded = LayStartParticles(*e);
                // What the run measured of the fluid (its box, its ranges)
                // goes back to what the start held before the run measured
                // it again (or held as frame 0's files were first laid).
                if (loaded) GiveBackMeasures(*e);
            }
            e->fluid->period_accum = clocks ? clocks->period_accum : 0.0f;
            // The speed range is measured by the steps: none has been taken
            // since the particles were made again (as in a scene just read).
            // Frame 0's file brings the range its particles had when the run
            // started from them (a settle's steps measured it), as the scene
            // saved then holds it.
            if (!loaded) e->fluid->speed_min = e->fluid->speed_max = 0.0f;
        }
        e->Notify(NM_RESET, nullptr);
    }
    ResolveParticleGroups();
    for (Iterator it(NT_DAEMON); !it.IsDone(); it.Next()) it.current->Notify(NM_RESET, nullptr);
    for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) it.current->UpdateLink();
}

// Frame 0 shows the texture axes the run started from (a keyed Texture Gizmo
// moves them during a run); `aside` true keeps the run's own for a later
// frame of it, false gives them back.
void SwapRunAxes(bool aside) {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Fluido* f = static_cast<Creador*>(it.current)->fluid;
        if (!f || !f->run_start_axes_held) continue;
        if (aside && !f->run_axes_set_aside) {
            f->run_axes_aside = f->texture_matrix;
            f->texture_matrix = f->run_start_axes;
            f->run_axes_set_aside = true;
        } else if (!aside && f->run_axes_set_aside) {
            f->texture_matrix = f->run_axes_aside;
            f->run_axes_set_aside = false;
        }
    }
}


bool MeshWithOutputBuilding() {
    for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) {
        const Malla* m = static_cast<Malla*>(it.current);
        if (m->WritesFiles() && m->building) return true;
    }
    return false;
}

std::mutex goto_lock;
// The playback thread is between its start and its last statement.
std::atomic<bool> playback_running{false};

// The playback thread; ended and joined at exit at the latest, since a
// thread object still joinable when it is destroyed ends the program.
struct PlaybackThread {
    std::thread thread;
    ~PlaybackThread() {
        flag_play = false;
        if (thread.joinable()) thread.join();
    }
} playback;
std::thread& play_thread = playback.thread;

}  // namespace

namespace {

// The start as the scene leaves it: the clocks, draws and emission clocks,
// and each fluid's particles; with `measures`, what the steps measured of
// each fluid too (a run from frame 0 keeps those before its first step).
void KeepStart(Phase how, bool measures = true) {
    if (measures) KeepStartMeasures(how == Phase::kKeptByRun);
    run_start = RunClocks{tbuzz, inct, run_state.settle_clock, run_state.settle_latched, run_draws.load(),
                          run_noise_reseeded.load(), {}};
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Creador* e = static_cast<Creador*>(it.current);
        run_start.emitters.push_back({e->name, e->emit_time, e->fluid ? e->fluid->period_accum : 0.0f});
    }
    run_state.start_held = true;
    cv::KeepStartParticles();
    run_state.phase = how;
}

}  // namespace

void KeepStartMeasures(bool after_start) {
    if (start_kept_inside_settle) return;
    run_state.start_latched = fullsim_latched;
    run_state.start_measures.clear();
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        const Creador* e = static_cast<Creador*>(it.current);
        if (!e->fluid) continue;
        FluidMeasures m = MeasuresOf(*e);
        // Whether the axes were held, and which, before the Start held them.
        if (after_start)
            for (const FluidMeasures& before : run_state.measures_at_start)
                if (before.name == m.name) {
                    m.run_start_axes = before.run_start_axes;
                    m.run_start_axes_held = before.run_start_axes_held;
                }
        // Kept at a later frame (a look at a cached frame, a run begun
        // there), the start is the scene as going back to frame 0 gives it:
        // not the axes of the frame shown, nor the hold a look took of them.
        if (frame != 0) AxesAtStart(m.texture_matrix, m.run_start_axes, m.run_start_axes_held);
        run_state.start_measures.push_back(std::move(m));
    }
}

void HoldRunStart() {
    if (!start_kept_inside_settle.exchange(false)) KeepStart(Phase::kKeptByRun, false);
    // Frame 0's file is written next, from the particles held.
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
        if (Fluido* f = static_cast<Creador*>(it.current)->fluid) f->start_particles = Fluido::kStartInFile;
}

bool RemakeFillAtShownStart(Creador& e) { return ChangeFrame(cv::runstate::Way::kFillEdit, -1, &e); }

void PutBackPendingRunStart() { ChangeFrame(cv::runstate::Way::kStartPutBack); }

namespace {

bool RemakeFill(Creador& e) {
    if (!run_state.start_pending || sim_active || frame != 0 || !e.fluid) return false;
    cv::SceneChange change;
    MakeRemadeStart(e);
    return true;
}

// A run from frame 0, or the scene saved there, after frame 0 was shown over
// a later frame's run: that run's state goes, the particles shown stay.
void PutBackPending() {
    if (!run_state.start_pending || sim_active) return;
    // Cleared first: the put-back makes every fluid again, which asks here.
    run_state.start_pending = false;
    cv::SceneChange change;
    if (frame == 0) PutBackRunStart(cv::runstate::kStart);
}

// The session's run as it stood before a save at frame 0 put the scene back
// for its file: the clocks (the one shown too), the switch latched, the
// emission clocks, and each fluid's measures (its box, its ranges) and
// texture axes (the one shown, the run's and its start's).
struct FluidRun {
    Creador* emitter;
    float emit_time, period_accum;
    FluidMeasures measures;
    Matrix texture_matrix, run_start_axes, run_axes_aside;
    bool run_start_axes_held, run_axes_set_aside;
};
struct SessionRun {
    float tuniversal, tframe, tbuzz, inct;
    uint32_t draws;
    bool noise_reseeded, latched;
    std::vector<FluidRun> fluids;
};
std::optional<SessionRun> run_aside_for_save;

// The user's save at frame 0 over a later frame's run writes the scene as a
// run from frame 0 starts it, as the farm will run it; the session keeps
// that run, so going back to the frame it stood at still goes on with it
// (a Start from frame 0 puts it back then).
void PutBackForSave() {
    if (!run_state.start_pending || sim_active || frame != 0) return;
    cv::SceneChange change;
    SessionRun run{tuniversal, tframe, tbuzz, inct, run_draws.load(), run_noise_reseeded.load(), fullsim_latched, {}};
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Creador* e = static_cast<Creador*>(it.current);
        if (!e->fluid) continue;
        const Fluido& f = *e->fluid;
        run.fluids.push_back({e, e->emit_time, f.period_accum, MeasuresOf(*e), f.texture_matrix,
                              f.run_start_axes, f.run_axes_aside, f.run_start_axes_held, f.run_axes_set_aside});
    }
    run_aside_for_save = std::move(run);
    PutBackRunStart(cv::runstate::kSaveAtStart);
}

// After the save: the run's clocks back, frame 0 again waiting to be put
// back. No edit: the scene is what the file holds once put back.
void GiveBackAfterSave() {
    if (!run_aside_for_save) return;
    const SessionRun run = std::move(*run_aside_for_save);
    run_aside_for_save.reset();
    cv::SceneNotEdited not_edited;
    cv::SceneChange change;
    tuniversal = run.tuniversal;
    tframe = run.tframe;
    fullsim_latched = run.latched;
    tbuzz = run.tbuzz;
    inct = run.inct;
    run_draws = run.draws;
    run_noise_reseeded = run.noise_reseeded;
    for (const FluidRun& r : run.fluids) {
        Creador* e = r.emitter;
        e->emit_time = r.emit_time;
        Fluido& f = *e->fluid;
        f.period_accum = r.period_accum;
        GiveMeasures(f, r.measures);
        f.texture_matrix = r.texture_matrix;
        f.run_start_axes = r.run_start_axes;
        f.run_axes_aside = r.run_axes_aside;
        f.run_start_axes_held = r.run_start_axes_held;
        f.run_axes_set_aside = r.run_axes_set_aside;
    }
    run_state.start_pending = true;
    cv::TakeStoredSceneDigest(start_as_saved);
}

const bool put_back_on_save =
    (cv::Workspace().before_save = [] { ChangeFrame(cv::runstate::Way::kSaveAtStart); },
     cv::Workspace().after_save = [] { ChangeFrame(cv::runstate::Way::kSavedAtStart); }, true);

}  // namespace

void SimControlCommand(int command) {
    // What is typed lands at the frame the run starts or stops at, or that
    // a reset leaves.
    cv::Host().LandTypedText();
    if (flag_play) return;
    // A playback told to stop may still be showing its last frame: a run or
    // a reset waits for it.
    if (command == kStartStopButton || command == kResetButton) JoinPlayback();
    switch (command) {
    case kStartStopButton: {
        // A run being stopped still ends its frame, stepping the objects that
        // a start prepares: the next run starts once it has.
        if (!sim_running && sim_active) return;
        if (!sim_running && ShownFrame() >= maxframes) {
            CVMessage("\\YFrame %d is the scene's last frame: go to an earlier frame or raise Frame End to "
                      "simulate", ShownFrame());
            return;
        }
        // Two meshes must not write over each other's files.
        if (!sim_running && cv::FullSimRequested())
            if (const std::string clash = cv::RunOutputFileClash(); !clash.empty()) {
                CVMessageBox(clash.c_str(), "Corvane", kIconWarning);
                return;
            }
        if (!sim_running && ShownFrame() < ShownLastOutputFrame() && cv::FullSimRequested()) {
            char text[160];
            // A batch run was asked to simulate, so it does, and says so.
            if (rflags & RF_AUTO) {
                CVMessage("The information from frame %d on is overwritten", frame + 1);
            } else {
                std::snprintf(text, sizeof text, "The information from frame %d on will be overwritten. Proceed?",
                              frame + 1);
                if (!AskYes(text)) return;
            }
        }
        // The switches as they are now: a scene opened or edited since they
        // were last looked at may write files.
        if (!sim_running) UpdateOutputFlags();
        if (any_file_output) cv::CreateProjectSubfolders();
        // A mesh built for the view alone (frame 0 shown holding a fill made
        // again) is finished first: its hashing and its cleared voxels would
        // fall among the run's first steps, and the run's own mesh of frame 0
        // came out empty.
        if (!sim_running) cv::WaitMeshBuildThread();
        // The simulation thread reads it at every frame end.
        sim_running.store(!sim_running);
        UpdateTitle();
        StartStopSimulation(sim_running);
        cv::Host().FocusMainWindow();
        return;
    }
    case kParticlesOnlyButton:
        // The switch is saved with the scene: a change of it, which the
        // modified mark sees.
        {
            const cv::SceneChange change;
            cv::SetFullSim(!cv::FullSimRequested());
        }
        // The switch is taken; the run it is for cannot start from here.
        if (!sim_running && !cv::FullSimRequested() && ShownFrame() >= maxframes)
            CVMessage("\\YParticles only is on, but frame %d is the scene's last frame: go to an earlier frame or "
                      "raise Frame End to simulate", ShownFrame());
        return;
    case kResetButton:
        if (sim_running) return;
        if (confirm_reset == 1 && !AskYes("All the data will be reset. Are you sure?")) return;
        ResetSimulation();
        return;
    default: return;
    }
}

void FrameFieldChanged(int n) {
    cv::Host().LandTypedText();
    // A run, or one being stopped that still ends its frame, owns the frame
    // and its clock, as for the frame buttons.
    if (sim_running || sim_active) return;
    StopPlayback();  // its thread owns the frame counter while it plays
    if (n == frame || n < 0 || n > maxframes) return;
    GoToFrameNumber(n);
}

void StartStopSimulation(bool start) { ChangeFrame(start ? cv::runstate::Way::kStart : cv::runstate::Way::kStop); }

namespace {

void StartOrStopRun(bool start) {
    cv::SceneNotEdited not_edited;  // a run prepares its objects: no edit
    if (start) {
        cv::SetRunState(2);
        // A failure met outside a run (a playback's preview) is not this run's.
        cv::TakeFrameWriteFailure();
        CVMessage("Simulation started");
        SayWhichFluidsMeetNoObject();
        EnableToolsPanel(false);
        SetRunControls(true);
        cv::EndParticleDeletionMode();
        {
            // A mesh build still under way collides particles with them.
            cv::SceneChange change;
            for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next())
                static_cast<Body*>(it.current)->CalculateVertexVelocities(false);
        }
        using namespace cv::runstate;
        // A run from frame 0 shown over a later frame's run starts as a run
        // from the start does.
        if (ActOf(kParticles, kStart) == Act::kPutStartBack) PutBackPending();
        // A run from the start: what it may move is held.
        {
            cv::SceneChange change;
            run_state.measures_at_start.clear();
            for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
                if (const Creador* e = static_cast<Creador*>(it.current); e->fluid)
                    run_state.measures_at_start.push_back(MeasuresOf(*e));
            if (ActOf(kTextureAxes, kStart) == Act::kHoldStart && tbuzz == 0.0f) HoldRunStartAxes();
        }
        {
            // The run moves the objects on from where they stand.
            cv::SceneChange change;
            ForgetRunState();
            // A run from a later frame leaves the start kept at the look, or
            // kept now when the scene still holds it (no record was laid).
            if (run_state.phase == Phase::kKeptByLook)
                run_state.phase = Phase::kKeptByRun;
            else if (ActOf(kPutIn, kStart) == Act::kHoldStart && frame != 0 && HoldsStart(run_state.phase) &&
                     run_state.live_frame.load() <= 0)
                KeepStart(Phase::kKeptByRun);
            // (A Start with Particles only still on settles on: no run.)
            const bool inside_settle = frame == 0 && tuniversal == 0.0f && tframe != 0.0f &&
                                       HoldsStart(run_state.phase) && cv::FullSimRequested();
            if (inside_settle) {
                run_state.settle_clock = tframe;
                run_state.settle_latched = fullsim_latched;
                KeepStart(Phase::kKeptByRun);
            }
            start_kept_inside_settle = inside_settle;
            run_state.settle_clock = 0.0f;
        }
        run_start_time = std::time(nullptr);
        elapsed_minutes_before = ElapsedMinutes();
        sim_active = true;
        cv::SimThread().Resume();
        return;
    }
    const int minutes = static_cast<int>(ElapsedMinutes());
    CVMessage("Stopping process...please wait (time %dh%dm)", minutes / 60, minutes % 60);
    // Set before the stop is asked for: the simulation thread clears it once
    // the run has stopped.
    stop_pending_mesh = MeshWithOutputBuilding();
    if (stop_pending_mesh) EnableToolsPanel(false);
    cv::SetRunState(1);
    SetRunControls(false);
}

}  // namespace

bool StopRunBeforeNextStep() {
    if (!sim_running.exchange(false)) return false;
    UpdateTitle();
    StartStopSimulation(false);
    return true;
}

void ResetSimulation() { ChangeFrame(cv::runstate::Way::kReset); }

namespace {

void ResetRun() {
    cv::SceneNotEdited not_edited;  // the run's state goes, the scene stays as edited
    // The picked particles are regenerated: the pick would name others.
    cv::EndParticleDeletionMode();
    cv::SimThread().Quit();
    cv::ResetMeshes();
    RecreateSimulationThread();
    ZeroClocks();
    cv::Requests().RepaintTimeline();
    // Objects, particles and links go back to their start: no viewport
    // draws them meanwhile.
    cv::LockSceneForChange();
    PutBackRunStart(cv::runstate::kReset);
    cv::UnlockSceneForChange();

    ShowSimTime(0.0);
    cv::Requests().PostProgress(0);
    cv::Requests().ShowFrame(0);
    stop_pending_mesh = false;
    EnableToolsPanel(true);
    if (follow_selection) CenterSelected();
    SetSelParamBlocks();
    ForceGLView();
    cv::Host().FocusMainWindow();
}

bool ClearScene() {
    if (Hooks().scene_modified && Hooks().scene_modified()) {
        if (Hooks().keep_or_save_changes) {
            if (!Hooks().keep_or_save_changes()) return false;
        } else if (!AskYes("All data will be removed. Continue?")) {
            return false;
        }
    }
    // The scene goes: a playback showing it ends first.
    StopPlayback();
    if (Hooks().clear_scene_ui) Hooks().clear_scene_ui();
    cv::EndParticleDeletionMode();
    cv::SimThread().Quit();
    RecreateSimulationThread();
    // The views draw and pick from what goes here (the selection, the
    // options, the cameras): a project dialog's Open comes here with no
    // change held.
    cv::SceneChange change;
    DeleteNodos(NT_ALL);
    SetSimDefaults();
    // The scene-wide output switches the objects carry go with the scene:
    // the next one writes nothing it was not asked to.
    ResetObjectOutputSettings();
    FreeAllPlugins();
    ClearSelection();
    FreeParticleGroups();
    if (Hooks().sd_close) Hooks().sd_close();
    ZeroClocks();
    ShowSimTime(0.0);  // the last run's time goes with its scene
    flag_fullsim = fullsim_latched = true;
    cv::Requests().RepaintTimeline();
    cv::Requests().PostProgress(0);
    cv::Requests().ShowFrame(0);
    follow_selection = false;
    // The four views back to their kinds and defaults, laid out as four.
    view_settings.ResetCameras();
    view_settings.layout_mode = 8;
    view_settings.splitter_x = view_settings.splitter_y = 0;
    // No background image behind the new scene.
    view_settings.screen_texture[0] = '\0';
    if (cv::SettingsHooks().set_screen_texture) cv::SettingsHooks().set_screen_texture(nullptr);
    scene_file[0] = '\0';
    UpdateTitle();
    any_file_output = false;
    if (Hooks().default_scene_dir) Hooks().default_scene_dir(scene_dir, sizeof scene_dir);
    // The pages and the control bar let go of the nodes that went.
    UpdatePanels();
    // The new scene is no edit: nothing in it is unsaved.
    cv::ClearSceneModified();
    CVMessage("-- New scene --");
    return true;
}

}  // namespace

bool NewScene() { return ChangeFrame(cv::runstate::Way::kNew); }

namespace {

// False when the fluid has particles but none stands where it can be meshed:
// every one at a position that is no number, or so far out that a float
// there cannot tell two points a smoothing length apart (a damaged file; its
// mesh would be empty).
bool AnyParticleInReach(const Fluido& f) {
    if (f.count == 0 || !f.First()) return true;
    // With no smoothing length to go by, any number is in reach.
    const float h = f.h > 0.0f && std::isfinite(f.h) ? f.h : std::numeric_limits<float>::max();
    for (const Particula* p = f.First(); p; p = p->next) {
        bool in_reach = true;
        for (int a = 0; a < 3 && in_reach; ++a)
            in_reach = std::isfinite(p->position[a]) &&
                       std::fabs(p->position[a]) * std::numeric_limits<float>::epsilon() < h;
        if (in_reach) return true;
    }
    return false;
}

// The road a frame change to `n` takes: whether it is a batch playback's,
// what the frame can lay (`in_cache`: its records are cached), and where the
// scene stands against the start a run from frame 0 takes (`off_start`: it
// left it in this session or stands part-way into a run; `at_start`: it
// holds it, at frame 0's clock or a settle's).
cv::runstate::Road FrameRoad(int n, bool batch, bool in_cache, bool off_start, bool at_start) {
    using namespace cv::runstate;
    if (batch) return n == 0 ? kPlayStart : kPlayLater;
    if (n != 0) return in_cache ? kLaterCached : kLaterNotCached;
    if (!off_start) return at_start ? kStartAsIs : kStartAgain;
    if (last_output_frame != 0) return kStartCached;
    return run_state.phase == Phase::kKeptByRun ? kStartRunKept : kStartNotCached;
}

// GoToFrame's work, with `goto_lock` held by the caller. What the frame
// change does to each item of the run's state is the table's (run_state.h),
// by the road FrameRoad finds; what the scene holds as it leaves where it
// stands (a settle's clock at its start, the run's clock and objects at the
// frame it stood at) is held whatever the road.
void ShowCurrentFrame() {
    using namespace cv::runstate;
    cv::Requests().RepaintTimeline();
    cv::Requests().PostProgress(0);
    // The frame's objects, particles and links replace the shown ones: no
    // viewport draws them meanwhile (nor an edit evaluates the curves at the
    // clock moved here).
    cv::LockSceneForChange();
    // A run stopped inside a frame stands past the frame the counter shows:
    // its clock and objects are part-way into the next frame, not that
    // frame's. Kept for it, they would go on with that frame's particles
    // read from its file (a part of a frame's motion lost, every later frame
    // ending at other times): that frame shown again lays its records, as
    // any cached frame does.
    const bool live_at_frame_end = tframe == 0.0f;
    // The scene is off the start a run from frame 0 takes when it left it in
    // this session, or stands part-way into a run (read or stopped at a later
    // frame, or with its clock inside frame 0). A settle with Particles only
    // moves no clock of the frames: the water it leaves is the start.
    const int live_now = run_state.live_frame.load();
    const bool run_state_read = live_now > 0 || (live_now == 0 && tuniversal != 0.0f);
    const bool off_start = StartKept(run_state.phase) || LookedAway(run_state.phase) || run_state_read;
    if (run_state_read && run_state.phase == Phase::kAtStart) run_state.phase = Phase::kStartUnknown;
    if (run_state_read && run_state.phase == Phase::kLookedAway) run_state.phase = Phase::kStartUnknownLookedAway;
    // The scene holds the start a run from frame 0 takes, whatever frame it
    // shows: nothing but the curves moved it off frame 0.
    const bool holds_start = HoldsStart(run_state.phase);
    const bool at_start = run_state.phase == Phase::kAtStart && !run_state_read;
    if (at_start && tuniversal == 0.0f) {
        run_state.settle_clock = tframe;
        run_state.settle_latched = fullsim_latched;
    }
    if (const int live = run_state.live_frame.load(); live >= 0 && live_at_frame_end) {
        run_state.clock_frame = live;
        run_state.clock = tuniversal;
        run_state.clock_frame_length = frame_length;
    }
    // (A frame length typed since makes every frame's time anew.)
    const bool held_clock_shown = frame == run_state.clock_frame && frame_length == run_state.clock_frame_length;
    tuniversal = held_clock_shown ? run_state.clock : static_cast<float>(frame) * frame_length;
    tframe = 0.0f;
    // A batch playback shows only what was simulated: every frame it goes to
    // comes from the cache, and one whose particle file is missing is refused
    // rather than shown (and meshed) with the scene's own particles.
    const bool batch_play = (rflags & RF_AUTO) && (rflags & RF_PLAY);
    const bool in_cache = last_output_frame != 0 && frame <= last_output_frame;
    const Road road = FrameRoad(frame, batch_play, in_cache, off_start, at_start);
    const bool back_to_start = BackToStart(road);
    // The objects as the run left them (or the scene read put them), before
    // another frame's records are laid over them: shown again, that frame
    // gives them back whole.
    if (const int live = run_state.live_frame.exchange(-1); live >= 0 && live_at_frame_end && Hooks().hold_dynamics)
        Hooks().hold_dynamics(live);
    // Frame 0 after steps is where a run starts. With frames cached, their
    // records are laid over the scene as for any cached frame (each fluid
    // holds frame 0's particles, the ones put in before the run included),
    // and the run's own state stays as the run left it: going back to a
    // later frame goes on with that run, and a run from here (or the scene
    // saved here) puts it back first. With nothing cached a run's start is
    // put back at once, each fluid's particles from what the run kept as it
    // left them; what no run moved stays (only a reset empties the fluids).
    if (ActOf(kParticles, road) == Act::kPutStartBack) PutBackRunStart(road);
    switch (ActOf(kRunAside, road)) {
    case Act::kLayStart: run_state.start_pending = true; break;
    case Act::kLayFrame:
        if (run_state.start_pending.exchange(false)) SwapRunAxes(false);
        break;
    default: break;
    }
    // Nothing a run moved: frame 0 is the scene as it stands, the particles
    // put in before any run included.
    if (ActOf(kPutIn, road) == Act::kGiveBack) run_state.phase = Phase::kAtStart;
    switch (ActOf(kSettleClock, road)) {
    case Act::kKeep:
        if (run_state.phase == Phase::kAtStart && !run_state_read)
            GiveBackSettleClock(run_state.settle_clock, run_state.settle_latched);
        break;
    case Act::kGiveBack: GiveBackSettleClock(run_state.settle_clock, run_state.settle_latched); break;
    default: break;
    }
    // A look at a later frame moved only what its curves move, and the
    // texture axes.
    if (ActOf(kTextureAxes, road) == Act::kGiveBack)
        for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
            Fluido* f = static_cast<Creador*>(it.current)->fluid;
            if (!f) continue;
            if (tbuzz == 0.0f) f->run_axes_set_aside = false;
            AxesAtStart(f->texture_matrix, f->run_start_axes, f->run_start_axes_held);
        }
    // Back at frame 0: no look away left to tell.
    if (back_to_start && run_state.phase == Phase::kLookedAway) run_state.phase = Phase::kAtStart;
    if (back_to_start && run_state.phase == Phase::kStartUnknownLookedAway) run_state.phase = Phase::kStartUnknown;
    if (sd_scene_open && Hooks().sd_goto_frame) Hooks().sd_goto_frame(frame);
    // A cached frame's records laid over the scene that holds the start: the
    // start is kept first, and frame 0 lays it again.
    if (ActOf(kPutIn, road) == Act::kHoldStart && holds_start) KeepStart(Phase::kKeptByLook);
    // A later frame leaves the scene off its start too: its records laid over
    // the scene, or (not cached) the keyed nodes and the rigid bodies they
    // carry moved to its time.
    if (frame != 0 && run_state.phase == Phase::kAtStart) run_state.phase = Phase::kLookedAway;
    if (frame != 0 && run_state.phase == Phase::kStartUnknown) run_state.phase = Phase::kStartUnknownLookedAway;
    // Off the start without a run, before the daemons act on the frame.
    if (ActOf(kTextureAxes, road) == Act::kHoldStart && tbuzz == 0.0f) HoldRunStartAxes();
    if (ActOf(kPoses, road) == Act::kLayFrame && in_cache && Hooks().load_dynamics) Hooks().load_dynamics(frame);
    // Frame 0 looked at again over the scene a save put back there: its
    // nodes stand as the file holds them.
    if (frame != 0 || tuniversal != 0.0f || !StandsAsSaved()) UpdateAllANI(tuniversal);
    bool refused = false;
    const Act particles = ActOf(kParticles, road);
    if (particles == Act::kLayFrame || particles == Act::kLayStart)
        for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
            Creador* e = static_cast<Creador*>(it.current);
            if (!e->enabled || !e->fluid || (e->flags & (CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD))) continue;
            // A fill made again during the run is the start a run from
            // frame 0 takes (and the scene saved there holds): frame 0 shows
            // it, made as the put-back makes it, not frame 0's older file.
            // So is a fill whose start no record holds (a scene read part-way
            // into a run, the fluid writing no particle file or the run begun
            // past frame 0): made as a fresh process reading the scene saved
            // there makes it, rather than emptied.
            const bool lays_start = particles == Act::kLayStart;
            if (lays_start && !StartParticlesKnown(*e)) e->fluid->start_particles = Fluido::kStartRemade;
            if (lays_start && e->fluid->start_particles == Fluido::kStartRemade) MakeRemadeStart(*e);
            // A start held is frame 0's particles now (its file is older):
            // showing frame 0 keeps it, as it keeps the particles put in.
            if (frame == 0 && e->fluid->start_particles == Fluido::kStartHeld) {
                std::string base = cv::ParticleFilePath(*e->fluid, scene_dir, frame, "", false);
                e->LoadCache(base.data());
                continue;
            }
            // A start held is no longer held: the put-back makes it again.
            if (e->fluid->start_particles == Fluido::kStartHeld) e->fluid->start_particles = Fluido::kStartRemade;
            e->fluid->RemoveALLParticles();
            // The bare frame number: the writers' offset is not applied here.
            const std::string path = lays_start ? StartParticlesPath(*e)
                                                : cv::ParticleFilePath(*e->fluid, scene_dir, frame, ".bin", false);
            // Showing a frame changes no node.
            const bool loaded = lays_start ? LayStartParticles(*e) : LoadFrameFile(*e, path.c_str());
            if (!loaded && batch_play) {
                cv::ReportJobFault("Frame %d refused: its particle file %s cannot be read", frame, path.c_str());
                refused = true;
                flag_play = false;
                break;
            }
            // Left empty before any step (a scene opened at its start over an
            // older run's frames, a fluid that wrote none): a fill is made
            // while no time has been stepped, as a scene saved here fills it
            // when read.
            if (frame != 0 && tbuzz == 0.0f && e->fluid->count == 0 && !batch_play) e->CalculaDependientes();
            if (batch_play && !AnyParticleInReach(*e->fluid)) {
                cv::ReportJobFault("Frame %d refused: its particle file %s holds no particle at a usable position",
                                   frame, path.c_str());
                refused = true;
                flag_play = false;
                break;
            }
            std::string base = cv::ParticleFilePath(*e->fluid, scene_dir, frame, "", false);
            e->LoadCache(base.data());
        }
    for (Iterator it(NT_EMITTER); !back_to_start && !it.IsDone(); it.Next()) {
        Creador* e = static_cast<Creador*>(it.current);
        if (!e->enabled || !e->fluid) continue;
        for (Iterator d(NT_DAEMON, e); !d.IsDone(); d.Next()) {
            Daemon* daemon = static_cast<Daemon*>(d.current);
            if (daemon->daemon_flags & 1) daemon->Affect(e->fluid);
        }
    }
    for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) it.current->UpdateLink();
    for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) it.current->Notify(NM_FRAME_SET, nullptr);
    // Frame 0 holding a fill made again since its files were written shows
    // that fill: the meshes are built from the particles shown (for the view
    // alone; a run from here writes them), not read from the older files.
    bool start_meshed = false;
    if (frame == 0 && !mesh_build_flag && !refused && !mesh_thread_running) {
        bool held = false, meshes = false;
        for (Iterator it(NT_EMITTER); !held && !it.IsDone(); it.Next()) {
            const Creador* e = static_cast<Creador*>(it.current);
            held = e->enabled && e->fluid && e->fluid->start_particles == Fluido::kStartHeld;
        }
        for (Iterator it(NT_MESH); !meshes && !it.IsDone(); it.Next()) meshes = it.current->enabled;
        start_meshed = held && meshes;
    }
    // Unless the frame builds its meshes, each mesh shows what it wrote at
    // this frame, or nothing: never the mesh of another frame. A build thread
    // at work owns the meshes' arrays and shows its own result.
    if (!mesh_build_flag && !refused && !mesh_thread_running && !start_meshed)
        for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) ShowMeshFrameFile(*static_cast<Malla*>(it.current));
    // Frame 0 of a run shows the axes the run started from, whatever the
    // frame's records set.
    if (ActOf(kTextureAxes, road) == Act::kLayStart) SwapRunAxes(true);
    // Frame 0 laid from its files over a scene that holds no start (read
    // part-way into a run): what the steps measure of each fluid is held as
    // it stands now, so that a run from a later frame leaves none of its own
    // in what frame 0 saves.
    if (ActOf(kMeasures, road) == Act::kLayStart && !run_state.start_held && run_state.start_measures.empty())
        KeepStartMeasures(false);
    const int shown = frame;
    cv::UnlockSceneForChange();
    // Closing waits for the windows: not while the scene is held.
    if (refused) cv::Requests().CloseMainWindow();
    if (mesh_build_flag && !refused) MeshBuildThread(nullptr);
    else if (start_meshed) cv::StartMeshBuildThread(false);
    ForceGLView();
    SetSelParamBlocks();
    cv::Requests().ShowFrame(shown);
    {
        // The panels delete nodes meanwhile.
        cv::SceneReading reading;
        for (Iterator it(NT_DAEMON | NT_OBJECT | NT_EMITTER); !it.IsDone(); it.Next())
            UpdateAnimIcon(nullptr, it.current);
    }
    ShowSimTime(elapsed_minutes_before);
}

// A frame shown moves the animated nodes: no edit of the scene. A road that
// waits for a frame being shown does not drop its own; a playback's next
// frame is dropped then, the counter left where it was.
void ShowFrame(const cv::runstate::WayRules& rules, int n) {
    cv::SceneNotEdited not_edited;
    // Its thread owns the frame counter while it plays.
    if (rules.stops_playback) StopPlayback();
    flag_framechange = true;
    std::unique_lock<std::mutex> lock(goto_lock, std::defer_lock);
    if (rules.waits_for_frame)
        cv::WaitServing([&] { return lock.try_lock(); });
    else if (!lock.try_lock())
        return;
    if (n >= 0) {
        cv::SceneChange change;
        MoveFrameTo(n);
    }
    ShowCurrentFrame();
    lock.unlock();
    flag_framechange = false;
}

}  // namespace

bool ChangeFrame(cv::runstate::Way way, int n, Creador* emitter) {
    using cv::runstate::Way;
    const cv::runstate::WayRules& rules = cv::runstate::kWays[static_cast<int>(way)];
    // What is typed lands first, at the frame it was typed at and as an edit
    // (before any scope that tells this road's own changes from edits).
    if (rules.lands_typed) cv::Host().LandTypedText();
    switch (way) {
    case Way::kShowFrame:
    case Way::kPlayback:
    case Way::kRefresh: ShowFrame(rules, n); return true;
    case Way::kStart: StartOrStopRun(true); return true;
    case Way::kStop: StartOrStopRun(false); return true;
    case Way::kReset: ResetRun(); return true;
    case Way::kNew: return ClearScene();
    case Way::kRead:
        // The scene stands where its file puts it: at no start a frame
        // change knows, its objects as the file holds them at its frame.
        run_state.start_pending = false;
        run_state.live_frame = n;
        return true;
    case Way::kSaveAtStart: PutBackForSave(); return true;
    case Way::kSavedAtStart: GiveBackAfterSave(); return true;
    case Way::kStartPutBack: PutBackPending(); return true;
    case Way::kFillEdit: return emitter && RemakeFill(*emitter);
    case Way::kWayCount: break;
    }
    return false;
}

void GoToFrame() { ChangeFrame(cv::runstate::Way::kRefresh); }

void GoToFrameNumber(int n) { ChangeFrame(cv::runstate::Way::kShowFrame, n); }

namespace {
// Whether this playback writes the frames' preview images.
std::atomic<bool> playback_images{false};
}  // namespace

int PlayThread(void*) {
    cv::SceneNotEdited not_edited;  // the frames shown are no edits
    const bool batch = (rflags & (RF_AUTO | RF_PLAY)) != 0;
    // A batch range that names its last frame plays exactly up to it: the
    // frame after it belongs to another worker, so it is neither shown nor
    // meshed, and a frame past the cache is refused, not silently left out.
    const bool range_ends = batch && play_last_frame >= 0;
    // At its loop point a looping playback goes on from frame 0: the next
    // frame it shows is 1. The counter moves there with that frame, not
    // before: a stop at the loop point leaves the counter on the frame shown,
    // never on frame 0 over the last frame's particles (a Start or a save
    // there would take them for frame 0's).
    bool from_start = false;
    while (flag_play) {
        if (range_ends && frame >= play_last_frame) {
            cv::Requests().CloseMainWindow();
            break;
        }
        // Typed while this frame shows: it lands here, not at the next.
        ChangeFrame(cv::runstate::Way::kPlayback, from_start ? 1 : frame + 1);
        from_start = false;
        if (!flag_play) break;  // stopped, or the frame was refused
        if (playback_images && PreviewImageWanted()) cv::Requests().SavePreviewImage();
        if ((!range_ends && last_output_frame > 0 && frame == last_output_frame) || frame == maxframes) {
            // A batch run ends here: going on from frame 0 would show (and
            // mesh) frames that are not its own, and never end.
            if (batch) {
                cv::Requests().CloseMainWindow();
                break;
            }
            if (!play_loop) break;
            from_start = true;
        }
    }
    flag_play = false;
    if (sim_options.image_kind == 12 && cv::SettingsHooks().close_movie) cv::SettingsHooks().close_movie();
    // The play button shows play again.
    cv::Requests().RepaintTimeline();
    playback_running = false;
    return 0;
}

void TogglePlayback() {
    if (flag_play) {
        flag_play = false;
        return;
    }
    if (sim_active || sim_running || ShownFrame() == maxframes) return;
    // Without a cache the particles stay as they are: the user is told what
    // keeps frames to play back.
    if (last_output_frame == 0 && !(rflags & (RF_AUTO | RF_PLAY)))
        CVMessage("\\YNothing cached: playback shows the animation only. Switch on an emitter's binary output "
                  "(Tools > Export Central) and run the scene to cache its frames");
    // What the nodes write at the frames shown must not take the place of
    // another's file, nor of a file being played.
    if (!(rflags & (RF_AUTO | RF_PLAY)))
        if (const std::string clash = cv::ShownFrameFileClash(frame + 1, maxframes); !clash.empty()) {
            CVMessageBox(clash.c_str(), "Corvane", kIconWarning);
            return;
        }
    JoinPlayback();
    // A batch playback writes the pictures its options ask for; the window's
    // playback does not write over the run's without asking.
    playback_images = sim_options.save_image_seq && ((rflags & (RF_AUTO | RF_PLAY)) || cv::Requests().PlaybackMayWriteImages());
    flag_play = true;
    playback_running = true;
    try {
        play_thread = std::thread(PlayThread, nullptr);
    } catch (const std::system_error&) {
        flag_play = false;
        playback_running = false;
    }
}

void JoinPlayback() {
    if (!play_thread.joinable() || play_thread.get_id() == std::this_thread::get_id()) return;
    // The frame being shown takes the scene and may ask this thread for
    // something: a change held here lets go, and its requests are answered.
    cv::WaitServing([] { return !playback_running.load(); });
    play_thread.join();
}

void StopPlayback() {
    flag_play = false;
    JoinPlayback();
}

bool GetProjectFolder(const char* path, char* out, std::size_t size) {
    if (!out || size == 0) return false;
    out[0] = '\0';
    const std::size_t n = std::strlen(scene_file);
    int seen = 0;
    std::size_t cut = 0;
    for (std::size_t i = n; i-- > 0;) {
        if (scene_file[i] != '/' && scene_file[i] != '\\') continue;
        if (++seen == 2) {
            cut = i;
            break;
        }
    }
    if (seen < 2 || !path) return false;
    cut = std::min({cut, std::strlen(path), size - 1});
    std::memcpy(out, path, cut);
    out[cut] = '\0';
    return ::access(out, F_OK) == 0;
}
