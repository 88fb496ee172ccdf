// Fuzz target: the DXF object reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "objects/body.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Body b;
  b.LoadDXF(cv_fuzz::InputFile(data, size, ".dxf").c_str(), "fuzz.dxf");
  return 0;
}
