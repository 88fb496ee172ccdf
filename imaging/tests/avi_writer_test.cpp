/*
 * Tests AVIWriter by reading back the files it makes. One test compares a small movie byte for
 * byte with a hand-built copy; others parse the file with Walk, which checks chunk sizes and
 * matches the index against the frames. Frame makes pictures whose bytes tell their position and
 * frame number, so misplaced pixels show up. Further tests cover refusals, the compressor dialog,
 * the size limit, reopening and a full disk.
 */
#include "imaging/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "image_test_util.h"
#include "imaging/rgb_image.h"
#include "platform/tests/file_size_limit.h"

namespace {

using cvtest::ReadAll;
using cvtest::ScratchFile;
using cvtest::WriteAll;
using Bytes = std::vector<std::uint8_t>;

// Pixel (x, y) of frame f: red x, green y, blue 10 f, so every byte says
// where it came from.
RGBImage Frame(int w, int h, int f) {
  RGBImage img(w, h);
  unsigned char* p = img.GetData();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = static_cast<unsigned char>(x);
      p[1] = static_cast<unsigned char>(y);
      p[2] = static_cast<unsigned char>(10 * f);
    }
  return img;
}

void FourCC(cv::ByteWriter& out, const char* code) { out.PutBytes(code, 4); }

TEST(AviWriter, TwoFrameFourByTwoMovieIsByteExact) {
  ScratchFile path("golden.avi");
  AVIWriter avi;
  ASSERT_TRUE(avi.Open(path.c_str(), 4, 2, 25));
  ASSERT_TRUE(avi.AddFrame(Frame(4, 2, 0)));
  ASSERT_TRUE(avi.AddFrame(Frame(4, 2, 1)));
  EXPECT_EQ(avi.FrameCount(), 2);
  ASSERT_TRUE(avi.Close());

  cv::ByteWriter e;
  // 320 is the whole file of 328 bytes less the first 8: 212 of headers, 12 for the head of the
  // 'movi' list, 2 * 32 of frames and 40 of index.
  FourCC(e, "RIFF"); e.PutU32(320); FourCC(e, "AVI ");
  FourCC(e, "LIST"); e.PutU32(192); FourCC(e, "hdrl");
  FourCC(e, "avih"); e.PutU32(56);
  // At 25 frames a second a frame lasts 40000 microseconds, and 24 bytes a frame make 600 bytes a
  // second. 0x10 says the file has an index; then come 2 frames, 1 stream, a 24-byte buffer and
  // the 4 x 2 size.
  for (std::uint32_t v : {40000u, 600u, 0u, 0x10u, 2u, 0u, 1u, 24u, 4u, 2u, 0u, 0u, 0u, 0u}) e.PutU32(v);
  FourCC(e, "LIST"); e.PutU32(116); FourCC(e, "strl");
  FourCC(e, "strh"); e.PutU32(56);
  FourCC(e, "vids"); FourCC(e, "DIB ");
  e.PutU32(0); e.PutU16(0); e.PutU16(0);
  for (std::uint32_t v : {0u, 1u, 25u, 0u, 2u, 24u, 10000u, 0u}) e.PutU32(v);
  for (std::int16_t v : {0, 0, 4, 2}) e.PutI16(v);
  FourCC(e, "strf"); e.PutU32(40);
  e.PutU32(40); e.PutI32(4); e.PutI32(2); e.PutU16(1); e.PutU16(24);
  for (std::uint32_t v : {0u, 0u, 2952u, 2952u, 0u, 0u}) e.PutU32(v);
  ASSERT_EQ(e.size(), 212u);
  FourCC(e, "LIST"); e.PutU32(68); FourCC(e, "movi");
  for (int f = 0; f < 2; ++f) {
    FourCC(e, "00db"); e.PutU32(24);
    // Bottom picture row first (y = 1), blue-green-red; 12 bytes a row.
    for (int y = 1; y >= 0; --y)
      for (int x = 0; x < 4; ++x) {
        e.PutU8(static_cast<std::uint8_t>(10 * f));
        e.PutU8(static_cast<std::uint8_t>(y));
        e.PutU8(static_cast<std::uint8_t>(x));
      }
  }
  FourCC(e, "idx1"); e.PutU32(32);
  // Offsets count from the 'movi' word: 4 for the first frame, then 4 + 8 + 24 = 36.
  FourCC(e, "00db"); e.PutU32(0x10); e.PutU32(4); e.PutU32(24);
  FourCC(e, "00db"); e.PutU32(0x10); e.PutU32(36); e.PutU32(24);
  EXPECT_EQ(ReadAll(path.str()), e.bytes());
}

struct Chunk {
  std::string id;
  std::size_t offset;  // of the chunk's id in the file
  std::uint32_t size;
};

// Walks a movie file, checking that every size fits its container, and
// returns the frame chunks and the index entries.
struct Movie {
  std::vector<Chunk> frames;
  std::vector<Chunk> index;  // offsets as stored (from the 'movi' word)
  std::size_t movi_word = 0;
  Bytes strf;
};

std::string Id(const Bytes& f, std::size_t at) { return std::string(f.begin() + at, f.begin() + at + 4); }

std::uint32_t U32(const Bytes& f, std::size_t at) {
  // The top byte is made unsigned before the shift, as 0x80 and above would not fit a signed int.
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t(f[at + 3]) << 24);
}

// The checks are EXPECTs: a failure is recorded but the walk goes on. The file must be finished
// first, by Close, a new Open or the destructor.
Movie Walk(const Bytes& f) {
  Movie m;
  EXPECT_GE(f.size(), 12u);
  EXPECT_EQ(Id(f, 0), "RIFF");
  EXPECT_EQ(U32(f, 4) + 8, f.size());
  EXPECT_EQ(Id(f, 8), "AVI ");
  for (std::size_t at = 12; at + 8 <= f.size();) {
    const std::string id = Id(f, at);
    const std::uint32_t size = U32(f, at + 4);
    EXPECT_LE(at + 8 + size, f.size()) << id;
    if (id == "LIST" && Id(f, at + 8) == "movi") {
      m.movi_word = at + 8;
      for (std::size_t c = at + 12; c < at + 8 + size;) {
        const std::uint32_t n = U32(f, c + 4);
        m.frames.push_back({Id(f, c), c, n});
        // Chunks start on even offsets: a size of 5 takes 8 + 5 + 1 bytes.
        c += 8 + n + (n & 1);
      }
    } else if (id == "LIST" && Id(f, at + 8) == "hdrl") {
      // Steps over the hdrl list head (12), avih (8 + 56), the strl list head (12) and strh (8 +
      // 56) to the 40 data bytes of strf. This fixed layout is assumed, not searched for.
      m.strf.assign(f.begin() + at + 12 + 64 + 12 + 64 + 8, f.begin() + at + 12 + 64 + 12 + 64 + 48);
    } else if (id == "idx1") {
      for (std::size_t e = at + 8; e + 16 <= at + 8 + size; e += 16) {
        EXPECT_EQ(U32(f, e + 4), 0x10u);  // key frame
        m.index.push_back({Id(f, e), U32(f, e + 8), U32(f, e + 12)});
      }
    }
    at += 8 + size + (size & 1);
  }
  EXPECT_EQ(m.frames.size(), m.index.size());
  for (std::size_t i = 0; i < m.frames.size() && i < m.index.size(); ++i) {
    EXPECT_EQ(m.index[i].id, m.frames[i].id);
    EXPECT_EQ(m.movi_word + m.index[i].offset, m.frames[i].offset);
    EXPECT_EQ(m.index[i].size, m.frames[i].size);
  }
  return m;
}

TEST(AviWriter, RowsArePaddedToFourBytesAndTheTopRowComesLast) {
  ScratchFile path("wide.avi");
  AVIWriter avi;
  ASSERT_TRUE(avi.Open(path.c_str(), 101, 3, 30));
  ASSERT_TRUE(avi.AddFrame(Frame(101, 3, 2)));
  ASSERT_TRUE(avi.Close());
  const Bytes f = ReadAll(path.str());
  const Movie m = Walk(f);
  ASSERT_EQ(m.frames.size(), 1u);
  EXPECT_EQ(m.frames[0].size, 304u * 3);
  const std::size_t data = m.frames[0].offset + 8;
  // Buffer row 2 is picture row 0; its pixel 100 is blue 20, green 0, red 100.
  EXPECT_EQ(f[data + 2 * 304 + 300], 20);
  EXPECT_EQ(f[data + 2 * 304 + 301], 0);
  EXPECT_EQ(f[data + 2 * 304 + 302], 100);
  EXPECT_EQ(f[data + 303], 0);  // padding
}

TEST(AviWriter, MotionJpegFramesDecodeAndAreIndexed) {
  ScratchFile path("mjpeg.avi");
  AVIWriter avi;
  avi.SetOptions({cv::AviCodec::kMotionJPEG, 95});
  ASSERT_TRUE(avi.Open(path.c_str(), 16, 8, 24));
  for (int f = 0; f < 3; ++f) ASSERT_TRUE(avi.AddFrame(Frame(16, 8, f)));
  ASSERT_TRUE(avi.Close());
  const Bytes file = ReadAll(path.str());
  const Movie m = Walk(file);
  ASSERT_EQ(m.frames.size(), 3u);
  // The compression field of the bitmap header, after 4 + 4 + 4 + 2 + 2 bytes.
  EXPECT_EQ(Id(m.strf, 16), "MJPG");
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    EXPECT_EQ(m.frames[f].id, "00dc");
    ScratchFile jpg("frame" + std::to_string(f) + ".jpg");
    const auto begin = file.begin() + m.frames[f].offset + 8;
    // Each frame chunk must be a complete JPEG file of its own, so it is saved and decoded by the
    // ordinary loader.
    WriteAll(jpg.str(), Bytes(begin, begin + m.frames[f].size));
    RGBImage img;
    ASSERT_TRUE(img.Load(jpg.c_str()));
    ASSERT_EQ(img.GetWidth(), 16);
    const RGBImage expected = Frame(16, 8, f);
    for (int i = 0; i < 16 * 8 * 3; ++i)
      ASSERT_NEAR(img.GetData()[i], expected.GetData()[i], 12) << i;
  }
}

struct DialogLog {
  int calls = 0;
  bool accept = true;
};

bool TestDialog(cv::AviCompressorOptions* options, void* context) {
  auto* log = static_cast<DialogLog*>(context);
  ++log->calls;
  // The test itself sets no codec, so the "00dc" frame id at its end shows that this choice
  // reached the writer.
  options->codec = cv::AviCodec::kMotionJPEG;
  return log->accept;
}

TEST(AviWriter, TheCompressorDialogChoosesOrCancelsBeforeAFileExists) {
  DialogLog log;
  cv::SetAviOptionsDialog(TestDialog, &log);
  ScratchFile cancelled("cancel.avi"), chosen("chosen.avi");
  {
    AVIWriter avi;
    log.accept = false;
    EXPECT_FALSE(avi.Open(cancelled.c_str(), 4, 4, 25));
    EXPECT_FALSE(std::filesystem::exists(cancelled.str()));
    EXPECT_FALSE(avi.AddFrame(Frame(4, 4, 0)));
    log.accept = true;
    ASSERT_TRUE(avi.Open(chosen.c_str(), 4, 4, 25));
    EXPECT_TRUE(avi.AddFrame(Frame(4, 4, 0)));
  }  // the destructor finishes the movie
  // The dialog setting outlives the writer; without the reset, later tests could call TestDialog
  // with a pointer to a dead log.
  cv::SetAviOptionsDialog(nullptr, nullptr);
  EXPECT_EQ(log.calls, 2);
  const Movie m = Walk(ReadAll(chosen.str()));
  ASSERT_EQ(m.frames.size(), 1u);
  EXPECT_EQ(m.frames[0].id, "00dc");
}

TEST(AviWriter, RefusesBadArgumentsAndMismatchedFrames) {
  ScratchFile path("bad.avi");
  AVIWriter avi;
  EXPECT_FALSE(avi.Close());
  EXPECT_FALSE(avi.Open(path.c_str(), 0, 4, 25));
  EXPECT_FALSE(avi.Open(path.c_str(), 4, 4, 0));
  EXPECT_FALSE(avi.Open(path.c_str(), 40000, 4, 25));
  EXPECT_FALSE(avi.Open("/nonexistent-folder/x.avi", 4, 4, 25));
  ASSERT_TRUE(avi.Open(path.c_str(), 4, 4, 25));
  // A wrong height and an empty image are refused without ending the movie, so Close still
  // succeeds below.
  EXPECT_FALSE(avi.AddFrame(Frame(4, 3, 0)));
  EXPECT_FALSE(avi.AddFrame(RGBImage()));
  EXPECT_EQ(avi.FrameCount(), 0);
  ASSERT_TRUE(avi.Close());
  const Bytes f = ReadAll(path.str());
  EXPECT_TRUE(Walk(f).frames.empty());
  // 224 bytes up to the end of the 'movi' word plus 8 for an index chunk with no entries.
  EXPECT_EQ(f.size(), 232u);  // headers and an empty index
}

TEST(AviWriter, AFullFileKeepsItsFramesAndStaysValid) {
  ScratchFile path("full.avi");
  AVIWriter avi;
  // Room for the headers, two 4 x 2 frames (32 bytes each) and their index.
  avi.SetMaxFileSize(224 + 2 * 32 + 8 + 2 * 16);
  ASSERT_TRUE(avi.Open(path.c_str(), 4, 2, 25));
  EXPECT_TRUE(avi.AddFrame(Frame(4, 2, 0)));
  EXPECT_TRUE(avi.AddFrame(Frame(4, 2, 1)));
  // The limit of 328 bytes is already used up by two frames and their index; a third would need 32
  // bytes more and a 16-byte index entry.
  EXPECT_FALSE(avi.AddFrame(Frame(4, 2, 2)));
  EXPECT_FALSE(avi.AddFrame(Frame(4, 2, 3)));
  EXPECT_EQ(avi.FrameCount(), 2);
  ASSERT_TRUE(avi.Close());
  const Bytes f = ReadAll(path.str());
  EXPECT_EQ(f.size(), 328u);
  EXPECT_EQ(Walk(f).frames.size(), 2u);
  // The main header's data starts at 32 and the frame total is its fifth number: 32 + 4 * 4 = 48.
  EXPECT_EQ(U32(f, 48), 2u);  // total frames of the main header
}

TEST(AviWriter, ReopeningFinishesThePreviousMovie) {
  ScratchFile first("first.avi"), second("second.avi");
  AVIWriter avi;
  ASSERT_TRUE(avi.Open(first.c_str(), 4, 2, 25));
  ASSERT_TRUE(avi.AddFrame(Frame(4, 2, 0)));
  // Opened without a Close, so this call itself has to complete the first file and start the count
  // again.
  ASSERT_TRUE(avi.Open(second.c_str(), 4, 2, 25));
  EXPECT_EQ(avi.FrameCount(), 0);
  ASSERT_TRUE(avi.Close());
  EXPECT_EQ(Walk(ReadAll(first.str())).frames.size(), 1u);
  EXPECT_EQ(Walk(ReadAll(second.str())).frames.size(), 0u);
}

TEST(AviWriter, AMovieThatCannotBeCompletedKeepsThePreviousOne) {
  ScratchFile path("kept.avi");
  {
    AVIWriter avi;
    ASSERT_TRUE(avi.Open(path.c_str(), 4, 2, 25));
    ASSERT_TRUE(avi.AddFrame(Frame(4, 2, 0)));
    ASSERT_TRUE(avi.Close());
  }
  const Bytes before = ReadAll(path.str());
  AVIWriter avi;
  ASSERT_TRUE(avi.Open(path.c_str(), 4, 2, 25));
  EXPECT_EQ(ReadAll(path.str()), before);  // nothing replaced while recording
  {
    // The disk fills up in the middle of the second frame.
    cv_test::FileSizeLimit full(224 + 32 + 20);
    // The limit of 276 bytes holds the headers, one frame and 20 bytes of the next. The second
    // AddFrame may report the failure or not, so its result is left unchecked; Close has to report
    // it.
    EXPECT_TRUE(avi.AddFrame(Frame(4, 2, 1)));
    avi.AddFrame(Frame(4, 2, 2));
    EXPECT_FALSE(avi.Close());
  }
  EXPECT_EQ(ReadAll(path.str()), before);
  EXPECT_FALSE(std::filesystem::exists(path.str() + ".part"));
}

}  // namespace
