#include "imaging/avi_writer.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

#include "chunkfile/le_io.h"
#include "imaging/rgb_image.h"
#include "platform/safe_files.h"

// File layout, one video stream:
//   RIFF 'AVI '
//     LIST 'hdrl'  avih (56 bytes)  LIST 'strl' (strh 56 bytes, strf 40 bytes)
//     LIST 'movi'  one '00db' (DIB) or '00dc' (JPEG) chunk per frame
//     idx1         16 bytes per frame
// The headers have a fixed size, so the sizes and frame counts that are only
// known at the end are filled in by writing the headers again.

namespace cv {

namespace {

constexpr std::uint32_t kHeaderBytes = 224;     // everything before the first frame
constexpr std::uint32_t kMoviListType = 220;    // the 'movi' word, base of idx1 offsets
constexpr std::uint32_t kHdrlSize = 192;
constexpr std::uint32_t kStrlSize = 116;
constexpr std::uint32_t kAvifHasIndex = 0x10;
constexpr std::uint32_t kAviifKeyFrame = 0x10;
constexpr std::int32_t kPixelsPerMetre = 2952;  // 75 dots per inch
constexpr std::uint32_t kQuality = 10000;
constexpr int kMaxSide = 32767;                 // the stream's frame rectangle is 16-bit

AviOptionsDialog g_dialog = nullptr;
void* g_dialog_context = nullptr;

void FourCC(ByteWriter& out, const char* code) { out.PutBytes(code, 4); }

struct IndexEntry {
  std::uint32_t offset;  // of the chunk, from the 'movi' word
  std::uint32_t size;
};

}  // namespace

struct AviState {
  // The movie is written beside its target and put in place by Close, so a
  // movie that cannot be completed never costs the one already there.
  std::unique_ptr<ReplacingFile> target;
  std::FILE* file = nullptr;
  int frame = 0;
  int width = 0;
  int height = 0;
  int rate = 0;
  AviCompressorOptions options;
  std::uint64_t max_size = kAviMaxFileSize;
  std::uint64_t position = 0;  // end of the last complete frame chunk
  std::vector<IndexEntry> index;
  std::vector<std::uint8_t> payload;
  bool failed = false;
  bool full_reported = false;

  bool jpeg() const { return options.codec == AviCodec::kMotionJPEG; }
  std::uint32_t suggested_buffer() const { return static_cast<std::uint32_t>(width) * height * 3; }

  bool Write(const void* data, std::size_t n) {
    if (n && std::fwrite(data, 1, n, file) != n) failed = true;
    return !failed;
  }

  // The header region for the movie as it stands.
  std::vector<std::uint8_t> Headers(std::uint32_t riff_size, std::uint32_t movi_size) const {
    ByteWriter out;
    const std::uint32_t frames = static_cast<std::uint32_t>(frame);
    const std::uint32_t buffer = suggested_buffer();
    FourCC(out, "RIFF");
    out.PutU32(riff_size);
    FourCC(out, "AVI ");
    FourCC(out, "LIST");
    out.PutU32(kHdrlSize);
    FourCC(out, "hdrl");

    FourCC(out, "avih");
    out.PutU32(56);
    out.PutU32(static_cast<std::uint32_t>((1000000 + rate / 2) / rate));  // microseconds per frame
    out.PutU32(static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::uint64_t{buffer} * rate, 0xFFFFFFFFu)));  // max bytes per second
    out.PutU32(0);  // padding granularity
    out.PutU32(kAvifHasIndex);
    out.PutU32(frames);
    out.PutU32(0);  // initial frames
    out.PutU32(1);  // streams
    out.PutU32(buffer);
    out.PutU32(static_cast<std::uint32_t>(width));
    out.PutU32(static_cast<std::uint32_t>(height));
    for (int i = 0; i < 4; ++i) out.PutU32(0);

    FourCC(out, "LIST");
    out.PutU32(kStrlSize);
    FourCC(out, "strl");
    FourCC(out, "strh");
    out.PutU32(56);
    FourCC(out, "vids");
    FourCC(out, jpeg() ? "MJPG" : "DIB ");
    out.PutU32(0);  // flags
    out.PutU16(0);  // priority
    out.PutU16(0);  // language
    out.PutU32(0);  // initial frames
    out.PutU32(1);  // scale
    out.PutU32(static_cast<std::uint32_t>(rate));
    out.PutU32(0);  // start
    out.PutU32(frames);
    out.PutU32(buffer);
    out.PutU32(kQuality);
    out.PutU32(0);  // sample size
    out.PutI16(0);
    out.PutI16(0);
    out.PutI16(static_cast<std::int16_t>(width));
    out.PutI16(static_cast<std::int16_t>(height));

    FourCC(out, "strf");
    out.PutU32(40);
    out.PutU32(40);
    out.PutI32(width);
    out.PutI32(height);  // positive: DIB rows bottom-up
    out.PutU16(1);       // planes
    out.PutU16(24);
    if (jpeg()) {
      FourCC(out, "MJPG");
      out.PutU32(buffer);
    } else {
      out.PutU32(0);  // uncompressed RGB
      out.PutU32(0);
    }
    out.PutI32(kPixelsPerMetre);
    out.PutI32(kPixelsPerMetre);
    out.PutU32(0);  // colours used
    out.PutU32(0);  // important colours

    FourCC(out, "LIST");
    out.PutU32(movi_size);
    FourCC(out, "movi");
    return out.take();
  }

  // Bytes the index takes with `frames` entries.
  static std::uint64_t IndexBytes(std::size_t frames) { return 8 + 16 * std::uint64_t{frames}; }
};

void SetAviOptionsDialog(AviOptionsDialog dialog, void* context) {
  g_dialog = dialog;
  g_dialog_context = context;
}

}  // namespace cv

AVIWriter::AVIWriter() : state_(std::make_unique<cv::AviState>()) {}

AVIWriter::~AVIWriter() {
  if (state_->file) Close();
}

void AVIWriter::SetOptions(const cv::AviCompressorOptions& options) { state_->options = options; }

void AVIWriter::SetMaxFileSize(std::uint64_t bytes) {
  state_->max_size = std::min(bytes, cv::kAviMaxFileSize);
}

int AVIWriter::FrameCount() const { return state_->frame; }

bool AVIWriter::Open(const char* path, int width, int height, int frames_per_second) {
  cv::AviState& s = *state_;
  if (s.file) Close();
  if (width <= 0 || height <= 0 || width > cv::kMaxSide || height > cv::kMaxSide ||
      frames_per_second <= 0)
    return false;
  // Asked before the file is created, so that cancelling leaves nothing.
  if (cv::g_dialog && !cv::g_dialog(&s.options, cv::g_dialog_context)) return false;
  s.target = std::make_unique<cv::ReplacingFile>(path);
  s.file = s.target->Open();
  if (!s.file) {
    s.target.reset();
    return false;
  }
  s.frame = 0;
  s.width = width;
  s.height = height;
  s.rate = frames_per_second;
  s.index.clear();
  s.failed = false;
  s.full_reported = false;
  s.position = cv::kHeaderBytes;
  const auto headers = s.Headers(
      static_cast<std::uint32_t>(s.position + cv::AviState::IndexBytes(0) - 8), 4);
  if (!s.Write(headers.data(), headers.size())) {
    s.target.reset();
    s.file = nullptr;
    return false;
  }
  return true;
}

bool AVIWriter::AddFrame(const RGBImage& image) {
  cv::AviState& s = *state_;
  if (!s.file || s.failed || image.GetWidth() != s.width || image.GetHeight() != s.height ||
      !image.GetData())
    return false;
  const unsigned char* pixels = image.GetData();
  const std::size_t w = static_cast<std::size_t>(s.width), h = static_cast<std::size_t>(s.height);
  if (s.jpeg()) {
    if (!cv::EncodeJPEG(s.options.quality, s.width, s.height, pixels, &s.payload)) return false;
  } else {
    // Bottom row first, blue-green-red, rows padded to 4 bytes.
    const std::size_t stride = (w * 3 + 3) & ~std::size_t{3};
    s.payload.assign(stride * h, 0);
    for (std::size_t r = 0; r < h; ++r) {
      const unsigned char* src = pixels + (h - 1 - r) * w * 3;
      std::uint8_t* dst = s.payload.data() + r * stride;
      for (std::size_t x = 0; x < w; ++x, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
    }
  }
  const std::uint64_t size = s.payload.size();
  const std::uint64_t chunk = 8 + size + (size & 1);
  if (s.position + chunk + cv::AviState::IndexBytes(s.index.size() + 1) > s.max_size) {
    if (!s.full_reported)
      std::fprintf(stderr, "AVI file full: frames from %d on are not written\n", s.frame);
    s.full_reported = true;
    return false;
  }
  cv::ByteWriter head;
  head.PutBytes(s.jpeg() ? "00dc" : "00db", 4);
  head.PutU32(static_cast<std::uint32_t>(size));
  const std::uint8_t pad = 0;
  if (!s.Write(head.bytes().data(), head.size()) || !s.Write(s.payload.data(), size) ||
      ((size & 1) && !s.Write(&pad, 1)))
    return false;
  s.index.push_back({static_cast<std::uint32_t>(s.position - cv::kMoviListType),
                     static_cast<std::uint32_t>(size)});
  s.position += chunk;
  ++s.frame;
  return true;
}

bool AVIWriter::Close() {
  cv::AviState& s = *state_;
  if (!s.file) return false;
  // The index goes right after the last complete frame, over anything a
  // failed write may have left behind it.
  cv::ByteWriter idx;
  idx.PutBytes("idx1", 4);
  idx.PutU32(static_cast<std::uint32_t>(16 * s.index.size()));
  for (const auto& e : s.index) {
    idx.PutBytes(s.jpeg() ? "00dc" : "00db", 4);
    idx.PutU32(cv::kAviifKeyFrame);
    idx.PutU32(e.offset);
    idx.PutU32(e.size);
  }
  const std::uint64_t end = s.position + idx.size();
  bool ok = !s.failed;
  s.failed = false;
  if (fseeko(s.file, static_cast<off_t>(s.position), SEEK_SET) != 0) ok = false;
  s.Write(idx.bytes().data(), idx.size());
  const auto headers = s.Headers(static_cast<std::uint32_t>(end - 8),
                                 static_cast<std::uint32_t>(s.position - cv::kMoviListType));
  if (fseeko(s.file, 0, SEEK_SET) != 0) ok = false;
  s.Write(headers.data(), headers.size());
  if (std::fflush(s.file) != 0 || ftruncate(fileno(s.file), static_cast<off_t>(end)) != 0)
    ok = false;
  if (s.failed) ok = false;
  ok = s.target->Commit(ok);
  s.target.reset();
  s.file = nullptr;
  s.index.clear();
  s.payload.clear();
  return ok;
}
