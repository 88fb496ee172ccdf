// The Fill-Affect Object emitter: fills a linked object with particles on a
// grid at the particle spacing, and/or puts one particle on each of its
// vertices so that the object deforms with the fluid (tied by springs on an
// elastic fluid). Particles are made on reset and on every change of a
// setting; a run step only moves the vertices to their particles. The
// deformed shape is cached per frame in a scene-data file.

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "cvmath/random.h"
#include "emitter_classes.h"
#include "platform/carried_output.h"
#include "platform/safe_files.h"
#include "emitter_frame.h"
#include "fluid/sim_globals.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/scene_data.h"
#include "scene/output_files.h"
#include "scene/simulation_options.h"

namespace cv::emitters {
namespace {

enum FillItem : int {
  kObject = 201,
  kRatioX = 176,
  kRatioY = 177,
  kRatioZ = 178,
  kLayers = 179,
  kJittering = 124,
  kSeed = 138,
  kFillVolume = 460,
  kAffect = 1020,
};

ParamBlock fill_block;

// A cell of the fill grid.
struct Cell {
  bool present = false;
  bool marked = false;
  Particula* particle = nullptr;
};

// Records in a file no object could have.
constexpr int32_t kMaxRecords = 1 << 24;

class FillAffectEmitter : public Creador {
 public:
  ~FillAffectEmitter() override { ReleaseObject(); }

  void Save() override {
    Creador::Save();
    PutU8(object_ ? 1 : 0);
    if (object_) PutText(object_->name, 256);
    const bool ids = object_ && has_ids_;
    PutU8(ids ? 1 : 0);
    if (ids) {
      PutText(object_->name, 256);
      PutI32(static_cast<int32_t>(ids_.size()));
      for (int32_t id : ids_) PutI32(id);
    }
    PutVector(ratio_);
    PutU8(affect_);
    PutI32(layers_);
    for (int32_t n : counts_) PutI32(n);
    PutF32(cell_);
    for (const Vector& a : axes_) PutVector(a);
    PutU8(fill_volume_);
    PutF32(jittering_);
    PutI32(seed_);
  }

  void Load() override {
    Creador::Load();
    object_name_[0] = '\0';
    uint8_t has_object = 0;
    if (workspace_version >= 48 && GetU8(has_object) && has_object) GetText(object_name_, sizeof object_name_);
    uint8_t has_ids = 0;
    GetU8(has_ids);
    ids_.clear();
    has_ids_ = false;
    if (has_ids) {
      int32_t n = 0;
      if (workspace_version >= 47) {
        GetText(object_name_, sizeof object_name_);
        GetI32(n);
      }
      // A count no object could have ends the list: nothing is linked.
      if (n >= 0 && n <= kMaxRecords) {
        ids_.assign(n, -1);
        for (int32_t i = 0; i < n; ++i) {
          GetI32(ids_[i]);
          if (workspace_version < 96) SkipReserved(3);
        }
        has_ids_ = true;
      }
    }
    GetVector(ratio_);
    GetFlag8(affect_);
    GetI32(layers_);
    for (int32_t& n : counts_) GetI32(n);
    GetF32(cell_);
    for (Vector& a : axes_) GetVector(a);
    GetFlag8(fill_volume_);
    if (workspace_version >= 89) GetF32(jittering_);
    if (workspace_version >= 93) GetI32(seed_);
  }

  void PostLoad() override {
    Creador::PostLoad();
    if (object_name_[0]) object_ = AsObject(GetNode(object_name_));
    if (object_ && has_ids_) LinkVerticesById();
    if (!fill_volume_ && affect_) flags |= CAP_KEEP_SMOOTHING;
  }

  // The object's shape per frame: "<project>/particles/<name>.sd".
  void SaveCache(char*) override {
    if (!object_) return;
    const std::string path = ProjectFile("particles", name, ".sd");
    SDOBJ sd;
    Body* objects[1] = {object_};
    // A cache begun for another shape (the object's vertex count or name
    // changed since) has slots of another size: this frame would straddle
    // two of them. One whose header reaches past the file's end, or with
    // sizes no writer makes, would put it gigabytes out. It is begun again.
    const int32_t record_size = static_cast<int32_t>(
        4 + 4 + std::strlen(object_->name) + cv::sd::kTransformBytes + cv::sd::kRigidBytes + 12L * object_->nv);
    auto fits = [&](std::FILE* cache) {
      SDOBJ was;
      was.file = cache;
      was.ReadChunks();
      sd.header_size = was.header_size;
      sd.frame_size = was.frame_size;
      struct stat st {};
      return was.header_size > 0 && was.frame_size == record_size && was.ReadNumNodes() == 1 &&
             ::fstat(::fileno(cache), &st) == 0 && was.header_size <= st.st_size;
    };
    // Updated in place only as the regular file it is; anything else in its
    // place is written afresh (a link replaced) or refused.
    if (frame != 0 && sd.Open(path.c_str(), "r+b") && !fits(sd.file)) sd.Close();
    if (sd.file) {
      sd.WriteMaxFrame(frame);
      sd.GotoFrame(frame);
    } else {
      if (const int refusal = cv::GrowingOutputRefusal(path, frame)) return NotWritten(path, refusal);
      if (!sd.Open(path.c_str(), "wb")) return NotWritten(path);
      // Written afresh, the cache still keeps the frames before this one: a
      // cache with a second name goes on in a copy of its own.
      const bool carried = frame != 0 && cv::CarryOverOutput(path.c_str(), sd.file, [&](std::FILE* old) {
                             return fits(old) ? sd.header_size + static_cast<long>(frame) * sd.frame_size : 0L;
                           });
      if (!carried) {
        sd.SaveHeader(objects, 1);
        // Every record lies in its frame's slot, also in a cache begun
        // after frame 0 (the slots before it stay empty).
        sd.frame_size = record_size;
        unsigned char sizes[8];
        for (int i = 0; i < 4; ++i) {
          sizes[i] = static_cast<unsigned char>(static_cast<uint32_t>(sd.header_size) >> (8 * i));
          sizes[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(sd.frame_size) >> (8 * i));
        }
        if (std::fseek(sd.file, cv::sd::kSizesOffset, SEEK_SET) == 0) std::fwrite(sizes, 1, sizeof sizes, sd.file);
      }
      sd.WriteMaxFrame(frame);
      sd.GotoFrame(frame);
    }
    sd.SaveFrameData(frame, objects, 1);
    const bool written = sd.file && !std::ferror(sd.file);
    if (!sd.Close() || !written) NotWritten(path);
  }

  // What SaveCache writes: the host asks for it with the binary particle
  // files of every frame.
  void ListOutputFiles(cv::OutputFiles& list) const override {
    if (object_ && fluid && fluid->out_binary) list.AddFile(ProjectFile("particles", name, ".sd"));
  }

  // A cache that cannot be written fails the frame, named, as the particle
  // and mesh files do.
  static void NotWritten(const std::string& path, int refusal = 0) {
    cv::FileWriteErrorBox(path.c_str(), kIconWarning);
    cv::ReportFrameWriteFailure(frame, path.c_str(), refusal);
  }

  void LoadCache(char*) override {
    if (!object_) return;
    const std::string path = ProjectFile("particles", name, ".sd");
    SDOBJ sd;
    if (!sd.Open(path.c_str(), "rb")) return;
    Body* objects[1] = {object_};
    // A frame the cache does not hold leaves the object as it stands.
    const bool read = sd.ReadFrameData(frame, objects, 1);
    sd.Close();
    if (!read) return;
    object_->CalculateFaceGlobalNormals();
    object_->CalculateVertexNormals();
    object_->CalculateBBOXglobal();
  }

  void CalculaDependientes() override {
    if (!KeepsStoredMatrix()) UpdateStaticMatrix();
  }

  void Notify(unsigned message, void* argument) override {
    Creador::Notify(message, argument);
    switch (message) {
      case NM_DELETED:
        if (argument && object_ && static_cast<Nodo*>(argument)->id == object_->id) {
          object_ = nullptr;
          by_particle_.clear();
        }
        break;
      case NM_FRAME_SET:
        if (object_ && affect_ && has_ids_ && object_->nv >= 1) LinkVerticesById();
        break;
      case NM_RESET:
        if (object_) {
          Refill();
          ForceGLView();
        }
        break;
      case NM_PARTICLE_REMOVED: Unlink(static_cast<Particula*>(argument)); break;
      default: break;
    }
  }

  void SetParameterBlock() override {
    Creador::SetParameterBlock();
    const bool on = object_ != nullptr;
    fill_block.SetItem(kObject, object_ ? object_->name : nullptr, true);
    fill_block.SetItem(kRatioX, &ratio_[AX], on);
    fill_block.SetItem(kRatioY, &ratio_[AY], on);
    fill_block.SetItem(kRatioZ, &ratio_[AZ], on);
    fill_block.SetItem(kLayers, &layers_, on);
    fill_block.SetItem(kJittering, &jittering_, on);
    fill_block.SetItem(kSeed, &seed_, on);
    fill_block.SetItem(kFillVolume, &fill_volume_, on);
    fill_block.SetItem(kAffect, &affect_, on);
  }

  // Per step: the object follows its vertex particles.
  void Crea() override {
    if (!object_ || !affect_) return;
    // A fluid emptied as a whole (a regeneration elsewhere) took the vertex
    // particles with it.
    if (fluid->count == 0) ClearLinks();
    Body& b = *object_;
    for (int i = 0; i < b.nv; ++i) {
      Vertex& v = b.vertices[i];
      Particula* p = v.link;
      if (!p) continue;
      if (p->flags & PF_FROZEN)
        p->position = v.world;
      else
        v.world = p->position;
      v.velocity = p->velocity;
    }
    for (int f = 0; f < b.nf; ++f) {
      Face& face = b.faces[f];
      if (!face.v[0] || !face.v[1] || !face.v[2]) continue;
      const Vector p0 = face.v[0]->world;
      face.normal = Normaliza(CrossProduct(face.v[2]->world - p0, face.v[1]->world - p0));
    }
    for (int i = 0; i < b.nv; ++i) b.vertices[i].normal = Vector();
    for (int f = 0; f < b.nf; ++f)
      for (Vertex* v : b.faces[f].v)
        if (v) v->normal = v->normal + b.faces[f].normal;
    for (int i = 0; i < b.nv; ++i) b.vertices[i].normal = Normaliza(b.vertices[i].normal);
    b.CalculateBBOX();
    if (b.dynamics) UpdateDynamics(&b);
  }

  bool Change(int item, const void* value) {
    switch (item) {
      case kObject: {
        Body* picked = AsObject(OpenSelectNodoWindow(nullptr, object_, NT_OBJECT));
        if (object_ && picked != object_) ClearLinks();
        object_ = picked;
        break;
      }
      case kRatioX: ratio_[AX] = FloatValue(value); RefillWhenFilling(); break;
      case kRatioY: ratio_[AY] = FloatValue(value); RefillWhenFilling(); break;
      case kRatioZ: ratio_[AZ] = FloatValue(value); RefillWhenFilling(); break;
      case kLayers: layers_ = *static_cast<const int32_t*>(value); RefillWhenFilling(); break;
      case kJittering: jittering_ = FloatValue(value); Refill(); break;
      case kSeed: seed_ = *static_cast<const int32_t*>(value); Refill(); break;
      case kFillVolume:
        fill_volume_ = CheckValue(value);
        if (!fill_volume_) FreeGrid();
        Refill();
        break;
      case kAffect:
        affect_ = CheckValue(value);
        if (affect_) {
          SetUpAffect();
        } else {
          flags = 0;
          if (object_) {
            object_->deformed = false;
            for (int i = 0; i < object_->nv; ++i) {
              Vertex& v = object_->vertices[i];
              if (v.link) fluid->RemoveParticula(v.link);
              v.link = nullptr;
            }
          }
          by_particle_.clear();
        }
        break;
      default: break;
    }
    return true;
  }

 private:
  int CellIndex(int x, int y, int z) const { return (x * counts_[1] + y) * counts_[2] + z; }
  bool InGrid(int x, int y, int z) const {
    return x >= 0 && y >= 0 && z >= 0 && x < counts_[0] && y < counts_[1] && z < counts_[2];
  }
  Cell* At(int x, int y, int z) {
    if (grid_.empty() || !InGrid(x, y, z)) return nullptr;
    Cell& c = grid_[CellIndex(x, y, z)];
    return c.present ? &c : nullptr;
  }

  void FreeGrid() { grid_.clear(); grid_.shrink_to_fit(); }

  void RefillWhenFilling() {
    if (fill_volume_) Refill();
  }

  void Refill() {
    fluid->Regenera();
    by_particle_.clear();
    if (object_) {
      for (int i = 0; i < object_->nv; ++i) object_->vertices[i].link = nullptr;
      if (fill_volume_) Fill();
    }
    if (affect_) SetUpAffect();
  }

  // ---- the volume fill ----
  void Fill() {
    if (!object_) return;
    if (jittering_ > 0.0f) RandomSeed(static_cast<unsigned>(seed_));
    InitMonitor("Filling object");
    FreeGrid();
    FillGrid();
    ClearMonitor();
  }

  void FillGrid() {
    Body& b = *object_;
    const float c = fluid->spacing;
    max_ = Vector(-1e9f, -1e9f, -1e9f);
    min_ = Vector(1e9f, 1e9f, 1e9f);
    for (int i = 0; i < b.nv; ++i) {
      const Vector& p = b.vertices[i].world;
      max_ = Vector(std::max(max_.x, p.x), std::max(max_.y, p.y), std::max(max_.z, p.z));
      min_ = Vector(std::min(min_.x, p.x), std::min(min_.y, p.y), std::min(min_.z, p.z));
    }
    cell_ = c;
    axes_[0] = Vector(1, 0, 0), axes_[1] = Vector(0, 1, 0), axes_[2] = Vector(0, 0, 1);
    // An object without faces has no inside; one without vertices no box.
    if (b.nv == 0 || b.nf == 0 || !(c > 0.0f)) {
      counts_[0] = counts_[1] = counts_[2] = 0;
      return;
    }
    const double cells[3] = {std::floor((max_.x - min_.x) * (1.0f / c)) + 1.0,
                             std::floor((max_.y - min_.y) * (1.0f / c)) + 1.0,
                             std::floor((max_.z - min_.z) * (1.0f / c)) + 1.0};
    if (cells[0] * cells[1] * cells[2] > static_cast<double>(kMaxRecords) * 8.0) {
      CVMessageBox("Memory Error: the fill grid is too large", "Corvane", kIconWarning);
      counts_[0] = counts_[1] = counts_[2] = 0;
      return;
    }
    for (int k = 0; k < 3; ++k) counts_[k] = static_cast<int32_t>(cells[k]);
    const int nx = counts_[0], ny = counts_[1], nz = counts_[2];
    try {
      grid_.assign(static_cast<size_t>(nx) * ny * nz, Cell());
    } catch (const std::bad_alloc&) {
      CVMessageBox("Memory Error: the fill grid is too large", "Corvane", kIconWarning);
      counts_[0] = counts_[1] = counts_[2] = 0;
      return;
    }
    // Inside test: every crossing of the column's vertical line with a face.
    std::vector<float> crossings;
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y) {
        const float px = (x + 0.5f) * c + min_.x, py = (y + 0.5f) * c + min_.y;
        crossings.clear();
        for (int f = 0; f < b.nf; ++f) {
          float z = 0.0f;
          if (Crosses(b.faces[f], px, py, z)) crossings.push_back(z);
        }
        for (int z = 0; z < nz; ++z) {
          const float zc = (z + 0.5f) * axes_[2].z * c + min_.z;
          int below = 0, above = 0;
          for (float cz : crossings) (cz < zc ? below : above)++;
          if ((below & 1) && (above & 1)) grid_[CellIndex(x, y, z)].present = true;
        }
      }
    // Particles, z innermost; a full fluid ends the column.
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y)
        for (int z = 0; z < nz; ++z) {
          Cell& cell = grid_[CellIndex(x, y, z)];
          if (!cell.present) continue;
          if (!HasRoom(*fluid)) break;
          if (Beyond(x, nx, ratio_.x) || Beyond(y, ny, ratio_.y) || Beyond(z, nz, ratio_.z)) {
            cell = Cell();
            continue;
          }
          Vector position = min_ + Vector(x + 0.5f, y + 0.5f, z + 0.5f) * c;
          if (jittering_ > 0.0f) {
            position.x += RandomSigned() * c * jittering_ * 0.5f;
            position.y += RandomSigned() * c * jittering_ * 0.5f;
            position.z += RandomSigned() * c * jittering_ * 0.5f;
          }
          cell.particle = fluid->CreaParticula(position, Vector());
        }
    for (int32_t pass = 0; pass < layers_ && PeelLayer(); ++pass) {
    }
  }

  static bool Beyond(int i, int n, float ratio) {
    return n > 1 && static_cast<float>(i) / static_cast<float>(n - 1) > ratio;
  }

  // The vertical line through (px, py) crosses the face strictly inside.
  static bool Crosses(const Face& face, float px, float py, float& z) {
    if (!face.v[0] || !face.v[1] || !face.v[2]) return false;
    const Vector p0 = face.v[0]->world, p1 = face.v[1]->world, p2 = face.v[2]->world;
    const float ax = p1.x - p0.x, ay = p1.y - p0.y, bx = p2.x - p0.x, by = p2.y - p0.y;
    const float det = ax * by - ay * bx;
    if (det == 0.0f) return false;
    const float dx = px - p0.x, dy = py - p0.y;
    const float s = (dx * by - dy * bx) / det;
    const float t = (ax * dy - ay * dx) / det;
    if (!(s > 0.0f && t > 0.0f && s + t < 1.0f)) return false;
    z = (1.0f - s - t) * p0.z + s * p1.z + t * p2.z;
    return true;
  }

  // Peels one layer: every cell on the grid's faces or next to a missing
  // cell. False once nothing is left to peel.
  bool PeelLayer() {
    const int nx = counts_[0], ny = counts_[1], nz = counts_[2];
    bool any = false;
    for (int x = 0; x < nx; ++x)
      for (int y = 0; y < ny; ++y)
        for (int z = 0; z < nz; ++z) {
          Cell* cell = At(x, y, z);
          if (!cell) continue;
          any = true;
          const bool outer = x == 0 || y == 0 || z == 0 || x == nx - 1 || y == ny - 1 || z == nz - 1;
          cell->marked = outer || !At(x + 1, y, z) || !At(x - 1, y, z) || !At(x, y + 1, z) ||
                         !At(x, y - 1, z) || !At(x, y, z + 1) || !At(x, y, z - 1);
        }
    for (Cell& cell : grid_)
      if (cell.present && cell.marked) {
        if (cell.particle) fluid->RemoveParticula(cell.particle);
        cell = Cell();
      }
    return any;
  }

  // ---- the soft body ----
  void SetUpAffect() {
    if (!object_) return;
    Body& b = *object_;
    b.deformed = true;
    ids_.assign(b.nv, -1);
    has_ids_ = true;
    by_particle_.clear();
    for (int i = 0; i < b.nv; ++i) {
      Vertex& v = b.vertices[i];
      v.link = fluid->CreaParticula(v.world, Vector());
      if (!v.link) continue;
      ids_[i] = v.link->id;
      by_particle_[v.link] = i;
    }
    if (fluid->type != ELASTICS) return;
    if (!grid_.empty() && cell_ > 0.0f) {
      Vector box_min, box_max;
      b.CalculateBBOXglobal(box_min, box_max);
      for (int i = 0; i < b.nv; ++i) {
        Particula* p = b.vertices[i].link;
        if (!p) continue;
        const Vector o = p->position - box_min;
        const int cx = static_cast<int>(o.x / cell_), cy = static_cast<int>(o.y / cell_),
                  cz = static_cast<int>(o.z / cell_);
        for (int x = cx - 1; x <= cx + 1; ++x)
          for (int y = cy - 1; y <= cy + 1; ++y)
            for (int z = cz - 1; z <= cz + 1; ++z) {
              Cell* cell = At(x, y, z);
              if (cell && cell->particle) p->AddSpring(cell->particle);
            }
      }
    }
    double sum = 0.0;
    int edges = 0;
    for (int f = 0; f < b.nf; ++f) {
      const int32_t* k = b.faces[f].index;
      if (k[0] < 0 || k[1] < 0 || k[2] < 0 || k[0] >= b.nv || k[1] >= b.nv || k[2] >= b.nv) continue;
      Particula* p[3] = {b.vertices[k[0]].link, b.vertices[k[1]].link, b.vertices[k[2]].link};
      if (!p[0] || !p[1] || !p[2]) continue;
      for (int e = 0; e < 3; ++e) {
        p[e]->AddSpring(p[(e + 1) % 3]);
        sum += static_cast<double>((p[e]->position - p[(e + 1) % 3]->position).Modulo());
      }
      ++edges;
    }
    // An object without faces (or without any edge length) gives no mean
    // edge: the fluid keeps its spacing.
    if (fill_volume_ || b.nf == 0 || edges == 0) return;
    const double mean = sum / (3.0 * b.nf);
    if (!(mean > 0.0)) return;
    fluid->h = fluid->spacing = static_cast<float>(0.2 * mean);
    flags |= CAP_KEEP_SMOOTHING;
  }

  // Links every vertex that has an id to its particle again (after a reload
  // of the particles); the others lose their old, freed particle.
  void LinkVerticesById() {
    by_particle_.clear();
    Body& b = *object_;
    for (int i = 0; i < b.nv; ++i) {
      Vertex& v = b.vertices[i];
      v.link = i < static_cast<int>(ids_.size()) ? fluid->FindParticle(ids_[i]) : nullptr;
      if (!v.link) continue;
      v.world = v.link->position;
      by_particle_[v.link] = i;
    }
  }

  // A removed particle no longer drives its vertex.
  void Unlink(Particula* p) {
    auto it = by_particle_.find(p);
    if (it == by_particle_.end()) return;
    if (object_ && it->second < object_->nv && object_->vertices[it->second].link == p)
      object_->vertices[it->second].link = nullptr;
    by_particle_.erase(it);
  }

  void ClearLinks() {
    if (!object_) return;
    for (int i = 0; i < object_->nv; ++i) object_->vertices[i].link = nullptr;
    by_particle_.clear();
  }

  void ReleaseObject() {
    if (!object_) return;
    object_->deformed = false;
    ClearLinks();
  }

  Body* object_ = nullptr;
  Vector ratio_{1.0f, 1.0f, 1.0f};
  int32_t layers_ = 0;
  float jittering_ = 0.0f;
  int32_t seed_ = 1;
  uint8_t fill_volume_ = 0;
  uint8_t affect_ = 0;
  float cell_ = 0.1f;
  int32_t counts_[3] = {0, 0, 0};
  Vector axes_[3] = {Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
  std::vector<Cell> grid_;
  Vector max_, min_;
  char object_name_[256] = {};
  std::vector<int32_t> ids_;
  bool has_ids_ = false;
  std::unordered_map<const Particula*, int> by_particle_;
};

const ItemDef kFillItems[] = {
    PlainItem(kObject, "Object", PIT_PICKER),
    FloatItem(kRatioX, "fill X ratio"),
    FloatItem(kRatioY, "fill Y ratio"),
    FloatItem(kRatioZ, "fill Z ratio"),
    ItemDef{kLayers, "Remove layers %", PIT_INT, 0.0f, 2147483648.0f, 1.0f},
    ItemDef{kJittering, "Jittering", PIT_FLOAT, 0.0f, 1.0f, 0.1f},
    PlainItem(kSeed, "- Seed", PIT_INT),
    CheckItem(kFillVolume, "Fill Volume"),
    CheckItem(kAffect, "Affect object"),
};

bool FillCallback(int id, void* value, Nodo* node) {
  static const uint8_t kNoValue[4] = {};
  return node ? static_cast<FillAffectEmitter*>(node)->Change(id, value ? value : kNoValue) : true;
}

EmitterDescriptor fill_descriptor(106, "Fill-Affect Object", "This emitter will create particles inside the object",
                                  &fill_block, kFillItems, static_cast<int>(std::size(kFillItems)), FillCallback,
                                  MakeEmitter<FillAffectEmitter>);

}  // namespace

Descriptor* FillAffectDescriptor() { return &fill_descriptor; }

}  // namespace cv::emitters
