#pragma once
// A scene for the simulation thread tests: an emitter class that pours a
// block of liquid at its first emission (or one particle per emission with a
// fixed period), a host that answers questions and records log lines from any
// thread, and a fixture that leaves a fresh scene and project folder behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "file_test_util.h"
#include "fluid/fluido.h"
#include "fluid/run_control.h"
#include "fluid/sim_globals.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "fluid/particle_group.h"
#include "scene/anifloat.h"
#include "scene/creador.h"
#include "scene/descriptor.h"
#include "scene/workspace.h"
#include "host/host.h"

namespace simtest {

// First emission: a block of side^3 particles 0.09 apart; later emissions:
// one particle each when `period` is set. Every emission is counted.
class Fountain : public Creador {
public:
    void Crea() override {
        ++emissions;
        if (period == 0.0f) {
            if (fluid->count == 0 && tbuzz == 0.0f) PourBlock();
            return;
        }
        if (fluid->count < fluid->max_particles)
            fluid->CreaParticula(Vector(0.05f * static_cast<float>(fluid->count), 0, 0), Vector(0, 0, 1));
    }
    float DameTiempoMaximo() override { return period; }

    void PourBlock() {
        uint32_t state = 7;
        auto jitter = [&state] {
            state = state * 1103515245u + 12345u;
            return static_cast<float>((state >> 16) & 0x7FFF) / 32767.0f - 0.5f;
        };
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                for (int k = 0; k < side; ++k)
                    fluid->CreaParticula(Vector(0.09f * i + 0.01f * jitter(), 0.09f * j + 0.01f * jitter(),
                                                0.09f * k + 0.01f * jitter()),
                                         Vector(jitter(), jitter(), jitter()));
    }

    float period = 0.0f;
    int side = 5;
    int emissions = 0;
};

class FountainClass : public Descriptor {
public:
    FountainClass() {
        category = NT_EMITTER;
        class_id = 5151;
        std::snprintf(name, sizeof name, "%s", "Fountain");
    }
    void* Create() override { return static_cast<Nodo*>(new Fountain()); }
};

inline FountainClass& Class() {
    static FountainClass c;
    return c;
}

// Answers every question with `answer` and keeps the log, from any thread.
class Host : public cv::HostServices {
public:
    Host() { previous_ = cv::SetHostServices(this); }
    ~Host() override { cv::SetHostServices(previous_); }
    void ShowLog(cv::LogKind, const char* message, const char*) override {
        std::lock_guard<std::mutex> lock(mutex_);
        logs.emplace_back(message);
    }
    int MessageBox(const char* text, const char*, int) override {
        std::lock_guard<std::mutex> lock(mutex_);
        questions.emplace_back(text);
        return answer;
    }
    bool Logged(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& l : logs)
            if (l == text) return true;
        return false;
    }
    int answer = kAnswerYes;
    std::vector<std::string> logs;
    std::vector<std::string> questions;

private:
    mutable std::mutex mutex_;
    cv::HostServices* previous_ = nullptr;
};

class SimScene : public ::testing::Test {
protected:
    void SetUp() override {
        saved_threads_ = num_threads;
        // The hooks as the libraries wired them: a test may change them, and
        // the next test must find them wired again, not empty.
        saved_sim_hooks_ = cv::SimHooks();
        saved_run_hooks_ = cv::RunHooks();
        std::snprintf(scene_dir, sizeof scene_dir, "%s", project_.Path("").c_str());
        scene_file[0] = '\0';
        SetSimDefaults();
        sim_running = false;
        cv::SetRunState(0);
        cv::SetFullSim(true);
        fullsim_latched = true;
        rflags = 0;
        num_threads = 1;
        ResetSimulation();
    }
    void TearDown() override {
        cv::SimThread().Quit();
        cv::SimHooks() = saved_sim_hooks_;
        cv::RunHooks() = saved_run_hooks_;
        cv::SetSimRequests(nullptr);
        FreeParticleGroups();
        DeleteNodos(NT_ALL);
        RemAllANI();
        SetSimDefaults();
        sim_running = false;
        cv::SetRunState(0);
        sim_active = false;
        backup_due = false;
        any_file_output = false;
        num_threads = saved_threads_;
        scene_dir[0] = '\0';
        scene_file[0] = '\0';
    }

    static Fountain* MakeFountain(const char* name) {
        Nodo* n = CreaNodo(&Class());
        n->AttachToList();
        std::snprintf(n->name, sizeof n->name, "%s", name);
        return static_cast<Fountain*>(n);
    }

    std::string File(const std::string& relative) const { return project_.Path(relative.c_str()); }
    bool Exists(const std::string& relative) const { return std::filesystem::exists(File(relative)); }

    // Start, then wait until the thread has stopped by itself.
    void RunToEnd() {
        SimControlCommand(kStartStopButton);
        cv::SimThread().WaitUntilParked();
    }

    Host host_;
    fluid_test::ScratchDir project_{"simthread"};

private:
    int saved_threads_ = 1;
    cv::SimThreadHooks saved_sim_hooks_;
    cv::RunControlHooks saved_run_hooks_;
};

}  // namespace simtest
