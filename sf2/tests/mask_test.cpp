/*
 * Checks the surface's mask, a square grid of values: how marks are placed, how they spread and
 * fade, and how the grid is saved as a Targa image. The surface tests switch the texture on or set
 * the mask size, write cells directly or through AffectTexture, and then compare single cells or
 * file bytes. Spreading and fading both run inside SpreadAndFade, so a test of one sets the
 * other's rate to zero.
 */
#include <unistd.h>

#include "../src/internal.h"
#include "sf2_fixture.h"

TEST_F(Sf2Test, OneSpreadingPassSharesAMarkWithItsEightNeighbours) {
  SFMalla* s = SF_GetSurface();
  SF_EnableTexture(true);
  s->fadeRate = 0.0f;
  s->spreadPasses = 1.9f;  // truncated: one pass
  s->mask[10][10] = 1.0f;
  s->SpreadAndFade();
  // The marked cell keeps nothing. Its neighbours get 4 x 0.1465 + 4 x 0.1035 = 1.0, so a pass
  // moves the mark without changing the total.
  EXPECT_EQ(s->mask[10][10], 0.0f);
  for (auto [r, c] : {std::pair{9, 10}, {11, 10}, {10, 9}, {10, 11}}) EXPECT_FLOAT_EQ(s->mask[r][c], 0.1465f);
  for (auto [r, c] : {std::pair{9, 9}, {9, 11}, {11, 9}, {11, 11}}) EXPECT_FLOAT_EQ(s->mask[r][c], 0.1035f);
  s->spreadPasses = 0.85f;  // no pass at all
  s->mask[20][20] = 1.0f;
  s->SpreadAndFade();
  EXPECT_EQ(s->mask[20][20], 1.0f);
}

TEST_F(Sf2Test, FadingStopsAtZero) {
  SFMalla* s = SF_GetSurface();
  SF_EnableTexture(true);
  s->spreadPasses = 0.0f;
  s->mask[5][5] = 1.0f;
  stepLength = 1.0 / 30.0;
  s->SpreadAndFade();
  EXPECT_NEAR(s->mask[5][5], 1.0 - 1.0 / 3000.0, 1e-7);
  // The first call took off 1/3000, so about 2999 more reach zero; the calls beyond that show that
  // the value does not go negative.
  for (int i = 0; i < 3100; ++i) s->SpreadAndFade();
  EXPECT_EQ(s->mask[5][5], 0.0f);
}

TEST_F(Sf2Test, BorderCellsAreNeverMarked) {
  SFMalla* s = SF_GetSurface();
  SF_EnableTexture(true);
  // The gizmo spans -1.5..1.5 over 64 cells.
  const float cell = 3.0f / 64;
  // The point lies 1.5 cells in from both edges, the middle of cell 1. Being on the diagonal, it
  // gives [1][1] whichever axis is the row.
  Vector inside(-1.5f + 1.5f * cell, 0, -1.5f + 1.5f * cell);
  Vector border(-1.5f + 0.5f * cell, 0, 0);
  Vector lastCol(1.5f - 0.5f * cell, 0, 0);
  s->AffectTexture(inside, 2.0f);
  s->AffectTexture(border, 1.0f);
  s->AffectTexture(lastCol, 1.0f);
  EXPECT_EQ(s->mask[1][1], 1.0f);  // clamped
  float total = 0;
  for (int r = 0; r < 64; ++r)
    for (int c = 0; c < 64; ++c) total += s->mask[r][c];
  // The whole total comes from the one inside mark, so the points in columns 0 and 63 left nothing
  // in any cell.
  EXPECT_EQ(total, 1.0f);
}

TEST(Sf2Targa, RowPacketsOfRunsAndRawStretches) {
  std::vector<std::uint8_t> row(200, 200), out;
  cv::sf::EncodeTargaRow(out, row.data(), row.data(), row.data(), 200);
  // A header of 128 or more is a run of (header - 128 + 1) pixels, at most 128: 255 gives 128 and
  // 199 gives 72, together 200.
  EXPECT_EQ(out, (std::vector<std::uint8_t>{255, 200, 200, 200, 199, 200, 200, 200}));

  std::vector<std::uint8_t> alt(300);
  for (int i = 0; i < 300; ++i) alt[i] = i % 2 ? 255 : 0;
  out.clear();
  cv::sf::EncodeTargaRow(out, alt.data(), alt.data(), alt.data(), 300);
  ASSERT_EQ(out.size(), 3u + 300u * 3u);
  // Below 128 the header counts raw pixels less one: 128 + 128 + 44 = 300.
  EXPECT_EQ(out[0], 127);
  EXPECT_EQ(out[1 + 128 * 3], 127);
  EXPECT_EQ(out[2 + 256 * 3], 43);

  // A raw stretch ends where a run starts: a b b b -> raw(a), run(3 x b).
  const std::uint8_t r[4] = {1, 2, 2, 2};
  out.clear();
  cv::sf::EncodeTargaRow(out, r, r, r, 4);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0, 1, 1, 1, 130, 2, 2, 2}));
}

TEST_F(Sf2Test, MaskImageIsAGreyRunLengthTarga) {
  SFMalla* s = SF_GetSurface();
  int size = 4;
  SF_SetSurfaceValue(10, &size);
  s->mask[0][0] = 1.0f;
  s->mask[0][1] = 0.5f;
  const std::string path = TempPath("mask.tga");
  ASSERT_TRUE(SF_SaveMaskTGA(path.c_str()));
  const auto bytes = ReadAll(path);
  const std::vector<unsigned char> expected = {
      0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 24, 0,  // header
      1, 255, 255, 255, 127, 127, 127, 129, 0, 0, 0,          // row 0: raw 2, run 2
      131, 0, 0, 0, 131, 0, 0, 0, 131, 0, 0, 0};              // rows 1-3
  // 0.5 x 255 = 127.5 is cut to 127. Black pixels continue from row to row, yet each row starts
  // its own packet.
  EXPECT_EQ(bytes, expected);
  std::remove(path.c_str());
  EXPECT_FALSE(SF_SaveMaskTGA("/nonexistent-folder/mask.tga"));
}
