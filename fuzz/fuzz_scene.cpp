// Fuzz target: the scene file reader, with the plug-ins' records and the
// engine's own (particles, springs, objects, meshes), wired as the program
// wires them at start-up. Each input is read into an empty scene, and the
// scene is emptied again after it, as File > New does.

#include <dlfcn.h>

#include <filesystem>

#include "fluid/run_control.h"
#include "fuzz_input.h"
#include "platform/paths.h"
#include "quiet_host.h"
#include "scene/plugin_host.h"
#include "scene/workspace.h"
#include "shell/startup.h"

namespace {

// The host unloads a plug-in when no node needs it. The fuzzer keeps the
// coverage counters of every module it saw, so an unloaded plug-in would leave
// it writing into memory that is no longer there: keep each one mapped.
void PinPlugins() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cv::DefaultPluginsFolder(), ec))
    if (entry.path().extension() == ".so") dlopen(entry.path().c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv_fuzz::Quiet();
  PinPlugins();
  cv::InitEngine();
  InitPlugins(nullptr);
  NewScene();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  LoadWorkspace(cv_fuzz::InputFile(data, size, ".cvn").c_str());
  NewScene();
  return 0;
}
