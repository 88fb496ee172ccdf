#pragma once
// The class version that the emitter and daemon base records carry in front
// of their class's own record.

#include <cstdint>

#include "chunkfile/le_io.h"
#include "scene/descriptor.h"
#include "scene/nodo.h"

namespace cv {

// Writes the version the class descriptor holds; 1 for a node made without one.
inline void PutClassVersion(const Nodo& node) { PutI32(node.descriptor ? node.descriptor->version : 1); }

// Reads the version into the class descriptor, so that the class's own Load
// sees the version of the record it is reading.
inline void GetClassVersion(Nodo& node) {
  int32_t version = 1;
  if (GetI32(version) && node.descriptor) node.descriptor->version = version;
}

}  // namespace cv
