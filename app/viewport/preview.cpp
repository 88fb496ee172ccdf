// Preview images of the active viewport, and their batch form.

#include "preview.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "capture.h"
#include "draw_view.h"
#include "fluid/fluido.h"
#include "fluid/frame_files.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "objects/platform.h"
#include "offscreen_context.h"
#include "platform/paths.h"
#include "platform/safe_files.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"

namespace cv::viewport {

std::string PreviewImagePath(const char* folder, const char* stem, const char* project, int kind, int frame) {
  return cv::PreviewImagePath(folder, stem, project, kind, frame);
}

std::vector<unsigned char> ReadPixels(int width, int height) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 3);
  GLint bits[3] = {};
  glGetIntegerv(GL_RED_BITS, &bits[0]);
  glGetIntegerv(GL_GREEN_BITS, &bits[1]);
  glGetIntegerv(GL_BLUE_BITS, &bits[2]);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (bits[0] == 8 && bits[1] == 8 && bits[2] == 8) {
    // Eight bits a component: the bytes as they stand, which are what the
    // components read as floats (k / 255) give times 255, cut to an integer
    // (the driver's float conversion costs more than the drawing).
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bytes.data());
  } else {
    std::vector<float> floats(bytes.size());
    glReadPixels(0, 0, width, height, GL_RGB, GL_FLOAT, floats.data());
    for (std::size_t i = 0; i < floats.size(); ++i) bytes[i] = static_cast<unsigned char>(floats[i] * 255.0f);
  }
  glPopClientAttrib();
  return bytes;
}

bool WritePreviewImage(const std::vector<unsigned char>& pixels, int width, int height, int kind,
                       const std::string& path, int quality) {
  if (kind == kOutputJPEG) return SaveJPEGFrame(pixels, width, height, path, quality);
  if (kind == kOutputTarga) return SaveTargaFrame(pixels, width, height, path);
  return false;
}

namespace {

// The batch renderer has no window: its one view draws the scene's first
// camera at this size.
constexpr int kBatchWidth = 640;
constexpr int kBatchHeight = 480;

struct BatchRenderer {
  std::mutex mutex;  // the simulation and playback threads both ask
  std::unique_ptr<OffscreenContext> context;
  bool failed = false;  // the context could not be made; not tried again
  GLView view;
  bool movie_failed = false;  // the movie could not be opened; not tried again
};

BatchRenderer& Renderer() {
  static BatchRenderer renderer;
  return renderer;
}

// The run's movie is opened at its first frame (a batch run has no file
// dialog to ask with).
bool AddBatchMovieFrame(BatchRenderer& r, const std::vector<unsigned char>& pixels, const std::string& path) {
  if (!MovieOpen() && !OpenAVIOutput(path.c_str(), kBatchWidth, kBatchHeight)) {
    r.movie_failed = true;
    CVMessage("AVI file error: %s cannot be written", path.c_str());
    return false;
  }
  return AddMovieFrame(pixels, kBatchWidth, kBatchHeight);
}

// View 0 of the scene drawn offscreen at the batch size: its pixels, rows
// bottom-up; empty, after a log line naming `path`, when nothing was drawn.
std::vector<unsigned char> DrawBatchView(BatchRenderer& r, const std::string& path) {
  if (r.failed) return {};
  if (!r.context) {
    std::string error;
    r.context = OffscreenContext::Create(kBatchWidth, kBatchHeight, &error);
    if (!r.context) {
      r.failed = true;
      CVMessage("Preview images not written: no offscreen OpenGL context (%s)", error.c_str());
      return {};
    }
  }
  if (!r.context->MakeCurrent()) {
    CVMessage("Preview image %s not written: the offscreen OpenGL context cannot be made current", path.c_str());
    return {};
  }
  GLView& v = r.view;
  v.camera = &view_settings.cameras[0];
  v.width = r.context->width();
  v.height = r.context->height();
  v.preset = preset;
  v.grid_dim = view_settings.grid_lines;
  v.grid_size = view_settings.grid_spacing;
  v.grid_dirty = true;
  v.particle_detail = sim_options.particle_detail;
  glViewport(0, 0, v.width, v.height);
  std::vector<unsigned char> pixels = CaptureView(v);
  r.context->Release();
  if (pixels.empty()) CVMessage("Preview image %s not written", path.c_str());
  return pixels;
}

}  // namespace

bool WriteBatchSnapshot(const char* path, int quality, std::vector<std::uint8_t>* jpeg) {
  BatchRenderer& r = Renderer();
  std::lock_guard<std::mutex> hold(r.mutex);
  const std::vector<unsigned char> pixels = DrawBatchView(r, path);
  std::vector<std::uint8_t> bytes;
  if (pixels.empty() || !EncodeJPEGFrame(pixels, kBatchWidth, kBatchHeight, quality, &bytes)) return false;
  const bool written = WriteWholeFile(path, bytes.data(), bytes.size());
  if (jpeg) *jpeg = std::move(bytes);
  return written;
}

bool FinishBatchPreview() {
  BatchRenderer& r = Renderer();
  std::lock_guard<std::mutex> hold(r.mutex);
  const std::string path = MoviePath();
  if (CompleteMovie()) return true;
  // Named as every other file a run could not write: the farm reads the
  // reason on the run's last line.
  ReportJobFault("Preview movie not written: %s", path.c_str());
  return false;
}

bool SaveBatchPreviewImage() {
  BatchRenderer& r = Renderer();
  std::lock_guard<std::mutex> hold(r.mutex);
  const int kind = sim_options.image_kind;
  const bool movie = kind == 12;
  const std::string path =
      movie ? MovieFilePath(sim_options, scene_dir)
            : PreviewImagePath(SequenceFolder(sim_options, scene_dir).c_str(), sim_options.sequence_name, scene_dir,
                               kind, frame);
  if (path.empty()) {
    CVMessage("Unknown output file");
    return false;
  }
  if (movie && !sim_options.sequence_name[0]) {
    CVMessage("Preview movie not written: the scene names no movie file");
    return false;
  }
  if (r.failed || (movie && r.movie_failed)) return false;
  std::vector<unsigned char> pixels = DrawBatchView(r, path);
  if (pixels.empty()) return false;
  if (kind == kOutputJPEG) {
    // Encoded and written on the frame files' writer, from this frame's own
    // pixels, while the next steps run; one that cannot be written is named
    // in the run's failure when the writer's outcomes are collected.
    FrameFile file;
    file.kind = FrameFile::Kind::Preview;
    file.path = path;
    file.frame = frame;
    file.make = [pixels = std::move(pixels)](std::vector<uint8_t>& bytes) {
      return EncodeJPEGFrame(pixels, kBatchWidth, kBatchHeight, 100, &bytes);
    };
    QueueFrameFile(std::move(file));
    return true;
  }
  // A file that could not be written is named in the run's failure.
  if (movie) {
    if (AddBatchMovieFrame(r, pixels, path)) return true;
    ReportFrameWriteFailure(frame, path.c_str());
    return false;
  }
  if (!WritePreviewImage(pixels, kBatchWidth, kBatchHeight, kind, path, 100)) {
    CVMessage("Preview image %s could not be written", path.c_str());
    ReportFrameWriteFailure(frame, path.c_str());
    return false;
  }
  return true;
}

}  // namespace cv::viewport
