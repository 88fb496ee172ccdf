#include "shell/command_line.h"

#include <cctype>
#include <climits>
#include <cstdlib>

#include "fluid/run_control.h"
#include "fluid/sim_thread.h"
#include "meshing/malla.h"
#include "shell/startup.h"

namespace cv {

namespace {

bool Blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The number a word after "-play" or "-tid" gives: only a whole number of
// decimal digits that fits an int is one. Anything else (a letter, "1e1", a
// number past the largest frame) would run something other than what was
// asked for, so it is a slip the command line refuses, told in `fault`.
int WordNumber(const std::string& word, const char* what, std::string& fault) {
  long long value = 0;
  bool whole = !word.empty();
  for (char c : word) {
    if (c < '0' || c > '9') {
      whole = false;
      break;
    }
    value = value * 10 + (c - '0');
    if (value > INT_MAX) break;
  }
  if (fault.empty() && !whole)
    fault = std::string("The ") + what + " '" + word + "' is not a whole number";
  else if (fault.empty() && value > INT_MAX)
    fault = std::string("The ") + what + " '" + word + "' is past the largest one, " + std::to_string(INT_MAX);
  return whole && value <= INT_MAX ? static_cast<int>(value) : 0;
}

// The option a word names; false for a word beginning with "-" that is none.
bool ApplyOption(const std::string& word, CommandLine& out) {
  if (word == "-help") {
    out.help = true;
  } else if (word == "-auto") {
    out.flags |= RF_AUTO;
  } else if (word == "-nogui") {
    out.flags |= RF_NOGUI;
  } else if (word == "-minimize") {
    out.flags |= RF_MINIMIZE;
  } else if (word == "-mesh") {
    out.mesh = true;
  } else if (word == "-play") {
    out.flags |= RF_PLAY;
    out.play_first = out.play_last = -1;
  } else if (word == "-tid") {
    out.flags |= RF_TID;
    out.task_id = -1;
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool CommandLine::RangeValid() const { return !(flags & RF_PLAY) || play_last >= play_first; }

CommandLine ParseCommandLine(const char* line) {
  CommandLine out;
  if (!line) return out;
  const char* at = line;
  for (;;) {
    while (*at && Blank(*at)) ++at;
    if (!*at) break;
    const char* start = at;
    while (*at && !Blank(*at)) ++at;
    const std::string word(start, at);
    if (word[0] == '-') {
      // A mistyped option would otherwise be passed over and the run would
      // do less than was asked (no meshes for "-mseh").
      if (!ApplyOption(word, out) && out.fault.empty()) out.fault = "Unknown option " + word + " on the command line";
      if (out.help) break;
    } else if ((out.flags & RF_TID) && out.task_id == -1) {
      out.task_id = WordNumber(word, "task number after -tid", out.fault);
    } else if ((out.flags & RF_PLAY) && out.play_first == -1) {
      out.play_first = WordNumber(word, "first frame after -play", out.fault);
    } else if ((out.flags & RF_PLAY) && out.play_last == -1) {
      out.play_last = WordNumber(word, "last frame after -play", out.fault);
    } else {
      out.has_scene = true;
      out.scene = start;
      break;
    }
  }
  return out;
}

std::string JoinArguments(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (!line.empty()) line += ' ';
    line += argv[i];
  }
  return line;
}

std::string StripSceneQuotes(const std::string& scene) {
  std::string path = scene;
  if (!path.empty() && path.front() == '"') path.erase(0, 1);
  if (!path.empty() && path.back() == '"') path.pop_back();
  return path;
}

void ApplyCommandLine(const CommandLine& line) {
  rflags = line.flags;
  play_first_frame = line.play_first;
  play_last_frame = line.play_last;
  run_task_id = line.task_id;
  if (line.mesh) mesh_build_flag = true;
  if (line.flags & RF_PLAY) flag_graphics = false;
}

}  // namespace cv
