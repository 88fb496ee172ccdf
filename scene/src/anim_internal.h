#pragma once

// Helpers shared by the animation sources (not exported).

#include "host/host.h"

namespace cv::anim {

// Warning box captioned with the program's name.
inline void WarningBox(const char* text) { CVMessageBox(text, "Corvane", kIconWarning); }

}  // namespace cv::anim
