// The mesh sequence files: the binary mesh file, Wavefront OBJ, Lightwave
// LWOB and LWO2, and the Lightwave surface chunk a mesh may take from a
// surface file.

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "chunkfile/chunkfile.h"
#include "chunkfile/file_reader.h"
#include "chunkfile/le_io.h"
#include "fluid/frame_files.h"
#include "fluid/parallel_runs.h"
#include "fluid/particle_files.h"
#include "fluid/sim_globals.h"
#include "meshing/malla.h"
#include "meshing/mesh_file_names.h"
#include "meshing/mesh_frame_file.h"
#include "objects/body.h"
#include "objects/platform.h"
#include "scene/simulation_options.h"
#include "scene/workspace.h"
#include "host/host.h"
#include "host/job_fault.h"
#include "platform/safe_files.h"

namespace {

// BinBytes places the sections in this order: magic, version, vertex tag and vertices, faces, then
// the optional texture and velocity blocks, then the end tag. ParseBinMesh checks the magic, the
// version and the vertex tag, and stops after the faces.
constexpr uint32_t kBinMagic = 0xDADADADAu;
constexpr int32_t kBinVersion = 3;
constexpr uint32_t kVertexTag = 0xCCCCCCCCu;
constexpr uint32_t kTextureTag = 0xCCCCCC00u;
constexpr uint32_t kVelocityTag = 0xCCCCCC11u;
constexpr uint32_t kEndTag = 0xDEDEDEDEu;

void Box(const char* text) { CVMessageBox(text, "Corvane", kIconError); }

void PutTag(cv::ByteWriter& w, const char* tag) { w.PutBytes(tag, 4); }

// A name, its zero and, for an even length, one pad zero.
uint32_t PaddedLength(const char* s) {
  // "Skin" needs 4 + 1 = 5 bytes and is padded to 6; "Mesh1" needs 6 and gets no pad.
  const uint32_t n = static_cast<uint32_t>(std::strlen(s)) + 1;
  return n + (n & 1u);
}

void PutPaddedName(cv::ByteWriter& w, const char* s) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(s));
  w.PutBytes(s, n);
  for (uint32_t i = n; i < PaddedLength(s); ++i) w.PutU8(0);
}

// Lightwave variable-length index.
uint32_t VxSize(int32_t i) { return static_cast<uint32_t>(i) < 0xFF00u ? 2u : 4u; }

void PutVx(cv::ByteWriter& w, int32_t i) {
  // The two-byte form ends at 0xFEFF, so a first byte of 0xFF tells a reader that four bytes
  // follow. Index 70000 (0x11170) is written as FF 01 11 70. Sizes summed with VxSize match
  // because both use the same test.
  if (VxSize(i) == 2) w.PutU16BE(static_cast<uint16_t>(i));
  else w.PutU32BE(0xFF000000u + static_cast<uint32_t>(i));
}

// Components AX, AY, AZ of v, divided by s.
template <class Writer>
void PutPermuted(Writer& w, const Vector& v, float s) {
  w.PutF32(v[AX] / s);
  w.PutF32(v[AY] / s);
  w.PutF32(v[AZ] / s);
}

bool WriteWhole(const char* path, const std::vector<uint8_t>& bytes) {
  if (!cv::WriteWholeFile(path, bytes.data(), bytes.size())) {
    // While frame writing is active no box is raised; the false return still travels up through
    // the Save method, and SaveFrame turns it into a reported write failure.
    if (!cv::FrameWriting::Active()) Box("Error writing file");
    return false;
  }
  return true;
}

// Patches the FORM size (bytes after the size field) and writes the file.
bool WriteForm(const char* path, std::vector<uint8_t> bytes) {
  // The 8 bytes left out are the FORM tag and the size field itself. The placeholder word at
  // offsets 4 to 7 is overwritten, high byte first: a 300-byte file stores 292 as 00 00 01 24.
  const uint32_t size = static_cast<uint32_t>(bytes.size() - 8);
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
  if (!WriteWhole(path, bytes)) return false;
  CVMessage("\r\nSave: %s", path);
  return true;
}

// A plain function with the signature the Body's Lightwave writer calls back; SaveLWO passes the
// mesh itself as the context.
long WriteSurfaceOf(void* context, std::FILE* file) { return static_cast<Malla*>(context)->WriteSurface(file); }

// When this holds, the Save methods hand the work to the linked Body, and their casts of link to
// Body rest on this test.
bool ParentIsObject(const Malla& m) { return m.link && m.link->type == NT_OBJECT; }

}  // namespace

namespace {

// The current frame's files of the mesh's switched-on outputs, each with
// its writer.
struct FrameFile {
  // Kept as a member pointer so that SaveFrame can both call it and compare it with SaveBin to
  // pick out the output it may queue.
  bool (Malla::*writer)(const char*);
  std::string path;
};
std::vector<FrameFile> FrameFiles(const Malla& m) {
  const std::string prefix = cv::SafeFileComponent(m.file_prefix);
  // Widened before the sum, so frame plus offset is added in 64 bits.
  const int64_t n = int64_t(frame) + m.frame_offset;
  auto path = [&](cv::MeshFileKind kind) {
    // ShowMeshFrameFile builds the binary file's path by the same steps; a change to the folder or
    // the name here has to be made there too, or the saved mesh is not found.
    std::string folder = scene_dir;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder + "meshes/" + cv::MeshFileName(prefix, kind, n);
  };
  using cv::MeshFileKind;
  std::vector<FrameFile> files;
  if (m.outputs[OUT_LWOB]) files.push_back({&Malla::SaveLWO, path(MeshFileKind::Lightwave)});
  if (m.outputs[OUT_LWO2]) files.push_back({&Malla::SaveLWO2, path(MeshFileKind::Lightwave)});
  if (m.outputs[OUT_BIN]) files.push_back({&Malla::SaveBin, path(MeshFileKind::Binary)});
  if (m.outputs[OUT_OBJ]) files.push_back({&Malla::SaveOBJ, path(MeshFileKind::Obj)});
  return files;
}

}  // namespace

void Malla::SaveFrame(bool queued) {
  if (!enabled) return;
  for (const FrameFile& f : FrameFiles(*this)) {
    // Only a binary file built from the mesh's own arrays can be queued, because BinBytes returns
    // it as memory. A linked Body writes straight to a path, so its file goes the direct way
    // below.
    if (queued && f.writer == &Malla::SaveBin && !ParentIsObject(*this)) {
      cv::FrameFile file;
      file.kind = cv::FrameFile::Kind::Mesh;
      file.path = f.path;
      file.frame = frame;
      // The bytes are complete before the file is queued, so later changes to the mesh buffers do
      // not reach it. The spare buffer is passed in for its capacity.
      file.bytes = BinBytes(cv::SpareFrameBuffer(cv::FrameFile::Kind::Mesh));
      cv::QueueFrameFile(std::move(file));
      continue;
    }
    // The files queued before it are in place, and their failures told,
    // first: the run's failure names the first file of the frame that failed.
    if (queued) cv::ReportFrameFiles(true);
    // A file that could not be written was reported by its writer; the job it
    // belonged to is not done whole.
    if (!(this->*f.writer)(f.path.c_str())) cv::ReportFrameWriteFailure(frame, f.path.c_str());
  }
}

bool Malla::FrameWritten() const {
  // A file of this run may still be on its way to the disk.
  cv::WaitForFrameFiles();
  // With an error code given, a path that cannot be queried counts as not there instead of
  // throwing. One existing file among the outputs is enough for true.
  std::error_code error;
  for (const FrameFile& f : FrameFiles(*this))
    if (std::filesystem::is_regular_file(f.path, error)) return true;
  return false;
}

namespace {

// The geometry of a binary mesh file: positions in scene units (the file's
// axes and scale undone) and triangles in the mesh's own corner order.
struct ReadMesh {
  std::vector<Vector> vertices;
  std::vector<MeshTriangle> faces;
};

// Returns false at the first field that does not fit, and may then leave out partly filled, so the
// caller must not use it after a failure.
bool ParseBinMesh(std::FILE* f, ReadMesh& out) {
  cv::FileReader file(f);
  std::vector<uint8_t> block;
  // The next `count` records of 12 bytes, in `block`.
  auto records = [&](int32_t count) {
    // Dividing what remains, rather than multiplying the count, avoids overflow: with 100 bytes
    // left, 100 / 12 = 8 records fit and a count of 9 is refused before the resize. The negative
    // test comes first because the cast would turn such a count into a huge one.
    if (count < 0 || static_cast<uint64_t>(count) > file.remaining() / 12) return false;
    block.resize(static_cast<size_t>(count) * 12);
    return file.GetBytes(block.data(), block.size());
  };
  uint32_t magic = 0, tag = 0;
  int32_t version = 0, v_count = 0, f_count = 0;
  if (!file.GetU32(magic) || magic != kBinMagic || !file.GetI32(version) || version != kBinVersion ||
      !file.GetU32(tag) || tag != kVertexTag || !file.GetI32(v_count) || !records(v_count))
    return false;
  const float s = scale_scene;
  out.vertices.resize(static_cast<size_t>(v_count));
  cv::ByteReader r(block);
  for (Vector& v : out.vertices) {
    float c[3] = {0.0f, 0.0f, 0.0f};
    r.GetF32(c[0]), r.GetF32(c[1]), r.GetF32(c[2]);
    // Undoes PutPermuted, which divided the same components by the scene scale.
    v[AX] = c[0] * s;
    v[AY] = c[1] * s;
    v[AZ] = c[2] * s;
  }
  // The vertices have all been taken out of block by now, since this call refills it with the
  // faces.
  if (!file.GetI32(f_count) || !records(f_count)) return false;
  out.faces.resize(static_cast<size_t>(f_count));
  cv::ByteReader rf(block);
  for (MeshTriangle& t : out.faces) {
    // The starting values are out of range, so a corner left unread fails the check below.
    int32_t c[3] = {-1, -1, -1};
    rf.GetI32(c[0]), rf.GetI32(c[1]), rf.GetI32(c[2]);
    // One corner outside the vertex table refuses the whole file, so faces handed to the mesh
    // index only vertices it has.
    for (int32_t k : c)
      if (k < 0 || k >= v_count) return false;
    // BinBytes writes corners 1, 0, 2. Face (4, 7, 9) lies in the file as 7, 4, 9, and this swap
    // restores 4, 7, 9.
    t.v[1] = c[0];
    t.v[0] = c[1];
    t.v[2] = c[2];
  }
  return r.ok() && rf.ok();
}

// Reads what the counts name, each block whole, straight from the file:
// bytes after the faces (a file grown by a sparse hole, any tail) are not
// read, and a count beyond the file is refused before anything is held.
bool ReadBinMesh(const std::string& path, ReadMesh& out) {
  // A file of this run may still be on its way to the disk.
  cv::WaitForFrameFiles();
  std::FILE* f = cv::OpenForReading(path.c_str(), "rb");
  if (!f) return false;
  // Stays false when an allocation throws, and control still reaches the fclose.
  bool read = false;
  try {
    read = ParseBinMesh(f, out);
  } catch (const std::bad_alloc&) {
    // Counts a sparse file holds but no memory does.
  }
  std::fclose(f);
  return read;
}

}  // namespace

// Reads the current frame's binary file into a local mesh first and touches the display arrays
// only once the whole file has parsed. A false return means the display buffers were freed, so no
// mesh of another frame stays on show.
bool ShowMeshFrameFile(Malla& m) {
  const std::string prefix = cv::SafeFileComponent(m.file_prefix);
  std::string path = scene_dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += "meshes/" + cv::MeshFileName(prefix, cv::MeshFileKind::Binary, int64_t(frame) + m.frame_offset);
  ReadMesh mesh;
  // The tests run left to right, so the file is not opened without a scene folder, for a mesh
  // switched off, or for one linked to an object.
  if (!scene_dir[0] || !m.enabled || ParentIsObject(m) || !ReadBinMesh(path, mesh)) {
    m.FreeDisplayBuffers();
    return false;
  }
  m.AllocBuffers();
  const auto n = static_cast<int32_t>(mesh.vertices.size());
  // An empty mesh still asks for room for one vertex and one face; nv and nf below keep the true
  // count of zero.
  m.SizeWorkVertices(std::max(n, 1));
  m.SizeWorkFaces(std::max(static_cast<int32_t>(mesh.faces.size()), 1));
  std::copy(mesh.vertices.begin(), mesh.vertices.end(), m.vertices);
  // The binary file holds no colours, so the vertices are shown white.
  std::fill(m.vertex_colours, m.vertex_colours + n, Vector(1.0f, 1.0f, 1.0f));
  std::copy(mesh.faces.begin(), mesh.faces.end(), m.faces);
  m.nv = n;
  m.nf = static_cast<int32_t>(mesh.faces.size());
  // The box starts as the first vertex, which is why the loop begins at 1; an empty mesh gets a
  // default Vector for both corners.
  m.bbox_min = m.bbox_max = n > 0 ? m.vertices[0] : Vector();
  for (int32_t i = 1; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      m.bbox_min[k] = std::min(m.bbox_min[k], m.vertices[i][k]);
      m.bbox_max[k] = std::max(m.bbox_max[k], m.vertices[i][k]);
    }
  // These calls need the arrays and the counts set above, and publishing comes last so that it
  // follows the finished normals.
  m.CalculaNormales();
  m.CalculaNormalesVertices();
  m.PublishBuffers();
  return true;
}

bool Malla::SaveBin(const char* path) {
  if (ParentIsObject(*this)) return static_cast<Body*>(link)->SaveBin(path);
  // Written beside the file and put in place whole: a failed save keeps the
  // mesh saved before.
  const std::vector<uint8_t> bytes = BinBytes({});
  // A null path is caught before the write and ends in the same box and false return as a failed
  // write.
  if (!path || !cv::WriteWholeFile(path, bytes.data(), bytes.size())) {
    cv::FileWriteErrorBox(path, kIconError);
    return false;
  }
  CVMessage("\r\nSave: %s", path);
  return true;
}

std::vector<uint8_t> Malla::BinBytes(std::vector<uint8_t> bytes) const {
  const int fluids = LinkedEmitterCount();
  // One weight fewer than there are emitters is stored per vertex, the last being what is left of
  // 1. Three emitters give two weights; one or none gives zero.
  const int per = std::max(fluids - 1, 0);
  const bool with_uvw = uvw != nullptr, with_velocity = velocities != nullptr;
  const std::size_t v_count = vertices ? static_cast<std::size_t>(std::max(nv, 0)) : 0;
  const std::size_t f_count = faces ? static_cast<std::size_t>(std::max(nf, 0)) : 0;
  // Every record has its place: runs of the vertices and of the faces fill
  // theirs on the kept threads, the same bytes as one walk.
  const std::size_t uvw_record = static_cast<std::size_t>(per + 3) * 4;
  // The first 16 bytes are magic, version, tag and vertex count, and the 4 ahead of the faces is
  // their count. With 3 vertices, 1 face, 2 fluids, uvw and velocities, the faces start at 56, uvw
  // at 68, velocities at 124 and the end tag at 164, making 168 bytes.
  const std::size_t vertices_at = 16, faces_at = vertices_at + v_count * 12 + 4;
  const std::size_t uvw_at = faces_at + f_count * 12;
  const std::size_t velocities_at = uvw_at + (with_uvw ? 8 + v_count * uvw_record : 0);
  const std::size_t end_at = velocities_at + (with_velocity ? 4 + v_count * 12 : 0);
  // Clearing keeps the capacity, so a buffer handed in that is already large enough is not
  // allocated again.
  bytes.clear();
  bytes.resize(end_at + 4);
  uint8_t* const b = bytes.data();
  const float s = scale_scene;
  cv::PlaceSink head(b);
  head.PutU32(kBinMagic);
  head.PutI32(kBinVersion);
  head.PutU32(kVertexTag);
  head.PutI32(static_cast<int32_t>(v_count));
  cv::PlaceSink(b + faces_at - 4).PutI32(static_cast<int32_t>(f_count));
  if (with_uvw) {
    cv::PlaceSink tag(b + uvw_at);
    tag.PutU32(kTextureTag);
    tag.PutI32(fluids);
  }
  if (with_velocity) cv::PlaceSink(b + velocities_at).PutU32(kVelocityTag);
  cv::PlaceSink(b + end_at).PutU32(kEndTag);
  const int threads = std::clamp(num_threads, 1, kMaxPartitions);
  // Each run writes only the slots of its own vertices in up to three blocks, so the threads need
  // no lock. A run starting at vertex 100 begins its positions at byte 16 + 1200 = 1216.
  cv::ParallelWalk(v_count, threads, [&](int, std::size_t from, std::size_t to) {
    cv::PlaceSink w(b + vertices_at + from * 12);
    for (std::size_t i = from; i < to; ++i) PutPermuted(w, vertices[i], s);
    if (with_uvw) {
      cv::PlaceSink t(b + uvw_at + 8 + from * uvw_record);
      for (std::size_t i = from; i < to; ++i) {
        // Missing weights are written as zeros, since a shorter record would shift the ones after
        // it.
        for (int k = 0; k < per; ++k) t.PutF32(fluid_weights ? fluid_weights[i * per + k] : 0.0f);
        const Vector& c = uvw[i];
        // Without tiling, a third coordinate outside 0 to 1 moves the first two to 2, outside the
        // unit tile. A third coordinate of 1.2 is written as 2, 2, 1.2.
        const bool off_tile = !tiling && (c[AZ] > 1.0f || c[AZ] < 0.0f);
        t.PutF32(off_tile ? 2.0f : c[AX]);
        t.PutF32(off_tile ? 2.0f : c[AY]);
        t.PutF32(c[AZ]);
      }
    }
    if (with_velocity) {
      cv::PlaceSink v(b + velocities_at + 4 + from * 12);
      for (std::size_t i = from; i < to; ++i) PutPermuted(v, velocities[i], s);
    }
  });
  cv::ParallelWalk(f_count, threads, [&](int, std::size_t from, std::size_t to) {
    cv::PlaceSink w(b + faces_at + from * 12);
    for (std::size_t i = from; i < to; ++i) {
      w.PutI32(faces[i].v[1]);
      w.PutI32(faces[i].v[0]);
      w.PutI32(faces[i].v[2]);
    }
  });
  return bytes;
}

bool Malla::SaveOBJ(const char* path) {
  if (ParentIsObject(*this)) return static_cast<Body*>(link)->SaveOBJ(path);
  std::string text = "s 1\n";
  // A float printed with %f takes at most 47 characters (sign, 39 digits, point, six decimals), so
  // three fit with their prefix.
  char line[160];
  const float s = scale_scene;
  const int32_t v_count = vertices ? nv : 0, f_count = faces ? nf : 0;
  for (int32_t i = 0; i < v_count; ++i) {
    const Vector& p = vertices[i];
    std::snprintf(line, sizeof line, "v %f %f %f\n", p[AX] / s, p[AY] / s, p[AZ] / s);
    text += line;
  }
  if (uvw)
    for (int32_t i = 0; i < v_count; ++i) {
      std::snprintf(line, sizeof line, "vt %f %f %f\n", uvw[i][AX], uvw[i][AY], uvw[i][AZ]);
      text += line;
    }
  for (int32_t i = 0; i < f_count; ++i) {
    // OBJ counts from 1 and the corners go out in the binary file's order: face (4, 7, 9) becomes
    // "f 8 5 10". Texture entries were written one per vertex, so the same number serves both
    // sides of the slash.
    const int a = faces[i].v[1] + 1, b = faces[i].v[0] + 1, c = faces[i].v[2] + 1;
    if (uvw) std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c);
    else std::snprintf(line, sizeof line, "f %d %d %d\n", a, b, c);
    text += line;
  }
  return WriteWhole(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Returns the bytes written, or 0 when no chunk is stored. The chunk carries its own tag and size,
// so it goes out as it is.
long Malla::WriteSurface(std::FILE* file) {
  if (!surface_chunk || surface_chunk_length <= 0) {
    CVMessage(" Unexpected error: no chunk found");
    return 0;
  }
  return static_cast<long>(std::fwrite(surface_chunk, 1, static_cast<size_t>(surface_chunk_length), file));
}

// Appends the stored chunk; logs as WriteSurface does when there is none.
static void PutStoredSurface(cv::ByteWriter& w, const Malla& m) {
  if (!m.surface_chunk || m.surface_chunk_length <= 0) {
    CVMessage(" Unexpected error: no chunk found");
    return;
  }
  w.PutBytes(m.surface_chunk, static_cast<size_t>(m.surface_chunk_length));
}

bool Malla::SaveLWO(const char* path) {
  // The Body writes the geometry while the surface data comes from this mesh: its name, its shader
  // switch and, if a surface file is in use, its chunk through the callback.
  if (ParentIsObject(*this)) {
    LwoSurfaceSource source;
    source.surface_name = surface_name;
    if (use_surface_file) {
      source.write_surface = WriteSurfaceOf;
      source.context = this;
    }
    source.shader = shader_tag != 0;
    return static_cast<Body*>(link)->SaveLWO(path, source);
  }
  const int32_t v_count = vertices ? nv : 0, f_count = faces ? nf : 0;
  cv::ByteWriter w;
  PutTag(w, "FORM");
  // Any four bytes would do here; WriteForm replaces them once the length is known.
  PutTag(w, "KKKK");
  PutTag(w, "LWOB");
  PutTag(w, "PNTS");
  w.PutU32BE(static_cast<uint32_t>(v_count) * 12);
  // Unlike the binary and OBJ files, the Lightwave points go out in stored axis order and without
  // dividing by the scene scale.
  for (int32_t i = 0; i < v_count; ++i)
    for (int a = 0; a < 3; ++a) w.PutF32BE(vertices[i][a]);
  PutTag(w, "SRFS");
  w.PutU32BE(PaddedLength(surface_name));
  PutPaddedName(w, surface_name);
  PutTag(w, "POLS");
  // Each polygon is 10 bytes: the corner count, three corners and the surface number, two bytes
  // apiece.
  w.PutU32BE(static_cast<uint32_t>(f_count) * 10);
  for (int32_t i = 0; i < f_count; ++i) {
    w.PutU16BE(3);
    for (int32_t k : faces[i].v) w.PutU16BE(static_cast<uint16_t>(k));
    // LWOB numbers surfaces from 1, and SRFS above names just one.
    w.PutU16BE(1);
  }
  const bool shader = shader_tag != 0;
  if (use_surface_file) {
    PutStoredSurface(w, *this);
  } else {
    PutTag(w, "SURF");
    // The 36 is COLR 10, FLAG 8, DIFF 8 and VDIF 10, each with its 6-byte header; the 22 is SHDR's
    // header plus 16. A name of "Skin" gives 42, or 64 with the shader. Adding or resizing a
    // subchunk means changing these sums.
    w.PutU32BE(PaddedLength(surface_name) + 36 + (shader ? 22 : 0));
    PutPaddedName(w, surface_name);
    PutTag(w, "COLR");
    w.PutU16BE(4);
    for (uint8_t b : {200, 200, 200, 0}) w.PutU8(b);
    PutTag(w, "FLAG");
    w.PutU16BE(2);
    w.PutU16BE(0);
    PutTag(w, "DIFF");
    w.PutU16BE(2);
    w.PutU16BE(256);
    PutTag(w, "VDIF");
    w.PutU16BE(4);
    w.PutF32BE(1.0f);
  }
  if (shader) {
    PutTag(w, "SHDR");
    w.PutU16BE(16);
    // Fourteen characters, the closing zero and one pad make the 16 bytes announced above.
    w.PutBytes("Corvane_shader\0\0", 16);
  }
  return WriteForm(path, w.take());
}

bool Malla::SaveLWO2(const char* path) {
  if (ParentIsObject(*this)) return SaveLWO(path);
  const int32_t v_count = vertices ? nv : 0, f_count = faces ? nf : 0;
  cv::ByteWriter w;
  PutTag(w, "FORM");
  PutTag(w, "KKKK");
  PutTag(w, "LWO2");
  PutTag(w, "TAGS");
  w.PutU32BE(PaddedLength(surface_name));
  PutPaddedName(w, surface_name);
  PutTag(w, "LAYR");
  // Layer number 2, flags 2, pivot 12, and an empty name of 2 (its zero and a pad).
  w.PutU32BE(18);
  w.PutU16BE(0);
  w.PutU16BE(0);
  for (int a = 0; a < 3; ++a) w.PutF32BE(0.0f);
  w.PutU16BE(0);
  PutTag(w, "PNTS");
  w.PutU32BE(static_cast<uint32_t>(v_count) * 12);
  for (int32_t i = 0; i < v_count; ++i)
    for (int a = 0; a < 3; ++a) w.PutF32BE(vertices[i][a]);

  // One VMAP: type, dimension, name, then per vertex its index and values.
  auto vmap = [&](const char* type, uint16_t dimension, const char* name, auto&& values) {
    // The size precedes the entries, so it is summed beforehand; the 6 is type and dimension. A
    // three-value map named "Speed" over 10 vertices takes 6 + 6 + 10 * 14 = 152 bytes. The
    // callback must therefore write exactly dimension floats per vertex.
    uint32_t size = 6 + PaddedLength(name);
    for (int32_t i = 0; i < v_count; ++i) size += VxSize(i) + 4u * dimension;
    PutTag(w, "VMAP");
    w.PutU32BE(size);
    PutTag(w, type);
    w.PutU16BE(dimension);
    PutPaddedName(w, name);
    for (int32_t i = 0; i < v_count; ++i) {
      PutVx(w, i);
      values(i);
    }
  };
  if (uvw_mapping != 0 && uvw)
    vmap("TXUV", 3, "CV UV Mapping", [&](int32_t i) {
      w.PutF32BE(uvw[i].x);
      w.PutF32BE(uvw[i].z);
      w.PutF32BE(uvw[i].y);
    });
  const int fluids = LinkedEmitterCount();
  // A single emitter has no stored weights and gets no map.
  if (uvw_mapping != 0 && fluid_weights && fluids > 1) {
    const int per = fluids - 1;
    for (int e = 0; e < fluids; ++e)
      vmap("WGHT", 1, LinkedEmitter(e)->name, [&](int32_t i) {
        const float* wv = fluid_weights + static_cast<size_t>(i) * per;
        float value = 0.0f;
        if (e < per) {
          value = wv[e];
        } else {
          // The last emitter's weight is not stored but worked out as the remainder: weights of
          // 0.5 and 0.3 leave it 0.2.
          value = 1.0f;
          for (int k = 0; k < per; ++k) value -= wv[k];
        }
        w.PutF32BE(value);
      });
  }
  if (uvw_mapping != 0 && velocities) {
    // The two maps share a name but differ in type: the first holds the velocity's length times
    // 0.01, so 250 becomes 2.5, and the second an offset per axis, the velocity times
    // frame_length.
    vmap("WGHT", 1, "Speed", [&](int32_t i) { w.PutF32BE(velocities[i].Modulo() * 0.01f); });
    vmap("MORF", 3, "Speed", [&](int32_t i) {
      for (int a = 0; a < 3; ++a) w.PutF32BE(velocities[i][a] * frame_length);
    });
  }
  // Both sizes start at 4 for the type word after the header. A face with small indices adds 2 + 6
  // to POLS and 2 + 2 to PTAG. These sums have to follow the two writing loops below, or the chunk
  // sizes no longer fit their contents.
  uint32_t pols = 4, ptag = 4;
  for (int32_t f = 0; f < f_count; ++f) {
    pols += 2 + VxSize(faces[f].v[0]) + VxSize(faces[f].v[1]) + VxSize(faces[f].v[2]);
    ptag += VxSize(f) + 2;
  }
  PutTag(w, "POLS");
  w.PutU32BE(pols);
  PutTag(w, "FACE");
  for (int32_t f = 0; f < f_count; ++f) {
    w.PutU16BE(3);
    for (int32_t k : faces[f].v) PutVx(w, k);
  }
  PutTag(w, "PTAG");
  w.PutU32BE(ptag);
  PutTag(w, "SURF");
  for (int32_t f = 0; f < f_count; ++f) {
    PutVx(w, f);
    // Tag 0 is the surface name, the one string in TAGS.
    w.PutU16BE(0);
  }
  if (use_surface_file) {
    PutStoredSurface(w, *this);
  } else {
    PutTag(w, "SURF");
    // The 32 is the empty source name 2, COLR 20 and SMAN 10, headers included. COLR's own 14 is
    // three floats and a two-byte envelope index.
    w.PutU32BE(PaddedLength(surface_name) + 32);
    PutPaddedName(w, surface_name);
    w.PutU16BE(0);
    PutTag(w, "COLR");
    w.PutU16BE(14);
    for (int a = 0; a < 3; ++a) w.PutF32BE(1.0f);
    w.PutU16BE(0);
    PutTag(w, "SMAN");
    w.PutU16BE(4);
    w.PutF32BE(1.5625f);
  }
  return WriteForm(path, w.take());
}

// The mesh's old chunk and name stay in place until the new chunk has been read, so each false
// return leaves the surface as it was.
bool Malla::LoadSurface() {
  std::FILE* f = cv::OpenForReading(surface_path);
  char text[600];
  if (!f) {
    std::snprintf(text, sizeof text, "Error opening surface file: %s", surface_path);
    Box(text);
    return false;
  }
  // A surface is a few hundred bytes, copied into every object file the
  // mesh writes: a file far past any (a sparse hole, a tail of anything) is
  // no surface file, and its words would be searched and its bytes held to
  // its end.
  constexpr off_t kMostSurfaceBytes = off_t{1} << 20;
  struct stat st {};
  // Asked of the open file rather than the path, so the size belongs to the very file being read.
  // Exactly 1 MiB still passes.
  if (::fstat(::fileno(f), &st) != 0 || st.st_size > kMostSurfaceBytes) {
    std::snprintf(text, sizeof text, "Not valid Surface file: %s is larger than a surface file", surface_path);
    Box(text);
    std::fclose(f);
    return false;
  }
  long start = -1;
  char word[4];
  while (std::fread(word, 1, 4, f) == 4) {
    if (std::memcmp(word, "SURF", 4) == 0) {
      // The position is already past the word, so 4 is taken off: a tag read from bytes 12 to 15
      // gives 16 - 4 = 12.
      start = std::ftell(f) - 4;
      break;
    }
  }
  if (start < 0) {
    Box("Not valid Surface file");
    std::fclose(f);
    return false;
  }
  std::fseek(f, 0, SEEK_END);
  const long end = std::ftell(f);
  // Takes everything from the tag to the end of the file, whatever size the chunk itself states.
  const long length = end - start;
  auto* chunk = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(length)));
  // The length is kept in an int32_t, hence the upper bound; freeing a null chunk does nothing.
  if (!chunk || length > 0x7FFFFFFF) {
    std::free(chunk);
    Box("Error in surface chunk allocation");
    std::fclose(f);
    return false;
  }
  std::fseek(f, start, SEEK_SET);
  const size_t got = std::fread(chunk, 1, static_cast<size_t>(length), f);
  std::free(surface_chunk);
  surface_chunk = chunk;
  // Records what was really read, so a short read does not leave a length that covers unfilled
  // bytes.
  surface_chunk_length = static_cast<int32_t>(got);
  surface_name[0] = '\0';
  if (surface_chunk_length > 8) {
    const size_t room = static_cast<size_t>(surface_chunk_length - 8);
    // The name follows the 4-byte tag and 4-byte size. The search is bounded by the chunk, which
    // may hold no zero, and the copy by the field, leaving one byte for its own zero.
    const size_t n = std::min(strnlen(reinterpret_cast<const char*>(chunk + 8), room), sizeof surface_name - 1);
    std::memcpy(surface_name, chunk + 8, n);
    surface_name[n] = '\0';
  }
  if (cv::Meshing().rebind_panel) cv::Meshing().rebind_panel(this);
  std::fclose(f);
  use_surface_file = 1;
  return true;
}

// Rebuilds the stored chunk around the current surface_name and swaps it in only once the new copy
// exists. Returns false and keeps the old chunk when there is none, when it is too short to hold a
// name, or when allocation fails.
bool Malla::SetSurfaceName() {
  if (!surface_chunk || surface_chunk_length < 9) return false;
  const uint8_t* old = surface_chunk;
  const size_t length = static_cast<size_t>(surface_chunk_length);
  size_t name_end = 8;
  while (name_end < length && old[name_end]) ++name_end;
  // Steps over the name's zero, but not past the end when the chunk stops without one.
  size_t old_extent = std::min(name_end + 1, length);
  if (old_extent < length && old[old_extent] == 0) ++old_extent;
  cv::ByteWriter w;
  PutTag(w, "SURF");
  const uint32_t old_size = (uint32_t{old[4]} << 24) | (uint32_t{old[5]} << 16) | (uint32_t{old[6]} << 8) | old[7];
  // Signed, since a shorter name shrinks the chunk. Going from "Skin", whose header and padded
  // name take 14 bytes, to "Glass01" gives 8 + 8 - 14 = 2, and a stated size of 42 becomes 44.
  const long d = static_cast<long>(8 + PaddedLength(surface_name)) - static_cast<long>(old_extent);
  w.PutU32BE(static_cast<uint32_t>(static_cast<long>(old_size) + d));
  PutPaddedName(w, surface_name);
  w.PutBytes(old + old_extent, length - old_extent);
  auto* chunk = static_cast<uint8_t*>(std::malloc(w.size()));
  if (!chunk) {
    Box("Error in surface chunk allocation");
    return false;
  }
  std::memcpy(chunk, w.bytes().data(), w.size());
  // old points into this block, so it is released only after its tail has been copied through the
  // writer. The chunk must stay a malloc block because LoadSurface also releases it with free.
  std::free(surface_chunk);
  surface_chunk = chunk;
  surface_chunk_length = static_cast<int32_t>(w.size());
  return true;
}
