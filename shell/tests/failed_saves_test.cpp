// Every writer of the program's files replaces its file only with a complete
// one: a save that fails part-way (here the disk "fills" after one byte)
// reports the failure and leaves the file saved before exactly as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fluid/fluido.h"
#include "fluid/material.h"
#include "fluid/particle_files.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"
#include "meshing/malla.h"
#include "platform/ini_file.h"
#include "platform/tests/file_size_limit.h"
#include "scene/envelope.h"
#include "shell_test_util.h"

namespace {

using shelltest::Slurp;

// One row of the table the test walks: `name` labels a failure in the trace, and `save` is called
// with variant 0 for the file to keep, then with 1 for the save that fails and the one that
// replaces it.
struct Writer {
  const char* name;
  // Writes the file; `variant` changes the contents between two saves.
  std::function<bool(const std::string& path, int variant)> save;
};

bool SaveParticles(const std::string& path, int variant, bool ascii) {
  Fluido f(nullptr);
  f.h = 0.1f;
  // Variant 0 makes one particle at x = 1; variant 1 adds a second at x = 2, so the two saves
  // differ in count as well as in data.
  for (int k = 0; k <= variant; ++k) f.CreaParticula(Vector(1.0f + k, 2.0f, 3.0f), Vector(0.5f, -0.5f, 0.0f));
  return ascii ? cv::SaveAscii(f, path.c_str()) : cv::SaveBinOrval(f, path.c_str());
}

bool SaveMesh(const std::string& path, int variant, bool obj) {
  Malla m;
  const float c[3] = {0, 0, 0};
  m.AddVertex(Vector(1, 2, 3 + variant), c);
  m.AddVertex(Vector(4, 5, 6), c);
  m.AddVertex(Vector(7, 8, 9), c);
  m.AddFace(0, 1, 2);
  return obj ? m.SaveOBJ(path.c_str()) : m.SaveBin(path.c_str());
}

// The row writes return nothing that is checked here, so a full disk has to show up either as a
// null from CreateTarga or as false from CloseTarga.
bool SaveTarga(const std::string& path, int variant) {
  TargaFile* t = CreateTarga(path.c_str(), 3, 2, 3);
  if (!t) return false;
  const unsigned char r[3] = {1, 2, static_cast<unsigned char>(variant)}, g[3] = {4, 5, 6}, b[3] = {7, 8, 9};
  WriteTargaRow(t, r, g, b);
  WriteTargaRow(t, g, b, r);
  return CloseTarga(t);
}

const Writer kWriters[] = {
    {"particle binary", [](const std::string& p, int v) { return SaveParticles(p, v, false); }},
    {"particle ASCII", [](const std::string& p, int v) { return SaveParticles(p, v, true); }},
    {"material",
     [](const std::string& p, int v) {
       Fluido f(nullptr);
       f.density = 1000.0f + v;
       return cv::SaveMaterial(f, p.c_str());
     }},
    {"mesh binary", [](const std::string& p, int v) { return SaveMesh(p, v, false); }},
    {"mesh OBJ", [](const std::string& p, int v) { return SaveMesh(p, v, true); }},
    {"Targa", SaveTarga},
    {"JPEG",
     [](const std::string& p, int v) {
       unsigned char pixels[4 * 3] = {};
       // JPEG is lossy, so the first byte jumps from 0 to 200: a change of 1 could be rounded away
       // and leave both files alike.
       pixels[0] = static_cast<unsigned char>(200 * v);
       return SaveJPEG(p.c_str(), 90, 2, 2, pixels);
     }},
    {"envelope",
     [](const std::string& p, int v) {
       Envelope e(30, 1.0f + v, 0, 0, 30);
       return e.WriteFile(p.c_str());
     }},
    {"ini",
     [](const std::string& p, int v) {
       cv::IniFile ini;
       ini.Set("corvane", "Language", std::to_string(v));
       return ini.Save(p);
     }},
};

TEST(FailedSaves, EveryWriterKeepsThePreviousFile) {
  shelltest::LogSpy host;
  shelltest::TempFolder dir("cv_saves_");
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string path = (dir.path() / "file.out").string();
    ASSERT_TRUE(w.save(path, 0));
    const std::string before = Slurp(path);
    // The old file must be longer than the one-byte limit, or the limited save below could fit and
    // succeed.
    ASSERT_GT(before.size(), 1u);
    {
      // The limit lasts only for this block, since the last save of the round has to succeed.
      cv_test::FileSizeLimit full(1);
      EXPECT_FALSE(w.save(path, 1));
    }
    EXPECT_EQ(Slurp(path), before);
    EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    ASSERT_TRUE(w.save(path, 1));  // and a save that succeeds replaces it
    // This also shows that the variants give different bytes; without that, the equality check
    // above would pass even if the failed save had replaced the file.
    EXPECT_NE(Slurp(path), before);
    // The writers share one path, so each must start without the file of the one before.
    std::filesystem::remove(path);
  }
}

}  // namespace
