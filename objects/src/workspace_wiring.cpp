// How the scene file reaches the objects: their node records, the factories
// that re-read them from their source files, and the set-up after a scene
// was read.

#include <cstdio>
#include <cstring>

#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/workspace_wiring.h"
#include "scene/workspace.h"
#include "sf2/sf2.h"
#include "solidsim/rigid_body.h"

namespace {

void ObjectRecordOf(Nodo* node, cv::ObjectRecord& record) {
  auto* b = static_cast<Body*>(node);
  record.source = b->source;
  record.format = b->format;
  std::memcpy(record.source_name, b->source_name, sizeof record.source_name);
  std::memcpy(record.source_path, b->source_path, sizeof record.source_path);
  std::memcpy(record.name, b->name, sizeof record.name);
}

Nodo* FromFile(const char* path, int format) { return CreateBodyFromFile(path, format); }
Nodo* FromAse(const char* path, const char* name) { return LoadASE(path, name); }

// The stream put the transform back; the geometry read from the source file
// follows it, and the floating body is built from the object where it
// stands, as the session built it.
void SetUpNode(Nodo* node) {
  if (!node || node->type != NT_OBJECT) return;
  auto* b = static_cast<Body*>(node);
  // A record that holds its rigid body's state whole was saved where the
  // rigid body put the object: its matrix built from that pose, its centre
  // of gravity the body's position. The matrix composed again from the
  // stored angles, and the centre found again from the vertices, differ
  // from them in the last bits, and a scene read and saved again would too.
  const bool rigid_pose = b->dynamics && b->saved_rest.read;
  const Matrix stored = b->matrix;
  // A body that follows a parent keeps the matrix it was saved with: the
  // parent's place and turn are part of it, and its own transform alone
  // would put it elsewhere.
  if (!b->link) b->UpdateStaticMatrix();
  b->UpdateGlobalVertices();
  b->CalculateFaceAreas();
  b->CalculateCG();
  b->SetFaceOwner();
  if (b->floating) {
    b->RebuildFloatingBody();
    SF_BodyTakeSavedSetUp(b->sf_body);
  }
  if (b->dynamics) RestoreRigidBody(b);
  if (rigid_pose && b->rigid) {
    b->matrix = b->world = stored;
    b->UpdateGlobalVertices();
    b->CalculateFaceAreas();
    b->cg = Vector(b->rigid->status[1].position);
    // A free body saved where a run left it by an earlier version holds its
    // position where that matrix puts the origin, not its pivot: its values
    // are made again from the matrix, or the next edit would move it by its
    // turned pivot. An imported scene-data object keeps its file's values.
    if (!b->link && b->source != OS_SD) b->FitTransformToWorld();
  }
}

}  // namespace

namespace cv {

void WireObjectsIntoWorkspace() {
  WorkspaceHooks& h = Workspace();
  h.object_record = ObjectRecordOf;
  h.create_object_from_file = FromFile;
  h.load_ase_object = FromAse;
  h.set_up_node = SetUpNode;
}

}  // namespace cv
