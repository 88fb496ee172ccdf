#pragma once
// A pen that keeps what the glyphs ask it to draw, installed for its
// lifetime. Translations are applied to the vertices it keeps, so an
// outline drawn around a centre is recorded where it lands.

#include <string>
#include <vector>

#include "scene/pen.h"

namespace daemontest {

constexpr int kLines = 1, kLineStrip = 3, kOther = 0;

struct Primitive {
  int mode;
  std::vector<Vector> vertices;
  bool stippled;
};

class RecordingPen : public cv::Pen {
 public:
  RecordingPen() { previous_ = cv::SetPen(this); }
  ~RecordingPen() override { cv::SetPen(previous_); }
  void PushMatrix() override {
    ++depth;
    ++pushes;
    saved_.push_back(offset_);
  }
  void PopMatrix() override {
    --depth;
    if (!saved_.empty()) {
      offset_ = saved_.back();
      saved_.pop_back();
    }
  }
  void MultMatrix(const float* m) override { last_matrix.assign(m, m + 16); }
  void Translate(float x, float y, float z) override { offset_ = offset_ + Vector(x, y, z); }
  void Begin(cv::PenShape shape) override {
    drawn.push_back({shape == cv::PenShape::Lines ? kLines : shape == cv::PenShape::LineStrip ? kLineStrip : kOther,
                     {}, stipple});
  }
  void Vertex(float x, float y, float z) override { drawn.back().vertices.push_back(Vector(x, y, z) + offset_); }
  void End() override {}
  void Stipple(bool on, int factor, uint16_t pattern) override {
    stipple = on && factor == 8 && pattern == 0xAAAA;
  }
  void Print(const char* text) override { texts.push_back(text); }
  void LoadName(uint32_t name) override { names.push_back(name); }

  std::vector<Primitive> drawn;
  std::vector<std::string> texts;
  std::vector<uint32_t> names;
  std::vector<float> last_matrix;
  int depth = 0;
  int pushes = 0;
  bool stipple = false;

 private:
  cv::Pen* previous_;
  Vector offset_;
  std::vector<Vector> saved_;
};

}  // namespace daemontest
