// Fuzz target: the scene file reader, with the plug-ins' records.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "scene/workspace.h"
#include "scene/plugin_host.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv_fuzz::Quiet();
  InitPlugins(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  LoadWorkspace(cv_fuzz::InputFile(data, size, ".cvn").c_str());
  return 0;
}
