// The dispatcher's command-line form, for scripts: the worker list and an
// unattended run, with no display.

#include "console.h"

#include "dispatcher/document.h"
#include "dispatcher/views.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) { interrupted = true; }

// A frame number as given after --first or --last: digits only, within int;
// anything else (a sign, letters, an empty word) is kBadFrame.
constexpr long long kNoFrame = -1, kBadFrame = -2;

long long FrameNumber(const char* word) {
  if (!word || !*word) return kBadFrame;
  long long value = 0;
  for (const char* c = word; *c; ++c) {
    if (*c < '0' || *c > '9') return kBadFrame;
    value = value * 10 + (*c - '0');
    if (value > 2147483647LL) return kBadFrame;
  }
  return value;
}

std::string FrameText(long long frame) {
  return frame == kNoFrame ? "missing" : frame == kBadFrame ? "not a frame number" : std::to_string(frame);
}

// Both ends given, each a frame number, the last not below the first.
bool RangeAsked(long long first, long long last) {
  return first >= 0 && last >= 0 && cv::IsValidRange(static_cast<int>(first), static_cast<int>(last));
}

class ConsoleUi : public DispatcherUi {
 public:
  bool yes = false;
  long long first = kNoFrame, last = kNoFrame;
  bool outside = false;  // the range asked for reaches past the frames found
  int found_first = 0, found_last = 0;

  // The range was checked before the scene was opened.
  bool AskRange(int& f, int& l) override {
    std::printf("Range found: %d..%d\n", f, l);
    if (!RangeAsked(first, last)) return false;
    // Frames without particle files would only be refused by the workers.
    if (first < f || last > l) {
      found_first = f;
      found_last = l;
      outside = true;
      return false;
    }
    f = static_cast<int>(first);
    l = static_cast<int>(last);
    return true;
  }
  bool AskYesNo(const std::string& q) override {
    std::printf("%s %s\n", q.c_str(), yes ? "yes" : "no (give --yes to proceed)");
    return yes;
  }
  void Inform(const std::string& t) override { std::printf("%s\n", t.c_str()); }
  void Warn(const std::string& t) override { std::fprintf(stderr, "%s\n", t.c_str()); }
  void WorkerFailed(const Worker& w) override {
    std::printf("%s failed: %s\n", w.machine.c_str(), w.failure.c_str());
    std::fflush(stdout);
  }
  void RefreshViews(CCVMeshDispatcherDoc& doc) override {
    for (const Worker& w : doc.workers) {
      const cv::WorkerRow r = cv::WorkerRowTexts(w);
      std::printf("%-20s %-3s %-8s %-10s %-14s tid %s\n", r[0].c_str(), r[1].c_str(), r[2].c_str(),
                  r[3].c_str(), r[4].c_str(), r[7].c_str());
    }
    std::fflush(stdout);
  }
};

const char* const kCommands[] = {"list", "add", "delete", "toggle", "path", "run", "help", "--help"};

int Usage() {
  std::printf(
      "usage: CVMeshDispatcher list\n"
      "       CVMeshDispatcher add HOST [inactive]\n"
      "       CVMeshDispatcher delete HOST | toggle HOST\n"
      "       CVMeshDispatcher path HOST PROGRAM\n"
      "       CVMeshDispatcher run SCENE.cvn [--first N --last N] [--yes]\n"
      "Without a command the dispatcher opens its window.\n"
      "The worker list lives in workers.cnf in the current folder.\n");
  return 2;
}

}  // namespace

bool IsConsoleCommand(const char* word) {
  for (const char* c : kCommands)
    if (std::strcmp(word, c) == 0) return true;
  return false;
}

int RunConsole(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "help" || cmd == "--help") {
    Usage();
    return 0;
  }
  ConsoleUi ui;
  CCVMeshDispatcherDoc doc(&ui);
  doc.OnNewDocument();
  if (cmd == "list") {
    ui.RefreshViews(doc);
    return 0;
  }
  if (cmd == "add" && argc >= 3) {
    if (!cv::IsValidHostName(argv[2])) {
      std::printf("'%s' is not a host name: letters, digits, '.', '-', '_' and ':' only\n", argv[2]);
      return 1;
    }
    cv::AddWorker(doc, argv[2], !(argc >= 4 && std::strcmp(argv[3], "inactive") == 0));
    return doc.SaveWorkers() ? 0 : 1;
  }
  if ((cmd == "delete" || cmd == "toggle") && argc >= 3) {
    const bool ok = cmd == "delete" ? cv::DeleteWorker(doc, argv[2]) : cv::ToggleWorkerActive(doc, argv[2]);
    if (!ok) std::printf("no worker '%s'\n", argv[2]);
    return doc.SaveWorkers() && ok ? 0 : 1;
  }
  if (cmd == "path" && argc >= 4) {
    bool found = false;
    for (Worker& w : doc.workers)
      if (w.machine == argv[2]) {
        w.program_path = argv[3];
        found = true;
      }
    if (!found) {
      std::printf("no worker '%s'\n", argv[2]);
      return 1;
    }
    return doc.SaveWorkers() ? 0 : 1;
  }
  if (cmd == "run" && argc >= 3) {
    for (int i = 3; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--yes")) ui.yes = true;
      else if (!std::strcmp(argv[i], "--first") && i + 1 < argc) ui.first = FrameNumber(argv[++i]);
      else if (!std::strcmp(argv[i], "--last") && i + 1 < argc) ui.last = FrameNumber(argv[++i]);
      else return Usage();
    }
    // A range asked for is checked before the scene is looked at: a run
    // that cannot do what it was asked does nothing.
    if ((ui.first != kNoFrame || ui.last != kNoFrame) && !RangeAsked(ui.first, ui.last)) {
      std::printf("%s (--first %s --last %s)\n", cv::kInvalidRangeText, FrameText(ui.first).c_str(),
                  FrameText(ui.last).c_str());
      return 1;
    }
    doc.OpenScene(argv[2]);
    if (!doc.scene_open) return 1;
    if (ui.outside) {
      std::printf("Frames %lld..%lld asked for, but the project's particle files hold frames %d..%d: "
                  "nothing was run.\n",
                  ui.first, ui.last, ui.found_first, ui.found_last);
      return 1;
    }
    if (std::none_of(doc.workers.begin(), doc.workers.end(),
                     [](const Worker& w) { return w.active && w.has_range; })) {
      std::printf("No active worker has frames to mesh.\n");
      return 1;
    }
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    doc.OnProcessStart();
    if (!doc.working) return 1;
    while (doc.working) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (interrupted) {
        doc.OnProcessStop();
        std::printf("Interrupted: the workers were stopped before every frame was meshed.\n");
        return 1;
      }
      doc.OnTick();
    }
    // Every failed worker was named as it failed; its frames not counted are
    // left for another run.
    const bool failed = doc.AnyWorkerFailed();
    if (failed) std::printf("Not every frame was meshed: a worker failed.\n");
    return doc.SaveWorkers() && !failed ? 0 : 1;
  }
  return Usage();
}
