// An object floating on the wave surface: its floating body in the wave
// library, kept in step with the object, and the "Seaform" page of the
// objects panel. The floating body's owner is the object's node id.

#include <cstdio>
#include <memory>
#include <utility>
#include <mutex>

#include "host/host.h"
#include "objects/body.h"
#include "objects/dynamics_setup.h"
#include "objects/objects_panel.h"
#include "objects/wave_surface.h"
#include "scene/descriptor.h"
#include "scene/paramblock.h"
#include "sf2/sf2.h"
#include "solidsim/rigid_body.h"

namespace {

// The class id of the wave-surface node of the emitters plug-in.
constexpr int32_t kWaveSurfaceClass = 113;

// The object's face normals, turned out of the object: the floating body
// takes the water's pressure along them, and an object read from a file
// wound the other way has them pointing in.
void GiveNormals(Body& b, SfBody& body) {
  const float out = b.NormalsPointInwards() ? -1.0f : 1.0f;
  for (int f = 0; f < b.nf && f < body.faceCount; ++f) {
    Vector n = b.faces[f].normal * out;
    body.SetFaceNormal(f, &n);
  }
}

// The object's vertices and faces, where the object now stands, into a new
// or found floating body, which is set up from them (the viewports draw it
// meanwhile, under the surface's lock).
void SetUpFloatingBody(Body& b, SfBody& body) {
  std::lock_guard<std::recursive_mutex> hold(SF_SurfaceLock());
  for (int i = 0; i < b.nv; ++i) body.SetVertex(i, &b.vertices[i].world);
  for (int f = 0; f < b.nf; ++f) body.SetFace(f, b.faces[f].index);
  body.SetFrom(b.source);
  body.Init();
  GiveNormals(b, body);
}

// The object a page's change is for: the node given, never the selection
// (the page may show an object the selection no longer holds).
Body* ObjectOf(Nodo* node) { return node && node->type == NT_OBJECT ? static_cast<Body*>(node) : nullptr; }

}  // namespace

namespace cv {

bool SceneHasWaveSurface() {
  for (Nodo* n = root; n; n = n->next)
    if ((n->type & NT_EMITTER) && n->descriptor && n->descriptor->class_id == kWaveSurfaceClass) return true;
  return false;
}

bool WaveSurfaceDepth(const Vector& point, float* depth) {
  // The surface may be stepped or rebuilt on another thread meanwhile.
  std::lock_guard<std::recursive_mutex> hold(SF_SurfaceLock());
  double d = 0.0;
  int index = -1;
  SF_CalculateDepthAndIndex(DVector(point), d, index);
  if (index < 0) return false;
  *depth = static_cast<float>(d);
  return true;
}

}  // namespace cv

void Body::ToSeaform() {
  if (!sf_body) return;
  const bool rigid_motion = dynamics && !lock_animation;
  sf_body->SetFrom(rigid_motion ? 1u : 0u);
  for (int i = 0; i < nv && i < sf_body->vertexCount; ++i) {
    Vertex& v = vertices[i];
    if (rigid_motion)
      sf_body->SetVertex(i, &v.world);
    else
      sf_body->SetVertex(i, &v.world, &v.velocity);
  }
  GiveNormals(*this, *sf_body);
  sf_body->SetCG(&cg);
}

void Body::RebuildFloatingBody() {
  SfBody* body = SF_BodyFind(name, id);
  // A body of this name with another shape cannot be this object's.
  if (body && (body->vertexCount != nv || body->faceCount != nf)) {
    SF_BodyRemove(body);
    body = nullptr;
  }
  if (!body) body = SF_BodyNew(nv, nf, id, name);
  sf_body = body;
  if (!body) return;
  if (!SF_GetWave(body->name)) CVMessage("Unexpected I/O error: wave string not found");
  SetUpFloatingBody(*this, *body);
}

void Body::RemoveFloatingBody() {
  if (sf_body) SF_BodyRemove(sf_body);
  sf_body = nullptr;
}

bool SeaformPageCallback(int id, void* value, Nodo* node) {
  Body* b = ObjectOf(node);
  if (!b) return true;
  SfBody* body = b->sf_body;
  Wave* wave = body ? body->wake : nullptr;
  switch (id) {
    case 272: {
      const bool on = value && *static_cast<const bool*>(value);
      if (on && !cv::SceneHasWaveSurface()) {
        b->floating = false;
        CVMessageBox("A SF_Surface is needed!", "Corvane", kIconWarning);
        break;
      }
      b->floating = on;
      if (on && !b->sf_body) {
        body = SF_BodyNew(b->nv, b->nf, b->id, b->name);
        if (!body) {
          b->floating = false;
          break;
        }
        b->sf_body = body;
        body->mass = b->MassInUse();
        SetUpFloatingBody(*b, *body);
        // Back in the water (the box ticked again, or its untick undone):
        // the body it was, with the rows typed on this page.
        if (const auto kept = std::move(b->seaform_kept)) {
          SF_BodyPutBack(body, *kept);
          if (body->staticMode) SF_GenBodyStaticPoints();
        }
      } else if (!on) {
        if (b->sf_body) b->seaform_kept = std::make_shared<const SfBodyKept>(SF_BodyKeep(b->sf_body));
        b->RemoveFloatingBody();
      }
      break;
    }
    case 270:
      if (body && value) {
        body->staticMode = *static_cast<const int32_t*>(value);
        SF_GenBodyStaticPoints();
      }
      break;
    case 271:
      if (!body) break;
      body->CalculateFloatingMass();
      b->mass = static_cast<float>(body->mass);
      GiveRigidBodyEditedMass(b);
      break;
    case 273: case 274: case 275: case 276:
      if (wave && value) wave->SetValue(101u + static_cast<unsigned>(id - 273), value);
      break;
    case 279: if (body && value) body->SetValue(201, value); break;
    case 277: if (body && value) body->SetValue(202, value); break;
    case 278: if (body && value) body->SetValue(203, value); break;
    case 295: if (body && value) body->SetValue(204, value); break;
    default: break;
  }
  return true;
}

void BindSeaformPage(Body* b, ParamBlock& s) {
  s.SetItem(272, &b->floating, true);
  SfBody* body = b->floating ? b->sf_body : nullptr;
  // The wave items drive the body's own wake.
  Wave* wave = body ? body->wake : nullptr;
  s.SetItem(277, body ? &body->wakeVertical : nullptr, body != nullptr);
  s.SetItem(278, body ? &body->wakeHorizontal : nullptr, body != nullptr);
  s.SetItem(273, wave ? &wave->amplitude : nullptr, wave != nullptr);
  s.SetItem(274, wave ? &wave->waveSpeed : nullptr, wave != nullptr);
  s.SetItem(275, wave ? &wave->damping : nullptr, wave != nullptr);
  s.SetItem(279, body ? &body->resolution : nullptr, body != nullptr);
  s.SetItem(280, body ? &body->samples.count : nullptr, false);
  s.SetItem(276, wave ? &wave->depthEffect : nullptr, wave != nullptr);
  s.SetItem(270, body ? &body->staticMode : nullptr, body != nullptr);
  s.SetItem(295, body ? &body->foamStrength : nullptr, body != nullptr);
  s.SetItem(271, nullptr, body != nullptr);
}
