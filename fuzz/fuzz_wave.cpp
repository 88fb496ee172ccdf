// Fuzz target: the WAVE sound reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "scene/soundwave.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  SoundWave s;
  s.LoadWave(cv_fuzz::InputFile(data, size, ".wav").c_str());
  return 0;
}
