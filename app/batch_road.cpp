/*
 * Points the start-up and notification hooks at the viewport's preview and snapshot functions and
 * installs its draw hooks, so it must run before anything calls through those hooks.
 */
#include "batch_road.h"

#include "fluid/notify.h"
#include "shell/startup.h"
#include "viewport/draw_view.h"
#include "viewport/preview.h"

namespace cv::desktop {

void WireBatchRoad() {
  cv::viewport::InstallDrawHooks();
  cv::StartupUi().save_batch_preview = cv::viewport::SaveBatchPreviewImage;
  cv::StartupUi().finish_batch_preview = cv::viewport::FinishBatchPreview;
  cv::NotificationHooks().write_snapshot = [](const char* path, int quality, std::vector<std::uint8_t>* jpeg) {
    return cv::viewport::WriteBatchSnapshot(path, quality, jpeg);
  };
}

}  // namespace cv::desktop
