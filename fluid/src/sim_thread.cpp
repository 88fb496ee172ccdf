// The simulation thread and the stages of one time step.

#include "fluid/sim_thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cvmath/random.h"
#include "cvmath/noise.h"
#include "fluid/fluid_driver.h"
#include "fluid/frame_files.h"
#include "fluid/particle_files.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/step_timers.h"
#include "meshing/malla.h"
#include "fluid/sim_globals.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"

namespace cv {

// ---- requests to other threads, headless: done inline ----

SimRequests::~SimRequests() = default;
void SimRequests::SaveFluidFile(Fluido* fluid, int message) {
    if (fluid) WriteFluidFrameFile(*fluid, message);
}
void SimRequests::SavePreviewImage() {}
bool SimRequests::PlaybackMayWriteImages() { return true; }
void SimRequests::ClickStartStop() { SimControlCommand(kStartStopButton); }
void SimRequests::CloseMainWindow() {}
void SimRequests::PostProgress(int) {}
void SimRequests::ShowFrame(int) {}
void SimRequests::RepaintTimeline() {}
void SimRequests::InvalidateViewports(bool) {}
bool SimRequests::ViewportsDraw() const { return false; }

namespace {
SimRequests headless_requests;
std::atomic<SimRequests*> current_requests{&headless_requests};
}  // namespace

SimRequests& Requests() { return *current_requests.load(); }

SimRequests* SetSimRequests(SimRequests* requests) {
    return current_requests.exchange(requests ? requests : &headless_requests);
}

void WriteFluidFrameFile(Fluido& f, int message) {
    const bool lightwave = message == FO_LIGHTWAVE_POINTS;
    const char* ext = lightwave ? ".lwo" : message == FO_BINARY ? ".bin" : message == FO_ASCII ? ".asc" : ".pdc";
    FrameFile file;
    file.path = ParticleFilePath(f, scene_dir, frame, ext, true);
    file.frame = frame;
    switch (message) {
    case FO_LIGHTWAVE_POINTS:
        file.kind = FrameFile::Kind::LightwavePoints;
        if (!BuildLWOForSave(f, file.bytes, file.note)) {
            ReportFrameWriteFailure(frame, file.path.c_str());
            return;
        }
        break;
    case FO_BINARY: file.bytes = BuildBinOrval(f, SpareFrameBuffer()); break;
    case FO_ASCII: file.bytes = BuildAscii(f); break;
    case FO_PDC: file.bytes = BuildPDC(f); break;
    default: return;
    }
    QueueFrameFile(std::move(file));
    if (message == FO_BINARY && f.emitter) {
        std::string base = ParticleFilePath(f, scene_dir, frame, "", true);
        f.emitter->SaveCache(base.data());
    }
}

SimThreadHooks& SimHooks() {
    static SimThreadHooks hooks;
    return hooks;
}

bool ObjectAnimated(const Body& b) {
    // A scene-data object follows its file only while its animation is
    // locked; unlocked, it keeps the user's moves or its rigid body's pose.
    if (b.TransformLocked() && b.sd_path_count > 0) return true;
    for (const ANIFloat* a : b.ani)
        if (a && (a->envelope || a->HasExpression())) return true;
    return false;
}

uint8_t RunState() { return std::atomic_ref<uint8_t>(sim_state).load(); }
void SetRunState(uint8_t state) { std::atomic_ref<uint8_t>(sim_state).store(state); }
bool FullSimRequested() { return std::atomic_ref<bool>(flag_fullsim).load(); }
void SetFullSim(bool full) { std::atomic_ref<bool>(flag_fullsim).store(full); }

namespace {
// -1 when no change waits.
std::atomic<int> pending_workers{-1};

void ApplyWorkerCount(int n) {
    num_threads = n;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
        if (Fluido* f = static_cast<Creador*>(it.current)->fluid) f->FreeNeighborsPool();
}
}  // namespace

void RequestWorkerCount(int n) {
    if (sim_active)
        pending_workers = n;
    else
        ApplyWorkerCount(n);
}

}  // namespace cv

namespace {

template <class Visit>
void ForEachBody(Visit&& visit) {
    for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) visit(static_cast<Body*>(it.current));
}

template <class Visit>
void ForEachEmitter(Visit&& visit) {
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
        Creador* e = static_cast<Creador*>(it.current);
        if (e->fluid) visit(e);
    }
}

template <class Visit>
void ForEachEnabledFluid(Visit&& visit) {
    ForEachEmitter([&](Creador* e) {
        if (e->enabled) visit(*e->fluid);
    });
}

const cv::SimThreadHooks& Hooks() { return cv::SimHooks(); }

// Stage 3: the objects that move by themselves (animated or read from a
// scene-data file) take their vertex velocities for the step.
void StepObjects() {
    ForEachBody([](Body* b) {
        const bool animated = cv::ObjectAnimated(*b);
        if (b->dynamics && !animated) return;
        if (b->source == OS_SD && animated) {
            if (Hooks().interpolate_sd) Hooks().interpolate_sd(b, tframe);
        } else {
            b->CalculateVertexVelocities(true);
        }
    });
    if (tuniversal == 0.0f && Hooks().clear_wet_map)
        ForEachBody([](Body* b) {
            if (b->wet_dry) Hooks().clear_wet_map(b);
        });
}

// Set when the simulation thread is woken for a run, taken by its first step.
std::atomic<bool> run_starting{true};
// The same for the fluids, taken by a run's first step whatever it moves
// (a Particles-only run too).
std::atomic<bool> fluids_starting{true};

// A fluid of type 5 or 7 has no pressure law: no pass measures its
// particles' pressure, nor, without a grid, their neighbour counts and
// normals. A particle file read into its emitter, or its type changed on the
// fluid page, leaves there what another fluid's passes measured; the scene
// file keeps none of it, and the other fluids' pressure terms and the
// daemons read it. A run, from wherever it goes on, finds them cleared, as a
// run of the scene read from its file does. A fluid whose emitter loads its
// particles itself keeps what its files give them: the scene reads them back
// from those files.
void ClearUnmeasuredFields(Fluido& f) {
    if (f.type != DUMBO && f.type != ELASTICS) return;
    if (f.emitter && (f.emitter->flags & (CAP_NO_FRAME_RELOAD | CAP_NO_REPLAY_RELOAD))) return;
    for (Particula* p = f.First(); p; p = p->next) {
        p->pressure = 0.0f;
        p->nc = 0;
        p->normal = Vector();
    }
}

// Every dynamic object takes its rigid body's pose and velocities.
void TakeRigidPoses() {
    body_speed_max = 0.0f;
    body_speed_min = 1000000.0f;
    ForEachBody([](Body* b) {
        if (!b->rigid || !b->dynamics) return;
        if (Hooks().take_rigid_pose) {
            const float speed = Hooks().take_rigid_pose(b);
            body_speed_max = std::max(body_speed_max, speed);
            body_speed_min = std::min(body_speed_min, speed);
        }
        if (!cv::ObjectAnimated(*b)) {
            b->UpdateGlobalVertices();
            b->CalculateRigidVelocities();
        }
    });
}

// The rigid-body world takes the step the fluids just took, once its length
// is known, so that the bodies' poses written with a frame are those of the
// frame's end (the first frame included), and a run stopped and saved leaves
// no step of the world pending. The forces it moves the bodies by are the
// ones the fluids gave them in this step and those of their daemons, which
// act on the poses at the step's start. The world's step is the fluids',
// taken whole in as many equal sub-steps as the world's safe step asks for:
// a small or fast body stepped for its safe step alone lost the rest of
// every step and moved in slow motion, and so did every body beside it,
// while the clock and the cache went on. Nor is it raised to the minimum
// step: the step that ends a frame is cut to what the frame has left, and
// at a hundred fixed steps a frame the clock's float sum leaves a sliver
// there, which raised to a whole step ran the world 1% ahead of the clock.
void StepWorld() {
    // Locked bodies their keys move, met at the speed the keys move them at
    // over this step (from the clock's time, not yet advanced), and moved
    // along as the world steps: what they carry is where they are at the
    // step's end, and so is what the frame's files show of them.
    static std::vector<KeyedMotion> keyed;
    keyed.clear();
    ForEachBody([](Body* b) {
        if (b->rigid && b->dynamics) b->ApplyDaemons();
        KeyedMotion motion;
        if (StartKeyedMotion(b, tuniversal, inct, &motion, tframe)) keyed.push_back(motion);
    });
    const float end = tuniversal + inct;
    double left = std::max(static_cast<double>(inct), 0.0), taken_all = 0.0;
    while (Hooks().world_simulate && left > 0.0) {
        double sub = left;
        if (Hooks().world_safe_step) {
            const double safe = Hooks().world_safe_step();
            // Equal parts, so that no sliver is left for a last sub-step.
            if (safe > 0.0 && safe < left) sub = left / std::ceil(left / safe * (1.0 - 1e-9));
        }
        const float taken = static_cast<float>(sub);
        Hooks().world_simulate(taken);
        left = sub == left ? 0.0 : left - taken;
        taken_all += taken;
        const float now = left > 0.0 ? static_cast<float>(tuniversal + taken_all) : end;
        for (const KeyedMotion& m : keyed) PlaceAtKeys(m, now);
    }
    TakeRigidPoses();
    ForEachBody([](Body* b) {
        if (b->rigid && b->dynamics && Hooks().clear_rigid_forces) Hooks().clear_rigid_forces(b);
    });
}

// Items 7 to 10 of the frame boundary; frame 0's outputs before the first
// step of a run are the same without the texture filter.
void WriteFrameOutputs(bool filter_textures) {
    SendFrameOutputs();
    const cv::PartTimer timer(cv::StepPart::FrameFiles);
    if (filter_textures && Hooks().filter_texture) {
        cv::SceneChange change;
        ForEachBody([](Body* b) {
            if (b->enabled && b->wet_dry) Hooks().filter_texture(b);
        });
    }
    // The writers read the nodes: no edit deletes or changes one meanwhile,
    // while the views go on drawing.
    cv::SceneReading reading;
    if (output_textures && Hooks().save_texture)
        ForEachBody([](Body* b) {
            if (!b->enabled || !b->wet_dry) return;
            char number[16];
            std::snprintf(number, sizeof number, "%05d", frame);
            const std::string base =
                std::string(scene_dir) + "/images/" + cv::SafeFileComponent(b->name) + number;
            Hooks().save_texture(b, base.c_str());
        });
    if (output_dynamics && Hooks().save_dynamics) Hooks().save_dynamics();
}

// Stage 13: the step that reaches the frame end, or stops within 1e-8 of
// it, is cut to end exactly there (it may then be below the minimum step).
void TestFrameCompletion() {
    tframe += inct;
    const float left = tframe - frame_length;
    if (left >= 0.0f || (left < 0.0f && -left < 1e-8)) {
        inct = frame_length - (tframe - inct);
        tframe = frame_length;
        frame_complete = true;
    }
}

void ShowProgress(bool complete) {
    const double seconds = std::difftime(std::time(nullptr), run_start_time);
    const double minutes = elapsed_minutes_before + seconds / 60.0;
    SetElapsedMinutes(minutes);
    ShowSimTime(minutes);
    cv::Requests().PostProgress(static_cast<int>(tframe / frame_length * 100.0f));
    if (follow_selection) CenterSelected();
    if (flag_graphics) {
        // A frame in the middle of its steps repaints only the active view
        // (which the user interface skips when it is hidden).
        if (complete)
            cv::Requests().InvalidateViewports(true);
        else if (!display_at_frames)
            cv::Requests().InvalidateViewports(false);
        // Lets the viewport threads draw what the step moved.
        if (cv::Requests().ViewportsDraw()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else if (complete && display_info != 0) {
        cv::Requests().InvalidateViewports(false);
    }
}

// Whether this run has told of a file it could not write: it tells once.
bool write_failure_told = false;

// A file of the frame could not be written: the run stops with one message
// naming it (a folder gone or a full disk would fail every frame after).
void StopOnWriteFailure() {
    {
        // The writer's failures join those of this thread's own writers.
        cv::FrameWriting writing;
        cv::ReportFrameFiles(false);
    }
    // A stop under way tells it once the run's files are all in.
    if (!sim_running.load() || cv::RunState() != 2) return;
    const std::string failed = cv::TakeFrameWriteFailure();
    if (failed.empty()) return;
    StopRunBeforeNextStep();
    write_failure_told = true;
    CVMessageBox(("File write error: " + failed).c_str(), "Corvane", kIconWarning);
}

// Stage 21: a completed frame.
void FrameBoundary(bool full) {
    const SimulationOptions& o = sim_options;
    if (o.backup_on && o.backup_mode == 2 && o.backup_every > 0 && ShownFrame() % o.backup_every == 0)
        backup_due = true;
    tframe = 0.0f;
    frame_complete = false;
    if (!full) return;
    // The frame this step completed, as the counters said under the lock
    // (the windows move them too, under it).
    int completed;
    {
        // The windows read the counters while they move.
        cv::SceneChange change;
        MoveFrameTo(frame + 1);
        completed = frame;
        if (any_file_output) SetLastOutputFrame(completed);
    }
    cv::Requests().ShowFrame(completed);
    UpdateTitle();
    cv::Requests().RepaintTimeline();
    {
        cv::FrameWriting writing;
        // One frame's files in flight at most: the last frame's are in place
        // before this frame's are made.
        cv::ReportFrameFiles(true);
        WriteFrameOutputs(true);
        const cv::PartTimer timer(cv::StepPart::MeshWrite);
        cv::SceneReading reading;
        cv::WriteMeshFrames();
    }
    StopOnWriteFailure();
    if (sd_scene_open && Hooks().sd_read_frame) {
        cv::SceneChange change;
        Hooks().sd_read_frame();
    }
    if (o.notify_every > 0 && completed % o.notify_every == 0 && Hooks().notify_end_of_run)
        Hooks().notify_end_of_run();
    if (maxframes != 0 && completed >= maxframes) {
        StopRunBeforeNextStep();
        if (Hooks().notify_end_of_run) Hooks().notify_end_of_run();
    }
}

// Every file of the run is in place before the run counts as stopped; a
// failure the stop came too early to act on is still told.
void FinishFrameFiles() {
    {
        cv::FrameWriting writing;
        cv::ReportFrameFiles(true);
    }
    const std::string failed = cv::TakeFrameWriteFailure();
    if (!failed.empty() && !write_failure_told)
        CVMessageBox(("File write error: " + failed).c_str(), "Corvane", kIconWarning);
    write_failure_told = false;
}

// A step places what moves by itself (curves, a parent's curves, a
// scene-data file) at the step's start, and the clock then moves on: a run
// stopped would leave it a step behind the time it stops at, where neither
// the frame shown there nor the scene saved and read again puts it. It
// takes its place at the clock's time now, as the next step would place it
// first; the run's draws are left for that step. A free body's place is its
// rigid body's, which the step left where the clock is; a size (a node's or
// a parent's) is a rigid body's shape, made again at a step's start, never
// at a stop.
bool LeftToTheStep(const ANIFloat* a) {
    if (!a->owner) return false;
    for (int i = 6; i < kTransformChannels; ++i)
        if (a->owner->ani[i] == a) return true;
    if (a->owner->type != NT_OBJECT) return false;
    const Body& b = *static_cast<const Body*>(a->owner);
    if (!b.dynamics || !b.rigid || b.lock_animation) return false;
    for (int i = 0; i < kTransformChannels; ++i)
        if (b.ani[i] == a) return true;
    return false;
}

void PlaceAtTheClock() {
    cv::SceneChange change;
    if (fullsim_latched)
        ForEachBody([](Body* b) {
            if (b->source == OS_SD && cv::ObjectAnimated(*b) && Hooks().interpolate_sd)
                Hooks().interpolate_sd(b, tframe);
        });
    const unsigned draws = RandomState();
    UpdateAllANIBut(tuniversal, LeftToTheStep);
    RandomSeed(draws);
}

void StopBookkeeping() {
    FinishFrameFiles();
    PlaceAtTheClock();
    if (stop_pending_mesh) stop_pending_mesh = false;
    CVMessage("Simulation stopped");
    live_state_frame = frame;
    cv::VoxelGridStopDone();
    EnableToolsPanel(true);
    sim_active = false;
    if ((rflags & RF_AUTO) && ShownFrame() == maxframes) cv::Requests().CloseMainWindow();
}

}  // namespace

bool PreviewImageWanted() {
    if (!sim_options.save_image_seq) return false;
    if (flag_graphics) return true;
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) CVMessage("Preview images left as they are: the graphic window is off");
    return false;
}

void SendFrameOutputs() {
    cv::SimRequests& out = cv::Requests();
    // The view that draws the image takes the scene itself: not held here.
    if (PreviewImageWanted()) {
        const cv::PartTimer timer(cv::StepPart::Previews);
        out.SavePreviewImage();
    }
    const cv::PartTimer timer(cv::StepPart::FrameFiles);
    cv::SceneReading reading;
    ForEachEnabledFluid([&](Fluido& f) {
        if (f.out_lw_points && (!f.out_lw_first_only || frame == 0)) out.SaveFluidFile(&f, FO_LIGHTWAVE_POINTS);
        if (f.out_binary) out.SaveFluidFile(&f, FO_BINARY);
        if (f.out_ascii) out.SaveFluidFile(&f, FO_ASCII);
        if (f.out_pdc) out.SaveFluidFile(&f, FO_PDC);
    });
}

bool SimulationStep() {
    // A step moves what the scene file holds (bodies, clocks): no edit, from
    // whichever thread it is taken.
    cv::SceneNotEdited not_edited;
    const cv::StepTimer step_timer;
    if (const int n = cv::pending_workers.exchange(-1); n >= 0) cv::ApplyWorkerCount(n);
    // What reads and moves objects and particles keeps the viewports and the
    // panels' edits out; the frame's outputs between the two (preview images
    // draw the scene) do not.
    bool full;
    {
        cv::SceneChange change;
        if (fluids_starting.exchange(false)) ForEachEnabledFluid(ClearUnmeasuredFields);
        // 1. Frame start: the particles-only switch is latched for the frame.
        if (tframe == 0.0f) {
            // A run from frame 0 holds with its start what its first step
            // takes anew (the switch latched, what it measures of the fluids).
            if (tuniversal == 0.0f && cv::FullSimRequested()) KeepStartMeasures();
            fullsim_latched = cv::FullSimRequested();
            if (!fullsim_latched) ForEachBody([](Body* b) { b->CalculateVertexVelocities(false); });
        }
        full = fullsim_latched;
        SetStepLimit();
        if (full) {
            const cv::PartTimer timer(cv::StepPart::Objects);
            StepObjects();
            // A run's first step (from the start, or going on from where a
            // run stopped or a scene was read) finds the objects where their
            // rigid bodies are and as fast, whatever was edited or read
            // since: the fluids, the wave and the step's limit read them.
            if (run_starting.exchange(false)) TakeRigidPoses();
        }
        UpdateAllANI(tuniversal);
        // Frame 0's files carry the particles the run starts with as the
        // scene holds them: what the solver measures of each (its pressure,
        // neighbour count and neighbours' offsets) is left by whatever made
        // them (a particle file read, a settle, a frame shown) and is none of
        // the scene's, so a run of the scene read from its file starts with
        // them cleared; then the ranges of those particles.
        if (full && tuniversal == 0.0f)
            ForEachEnabledFluid([](Fluido& f) {
                for (Particula* p = f.First(); p; p = p->next) {
                    p->pressure = 0.0f;
                    p->nc = 0;
                    p->normal = Vector();
                }
                f.StorePressureAndTemperatureRanges();
            });
        // Frame 0's files are written from here: what else the run starts
        // from is held, for a run from frame 0 again.
        if (full && tuniversal == 0.0f) HoldRunStart();
    }
    if (full && tuniversal == 0.0f) {
        // Frame 0 is meshed as every frame the run completes (and as going
        // to frame 0 meshes it): built from the particles the run starts
        // with, then written with the frame's other files.
        {
            const cv::PartTimer timer(cv::StepPart::MeshBuild);
            cv::BuildMeshesAtFrame(0);
        }
        {
            cv::FrameWriting writing;
            WriteFrameOutputs(false);
            const cv::PartTimer timer(cv::StepPart::MeshWrite);
            cv::SceneReading reading;
            cv::WriteMeshFrames();
        }
        {
            cv::SceneChange change;
            ForEachEmitter([](Creador* e) { e->fluid->ResetVoxels(); });
        }
        StopOnWriteFailure();
    }
    {
        cv::SceneChange change;
        for (Iterator it(NT_ALL); !it.IsDone(); it.Next()) it.current->UpdateLink();

        ForEachEnabledFluid([](Fluido& f) { cv::FluidFirstPass(f); });
        inct = inct_limit;
        ForEachEnabledFluid([](Fluido& f) { cv::FluidSecondPass(f); });
        ForEachBody([](Body* b) { b->LimitInct(); });
        ForEachEnabledFluid([](Fluido& f) { cv::EndStepOnEmissionPeriod(f); });
        if (inct < inct_min) inct = inct_min;
        TestFrameCompletion();
        // A mesh built for the frame this step completes reads the cells' chains.
        const bool meshed = frame_complete && full;
        ForEachEnabledFluid([meshed](Fluido& f) { cv::FluidThirdPass(f, meshed); });
        if (full) {
            const cv::PartTimer timer(cv::StepPart::Objects);
            StepWorld();
        } else {
            // No world step takes the forces the step put on the bodies (a
            // wave lifting what floats on it): they are dropped with the
            // step, or the first step of the next full run would push the
            // bodies with the whole settle's forces at once.
            ForEachBody([](Body* b) {
                if (b->rigid && b->dynamics && Hooks().clear_rigid_forces) Hooks().clear_rigid_forces(b);
            });
        }
        // The meshes are built for the frame this step completes: their
        // animated parameters take their values at its time, as going to
        // that frame gives them (the next step evaluates all at its own).
        if (frame_complete && full)
            UpdateNodeTypeANI(NT_MESH, static_cast<float>(frame + 1) * frame_length);
    }

    const bool complete = frame_complete;
    if (complete && full) {
        const cv::PartTimer timer(cv::StepPart::MeshBuild);
        // The frame this step completes: its counter moves at the boundary.
        cv::BuildMeshesAtFrame(frame + 1);
    }
    {
        cv::SceneChange change;
        if (complete) {
            SetSelParamBlocks();
            for (Iterator it(NT_DAEMON | NT_OBJECT | NT_EMITTER); !it.IsDone(); it.Next())
                UpdateAnimIcon(nullptr, it.current);
        }
        ForEachEmitter([](Creador* e) { e->fluid->ResetVoxels(); });

        if (full) tuniversal += inct;
        tbuzz += inct;
        ForEachEnabledFluid([](Fluido& f) { f.period_accum += inct; });
    }
    ShowProgress(complete);

    if (complete) FrameBoundary(full);
    if (backup_due.exchange(false)) {
        cv::SceneReading reading;
        SaveBackup();
    }
    // A file the writer could not put in place stops the run as soon as it is known.
    StopOnWriteFailure();
    if (cv::RunState() != 1) return false;
    StopBookkeeping();
    return true;
}

namespace cv {

struct SimulationThread::State {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;    // resume or quit
    std::condition_variable parked;  // the thread went to rest
    bool resume = false;
    bool quit = false;
    bool is_parked = false;

    void Run() {
        // A run's steps move what the scene file holds (bodies, clocks): no edit.
        cv::SceneNotEdited not_edited;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                is_parked = true;
                parked.notify_all();
                wake.wait(lock, [this] { return resume || quit; });
                is_parked = false;
                resume = false;
                if (quit) return;
            }
            run_starting = true;
            fluids_starting = true;
            // The run's draws go on where the scene's last step left them.
            RandomSeed(run_draws.load());
            SetNoiseReseedDone(run_noise_reseeded.load());
            // Steps until a stop is seen, or the thread is asked to quit
            // (reset and new scene), which it honours between two steps.
            for (;;) {
                const bool stopped = SimulationStep();
                run_draws = RandomState();
                run_noise_reseeded = NoiseReseedDone();
                if (stopped) break;
                std::lock_guard<std::mutex> lock(mutex);
                if (quit) return;
            }
        }
    }
};

SimulationThread::SimulationThread() : state_(new State) {}

SimulationThread::~SimulationThread() {
    Quit();
    delete state_;
}

bool SimulationThread::Create() {
    Quit();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->resume = state_->quit = false;
    state_->is_parked = false;
    try {
        state_->thread = std::thread([s = state_] { s->Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void SimulationThread::Resume() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->resume = true;
    state_->wake.notify_all();
}

void SimulationThread::Quit() {
    if (!state_->thread.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->quit = true;
        state_->wake.notify_all();
    }
    {
        // The step under way may need the scene: a change held here lets go.
        cv::SceneChangePause pause;
        state_->thread.join();
    }
    // A run ended by a reset keeps the files of its last frame.
    cv::ReportFrameFiles(true);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->is_parked = false;
}

bool SimulationThread::Exists() const { return state_->thread.joinable(); }

void SimulationThread::WaitUntilParked() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    if (!state_->thread.joinable()) return;
    state_->parked.wait(lock, [this] { return state_->is_parked && !state_->resume; });
}

SimulationThread& SimThread() {
    static SimulationThread thread;
    return thread;
}

}  // namespace cv
