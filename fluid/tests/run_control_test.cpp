// Run control: stop and resume, reset, going to a cached frame, playback,
// the project folder, and the options that steer a run (steps, backups).

#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "fluid/particle_files.h"
#include "fluid/run_state.h"
#include "fluid/sim_settings.h"
#include "scene/view_settings.h"
#include "objects/body.h"
#include "meshing/malla.h"
#include "host/scene_lock.h"
#include "objects/rigid_world.h"
#include "solidsim/sphere_body.h"
#include "solidsim/simulation_world.h"
#include "sim_test_util.h"

namespace {

using simtest::Fountain;
using simtest::SimScene;

// Clicks Stop from inside the run when a chosen frame is shown, so that the
// stop falls on a known step.
class StopAtFrame : public cv::SimRequests {
public:
    void ShowFrame(int n) override {
        if (n == stop_at) SimControlCommand(kStartStopButton);
    }
    int stop_at = -1;
};

class RunControl : public SimScene {
protected:
    void TearDown() override {
        flag_play = false;
        JoinPlayback();
        SimScene::TearDown();
    }
};

TEST_F(RunControl, AStoppedRunResumesWhereItStoppedAndAResetStartsOver) {
    Fountain* e = MakeFountain("drop");
    maxframes = 6;
    StopAtFrame requests;
    cv::SetSimRequests(&requests);
    requests.stop_at = 2;
    RunToEnd();
    EXPECT_EQ(frame, 2);
    EXPECT_FALSE(sim_running);
    EXPECT_TRUE(host_.Logged("Stopping process...please wait (time 0h0m)"));
    const float buzz = tbuzz;
    EXPECT_EQ(e->emissions > 0, true);

    requests.stop_at = 4;
    RunToEnd();
    EXPECT_EQ(frame, 4);
    EXPECT_GT(tbuzz, buzz);
    EXPECT_EQ(e->fluid->count, 125) << "the particles were not poured again";

    ResetSimulation();
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(tbuzz, 0.0f);
    EXPECT_EQ(tuniversal, 0.0f);
    EXPECT_EQ(inct, 0.0f);
    EXPECT_EQ(e->fluid->count, 0);
    EXPECT_TRUE(cv::SimThread().Exists());

    requests.stop_at = -1;
    RunToEnd();
    EXPECT_EQ(frame, 6);
    EXPECT_EQ(e->fluid->count, 125);
}

TEST_F(RunControl, AResetPutsObjectsBackWhereTheyStartedAndTheirRigidBodiesWithThem) {
    struct Case {
        uint8_t source;
        bool dynamic;
        bool restored;
    };
    // The program's own wiring of the reset.
    cv::InstallSimulationHooks();
    for (const Case c : {Case{OS_FILE, false, true}, Case{OS_NONE, true, true}, Case{OS_NONE, false, false}}) {
        SCOPED_TRACE(static_cast<int>(c.source) * 10 + c.dynamic);
        auto* b = new Body;
        b->AttachToList();
        b->source = c.source;
        b->dynamics = c.dynamic;
        b->rigid = c.dynamic ? new sphere_body : nullptr;
        b->position = Vector(1, 2, 3);
        b->SaveInitialState();
        b->position = Vector(9, 9, 9);
        if (b->rigid) {
            // Where the last run left it: moving, asleep, pushed.
            b->rigid->status[1].position = DVector(9, 9, 9);
            b->rigid->status[1].velocity = DVector(0, -3, 0);
            b->rigid->ApplyExternalForce(DVector(0, -10, 0));
            b->rigid->DeActivate();
        }
        ResetSimulation();
        EXPECT_EQ(b->position.x, c.restored ? 1.0f : 9.0f);
        if (b->rigid) {
            const statusInfo& s = b->rigid->status[1];
            EXPECT_EQ(s.position, DVector(b->cg));
            EXPECT_EQ(s.velocity, DVector());
            EXPECT_EQ(b->rigid->GetExternalForces(), DVector());
            EXPECT_TRUE(b->rigid->IsActive());
        }
        DeleteNodos(NT_OBJECT);
    }
    cv::NodeHooks() = cv::NodeListHooks();
    cv::Meshing() = cv::MeshingHooks();
    cv::SimOptionsHooks() = cv::SimOptionHooks();
}

TEST_F(RunControl, ResetAndPlaybackAreRefusedWhileARunIsOn) {
    Fountain* e = MakeFountain("drop");
    e->fluid->CreaParticula(Vector(), Vector());
    sim_running = true;
    SimControlCommand(kResetButton);
    EXPECT_EQ(e->fluid->count, 1);
    sim_running = false;
    host_.answer = kAnswerNo;  // "All the data will be reset. Are you sure?" No
    SimControlCommand(kResetButton);
    EXPECT_EQ(e->fluid->count, 1);
    host_.answer = kAnswerYes;
    SimControlCommand(kResetButton);
    EXPECT_EQ(e->fluid->count, 0);
}

TEST_F(RunControl, RestartingBelowTheCachedFramesAsksBeforeOverwritingThemUnlessParticlesOnly) {
    MakeFountain("drop");
    last_output_frame = 5;
    frame = 2;
    maxframes = 3;
    host_.answer = kAnswerNo;
    SimControlCommand(kStartStopButton);
    ASSERT_EQ(host_.questions.size(), 1u);
    EXPECT_EQ(host_.questions[0], "The information from frame 3 on will be overwritten. Proceed?");
    EXPECT_FALSE(sim_running);
    cv::SetFullSim(false);
    SimControlCommand(kStartStopButton);
    EXPECT_EQ(host_.questions.size(), 1u);
    EXPECT_TRUE(sim_running);
    SimControlCommand(kStartStopButton);  // stop again
    cv::SimThread().WaitUntilParked();
}

// Positions and ids of a fluid's particles, in list order.
struct Snapshot {
    std::vector<float> positions;
    std::vector<int32_t> ids;
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take(const Fluido& f) {
    Snapshot s;
    for (const Particula* p = f.First(); p; p = p->next) {
        s.positions.insert(s.positions.end(), {p->position.x, p->position.y, p->position.z});
        s.ids.push_back(p->id);
    }
    return s;
}

// Writes the files as the headless requests do and keeps what each binary
// file was written from, by frame.
class Recorder : public cv::SimRequests {
public:
    void SaveFluidFile(Fluido* f, int message) override {
        cv::SimRequests::SaveFluidFile(f, message);
        if (message == FO_BINARY) written[frame] = Take(*f);
    }
    std::map<int, Snapshot> written;
};

class CachedRun : public RunControl {
protected:
    void SetUp() override {
        RunControl::SetUp();
        e_ = MakeFountain("drop");
        e_->fluid->out_binary = true;
        maxframes = 3;
        UpdateOutputFlags();
        cv::SetSimRequests(&recorder_);
        RunToEnd();
        cv::SetSimRequests(nullptr);
        ASSERT_EQ(last_output_frame, 3);
        ASSERT_EQ(recorder_.written.size(), 4u);
    }
    Fountain* e_ = nullptr;
    Recorder recorder_;
};

TEST_F(CachedRun, GoingToACachedFrameReloadsItsParticles) {
    for (int n : {1, 0, 2}) {
        SCOPED_TRACE(n);
        frame = n;
        GoToFrame();
        EXPECT_EQ(tuniversal, static_cast<float>(n) * frame_length);
        EXPECT_EQ(tframe, 0.0f);
        EXPECT_TRUE(Take(*e_->fluid) == recorder_.written[n]);
        EXPECT_EQ(e_->fluid->count, n == 0 ? 0 : 125);
    }
    EXPECT_FALSE(flag_framechange);
}

TEST_F(CachedRun, GoingBeyondTheCacheReloadsNothingButStillSetsTheFrame) {
    const int before = e_->fluid->count;
    // The run stood at frame 3: that frame keeps the run's own clock (the
    // steps' sum, which frame x length may miss in the last bits).
    const float run_clock = tuniversal;
    last_output_frame = 2;
    frame = 3;
    GoToFrame();
    EXPECT_EQ(e_->fluid->count, before);
    EXPECT_EQ(tuniversal, run_clock);
    EXPECT_FLOAT_EQ(tuniversal, 3 * frame_length);
}

TEST_F(CachedRun, EmittersThatReloadThemselvesAreLeftAlone) {
    e_->flags |= CAP_NO_REPLAY_RELOAD;
    const int before = e_->fluid->count;
    // A cached frame past the start (frame 0 puts the run's start back).
    frame = 1;
    GoToFrame();
    EXPECT_EQ(e_->fluid->count, before);
}

TEST_F(CachedRun, PlaybackWithoutLoopEndsAtTheLastCachedFrame) {
    frame = 0;
    play_loop = false;
    TogglePlayback();
    JoinPlayback();
    EXPECT_EQ(frame, 3);
    EXPECT_FALSE(flag_play);
    EXPECT_EQ(e_->fluid->count, 125);
}

TEST_F(CachedRun, PlaybackWithLoopWrapsToTheFirstFrame) {
    class Shown : public cv::SimRequests {
    public:
        void ShowFrame(int n) override {
            frames.push_back(n);
            if (frames.size() == 5) flag_play = false;
        }
        std::vector<int> frames;
    } requests;
    cv::SetSimRequests(&requests);
    frame = 0;
    play_loop = true;
    TogglePlayback();
    JoinPlayback();
    play_loop = false;
    EXPECT_EQ(requests.frames, (std::vector<int>{1, 2, 3, 1, 2}));
}

// A value typed and not confirmed lands at the frame it was typed at:
// every road lands it before the frame (or the run) changes, the playback's
// next frame and a reset included.
TEST_F(CachedRun, EveryRoadLandsWhatIsTypedBeforeTheFrameChanges) {
    struct Landing : simtest::Host {
        void LandTypedText() override { at.push_back(frame); }
        std::vector<int> at;
    } landing;
    struct Road {
        const char* name;
        void (*take)();
        int typed_at;
    };
    const Road roads[] = {
        {"a frame by number", [] { GoToFrameNumber(2); }, 0},
        {"playback", [] { TogglePlayback(); JoinPlayback(); }, 2},
        {"the frame shown again", [] { GoToFrame(); }, 3},
        {"reset", [] { ResetSimulation(); }, 3},
        {"new", [] { NewScene(); }, 0},
    };
    frame = 0;
    play_loop = false;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        landing.at.clear();
        road.take();
        ASSERT_FALSE(landing.at.empty());
        EXPECT_EQ(landing.at.front(), road.typed_at);
    }
}

TEST_F(CachedRun, BatchPlaybackAsksTheMainWindowToCloseAfterItsRange) {
    class Closer : public cv::SimRequests {
    public:
        void CloseMainWindow() override {
            ++closes;
            flag_play = false;  // closing the window ends the playback
        }
        int closes = 0;
    } requests;
    cv::SetSimRequests(&requests);
    rflags = RF_PLAY;
    play_last_frame = 1;
    frame = 0;
    TogglePlayback();
    JoinPlayback();
    EXPECT_EQ(requests.closes, 1);
    // It ends on its last frame: the next one is another worker's.
    EXPECT_EQ(frame, 1);
}

// Each road a frame change takes does to each fluid's particles what the
// table of the run's state says: keeps them, lays the frame's records, or
// lays (puts back) the start, the particles put in at frame 0. None empties
// them: only a reset empties what the user put in.
struct FrameRoadCase {
    const char* name;
    cv::runstate::Road road;
    bool cache;              // the run writes its particle files
    bool run;                // a run from frame 0 to the last frame first
    std::vector<int> shown;  // the frames shown after it; the road goes to the last
    bool batch = false;      // shown by a batch playback
};

class FrameRoads : public RunControl, public ::testing::WithParamInterface<FrameRoadCase> {};

TEST_P(FrameRoads, DoToTheParticlesWhatTheTableSays) {
    using namespace cv::runstate;
    const FrameRoadCase& c = GetParam();
    Fountain* e = MakeFountain("drop");
    maxframes = 3;
    e->fluid->out_binary = c.cache;
    UpdateOutputFlags();
    {
        const cv::SceneChange change;
        e->PourBlock();
    }
    const Snapshot start = Take(*e->fluid);
    Recorder recorder;
    cv::SetSimRequests(&recorder);
    if (c.run) RunToEnd();
    ASSERT_EQ(last_output_frame != 0, c.cache && c.run);
    for (std::size_t i = 0; i + 1 < c.shown.size(); ++i) GoToFrameNumber(c.shown[i]);
    const Snapshot before = Take(*e->fluid);
    const int to = c.shown.back();
    const int flags = rflags;
    if (c.batch) rflags |= RF_AUTO | RF_PLAY;
    if (to == frame)
        GoToFrame();
    else
        GoToFrameNumber(to);
    rflags = flags;
    cv::SetSimRequests(nullptr);
    const Snapshot after = Take(*e->fluid);
    ASSERT_FALSE(start.ids.empty());
    switch (ActOf(kParticles, c.road)) {
    case Act::kKeep: EXPECT_TRUE(after == before); break;
    case Act::kLayFrame:
        ASSERT_TRUE(recorder.written.count(to));
        EXPECT_TRUE(after == recorder.written[to]);
        break;
    case Act::kLayStart:
    case Act::kPutStartBack: EXPECT_TRUE(after == start); break;
    default: ADD_FAILURE() << "a frame change makes the particles anew"; break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    RunState, FrameRoads,
    ::testing::Values(FrameRoadCase{"FrameZeroAtTheStart", cv::runstate::kStartAsIs, false, false, {0}},
                      FrameRoadCase{"ALaterFrameNotCached", cv::runstate::kLaterNotCached, false, false, {2}},
                      FrameRoadCase{"FrameZeroAfterALook", cv::runstate::kStartNotCached, false, false, {2, 0}},
                      FrameRoadCase{"ALaterFrameCached", cv::runstate::kLaterCached, true, true, {1}},
                      FrameRoadCase{"FrameZeroOverACachedRun", cv::runstate::kStartCached, true, true, {0}},
                      FrameRoadCase{"FrameZeroOverARunNotCached", cv::runstate::kStartRunKept, false, true, {0}},
                      FrameRoadCase{"ABatchPlaybacksLaterFrame", cv::runstate::kPlayLater, true, true, {0, 2}, true}),
    [](const ::testing::TestParamInfo<FrameRoadCase>& info) { return std::string(info.param.name); });

TEST_F(RunControl, ANewSceneEmptiesTheSceneUnlessTheUserKeepsIt) {
    MakeFountain("drop");
    frame = 7;
    tbuzz = 1.0f;
    maxframes = 40;
    cv::SetFullSim(false);
    std::snprintf(scene_file, sizeof scene_file, "%s", "/tmp/x/scene.cvn");
    cv::RunHooks().scene_modified = [] { return true; };
    host_.answer = kAnswerNo;
    EXPECT_FALSE(NewScene());
    EXPECT_EQ(GetNumberOfNodes(NT_ALL), 1);
    EXPECT_EQ(host_.questions.back(), "All data will be removed. Continue?");
    host_.answer = kAnswerYes;
    // The background image goes with the scene.
    std::snprintf(view_settings.screen_texture, sizeof view_settings.screen_texture, "%s", "/tmp/x/sky.jpg");
    static std::string background = "kept";
    static bool views_kept_out = false;
    cv::SettingsHooks().set_screen_texture = [](const char* path) {
        background = path ? path : "none";
        views_kept_out = cv::SceneHeldForChange();
    };
    EXPECT_TRUE(NewScene());
    cv::SettingsHooks().set_screen_texture = nullptr;
    EXPECT_EQ(background, "none");
    // The views draw and pick from the options, cameras and selection reset here.
    EXPECT_TRUE(views_kept_out);
    EXPECT_FALSE(cv::SceneHeld());
    EXPECT_STREQ(view_settings.screen_texture, "");
    EXPECT_EQ(GetNumberOfNodes(NT_ALL), 0);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(tbuzz, 0.0f);
    EXPECT_EQ(maxframes, 500);
    EXPECT_TRUE(flag_fullsim);
    EXPECT_STREQ(scene_file, "");
    EXPECT_TRUE(cv::SimThread().Exists());
    EXPECT_TRUE(host_.Logged("-- New scene --"));
}

TEST(ProjectFolder, IsTheFolderAboveTheScenesProjectFolder) {
    struct Case {
        const char* scene;
        const char* expected;  // nullptr: no folder
    };
    const Case cases[] = {
        {"/tmp/proj/scene.cvn", "/tmp"},
        {"/tmp/scene.cvn", ""},
        {"scene.cvn", nullptr},
        {"a/scene.cvn", nullptr},
        {"/no/such/folder/proj/scene.cvn", "/no/such/folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scene);
        std::snprintf(scene_file, sizeof scene_file, "%s", c.scene);
        char out[256] = "junk";
        const bool exists = GetProjectFolder(scene_file, out, sizeof out);
        if (!c.expected) {
            EXPECT_FALSE(exists);
            EXPECT_STREQ(out, "");
            continue;
        }
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(exists, ::access(c.expected, F_OK) == 0);
    }
    scene_file[0] = '\0';
}

class Options : public SimScene {};

TEST_F(Options, TimeStepSettingsDeriveTheStepBounds) {
    int32_t v = 1;
    SimOptionsCallback(SO_TIME_STEP, &v, nullptr);  // Fixed, 10 substeps at 30 FPS
    EXPECT_FLOAT_EQ(inct_min, 1.0f / 300.0f);
    EXPECT_EQ(inct_min, inct_max);

    v = 25;  // fixed: the substeps divide the new frame
    SimOptionsCallback(SO_FPS, &v, nullptr);
    EXPECT_FLOAT_EQ(frame_length, 0.04f);
    EXPECT_EQ(inct_max, frame_length / 10);
    EXPECT_EQ(inct_min, inct_max);

    v = 0;
    SimOptionsCallback(SO_TIME_STEP, &v, nullptr);
    v = 25;  // adaptive: the step range divides it as a scene read does
    SimOptionsCallback(SO_FPS, &v, nullptr);
    EXPECT_EQ(inct_max, frame_length);
    EXPECT_EQ(inct_min, frame_length / 333);

    v = 0;
    SimOptionsCallback(SO_FPS, &v, nullptr);
    EXPECT_EQ(FPS, 30);

    v = 3;
    SimOptionsCallback(SO_MIN_SUBSTEPS, &v, nullptr);
    EXPECT_FLOAT_EQ(inct_max, frame_length / 3);
    EXPECT_TRUE(host_.Logged("Max time step: 0.011111 seconds"));
    v = 0;  // refused: it would divide the frame by nothing
    SimOptionsCallback(SO_MAX_SUBSTEPS, &v, nullptr);
    EXPECT_EQ(sim_options.substeps_max, 333);
}

TEST_F(Options, TimeStepModeAndEnergyThresholdReachTheRigidBodyWorld) {
    cv::InstallSimulationHooks();
    int32_t fixed = 1;
    SimOptionsCallback(SO_TIME_STEP, &fixed, nullptr);
    EXPECT_EQ(RigidWorld().adaptive_time_switch, 0);
    float energy = 0.25f;
    BodyDynamicsCallback(SO_ENERGY_THRESHOLD, &energy, nullptr);
    EXPECT_EQ(RigidWorld().MinEnergy, 0.25);
    BodyDynamicsCallback(SO_DEFAULT, nullptr, nullptr);
    EXPECT_EQ(RigidWorld().MinEnergy, static_cast<double>(0.0005f));
    SetSimDefaults();
    EXPECT_EQ(RigidWorld().adaptive_time_switch, 1);
    cv::SimOptionsHooks() = cv::SimOptionHooks();
    cv::NodeHooks() = cv::NodeListHooks();
    cv::Meshing() = cv::MeshingHooks();
}

TEST_F(Options, MoreThreadsThanProcessorsWarnsAndStillTakesEffect) {
    int32_t v = ProcessorCount() + 1;
    SimOptionsCallback(SO_NUM_THREADS, &v, nullptr);
    EXPECT_EQ(num_threads, v);
    EXPECT_TRUE(host_.Logged("Perfomance warning: more threads than available CPU"));
}

TEST_F(Options, AWorkerCountChangedDuringARunWaitsForTheNextStep) {
    MakeFountain("drop");
    sim_active = true;
    int32_t v = 3;
    SimOptionsCallback(SO_NUM_THREADS, &v, nullptr);
    EXPECT_EQ(num_threads, 1);
    cv::SetRunState(2);
    SimulationStep();
    EXPECT_EQ(num_threads, 3);
}

TEST_F(Options, BackupsCycleThroughTheirNumberOfFiles) {
    MakeFountain("drop");
    std::snprintf(scene_file, sizeof scene_file, "%s", File("shot.cvn").c_str());
    const std::string scene = scene_file;
    sim_options.backup_files = 3;
    sim_options.backup_count = 0;
    const char* expected[] = {"shot_backup_0.cvn", "shot_backup_1.cvn", "shot_backup_2.cvn", "shot_backup_0.cvn"};
    for (const char* name : expected) {
        std::filesystem::remove(File(name));
        ASSERT_TRUE(SaveBackup());
        EXPECT_TRUE(Exists(name)) << name;
        EXPECT_TRUE(host_.Logged("Backup " + File(name) + " saved"));
    }
    EXPECT_EQ(sim_options.backup_count, 4);
    EXPECT_EQ(scene, scene_file) << "a backup does not rename the scene";
}

TEST_F(Options, BackupSettingsRefuseWhatTheyCannotUse) {
    int32_t every = 0;
    for (int32_t bad : {0, -5}) {
        every = bad;
        BackupCallback(SO_BACKUP_EVERY, &every, nullptr);
        EXPECT_EQ(sim_options.backup_every, 10);
    }
    bool on = true;
    BackupCallback(SO_AUTO_BACKUP, &on, nullptr);
    EXPECT_FALSE(sim_options.backup_on);
    EXPECT_TRUE(host_.Logged("A project name must exist"));
    // A timer tick without a run writes the backup at once; during a run it
    // is left to the end of the step.
    std::snprintf(scene_file, sizeof scene_file, "%s", File("shot.cvn").c_str());
    BackupCallback(SO_AUTO_BACKUP, &on, nullptr);
    ASSERT_TRUE(sim_options.backup_on);
    sim_options.backup_count = 0;
    sim_active = true;
    BackupTimerTick();
    EXPECT_TRUE(backup_due);
    EXPECT_FALSE(Exists("shot_backup_0.cvn"));
    sim_active = false;
    backup_due = false;
    // Nor while a mesh build thread reads the scene and writes its meshes'
    // fields: the next tick saves, holding the scene.
    mesh_thread_running = true;
    BackupTimerTick();
    EXPECT_FALSE(Exists("shot_backup_0.cvn"));
    mesh_thread_running = false;
    static bool held = false;
    const auto saved_cursor = cv::SettingsHooks().busy_cursor;
    cv::SettingsHooks().busy_cursor = [](bool) { held = cv::SceneHeld(); };
    BackupTimerTick();
    cv::SettingsHooks().busy_cursor = saved_cursor;
    EXPECT_TRUE(Exists("shot_backup_0.cvn"));
    EXPECT_TRUE(held);
    EXPECT_FALSE(cv::SceneHeld());
}

TEST_F(Options, ScanFindsTheHighestCachedFrameOfEveryEmitter) {
    Fountain* a = MakeFountain("drop");
    Fountain* b = MakeFountain("spray");
    std::snprintf(b->fluid->file_prefix, sizeof b->fluid->file_prefix, "%s", "mist");
    cv::CreateProjectSubfolders();
    for (const char* name : {"drop00003.bin", "drop00012.bin", "drop00099.asc", "drops.bin", "mist00007.bin",
                             "spray00040.bin"})
        fluid_test::WriteFileText(File((std::string("particles/") + name).c_str()), "x");
    EXPECT_EQ(ScanParticleFiles(*a->fluid), 12);
    EXPECT_EQ(ScanParticleFiles(*b->fluid), 7) << "the prefix names the files, not the emitter";
    // Frames from 100000 on, six digits and more, past the prefix's 99999;
    // without it, another prefix's names ("drop1" at 3) stay five digits.
    fluid_test::WriteFileText(File("particles/drop100003.bin"), "x");
    EXPECT_EQ(ScanParticleFiles(*a->fluid), 12);
    fluid_test::WriteFileText(File("particles/drop99999.bin"), "x");
    EXPECT_EQ(ScanParticleFiles(*a->fluid), 100003);
    std::filesystem::remove(File("particles/drop100003.bin"));
    std::filesystem::remove(File("particles/drop99999.bin"));

    host_.answer = kAnswerYes;
    ScanAllParticleFiles();
    ASSERT_EQ(host_.questions.size(), 1u);
    EXPECT_EQ(host_.questions[0], "Particle files found up to frame 12. Adjust time slider?");
    EXPECT_EQ(last_output_frame, 12);

    DeleteNodos(NT_ALL);
    MakeFountain("empty");
    ScanAllParticleFiles();
    EXPECT_EQ(host_.questions.back(), "Data not found");
    scene_dir[0] = '\0';
    ScanAllParticleFiles();
    EXPECT_EQ(host_.questions.back(), "You must create a project before");
}

TEST_F(Options, OutputFlagsFollowEveryOutputSwitch) {
    Fountain* e = MakeFountain("drop");
    UpdateOutputFlags();
    EXPECT_FALSE(any_file_output);
    for (bool Fluido::*out : {&Fluido::out_binary, &Fluido::out_ascii, &Fluido::out_pdc, &Fluido::out_lw_points}) {
        e->fluid->*out = true;
        UpdateOutputFlags();
        EXPECT_TRUE(any_file_output);
        e->fluid->*out = false;
    }
    output_textures = true;
    UpdateOutputFlags();
    EXPECT_TRUE(any_file_output);
    output_textures = false;
}

// Each item of the run's state that a cached frame cannot give back is in
// the manual's list of what a cached frame cannot carry.
TEST(RunState, WhatACachedFrameCannotCarryIsInTheManual) {
    std::ifstream in(CV_MANUAL_RUNNING);
    std::stringstream text;
    text << in.rdbuf();
    std::string manual = text.str();
    // The manual's lines are wrapped: words apart by any white space.
    for (char& c : manual)
        if (c == '\n') c = ' ';
    std::string flat;
    for (char c : manual)
        if (c != ' ' || flat.empty() || flat.back() != ' ') flat += c;
    ASSERT_FALSE(flat.empty());
    for (const cv::runstate::Item& item : cv::runstate::kItems) {
        if (item.cannot_carry) {
            EXPECT_NE(flat.find(item.cannot_carry), std::string::npos) << item.name;
        }
    }
}

}  // namespace
