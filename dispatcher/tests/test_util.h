#pragma once
// Shared set-up of the dispatcher tests: a scratch project folder, a stand-in
// ssh first on PATH that records its calls, and a scripted user.

#include "dispatcher/document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace dt {

namespace fs = std::filesystem;

class ScriptedUi : public DispatcherUi {
 public:
  std::optional<std::string> file;
  bool range_ok = false;
  int range_first = 0, range_last = 0;
  int asked_first = -99, asked_last = -99;
  bool answer = true;
  std::vector<std::string> messages;  // Inform and Warn, in order
  std::vector<std::string> questions;
  std::vector<bool> timer;
  std::vector<std::string> titles;

  std::optional<std::string> ChooseSceneFile() override { return file; }
  bool AskRange(int& f, int& l) override {
    asked_first = f;
    asked_last = l;
    if (!range_ok) return false;
    f = range_first;
    l = range_last;
    return true;
  }
  bool AskYesNo(const std::string& q) override {
    questions.push_back(q);
    return answer;
  }
  void Inform(const std::string& t) override { messages.push_back(t); }
  void Warn(const std::string& t) override { messages.push_back(t); }
  void SetRunTimer(bool on) override { timer.push_back(on); }
  void TitleChanged(const std::string& t) override { titles.push_back(t); }
};

// A scratch folder removed afterwards.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/cvdispatchXXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void Touch(const std::string& path, std::time_t mtime = 0) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << "x";
  if (mtime) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }
}

inline void WriteMarker(const std::string& folder, int32_t pid, int32_t tid) {
  const std::string path = folder + "/" + std::to_string(pid) + "_" + std::to_string(tid) + ".run";
  unsigned char b[8];
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<unsigned char>(uint32_t(pid) >> (8 * i));
    b[4 + i] = static_cast<unsigned char>(uint32_t(tid) >> (8 * i));
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<char*>(b), 8);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> b = ReadBytes(path);
  return {b.begin(), b.end()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The calls a stand-in ssh recorded in `log`: per call "<argc>\n", then
// "<length>\n<bytes>\n" per argument; argv[0] is given as "ssh".
inline std::vector<std::vector<std::string>> ReadCalls(const std::string& log) {
  std::vector<std::vector<std::string>> calls;
  std::ifstream in(log, std::ios::binary);
  int argc;
  while (in >> argc) {
    in.get();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
      std::size_t n;
      in >> n;
      in.get();
      std::string a(n, '\0');
      in.read(a.data(), static_cast<std::streamsize>(n));
      in.get();
      args.push_back(i == 0 ? "ssh" : a);
    }
    calls.push_back(args);
  }
  return calls;
}

#ifdef CV_FAKE_SSH
// Puts the stand-in ssh first on PATH for the life of the object.
class FakeSsh {
 public:
  explicit FakeSsh(bool hang) {
    fs::create_directories(dir_.path() + "/bin");
    fs::create_symlink(CV_FAKE_SSH, dir_.path() + "/bin/ssh");
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir_.path() + "/bin:" + old_path_).c_str(), 1);
    setenv("CV_FAKE_SSH_LOG", log().c_str(), 1);
    if (hang) setenv("CV_FAKE_SSH_HANG", "1", 1);
  }
  ~FakeSsh() {
    setenv("PATH", old_path_.c_str(), 1);
    unsetenv("CV_FAKE_SSH_LOG");
    unsetenv("CV_FAKE_SSH_HANG");
  }
  std::string log() const { return dir_.path() + "/calls.log"; }

  // The calls once `n` have been recorded: a started client records itself
  // a moment after it was spawned (gives up after ten seconds).
  std::vector<std::vector<std::string>> WaitForCalls(std::size_t n) const {
    for (int i = 0; i < 2000 && Calls().size() < n; ++i) usleep(5000);
    return Calls();
  }

  // Every recorded call's arguments, argv[0] replaced by "ssh".
  std::vector<std::vector<std::string>> Calls() const { return ReadCalls(log()); }

 private:
  TempDir dir_;
  std::string old_path_;
};
#endif

}  // namespace dt
