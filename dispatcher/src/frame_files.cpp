/*
 * Lists the files of a folder and reads frame numbers out of their names, taken as a stem, a
 * number and an extension. A name alone can be ambiguous, since a stem may itself end in digits.
 * Callers therefore either give a known stem, ask for all the readings, or let the other names of
 * the folder decide. Two small path helpers serve the same callers.
 */
#include "dispatcher/frame_files.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>
#include <unordered_set>

// Appends to the list without clearing it. A folder that cannot be opened adds nothing, and the
// result is 0 then too.
int ListFilesContaining(const std::string& folder, const std::string& text,
                        std::vector<std::string>& list) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A failed step ends the listing like the end of the folder does.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Kept apart from the loop's own error code, so that one entry whose kind can't be told
    // doesn't end the listing.
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.find(text) != std::string::npos) found.push_back(name);
  }
  // Directory order is unspecified; sorting makes the result repeatable. Names already in the list
  // stay ahead, unsorted.
  std::sort(found.begin(), found.end());
  list.insert(list.end(), found.begin(), found.end());
  return 0;
}

// When no name holds a usable number, smallest stays INT_MAX and largest INT_MIN, so a caller must
// make sure beforehand that one does.
int FrameRangeOfNames(const std::vector<std::string>& names, int& smallest, int& largest) {
  smallest = INT_MAX;
  largest = INT_MIN;
  for (const std::optional<cv::FrameFileName>& read : cv::ReadFrameFileNames(names)) {
    if (!read || read->number < INT_MIN || read->number > INT_MAX) continue;
    const int frame = static_cast<int>(read->number);
    smallest = std::min(smallest, frame);
    largest = std::max(largest, frame);
  }
  return 0;
}

namespace cv {

namespace {

// Eleven digits hold every frame plus offset the main program writes.
constexpr std::size_t kMostDigits = 11;

// Expects text that passed IsFrameNumberText: it is neither empty nor longer than eleven digits,
// which fit 64 bits. "-0012" gives -12.
int64_t NumberOfText(const std::string& text) {
  const bool minus = text[0] == '-';
  int64_t n = 0;
  for (std::size_t i = minus ? 1 : 0; i < text.size(); ++i) n = n * 10 + (text[i] - '0');
  return minus ? -n : n;
}

// Every way of reading `body` (a name without its extension) as a stem and
// a number: the number texts that end it, shortest first.
template <class Visit>
void ForEachReading(const std::string& body, Visit&& visit) {
  // The one extra character leaves room for a minus sign. For "m123456" the visits are "m1" with
  // 23456, then "m" with 123456.
  for (std::size_t k = 5; k <= body.size() && k <= kMostDigits + 1; ++k) {
    const std::string text = body.substr(body.size() - k);
    if (IsFrameNumberText(text)) visit(body.substr(0, body.size() - k), text);
  }
}

bool HasExtension(const std::string& name, const std::string& ext) {
  return name.size() >= ext.size() && name.compare(name.size() - ext.size(), ext.size(), ext) == 0;
}

}  // namespace

// Accepts a number only in the form "%05d" prints, so that each number has a single text: "00012",
// "-0012" and "123456" pass, "000123" does not.
bool IsFrameNumberText(const std::string& text) {
  if (text.size() < 5) return false;
  const bool minus = text[0] == '-';
  const std::string digits = minus ? text.substr(1) : text;
  if (digits.empty() || digits.size() > kMostDigits || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  // Five characters: zeros pad the number; "-0000" is never written.
  if (text.size() == 5) return !(minus && digits.find_first_not_of('0') == std::string::npos);
  // Longer: the number's own digits, unpadded.
  return digits[0] != '0';
}

std::optional<int64_t> FrameNumberOf(const std::string& name, const std::string& stem, const std::string& ext) {
  // The length test keeps stem and extension from overlapping in a short name, which would make
  // the length passed to substr below wrap round.
  if (!HasExtension(name, ext) || name.size() < stem.size() + ext.size() || name.compare(0, stem.size(), stem) != 0)
    return std::nullopt;
  const std::string text = name.substr(stem.size(), name.size() - stem.size() - ext.size());
  if (!IsFrameNumberText(text)) return std::nullopt;
  return NumberOfText(text);
}

std::vector<FrameFileName> FrameFileReadings(const std::string& name, const std::string& ext) {
  std::vector<FrameFileName> out;
  if (HasExtension(name, ext))
    ForEachReading(name.substr(0, name.size() - ext.size()), [&](const std::string& stem, const std::string& text) {
      out.push_back(FrameFileName{stem, NumberOfText(text)});
    });
  return out;
}

// The result has one entry for each name, in the same order, because callers index both lists
// together. With "m99999.bin" present, "m100000.bin" reads as stem "m", number 100000; without it,
// as stem "m1", number 0.
std::vector<std::optional<FrameFileName>> ReadFrameFileNames(const std::vector<std::string>& names,
                                                             const std::string& ext) {
  // Collected in full before any name is read, so the order of the names doesn't matter.
  std::unordered_set<std::string> bodies;
  for (const std::string& name : names)
    if (HasExtension(name, ext)) bodies.insert(name.substr(0, name.size() - ext.size()));
  std::vector<std::optional<FrameFileName>> out;
  out.reserve(names.size());
  for (const std::string& name : names) {
    std::optional<FrameFileName> five, longer;
    if (HasExtension(name, ext))
      ForEachReading(name.substr(0, name.size() - ext.size()), [&](const std::string& stem, const std::string& text) {
        if (text.size() == 5) {
          five = FrameFileName{stem, NumberOfText(text)};
          return;
        }
        // A longer number is the stem's own when the stem went past the
        // five-character numbers to reach it: its file of 99999 (or of
        // -9999) is there. The shortest such number wins.
        if (!longer && bodies.count(stem + (text[0] == '-' ? "-9999" : "99999")))
          longer = FrameFileName{stem, NumberOfText(text)};
      });
    out.push_back(longer ? longer : five);
  }
  return out;
}

// A lone name has no neighbour to vouch for a longer number, so the five-character reading is
// used.
std::string FrameFileStem(const std::string& name) {
  const std::optional<FrameFileName> read = ReadFrameFileNames({name})[0];
  return read ? read->stem : name;
}

// Gives 0 both for frame 0 and for a name without a number.
int64_t FrameFileNumber(const std::string& name) {
  const std::optional<FrameFileName> read = ReadFrameFileNames({name})[0];
  return read ? read->number : 0;
}

// "/a/b" gives "/a" and "/b" gives "/". An empty result means the path has no slash, which
// ScanProgress takes as having no folder to look in.
std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The test avoids a double slash for the root folder. An empty folder would give a path from the
// root, so callers check for it first.
std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace cv
