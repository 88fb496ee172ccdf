#pragma once
// The saved scenes of the saved-scene test's seeds, made by that test program
// (CV_PROPERTY_OUT) and set out as a farm gets them, for the window tests that
// open them in the desktop program.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cv_test {

// Every file of a run's output folder, name and bytes, in name order (none
// when the folder is missing).
using FolderFiles = std::vector<std::pair<std::string, std::string>>;

inline FolderFiles FilesIn(const std::filesystem::path& folder) {
  FolderFiles found;
  if (std::filesystem::exists(folder))
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(e.path(), std::ios::binary);
      found.emplace_back(e.path().filename().string(),
                         std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
  std::sort(found.begin(), found.end());
  return found;
}

// Runs the seeds of `suite` (a gtest filter) side by side, each writing its
// session's and its batch run's projects into root/<prefix><seed>, then sets
// each session's saved scene with its objects' OBJ files in root/desk<seed>.
// Gives those projects in the seeds' order, or none with the failure in
// *error.
inline std::vector<std::filesystem::path> SeedProjects(const std::filesystem::path& root, const std::string& prefix,
                                                       const char* suite, const std::vector<const char*>& seeds,
                                                       QString* error) {
  namespace fs = std::filesystem;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const char* seed : seeds) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.insert("CV_PROPERTY_SEED", seed);
    env.insert("CV_PROPERTY_OUT", QString::fromStdString((root / (prefix + seed)).string()));
    auto& run = runs.emplace_back(std::make_unique<QProcess>());
    run->setProcessEnvironment(env);
    run->setProcessChannelMode(QProcess::MergedChannels);
    run->start(CV_SAVED_SCENE_TEST, {QString("--gtest_filter=") + suite});
  }
  for (auto& run : runs) {
    if (!run->waitForFinished(300000) || run->exitCode() != 0) {
      *error = QString::fromUtf8(run->readAll().right(3000));
      return {};
    }
  }
  std::vector<fs::path> desks;
  for (const char* seed : seeds) {
    const fs::path out = root / (prefix + seed);
    const fs::path desk = root / (std::string("desk") + seed);
    fs::create_directories(desk / "objects");
    fs::copy_file(out / "session" / "scene.cvn", desk / "scene.cvn");
    for (const auto& e : fs::directory_iterator(out / "session" / "objects"))
      if (e.path().extension() == ".obj") fs::copy_file(e.path(), desk / "objects" / e.path().filename());
    desks.push_back(desk);
  }
  return desks;
}

}  // namespace cv_test
