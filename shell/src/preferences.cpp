// Preferences record and settings file: see preferences.h.

#include "shell/preferences.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "objects/platform.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/numfields.h"

Preferences prefs;
char appdir[kMaxPath] = {};

Preferences::Preferences() {
  auto_select = 1;
  scrubbing = 1;
  decimals = 3;
  drag_step = 0.1f;
  grid_size = 1.0f;
  grid_squares = 100;
  display_at_frames = 0;
  back_faces = 0;
  lights = 1;
  background = Vector(0.2f, 0.2f, 0.2f);
  grid_color = Vector(0.3f, 0.23f, 0.11f);
  language = 0;
  tip_of_day = 1;
  tip = 0;
  autocheck = 1;
  point_parameters = 0;
}

void SetPreferenceDefaults() { prefs = Preferences(); }

void ReadAppPath() { std::snprintf(appdir, sizeof appdir, "%s", cv::InstallationFolder().c_str()); }

namespace cv {

PreferenceHooks& PreferencesHooks() {
  static PreferenceHooks hooks;
  return hooks;
}

std::string PreferencesFile() {
  std::string user = UserConfigFile();
  return user.empty() ? std::string(appdir) + "/corvane.ini" : user;
}

std::string DefaultScenesFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/Corvane/scenes";
  return std::string(appdir) + "/scenes";
}

}  // namespace cv

namespace {

constexpr const char* kSection = "corvane";

// The leading real number of a text, as atof reads it but in "C" notation.
double RealOf(const std::string& text, std::size_t* used = nullptr) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  const char* begin = text.data() + i;
  if (i < text.size() && text[i] == '+') ++begin;
  double v = 0.0;
  auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v);
  if (ec != std::errc()) {
    v = 0.0;
    end = text.data() + i;
  }
  if (used) *used = static_cast<std::size_t>(end - text.data());
  return v;
}

// Three reals separated by blanks; missing ones are 0.
Vector ColourOf(const std::string& text) {
  float c[3] = {0, 0, 0};
  std::size_t at = 0;
  for (float& v : c) {
    std::size_t used = 0;
    v = static_cast<float>(RealOf(text.substr(at), &used));
    at += used;
    if (at >= text.size()) break;
  }
  return Vector(c[0], c[1], c[2]);
}

// "%f" in "C" notation.
std::string Fixed(double v) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(text, end) : std::string("0.000000");
}

std::string Colour(const Vector& c) { return Fixed(c.x) + " " + Fixed(c.y) + " " + Fixed(c.z); }

bool EqualNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string AppFolder(const char* name) { return std::string(appdir) + "/" + name; }

// A folder preference: "default" when it is the default folder.
std::string FolderValue(const char* folder, const std::string& default_folder) {
  return EqualNoCase(folder, default_folder) ? std::string("default") : std::string(folder);
}

void CopyText(char* dst, std::size_t size, const std::string& text) {
  std::snprintf(dst, size, "%s", text.c_str());
}

}  // namespace

void ReadPreferences() {
  const std::string path = cv::PreferencesFile();
  if (!FileCheck(path.c_str())) return;
  cv::IniFile ini;
  if (!ini.Load(path)) {
    if (errno == EFBIG && (rflags & RF_AUTO))
      // A batch run writes nothing outside its project: the file waits for
      // the desktop's exit to be kept aside.
      CVMessage("\\WSettings not read from %s: far larger than a settings file; the defaults stand", path.c_str());
    else if (errno == EFBIG)
      CVMessage("\\WSettings not read from %s: far larger than a settings file; the defaults stand, and at exit "
                "it is kept aside as <name>.damaged and written anew",
                path.c_str());
    else
      CVMessage("\\WSettings not read from %s: %s; the defaults stand", path.c_str(), std::strerror(errno));
    return;
  }
  auto text = [&](const char* key, const char* def) { return ini.Get(kSection, key, def); };
  auto integer = [&](const char* key, const char* def) { return cv::ProfileInt(text(key, def)); };
  // A setting that holds no finite number ("nan", "inf", beyond a float)
  // keeps its default, and the log says so.
  auto real = [&](const char* key, const char* def) {
    const double v = RealOf(text(key, def));
    if (cv::FiniteFloat(v)) return static_cast<float>(v);
    CVMessage("\\WSettings: %s is not a number (%s taken)", key, def);
    return static_cast<float>(RealOf(def));
  };

  preset = integer("Platform", "1.0");
  prefs.grid_squares = cv::BoundGridSquares(integer("Grid dim", "100"));
  prefs.grid_size = real("Grid size", "1.0");
  prefs.back_faces = static_cast<uint8_t>(integer("Backface", "0"));
  prefs.display_at_frames = static_cast<uint8_t>(integer("DisplayAtFrames", "0"));
  scale_scene = real("Scale scene", "1.0");
  prefs.auto_select = static_cast<uint8_t>(integer("Num Autosel", "1"));
  prefs.scrubbing = static_cast<uint8_t>(integer("Num Drag", "1"));
  prefs.decimals = integer("Decimal", "2");
  prefs.drag_step = real("Drag step", "0.1");
  prefs.lights = static_cast<int16_t>(integer("Light", "1"));
  prefs.background = ColourOf(text("Background", "0 0 0"));
  prefs.grid_color = ColourOf(text("Grid color", "0 0 0"));
  prefs.language = integer("Language", "0");
  prefs.tip_of_day = integer("Tip of day", "1");
  prefs.tip = integer("Tip", "0");
  prefs.autocheck = integer("Autocheck", "1");
  prefs.point_parameters = static_cast<uint8_t>(integer("Ext_pointparam", "0"));
  CopyText(notify_hostname, sizeof notify_hostname, text("Hostname", ""));
  CopyText(mail_server, sizeof mail_server, text("Mailserver", ""));
  confirm_reset = integer("Warning", "1");

  // The live settings other parts read.
  cv::SetFloatDecimals(prefs.decimals);
  display_at_frames = prefs.display_at_frames != 0;

  // Only the default scenes folder is taken from the file; the objects
  // folder always starts as the installation folder's.
  if (EqualNoCase(text("SceneDir", ""), "default")) CopyText(scene_dir, sizeof scene_dir, cv::DefaultScenesFolder());

  cv::PreferenceHooks& hooks = cv::PreferencesHooks();
  if (hooks.clear_recent_scenes) hooks.clear_recent_scenes();
  for (int k = 0; k < 10; ++k) {
    std::string key = "Workspace" + std::to_string(k);
    std::string scene = text(key.c_str(), "");
    if (!scene.empty() && hooks.add_recent_scene) hooks.add_recent_scene(scene.c_str());
  }
  SetPlatform(preset);
  if (hooks.preferences_read) hooks.preferences_read();
}

namespace {

// The keys the program changes by itself.
void PutSessionKeys(cv::IniFile& ini) {
  auto num = [&](const char* key, long v) { ini.Set(kSection, key, std::to_string(v)); };
  num("Tip of day", prefs.tip_of_day);
  num("Tip", prefs.tip);
  num("Autocheck", prefs.autocheck);
  const cv::PreferenceHooks& hooks = cv::PreferencesHooks();
  for (int k = 0; k < 10; ++k) {
    const char* scene = hooks.recent_scene ? hooks.recent_scene(k) : nullptr;
    ini.Set(kSection, "Workspace" + std::to_string(k), scene ? scene : "");
  }
}

// Loads the settings file to be written again. One far larger than a
// settings file (which no start reads) would otherwise never be written
// again, and the session's recent scenes lost with it: it is kept aside as
// <name>.damaged and the settings are written anew. Returns false when the
// file is there but cannot be read; `set_aside` tells the file is gone,
// `held` that it is oversized and still in place (not to be written over).
bool LoadForWriting(cv::IniFile& ini, const std::string& path, bool& set_aside, bool& held) {
  set_aside = held = false;
  if (ini.Load(path)) return true;
  if (errno != EFBIG) return false;
  // A file kept aside by an earlier session stays: the first free of
  // <name>.damaged, <name>.damaged.2 ... <name>.damaged.9.
  std::string aside = path + ".damaged";
  for (int k = 2; k <= 9 && ::access(aside.c_str(), F_OK) == 0; ++k) aside = path + ".damaged." + std::to_string(k);
  const bool taken = ::access(aside.c_str(), F_OK) == 0;
  if (taken || std::rename(path.c_str(), aside.c_str()) != 0) {
    const int why = taken ? EEXIST : errno;
    held = true;
    CVMessage("\\WSettings file %s is damaged and could not be kept aside as %s: %s", path.c_str(), aside.c_str(),
              std::strerror(why));
    return false;
  }
  // The log cuts a line at 255 characters: the name kept aside, beside the path.
  CVMessage("\\WSettings file %s, far larger than a settings file, kept aside as %s and written anew", path.c_str(),
            aside.c_str() + aside.rfind('/') + 1);
  set_aside = true;
  return true;
}

}  // namespace

bool WriteSessionPreferences() {
  const std::string path = cv::PreferencesFile();
  if (!FileCheck(path.c_str())) return WritePreferences();
  cv::IniFile ini;
  bool set_aside = false, held = false;
  if (!LoadForWriting(ini, path, set_aside, held)) return false;
  if (set_aside) return WritePreferences();
  PutSessionKeys(ini);
  return ini.Save(path);
}

bool WritePreferences() {
  std::string folder = cv::UserConfigFolder();
  if (!folder.empty()) cv::MakeFolders(folder);
  const std::string path = cv::PreferencesFile();

  // The record follows the live settings that other parts change.
  prefs.decimals = cv::FloatDecimals();
  prefs.display_at_frames = display_at_frames ? 1 : 0;

  cv::IniFile ini;
  bool set_aside = false, held = false;
  LoadForWriting(ini, path, set_aside, held);  // keep whatever else the file holds
  // An oversized file the log says could not be kept aside stays as it is.
  if (held) return false;
  auto put = [&](const char* key, const std::string& value) { ini.Set(kSection, key, value); };
  auto num = [&](const char* key, long v) { put(key, std::to_string(v)); };

  num("Platform", preset);
  num("Grid dim", prefs.grid_squares);
  put("Grid size", Fixed(prefs.grid_size));
  num("Backface", prefs.back_faces);
  num("DisplayAtFrames", prefs.display_at_frames);
  put("Scale scene", Fixed(scale_scene));
  num("Num Autosel", prefs.auto_select);
  num("Num Drag", prefs.scrubbing);
  num("Decimal", prefs.decimals);
  put("Drag step", Fixed(prefs.drag_step));
  num("Light", prefs.lights);
  put("Background", Colour(prefs.background));
  put("Grid color", Colour(prefs.grid_color));
  num("Language", prefs.language);
  // In the file's order; written again with the session's keys below.
  num("Tip of day", prefs.tip_of_day);
  num("Tip", prefs.tip);
  num("Autocheck", prefs.autocheck);
  num("Ext_pointparam", prefs.point_parameters);
  put("Hostname", notify_hostname);
  put("Mailserver", mail_server);
  num("Warning", confirm_reset);
  put("SceneDir", FolderValue(scene_dir, cv::DefaultScenesFolder()));
  put("ObjDir", FolderValue(objects_dir, AppFolder("objects")));
  PutSessionKeys(ini);
  return ini.Save(path);
}
