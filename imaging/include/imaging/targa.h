#pragma once
// Targa (TGA) files: a streaming reader that callers drive row by row or
// pixel run by pixel run, and a run-length encoding writer of RGB rows.
// Pixels are passed as separate red, green, blue (and alpha) byte arrays.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/safe_files.h"

// One open Targa file: its 18-byte header and the file.
struct TargaFile {
  std::uint8_t id_length = 0;
  std::uint8_t colormap_type = 0;
  // 2 true colour, 3 grey, 10 run-length true colour, 11 run-length grey.
  std::uint8_t image_type = 0;
  std::uint16_t colormap_first = 0;
  std::uint16_t colormap_length = 0;
  std::uint8_t colormap_entry_bits = 0;
  std::uint16_t x_origin = 0;
  std::uint16_t y_origin = 0;
  std::int16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint8_t descriptor = 0;

  std::FILE* file = nullptr;
  // A file being written goes beside its target until CloseTarga puts it in place.
  std::unique_ptr<cv::ReplacingFile> replacing;

  // Reader state: the raw bytes of one decode call, and the part of a
  // run-length packet that reached past the end of the previous row, which
  // the next row begins with.
  std::vector<std::uint8_t> buffer;
  int carry_count = 0;
  bool carry_is_run = false;
  std::uint8_t carry_pixel[4] = {};
};

// Opens a Targa file for reading and positions it at the pixel data. Returns
// null (after a message box, or a line on the standard error stream for a
// damaged file) when it cannot.
TargaFile* OpenTarga(const char* path, int* width, int* height, int* bytes_per_pixel);
// Decodes `count` stored pixels at the file's position. `alpha` may be null;
// it is written only for 32-bit files. A short read is reported on the
// standard error stream and its missing bytes decode as 0.
void ReadTargaPixels(TargaFile* file, unsigned char* red, unsigned char* green,
                     unsigned char* blue, unsigned char* alpha, int count);
// Decodes one run-length encoded row of `width` pixels.
void ReadTargaRow(TargaFile* file, unsigned char* red, unsigned char* green, unsigned char* blue,
                  unsigned char* alpha);

// Creates a run-length RGB Targa whose rows the caller then writes bottom row
// first. Null (after a message box) when it cannot.
TargaFile* CreateTarga(const char* path, int width, int height, int components);
// Encodes one row of `width` pixels.
void WriteTargaRow(TargaFile* file, const unsigned char* red, const unsigned char* green,
                   const unsigned char* blue);

// Closes the file (null is allowed). A written file replaces the one at its
// path only now, and only when every write reached the disk; false (the
// previous file as it was) otherwise.
bool CloseTarga(TargaFile* file);
