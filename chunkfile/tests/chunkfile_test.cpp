#include "chunkfile/chunkfile.h"
#include "chunkfile/chunk_chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "chunkfile/le_io.h"
#include "temp_dir.h"

extern "C" void test_writer_put_record(unsigned id, std::int32_t value);
extern "C" bool test_writer_get_record(unsigned id, std::int32_t* value);

namespace {

constexpr unsigned kHeader = 0xFABADAA1;
constexpr unsigned kNodes = 0xFABADAA2;
constexpr unsigned kNode = 0xFABADAB0;
constexpr unsigned kOptions = 0xFABADAA5;

class ChunkFileTest : public ::testing::Test {
protected:
  void TearDown() override { Close(); }

  std::string path(const char* name = "scene.cvn") const { return dir_.file(name); }

  void OpenForWriting(const char* mode = "wb") { ASSERT_NE(Open(path().c_str(), mode), nullptr); }
  void OpenForReading(const char* mode = "rb") { ASSERT_NE(Open(path().c_str(), mode), nullptr); }

  static void PutString(const char* s) { Write(s, 1, static_cast<unsigned>(std::strlen(s))); }

  static std::string ReadString(unsigned n) {
    std::string s(n, '\0');
    s.resize(Read(s.data(), 1, n));
    return s;
  }

  static std::int32_t ReadI32() {
    std::int32_t v = -12345;
    EXPECT_TRUE(cv::GetI32(v));
    return v;
  }

  TempDir dir_;
};

TEST_F(ChunkFileTest, LayoutIsIdLengthPayloadWithLengthsPatched) {
  OpenForWriting();
  PutString("AB");  // before any chunk: kept in a chunk of id 0
  WriteChunk(0x11223344);
  cv::PutI32(-2);
  WriteChunk(kHeader);  // empty, patched at Close
  ASSERT_EQ(Close(), 0);

  const std::vector<std::uint8_t> expected = {
      0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 'A',  'B',                     //
      0x44, 0x33, 0x22, 0x11, 0x04, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,        //
      0xA1, 0xDA, 0xBA, 0xFA, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(FileBytes(path()), expected);
}

TEST_F(ChunkFileTest, ReadReturnsTheWrittenBytesInOrderAcrossChunks) {
  OpenForWriting();
  PutString("abc");
  WriteChunk(1);
  PutString("de");
  PutString("fg");
  WriteChunk(2);  // empty
  WriteChunk(3);
  PutString("hij");
  ASSERT_EQ(Close(), 0);

  for (unsigned piece : {1u, 2u, 4u, 10u}) {
    SCOPED_TRACE(piece);
    OpenForReading();
    std::string all;
    for (std::string s; !(s = ReadString(piece)).empty();) all += s;
    EXPECT_EQ(all, "abcdefghij");
    Close();
  }
}

TEST_F(ChunkFileTest, FileOfRawWritesHoldsAndReadsBackTheSameBytes) {
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  OpenForWriting("w");
  ASSERT_EQ(Write(data.data(), 10, 37), 37u);
  ASSERT_EQ(Write(data.data() + 370, 1, 630), 630u);
  ASSERT_EQ(Close(), 0);

  OpenForReading("r");
  std::vector<std::uint8_t> back(data.size() + 5);
  EXPECT_EQ(Read(back.data(), 1, static_cast<unsigned>(back.size())), data.size());
  back.resize(data.size());
  EXPECT_EQ(back, data);
  // Items are whole or not counted.
  ASSERT_EQ(FSeek(-3, SEEK_END), 0);
  EXPECT_EQ(Read(back.data(), 2, 2), 1u);
}

TEST_F(ChunkFileTest, SuccessiveFindChunkOfOneIdFindsSuccessiveRecords) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutI32(107);
  WriteChunk(kNodes);
  cv::PutI32(3);
  for (int i = 0; i < 3; ++i) {
    WriteChunk(kNode);
    cv::PutI32(100 + i);
    if (i == 1) {
      WriteChunk(0xDEADBEEF);  // a record the reader does not know
      cv::PutI32(-1);
    }
  }
  WriteChunk(kOptions);
  cv::PutI32(30);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(ReadChunk(kHeader));
  EXPECT_EQ(ReadI32(), 107);
  ASSERT_TRUE(FindChunk(kNodes));
  EXPECT_EQ(ReadI32(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(FindChunk(kNode)) << i;
    EXPECT_EQ(ReadI32(), 100 + i);
  }
  // A failed search leaves the reader where it was, so the next section
  // behind it is still found.
  EXPECT_FALSE(FindChunk(kNode));
  EXPECT_FALSE(FindChunk(0xA5A5A5A5));
  ASSERT_TRUE(FindChunk(kOptions));
  EXPECT_EQ(ReadI32(), 30);
  EXPECT_FALSE(FindChunk(kOptions));
}

TEST_F(ChunkFileTest, PayloadBytesThatLookLikeAHeaderAreNotTakenForOne) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutU32(kNode);  // a whole fake header of a node record, length 4 ...
  cv::PutU32(4);
  cv::PutI32(-666);   // ... and its fake payload
  WriteChunk(kNode);
  cv::PutI32(7);
  ASSERT_EQ(Close(), 0);

  for (bool enter_first : {false, true}) {
    SCOPED_TRACE(enter_first);
    OpenForReading();
    if (enter_first) {
      ASSERT_TRUE(ReadChunk(kHeader));
    }
    ASSERT_TRUE(FindChunk(kNode));
    EXPECT_EQ(ReadI32(), 7);
    EXPECT_FALSE(FindChunk(kNode));
    Close();
  }
}

TEST_F(ChunkFileTest, PartlyReadChunkIsPassedOver) {
  OpenForWriting();
  WriteChunk(kNode);
  for (int i = 1; i <= 3; ++i) cv::PutI32(i);
  WriteChunk(kNode);
  cv::PutI32(4);
  WriteChunk(kOptions);
  cv::PutI32(5);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(FindChunk(kNode));
  EXPECT_EQ(ReadI32(), 1);  // two fields left unread
  ASSERT_TRUE(FindChunk(kNode));
  EXPECT_EQ(ReadI32(), 4);
  // ReadChunk too looks at the next chunk, not at the unread rest.
  ASSERT_EQ(FSeek(-2, SEEK_CUR), 0);
  EXPECT_FALSE(ReadChunk(kNode));
  ASSERT_TRUE(ReadChunk(kOptions));
  EXPECT_EQ(ReadI32(), 5);
}

TEST_F(ChunkFileTest, FSeekMovesInsideAChunk) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutI32(1);
  WriteChunk(kNode);
  for (int v : {10, 20, 30, 40}) cv::PutI32(v);
  WriteChunk(kOptions);
  cv::PutI32(50);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(FindChunk(kNode));
  ASSERT_EQ(FSeek(8, SEEK_CUR), 0);  // skip two fields
  EXPECT_EQ(ReadI32(), 30);
  ASSERT_EQ(FSeek(-8, SEEK_CUR), 0);
  EXPECT_EQ(ReadI32(), 20);
  // A refused seek leaves the position alone.
  EXPECT_EQ(FSeek(1, SEEK_END), -1);
  EXPECT_EQ(FSeek(-100, SEEK_CUR), -1);
  EXPECT_EQ(FSeek(0, 7), -1);
  EXPECT_EQ(ReadI32(), 30);
  ASSERT_EQ(FSeek(-4, SEEK_END), 0);
  EXPECT_EQ(ReadI32(), 50);
  ASSERT_EQ(FSeek(4, SEEK_SET), 0);
  EXPECT_EQ(ReadI32(), 10);
  // At the end of the header chunk: it lies behind, the rest ahead.
  ASSERT_EQ(FSeek(4, SEEK_SET), 0);
  EXPECT_FALSE(FindChunk(kHeader));
  ASSERT_TRUE(FindChunk(kOptions));
}

// Offsets count written bytes only; a boundary between two chunks counts as
// the end of the earlier one, so the later one can still be found.
TEST_F(ChunkFileTest, FSeekOffsetsCountPayloadBytesOnly) {
  OpenForWriting();
  PutString("abc");
  WriteChunk(1);
  PutString("defg");
  WriteChunk(2);
  WriteChunk(3);
  PutString("hij");
  ASSERT_EQ(Close(), 0);

  const std::string stream = "abcdefghij";
  for (long k = 0; k <= 10; ++k) {
    SCOPED_TRACE(k);
    OpenForReading();
    ASSERT_EQ(FSeek(k, SEEK_SET), 0);
    EXPECT_EQ(ReadString(1), stream.substr(static_cast<std::size_t>(k), 1));
    ASSERT_EQ(FSeek(k - 10, SEEK_END), 0);
    EXPECT_EQ(ReadString(20), stream.substr(static_cast<std::size_t>(k)));
    Close();
  }
  OpenForReading();
  ASSERT_EQ(FSeek(7, SEEK_SET), 0);  // end of chunk 1
  ASSERT_TRUE(ReadChunk(2));
  ASSERT_TRUE(ReadChunk(3));
  EXPECT_EQ(ReadString(3), "hij");
  ASSERT_EQ(FSeek(0, SEEK_SET), 0);  // before every chunk
  EXPECT_TRUE(ReadChunk(kImplicitChunkId));
}

TEST_F(ChunkFileTest, WriterSeeksBackToAmendAField) {
  OpenForWriting();
  WriteChunk(kNode);
  cv::PutI32(0);  // a count known only later
  cv::PutI32(5);
  cv::PutI32(6);
  ASSERT_EQ(FSeek(-12, SEEK_CUR), 0);
  cv::PutI32(2);
  EXPECT_EQ(FSeek(-1, SEEK_SET), -1);
  ASSERT_EQ(FSeek(0, SEEK_END), 0);
  cv::PutI32(7);
  WriteChunk(kOptions);
  cv::PutI32(8);
  EXPECT_EQ(FSeek(0, SEEK_SET), -1);  // the node chunk is finished
  EXPECT_EQ(FSeek(4, SEEK_END), -1);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(ReadChunk(kNode));
  for (int v : {2, 5, 6, 7}) EXPECT_EQ(ReadI32(), v);
  ASSERT_TRUE(ReadChunk(kOptions));
  EXPECT_EQ(ReadI32(), 8);
}

TEST_F(ChunkFileTest, WrongFirstChunkIsRefusedAndPositionKept) {
  OpenForWriting("w");
  WriteChunk(0xCCDDCCDD);
  cv::PutF32(2.0f);
  ASSERT_EQ(Close(), 0);

  OpenForReading("r");
  EXPECT_FALSE(ReadChunk(kHeader));
  ASSERT_TRUE(ReadChunk(0xCCDDCCDD));
  float version = 0;
  EXPECT_TRUE(cv::GetF32(version));
  EXPECT_EQ(version, 2.0f);
}

TEST_F(ChunkFileTest, RawBytesBeforeTheFirstChunkDoNotHideIt) {
  OpenForWriting();
  PutString("prefix");
  WriteChunk(kHeader);
  cv::PutI32(107);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  EXPECT_FALSE(ReadChunk(kHeader));  // the prefix comes first
  ASSERT_TRUE(FindChunk(kHeader));
  EXPECT_EQ(ReadI32(), 107);
  Close();

  OpenForReading();
  EXPECT_EQ(ReadString(6), "prefix");
  ASSERT_TRUE(ReadChunk(kHeader));
  EXPECT_EQ(ReadI32(), 107);
}

TEST_F(ChunkFileTest, OpenFailuresAndCallsWithoutAFile) {
  EXPECT_EQ(Open(path("missing.cvn").c_str(), "rb"), nullptr);
  EXPECT_EQ(Open(dir_.file("no/such/folder/x.cvn").c_str(), "wb"), nullptr);
  for (const char* mode : {"ab", "r+b", "", "rw"}) EXPECT_EQ(Open(path().c_str(), mode), nullptr) << mode;

  char buf[4] = {};
  EXPECT_EQ(Read(buf, 1, 4), 0u);
  EXPECT_EQ(Write(buf, 1, 4), 0u);
  EXPECT_EQ(FSeek(0, SEEK_SET), -1);
  EXPECT_FALSE(FindChunk(kHeader));
  EXPECT_FALSE(ReadChunk(kHeader));
  WriteChunk(kHeader);
  EXPECT_EQ(Close(), EOF);

  // Each direction refuses the other's transfers.
  OpenForWriting();
  EXPECT_EQ(Read(buf, 1, 4), 0u);
  EXPECT_FALSE(FindChunk(kHeader));
  Close();
  OpenForReading();
  EXPECT_EQ(Write(buf, 1, 4), 0u);
}

TEST_F(ChunkFileTest, EmptyFileHasNoChunksAndNoBytes) {
  OpenForWriting();
  ASSERT_EQ(Close(), 0);
  EXPECT_TRUE(FileBytes(path()).empty());
  OpenForReading();
  char c;
  EXPECT_EQ(Read(&c, 1, 1), 0u);
  EXPECT_FALSE(ReadChunk(kImplicitChunkId));
  EXPECT_EQ(FSeek(0, SEEK_END), 0);
}

// A file cut short: the chunk that runs past the end is refused, the walk
// never passes it, and the chunks before it still read.
TEST_F(ChunkFileTest, TruncatedFileEndsTheWalkAtTheDamagedChunk) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutI32(107);
  WriteChunk(kNodes);
  for (int i = 0; i < 25; ++i) cv::PutI32(i);
  WriteChunk(kOptions);
  cv::PutI32(30);
  ASSERT_EQ(Close(), 0);
  const std::vector<std::uint8_t> whole = FileBytes(path());

  struct Case {
    const char* what;
    std::size_t keep;  // bytes left of the file
  };
  const Case cases[] = {{"cut in the payload", 12 + 8 + 40}, {"cut in a header", 12 + 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetFileBytes(path(), {whole.begin(), whole.begin() + static_cast<long>(c.keep)});
    OpenForReading();
    ASSERT_TRUE(ReadChunk(kHeader));
    EXPECT_FALSE(FindChunk(kOptions));
    EXPECT_FALSE(FindChunk(kNodes));
    EXPECT_EQ(ReadI32(), 107);
    std::int32_t more = 0;
    EXPECT_FALSE(cv::GetI32(more));  // Read does not run into the damage either
    EXPECT_EQ(FSeek(0, SEEK_END), 0);
    EXPECT_EQ(FSeek(5, SEEK_SET), -1);
    Close();
  }

  // A length far beyond the file.
  std::vector<std::uint8_t> bad = whole;
  bad[12 + 4] = 0xF0;
  bad[12 + 7] = 0xFF;
  SetFileBytes(path(), bad);
  OpenForReading();
  EXPECT_TRUE(FindChunk(kHeader));
  EXPECT_FALSE(FindChunk(kOptions));
  EXPECT_FALSE(EndsAfterLastChunk());
  Close();
  SetFileBytes(path(), whole);
  OpenForReading();
  EXPECT_TRUE(EndsAfterLastChunk());
}

// Bytes after the last chunk that no writer leaves (zeros, other bytes, a
// hole of a sparse file): the chain ends at the last chunk, a search stops
// there at once (zeros are no chain of empty chunks), and the file is told
// as not its chunks alone.
TEST_F(ChunkFileTest, BytesAfterTheLastChunkAreNoChunks) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutI32(107);
  WriteChunk(kOptions);
  cv::PutI32(30);
  ASSERT_EQ(Close(), 0);
  const std::vector<std::uint8_t> whole = FileBytes(path());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> tail;
  };
  const Case cases[] = {
      {"zeros", std::vector<std::uint8_t>(1 << 16, 0)},
      {"a short header", {1, 2, 3}},
      {"a chunk running past the end", {0x44, 0x33, 0x22, 0x11, 0xFF, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = whole;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    SetFileBytes(path(), bytes);
    OpenForReading();
    EXPECT_FALSE(FindChunk(kNode));
    EXPECT_FALSE(EndsAfterLastChunk());
    EXPECT_EQ(FSeek(0, SEEK_END), 0);
    EXPECT_EQ(FTell(), 8);  // the payloads alone
    Close();
  }
  // A gigabyte's hole: refused as fast as a few bytes.
  SetFileBytes(path(), whole);
  std::filesystem::resize_file(path(), whole.size() + (std::uintmax_t{1} << 30));
  OpenForReading();
  EXPECT_FALSE(FindChunk(kNode));
  EXPECT_FALSE(EndsAfterLastChunk());
}

TEST_F(ChunkFileTest, OpeningAnotherFileFinishesTheCurrentOne) {
  OpenForWriting();
  WriteChunk(kNode);
  cv::PutI32(41);
  ASSERT_NE(Open(path("other.cvn").c_str(), "wb"), nullptr);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(ReadChunk(kNode));
  EXPECT_EQ(ReadI32(), 41);
}

TEST_F(ChunkFileTest, FileLeftOpenIsFinishedWhenTheProcessExits) {
  EXPECT_EXIT(
      {
        OpenForWriting();
        WriteChunk(kNode);
        cv::PutI32(41);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  OpenForReading();
  ASSERT_TRUE(ReadChunk(kNode));
  EXPECT_EQ(ReadI32(), 41);
}

TEST_F(ChunkFileTest, FailedWritesAreReportedByClose) {
  ASSERT_NE(Open("/dev/full", "wb"), nullptr);
  WriteChunk(kNode);
  std::vector<char> block(1 << 16, 'x');
  Write(block.data(), 1, static_cast<unsigned>(block.size()));
  EXPECT_EQ(Close(), EOF);
}

// Another shared library writes into and reads from the file opened here.
TEST_F(ChunkFileTest, CurrentFileIsSharedWithOtherLibraries) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutI32(107);
  test_writer_put_record(kNode, 1234);
  WriteChunk(kOptions);
  cv::PutI32(30);
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(ReadChunk(kHeader));
  std::int32_t value = 0;
  ASSERT_TRUE(test_writer_get_record(kNode, &value));
  EXPECT_EQ(value, 1234);
  ASSERT_TRUE(FindChunk(kOptions));
  EXPECT_EQ(ReadI32(), 30);
}

// A capture takes its thread's writes whole and in order, however many (its
// room grows) and from whichever library (one built hidden, as a plug-in
// is), while the file another thread writes keeps its own bytes; an inner
// capture takes its own, and a capture taken again holds its new bytes
// alone, in the room it had.
TEST_F(ChunkFileTest, ACaptureTakesItsThreadsWritesAndLeavesTheFileAlone) {
  OpenForWriting();
  WriteChunk(kHeader);
  cv::PutI32(107);
  CapturedBytes outer, inner;
  std::thread([&] {
    const CaptureWrites capture(outer);
    test_writer_put_record(kNode, 1234);
    cv::PutText("ab", 5000);
    {
      const CaptureWrites nested(inner);
      cv::PutF32(1.5f);
    }
    PutString("xyz");
  }).join();
  cv::PutI32(30);
  ASSERT_EQ(Close(), 0);

  cv::ByteWriter expected;
  expected.PutU32(kNode);
  expected.PutI32(1234);
  expected.PutText("ab", 5000);
  expected.PutBytes("xyz", 3);
  EXPECT_EQ(std::vector<std::uint8_t>(outer.data(), outer.data() + outer.size()), expected.bytes());
  cv::ByteWriter nested;
  nested.PutF32(1.5f);
  EXPECT_EQ(std::vector<std::uint8_t>(inner.data(), inner.data() + inner.size()), nested.bytes());

  OpenForReading();
  ASSERT_TRUE(ReadChunk(kHeader));
  EXPECT_EQ(ReadI32(), 107);
  EXPECT_EQ(ReadI32(), 30);
  EXPECT_FALSE(FindChunk(kNode));

  const char* room = outer.data();
  {
    const CaptureWrites again(outer);
    cv::PutU8(9);
  }
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_EQ(outer.data(), room);
  EXPECT_EQ(outer.data()[0], 9);
}

// Each call is whole even when threads share the file: no value is torn or lost.
TEST_F(ChunkFileTest, ConcurrentWritesStayWhole) {
  constexpr int kThreads = 4, kEach = 2000;
  OpenForWriting();
  WriteChunk(kNode);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) cv::PutU32(static_cast<std::uint32_t>(t << 16 | i));
    });
  for (auto& th : threads) th.join();
  ASSERT_EQ(Close(), 0);

  OpenForReading();
  ASSERT_TRUE(ReadChunk(kNode));
  std::vector<std::uint32_t> seen;
  for (std::uint32_t v; cv::GetU32(v);) seen.push_back(v);
  std::sort(seen.begin(), seen.end());
  std::vector<std::uint32_t> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kEach; ++i) expected.push_back(static_cast<std::uint32_t>(t << 16 | i));
  EXPECT_EQ(seen, expected);
}

}  // namespace
