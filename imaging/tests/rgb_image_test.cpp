/*
 * Checks that BMP and JPEG pictures are read and written correctly, through LoadBMP and SaveJPEG
 * as well as through RGBImage, whose Load and Save pick the format by file extension. BMP input is
 * assembled in memory by Bmp::Build and goes through a scratch file; JPEG input comes from
 * RGBImage::Save, from damaged copies of such a file, or straight from libjpeg. Decoded pixels are
 * expected as red, green, blue bytes, top row first, with no row padding. A failed load must
 * report false and leave no pixels behind.
 */
#include "imaging/rgb_image.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "chunkfile/le_io.h"
#include "image_test_util.h"

namespace {

using cvtest::ReadAll;
using cvtest::ScratchFile;
using cvtest::WriteAll;
using Bytes = std::vector<std::uint8_t>;

// A 3 x 2 picture in 24 bits, rows stored from the bottom: 9 pixel bytes and
// 3 padding bytes a row.
const Bytes kBmp3x2 = {
    'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,             // file header
    40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,           // size, width, height, planes, bits
    0, 0, 0, 0, 24, 0, 0, 0, 0x13, 0x0B, 0, 0, 0x13, 0x0B, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,                                     // colours used, important
    12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0,                // bottom row, blue-green-red
    3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0,                         // top row
};

// Builds BMP files of every kind the reader takes.
struct Bmp {
  // 12 selects the short header with 16-bit sizes and three-byte palette entries. Any other value
  // has to be at least 40, because Build subtracts 40 from it as an unsigned number.
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  // A negative height marks rows stored from the top; headers of 40 bytes and more keep the sign.
  std::int32_t height = 1;
  std::uint16_t planes = 1;
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  // Written as given and not derived from palette, so the two may disagree.
  std::uint32_t colours_used = 0;
  std::vector<std::array<std::uint8_t, 3>> palette;  // blue, green, red
  Bytes tail;    // header bytes after the first 40, zeros when shorter
  Bytes pixels;  // padded rows in file order

  // Lays out file header, info header, palette and pixels without gaps, so the pixel offset is the
  // sum of the parts: a 40-byte header with four palette entries gives 14 + 40 + 16 = 70. Nothing
  // is validated, which lets the refusal tests build files with impossible fields.
  Bytes Build() const {
    const std::size_t entry = header_size == 12 ? 3 : 4;
    const std::uint32_t offset =
        static_cast<std::uint32_t>(14 + header_size + palette.size() * entry);
    cv::ByteWriter out;
    out.PutBytes("BM", 2);
    out.PutU32(offset + static_cast<std::uint32_t>(pixels.size()));
    out.PutU16(0);
    out.PutU16(0);
    out.PutU32(offset);
    out.PutU32(header_size);
    if (header_size == 12) {
      out.PutU16(static_cast<std::uint16_t>(width));
      out.PutU16(static_cast<std::uint16_t>(height));
      out.PutU16(planes);
      out.PutU16(bits);
    } else {
      out.PutI32(width);
      out.PutI32(height);
      out.PutU16(planes);
      out.PutU16(bits);
      out.PutU32(compression);
      out.PutU32(0);
      out.PutU32(2835);
      out.PutU32(2835);
      out.PutU32(colours_used);
      out.PutU32(0);
      Bytes rest = tail;
      // Pads or cuts the tail so that the header is exactly header_size bytes long and the palette
      // starts where the offset assumes; a 124-byte header needs 84 bytes here.
      rest.resize(header_size - 40, 0);
      out.PutBytes(rest.data(), rest.size());
    }
    for (const auto& c : palette) {
      out.PutBytes(c.data(), 3);
      if (entry == 4) out.PutU8(0);
    }
    out.PutBytes(pixels.data(), pixels.size());
    return out.take();
  }
};

// Outcome of one LoadBMP call. The sizes start at -1, which no picture has, and data stays empty
// unless ok is true.
struct Loaded {
  bool ok = false;
  int width = -1;
  int height = -1;
  Bytes data;
};

// Runs LoadBMP on bytes held in memory. The decoded buffer belongs to the caller, so it is copied
// into the result and freed here; a test that stops at a failed assertion then leaks nothing.
Loaded LoadBmpBytes(const Bytes& file, const char* name) {
  ScratchFile path(std::string(name) + ".bmp");
  WriteAll(path.str(), file);
  Loaded r;
  unsigned char* data = nullptr;
  r.ok = LoadBMP(path.c_str(), &r.width, &r.height, &data);
  if (r.ok) {
    r.data.assign(data, data + std::size_t(r.width) * r.height * 3);
    std::free(data);
  }
  return r;
}

TEST(BmpReader, ThreeByTwoInTwentyFourBitsComesBackTopRowFirst) {
  const Loaded img = LoadBmpBytes(kBmp3x2, "3x2");
  ASSERT_TRUE(img.ok);
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  Bytes expected;
  // The pixel bytes of kBmp3x2 are numbered so that a correct decode counts from 1 to 18. The top
  // row is stored second and starts 3, 2, 1; a wrong row order, a wrong channel order or padding
  // left in would break the sequence.
  for (int i = 1; i <= 18; ++i) expected.push_back(static_cast<std::uint8_t>(i));
  EXPECT_EQ(img.data, expected);

  // Through the image buffer, chosen by the extension.
  ScratchFile path("3x2img.bmp");
  WriteAll(path.str(), kBmp3x2);
  RGBImage image;
  ASSERT_TRUE(image.Load(path.c_str()));
  ASSERT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(Bytes(image.GetData(), image.GetData() + 18), expected);
}

struct BmpCase {
  const char* name;
  Bmp bmp;
  int width, height;
  Bytes rgb;  // top row first
};

// Takes the values that vary between cases; planes and compression keep their defaults of 1 and 0.
// The pixels must already be padded to a multiple of four bytes a row.
Bmp Make(std::uint32_t header_size, std::int32_t w, std::int32_t h, std::uint16_t bits,
         std::vector<std::array<std::uint8_t, 3>> palette, Bytes pixels,
         std::uint32_t colours_used = 0, Bytes tail = {}) {
  Bmp b;
  b.header_size = header_size;
  b.width = w;
  b.height = h;
  b.bits = bits;
  b.palette = std::move(palette);
  b.pixels = std::move(pixels);
  b.colours_used = colours_used;
  b.tail = std::move(tail);
  return b;
}

TEST(BmpReader, DecodesEveryDepthAndRowOrder) {
  // Palette entries are blue, green, red, so red is stored as 0, 0, 200 and comes out as 200, 0,
  // 0.
  const std::array<std::uint8_t, 3> black{0, 0, 0}, white{255, 255, 255}, red{0, 0, 200},
      green{0, 150, 0}, blue{100, 0, 0};
  // A Windows 124-byte header whose colour masks fall where an OS/2 header
  // keeps its recording and encoding fields.
  Bytes v5_masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 'B', 'G', 'R', 's'};
  // In the one-bit case the bits 10100000 01 make pixels 0, 2 and 9 white. In the four-bit case
  // 0x12 0x3F gives indexes 1, 2, 3, and the last F is padding. The eight-bit case stores the
  // bottom row first, and index 7 lies past its three-entry table and decodes to black. The 16-bit
  // values are 0x7FFF, with all three channels at 31 and widened to 255, and 0x0421, with all
  // three at 1 and widened to 8.
  const std::vector<BmpCase> cases = {
      {"top_down_not_flipped", Make(40, 1, -2, 24, {}, {1, 2, 3, 0, 4, 5, 6, 0}), 1, 2,
       {3, 2, 1, 6, 5, 4}},
      {"one_bit_highest_first", Make(40, 10, 1, 1, {black, white}, {0b10100000, 0b01000000, 0, 0}),
       10, 1,
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        255, 255, 255}},
      {"four_bit_odd_width_uses_high_nibble_last", Make(40, 3, 1, 4, {black, red, green, blue},
                                                        {0x12, 0x3F, 0, 0}, 4),
       3, 1, {200, 0, 0, 0, 150, 0, 0, 0, 100}},
      {"eight_bit_short_table_and_bottom_up",
       Make(40, 2, 2, 8, {red, green, blue}, {0, 1, 0, 0, 2, 7, 0, 0}, 3), 2, 2,
       {0, 0, 100, 0, 0, 0, 200, 0, 0, 0, 150, 0}},
      {"sixteen_bit_five_five_five", Make(40, 2, 1, 16, {}, {0xFF, 0x7F, 0x21, 0x04}), 2, 1,
       {255, 255, 255, 8, 8, 8}},
      {"core_header_three_byte_table", Make(12, 2, 1, 1, {blue, red}, {0x40, 0, 0, 0}), 2, 1,
       {0, 0, 100, 200, 0, 0}},
      {"windows_v5_header_with_masks", Make(124, 1, 1, 24, {}, {9, 8, 7, 0}, 0, v5_masks), 1, 1,
       {7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded img = LoadBmpBytes(c.bmp.Build(), c.name);
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    EXPECT_EQ(img.data, c.rgb);
  }
}

TEST(BmpReader, RefusesDamagedAndUnsupportedFilesWithoutTouchingTheOutputs) {
  // Changes one thing in a valid 2 x 2 picture before it is built, so each refusal has a single
  // cause. A row is 6 pixel bytes plus 2 of padding, hence the 16 bytes.
  auto with = [](auto change) {
    Bmp b = Make(40, 2, 2, 24, {}, Bytes(16, 7));
    change(b);
    return b.Build();
  };
  // Overwrites four bytes of a finished file, low byte first, leaving the rest inconsistent with
  // them. The positions used below are 10 for the pixel offset, 14 for the header size, 18 for the
  // width and 22 for the height.
  auto patched = [](Bytes file, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return file;
  };
  const Bytes good = with([](Bmp&) {});
  Bytes os2_recording = with([](Bmp& b) { b.header_size = 64; });
  // The file header takes the first 14 bytes. The 124-byte header in the previous test has mask
  // bytes at this same place and must load, so the reader has to judge the field by header size.
  os2_recording[14 + 44] = 1;  // recording field of the OS/2 header
  // Several entries aim at integer arithmetic: 0x80000000 is a height that has no positive
  // counterpart in 32 bits, the huge sizes overflow a 32-bit byte count, and 0xFFFF planes times
  // 0xFFFF bits exceeds the range of int.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"pixels_cut", Bytes(good.begin(), good.end() - 1)},
      {"offset_beyond_end", patched(good, 10, 100000)},
      {"huge_height", patched(good, 22, 0x7FFFFFFF)},
      {"huge_width", patched(good, 18, 0x7FFFFFFF)},
      {"most_negative_height", patched(good, 22, 0x80000000u)},
      {"header_size_below_12", patched(good, 14, 8)},
      {"header_beyond_end", patched(good, 14, 4000)},
      {"zero_width", with([](Bmp& b) { b.width = 0; })},
      {"zero_height", with([](Bmp& b) { b.height = 0; })},
      {"run_length_compressed", with([](Bmp& b) { b.compression = 1; })},
      {"compression_above_4", with([](Bmp& b) { b.compression = 5; })},
      {"thirty_two_bits", with([](Bmp& b) { b.bits = 32; })},
      {"two_planes", with([](Bmp& b) { b.planes = 2; })},
      {"planes_times_bits_beyond_int", with([](Bmp& b) { b.planes = 0xFFFF, b.bits = 0xFFFF; })},
      {"os2_recording_not_zero", os2_recording},
      {"colour_table_cut", Make(40, 1, 1, 8, {}, {}).Build()},
      {"not_bmp_at_all", Bytes{'B', 'M', 'x'}},
      {"other_signature", Bytes{'P', 'K', 3, 4, 0, 0, 0, 0}},
      {"one_byte", Bytes{'B'}},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    ScratchFile path(std::string(name) + ".bmp");
    WriteAll(path.str(), file);
    // Values no reader would produce, so any write to the outputs on a failure shows up.
    int w = -5, h = -6;
    unsigned char* data = nullptr;
    EXPECT_FALSE(LoadBMP(path.c_str(), &w, &h, &data));
    EXPECT_EQ(w, -5);
    EXPECT_EQ(h, -6);
    EXPECT_EQ(data, nullptr);
  }
  // Every cut of a good file is refused.
  for (std::size_t n = 0; n < kBmp3x2.size(); ++n) {
    // The longest cut, 77 of 78 bytes, loses only a padding byte of the last row and still has to
    // fail.
    SCOPED_TRACE(n);
    EXPECT_FALSE(LoadBmpBytes(Bytes(kBmp3x2.begin(), kBmp3x2.begin() + n), "cut").ok);
  }
}

TEST(RGBImage, LoadPicksTheReaderByTheExactExtension) {
  ScratchFile missing("missing.bmp");
  ScratchFile no_bm("nobm.bmp");
  WriteAll(no_bm.str(), Bytes{'G', 'I', 'F', '8', '9', 'a'});
  const std::string folder_dot = std::filesystem::temp_directory_path().string() + "/shots.v2/img";
  struct Case {
    std::string path;
    bool ok;
  };
  ScratchFile jpg_caps("caps.JPG"), jpeg("long.jpeg"), bmp_caps("caps.BMP");
  WriteAll(bmp_caps.str(), kBmp3x2);
  {
    // Both JPEG files are valid, and SaveJPEG does not look at the extension, so their refusal
    // below can only come from how Load matches names.
    RGBImage src(2, 2);
    std::memset(src.GetData(), 128, 12);
    ASSERT_TRUE(SaveJPEG(jpg_caps.c_str(), 90, 2, 2, src.GetData()));
    ASSERT_TRUE(SaveJPEG(jpeg.c_str(), 90, 2, 2, src.GetData()));
  }
  const std::vector<Case> cases = {
      {jpg_caps.str(), false}, {jpeg.str(), false}, {bmp_caps.str(), false},
      {"no_dot_at_all", false}, {folder_dot, false}, {missing.str(), false},
      // Not a BMP: refused instead of an empty picture reported as read.
      {no_bm.str(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Starts with pixels of its own, so the checks below prove that a failed Load drops the
    // earlier picture.
    RGBImage image(4, 4);
    EXPECT_EQ(image.Load(c.path.c_str()), c.ok);
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_EQ(image.GetData(), nullptr);
  }
}

// A picture that goes from red at the top to blue at the bottom, with a green
// ramp across, so that orientation and channel order both show; smooth, so
// that the compression loses little.
RGBImage TestPicture(int w, int h) {
  // Both sizes must be at least 2, since the ramps divide by h - 1 and w - 1. With 16 rows, red
  // runs from 230 down to 30 while blue runs from 30 up to 230.
  RGBImage img(w, h);
  unsigned char* p = img.GetData();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 3) {
      p[0] = static_cast<unsigned char>(230 - 200 * y / (h - 1));
      p[1] = static_cast<unsigned char>(x * 255 / (w - 1));
      p[2] = static_cast<unsigned char>(30 + 200 * y / (h - 1));
    }
  return img;
}

int MaxDifference(const unsigned char* a, const unsigned char* b, std::size_t n) {
  int worst = 0;
  for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
  return worst;
}

TEST(JpegFiles, RoundTripKeepsTheTopRowFirstWithinTolerance) {
  const RGBImage src = TestPicture(32, 16);
  ScratchFile path("roundtrip.jpg");
  ASSERT_TRUE(src.Save(path.c_str(), 95));
  RGBImage back;
  ASSERT_TRUE(back.Load(path.c_str()));
  ASSERT_EQ(back.GetWidth(), 32);
  ASSERT_EQ(back.GetHeight(), 16);
  // JPEG is lossy even at quality 95, so each byte may be off by up to 12.
  EXPECT_LE(MaxDifference(src.GetData(), back.GetData(), 32 * 16 * 3), 12);
  // Top-left is red, bottom-left blue.
  EXPECT_GT(back.GetData()[0], 180);
  EXPECT_LT(back.GetData()[2], 60);
  const unsigned char* bottom = back.GetData() + 15 * 32 * 3;
  EXPECT_LT(bottom[0], 60);
  EXPECT_GT(bottom[2], 180);
}

TEST(JpegFiles, SaveRefusesOtherExtensionsAndReportsFailures) {
  const RGBImage src = TestPicture(4, 4);
  ScratchFile png("other.png");
  EXPECT_FALSE(src.Save(png.c_str(), 90));
  // ReadAll gives an empty result for a missing file as well as for an empty one, so the next
  // check is what proves that no file was created.
  EXPECT_TRUE(ReadAll(png.str()).empty());
  EXPECT_FALSE(std::filesystem::exists(png.str()));
  // A file that cannot be opened is a failure, not a success.
  EXPECT_FALSE(src.Save("/nonexistent-folder/x.jpg", 90));
  // So is an image with nothing in it; no half-written file stays behind.
  ScratchFile empty("empty.jpg");
  EXPECT_FALSE(RGBImage().Save(empty.c_str(), 90));
  EXPECT_FALSE(std::filesystem::exists(empty.str()));
}

// The standard error handler of libjpeg calls exit. If Load let it run, the test process would end
// here instead of seeing false.
TEST(JpegFiles, DamagedFilesAreRefusedWithoutEndingTheProcess) {
  ScratchFile good("good.jpg");
  ASSERT_TRUE(TestPicture(16, 16).Save(good.c_str(), 80));
  const Bytes bytes = ReadAll(good.str());
  ASSERT_GT(bytes.size(), 200u);
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"garbage", Bytes(300, 0x5A)},
      {"header_cut", Bytes(bytes.begin(), bytes.begin() + 40)},
      {"no_image", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
      // 65500 x 65500 pixels claimed by a few hundred bytes: refused before
      // anything is allocated for them.
      {"dimensions_beyond_the_file", [&] {
         Bytes b = bytes;
         // Finds the baseline frame header, FF C0. After the marker come two length bytes and one
         // precision byte, so the height is at i + 5 and the width at i + 7, high byte first;
         // 0xFFDC is 65500. The loop bound keeps the last write, at i + 8, inside the file.
         for (std::size_t i = 0; i + 8 < b.size(); ++i)
           if (b[i] == 0xFF && b[i + 1] == 0xC0) {
             b[i + 5] = b[i + 7] = 0xFF;
             b[i + 6] = b[i + 8] = 0xDC;
             break;
           }
         return b;
       }()},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    ScratchFile path(std::string(name) + ".jpg");
    WriteAll(path.str(), file);
    RGBImage img;
    EXPECT_FALSE(img.Load(path.c_str()));
    EXPECT_EQ(img.GetData(), nullptr);
  }
  RGBImage img;
  EXPECT_FALSE(img.Load("/nonexistent-folder/x.jpg"));
  // A folder named like a picture is no picture.
  ScratchFile folder("folder.jpg");
  // On Linux fopen can open a folder for reading and only the read fails, so a successful open
  // proves nothing.
  std::filesystem::create_directory(folder.str());
  EXPECT_FALSE(img.Load(folder.c_str()));
  std::filesystem::remove(folder.str());
}

// Writes a one-component or four-component JPEG with the library directly.
void WriteRawJpeg(const char* path, int components, J_COLOR_SPACE space, int w, int h,
                  std::uint8_t value) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // libjpeg reports errors through this pointer even while creating the object, so it has to be
  // set first.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  std::FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = space;
  // The defaults depend on in_color_space, so that field must be filled in before this call.
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(std::size_t(w) * components, value);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Flushes the remaining output to f, which libjpeg does not close; the fclose has to come after
  // it.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

TEST(JpegFiles, GreyPicturesWidenToThreeBytesAndCmykIsRefused) {
  ScratchFile grey("grey.jpg"), cmyk("cmyk.jpg");
  WriteRawJpeg(grey.c_str(), 1, JCS_GRAYSCALE, 9, 5, 100);
  WriteRawJpeg(cmyk.c_str(), 4, JCS_CMYK, 9, 5, 100);
  RGBImage img;
  ASSERT_TRUE(img.Load(grey.c_str()));
  ASSERT_EQ(img.GetWidth(), 9);
  ASSERT_EQ(img.GetHeight(), 5);
  for (int i = 0; i < 9 * 5 * 3; ++i) EXPECT_NEAR(img.GetData()[i], 100, 2) << i;
  // img still holds the grey picture here, so the refusal must also clear it.
  EXPECT_FALSE(img.Load(cmyk.c_str()));
  EXPECT_EQ(img.GetData(), nullptr);
}

// Comparing pointers shows that a move passes on the same buffer and copies nothing. The source
// has to let go of it, as every image here is destroyed at the end of the test and the pixels may
// have only one owner.
TEST(RGBImage, MovesHandOverThePixelsOnce) {
  RGBImage a(3, 2);
  unsigned char* pixels = a.GetData();
  ASSERT_NE(pixels, nullptr);
  RGBImage b(std::move(a));
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetWidth(), 0);
  EXPECT_EQ(b.GetData(), pixels);
  RGBImage c(5, 5);
  // c already has a 5 x 5 picture, so assignment must replace both the buffer and the sizes.
  c = std::move(b);
  EXPECT_EQ(c.GetData(), pixels);
  EXPECT_EQ(c.GetWidth(), 3);
  EXPECT_EQ(c.GetHeight(), 2);
}

}  // namespace
