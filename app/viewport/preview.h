#pragma once
// Preview images: what the active viewport shows, read back and written as a
// Targa or JPEG file per frame.

#include <cstdint>
#include <string>
#include <vector>

#include "gl_view.h"

namespace cv::viewport {

// The image file of frame n: <folder><stem>nnnnn.<ext> with an output folder
// (the one SequenceFolder gives), otherwise <project>/preview/imnnnnn.<ext>;
// Targa for kind 18, JPEG for 20; empty for other kinds.
std::string PreviewImagePath(const char* folder, const char* stem, const char* project, int kind, int frame);

// Reads the current context's colour buffer (width x height) as RGB bytes,
// rows bottom-up; every component c becomes trunc(c x 255).
std::vector<unsigned char> ReadPixels(int width, int height);

// Writes the bottom-up RGB pixels as kind 18 (Targa) or 20 (JPEG, quality).
// False when the file cannot be written or the kind is neither.
bool WritePreviewImage(const std::vector<unsigned char>& pixels, int width, int height, int kind,
                       const std::string& path, int quality);

// The batch form of the active viewport's preview image: draws view 0 of the
// scene into an offscreen context and writes the current frame's image.
// False with a log line saying why when nothing was written.
// With movie output (kind 12) the frames go to <folder><stem>.avi (the
// project's preview folder when no folder is set), opened at the first frame.
bool SaveBatchPreviewImage();
// The batch form of the active viewport's snapshot (what a notification
// mail attaches): view 0 drawn offscreen, written as a JPEG of the quality;
// its bytes also given in `jpeg` when asked. False when the file was not
// written.
bool WriteBatchSnapshot(const char* path, int quality, std::vector<std::uint8_t>* jpeg = nullptr);
// Ends the batch previews: the movie, when one is open, is completed. False
// (after a log line) when it could not be.
bool FinishBatchPreview();

}  // namespace cv::viewport
