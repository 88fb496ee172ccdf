// The mesh node's record in the scene file, its per-fluid link records, and
// the hooks that let the scene reader create both.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "chunkfile/chunkfile.h"
#include "chunkfile/le_io.h"
#include "meshing/malla.h"
#include "meshing/mesh_panel.h"
#include "objects/body.h"
#include "scene/anifloat.h"
#include "scene/record_io.h"
#include "scene/workspace.h"
#include "host/host.h"

namespace {

// Names past this many are still read from the record, but dropped.
constexpr int32_t kMaxClipNames = 256;
// A clipping-object count beyond this is taken for a damaged file.
constexpr int32_t kMaxStoredClipNames = 1 << 20;
// The mesh type follows the node's record in a chunk of its own, which
// readers that do not know it pass over. Only Mpolygons write it: a record
// without it (every file written before it, and every Metaballs mesh) reads
// as Metaballs.
constexpr unsigned kMeshTypeChunk = 0xFABADAC3;
// The face subdivision threshold follows (after the type's chunk) in a chunk
// of its own, written when it is not the default; a record without it reads
// with the default.
constexpr unsigned kSubdivisionChunk = 0xFABADAD8;
// Save compares against this exactly and Load falls back to it, so changing it alters what every
// record without the chunk means.
constexpr float kDefaultSubdivisionThreshold = 1.0f;

// Reads a field that older records hold as one byte and newer ones as four. On a failed read v
// keeps its old value.
bool GetByteAsI32(int32_t& v) {
  uint8_t b = 0;
  if (!cv::GetU8(b)) return false;
  v = b;
  return true;
}

// The node of that name when it is an object.
Body* ObjectNamed(const char* name) {
  // An empty name stands for "none" and is answered without a lookup.
  if (!name[0]) return nullptr;
  Nodo* n = GetNode(name);
  return n && n->type == NT_OBJECT ? static_cast<Body*>(n) : nullptr;
}

}  // namespace

// The fields carry no tags, so their order and widths are the format: Load must read them in
// exactly this sequence. A new field needs a version test there, or a chunk of its own at the end.
void Malla::Save() {
  Nodo::Save();
  cv::PutF32(polygon_size);
  cv::PutI32(reference_count);
  cv::PutF32(reference_size);
  cv::PutF32(built_polygon_size);
  cv::PutI32(reserved_int);
  cv::PutI32(previous_faces);
  cv::PutI32(estimated_faces);
  // Load reads this text into a scratch buffer and drops it, but it has to stay, as it holds its
  // place in the record.
  cv::PutText(name, sizeof name);
  cv::PutText(file_prefix, sizeof file_prefix);
  cv::PutText(surface_name, sizeof surface_name);
  for (int32_t o : outputs) cv::PutI32(o);
  // A placeholder byte; Load reads it and ignores it.
  cv::PutU8(0);
  cv::PutVector(display_color);
  cv::PutU8(use_surface_file);
  cv::PutText(surface_path, sizeof surface_path);
  cv::PutU8(tiling);
  cv::PutI32(filter_method);
  cv::PutU8(extra_byte);
  cv::PutI32(shader_tag);
  cv::PutI32(inout_clipping);
  cv::PutI32(frame_offset);
  // This is the byte Load takes as old_clip_byte, and zero keeps its clipping box message quiet.
  cv::PutU8(0);
  cv::PutVector(clip_min);
  cv::PutVector(clip_max);
  cv::PutI32(filter_steps);
  cv::PutU32(texture_name);
  cv::PutI32(texture_state);
  cv::PutText(texture_path, sizeof texture_path);
  cv::PutI32(uvw_mapping);
  cv::PutU8(speed_info);
  cv::PutI32(optimise_mode);
  cv::PutU8(face_subdivision);
  cv::PutU8(reduce_to_target);
  cv::PutI32(merge_iterations);
  cv::PutI32(target_faces);
  cv::PutF32(optimise_threshold);
  cv::PutF32(reserved_float);
  cv::PutF32(transparency);
  cv::PutI32(lod);
  cv::PutF32(near_distance);
  cv::PutF32(far_distance);
  cv::PutF32(near_polygon_size);
  cv::PutF32(far_polygon_size);
  cv::PutF32(nearest_particle);
  cv::PutF32(farthest_particle);
  cv::PutU8(full_sequence);
  cv::PutI32(begin_frame);
  cv::PutI32(end_frame);
  // The count goes first because Load sizes its name loop by it. The objects are stored by name,
  // so each pointer below the count must still be valid here.
  cv::PutI32(clip_object_count);
  for (int i = 0; i < clip_object_count; ++i) cv::PutText(clip_objects[i]->name, sizeof name);
  // The flag byte tells Load whether a name follows; without a box nothing more is written.
  cv::PutU8(clip_box ? 1 : 0);
  if (clip_box) cv::PutText(clip_box->name, sizeof name);
  polygon_size_ani->Save();
  cv::PutU8(camera_clipping);
  cv::PutU8(seaform_clipping);
  // The two chunks come last and in this order, which is the order Load asks for them.
  if (mesh_type != MESH_METABALLS) {
    WriteChunk(kMeshTypeChunk);
    cv::PutI32(mesh_type);
  }
  if (subdivision_threshold != kDefaultSubdivisionThreshold) {
    WriteChunk(kSubdivisionChunk);
    cv::PutF32(subdivision_threshold);
  }
}

// Each read is chained on ok, so after the first failure nothing more is taken from the stream and
// the record is refused. Fields that a record's version lacks are skipped and mostly keep the
// value the node already had.
void Malla::Load() {
  Nodo::Load();
  const int32_t v = workspace_version;
  char name_again[256];
  uint8_t reserved = 0;
  bool ok = cv::GetF32(polygon_size) && cv::GetI32(reference_count) && cv::GetF32(reference_size) &&
            cv::GetF32(built_polygon_size) && cv::GetI32(reserved_int) && cv::GetI32(previous_faces) &&
            cv::GetI32(estimated_faces) && cv::GetText(name_again, sizeof name_again) &&
            cv::GetText(file_prefix, sizeof file_prefix) && cv::GetText(surface_name, sizeof surface_name);
  for (int32_t& o : outputs) ok = ok && cv::GetI32(o);
  ok = ok && cv::GetU8(reserved) && cv::GetVector(display_color) && cv::GetU8(use_surface_file) &&
       cv::GetText(surface_path, sizeof surface_path) && cv::GetU8(tiling) && cv::GetI32(filter_method) &&
       cv::GetU8(extra_byte) && cv::GetI32(shader_tag);
  // Before version 37 this was a single byte; reading four there would shift every field after it.
  ok = ok && (v >= 37 ? cv::GetI32(inout_clipping) : GetByteAsI32(inout_clipping));
  ok = ok && cv::GetI32(frame_offset) && cv::GetU8(old_clip_byte) && cv::GetVector(clip_min) &&
       cv::GetVector(clip_max) && cv::GetI32(filter_steps) && cv::GetU32(texture_name) &&
       cv::GetI32(texture_state) && cv::GetText(texture_path, sizeof texture_path) && cv::GetI32(uvw_mapping) &&
       cv::GetU8(speed_info);
  ok = ok && (v >= 44 ? cv::GetI32(optimise_mode) : GetByteAsI32(optimise_mode));
  ok = ok && cv::GetU8(face_subdivision) && cv::GetU8(reduce_to_target) && cv::GetI32(merge_iterations) &&
       cv::GetI32(target_faces) && cv::GetF32(optimise_threshold);
  // The version tests do not rise in order, because fields were put between older ones. In a
  // version 20 record transparency directly follows optimise_threshold; from version 44 on
  // reserved_float sits between them.
  if (ok && v >= 44) ok = cv::GetF32(reserved_float);
  if (ok && v >= 9) ok = cv::GetF32(transparency);
  if (ok && v >= 45)
    ok = cv::GetI32(lod) && cv::GetF32(near_distance) && cv::GetF32(far_distance) &&
         cv::GetF32(near_polygon_size) && cv::GetF32(far_polygon_size) && cv::GetF32(nearest_particle) &&
         cv::GetF32(farthest_particle);
  if (ok && v >= 88) ok = cv::GetU8(full_sequence) && cv::GetI32(begin_frame) && cv::GetI32(end_frame);
  // Up to version 10 the prefix just read is replaced by the node's name. The copy takes sizeof
  // file_prefix bytes, so name must be at least that large.
  if (ok && v <= 10) std::memcpy(file_prefix, name, sizeof file_prefix);

  // Clipping names wait for PostLoad, when every node has been read.
  stored_clip_count = 0;
  // Cleared so that a record older than version 36, which has no box entry, gives a null clip_box
  // in PostLoad.
  clip_box_name[0] = '\0';
  if (ok && v >= 6) {
    // The block is kept until PostLoad frees it, and a second Load before that reuses it.
    if (!clip_object_names) clip_object_names = new char[kMaxClipNames][256];
    if (v >= 35) {
      int32_t count = 0;
      // The range is tested before the loop, so a damaged count cannot drive it.
      ok = cv::GetI32(count) && count >= 0 && count <= kMaxStoredClipNames;
      char skipped[256];
      for (int32_t i = 0; ok && i < count; ++i) {
        // Surplus names must still be read to leave the stream at the next field. With a count of
        // 300, 256 names are kept, 44 pass through skipped, and stored_clip_count becomes 256.
        char* to = i < kMaxClipNames ? clip_object_names[i] : skipped;
        ok = cv::GetText(to, 256);
      }
      if (ok) stored_clip_count = count < kMaxClipNames ? count : kMaxClipNames;
    } else {
      // Versions 6 to 34 hold at most one clipping object: a flag byte, then a name if the flag is
      // set. An empty name counts as none.
      uint8_t named = 0;
      ok = cv::GetU8(named);
      if (ok && named) ok = cv::GetText(clip_object_names[0], 256);
      if (ok && named && clip_object_names[0][0]) stored_clip_count = 1;
    }
  }
  if (ok && v >= 36) {
    uint8_t named = 0;
    ok = cv::GetU8(named);
    if (ok && named) ok = cv::GetText(clip_box_name, sizeof clip_box_name);
  }
  if (ok && v >= 39) ok = polygon_size_ani->Load();
  if (ok && v >= 40) ok = cv::GetU8(camera_clipping);
  if (ok && v >= 72) ok = cv::GetU8(seaform_clipping);
  if (ok) ok = cv::MeshNumbersRead(*this);
  if (!ok) {
    cv::RefuseNodeRecord();
    return;
  }
  // Set before the chunk is looked for, so both a missing chunk and an unknown type leave the mesh
  // as Metaballs.
  mesh_type = MESH_METABALLS;
  int32_t stored_type = MESH_METABALLS;
  if (ReadChunk(kMeshTypeChunk)) {
    if (!cv::GetI32(stored_type)) {
      cv::RefuseNodeRecord();
      return;
    }
    if (stored_type == MESH_MPOLYGONS) {
      mesh_type = MESH_MPOLYGONS;
    } else if (stored_type != MESH_METABALLS) {
      char text[400];
      // An unknown type is noted but does not refuse the record; loading goes on.
      std::snprintf(text, sizeof text, "Mesh %s: unknown mesh type %d in the scene file", name,
                    static_cast<int>(stored_type));
      cv::NoteWorkspaceFault(text);
    }
  }
  subdivision_threshold = kDefaultSubdivisionThreshold;
  if (ReadChunk(kSubdivisionChunk)) {
    // Read into a local first, so a refused number never reaches the field, which stays at its
    // default.
    float threshold = 0.0f;
    if (!cv::GetF32(threshold) || !cv::CheckReadNumber(this, "- Threshold", threshold)) {
      cv::RefuseNodeRecord();
      return;
    }
    subdivision_threshold = threshold;
  }
  // The stored number only tells that there was a texture. It is cleared, and the texture is
  // loaded again from its path.
  if (texture_name != 0) {
    texture_name = 0;
    LoadTexture(texture_path);
  }
  if (use_surface_file) LoadSurface();
  if (old_clip_byte != 0 && v <= 36) CVMessage("Mesh %s: clipping box feature has changed", name);
}

// Turns the names Load kept into pointers. The names are used up here, so calling this again
// without a new Load leaves the mesh with no clipping objects.
void Malla::PostLoad() {
  std::free(clip_objects);
  clip_objects = nullptr;
  clip_object_count = 0;
  if (stored_clip_count > 0 && clip_object_names) {
    // Sized for every stored name, though fewer may be found. If the allocation fails the loop
    // does not run and the count stays 0.
    clip_objects = static_cast<Body**>(std::calloc(static_cast<size_t>(stored_clip_count), sizeof(Body*)));
    // Names that match no object are left out and the rest close up: of three names with the
    // second unknown, entries 0 and 1 are filled and the count is 2.
    for (int i = 0; clip_objects && i < stored_clip_count; ++i)
      if (Body* b = ObjectNamed(clip_object_names[i])) clip_objects[clip_object_count++] = b;
    // Keeps the rule that a count of 0 goes with a null array.
    if (clip_object_count == 0) {
      std::free(clip_objects);
      clip_objects = nullptr;
    }
  }
  clip_box = ObjectNamed(clip_box_name);
  stored_clip_count = 0;
  // The names came from new[] and the pointer array from calloc, so each needs its own way of
  // freeing.
  delete[] clip_object_names;
  clip_object_names = nullptr;
}

// As with the mesh's record, the order here is the format that MallaData::Load follows.
void MallaData::Save() {
  for (float f : {build_radius, field_radius, field_radius2, blend, normalisation, k}) cv::PutF32(f);
  cv::PutU8(fractal_noise);
  cv::PutU8(subtractive);
  cv::PutF32(amplitude);
  cv::PutF32(frequency);
  cv::PutI32(octaves);
  cv::PutF32(noise_value);
  cv::PutF32(radius);
  cv::PutU8(noise_flag);
  cv::PutU8(speed_stretching);
  cv::PutU8(speed_flattening);
  for (float f : {stretch_min, stretch_max, flatten_min, flatten_max, min_speed, max_speed}) cv::PutF32(f);
  // Nothing in the record marks which animations are present. Load makes the same lookups in the
  // same order, so it must find an ANIFloat for the same fields as here.
  for (void* var : {static_cast<void*>(&blend), static_cast<void*>(&radius)})
    if (ANIFloat* a = FindANI(var)) a->Save();
}

void MallaData::Load() {
  const int32_t v = workspace_version;
  bool ok = cv::GetF32(build_radius) && cv::GetF32(field_radius) && cv::GetF32(field_radius2);
  // Before version 5 blend was stored as a 32-bit integer, so it is read as one and converted.
  if (ok && v < 5) {
    int32_t b = 0;
    ok = cv::GetI32(b);
    if (ok) blend = static_cast<float>(b);
  } else if (ok) {
    ok = cv::GetF32(blend);
  }
  ok = ok && cv::GetF32(normalisation) && cv::GetF32(k) && cv::GetU8(fractal_noise) && cv::GetU8(subtractive) &&
       cv::GetF32(amplitude) && cv::GetF32(frequency) && cv::GetI32(octaves) && cv::GetF32(noise_value) &&
       cv::GetF32(radius) && cv::GetU8(noise_flag);
  // Older records lack the whole speed group, and its fields then keep the values they had.
  if (ok && v >= 70) {
    ok = cv::GetU8(speed_stretching) && cv::GetU8(speed_flattening);
    for (float* f : {&stretch_min, &stretch_max, &flatten_min, &flatten_max, &min_speed, &max_speed})
      ok = ok && cv::GetF32(*f);
  }
  if (ok && v >= 5)
    for (void* var : {static_cast<void*>(&blend), static_cast<void*>(&radius)})
      if (ANIFloat* a = FindANI(var)) ok = ok && a->Load();
  // A number that is not finite refuses the link record (named as read).
  if (!ok || !cv::LinkNumbersRead(*this)) cv::RefuseLinkRecord();
  // The inverse is not stored; a field radius read back keeps it usable.
  if (field_radius2 != 0.0f) inv_field_radius2 = 1.0f / field_radius2;
  // Derived from field_radius and not stored, so it has to be rebuilt after each read.
  field_radius_vector = Vector(field_radius, field_radius, field_radius);
}

namespace {

Nodo* NewMeshNode() { return new Malla; }

// Kind 1 is the only link this module makes; any other gives null.
Data* NewLinkData(int32_t kind, Nodo* owner) { return kind == 1 ? new MallaData(owner) : nullptr; }

// The check before a save, for a mesh; the hook it took over checks the
// other nodes.
const char* (*earlier_non_finite)(const Nodo*) = nullptr;
// The node type is tested before the downcast. The const_cast is there because MeshNonFiniteItem
// is handed a non-const mesh.
const char* NonFiniteItemOfNode(const Nodo* node) {
  if (node->type == NT_MESH) return cv::MeshNonFiniteItem(*static_cast<Malla*>(const_cast<Nodo*>(node)));
  return earlier_non_finite ? earlier_non_finite(node) : nullptr;
}

}  // namespace

namespace cv {

// May be called again: the test on non_finite_item stops the hook from being saved as its own
// predecessor, which would make NonFiniteItemOfNode call itself endlessly for nodes that are not
// meshes.
void WireMeshingIntoWorkspace() {
  WorkspaceHooks& h = Workspace();
  h.create_mesh_node = NewMeshNode;
  h.create_link_data = NewLinkData;
  // A mesh's numbers are looked at before a save; other nodes as before.
  if (h.non_finite_item != NonFiniteItemOfNode) {
    // The old hook must be saved before the next line overwrites it, or the check of the other
    // nodes is lost.
    earlier_non_finite = h.non_finite_item;
    h.non_finite_item = NonFiniteItemOfNode;
  }
  InstallMeshPanelHooks();
}

}  // namespace cv
