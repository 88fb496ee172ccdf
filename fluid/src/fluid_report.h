#pragma once
// How the fluid module tells the user about failures. One place, so the
// log line and the fatal message box reach the host services the same way.

namespace cv {

// A log line (printf-style), as every other module writes it.
void FluidLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The warning box captioned "Corvane" with the text "\n<text>\n"; the program
// then ends with exit code 1. Used where an arena cannot be had at all.
[[noreturn]] void FluidFatal(const char* text);

// The warning box captioned "Corvane" with the text as given; the program goes on.
void FluidWarning(const char* text);

}  // namespace cv
