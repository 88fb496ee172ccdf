#pragma once
// Movies: one video stream in a RIFF AVI file, every frame a key frame,
// stored either as uncompressed bottom-up 24-bit DIB frames or as motion
// JPEG. The compressor is chosen when the movie is opened, through the
// compressor options dialog that the user interface registers; without one
// (tests, batch runs) the writer's own options stand.

#include <cstdint>
#include <memory>

class RGBImage;

namespace cv {

enum class AviCodec : int { kUncompressed = 0, kMotionJPEG = 1 };

struct AviCompressorOptions {
  AviCodec codec = AviCodec::kUncompressed;
  int quality = 90;  // JPEG quality 0..100 of motion-JPEG frames
};

// The compressor options dialog: shows `options`, lets the user change them
// and returns false when the user cancels.
using AviOptionsDialog = bool (*)(AviCompressorOptions* options, void* context);
// Registers the dialog (null: none, the options stand as given).
void SetAviOptionsDialog(AviOptionsDialog dialog, void* context);

struct AviState;

// The largest file a RIFF AVI's 32-bit sizes can describe.
constexpr std::uint64_t kAviMaxFileSize = 0xFFFFFFFFull;

}  // namespace cv

class AVIWriter {
 public:
  AVIWriter();
  // Finishes a movie still open.
  ~AVIWriter();
  AVIWriter(const AVIWriter&) = delete;
  AVIWriter& operator=(const AVIWriter&) = delete;

  // Options the dialog starts from (and the ones used without a dialog).
  void SetOptions(const cv::AviCompressorOptions& options);
  // Frames that would make the file larger than this are refused (tests use
  // small limits; the default is the format's own).
  void SetMaxFileSize(std::uint64_t bytes);

  // Starts the movie beside `path` (the file at `path` stays as it is until
  // Close); a movie still open is finished first. False on a bad size or
  // rate, a file that cannot be created or a cancelled dialog.
  bool Open(const char* path, int width, int height, int frames_per_second);
  // Appends the image as the next frame. False when no movie is open, the
  // image's size is not the movie's, the file is full or a write fails.
  bool AddFrame(const RGBImage& image);
  // Writes the index and the final sizes, closes the file and puts it in
  // place of the previous one. False when the movie could not be completed
  // on disk (the previous file at the path is then kept) or none was open.
  bool Close();

  // Index of the next frame.
  int FrameCount() const;

 private:
  std::unique_ptr<cv::AviState> state_;
};
