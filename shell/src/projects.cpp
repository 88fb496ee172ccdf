/*
 * Builds the window title, keeps the list of recent scenes and turns it into dated rows, and
 * derives a project's paths and folders from its location and name. Scenes sit in one shared list,
 * oldest first. Building the rows checks each path on disk, drops from that list those that cannot
 * be found, and sorts the rest by the text of their modification day. Creating a project fills the
 * global folder paths first, then makes the subfolders.
 */
#include "shell/projects.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "fluid/run_control.h"
#include "host/host.h"
#include "host/program_info.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace cv {

// With version "2", scene "/p/dam.cvn" and a started run at frame 12 this gives "Corvane 2 -
// [/p/dam.cvn] f:12"; a null or empty scene path drops the bracketed part.
std::string TitleText(const char* version, const char* scene_path, bool started, int frame_number) {
  std::string title = std::string("Corvane ") + (version ? version : "");
  if (scene_path && *scene_path) title += std::string(" - [") + scene_path + "]";
  if (started) title += " f:" + std::to_string(frame_number);
  return title;
}

std::string CurrentTitle() {
  return TitleText(version_text[0] ? version_text : kVersionText, scene_file, sim_running, ShownFrame());
}

void RecentScenes::Add(const std::string& path) {
  if (path.empty()) return;
  // Removing first moves a scene already listed to the newest place, and keeps it from pushing out
  // another one when the list is full.
  Remove(path);
  if (static_cast<int>(paths_.size()) >= kMax) paths_.erase(paths_.begin());
  paths_.push_back(path);
}

void RecentScenes::Remove(const std::string& path) {
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
}

// Index 0 is the oldest scene. An index out of range gives a static empty string, so the returned
// reference stays valid.
const std::string& RecentScenes::at(int k) const {
  static const std::string empty;
  return k >= 0 && k < static_cast<int>(paths_.size()) ? paths_[k] : empty;
}

RecentScenes& RecentSceneList() {
  static RecentScenes list;
  return list;
}

void AddRecentScene(const char* path) {
  if (path) RecentSceneList().Add(path);
}

void SplitScenePath(const std::string& path, std::string* folder, std::string* file) {
  const std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) {
    if (folder) folder->clear();
    if (file) *file = path;
    return;
  }
  if (folder) *folder = path.substr(0, slash);
  if (file) *file = path.substr(slash + 1);
}

std::string ModifiedText(long long modified_seconds, long long now_seconds) {
  std::tm m{}, n{};
  const std::time_t mt = static_cast<std::time_t>(modified_seconds), nt = static_cast<std::time_t>(now_seconds);
  // Both times are split in UTC, so the day changes at UTC midnight and not at the local one.
  gmtime_r(&mt, &m);
  gmtime_r(&nt, &n);
  if (m.tm_year == n.tm_year && m.tm_mon == n.tm_mon) {
    if (m.tm_mday == n.tm_mday) return "Today";
    if (m.tm_mday + 1 == n.tm_mday) return "Yesterday";
  }
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900: day 5, month 2, year 124 gives "[05/03/2024]".
  std::snprintf(text, sizeof text, "[%02d/%02d/%d]", m.tm_mday, m.tm_mon + 1, m.tm_year + 1900);
  return text;
}

namespace {
bool IsDateText(const std::string& t) { return t.size() > 6 && t[3] == '/' && t[6] == '/'; }
}  // namespace

int CompareRecentProjects(const std::string& a, const std::string& b) {
  if (IsDateText(a) && IsDateText(b)) return b.compare(a);
  // In ASCII 'T' < 'Y' < '[', so plain text order puts "Today" before "Yesterday" and both before
  // the bracketed dates.
  return a.compare(b);
}

std::vector<RecentProjectRow> RecentProjectRows(long long now_seconds) {
  std::vector<RecentProjectRow> rows;
  // Newest first, as the File menu lists them; the sort by day keeps that
  // order among scenes of the same day.
  const std::vector<std::string> paths = RecentSceneList().paths();
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
    const std::string& path = *it;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
      // This changes the shared list, which is why the loop walks a copy of it.
      RecentSceneList().Remove(path);
      continue;
    }
    std::string folder, file;
    SplitScenePath(path, &folder, &file);
    const std::size_t dot = file.rfind('.');
    rows.push_back({dot == std::string::npos ? file : file.substr(0, dot), ModifiedText(st.st_mtime, now_seconds), path});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const RecentProjectRow& a, const RecentProjectRow& b) {
    return CompareRecentProjects(a.modified, b.modified) < 0;
  });
  return rows;
}

// Location "/p" and name "dam" give "/p/dam/dam.cvn"; ProjectParentFolder takes that path back to
// "/p".
std::string ProjectScenePath(const std::string& location, const std::string& name) {
  if (location.empty() || name.empty()) return {};
  return location + "/" + name + "/" + name + ".cvn";
}

std::string ProjectParentFolder(const std::string& scene_path) {
  const std::size_t last = scene_path.find_last_of("/\\");
  // A separator at position 0 has nothing before it, and last - 1 would wrap round to a search of
  // the whole path.
  if (last == std::string::npos || last == 0) return {};
  const std::size_t second = scene_path.find_last_of("/\\", last - 1);
  if (second == std::string::npos) return {};
  return scene_path.substr(0, second);
}

int DeleteFilesMatching(const std::string& folder, const std::string& pattern) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return 0;
  int deleted = 0;
  for (const fs::directory_entry& entry : it) {
    std::error_code kind_error;
    if (!entry.is_regular_file(kind_error)) continue;
    const std::string name = entry.path().filename().string();
    // FNM_PERIOD makes a leading dot match only a dot written in the pattern, so "*" leaves hidden
    // files alone.
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    std::error_code remove_error;
    if (fs::remove(entry.path(), remove_error)) ++deleted;
  }
  return deleted;
}

void CreateProjectFolders(const char* parent, const char* name) {
  namespace fs = std::filesystem;
  if (parent && *parent) {
    std::snprintf(scene_dir, sizeof scene_dir, "%s/%s", parent, name ? name : "");
    std::error_code ignored;
    fs::create_directories(scene_dir, ignored);
  }
  // snprintf returns the length the whole path needs, so a result of at least the buffer's size
  // means it was cut. Without a parent, scene_dir keeps its present value and both paths follow
  // from it.
  const int objects = std::snprintf(objects_dir, sizeof objects_dir, "%s/objects", scene_dir);
  const int preview = std::snprintf(preview_dir, sizeof preview_dir, "%s/preview", scene_dir);
  // The system refuses paths that long (PATH_MAX): say why the folders fail.
  if (objects >= static_cast<int>(sizeof objects_dir) || preview >= static_cast<int>(sizeof preview_dir))
    CVMessage("Project folder path too long: %s", scene_dir);
  CreateProjectSubfolders();
}

}  // namespace cv
