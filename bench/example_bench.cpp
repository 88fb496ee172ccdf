// The bundled example (a dam break: a block of water, a tank and a pillar it
// collides with, a Gravity daemon, a mesh and particle files every frame),
// loaded by the program's own start-up and stepped by the simulation thread's
// own step, a fixed number of steps from the same state at 1, 2, 4 and all
// workers: steps, frames and particle-steps per second, the speed-up over one
// worker, each part's share of the step, and where the workers wait. The small copy the tests use and
// the full scene are written by cv_make_example into a folder of their own.
//
// A second case steps the example's water alone (the same particles, no
// objects, daemons or outputs) with the pure solver step, for the ratio of
// the two at the same particle count and workers. A third builds the
// frame's mesh of the water again and again, the work a frame adds once.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "fluid/fluid_driver.h"
#include "fluid/fluid_pages.h"
#include "fluid/fluido.h"
#include "fluid/frame_files.h"
#include "fluid/particle_group.h"
#include "fluid/run_control.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_thread.h"
#include "fluid/step_timers.h"
#include "host/host.h"
#include "host/scene_lock.h"
#include "host/scene_modified.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/plugin_host.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/command_line.h"
#include "shell/startup.h"
#include "shell/undo.h"
#include "sf2/sf2.h"
#include "sf2/surface.h"

namespace {

namespace fs = std::filesystem;

enum Scene { kSmall = 0, kFull = 1 };
// The wave surface's emitter class.
constexpr int kWaveSurfaceClass = 113;

// Logs and questions go nowhere: a benchmark has no one to ask.
class QuietHost : public cv::HostServices {
public:
    void ShowLog(cv::LogKind, const char*, const char*) override {}
    int MessageBox(const char*, const char*, int) override { return 2; }
};

fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path WorkDir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("cv_example_bench" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] { fs::remove_all(fs::temp_directory_path() /
                                        ("cv_example_bench" + std::to_string(::getpid()))); });
        return d;
    }();
    return dir;
}

// The scene as the generator writes it, made once.
std::string ScenePath(Scene which) {
    static std::map<int, std::string> made;
    if (auto it = made.find(which); it != made.end()) return it->second;
    const fs::path project = WorkDir() / (which == kSmall ? "small" : "full");
    fs::create_directories(project);
    const fs::path scene = project / "dam.cvn";
    const std::string command = (BinDir() / "cv_make_example").string() + " " + scene.string() + " " +
                                (BinDir() / "plugins").string() + (which == kSmall ? " --small" : "") +
                                " > /dev/null";
    if (std::system(command.c_str()) != 0) return made[which] = "";
    return made[which] = scene.string();
}

// The scene loaded by start-up, reset, its run started on `workers` workers
// with the simulation thread parked, so that this thread takes its steps.
// Frame outputs go to the scene's own project folder.
bool StartRun(const std::string& scene, int workers) {
    ::unsetenv("DISPLAY");
    ::setenv("XDG_CONFIG_HOME", (WorkDir() / "config").string().c_str(), 1);
    const cv::CommandLine line = cv::ParseCommandLine(scene.c_str());
    cv::ApplyCommandLine(line);
    cv::BatchWork work;
    int code = 0;
    if (!cv::StartUp(line, &work, &code)) return false;
    ResetSimulation();
    cv::SimThread().Quit();
    cv::RequestWorkerCount(workers);
    maxframes = 100000;  // a fixed number of steps, never cut short by the last frame
    SimControlCommand(kStartStopButton);
    return sim_running;
}

void EndRun() {
    // The last frame's files reach the disk outside the next case's time.
    cv::WaitForFrameFiles();
    sim_running = false;
    sim_active = false;
    cv::SetRunState(0);
    DeleteNodos(NT_ALL);
    FreeParticleGroups();
    FreeAllPlugins();
}

int ParticleCount() {
    int n = 0;
    for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
        if (const Fluido* f = static_cast<Creador*>(it.current)->fluid) n += f->count;
    return n;
}

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// CPU time per step of the stepping thread (the work no worker shares, plus
// the runs it takes itself) and of the whole process: on a busy machine
// these say more than the wall time.
// Also the page faults per step: memory handed back to the system and
// taken again costs the threads that touch it first.
long PageFaults() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_minflt + use.ru_majflt;
}

struct CpuClock {
    double thread = CpuSeconds(CLOCK_THREAD_CPUTIME_ID), process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    long faults = PageFaults();
    void Report(benchmark::State& state, int64_t steps) const {
        if (steps <= 0) return;
        state.counters["stepping_thread_cpu_ms"] = 1e3 * (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - thread) / steps;
        state.counters["process_cpu_ms"] = 1e3 * (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process) / steps;
        state.counters["page_faults_per_step"] = static_cast<double>(PageFaults() - faults) / static_cast<double>(steps);
    }
};

// Steps per second of the single worker, per scene and case.
std::map<std::pair<int, int>, double>& SingleWorkerRate() {
    static std::map<std::pair<int, int>, double> rates;
    return rates;
}

// Each thread's part in the shared work: busy_t<k> is the share of the
// step's wall time thread k spent in runs (t0 the stepping thread, whose
// serial work comes on top; t1 and up the kept threads), wait_ms_t<k> its time
// per step with nothing to do (for the stepping thread: waiting at the ends
// of the shared work for runs other threads hold), join_us_t<k> how long
// after a job's start a kept thread took its first run of it, and
// joined_t<k> the share of the jobs it took runs of.
void ReportThreads(benchmark::State& state, const cv::StepTimes& t, int64_t jobs) {
    double shared = 0.0;
    for (int i = 0; i < static_cast<int>(cv::StepPart::kCount); ++i) shared += t.shared[i];
    const double steps = static_cast<double>(t.steps);
    for (int k = 0; k < cv::kTimedThreads; ++k) {
        if (t.thread_runs[k] == 0) continue;
        const std::string n = std::to_string(k);
        state.counters["busy_t" + n] = t.thread_busy[k] / t.total;
        const double idle = k == 0 ? shared - t.thread_busy[k] : t.total - t.thread_busy[k];
        state.counters["wait_ms_t" + n] = 1e3 * std::max(0.0, idle) / steps;
        if (k == 0) continue;
        state.counters["join_us_t" + n] = 1e6 * t.thread_join[k] / static_cast<double>(t.thread_jobs[k]);
        if (jobs > 0) state.counters["joined_t" + n] = static_cast<double>(t.thread_jobs[k]) / static_cast<double>(jobs);
    }
}

// Where the workers wait. A part's time is either shared work (runs on the
// kept threads and the stepping thread) or serial, done by the stepping
// thread while the other workers have nothing to do; during shared work a
// worker with no run left waits for the last one. Of the time all workers
// had (workers x the step's wall time): wait_<part> is the share they spent
// waiting in that part, idle_share the sum; serial_ms is the serial time
// per step (serial_ms_<part> that of one part) and wait_ms the workers'
// waiting time per step; then each thread's own figures (ReportThreads).
void ReportWaits(benchmark::State& state, const cv::StepTimes& t) {
    const double workers = static_cast<double>(state.range(1));
    if (t.total <= 0.0 || t.steps <= 0) return;
    double serial = 0.0, waiting = 0.0;
    int64_t jobs = 0;
    for (int i = 0; i < static_cast<int>(cv::StepPart::kCount); ++i) {
        jobs += t.jobs[i];
        const double alone = std::max(0.0, t.seconds[i] - t.shared[i]);
        const double wait = std::max(0.0, workers * t.seconds[i] - t.busy[i] - alone);
        serial += alone;
        waiting += wait;
        if (workers > 1.0 && t.jobs[i] > 0)
            state.counters[std::string("jobs_") + cv::StepPartName(static_cast<cv::StepPart>(i))] =
                static_cast<double>(t.jobs[i]) / static_cast<double>(t.steps);
        if (workers > 1.0 && alone > 0.0)
            state.counters[std::string("serial_ms_") + cv::StepPartName(static_cast<cv::StepPart>(i))] =
                1e3 * alone / static_cast<double>(t.steps);
        if (workers > 1.0 && wait > 0.0)
            state.counters[std::string("wait_") + cv::StepPartName(static_cast<cv::StepPart>(i))] =
                wait / (workers * t.total);
    }
    state.counters["serial_ms"] = 1e3 * serial / static_cast<double>(t.steps);
    state.counters["wait_ms"] = 1e3 * waiting / static_cast<double>(t.steps);
    state.counters["idle_share"] = waiting / (workers * t.total);
    if (workers > 1.0) state.counters["shared_jobs_per_step"] = static_cast<double>(jobs) / static_cast<double>(t.steps);
    if (workers > 1.0) ReportThreads(state, t, jobs);
}

void ReportShares(benchmark::State& state, double elapsed, int64_t steps, int particles, int key_case) {
    const cv::StepTimes& t = cv::StepTimers();
    state.counters["steps_per_s"] = static_cast<double>(steps) / elapsed;
    state.counters["step_ms"] = 1e3 * elapsed / static_cast<double>(std::max<int64_t>(1, steps));
    state.counters["particle_steps_per_s"] = static_cast<double>(steps) * particles / elapsed;
    state.counters["particles"] = particles;
    for (int i = 0; i < static_cast<int>(cv::StepPart::kCount); ++i)
        if (t.seconds[i] > 0.0 && t.total > 0.0)
            state.counters[std::string("share_") + cv::StepPartName(static_cast<cv::StepPart>(i))] =
                t.seconds[i] / t.total;
    ReportWaits(state, t);
    const auto key = std::make_pair(static_cast<int>(state.range(0)), key_case);
    const double rate = static_cast<double>(steps) / elapsed;
    if (state.range(1) == 1)
        SingleWorkerRate()[key] = rate;
    else if (SingleWorkerRate().count(key))
        state.counters["speedup"] = rate / SingleWorkerRate()[key];
}

// The first steps (the water made, the pools' first blocks) are not timed.
constexpr int kWarmSteps = 3;

// The case's scene (range 0) started on its workers (range 1) and past its
// first steps, with the quiet host in place for the case's life.
class WarmRun {
public:
    explicit WarmRun(benchmark::State& state) : previous_(cv::SetHostServices(&host_)) {
        const std::string scene = ScenePath(static_cast<Scene>(state.range(0)));
        if (scene.empty() || !StartRun(scene, static_cast<int>(state.range(1)))) {
            state.SkipWithError("the example did not load");
            return;
        }
        for (int i = 0; i < kWarmSteps; ++i) SimulationStep();
        started_ = true;
    }
    ~WarmRun() { cv::SetHostServices(previous_); }
    WarmRun(const WarmRun&) = delete;
    WarmRun& operator=(const WarmRun&) = delete;
    bool started() const { return started_; }

private:
    QuietHost host_;
    cv::HostServices* previous_;
    bool started_ = false;
};

void BM_ExampleStep(benchmark::State& state) {
    const WarmRun run(state);
    if (!run.started()) return;
    const int particles = ParticleCount();
    const int first_frame = frame;
    cv::ResetStepTimers();
    const CpuClock cpu;
    for (auto _ : state) SimulationStep();
    const cv::StepTimes t = cv::StepTimers();
    cpu.Report(state, t.steps);
    state.counters["frames_per_s"] = (frame - first_frame) / t.total;
    ReportShares(state, t.total, t.steps, particles, 0);
    EndRun();
}

// The example's water after its first steps, alone in a fluid of its own,
// stepped by the pure solver step.
void BM_ExampleWaterOnly(benchmark::State& state) {
    const WarmRun run(state);
    if (!run.started()) return;
    Fluido* source = nullptr;
    for (Iterator it(NT_EMITTER); !it.IsDone() && !source; it.Next()) source = static_cast<Creador*>(it.current)->fluid;
    auto water = std::make_unique<Fluido>(nullptr);
    source->CopyParameters(*water);
    water->max_particles = source->count;
    for (const Particula* p = source->First(); p; p = p->next) water->CreaParticula(p->position, p->velocity);
    water->voxel_needs = 3;
    water->CalculaAche();
    const int particles = water->count;
    const float saved_tbuzz = tbuzz;
    EndRun();
    num_threads = static_cast<int>(state.range(1));
    tbuzz = saved_tbuzz;
    cv::StepFluid(*water);
    cv::ResetStepTimers();
    const CpuClock cpu;
    for (auto _ : state) cv::StepFluid(*water);
    const cv::StepTimes t = cv::StepTimers();
    cpu.Report(state, t.steps);
    ReportShares(state, t.total, t.steps, particles, 1);
    water.reset();
}

// The frame's mesh of the example's water, built again and again from the
// same particles as the step that completes a frame builds it (the grid
// hashed anew where the particles are, the surface, the post-processing):
// the part of a frame's work that comes once per frame rather than once per
// step, with its own shares of serial work and waiting.
void BM_ExampleMeshBuild(benchmark::State& state) {
    const WarmRun run(state);
    if (!run.started()) return;
    cv::ResetStepTimers();
    const CpuClock cpu;
    for (auto _ : state) {
        const cv::StepTimer step;
        const cv::PartTimer part(cv::StepPart::MeshBuild);
        // Inside a step, as the run builds it: no edit of the scene, so the
        // build alone is timed.
        const cv::SceneNotEdited not_edited;
        cv::BuildMeshesAtFrame(frame + 1);
    }
    const cv::StepTimes t = cv::StepTimers();
    cpu.Report(state, t.steps);
    const int i = static_cast<int>(cv::StepPart::MeshBuild);
    const double builds = static_cast<double>(std::max<int64_t>(1, t.steps));
    state.counters["build_ms"] = 1e3 * t.total / builds;
    state.counters["serial_ms"] = 1e3 * std::max(0.0, t.seconds[i] - t.shared[i]) / builds;
    state.counters["shared_jobs_per_build"] = static_cast<double>(t.jobs[i]) / builds;
    const auto key = std::make_pair(static_cast<int>(state.range(0)), 2);
    const double rate = builds / t.total;
    if (state.range(1) == 1)
        SingleWorkerRate()[key] = rate;
    else if (SingleWorkerRate().count(key))
        state.counters["speedup"] = rate / SingleWorkerRate()[key];
    if (state.range(1) > 1) {
        int64_t jobs = 0;
        for (int k = 0; k < static_cast<int>(cv::StepPart::kCount); ++k) jobs += t.jobs[k];
        ReportThreads(state, t, jobs);
    }
    EndRun();
}

// The scene read by the program's start-up, no run started.
bool LoadScene(const std::string& scene) {
    ::unsetenv("DISPLAY");
    ::setenv("XDG_CONFIG_HOME", (WorkDir() / "config").string().c_str(), 1);
    const cv::CommandLine line = cv::ParseCommandLine(scene.c_str());
    cv::ApplyCommandLine(line);
    cv::BatchWork work;
    int code = 0;
    return cv::StartUp(line, &work, &code);
}

// One change of the scene setting `*edited` to `to`: a function of its own,
// so that callgrind counts it alone
// (--toggle-collect='*OneEditChange*': the instructions of the benchmark's
// iterations).
__attribute__((noinline)) void OneEditChange(float* edited, float to) {
    const cv::SceneChange change;
    *edited = to;
}

// One edit of the scene at the user's scale, as every value typed, every
// step of a scrub and of a manipulator drag is one: a change of what the
// scene file holds, with the modified mark's look at the scene before and
// after it. Case 0: the full example's water grown to a million particles;
// case 1: the example with a thousand objects (an imported box each), the
// edit on one of them; cases 50 and 100: the small example beside a wave
// surface of that many metres a side at its default polygon size, the edit
// on the water. Each from a scene just saved (unmarked), the costly case;
// with `marked`, the edits after the first (a scrub's, a drag's steps),
// which need no look.
void BM_OneEdit(benchmark::State& state) {
    QuietHost host;
    cv::HostServices* previous = cv::SetHostServices(&host);
    const bool objects = state.range(0) == 1;
    const int sea = state.range(0) >= 2 ? static_cast<int>(state.range(0)) : 0;
    const bool already_marked = state.range(1) == 1;
    const std::string scene = ScenePath(objects || sea ? kSmall : kFull);
    if (scene.empty() || !LoadScene(scene)) {
        cv::SetHostServices(previous);
        state.SkipWithError("the example did not load");
        return;
    }
    Creador* emitter = nullptr;
    for (Iterator it(NT_EMITTER); !it.IsDone() && !emitter; it.Next()) emitter = static_cast<Creador*>(it.current);
    float* edited = nullptr;
    if (objects) {
        const fs::path obj = WorkDir() / "crate.obj";
        std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                              "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                              "f 4 8 7\nf 4 7 3\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n";
        const cv::SceneChange change;
        while (GetNumberOfNodes(NT_OBJECT) < 1000) ImportObject(obj.c_str());
        edited = &static_cast<Body*>(selnodo)->friction;
    } else if (sea && emitter && emitter->fluid) {
        const cv::SceneChange change;
        Creador* surface = cv::CreateEmitterOfClass(kWaveSurfaceClass);
        if (surface && surface->Scale(Vector(sea, 1.0f, sea) - surface->scale)) {
            state.counters["vertices"] = SF_GetSurface()->vertexCount;
            edited = &emitter->fluid->viscosity;
        }
    } else if (emitter && emitter->fluid) {
        Fluido& water = *emitter->fluid;
        const cv::SceneChange change;
        water.max_particles = std::max(water.max_particles, 1000000);
        for (int i = water.count; i < 1000000; ++i)
            water.CreaParticula(Vector(0.01f * (i % 100), 0.01f * (i / 100 % 100), 0.01f * (i / 10000)), Vector());
        edited = &water.viscosity;
    }
    if (!edited) {
        state.SkipWithError("nothing to edit");
    } else {
        const float was = *edited;
        int64_t marked = 0;
        if (already_marked) cv::MarkSceneModified();
        for (auto _ : state) {
            if (!already_marked) cv::ClearSceneModified();
            OneEditChange(edited, *edited == was ? was + 0.125f : was);
            marked += cv::SceneModified();
        }
        state.counters["particles"] = ParticleCount();
        state.counters["objects"] = GetNumberOfNodes(NT_OBJECT);
        // Every edit was seen: 1.
        state.counters["marked"] = static_cast<double>(marked) / static_cast<double>(state.iterations());
    }
    DeleteNodos(NT_ALL);
    FreeParticleGroups();
    FreeAllPlugins();
    cv::SetHostServices(previous);
}

// One change of the links nodes hold as the windows make it (an object's
// daemon taken away on the Scene Tree), a step of the history, then undone:
// the example with a thousand objects, each holding the Gravity daemon.
void BM_OneLinkEdit(benchmark::State& state) {
    struct Recording : QuietHost {
        void UndoNodePick(ParamBlock* block, int item, const std::vector<Nodo*>& nodes,
                          const std::vector<cv::NodePick>& picks) override {
            cv::Undo().UndoNodePick(block, item, nodes, picks);
        }
    } host;
    cv::HostServices* previous = cv::SetHostServices(&host);
    const std::string scene = ScenePath(kSmall);
    if (scene.empty() || !LoadScene(scene)) {
        cv::SetHostServices(previous);
        state.SkipWithError("the example did not load");
        return;
    }
    Nodo* gravity = GetNumberOfNodes(NT_DAEMON) > 0 ? GetNode(NT_DAEMON, 0) : nullptr;
    Body* edited = nullptr;
    if (gravity) {
        const fs::path obj = WorkDir() / "crate.obj";
        std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                              "f 1 4 3\nf 1 3 2\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                              "f 4 8 7\nf 4 7 3\nf 1 5 8\nf 1 8 4\nf 2 3 7\nf 2 7 6\n";
        const cv::SceneChange change;
        while (GetNumberOfNodes(NT_OBJECT) < 1000) ImportObject(obj.c_str());
        for (Iterator it(NT_OBJECT); !it.IsDone(); it.Next()) it.current->AddRefNode(gravity);
        edited = static_cast<Body*>(selnodo);
    }
    if (!edited || edited->GetRefNodeIndex(gravity) < 0) {
        state.SkipWithError("nothing to edit");
    } else {
        cv::Undo().ClearUndo();
        for (auto _ : state) {
            {
                const cv::SceneChange change;
                const cv::LinkEdit edit;
                edited->DelRefNode(gravity);
            }
            cv::Undo().ApplyUndo(1);
            cv::Undo().ClearUndo();
        }
        state.counters["objects"] = GetNumberOfNodes(NT_OBJECT);
        state.counters["kept"] = edited->GetRefNodeIndex(gravity) >= 0;
    }
    DeleteNodos(NT_ALL);
    FreeParticleGroups();
    FreeAllPlugins();
    cv::SetHostServices(previous);
}

// What the run's state costs at a frame change and at a run's start, on the
// full example (its water as read) and with its water grown to a million
// particles, nothing cached: `what` 0 is a run's start from frame 0 (its
// clocks and each fluid's particles kept outside the project), 1 a look at
// frame 2 and back to frame 0 after such a start (the start put back, the
// particles read again), 2 the same look with no run since (nothing put
// back).
void BM_RunStateAtFrameChange(benchmark::State& state) {
    QuietHost host;
    cv::HostServices* previous = cv::SetHostServices(&host);
    const bool million = state.range(0) == 1;
    const int what = static_cast<int>(state.range(1));
    const std::string scene = ScenePath(kFull);
    if (scene.empty() || !LoadScene(scene)) {
        cv::SetHostServices(previous);
        state.SkipWithError("the example did not load");
        return;
    }
    ResetSimulation();
    for (Iterator it(NT_MESH); !it.IsDone(); it.Next()) it.current->enabled = false;
    if (million)
        for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next()) {
            Fluido* water = static_cast<Creador*>(it.current)->fluid;
            if (!water) continue;
            const cv::SceneChange change;
            water->max_particles = std::max(water->max_particles, 1000000);
            for (int i = water->count; i < 1000000; ++i)
                water->CreaParticula(Vector(0.01f * (i % 100), 0.01f * (i / 100 % 100), 0.01f * (i / 10000)), Vector());
            break;
        }
    for (auto _ : state) {
        if (what == 0) {
            const cv::SceneChange change;
            HoldRunStart();
            continue;
        }
        if (what == 1) {
            state.PauseTiming();
            {
                const cv::SceneChange change;
                HoldRunStart();
            }
            state.ResumeTiming();
        }
        GoToFrameNumber(2);
        GoToFrameNumber(0);
    }
    state.counters["particles"] = ParticleCount();
    DeleteNodos(NT_ALL);
    FreeParticleGroups();
    FreeAllPlugins();
    cv::SetHostServices(previous);
}

void Cases(benchmark::internal::Benchmark* b) {
    const int all = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int scene : {kSmall, kFull}) {
        for (int workers : {1, 2, 4}) b->Args({scene, workers});
        if (all != 1 && all != 2 && all != 4) b->Args({scene, all});
    }
    b->ArgNames({"full", "workers"})->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

// A fixed number of steps: every worker count steps the same states.
BENCHMARK(BM_ExampleStep)->Apply(Cases)->Iterations(60);
BENCHMARK(BM_ExampleWaterOnly)->Apply(Cases)->Iterations(60);
BENCHMARK(BM_ExampleMeshBuild)->Apply(Cases)->Iterations(8);
BENCHMARK(BM_OneLinkEdit)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RunStateAtFrameChange)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"million", "what"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_OneEdit)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({50, 0})
    ->Args({100, 0})
    ->Args({100, 1})
    ->ArgNames({"objects", "marked"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
