/*
 * Checks the range rules, the number format and the reading of dialog fields. Field texts go
 * through the installed host, and made-up window handles tell the dialogs apart. The count of
 * decimals is global, so tests that depend on it set it through DecimalsGuard.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/numfields.h"

namespace {

// Saves the old count before it sets the new one and puts it back at the end of the scope, so no
// test depends on the order they run in.
struct DecimalsGuard {
  explicit DecimalsGuard(int n) : saved(cv::FloatDecimals()) { cv::SetFloatDecimals(n); }
  ~DecimalsGuard() { cv::SetFloatDecimals(saved); }
  int saved;
};

std::string Field(HWND dialog, int control) {
  char text[64];
  cv::Host().GetFieldText(dialog, control, text, sizeof text);
  return text;
}

TEST(NumFields, RangeRule) {
  EXPECT_TRUE(cv::WithinRange(5, 0, 10));
  EXPECT_FALSE(cv::WithinRange(12, 0, 10));
  EXPECT_FALSE(cv::WithinRange(-1, 0, 10));
  EXPECT_TRUE(cv::WithinRange(-1e9, 666.0f, 10));  // no lower bound
  EXPECT_TRUE(cv::WithinRange(1e9, 0, 666.0f));    // no upper bound
  EXPECT_TRUE(cv::WithinRange(1e9, 3, 3));         // min == max: anything
  EXPECT_DOUBLE_EQ(cv::ClampToRange(12, 0, 10), 10);
  EXPECT_DOUBLE_EQ(cv::ClampToRange(-3, 0, 10), 0);
  EXPECT_DOUBLE_EQ(cv::ClampToRange(-3, 666.0f, 10), -3);
  EXPECT_DOUBLE_EQ(cv::ClampToRange(-3, 5, 5), -3);
}

TEST(NumFields, PonFloatTrimsTrailingZeros) {
  HWND dlg = reinterpret_cast<HWND>(0x10);
  {
    DecimalsGuard g(3);
    PonFloat(dlg, 1, 1.5f);
    EXPECT_EQ(Field(dlg, 1), "1.5");
    PonFloat(dlg, 1, 2.0f);
    EXPECT_EQ(Field(dlg, 1), "2.0");
  }
  {
    // One decimal leaves no zero to cut, so the padding to 5 characters shows.
    DecimalsGuard g(1);
    PonFloat(dlg, 1, 2.0f);
    EXPECT_EQ(Field(dlg, 1), "  2.0");
  }
}

TEST(NumFields, FormatFloatAddsDecimalsForSmallValues) {
  DecimalsGuard g(2);
  char text[64];
  // At 2 decimals this would read as "0.01" or "0.00", so a third one is added.
  EXPECT_STREQ(FormatFloat(0.005f, text), "0.005");
  EXPECT_STREQ(FormatFloat(0.000001f, text), "0.000001");
  EXPECT_STREQ(FormatFloat(3.25f, text), " 3.25");
}

TEST(NumFields, DameFloatClampsAndRefuses) {
  DecimalsGuard g(2);
  HWND dlg = reinterpret_cast<HWND>(0x20);
  struct Case {
    const char* text;
    float min, max, before, after;
  } cases[] = {
      {"12", 0, 10, 1, 10},         {"-3", 0, 10, 1, 0},      {"-3", 666.0f, 10, 1, -3},
      {"50", 4, 4, 1, 50},          {"0", 0, 10, 7, 0},       {"7.25", 0, 10, 1, 7.25f},
      // Text that is no number, and numbers no float holds, keep the value.
      {"abc", 0, 10, 7, 7},         {"nan", 0, 10, 7, 7},     {"1e39", 666.0f, 666.0f, 7, 7},
      {"-inf", 4, 4, 7, 7},
  };
  for (const Case& c : cases) {
    cv::Host().SetFieldText(dlg, 5, c.text);
    // Starts from a known value, so a refused text shows as no change: "abc" must leave 7, while
    // "0" must replace it.
    float v = c.before;
    DameFloat(dlg, 5, &v, c.min, c.max);
    EXPECT_FLOAT_EQ(v, c.after) << c.text;
  }
}

}  // namespace
