// Writes a first input for each fuzz target through the program's own
// writers, so that the fuzzers start from well-formed files of today's
// formats: make_seeds <folder> fills <folder>/<target>/.

#include <cstdio>
#include <filesystem>
#include <string>

#include "chunkfile/chunkfile.h"
#include "dispatcher/document.h"
#include "fluid/fluido.h"
#include "fluid/material.h"
#include "fluid/particle_files.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"
#include "platform/ini_file.h"
#include "quiet_host.h"
#include "scene/envelope.h"
#include "sf2/sf2.h"

namespace fs = std::filesystem;

namespace {

std::string Seed(const fs::path& root, const char* target, const char* name) {
  fs::create_directories(root / target);
  return (root / target / name).string();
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

  if (!ok) std::fprintf(stderr, "make_seeds: a seed could not be written\n");
  return ok ? 0 : 1;
}
