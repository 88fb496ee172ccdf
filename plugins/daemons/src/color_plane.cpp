// Color plane: a rectangle that samples a property of the particles near it
// onto a grid and shows it as a colour map or as iso-lines. It changes no
// particle.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "chunkfile/le_io.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "linked_emitters.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

// Each id joins a row of the descriptor at the end to its field in ItemField, and ItemChanged
// picks the work to redo by it.
constexpr int kItemSize = 176;
constexpr int kItemIsoLines = 1019;
constexpr int kItemIsoCount = 177;
constexpr int kItemVisualize = 103;
constexpr int kItemColourMap = 141;
constexpr int kItemGamma = 170;
constexpr int kItemSampling = 122;
constexpr int kItemAutoRanges = 1414;
constexpr int kItemMinimum = 175;
constexpr int kItemMaximum = 171;

// The chosen value is kept in f.visualize and saved in the record, so these numbers must stay as
// they are for old scenes. Sample turns them into a particle's value.
enum Property { kPressure = 10, kDensity = 11, kSpeed = 12, kTemperature = 13, kVelX = 14, kVelY = 15, kVelZ = 16 };
// Saved too, in the tail behind the record.
enum ColourMap { kRGB = 0, kGrey = 1, kBlackWhite = 2 };

// A grid finer than this is a damaged record or a typing slip.
constexpr int64_t kMaxGridPoints = 1 << 22;
// The colour of grid points that have not been coloured since the grid was allocated.
const Vector kGrey50(0.5f, 0.5f, 0.5f);

// The list is static because the descriptor keeps using it after the call, and local so that it is
// built when the descriptor first asks for it. The order is that of the menu; the value beside
// each label is what gets stored.
ItemList* VisualizeList() {
  static ItemList list[] = {{"Pressure", kPressure}, {"Density", kDensity},   {"Velocity", kSpeed},
                            {"Velocity X", kVelX},    {"Velocity Y", kVelY},   {"Velocity Z", kVelZ},
                            {"Temperature", kTemperature}, {"", 0}};
  return list;
}
ItemList* ColourMapList() {
  static ItemList list[] = {{"RGB", kRGB}, {"Grayscale", kGrey}, {"B&W", kBlackWhite}, {"", 0}};
  return list;
}

// Grid points along one side: the plane's extent over the cell size. A grid
// needs two points a side, since the steps divide by one less.
int32_t GridPoints(float extent, float cell) {
  // An extent of 1 with cells of 0.05 gives 20 points.
  const float n = std::trunc(extent / cell);
  // Written as a negated test so that NaN, from an extent and cell both zero, also ends at 2. A
  // zero cell under a positive extent gives infinity and ends at 4096; both limits are applied
  // before the cast, which could not hold such values.
  if (!(n >= 2.0f)) return 2;
  return n > 4096.0f ? 4096 : static_cast<int32_t>(n);
}

Vector Blend(const Vector& a, const Vector& b, float t) { return a + (b - a) * t; }

// The value's colour on the four-step ramp from red (s = 0) to blue (s = 1).
bool RampColour(float s, Vector& out) {
  // Each quarter of the range blends two neighbouring colours: s = 0.375 is halfway from yellow to
  // green, (0.5, 1, 0). Above 1, or for NaN, the result is false and `out` keeps what it had.
  const Vector red(1, 0, 0), yellow(1, 1, 0), green(0, 1, 0), cyan(0, 1, 1), blue(0, 0, 1);
  if (s <= 0.25f)
    out = Blend(red, yellow, (s - 0.0f) * 4.0f);
  else if (s <= 0.5f)
    out = Blend(yellow, green, (s - 0.25f) * 4.0f);
  else if (s <= 0.75f)
    out = Blend(green, cyan, (s - 0.5f) * 4.0f);
  else if (s <= 1.0f)
    out = Blend(cyan, blue, (s - 0.75f) * 4.0f);
  else
    return false;
  return true;
}

// values, counts and colours each hold nx * nz entries, the point at column c and row r being c +
// r * nx. Whoever changes nx or nz must resize all three, normally through AllocateGrid.
// segment_points holds two points for each entry of segment_colours, and only the first
// segment_count segments count. The emitter pointers are not owned; FindEmitters refreshes them.
struct PlaneFields {
  int32_t nx = 20;
  int32_t nz = 20;
  int32_t visualize = kPressure;
  float gamma = 1.0f;
  float maximum = 0.0f;
  float minimum = 0.0f;
  float cell = 0.05f;
  std::vector<float> values;
  float sampling = 0.2f;
  std::vector<int16_t> counts;
  std::vector<Vector> colours;
  bool auto_ranges = true;
  Nodo* first_emitter = nullptr;
  Nodo* last_emitter = nullptr;
  int32_t colour_map = kRGB;
  bool iso_lines = false;
  int32_t segment_count = 0;
  int32_t iso_count = 10;
  std::vector<Vector> segment_points;
  std::vector<Vector> segment_colours;
};

ParamBlock plane_block;

class ColorPlaneDaemon : public FieldsDaemon<PlaneFields> {
 public:
  ColorPlaneDaemon() : FieldsDaemon(ColorPlaneDescriptor(), plane_block, kLinksEmittersOnly, Dependents::Static) {
    daemon_flags = kDaemonActsOnReload;
    scale = Vector(1, 1, 1);
    // Affect indexes the grid by nx and nz without looking at the vectors' sizes, so they are
    // filled out to the default 20 x 20 before any sampling.
    AllocateGrid();
  }

  // A move, turn or resize that the base class carries out changes which particles are near, so
  // the map is sampled again at once.
  bool Move(Vector d) override { return Resampled(Daemon::Move(d)); }
  bool Rotate(Vector axis, float angle) override { return Resampled(Daemon::Rotate(axis, angle)); }
  bool Rotate(Vector d) override { return Resampled(Daemon::Rotate(d)); }
  bool Scale(Vector d) override {
    // The plane has no thickness: its Y scale is held at 1, which also keeps the corner posts in
    // DrawGlyph at the sampling distance.
    scale.y = 1.0f;
    d.y = 0.0f;
    return Resampled(Daemon::Scale(d));
  }

  void CalculaDependientes() override {
    const int32_t nx = GridPoints(scale.x, f.cell), nz = GridPoints(scale.z, f.cell);
    // Allocating discards the samples and colours, so it is done only when the size or cell really
    // gives another number of points.
    if (nx != f.nx || nz != f.nz) {
      f.nx = nx;
      f.nz = nz;
      AllocateGrid();
    }
    // A scene being read keeps the stored matrix, as every daemon does.
    if (!link && !(loading_workspace && workspace_version >= 60)) UpdateStaticMatrix();
    // Affect starts and ends a round of sampling by the first and last emitter, so both must match
    // the current links.
    FindEmitters();
    ForceGLView();
  }

  // The base class handles the message first. A reset or a change of frame empties the sums, while
  // the colours stay until the next round finishes. A deletion matters here only for the first or
  // last emitter, as those are the only two kept; the argument is used as a node only after it has
  // matched one of them.
  void Notify(unsigned message, void* argument) override {
    Daemon::Notify(message, argument);
    if (message == NM_RESET || message == NM_FRAME_SET || message == 256) {
      std::fill(f.values.begin(), f.values.end(), 0.0f);
      std::fill(f.counts.begin(), f.counts.end(), int16_t{0});
      FindEmitters();
    } else if (message == NM_DELETED && argument &&
               (argument == f.first_emitter || argument == f.last_emitter)) {
      // A deleted emitter is still listed while it is being deleted.
      FindEmitters(static_cast<Nodo*>(argument));
    }
  }

  // Called once per fluid, and a round spans all linked emitters: the first one's fluid clears the
  // sums, each fluid adds its particles, and the last one's fluid calls Finish. Emitters therefore
  // have to come in the order FindEmitters saw. With a single emitter one call does all three.
  void Affect(Fluido* fluid) override {
    if (!fluid) return;
    // The plane is a unit square around its own origin, so this is the corner where column 0 meets
    // row 0.
    const Vector origin = world * Vector(-0.5f, 0.0f, -0.5f);
    const Vector n = TransformaEje(world, Vector(0, 1, 0));
    const Vector u = TransformaEje(world, Vector(1, 0, 0));
    const Vector w = TransformaEje(world, Vector(0, 0, 1));
    const Nodo* owner = fluid->emitter;
    if (owner == f.first_emitter) {
      std::fill(f.values.begin(), f.values.end(), 0.0f);
      std::fill(f.counts.begin(), f.counts.end(), int16_t{0});
    }
    for (Particula* p = fluid->First(); p; p = p->next) {
      // Signed distance from the particle to the plane along its normal; particles on both sides
      // count up to the sampling distance.
      const float d = origin * n - p->position * n;
      if (std::fabs(d) > f.sampling) continue;
      // Adding n * d drops the particle straight onto the plane; b then runs from the corner to
      // that spot.
      const Vector b = p->position + n * d - origin;
      // The share of the side's length becomes a column: on a side of 1 with 20 points, 0.5 along
      // gives 9.5, which rounds to column 10.
      const int column = Nearest((b * u) * static_cast<float>(f.nx - 1) / scale.x);
      const int row = Nearest((b * w) * static_cast<float>(f.nz - 1) / scale.z);
      // Particles beside the rectangle are dropped here, which also keeps the index below inside
      // the vectors.
      if (column < 0 || column >= f.nx - 1 || row < 0 || row >= f.nz - 1) continue;
      const int i = column + row * f.nx;
      f.values[i] += Sample(*p);
      ++f.counts[i];
    }
    if (owner == f.last_emitter) Finish();
  }

 protected:
  // The point counts are copied together with the three vectors, so sizes and contents still
  // agree. The emitter pointers are left alone, since they come from each plane's own links.
  void CopyFields(const ForceDaemon& source) override {
    const PlaneFields& s = static_cast<const ColorPlaneDaemon&>(source).f;
    f.nx = s.nx;
    f.nz = s.nz;
    f.visualize = s.visualize;
    f.gamma = s.gamma;
    f.maximum = s.maximum;
    f.minimum = s.minimum;
    f.cell = s.cell;
    f.auto_ranges = s.auto_ranges;
    scale = source.scale;
    f.sampling = s.sampling;
    f.values = s.values;
    f.colours = s.colours;
    f.counts = s.counts;
  }

  // The colour map follows the record.
  bool HasTail() const override { return true; }
  void Tail(FieldStream& s) override { s.I32(f.colour_map); }

  // One routine both saves and loads, so the order of the calls is the record's layout.
  void Stream(FieldStream& s) override {
    if (s.Saving()) {
      PutU8(extra_byte);
    } else {
      // Read into a local first, so a failed read leaves extra_byte unchanged.
      uint8_t mode = 0;
      if (!GetU8(mode)) return;
      extra_byte = mode;
    }
    s.I32(f.visualize);
    s.F32(f.cell);
    s.F32(f.gamma);
    s.F32(f.maximum);
    s.F32(f.minimum);
    s.Bool(f.auto_ranges);
    // The sizes go through locals so that a record refused below leaves the present grid and its
    // vectors matching.
    int32_t nx = f.nx, nz = f.nz;
    s.I32(nx);
    s.I32(nz);
    s.Vec(scale);
    s.Bool(f.iso_lines);
    // On saving, only the segments in use are written, not the whole buffer TraceIsoLines sets
    // aside.
    int32_t segments = f.segment_count;
    s.I32(segments);
    s.I32(f.iso_count);
    if (!s.ok()) return;
    if (!s.Saving()) {
      // Widened to 64 bits before multiplying, because two large 32-bit sizes from a damaged
      // record could overflow. The limit of ten segments a point is the one TraceIsoLines works
      // under.
      const int64_t points = static_cast<int64_t>(nx) * nz;
      if (nx < 1 || nz < 1 || points > kMaxGridPoints || segments < 0 || segments > 10 * points) return;
      f.nx = nx;
      f.nz = nz;
      // Must come before the loop below, which reads as many points as f.values holds.
      AllocateGrid();
      f.segment_count = segments;
      f.segment_points.assign(static_cast<size_t>(2 * segments), Vector());
      f.segment_colours.assign(static_cast<size_t>(segments), Vector());
    }
    for (size_t i = 0; s.ok() && i < f.values.size(); ++i) {
      s.F32(f.values[i]);
      s.Vec(f.colours[i]);
      if (s.Saving())
        PutI16(f.counts[i]);
      else if (!GetI16(f.counts[i]))
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(2 * f.segment_count); ++i) s.Vec(f.segment_points[i]);
    for (size_t i = 0; i < static_cast<size_t>(f.segment_count); ++i) s.Vec(f.segment_colours[i]);
    // Records of workspace versions below 30 end before this value; the plane then keeps the
    // sampling distance it has.
    if (workspace_version >= 30 || s.Saving()) s.F32(f.sampling);
  }
  int Animated(AnimatedField*) override { return 0; }
  void* ItemField(int id) override {
    switch (id) {
      case kItemSize: return &f.cell;
      case kItemIsoLines: return &f.iso_lines;
      case kItemIsoCount: return &f.iso_count;
      case kItemVisualize: return &f.visualize;
      case kItemColourMap: return &f.colour_map;
      case kItemGamma: return &f.gamma;
      case kItemSampling: return &f.sampling;
      case kItemAutoRanges: return &f.auto_ranges;
      case kItemMinimum: return &f.minimum;
      case kItemMaximum: return &f.maximum;
    }
    return nullptr;
  }
  // Each setting redoes only the work that depends on it. A new cell size rebuilds the grid, which
  // stays grey until sampled again; another property or sampling distance needs the particles
  // again; gamma and the range only recolour the values already there.
  void ItemChanged(int id) override {
    switch (id) {
      case kItemSize:
        f.nx = GridPoints(scale.x, f.cell);
        f.nz = GridPoints(scale.z, f.cell);
        AllocateGrid();
        break;
      case kItemIsoLines:
      case kItemIsoCount:
        if (f.iso_lines) TraceIsoLines();
        break;
      case kItemVisualize:
      case kItemSampling:
        SampleLinkedFluids();
        break;
      case kItemGamma:
      case kItemMinimum:
      case kItemMaximum:
        Recolour();
        break;
    }
  }

  void DrawGlyph(Pen& pen) override {
    const float outline[5][3] = {{-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}};
    DrawStrip(outline, 5);
    pen.BeginLines();
    // A post at each corner shows how far the sampling reaches on both sides of the plane.
    for (int c = 0; c < 4; ++c) {
      pen.Vertex(outline[c][0], -f.sampling, outline[c][2]);
      pen.Vertex(outline[c][0], f.sampling, outline[c][2]);
    }
    pen.End();
    if (extra_byte == 1 || extra_byte == 2) pen.PolygonMode(true);
    if (extra_byte == 3) pen.PolygonMode(false);
    if (f.iso_lines) {
      for (int32_t k = 0; k < f.segment_count; ++k) {
        const Vector& c = f.segment_colours[k];
        pen.Color(c.x, c.y, c.z);
        pen.BeginLines();
        for (int e = 0; e < 2; ++e) {
          // Iso-line points are kept in the plane's two dimensions, so their y is the local Z.
          const Vector& p = f.segment_points[2 * k + e];
          pen.Vertex(p.x, 0.0f, p.y);
        }
        pen.End();
      }
      return;
    }
    // The colour map: one quad strip per pair of adjacent rows, each grid
    // point in its own colour.
    const int nx = f.nx, nz = f.nz;
    // Guards the divisions by nx - 1 and nz - 1 below, and the reads of f.colours by row and
    // column.
    if (nx < 2 || nz < 2 || f.colours.size() < static_cast<size_t>(nx) * static_cast<size_t>(nz)) return;
    const float dx = 1.0f / static_cast<float>(nx - 1), dz = 1.0f / static_cast<float>(nz - 1);
    for (int r = 0; r + 1 < nz; ++r) {
      pen.Begin(PenShape::QuadStrip);
      for (int c = 0; c < nx; ++c) {
        for (int row : {r, r + 1}) {
          pen.Color(f.colours[c + row * nx]);
          pen.Vertex(static_cast<float>(c) * dx - 0.5f, 0.0f, static_cast<float>(row) * dz - 0.5f);
        }
      }
      pen.End();
    }
  }

 private:
  // Rounds halves up for positions from zero on: 9.4 gives 9 and 9.5 gives 10.
  static int Nearest(float c) {
    const int whole = static_cast<int>(c);
    return c - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole;
  }

  // Velocity components count by size, whatever their direction. An unknown property, as a record
  // could hold, samples as 0.
  float Sample(const Particula& p) const {
    switch (f.visualize) {
      case kPressure: return p.pressure;
      case kDensity: return p.density;
      case kSpeed: return p.velocity.Modulo();
      case kTemperature: return p.temperature;
      case kVelX: return std::fabs(p.velocity[AX]);
      case kVelY: return std::fabs(p.velocity[AY]);
      case kVelZ: return std::fabs(p.velocity[AZ]);
    }
    return 0.0f;
  }

  // nx and nz must be set first. Everything sampled so far is lost.
  void AllocateGrid() {
    const size_t points = static_cast<size_t>(f.nx) * static_cast<size_t>(f.nz);
    f.values.assign(points, 0.0f);
    f.counts.assign(points, int16_t{0});
    f.colours.assign(points, kGrey50);
  }

  // Both pointers end up null when nothing is linked, and equal when one emitter is. `leaving` is
  // passed over because the links still list it.
  void FindEmitters(const Nodo* leaving = nullptr) {
    f.first_emitter = f.last_emitter = nullptr;
    ForEachLinkedEmitter(this, [&](Creador* e) {
      if (e == leaving) return;
      if (!f.first_emitter) f.first_emitter = e;
      f.last_emitter = e;
    });
  }

  // Walks the emitters in the same order as FindEmitters, so the calls to Affect form one full
  // round.
  void SampleLinkedFluids() {
    ForEachLinkedEmitter(this, [&](Creador* e) { Affect(e->fluid); });
  }

  bool Resampled(bool moved) {
    if (!moved) return false;
    SampleLinkedFluids();
    return true;
  }

  // The order matters: sums become means first, the range is taken from the means, empty points
  // are then set to its minimum, and only then can the values be smoothed and drawn.
  void Finish() {
    std::vector<float>& v = f.values;
    // A count of 1 is already its own mean, and a count of 0 must not be divided by.
    for (size_t i = 0; i < v.size(); ++i)
      if (f.counts[i] > 1) v[i] /= f.counts[i];
    // Points without particles still hold 0 at this stage and take part in the automatic range.
    if (f.auto_ranges && !v.empty()) {
      f.maximum = *std::max_element(v.begin(), v.end());
      f.minimum = *std::min_element(v.begin(), v.end());
    }
    for (size_t i = 0; i < v.size(); ++i)
      if (f.counts[i] == 0) v[i] = f.minimum;
    // A range too narrow to show is made exactly zero, so that the equality tests here and in
    // Recolour treat the map as flat and do not divide by a tiny number.
    if (std::fabs(f.maximum - f.minimum) < 1e-6f) f.maximum = f.minimum;
    if (f.maximum != f.minimum) Smooth();
    if (f.iso_lines)
      TraceIsoLines();
    else
      Recolour();
    // The range was changed by the code and not by the user, so an existing panel is given the new
    // figures.
    if (f.auto_ranges && class_descriptor_.panel) {
      char text[32];
      std::snprintf(text, sizeof text, "%.4g", f.maximum);
      cv::Host().SetFieldText(class_descriptor_.panel, kItemMaximum, text);
      std::snprintf(text, sizeof text, "%.4g", f.minimum);
      cv::Host().SetFieldText(class_descriptor_.panel, kItemMinimum, text);
    }
  }

  // Ten passes of a 3 x 3 average over the inner points, the border held at
  // the minimum; then the values are stretched back over the range.
  void Smooth() {
    const int nx = f.nx, nz = f.nz;
    // The loops never write the border of scratch, so it keeps the minimum set here through every
    // pass. A separate buffer also lets each pass read only the values of the pass before.
    std::vector<float> scratch(f.values.size(), f.minimum);
    for (int pass = 0; pass < 10; ++pass) {
      for (int r = 1; r <= nz - 2; ++r)
        for (int c = 1; c <= nx - 2; ++c) {
          float around = 0.0f;
          for (int dr = -1; dr <= 1; ++dr)
            for (int dc = -1; dc <= 1; ++dc)
              if (dr || dc) around += f.values[(c + dc) + (r + dr) * nx];
          // The weights add up to 1 (8 * 0.1 + 0.2), so a flat area stays as it is. A lone 1 among
          // zeros becomes 0.2, with 0.1 in each of its eight neighbours.
          scratch[c + r * nx] = 0.1f * around + 0.2f * f.values[c + r * nx];
        }
      f.values = scratch;
    }
    const auto [lo, hi] = std::minmax_element(f.values.begin(), f.values.end());
    // Copied out because lo and hi point into f.values, which the stretching loop overwrites as it
    // goes.
    const float m = *lo, big = *hi;
    // A grid with no inner points smooths to one flat value: nothing to stretch.
    if (big == m) return;
    // Averaging narrows the spread, and this restores it: with a range of 0 to 10 and smoothed
    // values from 2 to 4, a 3 becomes 5.
    for (float& x : f.values) x = f.minimum + (x - m) / (big - m) * (f.maximum - f.minimum);
  }

  void Recolour() {
    const float range = f.maximum - f.minimum;
    for (size_t i = 0; i < f.values.size(); ++i) {
      Vector& c = f.colours[i];
      // A flat map gets the colour of the minimum, blue or black, and the division by the range is
      // avoided.
      if (range == 0.0f) {
        c = f.colour_map == kRGB ? Vector(0, 0, 1) : Vector(0, 0, 0);
        continue;
      }
      const float t = (f.values[i] - f.minimum) / range;
      if (f.colour_map == kGrey || f.colour_map == kBlackWhite) {
        // Gamma bends the scale between its ends: with gamma 2, a point at half the range gets
        // 0.25.
        const float g = std::pow(t, f.gamma);
        c = f.colour_map == kGrey ? Vector(g, g, g) : (g > 0.0f ? Vector(1, 1, 1) : Vector(0, 0, 0));
      } else {
        // Turned round so that the minimum is blue and the maximum red. After the range is edited
        // by hand a value can lie below the minimum: at gamma 1, t = -0.5 gives 1.5, which
        // RampColour refuses, and the point keeps its earlier colour.
        RampColour(std::pow(1.0f - t, f.gamma), c);
      }
    }
  }

  // One colour for a whole line, from its level's place g in the range: red at 0 through green at
  // 0.5 to blue at 1, so 0.125 gives (1, 0.5, 0). Black and white draws all lines white.
  Vector LevelColour(float g) const {
    if (f.colour_map == kGrey) return Vector(g, g, g);
    if (f.colour_map == kBlackWhite) return Vector(1, 1, 1);
    if (g <= 0.25f) return Vector(1, 4 * g, 0);
    if (g <= 0.5f) return Vector((0.5f - g) * 4, 1, 0);
    if (g <= 0.75f) return Vector(0, 1, (g - 0.5f) * 4);
    return Vector(0, (1 - g) * 4, 1);
  }

  // Goes through the grid cell by cell and, for each level, finds where the level crosses the
  // cell's four edges and joins the crossings by straight segments. It reads f.values and the
  // range, so in a sampling round it runs after Finish has settled them.
  void TraceIsoLines() {
    const int nx = f.nx, nz = f.nz, levels = f.iso_count;
    // Room for the most segments allowed; a trace that fills it stops early with a valid count.
    const size_t max_segments = static_cast<size_t>(nx) * nz * 10;
    f.segment_points.assign(2 * max_segments, Vector());
    f.segment_colours.assign(max_segments, Vector());
    f.segment_count = 0;
    auto x_of = [nx](int c) { return static_cast<float>(c) / static_cast<float>(nx - 1) - 0.5f; };
    auto z_of = [nz](int r) { return static_cast<float>(r) / static_cast<float>(nz - 1) - 0.5f; };
    auto at = [&](int c, int r) { return f.values[c + r * nx]; };
    for (int c = 0; c <= nx - 2; ++c)
      for (int r = 0; r <= nz - 2; ++r) {
        const float a00 = at(c, r), a10 = at(c + 1, r), a01 = at(c, r + 1), a11 = at(c + 1, r + 1);
        // All edges of a flat cell would lie on a level equal to its value, with no line to draw.
        if (a00 == a10 && a00 == a01 && a00 == a11) continue;
        // The levels at the minimum and maximum themselves are left out, so a count of 10 over a
        // range of 0 to 9 traces the levels 1 to 8. With a count below 3 the loop does not run,
        // and levels - 1 is never a zero divisor.
        for (int i = 1; i <= levels - 2; ++i) {
          const float level = f.minimum + (f.maximum - f.minimum) * static_cast<float>(i) / static_cast<float>(levels - 1);
          Vector found[4];
          int n = 0;
          auto edge = [&](float a, float b, Vector from, Vector to) {
            if (!((level >= a && level <= b) || (level >= b && level <= a))) return;
            // The crossing's share of the way along the edge: from 2 to 6, level 3 lies at 0.25.
            // An edge with equal ends gets here only if it lies on the level, and its start is
            // taken.
            const float t = a == b ? 0.0f : (level - a) / (b - a);
            const Vector p = from + (to - from) * t;
            // A level passing through a corner is met by both edges there; keeping the point once
            // avoids a segment of no length.
            for (int k = 0; k < n; ++k)
              if (found[k].x == p.x && found[k].y == p.y) return;
            found[n++] = p;
          };
          const float x0 = x_of(c), x1 = x_of(c + 1), z0 = z_of(r), z1 = z_of(r + 1);
          // The crossings are paired in the order they are found, so the order of these four calls
          // decides which ones are joined when the level cuts all four edges.
          edge(a00, a01, Vector(x0, z0, 0), Vector(x0, z1, 0));
          edge(a00, a10, Vector(x0, z0, 0), Vector(x1, z0, 0));
          edge(a01, a11, Vector(x0, z1, 0), Vector(x1, z1, 0));
          edge(a10, a11, Vector(x1, z0, 0), Vector(x1, z1, 0));
          const Vector colour = LevelColour(static_cast<float>(i) / static_cast<float>(levels - 1));
          // Two crossings make one segment and four make two; a third without a partner is
          // dropped.
          for (int k = 0; k + 1 < n; k += 2) {
            if (static_cast<size_t>(f.segment_count) >= max_segments) return;
            f.segment_points[2 * f.segment_count] = found[k];
            f.segment_points[2 * f.segment_count + 1] = found[k + 1];
            f.segment_colours[f.segment_count] = colour;
            ++f.segment_count;
          }
        }
      }
  }
};

// Stands after plane_block and the class, as it needs both. Its ten rows are the ids that
// ItemField answers.
DaemonDescriptor<ColorPlaneDaemon> plane_descriptor(
    15, "Color plane",
    "This plane will be colored with interpolated fluid properties. Only for visualization purposes.", 1,
    plane_block,
    {{kItemSize, "Size", PIT_FLOAT},
     {kItemIsoLines, "Iso-lines?", PIT_BOOL},
     {kItemIsoCount, "No. Iso-lines", PIT_INT},
     {kItemVisualize, "Visualize", PIT_CHOICE, VisualizeList()},
     {kItemColourMap, "Color map", PIT_CHOICE, ColourMapList()},
     {kItemGamma, "Gamma", PIT_FLOAT},
     {kItemSampling, "Sampling distance", PIT_FLOAT},
     {kItemAutoRanges, "Auto Ranges", PIT_BOOL},
     {kItemMinimum, "Minimum", PIT_FLOAT},
     {kItemMaximum, "Maximum", PIT_FLOAT}});

}  // namespace

// The constructor gets its descriptor through this function, since the object itself is defined
// below the class.
Descriptor& ColorPlaneDescriptor() { return plane_descriptor; }

}  // namespace cv::daemons
