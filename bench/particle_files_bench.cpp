// Writing and reading the binary particle file of a fluid of one million
// particles, the file every frame of a run writes and every jump to a frame
// reads back.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fluid/fluido.h"
#include "fluid/particle_files.h"
#include "fluid/sim_globals.h"
#include "host/host.h"

namespace {

constexpr int kParticles = 1000000;

// The per-file log lines would flood the output of a run.
class QuietHost : public cv::HostServices {};

std::string ScratchFile() {
    return (std::filesystem::temp_directory_path() / ("corvane_bench_" + std::to_string(::getpid()) + ".bin"))
        .string();
}

std::unique_ptr<Fluido> MillionParticles() {
    auto f = std::make_unique<Fluido>(nullptr);
    for (int k = 0; k < kParticles; ++k) {
        Particula* p = f->CreaParticula(Vector(0.01f * (k % 100), 0.01f * (k / 100 % 100), 0.01f * (k / 10000)),
                                        Vector(0.0f, -1.0f, 0.0f));
        p->age = 0.001f * (k % 1000);
    }
    return f;
}

void BM_SaveBinOrval(benchmark::State& state) {
    QuietHost quiet;
    cv::HostServices* previous = cv::SetHostServices(&quiet);
    const auto f = MillionParticles();
    const std::string path = ScratchFile();
    for (auto _ : state) {
        if (!cv::SaveBinOrval(*f, path.c_str())) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
    cv::SetHostServices(previous);
}
BENCHMARK(BM_SaveBinOrval)->Unit(benchmark::kMillisecond);

// The bytes of the same file made in memory on `range(0)` workers: the copy
// a run takes of a frame's particles before its writer puts them on disk.
void BM_BuildBinOrval(benchmark::State& state) {
    const auto f = MillionParticles();
    const int saved = num_threads;
    num_threads = static_cast<int>(state.range(0));
    // Each frame's bytes go in the memory of the last, as a run keeps it.
    std::vector<uint8_t> bytes = cv::BuildBinOrval(*f);
    for (auto _ : state) bytes = cv::BuildBinOrval(*f, std::move(bytes));
    const std::size_t size = bytes.size();
    num_threads = saved;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_BuildBinOrval)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadBinOrval(benchmark::State& state) {
    QuietHost quiet;
    cv::HostServices* previous = cv::SetHostServices(&quiet);
    const std::string path = ScratchFile();
    {
        const auto source = MillionParticles();
        cv::SaveBinOrval(*source, path.c_str());
    }
    Fluido f(nullptr);
    for (auto _ : state) {
        if (!cv::LoadBinOrval(f, path.c_str())) state.SkipWithError("read failed");
        // The caller empties the fluid before every read.
        state.PauseTiming();
        f.RemoveALLParticles();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(std::filesystem::file_size(path)));
    std::filesystem::remove(path);
    cv::SetHostServices(previous);
}
BENCHMARK(BM_LoadBinOrval)->Unit(benchmark::kMillisecond);

}  // namespace
