#pragma once
// Settings files in the classic "private profile" shape:
//
//   [section]
//   key=value
//
// Sections and keys are matched without regard to letter case, values are
// trimmed of surrounding blanks (and of one pair of enclosing quotes), a
// missing section or key gives the caller's default, and writing a key keeps
// every other line of the file (other sections, comments, ordering) as it was.
// Lines may end in "\r\n".

#include <string>
#include <string_view>
#include <vector>

namespace cv {

class IniFile {
 public:
  // Reads a file. False when it cannot be opened; the contents are then empty.
  bool Load(const std::string& path);
  // Replaces the contents with the given text.
  void Parse(std::string_view text);
  // Writes the contents to `path` (through a temporary file in the same
  // folder, so a failed write never leaves half a file). False on failure.
  bool Save(const std::string& path) const;
  // The contents as they would be saved.
  std::string Text() const;

  bool HasKey(std::string_view section, std::string_view key) const;
  // The value of a key, else `def`.
  std::string Get(std::string_view section, std::string_view key, std::string_view def) const;
  // Sets a key, adding the section (at the end of the file) or the key (after
  // the section's last entry) when they are missing.
  void Set(std::string_view section, std::string_view key, std::string_view value);

 private:
  struct Line {
    std::string text;  // the line as read, without its line end
  };
  // Index of the section header line, or -1.
  int FindSection(std::string_view section) const;
  // Index of the key's line within the section starting at `header`, or -1.
  int FindKey(int header, std::string_view key) const;
  // One past the section's last non-blank line.
  int SectionEnd(int header) const;

  std::vector<Line> lines_;
};

// Leading decimal integer of a profile value as the classic reader takes it:
// optional blanks and sign, then digits; "1.0" gives 1, text gives 0.
int ProfileInt(std::string_view value);

// One-shot helpers with the classic calling pattern: each reads the file
// anew; the write creates the file (not its folder) when it is missing.
std::string GetProfileString(const std::string& path, std::string_view section,
                             std::string_view key, std::string_view def);
int GetProfileInt(const std::string& path, std::string_view section, std::string_view key, int def);
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

}  // namespace cv
