// The Bitmap emitter: a square in the node's local XZ plane sampled at the
// fluid's particle spacing, emitting along the local -Y axis wherever the
// mask image's red value is not 0. The mask may be one image or a numbered
// sequence that follows the frame; a "Volume" fills a block of layers above
// the mask once before the run instead.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "emitter_classes.h"
#include "emitter_frame.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"

namespace cv::emitters {
namespace {

enum BitmapItem : int {
  kMask = 103,
  kAffect = 102,
  kFileCount = 104,
  kHRandom = 114,
  kFileList = 117,
  kValueMin = 118,
  kValueMax = 119,
  kAssignUVW = 120,
  kFlipX = 165,
  kFlipY = 166,
  kVolume = 412,
  kSpeed = 432,
  kVRandom = 433,
};

enum FileList : int32_t { kSingle = 0, kSequenceEnd = 1, kSequenceKeep = 2, kSequenceLoop = 3 };
enum Affect : int32_t { kAffectNone = 0, kAffectViscosity = 1 };

// The image kinds of the open dialog (Targa, BMP, JPEG).
constexpr char kImageFileKind = 18;
// A mask path ends in four digits and a four-character extension.
constexpr size_t kNumberedTail = 8;
constexpr size_t kExtensionLength = 4;
// The float nearest 1/255.
constexpr float kRedScale = 0.003921569f;

ItemList file_list[] = {{"Single", kSingle},
                        {"Sequence-end", kSequenceEnd},
                        {"Sequence-keep", kSequenceKeep},
                        {"Sequence-loop", kSequenceLoop},
                        {"", 0}};
ItemList affect_list[] = {{"None", kAffectNone}, {"Viscosity", kAffectViscosity}, {"", 0}};

// A Targa mask, rows turned top-down as the image keeps them.
bool LoadTargaMask(const char* path, RGBImage& image) {
  int width = 0, height = 0, bytes = 0;
  TargaFile* file = OpenTarga(path, &width, &height, &bytes);
  if (!file) return false;
  const int type = file->image_type;
  const bool known = type == 2 || type == 3 || type == 10 || type == 11;
  if (!known || width <= 0 || height <= 0) {
    CloseTarga(file);
    return false;
  }
  RGBImage picture(width, height);
  if (!picture.GetData()) {
    CloseTarga(file);
    return false;
  }
  std::vector<unsigned char> r(width), g(width), b(width), a(width);
  const bool top_first = (file->descriptor & 0x20) != 0;
  for (int row = 0; row < height; ++row) {
    if (type >= 10)
      ReadTargaRow(file, r.data(), g.data(), b.data(), a.data());
    else
      ReadTargaPixels(file, r.data(), g.data(), b.data(), a.data(), width);
    const int y = top_first ? row : height - 1 - row;
    unsigned char* out = picture.GetData() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      out[3 * x] = r[x];
      out[3 * x + 1] = g[x];
      out[3 * x + 2] = b[x];
    }
  }
  CloseTarga(file);
  image = std::move(picture);
  return true;
}

// The mask reader: the open dialog offers Targa files beside BMP and JPEG,
// so ".tga" is read too; the other two go through RGBImage. Extensions are
// compared exactly, as RGBImage does.
bool LoadMask(const char* path, RGBImage& image) {
  const char* dot = std::strrchr(path, '.');
  if (dot && std::strcmp(dot + 1, "tga") == 0) return LoadTargaMask(path, image);
  return image.Load(path) && image.GetWidth() > 0 && image.GetHeight() > 0;
}

ParamBlock bitmap_block;

class BitmapEmitter : public Creador {
 public:
  BitmapEmitter() {
    CreateANI(this, &bitmap_block, kSpeed, &Speed);
    CreateANI(this, &bitmap_block, kValueMin, &value_min);
    CreateANI(this, &bitmap_block, kValueMax, &value_max);
  }

  void Display(GLView* view) override {
    BeginLocalDrawing(*this, view);
    const Vector outline[4] = {{0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}};
    DrawLineLoop(outline, 4);
    EndLocalDrawing();
  }

  void Save() override {
    Creador::Save();
    // The mask's path as the objects' files are stored: relative to the
    // project when it lies in it; the sequence's prefix follows it.
    char stored_mask[sizeof mask_path] = {}, stored_prefix[sizeof prefix] = {};
    std::snprintf(stored_mask, sizeof stored_mask, "%s", cv::StoredScenePath(mask_path).c_str());
    if (PrefixOfMask()) CopyWithoutTail(stored_prefix, stored_mask, kNumberedTail);
    else std::snprintf(stored_prefix, sizeof stored_prefix, "%s", cv::StoredScenePath(prefix).c_str());
    PutText(stored_mask, sizeof stored_mask);
    PutText(extension, sizeof extension);
    PutI32(reserved);
    PutI32(file_count);
    PutU8(0);
    PutF32(Speed);
    PutF32(v_random);
    PutF32(h_random);
    PutF32(volume);
    PutF32(value_min);
    PutF32(value_max);
    PutI32(file_mode);
    PutU8(assign_uvw);
    SaveAnimation(&Speed);
    SaveAnimation(&value_min);
    SaveAnimation(&value_max);
    PutText(stored_prefix, sizeof stored_prefix);
    PutI32(affect);
    PutU8(flip_x);
    PutU8(flip_y);
  }

  void Load() override {
    Creador::Load();
    GetText(mask_path, sizeof mask_path);
    GetText(extension, sizeof extension);
    GetI32(reserved);
    GetI32(file_count);
    uint8_t ignored = 0;
    GetU8(ignored);
    GetF32(Speed);
    GetF32(v_random);
    GetF32(h_random);
    GetF32(volume);
    GetF32(value_min);
    GetF32(value_max);
    GetI32(file_mode);
    if (workspace_version >= 22) GetFlag8(assign_uvw);
    if (workspace_version >= 21) {
      LoadAnimation(&Speed);
      LoadAnimation(&value_min);
      LoadAnimation(&value_max);
    }
    if (workspace_version >= 25) {
      GetText(prefix, sizeof prefix);
      GetI32(affect);
    }
    if (workspace_version >= 106) {
      GetFlag8(flip_x);
      GetFlag8(flip_y);
    }
    FindMask();
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if (message == NM_RESET) last_frame = -1;
    if (message == NM_SPACING) period = PeriodFor(*fluid, Speed);
  }

  // While no time has been stepped the block is filled anew, as the shapes'
  // columns are. A scene being read brings the fill it was saved with: a new
  // one would draw other random velocities than the session had (a file
  // that holds no particles is filled as it is read).
  void CalculaDependientes() override {
    Geometry();
    if (volume != 0.0f && tbuzz == 0.0f && !(loading_workspace && fluid->count > 0)) {
      fluid->RemoveALLParticles();
      FillVolume();
    }
  }

  Nodo* Clone() override { return CloneOf(*this); }
  void CopyMembersTo(BitmapEmitter& copy) {
    std::memcpy(copy.mask_path, mask_path, sizeof mask_path);
    std::memcpy(copy.prefix, prefix, sizeof prefix);
    copy.file_count = file_count;
    copy.reserved = reserved;
    copy.value_min = value_min;
    copy.value_max = value_max;
    copy.assign_uvw = assign_uvw;
    copy.file_mode = file_mode;
    copy.v_random = v_random;
    copy.h_random = h_random;
    copy.Speed = Speed;
    copy.affect = affect;
    CopyAnimation(&copy.Speed, &Speed);
    CopyAnimation(&copy.value_min, &value_min);
    CopyAnimation(&copy.value_max, &value_max);
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    bitmap_block.SetFileItem(kMask, mask_path[0] ? mask_path : nullptr, true);
    bitmap_block.SetItem(kFileList, &file_mode, true);
    bitmap_block.SetItem(kAffect, &affect, true);
    bitmap_block.SetItem(kFileCount, &file_count, false);
    bitmap_block.SetItem(kValueMin, &value_min, true);
    bitmap_block.SetItem(kValueMax, &value_max, true);
    bitmap_block.SetItem(kVolume, &volume, true);
    bitmap_block.SetItem(kSpeed, &Speed, true);
    bitmap_block.SetItem(kVRandom, &v_random, true);
    bitmap_block.SetItem(kHRandom, &h_random, true);
    bitmap_block.SetItem(kAssignUVW, &assign_uvw, true);
    bitmap_block.SetItem(kFlipX, &flip_x, true);
    bitmap_block.SetItem(kFlipY, &flip_y, true);
  }

  // A negative speed (an animation curve below 0) is no step limit.
  float DameTiempoMaximo() override { return volume == 0.0f && period > 0.0f ? period : 0.0f; }
  float DameVolumen() override { return volume; }

  // The grid follows the node every step: a mask picked since the last
  // reset (which gave the square the picture's aspect) emits at once what
  // a scene saved with it emits when read.
  void Crea() override {
    Geometry();
    if (frame != last_frame) TakeFrameMask();
    Emit();
  }

  bool Change(int id, const void* value) {
    switch (id) {
      case kMask: PickMask(static_cast<const char*>(value)); break;
      case kSpeed:
        Speed = FloatValue(value);
        period = PeriodFor(*fluid, Speed);
        if (period > 0.0f && volume > 0.0f) {
          volume = 0.0f;
          fluid->Regenera();
        }
        break;
      case kVolume:
        // Only a positive speed clears the volume.
        if (FloatValue(value) == 0.0f) break;
        volume = FloatValue(value);
        Speed = 0.0f;
        period = 0.0f;
        fluid->Regenera();
        break;
      case kVRandom:
      case kHRandom:
        (id == kVRandom ? v_random : h_random) = FloatValue(value);
        if (volume != 0.0f) fluid->Regenera();
        break;
      case kFileList: file_mode = *static_cast<const int32_t*>(value); break;
      case kAffect: affect = *static_cast<const int32_t*>(value); break;
      case kValueMin: value_min = FloatValue(value); break;
      case kValueMax: value_max = FloatValue(value); break;
      case kAssignUVW: assign_uvw = CheckValue(value); break;
      case kFlipX: flip_x = CheckValue(value); break;
      case kFlipY: flip_y = CheckValue(value); break;
      default: break;
    }
    return true;
  }

  char mask_path[256] = {};
  char prefix[256] = {};
  char extension[5] = {};
  int32_t reserved = 0;
  int32_t last_frame = -1;
  float Speed = 1.0f;
  float v_random = 0.0f;
  float h_random = 0.0f;
  float volume = 0.0f;
  float value_min = 5.0f;
  float value_max = 5.0f;
  int32_t file_mode = kSingle;
  int32_t affect = kAffectNone;
  std::unique_ptr<RGBImage> image;
  uint8_t assign_uvw = 1;
  uint8_t flip_x = 0;
  uint8_t flip_y = 0;
  bool loaded = false;
  Axes axes;
  int32_t columns = 0, rows = 0, layers = 0;
  float period = 0.0f;
  int32_t file_count = 0;
  int32_t width = 0, height = 0;

 private:
  // Whether the prefix is the mask's path without its numbered tail, as
  // picking a mask makes it.
  bool PrefixOfMask() const {
    const size_t n = std::strlen(prefix);
    return n > 0 && n + kNumberedTail == std::strlen(mask_path) && std::strncmp(prefix, mask_path, n) == 0;
  }

  // The mask a scene read names, found as the objects' files are: in the
  // project (a relative path), else beside the objects. A mask found nowhere
  // is said, and the scene does not count as read whole.
  void FindMask() {
    if (!mask_path[0]) return;
    const bool derived = PrefixOfMask();
    const std::string found = cv::FindSceneFile(mask_path);
    const std::string named = found.empty() ? cv::LocateSceneFile(mask_path) : found;
    if (PathFits(named.c_str(), sizeof mask_path)) {
      std::snprintf(mask_path, sizeof mask_path, "%s", named.c_str());
      if (derived) CopyWithoutTail(prefix, mask_path, kNumberedTail);
    }
    if (found.empty()) {
      const std::string text = std::string("Bitmap emitter ") + name + ": its mask cannot be read: " + named;
      cv::NoteWorkspaceFault(text.c_str());
    }
  }

  // The mask the user picks, or `given` (an undo step's path; empty: none).
  void PickMask(const char* given) {
    std::string path;
    if (given) {
      path = given;
    } else {
      const STR_File picked = Abre(nullptr, kImageFileKind);
      if (!picked.path || !picked.path[0]) return;
      path = picked.path;
    }
    if (!PathFits(path.c_str(), sizeof mask_path)) return;
    image.reset();
    loaded = false;
    if (path.empty()) {
      mask_path[0] = prefix[0] = extension[0] = '\0';
      file_count = 0;
      file_mode = kSingle;
      MaskChanged();
      return;
    }
    std::snprintf(mask_path, sizeof mask_path, "%s", path.c_str());
    CopyWithoutTail(prefix, mask_path, kNumberedTail);
    const size_t length = std::strlen(mask_path);
    std::snprintf(extension, sizeof extension, "%s", mask_path + (length > kExtensionLength ? length - kExtensionLength : 0));
    // The square takes the picture's aspect ratio; the emission loads its
    // own image when the frame changes.
    RGBImage chosen;
    if (LoadMask(mask_path, chosen)) {
      scale.x = scale.z * static_cast<float>(chosen.GetWidth()) / static_cast<float>(chosen.GetHeight());
      UpdateStaticMatrix();
    } else {
      CVMessage("I/O error %s", mask_path);
    }
    file_count = CountFiles(prefix, extension);
    if (file_count < 2) file_mode = kSingle;
    MaskChanged();
  }

  // The next step takes the new picture, as a run of the scene saved now
  // takes it at its first step; a block filled before the run is filled
  // from it (once time has been stepped the run's particles stay as they
  // are, as a scene saved then keeps them, until the scene is put back at
  // frame 0).
  void MaskChanged() {
    last_frame = -1;
    if (volume != 0.0f && tbuzz == 0.0f) fluid->Regenera();
    // Picked during a run (or at frame 0 shown over it): the block a run
    // from frame 0 starts with is filled from the new picture when the
    // scene is put back there, not taken from frame 0's file.
    else if (volume != 0.0f && ShownLastOutputFrame() != 0) fluid->start_particles = Fluido::kStartRemade;
  }

  // The image of the current frame: a single mask is read once, a sequence
  // anew every frame.
  void TakeFrameMask() {
    if (!(image && file_mode == kSingle)) {
      image = std::make_unique<RGBImage>();
      std::string name = mask_path;
      if (file_mode != kSingle) {
        int n = frame;
        if (file_mode == kSequenceLoop && file_count > 0)
          n = frame % file_count;
        else if (file_mode == kSequenceKeep && frame >= file_count)
          n = file_count - 1;
        char number[16];
        std::snprintf(number, sizeof number, "%04d", n);
        name = std::string(prefix) + number + extension;
      }
      loaded = LoadMask(name.c_str(), *image);
      if (loaded) {
        width = image->GetWidth();
        height = image->GetHeight();
      } else {
        CVMessage("I/O error %s", name.c_str());
      }
    }
    last_frame = frame;
  }

  // The square's axes, grid counts and emission period from the node and
  // its fluid.
  void Geometry() {
    if (!link && !KeepsStoredMatrix()) UpdateStaticMatrix();
    axes = WorldAxes(*this);
    const float d = fluid->spacing;
    columns = Redondea(scale.x / d);
    rows = Redondea(scale.z / d);
    layers = Redondea(volume / d);
    period = PeriodFor(*fluid, Speed);
  }

  float GridStep(int n) const { return GridDivisor(n); }

  uint8_t RedAt(float a, float b, bool flips) const {
    int px = static_cast<int>(static_cast<float>(width - 1) * a);
    int py = static_cast<int>(static_cast<float>(height - 1) * b);
    if (flips && flip_x) px = width - px - 1;
    if (flips && flip_y) py = height - py - 1;
    return image->GetData()[(static_cast<size_t>(width) * py + px) * 3];
  }

  void Create(const Vector& position, uint8_t red, const Vector& uvw) {
    const Vector velocity = axes.direction * Speed + VelocityTerms(axes, v_random, h_random);
    Particula* p = fluid->CreaParticula(position, velocity);
    if (!p) return;
    if (affect == kAffectViscosity) p->viscosity = value_min + red * (value_max - value_min) * kRedScale;
    if (assign_uvw) p->uvw = uvw;
  }

  void Emit() {
    if (!loaded || period <= 0.0f || !HasRoom(*fluid)) return;
    if (!(fluid->period_accum >= period || tbuzz == 0.0f)) return;
    fluid->period_accum = 0.0f;
    const float dx = GridStep(columns), dy = GridStep(rows);
    const Vector T = matrix.GetTranslation();
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < rows; ++j) {
        const float a = static_cast<float>(i) / dx;
        const float b = static_cast<float>(j) * (1.0f / dy);
        const uint8_t red = RedAt(a, b, true);
        if (red == 0) continue;
        if (!HasRoom(*fluid)) return;
        Create(T + axes.x * (scale.x * (a - 0.5f)) + axes.z * (scale.z * (0.5f - b)), red, Vector(a, 0.0f, b));
      }
  }

  // A fill comes before any frame has taken its mask (a scene just read, a
  // reset): it reads the frame's mask itself.
  void FillVolume() {
    if ((!loaded || !image) && mask_path[0]) TakeFrameMask();
    if (!loaded || !image) return;
    const float d = fluid->spacing;
    const float dx = GridStep(columns), dy = GridStep(rows);
    for (int i = 0; i < columns; ++i)
      for (int j = 0; j < rows; ++j)
        for (int k = 0; k < layers; ++k) {
          const float a = static_cast<float>(i) / dx;
          const float b = static_cast<float>(j) / dy;
          const uint8_t red = RedAt(a, b, false);
          if (red == 0) continue;
          if (!HasRoom(*fluid)) {
            ReportMaximumReached();
            return;
          }
          const float h = static_cast<float>(k) * d;
          Create(position + axes.x * (scale.x * (a - 0.5f)) + axes.z * (scale.z * (0.5f - b)) + axes.direction * h,
                 red, Vector(a, h, b));
        }
  }
};

const ItemDef kBitmapItems[] = {
    PlainItem(kMask, "Emission mask", PIT_PICKER),
    ChoiceItem(kFileList, "File list", file_list),
    PlainItem(kFileCount, "Number of files", PIT_INT),
    ChoiceItem(kAffect, "Affect", affect_list),
    FloatItem(kValueMin, "- Val.min"),
    FloatItem(kValueMax, "- Val.max"),
    FloatItem(kVolume, "Volume"),
    FloatItem(kSpeed, "Speed"),
    FloatItem(kVRandom, "- V random"),
    FloatItem(kHRandom, "- H random"),
    CheckItem(kAssignUVW, "Assign UVW"),
    CheckItem(kFlipX, "Flip bitmap X"),
    CheckItem(kFlipY, "Flip bitmap Y"),
};

bool BitmapCallback(int id, void* value, Nodo* node) {
  if (!node || (!value && id != kMask)) return true;
  return static_cast<BitmapEmitter*>(node)->Change(id, value);
}

EmitterDescriptor bitmap_descriptor(112, "Bitmap", "This emitter creates particles using a bitmap mask", &bitmap_block,
                                    kBitmapItems, static_cast<int>(std::size(kBitmapItems)), BitmapCallback,
                                    MakeEmitter<BitmapEmitter>);

}  // namespace

Descriptor* BitmapDescriptor() { return &bitmap_descriptor; }

}  // namespace cv::emitters
