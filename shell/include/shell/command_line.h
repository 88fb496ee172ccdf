#pragma once
// The command line of corvane. Options are whole, case-sensitive words; the
// numbers that follow "-tid" and "-play" are the next words that are no
// option; the scene path is the rest of the line from the first other word.

#include <string>

namespace cv {

// The usage box and the refused "-play" range, with their caption.
constexpr const char* kCorvaneCaption = "Corvane";
constexpr const char* kUsageText =
    "Usage: CORVANE [options] scenefile\n\n-auto\t\t\tStart simulation and close Corvane when finishes\n"
    "-minimize\t\t\tMinimize window\n-mesh\t\t\tEnables amesh generation\n"
    "-play <Fi> <Fe>\t\tStart in play mode from frame <Fi> to frame <Fe>";
constexpr const char* kPlayRangeError =
    "Invalid range of frames to play when using the -play command line option.";

struct CommandLine {
  int flags = 0;          // rflags bits (RF_AUTO, RF_NOGUI, RF_MINIMIZE, RF_PLAY, RF_TID)
  bool help = false;      // "-help": show the usage and stop at once
  bool mesh = false;      // "-mesh": the mesh build flag
  int play_first = -1;    // "-play" range, -1 until its number is read
  int play_last = -1;
  int task_id = -1;       // "-tid" number, -1 while still expected
  bool has_scene = false;
  std::string scene;      // rest of the line from the scene's first word, quotes kept
  // The first slip of the line (an unknown option, a number after "-play" or
  // "-tid" that is no whole number or too large); empty when there is none.
  std::string fault;

  // A "-play" range whose last frame is below its first is refused (two
  // missing numbers pass, one missing last frame does not).
  bool RangeValid() const;
};

// Reads a command line word by word. Reading stops at "-help" and at the
// scene's first word.
CommandLine ParseCommandLine(const char* line);

// The program's arguments as one command line, words joined by one blank.
std::string JoinArguments(int argc, const char* const* argv);

// The scene path without one leading and one trailing double quote (each
// removed independently).
std::string StripSceneQuotes(const std::string& scene);

// The command line into the process-wide state: rflags, the "-play" range,
// the task id, the mesh build flag, and the main graphic window switched off
// by "-play".
void ApplyCommandLine(const CommandLine& line);

}  // namespace cv
