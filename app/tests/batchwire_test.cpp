// The batch program's wiring: what a headless run ("-auto") sets of the
// engine's hook tables, through the very calls its start-up makes, and what
// the wired hooks do with no display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "batch_road.h"
#include "fluid/notify.h"
#include "hook_slots.h"
#include "shell/startup.h"

namespace {

class BatchWiring : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cv::desktop::WireBatchRoad();
    cv::InitEngine();
  }
};

TEST_F(BatchWiring, EveryHookABatchRunCallsIsSet) {
  // What only a window, or a person at it, answers; a batch run goes on
  // without it, as each table's header says. Last, the scene reader's seam
  // for node classes that live in no plug-in.
  const std::vector<std::string> window_only = {
      "PickHooksOf().change_selection",
      "ParticleGroupUi().update_list",
      "ParticleGroupUi().update_panel",
      "ParticleGroupUi().repaint",
      "ParticleGroupUi().hide_dialog",
      "RunHooks().set_run_controls",
      "RunHooks().scene_modified",
      "RunHooks().keep_or_save_changes",
      "RunHooks().clear_scene_ui",
      "SettingsHooks().show_options",
      "SettingsHooks().set_backup_timer",
      "SettingsHooks().open_movie",
      "SettingsHooks().close_movie",
      "SettingsHooks().choose_sequence",
      "SettingsHooks().notify_options_dialog",
      "SettingsHooks().busy_cursor",
      "ObjectHooks().ask_sd_animation",
      "ObjectHooks().panel_add",
      "ObjectHooks().panel_remove",
      "PanelHooks().choose_color",
      "DaemonPanelHooks().list",
      "DaemonPanelHooks().daemon_deleted",
      "EditorHooks().open",
      "EditorHooks().refresh",
      "EditorHooks().repaint",
      "EditorHooks().hide",
      "EditorHooks().clear_tree",
      "EditorHooks().redraw_item",
      "EditorHooks().record_deleted",
      "NodeHooks().node_deleted",
      "PluginHooks().daemon_page",
      "PluginHooks().emitter_page",
      "PluginHooks().tool_page",
      "PluginHooks().combos_changed",
      "Workspace().selected_of_kind",
      "Workspace().select_of_kind",
      "Workspace().scene_loaded",
      "Workspace().scene_saved",
      "MainCommandHooksOf().project_dialog",
      "MainCommandHooksOf().close_main_window",
      "MainCommandHooksOf().modes_changed",
      "MainCommandHooksOf().repaint",
      "MainCommandHooksOf().layout_changed",
      "PreferencesHooks().clear_recent_scenes",
      "PreferencesHooks().add_recent_scene",
      "PreferencesHooks().recent_scene",
      "PreferencesHooks().preferences_read",
      "StartupUi().create_main_window",
      "StartupUi().show_splash",
      "StartupUi().show_scale",
      "StartupUi().show_main_window",
      "StartupUi().mark_modified",
      "StartupUi().show_project_dialog",
      "StartupUi().show_update_check",
      "StartupUi().show_tip_of_day",
      "StartupUi().run_message_loop",
  };
  EXPECT_EQ(cv_test::UnsetHooks(), window_only);
}

// A notification mail's snapshot is drawn offscreen: a batch run on a farm
// node has no viewport to ask.
TEST_F(BatchWiring, TheNotificationSnapshotIsDrawnWithNoDisplay) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "cv_batch_snapshot.jpg";
  std::filesystem::remove(path);
  std::vector<std::uint8_t> drawn;
  EXPECT_TRUE(cv::NotificationHooks().write_snapshot(path.c_str(), 60, &drawn));
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes, drawn) << "the bytes the mail carries are the file's";
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8) << "a JPEG file";
  std::filesystem::remove(path);
}

}  // namespace
