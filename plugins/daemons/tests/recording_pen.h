#pragma once
// A pen that keeps what the glyphs ask it to draw, installed for its
// lifetime.

#include <string>
#include <vector>

#include "../src/glyph.h"

namespace daemontest {

struct Primitive {
  int mode;
  std::vector<Vector> vertices;
  bool stippled;
};

class RecordingPen : public cv::daemons::Pen {
 public:
  RecordingPen() { previous_ = cv::daemons::SetPen(this); }
  ~RecordingPen() override { cv::daemons::SetPen(previous_); }
  void PushMatrix() override { ++depth; ++pushes; }
  void PopMatrix() override { --depth; }
  void MultMatrix(const float* m) override { last_matrix.assign(m, m + 16); }
  void Begin(cv::daemons::PenMode mode) override { drawn.push_back({mode, {}, stipple}); }
  void Vertex(float x, float y, float z) override { drawn.back().vertices.push_back(Vector(x, y, z)); }
  void Stipple(bool on, int factor, uint16_t pattern) override {
    stipple = on && factor == 8 && pattern == 0xAAAA;
  }
  void Print(const char* text) override { texts.push_back(text); }

  std::vector<Primitive> drawn;
  std::vector<std::string> texts;
  std::vector<float> last_matrix;
  int depth = 0;
  int pushes = 0;
  bool stipple = false;

 private:
  cv::daemons::Pen* previous_;
};

}  // namespace daemontest
