// The wave-surface node: owns the one wave surface of the scene, keeps it in
// step with its transform and items, advances it every step, couples the
// floating bodies with their objects' rigid bodies, lays an optional layer of
// particles on it, and writes its per-frame caches (scene data, Lightwave
// object, mask image). At most one exists in a scene.

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "emitter_classes.h"
#include "emitter_frame.h"
#include "fluid/sim_globals.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "host/scene_modified.h"
#include "objects/body.h"
#include "platform/carried_output.h"
#include "objects/platform.h"
#include "objects/scene_data.h"
#include "platform/safe_files.h"
#include "scene/output_files.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "sf2/sf2.h"
#include "solidsim/rigid_body.h"

namespace cv::emitters {
namespace {

enum SurfaceItem : int {
  kType = 201,
  kPolygonSize = 154,
  kHypermesh = 125,
  kRadius = 106,
  kLevels = 126,
  kFalloff = 127,
  kGap = 128,
  kDamping = 129,
  kAutogen = 155,
  kFractal = 130,
  kHeight = 132,
  kAngle = 133,
  kOctaves = 134,
  kSlope = 135,
  kWaveSpeed = 139,
  kScaleX = 136,
  kScaleY = 137,
  kSeed = 138,
  kTexture = 159,
  kResolution = 162,
  kPropagation = 161,
  kAgeing = 160,
  kFitTexture = 163,
  kLayer = 146,
};

enum SurfaceValue : unsigned {
  kSizeX = 1,
  kSizeZ = 2,
  kCellSize = 3,
  kPosition = 4,
  kRotation = 5,
  kParentMatrix = 6,
  kTexturePropagation = 8,
  kTextureAgeing = 9,
  kMaskSide = 10,
};

constexpr int32_t kSurfaceClass = 113;
constexpr const char* kWaveName = "Wave";
constexpr int kFractalModel = 3;
constexpr float kThird = 0.333333f;
// Offsets in the scene-data cache.
constexpr long kSizesOffset = 34;
// "Calculate texture" follows the node's record in a chunk of its own, which
// readers that do not know it pass over; files written before it have none
// and read with the texture off.
constexpr unsigned kTextureSwitchChunk = 0xFABADAC2;
// The fractal wave's seed and its animated items (their values and curves)
// follow in a chunk of their own; a file written before it has none: its
// wave keeps the seed 665 and gets the items as switching the wave on makes
// them.
constexpr unsigned kFractalWaveChunk = 0xFABADAC4;
// What the floating bodies were given where they were set up (wake reach and
// samples) follows in a chunk of its own; a file written before it has none:
// its bodies are set up where they stand.
constexpr unsigned kBodySetUpChunk = 0xFABADAE4;
// The floating bodies' settings the surface block has no field for follow
// in a chunk of their own; a file written before it has none: its bodies
// mark foam at the default strength.
constexpr unsigned kBodySettingsChunk = 0xFABADAB7;
constexpr long kLastFrameOffset = 79;

ParamBlock surface_block;
ItemList mesh_types[] = {{"Hexamesh", 0}, {"Custom", 1}, {"", 0}};

// The floating body's object, looked up live: the node of the body's name,
// when it is an object that still holds this body.
Body* OwnerOf(SfBody* body) {
  Body* b = AsObject(GetNode(static_cast<const char*>(body->name)));
  return b && b->sf_body == body ? b : nullptr;
}

Vector ToVector(const DVector& v) { return Vector(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)); }

// The SD cache's little-endian fields over a standard-library file.
class CacheFields : public FieldWriter<CacheFields> {
 public:
  explicit CacheFields(std::FILE* f) : file_(f) {}
  void PutBytes(const void* data, std::size_t n) {
    if (n && std::fwrite(data, 1, n, file_) != n) ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  std::FILE* file_;
  bool ok_ = true;
};

}  // namespace

class SfSurfaceEmitter : public Creador {
 public:
  SfSurfaceEmitter() {
    SF_Init();
    flags = CAP_OWN_INTEGRATION;
    fluid->h = 0.05f;
    fluid->spacing = static_cast<float>(polygon_size_ * 0.5);
    fluid->type = DUMBO;
    flags |= CAP_KEEP_SMOOTHING;
    scale = Vector(5.0f, 1.0f, 5.0f);
    surface_size_ = DVector(scale);
    surface_position_ = DVector(position);
    UpdateStaticMatrix();
    SF_SetSurfaceValue(kSizeX, &surface_size_.x);
    SF_SetSurfaceValue(kSizeZ, &surface_size_.z);
    SF_SetSurfaceValue(kCellSize, &polygon_size_);
    SF_SetSurfaceValue(kMaskSide, &resolution_);
    SF_SetSurfaceValue(kTextureAgeing, &ageing_);
  }

  // The surface and every floating body go with the node.
  ~SfSurfaceEmitter() override {
    SF_Destroy();
    for (Nodo* n = root; n; n = n->next) {
      Body* b = AsObject(n);
      if (!b || !b->sf_body) continue;
      b->RemoveFloatingBody();
      b->floating = false;
    }
  }

  // ---- node operations ----
  void Display(GLView* view) override {
    Creador::Display(view);
    Pen& pen = CurrentPen();
    pen.Lighting(view, extra_byte == 3 || extra_byte == 4);
    SF_DisplaySurface(static_cast<char>(extra_byte), IsSelected());
    pen.Lighting(view, false);
  }

  void Save() override {
    Creador::Save();
    PutDVector(surface_position_);
    PutDVector(surface_rotation_);
    PutDVector(surface_size_);
    PutF64(0.0);
    PutF64(0.0);
    PutF64(polygon_size_);
    PutU8(hypermesh_);
    PutF64(radius_);
    PutF64(falloff_);
    PutF64(gap_);
    PutF64(damping_);
    PutI32(levels_);
    PutU8(fractal_);
    PutU8(layer_);
    PutF32(layer_height_);
    PutU8(autogen_);
    PutI32(mesh_type_);
    PutF32(propagation_);
    PutF32(ageing_);
    PutI32(resolution_);
    SF_Save(cv::TakingSceneDigest());
    WriteChunk(kTextureSwitchChunk);
    PutU8(texture_);
    if (Wave* w = fractal_ ? SF_GetWave(kWaveName) : nullptr) {
      WriteChunk(kFractalWaveChunk);
      PutI32(w->seed);
      for (void* field : WaveChannelFields(*w)) {
        ANIFloat* a = FindANI(field);
        PutU8(a ? 1 : 0);
        if (a) a->Save();
      }
    }
    WriteChunk(kBodySetUpChunk);
    SF_SaveBodySetUps();
    WriteChunk(kBodySettingsChunk);
    SF_SaveBodySettings();
  }

  void Load() override {
    Creador::Load();
    GetDVector(surface_position_);
    GetDVector(surface_rotation_);
    if (workspace_version >= 84) GetDVector(surface_size_);
    double reserved = 0.0;
    GetF64(reserved);
    GetF64(reserved);
    GetF64(polygon_size_);
    GetFlag8(hypermesh_);
    GetF64(radius_);
    GetF64(falloff_);
    GetF64(gap_);
    GetF64(damping_);
    GetI32(levels_);
    GetFlag8(fractal_);
    GetFlag8(layer_);
    GetF32(layer_height_);
    if (workspace_version >= 87) GetFlag8(autogen_);
    if (workspace_version >= 95) GetI32(mesh_type_);
    if (workspace_version >= 100) {
      GetF32(propagation_);
      GetF32(ageing_);
      GetI32(resolution_);
    }
    SF_Load();
    texture_ = 0;
    if (ReadChunk(kTextureSwitchChunk)) GetFlag8(texture_);
    // The surface block just read brings the foam mask as it stood when the
    // scene was saved; switching the texture on again would make it anew,
    // empty, and a run continued from the file would lay other foam than the
    // session's.
    if (!(texture_ && textureEnabled && SF_GetSurface()->mask)) SF_EnableTexture(texture_ != 0);
    // The wave's items are animated as in the session that saved them: the
    // values they give the wave at every step, and their curves.
    if (Wave* w = fractal_ ? SF_GetWave(kWaveName) : nullptr) {
      MakeWaveChannels(*w);
      int32_t seed = w->seed;
      if (ReadChunk(kFractalWaveChunk) && GetI32(seed)) {
        w->seed = seed;
        for (void* field : WaveChannelFields(*w)) {
          uint8_t present = 0;
          if (!GetU8(present)) break;
          ANIFloat* a = FindANI(field);
          if (present && !(a && a->Load())) break;
        }
      }
    }
    if (ReadChunk(kBodySetUpChunk) && !SF_LoadBodySetUps()) cv::RefuseNodeRecord();
    if (ReadChunk(kBodySettingsChunk) && !SF_LoadBodySettings()) cv::RefuseNodeRecord();
    SFMalla* s = SF_GetSurface();
    s->position = surface_position_;
    s->rotation = surface_rotation_;
    s->UpdateStaticMatrix();
  }

  // Per frame: the mask image, the scene-data cache of the surface and, when
  // the cache starts, the Lightwave object.
  void SaveCache(char*) override {
    SFMalla* s = SF_GetSurface();
    if (texture_) {
      char number[16];
      std::snprintf(number, sizeof number, "%05d", frame);
      const std::string mask = ProjectFile("images", name, (std::string(number) + ".tga").c_str());
      if (!SF_SaveMaskTGA(mask.c_str())) NotWritten(mask);
    }
    const std::string path = ProjectFile("objects", name, ".sd");
    auto failed = [&path] { NotWritten(path); };
    const int32_t record_size = FrameRecordSize(*s);
    // Records of another size were written for another surface (its
    // polygon size changed since): this one would straddle two of their
    // slots, and none of them can be read into today's surface.
    auto fits = [&](std::FILE* cache) { return ReadSizes(cache) && cache_record_size_ == record_size; };
    // Updated in place only as the regular file it is; anything else in its
    // place is written afresh (a link replaced) or refused.
    std::FILE* f = nullptr;
    cv::ReplacingFile fresh(path);
    if (frame != 0 && (f = cv::OpenOutputForUpdate(path.c_str())) != nullptr && !fits(f)) {
      std::fclose(f);
      f = nullptr;
    }
    if (!f) {
      if (const int refusal = cv::GrowingOutputRefusal(path, frame)) return NotWritten(path, refusal);
      f = fresh.Open();
      if (!f) return failed();
    }
    // Written afresh, the cache still keeps the frames before this one: a
    // cache with a second name goes on in a copy of its own.
    const bool carried = fresh.file() && frame != 0 &&
                         cv::CarryOverOutput(path.c_str(), f, [&](std::FILE* old) {
                           return fits(old) ? cache_start_ + static_cast<long>(frame) * cache_record_size_ : 0L;
                         });
    if (fresh.file() && !carried) {
      const std::string lwo = ProjectFile("objects", name, ".lwo");
      if (!SF_GetSurface()->GrabaLWO2(lwo.c_str())) NotWritten(lwo);
      SaveSDHeader(f);
      cache_start_ = static_cast<int32_t>(std::ftell(f));
      cache_record_size_ = record_size;
      CacheFields w(f);
      std::fseek(f, kSizesOffset, SEEK_SET);
      w.PutI32(cache_start_);
      w.PutI32(cache_record_size_);
    }
    // Every record lies in its frame's slot, also in a cache begun after
    // frame 0 (the slots before it stay empty and are never read back).
    CacheFields w(f);
    std::fseek(f, kLastFrameOffset, SEEK_SET);
    w.PutI32(frame);
    std::fseek(f, static_cast<long>(cache_start_) + static_cast<long>(frame) * cache_record_size_, SEEK_SET);
    WriteFrameRecord(w, *s);
    const bool written = !std::ferror(f);
    if (fresh.file() ? !fresh.Commit(written) : (std::fclose(f) != 0 || !written)) failed();
  }

  // What SaveCache writes: the host asks for it with the binary particle
  // files of every frame.
  void ListOutputFiles(cv::OutputFiles& list) const override {
    if (!fluid || !fluid->out_binary) return;
    if (texture_) list.AddSeries(ProjectFile("images", name, ""), 5, ".tga");
    list.AddFile(ProjectFile("objects", name, ".sd"));
    list.AddFile(ProjectFile("objects", name, ".lwo"));
  }

  // Going to a cached frame: the surface's vertices of that frame.
  void LoadCache(char*) override {
    std::FILE* f = cv::OpenOutputForReading(ProjectFile("objects", name, ".sd").c_str());
    if (!f) return;
    SFMalla* s = SF_GetSurface();
    const int nv = VertexCount(*s);
    bool ok = ReadSizes(f) && cache_record_size_ > 0 &&
              std::fseek(f, static_cast<long>(cache_start_) + static_cast<long>(cache_record_size_) * frame,
                         SEEK_SET) == 0;
    unsigned char head[8];
    int32_t stored = 0, length = 0;
    if (ok) {
      cv::ByteReader r(head, std::fread(head, 1, sizeof head, f));
      // A slot holds its frame's record only when it starts with that
      // frame's number: an empty one (a cache begun after frame 0) is no
      // frame of it. A record of another size was written for another
      // surface (its polygon size changed since): its vertices are not
      // today's, and reading on would take the next record's head for them.
      ok = r.GetI32(stored) && stored == frame && r.GetI32(length) && length >= 0 && length < (1 << 20) &&
           RecordSize(length, nv) == cache_record_size_ && std::fseek(f, length + 168L, SEEK_CUR) == 0;
    }
    std::vector<unsigned char> bytes(ok ? static_cast<size_t>(nv) * 12 : 0);
    ok = ok && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    if (!ok) return;
    cv::ByteReader r(bytes.data(), bytes.size());
    for (int i = 0; i < nv; ++i) {
      Vector v;
      r.GetF32(v.x), r.GetF32(v.y), r.GetF32(v.z);
      s->vertices[i].position = DVector(v * scale_scene);
    }
    s->CalculaNormales(0, FaceCount(*s));
    s->CalculaNormalesVertices();
  }

  bool Move(Vector d) override {
    if (!Creador::Move(d)) return false;
    const DVector now(position);
    if (now.x != surface_position_.x || now.y != surface_position_.y || now.z != surface_position_.z) {
      surface_position_ = now;
      SF_SetSurfaceValue(kPosition, &surface_position_);
    }
    return true;
  }
  bool Rotate(Vector d) override {
    if (!Creador::Rotate(d)) return false;
    const DVector now(rotation);
    if (now.x != surface_rotation_.x || now.y != surface_rotation_.y || now.z != surface_rotation_.z) {
      surface_rotation_ = now;
      SF_SetSurfaceValue(kRotation, &surface_rotation_);
    }
    return true;
  }
  bool Rotate(Vector axis, float angle) override {
    if (!Creador::Rotate(axis, angle)) return false;
    surface_rotation_ = DVector(rotation);
    SF_SetSurfaceValue(kRotation, &surface_rotation_);
    return true;
  }
  bool Scale(Vector d) override {
    if (!Creador::Scale(d)) return false;
    scale.y = 1.0f;
    surface_size_ = DVector(scale);
    SF_SetSurfaceValue(kSizeX, &surface_size_.x);
    SF_SetSurfaceValue(kSizeZ, &surface_size_.z);
    return true;
  }

  void CalculaDependientes() override { SF_SetAxis(matrix_method); }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    if ((message == NM_MOVED && argument && argument == link) || message == NM_PARENT_CHANGED) {
      SendParentMatrix();
    } else if (message == NM_RESET) {
      // The floating bodies start where their objects stand now, as a
      // fresh process reading the scene sets them up: the pose a run left
      // in them would go into the wake samples laid again here, and into
      // the scene saved from here.
      for (SfBody* body = SF_BodyFirst(); body; body = SF_BodyNext(body))
        if (Body* owner = OwnerOf(body)) owner->ToSeaform();
      // Back at the start a run took (a settle may have moved the water
      // first), or at time 0 when none is held.
      if (!SF_PutBackStart()) SF_Reset();
      uint8_t on = layer_;
      Change(kLayer, &on);
    }
  }

  // The water as a run from the start finds it goes with the start record.
  void KeepRunStart(bool keep) override {
    if (keep)
      SF_KeepStart();
    else
      SF_DropStart();
  }

  void UpdateLink() override {
    if (!link) return;
    Creador::UpdateLink();
    SendParentMatrix();
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    ParamBlock& b = surface_block;
    b.SetItem(kType, &mesh_type_, true);
    b.SetItem(kPolygonSize, &polygon_size_, true);
    b.SetItem(kHypermesh, &hypermesh_, true);
    const bool hyper = hypermesh_ != 0;
    b.SetItem(kRadius, &radius_, hyper);
    b.SetItem(kLevels, &levels_, hyper);
    b.SetItem(kFalloff, &falloff_, hyper);
    b.SetItem(kGap, &gap_, hyper);
    b.SetItem(kDamping, &damping_, true);
    b.SetItem(kAutogen, &autogen_, true);
    b.SetItem(kFractal, &fractal_, true);
    Wave* w = fractal_ ? SF_GetWave(kWaveName) : nullptr;
    const bool on = w != nullptr;
    b.SetItem(kHeight, on ? &w->height : nullptr, on);
    b.SetItem(kAngle, on ? &w->angle : nullptr, on);
    b.SetItem(kOctaves, on ? &w->octaves : nullptr, on);
    b.SetItem(kSlope, on ? &w->slope : nullptr, on);
    b.SetItem(kWaveSpeed, on ? &w->driftSpeed : nullptr, on);
    b.SetItem(kScaleX, on ? &w->scaleX : nullptr, on);
    b.SetItem(kScaleY, on ? &w->scaleY : nullptr, on);
    b.SetItem(kSeed, on ? &w->seed : nullptr, on);
    b.SetItem(kTexture, &texture_, true);
    b.SetItem(kResolution, &resolution_, true);
    b.SetItem(kPropagation, &propagation_, true);
    b.SetItem(kAgeing, &ageing_, true);
    b.SetItem(kFitTexture, nullptr, true);
    b.SetItem(kLayer, &layer_, true);
  }

  Vector DameCentro() override { return position; }

  // ---- per step ----
  // Floating bodies follow their objects, then push their rigid bodies.
  void Crea() override {
    for (SfBody* body = SF_BodyFirst(); body; body = SF_BodyNext(body)) {
      Body* owner = OwnerOf(body);
      if (!owner) continue;
      owner->ToSeaform();
      LeadHalfAStep(*owner, *body);
      body->SetFriction(500.0);
      Vector spin = owner->angular_velocity * -1.0f;
      body->SetVCGW(&owner->velocity, &spin);
    }
    if (autogen_) SF_GenBodyStaticPoints();
    SF_BodyCalcForces();
    for (SfBody* body = SF_BodyFirst(); body; body = SF_BodyNext(body)) {
      Body* owner = OwnerOf(body);
      if (!owner || !owner->rigid) continue;
      owner->rigid->ApplyExternalForce(body->force);
      owner->rigid->Activate();
      owner->rigid->ApplyExternalTorque(LimitedTurn(*owner->rigid, body->torque * -1.0));
      owner->rigid->Activate();
    }
  }

  // The water turns a body at most as fast as it may push it (the surface
  // caps the push at 200 per second squared): the drag torque, taken whole
  // over a step, would otherwise turn a light body's spin the other way,
  // more at every step, until its pose is no number at all (a keyed mass
  // that falls near zero makes such a body).
  static DVector LimitedTurn(rigid_body& rigid, DVector torque) {
    constexpr double kMostTurn = 200.0;
    const DVector turn = rigid.GetStatus(1)->inverse_inertia * torque;
    const double most = turn.Modulo();
    if (most > kMostTurn) torque = torque * (kMostTurn / most);
    return torque;
  }

  // The surface advances; the particle layer rides on it.
  void Integra() override {
    SF_SurfaceGo(static_cast<double>(inct), static_cast<double>(tuniversal));
    if (!layer_ || fluid->count == 0) return;
    SFMalla* s = SF_GetSurface();
    Particula* p = fluid->First();
    for (int i = 0; p && i < VertexCount(*s); ++i, p = p->next) PlaceOnVertex(*p, s->vertices[i]);
    for (int f = 0; p && f < FaceCount(*s); ++f, p = p->next) PlaceOnFace(*p, s->faces[f]);
  }

  bool Change(int item, const void* value) {
    // Items rebuild the surface through its members: viewports wait.
    const std::lock_guard<std::recursive_mutex> guard(SF_SurfaceLock());
    SFMalla* s = SF_GetSurface();
    switch (item) {
      case kType:
        mesh_type_ = *static_cast<const int32_t*>(value);
        if (mesh_type_ == 0)
          s->GenHexaMesh();
        else if (mesh_type_ == 1)
          BuildCustomMesh();
        break;
      case kPolygonSize:
        polygon_size_ = *static_cast<const double*>(value);
        SF_SetSurfaceValue(kCellSize, &polygon_size_);
        fluid->h = fluid->spacing = static_cast<float>(polygon_size_ * 0.5);
        break;
      case kHypermesh:
        hypermesh_ = CheckValue(value);
        if (hypermesh_) {
          FillPaths();
        } else {
          int kept = 0;
          while (kept < kPathCapacity && superpath[kept].mode == 1) ++kept;
          npath = kept;
          if (s->hyperLevels > 1 && npath == 0) s->hyperLevels = 1;
          s->GenHexaMesh();
        }
        break;
      case kRadius: radius_ = *static_cast<const double*>(value); s->hyperRadius = radius_; s->GenHexaMesh(); break;
      case kFalloff: falloff_ = *static_cast<const double*>(value); s->hyperFalloff = falloff_; s->GenHexaMesh(); break;
      case kGap: gap_ = *static_cast<const double*>(value); s->hyperGap = gap_; s->GenHexaMesh(); break;
      case kLevels: levels_ = *static_cast<const int32_t*>(value); s->hyperLevels = levels_; s->GenHexaMesh(); break;
      case kDamping: damping_ = *static_cast<const double*>(value); s->dampingFactor = damping_; break;
      case kAutogen: autogen_ = CheckValue(value); break;
      case kFractal: SwitchFractal(CheckValue(value) != 0); break;
      case kHeight: case kSlope: case kScaleX: case kScaleY: {
        Wave* w = SF_GetWave(kWaveName);
        if (!w) break;
        const double v = *static_cast<const double*>(value);
        (item == kHeight ? w->height : item == kSlope ? w->slope : item == kScaleX ? w->scaleX : w->scaleY) = v;
        RecomputeAtTimeZero(*w);
        break;
      }
      case kAngle: {
        Wave* w = SF_GetWave(kWaveName);
        if (!w) break;
        w->angle = FloatValue(value);
        w->cosine = std::cos(w->angle * 0.017453292f);
        w->sine = std::sin(w->angle * 0.017453292f);
        RecomputeAtTimeZero(*w);
        break;
      }
      case kWaveSpeed:
        if (Wave* w = SF_GetWave(kWaveName)) w->driftSpeed = *static_cast<const double*>(value);
        break;
      case kOctaves:
        if (Wave* w = SF_GetWave(kWaveName)) {
          w->octaves = *static_cast<const int32_t*>(value);
          w->UpdateOctaves();
          w->FractalWave();
          SF_Reset();
        }
        break;
      case kSeed:
        if (Wave* w = SF_GetWave(kWaveName)) {
          w->seed = *static_cast<const int32_t*>(value);
          w->UpdateSeed();
          w->FractalWave();
          SF_Reset();
        }
        break;
      case kTexture:
        texture_ = CheckValue(value);
        SF_EnableTexture(texture_ != 0);
        break;
      case kAgeing: ageing_ = FloatValue(value); SF_SetSurfaceValue(kTextureAgeing, &ageing_); break;
      case kPropagation: propagation_ = FloatValue(value); SF_SetSurfaceValue(kTexturePropagation, &propagation_); break;
      case kResolution:
        resolution_ = *static_cast<const int32_t*>(value);
        SF_SetSurfaceValue(kMaskSide, &resolution_);
        // A refused side leaves the mask as it was: the item shows that size.
        resolution_ = s->maskSize;
        break;
      case kFitTexture: s->FitTextureGizmo(); break;
      case kLayer:
        layer_ = CheckValue(value);
        if (!layer_)
          fluid->RemoveALLParticles();
        else if (fluid->count == 0)
          CreateLayer();
        break;
      default: break;
    }
    return true;
  }

  // The hypermesh track: the kept points, then the path of every object
  // driven by the open scene-data file, one point each time it has moved
  // about its own size.
  void FillPaths() {
    if (!SD_Exists()) return;
    int kept = 0;
    while (kept < kPathCapacity - 1 && superpath[kept].mode == 1) ++kept;
    npath = kept;
    if (npath > 0) superpath[npath - 1].link = 0;
    auto append = [](const Vector& p) {
      superpath[npath].link = 1;
      superpath[npath].mode = 0;
      superpath[npath].position = DVector(p);
      if (++npath >= kPathCapacity) npath = kPathCapacity - 1;
    };
    const int frames = SD_GetNumFrames();
    for (Nodo* n = root; n; n = n->next) {
      Body* b = AsObject(n);
      if (!b || b->source != OS_SD || !b->sd_path || b->sd_path_count <= 0) continue;
      const Vector d = b->bbox_max.world - b->bbox_min.world;
      const float extent = std::fabs((d.x + d.y + d.z) * kThird);
      append(b->sd_path[0]);
      Vector reference = b->sd_path[0];
      float travelled = 0.0f;
      const int last = std::min(frames, b->sd_path_count);
      for (int i = 1; i < last; ++i) {
        const Vector step = b->sd_path[i] - reference;
        if (travelled <= extent) {
          travelled += step.Modulo();
          reference = b->sd_path[i];
        } else {
          append(b->sd_path[i]);
          travelled = 0.0f;
        }
      }
      superpath[npath > 0 ? npath - 1 : 0].link = 0;
    }
    const std::lock_guard<std::recursive_mutex> guard(SF_SurfaceLock());
    SFMalla* s = SF_GetSurface();
    if (s->hyperLevels == 1) s->hyperLevels = 2;
    s->GenHexaMesh();
  }

  // The SD cache header for the surface as one object.
  void SaveSDHeader(std::FILE* f) {
    SFMalla* s = SF_GetSurface();
    CacheFields w(f);
    static const char kSignature[31] = "handerklanderpeichgrominag\xFC" "err";
    w.PutBytes(kSignature, 30);
    w.PutF32(5.0f);
    w.PutI32(0);
    w.PutI32(0);
    w.PutU8(0);
    w.PutI32(0);
    w.PutI32(666);
    for (int i = 0; i < 5; ++i) w.PutI32(0);
    w.PutI32(1);
    w.PutI32(0);
    w.PutI32(0);
    w.PutU8(1);
    for (int i = 0; i < 3; ++i) w.PutF32(1.0f);
    PutName(w);
    w.PutI32(0);
    const int nv = VertexCount(*s), nf = FaceCount(*s);
    w.PutI32(nv);
    w.PutI32(nf);
    for (int i = 0; i < nv; ++i) PutScaled(w, s->vertices[i].position);
    for (int i = 0; i < nf; ++i) {
      for (int c = 0; c < 3; ++c) w.PutI32(s->faces[i].corner[c] ? s->faces[i].corner[c]->index : 0);
      for (int k = 0; k < 9; ++k) w.PutI32(0);
      for (int k = 0; k < 4; ++k) w.PutI32(1);
    }
  }

 private:
  // A file of the frame (mask, surface object, cache) that could not be
  // written fails the frame, named, as the particle and mesh files do.
  static void NotWritten(const std::string& path, int refusal = 0) {
    cv::FileWriteErrorBox(path.c_str(), kIconWarning);
    cv::ReportFrameWriteFailure(frame, path.c_str(), refusal);
  }
  static int VertexCount(const SFMalla& s) { return s.vertices ? s.vertexCount : 0; }
  static int FaceCount(const SFMalla& s) { return s.faces ? s.faceCount : 0; }

  void PlaceOnVertex(Particula& p, const SurfaceVertex& v) const {
    p.position = ToVector(v.position) + Vector(0.0f, layer_height_, 0.0f);
    p.velocity = ToVector(v.normal * v.surfaceSpeed);
    p.force = ToVector(v.normal);
  }
  void PlaceOnFace(Particula& p, const SurfaceFace& f) const {
    Vector position, velocity, force;
    for (const SurfaceVertex* v : f.corner) {
      if (!v) continue;
      position = position + ToVector(v->position);
      velocity = velocity + ToVector(v->normal * v->surfaceSpeed);
      force = force + ToVector(v->normal);
    }
    p.position = position * kThird + Vector(0.0f, layer_height_, 0.0f);
    p.velocity = velocity * kThird;
    p.force = force * kThird;
  }

  void CreateLayer() {
    SFMalla* s = SF_GetSurface();
    for (int i = 0; i < VertexCount(*s); ++i) {
      Particula* p = fluid->CreaParticula(Vector(), Vector());
      if (!p) return;
      PlaceOnVertex(*p, s->vertices[i]);
    }
    for (int f = 0; f < FaceCount(*s); ++f) {
      Particula* p = fluid->CreaParticula(Vector(), Vector());
      if (!p) return;
      PlaceOnFace(*p, s->faces[f]);
    }
  }

  void BuildCustomMesh() {
    Body* b = AsObject(OpenSelectNodoWindow(nullptr, nullptr, NT_OBJECT));
    custom_ = b;
    if (!b) return;
    std::vector<Vector> points(b->nv > 0 ? b->nv : 1);
    std::vector<IVector> corners(b->nf > 0 ? b->nf : 1);
    for (int i = 0; i < b->nv; ++i) points[i] = b->vertices[i].world;
    for (int f = 0; f < b->nf; ++f)
      for (int c = 0; c < 3; ++c) corners[f].i[c] = b->faces[f].index[c];
    SF_BuildMesh(points.data(), b->nv, corners.data(), b->nf);
  }

  void SwitchFractal(bool on) {
    fractal_ = on ? 1 : 0;
    if (on) {
      Wave* w = SF_NewWave(kWaveName);
      w->model = kFractalModel;
      MakeWaveChannels(*w);
      w->FractalWave();
    } else if (Wave* w = SF_GetWave(kWaveName)) {
      for (void* field : WaveChannelFields(*w))
        if (ANIFloat* a = FindANI(field)) RemANI(a);
      SF_DelWave(w);
    }
    SF_Reset();
  }

  // The wave's animated fields, in the order of their items.
  static std::array<void*, 6> WaveChannelFields(Wave& w) {
    return {&w.height, &w.angle, &w.slope, &w.driftSpeed, &w.scaleX, &w.scaleY};
  }
  void MakeWaveChannels(Wave& w) {
    static constexpr int kItems[6] = {kHeight, kAngle, kSlope, kWaveSpeed, kScaleX, kScaleY};
    const std::array<void*, 6> fields = WaveChannelFields(w);
    for (int i = 0; i < 6; ++i)
      if (!FindANI(fields[i])) CreateANI(this, &surface_block, kItems[i], fields[i]);
  }

  static void RecomputeAtTimeZero(Wave& w) {
    if (tuniversal != 0.0f) return;
    w.FractalWave();
    SF_Reset();
  }

  void SendParentMatrix() {
    DMatrix m(matrix);
    m.Desescala();
    SF_SetSurfaceValue(kParentMatrix, &m);
    ForceGLView();
  }

  bool ReadSizes(std::FILE* f) {
    unsigned char b[8];
    if (std::fseek(f, kSizesOffset, SEEK_SET) != 0 || std::fread(b, 1, 8, f) != 8) return false;
    cv::ByteReader r(b, 8);
    // The header lies inside the file: one reaching past its end (a file
    // cut short, or planted) would put a frame gigabytes out.
    struct stat st {};
    return r.GetI32(cache_start_) && r.GetI32(cache_record_size_) && cache_start_ > 0 && cache_record_size_ >= 0 &&
           ::fstat(::fileno(f), &st) == 0 && cache_start_ <= st.st_size;
  }

  void PutName(CacheFields& w) const {
    const auto n = static_cast<int32_t>(std::strlen(name));
    w.PutI32(n);
    w.PutBytes(name, static_cast<size_t>(n));
  }
  static void PutScaled(CacheFields& w, const DVector& p) {
    const Vector v = ToVector(p) / scale_scene;
    w.PutF32(v.x);
    w.PutF32(v.y);
    w.PutF32(v.z);
  }

  // Frame number, name, 168 bytes of transform and zeros, the vertices.
  static int64_t RecordSize(int64_t name_length, int64_t vertices) { return 8 + name_length + 168 + 12 * vertices; }
  int32_t FrameRecordSize(const SFMalla& s) const {
    return static_cast<int32_t>(RecordSize(static_cast<int64_t>(std::strlen(name)), VertexCount(s)));
  }

  void WriteFrameRecord(CacheFields& w, const SFMalla& s) const {
    w.PutI32(frame);
    PutName(w);
    static constexpr int kRotation[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int e : kRotation) w.PutF32(world.e[e]);
    for (int e = 12; e < 15; ++e) w.PutF32(world.e[e] / scale_scene);
    for (const Vector& v : {position / scale_scene, rotation, scale, pivot}) {
      w.PutF32(v.x);
      w.PutF32(v.y);
      w.PutF32(v.z);
    }
    for (int i = 0; i < 9; ++i) w.PutF64(0.0);
    for (int i = 0; i < VertexCount(s); ++i) PutScaled(w, s.vertices[i].position);
  }

  // The force measured now pushes the rigid body through the whole of the
  // next step. Measured where the body stands now, the buoyancy lags its
  // motion and feeds a bob at every step, the more the longer the step;
  // measured where the body will be half-way through the step, it neither
  // feeds nor drains one, and the water's drag calms it at any step.
  static void LeadHalfAStep(Body& owner, SfBody& body) {
    if (!owner.rigid || !owner.dynamics || owner.lock_animation) return;
    const statusInfo& s = *owner.rigid->GetStatus(1);
    const double lead = 0.5 * static_cast<double>(inct);
    for (int i = 0; i < owner.nv && i < body.vertexCount; ++i) {
      const DVector p(owner.vertices[i].world);
      Vector ahead = ToVector(p + (s.velocity + CrossProduct(s.angular_velocity, p - s.position)) * lead);
      body.SetVertex(i, &ahead);
    }
    Vector cg = ToVector(s.position + s.velocity * lead);
    body.SetCG(&cg);
  }

  DVector surface_position_, surface_rotation_, surface_size_;
  double polygon_size_ = 0.1;
  uint8_t hypermesh_ = 0;
  double radius_ = 1.0, falloff_ = 0.5, gap_ = 2.0, damping_ = 0.0;
  int32_t levels_ = 1;
  uint8_t fractal_ = 0;
  uint8_t layer_ = 0;
  float layer_height_ = 0.0f;
  uint8_t autogen_ = 0;
  Nodo* custom_ = nullptr;
  int32_t mesh_type_ = 0;
  uint8_t texture_ = 0;
  float propagation_ = 0.85f;
  float ageing_ = 0.01f;
  int32_t resolution_ = 64;
  int32_t cache_start_ = 0;
  int32_t cache_record_size_ = 0;
};

namespace {

// One surface per scene: a second is refused.
Nodo* MakeSurface() {
  for (Iterator it(NT_EMITTER); !it.IsDone(); it.Next())
    if (it.current->descriptor && it.current->descriptor->class_id == kSurfaceClass) {
      CVMessageBox("Only one SF_Surface allowed in the scene", "Corvane", kIconWarning);
      return nullptr;
    }
  return MakeEmitter<SfSurfaceEmitter>();
}

constexpr float kBig = kFloatMax;
const ItemDef kSurfaceItems[] = {
    ChoiceItem(kType, "Type", mesh_types),
    ItemDef{kPolygonSize, "Polygon size", PIT_DOUBLE, 0.0f, kBig, 0.05f},
    PlainItem(kHypermesh, "Hypermesh?", PIT_BOOL),
    ItemDef{kRadius, "- Radius", PIT_DOUBLE, 0.0f, kBig, 0.05f},
    ItemDef{kLevels, "- Levels", PIT_INT, 0.0f, 2147483648.0f, 1.0f},
    ItemDef{kFalloff, "- Falloff", PIT_DOUBLE, 0.0f, kBig, 0.05f},
    ItemDef{kGap, "- Gap", PIT_DOUBLE, 0.0f, kBig, 0.05f},
    ItemDef{kDamping, "Damping factor", PIT_DOUBLE, 0.0f, kBig, 0.05f},
    PlainItem(kAutogen, "Autogen static", PIT_BOOL),
    PlainItem(kFractal, "Fractal wave", PIT_BOOL),
    PlainItem(kHeight, "- Height", PIT_DOUBLE),
    PlainItem(kAngle, "- Angle", PIT_FLOAT),
    PlainItem(kOctaves, "- Octaves", PIT_INT),
    PlainItem(kSlope, "- Slope", PIT_DOUBLE),
    PlainItem(kWaveSpeed, "- Speed", PIT_DOUBLE),
    PlainItem(kScaleX, "- Scale X", PIT_DOUBLE),
    PlainItem(kScaleY, "- Scale Y", PIT_DOUBLE),
    PlainItem(kSeed, "- Seed", PIT_INT),
    PlainItem(kTexture, "Calculate texture", PIT_BOOL),
    PlainItem(kResolution, "- resolution", PIT_INT),
    PlainItem(kPropagation, "- propagation", PIT_FLOAT),
    PlainItem(kAgeing, "- ageing", PIT_FLOAT),
    PlainItem(kFitTexture, "Fit texture", PIT_BUTTON),
    PlainItem(kLayer, "Particle layer", PIT_BOOL),
};

bool SurfaceCallback(int id, void* value, Nodo* node) {
  static const uint8_t kNoValue[8] = {};
  return node ? static_cast<SfSurfaceEmitter*>(node)->Change(id, value ? value : kNoValue) : true;
}

EmitterDescriptor surface_descriptor(kSurfaceClass, "SF_Surface", "SF_Surface", &surface_block, kSurfaceItems,
                                     static_cast<int>(std::size(kSurfaceItems)), SurfaceCallback, MakeSurface);

}  // namespace

Descriptor* SfSurfaceDescriptor() { return &surface_descriptor; }

}  // namespace cv::emitters
