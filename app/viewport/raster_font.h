#pragma once
// The viewports' bitmap font: a built-in raster font (8 x 13 cells) turned into 256
// glBitmap display lists per GL context (character codes 0 to 255; codes
// without a glyph draw a blank cell that still advances), and the text
// drawing that nodes, plug-ins and the viewport overlays call.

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

// Builds the view's 256 font lists in the current context, once.
void BuildFontLists(GLView& view);
// Deletes them (the context is going away or changes).
void DeleteFontLists(GLView& view);

// Draws the text at the current raster position with the view's font lists
// (built on first use), leaving the list state as it was.
void GLPrint(GLView& view, const char* text);
// The same with the lists of the view being drawn or picked on this thread
// (DrawView and PickInView make their view the current one), so that nodes
// and plug-ins can print while they draw; with none, the bitmaps are drawn
// without lists.
void GLPrint(const char* text);

// The view whose font GLPrint(text) uses on this thread (null: none).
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
