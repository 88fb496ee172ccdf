// Fuzz target: the Lightwave surface file a mesh takes its surface from.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "meshing/malla.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Malla m;
  std::snprintf(m.surface_path, sizeof m.surface_path, "%s", cv_fuzz::InputFile(data, size, ".srf").c_str());
  m.LoadSurface();
  return 0;
}
