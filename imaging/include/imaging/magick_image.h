#pragma once
// Pictures in any of the formats ImageMagick writes, chosen by a file
// extension ("png", "tif", "tga", ...).

#include <cstdint>
#include <string>
#include <vector>

namespace cv {

// Encodes a top-down RGB picture (3 bytes a pixel, no row padding) in the
// format that `extension` names, into `out`. Targa files are run-length
// encoded. False, with ImageMagick's reason in `error`, when the format is
// unknown or cannot be written.
bool EncodeImage(const char* extension, int width, int height, const unsigned char* rgb,
                 std::vector<std::uint8_t>* out, std::string* error);

}  // namespace cv
