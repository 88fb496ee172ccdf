#pragma once
// Message boxes and log lines go nowhere while fuzzing, so that a run spends
// its time in the readers.

#include "host/host.h"

namespace cv_fuzz {

class QuietHost : public cv::HostServices {
 public:
  void ShowLog(cv::LogKind, const char*, const char*) override {}
  int MessageBox(const char*, const char*, int) override { return 1; }
};

// Installs the quiet host once, for the whole run.
inline void Quiet() {
  static QuietHost host;
  static const bool installed = (cv::SetHostServices(&host), true);
  (void)installed;
}

}  // namespace cv_fuzz
