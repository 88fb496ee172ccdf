// Fuzz target: the fluid material file reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "fluid/fluido.h"
#include "fluid/material.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Fluido f(nullptr);
  cv::LoadMaterial(f, cv_fuzz::InputFile(data, size, ".mat").c_str(), "fuzz");
  return 0;
}
