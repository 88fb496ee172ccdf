// Fuzz target: the mesh dispatcher's workers file reader.

#include "fuzz_input.h"
#include "dispatcher/document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CCVMeshDispatcherDoc doc;
  doc.ReadWorkers(cv_fuzz::InputFile(data, size, ".cnf"));
  return 0;
}
