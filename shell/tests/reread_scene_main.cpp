// A fresh process that reads a scene file as a batch run reads it and writes
// it again, without running it: what the file gives a process that never saw
// the session that wrote it.
//
//   cv_reread_scene <plug-ins folder> <scene read> <scene written>
//
// Exits 0 when the scene was read whole and written; otherwise non-zero, with
// the reason on its last line.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "scene/plugin_host.h"
#include "scene/workspace.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cv_reread_scene <plug-ins folder> <scene read> <scene written>\n");
    return 2;
  }
  ::unsetenv("DISPLAY");
  flag_graphics = false;
  cv::InitEngine();
  SetPluginsFolder(argv[1]);
  if (!ScanPlugins()) {
    std::fprintf(stderr, "no plug-ins in %s\n", argv[1]);
    return 3;
  }
  // A batch run reads its scene with the simulation thread made.
  if (!cv::SimThread().Exists() && !cv::SimThread().Create()) {
    std::fprintf(stderr, "no simulation thread\n");
    return 3;
  }
  const bool read = LoadWorkspace(argv[2]);
  const std::string fault = cv::WorkspaceReadFault();
  if (!read || !fault.empty()) {
    std::fprintf(stderr, "scene not read whole: %s\n", fault.empty() ? argv[2] : fault.c_str());
    cv::SimThread().Quit();
    return 4;
  }
  UpdateOutputFlags();
  const bool written = SaveWorkspace(argv[3]);
  cv::SimThread().Quit();
  if (!written) {
    std::fprintf(stderr, "scene not written: %s\n", argv[3]);
    return 5;
  }
  return 0;
}
