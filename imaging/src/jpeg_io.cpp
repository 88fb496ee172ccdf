// JPEG files through libjpeg. The library's standard error manager would end
// the process on a damaged file; ours prints the library's message and
// unwinds to the caller, which then reports failure.

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <sys/stat.h>

#include "imaging/rgb_image.h"
#include "platform/safe_files.h"

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Compresses top-down RGB rows into `file`. No object with a destructor
// lives in this frame: the library's errors leave it by longjmp.
bool Compress(std::FILE* file, int quality, int width, int height, const unsigned char* data) {
  jpeg_compress_struct c{};
  ErrorManager err;
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&c);
    return false;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = width > 0 ? static_cast<JDIMENSION>(width) : 0;
  c.image_height = height > 0 ? static_cast<JDIMENSION>(height) : 0;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = static_cast<std::size_t>(c.image_width) * 3;
  while (c.next_scanline < c.image_height) {
    // The library takes non-const rows but only reads them.
    JSAMPROW row = const_cast<JSAMPLE*>(data + c.next_scanline * stride);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return true;
}

// The header's dimensions are checked before the library allocates for them
// (a 200-byte file may claim 65500 x 65500 pixels). Huffman-coded sequential
// pictures spend at least two bits (a DC code and an end of block) on each
// 8x8 block of the first component, which bounds their size by the file's;
// progressive or arithmetic-coded pictures, which can code runs of empty
// blocks in less, are held to a fixed ceiling only.
bool PlausibleSize(const jpeg_decompress_struct& d, long long file_bytes) {
  constexpr unsigned long long kMaxPixels = 1ull << 28;
  const unsigned long long w = d.image_width, h = d.image_height;
  if (w == 0 || h == 0 || w * h > kMaxPixels) return false;
  if (d.progressive_mode || d.arith_code) return true;
  const unsigned long long blocks = ((w + 7) / 8) * ((h + 7) / 8);
  return blocks <= static_cast<unsigned long long>(file_bytes) * 4;
}

}  // namespace

bool SaveJPEG(const char* path, int quality, int width, int height, const unsigned char* data) {
  // Written beside the picture and put in place whole: a failed save keeps
  // the picture saved before.
  cv::ReplacingFile out(path ? path : "");
  std::FILE* file = path ? out.Open() : nullptr;
  if (!file) {
    std::fprintf(stderr, "can't open %s\n", path ? path : "");
    return false;
  }
  const bool ok = data != nullptr && Compress(file, quality, width, height, data);
  if (!out.Commit(ok)) {
    std::fprintf(stderr, "can't write %s\n", path);
    return false;
  }
  return true;
}

namespace cv {

bool EncodeJPEG(int quality, int width, int height, const unsigned char* data,
                std::vector<std::uint8_t>* out) {
  // A memory stream rather than the library's memory destination, which
  // leaves its buffer pointer dangling when an error strikes after it grew.
  char* mem = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&mem, &size);
  if (!stream) return false;
  bool ok = data != nullptr && Compress(stream, quality, width, height, data);
  if (std::fclose(stream) != 0) ok = false;
  if (ok) out->assign(mem, mem + size);
  std::free(mem);
  return ok;
}

}  // namespace cv

bool LoadJPEG(const char* path, int* width, int* height, unsigned char** data) {
  std::FILE* file = cv::OpenForReading(path);
  if (!file) {
    std::fprintf(stderr, "can't open %s\n", path);
    return false;
  }
  struct stat st;
  const long long file_bytes = fstat(fileno(file), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  jpeg_decompress_struct d{};
  ErrorManager err;
  unsigned char* volatile pixels = nullptr;
  d.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&d);
    std::fclose(file);
    std::free(pixels);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, file);
  jpeg_read_header(&d, TRUE);
  // Every picture comes out as 3 bytes a pixel: the library widens grey;
  // it cannot turn CMYK into RGB, so such files are refused.
  const char* refusal = nullptr;
  if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK) {
    refusal = "CMYK pictures are not supported";
  } else if (!PlausibleSize(d, file_bytes)) {
    refusal = "picture larger than its file can hold";
  } else {
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    const std::size_t stride = static_cast<std::size_t>(d.output_width) * 3;
    if (d.output_components != 3) refusal = "unsupported colour space";
    if (!refusal) {
      pixels = static_cast<unsigned char*>(std::malloc(stride * d.output_height));
      if (!pixels) refusal = "out of memory";
    }
    if (!refusal)
      while (d.output_scanline < d.output_height) {
        JSAMPROW row = pixels + d.output_scanline * stride;
        jpeg_read_scanlines(&d, &row, 1);
      }
  }
  if (refusal) {
    std::fprintf(stderr, "can't read %s: %s\n", path, refusal);
    jpeg_destroy_decompress(&d);
    std::fclose(file);
    return false;
  }
  jpeg_finish_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  *data = pixels;
  jpeg_destroy_decompress(&d);
  std::fclose(file);
  return true;
}
