// Audio: a sound read from a WAVE file drives the particles. At each step
// the sample under the simulation time, when it reaches the threshold,
// pushes every particle sideways, a quarter turn from its horizontal motion.

#include <string>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "daemon_classes.h"
#include "daemon_frame.h"
#include "glyph.h"
#include "scene/soundwave.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "host/host.h"

namespace cv::daemons {
namespace {

constexpr int kItemFile = 1014;
constexpr int kItemStrength = 453;
constexpr int kItemThreshold = 1016;
constexpr int kItemOversampling = 454;
constexpr char kWaveFileKind = 23;
// The daemon's record keeps the sound's settings, not its file: the file's
// path follows the record in a chunk of its own, which readers that do not
// know it pass over. Files written before it have none.
constexpr unsigned kSoundFileChunk = 0xFABADAC1;
constexpr int32_t kMaxSoundPath = 4096;

struct AudioFields {
  int32_t affect = kAffectForce;
  SoundWave sound;
  float strength = 1.0f;
};

ParamBlock audio_block;

// The sample's signed offset from silence, in the units of the sound's own
// threshold.
float SignedSample(const SoundWave& sound, size_t i) {
  if (sound.bits == 16)
    return i < sound.samples16.size() ? static_cast<float>(sound.samples16[i]) - 32768.0f : 0.0f;
  return i < sound.samples8.size() ? static_cast<float>(sound.samples8[i]) - 127.0f : 0.0f;
}

const float kSpeaker[9][3] = {{0.5f, 0, 1},   {-0.5f, 0, 1},   {-0.5f, 0, -1},  {0.5f, 0, -1}, {0.5f, 0, 1},
                              {0.5f, 0, 1},   {1.5f, 0, 1.5f}, {1.5f, 0, -1.5f}, {0.5f, 0, -1}};
const float kSoundLines[3][2][3] = {{{2, 0, 0}, {3, 0, 0}}, {{2, 0, 1}, {3, 0, 1.5f}}, {{2, 0, -1}, {3, 0, -1.5f}}};

class AudioDaemon : public FieldsDaemon<AudioFields> {
 public:
  AudioDaemon() : FieldsDaemon(AudioDescriptor(), audio_block, kLinksObjectsAndEmitters, Dependents::Keep) {
    UpdateStaticMatrix();
  }

  void SetParameterBlock() override {
    Daemon::SetParameterBlock();
    const bool loaded = HasSound();
    block_.SetItem(kItemAffect, &f.affect, true);
    block_.SetFileItem(kItemFile, loaded ? f.sound.name.c_str() : nullptr, true);
    block_.SetItem(kItemStrength, &f.strength, true);
    block_.SetItem(kItemThreshold, loaded ? &f.sound.threshold : nullptr, loaded);
    block_.SetItem(kItemOversampling, loaded ? &f.sound.block : nullptr, loaded);
  }

  void Save() override {
    FieldsDaemon::Save();
    if (!HasSound()) return;
    // As the objects' files are stored: relative to the project when it
    // lies in it.
    const std::string stored = cv::StoredScenePath(f.sound.name.c_str());
    WriteChunk(kSoundFileChunk);
    cv::PutI32(static_cast<int32_t>(stored.size()));
    cv::PutBytes(stored.data(), stored.size());
  }
  void Load() override {
    had_sound_ = false;
    FieldsDaemon::Load();
    if (had_sound_) ReloadSound();
  }

  void Affect(Fluido* fluid) override {
    if (!fluid || !HasSound() || f.sound.rate == 0) return;
    const long long at = static_cast<long long>(tuniversal * static_cast<float>(f.sound.rate));
    const long long i = at % f.sound.length;
    if (i < 0 || i >= f.sound.length) return;
    const float s = SignedSample(f.sound, static_cast<size_t>(i));
    const float a = s < f.sound.threshold ? 0.0f : f.strength * s;
    ForEachParticle(fluid, [&](Particula& p) {
      const Vector w = p.velocity + p.force;
      Push(p, Normaliza(Vector(w.z, 0.0f, -w.x)) * a, f.affect);
    });
  }

 protected:
  bool HasSound() const { return f.sound.length > 0; }

  void StoreItem(int id, const void* value) override {
    if (id == kItemFile) {
      // A path given is an undo step's (empty: no sound); else the user
      // picks one, and a cancelled dialog changes nothing.
      if (const char* given = static_cast<const char*>(value)) {
        ReplaceSound(given);
        return;
      }
      const STR_File chosen = Abre(nullptr, kWaveFileKind);
      if (chosen.path && chosen.path[0]) ReplaceSound(chosen.path);
      return;
    }
    FieldsDaemon::StoreItem(id, value);
  }

  // The file is read into a wave of its own, which takes the sound's place
  // only once read: a file that cannot be read leaves the sound as it was,
  // and the row, which shows the sound's name, never points into a name
  // being replaced (a warning box lets the panel paint meanwhile). The
  // sound's settings stay. An empty path removes the sound.
  void ReplaceSound(const char* path) {
    SoundWave sound;
    sound.threshold = f.sound.threshold;
    sound.offset = f.sound.offset;
    sound.scale = f.sound.scale;
    sound.block = f.sound.block;
    if (path[0] && !sound.LoadWave(path)) return;
    const bool shown = block_.GetItem(kItemStrength) == &f.strength;
    f.sound = std::move(sound);
    if (shown) SetParameterBlock();
  }
  void ItemChanged(int id) override {
    if (id == kItemOversampling) f.sound.FilterSamples(f.sound.block);
  }
  void CopyFields(const ForceDaemon& source) override { f.affect = static_cast<const AudioDaemon&>(source).f.affect; }
  void Stream(FieldStream& s) override {
    s.I32(f.affect);
    s.F32(f.strength);
    s.F32(f.sound.threshold);
    s.I32(f.sound.block);
    bool loaded = HasSound();
    s.Bool(loaded);
    if (!s.Saving()) had_sound_ = s.ok() && loaded;
  }
  // The sound the saved daemon had, read again from the file named beside
  // its record, with the record's settings. A file that is gone, or a scene
  // that does not name it, is said, and the scene does not count as read
  // whole.
  void ReloadSound() {
    std::string path;
    int32_t length = 0;
    if (ReadChunk(kSoundFileChunk) && cv::GetI32(length) && length > 0 && length <= kMaxSoundPath) {
      path.resize(static_cast<size_t>(length));
      if (!cv::GetBytes(path.data(), path.size())) path.clear();
    }
    std::string fault;
    // Found as the objects' files are: in the project, else beside them.
    if (!path.empty()) path = cv::LocateSceneFile(path.c_str());
    if (path.empty()) {
      fault = std::string("Audio daemon ") + name + ": the scene does not name its WAV file; choose it again";
    } else {
      const int32_t block = f.sound.block;
      const float threshold = f.sound.threshold;
      SoundWave sound;
      if (sound.LoadWave(path.c_str())) {
        sound.FilterSamples(block);
        sound.threshold = threshold;
        sound.block = block;
        sound.offset = f.sound.offset;
        sound.scale = f.sound.scale;
        f.sound = std::move(sound);
      } else {
        fault = std::string("Audio daemon ") + name + ": its WAV file cannot be read: " + path;
      }
    }
    if (!fault.empty()) cv::NoteWorkspaceFault(fault.c_str());
  }
  int Animated(AnimatedField*) override { return 0; }

  bool had_sound_ = false;
  void* ItemField(int id) override {
    switch (id) {
      case kItemAffect: return &f.affect;
      case kItemStrength: return &f.strength;
      case kItemThreshold: return &f.sound.threshold;
      case kItemOversampling: return &f.sound.block;
    }
    return nullptr;
  }
  void DrawGlyph(Pen&) override {
    float speaker[9][3];
    for (int i = 0; i < 9; ++i)
      for (int k = 0; k < 3; ++k) speaker[i][k] = kSpeaker[i][k] * 0.2f;
    DrawStrip(speaker, 9);
    for (const auto& line : kSoundLines)
      DrawSegment(Vector(line[0][0], line[0][1], line[0][2]) * 0.2f, Vector(line[1][0], line[1][1], line[1][2]) * 0.2f);
  }
};

DaemonDescriptor<AudioDaemon> descriptor(19, "Audio", "This will load an audio WAV file to affect the particles", 1,
                                         audio_block,
                                         {{kItemAffect, "Affect", PIT_CHOICE, AffectList()},
                                          {kItemFile, "WAV file", PIT_PICKER},
                                          {kItemStrength, "Strength", PIT_FLOAT},
                                          {kItemThreshold, "Threshold", PIT_FLOAT},
                                          {kItemOversampling, "Oversampling", PIT_INT}});

}  // namespace

Descriptor& AudioDescriptor() { return descriptor; }

}  // namespace cv::daemons
