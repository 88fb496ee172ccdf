// Settings files: see ini_file.h.

#include "platform/ini_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/safe_files.h"

namespace cv {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The name of a "[section]" line, or false when the line is no header.
bool HeaderName(std::string_view line, std::string_view& name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return false;
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  name = Trim(line.substr(1, close - 1));
  return true;
}

bool IsComment(std::string_view line) {
  line = Trim(line);
  return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// Splits "key=value"; false for lines without "=".
bool SplitEntry(std::string_view line, std::string_view& key, std::string_view& value) {
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos || IsComment(line)) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return true;
}

// One line's worth of a name or value: a line break in it would end the line
// early and start a new entry or section, so each becomes a blank.
std::string OneLine(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\'')))
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

}  // namespace

bool IniFile::Load(const std::string& path) {
  lines_.clear();
  // Looked at before a byte is read: a named pipe or a device in the file's
  // place would hold the open (and the program's start) for good.
  std::FILE* in = OpenForReading(path.c_str());
  if (!in) return false;
  // Settings are a few kilobytes of text: a file far past any (a sparse
  // file of zeros, a log written there, megabytes of empty lines) is no
  // settings file. Each line is kept and each look-up walks them, so reading
  // one would hold every start of the program, farm runs included, and its
  // memory.
  constexpr off_t kMostSettingsBytes = off_t{1} << 20;
  struct stat st {};
  if (::fstat(::fileno(in), &st) != 0 || st.st_size > kMostSettingsBytes) {
    std::fclose(in);
    errno = EFBIG;
    return false;
  }
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, n);
  const bool read = !std::ferror(in);
  std::fclose(in);
  if (!read) return false;
  Parse(text);
  return true;
}

void IniFile::Parse(std::string_view text) {
  lines_.clear();
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines_.push_back(Line{std::string(line)});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

std::string IniFile::Text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.text;
    out += '\n';
  }
  return out;
}

bool IniFile::Save(const std::string& path) const {
  // The user's own settings: a link to them (a shared dotfile) is followed.
  ReplacingFile out(path, FileOwner::kUser);
  std::FILE* f = out.Open();
  if (!f) return false;
  const std::string text = Text();
  return out.Commit(std::fwrite(text.data(), 1, text.size(), f) == text.size());
}

int IniFile::FindSection(std::string_view section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines_[i].text, name) && EqualNoCase(name, Trim(section))) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::FindKey(int header, std::string_view key) const {
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    std::string_view name, value;
    if (HeaderName(lines_[i].text, name)) break;
    if (SplitEntry(lines_[i].text, name, value) && EqualNoCase(name, Trim(key))) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::SectionEnd(int header) const {
  int end = header + 1;
  for (std::size_t i = header + 1; i < lines_.size(); ++i) {
    std::string_view name;
    if (HeaderName(lines_[i].text, name)) break;
    if (!Trim(lines_[i].text).empty()) end = static_cast<int>(i) + 1;
  }
  return end;
}

bool IniFile::HasKey(std::string_view section, std::string_view key) const {
  int header = FindSection(section);
  return header >= 0 && FindKey(header, key) >= 0;
}

std::string IniFile::Get(std::string_view section, std::string_view key, std::string_view def) const {
  int header = FindSection(section);
  int at = header >= 0 ? FindKey(header, key) : -1;
  if (at < 0) return std::string(Trim(def));
  std::string_view name, value;
  SplitEntry(lines_[at].text, name, value);
  return Unquote(value);
}

void IniFile::Set(std::string_view section, std::string_view key, std::string_view value) {
  std::string entry = OneLine(Trim(key)) + "=" + OneLine(value);
  int header = FindSection(section);
  if (header < 0) {
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{""});
    lines_.push_back(Line{"[" + OneLine(Trim(section)) + "]"});
    lines_.push_back(Line{entry});
    return;
  }
  int at = FindKey(header, key);
  if (at >= 0) {
    lines_[at].text = entry;
    return;
  }
  lines_.insert(lines_.begin() + SectionEnd(header), Line{entry});
}

int ProfileInt(std::string_view value) {
  value = Trim(value);
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  long long n = 0;
  for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
    n = n * 10 + (value[i] - '0');
    if (n > 2147483648LL) n = 2147483648LL;  // saturate rather than overflow
  }
  if (negative) n = -n;
  if (n > 2147483647LL) n = 2147483647LL;
  return static_cast<int>(n);
}

std::string GetProfileString(const std::string& path, std::string_view section, std::string_view key,
                             std::string_view def) {
  IniFile ini;
  ini.Load(path);
  return ini.Get(section, key, def);
}

int GetProfileInt(const std::string& path, std::string_view section, std::string_view key, int def) {
  IniFile ini;
  if (!ini.Load(path) || !ini.HasKey(section, key)) return def;
  return ProfileInt(ini.Get(section, key, ""));
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  IniFile ini;
  ini.Load(path);
  ini.Set(section, key, value);
  return ini.Save(path);
}

}  // namespace cv
