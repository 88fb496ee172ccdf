/*
 * Replaces the program's host services during a test and gives tests temporary files to work on. A
 * RecordingHost takes over when constructed and puts the earlier host back when destroyed, so
 * nested ones must end in reverse order. A ScratchDir owns its folder, and paths made from it are
 * usable only while it lives.
 */
#pragma once

// Shared pieces of the animation tests: a host that records message boxes
// and log lines, and scratch files.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"

namespace animtest {

class RecordingHost : public cv::HostServices {
 public:
  RecordingHost() { previous_ = cv::SetHostServices(this); }
  ~RecordingHost() override { cv::SetHostServices(previous_); }
  int MessageBox(const char* text, const char* caption, int icon) override {
    boxes.push_back(text);
    // A std::string cannot be built from null, so a missing caption is stored as empty text.
    captions.push_back(caption ? caption : "");
    icons.push_back(icon);
    return 1;
  }
  void ShowLog(cv::LogKind, const char* message, const char*) override { logs.push_back(message); }

  std::vector<std::string> boxes, captions, logs;
  std::vector<int> icons;

 private:
  cv::HostServices* previous_;
};

// A file path in a fresh temporary folder, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/cv_anim_XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  ~ScratchDir() { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// A file that cannot be opened reads as empty.
inline std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace animtest
