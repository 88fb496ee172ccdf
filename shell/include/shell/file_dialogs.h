#pragma once
// What the open and save dialogs show for each kind of file: the type
// filter, the title, the default pattern and the folder they start in; the
// kind a chosen file's extension tells; and the result record callers get.

#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace cv {

struct FileDialogSetup {
  bool known = false;          // the kind has an entry for this dialog
  std::string filter;          // "label|patterns|label|patterns|"
  std::string title;           // empty: the platform's own
  std::string pattern;         // default file pattern, may be empty
  std::string start_folder;    // empty: where the platform chooses
};
FileDialogSetup OpenDialogSetup(int kind);
FileDialogSetup SaveDialogSetup(int kind);

// The filter's (label, patterns) pairs; patterns are separated by ";".
std::vector<std::pair<std::string, std::string>> FilterEntries(const std::string& filter);

// The kind of a file chosen in the open (save) dialog: the code its extension
// names, else the kind asked for.
int OpenedFileKind(int requested, const std::string& path);
int SavedFileKind(int requested, const std::string& path);

// Kinds whose opened file's folder becomes the objects folder.
bool RemembersObjectsFolder(int requested);

// The buffers behind one dialog's results; the next result overwrites them.
struct FileResultBuffers {
  char path[kMaxPath] = {};
  char folder[kMaxPath] = {};
};
// The result for a chosen path (empty: cancelled). The folder keeps its
// trailing separator; the name points into the path.
STR_File FileResult(FileResultBuffers& buffers, const std::string& path, int kind);

}  // namespace cv
