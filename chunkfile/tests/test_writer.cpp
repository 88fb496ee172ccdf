/*
 * Exports two C-linkage functions that write one integer as a chunk and find and read it back.
 */
#include <cstdint>

#include "chunkfile/le_io.h"

#define TEST_WRITER_API extern "C" __attribute__((visibility("default")))

TEST_WRITER_API void test_writer_put_record(unsigned id, std::int32_t value) {
  WriteChunk(id);
  cv::PutI32(value);
}

TEST_WRITER_API bool test_writer_get_record(unsigned id, std::int32_t* value) {
  return FindChunk(id) && cv::GetI32(*value);
}
