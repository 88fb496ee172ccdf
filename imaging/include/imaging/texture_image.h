#pragma once
// Texture images as the objects and meshes take them: one new byte buffer
// of width x height pixels, rows from the bottom of the picture up (the
// order a texture's v coordinate counts in), no padding between rows.

#include <memory>

// A Targa image (types 2, 3, 10 and 11), rows in the order the file stores
// them (bottom row first unless the file says otherwise); 4 bytes a pixel
// (red, green, blue, alpha) for 32-bit files, else 3. Null when the file
// cannot be read.
std::unique_ptr<unsigned char[]> LoadTextureTGA(const char* path, int* width, int* height, int* components);
// A JPEG or BMP image (chosen by the path's extension, in any case), 3 bytes
// a pixel, rows flipped so that the bottom row comes first. Null when the
// file cannot be read or has another extension.
std::unique_ptr<unsigned char[]> LoadTextureImage(const char* path, int* width, int* height, int* components);
