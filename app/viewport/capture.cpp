// Captures of a viewport: preview images, movie frames and snapshots.

#include "capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include "draw_view.h"
#include "fluid/notify.h"
#include "fluid/sim_settings.h"
#include "host/host.h"
#include "imaging/avi_writer.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"
#include "platform/safe_files.h"
#include "preview.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"

namespace cv::viewport {

namespace {

// Bottom-up rows into `out`, top-down.
void FlipRows(const std::vector<unsigned char>& pixels, int width, int height, unsigned char* out) {
  // Rows are packed, three bytes a pixel: a width of 5 gives 15 bytes.
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  // With a height of 3, output rows 0, 1 and 2 come from source rows 2, 1 and 0.
  for (int r = 0; r < height; ++r) std::copy_n(pixels.data() + (height - 1 - r) * row, row, out + r * row);
}

// The precondition of the writers below, which index by width and height without further checks. A
// 5 x 2 image must have exactly 5 * 2 * 3 = 30 bytes, so an empty capture or one with padded rows
// is refused. The cast makes the product a size_t, not an int.
bool WholeImage(const std::vector<unsigned char>& pixels, int width, int height) {
  return width > 0 && height > 0 && pixels.size() == static_cast<std::size_t>(width) * height * 3;
}

// The one movie of the program: frames come from a viewport's thread, the
// main or playback thread opens and closes it.
struct Movie {
  // Guards the members below. The movie functions each take it for themselves and it is not
  // recursive, so none of them may be called while it is held.
  std::mutex mutex;
  // Non-null, as seen under the lock, exactly while a movie is open.
  std::unique_ptr<AVIWriter> writer;
  std::string path;
  // The frame size given at opening. Closing leaves the old values, so they mean something only
  // while `writer` is set.
  int width = 0, height = 0;
};

Movie& TheMovie() {
  static Movie movie;
  return movie;
}

}  // namespace

std::string FrameImagePath() {
  return PreviewImagePath(SequenceFolder(sim_options, scene_dir).c_str(), sim_options.sequence_name, scene_dir,
                          sim_options.image_kind, frame);
}

std::string SnapshotPath() { return std::string(scene_dir) + "/preview/snapshot.jpg"; }

std::vector<unsigned char> CaptureView(GLView& view) {
  if (view.width <= 0 || view.height <= 0) {
    CVMessage("Capture not written: the view has no size");
    return {};
  }
  DrawView(view);
  glFinish();
  std::vector<unsigned char> pixels = ReadPixels(view.width, view.height);
  // Asked after both drawing and reading, so an error from either drops the pixels.
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    CVMessage("Capture not written: OpenGL error 0x%04x", error);
    return {};
  }
  return pixels;
}

bool SaveJPEGFrame(const std::vector<unsigned char>& pixels, int width, int height, const std::string& name,
                   int quality) {
  if (!WholeImage(pixels, width, height)) return false;
  RGBImage image(width, height);
  if (!image.GetData()) return false;
  FlipRows(pixels, width, height, image.GetData());
  return SaveJPEG(name.c_str(), quality, width, height, image.GetData());
}

bool EncodeJPEGFrame(const std::vector<unsigned char>& pixels, int width, int height, int quality,
                     std::vector<std::uint8_t>* out) {
  if (!WholeImage(pixels, width, height)) return false;
  std::vector<unsigned char> rows(pixels.size());
  FlipRows(pixels, width, height, rows.data());
  return EncodeJPEG(quality, width, height, rows.data(), out);
}

// Needs no FlipRows: the rows go out in the captured order, bottom first. WriteTargaRow takes each
// colour separately, so a row is split into three arrays; pixel 2, for example, comes from bytes
// 6, 7 and 8.
bool SaveTargaFrame(const std::vector<unsigned char>& pixels, int width, int height, const std::string& name) {
  if (!WholeImage(pixels, width, height)) return false;
  TargaFile* file = CreateTarga(name.c_str(), width, height, 3);
  if (!file) return false;
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> red(width), green(width), blue(width);
  for (int r = 0; r < height; ++r) {
    const unsigned char* src = pixels.data() + r * row;
    for (int x = 0; x < width; ++x) {
      red[x] = src[3 * x];
      green[x] = src[3 * x + 1];
      blue[x] = src[3 * x + 2];
    }
    WriteTargaRow(file, red.data(), green.data(), blue.data());
  }
  // The row writes are not checked one by one; the result of closing decides.
  return CloseTarga(file);
}

bool OpenAVIOutput(const char* path, int width, int height) {
  Movie& m = TheMovie();
  std::lock_guard<std::mutex> hold(m.mutex);
  if (!m.writer) m.writer = std::make_unique<AVIWriter>();
  // A null or empty path fails before Open is tried. Either failure drops the writer, so MovieOpen
  // answers false afterwards.
  if (!path || !*path || !m.writer->Open(path, width, height, FPS)) {
    m.writer.reset();
    m.path.clear();
    return false;
  }
  m.path = path;
  m.width = width;
  m.height = height;
  return true;
}

bool AddMovieFrame(const std::vector<unsigned char>& pixels, int width, int height) {
  if (!WholeImage(pixels, width, height)) return false;
  if (!MovieOpen()) {
    // The dialog runs without the movie's lock: the thread that shows it may
    // be the one that closes movies.
    const STR_File chosen = Graba(nullptr, static_cast<char>(kOutputMovie));
    if (!chosen.path || !*chosen.path) {
      sim_options.save_image_seq = false;
      return false;
    }
    // The first frame's size becomes the size of the whole movie.
    if (!OpenAVIOutput(chosen.path, width, height)) {
      CVMessageBox("AVI file error", "Corvane", kIconWarning);
      sim_options.save_image_seq = false;
      return false;
    }
  }
  Movie& m = TheMovie();
  std::lock_guard<std::mutex> hold(m.mutex);
  if (!m.writer) return false;  // closed meanwhile
  // Each frame must match the opening size. After opening at 640 x 480, a view resized to 800 x
  // 600 has its frames logged and refused, while the movie stays open.
  if (width != m.width || height != m.height) {
    CVMessage("AVI file error: frame %d is %d x %d, the movie %d x %d", frame, width, height, m.width, m.height);
    return false;
  }
  RGBImage image(width, height);
  if (!image.GetData()) return false;
  FlipRows(pixels, width, height, image.GetData());
  if (m.writer->AddFrame(image)) return true;
  CVMessage("AVI file error: frame %d not added to %s", frame, m.path.c_str());
  return false;
}

// With no movie open this succeeds, so closing twice is harmless. The writer and path are dropped
// even when Close fails, so a failed completion cannot be tried again.
bool CloseAVIOutput() {
  Movie& m = TheMovie();
  std::lock_guard<std::mutex> hold(m.mutex);
  if (!m.writer) return true;
  const bool closed = m.writer->Close();
  m.writer.reset();
  m.path.clear();
  return closed;
}

bool CompleteMovie() {
  // Copied before closing, because CloseAVIOutput clears the path that the message needs.
  const std::string path = MoviePath();
  if (CloseAVIOutput()) return true;
  // ESTALE left in errno is kept as the reason; for other values OutputRefusal is asked about the
  // path.
  const int why = errno == ESTALE ? ESTALE : OutputRefusal(path);
  const std::string reason = OutputRefusalText(why);
  CVMessage("AVI file error: the movie %s could not be completed%s%s", path.c_str(), reason.empty() ? "" : ": ",
            reason.c_str());
  return false;
}

bool MovieOpen() {
  Movie& m = TheMovie();
  std::lock_guard<std::mutex> hold(m.mutex);
  return m.writer != nullptr;
}

// Returns a copy made under the lock, so the caller's string survives a close on another thread.
std::string MoviePath() {
  Movie& m = TheMovie();
  std::lock_guard<std::mutex> hold(m.mutex);
  return m.path;
}

bool CaptureViewFrame(GLView& view, const std::string& name) {
  // Read once, so the kind checked here is also the one written, even if the setting changes
  // during the capture. An unknown kind is refused before the view is drawn.
  const int kind = sim_options.image_kind;
  if (kind != kOutputMovie && kind != kOutputTarga && kind != kOutputJPEG) {
    CVMessage("Unknown output file");
    return false;
  }
  const std::vector<unsigned char> pixels = CaptureView(view);
  if (pixels.empty()) return false;
  switch (kind) {
    case kOutputMovie: return AddMovieFrame(pixels, view.width, view.height);
    case kOutputTarga: return SaveTargaFrame(pixels, view.width, view.height, name);
    default: return SaveJPEGFrame(pixels, view.width, view.height, name, 100);
  }
}

bool CaptureSnapshot(GLView& view, const std::string& name, int quality, std::vector<std::uint8_t>* jpeg) {
  std::vector<std::uint8_t> bytes;
  const std::vector<unsigned char> pixels = CaptureView(view);
  if (pixels.empty() || !EncodeJPEGFrame(pixels, view.width, view.height, quality, &bytes)) return false;
  // Written before the move below, which empties `bytes`. When the capture or the encoding fails,
  // `jpeg` is left untouched.
  const bool written = WriteWholeFile(name.c_str(), bytes.data(), bytes.size());
  if (jpeg) *jpeg = std::move(bytes);
  return written;
}

namespace {

// Null until InstallCaptureHooks sets it; SaveActiveViewFrame then returns false.
ActiveViewRunner active_view_runner = nullptr;

}  // namespace

void InstallCaptureHooks(ActiveViewRunner run) {
  active_view_runner = run;
  // The job captures locals by reference, which works because the runner waits for it to finish.
  // `opened` stays false when there is no runner or no active view.
  SettingsHooks().open_movie = [](const char* path) {
    bool opened = false;
    if (active_view_runner)
      active_view_runner([&](GLView& view) { opened = OpenAVIOutput(path, view.width, view.height); });
    return opened;
  };
  // The result can be dropped here, since CompleteMovie logs a failure itself.
  SettingsHooks().close_movie = [] { CompleteMovie(); };
  NotificationHooks().write_snapshot = [](const char* path, int quality, std::vector<std::uint8_t>* jpeg) {
    bool written = false;
    if (active_view_runner)
      active_view_runner([&](GLView& view) { written = CaptureSnapshot(view, path, quality, jpeg); });
    return written;
  };
}

bool SaveActiveViewFrame() {
  bool written = false;
  // Built on the calling thread before the job is handed over, so the name belongs to the frame
  // current at the time of the request.
  const std::string name = FrameImagePath();
  if (active_view_runner) active_view_runner([&](GLView& view) { written = CaptureViewFrame(view, name); });
  return written;
}

}  // namespace cv::viewport
