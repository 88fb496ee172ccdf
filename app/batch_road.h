#pragma once
// The headless road of corvane: a batch run ("-auto") opens no window, so
// what the engine asks of a user interface there is done offscreen or left
// out. main() wires it before start-up; tests wire the same.

namespace cv::desktop {

// Preview images, movie frames and the notification's snapshot drawn
// offscreen (EGL, no display); the viewports' drawing of plug-in nodes.
void WireBatchRoad();

}  // namespace cv::desktop
