#pragma once

// Key curves of animated parameters: keys (Pcontrol), evaluation as a smooth
// curve or as a step curve, a dense sampled copy for drawing, and the curve's
// block in scene files, ".env" envelope files and ".anim" key files.

#include <cstdint>
#include <vector>

#include "cvmath/cvmath.h"
#include "host/numfields.h"

class SoundWave;

// Interpolation of the segment that ends at a key.
enum PcontrolType : int32_t {
  PCONTROL_SMOOTH = 1,   // Kochanek-Bartels
  PCONTROL_TANGENT = 2,  // cubic through the stored tangents
  PCONTROL_LINEAR = 3,
};

// One key. Keys form a doubly linked list in ascending time.
class Pcontrol {
 public:
  Pcontrol() = default;
  Pcontrol(float t, float v) : time(t), value(v) {}
  // Copies the key's numbers, not its links.
  Pcontrol(const Pcontrol& o) { *this = o; }
  Pcontrol& operator=(const Pcontrol& o);

  float time = 0.0f;         // frames
  float value = 0.0f;
  float tangent_in = 0.0f;   // value per frame arriving at the key
  float tangent_out = 0.0f;  // value per frame leaving the key
  int32_t type = PCONTROL_SMOOTH;
  uint8_t brk = 0;           // tangents edited separately; not used by evaluation
  float tension = 0.0f;
  float continuity = 0.0f;
  float bias = 0.0f;
  Pcontrol* next = nullptr;
  Pcontrol* prev = nullptr;
};

// Largest sample count (frames) accepted from a file or a caller.
constexpr int32_t kMaxEnvelopeFrames = 1000000;
// Largest key count accepted from a file.
constexpr int32_t kMaxEnvelopeKeys = 1000000;
// An envelope file read into a scene may span the scene's frames, or this
// many when the scene is shorter: a few bytes of file cannot ask for a curve
// sampled over a million frames.
constexpr int32_t kEnvelopeFileFrames = 100000;

class Envelope {
 public:
  // A flat curve over frames 0..frames holding `value`, clamped to [min, max]
  // (cv::kNoBound on a side means no bound there; min == max means no clamping).
  // `loop_frames` is the frame count the default loop length is half of.
  Envelope(int32_t frames, float value, float min, float max, int32_t loop_frames);
  // An envelope with the two default keys (0, 0) and (1, 0) over one frame;
  // meant to be filled by ReadBlock.
  Envelope();
  ~Envelope();
  // Deep copy: keys, samples, range, view, loop and colour; never the sound.
  Envelope(const Envelope& o);
  Envelope& operator=(const Envelope& o);

  // --- evaluation -------------------------------------------------------
  // Smooth curve at `t` frames, clamped to the range. Times outside the keys
  // extend the first or last segment.
  float Evaluate(float t) const;
  // Step curve for yes/no parameters: the value of the last key at or before
  // `t`, truncated toward zero; 0 when `t` is before every key.
  float EvaluateStep(float t) const;
  // Refills the samples from the smooth curve (4n + 1 samples spanning the keys).
  void Resample();
  // Refills the samples from the step curve (sample i at frame i).
  void ResampleStep();
  void Resample(bool step) { step ? ResampleStep() : Resample(); }
  // Applies the range to the stored samples only.
  void ClampSamples();
  float Clamp(float y) const;

  // --- keys -------------------------------------------------------------
  Pcontrol* First() { return &first_; }
  const Pcontrol* First() const { return &first_; }
  Pcontrol* Last();
  const Pcontrol* Last() const;
  int KeyCount() const;
  // Inserts a smooth key in time order and returns it. Refused (null) when
  // `t` is not strictly between the first and the last key's times, or a key
  // already sits at `t` (a zero-length segment has no slope).
  Pcontrol* InsertKey(float t, float v);
  // The key whose time equals `t` exactly, else null.
  Pcontrol* FindKey(float t);
  // Unlinks and frees `key`; the first and the last key are never removed.
  bool RemoveKey(Pcontrol* key);
  // Exchanges `key` with its next / previous neighbour in the list (a dragged
  // key passing its neighbour). The embedded first key keeps its place in
  // memory, so the numbers are exchanged and the key that moved is returned.
  Pcontrol* SwapWithNext(Pcontrol* key);
  Pcontrol* SwapWithPrev(Pcontrol* key);

  // Drops every key after the first, appends a key at `frames` holding the
  // first key's value, reallocates the samples and re-samples. The view
  // spans twice the value each way, at least +-0.001.
  void Reset(int32_t frames);
  // Adapts the curve to a new last frame `frames` (step: yes/no parameter).
  void UpdateMaxFrames(int32_t frames, bool step);

  // --- files ------------------------------------------------------------
  // The envelope's block inside the current chunk file.
  void WriteBlock() const;
  // Reads a block; on any fault (short read, fewer than two keys, times not
  // ascending, sample count out of range) nothing is changed and false is
  // returned. The caller re-samples.
  bool ReadBlock(int32_t frame_limit = kMaxEnvelopeFrames);
  // ".env" envelope file.
  bool WriteFile(const char* path) const;
  // Reads an ".env" (path containing ".env") or imports an ".anim" key file
  // (path containing ".anim"); other paths are ignored. Re-samples (smooth).
  bool ReadFile(const char* path);
  bool ReadEnvFile(const char* path);
  bool ReadAnimFile(const char* path);

  // --- sound channel ----------------------------------------------------
  // Attaches a new sound read from `path`, filtered with `block` samples per
  // level, stretches the curve over the sound's duration and computes the
  // level curve. Returns the new frame count (at least 1). A file that cannot
  // be read changes nothing.
  int32_t LoadSound(const char* path, int32_t block, int fps);
  // Frees and detaches the sound; the sound mode goes back to 0.
  void ClearSound();
  // Recomputes the sound curve from the attached sound's levels.
  void ComputeSoundCurve(int fps);
  // The audio page's edits: threshold, offset and scale of the levels (a
  // negative scale becomes 0), and the block length of the averaging; each
  // recomputes the curve. Nothing without a sound.
  void SetSoundShape(float threshold, float offset, float scale, int fps);
  void SetSoundBlock(int32_t block, int fps);

  int32_t SampleCount() const { return sample_count_; }
  // Reallocates both sample buffers with 4n + 1 zero samples.
  void AllocSamples(int32_t frames);

  // Samples of the curve for drawing: x = frame, y = value.
  std::vector<Vector> samples;
  // Level curve of the attached sound: x = frame, y = z = level.
  std::vector<Vector> sound_curve;
  SoundWave* sound = nullptr;
  float min = static_cast<float>(cv::kNoBound);
  float max = static_cast<float>(cv::kNoBound);
  bool loop = false;
  float loop_length = 0.0f;
  uint8_t option_byte = 0;
  uint8_t sound_mode = 0;
  int32_t option_word = 1;
  float view_x_end = 0.0f;
  float view_y_top = 1.1f;
  float view_y_bottom = -1.1f;
  float view_x_start = 0.0f;
  Vector color;

 private:
  void FreeKeys();  // every key after the first
  void CopyFrom(const Envelope& o);
  void SetViewY(float v);

  Pcontrol first_;
  int32_t sample_count_ = 0;
};
