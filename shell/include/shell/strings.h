#pragma once
// Localised help texts: the string file of the chosen language fills a table
// of numbered entries (title and text); tooltips, context help and the tip of
// the day read it. Without a string file every lookup falls back to the
// program's own texts.
//
// String file: text lines (a "\r\n" end is tolerated). A line that starts with
// an integer (after blanks) starts a new entry with that id; a line starting
// with "@" sets the current entry's title; any other non-blank line is
// appended to its text while the text stays within 511 characters. Lines
// before the first id are ignored.

#include <cstdint>
#include <string>

struct StringEntry {
  int16_t id;
  char title[64];
  char text[512];
};

constexpr int kMaxStringEntries = 200;
extern StringEntry string_entries[kMaxStringEntries];
extern int string_count;

// Reads a string file into the table. False (table unchanged) when the file
// cannot be opened; true otherwise, whatever it held.
bool LoadStringFile(const char* path);
// Index of the first loaded entry with the id (compared in 16 bits, as the
// ids are kept), or -1.
int FindStringEntry(int id);

namespace cv {

// "<appdir>/strings/default.i", ".../strings_eng.i" or ".../strings_spa.i" for
// the languages 0, 1 and 2; empty for any other language.
std::string StringFilePath(const char* appdir, int language);
// Start-up: the language from "corvane.ini" in the installation folder (key
// "Language" of section "corvane", 0 when missing), then that language's
// string file. Returns the language; a missing string file is not reported.
int LoadLanguageStrings(const char* appdir);

// The manual's parameter reference (parameters.md beside the manual's first
// page): a line "## <topic>" starts a topic, a line "- **<label>**: <text>"
// is the entry of the parameter shown with that label under the topic.
// Read at start-up; false (and no entries) when the file cannot be read.
bool LoadParameterReference(const std::string& path);
// The reference's path from the program's folder; empty without a manual.
std::string ParameterReferencePath(const char* appdir);
// The entry's text (as the help window shows it), null when there is none;
// blanks around a label do not count.
const std::string* ParameterReference(const std::string& topic, const std::string& label);

// What the context help window shows for an id: the entry's title and text;
// without one, for a parameter (its block's topic and its label given) the
// reference's entry under its label; else "Context help" and "No help
// available for this item".
struct HelpText {
  std::string title;
  std::string text;
  int index;  // the entry's index, -1 without one
  bool found = false;  // an entry or a reference entry was found
};
HelpText ContextHelpFor(int id, const char* topic = nullptr, const char* label = nullptr);

// A tooltip: the text of the entry whose id is the control's, else empty.
const char* TooltipText(int id);

// The tip sequence (tip index 0 to 13 to entry id).
constexpr int kTipCount = 14;
extern const int16_t kTipIds[kTipCount];
// "Next tip >>": the text of the tip that `tip_index` selects (null when it
// has no entry, so the shown tip stays), then the index moves on, wrapping
// from above 12 to 0 (an index outside 0 to 13 starts again at 0).
const char* NextTip(int32_t& tip_index);

// The user manual's first page (index.md), found from the program's folder:
// "docs/manual" beside it, else "share/corvane/docs/manual" beside its
// parent (an installed program in "bin"). Empty when neither holds it.
std::string ManualIndexPath(const char* appdir);

}  // namespace cv
