#pragma once
// Per-frame file names as the main program writes them: a stem, five decimal
// digits of frame number and a four-character extension ("fluid00012.bin").

#include <string>
#include <vector>

// Appends the name (without folder) of every entry of `folder` that is not a
// folder and whose name contains `text` (case matters). Names come sorted so
// that every listing of the same folder gives the same order. A folder that
// does not exist or cannot be read lists nothing. Returns 0.
int ListFilesContaining(const std::string& folder, const std::string& text,
                        std::vector<std::string>& list);

// Smallest and largest frame number of the names; 2147483647 and
// -2147483648 when there are none. Returns 0.
int FrameRangeOfNames(const std::vector<std::string>& names, int& smallest, int& largest);

namespace cv {

// The name without its last 9 characters (the whole name when shorter).
std::string FrameFileStem(const std::string& name);
// The decimal number in the 5 characters after the stem, read up to the first
// non-digit; 0 without digits or for names shorter than 9 characters.
int FrameFileNumber(const std::string& name);
// The path up to, not including, its last '/' ("/" for a file at the root,
// empty when there is no '/').
std::string FolderOfPath(const std::string& path);
// `name` inside `folder`, with one '/' between them.
std::string PathInFolder(const std::string& folder, const std::string& name);

}  // namespace cv
