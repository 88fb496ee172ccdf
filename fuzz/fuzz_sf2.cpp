// Fuzz target: the wave-surface block of a scene file.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "chunkfile/chunkfile.h"
#include "sf2/sf2.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv_fuzz::Quiet();
  SF_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  if (!Open(cv_fuzz::InputFile(data, size, ".blk").c_str(), "rb")) return 0;
  SF_Load();
  Close();
  return 0;
}
