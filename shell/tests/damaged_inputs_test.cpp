// Every reader of the program's files takes a damaged file in bounded time
// and memory: a file grown by a sparse hole (a gigabyte, 64 GB), by megabytes
// of line ends, or with a size field claiming more than the file holds is
// read as far as its format reaches or refused at once, naming the file
// where the reader reports it. Each read runs in a child process under a
// limit of processor time and of memory (the memory limit is left out under
// the address sanitizer, which reserves terabytes of address space): a reader
// that reads a damaged file through, or holds it, is killed and fails here.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fluid/fluido.h"
#include "fluid/material.h"
#include "fluid/particle_files.h"
#include "imaging/rgb_image.h"
#include "imaging/targa.h"
#include "imaging/texture_image.h"
#include "meshing/malla.h"
#include "meshing/mesh_frame_file.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "platform/ini_file.h"
#include "scene/envelope.h"
#include "scene/soundwave.h"
#include "scene/timeline.h"
#include "scene/workspace.h"
#include "shell/console.h"
#include "shell/export_central.h"
#include "shell/preferences.h"
#include "shell_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
#define CV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CV_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

namespace fs = std::filesystem;

std::string U16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string U32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string U32BE(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string F32BE(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return U32BE(b);
}

fs::path ObjectsData(const char* name) { return fs::path(CV_OBJECTS_DATA) / name; }

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A 64 by 48 picture in 24 bits, every pixel a colour of its own place.
std::string Bmp(int32_t height = 48) {
  const int w = 64, h = 48, stride = w * 3;
  std::string pixels;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels += {char(x * 4), char(y * 5), char(x ^ y)};
  const uint32_t offset = 14 + 40;
  std::string b = "BM" + U32(offset + stride * h) + U16(0) + U16(0) + U32(offset);
  b += U32(40) + U32(w) + U32(uint32_t(height)) + U16(1) + U16(24) + U32(0) + U32(stride * h) + U32(2835) +
       U32(2835) + U32(0) + U32(0);
  return b + pixels;
}

// An LWOB triangle; `points_size` is what its PNTS chunk claims.
std::string Lwo(uint32_t points_size = 36) {
  std::string points = "PNTS" + U32BE(points_size);
  for (float c : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}) points += F32BE(c);
  std::string polygons = "POLS" + U32BE(10) + std::string{0, 3, 0, 0, 0, 1, 0, 2, 0, 1};
  const std::string body = "LWOB" + points + polygons;
  return "FORM" + U32BE(uint32_t(body.size())) + body;
}

std::string Wave(uint32_t data_size = 800) {
  std::string data(800, char(200));
  const std::string fmt = U16(1) + U16(1) + U32(8000) + U32(8000) + U16(1) + U16(8);
  const std::string riff = "WAVE" + std::string("fmt ") + U32(16) + fmt + "data" + U32(data_size) + data;
  return "RIFF" + U32(uint32_t(riff.size())) + riff;
}

// A Lightwave surface "Skin" of one colour.
std::string Srf() {
  const std::string colour = "COLR" + std::string{0, 4, char(200), char(100), 50, 0};
  return "SURF" + U32BE(uint32_t(6 + colour.size())) + std::string("Skin\0\0", 6) + colour;
}

// What a reader made of a file: refused, or a summary of what it read.
struct Read {
  bool accepted = false;
  std::string summary;
};

// What a reader does with bytes after a file's own.
enum class Tail {
  kUnread,   // its format (or its last record) says where its data ends: the rest is never read
  kRefused,  // they are damage: the file is refused
  kText,     // read as text: line ends are read, a hole's zeros refused
};

// A damage of one reader's own, whether the file is still read (as made),
// and whether a refusal names the file (the Lightwave reader's messages for
// a damaged chunk do not).
struct Own {
  const char* what;
  std::function<void(const fs::path&)> apply;
  bool reads;
  bool names_file = true;
  // What the refusal says of why (unchecked when null).
  const char* why = nullptr;
};

struct Reader {
  const char* name;
  const char* file;
  std::function<void(const fs::path&)> make;
  std::function<Read(const fs::path&)> read;
  Tail tail;
  std::vector<Own> own;
  // The reader's refusal of a tail names the file.
  bool names_file;
  // What its refusal of a tail says of why (unchecked when null).
  const char* why = nullptr;
};

std::string Sum(const unsigned char* data, std::size_t n) {
  uint64_t h = 1469598103934665603ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return std::to_string(h);
}

// A picture read: its size and what its pixels sum to.
Read Picture(bool accepted, int w, int h, const unsigned char* pixels, int components) {
  if (!accepted) return {};
  return {true, std::to_string(w) + "x" + std::to_string(h) + " " + Sum(pixels, std::size_t(w) * h * components)};
}

// A JPEG or BMP picture read by `load`.
Read Rgb(bool (*load)(const char*, int*, int*, unsigned char**), const fs::path& p) {
  int w = 0, h = 0;
  unsigned char* pixels = nullptr;
  const Read r = Picture(load(p.c_str(), &w, &h, &pixels), w, h, pixels, 3);
  std::free(pixels);
  return r;
}

// A curve read into a new one of 30 frames: its value at frame `at`.
Read Curve(const fs::path& p, float at) {
  Envelope e(30, 0.0f, 0, 0, 30);
  const bool accepted = e.ReadFile(p.c_str());
  return {accepted, accepted ? std::to_string(e.Evaluate(at)) : ""};
}

// An object read: its vertices and faces.
Read Object(bool accepted, const Body& b) {
  return {accepted, accepted ? std::to_string(b.nv) + " " + std::to_string(b.nf) : ""};
}

const std::vector<Reader>& Readers() {
  static const std::vector<Reader> readers = {
      {"BMP image", "picture.bmp", [](const fs::path& p) { Write(p, Bmp()); },
       [](const fs::path& p) { return Rgb(LoadBMP, p); },
       Tail::kUnread, {{"rows claimed past the file", [](const fs::path& p) { Write(p, Bmp(0x7FFFFFFF)); }, false}}, true},
      {"Targa image", "picture.tga",
       [](const fs::path& p) {
         TargaFile* t = CreateTarga(p.c_str(), 3, 2, 3);
         const unsigned char r[3] = {1, 2, 3}, g[3] = {4, 5, 6}, b[3] = {7, 8, 9};
         WriteTargaRow(t, r, g, b);
         WriteTargaRow(t, g, b, r);
         CloseTarga(t);
       },
       [](const fs::path& p) {
         int w = 0, h = 0, c = 0;
         const std::unique_ptr<unsigned char[]> pixels = LoadTextureTGA(p.c_str(), &w, &h, &c);
         return Picture(pixels != nullptr, w, h, pixels.get(), c);
       },
       Tail::kUnread, {}, false},
      {"JPEG image", "picture.jpg",
       [](const fs::path& p) {
         unsigned char pixels[4 * 4 * 3];
         for (unsigned i = 0; i < sizeof pixels; ++i) pixels[i] = static_cast<unsigned char>(i * 5);
         SaveJPEG(p.c_str(), 90, 4, 4, pixels);
       },
       [](const fs::path& p) { return Rgb(LoadJPEG, p); },
       Tail::kUnread, {}, false},
      {"Lightwave object", "triangle.lwo", [](const fs::path& p) { Write(p, Lwo()); },
       [](const fs::path& p) {
         Body b;
         return Object(b.LoadLWO(p.c_str(), ""), b);
       },
       Tail::kRefused, {{"points claimed past the file", [](const fs::path& p) { Write(p, Lwo(0xFFFFFFF0u)); }, false, false}},
       true, "bytes follow the end of its form"},
      {"OBJ object", "triangle.obj", [](const fs::path& p) { Write(p, "v 0 0 0\nv 1 0 0\nv 0 0 1\nf 1 2 3\n"); },
       [](const fs::path& p) {
         Body b;
         return Object(b.LoadOBJ(p.c_str(), ""), b);
       },
       Tail::kText, {}, false},
      {"ASC object", "cube.asc", [](const fs::path& p) { fs::copy_file(ObjectsData("cube.asc"), p); },
       [](const fs::path& p) {
         Body b;
         return Object(b.LoadASC(p.c_str(), ""), b);
       },
       Tail::kUnread, {}, false},
      {"DXF object", "cube.dxf", [](const fs::path& p) { fs::copy_file(ObjectsData("cube.dxf"), p); },
       [](const fs::path& p) {
         Body b;
         return Object(b.LoadDXF(p.c_str(), ""), b);
       },
       Tail::kUnread, {}, false},
      {"3ds Max ASCII export", "two.ase", [](const fs::path& p) { fs::copy_file(ObjectsData("two.ase"), p); },
       [](const fs::path& p) {
         const Body* b = LoadASE(p.c_str(), nullptr);
         return b ? Object(true, *b) : Read{};
       },
       Tail::kUnread, {}, false},
      {"fluid material", "water.mat",
       [](const fs::path& p) {
         Fluido f(nullptr);
         f.density = 998.0f;
         std::snprintf(f.material_description, sizeof f.material_description, "fresh");
         cv::SaveMaterial(f, p.c_str());
       },
       [](const fs::path& p) {
         Fluido f(nullptr);
         Read r;
         r.accepted = cv::LoadMaterial(f, p.c_str(), "water");
         if (r.accepted) r.summary = std::to_string(f.density);
         return r;
       },
       Tail::kText, {}, true},
      {"envelope file", "curve.env",
       [](const fs::path& p) {
         Envelope e(30, 2.5f, 0, 0, 30);
         e.WriteFile(p.c_str());
       },
       [](const fs::path& p) { return Curve(p, 10.0f); },
       Tail::kUnread, {}, false},
      {"key file", "curve.anim", [](const fs::path& p) { Write(p, "anim v {\nkeys {\n0 1.5\n12 3\n}\n}\n"); },
       [](const fs::path& p) { return Curve(p, 12.0f); },
       // The key block ends the reading.
       Tail::kUnread,
       {{"a hole inside its key block",
         [](const fs::path& p) {
           Write(p, "anim v {\nkeys {\n0 1.5\n");
           fs::resize_file(p, fs::file_size(p) + (uintmax_t{1} << 30));
         },
         false, true, "bytes no text holds"},
        // More key lines than its reader would hold in memory.
        {"a tail of key lines with no closing brace",
         [](const fs::path& p) {
           std::ofstream out(p, std::ios::binary);
           out << "anim v {\nkeys {\n0 1.5\n";
           const std::string lines = [] {
             std::string l;
             for (int k = 0; k < 4096; ++k) l += "1 2\n";
             return l;
           }();
           for (int k = 0; k < (9 << 20) / 4096; ++k) out << lines;
         },
         false, true, "key block holds more than"}},
       true},
      {"WAVE sound", "sound.wav", [](const fs::path& p) { Write(p, Wave()); },
       [](const fs::path& p) {
         SoundWave s;
         Read r;
         r.accepted = s.LoadWave(p.c_str());
         if (r.accepted) r.summary = std::to_string(s.FrameCount(25));
         return r;
       },
       // A data chunk claiming more than the file holds is read as far as it goes.
       Tail::kUnread, {{"samples claimed past the file", [](const fs::path& p) { Write(p, Wave(0xFFFFFFF0u)); }, true}},
       false},
      {"particle file", "Water00000.bin",
       [](const fs::path& p) {
         Fluido f(nullptr);
         f.h = 0.1f;
         f.CreaParticula(Vector(1, 2, 3), Vector(0.5f, 0, 0));
         cv::SaveBinOrval(f, p.c_str());
       },
       [](const fs::path& p) {
         Fluido f(nullptr);
         Read r;
         r.accepted = cv::LoadBinOrval(f, p.c_str());
         if (r.accepted) r.summary = std::to_string(f.count);
         return r;
       },
       Tail::kRefused, {}, true},
      // The frame's mesh the views show, from the project's meshes folder.
      {"binary mesh", "meshes/m00000.bin",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         Malla m;
         const float colour[3] = {0, 0, 0};
         m.AddVertex(Vector(1, 2, 3), colour);
         m.AddVertex(Vector(4, 5, 6), colour);
         m.AddVertex(Vector(7, 8, 9), colour);
         m.AddFace(0, 1, 2);
         m.SaveBin(p.c_str());
       },
       [](const fs::path& p) {
         std::snprintf(scene_dir, sizeof scene_dir, "%s", p.parent_path().parent_path().c_str());
         frame = 0;
         Malla m;
         std::snprintf(m.file_prefix, sizeof m.file_prefix, "m");
         const bool accepted = ShowMeshFrameFile(m);
         return Read{accepted, accepted ? std::to_string(m.nv) + " " + std::to_string(m.nf) : ""};
       },
       Tail::kUnread, {}, false},
      // The Lightwave surface a mesh copies into its object files, attached
      // as the export window attaches it.
      {"surface file", "skin.srf",
       [](const fs::path& p) { Write(p, Srf()); },
       [](const fs::path& p) {
         Malla m;
         const bool accepted = cv::AttachSurfaceFile({&m}, p.c_str());
         return Read{accepted, accepted ? m.surface_name : ""};
       },
       // A few hundred bytes: anything far past is no surface file.
       Tail::kRefused, {}, true},
      // Run line by line: read when it ran to its end.
      {"console script", "script.txt", [](const fs::path& p) { Write(p, "help clean\nhelp load\n"); },
       [](const fs::path& p) {
         std::string ran;
         bool stopped = false;
         {
           shelltest::LogSpy script;
           RunConsoleScript(p.c_str());
           for (const std::string& line : script.logs) {
             std::printf("log: %s\n", line.c_str());
             stopped = stopped || line.find("Script stopped") != std::string::npos;
             ran += line;
           }
         }
         return Read{!stopped, ran};
       },
       Tail::kText, {}, true},
      {"scene", "scene.cvn", [](const fs::path& p) { SaveWorkspace(p.c_str()); },
       [](const fs::path& p) { return Read{LoadWorkspace(p.c_str()), ""}; }, Tail::kRefused, {}, false},
      // Read at start-up from the user's settings folder.
      {"settings", "config/Brevant/Corvane 2/corvane.ini",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         Write(p, "[corvane]\nDecimal=5\n");
       },
       [](const fs::path& p) {
         ::setenv("XDG_CONFIG_HOME", p.parent_path().parent_path().parent_path().c_str(), 1);
         SetPreferenceDefaults();
         ReadPreferences();
         // Read: 5 decimals; refused: the record's defaults.
         return Read{prefs.decimals == 5, ""};
       },
       // A few kilobytes: anything far past is no settings file.
       Tail::kRefused, {}, true, "far larger than a settings file"},
  };
  return readers;
}

struct Damage {
  const char* what;
  void (*apply)(const fs::path&);
  bool line_ends;  // a tail a text reader reads as text
};

const Damage kDamages[] = {
    {"a sparse hole of a gigabyte after it", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) + (uintmax_t{1} << 30)); },
     false},
    {"a sparse hole of 64 GB after it", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) + (uintmax_t{64} << 30)); },
     false},
    {"15 MiB of line ends after it",
     [](const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::app) << std::string(15 << 20, '\n'); }, true},
};

// Runs `read` in a child process bounded in processor time (and memory):
// the child's last line on its output is the summary of what it read, or
// "refused"; the parent gets the child's whole output, or the reason it
// ended.
struct Outcome {
  bool finished = false;
  std::string how;  // how a child that did not finish ended
  std::string output;
};

Outcome Bounded(const std::function<Read()>& read) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {false, "no pipe", ""};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], 1);
    ::dup2(pipe_ends[1], 2);
    ::close(pipe_ends[0]);
    rlimit cpu{20, 20};
    ::setrlimit(RLIMIT_CPU, &cpu);
#ifndef CV_ADDRESS_SANITIZER
    // What the child holds already, and 256 MiB more.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    rlimit memory{};
    memory.rlim_cur = memory.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    ::alarm(240);  // a reader waiting on something, not computing
    shelltest::LogSpy host;
    Read r;
    try {
      r = read();
    } catch (const std::exception& e) {
      std::printf("\nthrew %s\n", e.what());
      std::fflush(nullptr);
      ::_exit(3);
    }
    for (const std::string& line : host.logs) std::printf("log: %s\n", line.c_str());
    for (const shelltest::LogSpy::Box& box : host.boxes) std::printf("box: %s\n", box.text.c_str());
    std::printf("\n%s\n", r.accepted ? ("read " + r.summary).c_str() : "refused");
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  Outcome o;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) o.output.append(buffer, std::size_t(n));
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  o.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status)) o.how = std::string("killed by ") + strsignal(WTERMSIG(status));
  else if (!o.finished) o.how = "exit " + std::to_string(WEXITSTATUS(status));
  return o;
}

std::string LastLine(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

TEST(DamagedInputs, EveryReaderTakesTailsHolesAndImpossibleSizesInBoundedTimeAndMemory) {
  shelltest::TempFolder dir("cv_damaged_");
  SetPlatform(1);
  scale_scene = 1.0f;
  for (const Reader& reader : Readers()) {
    SCOPED_TRACE(reader.name);
    const fs::path path = dir.path() / reader.name / reader.file;
    fs::create_directories(path.parent_path());
    reader.make(path);
    const Outcome good = Bounded([&] { return reader.read(path); });
    ASSERT_TRUE(good.finished) << good.how << "\n" << good.output;
    const std::string as_made = LastLine(good.output);
    ASSERT_EQ(as_made.rfind("read", 0), 0u) << good.output;

    struct Case {
      std::string what;
      std::function<void(const fs::path&)> damage;
      bool reads;  // read as the file as made; else refused
      bool names_file;
      const char* why;
    };
    std::vector<Case> cases;
    for (const Damage& d : kDamages)
      cases.push_back({d.what, d.apply, reader.tail == Tail::kUnread || (reader.tail == Tail::kText && d.line_ends),
                       reader.names_file, reader.why});
    for (const Own& own : reader.own) cases.push_back({own.what, own.apply, own.reads, own.names_file, own.why});
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      fs::remove(path);
      reader.make(path);
      c.damage(path);
      const Outcome o = Bounded([&] { return reader.read(path); });
      EXPECT_TRUE(o.finished) << o.how << "\n" << o.output;
      if (!o.finished) continue;
      const std::string got = LastLine(o.output);
      if (c.reads) {
        EXPECT_EQ(got, as_made) << o.output;
      } else {
        EXPECT_EQ(got, "refused") << o.output;
        if (c.names_file) EXPECT_NE(o.output.find(path.string()), std::string::npos) << o.output;
        if (c.why) EXPECT_NE(o.output.find(c.why), std::string::npos) << o.output;
      }
    }
    fs::remove(path);
  }
}

// The file attached is still searched for the shader word that clashes
// with the program's own, once the surface reader has taken it.
TEST(DamagedInputs, AnAttachedSurfaceHoldingTheShaderWordIsWarnedOf) {
  shelltest::TempFolder dir("cv_surface_");
  const fs::path path = dir.path() / "skin.srf";
  Write(path, Srf() + "Corvane_shader");
  shelltest::LogSpy log;
  Malla m;
  ASSERT_TRUE(cv::AttachSurfaceFile({&m}, path.c_str()));
  EXPECT_STREQ(m.surface_name, "Skin");
  ASSERT_FALSE(log.logs.empty());
  EXPECT_NE(log.logs.back().find("Corvane_shader found"), std::string::npos) << log.logs.back();
}

}  // namespace
