// The simulation thread: runs that write each frame's particle files, the
// clocks that land exactly on frame ends, the emission periods, particles-only
// mode, and identical files for any number of workers.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>

#include "fluid/frame_files.h"
#include "fluid/particle_files.h"
#include "host/job_fault.h"
#include "host/scene_lock.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "solidsim/sphere_body.h"
#include "sim_test_util.h"

namespace {

using simtest::Fountain;
using simtest::SimScene;

class SimThreadRun : public SimScene {};

TEST_F(SimThreadRun, AHeadlessRunWritesFrameFilesZeroToTheLastAndStopsThere) {
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    maxframes = 3;
    UpdateOutputFlags();
    ASSERT_TRUE(any_file_output);
    RunToEnd();

    EXPECT_EQ(frame, 3);
    EXPECT_EQ(last_output_frame, 3);
    EXPECT_FALSE(sim_running);
    EXPECT_EQ(cv::RunState(), 1);
    EXPECT_FALSE(sim_active);
    EXPECT_TRUE(host_.Logged("Simulation started"));
    EXPECT_TRUE(host_.Logged("Simulation stopped"));
    EXPECT_EQ(tframe, 0.0f);
    EXPECT_NEAR(tuniversal, 3.0f / 30.0f, 1e-6);
    for (int n = 0; n <= 3; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "particles/drop%05d.bin", n);
        SCOPED_TRACE(name);
        ASSERT_TRUE(Exists(name));
        Fluido read(nullptr);
        ASSERT_TRUE(read.LoadBinOrval(File(name).c_str()));
        // Frame 0 is written before anything was emitted.
        EXPECT_EQ(read.count, n == 0 ? 0 : 125);
    }
    EXPECT_FALSE(Exists("particles/drop00004.bin"));
    // The last frame's file holds the particles as they stand at the end.
    EXPECT_EQ(fluid_test::ReadFileBytes(File("particles/drop00003.bin")), cv::BuildBinOrval(*e->fluid));
}

// What the run does at a frame's end walks the nodes (the panels' icons, the
// frame files, the backup): it holds the scene meanwhile, so that no edit
// from another thread changes or deletes a node under it.
TEST_F(SimThreadRun, FrameEndWorkHoldsTheScene) {
    struct Count {
        std::atomic<int> held{0}, loose{0};
        void Add() { (cv::SceneHeld() ? held : loose)++; }
    };
    struct Probe : simtest::Host {
        void UpdateAnimIcon(HWND, Nodo*) override { icons.Add(); }
        void ShowLog(cv::LogKind kind, const char* message, const char* line) override {
            if (std::strncmp(message, "Backup ", 7) == 0) backups.Add();
            simtest::Host::ShowLog(kind, message, line);
        }
        Count icons, backups;
    } probe;
    struct Writes : cv::SimRequests {
        void SaveFluidFile(Fluido* fluid, int message) override {
            files.Add();
            cv::SimRequests::SaveFluidFile(fluid, message);
        }
        Count files;
    } writes;
    cv::SetSimRequests(&writes);
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    std::snprintf(scene_file, sizeof scene_file, "%s", File("drop.cvn").c_str());
    sim_options.backup_on = true;
    sim_options.backup_mode = 2;
    sim_options.backup_every = 1;
    maxframes = 2;
    UpdateOutputFlags();
    RunToEnd();

    EXPECT_GT(probe.icons.held, 0);
    EXPECT_GT(writes.files.held, 0);
    EXPECT_GT(probe.backups.held, 0);
    EXPECT_EQ(probe.icons.loose, 0);
    EXPECT_EQ(writes.files.loose, 0);
    EXPECT_EQ(probe.backups.loose, 0);
}

TEST_F(SimThreadRun, WritersAddTheFileFrameOffsetToEveryNumber) {
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    e->fluid->out_ascii = true;
    e->fluid->out_lw_points = true;
    e->fluid->out_lw_first_only = true;
    e->fluid->file_frame_offset = 10;
    maxframes = 2;
    UpdateOutputFlags();
    RunToEnd();
    for (const char* name : {"drop00010.bin", "drop00011.bin", "drop00012.bin", "drop00010.asc", "drop00012.asc",
                             "drop010.lwo"})
        EXPECT_TRUE(Exists(std::string("particles/") + name)) << name;
    EXPECT_FALSE(Exists("particles/drop00000.bin"));
    // Lightwave points only for frame 0 when first-frame-only is set.
    EXPECT_FALSE(Exists("particles/drop011.lwo"));
}

TEST_F(SimThreadRun, MeshesAreBuiltAndWrittenAtEveryCompletedFrame) {
    Fountain* e = MakeFountain("drop");
    auto* mesh = new Malla;
    mesh->AttachToList();
    std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "skin");
    mesh->outputs[OUT_OBJ] = 1;
    mesh->AddRefNode(e, new MallaData(mesh));
    maxframes = 2;
    UpdateOutputFlags();
    RunToEnd();
    EXPECT_TRUE(Exists("meshes/skin00000.obj")) << "frame 0 is meshed as every frame";
    EXPECT_TRUE(Exists("meshes/skin00001.obj"));
    EXPECT_TRUE(Exists("meshes/skin00002.obj"));
    EXPECT_GT(fluid_test::ReadFileBytes(File("meshes/skin00002.obj")).size(), 100u);

    // Going to a frame with the mesh flag on builds and writes it again.
    std::filesystem::remove(File("meshes/skin00001.obj"));
    mesh_build_flag = true;
    frame = 1;
    GoToFrame();
    mesh_build_flag = false;
    EXPECT_TRUE(Exists("meshes/skin00001.obj"));
}

// The ranges a run measures reach what reads them after the step: each
// frame's particle file header holds the extremes of the particles it
// holds, and a mesh coloured by pressure over the automatic range shows
// the pressures apart.
TEST_F(SimThreadRun, FrameFilesAndMeshesSeeTheMeasuredPressureAndTemperatureRanges) {
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    auto* mesh = new Malla;
    mesh->AttachToList();
    mesh->uvw_mapping = 3;
    mesh->AddRefNode(e, new MallaData(mesh));
    maxframes = 2;
    UpdateOutputFlags();
    RunToEnd();
    for (int n = 1; n <= 2; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "particles/drop%05d.bin", n);
        SCOPED_TRACE(name);
        Fluido read(nullptr);
        ASSERT_TRUE(read.LoadBinOrval(File(name).c_str()));
        ASSERT_EQ(read.count, 125);
        const PressureTemperatureBounds held = read.MeasurePressureAndTemperature();
        EXPECT_EQ(read.pressure_min, held.pressure_min);
        EXPECT_EQ(read.pressure_max, held.pressure_max);
        EXPECT_EQ(read.temp_min, held.temp_min);
        EXPECT_EQ(read.temp_max, held.temp_max);
        EXPECT_LT(held.pressure_min, held.pressure_max) << "a liquid block under its own pressure";
    }
    std::lock_guard<std::mutex> hold(mesh->display_lock);
    ASSERT_GT(mesh->display_nv, 0);
    ASSERT_NE(mesh->display_uvw, nullptr);
    float lowest = 1.0f, highest = 0.0f;
    for (int v = 0; v < mesh->display_nv; ++v) {
        lowest = std::min(lowest, mesh->display_uvw[v].x);
        highest = std::max(highest, mesh->display_uvw[v].x);
    }
    EXPECT_GT(highest - lowest, 0.1f) << "more than one colour along the pressure ramp";
}

TEST_F(SimThreadRun, AStartAtOrBeyondTheLastFrameDoesNothing) {
    MakeFountain("drop");
    for (int last : {0, 4}) {
        maxframes = last;
        frame = 4 * (last != 0);
        SimControlCommand(kStartStopButton);
        EXPECT_FALSE(sim_running) << last;
        EXPECT_EQ(cv::RunState(), 0) << last;
    }
}

// Frame 2's file cannot be put in place (a folder holds its name). The
// writer finds that while the run steps on; the run still stops on it with
// one message naming the file, every file written before it is whole, and
// the batch fault names the frame.
TEST_F(SimThreadRun, AFrameFileTheWriterCannotPutInPlaceStopsTheRunWithOneMessage) {
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    e->fluid->out_ascii = true;
    maxframes = 8;
    UpdateOutputFlags();
    std::filesystem::create_directories(File("particles/drop00002.bin"));
    cv::ClearJobFault();
    RunToEnd();

    const std::string blocked = File("particles/drop00002.bin");
    EXPECT_EQ(host_.questions, std::vector<std::string>{"File write error: " + blocked});
    EXPECT_EQ(cv::JobFault(), "Frame 2 not written: " + blocked);
    EXPECT_FALSE(sim_active);
    EXPECT_GE(frame, 2);
    EXPECT_LE(frame, 3) << "the run stops by the next frame's end";
    EXPECT_TRUE(host_.Logged("\r\nSave: " + File("particles/drop00002.asc")));
    for (int n = 0; n <= frame; ++n) {
        if (n == 2) continue;
        char name[64];
        std::snprintf(name, sizeof name, "particles/drop%05d.bin", n);
        SCOPED_TRACE(name);
        Fluido read(nullptr);
        EXPECT_TRUE(read.LoadBinOrval(File(name).c_str()));
    }
    cv::ClearJobFault();
}

// Particle files of a run, by name.
std::map<std::string, std::vector<uint8_t>> RunFiles(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = fluid_test::ReadFileBytes(entry.path().string());
    return files;
}

TEST_F(SimThreadRun, ParticleFilesAreIdenticalForOneAndFourWorkers) {
    maxframes = 3;
    std::map<std::string, std::vector<uint8_t>> runs[2];
    const int workers[2] = {1, 4};
    for (int r = 0; r < 2; ++r) {
        // A fresh emitter each time: a reset keeps the fluid's display
        // ranges, which the file header carries.
        DeleteNodos(NT_ALL);
        Fountain* e = MakeFountain("drop");
        e->side = 7;
        e->fluid->out_binary = true;
        UpdateOutputFlags();
        num_threads = workers[r];
        ResetSimulation();
        RunToEnd();
        ASSERT_EQ(frame, 3);
        runs[r] = RunFiles(File("particles"));
    }
    ASSERT_EQ(runs[0].size(), 4u);
    EXPECT_TRUE(runs[0] == runs[1]);
}

// Steps taken on this thread, with the run state of a started run.
class Stepping : public SimScene {
protected:
    void SetUp() override {
        SimScene::SetUp();
        cv::SetRunState(2);
        sim_active = true;
        run_start_time = std::time(nullptr);
    }
    // Steps until the frame counter or a limit moves on; returns the steps.
    std::vector<float> StepFrame() {
        std::vector<float> steps;
        const int start = frame;
        const float start_buzz = tbuzz;
        for (int i = 0; i < 100000; ++i) {
            const float before = tbuzz;
            SimulationStep();
            steps.push_back(tbuzz - before);
            if (frame != start || tframe == 0.0f) break;
        }
        (void)start_buzz;
        return steps;
    }
};

TEST_F(Stepping, TheFirstStepAfterAResetIsTheSmallestAndTheWorldTakesEachStepOnceItIsKnown) {
    static double world_steps[4];
    static int world_calls;
    world_calls = 0;
    cv::SimHooks().world_simulate = [](double dt) {
        if (world_calls < 4) world_steps[world_calls] = dt;
        ++world_calls;
    };
    MakeFountain("drop");
    SimulationStep();
    // 0.0001, raised to the minimum step a new scene's substeps give.
    const float first = std::max(0.0001f, inct_min);
    EXPECT_EQ(inct, first);
    ASSERT_EQ(world_calls, 1);
    EXPECT_EQ(world_steps[0], static_cast<double>(first));
    SimulationStep();
    // The world takes the step just taken, in the same step.
    ASSERT_EQ(world_calls, 2);
    EXPECT_GT(inct, first);
    EXPECT_EQ(world_steps[1], static_cast<double>(inct));
}

// The world moves for the whole of every step the clock takes, in equal
// parts no longer than its safe step (which it is asked again before each):
// stepped for the safe step alone, a small body fell in slow motion.
TEST_F(Stepping, TheWorldTakesTheWholeStepInPartsNoLongerThanItsSafeStep) {
    static std::vector<double> parts;
    static double safe;
    parts.clear();
    cv::SimHooks().world_simulate = [](double dt) { parts.push_back(dt); };
    cv::SimHooks().world_safe_step = [] { return safe; };
    MakeFountain("drop");
    const struct {
        double safe;
        size_t parts;  // into which the step is cut
    } cases[] = {{1.0, 1}, {0.01, 0}, {0.004, 0}, {0.001, 0}};
    for (const auto& c : cases) {
        safe = c.safe;
        parts.clear();
        SimulationStep();
        const float step = inct;
        double sum = 0.0;
        for (double p : parts) {
            EXPECT_LE(p, c.safe * (1.0 + 1e-6)) << "safe step " << c.safe;
            EXPECT_NEAR(p, parts[0], 1e-7) << "safe step " << c.safe;
            sum += p;
        }
        EXPECT_NEAR(sum, static_cast<double>(step), 1e-7) << "safe step " << c.safe;
        const size_t want = c.parts ? c.parts : static_cast<size_t>(std::ceil(step / c.safe - 1e-6));
        EXPECT_EQ(parts.size(), want) << "safe step " << c.safe << ", step " << step;
    }
    cv::SimHooks().world_safe_step = nullptr;
    cv::SimHooks().world_simulate = nullptr;
}

TEST_F(Stepping, ADynamicObjectTakesItsRigidBodysPoseAndLosesItsForces) {
    cv::InstallSimulationHooks();
    auto* b = new Body;
    b->AttachToList();
    b->dynamics = true;
    b->scale = Vector(2, 2, 2);
    b->cg_local = Vector(0.5f, 0, 0);
    b->rigid = new sphere_body;
    statusInfo& s = b->rigid->status[1];
    s.position = DVector(1, 2, 3);
    s.orientation = DMatrix3(0, -1, 0, 1, 0, 0, 0, 0, 1);  // x onto y
    s.velocity = DVector(3, 4, 0);
    s.angular_velocity = DVector(0, 0, 2);
    b->rigid->external_force = DVector(5, 0, 0);
    SimulationStep();
    // The scaled centre of gravity (1, 0, 0) turned onto y sits on the body's position.
    const Vector at = b->matrix.GetTranslation();
    EXPECT_NEAR(at.x, 1.0f, 1e-6);
    EXPECT_NEAR(at.y, 1.0f, 1e-6);
    EXPECT_NEAR(at.z, 3.0f, 1e-6);
    EXPECT_EQ(b->position.x, at.x);
    EXPECT_EQ(b->world.GetTranslation().y, at.y);
    EXPECT_EQ(b->velocity.y, 4.0f);
    EXPECT_EQ(b->angular_velocity.z, 2.0f);
    EXPECT_EQ(body_speed_max, 5.0f);
    EXPECT_EQ(body_speed_min, 5.0f);
    EXPECT_EQ(b->rigid->external_force.x, 0.0);
    // The angles stay continuous with the previous ones, turns apart.
    const Vector first = b->rotation;
    b->rotation.z = first.z + 720.0f;
    SimulationStep();
    EXPECT_FLOAT_EQ(b->rotation.z, first.z + 720.0f);
    cv::NodeHooks() = cv::NodeListHooks();
    cv::Meshing() = cv::MeshingHooks();
    cv::SimOptionsHooks() = cv::SimOptionHooks();
}

TEST_F(Stepping, TheStepThatReachesTheFrameEndIsCutToEndExactlyThere) {
    const std::vector<float> steps = StepFrame();
    // 0.0001 first (no shorter than the minimum step), then one maximum
    // step cut to the rest of the frame.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0], std::max(0.0001f, inct_min));
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(tframe, 0.0f);
    EXPECT_FLOAT_EQ(steps[0] + steps[1], frame_length);
    EXPECT_NEAR(tuniversal, frame_length, 1e-7);
    // Every later frame takes whole maximum steps.
    const std::vector<float> next = StepFrame();
    EXPECT_EQ(next.size(), 1u);
    EXPECT_EQ(frame, 2);
}

// The rigid world takes the steps the clock takes, the sliver too: raised
// to the minimum step, it ran a whole step ahead of the clock every frame
// whose fixed steps' float sum fell short (1% at a hundred steps a frame).
TEST_F(Stepping, AStepThatStopsLessThanOneHundredMillionthShortCompletesTheFrame) {
    static double world_time;
    world_time = 0.0;
    cv::SimHooks().world_simulate = [](double dt) { world_time += dt; };
    struct Case {
        float short_by;  // how far the step would stop before the frame end
        bool completes;
    };
    const float step = 0.01f;
    for (const Case c : {Case{0.0f, true}, Case{4e-9f, true}, Case{2e-6f, false}}) {
        SCOPED_TRACE(c.short_by);
        frame = 0;
        tbuzz = 1.0f;
        inct_min = inct_max = step;
        // One step of `step` from here ends `short_by` before the frame end.
        tframe = frame_length - step - c.short_by;
        const float start = tframe;
        SimulationStep();
        EXPECT_EQ(frame, c.completes ? 1 : 0);
        if (c.completes) {
            EXPECT_EQ(tframe, 0.0f);
            EXPECT_EQ(inct, frame_length - start);
        } else {
            EXPECT_EQ(tframe, start + step);
            // The sliver left is taken next, though below the minimum step.
            world_time = 0.0;
            SimulationStep();
            EXPECT_EQ(frame, 1);
            EXPECT_LT(inct, inct_min);
            EXPECT_NEAR(world_time, static_cast<double>(inct), 1e-12);
        }
    }
    cv::SimHooks().world_simulate = nullptr;
}

TEST_F(Stepping, StepsEndOnEveryEmissionPeriod) {
    Fountain* e = MakeFountain("drip");
    e->period = 0.01f;
    e->fluid->type = DUMBO;
    tbuzz = 0.0f;
    double stepped = 0;
    for (int i = 0; i < 40; ++i) {
        SimulationStep();
        EXPECT_LE(inct, 0.01f + 1e-7f) << i;
        stepped += inct;
        // The accumulator never passes the period.
        EXPECT_LE(e->fluid->period_accum, 0.01f + 1e-6f) << i;
    }
    EXPECT_EQ(e->emissions, 40);
    EXPECT_GT(stepped, 0.25);
}

TEST_F(Stepping, ParticlesOnlyModeStepsTheFluidsButNotTimeFramesOrFiles) {
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    UpdateOutputFlags();
    std::snprintf(scene_file, sizeof scene_file, "%s", File("scene.cvn").c_str());
    sim_options.backup_on = true;
    sim_options.backup_mode = 2;
    sim_options.backup_every = 1;
    cv::SetFullSim(false);
    int completed = 0;
    for (int i = 0; i < 400 && completed < 3; ++i) {
        const float before = tframe;
        SimulationStep();
        if (tframe < before || (tframe == 0.0f && before > 0.0f)) ++completed;
    }
    EXPECT_EQ(completed, 3);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(tuniversal, 0.0f);
    EXPECT_GT(tbuzz, 3 * frame_length - 1e-6f);
    EXPECT_EQ(e->fluid->count, 125);
    EXPECT_FALSE(Exists("particles/drop00000.bin"));
    // The standing frame 0 is a multiple of the interval at every frame end.
    EXPECT_TRUE(Exists("scene_backup_0.cvn"));
    EXPECT_TRUE(Exists("scene_backup_1.cvn"));
    EXPECT_TRUE(Exists("scene_backup_2.cvn"));
}

TEST_F(Stepping, ASwitchToParticlesOnlyWaitsForTheNextFrameStart) {
    MakeFountain("drop");
    SimulationStep();  // frame 0 has started in full mode
    cv::SetFullSim(false);
    StepFrame();
    EXPECT_EQ(frame, 1) << "the frame that had started still counts";
    StepFrame();
    EXPECT_EQ(frame, 1);
}

TEST_F(Stepping, ARunWhoseLastFrameWasSetToZeroGoesOn) {
    MakeFountain("drop");
    maxframes = 0;
    StepFrame();
    StepFrame();
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(cv::RunState(), 2);
}

TEST_F(Stepping, AStopRequestEndsTheStepWithItsBookkeeping) {
    MakeFountain("drop");
    EXPECT_FALSE(SimulationStep());
    cv::SetRunState(1);
    EXPECT_TRUE(SimulationStep());
    EXPECT_FALSE(sim_active);
    EXPECT_TRUE(host_.Logged("Simulation stopped"));
}

TEST_F(Stepping, AtTheLastFrameANotificationIntervalThatDividesItNotifiesTwice) {
    static int notes;
    notes = 0;
    cv::SimHooks().notify_end_of_run = [] { ++notes; };
    MakeFountain("drop");
    maxframes = 2;
    sim_options.notify_every = 2;
    sim_running = true;
    StepFrame();
    EXPECT_EQ(notes, 0);
    StepFrame();
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(notes, 2);
    // The simulated click of Start/Stop asked for the stop.
    EXPECT_FALSE(sim_running);
    EXPECT_EQ(cv::RunState(), 1);
}

// A frame's files are made from the particles as the frame left them, even
// though they reach the disk while the next steps move the particles.
TEST_F(Stepping, AFrameFileHoldsItsFrameWhileTheNextStepsRun) {
    Fountain* e = MakeFountain("drop");
    e->fluid->out_binary = true;
    e->fluid->out_pdc = true;
    UpdateOutputFlags();
    std::filesystem::create_directories(File("particles"));
    StepFrame();
    ASSERT_EQ(frame, 1);
    const std::vector<uint8_t> bin = cv::BuildBinOrval(*e->fluid), pdc = cv::BuildPDC(*e->fluid);
    for (int i = 0; i < 3; ++i) SimulationStep();
    ASSERT_EQ(frame, 1);
    ASSERT_NE(cv::BuildBinOrval(*e->fluid), bin) << "the particles moved on";
    cv::WaitForFrameFiles();
    EXPECT_EQ(fluid_test::ReadFileBytes(File("particles/drop00001.bin")), bin);
    EXPECT_EQ(fluid_test::ReadFileBytes(File("particles/drop00001.pdc")), pdc);
}

}  // namespace
