/*
 * Checks the Targa writer against exact bytes and the reader against hand-built files. WriteRows
 * drives the writer from CreateTarga through WriteTargaRow to CloseTarga and returns the finished
 * file; Header and Cat assemble input for OpenTarga, whose handle then delivers rows in file order
 * through ReadTargaRow or ReadTargaPixels. Colours travel as separate red, green and blue arrays,
 * while the file stores blue, green, red. The handle carries the position inside a packet from one
 * row to the next, so rows have to be read in sequence.
 */
#include "imaging/targa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunkfile/le_io.h"
#include "image_test_util.h"

namespace {

using cvtest::ReadAll;
using cvtest::ScratchFile;
using cvtest::WriteAll;
using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r, g, b;
};

// Writes rows (bottom row first) through the writer and returns the file.
Bytes WriteRows(const char* name, int width, const std::vector<std::vector<Rgb>>& rows) {
  ScratchFile path(name);
  // EXPECT is used with an explicit return because the ASSERT macros work only in functions
  // returning void.
  TargaFile* t = CreateTarga(path.c_str(), width, static_cast<int>(rows.size()), 3);
  EXPECT_NE(t, nullptr);
  if (!t) return {};
  for (const auto& row : rows) {
    Bytes r, g, b;
    for (const Rgb& p : row) {
      r.push_back(p.r);
      g.push_back(p.g);
      b.push_back(p.b);
    }
    WriteTargaRow(t, r.data(), g.data(), b.data());
  }
  // The file is read only after closing, when all output has reached it, and before path goes out
  // of scope and removes it.
  EXPECT_TRUE(CloseTarga(t));
  return ReadAll(path.str());
}

// Builds the 18-byte header only. The caller appends the id bytes, of which id is the count, then
// the colour map and the pixels. Width is written as a signed number so that a test can store a
// negative one.
Bytes Header(std::uint8_t type, int width, int height, std::uint8_t bits, std::uint8_t id = 0,
             std::uint16_t map_entries = 0, std::uint8_t map_bits = 0) {
  cv::ByteWriter out;
  out.PutU8(id);
  out.PutU8(map_entries ? 1 : 0);
  out.PutU8(type);
  out.PutU16(0);
  out.PutU16(map_entries);
  out.PutU8(map_bits);
  out.PutU16(0);
  out.PutU16(0);
  out.PutI16(static_cast<std::int16_t>(width));
  out.PutU16(static_cast<std::uint16_t>(height));
  out.PutU8(bits);
  out.PutU8(0);
  return out.take();
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TargaWriter, TwoRowFileMatchesItsGoldenBytes) {
  const Rgb p{1, 2, 3}, q{4, 5, 6}, r{7, 8, 9};
  // A packet byte with the top bit set is a run and without it a raw stretch; the low seven bits
  // hold the length minus one. Two equal pixels thus give 128 + 1 = 129, and five give 132.
  const Bytes file = WriteRows("golden.tga", 5, {{p, p, q, r, r}, {q, q, q, q, q}});
  const Bytes expected = {
      0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 2, 0, 24, 0,  // header
      129, 3, 2, 1,  // run of two p (blue, green, red)
      0, 6, 5, 4,    // raw packet: q
      129, 9, 8, 7,  // run of two r
      132, 6, 5, 4,  // second row: run of five q
  };
  EXPECT_EQ(file, expected);
}

// The packet bytes of an encoded single-pixel-high row, pixel bytes skipped.
std::vector<int> PacketBytes(const Bytes& file) {
  std::vector<int> packets;
  for (std::size_t i = 18; i < file.size();) {
    const int b = file[i];
    packets.push_back(b);
    // A run carries one pixel whatever its length, a raw packet one for each of its pixels: 129
    // advances 4 bytes, 1 advances 1 + 3 * 2 = 7.
    i += 1 + 3 * ((b & 0x80) ? 1 : (b & 0x7F) + 1);
  }
  return packets;
}

TEST(TargaWriter, SplitsLongStretchesIntoPacketsOf128) {
  struct Case {
    const char* name;
    std::vector<Rgb> row;
    std::vector<int> packets;
  };
  std::vector<Rgb> all_differ, mixed;
  for (int i = 0; i < 130; ++i) all_differ.push_back({std::uint8_t(i), 0, 0});
  for (int i = 0; i < 129; ++i) mixed.push_back({9, 9, 9});
  mixed.push_back({1, 1, 1});
  // 300 equal pixels split into 128 + 128 + 44, and the last packet byte is 128 + 43 = 171. With
  // 129 equal pixels, the one left over becomes a run of length one, 128, and is not joined with
  // the different pixel after it.
  const std::vector<Case> cases = {
      {"300_equal", std::vector<Rgb>(300, Rgb{5, 5, 5}), {255, 255, 171}},
      {"130_all_differ", all_differ, {127, 1}},
      {"129_equal_then_one", mixed, {255, 128, 0}},
      {"single_pixel", {{1, 2, 3}}, {0}},
      {"two_differ", {{1, 2, 3}, {3, 2, 1}}, {1}},
      {"two_equal", {{1, 2, 3}, {1, 2, 3}}, {129}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = WriteRows(c.name, static_cast<int>(c.row.size()), {c.row});
    EXPECT_EQ(PacketBytes(file), c.packets);
  }
}

struct Row {
  Bytes r, g, b, a;
  // The 0xEE filling makes untouched elements visible, above all in the alpha array.
  explicit Row(int w) : r(w, 0xEE), g(w, 0xEE), b(w, 0xEE), a(w, 0xEE) {}
};

TEST(TargaReader, ReadsBackWhatTheWriterWrote) {
  // A run and a raw stretch of 150 pixels each, both longer than a packet.
  std::vector<std::vector<Rgb>> rows;
  for (int y = 0; y < 3; ++y) {
    std::vector<Rgb> row;
    for (int x = 0; x < 300; ++x)
      row.push_back(x < 150 ? Rgb{10, std::uint8_t(y), 0} : Rgb{std::uint8_t(x), std::uint8_t(y), 1});
    rows.push_back(row);
  }
  ScratchFile path("back.tga");
  // WriteRows removes its own scratch file, so the bytes are stored again for the reader.
  WriteAll(path.str(), WriteRows("back_w.tga", 300, rows));
  int w = 0, h = 0, bpp = 0;
  TargaFile* t = OpenTarga(path.c_str(), &w, &h, &bpp);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 3);
  EXPECT_EQ(bpp, 3);
  EXPECT_EQ(t->image_type, 10);
  for (int y = 0; y < 3; ++y) {
    Row row(w);
    ReadTargaRow(t, row.r.data(), row.g.data(), row.b.data(), nullptr);
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(row.r[x], rows[y][x].r) << y << "," << x;
      ASSERT_EQ(row.g[x], rows[y][x].g) << y << "," << x;
      ASSERT_EQ(row.b[x], rows[y][x].b) << y << "," << x;
    }
  }
  EXPECT_TRUE(CloseTarga(t));
}

// run_length selects the reading function, and with_alpha decides whether an alpha array is
// passed. Without one, a must keep its 0xEE filling.
struct ReadCase {
  const char* name;
  Bytes file;
  bool run_length;
  bool with_alpha;
  Bytes r, g, b, a;  // one row
};

TEST(TargaReader, DecodesEveryPixelDepth) {
  // The 16-bit values are 0x7FFF and 0x0421, which widen to 255 and 8 in each channel. In the
  // colour-map case, 2 id bytes and 2 * 3 map bytes come before the grey levels 7 and 9. In the
  // 32-bit cases 0x82 repeats one blue, green, red, alpha pixel three times.
  const std::vector<ReadCase> cases = {
      {"16_bit", Cat(Header(2, 2, 1, 16), {0xFF, 0x7F, 0x21, 0x04}), false, false, {255, 8},
       {255, 8}, {255, 8}, {0xEE, 0xEE}},
      {"15_bit_top_bit_ignored", Cat(Header(2, 1, 1, 15), {0x1F, 0x80}), false, false, {0}, {0},
       {255}, {0xEE}},
      // A colour map is skipped, never used: the bytes are grey levels.
      {"8_bit_with_colour_map", Cat(Header(3, 2, 1, 8, 2, 2, 24), {'i', 'd', 1, 1, 1, 2, 2, 2, 7, 9}),
       false, false, {7, 9}, {7, 9}, {7, 9}, {0xEE, 0xEE}},
      {"24_bit", Cat(Header(2, 1, 1, 24), {1, 2, 3}), false, false, {3}, {2}, {1}, {0xEE}},
      {"32_bit_with_alpha", Cat(Header(10, 3, 1, 32), {0x82, 1, 2, 3, 4}), true, true, {3, 3, 3},
       {2, 2, 2}, {1, 1, 1}, {4, 4, 4}},
      {"32_bit_without_alpha", Cat(Header(10, 3, 1, 32), {0x82, 1, 2, 3, 4}), true, false,
       {3, 3, 3}, {2, 2, 2}, {1, 1, 1}, {0xEE, 0xEE, 0xEE}},
      {"rle_grey_raw_and_run", Cat(Header(11, 4, 1, 8), {0x01, 5, 6, 0x81, 7}), true, false,
       {5, 6, 7, 7}, {5, 6, 7, 7}, {5, 6, 7, 7}, {0xEE, 0xEE, 0xEE, 0xEE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile path(std::string(c.name) + ".tga");
    WriteAll(path.str(), c.file);
    int w = 0, h = 0, bpp = 0;
    TargaFile* t = OpenTarga(path.c_str(), &w, &h, &bpp);
    ASSERT_NE(t, nullptr);
    Row row(w);
    unsigned char* alpha = c.with_alpha ? row.a.data() : nullptr;
    if (c.run_length)
      ReadTargaRow(t, row.r.data(), row.g.data(), row.b.data(), alpha);
    else
      ReadTargaPixels(t, row.r.data(), row.g.data(), row.b.data(), alpha, w);
    EXPECT_EQ(row.r, c.r);
    EXPECT_EQ(row.g, c.g);
    EXPECT_EQ(row.b, c.b);
    EXPECT_EQ(row.a, c.a);
    CloseTarga(t);
  }
}

TEST(TargaReader, PacketsThatCrossARowEndContinueOnTheNextRow) {
  // 3 x 2 grey: a run of 4 (three on row one, one on row two), then a raw
  // packet of 3 of which the first fills row two and the rest would overrun.
  const Bytes file = Cat(Header(11, 3, 3, 8), {0x83, 50, 0x02, 1, 2, 3, 0x80, 9});
  ScratchFile path("cross.tga");
  WriteAll(path.str(), file);
  int w, h, bpp;
  TargaFile* t = OpenTarga(path.c_str(), &w, &h, &bpp);
  ASSERT_NE(t, nullptr);
  std::vector<Bytes> got;
  for (int y = 0; y < 3; ++y) {
    // One spare byte past the row catches a write beyond it.
    Bytes r(4, 0xEE), g(4, 0xEE), b(4, 0xEE);
    ReadTargaRow(t, r.data(), g.data(), b.data(), nullptr);
    EXPECT_EQ(r[3], 0xEE);
    got.push_back(Bytes(r.begin(), r.begin() + 3));
  }
  EXPECT_EQ(got[0], (Bytes{50, 50, 50}));
  EXPECT_EQ(got[1], (Bytes{50, 1, 2}));
  EXPECT_EQ(got[2], (Bytes{3, 9, 0}));  // the file ends one pixel short
  CloseTarga(t);
}

TEST(TargaReader, RefusesDamagedFilesWithoutEndingTheProcess) {
  // The last case needs 4 * 4 * 3 = 48 pixel bytes and has 47. The size of uncompressed pixels is
  // known from the header, so the cut is refused on opening; a cut run-length file opens and is
  // filled up while reading.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"short_header", Bytes(10, 0)},
      {"bad_map_entry_size", Cat(Header(2, 1, 1, 24, 0, 2, 8), Bytes(8, 0))},
      {"image_id_beyond_end", Cat(Header(2, 1, 1, 24, 200), {1, 2, 3})},
      {"colour_map_beyond_end", Cat(Header(2, 1, 1, 8, 0, 1000, 24), Bytes(20, 0))},
      {"negative_width", Cat(Header(10, -4, 1, 24), {0x83, 1, 2, 3})},
      {"uncompressed_pixels_cut", Cat(Header(2, 4, 4, 24), Bytes(47, 0))},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    ScratchFile path(std::string(name) + ".tga");
    WriteAll(path.str(), file);
    int w = -1, h = -1, bpp = -1;
    EXPECT_EQ(OpenTarga(path.c_str(), &w, &h, &bpp), nullptr);
    EXPECT_EQ(w, -1);
  }
  int w, h, bpp;
  EXPECT_EQ(OpenTarga("/nonexistent-folder/x.tga", &w, &h, &bpp), nullptr);
}

TEST(TargaReader, TruncatedRunLengthRowsEndInBlack) {
  // The packet 0x01 announces two pixels but only one follows.
  const Bytes file = Cat(Header(10, 4, 2, 24), {0x01, 1, 2, 3});  // one pixel and a cut
  ScratchFile path("trunc.tga");
  WriteAll(path.str(), file);
  int w, h, bpp;
  TargaFile* t = OpenTarga(path.c_str(), &w, &h, &bpp);
  ASSERT_NE(t, nullptr);
  Row row(4);
  ReadTargaRow(t, row.r.data(), row.g.data(), row.b.data(), nullptr);
  EXPECT_EQ(row.r, (Bytes{3, 0, 0, 0}));
  EXPECT_EQ(row.b, (Bytes{1, 0, 0, 0}));
  // Nothing is left in the file, and row still holds the previous result, so the zeros must be
  // written by this call.
  ReadTargaRow(t, row.r.data(), row.g.data(), row.b.data(), nullptr);
  EXPECT_EQ(row.r, (Bytes{0, 0, 0, 0}));
  CloseTarga(t);
}

TEST(TargaWriter, RefusesSizesTheHeaderCannotHoldAndUnwritablePaths) {
  ScratchFile path("big.tga");
  // The width has to fit a signed 16-bit field, at most 32767, and the height an unsigned one, at
  // most 65535.
  EXPECT_EQ(CreateTarga(path.c_str(), 40000, 2, 3), nullptr);
  EXPECT_EQ(CreateTarga(path.c_str(), 2, 70000, 3), nullptr);
  EXPECT_EQ(CreateTarga(path.c_str(), -1, 2, 3), nullptr);
  // The sizes must be checked before the file is opened for writing, or an empty file would
  // remain.
  EXPECT_FALSE(std::filesystem::exists(path.str()));
  EXPECT_EQ(CreateTarga("/nonexistent-folder/x.tga", 2, 2, 3), nullptr);
}

}  // namespace
