/*
 * Checks that the buffered streams carry the same bytes whatever the buffer size, and that their
 * failures come back as negative results. A parameterized round trip writes a fixed pattern in
 * uneven pieces and reads it back in others; the remaining tests cover the end of a file, calls
 * without an open file, a full device and reopening.
 */
#include "chunkfile/chunkfile.h"

#include <gtest/gtest.h>

#include <vector>

#include "temp_dir.h"

namespace {

// The seed is fixed, so each run compares the same bytes; they come from bits 16 to 23 of the
// generator's state.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::uint32_t x = 12345;
  for (auto& b : v) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return v;
}

// Pieces of every size around the buffer sizes under test, zero included.
const int kPieces[] = {1, 0, 3, 7, 8, 100, 4095, 4096, 4097, 70000, 5};

class BufferedRoundTrip : public ::testing::TestWithParam<long> {};

TEST_P(BufferedRoundTrip, WritesAndReadsTheSameBytes) {
  const long bufsize = GetParam();
  TempDir dir;
  const std::string path = dir.file("particles00001.bin");
  const std::vector<std::uint8_t> data = Pattern(300000);

  COutFileBuffer out;
  ASSERT_EQ(out.Open(path.c_str(), bufsize), 0);
  std::size_t at = 0;
  for (std::size_t k = 0; at < data.size(); ++k) {
    // The last piece is cut to what is left: after three rounds of kPieces (247236 bytes) and nine
    // more pieces, 70000 shrinks to 40357.
    int piece = static_cast<int>(std::min<std::size_t>(kPieces[k % std::size(kPieces)], data.size() - at));
    ASSERT_EQ(out.Write(data.data() + at, piece), piece);
    at += static_cast<std::size_t>(piece);
  }
  ASSERT_EQ(out.Close(), 0);
  ASSERT_EQ(FileBytes(path), data);

  CInFileBuffer in;
  ASSERT_EQ(in.Open(path.c_str(), bufsize), 0);
  std::vector<std::uint8_t> back(data.size());
  at = 0;
  // Starting at the fourth size puts the read boundaries elsewhere than the write boundaries.
  for (std::size_t k = 3; at < data.size(); ++k) {
    int piece = static_cast<int>(std::min<std::size_t>(kPieces[k % std::size(kPieces)], data.size() - at));
    ASSERT_EQ(in.Read(back.data() + at, piece), piece);
    at += static_cast<std::size_t>(piece);
  }
  EXPECT_EQ(back, data);
  std::uint8_t extra[2];
  // Nothing is asked for, so this succeeds even at the end of the file, where one byte more fails.
  EXPECT_EQ(in.Read(extra, 0), 0);
  EXPECT_LT(in.Read(extra, 1), 0);
  EXPECT_EQ(in.Close(), 0);
}

// 0 and -5 give no buffer, so blocks go straight to stdio; 1 << 20 exceeds the 300000 bytes, so
// they reach the file only in Close.
INSTANTIATE_TEST_SUITE_P(BufferSizes, BufferedRoundTrip, ::testing::Values(0L, 1L, 7L, 4096L, 1L << 20, -5L));

// The second read finds 2 of its 4 bytes and fails as a whole. Buffers of 0 and 4 read directly
// into buf, 64 goes through Refill.
TEST(FileBuffers, ReadStraddlingTheEndFails) {
  TempDir dir;
  const std::string path = dir.file("short.bin");
  SetFileBytes(path, {1, 2, 3, 4, 5, 6});
  for (long bufsize : {0L, 4L, 64L}) {
    CInFileBuffer in;
    ASSERT_EQ(in.Open(path.c_str(), bufsize), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(in.Read(buf, 4), 4) << bufsize;
    EXPECT_LT(in.Read(buf, 4), 0) << bufsize;
  }
}

TEST(FileBuffers, NegativeResultsWithoutAnOpenFile) {
  TempDir dir;
  char buf[4] = {};

  CInFileBuffer in;
  EXPECT_LT(in.Read(buf, 1), 0);
  EXPECT_LT(in.Open(dir.file("missing.bin").c_str(), 1024), 0);
  EXPECT_LT(in.Read(buf, 1), 0);
  EXPECT_LT(in.Close(), 0);

  COutFileBuffer out;
  EXPECT_LT(out.Write(buf, 1), 0);
  EXPECT_LT(out.Open(dir.file("no/folder/x.bin").c_str(), 1024), 0);
  ASSERT_EQ(out.Open(dir.file("x.bin").c_str(), 1024), 0);
  // A refused size does not mark the stream as failed, so the next write and Close still succeed.
  EXPECT_LT(out.Write(buf, -1), 0);
  EXPECT_EQ(out.Write(buf, 4), 4);
  EXPECT_EQ(out.Close(), 0);
  EXPECT_LT(out.Write(buf, 1), 0);
  EXPECT_LT(out.Close(), 0);

  ASSERT_EQ(in.Open(dir.file("x.bin").c_str(), 0), 0);
  EXPECT_LT(in.Read(buf, -1), 0);
  EXPECT_EQ(in.Close(), 0);
  EXPECT_LT(in.Read(buf, 1), 0);
}

// A write that only reaches the buffer must still be reported when the final
// flush fails.
TEST(FileBuffers, FailedFlushIsReportedByClose) {
  for (long bufsize : {0L, 64L}) {
    COutFileBuffer out;
    ASSERT_EQ(out.Open("/dev/full", bufsize), 0);
    char buf[16] = {};
    long w = out.Write(buf, sizeof buf);
    long c = out.Close();
    // Which call fails depends on where the 16 bytes wait: with a buffer of 64, Write only copies
    // them and Close meets the full device.
    EXPECT_TRUE(w < 0 || c < 0) << bufsize;
  }
}

TEST(FileBuffers, ReopeningFlushesTheFormerFile) {
  TempDir dir;
  COutFileBuffer out;
  ASSERT_EQ(out.Open(dir.file("a.bin").c_str(), 64), 0);
  ASSERT_EQ(out.Write("abc", 3), 3);
  ASSERT_EQ(out.Open(dir.file("b.bin").c_str(), 64), 0);
  // Read while b.bin is still open, so the bytes can only have come from the Close inside the
  // second Open.
  EXPECT_EQ(FileBytes(dir.file("a.bin")), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
}

}  // namespace
