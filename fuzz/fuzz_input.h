#pragma once
// The engine's readers take a path: each fuzz input is written to a file of
// the running process first.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace cv_fuzz {

// Writes the input to "<temporary folder>/cv_fuzz_<pid><suffix>" and gives
// its path; the suffix chooses the reader where the extension does.
inline std::string InputFile(const std::uint8_t* data, std::size_t size, const char* suffix = "") {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/cv_fuzz_" + std::to_string(::getpid()) + suffix;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace cv_fuzz
