#pragma once
// 24-bit pictures in memory and the JPEG and BMP files they come from or go
// to. Texture images, viewport backgrounds, captures and movie frames all
// pass through RGBImage: rows from the top of the picture down, 3 bytes per
// pixel (red, green, blue), no padding between rows.
//
// Pixel buffers handed out by the free readers below are allocated with
// malloc and belong to the caller, who frees them with free.

#include <cstdint>
#include <vector>

class RGBImage {
 public:
  RGBImage() = default;
  // Allocates width x height pixels, not cleared. On allocation failure a
  // message box "Error malloc" appears and the image has no data.
  RGBImage(int width, int height);
  ~RGBImage();

  // One owner per pixel buffer: images move, never copy.
  RGBImage(const RGBImage&) = delete;
  RGBImage& operator=(const RGBImage&) = delete;
  RGBImage(RGBImage&& other) noexcept;
  RGBImage& operator=(RGBImage&& other) noexcept;

  int GetWidth() const { return width; }
  int GetHeight() const { return height; }
  unsigned char* GetData() { return data; }
  const unsigned char* GetData() const { return data; }

  // Reads a JPEG ("jpg") or BMP ("bmp") file, chosen by the text after the
  // last '.' of the path, compared exactly. Any picture held before is
  // released first. False when the extension is another or the reader fails.
  bool Load(const char* path);
  // Writes a JPEG file when the extension is "jpg" (quality 0..100). False
  // for any other extension or when the file could not be written.
  bool Save(const char* path, int quality) const;

 private:
  void Release();

  int32_t width = 0;
  int32_t height = 0;
  unsigned char* data = nullptr;
};

// Readers fill width, height and a malloc'ed pixel buffer (rows top-down,
// red, green, blue) and return true; on failure they return false, say why on
// the standard error stream and leave the outputs untouched.
bool LoadJPEG(const char* path, int* width, int* height, unsigned char** data);
bool LoadBMP(const char* path, int* width, int* height, unsigned char** data);
// Writes rows top-down. False when the file cannot be opened or written.
bool SaveJPEG(const char* path, int quality, int width, int height, const unsigned char* data);

namespace cv {

// Compresses a top-down RGB picture into a JPEG byte stream in memory (the
// frames of a motion-JPEG movie). False on a library error.
bool EncodeJPEG(int quality, int width, int height, const unsigned char* data,
                std::vector<std::uint8_t>* out);

// Expands a 5-bit colour channel to 8 bits, as 15/16-bit pixels are widened.
constexpr unsigned char Expand5(unsigned v) { return static_cast<unsigned char>((v & 31u) * 255u / 31u); }

}  // namespace cv
