// Fuzz target: the string table file reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include "shell/strings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  LoadStringFile(cv_fuzz::InputFile(data, size, ".str").c_str());
  return 0;
}
