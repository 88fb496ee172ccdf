// corvane: the desktop program with a display; a batch run ("-auto") runs
// headless and needs none.

#include <QApplication>

#include <csignal>
#include <cstdio>

#include "batch_road.h"
#include "desktop.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  using namespace cv::desktop;
  // A file that would pass the process's size limit is a write that fails
  // (and is reported with its path), not a signal that ends the run unsaid.
  std::signal(SIGXFSZ, SIG_IGN);
  const cv::CommandLine line = cv::ParseCommandLine(cv::JoinArguments(argc, argv).c_str());
  switch (ChooseRoad(line, DisplayAvailable())) {
    case Road::Headless:
      WireBatchRoad();
      return cv::CorvaneMain(argc, argv);
    case Road::NeedsDisplay: std::fprintf(stderr, "%s\n", kNeedsDisplayText); return 1;
    case Road::Desktop: break;
  }
  QApplication app(argc, argv);
  return RunDesktop(argc, argv);
}
