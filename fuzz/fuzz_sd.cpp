// Fuzz target: the scene-data (SD) file reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "objects/scene_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  if (SD_Import(cv_fuzz::InputFile(data, size, ".sd").c_str())) SD_Close();
  return 0;
}
