// Fuzz target: the LWO object reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "objects/body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Body b;
  b.LoadLWO(cv_fuzz::InputFile(data, size, ".lwo").c_str(), "fuzz.lwo");
  return 0;
}
