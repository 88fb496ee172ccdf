#include "shell/control_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fluid/run_control.h"
#include "fluid/sim_globals.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"

namespace cv {

std::string SimTimeText(double simulated_seconds, double step, double elapsed_minutes) {
  if (!(elapsed_minutes >= 0.0)) elapsed_minutes = 0.0;
  const double whole_minutes = std::floor(elapsed_minutes);
  const int hours = static_cast<int>(whole_minutes / 60.0);
  const int minutes = static_cast<int>(whole_minutes - hours * 60.0);
  const int seconds = static_cast<int>((elapsed_minutes - whole_minutes) * 60.0);
  char text[160];
  std::snprintf(text, sizeof text, "Time: %.2fs   Step: %fs   %dh%dm%ds", simulated_seconds, step, hours,
                minutes, seconds);
  return text;
}

std::string SimTimeText(double elapsed_minutes) { return SimTimeText(tuniversal, inct, elapsed_minutes); }

void PressFrameButton(int button) {
  if (sim_running) return;
  int target = frame;
  switch (button) {
    case kPlayButton:
      if (frame != maxframes || flag_play) TogglePlayback();
      return;
    case kLastFrameButton: target = last_output_frame > 0 ? last_output_frame : maxframes; break;
    case kNextFrameButton:
      if (frame == maxframes) return;
      target = frame + 1;
      break;
    case kPreviousFrameButton:
      if (frame == 0) return;
      target = frame - 1;
      break;
    case kFirstFrameButton: target = 0; break;
    default: return;
  }
  frame = target;
  GoToFrame();
}

int TimelineX(int frame_number, int width, int maxframes) {
  if (maxframes <= 0 || width <= 40) return 20;
  return static_cast<int>(static_cast<long long>(width - 40) * frame_number / maxframes) + 20;
}

int TimelineTickStep(int maxframes, int width) {
  if (width <= 0 || maxframes <= 0) return 1;
  int a = static_cast<int>(static_cast<long long>(maxframes) * 70 / width);
  if (a > 9) a = a / 10 * 10;
  if (a >= 10) return a;
  if (a >= 8) return 10;
  if (a >= 3) return 5;
  if (a == 2) return 2;
  return 1;
}

int TimelineFrameAt(int x, int width, int maxframes) {
  if (maxframes <= 0 || width <= 40) return 0;
  const long long f = static_cast<long long>(x - 20) * maxframes / (width - 40);
  return static_cast<int>(std::clamp<long long>(f, 0, maxframes));
}

}  // namespace cv
