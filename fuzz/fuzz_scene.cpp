// Fuzz target: the scene file reader, with the plug-ins' records.

#include <dlfcn.h>

#include <filesystem>

#include "fuzz_input.h"
#include "platform/paths.h"
#include "quiet_host.h"
#include "scene/workspace.h"
#include "scene/plugin_host.h"

namespace {

// The host unloads a plug-in when no node needs it. The fuzzer keeps the
// coverage counters of every module it saw, so an unloaded plug-in would leave
// it writing into memory that is no longer there: keep each one mapped.
void PinPlugins() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cv::InstallationFolder() + "/plugins", ec))
    if (entry.path().extension() == ".so") dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv_fuzz::Quiet();
  PinPlugins();
  InitPlugins(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  LoadWorkspace(cv_fuzz::InputFile(data, size, ".cvn").c_str());
  return 0;
}
