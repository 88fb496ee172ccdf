// Writes a first input for each fuzz target through the program's own
// writers (byte by byte for formats the program only reads), so that the
// fuzzers start from well-formed files of today's formats:
// make_seeds <folder> fills <folder>/<target>/.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "dispatcher/document.h"
#include "fluid/fluido.h"
#include "fluid/material.h"
#include "fluid/muelle.h"
#include "fluid/particle_files.h"
#include "fluid/run_control.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"
#include "platform/ini_file.h"
#include "quiet_host.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/rigid_world.h"
#include "objects/scene_data.h"
#include "scene/creador.h"
#include "scene/envelope.h"
#include "scene/plugin_host.h"
#include "scene/workspace.h"
#include "sf2/sf2.h"
#include "shell/startup.h"
#include "solidsim/simulation_world.h"

namespace fs = std::filesystem;

namespace {

std::string Seed(const fs::path& root, const char* target, const char* name) {
  fs::create_directories(root / target);
  return (root / target / name).string();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::string LE(std::uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}

// A 2 x 2 picture, 24 bits, rows padded to four bytes.
std::string BitmapFile() {
  const std::string row = std::string("\x10\x20\x30\x40\x50\x60", 6) + std::string(2, '\0');
  const std::string pixels = row + row;
  return "BM" + LE(54 + pixels.size(), 4) + LE(0, 4) + LE(54, 4) + LE(40, 4) + LE(2, 4) + LE(2, 4) + LE(1, 2) +
         LE(24, 2) + LE(0, 4) + LE(pixels.size(), 4) + LE(2835, 4) + LE(2835, 4) + LE(0, 4) + LE(0, 4) + pixels;
}

// Eight samples of 16-bit mono PCM at 8 kHz.
std::string WaveFile() {
  std::string samples;
  for (int i = 0; i < 8; ++i) samples += LE(static_cast<std::uint16_t>(i * 4000 - 16000), 2);
  const std::string fmt = "fmt " + LE(16, 4) + LE(1, 2) + LE(1, 2) + LE(8000, 4) + LE(16000, 4) + LE(2, 2) + LE(16, 2);
  const std::string body = "WAVE" + fmt + "data" + LE(samples.size(), 4) + samples;
  return "RIFF" + LE(body.size(), 4) + body;
}

// A Lightwave surface chunk as a mesh's surface file holds it.
std::string SurfaceFile() {
  const std::string body = std::string("Water\0", 6) + "COLR" + std::string("\0\x04\x20\x60\xC0\0", 6);
  std::string size;
  for (int i = 3; i >= 0; --i) size += static_cast<char>((body.size() >> (8 * i)) & 0xFF);
  return "SURF" + size + body;
}

// A scene of one emitter whose fluid holds three particles, two of them tied
// by a spring, so that the reader meets particle and spring records.
bool WriteScene(const std::string& path) {
  cv::InitEngine();
  NewScene();
  if (!ScanPlugins()) return false;
  Nodo* node = CreaNodo(LoadedDescriptor(LoadClassDescriptor(101)));
  if (!node) return false;
  node->AttachToList();
  std::snprintf(node->name, sizeof node->name, "%s", "Seed");
  Fluido* f = static_cast<Creador*>(node)->fluid;
  bool ok = f != nullptr;
  if (ok) {
    Particula* a = f->CreaParticula(Vector(0.0f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f));
    Particula* b = f->CreaParticula(Vector(0.05f, 1.0f, 0.0f), Vector(0.0f, 0.0f, 0.0f));
    f->CreaParticula(Vector(0.1f, 1.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f));
    ok = a && b && cv::AttachSpring(*a, b, 0.05f, 0.0f) && SaveWorkspace(path.c_str());
  }
  NewScene();
  return ok;
}

// A scene of two rigid boxes whose world keeps the impulses of a resting
// pair, as a scene saved where its run stopped holds them, so that the
// reader meets their record; the boxes' geometry comes from `box`.
bool WriteRestingScene(const std::string& path, const std::string& box) {
  NewScene();
  for (int i = 0; i < 2; ++i) ImportObject(box.c_str());
  std::vector<Body*> bodies;
  for (Nodo* n = root; n; n = n->next)
    if (n->type == NT_OBJECT) bodies.push_back(static_cast<Body*>(n));
  bool ok = bodies.size() == 2;
  for (Body* b : bodies) {
    b->dynamics = true;
    BuildAndInsertRigidBody(b);
    ok = ok && b->rigid;
  }
  if (ok) {
    rigid_body* low = bodies[0]->rigid;
    rigid_body* high = bodies[1]->rigid;
    RigidWorld().KeepImpulses({{high, low, DVector(0.1, -0.5, 0.2), 0.6, DVector(0.01, 0.0, -0.02)},
                               {low, high, DVector(-0.1, 0.5, 0.2), 0.4, DVector()}});
    ok = RigidWorld().KeptImpulseCount() == 2 && SaveWorkspace(path.c_str());
  }
  NewScene();
  return ok;
}

// Where each target's file first states a size or a count (a chunk's or a
// form's length, a particle count, a cache's header size).
const std::pair<const char*, long> kSizeFields[] = {
    {"scene", 4}, {"particles", 276}, {"sd", 34}, {"lwo", 4}, {"wave", 4}, {"bmp", 2}, {"surface", 4}, {"sf2", 4},
};

// Beside every seed: the seed with zeros after it, with other bytes after
// it, with a hole after it (a sparse file, zeros when read), and with an
// impossible size where its file states the first one. A reader refuses
// them at once, reading no further than the bytes it can use.
bool WriteDamagedSeeds(const fs::path& root) {
  bool ok = true;
  std::vector<fs::path> seeds;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) seeds.push_back(e.path());
  for (const fs::path& seed : seeds) {
    std::ifstream in(seed, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto beside = [&](const char* what) {
      return (seed.parent_path() / (seed.stem().string() + "-" + what + seed.extension().string())).string();
    };
    ok &= WriteBytes(beside("zeros"), bytes + std::string(1 << 16, '\0'));
    ok &= WriteBytes(beside("tail"), bytes + std::string(4096, '\xA5'));
    const std::string hole = beside("hole");
    ok &= WriteBytes(hole, bytes);
    std::error_code error;
    fs::resize_file(hole, bytes.size() + (1 << 18), error);
    ok &= !error;
    const std::string target = seed.parent_path().filename().string();
    for (const auto& [name, at] : kSizeFields)
      if (target == name && bytes.size() >= static_cast<std::size_t>(at) + 4) {
        std::string sized = bytes;
        const std::string huge = LE(0x7FFFFFF0u, 4);
        sized.replace(static_cast<std::size_t>(at), 4, huge);
        ok &= WriteBytes(beside("size"), sized);
      }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <folder>\n");
    return 2;
  }
  cv_fuzz::Quiet();
  const fs::path root = argv[1];
  bool ok = true;

  Fluido f(nullptr);
  f.h = 0.1f;
  for (int k = 0; k < 3; ++k) f.CreaParticula(Vector(0.1f * k, 1.0f, 0.0f), Vector(0.0f, -1.0f, 0.0f));
  ok &= cv::SaveBinOrval(f, Seed(root, "particles", "three.bin").c_str());
  ok &= cv::SaveMaterial(f, Seed(root, "material", "water.mat").c_str());

  unsigned char pixels[4 * 4 * 3];
  for (int i = 0; i < 4 * 4 * 3; ++i) pixels[i] = static_cast<unsigned char>(i * 5);
  ok &= SaveJPEG(Seed(root, "jpeg", "four.jpg").c_str(), 90, 4, 4, pixels);
  if (TargaFile* t = CreateTarga(Seed(root, "targa", "four.tga").c_str(), 4, 4, 3)) {
    for (int row = 0; row < 4; ++row) WriteTargaRow(t, pixels + row * 12, pixels + row * 12 + 1, pixels + row * 12 + 2);
    ok &= CloseTarga(t);
  }

  Envelope e(30, 1.0f, 0, 0, 30);
  e.InsertKey(12.0f, 3.0f);
  ok &= e.WriteFile(Seed(root, "envelope", "three.env").c_str());

  cv::IniFile ini;
  ini.Set("Corvane", "Language", "2");
  ini.Set("Corvane", "Workspace0", "/scenes/a.cvn");
  ok &= ini.Save(Seed(root, "ini", "corvane.ini"));

  CCVMeshDispatcherDoc doc;
  doc.workers.emplace_back().machine = "render1";
  ok &= doc.WriteWorkers(Seed(root, "workers", "workers.cnf"));

  SF_Init();
  ok &= Open(Seed(root, "sf2", "surface.blk").c_str(), "wb") != nullptr;
  SF_Save();
  ok &= Close() == 0;

  ok &= WriteBytes(Seed(root, "bmp", "two.bmp"), BitmapFile());
  ok &= WriteBytes(Seed(root, "wave", "eight.wav"), WaveFile());
  ok &= WriteBytes(Seed(root, "surface", "water.srf"), SurfaceFile());
  ok &= WriteBytes(Seed(root, "anim", "three.anim"), "anim value;\nkeys {\n0 1.0 linear;\n10 2.5 linear;\n20 0.5;\n}\n");

  SDOBJ sd;
  ok &= sd.Open(Seed(root, "sd", "empty.sd").c_str(), "wb");
  if (sd.file) {
    sd.SaveHeader(nullptr, 0);
    sd.SaveFrameData(0, nullptr, 0);
    sd.WriteMaxFrame(0);
    sd.Close();
  }

  ok &= WriteScene(Seed(root, "scene", "springs.cvn"));
  ok &= WriteBytes(Seed(root, "obj", "triangle.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  const std::string box = Seed(root, "obj", "box.obj");
  ok &= WriteBytes(box,
                   "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
                   "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\n"
                   "f 2 3 7\nf 2 7 6\nf 3 4 8\nf 3 8 7\nf 4 1 5\nf 4 5 8\n");
  ok &= WriteRestingScene(Seed(root, "scene", "resting.cvn"), fs::absolute(box).string());
  ok &= WriteDamagedSeeds(root);

  if (!ok) std::fprintf(stderr, "make_seeds: a seed could not be written\n");
  return ok ? 0 : 1;
}
