// Fuzz target: the settings (ini) file reader.

#include "fuzz_input.h"
#include "quiet_host.h"
#include <string_view>
#include "platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  cv::IniFile ini;
  // The parser takes the bytes straight from memory, with no file between; the lookup then
  // searches whatever entries they left.
  ini.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  ini.Get("Corvane", "Language", "");
  return 0;
}
