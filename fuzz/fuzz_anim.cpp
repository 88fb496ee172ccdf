// Fuzz target: the anim curve reader of envelopes.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "scene/envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  Envelope e(30, 0.0f, 0, 0, 30);
  e.ReadFile(cv_fuzz::InputFile(data, size, ".anim").c_str());
  return 0;
}
