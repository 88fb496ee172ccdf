// Fitting the cameras to the scene.

#include <gtest/gtest.h>

#include <cmath>

#include "fluid/fluido.h"
#include "objects/body.h"
#include "scene/creador.h"
#include "scene/daemon.h"
#include "scene/nodo.h"
#include "scene/view_settings.h"
#include "viewport/zoom.h"

namespace {

// Builds small scenes, runs ZoomAll on them and compares the box it returns and the cameras it
// sets in view_settings. The node list and view_settings are shared by the whole program, so the
// fixture resets the cameras before a test and clears selection, nodes and cameras after it.
// Expected numbers follow from the added positions and scales.
void ExpectNear(const Vector& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

class PlainDaemon : public Daemon {
 public:
  int GetLinkTypes() override { return 0; }
};

class ZoomTest : public ::testing::Test {
 protected:
  void SetUp() override { view_settings.ResetCameras(); }
  void TearDown() override {
    ClearSelection();
    DeleteNodos(NT_ALL);
    view_settings.ResetCameras();
  }
  template <class T>
  T* Add(const Vector& position, const Vector& scale) {
    T* n = new T;
    n->position = position;
    n->scale = scale;
    n->AttachToList();
    return n;
  }
};

TEST_F(ZoomTest, OneDaemonAtTheOriginFitsEveryView) {
  Add<PlainDaemon>(Vector(), Vector(1, 1, 1));
  Vector centre, half;
  ZoomAll(centre, half, 0, nullptr, 0);
  ExpectNear(centre, 0, 0, 0);
  ExpectNear(half, 1.1f, 1.1f, 1.1f);
  for (int v = 0; v < kLaidOutViews; ++v) {
    const ViewCamera& cam = view_settings.cameras[v];
    EXPECT_FLOAT_EQ(cam.top_size, 1.1f);
    EXPECT_FLOAT_EQ(cam.side_size, 1.1f);
    // The half box is 1.1 on each axis, scale 1 with a tenth added, so its squared diagonal is 3 *
    // 1.21 = 3.63; the distance is twice that diagonal.
    EXPECT_NEAR(cam.distance, 2.0f * std::sqrt(3.63f), 1e-5f);
    ExpectNear(cam.target, 0, 0, 0);
  }
}

TEST_F(ZoomTest, FlatOrEmptyExtentsAndModes) {
  Vector centre(9, 9, 9), half(9, 9, 9);
  ZoomAll(centre, half, 0, nullptr, 0);
  ExpectNear(centre, 9, 9, 9);  // no node: nothing happens

  PlainDaemon* point = Add<PlainDaemon>(Vector(1, 2, 3), Vector(0, 0, 0));
  ZoomAll(centre, half, 2, nullptr, 0);
  ExpectNear(centre, 1, 2, 3);
  ExpectNear(half, 2.2f, 2.2f, 2.2f);
  EXPECT_FLOAT_EQ(view_settings.cameras[0].distance, 10.0f) << "mode 2 changes no camera";

  // An emitter reaches as far as its particles; an object by its world box.
  Creador* emitter = Add<Creador>(Vector(), Vector(1, 1, 1));
  emitter->fluid->CreaParticula(Vector(5, 0, 0), Vector());
  Body* object = Add<Body>(Vector(), Vector(1, 1, 1));
  for (Vertex& corner : object->bbox_corners) corner.world = Vector(0, -4, 0);
  ZoomAll(centre, half, 0, nullptr, 0);
  // In x the box runs from the emitter's -1 to the particle's 5, giving centre 2 and half 3 * 1.1.
  ExpectNear(centre, 2, -1, 1);
  ExpectNear(half, 3.3f, 3.3f, 2.2f);
  const ViewCamera& cam = view_settings.cameras[1];
  // The side window takes scene z as its x and scene y as its z.
  ExpectNear(cam.side_centre, 1, 0, -1);
  ExpectNear(cam.front_centre, 2, 0, -1);
  EXPECT_FLOAT_EQ(cam.front_size, 3.3f);

  // Mode 1 counts only the selection; listed nodes are left out.
  point->AddToSelection(false);
  emitter->AddToSelection(true);
  Nodo* skip[] = {emitter};
  // Both nodes are selected, so the list alone leaves the emitter out.
  ZoomAll(centre, half, 1, skip, 1);
  ExpectNear(centre, 1, 2, 3);
}

}  // namespace
