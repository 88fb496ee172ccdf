/*
 * Turns numbers into the text of dialog fields and back, with one count of decimals for the whole
 * process. PonFloat and PonDouble write a field through FormatFixed. DameFloat and DameDouble pass
 * such a writer to ReadField, which parses the typed text, shows it normalised, reads it back and
 * stores it within the range. Refused input puts the old value back in the field.
 */
#include "host/numfields.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace cv {

namespace {
std::atomic<int> g_decimals{3};
}

void SetFloatDecimals(int decimals) {
  if (decimals < 1) decimals = 1;
  if (decimals > 6) decimals = 6;
  g_decimals.store(decimals);
}

int FloatDecimals() { return g_decimals.load(); }

// Equal bounds mean no limit at all, and kNoBound opens one side: the range 3 to 3 accepts 1e9.
bool WithinRange(double v, double min, double max) {
  if (min == max) return true;
  if (min != kNoBound && v < min) return false;
  if (max != kNoBound && v > max) return false;
  return true;
}

double ClampToRange(double v, double min, double max) {
  if (min == max) return v;
  if (min != kNoBound && v < min) v = min;
  if (max != kNoBound && v > max) v = max;
  return v;
}

// With 3 decimals, 2 is written as "2.000" and loses two zeros, which leaves "2.0". With 1 decimal
// nothing is cut, and the width of 5 gives "  2.0".
void FormatFixed(double v, int decimals, char* text, std::size_t size) {
  if (decimals < 1) decimals = 1;
  if (decimals > 6) decimals = 6;
  std::snprintf(text, size, "%5.*f", decimals, v);
  // Cut at most decimals-1 trailing zeros so that one decimal digit stays.
  std::size_t len = std::strlen(text);
  for (int cut = 0; cut < decimals - 1 && len > 0 && text[len - 1] == '0'; ++cut) text[--len] = 0;
}

// 1e39 fits a double but not a float, so it is refused just as NaN is.
bool FiniteFloat(double v) { return std::isfinite(static_cast<float>(v)); }

bool ScaleAccepted(double scale) {
  if (FiniteFloat(scale) && scale > 0.0) return true;
  CVMessage("\\WScale %g refused: it must be above 0", scale);
  return false;
}

int BoundGridSquares(long long squares) {
  if (squares >= 0 && squares <= kMaxGridSquares) return static_cast<int>(squares);
  const int bound = squares < 0 ? 0 : kMaxGridSquares;
  CVMessage("\\WGrid dim %lld out of range (0 to %d): %d taken", squares, kMaxGridSquares, bound);
  return bound;
}

bool TextIsZero(const char* text) {
  const char* p = text;
  if (*p == ' ') ++p;
  if (*p == '-') ++p;
  return *p == '0';
}

// Text after the number is ignored, so "12abc" gives 12. On failure the caller's value is left
// untouched.
bool ParseNumber(const char* text, double* value) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || !FiniteFloat(v)) return false;
  *value = v;
  return true;
}

// The clamp comes before the cast because a number that fits a float may not fit a long long.
// "1e12" gives 2147483647, and "2.9" gives 2.
bool ParseWholeNumber(const char* text, long long* value) {
  double v = 0;
  if (!ParseNumber(text, &v)) return false;
  *value = static_cast<long long>(std::clamp(v, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
  return true;
}

// Tells a number too large for a float from text that is no number: true for "1e39" and "inf",
// false for "abc" and "nan".
bool OutOfRangeNumber(const char* text) {
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  return end != text && !std::isnan(v) && !FiniteFloat(v);
}

namespace {

template <typename T, typename Show>
void ReadField(HWND dialog, int control, T* value, double min, double max, Show show) {
  char text[32];
  Host().GetFieldText(dialog, control, text, sizeof text);
  // The typed text itself decides whether it is a number: once normalised,
  // text that converts to nothing would read as a typed 0.
  double typed = 0;
  if (!ParseNumber(text, &typed)) {
    CVMessage("\\W\"%s\" is not a number; the value stays", text);
    show(static_cast<double>(*value));
    return;
  }
  show(typed);  // the field shows the normalised number
  // The value stored comes from the shown text, so it has the field's precision: 7.256 typed at 2
  // decimals is kept as 7.26.
  Host().GetFieldText(dialog, control, text, sizeof text);
  double v = std::strtod(text, nullptr);
  if ((v == 0.0 && !TextIsZero(text)) || !FiniteFloat(v)) {
    show(static_cast<double>(*value));
    return;
  }
  double clamped = ClampToRange(v, min, max);
  if (clamped != v) {
    v = clamped;
    show(v);
  }
  *value = static_cast<T>(v);
}

}  // namespace

}  // namespace cv

bool superedit = true;

void PonFloat(HWND dialog, int control, float value) {
  char text[64];
  cv::FormatFixed(value, cv::FloatDecimals(), text, sizeof text);
  cv::Host().SetFieldText(dialog, control, text);
}

void PonDouble(HWND dialog, int control, double value) {
  char text[64];
  cv::FormatFixed(value, cv::FloatDecimals(), text, sizeof text);
  cv::Host().SetFieldText(dialog, control, text);
}

void DameFloat(HWND dialog, int control, float* value, float min, float max) {
  cv::ReadField(dialog, control, value, min, max,
                [&](double v) { PonFloat(dialog, control, static_cast<float>(v)); });
}

void DameDouble(HWND dialog, int control, double* value, double min, double max) {
  cv::ReadField(dialog, control, value, min, max, [&](double v) { PonDouble(dialog, control, v); });
}

// The caller's buffer must hold 64 characters. The smallest limit is tested first, so 0.0005 at 2
// decimals gets 4 decimals and not 3. Zero gets 6, but FormatFixed cuts it back to "0.0".
char* FormatFloat(float value, char* text) {
  int n = cv::FloatDecimals();
  double a = std::fabs(value);
  if (a < 0.00001) {
    n = 6;
  } else if (n <= 4 && a < 0.0001) {
    n = 5;
  } else if (n <= 3 && a < 0.001) {
    n = 4;
  } else if (n <= 2 && a < 0.01) {
    n = 3;
  } else if (n == 1 && a < 0.1) {
    n = 2;
  }
  cv::FormatFixed(value, n, text, 64);
  return text;
}
