#pragma once
// The viewports' bitmap font: a built-in raster font (8 x 13 cells, character
// codes 0 to 255) drawn as points, and the text drawing that nodes,
// plug-ins and the viewport overlays call.

#include <cstdint>

class GLView;

namespace cv::viewport {

// Cell of every character: width, height, the rows of the cell below the
// baseline, and the step from one character to the next.
constexpr int kFontWidth = 8;
constexpr int kFontHeight = 13;
constexpr int kFontDescent = 3;
constexpr int kFontAdvance = 6;

// The cell of a character, bottom row first, one byte per row (most
// significant bit = leftmost pixel).
struct GlyphRows {
  uint8_t row[kFontHeight];
};
GlyphRows GlyphOf(unsigned char c);

// Draws the text at the current raster position as glBitmap would, cell by
// cell, and moves the raster position past it (codes without a glyph draw a
// blank cell that still advances).
void GLPrint(GLView& view, const char* text);
// The same for nodes and plug-ins, which print while they draw.
void GLPrint(const char* text);

// The view being drawn or picked on this thread (null: none).
void SetDrawingView(GLView* view);
GLView* DrawingView();

// Makes a view the drawing view of this thread for a scope.
class DrawingViewScope {
 public:
  explicit DrawingViewScope(GLView& view) : previous_(DrawingView()) { SetDrawingView(&view); }
  ~DrawingViewScope() { SetDrawingView(previous_); }
  DrawingViewScope(const DrawingViewScope&) = delete;
  DrawingViewScope& operator=(const DrawingViewScope&) = delete;

 private:
  GLView* previous_;
};

}  // namespace cv::viewport
