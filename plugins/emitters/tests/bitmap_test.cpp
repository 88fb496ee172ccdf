// The Bitmap emitter: the grid over its square, which pixel each point
// reads, image sequences, the red value as viscosity, the volume fill and
// its record.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "chunkfile/le_io.h"
#include "emitters_fixture.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "imaging/targa.h"

namespace emtest {
namespace {

namespace fs = std::filesystem;

constexpr int kMask = 103, kAffect = 102, kFileCount = 104, kHRandom = 114, kFileList = 117, kValueMin = 118,
              kValueMax = 119, kAssignUVW = 120, kFlipX = 165, kFlipY = 166, kVolume = 412, kSpeed = 432,
              kVRandom = 433;

// Red of each pixel, rows from the top of the picture.
using Picture = std::vector<std::vector<uint8_t>>;

class Bitmap : public EmittersTest {
 protected:
  void SetUp() override {
    EmittersTest::SetUp();
    folder_ = fs::temp_directory_path() /
              ("corvane_mask_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    frame = 0;
  }
  void TearDown() override {
    EmittersTest::TearDown();
    fs::remove_all(folder_);
    frame = 0;
  }

  // A 24-bit BMP whose pixels have the given red and the green `green`.
  std::string WriteBmp(const std::string& name, const Picture& red, uint8_t green = 0) {
    const int h = static_cast<int>(red.size()), w = static_cast<int>(red[0].size());
    const int stride = (w * 3 + 3) & ~3;
    cv::ByteWriter out;
    out.PutU8('B');
    out.PutU8('M');
    out.PutU32(54 + stride * h);
    out.PutU32(0);
    out.PutU32(54);
    out.PutU32(40);
    out.PutI32(w);
    out.PutI32(h);
    out.PutU16(1);
    out.PutU16(24);
    out.PutU32(0);
    out.PutU32(stride * h);
    out.PutI32(2835);
    out.PutI32(2835);
    out.PutU32(0);
    out.PutU32(0);
    for (int y = h - 1; y >= 0; --y) {
      for (int x = 0; x < w; ++x) {
        out.PutU8(0);  // blue
        out.PutU8(green);
        out.PutU8(red[y][x]);
      }
      for (int p = w * 3; p < stride; ++p) out.PutU8(0);
    }
    const std::string path = (folder_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.bytes().data()),
                                                static_cast<std::streamsize>(out.size()));
    return path;
  }

  void Int(Creador* e, int item, int32_t value) { EXPECT_TRUE(e->descriptor->param_callback(item, &value, e)); }
  void PickMask(Creador* e, const std::string& path) {
    host_.picked = path;
    EXPECT_TRUE(e->descriptor->param_callback(kMask, nullptr, e));
    host_.picked.clear();
  }

  // A Bitmap emitter over `mask` with the node scale (sx, 1, sz), reset.
  Creador* Over(const std::string& mask, float sx, float sz) {
    Creador* e = Make(kBitmap);
    PickMask(e, mask);
    e->scale = Vector(sx, 1.0f, sz);
    e->fluid->Regenera();
    return e;
  }

  fs::path folder_;
};

TEST_F(Bitmap, TheGridSamplesTheFirstAndLastPixelColumns) {
  // Only the last pixel column is lit: of the 20 x 10 grid points of a
  // 2 x 1 square only column 19 reads it.
  const std::string mask = WriteBmp("edge.bmp", {{0, 0, 0, 255}, {0, 0, 0, 255}});
  Creador* e = Over(mask, 2.0f, 1.0f);
  e->Crea();
  auto ps = Particles(e);
  ASSERT_EQ(ps.size(), 10u);
  for (size_t j = 0; j < ps.size(); ++j) {
    EXPECT_TRUE(Near(ps[j]->position, Vector(1.0f, 0.0f, 0.5f - static_cast<float>(j) / 9.0f))) << j;
    // Straight down at the speed, texture coordinates from the grid.
    EXPECT_TRUE(Near(ps[j]->velocity, Vector(0.0f, -1.0f, 0.0f)));
    EXPECT_TRUE(Near(ps[j]->uvw, Vector(1.0f, 0.0f, static_cast<float>(j) / 9.0f)));
  }
  // Mirrored, the grid columns 0 to 6 (a < 1/3) read that pixel column.
  e->fluid->RemoveALLParticles();
  SetCheck(e, kFlipX, true);
  e->Crea();
  ps = Particles(e);
  ASSERT_EQ(ps.size(), 70u);
  EXPECT_FLOAT_EQ(ps[0]->position.x, -1.0f);
}

TEST_F(Bitmap, SmallSquaresGiveFewColumns) {
  const std::string mask = WriteBmp("all.bmp", {{255, 255}, {255, 255}});
  struct Case {
    float sx;
    size_t particles;
    float x;
  };
  // Below half a spacing: no column; up to one and a half: one, on the edge.
  for (const Case& c : {Case{0.04f, 0, 0}, Case{0.12f, 5, -0.06f}}) {
    Creador* e = Over(mask, c.sx, 0.5f);
    e->Crea();
    auto ps = Particles(e);
    ASSERT_EQ(ps.size(), c.particles) << c.sx;
    if (!ps.empty()) {
      EXPECT_FLOAT_EQ(ps[0]->position.x, c.x);
    }
  }
}

TEST_F(Bitmap, OnlyRedEmitsAndSetsTheViscosity) {
  const std::string green = WriteBmp("green.bmp", {{0}}, 255);
  Creador* e = Over(green, 1.0f, 1.0f);
  e->Crea();
  EXPECT_EQ(e->fluid->count, 0);

  const std::string mask = WriteBmp("levels.bmp", {{51, 255}});
  e = Over(mask, 0.2f, 0.1f);
  Int(e, kAffect, 1);
  Set(e, kValueMin, 1.0f);
  Set(e, kValueMax, 11.0f);
  e->Crea();
  auto ps = Particles(e);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_FLOAT_EQ(ps[0]->viscosity, 1.0f + 51.0f * 10.0f * 0.003921569f);
  EXPECT_FLOAT_EQ(ps[1]->viscosity, 11.0f);
}

TEST_F(Bitmap, SequencesFollowTheFrame) {
  // File n is one pixel of red 10 (n + 1): the viscosity tells which file a
  // frame read.
  for (int n = 0; n < 10; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "m%04d.bmp", n);
    WriteBmp(name, {{static_cast<uint8_t>(10 * (n + 1))}});
  }
  Creador* e = Over((folder_ / "m0001.bmp").string(), 0.1f, 0.1f);
  EXPECT_EQ(Item<int32_t>(e, kFileCount), 10);
  Int(e, kAffect, 1);
  Set(e, kValueMin, 0.0f);
  Set(e, kValueMax, 255.0f);
  struct Case {
    int mode, frame;
    float red;  // 0: nothing read
  };
  const Case cases[] = {{0, 7, 20}, {3, 13, 40}, {2, 9, 100}, {2, 12, 100}, {1, 4, 50}, {1, 10, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " frame " << c.frame);
    Int(e, kFileList, c.mode);
    e->Notify(NM_RESET, nullptr);
    e->fluid->RemoveALLParticles();
    frame = c.frame;
    e->Crea();
    if (c.red == 0) {
      EXPECT_EQ(e->fluid->count, 0);
      continue;
    }
    ASSERT_EQ(e->fluid->count, 1);
    EXPECT_NEAR(e->fluid->First()->viscosity, c.red, 1e-3f);
  }
  EXPECT_EQ(host_.logs.back(), "I/O error " + (folder_ / "m0010.bmp").string());
}

TEST_F(Bitmap, TargaMasksAreReadTopRowFirst) {
  // Two rows, written bottom row first: only the top row's right pixel is red.
  const std::string path = (folder_ / "mask.tga").string();
  TargaFile* file = CreateTarga(path.c_str(), 2, 2, 3);
  ASSERT_NE(file, nullptr);
  const unsigned char none[2] = {0, 0}, right[2] = {0, 255};
  WriteTargaRow(file, none, none, none);
  WriteTargaRow(file, right, none, none);
  ASSERT_TRUE(CloseTarga(file));
  Creador* e = Over(path, 0.2f, 0.2f);
  e->Crea();
  auto ps = Particles(e);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_TRUE(Near(ps[0]->position, Vector(0.1f, 0.0f, 0.1f)));
}

TEST_F(Bitmap, AnUnreadableMaskIsReportedAndEmitsNothing) {
  WriteBmp("upper.JPG", {{255}});
  Creador* e = Make(kBitmap);
  PickMask(e, (folder_ / "upper.JPG").string());
  EXPECT_EQ(host_.logs.back(), "I/O error " + (folder_ / "upper.JPG").string());
  e->Crea();
  EXPECT_EQ(e->fluid->count, 0);
  // One file is no sequence.
  EXPECT_EQ(Item<int32_t>(e, kFileList), 0);
}

TEST_F(Bitmap, VolumeFillsLayersOnceIgnoringTheFlips) {
  const std::string mask = WriteBmp("half.bmp", {{255, 0}});
  Creador* e = Over(mask, 0.2f, 0.1f);
  SetCheck(e, kFlipX, true);
  e->Crea();  // reads the mask
  Set(e, kVolume, 0.3f);
  EXPECT_EQ(F(e, kSpeed), 0.0f);
  auto ps = Particles(e);
  ASSERT_EQ(ps.size(), 3u);  // column 0 only, three layers
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_TRUE(Near(ps[k]->position, e->position + Vector(-0.1f, -0.1f * k, 0.05f))) << k;
    EXPECT_TRUE(Near(ps[k]->uvw, Vector(0.0f, 0.1f * k, 0.0f)));
  }
  // A volume of 0 is ignored; only a positive speed clears it.
  Set(e, kVolume, 0.0f);
  EXPECT_FLOAT_EQ(F(e, kVolume), 0.3f);
  EXPECT_EQ(e->DameTiempoMaximo(), 0.0f);
  Set(e, kSpeed, 2.0f);
  EXPECT_EQ(F(e, kVolume), 0.0f);
  EXPECT_FLOAT_EQ(e->DameTiempoMaximo(), 0.05f);
}

TEST_F(Bitmap, RecordLayoutAndIdentity) {
  const std::string mask = WriteBmp("m0001.bmp", {{255}});
  Creador* e = Over(mask, 1.0f, 1.0f);
  Set(e, kVRandom, 0.25f);
  Set(e, kHRandom, 0.5f);
  Set(e, kSpeed, 3.0f);
  Int(e, kAffect, 1);
  SetCheck(e, kFlipY, true);
  SetCheck(e, kAssignUVW, false);

  cv::ByteWriter w;
  w.PutText(mask.c_str(), 256);
  w.PutText(".bmp", 5);
  w.PutI32(0);  // reserved
  w.PutI32(1);  // number of files
  w.PutU8(0);
  for (float f : {3.0f, 0.25f, 0.5f, 0.0f, 5.0f, 5.0f}) w.PutF32(f);
  w.PutI32(0);  // file list
  w.PutU8(0);   // assign UVW
  const auto all = SaveBytes(e);
  const auto base = BaseBytes(e);
  const std::vector<uint8_t> own(all.begin() + static_cast<long>(base.size()), all.end());
  ASSERT_GT(own.size(), w.size());
  EXPECT_TRUE(std::equal(w.bytes().begin(), w.bytes().end(), own.begin()));
  // The tail after the three animation records.
  cv::ByteWriter tail;
  tail.PutText((folder_ / "m").string().c_str(), 256);
  tail.PutI32(1);  // affect
  tail.PutU8(0);
  tail.PutU8(1);
  EXPECT_TRUE(std::equal(tail.bytes().rbegin(), tail.bytes().rend(), own.rbegin()));

  Creador* back = Make(kBitmap);
  LoadBytes(all, back, kWorkspaceVersion);
  EXPECT_EQ(SaveBytes(back), all);
  EXPECT_EQ(Item<uint8_t>(back, kFlipY), 1);
  EXPECT_FLOAT_EQ(F(back, kSpeed), 3.0f);
}

}  // namespace
}  // namespace emtest
