#include "dispatcher/frame_files.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <system_error>

int ListFilesContaining(const std::string& folder, const std::string& text,
                        std::vector<std::string>& list) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A failed step ends the listing like the end of the folder does.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code kind_ec;
    if (it->is_directory(kind_ec)) continue;
    const std::string name = it->path().filename().string();
    if (name.find(text) != std::string::npos) found.push_back(name);
  }
  std::sort(found.begin(), found.end());
  list.insert(list.end(), found.begin(), found.end());
  return 0;
}

int FrameRangeOfNames(const std::vector<std::string>& names, int& smallest, int& largest) {
  smallest = INT_MAX;
  largest = INT_MIN;
  for (const std::string& name : names) {
    const int frame = cv::FrameFileNumber(name);
    smallest = std::min(smallest, frame);
    largest = std::max(largest, frame);
  }
  return 0;
}

namespace cv {

std::string FrameFileStem(const std::string& name) {
  return name.size() < 9 ? name : name.substr(0, name.size() - 9);
}

int FrameFileNumber(const std::string& name) {
  if (name.size() < 9) return 0;
  int frame = 0;
  for (std::size_t i = name.size() - 9; i < name.size() - 4; ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') break;
    frame = frame * 10 + (c - '0');
  }
  return frame;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string PathInFolder(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace cv
