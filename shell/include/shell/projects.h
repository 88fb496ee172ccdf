#pragma once
// Projects, the window title and the recent scenes. A project is a folder
// holding one scene file and the folders its outputs go to (particles,
// meshes, objects, preview, images).

#include <string>
#include <vector>

namespace cv {

// The main window's title: "Corvane <version>", then " - [<scene>]" when a
// scene file is named, then " f:<frame>" while a run is started.
std::string TitleText(const char* version, const char* scene_path, bool started, int frame_number);
// The title for the current state (version_text, scene_file, sim_running, frame).
std::string CurrentTitle();

// The recent scenes, oldest first, at most ten.
class RecentScenes {
 public:
  static constexpr int kMax = 10;
  // A path already listed (exact comparison) moves to the end; a new one is
  // appended, the oldest dropped when ten are listed.
  void Add(const std::string& path);
  void Remove(const std::string& path);
  void Clear() { paths_.clear(); }
  const std::vector<std::string>& paths() const { return paths_; }
  // The path at position k, or empty.
  const std::string& at(int k) const;

 private:
  std::vector<std::string> paths_;
};
// The program's list, which the preferences store.
RecentScenes& RecentSceneList();
// Adds to the program's list (AddRecentScene).
void AddRecentScene(const char* path);

// Splits a path at its last separator into the folder (without it) and the
// file name; a path without a separator is all file name.
void SplitScenePath(const std::string& path, std::string* folder, std::string* file);

// The "Modified" text of a recent project: "Today", "Yesterday" (the day
// before in the same month and year) or "[dd/mm/yyyy]", all in universal time.
std::string ModifiedText(long long modified_seconds, long long now_seconds);
// Order of the recent projects list: dates (a "/" at positions 3 and 6)
// newest text first, other texts ascending, so "Today" and "Yesterday" come
// before dates. Negative when `a` comes first.
int CompareRecentProjects(const std::string& a, const std::string& b);

// A row of the project dialog's recent projects.
struct RecentProjectRow {
  std::string title;     // the file name without its extension
  std::string modified;  // ModifiedText of its last write
  std::string path;
};
// The recent scenes whose files still exist, newest first within a day (as
// the File menu lists them), sorted by day; the gone
// ones are dropped from the program's list.
std::vector<RecentProjectRow> RecentProjectRows(long long now_seconds);

// The scene file of a new project: <location>/<name>/<name>.cvn.
std::string ProjectScenePath(const std::string& location, const std::string& name);
// The folder that holds a scene's project folder: the text before the
// second-to-last separator; empty when there is none.
std::string ProjectParentFolder(const std::string& scene_path);

// Deletes the regular files of `folder` whose names match `pattern` ("*" and
// "?" wildcards); returns how many were deleted. Nothing else is touched.
int DeleteFilesMatching(const std::string& folder, const std::string& pattern);

// Makes a project: with a parent, `scene_dir` becomes parent/name and is
// created; then the objects and preview folders are set under `scene_dir` and
// the five output folders made where missing.
void CreateProjectFolders(const char* parent, const char* name);

}  // namespace cv
