#pragma once

// A mono sampled sound read from a PCM WAVE file, and its level curve: the
// rectified samples averaged in blocks. Drives envelopes and the audio daemon.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class SoundWave {
 public:
  SoundWave() = default;
  ~SoundWave() = default;
  // Copies own their buffers (no buffer is ever shared between two sounds).
  SoundWave(const SoundWave&) = default;
  SoundWave& operator=(const SoundWave&) = default;

  // Frees the samples and the levels; length becomes 0.
  void Clean();
  // Reads a PCM WAVE file. 8-bit mono and 16-bit mono are read; stereo is
  // refused (stereo set, nothing loaded). Every failure is shown in a warning
  // box. True when samples were loaded.
  bool LoadWave(const char* path);
  // Averages the rectified samples in blocks of `block` samples into
  // `levels`; false for a block below 1 or when the buffer cannot be made.
  bool FilterSamples(int32_t block);

  // Frames covered by the sound at `fps` frames per second (at least 1).
  int32_t FrameCount(int fps) const;
  // Level of curve sample `k` (four samples a frame) with offset, threshold
  // and scale applied; 0 without levels.
  float CurveLevel(size_t k, int fps) const;

  // Deviation of sample `i` from silence.
  float Deviation(size_t i) const;

  bool stereo = false;
  int16_t bits = 8;
  std::string name;
  // Number of samples (for 8-bit data also the data chunk's size in bytes).
  int32_t length = 0;
  uint32_t rate = 0;
  float threshold = 0.0f;
  float offset = 0.0f;
  float scale = 1.0f;
  int32_t block = 1;
  // 8-bit samples as stored (unsigned, silence near 127).
  std::vector<uint8_t> samples8;
  // 16-bit samples offset to unsigned (silence at 32768).
  std::vector<uint16_t> samples16;
  std::vector<float> levels;
};
