/*
 * Sends the fluid module's log lines and message boxes to the host's services, cutting overlong
 * formatted text to fit a fixed local buffer.
 */
#include "fluid_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/host.h"

namespace cv {

void FluidLog(const char* fmt, ...) {
    char text[kLogMessageMax + 1];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    LogText(text);
}

void FluidFatal(const char* text) {
    char boxed[160];
    // Text over 157 characters loses its end.
    std::snprintf(boxed, sizeof boxed, "\n%s\n", text);
    CVMessageBox(boxed, "Corvane", kIconWarning);
    std::exit(1);
}

void FluidWarning(const char* text) { CVMessageBox(text, "Corvane", kIconWarning); }

}  // namespace cv
