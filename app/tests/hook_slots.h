/*
 * Turns the engine's separate hook tables into one list that a test can walk, pairing a printable
 * label with a check that reads the live member. HookSlots() builds that list once, and
 * UnsetHooks() runs each check and collects the labels of those that answer false. The list holds
 * no hook values, so the answer depends on when UnsetHooks() is called: a program must have done
 * its wiring first, which is why the wiring test calls it from inside RunProgram. Include this
 * header before Qt's, as that test does, because it pulls in engine headers whose names clash with
 * Qt's keywords.
 */
#pragma once
// Every member of the engine's hook tables, so that a test can see which of
// them a program has set. A table member added to the engine belongs here.

#include <functional>
#include <string>
#include <vector>

#include "fluid/fluid_driver.h"
#include "fluid/fluido.h"
#include "fluid/notify.h"
#include "fluid/particle_group.h"
#include "fluid/run_control.h"
#include "fluid/sim_settings.h"
#include "fluid/sim_thread.h"
#include "host/console_hooks.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "objects/objects_panel.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/envedit.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "shell/main_commands.h"
#include "shell/preferences.h"
#include "shell/startup.h"
#include "viewport/picking.h"

namespace cv_test {

// One row of the list: a label for people and a check for the code. The rows are written as brace
// pairs, so the order of the two fields matters: label first, check second. Nothing ties the two
// together except the way each row is written. If a row's label names one member and its check
// reads another, it still compiles, and a failing test then points at the wrong hook.
struct HookSlot {
  // The accessor call and the member as they would be written in code, less the namespace:
  // "RunHooks().sd_close" stands for cv::RunHooks().sd_close, and "PickHooksOf().change_selection"
  // for a member reached through cv::viewport. The wiring test compares these labels as text, so
  // rewording one that it expects means changing the test as well. The pointer owns nothing; the
  // rows give it string literals, which last as long as the program.
  const char* name;
  // Answers true when the member is not null at the moment of the call. It tests the hook and does
  // not run it, so asking has no side effect from the hook itself. It must hold a callable, since
  // calling an empty std::function throws std::bad_function_call, and UnsetHooks() calls it
  // without looking first.
  std::function<bool()> set;
};

// Gives the same table to every caller. Being an inline function, it can be included in several
// source files of one test program and they still share a single table. To add a hook, write a row
// whose label and check name the same member. The compiler catches a check that names a member
// which does not exist, but a member with no row goes unreported, and the wiring test passes
// whether or not it is set.
inline const std::vector<HookSlot>& HookSlots() {
  // Built on the first call and kept until the program ends. Building it early does no harm: the
  // lambdas capture nothing and go through the accessor again on each call, so a hook set after
  // the table was built is still seen as set. Storing the result of the comparison here instead
  // would freeze the state of that first call. The order of the rows is also the order in which
  // UnsetHooks() reports, so moving rows can change what a test compares.
  static const std::vector<HookSlot> table = {
    {"PickHooksOf().change_selection", [] { return cv::viewport::PickHooksOf().change_selection != nullptr; }},
    {"solver_hooks().collide", [] { return cv::solver_hooks().collide != nullptr; }},
    {"fluid_owner_hooks().name", [] { return cv::fluid_owner_hooks().name != nullptr; }},
    {"fluid_owner_hooks().capabilities", [] { return cv::fluid_owner_hooks().capabilities != nullptr; }},
    {"fluid_owner_hooks().particle_removed", [] { return cv::fluid_owner_hooks().particle_removed != nullptr; }},
    {"fluid_owner_hooks().particle_created", [] { return cv::fluid_owner_hooks().particle_created != nullptr; }},
    {"fluid_owner_hooks().regenerated", [] { return cv::fluid_owner_hooks().regenerated != nullptr; }},
    {"fluid_owner_hooks().linked_fluids", [] { return cv::fluid_owner_hooks().linked_fluids != nullptr; }},
    {"fluid_owner_hooks().hash_linked_faces", [] { return cv::fluid_owner_hooks().hash_linked_faces != nullptr; }},
    {"NotificationHooks().write_snapshot", [] { return cv::NotificationHooks().write_snapshot != nullptr; }},
    {"ParticleGroupUi().update_list", [] { return cv::ParticleGroupUi().update_list != nullptr; }},
    {"ParticleGroupUi().update_panel", [] { return cv::ParticleGroupUi().update_panel != nullptr; }},
    {"ParticleGroupUi().repaint", [] { return cv::ParticleGroupUi().repaint != nullptr; }},
    {"ParticleGroupUi().hide_dialog", [] { return cv::ParticleGroupUi().hide_dialog != nullptr; }},
    {"RunHooks().set_run_controls", [] { return cv::RunHooks().set_run_controls != nullptr; }},
    {"RunHooks().sd_goto_frame", [] { return cv::RunHooks().sd_goto_frame != nullptr; }},
    {"RunHooks().sd_close", [] { return cv::RunHooks().sd_close != nullptr; }},
    {"RunHooks().load_dynamics", [] { return cv::RunHooks().load_dynamics != nullptr; }},
    {"RunHooks().reset_rigid_body", [] { return cv::RunHooks().reset_rigid_body != nullptr; }},
    {"RunHooks().reset_world_collisions", [] { return cv::RunHooks().reset_world_collisions != nullptr; }},
    {"RunHooks().scene_modified", [] { return cv::RunHooks().scene_modified != nullptr; }},
    {"RunHooks().keep_or_save_changes", [] { return cv::RunHooks().keep_or_save_changes != nullptr; }},
    {"RunHooks().clear_scene_ui", [] { return cv::RunHooks().clear_scene_ui != nullptr; }},
    {"RunHooks().default_scene_dir", [] { return cv::RunHooks().default_scene_dir != nullptr; }},
    {"SettingsHooks().show_options", [] { return cv::SettingsHooks().show_options != nullptr; }},
    {"SettingsHooks().set_backup_timer", [] { return cv::SettingsHooks().set_backup_timer != nullptr; }},
    {"SettingsHooks().open_movie", [] { return cv::SettingsHooks().open_movie != nullptr; }},
    {"SettingsHooks().close_movie", [] { return cv::SettingsHooks().close_movie != nullptr; }},
    {"SettingsHooks().choose_sequence", [] { return cv::SettingsHooks().choose_sequence != nullptr; }},
    {"SettingsHooks().notify_options_dialog", [] { return cv::SettingsHooks().notify_options_dialog != nullptr; }},
    {"SettingsHooks().set_screen_texture", [] { return cv::SettingsHooks().set_screen_texture != nullptr; }},
    {"SettingsHooks().busy_cursor", [] { return cv::SettingsHooks().busy_cursor != nullptr; }},
    {"SimHooks().world_safe_step", [] { return cv::SimHooks().world_safe_step != nullptr; }},
    {"SimHooks().world_simulate", [] { return cv::SimHooks().world_simulate != nullptr; }},
    {"SimHooks().take_rigid_pose", [] { return cv::SimHooks().take_rigid_pose != nullptr; }},
    {"SimHooks().clear_rigid_forces", [] { return cv::SimHooks().clear_rigid_forces != nullptr; }},
    {"SimHooks().interpolate_sd", [] { return cv::SimHooks().interpolate_sd != nullptr; }},
    {"SimHooks().clear_wet_map", [] { return cv::SimHooks().clear_wet_map != nullptr; }},
    {"SimHooks().filter_texture", [] { return cv::SimHooks().filter_texture != nullptr; }},
    {"SimHooks().save_texture", [] { return cv::SimHooks().save_texture != nullptr; }},
    {"SimHooks().save_dynamics", [] { return cv::SimHooks().save_dynamics != nullptr; }},
    {"SimHooks().sd_read_frame", [] { return cv::SimHooks().sd_read_frame != nullptr; }},
    {"SimHooks().notify_end_of_run", [] { return cv::SimHooks().notify_end_of_run != nullptr; }},
    {"ConsoleHooksOf().fluid_block", [] { return cv::ConsoleHooksOf().fluid_block != nullptr; }},
    {"Meshing().graphics_on", [] { return cv::Meshing().graphics_on != nullptr; }},
    {"Meshing().read_texture_image", [] { return cv::Meshing().read_texture_image != nullptr; }},
    {"Meshing().texture_to_viewports", [] { return cv::Meshing().texture_to_viewports != nullptr; }},
    {"Meshing().draw_mesh", [] { return cv::Meshing().draw_mesh != nullptr; }},
    {"Meshing().rebind_panel", [] { return cv::Meshing().rebind_panel != nullptr; }},
    {"Meshing().mesh_deleted", [] { return cv::Meshing().mesh_deleted != nullptr; }},
    {"Meshing().emitter_deleted", [] { return cv::Meshing().emitter_deleted != nullptr; }},
    {"ObjectHooks().sd_import", [] { return cv::ObjectHooks().sd_import != nullptr; }},
    {"ObjectHooks().ask_sd_animation", [] { return cv::ObjectHooks().ask_sd_animation != nullptr; }},
    {"ObjectHooks().sd_object_deleted", [] { return cv::ObjectHooks().sd_object_deleted != nullptr; }},
    {"ObjectHooks().panel_add", [] { return cv::ObjectHooks().panel_add != nullptr; }},
    {"ObjectHooks().panel_remove", [] { return cv::ObjectHooks().panel_remove != nullptr; }},
    {"ObjectHooks().display", [] { return cv::ObjectHooks().display != nullptr; }},
    {"ObjectHooks().display_sel", [] { return cv::ObjectHooks().display_sel != nullptr; }},
    {"PanelHooks().viewport_command", [] { return cv::PanelHooks().viewport_command != nullptr; }},
    {"PanelHooks().choose_color", [] { return cv::PanelHooks().choose_color != nullptr; }},
    {"EmitterPanelHooks().save_fluid", [] { return cv::EmitterPanelHooks().save_fluid != nullptr; }},
    {"EmitterPanelHooks().load_fluid", [] { return cv::EmitterPanelHooks().load_fluid != nullptr; }},
    {"EmitterPanelHooks().set_fluid_pages", [] { return cv::EmitterPanelHooks().set_fluid_pages != nullptr; }},
    {"EmitterPanelHooks().display_sel", [] { return cv::EmitterPanelHooks().display_sel != nullptr; }},
    {"EmitterPanelHooks().add_new_emitter", [] { return cv::EmitterPanelHooks().add_new_emitter != nullptr; }},
    {"EmitterPanelHooks().emitter_deleted", [] { return cv::EmitterPanelHooks().emitter_deleted != nullptr; }},
    {"EmitterPanelHooks().particles_picked", [] { return cv::EmitterPanelHooks().particles_picked != nullptr; }},
    {"DaemonPanelHooks().list", [] { return cv::DaemonPanelHooks().list != nullptr; }},
    {"DaemonPanelHooks().daemon_deleted", [] { return cv::DaemonPanelHooks().daemon_deleted != nullptr; }},
    {"EditorHooks().open", [] { return cv::EditorHooks().open != nullptr; }},
    {"EditorHooks().refresh", [] { return cv::EditorHooks().refresh != nullptr; }},
    {"EditorHooks().repaint", [] { return cv::EditorHooks().repaint != nullptr; }},
    {"EditorHooks().hide", [] { return cv::EditorHooks().hide != nullptr; }},
    {"EditorHooks().clear_tree", [] { return cv::EditorHooks().clear_tree != nullptr; }},
    {"EditorHooks().redraw_item", [] { return cv::EditorHooks().redraw_item != nullptr; }},
    {"EditorHooks().record_deleted", [] { return cv::EditorHooks().record_deleted != nullptr; }},
    {"NodeHooks().release_plugin_class", [] { return cv::NodeHooks().release_plugin_class != nullptr; }},
    {"NodeHooks().update_output_flags", [] { return cv::NodeHooks().update_output_flags != nullptr; }},
    {"NodeHooks().run_active", [] { return cv::NodeHooks().run_active != nullptr; }},
    {"NodeHooks().node_deleted", [] { return cv::NodeHooks().node_deleted != nullptr; }},
    {"PluginHooks().daemon_page", [] { return cv::PluginHooks().daemon_page != nullptr; }},
    {"PluginHooks().emitter_page", [] { return cv::PluginHooks().emitter_page != nullptr; }},
    {"PluginHooks().tool_page", [] { return cv::PluginHooks().tool_page != nullptr; }},
    {"PluginHooks().combos_changed", [] { return cv::PluginHooks().combos_changed != nullptr; }},
    {"SimOptionsHooks().set_world_adaptive", [] { return cv::SimOptionsHooks().set_world_adaptive != nullptr; }},
    {"SimOptionsHooks().set_world_min_energy", [] { return cv::SimOptionsHooks().set_world_min_energy != nullptr; }},
    {"Workspace().preset", [] { return cv::Workspace().preset != nullptr; }},
    {"Workspace().scale_scene", [] { return cv::Workspace().scale_scene != nullptr; }},
    {"Workspace().set_platform", [] { return cv::Workspace().set_platform != nullptr; }},
    {"Workspace().create_mesh_node", [] { return cv::Workspace().create_mesh_node != nullptr; }},
    {"Workspace().object_record", [] { return cv::Workspace().object_record != nullptr; }},
    {"Workspace().create_object_from_file", [] { return cv::Workspace().create_object_from_file != nullptr; }},
    {"Workspace().load_ase_object", [] { return cv::Workspace().load_ase_object != nullptr; }},
    {"Workspace().import_sd_scene", [] { return cv::Workspace().import_sd_scene != nullptr; }},
    {"Workspace().clear_sd_scene", [] { return cv::Workspace().clear_sd_scene != nullptr; }},
    {"Workspace().create_link_data", [] { return cv::Workspace().create_link_data != nullptr; }},
    {"Workspace().save_emitter_particles", [] { return cv::Workspace().save_emitter_particles != nullptr; }},
    {"Workspace().load_emitter_particles", [] { return cv::Workspace().load_emitter_particles != nullptr; }},
    {"Workspace().save_particle_groups", [] { return cv::Workspace().save_particle_groups != nullptr; }},
    {"Workspace().load_particle_groups", [] { return cv::Workspace().load_particle_groups != nullptr; }},
    {"Workspace().resolve_particle_groups", [] { return cv::Workspace().resolve_particle_groups != nullptr; }},
    {"Workspace().discard_particle_groups", [] { return cv::Workspace().discard_particle_groups != nullptr; }},
    {"Workspace().selected_of_kind", [] { return cv::Workspace().selected_of_kind != nullptr; }},
    {"Workspace().select_of_kind", [] { return cv::Workspace().select_of_kind != nullptr; }},
    {"Workspace().set_up_node", [] { return cv::Workspace().set_up_node != nullptr; }},
    {"Workspace().show_background", [] { return cv::Workspace().show_background != nullptr; }},
    {"Workspace().scene_loaded", [] { return cv::Workspace().scene_loaded != nullptr; }},
    {"Workspace().scene_saved", [] { return cv::Workspace().scene_saved != nullptr; }},
    {"MainCommandHooksOf().project_dialog", [] { return cv::MainCommandHooksOf().project_dialog != nullptr; }},
    {"MainCommandHooksOf().close_main_window", [] { return cv::MainCommandHooksOf().close_main_window != nullptr; }},
    {"MainCommandHooksOf().modes_changed", [] { return cv::MainCommandHooksOf().modes_changed != nullptr; }},
    {"MainCommandHooksOf().repaint", [] { return cv::MainCommandHooksOf().repaint != nullptr; }},
    {"MainCommandHooksOf().layout_changed", [] { return cv::MainCommandHooksOf().layout_changed != nullptr; }},
    {"PreferencesHooks().clear_recent_scenes", [] { return cv::PreferencesHooks().clear_recent_scenes != nullptr; }},
    {"PreferencesHooks().add_recent_scene", [] { return cv::PreferencesHooks().add_recent_scene != nullptr; }},
    {"PreferencesHooks().recent_scene", [] { return cv::PreferencesHooks().recent_scene != nullptr; }},
    {"PreferencesHooks().preferences_read", [] { return cv::PreferencesHooks().preferences_read != nullptr; }},
    {"StartupUi().create_main_window", [] { return cv::StartupUi().create_main_window != nullptr; }},
    {"StartupUi().show_splash", [] { return cv::StartupUi().show_splash != nullptr; }},
    {"StartupUi().show_scale", [] { return cv::StartupUi().show_scale != nullptr; }},
    {"StartupUi().show_main_window", [] { return cv::StartupUi().show_main_window != nullptr; }},
    {"StartupUi().mark_modified", [] { return cv::StartupUi().mark_modified != nullptr; }},
    {"StartupUi().show_project_dialog", [] { return cv::StartupUi().show_project_dialog != nullptr; }},
    {"StartupUi().show_update_check", [] { return cv::StartupUi().show_update_check != nullptr; }},
    {"StartupUi().show_tip_of_day", [] { return cv::StartupUi().show_tip_of_day != nullptr; }},
    {"StartupUi().run_message_loop", [] { return cv::StartupUi().run_message_loop != nullptr; }},
    {"StartupUi().save_batch_preview", [] { return cv::StartupUi().save_batch_preview != nullptr; }},
    {"StartupUi().finish_batch_preview", [] { return cv::StartupUi().finish_batch_preview != nullptr; }},
  };
  // A reference is enough because the table is static and outlives the call. It is const, so a
  // caller can read the rows and run their checks but cannot add, drop or reorder rows for the
  // callers that follow.
  return table;
}

// The members left null, by name.
inline std::vector<std::string> UnsetHooks() {
  // Starts empty on each call and stays empty when every listed hook is set. It holds std::string
  // copies of the labels, so a result can be kept and compared after the program under test has
  // shut down, as the wiring test does.
  std::vector<std::string> unset;
  // Walks the table from top to bottom without sorting, so the result keeps the order of the rows.
  // For example, if only StartupUi().save_batch_preview and StartupUi().finish_batch_preview are
  // null, the result is those two labels in that order, which is the list the wiring test expects.
  // Swapping their rows would make that test fail with the same two hooks unset. The loop takes
  // each row by reference, to avoid copying its std::function.
  for (const HookSlot& s : HookSlots())
    if (!s.set()) unset.push_back(s.name);
  // A snapshot of this moment: hooks set or cleared later do not change it, so call again for a
  // fresh answer. An empty result means that no listed hook was null. It does not mean success for
  // every program, since the desktop program is expected to leave two of them unset.
  return unset;
}

}  // namespace cv_test
