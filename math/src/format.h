#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace cv {

// printf-style formatting into a string of whatever length the text needs.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cv
