// String files, context help texts and tips: see strings.h.

#include "shell/strings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/ini_file.h"
#include "platform/paths.h"
#include "host/host.h"
#include "platform/safe_files.h"

StringEntry string_entries[kMaxStringEntries];
int string_count = 0;

namespace {

void ClearTable() {
  for (StringEntry& e : string_entries) {
    e.id = 0;
    e.title[0] = '\0';
    e.text[0] = '\0';
  }
  string_count = 0;
}

bool IsBlank(const char* s) {
  for (; *s; ++s)
    if (!std::isspace(static_cast<unsigned char>(*s))) return false;
  return true;
}

// The id of a line that starts with a decimal integer (after blanks).
bool LeadingId(const char* line, long& id) {
  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  const char* digits = p;
  if (*digits == '-' || *digits == '+') ++digits;
  if (!std::isdigit(static_cast<unsigned char>(*digits))) return false;
  id = std::strtol(p, nullptr, 10);
  return true;
}

// Reads one line of at most `size` - 1 characters; the rest of a longer line
// is dropped. The line end ("\n" or "\r\n") is removed. False at the end.
bool ReadLine(std::FILE* f, char* line, std::size_t size) {
  if (!std::fgets(line, static_cast<int>(size), f)) return false;
  std::size_t n = std::strlen(line);
  if (n > 0 && line[n - 1] != '\n' && !std::feof(f)) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
  return true;
}

}  // namespace

bool LoadStringFile(const char* path) {
  std::FILE* f = path ? cv::OpenForReading(path, "rb") : nullptr;
  if (!f) return false;
  ClearTable();
  char line[512];
  StringEntry* current = nullptr;
  while (ReadLine(f, line, sizeof line)) {
    long id = 0;
    if (LeadingId(line, id)) {
      if (string_count >= kMaxStringEntries) break;
      current = &string_entries[string_count++];
      current->id = static_cast<int16_t>(id);
      if (string_count == kMaxStringEntries) {
        CVMessageBox("String limit reached", "Seaform", kIconWarning);
        break;
      }
    } else if (line[0] == '@') {
      if (current) {
        // A longer title is cut to fit.
        std::size_t n = std::strlen(line + 1);
        if (n > sizeof current->title - 1) n = sizeof current->title - 1;
        std::memcpy(current->title, line + 1, n);
        current->title[n] = '\0';
      }
    } else if (!IsBlank(line) && current) {
      std::size_t have = std::strlen(current->text), add = std::strlen(line);
      if (have + add <= sizeof current->text - 1) std::memcpy(current->text + have, line, add + 1);
    }
  }
  std::fclose(f);
  return true;
}

int FindStringEntry(int id) {
  // Ids are kept in 16 bits: a control id above 32767 finds the entry the
  // file gave it.
  const auto key = static_cast<int16_t>(id);
  for (int i = 0; i < string_count; ++i)
    if (string_entries[i].id == key) return i;
  return -1;
}

namespace cv {

const int16_t kTipIds[kTipCount] = {200, 198, 199, 201, 202, 203, 204, 205, 206, 207, 212, 215, 216, 217};

std::string StringFilePath(const char* appdir, int language) {
  static const char* const kNames[] = {"default.i", "strings_eng.i", "strings_spa.i"};
  if (language < 0 || language > 2) return std::string();
  return std::string(appdir) + "/strings/" + kNames[language];
}

int LoadLanguageStrings(const char* appdir) {
  // The language the Preferences chose is in the user's settings; the file
  // beside the program is the fallback.
  int language = GetProfileInt(std::string(appdir) + "/corvane.ini", "corvane", "Language", 0);
  if (const std::string user = UserConfigFile(); !user.empty())
    language = GetProfileInt(user, "corvane", "Language", language);
  std::string path = StringFilePath(appdir, language);
  if (!path.empty()) LoadStringFile(path.c_str());
  return language;
}

std::string ManualIndexPath(const char* appdir) {
  const std::string app = appdir ? appdir : "";
  for (const char* folder : {"/docs/manual", "/../share/corvane/docs/manual"}) {
    const std::string index = app + folder + "/index.md";
    if (PathExists(index)) return index;
  }
  return std::string();
}

namespace {

// topic -> label -> text.
std::map<std::string, std::map<std::string, std::string>>& Reference() {
  static std::map<std::string, std::map<std::string, std::string>> reference;
  return reference;
}

std::string Trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// The help window shows plain text: emphasis marks, code quotes and the
// escapes of marks ("\*") go.
std::string PlainText(const std::string& markdown) {
  std::string plain;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    if (markdown[i] == '`') continue;
    if (markdown[i] == '\\' && i + 1 < markdown.size()) {
      plain += markdown[++i];
      continue;
    }
    if (markdown.compare(i, 2, "**") == 0) {
      ++i;
      continue;
    }
    plain += markdown[i];
  }
  return plain;
}

}  // namespace

bool LoadParameterReference(const std::string& path) {
  Reference().clear();
  std::ifstream in(path);
  if (!in) return false;
  std::string line, topic;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("## ", 0) == 0) {
      topic = Trimmed(line.substr(3));
      continue;
    }
    if (topic.empty() || line.rfind("- **", 0) != 0) continue;
    const std::size_t end = line.find("**:", 4);
    if (end == std::string::npos) continue;
    const std::string label = Trimmed(PlainText(line.substr(4, end - 4)));
    // The first entry of a label counts, as the string table's first id does.
    Reference()[topic].emplace(label, PlainText(Trimmed(line.substr(end + 3))));
  }
  return true;
}

std::string ParameterReferencePath(const char* appdir) {
  const std::string index = ManualIndexPath(appdir);
  if (index.empty()) return index;
  return index.substr(0, index.size() - std::strlen("index.md")) + "parameters.md";
}

const std::string* ParameterReference(const std::string& topic, const std::string& label) {
  const auto section = Reference().find(topic);
  if (section == Reference().end()) return nullptr;
  // A label's blanks at either end are not part of its name.
  const auto entry = section->second.find(Trimmed(label));
  return entry == section->second.end() ? nullptr : &entry->second;
}

HelpText ContextHelpFor(int id, const char* topic, const char* label) {
  const int index = FindStringEntry(id);
  if (index >= 0) return HelpText{string_entries[index].title, string_entries[index].text, index, true};
  if (topic && label)
    if (const std::string* text = ParameterReference(topic, label)) return HelpText{label, *text, -1, true};
  return HelpText{"Context help", "No help available for this item", -1, false};
}

const char* TooltipText(int id) {
  int index = FindStringEntry(id);
  return index < 0 ? "" : string_entries[index].text;
}

const char* NextTip(int32_t& tip_index) {
  const char* text = nullptr;
  if (tip_index >= 0 && tip_index < kTipCount) {
    int index = FindStringEntry(kTipIds[tip_index]);
    if (index >= 0) text = string_entries[index].text;
  }
  // A stored index outside the sequence starts it again.
  if (tip_index < 0 || ++tip_index > 12) tip_index = 0;
  return text;
}

}  // namespace cv
