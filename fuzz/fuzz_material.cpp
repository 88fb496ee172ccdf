// Fuzz target: the fluid material file reader.

#include "fuzz_input.h"
#include "fuzz_fluid.h"
#include "quiet_host.h"
#include "fluid/material.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Fluido& f = cv_fuzz::EmptyFluid();
  cv::LoadMaterial(f, cv_fuzz::InputFile(data, size, ".mat").c_str(), "fuzz");
  return 0;
}
