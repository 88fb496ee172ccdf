#include "scene/envelope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "anim_internal.h"
#include "scene/envedit.h"
#include "scene/soundwave.h"
#include "scene/timeline.h"
#include "platform/safe_files.h"

namespace {

constexpr unsigned kEnvelopeChunk = 0xCCDDCCDDu;
constexpr float kEnvelopeFileVersion = 2.0f;

// The keys of a curve gathered once per evaluation, so the segment search is
// a bisection over an array instead of a walk.
struct KeyArray {
  std::vector<const Pcontrol*> k;
  explicit KeyArray(const Pcontrol* first) {
    for (const Pcontrol* p = first; p; p = p->next) k.push_back(p);
  }
};

// Index of the segment (lo, lo + 1) that holds `t`; times outside the keys
// give the first or last segment.
int FindSegment(const KeyArray& keys, float t) {
  int lo = 0;
  int hi = static_cast<int>(keys.k.size()) - 1;
  while (hi - lo > 1) {
    int mid = (lo + hi) / 2;
    if (t < keys.k[mid]->time)
      hi = mid;
    else
      lo = mid;
  }
  return lo;
}

// The cubic over a segment through both keys' values with the end tangents
// `tl` and `th` given per unit of `s` (0 at the low key, 1 at the high key).
float Hermite(float s, float vl, float vh, float tl, float th) {
  const float s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * vl + (3 * s2 - 2 * s3) * vh + (s3 - 2 * s2 + s) * tl + (s3 - s2) * th;
}

float EvaluateSmooth(const KeyArray& keys, float t) {
  const int n = static_cast<int>(keys.k.size()) - 1;
  const int lo = FindSegment(keys, t);
  const int hi = lo + 1;
  const Pcontrol& kl = *keys.k[lo];
  const Pcontrol& kh = *keys.k[hi];
  const float d = kh.time - kl.time;
  if (!(d > 0.0f)) return t < kh.time ? kl.value : kh.value;  // zero-length segment
  const float s = (t - kl.time) / d;
  const float dv = kh.value - kl.value;

  // Tangent keys: the cubic that meets both values and the stored slopes (the
  // same curve as the power-basis cubic in absolute frame time, without its
  // ill-conditioned inverse at large frame numbers).
  if (kl.type == PCONTROL_TANGENT || kh.type == PCONTROL_TANGENT)
    return Hermite(s, kl.value, kh.value, d * kl.tangent_out, d * kh.tangent_in);
  if (kh.type == PCONTROL_LINEAR) return kl.value + dv * (t - kl.time) / d;

  const float J = (1 - kl.tension) * (1 - kl.continuity) * (1 - kl.bias);
  const float K = (1 - kl.tension) * (1 + kl.continuity) * (1 + kl.bias);
  const float M = (1 - kh.tension) * (1 + kh.continuity) * (1 - kh.bias);
  const float Nh = (1 - kh.tension) * (1 - kh.continuity) * (1 + kh.bias);
  float L, O;
  if (lo == 0) {
    L = 0.5f * (J + K) * dv;
  } else {
    const Pcontrol& kp = *keys.k[lo - 1];
    L = (d / (kh.time - kp.time)) * (K * (kl.value - kp.value) + J * dv);
  }
  if (hi == n) {
    O = 0.5f * (M + Nh) * dv;
  } else {
    const Pcontrol& kn = *keys.k[hi + 1];
    O = (d / (kn.time - kl.time)) * (M * (kn.value - kh.value) + Nh * dv);
  }
  return Hermite(s, kl.value, kh.value, L, O);
}

// Every key is freed here, so the editor never keeps a freed key as its
// current one.
void FreeKey(Pcontrol* k) {
  cv::ForgetEditorKey(k);
  delete k;
}

Pcontrol* NewKeyAfter(Pcontrol* after, float t, float v) {
  Pcontrol* k = new Pcontrol(t, v);
  k->prev = after;
  k->next = after->next;
  if (after->next) after->next->prev = k;
  after->next = k;
  return k;
}

}  // namespace

Pcontrol& Pcontrol::operator=(const Pcontrol& o) {
  if (this == &o) return *this;
  time = o.time;
  value = o.value;
  tangent_in = o.tangent_in;
  tangent_out = o.tangent_out;
  type = o.type;
  brk = o.brk;
  tension = o.tension;
  continuity = o.continuity;
  bias = o.bias;
  return *this;
}

// --- construction ---------------------------------------------------------

Envelope::Envelope(int32_t frames, float value, float mn, float mx, int32_t loop_frames)
    : min(mn), max(mx) {
  if (frames < 1) frames = 1;
  if (frames > kMaxEnvelopeFrames) frames = kMaxEnvelopeFrames;
  first_.value = value;
  NewKeyAfter(&first_, static_cast<float>(frames), value);
  AllocSamples(frames);
  view_x_start = 0.0f;
  view_x_end = static_cast<float>(frames);
  SetViewY(value);
  loop_length = static_cast<float>(loop_frames) * 0.5f;
}

Envelope::Envelope()
    : Envelope(1, 0.0f, static_cast<float>(cv::kNoBound), static_cast<float>(cv::kNoBound), 0) {}

Envelope::~Envelope() {
  cv::ForgetEditorKey(&first_);
  FreeKeys();
  delete sound;
}

Envelope::Envelope(const Envelope& o) { CopyFrom(o); }

Envelope& Envelope::operator=(const Envelope& o) {
  if (this != &o) CopyFrom(o);
  return *this;
}

void Envelope::CopyFrom(const Envelope& o) {
  FreeKeys();
  first_ = o.first_;
  Pcontrol* tail = &first_;
  for (const Pcontrol* p = o.first_.next; p; p = p->next) {
    tail = NewKeyAfter(tail, p->time, p->value);
    *tail = *p;
  }
  samples = o.samples;
  sound_curve = o.sound_curve;
  sample_count_ = o.sample_count_;
  min = o.min;
  max = o.max;
  loop = o.loop;
  loop_length = o.loop_length;
  option_byte = o.option_byte;
  option_word = o.option_word;
  view_x_start = o.view_x_start;
  view_x_end = o.view_x_end;
  view_y_top = o.view_y_top;
  view_y_bottom = o.view_y_bottom;
  color = o.color;
}

void Envelope::FreeKeys() {
  Pcontrol* p = first_.next;
  while (p) {
    Pcontrol* n = p->next;
    FreeKey(p);
    p = n;
  }
  first_.next = nullptr;
}

void Envelope::SetViewY(float v) {
  float a = std::fabs(v);
  if (a < 1.0f) {
    view_y_top = 1.1f;
    view_y_bottom = -1.1f;
  } else {
    view_y_top = 2.0f * a;
    view_y_bottom = -2.0f * a;
  }
}

void Envelope::AllocSamples(int32_t frames) {
  sample_count_ = frames;
  const size_t count = 4 * static_cast<size_t>(frames) + 1;
  samples.assign(count, Vector());
  sound_curve.assign(count, Vector());
}

// --- evaluation -----------------------------------------------------------

float Envelope::Clamp(float y) const {
  return static_cast<float>(cv::ClampToRange(y, min, max));
}

float Envelope::Evaluate(float t) const {
  KeyArray keys(&first_);
  return Clamp(EvaluateSmooth(keys, t));
}

float Envelope::EvaluateStep(float t) const {
  float v = 0.0f;
  for (const Pcontrol* p = &first_; p; p = p->next)
    if (p->time <= t) v = p->value;
  return std::trunc(v);
}

void Envelope::Resample() {
  KeyArray keys(&first_);
  const float t0 = keys.k.front()->time;
  const float tn = keys.k.back()->time;
  const float steps = static_cast<float>(samples.size() - 1);
  for (size_t i = 0; i < samples.size(); ++i) {
    float x = t0 + (tn - t0) * static_cast<float>(i) / steps;
    samples[i].x = x;
    samples[i].y = Clamp(EvaluateSmooth(keys, x));
  }
}

void Envelope::ResampleStep() {
  for (size_t i = 0; i < samples.size(); ++i) samples[i].x = static_cast<float>(i);
  for (const Pcontrol* p = &first_; p; p = p->next)
    for (Vector& s : samples)
      if (s.x >= p->time) s.y = p->value;
}

void Envelope::ClampSamples() {
  for (Vector& s : samples) s.y = Clamp(s.y);
}

// --- keys -----------------------------------------------------------------

Pcontrol* Envelope::Last() {
  Pcontrol* p = &first_;
  while (p->next) p = p->next;
  return p;
}

const Pcontrol* Envelope::Last() const { return const_cast<Envelope*>(this)->Last(); }

int Envelope::KeyCount() const {
  int n = 0;
  for (const Pcontrol* p = &first_; p; p = p->next) ++n;
  return n;
}

Pcontrol* Envelope::InsertKey(float t, float v) {
  if (!(t > first_.time) || !(t < Last()->time)) return nullptr;
  Pcontrol* p = &first_;
  while (p->next && p->next->time <= t) p = p->next;
  if (p->time == t) return nullptr;
  return NewKeyAfter(p, t, v);
}

Pcontrol* Envelope::FindKey(float t) {
  for (Pcontrol* p = &first_; p; p = p->next)
    if (p->time == t) return p;
  return nullptr;
}

bool Envelope::RemoveKey(Pcontrol* key) {
  if (!key || key == &first_ || !key->next || !key->prev) return false;
  key->prev->next = key->next;
  key->next->prev = key->prev;
  FreeKey(key);
  return true;
}

Pcontrol* Envelope::SwapWithNext(Pcontrol* key) {
  if (!key || key == &first_ || !key->next) return nullptr;
  Pcontrol* a = key->prev;  // a, key, b, c  ->  a, b, key, c
  Pcontrol* b = key->next;
  Pcontrol* c = b->next;
  a->next = b;
  b->prev = a;
  b->next = key;
  key->prev = b;
  key->next = c;
  if (c) c->prev = key;
  return key;
}

Pcontrol* Envelope::SwapWithPrev(Pcontrol* key) {
  if (!key || !key->prev || key->prev == &first_) return nullptr;
  SwapWithNext(key->prev);
  return key;
}

void Envelope::Reset(int32_t frames) {
  if (frames < 1) frames = 1;
  if (frames > kMaxEnvelopeFrames) frames = kMaxEnvelopeFrames;
  FreeKeys();
  NewKeyAfter(&first_, static_cast<float>(frames), first_.value);
  AllocSamples(frames);
  view_x_start = 0.0f;
  view_x_end = static_cast<float>(frames) + 1.0f;
  // A flat curve at 0 would leave a view of no height, which maps no value
  // to a pixel.
  view_y_top = std::max(2.0f * std::fabs(first_.value), 0.001f);
  view_y_bottom = -view_y_top;
  Resample();
}

void Envelope::UpdateMaxFrames(int32_t frames, bool step) {
  if (frames == sample_count_ || frames < 1 || frames > kMaxEnvelopeFrames) return;
  const float m = static_cast<float>(frames);
  if (frames > sample_count_) {
    Pcontrol* last = Last();
    if (last->time < m) NewKeyAfter(last, m, last->value);
  } else {
    const float x = step ? EvaluateStep(m) : Evaluate(m);
    // Keys from the first one at or past the new end are replaced by one key
    // there (the first key always stays).
    Pcontrol* cut = first_.next;
    while (cut && cut->time < m) cut = cut->next;
    Pcontrol* keep = cut ? cut->prev : Last();
    while (cut) {
      Pcontrol* n = cut->next;
      FreeKey(cut);
      cut = n;
    }
    keep->next = nullptr;
    NewKeyAfter(keep, std::max(m, keep->time), x);
  }
  AllocSamples(frames);
  view_x_end = m;
  Resample(step);
}

// --- envelope block -------------------------------------------------------

void Envelope::WriteBlock() const {
  cv::PutI32(1);
  cv::PutI32(KeyCount());
  for (const Pcontrol* p = &first_; p; p = p->next) {
    cv::PutF32(p->time);
    cv::PutF32(p->value);
    cv::PutF32(p->tangent_in);
    cv::PutF32(p->tangent_out);
    cv::PutF32(p->tension);
    cv::PutF32(p->continuity);
    cv::PutF32(p->bias);
    cv::PutI32(p->type);
    cv::PutU8(p->brk);
  }
  cv::PutF32(view_x_start);
  cv::PutF32(view_x_end);
  cv::PutF32(view_y_top);
  cv::PutF32(view_y_bottom);
  cv::PutF32(min);
  cv::PutF32(max);
  cv::PutU8(loop ? 1 : 0);
  cv::PutI32(sample_count_);
  cv::PutF32(loop_length);
  cv::PutU8(option_byte);
  cv::PutU8(static_cast<uint8_t>(option_word & 0xFF));
}

bool Envelope::ReadBlock(int32_t frame_limit) {
  int32_t version = 0, count = 0;
  if (!cv::GetI32(version) || !cv::GetI32(count)) return false;
  if (count < 2 || count > kMaxEnvelopeKeys) return false;
  // Grown as keys arrive, so a damaged count cannot claim memory up front.
  std::vector<Pcontrol> keys;
  keys.reserve(static_cast<size_t>(std::min<int32_t>(count, 1024)));
  for (int32_t i = 0; i < count; ++i) {
    Pcontrol& k = keys.emplace_back();
    if (!cv::GetF32(k.time) || !cv::GetF32(k.value) || !cv::GetF32(k.tangent_in) ||
        !cv::GetF32(k.tangent_out) || !cv::GetF32(k.tension) || !cv::GetF32(k.continuity) ||
        !cv::GetF32(k.bias) || !cv::GetI32(k.type) || !cv::GetU8(k.brk))
      return false;
    if (!std::isfinite(k.time)) return false;
    // Equal neighbouring times are tolerated (an editor could make them);
    // a key earlier than its predecessor is not a curve.
    if (i > 0 && k.time < keys[i - 1].time) return false;
  }
  float vxs, vxe, vyt, vyb, mn, mx, llen;
  uint8_t lp, ob, ow;
  int32_t n;
  if (!cv::GetF32(vxs) || !cv::GetF32(vxe) || !cv::GetF32(vyt) || !cv::GetF32(vyb) ||
      !cv::GetF32(mn) || !cv::GetF32(mx) || !cv::GetU8(lp) || !cv::GetI32(n) ||
      !cv::GetF32(llen) || !cv::GetU8(ob) || !cv::GetU8(ow))
    return false;
  if (n < 1 || n > std::min(frame_limit, kMaxEnvelopeFrames)) return false;

  FreeKeys();
  first_ = keys[0];
  Pcontrol* tail = &first_;
  for (int32_t i = 1; i < count; ++i) {
    tail = NewKeyAfter(tail, 0.0f, 0.0f);
    *tail = keys[i];
  }
  view_x_start = vxs;
  view_x_end = vxe;
  view_y_top = vyt;
  view_y_bottom = vyb;
  min = mn;
  max = mx;
  loop = lp != 0;
  loop_length = llen;
  option_byte = ob;
  option_word = ow;
  AllocSamples(n);
  return true;
}

// --- files ----------------------------------------------------------------

bool Envelope::WriteFile(const char* path) const {
  // Written beside the file and put in place whole: a failed save keeps the
  // envelope saved before.
  if (!path || !*path) return false;
  cv::ReplacingFile target(path, cv::FileOwner::kUser);
  if (!OpenForWriting(target.OpenOwnStream())) return false;
  WriteChunk(kEnvelopeChunk);
  cv::PutF32(kEnvelopeFileVersion);
  WriteBlock();
  return target.CommitClosed(Close() == 0);
}

bool Envelope::ReadFile(const char* path) {
  if (!path) return false;
  if (std::strstr(path, ".env")) return ReadEnvFile(path);
  if (std::strstr(path, ".anim")) return ReadAnimFile(path);
  return false;
}

bool Envelope::ReadEnvFile(const char* path) {
  if (!Open(path, "r")) return false;
  bool ok = false;
  float version = 0.0f;
  if (!ReadChunk(kEnvelopeChunk)) {
    cv::anim::WarningBox("Not a valid envelope file");
  } else if (!cv::GetF32(version)) {
    cv::anim::WarningBox("Not a valid envelope file");
  } else if (version != kEnvelopeFileVersion) {
    cv::anim::WarningBox("Old envelope file");
  } else {
    ok = ReadBlock(std::max(maxframes, kEnvelopeFileFrames));
    if (!ok) cv::anim::WarningBox("Not a valid envelope file");
  }
  Close();
  Resample();
  return ok;
}

namespace {

// One line of a key file, kept to its first 80 characters (the rest is read
// past, so no line takes memory in proportion to it); false at the end of the
// file. A NUL byte, which no text holds (a sparse hole reads as zeros), sets
// `binary` and ends the reading.
bool ReadKeyLine(std::FILE* in, std::string& line, bool& binary) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c == '\0') {
      binary = true;
      return false;
    }
    if (line.size() < 80) line += static_cast<char>(c);
  }
  return any;
}

}  // namespace

bool Envelope::ReadAnimFile(const char* path) {
  std::FILE* in = cv::OpenForReading(path, "rb");
  if (!in) return false;
  // The key block is read whole before a key changes: a file found damaged
  // on the way leaves the curve as it was.
  struct Line {
    bool closing;  // a word with "}": the import ends here
    float x, v;
  };
  std::vector<Line> block;
  std::string line;
  bool in_keys = false, binary = false, endless = false;
  // A curve's keys are a few per frame: a block past this many (a damaged
  // file whose tail repeats key lines with no closing brace) is refused
  // before it takes memory in proportion.
  constexpr std::size_t kMostKeys = std::size_t{1} << 20;
  while (!endless && ReadKeyLine(in, line, binary)) {
    char word[81] = {0};
    if (std::sscanf(line.c_str(), "%80s", word) != 1) continue;
    if (!in_keys) {
      if (std::strstr(word, "keys")) in_keys = true;
      continue;
    }
    if (std::strstr(word, "}")) {
      block.push_back({true, 0.0f, 0.0f});
      break;
    }
    float x = 0.0f, v = 0.0f;
    if (std::sscanf(line.c_str(), "%f %f", &x, &v) != 2) continue;
    endless = block.size() == kMostKeys;
    if (!endless) block.push_back({false, x, v});
  }
  std::fclose(in);
  if (binary || endless) {
    const std::string text = std::string(path) + (binary ? " is not a key file: it holds bytes no text holds"
                                                         : " is not a key file: its key block holds more than " +
                                                               std::to_string(kMostKeys) + " keys");
    cv::anim::WarningBox(text.c_str());
    return false;
  }
  bool accepted = false;
  Pcontrol* last_imported = nullptr;
  for (const Line& l : block) {
    if (l.closing) {
      if (last_imported && last_imported->next) {
        last_imported->next->value = last_imported->value;
        last_imported->next->type = PCONTROL_LINEAR;
      }
      break;
    }
    const float x = l.x, v = l.v;
    // Frames outside 0..n would put a key before the curve's start or past
    // its end and break the time order.
    if (!std::isfinite(x) || x < 0.0f || x > static_cast<float>(sample_count_)) continue;
    if (x == 0.0f) {
      first_.value = v;
      accepted = true;
      continue;
    }
    Pcontrol* key = FindKey(x);
    if (key)
      key->value = v;
    else
      key = InsertKey(x, v);
    if (!key) continue;
    if (!accepted) {
      first_.value = v;
      key->type = PCONTROL_LINEAR;
    }
    accepted = true;
    last_imported = key;
  }
  Resample();
  return true;
}

// --- sound channel --------------------------------------------------------

int32_t Envelope::LoadSound(const char* path, int32_t block, int fps) {
  // Read into a sound of its own first: a file that cannot be read (its
  // fault already shown) leaves the attached sound and the curve as they were.
  auto loaded = std::make_unique<SoundWave>();
  if (!loaded->LoadWave(path)) return sample_count_;
  loaded->FilterSamples(block);
  delete sound;
  sound = loaded.release();
  Reset(sound->FrameCount(fps));
  ComputeSoundCurve(fps);
  return sample_count_;
}

void Envelope::ClearSound() {
  delete sound;
  sound = nullptr;
  sound_mode = 0;
}

void Envelope::ComputeSoundCurve(int fps) {
  if (sound_curve.size() != samples.size()) sound_curve.assign(samples.size(), Vector());
  for (size_t k = 0; k < samples.size(); ++k) {
    float level = sound ? sound->CurveLevel(k, fps) : 0.0f;
    sound_curve[k].x = samples[k].x;
    sound_curve[k].y = level;
    sound_curve[k].z = level;
  }
}

void Envelope::SetSoundShape(float threshold, float offset, float scale, int fps) {
  if (!sound) return;
  sound->threshold = threshold;
  sound->offset = offset;
  sound->scale = scale < 0.0f ? 0.0f : scale;
  ComputeSoundCurve(fps);
}

void Envelope::SetSoundBlock(int32_t block, int fps) {
  if (!sound || !sound->FilterSamples(block)) return;
  ComputeSoundCurve(fps);
}
