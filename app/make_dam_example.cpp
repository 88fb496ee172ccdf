// Writes the bundled example scene: a dam break. A block of water stands
// behind a dam at one end of a tank; at time 0 the dam is gone, and the water
// falls under a Gravity daemon, runs along the floor and hits a pillar
// standing in its way. A mesh of the water is written every frame, with the
// particle files it is built from.
//
//   cv_make_example <scene.cvn> <plug-ins folder> [--small]
//
// The scene goes where it is named; the tank and the pillar go, as OBJ files,
// into the objects folder beside it, and the scene names them by their path
// relative to its own folder, so that the project can be moved. "--small"
// writes the same scene with a few thousand particles and a few frames, for
// the tests; it names its objects by their full path, so that a test may copy
// the scene file alone.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "fluid/fluid_pages.h"
#include "fluid/fluido.h"
#include "meshing/malla.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/nodo.h"
#include "scene/plugin_host.h"
#include "scene/simulation_options.h"
#include "scene/timeline.h"
#include "scene/view_settings.h"
#include "scene/workspace.h"
#include "shell/startup.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSquareEmitter = 101;
constexpr int kGravityDaemon = 3;
constexpr int kVolumeItem = 412;  // height of the column the square fills at time 0

// What differs between the bundled scene and the tests' copy.
struct Size {
  int particles;  // about this many in the block of water
  int frames;
  bool full_paths;  // objects named by full path, not relative to the scene
};
constexpr Size kBundled{100000, 60, false};  // two seconds at 30 frames per second
constexpr Size kSmall{3000, 6, true};

// The tank: its floor at y = 0, open at the top.
constexpr float kTankX = 2.0f;   // half its length
constexpr float kTankZ = 0.6f;   // half its width
constexpr float kTankY = 1.4f;   // its height
// The water behind the dam: from the tank's end wall to x = kDamX, the tank's
// whole width, kWaterY high.
constexpr float kDamX = -1.0f;
constexpr float kWaterY = 1.0f;
// Particles keep this far from the walls when they are laid out.
constexpr float kMargin = 0.02f;

struct Corner {
  float x, y, z;
};

// An OBJ file of quads given by their corners in order, each quad facing the
// side from which its corners turn counter-clockwise. Objects are made of
// triangles: each quad is written as two.
bool WriteObj(const fs::path& path, const char* name, const Corner* corners, int corner_count, const int (*quads)[4],
              int quad_count) {
  std::ofstream out(path, std::ios::binary);
  out << "# " << name << "\no " << name << "\n";
  char line[128];
  for (int i = 0; i < corner_count; ++i) {
    std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", corners[i].x, corners[i].y, corners[i].z);
    out << line;
  }
  for (int i = 0; i < quad_count; ++i) {
    const int* q = quads[i];
    out << "f " << q[0] + 1 << ' ' << q[1] + 1 << ' ' << q[2] + 1 << "\n";
    out << "f " << q[0] + 1 << ' ' << q[2] + 1 << ' ' << q[3] + 1 << "\n";
  }
  out.close();
  return static_cast<bool>(out);
}

// The corners of a box, bottom four then top four, each counter-clockwise
// seen from above.
void BoxCorners(float x0, float x1, float y0, float y1, float z0, float z1, Corner* c) {
  const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
  for (int i = 0; i < 4; ++i) {
    c[i] = {xs[i], y0, zs[i]};
    c[i + 4] = {xs[i], y1, zs[i]};
  }
}

// The tank faces inwards, floor up and walls to the water.
bool WriteTank(const fs::path& path) {
  Corner c[8];
  BoxCorners(-kTankX, kTankX, 0.0f, kTankY, -kTankZ, kTankZ, c);
  const int quads[5][4] = {{0, 1, 2, 3}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
  return WriteObj(path, "Tank", c, 8, quads, 5);
}

// The pillar faces outwards; it stands turned a quarter of a right angle, so
// that the water parts round its edge.
bool WritePillar(const fs::path& path) {
  Corner c[8];
  BoxCorners(-0.15f, 0.15f, 0.0f, 0.9f, -0.15f, 0.15f, c);
  const float turn = 0.785398f / 2.0f, cx = 0.6f, cz = 0.1f;
  for (Corner& k : c) {
    const float x = k.x * std::cos(turn) - k.z * std::sin(turn);
    const float z = k.x * std::sin(turn) + k.z * std::cos(turn);
    k.x = x + cx;
    k.z = z + cz;
  }
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  return WriteObj(path, "Pillar", c, 8, quads, 6);
}

// An object read from the OBJ file of that name in the objects folder, and
// listed; the scene names the file by its path relative to the scene's
// folder, or by its full path.
Body* AddObject(const fs::path& objects, const char* file, const char* name, bool full_path) {
  const fs::path path = objects / file;
  Body* body = CreateBodyFromFile(path.c_str(), OF_OBJ);
  if (!body) return nullptr;
  body->AttachToList();
  std::snprintf(body->name, sizeof body->name, "%s", name);
  const std::string stored = full_path ? path.string() : "objects/" + std::string(file);
  std::snprintf(body->source_path, sizeof body->source_path, "%s", stored.c_str());
  std::snprintf(body->source_name, sizeof body->source_name, "%s", file);
  return body;
}

Nodo* AddPluginNode(int class_id, const char* name) {
  const int index = LoadClassDescriptor(class_id);
  Nodo* node = index >= 0 ? CreaNodo(LoadedDescriptor(index)) : nullptr;
  if (!node) return nullptr;
  node->AttachToList();
  std::snprintf(node->name, sizeof node->name, "%s", name);
  return node;
}

bool MakeScene(const fs::path& scene, const Size& size) {
  const fs::path objects = scene.parent_path() / "objects";
  std::error_code ec;
  fs::create_directories(objects, ec);
  if (!WriteTank(objects / "tank.obj") || !WritePillar(objects / "pillar.obj")) {
    std::fprintf(stderr, "cannot write the objects in %s\n", objects.c_str());
    return false;
  }
  Body* tank = AddObject(objects, "tank.obj", "Tank", size.full_paths);
  Body* pillar = AddObject(objects, "pillar.obj", "Pillar", size.full_paths);
  if (!tank || !pillar) {
    std::fprintf(stderr, "cannot read the objects back\n");
    return false;
  }

  // The block of water: a square emitter at its top fills the column below
  // it at time 0, one particle per spacing, with as many particles per unit
  // of volume as the resolution says.
  auto* dam = static_cast<Creador*>(AddPluginNode(kSquareEmitter, "Dam"));
  if (!dam) {
    std::fprintf(stderr, "the square emitter is missing\n");
    return false;
  }
  const float width = kDamX - (-kTankX) - 2.0f * kMargin;
  const float depth = 2.0f * (kTankZ - kMargin);
  const float height = kWaterY;
  // Set as the fluid page sets it (in thousands), so that the particle mass
  // follows: the water keeps its density at any resolution.
  double resolution = size.particles / (static_cast<double>(width) * depth * height) / 1000.0;
  FluidParamCallback(cv::kItemResolution, &resolution, dam);
  dam->fluid->max_particles = size.particles + size.particles / 5;
  dam->fluid->out_binary = true;
  dam->position = Vector(-kTankX + kMargin + width / 2.0f, kMargin + height, 0.0f);
  dam->scale = Vector(width, 1.0f, depth);
  dam->UpdateStaticMatrix();
  float column = height;
  dam->descriptor->param_callback(kVolumeItem, &column, dam);

  Nodo* gravity = AddPluginNode(kGravityDaemon, "Gravity");
  if (!gravity) {
    std::fprintf(stderr, "the Gravity daemon is missing\n");
    return false;
  }
  gravity->position = Vector(0.0f, kTankY + 0.5f, 0.0f);
  gravity->UpdateStaticMatrix();

  // The water falls under gravity and meets the tank and the pillar.
  dam->AddRefNode(gravity);
  dam->AddRefNode(tank);
  dam->AddRefNode(pillar);
  dam->CalculaDependientes();

  auto* mesh = new Malla;
  mesh->AttachToList();
  std::snprintf(mesh->name, sizeof mesh->name, "%s", "DamMesh");
  std::snprintf(mesh->file_prefix, sizeof mesh->file_prefix, "%s", "dam");
  mesh->outputs[OUT_BIN] = 1;
  // Polygons about the particles' spacing: the surface's detail without
  // more triangles than the particles can shape.
  mesh->polygon_size = dam->fluid->h;
  mesh->AddRefNode(dam, new MallaData(mesh));

  maxframes = size.frames;
  UpdateTimeSteps();
  // A preview picture of every frame, seen from above the dam's corner.
  sim_options.save_image_seq = true;
  sim_options.image_kind = 20;  // JPEG
  // The four views of a new scene (perspective, top, front, side); the
  // perspective one looks from above the dam's corner.
  view_settings.ResetCameras();
  ViewCamera& camera = view_settings.cameras[0];
  camera.target = Vector(0.0f, 0.4f, 0.0f);
  camera.elevation = 35;
  camera.azimuth = 205;
  camera.distance = 6.5f;
  // Top, front and side views framed on the tank, with a little room around.
  const Vector tank_centre(0.0f, kTankY / 2.0f, 0.0f);
  const float room = 1.15f;
  for (int v = 1; v < 4; ++v) {
    ViewCamera& c = view_settings.cameras[v];
    c.top_centre = tank_centre;
    c.top_size = room * std::max(kTankX, kTankZ);
    c.front_centre = Vector(tank_centre.x, 0.0f, tank_centre.y);
    c.front_size = room * std::max(kTankX, kTankY / 2.0f);
    c.side_centre = Vector(tank_centre.z, 0.0f, tank_centre.y);
    c.side_size = room * std::max(kTankZ, kTankY / 2.0f);
  }
  // The block is laid out again when the scene is read at time 0: the file
  // need not carry its particles.
  const int particles = dam->fluid->count;
  dam->fluid->RemoveALLParticles();
  if (!SaveWorkspace(scene.c_str())) {
    std::fprintf(stderr, "cannot write %s\n", scene.c_str());
    return false;
  }
  std::printf("%s: %d particles, %d frames\n", scene.c_str(), particles, maxframes);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc > 3 && std::strcmp(argv[3], "--small") != 0)) {
    std::fprintf(stderr, "usage: %s <scene.cvn> <plug-ins folder> [--small]\n", argv[0]);
    return 2;
  }
  cv::InitEngine();
  SetSimDefaults();
  SetPluginsFolder(argv[2]);
  if (!ScanPlugins()) {
    std::fprintf(stderr, "no plug-ins in %s\n", argv[2]);
    return 1;
  }
  const bool made = MakeScene(fs::absolute(argv[1]), argc > 3 ? kSmall : kBundled);
  DeleteNodos(NT_ALL);
  FreeAllPlugins();
  return made ? 0 : 1;
}
