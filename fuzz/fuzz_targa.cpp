// Fuzz target: the Targa reader, its header and first rows.

#include "fuzz_input.h"
#include "quiet_host.h"
#include <vector>
#include "imaging/targa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cv_fuzz::Quiet();
  int w = 0, h = 0, bytes = 0;
  TargaFile* t = OpenTarga(cv_fuzz::InputFile(data, size, ".tga").c_str(), &w, &h, &bytes);
  if (!t) return 0;
  // One byte per pixel for each channel; a width of 0 still gives one-byte buffers.
  std::vector<unsigned char> r(w > 0 ? w : 1), g(r.size()), b(r.size()), a(r.size());
  // Stops after 64 rows, so a header stating 30000 rows costs only 64 reads.
  for (int row = 0; row < h && row < 64; ++row) ReadTargaRow(t, r.data(), g.data(), b.data(), a.data());
  CloseTarga(t);
  return 0;
}
