#pragma once
// Captures of a viewport: what it shows, read back from its GL context and
// written as a preview image (Targa or JPEG, one file per frame), as the
// next frame of the program's one movie, or as the JPEG snapshot a
// notification mail carries. They run on the view's thread with its
// context current; the simulation and playback threads ask and wait.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gl_view.h"

namespace cv::viewport {

// Output kinds of the image output settings.
enum OutputKind : int { kOutputMovie = 12, kOutputTarga = 18, kOutputJPEG = 20 };

// The image file of the current frame for the scene's output settings
// (empty for a movie or an unknown kind).
std::string FrameImagePath();
// <project>/preview/snapshot.jpg
std::string SnapshotPath();

// Draws the view again (no buffer swap) and reads what it shows: RGB bytes,
// rows bottom-up, each component trunc(c x 255). Empty with a log line when
// the view has no size or GL reports an error.
std::vector<unsigned char> CaptureView(GLView& view);

// The current frame of the view by the output kind: a Targa or JPEG
// (quality 100) at `name`, or the next movie frame (`name` unused). An
// unknown kind logs "Unknown output file". False when nothing was written.
bool CaptureViewFrame(GLView& view, const std::string& name);
// The snapshot: always a JPEG of the given quality, its bytes also given in
// `jpeg` when asked (even when the file could not be written). False when
// the file was not written.
bool CaptureSnapshot(GLView& view, const std::string& name, int quality, std::vector<std::uint8_t>* jpeg = nullptr);

// Writers of captured pixels (bottom-up rows).
bool SaveJPEGFrame(const std::vector<unsigned char>& pixels, int width, int height, const std::string& name,
                   int quality);
// The bytes SaveJPEGFrame writes, into `out`; false when they cannot be made.
bool EncodeJPEGFrame(const std::vector<unsigned char>& pixels, int width, int height, int quality,
                     std::vector<std::uint8_t>* out);
// A run-length Targa, bottom row first.
bool SaveTargaFrame(const std::vector<unsigned char>& pixels, int width, int height, const std::string& name);

// The program's movie. OpenAVIOutput makes and opens it at the frame size
// (the active view's) and the scene's frames per second, false when it
// cannot (the caller says so); CloseAVIOutput completes and closes it (false
// when it could not be completed). AddMovieFrame opens it first when none is
// open, with the file the user chooses (declining, or a file that cannot be
// made, turns the image output off), and adds the pixels as the next frame.
bool OpenAVIOutput(const char* path, int width, int height);
bool AddMovieFrame(const std::vector<unsigned char>& pixels, int width, int height);
bool CloseAVIOutput();
// CloseAVIOutput, saying in the log why a movie could not be completed.
bool CompleteMovie();
bool MovieOpen();
// The path of the open movie, empty when none is.
std::string MoviePath();

// Runs a job on the active view's thread with its context current and waits
// for it; false when there is no active view to run it.
using ActiveViewRunner = bool (*)(const std::function<void(GLView&)>& job);
// Wires the image output's movie (opened at the active view's size) and the
// notification's snapshot to the active view through `run`.
void InstallCaptureHooks(ActiveViewRunner run);
// The active view's image of the current frame (preview image or movie
// frame), as the simulation and playback threads ask for it; false when
// nothing was written.
bool SaveActiveViewFrame();

}  // namespace cv::viewport
