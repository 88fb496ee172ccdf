/*
 * Checks the text that Print builds and the sink it reaches, by swapping in a sink that records
 * its arguments, and once through the default stderr sink.
 */
#include <string>

#include <gtest/gtest.h>

#include "cvmath/cvmath.h"

namespace {

std::string g_caption, g_text;

// Copies both strings, since the text a vector prints lives in a local std::string that is gone
// once Print returns.
void Capture(const char* caption, const char* text) {
  g_caption = caption;
  g_text = text;
}

class PrintTest : public ::testing::Test {
 protected:
  void SetUp() override { SetMathMessageBox(&Capture); }
  // Null restores the stderr sink, so the process-wide setting does not leak into later tests.
  void TearDown() override { SetMathMessageBox(nullptr); }
};

TEST_F(PrintTest, VectorsAndMatrices) {
  Vector(1, 2.5f, -3).Print("pos");
  EXPECT_EQ(g_caption, "Corvane");
  EXPECT_EQ(g_text, "pos (1.000000 2.500000 -3.000000)");

  DVector(0.25, 0, 1e6).Print("vel");
  EXPECT_EQ(g_caption, "Corvane");
  EXPECT_EQ(g_text, "vel (0.250000 0.000000 1000000.000000)");

  DMatrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16).Print("M");
  EXPECT_EQ(g_caption, "matrix");
  EXPECT_EQ(g_text,
            "M\r\n\r\n"
            "1.000000 2.000000 3.000000 4.000000\r\n"
            "5.000000 6.000000 7.000000 8.000000\r\n"
            "9.000000 10.000000 11.000000 12.000000\r\n"
            "13.000000 14.000000 15.000000 16.000000");
}

TEST_F(PrintTest, LongTextsAreNotCut) {
  const std::string label(1000, 'L');
  DVector(1e300, -1e300, 1e300).Print(label.c_str());
  EXPECT_EQ(g_text.substr(0, 1000), label);
  // 1e300 prints as 301 digits plus seven characters for the fraction, so three of them exceed
  // 900.
  EXPECT_GT(g_text.size(), 1000u + 3 * 300u);
  EXPECT_EQ(g_text.back(), ')');

  DMatrix big;
  big.e[5] = 1e300;
  big.Print(label.c_str());
  EXPECT_GT(g_text.size(), 1000u + 300u);
  // The last element, 1, must survive at the end of the long text.
  EXPECT_EQ(g_text.substr(g_text.size() - 8), "1.000000");
}

TEST(PrintDefaultTest, DefaultSinkWritesToStderr) {
  SetMathMessageBox(nullptr);
  ::testing::internal::CaptureStderr();
  Vector(1, 2, 3).Print("v");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Corvane: v (1.000000 2.000000 3.000000)\n");
}

}  // namespace
