// Throughput of the two ways files are written: particle records through the
// buffered writer, and scene fields one by one through the current chunk file.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"

namespace {

// Named after the process, so that two runs at once do not share a file.
std::string BenchPath(const char* name) {
  return std::string(P_tmpdir) + "/corvane-chunkfile-bench-" + std::to_string(::getpid()) + "-" + name;
}

// 10000 particle records of 98 bytes each, one Write per record, through a
// buffer of the size given (0: unbuffered).
void BM_BufferedParticleWrite(benchmark::State& state) {
  const std::string path = BenchPath("particles.bin");
  const long bufsize = static_cast<long>(state.range(0));
  std::vector<unsigned char> record(98, 0x5A);
  constexpr int kRecords = 10000;
  for (auto _ : state) {
    COutFileBuffer out;
    out.Open(path.c_str(), bufsize);
    for (int i = 0; i < kRecords; ++i) out.Write(record.data(), static_cast<int>(record.size()));
    out.Close();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * static_cast<long>(record.size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_BufferedParticleWrite)->Arg(0)->Arg(4096)->Arg(20 << 20);

void BM_BufferedParticleRead(benchmark::State& state) {
  const std::string path = BenchPath("particles-in.bin");
  std::vector<unsigned char> record(98, 0x5A);
  constexpr int kRecords = 10000;
  {
    COutFileBuffer out;
    out.Open(path.c_str(), 1 << 20);
    for (int i = 0; i < kRecords; ++i) out.Write(record.data(), static_cast<int>(record.size()));
    out.Close();
  }
  const long bufsize = static_cast<long>(state.range(0));
  for (auto _ : state) {
    CInFileBuffer in;
    in.Open(path.c_str(), bufsize);
    for (int i = 0; i < kRecords; ++i) in.Read(record.data(), static_cast<int>(record.size()));
    in.Close();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * static_cast<long>(record.size()));
  std::remove(path.c_str());
}
BENCHMARK(BM_BufferedParticleRead)->Arg(0)->Arg(4096)->Arg(20 << 20);

// A fluid record's particles as the scene file stores them: 18 fields each,
// one call per field, then read back after FindChunk.
void BM_SceneFieldsRoundTrip(benchmark::State& state) {
  const std::string path = BenchPath("scene.cvn");
  constexpr int kParticles = 5000;
  for (auto _ : state) {
    Open(path.c_str(), "wb");
    WriteChunk(0xFABADAAE);
    for (int i = 0; i < kParticles; ++i) {
      for (int f = 0; f < 17; ++f) cv::PutF32(static_cast<float>(f));
      cv::PutI32(i);
    }
    Close();
    Open(path.c_str(), "rb");
    FindChunk(0xFABADAAE);
    float v = 0;
    std::int32_t id = 0;
    for (int i = 0; i < kParticles; ++i) {
      for (int f = 0; f < 17; ++f) cv::GetF32(v);
      cv::GetI32(id);
    }
    benchmark::DoNotOptimize(id);
    Close();
  }
  state.SetItemsProcessed(state.iterations() * kParticles * 18 * 2);
  std::remove(path.c_str());
}
BENCHMARK(BM_SceneFieldsRoundTrip);

}  // namespace
