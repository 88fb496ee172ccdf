#pragma once
// Number fields: how numbers are shown in and read from text fields, and the
// range rule shared by every number field, parameter item and animated value:
// a bound of 666.0 means no bound on that side, and a minimum equal to the
// maximum means no clamping at all.

#include <cstddef>

#include "host/host.h"

namespace cv {

constexpr double kNoBound = 666.0;

// Number of decimals of number fields (1..6; values outside are clamped).
void SetFloatDecimals(int decimals);
int FloatDecimals();

// True when v lies within [min, max] under the range rule.
bool WithinRange(double v, double min, double max);
// v limited to [min, max] under the range rule.
double ClampToRange(double v, double min, double max);

// A text that converts to 0 is a number only when it starts with the digit
// 0, with "-0", or with one blank before either.
bool TextIsZero(const char* text);

// "%5.Nf" of v with up to N-1 trailing zeros cut (at least one decimal stays).
void FormatFixed(double v, int decimals, char* text, std::size_t size);

// A number the scene may take: finite, also in single precision ("nan",
// "inf" and values beyond a float's range are no numbers).
bool FiniteFloat(double v);

// The one reading of a number typed into a field, in the "C" notation the
// scene files use whatever the desktop's language. False when the text
// starts with no number or holds one the scene cannot take ("nan", "inf",
// values beyond a float's range); *value is then left as it was.
bool ParseNumber(const char* text, double* value);
// The same for a field of whole numbers: a fraction is cut off, a number
// beyond a 32-bit integer is held at its end ("1e39", beyond a float, is
// refused as above).
bool ParseWholeNumber(const char* text, long long* value);
// Whether a text ParseNumber refuses is a number all the same, one too large
// for the scene ("1e39", "inf"), rather than no number at all ("nan", "x").
bool OutOfRangeNumber(const char* text);

// The scene scale: above 0 and finite. False, with the bound in the log, when
// `scale` is not.
bool ScaleAccepted(double scale);

// The views' grid: 0 (no squares) to kMaxGridSquares squares a side. A value
// outside is brought to the nearer bound and the log says so.
constexpr int kMaxGridSquares = 10000;
int BoundGridSquares(long long squares);

}  // namespace cv

// While false, the program's text fields behave as plain fields: no
// scrubbing, no keys of their own (file dialogs clear it while open).
extern bool superedit;

// Writes `value` into a dialog field with the decimals setting.
void PonFloat(HWND dialog, int control, float value);
void PonDouble(HWND dialog, int control, double value);
// Reads a dialog field back into *value (see the range rule above). A text that
// is not a number restores the field from *value and leaves *value unchanged.
void DameFloat(HWND dialog, int control, float* value, float min, float max);
void DameDouble(HWND dialog, int control, double* value, double min, double max);
// A parameter value as display text, with more decimals for small values.
// `text` must hold at least 64 characters. Returns `text`.
char* FormatFloat(float value, char* text);
