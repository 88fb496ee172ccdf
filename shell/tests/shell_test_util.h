#pragma once
// Shared pieces of the shell's tests: a host that records log lines and
// message boxes, and a scratch folder of the running test with file helpers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"

namespace shelltest {

class LogSpy : public cv::HostServices {
 public:
  LogSpy() { previous_ = cv::SetHostServices(this); }
  ~LogSpy() override { cv::SetHostServices(previous_); }
  LogSpy(const LogSpy&) = delete;
  LogSpy& operator=(const LogSpy&) = delete;

  // Any thread logs (a run's thread, the frame writer): the lines and boxes
  // are taken in turn. Read them once those threads are done.
  void ShowLog(cv::LogKind, const char* message, const char*) override {
    const std::lock_guard<std::mutex> hold(taking_);
    logs.push_back(message);
  }
  int MessageBox(const char* text, const char* caption, int icon) override {
    const std::lock_guard<std::mutex> hold(taking_);
    boxes.push_back({text, caption, icon});
    return 1;
  }

  struct Box {
    std::string text, caption;
    int icon;
  };
  std::vector<std::string> logs;
  std::vector<Box> boxes;

 private:
  cv::HostServices* previous_;
  std::mutex taking_;
};

// An empty folder named after the running test, removed again at the end.
class TempFolder {
 public:
  explicit TempFolder(const char* prefix)
      : path_(std::filesystem::temp_directory_path() /
              (std::string(prefix) + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() { std::filesystem::remove_all(path_); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the folder (making its folders); returns its path.
  std::string Write(const std::string& name, const std::string& text) const {
    std::filesystem::path file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace shelltest
