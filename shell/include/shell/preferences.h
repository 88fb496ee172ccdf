#pragma once
// The user's preferences: one record with its defaults, a few globals of
// other parts of the program, and the settings file they are read from at
// start-up and written back to when the Preferences dialog closes.
//
// The file is "$XDG_CONFIG_HOME/Brevant/Corvane 2/corvane.ini" (section
// "corvane"); without a user profile it is "corvane.ini" in the installation
// folder. Numbers are written and read in the "C" notation whatever the
// user's locale.

#include <cstdint>
#include <string>

#include "host/host.h"

#include "cvmath/cvmath.h"
#include "host/program_info.h"  // notify_hostname, mail_server

struct Preferences {
  // The defaults (SetPreferenceDefaults).
  Preferences();

  uint8_t auto_select;        // "Num Autosel": select a number field's text after a scrub
  uint8_t scrubbing;          // "Num Drag": right-button scrubbing of number fields
  int32_t decimals;           // "Decimal": decimals of number fields, 1 to 6
  float drag_step;            // "Drag step": scrubbing step per pixel
  float grid_size;            // "Grid size": side of one grid square
  int32_t grid_squares;       // "Grid dim": number of grid squares
  uint8_t display_at_frames;  // "DisplayAtFrames": repaint only at frame ends during a run
  uint8_t back_faces;         // "Backface": back-face culling of objects
  int16_t lights;             // "Light": one or two lights in the viewports
  Vector background;          // "Background": viewport clear colour, 0 to 1
  Vector grid_color;          // "Grid color"
  int32_t language;           // "Language": 0 default, 1 English, 2 Spanish
  int32_t tip_of_day;         // "Tip of day": show the tip of the day at start-up
  int32_t tip;                // "Tip": index of the next tip
  int32_t autocheck;          // "Autocheck": update check at start-up
  uint8_t point_parameters;   // "Ext_pointparam": OpenGL point-parameters extension
};

// The one preferences record.
extern Preferences prefs;

// The installation folder, without a trailing separator.
extern char appdir[kMaxPath];

// Fills `appdir` with the folder of the running program, else the current one.
void ReadAppPath();

void SetPreferenceDefaults();
// Reads the file into the record and the globals; a missing file leaves
// every value as it is.
void ReadPreferences();
// Writes every key, keeping whatever else the file holds. False when the
// file cannot be written.
bool WritePreferences();
// At exit: what the program changes by itself (the recent scenes, the tip
// index, the tip and update check switches) is written; a file that does not
// exist yet gets every key, since a key it lacks would read back as its text
// default. False when the file cannot be written.
bool WriteSessionPreferences();

namespace cv {

// The settings file ReadPreferences and WritePreferences use.
std::string PreferencesFile();

// The default scenes folder, where new projects go: "Corvane/scenes" in the
// user's home (the installation folder's "scenes" when there is no home).
// "SceneDir" is stored as "default" while it is this folder.
std::string DefaultScenesFolder();

// What the preferences need from parts of the interface built elsewhere (the
// recent scenes list, the viewports, the platform combo). Each may stay null.
// Who sets it: the desktop program clear_recent_scenes, add_recent_scene, recent_scene, preferences_read.
struct PreferenceHooks {
  // The recent scenes: emptied, then filled oldest first.
  void (*clear_recent_scenes)() = nullptr;
  void (*add_recent_scene)(const char* path) = nullptr;
  // Path at position k (0 to 9), or null / empty for an empty position.
  const char* (*recent_scene)(int k) = nullptr;
  // After a read: every viewport takes the background colour, rebuilds its
  // grid and is repainted; the platform combo shows `preset`.
  void (*preferences_read)() = nullptr;
};
PreferenceHooks& PreferencesHooks();

}  // namespace cv
