/*
 * Pins the byte layout of the fields in a chunk file and the behaviour of the code that reads
 * them. One table pairs writer calls with hand-written bytes; the writer test checks its rows, and
 * the file test takes rows from it by name to build the bytes it expects on disk. Reader tests
 * cover exact round trips, running out of data and text termination. The last two tests cover
 * watches, which see floating-point reads for as long as they are in scope, and the probe that
 * overrides such a read.
 */
#include "chunkfile/le_io.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// `what` is both the label shown on failure and the key by which the file test finds a row, so
// renaming a row silently drops it from that test's expected bytes.
struct GoldenCase {
  const char* what;
  std::function<void(cv::ByteWriter&)> put;
  Bytes bytes;
};

const std::vector<GoldenCase>& GoldenCases() {
  // Built once on the first call and shared by reference. The bytes are worked out by hand, not by
  // the writer: -2 as 16 bits is 0xFFFE, so FE FF with the low byte first; 1.0f is 0x3F800000;
  // -2.5 is -1.25 times 2, which as a double is 0xC004 followed by six zero bytes.
  static const std::vector<GoldenCase> cases = {
      {"U8", [](cv::ByteWriter& w) { w.PutU8(0xAB); }, {0xAB}},
      {"Bool", [](cv::ByteWriter& w) { w.PutBool(true); w.PutBool(false); }, {0x01, 0x00}},
      {"I16", [](cv::ByteWriter& w) { w.PutI16(-2); }, {0xFE, 0xFF}},
      {"U16", [](cv::ByteWriter& w) { w.PutU16(0x1234); }, {0x34, 0x12}},
      {"I32", [](cv::ByteWriter& w) { w.PutI32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"U32", [](cv::ByteWriter& w) { w.PutU32(0x00FABADA); }, {0xDA, 0xBA, 0xFA, 0x00}},
      {"F32", [](cv::ByteWriter& w) { w.PutF32(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
      {"F64", [](cv::ByteWriter& w) { w.PutF64(-2.5); }, {0, 0, 0, 0, 0, 0, 0x04, 0xC0}},
      {"I16BE", [](cv::ByteWriter& w) { w.PutI16BE(-2); }, {0xFF, 0xFE}},
      {"U16BE", [](cv::ByteWriter& w) { w.PutU16BE(0x1234); }, {0x12, 0x34}},
      {"I32BE", [](cv::ByteWriter& w) { w.PutI32BE(-2); }, {0xFF, 0xFF, 0xFF, 0xFE}},
      {"U32BE", [](cv::ByteWriter& w) { w.PutU32BE(0x464F524D); }, {'F', 'O', 'R', 'M'}},
      {"F32BE", [](cv::ByteWriter& w) { w.PutF32BE(1.0f); }, {0x3F, 0x80, 0x00, 0x00}},
      {"F64BE", [](cv::ByteWriter& w) { w.PutF64BE(-2.5); }, {0xC0, 0x04, 0, 0, 0, 0, 0, 0}},
      {"text padded", [](cv::ByteWriter& w) { w.PutText("abc", 5); }, {'a', 'b', 'c', 0, 0}},
      {"text cut, still terminated", [](cv::ByteWriter& w) { w.PutText("abcdef", 4); }, {'a', 'b', 'c', 0}},
      {"null text", [](cv::ByteWriter& w) { w.PutText(nullptr, 3); }, {0, 0, 0}},
      {"zero width", [](cv::ByteWriter& w) { w.PutText("abc", 0); }, {}},
  };
  return cases;
}

TEST(LeIo, WritersProduceGoldenBytes) {
  for (const auto& c : GoldenCases()) {
    // A fresh writer for each row keeps the bytes of one case out of the next.
    cv::ByteWriter w;
    c.put(w);
    EXPECT_EQ(w.bytes(), c.bytes) << c.what;
  }
}

TEST(LeIo, LongTextIsPaddedToItsWidth) {
  cv::ByteWriter w;
  w.PutText("name", 256);
  // Asserted rather than expected, because the loop below indexes up to byte 255.
  ASSERT_EQ(w.size(), 256u);
  EXPECT_EQ(std::memcmp(w.bytes().data(), "name", 4), 0);
  for (std::size_t i = 4; i < 256; ++i) ASSERT_EQ(w.bytes()[i], 0) << i;
}

// Values whose bits must survive exactly, in both byte orders.
TEST(LeIo, ByteReaderReadsBackEveryField) {
  // The smallest denormal has only its lowest bit set, so any flush to zero or rounding on the way
  // would lose it.
  const float fdenormal = std::numeric_limits<float>::denorm_min();
  const double dinf = std::numeric_limits<double>::infinity();
  cv::ByteWriter w;
  w.PutU8(0xFF);
  w.PutI16(std::numeric_limits<std::int16_t>::min());
  w.PutU16(0xFFFE);
  w.PutI32(std::numeric_limits<std::int32_t>::min());
  w.PutU32(0xFFFFFFFFu);
  w.PutF32(-0.0f);
  w.PutF64(dinf);
  w.PutI16BE(-300);
  w.PutU16BE(0xBEEF);
  w.PutI32BE(-123456789);
  w.PutU32BE(0xCAFEBABE);
  w.PutF32BE(fdenormal);
  w.PutF64BE(-1e-300);
  w.PutText("hello", 8);

  // Fields carry no tags, so the reads must follow the order and widths of the writes above
  // exactly.
  cv::ByteReader r(w.bytes());
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0, i16be = 0;
  std::uint16_t u16 = 0, u16be = 0;
  std::int32_t i32 = 0, i32be = 0;
  std::uint32_t u32 = 0, u32be = 0;
  // f32 starts at 1 because the value expected is a zero: a read that stored nothing would
  // otherwise go unnoticed.
  float f32 = 1, f32be = 0;
  double f64 = 0, f64be = 0;
  char text[8];
  // && evaluates left to right and stops at the first failure, which keeps the reads in order.
  EXPECT_TRUE(r.GetU8(u8) && r.GetI16(i16) && r.GetU16(u16) && r.GetI32(i32) && r.GetU32(u32) &&
              r.GetF32(f32) && r.GetF64(f64) && r.GetI16BE(i16be) && r.GetU16BE(u16be) &&
              r.GetI32BE(i32be) && r.GetU32BE(u32be) && r.GetF32BE(f32be) && r.GetF64BE(f64be) &&
              r.GetText(text, sizeof text));
  EXPECT_EQ(u8, 0xFF);
  EXPECT_EQ(i16, std::numeric_limits<std::int16_t>::min());
  EXPECT_EQ(u16, 0xFFFE);
  EXPECT_EQ(i32, std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(u32, 0xFFFFFFFFu);
  // -0.0f compares equal to 0.0f, so only the sign bit shows that it survived.
  EXPECT_TRUE(f32 == 0.0f && std::signbit(f32));
  EXPECT_EQ(f64, dinf);
  EXPECT_EQ(i16be, -300);
  EXPECT_EQ(u16be, 0xBEEF);
  EXPECT_EQ(i32be, -123456789);
  EXPECT_EQ(u32be, 0xCAFEBABEu);
  EXPECT_EQ(f32be, fdenormal);
  EXPECT_EQ(f64be, -1e-300);
  EXPECT_STREQ(text, "hello");
  // The fields add up to 57 bytes, and all of them must have been consumed.
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_TRUE(r.ok());

  // Any byte but 0 is true.
  const std::uint8_t flags[] = {0, 1, 0x80};
  cv::ByteReader fr(flags, sizeof flags);
  // Each flag starts as the opposite of what is expected, so a read that stores nothing is caught.
  bool b0 = true, b1 = false, b2 = false;
  EXPECT_TRUE(fr.GetBool(b0) && fr.GetBool(b1) && fr.GetBool(b2));
  EXPECT_FALSE(b0);
  EXPECT_TRUE(b1 && b2);
}

TEST(LeIo, ByteReaderStopsAtItsBoundsAndStaysFailed) {
  const std::uint8_t data[] = {1, 2, 3};
  cv::ByteReader r(data, sizeof data);
  std::int32_t v = 77;
  // Four bytes are wanted and three are there: the read fails as a whole, without taking a part or
  // moving the position.
  EXPECT_FALSE(r.GetI32(v));
  EXPECT_EQ(v, 77);  // untouched
  EXPECT_FALSE(r.ok());
  std::uint8_t b = 9;
  EXPECT_FALSE(r.GetU8(b));  // sticky, though three bytes remain
  EXPECT_EQ(b, 9);
  EXPECT_EQ(r.position(), 0u);

  cv::ByteReader s(data, sizeof data);
  // The first skip leaves one byte of three, so the second asks for more than there is and fails
  // the reader.
  EXPECT_TRUE(s.Skip(2));
  EXPECT_FALSE(s.Skip(2));
  EXPECT_FALSE(s.ok());

  // A null pointer makes the reader empty whatever size is claimed with it; the 100 is not
  // believed.
  cv::ByteReader empty(nullptr, 100);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_FALSE(empty.GetU8(b));
}

TEST(LeIo, TextReadingForcesTermination) {
  // No zero byte in the source: the field fills its full width, so the reader must give up the
  // fourth letter to end the string.
  const char full[] = {'a', 'b', 'c', 'd'};
  char text[4] = {'x', 'x', 'x', 'x'};
  cv::ByteReader r(full, sizeof full);
  EXPECT_TRUE(r.GetText(text, sizeof text));
  EXPECT_STREQ(text, "abc");

  // Two bytes cannot fill a field of four. Unlike a failed number, which keeps its old value,
  // failed text becomes an empty string, so the buffer can still be used as a string.
  cv::ByteReader shortr(full, 2);
  std::memset(text, 'x', sizeof text);
  EXPECT_FALSE(shortr.GetText(text, sizeof text));
  EXPECT_STREQ(text, "");
}

// The free functions write through the current chunk file exactly what the
// in-memory writer makes, and read it back.
TEST(LeIo, CurrentFileFieldsMatchTheInMemoryBytes) {
  TempDir dir;
  const std::string path = dir.file("fields.bin");
  ASSERT_NE(Open(path.c_str(), "wb"), nullptr);
  WriteChunk(0x0A0B0C0D);
  cv::PutU8(0xAB);
  cv::PutI16(-2);
  cv::PutU16(0x1234);
  cv::PutI32(-2);
  cv::PutU32(0x00FABADA);
  cv::PutF32(1.0f);
  cv::PutF64(-2.5);
  cv::PutText("abcdef", 4);
  cv::PutBytes("xyz", 3);
  // The file has to be closed before FileBytes opens it by path, or bytes still buffered could be
  // missing from the comparison.
  ASSERT_EQ(Close(), 0);

  cv::ByteWriter w;
  // The expected chunk header is the id and then the payload length, both little-endian. The
  // length counts the fields only, 32 bytes here, not the 8 bytes of the header itself.
  w.PutU32(0x0A0B0C0D);
  w.PutU32(1 + 2 + 2 + 4 + 4 + 4 + 8 + 4 + 3);
  // The names stand in the order of the Put calls above, and each picks the table row that holds
  // the same value. Bool and the big-endian rows are not written to the file, so they are left
  // out.
  for (const char* what : {"U8", "I16", "U16", "I32", "U32", "F32", "F64"}) {
    for (const auto& c : GoldenCases())
      if (!std::strcmp(c.what, what)) c.put(w);
  }
  w.PutText("abcdef", 4);
  w.PutBytes("xyz", 3);
  EXPECT_EQ(FileBytes(path), w.bytes());

  ASSERT_NE(Open(path.c_str(), "rb"), nullptr);
  ASSERT_TRUE(ReadChunk(0x0A0B0C0D));
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  float f32 = 0;
  double f64 = 0;
  // The field was written 4 wide, so "abcdef" was cut to three letters and a zero, and it must be
  // read with the same width.
  char text[4];
  char raw[3];
  EXPECT_TRUE(cv::GetU8(u8) && cv::GetI16(i16) && cv::GetU16(u16) && cv::GetI32(i32) && cv::GetU32(u32) &&
              cv::GetF32(f32) && cv::GetF64(f64) && cv::GetText(text, sizeof text) &&
              cv::GetBytes(raw, sizeof raw));
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u16, 0x1234);
  EXPECT_EQ(i32, -2);
  EXPECT_EQ(u32, 0x00FABADAu);
  EXPECT_EQ(f32, 1.0f);
  EXPECT_EQ(f64, -2.5);
  EXPECT_STREQ(text, "abc");
  EXPECT_EQ(std::memcmp(raw, "xyz", 3), 0);
  // The chunk's 32 bytes are used up, so one more read must fail and leave its target alone.
  double past_end = 4.0;
  EXPECT_FALSE(cv::GetF64(past_end));
  EXPECT_EQ(past_end, 4.0);
  Close();
}

// While a watch is open every float and double read on the thread is seen,
// in any byte order and from any source; the first one that is not finite is
// kept with its place and the field it went into. Nested watches see their
// own numbers; with none open nothing is counted, and another thread's reads
// are not this thread's watch's.
TEST(LeIo, AWatchSeesEveryNumberReadAndKeepsTheFirstThatIsNotFinite) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The infinity is the second floating-point number but the third field; the integer before it
  // shows that places are counted in numbers, not in fields.
  cv::ByteWriter w;
  w.PutF32(1.5f);
  w.PutI32(7);
  w.PutF64(inf);
  w.PutF32BE(nan);
  w.PutF32(2.0f);
  {
    cv::ByteReader r(w.bytes());
    float a = 0, d = 0, e = 0;
    std::int32_t b = 0;
    double c = 0;
    cv::FiniteWatch watch("record");
    ASSERT_TRUE(r.GetF32(a) && r.GetI32(b) && r.GetF64(c));
    {
      // While it is open the inner watch takes the reads for itself: the NaN counts here and is
      // absent from the outer watch's count.
      cv::FiniteWatch inner("inner");
      ASSERT_TRUE(r.GetF32BE(d));
      EXPECT_EQ(inner.count(), 1);
      EXPECT_TRUE(inner.refused());
      EXPECT_EQ(inner.bad_target(), &d);
    }
    // The other thread reads an infinity too, through its own reader. It stores into this test's a
    // and b, which is no race because it is joined before anything else runs.
    std::thread([&] {
      cv::ByteReader other(w.bytes());
      double far = 0;
      other.GetF32(a);
      other.GetI32(b);
      other.GetF64(far);
    }).join();
    ASSERT_TRUE(r.GetF32(e));
    EXPECT_EQ(watch.count(), 3);  // a, c and e: ints are not numbers it watches
    ASSERT_TRUE(watch.refused());
    // Places count from 0: a is 0 and c is 1, the integer between them being skipped.
    EXPECT_EQ(watch.bad_at(), 1);
    EXPECT_EQ(watch.bad_value(), inf);
    EXPECT_EQ(watch.bad_target(), &c);
  }
  // No watch: reading goes on as before.
  cv::ByteReader r(w.bytes());
  float a = 0;
  EXPECT_TRUE(r.GetF32(a));
  EXPECT_EQ(a, 1.5f);
}

// A test's probe names each number by its watch's owner as the watch closes
// and can make one number read as another value.
TEST(LeIo, AProbeNamesEveryWatchedNumberAndReplacesOne) {
  cv::ByteWriter w;
  for (float v : {1.0f, 2.0f, 3.0f}) w.PutF32(v);
  // The watch is given this buffer while it is still empty and uses its text only on closing, so
  // the buffer is declared outside the watch's scope to outlive it.
  char owner[8] = "";
  cv::WatchProbe probe;
  // Counted from 0, so the second number, 2.0, is the one that reads as -4.0.
  probe.replace_at = 1;
  probe.value = -4.0;
  cv::SetWatchProbe(&probe);
  float got[3] = {};
  {
    cv::FiniteWatch watch(owner);
    cv::ByteReader r(w.bytes());
    for (float& g : got) ASSERT_TRUE(r.GetF32(g));
    std::snprintf(owner, sizeof owner, "%s", "Node");  // the name a record gives
  }
  // The probe is a local of this test; left set, the pointer would outlast it and reach later
  // watches.
  cv::SetWatchProbe(nullptr);
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[1], -4.0f);
  EXPECT_EQ(got[2], 3.0f);
  // One entry for each number read, not one for each watch.
  EXPECT_EQ(probe.owners, (std::vector<std::string>{"Node", "Node", "Node"}));
}

}  // namespace
