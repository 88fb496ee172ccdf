/*
 * Loads a mono PCM WAVE recording and turns it into a stepped loudness curve. LoadWave checks the
 * RIFF form, sets bits and rate, and fills samples8 or samples16. FilterSamples must run next: it
 * averages each sample's distance from the centre value over blocks and stores the means in
 * levels, which CurveLevel reads with offset, threshold and scale applied. Loading another
 * recording clears levels, so the filter has to run again before the curve shows anything but 0.
 */
#include "scene/soundwave.h"

#include "platform/safe_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "anim_internal.h"
#include "chunkfile/le_io.h"

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct ChunkHeader {
  char id[4];
  uint32_t size;
};

// Decodes the size from raw little-endian bytes instead of filling the struct directly, so the
// result does not depend on the host's byte order.
bool ReadHeader(std::FILE* f, ChunkHeader& h) {
  uint8_t raw[8];
  if (std::fread(raw, 1, 8, f) != 8) return false;
  std::memcpy(h.id, raw, 4);
  cv::ByteReader r(raw + 4, 4);
  return r.GetU32(h.size);
}

// Walks the sub-chunks of the RIFF form from the current position up to
// `form_end` and leaves the file at the data of the chunk named `id`.
bool FindRiffChunk(std::FILE* f, const char* id, long form_end, ChunkHeader& h) {
  for (;;) {
    long at = std::ftell(f);
    if (at < 0 || at + 8 > form_end || !ReadHeader(f, h)) return false;
    if (std::memcmp(h.id, id, 4) == 0) return true;
    // Chunks are padded to an even size.
    long skip = static_cast<long>(h.size) + static_cast<long>(h.size & 1u);
    if (std::fseek(f, skip, SEEK_CUR) != 0) return false;
  }
}

void Warn(const char* text) { cv::anim::WarningBox(text); }

}  // namespace

void SoundWave::Clean() {
  samples8.clear();
  samples8.shrink_to_fit();
  samples16.clear();
  samples16.shrink_to_fit();
  levels.clear();
  levels.shrink_to_fit();
  length = 0;
}

bool SoundWave::LoadWave(const char* path) {
  char text[400];
  File file(path ? cv::OpenForReading(path) : nullptr);
  if (!file) {
    std::snprintf(text, sizeof text, "Error: File %s not found", path ? path : "");
    Warn(text);
    return false;
  }
  std::FILE* f = file.get();
  name = path;

  ChunkHeader riff;
  char form[4];
  if (!ReadHeader(f, riff) || std::fread(form, 1, 4, f) != 4) {
    Warn("Cannot read input WAVE file.");
    return false;
  }
  if (std::memcmp(riff.id, "RIFF", 4) != 0 || std::memcmp(form, "WAVE", 4) != 0) {
    Warn("The current input file is not a sound wave file.");
    return false;
  }
  const long form_start = std::ftell(f);
  // The RIFF size counts what follows its 8-byte header, so a size of 36 puts the end of the form
  // at byte 44.
  const long form_end = 8 + static_cast<long>(riff.size);

  ChunkHeader fmt;
  if (!FindRiffChunk(f, "fmt ", form_end, fmt)) {
    Warn(" Error 1");
    return false;
  }
  if (fmt.size < 16) {
    Warn("Error 2");
    return false;
  }
  uint8_t raw[16];
  if (std::fread(raw, 1, 16, f) != 16) {
    Warn("Error 3");
    return false;
  }
  cv::ByteReader r(raw, sizeof raw);
  uint16_t tag = 0, channels = 0, align = 0, sample_bits = 0;
  uint32_t sample_rate = 0, byte_rate = 0;
  r.GetU16(tag);
  r.GetU16(channels);
  r.GetU32(sample_rate);
  r.GetU32(byte_rate);
  r.GetU16(align);
  r.GetU16(sample_bits);
  // Only 8- and 16-bit PCM can be read.
  if (tag != 1 || (sample_bits != 8 && sample_bits != 16)) {
    Warn("Error 5");
    return false;
  }
  if (channels != 1) {
    stereo = true;
    Warn("Sorry. Stereo format is not accepted. Please convert to mono.");
    return false;
  }
  stereo = false;
  bits = static_cast<int16_t>(sample_bits);
  rate = sample_rate;

  // The data chunk may come before or after the format chunk.
  ChunkHeader data;
  if (std::fseek(f, form_start, SEEK_SET) != 0 || !FindRiffChunk(f, "data", form_end, data)) {
    Warn("Error 6");
    return false;
  }
  const long data_at = std::ftell(f);
  std::fseek(f, 0, SEEK_END);
  const long file_end = std::ftell(f);
  std::fseek(f, data_at, SEEK_SET);
  // A data chunk that claims more than the file holds is read as far as it goes.
  uint64_t bytes = data.size;
  bool short_file = false;
  // With 1000 bytes claimed and 601 left, 601 are kept, which makes 300 wide samples; the load
  // still succeeds, with a warning.
  if (file_end >= data_at && bytes > static_cast<uint64_t>(file_end - data_at)) {
    bytes = static_cast<uint64_t>(file_end - data_at);
    short_file = true;
  }
  // Keeps the sample count within the int32_t range of length.
  if (bytes > 0x7FFFFFFFu) bytes = 0x7FFFFFFFu;

  // The old samples are dropped here and not earlier, so a file refused by the checks above leaves
  // them in place.
  Clean();
  const bool wide = bits == 16;
  const size_t count = static_cast<size_t>(wide ? bytes / 2 : bytes);
  try {
    if (wide)
      samples16.resize(count);
    else
      samples8.resize(count);
  } catch (const std::bad_alloc&) {
    std::snprintf(text, sizeof text, "Error malloc samples buffer %u %s",
                  static_cast<unsigned>(count), wide ? "word" : "byte");
    Warn(text);
    return false;
  }
  length = static_cast<int32_t>(count);

  if (wide) {
    // Signed little-endian samples, stored offset to unsigned so that silence
    // sits at 32768 as the filter expects.
    uint8_t buf[4096];
    size_t done = 0;
    while (done < count) {
      size_t want = std::min(count - done, sizeof buf / 2);
      size_t got = std::fread(buf, 2, want, f);
      cv::ByteReader br(buf, got * 2);
      for (size_t i = 0; i < got; ++i) {
        int16_t s = 0;
        br.GetI16(s);
        // A sample of -32768 becomes 0 and 32767 becomes 65535, so the whole signed range fits.
        samples16[done + i] = static_cast<uint16_t>(static_cast<int32_t>(s) + 32768);
      }
      done += got;
      if (got < want) {
        short_file = true;
        break;
      }
    }
  } else {
    // The file's first sample goes to index 0: the level curve then follows
    // the recording forward.
    if (std::fread(samples8.data(), 1, count, f) != count) short_file = true;
  }
  if (short_file) Warn("LOWPASS_ERROR_CANNOT_READ");
  return true;
}

// For 16-bit data, stored values 30768 and 34768 both give 2000. The index must lie within the
// vector that bits selects.
float SoundWave::Deviation(size_t i) const {
  if (bits == 16) return std::fabs(static_cast<float>(samples16[i]) - 32768.0f);
  return std::fabs(static_cast<float>(samples8[i]) - 127.0f);
}

bool SoundWave::FilterSamples(int32_t blk) {
  if (blk < 1) return false;
  block = blk;
  const size_t n = bits == 16 ? samples16.size() : samples8.size();
  // Bounded by the vector as well as by length, so Deviation stays in range if the two differ.
  const size_t len = std::min(n, static_cast<size_t>(length > 0 ? length : 0));
  try {
    levels.assign(len, 0.0f);
  } catch (const std::bad_alloc&) {
    Warn("Error malloc filterL");
    return false;
  }
  const size_t b = static_cast<size_t>(blk);
  // Ten samples in blocks of 4 give means over samples 0 to 3, 4 to 7 and 8 to 9. Every sample of
  // a block receives its mean, so levels can be indexed by sample position.
  for (size_t start = 0; start < len; start += b) {
    // The last block, complete or not, gets the mean of what it holds.
    const size_t end = std::min(start + b, len);
    double sum = 0.0;
    for (size_t i = start; i < end; ++i) sum += Deviation(i);
    const float mean = static_cast<float>(sum / static_cast<double>(end - start));
    for (size_t i = start; i < end; ++i) levels[i] = mean;
  }
  return true;
}

// Whole frames the recording lasts: 88200 samples at 44100 per second and 30 fps give 60. The
// product is taken in 64 bits because length times fps can pass the 32-bit range.
int32_t SoundWave::FrameCount(int fps) const {
  if (rate == 0 || fps <= 0 || length <= 0) return 1;
  int64_t n = static_cast<int64_t>(length) * fps / static_cast<int64_t>(rate);
  if (n < 1) n = 1;
  if (n > 1000000) n = 1000000;
  return static_cast<int32_t>(n);
}

// Here k counts quarter frames. At 44100 samples per second and 30 fps a step is 367 samples, the
// fraction dropped, so k = 4 reads level 1468. Positions past the end wrap round to the start.
float SoundWave::CurveLevel(size_t k, int fps) const {
  if (levels.empty()) return 0.0f;
  // Samples per quarter frame.
  const uint32_t per_quarter = fps > 0 ? rate / (4u * static_cast<uint32_t>(fps)) : 0u;
  const uint64_t at = static_cast<uint64_t>(k) * per_quarter;
  float level = levels[at % levels.size()];
  level += offset;
  // The threshold is tested after the offset and before the scale: a level of 100 with offset -20
  // and threshold 90 falls to 80 and yields 0.
  if (level < threshold) level = 0.0f;
  return level * scale;
}
