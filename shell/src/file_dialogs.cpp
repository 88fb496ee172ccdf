/*
 * Turns a numeric file kind into the filter, title, pattern and starting folder of an open or save
 * dialog, and turns the path picked back into a kind and a split result. The kind asked for is
 * only a starting point, since the extension of the chosen path can replace it. Starting folders
 * are read from the shared workspace paths at each call, so they follow the current project.
 * Nothing here shows a dialog or reads a file's contents.
 */
#include "shell/file_dialogs.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "scene/workspace.h"
#include "shell/preferences.h"
#include "shell/startup.h"

namespace cv {

namespace {

// The folder an object was last imported from; until one is chosen, the
// project's objects folder (or the project itself), not the program's own.
std::string ObjectsFolder() {
  // An obj_cur equal to this path counts as nothing chosen yet, so the project folders below get
  // their turn.
  const std::string start_default = std::string(appdir) + "/objects";
  if (obj_cur[0] && start_default != obj_cur) return obj_cur;
  std::error_code ignored;
  // With an error code passed in, is_directory returns false for a folder that is missing or
  // cannot be queried, where the other overload could throw. The search then moves on to the next
  // candidate.
  if (objects_dir[0] && std::filesystem::is_directory(objects_dir, ignored)) return objects_dir;
  if (scene_dir[0] && std::filesystem::is_directory(scene_dir, ignored)) return scene_dir;
  // Reached only when obj_cur is empty or still the starting default.
  return obj_cur;
}
std::string ImagesFolder() { return scene_dir[0] ? std::string(scene_dir) + "/images" : std::string(); }

FileDialogSetup Setup(const char* filter, const char* title, const char* pattern, std::string start) {
  return FileDialogSetup{true, filter, title, pattern, std::move(start)};
}

// The text after the last dot, without the dot. A dot inside a folder name does not count:
// "/p.v2/mesh" has its dot at 2 and its last slash at 5, so the result is empty.
std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

// Letter case is ignored and the first match wins. A path with no extension, or one the table
// lacks, gives the fallback.
int KindOfExtension(const std::string& path, const std::pair<const char*, int>* table, std::size_t n, int fallback) {
  const std::string ext = Extension(path);
  for (std::size_t i = 0; i < n; ++i)
    if (strcasecmp(ext.c_str(), table[i].first) == 0) return table[i].second;
  return fallback;
}

}  // namespace

// An unlisted kind yields a default FileDialogSetup, without the leading true that Setup puts in
// the others.
FileDialogSetup OpenDialogSetup(int kind) {
  switch (kind) {
    case 1: return Setup("Ascii object (*.asc)|*.asc|", "Import Object", "*.lwo", ObjectsFolder());
    case 2: return Setup("Lightwave object (*.lwo)|*.lwo|", "Import Object", "*.lwo", ObjectsFolder());
    case 3: return Setup("Corvane files (*.cvn)|*.cvn|", "Load Corvane file", "*.cvn", scene_dir);
    case 4:
    case 6:
    case 9:
    case 16: return Setup("Corvane Scene Data (*.sd)|*.sd|", "Import Scene", "*.lws", ObjectsFolder());
    case 5: return Setup("Corvane fluid (*.flu)|*.flu|", "Load Corvane fluid", "*.flu", "");
    case 8: return Setup("Surface files (*.srf;*.prw)|*.srf;*.prw|", "Load Surface", "*.srf", "");
    case 10: return Setup("Wavefront object (*.obj)|*.obj|", "Import Object", "*.lwo", ObjectsFolder());
    case 11: return Setup("Binary file (*.bin)|*.bin|", "Load binary file", "*.bin", "");
    case 13: return Setup("Text files (*.txt)|*.txt|", "Load text file", "*.txt", "");
    case 14: return Setup("AutoCad DXF file (*.dxf)|*.dxf|", "", "", ObjectsFolder());
    case 15: return Setup("Envelope files (*.env;*.anim)|*.env;*.anim|", "Load envelope", "*.env", "");
    case 17:
      return Setup("All object formats|*.lwo;*.asc;*.dxf;*.obj;*.sd|Lightwave object (*.lwo)|*.lwo|"
                  "Ascii object (*.asc)|*.asc|Wavefront object (*.obj)|*.obj|AutoCad DXF file (*.dxf)|*.dxf|"
                  "Brevant SD (*.sd)|*.sd|",
                  "Import Object", "*.lwo", ObjectsFolder());
    case 18:
      return Setup("Targa TGA file (*.tga)|*.tga|Windows BMP file (*.bmp)|*.bmp|JPEG file (*.jpg)|*.jpg|", "", "",
                  "");
    case 22: return Setup("Fluid material file (*.txt)|*.txt|", "Load fluid material", "*.txt", matlib_cur);
    case 23: return Setup("WAVE sound (*.wav)|*.wav|", "", "*.wav", "");
    case 24: return Setup("Script file (*.scr)|*.scr|", "Load script file", "*.scr", "");
    default: return {};
  }
}

FileDialogSetup SaveDialogSetup(int kind) {
  switch (kind) {
    case 1: return Setup("Object files (*.asc)|*.asc|", "Save object", "*.asc", ObjectsFolder());
    case 2: return Setup("Lightwave object (*.lwo)|*.lwo|", "Save object", "*.lwo", ObjectsFolder());
    case 3: return Setup("Corvane files (*.cvn)|*.cvn|", "Save Corvane file", "*.cvn", scene_dir);
    case 5: return Setup("Corvane fluid (*.flu)|*.flu|", "Save Corvane fluid", "*.flu", "");
    case 10: return Setup("", "Save object", "*.obj", "");
    case 11: return Setup("Binary file (*.bin)|*.bin|", "Save binary file", "*.bin", "");
    case 12: return Setup("AVI files (*.avi)|*.avi|", "Create AVI file", "*.avi", "");
    case 13: return Setup("Text files (*.txt)|*.txt|", "Save text file", "*.txt", "");
    case 15: return Setup("Envelope files (*.env)|*.env|", "Save envelope", "*.env", "");
    case 21:
      return Setup("Image files (*.tga;*.jpg;*.avi)|*.tga;*.jpg;*.avi|TGA files (*.tga)|*.tga|JPEG files (*.jpg)|*.jpg|"
                  "AVI files (*.avi)|*.avi|",
                  "Save images", "*.tga", ImagesFolder());
    case 22: return Setup("Fluid material file (*.txt)|*.txt|", "Save fluid material", "*.txt", matlib_cur);
    case 25: return Setup("Dynamics file (*.dyn)|*.dyn|", "", "", "");
    default: return {};
  }
}

// Splits a filter of alternating labels and patterns, each closed by a bar. For "Ascii object
// (*.asc)|*.asc|" the bars stand at 20 and 26, giving one pair, and the scan stops at 27, the
// length of the string.
std::vector<std::pair<std::string, std::string>> FilterEntries(const std::string& filter) {
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t at = 0;
  while (at < filter.size()) {
    const std::size_t bar = filter.find('|', at);
    // A trailing label with no bar after it has no patterns and is dropped.
    if (bar == std::string::npos) break;
    const std::size_t end = filter.find('|', bar + 1);
    // The last patterns may lack their closing bar; they then run to the end of the string.
    const std::string patterns = filter.substr(bar + 1, end == std::string::npos ? std::string::npos : end - bar - 1);
    entries.emplace_back(filter.substr(at, bar - at), patterns);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return entries;
}

// Asking for 17 and picking "a.OBJ" gives 10. ImportSDScene relies on this too: it asks with 4 and
// goes on only when the answer is 6, which takes an sd extension.
int OpenedFileKind(int requested, const std::string& path) {
  static const std::pair<const char*, int> kTable[] = {{"lwo", 2}, {"asc", 1}, {"obj", 10}, {"dxf", 14}, {"sd", 6},
                                                      {"3ds", 16}, {"lws", 4}, {"ase", 9},  {"tga", 18}, {"bmp", 19}};
  return KindOfExtension(path, kTable, std::size(kTable), requested);
}

// Asking for 21 and naming "out.jpg" gives 20, while "out" stays 21.
int SavedFileKind(int requested, const std::string& path) {
  static const std::pair<const char*, int> kTable[] = {{"tga", 18}, {"jpg", 20}, {"avi", 12}};
  return KindOfExtension(path, kTable, std::size(kTable), requested);
}

// Narrower than the set of kinds that start in ObjectsFolder: 4, 6, 9, 14 and 16 start there as
// well but answer false here.
bool RemembersObjectsFolder(int requested) {
  return requested == 1 || requested == 2 || requested == 10 || requested == 17;
}

// The pointers in the result refer to the caller's buffers, so they hold only while those live and
// until the next call that fills the same ones.
STR_File FileResult(FileResultBuffers& buffers, const std::string& path, int kind) {
  // A path that does not fit is refused as a cancel would be, never cut.
  const bool fits = PathFits(path.c_str(), sizeof buffers.path);
  // The path goes through "%s" so that percent signs in a file name are copied as they are. An
  // empty path is what ChosenPath reads as nothing chosen.
  std::snprintf(buffers.path, sizeof buffers.path, "%s", fits ? path.c_str() : "");
  char* slash = std::strrchr(buffers.path, '/');
  // The length includes the slash: "/a/b.lwo" gives 3, so the folder is "/a/" and the name
  // "b.lwo". Without a slash it is 0, leaving the folder empty and the name equal to the whole
  // path.
  const std::size_t folder_length = slash ? static_cast<std::size_t>(slash - buffers.path + 1) : 0;
  std::snprintf(buffers.folder, sizeof buffers.folder, "%.*s", static_cast<int>(folder_length), buffers.path);
  STR_File result;
  result.path = buffers.path;
  result.name = buffers.path + folder_length;
  result.folder = buffers.folder;
  result.kind = kind;
  return result;
}

}  // namespace cv
