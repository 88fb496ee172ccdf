// corvane: the desktop program with a display; a batch run ("-auto") runs
// headless and needs none.

#include <QApplication>

#include <cstdio>

#include "desktop.h"
#include "shell/startup.h"
#include "viewport/draw_view.h"
#include "viewport/preview.h"

int main(int argc, char** argv) {
  using namespace cv::desktop;
  const cv::CommandLine line = cv::ParseCommandLine(cv::JoinArguments(argc, argv).c_str());
  switch (ChooseRoad(line, DisplayAvailable())) {
    case Road::Headless:
      // Preview images are drawn offscreen, with no display.
      cv::viewport::InstallDrawHooks();
      cv::StartupUi().save_batch_preview = cv::viewport::SaveBatchPreviewImage;
      cv::StartupUi().finish_batch_preview = cv::viewport::FinishBatchPreview;
      return cv::CorvaneMain(argc, argv);
    case Road::NeedsDisplay: std::fprintf(stderr, "%s\n", kNeedsDisplayText); return 1;
    case Road::Desktop: break;
  }
  QApplication app(argc, argv);
  return RunDesktop(argc, argv);
}
