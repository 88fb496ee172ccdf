// The base node record of the scene file: written first by every node class,
// each field in its own width, little-endian.

#include <cstdlib>

#include "scene/stored_numbers.h"
#include "chunkfile/le_io.h"
#include "scene/node_channels.h"
#include "scene/record_io.h"
#include "scene/nodo.h"
#include "scene/workspace.h"

using cv::GetMatrix;
using cv::GetVector;
using cv::PutMatrix;
using cv::PutVector;

namespace {

// A sub-selection larger than this is taken for a damaged file.
constexpr int32_t kMaxSubsel = 1 << 24;

}  // namespace

void Nodo::Save() {
  cv::PutI32(stream_kind);
  PutVector(position);
  PutVector(rotation);
  PutVector(scale);
  PutVector(pivot);
  PutVector(extra_vector);
  cv::PutU8(enabled ? 1 : 0);
  cv::PutText(name, sizeof name);
  PutVector(display_color);
  PutVector(color);
  cv::PutU32(id);
  PutMatrix(matrix);
  cv::PutU8(extra_byte);
  for (const Vector& v : extra_vectors) PutVector(v);
  PutMatrix(extra_matrix);
  cv::PutI32(subsel_count);
  for (int i = 0; i < subsel_count; ++i) cv::PutI32(subsel[i]);
  // Item 18: the records of the animated channels.
  cv::SaveNodeChannels(this);
}

void Nodo::Load() {
  const int32_t v = workspace_version;
  bool ok = cv::GetI32(stream_kind) && GetVector(position) && GetVector(rotation) && GetVector(scale) &&
            GetVector(pivot) && GetVector(extra_vector);
  uint8_t byte = 0;
  ok = ok && cv::GetU8(byte);
  if (ok) enabled = byte != 0;
  ok = ok && cv::GetText(name, sizeof name) && GetVector(display_color) && GetVector(color);
  if (ok && v >= 51) ok = cv::GetU32(id);
  if (ok && v >= 60) ok = GetMatrix(matrix);
  // The node stands where its stored matrix puts it, as it stood when saved
  // (a linked node follows its parent when the links are set up).
  if (ok && v >= 60) world = matrix;
  if (ok && v >= 63) ok = cv::GetU8(extra_byte);
  if (ok && v >= 65) {
    for (Vector& e : extra_vectors) ok = ok && GetVector(e);
    ok = ok && GetMatrix(extra_matrix);
  }
  if (ok && v >= 14) {
    int32_t count = 0;
    ok = cv::GetI32(count);
    if (ok && (count < 0 || count > kMaxSubsel)) ok = false;
    if (ok) {
      CleanSel();
      if (count > 0) {
        subsel = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * count));
        ok = subsel != nullptr;
        for (int i = 0; ok && i < count; ++i) {
          ok = cv::GetI32(subsel[i]);
          if (ok) subsel_count = i + 1;
        }
        if (subsel_count == 0) CleanSel();
      }
    }
  }
  // Item 18: the records of the channels this node has.
  if (ok) cv::LoadNodeChannels(this);
  // A record that ends early leaves the rest of the node's stream to be read
  // from the wrong place.
  else cv::RefuseNodeRecord();
}

void Nodo::ListStoredNumbers(cv::StoredNumbers& list) {
  list.Add("Position", &position);
  list.Add("Rotation", &rotation);
  list.Add("Scale", &scale);
  list.Add("Pivot", &pivot);
  list.Add("Display colour", &display_color);
  list.Add("Colour", &color);
  list.Add("Matrix", matrix.e, 16);
  list.Add("Extra vector", &extra_vector);
  list.Add("Extra vector", extra_vectors, 4);
  list.Add("Extra matrix", extra_matrix.e, 16);
}
