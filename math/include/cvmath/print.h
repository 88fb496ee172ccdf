#pragma once

// Diagnostic output of the math library. The library has no user interface of
// its own: it hands a caption and a text to a replaceable sink. The default
// sink writes "caption: text" to stderr; the application installs its message
// box at start-up.

using CvMessageBoxFn = void (*)(const char* caption, const char* text);

// Installs the sink; nullptr restores the stderr default. Safe to call from any thread.
void SetMathMessageBox(CvMessageBoxFn fn);

namespace cv {
// Sends one message to the installed sink.
void MathMessageBox(const char* caption, const char* text);
}  // namespace cv
