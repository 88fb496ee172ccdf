// Fuzz target: the JPEG reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include <cstdlib>
#include "imaging/rgb_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  int w = 0, h = 0;
  unsigned char* pixels = nullptr;
  // On success the pixel buffer belongs to the caller, who must release it with free, not delete.
  if (LoadJPEG(cv_fuzz::InputFile(data, size, ".jpg").c_str(), &w, &h, &pixels)) std::free(pixels);
  return 0;
}
