#pragma once
// Per-frame file names as the main program writes them: a stem, the number
// (the frame, plus an offset) as printf's "%05d" writes it, and the
// extension ("fluid00012.bin", "fluid100000.bin", "mesh-0003.bin").

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Appends the name (without folder) of every entry of `folder` that is not a
// folder and whose name contains `text` (case matters). Names come sorted so
// that every listing of the same folder gives the same order. A folder that
// does not exist or cannot be read lists nothing. Returns 0.
int ListFilesContaining(const std::string& folder, const std::string& text,
                        std::vector<std::string>& list);

// Smallest and largest frame number of the names read as the main program
// writes them (cv::ReadFrameFileNames); names that are no such file, or whose
// number is past an int, are passed over. 2147483647 and -2147483648 when
// there are none. Returns 0.
int FrameRangeOfNames(const std::vector<std::string>& names, int& smallest, int& largest);

namespace cv {

// A name read as "<stem><number><ext>".
struct FrameFileName {
  std::string stem;
  int64_t number = 0;
};
// Whether `text` is a number as the main program writes it into a file name
// (printf "%05d"): five characters, all digits or a minus sign and four
// digits not all 0, or more than five with no leading zero (frames from
// 100000 on, and numbers an offset takes below -9999); at most eleven
// digits.
bool IsFrameNumberText(const std::string& text);
// The name as "<stem><number><ext>" with a stem known; nullopt when it is no
// such name.
std::optional<int64_t> FrameNumberOf(const std::string& name, const std::string& stem,
                                     const std::string& ext = ".bin");
// Every way the name reads as "<stem><number><ext>", the shortest number
// first; none for a name that is no frame file's.
std::vector<FrameFileName> FrameFileReadings(const std::string& name, const std::string& ext = ".bin");
// Each name read as "<stem><number><ext>" (nullopt for a name that is none).
// A name reads more than one way when its stem may end in digits
// ("Circle0100012.bin": "Circle01" at 12, or "Circle0" at 100012). A number
// past five characters is taken only when its stem's file of 99999 (of
// -9999 for a number below) is in the list: a run that wrote frame 100012
// wrote frame 99999 before it. Otherwise the number is the last five
// characters. "fluid100000.bin" beside "fluid99999.bin" is frame 100000 of
// "fluid"; "water200012.bin" without "water99999.bin" is frame 12 of
// "water2".
std::vector<std::optional<FrameFileName>> ReadFrameFileNames(const std::vector<std::string>& names,
                                                             const std::string& ext = ".bin");
// One name read alone (see ReadFrameFileNames: its number is the last five
// characters): its stem (the whole name when it is no frame file's name)
// and its number (0 then).
std::string FrameFileStem(const std::string& name);
int64_t FrameFileNumber(const std::string& name);
// The path up to, not including, its last '/' ("/" for a file at the root,
// empty when there is no '/').
std::string FolderOfPath(const std::string& path);
// `name` inside `folder`, with one '/' between them.
std::string PathInFolder(const std::string& folder, const std::string& name);

}  // namespace cv
