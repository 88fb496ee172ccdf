// corvane: the desktop program with a display; a batch run ("-auto") runs
// headless and needs none.

#include <QApplication>

#include <cstdio>

#include "batch_road.h"
#include "desktop.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  using namespace cv::desktop;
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
