#pragma once
// A host that records log lines and message boxes, registered for the life
// of the object.

#include <string>
#include <vector>

#include "shell/host.h"

namespace shelltest {

class LogSpy : public cv::HostServices {
 public:
  LogSpy() { previous_ = cv::SetHostServices(this); }
  ~LogSpy() override { cv::SetHostServices(previous_); }
  LogSpy(const LogSpy&) = delete;
  LogSpy& operator=(const LogSpy&) = delete;

  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }
  int MessageBox(const char* text, const char* caption, int icon) override {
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
};

}  // namespace shelltest
