// The built-in raster font and the text drawing of the viewports.

#include "raster_font.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

#include "gl_view.h"

namespace cv::viewport {

namespace {

// Glyphs 5 pixels wide: seven rows from the cap line down to the baseline,
// then two rows below it. Rows left out are blank.
constexpr int kGlyphRows = 9;
// One drawn character: its code and its picture, with '#' for a set pixel. Build turns it into the
// bit rows that the rest of the file uses.
struct Glyph {
  char c;
  // From the cap line down. Rows that an entry leaves out are null pointers, not empty strings:
  // '-' lists four rows, so its other five are null and must be tested before they are read.
  const char* rows[kGlyphRows];
};

// clang-format off
constexpr Glyph kGlyphs[] = {
  {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
  {'"', {".#.#.", ".#.#."}},
  {'#', {".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."}},
  {'$', {"..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."}},
  {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
  {'&', {".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"}},
  {'\'', {"..#..", "..#..", ".#..."}},
  {'(', {"...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."}},
  {')', {".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."}},
  {'*', {".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."}},
  {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
  {',', {".....", ".....", ".....", ".....", ".....", "..##.", "..##.", "...#.", "..#.."}},
  {'-', {".....", ".....", ".....", "#####"}},
  {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
  {'/', {".....", "....#", "...#.", "..#..", ".#...", "#...."}},
  {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
  {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
  {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
  {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
  {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
  {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
  {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
  {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
  {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
  {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
  {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
  {';', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "..#..", ".#..."}},
  {'<', {"...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."}},
  {'=', {".....", ".....", "#####", ".....", "#####"}},
  {'>', {".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."}},
  {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
  {'@', {".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."}},
  {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
  {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
  {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
  {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
  {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
  {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
  {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
  {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
  {'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
  {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
  {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
  {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
  {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
  {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
  {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
  {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
  {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
  {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
  {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
  {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
  {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
  {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
  {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
  {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
  {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
  {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
  {'[', {".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."}},
  {'\\', {".....", "#....", ".#...", "..#..", "...#.", "....#"}},
  {']', {".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."}},
  {'^', {"..#..", ".#.#.", "#...#"}},
  {'_', {".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"}},
  {'`', {".#...", "..#..", "...#."}},
  {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
  {'b', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."}},
  {'c', {".....", ".....", ".###.", "#....", "#....", "#...#", ".###."}},
  {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
  {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
  {'f', {"..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."}},
  {'g', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
  {'h', {"#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
  {'i', {"..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."}},
  {'j', {"...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
  {'k', {"#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."}},
  {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
  {'m', {".....", ".....", "##.#.", "#.#.#", "#.#.#", "#.#.#", "#.#.#"}},
  {'n', {".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"}},
  {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
  {'p', {".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."}},
  {'q', {".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", "....#"}},
  {'r', {".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."}},
  {'s', {".....", ".....", ".####", "#....", ".###.", "....#", "####."}},
  {'t', {".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."}},
  {'u', {".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"}},
  {'v', {".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
  {'w', {".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."}},
  {'x', {".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"}},
  {'y', {".....", ".....", "#...#", "#...#", "#...#", "#...#", ".####", "....#", ".###."}},
  {'z', {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"}},
  {'{', {"...##", "..#..", "..#..", ".#...", "..#..", "..#..", "...##"}},
  {'|', {"..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
  {'}', {"##...", "..#..", "..#..", "...#.", "..#..", "..#..", "##..."}},
  {'~', {".....", ".....", ".#...", "#.#.#", "...#."}},
};
// clang-format on

// Glyph row k (0 = cap line, 6 = baseline, 7 and 8 below it) lies in cell
// row kFontDescent + 6 - k; the glyph's columns are cell columns 0 to 4.
GlyphRows Build(const Glyph& g) {
  // Zeroed first, so that cell rows no glyph row lands on stay blank.
  GlyphRows cell{};
  for (int k = 0; k < kGlyphRows; ++k) {
    const char* row = g.rows[k];
    if (!row) continue;
    uint8_t bits = 0;
    // The leftmost column goes to the highest bit, the order glBitmap uses: ".###." gives 0x40 +
    // 0x20 + 0x10 = 0x70 and "#...#" gives 0x88. A row shorter than five characters ends at its
    // terminator, its remaining columns clear.
    for (int j = 0; j < 5 && row[j]; ++j)
      if (row[j] == '#') bits = static_cast<uint8_t>(bits | (0x80 >> j));
    // Cell rows count upward from the bottom while glyph rows count downward, hence the
    // subtraction. The index runs from kFontDescent - 2 (k = 8) to kFontDescent + 6 (k = 0), so
    // kFontDescent must be at least 2 and a cell must hold at least kFontDescent + 7 rows.
    cell.row[kFontDescent + 6 - k] = bits;
  }
  return cell;
}

// The glyphs as bit cells, indexed by character code so that drawing needs no search. Codes
// without an entry in kGlyphs, such as the space, control characters and everything from 128 up,
// keep a blank cell, so every byte of a text can be looked up without a range check.
struct FontTable {
  GlyphRows cells[256]{};
  FontTable() {
    // The cast matters where char is signed: without it a code above 127 would become a negative
    // index.
    for (const Glyph& g : kGlyphs) cells[static_cast<unsigned char>(g.c)] = Build(g);
  }
};

// Built at the first call. Initialisation of a local static is guarded by the language and the
// table is const afterwards, so several viewport threads can read it without a lock.
const FontTable& Table() {
  static const FontTable table;
  return table;
}

// Draws the set pixels of each glyph as points at the current raster
// position, as glBitmap would draw the cell with its origin kFontDescent
// rows above the cell's bottom, in the current raster colour and depth, and
// returns the advance of the whole text.
float DrawGlyphPoints(const char* text) {
  // All of this is read before any state is changed below. The raster position is in window
  // coordinates, with its depth in raster[2]; the raster colour is the one latched when the
  // position was set, so a glColor made after that does not change the text.
  float raster[4], colour[4], depth_range[2];
  GLint viewport[4];
  glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
  glGetFloatv(GL_CURRENT_RASTER_COLOR, colour);
  glGetFloatv(GL_DEPTH_RANGE, depth_range);
  glGetIntegerv(GL_VIEWPORT, viewport);
  // Counted in bytes: each one takes a cell, so a two-byte UTF-8 character advances by two blank
  // cells.
  const float advance = static_cast<float>(kFontAdvance * static_cast<int>(std::strlen(text)));
  // An empty viewport would make the scales below divide by zero. The advance is still returned,
  // so the caller moves the raster position as usual.
  if (viewport[2] <= 0 || viewport[3] <= 0) return advance;

  // Window coordinates straight to clip space: no transform, no lighting, no
  // texture, one pixel per point.
  glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POINT_BIT);
  // The switches turned off here are all covered by GL_ENABLE_BIT, so glPopAttrib brings them
  // back. Depth test, blending and scissor stay as the caller set them, so nearer geometry can
  // still hide text.
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_1D);
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_FOG);
  glDisable(GL_POINT_SMOOTH);
  glDisable(GL_CULL_FACE);
  glPointSize(1.0f);
  // With both matrices at identity, the vertices below are already clip coordinates. The caller's
  // matrices wait on their stacks, each of which needs one free level.
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();

  // Size of a pixel in clip units, where the viewport spans -1 to 1. At a width of 640, sx is
  // 0.003125, and the centre of pixel column 0 lies at 0.5 * 0.003125 - 1 = -0.9984375.
  const float sx = 2.0f / static_cast<float>(viewport[2]), sy = 2.0f / static_cast<float>(viewport[3]);
  const float span = depth_range[1] - depth_range[0];
  // Undoes the depth range mapping, so that the points get the raster position's own depth again:
  // with the range 0 to 1, a depth of 0.75 gives z = 0.5. When near and far are equal, every z
  // maps to the same depth, so 0 serves as well as any other.
  const float z = span != 0.0f ? 2.0f * (raster[2] - depth_range[0]) / span - 1.0f : 0.0f;
  // Whole pixels relative to the viewport's corner, since clip space knows nothing of the
  // viewport's offset in the window. y0 is the cell's bottom row, which puts the glyph's baseline
  // row, cell row kFontDescent, on the raster position's own pixel row.
  const int x0 = static_cast<int>(std::floor(raster[0])) - viewport[0];
  const int y0 = static_cast<int>(std::floor(raster[1] - static_cast<float>(kFontDescent))) - viewport[1];
  glColor4fv(colour);
  glBegin(GL_POINTS);
  int x = x0;
  // Blank cells advance too, which keeps the drawing in step with the advance computed above. A
  // newline is only another blank cell; it starts no new line.
  for (const char* c = text; *c; ++c, x += kFontAdvance) {
    const GlyphRows& cell = Table().cells[static_cast<unsigned char>(*c)];
    // The half pixel puts each point on a pixel centre; on a pixel edge, rounding could move it to
    // the neighbour. Points outside the viewport are clipped one by one, so text running over the
    // edge is cut off there.
    for (int r = 0; r < kFontHeight; ++r)
      for (int j = 0; j < kFontWidth; ++j)
        if (cell.row[r] & (0x80 >> j))
          glVertex3f((static_cast<float>(x + j) + 0.5f) * sx - 1.0f, (static_cast<float>(y0 + r) + 0.5f) * sy - 1.0f, z);
  }
  glEnd();

  // The modelview stack is still selected here, so it is popped first. The matrix mode is not
  // among the pushed attributes: the function returns with GL_MODELVIEW selected, whatever it was
  // before.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopAttrib();
  return advance;
}

// The view being drawn on this thread, null until one is set. It is per thread, so viewport
// threads do not see each other's view. The pointer does not own the view and stays until the same
// thread sets another.
thread_local GLView* drawing_view = nullptr;

}  // namespace

// Returns a copy of the cell, blank for a character without a glyph.
GlyphRows GlyphOf(unsigned char c) { return Table().cells[c]; }

// The glyphs are drawn as points, and the raster position then moves on by
// an empty bitmap, which draws nothing: the software driver's own bitmap
// drawing (glBitmap, and the glyph texture it makes for a run of bitmap
// display lists) crashed viewport threads inside the driver while the views
// drew, where points go the way all other drawing goes. Like glBitmap, the
// text is drawn only in render mode and from a valid raster position.
void GLPrint(const char* text) {
  if (!text || !*text) return;
  GLint valid = GL_FALSE, mode = GL_RENDER;
  glGetIntegerv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
  glGetIntegerv(GL_RENDER_MODE, &mode);
  // A raster position set outside the view volume is invalid, so text starting there is dropped
  // whole, even if later letters would have fallen inside.
  if (!valid) return;
  // In selection mode the points would count as hits under the current name, so a pick could land
  // on a label. The advance is worked out all the same, so the raster position ends where it would
  // after drawing.
  const float advance =
      mode == GL_RENDER ? DrawGlyphPoints(text) : static_cast<float>(kFontAdvance * static_cast<int>(std::strlen(text)));
  // Has to follow DrawGlyphPoints: its glPopAttrib restores the raster position along with the
  // other current values and would undo a move made inside. As the position ends behind the text,
  // a second GLPrint continues on the same line.
  glBitmap(0, 0, 0.0f, 0.0f, advance, 0.0f, nullptr);
}

// The view is not used: the text goes to whichever context is current on the calling thread.
void GLPrint(GLView&, const char* text) { GLPrint(text); }

void SetDrawingView(GLView* view) { drawing_view = view; }
GLView* DrawingView() { return drawing_view; }

}  // namespace cv::viewport
