// Fuzz target: the binary particle file reader.

#include "fuzz_input.h"
#include "fuzz_fluid.h"
#include "quiet_host.h"
#include "fluid/particle_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Fluido& f = cv_fuzz::EmptyFluid();
  cv::LoadBinOrval(f, cv_fuzz::InputFile(data, size, ".bin").c_str());
  return 0;
}
