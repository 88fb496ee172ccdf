#include "imaging/magick_image.h"

#include <Magick++.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace cv {

bool EncodeImage(const char* extension, int width, int height, const unsigned char* rgb,
                 std::vector<std::uint8_t>* out, std::string* error) {
  static std::once_flag initialised;
  std::call_once(initialised, [] { Magick::InitializeMagick(nullptr); });
  if (!extension || !rgb || !out || width <= 0 || height <= 0) {
    if (error) *error = "no picture";
    return false;
  }
  std::string format = extension;
  for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  try {
    // Asking a coder that only reads to write leaks inside the library.
    if (!Magick::CoderInfo(format).isWritable()) {
      if (error) *error = "ImageMagick does not write " + format;
      return false;
    }
    // The format is named, never taken from a file name: ImageMagick reads
    // patterns such as "%d" or "[0]" in names as instructions.
    Magick::Image image(Magick::Geometry(width, height), Magick::Color("white"));
    image.classType(Magick::DirectClass);
    image.read(width, height, "RGB", Magick::CharPixel, rgb);
    // Rows are given top-down; formats that can store either order (Targa)
    // say so in their header.
    image.orientation(Magick::TopLeftOrientation);
    if (format == "TGA") image.compressType(Magick::RLECompression);
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    const auto* bytes = static_cast<const std::uint8_t*>(blob.data());
    out->assign(bytes, bytes + blob.length());
    return !out->empty();
  } catch (const Magick::Exception& e) {
    if (error) *error = e.what();
    return false;
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace cv
