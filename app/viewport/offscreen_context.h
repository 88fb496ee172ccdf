#pragma once
// A desktop OpenGL (compatibility profile) context with no display: EGL on
// Mesa's surfaceless platform with a pbuffer surface. For batch rendering on
// machines with no X server.

#include <memory>
#include <string>

namespace cv::viewport {

class OffscreenContext {
 public:
  // A context with a width x height pbuffer; null with the reason in `error`.
  static std::unique_ptr<OffscreenContext> Create(int width, int height, std::string* error);
  ~OffscreenContext();
  OffscreenContext(const OffscreenContext&) = delete;
  OffscreenContext& operator=(const OffscreenContext&) = delete;

  // Current on the calling thread (and no other); false when EGL refuses.
  bool MakeCurrent();
  // Not current on the calling thread any more.
  void Release();

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  OffscreenContext() = default;
  void* display_ = nullptr;
  void* context_ = nullptr;
  void* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace cv::viewport
