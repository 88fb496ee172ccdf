/*
 * Checks how a sound wave file is loaded, reduced to levels and laid over an envelope as a curve.
 * MakeWave turns a TestWave description into file bytes, the SoundWaveFiles fixture writes them
 * into a scratch directory, and LoadWave reads them back from that path. Refusals are told apart
 * by the message box text that the fixture's host records. FilterSamples then builds the levels
 * that CurveLevel reads, and the last test follows the same data through an Envelope, where
 * changes of shape or block show up in sound_curve.
 */
#include "scene/soundwave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "anim_test_util.h"
#include "chunkfile/le_io.h"
#include "scene/envelope.h"

namespace {

// Recipe for one wave file. The defaults give a well-formed 8-bit mono PCM header with no samples,
// so a test sets just the fields it is about.
struct TestWave {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 8000;
  uint16_t bits = 8;
  bool with_fmt = true;
  bool with_data = true;
  uint32_t fmt_size = 16;
  bool data_first = false;
  int32_t claimed_extra = 0;  // data chunk claims this many bytes more than it holds
  std::vector<unsigned char> data;
};

// Builds the two chunks separately and joins them last, so that either can be left out or put
// first without touching the other.
std::vector<unsigned char> MakeWave(const TestWave& s) {
  cv::ByteWriter fmt;
  if (s.with_fmt) {
    fmt.PutBytes("fmt ", 4);
    fmt.PutU32(s.fmt_size);
    fmt.PutU16(s.tag);
    fmt.PutU16(s.channels);
    fmt.PutU32(s.rate);
    fmt.PutU32(s.rate * s.channels * s.bits / 8);
    fmt.PutU16(static_cast<uint16_t>(s.channels * s.bits / 8));
    fmt.PutU16(s.bits);
    // Sizes above 16 are padded with zeros to match the claim. A smaller size, such as 12, still
    // writes the 16 bytes above, so the header alone is short.
    for (uint32_t i = 16; i < s.fmt_size; ++i) fmt.PutU8(0);
  }
  cv::ByteWriter data;
  if (s.with_data) {
    data.PutBytes("data", 4);
    // The claimed length may differ from the bytes that follow: 3 samples with claimed_extra 100
    // announce 103 bytes.
    data.PutU32(static_cast<uint32_t>(s.data.size() + s.claimed_extra));
    data.PutBytes(s.data.data(), s.data.size());
  }
  cv::ByteWriter w;
  w.PutBytes("RIFF", 4);
  // Counts the "WAVE" mark and the bytes really written, so claimed_extra does not change it. With
  // 4 samples: 4 + 24 + 12 = 40.
  w.PutU32(static_cast<uint32_t>(4 + fmt.size() + data.size()));
  w.PutBytes("WAVE", 4);
  const cv::ByteWriter& a = s.data_first ? data : fmt;
  const cv::ByteWriter& b = s.data_first ? fmt : data;
  w.PutBytes(a.bytes().data(), a.size());
  w.PutBytes(b.bytes().data(), b.size());
  return w.bytes();
}

class SoundWaveFiles : public ::testing::Test {
 protected:
  // Returns the full path, which LoadWave also keeps as the wave's name. A second call with the
  // same name addresses the same file.
  std::string Write(const TestWave& s, const char* name = "sound.wav") {
    std::string path = dir.Path(name);
    animtest::WriteAll(path, MakeWave(s));
    return path;
  }
  animtest::ScratchDir dir;
  animtest::RecordingHost host;
};

TEST_F(SoundWaveFiles, Reads8BitMonoForward) {
  TestWave s;
  s.rate = 11025;
  s.data = {127, 130, 120, 127, 255, 0, 137, 117, 127, 140};
  SoundWave w;
  ASSERT_TRUE(w.LoadWave(Write(s).c_str()));
  EXPECT_TRUE(host.boxes.empty());
  EXPECT_FALSE(w.stereo);
  EXPECT_EQ(w.bits, 8);
  EXPECT_EQ(w.rate, 11025u);
  EXPECT_EQ(w.length, 10);
  EXPECT_EQ(w.samples8, s.data);
  EXPECT_EQ(w.name, dir.Path("sound.wav"));
  // A copy owns its own buffers.
  SoundWave copy = w;
  copy.samples8[0] = 0;
  EXPECT_EQ(w.samples8[0], 127);

  // Blocks of 4 deviations from 127: (0+3+7+0)/4, (128+127+10+10)/4, then the
  // short final block (0+13)/2.
  ASSERT_TRUE(w.FilterSamples(4));
  const std::vector<float> expected = {2.5f, 2.5f, 2.5f, 2.5f, 68.75f, 68.75f, 68.75f, 68.75f, 6.5f, 6.5f};
  EXPECT_EQ(w.levels, expected);
  // Block sizes below 1 are refused and the block size of 4 stays in force.
  EXPECT_FALSE(w.FilterSamples(0));
  EXPECT_FALSE(w.FilterSamples(-3));
  EXPECT_EQ(w.block, 4);
  w.Clean();
  EXPECT_EQ(w.length, 0);
  EXPECT_TRUE(w.samples8.empty());
  EXPECT_TRUE(w.levels.empty());
  // After Clean there are no levels, and the curve reads 0 instead of indexing an empty buffer.
  EXPECT_EQ(w.CurveLevel(3, 25), 0.0f);
}

TEST_F(SoundWaveFiles, Reads16BitMonoAsMagnitudes) {
  TestWave s;
  s.bits = 16;
  cv::ByteWriter d;
  // The magnitude of -32768 is 32768, one more than int16_t can hold, so it has to be taken in a
  // wider type.
  for (int16_t v : {0, 1000, -1000, -32768, 32767, 5})
    d.PutI16(v);
  s.data = d.bytes();
  s.data_first = true;  // chunk order does not matter
  SoundWave w;
  ASSERT_TRUE(w.LoadWave(Write(s).c_str()));
  EXPECT_EQ(w.bits, 16);
  EXPECT_EQ(w.length, 6);
  ASSERT_TRUE(w.FilterSamples(1));
  EXPECT_EQ(w.levels, (std::vector<float>{0, 1000, 1000, 32768, 32767, 5}));
}

TEST_F(SoundWaveFiles, RefusedFiles) {
  struct Case {
    const char* name;
    std::function<std::vector<unsigned char>()> bytes;
    const char* message;
  };
  auto wave = [](auto edit) {
    // The inner lambda captures edit by value because it runs later, from the case table, when the
    // outer call's parameter is gone.
    return [edit] {
      TestWave s;
      s.data = {1, 2, 3, 4};
      edit(s);
      return MakeWave(s);
    };
  };
  const std::vector<Case> cases = {
      {"empty file", [] { return std::vector<unsigned char>{}; }, "Cannot read input WAVE file."},
      {"not riff",
       [] {
         std::vector<unsigned char> b = MakeWave(TestWave{});
         b[0] = 'X';
         return b;
       },
       "The current input file is not a sound wave file."},
      {"no fmt", wave([](TestWave& s) { s.with_fmt = false; }), " Error 1"},
      {"short fmt", wave([](TestWave& s) { s.fmt_size = 12; }), "Error 2"},
      {"fmt cut off",
       [] {
         TestWave s;
         s.with_data = false;
         std::vector<unsigned char> b = MakeWave(s);
         // Without a data chunk the file is 12 + 24 = 36 bytes. Cutting 6 leaves the chunk header
         // whole but 10 of the 16 format bytes.
         b.resize(b.size() - 6);
         return b;
       },
       "Error 3"},
      {"not pcm", wave([](TestWave& s) { s.tag = 3; }), "Error 5"},
      {"24 bit", wave([](TestWave& s) { s.bits = 24; }), "Error 5"},
      {"stereo", wave([](TestWave& s) { s.channels = 2; }),
       "Sorry. Stereo format is not accepted. Please convert to mono."},
      {"no data", wave([](TestWave& s) { s.with_data = false; }), "Error 6"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.Path("bad.wav");
    animtest::WriteAll(path, c.bytes());
    host.boxes.clear();
    SoundWave w;
    EXPECT_FALSE(w.LoadWave(path.c_str())) << c.name;
    ASSERT_EQ(host.boxes.size(), 1u) << c.name;
    EXPECT_EQ(host.boxes[0], c.message) << c.name;
    EXPECT_EQ(host.icons[0], kIconWarning);
    EXPECT_EQ(w.length, 0) << c.name;
    EXPECT_TRUE(w.samples8.empty()) << c.name;
    // The stereo flag is set even though the stereo file is refused; the other refusals leave it
    // false.
    EXPECT_EQ(w.stereo, std::string(c.name) == "stereo") << c.name;
  }
  // The last case left its box behind, which would break the count of one below.
  host.boxes.clear();
  SoundWave w;
  const std::string missing = dir.Path("missing.wav");
  EXPECT_FALSE(w.LoadWave(missing.c_str()));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "Error: File " + missing + " not found");
}

TEST_F(SoundWaveFiles, TruncatedDataReadsWhatIsThere) {
  TestWave s;
  s.data = {10, 20, 30};
  s.claimed_extra = 100;
  SoundWave w;
  // A short data chunk is reported but still counts as loaded, with length taken from the 3 bytes
  // found and not the 103 claimed.
  EXPECT_TRUE(w.LoadWave(Write(s).c_str()));
  ASSERT_EQ(host.boxes.size(), 1u);
  EXPECT_EQ(host.boxes[0], "LOWPASS_ERROR_CANNOT_READ");
  EXPECT_EQ(w.length, 3);
  EXPECT_EQ(w.samples8, s.data);
}

TEST(SoundWave, LevelCurveGuards) {
  SoundWave w;
  EXPECT_EQ(w.FrameCount(25), 1);  // nothing loaded
  EXPECT_EQ(w.CurveLevel(7, 25), 0.0f);
  w.length = 100;
  w.rate = 0;
  // A rate of 0 gives no duration to divide by, so the count falls back to 1, as it does for 0
  // frames per second.
  EXPECT_EQ(w.FrameCount(25), 1);
  EXPECT_EQ(w.FrameCount(0), 1);
  w.levels.assign(100, 3.0f);
  EXPECT_EQ(w.CurveLevel(7, 25), 3.0f);  // rate 0: every sample reads level 0
  EXPECT_EQ(w.CurveLevel(7, 0), 3.0f);
  w.offset = 1;
  w.threshold = 5;
  // The offset is added before the threshold test: 3 + 1 = 4 is below 5, so the level is cut to 0.
  EXPECT_EQ(w.CurveLevel(0, 25), 0.0f);
  w.threshold = 4;
  w.scale = 2;
  // A level equal to the threshold passes, and the scale applies to the sum: (3 + 1) * 2 = 8.
  EXPECT_EQ(w.CurveLevel(0, 25), 8.0f);
}

TEST_F(SoundWaveFiles, SoundStretchesTheEnvelope) {
  // Two seconds at 44100 Hz and 25 frames per second: 50 frames, 441
  // samples per quarter frame.
  TestWave s;
  s.rate = 44100;
  s.data.resize(88200);
  // A ramp that rises by 1 every quarter frame and restarts after 100, so a curve point's level
  // tells which samples it came from. The peak, 127 + 99 = 226, fits a byte.
  for (size_t i = 0; i < s.data.size(); ++i) s.data[i] = static_cast<unsigned char>(127 + (i / 441) % 100);
  const std::string path = Write(s);

  Envelope e(100, 2.0f, 666.0f, 666.0f, 100);
  EXPECT_EQ(e.LoadSound(path.c_str(), 1, 25), 50);
  ASSERT_NE(e.sound, nullptr);
  EXPECT_EQ(e.SampleCount(), 50);
  EXPECT_EQ(e.KeyCount(), 2);
  EXPECT_EQ(e.Last()->time, 50.0f);
  // Four points per frame plus the end point: 50 * 4 + 1.
  ASSERT_EQ(e.sound_curve.size(), 201u);
  for (size_t k : {size_t(0), size_t(1), size_t(99), size_t(200)}) {
    // Point k reads sample k * 441. The end point, k = 200, lands on 88200, just past the data,
    // and wraps to sample 0.
    const float level = static_cast<float>((k * 441 % 88200) / 441 % 100);
    EXPECT_EQ(e.sound_curve[k].y, level) << k;
    EXPECT_EQ(e.sound_curve[k].z, level) << k;
    EXPECT_EQ(e.sound_curve[k].x, e.samples[k].x) << k;
  }

  e.SetSoundShape(0, 0, 0.5f, 25);
  // Arguments are threshold, offset and scale: point 1 has level 1, halved to 0.5.
  EXPECT_EQ(e.sound_curve[1].y, 0.5f);
  e.SetSoundShape(2.5f, 1, -3, 25);  // no negative scale
  EXPECT_EQ(e.sound->scale, 0.0f);
  e.SetSoundShape(2.5f, 1, 1, 25);
  EXPECT_EQ(e.sound_curve[1].y, 0.0f);  // 1 + 1 is below the threshold
  EXPECT_EQ(e.sound_curve[2].y, 3.0f);
  // Blocks of 882 samples average two quarter frames of the ramp.
  e.SetSoundShape(0, 0, 1, 25);
  e.SetSoundBlock(882, 25);
  EXPECT_EQ(e.sound->block, 882);
  // Point 2 starts at sample 882, the second block, which holds ramp levels 2 and 3 in equal
  // parts.
  EXPECT_EQ(e.sound_curve[2].y, 2.5f);
  e.SetSoundBlock(0, 25);  // refused: the curve stays
  EXPECT_EQ(e.sound->block, 882);
  EXPECT_EQ(e.sound_curve[2].y, 2.5f);

  e.sound_mode = 1;
  e.ClearSound();
  EXPECT_EQ(e.sound, nullptr);
  EXPECT_EQ(e.sound_mode, 0);

  // A failed load keeps the keys, and the sound attached before.
  Envelope f(30, 1.0f, 666.0f, 666.0f, 30);
  // LoadSound returns the envelope's length in frames, so a failure gives back the unchanged 30.
  EXPECT_EQ(f.LoadSound(dir.Path("none.wav").c_str(), 1, 25), 30);
  EXPECT_EQ(f.Last()->time, 30.0f);
  EXPECT_EQ(f.sound, nullptr);
  ASSERT_EQ(f.LoadSound(path.c_str(), 1, 25), 50);
  const SoundWave* attached = f.sound;
  const std::vector<Vector> levels = f.sound_curve;
  EXPECT_EQ(f.LoadSound(dir.Path("none.wav").c_str(), 1, 25), 50);
  // Comparing pointers shows that the failed load kept the same SoundWave object and did not swap
  // in an equal one.
  EXPECT_EQ(f.sound, attached);
  EXPECT_EQ(f.sound->length, 88200);
  EXPECT_EQ(f.sound_curve.size(), levels.size());
  EXPECT_EQ(f.sound_curve[2].y, levels[2].y);
}

}  // namespace
