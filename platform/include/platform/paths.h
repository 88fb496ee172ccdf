#pragma once
// Where the program and the user's settings live.

#include <string>

namespace cv {

// The installation folder: the folder of the running program (from
// /proc/self/exe), else the current folder; for a program installed in
// "<prefix>/bin", "<prefix>/share/corvane". No trailing separator.
std::string InstallationFolder();

// Where the plug-ins are unless the user chose a folder: "plugins" beside the
// program, or "<prefix>/lib/corvane/plugins" for an installed one.
std::string DefaultPluginsFolder();

// The user's settings file: "$XDG_CONFIG_HOME/Brevant/Corvane 2/corvane.ini",
// with "$HOME/.config" when XDG_CONFIG_HOME is unset, empty or relative.
// Empty when neither gives a folder (no user profile).
std::string UserConfigFile();
// The folder that holds it (empty likewise).
std::string UserConfigFolder();

// Creates a folder and its missing parents; an existing folder is no error.
bool MakeFolders(const std::string& folder);

// True when `path` names an existing file or folder.
bool PathExists(const std::string& path);

// `asked` (a relative path is taken from `folder`) made plain, when it lies
// inside `folder` (or is the folder itself); empty when it climbs out, or
// when there is no folder to hold it (a relative path is then never taken
// from the process's current folder). The parts of both that exist are
// followed through their links: a link inside the folder that leads out of
// it takes the path out too.
std::string PathInsideFolder(const std::string& asked, const std::string& folder);

// `name` made safe as one file-name component: separators, ':' and control
// characters become '_', and a name of dots only ("." or "..") becomes
// underscores, so that it never names a file outside its folder.
std::string SafeFileComponent(const char* name);

}  // namespace cv
