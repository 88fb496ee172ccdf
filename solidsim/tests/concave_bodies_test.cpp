// Deformable and mesh bodies: factories, fitting and refitting, collision
// scale, piece selection, overlap and contacts on known poses, and bodies
// resting on a mesh floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "solidsim/body_factories.h"
#include "solidsim/deformable_body.h"
#include "solidsim/limits.h"
#include "solidsim/mesh_body.h"
#include "solidsim/simulation_world.h"
#include "body_scenes.h"
#include "shape_fixtures.h"
#include "test_bodies.h"

namespace {

struct BodyDeleter {
  void operator()(rigid_body* b) const { dlDestroy(b); }
};
using BodyPtr = std::unique_ptr<rigid_body, BodyDeleter>;
struct PolyDeleter {
  void operator()(poly3D* p) const { dlDestroy(p); }
};
using PolyPtr = std::unique_ptr<poly3D, PolyDeleter>;

// An axis-aligned box mesh of half sizes h around centre, made of 12
// triangles with outward normals (the way objects hand their meshes over).
poly3D* TriBox(DVector h, DVector centre = DVector()) {
  PolyPtr quads(cvtest::MakeCube(1.0));
  poly3D* p = dlCreate_poly3D(8, 12);
  for (int i = 0; i < 8; ++i) {
    const DVector v = quads->vertices[i];
    p->vertices[i] = centre + DVector(v.x * h.x, v.y * h.y, v.z * h.z);
  }
  for (int f = 0; f < 6; ++f) {
    const poly_face& q = quads->faces[f];
    for (int t = 0; t < 2; ++t) {
      poly_face& tri = p->faces[2 * f + t];
      tri.nvertices = 3;
      tri.vertex[0] = q.vertex[0];
      tri.vertex[1] = q.vertex[t + 1];
      tri.vertex[2] = q.vertex[t + 2];
      tri.normal = q.normal;
    }
  }
  return p;
}

configurationInfo Config(double mass, DVector position, bool immovable = false, double restitution = 0.3) {
  configurationInfo c{};
  c.mass = mass;
  c.position = position;
  c.scale = DVector(1, 1, 1);
  c.restitution = restitution;
  c.inmovable = immovable;
  return c;
}

// A body from factory f for mesh m (given in world coordinates), configured at position.
BodyPtr Make(rigid_body* (*f)(poly3D*), poly3D* m, DVector position, double mass = 1.0, bool immovable = false) {
  PolyPtr mesh(m);
  BodyPtr body(f(mesh.get()));
  if (body) {
    configurationInfo c = Config(mass, position, immovable);
    body->SetConfiguration(&c);
  }
  return body;
}

BodyPtr Sphere(double r, DVector centre) {
  return Make(dlCreate_SphereBody, cvtest::MakeCube(r / std::sqrt(3.0), centre), centre);
}

// Three vertices in one face: a triangle whose corners are the points given.
poly3D* Triangle(DVector a, DVector b, DVector c) {
  poly3D* p = dlCreate_poly3D(3, 1);
  p->vertices[0] = a;
  p->vertices[1] = b;
  p->vertices[2] = c;
  p->faces[0].nvertices = 3;
  for (int k = 0; k < 3; ++k) p->faces[0].vertex[k] = k;
  p->faces[0].normal = DVector(0, 0, 1);
  return p;
}

TEST(ConcaveFactories, NullMeshesGiveUnfittedBodiesOfTheirShape) {
  for (auto [factory, type] : {std::pair{&dlCreate_MeshBody, MESH_BODY}, {&dlCreate_DeformableBody, DEFORMABLE_BODY}}) {
    BodyPtr b(factory(nullptr));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetType(), type);
    EXPECT_EQ(b->GetCenter().Modulo(), 0.0);
    EXPECT_EQ(b->GetSize().Modulo(), 0.0);
    cvtest::ExpectMatrixNear(b->GetOrientation(), DMatrix3(), 0.0);
    // Nothing to collide with and nothing to scale by.
    BodyPtr ball = Sphere(1.0, DVector());
    DVector n[32], p[32];
    double d[32];
    unsigned count = 32;
    EXPECT_FALSE(b->CheckOverlap(ball.get()));
    EXPECT_FALSE(b->ComputeContacts(ball.get(), n, p, d, &count));
    EXPECT_FALSE(b->CheckOverlap(b.get()));
    EXPECT_EQ(b->ComputeCollisionScale(), 1.0);
  }
}

TEST(ConcaveFactories, DeformableCopyDropsCollinearFacesAndKeepsEveryVertex) {
  PolyPtr m(TriBox(DVector(1, 1, 1)));
  // One more face whose corners lie on a line: an edge's ends and its midpoint.
  PolyPtr with_line(dlCreate_poly3D(9, 13));
  for (int i = 0; i < 8; ++i) with_line->vertices[i] = m->vertices[i];
  with_line->vertices[8] = (m->vertices[0] + m->vertices[1]) * 0.5;
  for (int f = 0; f < 12; ++f) with_line->faces[f] = m->faces[f];
  poly_face& line = with_line->faces[12];
  line.nvertices = 3;
  line.vertex[0] = 0;
  line.vertex[1] = 8;
  line.vertex[2] = 1;
  BodyPtr b(dlCreate_DeformableBody(with_line.get()));
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->GetMesh(), with_line.get());
  EXPECT_EQ(b->GetMesh()->nfaces, 12);
  EXPECT_EQ(b->GetMesh()->nvertices, 9);
  EXPECT_TRUE(b->GetMesh()->convex);
  EXPECT_EQ(with_line->nfaces, 13);
}

TEST(ConcaveFactories, BodiesKeepWorkingAfterTheCallersMeshIsGone) {
  for (auto factory : {dlCreate_MeshBody, dlCreate_DeformableBody}) {
    BodyPtr b = Make(factory, TriBox(DVector(1, 1, 1), DVector(0, 0, 1.5)), DVector(0, 0, 1.5));
    ASSERT_NE(b, nullptr);
    BodyPtr ball = Sphere(1.0, DVector(0, 0, 3.2));
    EXPECT_TRUE(b->CheckOverlap(ball.get()));
    BodyPtr far = Sphere(1.0, DVector(0, 0, 4.6));
    EXPECT_FALSE(b->CheckOverlap(far.get()));
  }
}

TEST(DeformableBody, CollisionScaleFromTheClosestDistinctVertexPair) {
  struct Case {
    double gap;       // distance of the closest pair
    double expected;  // collision scale
  };
  for (const Case& k : {Case{0.25, 4.0}, Case{2.0, 1.0}, Case{0.5, 2.0}}) {
    // A triangle with a long base and one short edge of length gap, plus a
    // copy of a corner within 1e-5: repeated vertices are ignored.
    PolyPtr m(dlCreate_poly3D(4, 1));
    m->vertices[0] = DVector(0, 0, 0);
    m->vertices[1] = DVector(k.gap, 0, 0);
    m->vertices[2] = DVector(0, 5, 0);
    m->vertices[3] = DVector(0, 5, 4e-6);
    m->faces[0].nvertices = 3;
    for (int i = 0; i < 3; ++i) m->faces[0].vertex[i] = i;
    m->faces[0].normal = DVector(0, 0, 1);
    BodyPtr b(dlCreate_DeformableBody(m.get()));
    configurationInfo c = Config(1.0, DVector(3, 1, 0));
    b->SetConfiguration(&c);
    EXPECT_DOUBLE_EQ(b->ComputeCollisionScale(), k.expected) << "gap " << k.gap;
  }
}

TEST(DeformableBody, ConfigurationPutsTheMeshInTheBodyFrame) {
  BodyPtr b = Make(dlCreate_DeformableBody, TriBox(DVector(1, 2, 3), DVector(5, 0, 0)), DVector(5, 0, 0));
  auto* d = static_cast<deformable_body*>(b.get());
  ASSERT_NE(d->polyhedron, nullptr);
  EXPECT_EQ(d->polyhedron, b->GetMesh());
  // Local vertices around the configured position; world ones placed back.
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(std::fabs(d->polyhedron->vertices[i].x), 1.0, 1e-12);
    EXPECT_NEAR(d->polyhedron->wvertices[i].x - 5.0, d->polyhedron->vertices[i].x, 1e-12);
  }
  EXPECT_NEAR((b->GetWCenter() - DVector(5, 0, 0)).Modulo(), 0.0, 1e-12);
  EXPECT_NEAR(b->GetRadio(), 0.5 * std::sqrt(4.0 + 16.0 + 36.0), 1e-12);
  // Inertia of a solid box of mass 2: m (b^2 + c^2) / 12 about x, sides 2, 4, 6.
  BodyPtr heavy = Make(dlCreate_DeformableBody, TriBox(DVector(1, 2, 3)), DVector(), 2.0);
  EXPECT_NEAR(heavy->body_inertia(0, 0), 2.0 * (16.0 + 36.0) / 12.0, 1e-9);
  EXPECT_NEAR(heavy->body_inertia(2, 2), 2.0 * (4.0 + 16.0) / 12.0, 1e-9);
}

TEST(DeformableBody, RefitFollowsTheMeshAndKeepsThePoseAndMotion) {
  BodyPtr b = Make(dlCreate_DeformableBody, TriBox(DVector(1, 1, 1)), DVector());
  b->GetStatus(1)->velocity = DVector(0, 1, 0);
  poly3D* own = b->GetMesh();
  // The owner writes world vertices: the cube moved 1 along x and stretched to 2 in z.
  for (int i = 0; i < own->nvertices; ++i) {
    own->vertices[i] = own->wvertices[i] + DVector(1, 0, 0);
    own->vertices[i].z *= 2.0;
  }
  b->FitToPoly3D(own);
  EXPECT_EQ(own->nfaces, 12);
  EXPECT_EQ(own->nvertices, 8);
  EXPECT_NEAR((b->GetStatus(1)->position).Modulo(), 0.0, 0.0);
  EXPECT_NEAR((b->GetStatus(1)->velocity - DVector(0, 1, 0)).Modulo(), 0.0, 0.0);
  EXPECT_NEAR((b->GetWCenter() - DVector(1, 0, 0)).Modulo(), 0.0, 1e-9);
  const DVector size = b->GetSize();
  EXPECT_NEAR(std::max(size.x, std::max(size.y, size.z)), 4.0, 1e-9);
  EXPECT_NEAR(size.x + size.y + size.z, 8.0, 1e-9);

  // Another mesh with more faces never writes more than the body held.
  PolyPtr bigger(dlCreate_poly3D(8, 14));
  PolyPtr tri(TriBox(DVector(1, 1, 1)));
  for (int i = 0; i < 8; ++i) bigger->vertices[i] = tri->vertices[i];
  for (int f = 0; f < 14; ++f) bigger->faces[f] = tri->faces[f % 12];
  b->FitToPoly3D(bigger.get());
  EXPECT_EQ(b->GetMesh()->nfaces, 12);
  EXPECT_NEAR((b->GetWCenter()).Modulo(), 0.0, 1e-9);

  // A mesh with more vertices than the body holds: faces on the vertices
  // past those kept are left out rather than read beyond the arrays.
  PolyPtr more(dlCreate_poly3D(10, 13));
  for (int i = 0; i < 8; ++i) more->vertices[i] = tri->vertices[i];
  more->vertices[8] = DVector(0, 0, 5);
  more->vertices[9] = DVector(0, 1, 5);
  for (int f = 0; f < 12; ++f) more->faces[f] = tri->faces[f];
  more->faces[12] = tri->faces[0];
  more->faces[12].vertex[2] = 9;
  b->FitToPoly3D(more.get());
  EXPECT_EQ(b->GetMesh()->nvertices, 8);
  EXPECT_EQ(b->GetMesh()->nfaces, 12);
  for (int f = 0; f < b->GetMesh()->nfaces; ++f)
    for (int k = 0; k < b->GetMesh()->faces[f].nvertices; ++k) EXPECT_LT(b->GetMesh()->faces[f].vertex[k], 8);
}

TEST(MeshBody, RefitWithItsOwnMeshReplacesTheMeshAndThePieces) {
  BodyPtr b = Make(dlCreate_MeshBody, TriBox(DVector(1, 1, 1), DVector(0, 0, 3)), DVector(0, 0, 3));
  auto* m = static_cast<mesh_body*>(b.get());
  poly3D* old_mesh = b->GetMesh();
  // The mesh record is in the body frame: the refit re-centres it on its
  // vertex mean, which is the origin already.
  b->FitToPoly3D(old_mesh);
  ASSERT_NE(b->GetMesh(), nullptr);
  EXPECT_EQ(m->polyhedron, nullptr);
  ASSERT_NE(m->pieces, nullptr);
  EXPECT_NEAR((b->GetWCenter() - DVector(0, 0, 3)).Modulo(), 0.0, 1e-9);
  BodyPtr ball = Sphere(1.0, DVector(0, 0, 4.8));
  EXPECT_TRUE(b->CheckOverlap(ball.get()));
  BodyPtr far = Sphere(1.0, DVector(0, 0, 5.2));
  EXPECT_FALSE(b->CheckOverlap(far.get()));
}

TEST(MeshBody, ConfigurationCutsPiecesAndKeepsTheMeshInTheBodyFrame) {
  BodyPtr b = Make(dlCreate_MeshBody, TriBox(DVector(1, 1, 1), DVector(0, 0, 4)), DVector(0, 0, 4));
  auto* m = static_cast<mesh_body*>(b.get());
  EXPECT_EQ(m->polyhedron, nullptr);
  ASSERT_NE(m->pieces, nullptr);
  ASSERT_NE(b->GetMesh(), nullptr);
  for (int i = 0; i < b->GetMesh()->nvertices; ++i)
    EXPECT_NEAR(std::fabs(b->GetMesh()->vertices[i].z), 1.0, 1e-12) << i;
  // Every piece sits in the world at the body's pose.
  for (int p = 0; p < m->pieces->npolys; ++p)
    for (int i = 0; i < m->pieces->polys[p].nvertices; ++i)
      EXPECT_NEAR(std::fabs(m->pieces->polys[p].wvertices[i].z - 4.0), 1.0, 1e-12);
  EXPECT_NEAR(b->body_inertia(0, 0), (4.0 + 4.0) / 12.0, 1e-9);
}

TEST(MeshBody, ReversingTwiceRestoresEveryNormalAndFlag) {
  BodyPtr b = Make(dlCreate_MeshBody, TriBox(DVector(1, 1, 1)), DVector());
  auto* m = static_cast<mesh_body*>(b.get());
  ASSERT_NE(m->pieces, nullptr);
  const DVector first = m->pieces->polys[0].faces[0].wnormal;
  b->ReverseNormals();
  EXPECT_TRUE(m->pieces->reversed);
  EXPECT_TRUE(m->pieces->polys[0].reversed);
  EXPECT_TRUE(b->normals_reversed);
  EXPECT_NEAR((m->pieces->polys[0].faces[0].wnormal + first).Modulo(), 0.0, 0.0);
  b->ReverseNormals();
  EXPECT_FALSE(m->pieces->reversed);
  EXPECT_FALSE(m->pieces->polys[0].reversed);
  EXPECT_FALSE(b->normals_reversed);
  EXPECT_NEAR((m->pieces->polys[0].faces[0].wnormal - first).Modulo(), 0.0, 0.0);

  // Without pieces nothing changes, not even the body's flag.
  BodyPtr empty(dlCreate_MeshBody(nullptr));
  empty->ReverseNormals();
  EXPECT_FALSE(empty->normals_reversed);
}

TEST(MeshBody, CollisionScaleFromTheClosestPairWithinOnePiece) {
  struct Case {
    const char* what;
    poly3D* mesh;
    double expected;
  };
  const Case cases[] = {
      {"edge 0.5", Triangle(DVector(0, 0, 0), DVector(0.5, 0, 0), DVector(0, 3, 0)), 2.0},
      {"edge of exactly the tolerance", Triangle(DVector(0, 0, 0), DVector(1e-5, 0, 0), DVector(0, 3, 0)), 1.0},
      {"all edges above 1", Triangle(DVector(0, 0, 0), DVector(2, 0, 0), DVector(0, 3, 0)), 1.0},
  };
  for (const Case& k : cases) {
    BodyPtr b = Make(dlCreate_MeshBody, k.mesh, DVector());
    EXPECT_DOUBLE_EQ(b->ComputeCollisionScale(), k.expected) << k.what;
  }
  // Two pieces 0.1 apart, each with every vertex distance above 1: only
  // vertices of one piece are compared.
  PolyPtr two(dlCreate_poly3D(6, 2));
  const DVector v[6] = {DVector(0, 0, 0), DVector(2, 0, 0),   DVector(0, 2, 0),
                        DVector(0, 0, 0.1), DVector(-2, 0, 0.1), DVector(0, -2, 0.1)};
  for (int i = 0; i < 6; ++i) two->vertices[i] = v[i];
  for (int f = 0; f < 2; ++f) {
    two->faces[f].nvertices = 3;
    for (int k = 0; k < 3; ++k) two->faces[f].vertex[k] = 3 * f + k;
    two->faces[f].normal = DVector(0, 0, 1);
  }
  BodyPtr b = Make(dlCreate_MeshBody, two.release(), DVector());
  ASSERT_GE(static_cast<mesh_body*>(b.get())->pieces->npolys, 2);
  EXPECT_DOUBLE_EQ(b->ComputeCollisionScale(), 1.0);
}

TEST(MeshBody, SphereSelectionTakesOnlyThePiecesItTouches) {
  BodyPtr b = Make(dlCreate_MeshBody, TriBox(DVector(5, 5, 0.5)), DVector(), 1.0, true);
  auto* m = static_cast<mesh_body*>(b.get());
  m->SelectPiecesBySphere(DVector(0, 0, 50), 1.0);
  EXPECT_EQ(m->pieces->nselected, 0);
  for (int i = 0; i < m->pieces->npolys; ++i) EXPECT_EQ(m->pieces->polys[i].enabled, 0);
  // A sphere dipping into the top face touches top pieces only.
  const DVector c(1, 1, 1.3);
  m->SelectPiecesBySphere(c, 1.0);
  ASSERT_GE(m->pieces->nselected, 1);
  // The box is convex, so it may be one piece: check reach, not placement.
  for (int i = 0; i < m->pieces->nselected; ++i) {
    const poly3D* piece = m->pieces->selected[i];
    EXPECT_EQ(piece->enabled, 1);
    EXPECT_LE((piece->wcenter - c).Modulo(), piece->wradius + 1.0);
  }
}

// Overlap on known poses, from the concave body's side and from the
// partner's side, for every partner shape.
TEST(ConcaveOverlap, PartnersOverlapOnlyWhenTheyInterpenetrate) {
  for (auto factory : {dlCreate_MeshBody, dlCreate_DeformableBody}) {
    const bool is_mesh = factory == dlCreate_MeshBody;
    BodyPtr slab = Make(factory, TriBox(DVector(2, 2, 0.5)), DVector(), 1.0, true);
    struct Partner {
      const char* what;
      BodyPtr touching;
      BodyPtr apart;
    };
    Partner partners[] = {
        {"sphere", Sphere(1.0, DVector(0.3, 0.2, 1.4)), Sphere(1.0, DVector(0.3, 0.2, 1.6))},
        {"box", Make(dlCreate_BoxBody, cvtest::MakeCube(0.5, DVector(0, 0, 0.9)), DVector(0, 0, 0.9)),
         Make(dlCreate_BoxBody, cvtest::MakeCube(0.5, DVector(0, 0, 1.1)), DVector(0, 0, 1.1))},
        {"hull", Make(dlCreate_ConvexHullBody, cvtest::MakeCube(0.5, DVector(1, 0, 0.9)), DVector(1, 0, 0.9)),
         Make(dlCreate_ConvexHullBody, cvtest::MakeCube(0.5, DVector(1, 0, 1.1)), DVector(1, 0, 1.1))},
        {"deformable", Make(dlCreate_DeformableBody, TriBox(DVector(0.5, 0.5, 0.5), DVector(0, 1, 0.9)), DVector(0, 1, 0.9)),
         Make(dlCreate_DeformableBody, TriBox(DVector(0.5, 0.5, 0.5), DVector(0, 1, 1.1)), DVector(0, 1, 1.1))},
        {"mesh", Make(dlCreate_MeshBody, TriBox(DVector(0.5, 0.5, 0.5), DVector(0, -1, 0.9)), DVector(0, -1, 0.9)),
         Make(dlCreate_MeshBody, TriBox(DVector(0.5, 0.5, 0.5), DVector(0, -1, 1.1)), DVector(0, -1, 1.1))},
    };
    for (Partner& p : partners) {
      SCOPED_TRACE(std::string(is_mesh ? "mesh slab, " : "deformable slab, ") + p.what);
      ASSERT_NE(p.touching, nullptr);
      EXPECT_TRUE(slab->CheckOverlap(p.touching.get()));
      EXPECT_TRUE(p.touching->CheckOverlap(slab.get()));
      EXPECT_FALSE(slab->CheckOverlap(p.apart.get()));
      EXPECT_FALSE(p.apart->CheckOverlap(slab.get()));
    }
    // A partner of no shape overlaps nothing and has no contacts.
    cvtest::ProbeBody none;
    DVector n[32], pt[32];
    double d[32];
    unsigned count = 32;
    EXPECT_FALSE(slab->CheckOverlap(&none));
    EXPECT_FALSE(slab->ComputeContacts(&none, n, pt, d, &count));
  }
}

// Contacts on known poses: a cube sunk 0.1 into the top of a slab whose
// top lies at z = 0.5. Normals point from the partner towards the body
// asked, depths are negative while they interpenetrate.
struct SlabContacts {
  DVector n[32], p[32];
  double d[32];
  unsigned count = 0;
  bool found = false;
  SlabContacts(rigid_body* (*slab_factory)(poly3D*), rigid_body* (*cube_factory)(poly3D*)) {
    BodyPtr slab = Make(slab_factory, TriBox(DVector(2, 2, 0.5)), DVector(), 1.0, true);
    const DVector at(0.2, 0.1, 0.9);
    const bool outline = cube_factory == dlCreate_BoxBody || cube_factory == dlCreate_ConvexHullBody;
    BodyPtr cube = Make(cube_factory, outline ? cvtest::MakeCube(0.5, at) : TriBox(DVector(0.5, 0.5, 0.5), at), at);
    found = slab->CheckOverlap(cube.get()) && slab->ComputeContacts(cube.get(), n, p, d, &count);
  }
  // Whether some contact has the slab's top normal (seen from the slab) and the sinking depth.
  bool HasTopContact() const {
    for (unsigned i = 0; i < count; ++i)
      if (std::fabs(n[i].z + 1.0) < 1e-6 && std::fabs(d[i] + 0.1) < 1e-6) return true;
    return false;
  }
};

TEST(ConcaveContacts, MeshSlabGivesOneNormalAndTheSinkingDepthForEveryPartner) {
  for (auto partner : {dlCreate_BoxBody, dlCreate_ConvexHullBody, dlCreate_DeformableBody, dlCreate_MeshBody}) {
    SlabContacts k(dlCreate_MeshBody, partner);
    ASSERT_TRUE(k.found);
    ASSERT_GE(k.count, 1u);
    for (unsigned i = 0; i < k.count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(k.n[i].z, -1.0, 1e-6);
      EXPECT_NEAR(k.d[i], -0.1, 1e-6);
      // Points lie on the faces that meet, within the cube's footprint.
      EXPECT_GE(k.p[i].z, 0.4 - 1e-6);
      EXPECT_LE(k.p[i].z, 0.6 + 1e-6);
      EXPECT_LE(std::fabs(k.p[i].x - 0.2), 0.5 + 1e-6);
      EXPECT_LE(std::fabs(k.p[i].y - 0.1), 0.5 + 1e-6);
    }
  }
}

TEST(ConcaveContacts, DeformableSlabFindsTheSinkingContactForEveryPartner) {
  for (auto partner : {dlCreate_BoxBody, dlCreate_ConvexHullBody, dlCreate_DeformableBody, dlCreate_MeshBody}) {
    SlabContacts k(dlCreate_DeformableBody, partner);
    ASSERT_TRUE(k.found);
    ASSERT_GE(k.count, 1u);
    ASSERT_LE(k.count, 32u);
    EXPECT_TRUE(k.HasTopContact());
    for (unsigned i = 0; i < k.count; ++i) {
      EXPECT_NEAR(k.n[i].Modulo(), 1.0, 1e-6) << i;
      EXPECT_LE(k.d[i], 1e-6) << i;
      EXPECT_GE(k.d[i], -0.1 - 1e-6) << i;
    }
  }
  // Box and hull partners meet the slab's top face only.
  for (auto partner : {dlCreate_BoxBody, dlCreate_ConvexHullBody}) {
    SlabContacts k(dlCreate_DeformableBody, partner);
    for (unsigned i = 0; i < k.count; ++i) {
      EXPECT_NEAR(k.n[i].z, -1.0, 1e-6) << i;
      EXPECT_NEAR(k.d[i], -0.1, 1e-6) << i;
    }
  }
}

// A deformable block leaning a few degrees on one bottom edge, sunk 1 mm
// into a deformable floor: its corners lie in the floor's top face and are
// pushed out along that face's normal, whichever body asks (a block given
// its own leaning face's normal there was pushed sideways and held up on
// its edge). Likewise the floor's corner lying in a leaning block's face
// is pushed out along the block's face.
TEST(ConcaveContacts, ACornerInAFaceIsPushedOutAlongThatFacesNormal) {
  const double lean = 4.0 * 3.141592653589793 / 180.0;
  const DVector h(0.35, 0.3, 0.25);
  // The block turned about y, its lowest bottom edge (x = +0.35) 1 mm under z = 0.
  const DVector lowest(h.x * std::cos(lean) + h.z * std::sin(lean), 0, -h.x * std::sin(lean) - h.z * std::cos(lean));
  const DVector centre(0, 0, -0.001 - lowest.z);
  poly3D* mesh = TriBox(h);
  const DMatrix3 turn(std::cos(lean), 0, std::sin(lean), 0, 1, 0, -std::sin(lean), 0, std::cos(lean));
  for (int i = 0; i < mesh->nvertices; ++i) mesh->vertices[i] = turn * mesh->vertices[i] + centre;
  for (int f = 0; f < mesh->nfaces; ++f) mesh->faces[f].normal = turn * mesh->faces[f].normal;
  BodyPtr block = Make(dlCreate_DeformableBody, mesh, centre);
  BodyPtr floor = Make(dlCreate_DeformableBody, TriBox(DVector(5, 5, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5),
                       1.0, true);
  for (bool block_asks : {true, false}) {
    SCOPED_TRACE(block_asks ? "the block asks" : "the floor asks");
    rigid_body* a = block_asks ? block.get() : floor.get();
    rigid_body* b = block_asks ? floor.get() : block.get();
    DVector n[32], p[32];
    double d[32];
    unsigned count = 32;
    ASSERT_TRUE(a->CheckOverlap(b) && a->ComputeContacts(b, n, p, d, &count));
    ASSERT_GE(count, 2u);
    for (unsigned i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(n[i].x, 0.0, 1e-9);
      EXPECT_NEAR(n[i].y, 0.0, 1e-9);
      EXPECT_NEAR(n[i].z, block_asks ? 1.0 : -1.0, 1e-9);
      // A convex block's depth is measured as a convex hull's, across its
      // lean: 1 mm / cos 4°.
      EXPECT_NEAR(d[i], -0.001, 3e-6);
      EXPECT_NEAR(p[i].x, centre.x + turn(0, 0) * h.x + turn(0, 2) * -h.z, 1e-6);  // on the lowest edge
    }
  }
}

TEST(ConcaveContacts, ACylinderCapGetsAPatchOfContactsWithinItsRim) {
  for (auto factory : {dlCreate_MeshBody, dlCreate_DeformableBody}) {
    SCOPED_TRACE(factory == dlCreate_MeshBody ? "mesh" : "deformable");
    BodyPtr slab = Make(factory, TriBox(DVector(2, 2, 0.5)), DVector(), 1.0, true);
    // An upright cylinder of radius 0.5 and height 1, its bottom 0.1 below the slab's top.
    poly3D* prism = cvtest::MakePrism(16, 0.5, 1.0);
    for (int i = 0; i < prism->nvertices; ++i) prism->vertices[i] += DVector(0.3, -0.2, 0.9);
    BodyPtr cylinder = Make(dlCreate_CilinderBody, prism, DVector(0.3, -0.2, 0.9));
    ASSERT_TRUE(slab->CheckOverlap(cylinder.get()));
    DVector n[32], p[32];
    double d[32];
    unsigned count = 0;
    ASSERT_TRUE(slab->ComputeContacts(cylinder.get(), n, p, d, &count));
    // The cap on the slab's top: points that span it, all on or inside its rim.
    ASSERT_GE(count, 3u);
    DVector lo = p[0], hi = p[0];
    for (unsigned i = 0; i < count; ++i) {
      // Turned towards the slab: from the cylinder down into it.
      EXPECT_NEAR(n[i].z, -1.0, 1e-6) << i;
      EXPECT_NEAR(d[i], -0.1, 1e-6) << i;
      EXPECT_LE(std::hypot(p[i].x - 0.3, p[i].y + 0.2), 0.5 + 1e-6) << i;
      EXPECT_NEAR(p[i].z, 0.5, 0.1 + 1e-6) << i;
      lo = DVector(std::fmin(lo.x, p[i].x), std::fmin(lo.y, p[i].y), 0);
      hi = DVector(std::fmax(hi.x, p[i].x), std::fmax(hi.y, p[i].y), 0);
    }
    EXPECT_GT(hi.x - lo.x, 0.5);
    EXPECT_GT(hi.y - lo.y, 0.5);
  }
}

// A pair answered by the partner comes back turned: normal reversed, point
// moved by -depth x normal, depth kept.
TEST(ConcaveContacts, APairAnsweredByThePartnerComesBackTurned) {
  BodyPtr slab = Make(dlCreate_DeformableBody, TriBox(DVector(2, 2, 0.5)), DVector(), 1.0, true);
  const DVector at(0.2, 0.1, 0.9);
  BodyPtr cube = Make(dlCreate_MeshBody, TriBox(DVector(0.5, 0.5, 0.5), at), at);
  DVector n1[32], p1[32], n2[32], p2[32];
  double d1[32], d2[32];
  unsigned c1 = 0, c2 = 0;
  ASSERT_TRUE(cube->CheckOverlap(slab.get()));
  ASSERT_TRUE(cube->ComputeContacts(slab.get(), n1, p1, d1, &c1));
  ASSERT_TRUE(slab->CheckOverlap(cube.get()));
  ASSERT_TRUE(slab->ComputeContacts(cube.get(), n2, p2, d2, &c2));
  ASSERT_EQ(c1, c2);
  for (unsigned i = 0; i < c1; ++i) {
    EXPECT_NEAR((n2[i] + n1[i]).Modulo(), 0.0, 1e-12) << i;
    EXPECT_NEAR((p2[i] - (p1[i] - n1[i] * d1[i])).Modulo(), 0.0, 1e-12) << i;
    EXPECT_EQ(d2[i], d1[i]) << i;
  }
}

TEST(ConcaveContacts, PlaneContactsShareTheFirstNormalAndSphereContactsPointAtTheSphere) {
  for (auto factory : {dlCreate_MeshBody, dlCreate_DeformableBody}) {
    SCOPED_TRACE(factory == dlCreate_MeshBody ? "mesh" : "deformable");
    // The body's bottom 0.1 below a plane floor at z = 0.
    BodyPtr floor = Make(dlCreate_PlaneBody, cvtest::FloorMesh(10.0), DVector(), 1.0, true);
    BodyPtr cube = Make(factory, TriBox(DVector(0.5, 0.5, 0.5), DVector(0, 0, 0.4)), DVector(0, 0, 0.4));
    ASSERT_TRUE(cube->CheckOverlap(floor.get()));
    DVector n[32], p[32];
    double d[32];
    unsigned count = 0;
    ASSERT_TRUE(cube->ComputeContacts(floor.get(), n, p, d, &count));
    ASSERT_GE(count, 1u);
    for (unsigned i = 0; i < count; ++i) {
      EXPECT_NEAR((n[i] - n[0]).Modulo(), 0.0, 0.0) << i;
      EXPECT_NEAR(n[i].z, 1.0, 1e-6) << i;  // from the floor towards the body
      EXPECT_NEAR(d[i], -0.1, 1e-6) << i;
    }

    // A unit sphere 0.2 deep in the top of a slab: one contact normal, down.
    BodyPtr slab = Make(factory, TriBox(DVector(2, 2, 0.5)), DVector(), 1.0, true);
    BodyPtr ball = Sphere(1.0, DVector(0.1, 0.3, 1.3));
    ASSERT_TRUE(slab->CheckOverlap(ball.get()));
    count = 0;
    ASSERT_TRUE(slab->ComputeContacts(ball.get(), n, p, d, &count));
    ASSERT_GE(count, 1u);
    // The face under the centre gives the exact contact; a neighbouring
    // face the sphere reaches across an edge may add a shallower one.
    bool exact = false;
    for (unsigned i = 0; i < count; ++i) {
      EXPECT_LT(n[i].z, -0.9) << i;
      EXPECT_LE(d[i], 0.0) << i;
      EXPECT_GE(d[i], -0.2 - 1e-6) << i;
      exact = exact || (std::fabs(n[i].z + 1.0) < 1e-6 && std::fabs(d[i] + 0.2) < 1e-6 &&
                        std::fabs(p[i].x - 0.1) < 1e-6 && std::fabs(p[i].y - 0.3) < 1e-6);
    }
    EXPECT_TRUE(exact);
  }
}

// Drops a body onto an immovable floor and follows it: the energy (kinetic
// plus potential, in the library's 2x units) never grows beyond what one
// sub-step of free fall may add, and the body comes to rest on the floor.
void DropAndSettle(BodyPtr floor, BodyPtr body, double rest_height) {
  simulation_world world;
  ASSERT_TRUE(world.InsertBody(floor.release()));
  rigid_body* b = body.release();
  ASSERT_TRUE(world.InsertBody(b));
  const double highest = b->GetEnergy() + 20.0 * b->GetStatus(1)->position.z;
  for (int i = 0; i < 1500 && b->IsActive(); ++i) {
    world.Simulate(0.01);
    const statusInfo& s = *b->GetStatus(1);
    const double e = b->GetEnergy() + 20.0 * s.position.z;
    EXPECT_LE(e, highest + 20.0 * std::fabs(s.velocity.z) * 0.01 + 1e-9) << "step " << i;
  }
  EXPECT_FALSE(b->IsActive());
  EXPECT_NEAR(b->GetStatus(1)->position.z, rest_height, 0.03);
  EXPECT_NEAR(b->GetStatus(1)->position.x, 0.0, 1e-6);
  EXPECT_NEAR(b->GetStatus(1)->position.y, 0.0, 1e-6);
  cvtest::ExpectMatrixNear(b->GetStatus(1)->orientation, DMatrix3(), 1e-3);  // flat
}

TEST(ConcaveWorld, SphereComesToRestOnAMeshFloor) {
  DropAndSettle(Make(dlCreate_MeshBody, TriBox(DVector(5, 5, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5), 1.0, true),
                Sphere(1.0, DVector(0, 0, 3)), 1.0);
}

// A ball sunk 1 mm into a deformable floor on or near the seam between the
// two triangles of its flat top, whichever body asks: one contact, along
// the top's normal, as deep as the ball is sunk. The other triangle's edge
// gave a second contact leaning off the normal, and the pair spun a ball
// dropped there awake for good.
TEST(ConcaveContacts, ABallOnTheSeamOfAFlatSideTouchesItOnceAlongItsNormal) {
  BodyPtr floor = Make(dlCreate_DeformableBody, TriBox(DVector(10, 10, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5),
                       1.0, true);
  for (const double off : {0.0, 0.0003, 0.001, 0.01}) {
    for (const double along : {-8.8, 1.0, 7.0}) {
      // TriBox's top triangles meet on one of the face's diagonals.
      for (const double sign : {1.0, -1.0}) {
        const DVector at(along, sign * along + off, 0.499);
        BodyPtr ball = Sphere(0.5, at);
        for (const bool ball_asks : {true, false}) {
          SCOPED_TRACE("at " + std::to_string(at.x) + ", " + std::to_string(at.y) +
                       (ball_asks ? ", the ball asks" : ", the floor asks"));
          rigid_body* a = ball_asks ? ball.get() : floor.get();
          rigid_body* b = ball_asks ? floor.get() : ball.get();
          DVector n[32], p[32];
          double d[32];
          unsigned count = 32;
          ASSERT_TRUE(a->CheckOverlap(b) && a->ComputeContacts(b, n, p, d, &count));
          ASSERT_EQ(count, 1u);
          EXPECT_NEAR(n[0].x, 0.0, 1e-9);
          EXPECT_NEAR(n[0].y, 0.0, 1e-9);
          EXPECT_NEAR(n[0].z, ball_asks ? 1.0 : -1.0, 1e-9);
          EXPECT_NEAR(d[0], -0.001, 1e-9);
        }
      }
    }
  }
}

TEST(ConcaveWorld, SphereComesToRestOnADeformableFloor) {
  DropAndSettle(
      Make(dlCreate_DeformableBody, TriBox(DVector(5, 5, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5), 1.0, true),
      Sphere(1.0, DVector(0, 0, 3)), 1.0);
}

TEST(ConcaveWorld, MeshCubeComesToRestFlatOnAMeshFloor) {
  DropAndSettle(Make(dlCreate_MeshBody, TriBox(DVector(5, 5, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5), 1.0, true),
                Make(dlCreate_MeshBody, TriBox(DVector(0.5, 0.5, 0.5), DVector(0, 0, 2)), DVector(0, 0, 2)), 0.5);
}

}  // namespace

namespace {

// A body from factory f for the mesh of half sizes h around the origin,
// turned by r and moved to position (as an object turned by its node hands
// its mesh over), configured there turned.
BodyPtr MakeTurned(rigid_body* (*f)(poly3D*), DVector h, const DMatrix3& r, DVector position, bool immovable) {
  poly3D* mesh = TriBox(h);
  for (int i = 0; i < mesh->nvertices; ++i) mesh->vertices[i] = r * mesh->vertices[i] + position;
  for (int k = 0; k < mesh->nfaces; ++k) mesh->faces[k].normal = r * mesh->faces[k].normal;
  PolyPtr owned(mesh);
  BodyPtr body(f(mesh));
  if (body) {
    configurationInfo c = Config(1.0, position, immovable);
    c.orientation = r;
    body->SetConfiguration(&c);
  }
  return body;
}

}  // namespace

// A deformable crate lying on a large floor of every kind, 2 mm into it,
// away from the floor's middle, level and on a 40-degree slope (floor and
// crate turned alike): whichever body asks, every contact lies under the
// crate and pushes along the floor's top normal. The crate's side faces,
// whose bottom edges lie in the floor, were measured along their own
// normals across the whole floor, and gave contacts at its far corners,
// metres away: a crate sliding down such a slope stopped dead, or slept on
// it from the start, and a column of crates rocked awake for good.
TEST(ConcaveContacts, ADeformableCrateOnAFloorTouchesItOnlyUnderItself) {
  const DVector crate(0.5, 0.5, 0.5), slab(10, 15, 0.5);
  for (const double degrees : {0.0, 40.0}) {
    const double a = degrees * 3.141592653589793 / 180.0;
    const DMatrix3 r(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const DVector up = r * DVector(0, 0, 1);
    for (auto floor_factory : {dlCreate_BoxBody, dlCreate_ConvexHullBody, dlCreate_MeshBody, dlCreate_DeformableBody})
    for (const double rock : {0.0, 0.5, 1.5}) {
      BodyPtr floor = MakeTurned(floor_factory, slab, r, r * DVector(0, 0, -0.5), true);
      // Rocking about the slope's x by `rock` degrees, its lowest edge 2 mm in.
      const double b = rock * 3.141592653589793 / 180.0;
      const DMatrix3 lean(1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b));
      const double low = crate.z * std::cos(b) + crate.y * std::sin(b);
      const DVector at = r * DVector(3, -6, low - 0.002);
      BodyPtr block = MakeTurned(dlCreate_DeformableBody, crate, r * lean, at, false);
      ASSERT_TRUE(floor && block);
      for (bool block_asks : {true, false}) {
        SCOPED_TRACE(std::string(floor->GetType() == BOX_BODY            ? "box"
                                 : floor->GetType() == CONVEX_HULL_BODY ? "hull"
                                 : floor->GetType() == MESH_BODY        ? "mesh"
                                                                        : "deformable") +
                     " floor at " + std::to_string(degrees) + " degrees, crate rocked " + std::to_string(rock) +
                     " degrees, " +
                     (block_asks ? "the crate asks" : "the floor asks"));
        rigid_body* p = block_asks ? block.get() : floor.get();
        rigid_body* q = block_asks ? floor.get() : block.get();
        DVector n[32], pt[32];
        double d[32];
        unsigned count = 32;
        ASSERT_TRUE(p->CheckOverlap(q) && p->ComputeContacts(q, n, pt, d, &count));
        // Its bottom face, or the edge it rocks on.
        ASSERT_GE(count, 2u);
        for (unsigned i = 0; i < count; ++i) {
          SCOPED_TRACE(i);
          // Within the crate's footprint and its reach down (a few
          // millimetres of the floor's top).
          const DVector local = r.Transpose() * (pt[i] - at);
          EXPECT_LE(std::fabs(local.x), crate.x + 0.005);
          EXPECT_LE(std::fabs(local.y), crate.y + 0.005);
          EXPECT_NEAR(DotProduct(pt[i] - at, up), -low, 0.03);
          // Along the floor's top normal or the crate's bottom one.
          EXPECT_GT(std::fabs(DotProduct(n[i], up)), 0.999);
        }
      }
    }
  }
}

namespace {

// A deformable crate of side 1 as a user's file hands it to the program:
// turned by `orientation` and placed at `position`, its vertices written
// with six significant digits, as model files hold them (far from the
// origin its flat sides are then a little uneven).
rigid_body* CrateFromAFile(const DMatrix3& orientation, DVector position, const cvscene::Material& m) {
  poly3D* mesh = cvscene::CubeMesh(1.0);
  for (int i = 0; i < mesh->nvertices; ++i) {
    const DVector w = orientation * mesh->vertices[i] + position;
    double c[3] = {w.x, w.y, w.z};
    for (double& x : c) {
      char text[32];
      std::snprintf(text, sizeof text, "%.6g", x);
      x = std::strtod(text, nullptr);
    }
    mesh->vertices[i] = DVector(c[0], c[1], c[2]);
  }
  for (int f = 0; f < mesh->nfaces; ++f) mesh->faces[f].normal = orientation * mesh->faces[f].normal;
  rigid_body* body = dlCreate_DeformableBody(mesh);
  dlDestroy(mesh);
  return cvscene::Configured(body, position, orientation, 1.0, false, m);
}

}  // namespace

// A column of six deformable crates (1 m, 1 kg, the program's friction 0.7
// and elasticity 0.3) set one above the other with a few millimetres to a
// few centimetres between them, each shifted by up to 5 cm and turned about
// the vertical by up to 8.6 degrees, on a box, mesh or deformable floor,
// at the origin or up to 150 m from it (the crates' corners written with
// six digits, as a file holds them), stepped as the program steps a frame
// of 1/30 s. Like a column of box
// crates it settles and sleeps: every crate asleep within 10 s, none sunk
// into the floor or the crate below by more than the millimetres resting
// bodies settle into, the top crate still and on top. Crates touching over
// part of a face, the crate above leaning a fraction of a degree, used to
// touch along one edge only: every rock back came down as a new collision,
// and columns rocked and crept awake for good, each crate waking the one
// below. CI's seeds include such columns; CV_DEFORMABLE_COLUMN_SEEDS=1-100
// runs more (each failing seed is named).
// A deformable crate lying on another that leans a little the other way,
// its side's two triangles a few hundredths of a millimetre out of one
// plane (a file's six-digit corners 12 m out) and the second of them
// written from its own corner: whichever crate asks, the two meet over the
// whole of the side, four points around the upper crate's centre. (One
// triangle alone gave three points, whose diagonal passed by the centre:
// the crate tipped about it off a column.)
TEST(ConcaveContacts, CratesOnCratesMeetOverTheWholeSideWhoseTrianglesAFileLeftOutOfPlane) {
  const DVector h(0.5, 0.5, 0.5);
  auto turn = [](double about_x, double about_y) {
    const double a = about_x * 3.141592653589793 / 180.0, b = about_y * 3.141592653589793 / 180.0;
    return DMatrix3(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)) *
           DMatrix3(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
  };
  const DVector below(12.0, -3.0, 0.5);
  const DMatrix3 rl = turn(0.3, -0.2);
  BodyPtr lower = MakeTurned(dlCreate_DeformableBody, h, rl, below, false);
  for (const double off : {0.0, 2e-5, 5e-5}) {
    SCOPED_TRACE("corner " + std::to_string(off) + " m out of the side's plane");
    const DMatrix3 r = turn(-0.4, 0.3);
    // Its lowest corner a tenth of a millimetre into the lower crate's top.
    DVector at = below + DVector(0.01, -0.02, 1.0);
    const DVector top = below + rl * DVector(0, 0, 0.5), up = rl * DVector(0, 0, 1);
    double lowest = 1.0;
    for (const double x : {-0.5, 0.5})
      for (const double y : {-0.5, 0.5}) lowest = std::fmin(lowest, DotProduct(r * DVector(x, y, -0.5) + at - top, up));
    at.z -= lowest + 1e-4;
    poly3D* mesh = TriBox(h);
    // The bottom side's second triangle, from the corner it does not share.
    for (int k = 0; k < mesh->nfaces; ++k) {
      poly_face& f = mesh->faces[k];
      if (f.normal.z > -0.5 || k % 2 == 0) continue;
      const int first = f.vertex[0];
      f.vertex[0] = f.vertex[2];
      f.vertex[2] = f.vertex[1];
      f.vertex[1] = first;
      mesh->vertices[f.vertex[0]].z -= off;
    }
    for (int i = 0; i < mesh->nvertices; ++i) mesh->vertices[i] = r * mesh->vertices[i] + at;
    for (int k = 0; k < mesh->nfaces; ++k) mesh->faces[k].normal = r * mesh->faces[k].normal;
    PolyPtr owned(mesh);
    BodyPtr upper(dlCreate_DeformableBody(mesh));
    ASSERT_TRUE(lower && upper);
    configurationInfo c = Config(1.0, at);
    c.orientation = r;
    upper->SetConfiguration(&c);
    for (const bool upper_asks : {true, false}) {
      SCOPED_TRACE(upper_asks ? "the upper crate asks" : "the lower crate asks");
      rigid_body* p = upper_asks ? upper.get() : lower.get();
      rigid_body* q = upper_asks ? lower.get() : upper.get();
      DVector n[32], pt[32];
      double d[32];
      unsigned count = 32;
      ASSERT_TRUE(p->CheckOverlap(q) && p->ComputeContacts(q, n, pt, d, &count));
      ASSERT_EQ(count, 4u);
      // Seen from above, the centre lies on the inner side of every edge of
      // the points' outline (taken round their mean).
      DVector mean;
      for (unsigned i = 0; i < count; ++i) mean += pt[i] / 4.0;
      std::vector<std::pair<double, DVector>> round;
      for (unsigned i = 0; i < count; ++i) round.emplace_back(std::atan2(pt[i].y - mean.y, pt[i].x - mean.x), pt[i]);
      std::sort(round.begin(), round.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
      for (int i = 0; i < 4; ++i) {
        const DVector& e0 = round[i].second;
        const DVector& e1 = round[(i + 1) % 4].second;
        const double side = (e1.x - e0.x) * (at.y - e0.y) - (e1.y - e0.y) * (at.x - e0.x);
        EXPECT_GT(side, 0.1) << "the centre lies beyond the edge from point " << i;
      }
    }
  }
}

// Two crates of a column as a file and a drawn tilt left them: the lower
// asleep, the upper set 2 cm over it but turned 3 degrees the other way,
// its bottom dipping 2 cm below the lower's top beside it, into the lower's
// edge. Each crate's sides are two triangles a hundredth of a millimetre out
// of one plane (the corners' six digits), the lower's top folded down along
// the diagonal the two crates' sides nearly share. Stepped as the program
// steps, the upper is pushed out of the edge and comes to lie on the lower
// crate's top, and sleeps there. (Measured on the one triangle of its side
// where the two barely met, the pair touched only along that diagonal: the
// crate tipped about it, unopposed, into the other, and fell off.)
TEST(ConcaveWorld, ACrateSetIntoTheEdgeOfTheOneUnderItByItsTiltLiesDownOnIt) {
  // The crates' corners, x along the column's row, y up, z across.
  const double lower[8][3] = {{-13.486218637, 2.052580174, -0.475012401}, {-12.486135668, 2.042059319, -0.474875388},
                              {-12.486035524, 2.068161644, 0.524866554},  {-13.486019302, 2.078672483, 0.524729512},
                              {-13.475617667, 3.052263281, -0.501110582}, {-12.475634843, 3.041752442, -0.500973540},
                              {-12.475534698, 3.067844513, 0.498769386},  {-13.475517523, 3.078365367, 0.498631360}};
  const double upper[8][3] = {{-13.524322041, 3.080115505, -0.542805047}, {-12.524439360, 3.101857268, -0.542577040},
                              {-12.524239072, 3.080845603, 0.457284926},  {-13.524121752, 3.059113854, 0.457056920},
                              {-13.546023746, 4.079748540, -0.521797316}, {-12.546141066, 4.101480290, -0.521569249},
                              {-12.545940778, 4.080468624, 0.478293671},  {-13.545823458, 4.058736875, 0.478064651}};
  // The triangles of both, wound clockwise seen from outside.
  const int faces[12][3] = {{2, 1, 0}, {4, 5, 6}, {3, 2, 0}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                            {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  const cvscene::Material program{.friction = 0.6, .restitution = 0.0};
  // Turned z up, as the world pulls: (x, y, z) -> (x, -z, y).
  auto crate = [&](const double (&v)[8][3], bool immovable) {
    poly3D* mesh = dlCreate_poly3D(8, 12);
    DVector centre;
    for (int i = 0; i < 8; ++i) {
      mesh->vertices[i] = DVector(v[i][0], -v[i][2], v[i][1]);
      centre += mesh->vertices[i] / 8.0;
    }
    for (int f = 0; f < 12; ++f) {
      poly_face& face = mesh->faces[f];
      face.nvertices = 3;
      for (int k = 0; k < 3; ++k) face.vertex[k] = faces[f][k];
      const DVector* p = mesh->vertices;
      face.normal = Normaliza(CrossProduct(p[faces[f][2]] - p[faces[f][0]], p[faces[f][1]] - p[faces[f][0]]));
    }
    rigid_body* body = dlCreate_DeformableBody(mesh);
    dlDestroy(mesh);
    return cvscene::Configured(body, centre, DMatrix3(), 1.0, immovable, program);
  };
  simulation_world world;
  world.SetGravity(DVector(0, 0, -9.8));
  world.DisableGravity();
  world.EnableAdaptativeTime();
  rigid_body* below = crate(lower, true);
  rigid_body* above = crate(upper, false);
  ASSERT_TRUE(below && above);
  world.InsertBody(below);
  world.InsertBody(above);
  const DVector start = above->GetStatus(1)->position;
  bool first = true;
  for (int frame = 0; frame < 120 && above->IsActive(); ++frame)
    for (double left = 1.0 / 30.0; left > 1e-9; first = false)
      left -= cvscene::ProgramClockStep(world, {above}, left, first, 9.8);
  const statusInfo& s = *above->GetStatus(1);
  EXPECT_FALSE(above->IsActive());
  EXPECT_LT(std::hypot(s.position.x - start.x, s.position.y - start.y), 0.03);
  // Lying on the lower crate's top, whose face leans 1.6 degrees.
  EXPECT_NEAR(s.position.z, below->GetStatus(1)->position.z + 1.0, 0.01);
  EXPECT_GT(s.orientation(2, 2), std::cos(5.0 * 3.141592653589793 / 180.0));
}

TEST(ConcaveWorld, ColumnsOfJitteredDeformableCratesComeToRestAndSleepAtTheProgramsStep) {
  constexpr int kCrates = 6, kFrames = 300, kStill = 240;  // 10 s; the last 2 s
  constexpr double kSink = 0.004;                          // as the floor matrix's resting bodies
  const struct {
    const char* name;
    rigid_body* (*factory)(poly3D*);
  } floors[] = {{"box", dlCreate_BoxBody}, {"mesh", dlCreate_MeshBody}, {"deformable", dlCreate_DeformableBody}};
  const cvscene::Material program{.friction = 0.7, .restitution = 0.3};
  for (const unsigned seed : cvscene::SeedsFrom("CV_DEFORMABLE_COLUMN_SEEDS", {2, 3, 7, 8, 20})) {
    for (const auto& f : floors) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", a column on a " + f.name + " floor");
      simulation_world world;
      world.SetGravity(DVector(0, 0, -9.81));
      world.DisableGravity();
      world.EnableAdaptativeTime();
      // Where the column stands: drawn from a stream of its own.
      cvscene::Lcg place_rng(seed * 7919u + 17u);
      const bool far = place_rng.Next() < 0.5;
      const DVector place = far ? DVector(300.0 * (place_rng.Next() - 0.5), 300.0 * (place_rng.Next() - 0.5), 0)
                                : DVector();
      SCOPED_TRACE("standing at " + std::to_string(place.x) + ", " + std::to_string(place.y));
      world.InsertBody(cvscene::Configure(f.factory, cvscene::BlockMesh(DVector(20, 20, 1)),
                                          place + DVector(0, 0, -0.5), DMatrix3(), 1.0, true, program));
      cvscene::Lcg rng(seed);
      std::vector<rigid_body*> crates;
      for (int k = 0; k < kCrates; ++k) {
        DMatrix3 yaw;
        AxisAngleToMatrix(yaw, DVector(0, 0, 1), 0.3 * (rng.Next() - 0.5));
        const double x = 0.1 * (rng.Next() - 0.5), y = 0.1 * (rng.Next() - 0.5);
        const DVector at = place + DVector(x, y, 0.5 + k + 0.01 * (k + 1) * rng.Next());
        crates.push_back(CrateFromAFile(yaw, at, program));
        ASSERT_TRUE(crates.back());
        world.InsertBody(crates.back());
      }
      DVector top_before;
      bool first = true;
      for (int frame = 1; frame <= kFrames; ++frame) {
        for (double left = 1.0 / 30.0; left > 1e-9; first = false)
          left -= cvscene::ProgramClockStep(world, crates, left, first, 9.81);
        if (frame == kStill) top_before = crates.back()->GetStatus(1)->position;
      }
      for (int k = 0; k < kCrates; ++k) {
        SCOPED_TRACE("crate " + std::to_string(k));
        EXPECT_FALSE(crates[k]->IsActive());
        // Each on the one below (or the floor), flat, not sunk in.
        const double sink = k == 0 ? cvscene::BoxDepthInFloor(crates[0])
                                   : cvscene::BoxOverlapDepth(crates[k], crates[k - 1]);
        EXPECT_LT(sink, kSink);
        EXPECT_GT(sink, -0.002);
        EXPECT_NEAR(crates[k]->GetStatus(1)->position.z, 0.5 + k, kCrates * kSink);
      }
      const DVector top = crates.back()->GetStatus(1)->position;
      EXPECT_LT((top - top_before).Modulo(), 1e-4) << "the top crate crept over the last 2 s";
      EXPECT_LT(std::hypot(top.x - place.x, top.y - place.y), 0.25) << "the top crate left the column";
    }
  }
}

namespace {

// A bin of side 2 and height 1 around the origin without its lid: the 8
// corners of a block and the 10 triangles of its floor and walls, as a
// modelled open container hands its single-sided surface over, its faces
// looking out or (turned over) into the bin.
poly3D* OpenTopBin(bool looking_in) {
  poly3D* block = cvscene::BlockMesh(DVector(2, 2, 1));
  poly3D* p = dlCreate_poly3D(8, 10);
  for (int i = 0; i < 8; ++i) p->vertices[i] = block->vertices[i];
  int n = 0;
  for (int f = 0; f < block->nfaces; ++f) {
    if (block->faces[f].normal.z > 0.5) continue;
    poly_face& face = p->faces[n++];
    face = block->faces[f];
    if (looking_in) {
      face.normal = -face.normal;
      std::swap(face.vertex[1], face.vertex[2]);
    }
  }
  dlDestroy(block);
  return p;
}

}  // namespace

// A box, convex-hull or deformable crate dropped into an open bin made an
// immovable deformable body, at the program's step: it falls in and comes
// to rest on the bin's floor (z = 0), whether the bin's faces look out (it
// stands on a box floor, whose top its floor lies on: a face is met from
// its front) or into it. Every corner of an open bin lies behind each of
// its faces, as a convex body's do: taken as the convex hull it is not, a
// bin looking out met the crates with the lid it has not, and they landed
// at its rim's height and slept there in the air.
TEST(ConcaveWorld, CratesDroppedIntoAnOpenDeformableBinLandOnItsFloor) {
  const cvscene::Material program{.friction = 0.7, .restitution = 0.3};
  const struct {
    const char* name;
    rigid_body* (*factory)(poly3D*);
  } crates[] = {{"box", dlCreate_BoxBody}, {"hull", dlCreate_ConvexHullBody}, {"deformable", dlCreate_DeformableBody}};
  for (const bool looking_in : {false, true}) {
    for (const auto& c : crates) {
      SCOPED_TRACE(std::string("a ") + c.name + " crate, the bin's faces looking " + (looking_in ? "in" : "out"));
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      world.DisableGravity();
      world.EnableAdaptativeTime();
      if (!looking_in)
        world.InsertBody(cvscene::Configure(dlCreate_BoxBody, cvscene::BlockMesh(DVector(20, 20, 1)),
                                            DVector(0, 0, -0.5), DMatrix3(), 1.0, true, program));
      rigid_body* bin = cvscene::Configure(dlCreate_DeformableBody, OpenTopBin(looking_in), DVector(0, 0, 0.5),
                                           DMatrix3(), 4.0, true, program);
      ASSERT_TRUE(bin);
      EXPECT_FALSE(static_cast<deformable_body*>(bin)->IsConvex());
      world.InsertBody(bin);
      rigid_body* crate = cvscene::Configure(c.factory, cvscene::CubeMesh(0.5), DVector(0.2, 0.1, 1.6), DMatrix3(),
                                             1.0, false, program);
      ASSERT_TRUE(crate);
      world.InsertBody(crate);
      const std::vector<rigid_body*> moving{crate};
      bool first = true;
      for (int frame = 1; frame <= 45; ++frame)
        for (double left = 1.0 / 30.0; left > 1e-9; first = false)
          left -= cvscene::ProgramClockStep(world, moving, left, first);
      const DVector at = crate->GetStatus(1)->position;
      EXPECT_NEAR(at.z, 0.25, 0.01) << "the crate is not on the bin's floor";
      EXPECT_LT(std::fabs(at.x), 0.75);
      EXPECT_LT(std::fabs(at.y), 0.75);
    }
  }
}

// A ball and a box crate dropped into an open bin whose faces look out,
// made an immovable deformable body, with nothing under it or on a plane
// floor, at the program's step: each lands on the bin's floor and sleeps
// there. The bin's faces met what lay inside from behind, as a body's
// inside: its floor pushed the crate down through itself, and the ball
// sank into it and stayed awake.
TEST(ConcaveWorld, BallsAndCratesDroppedIntoABinLookingOutRestOnItsFloor) {
  const cvscene::Material program{.friction = 0.7, .restitution = 0.3};
  for (const bool plane_floor : {false, true})
    for (const bool ball : {false, true}) {
      SCOPED_TRACE(std::string(ball ? "a ball" : "a box crate") + (plane_floor ? " on a plane floor" : " alone"));
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      world.DisableGravity();
      if (plane_floor) cvscene::AddFloor(world, 20.0, DMatrix3(), program);
      world.InsertBody(cvscene::Configure(dlCreate_DeformableBody, OpenTopBin(false), DVector(0, 0, 0.5), DMatrix3(),
                                          4.0, true, program));
      rigid_body* body = ball ? cvscene::AddSphere(world, DVector(0.2, 0.1, 1.6), 0.25, program)
                              : cvscene::Configure(dlCreate_BoxBody, cvscene::CubeMesh(0.5), DVector(0.2, 0.1, 1.6),
                                                   DMatrix3(), 1.0, false, program);
      ASSERT_TRUE(body);
      if (!ball) world.InsertBody(body);
      const std::vector<rigid_body*> moving{body};
      bool first = true;
      for (int frame = 1; frame <= 60; ++frame)
        for (double left = 1.0 / 30.0; left > 1e-9; first = false)
          left -= cvscene::ProgramClockStep(world, moving, left, first);
      EXPECT_NEAR(body->GetStatus(1)->position.z, 0.25, 0.005) << "not on the bin's floor";
      EXPECT_FALSE(body->IsActive());
    }
}

// Coins of a centimetre with eight and sixteen sides, set at rest on a box
// floor, lie on it. The sixteen-sided ones, whose corners stand under 2 mm
// apart, had every face dropped as a line and fell through in free fall.
TEST(ConcaveWorld, CentimetreCoinsLieOnTheFloorTheyAreSetOn) {
  for (auto f : {dlCreate_MeshBody, dlCreate_DeformableBody})
    for (int sides : {8, 16})
      for (double h : {0.001, 0.005})
        for (double kg : {0.0001, 0.01}) {
          const std::string what = std::string(f == dlCreate_MeshBody ? "mesh" : "deformable") + " coin of " +
                                   std::to_string(sides) + " sides, " + std::to_string(h * 1000) + " mm, " +
                                   std::to_string(kg * 1000) + " g";
          simulation_world world;
          world.SetGravity(DVector(0, 0, -10));
          BodyPtr floor =
              Make(dlCreate_BoxBody, TriBox(DVector(20, 20, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5), 1.0, true);
          BodyPtr coin = Make(f, cvtest::FannedCoin(sides, 0.005, h), DVector(0, 0, h / 2), kg);
          ASSERT_TRUE(floor && coin) << what;
          rigid_body* b = coin.release();
          ASSERT_TRUE(world.InsertBody(floor.release()) && world.InsertBody(b)) << what;
          for (int frame = 0; frame < 15; ++frame) world.Simulate(1.0 / 24);
          EXPECT_NEAR(b->GetStatus(1)->position.z, h / 2, 0.0005) << what;
          EXPECT_GT(b->GetStatus(1)->orientation(2, 2), std::cos(0.01)) << what;  // flat
        }
}

// Bodies of two and three millimetres, mesh and deformable, set at rest on
// a box floor, lie on it: the corners of such a body touching the floor are
// separate contacts, not one, and the body neither tips nor falls through.
TEST(ConcaveWorld, MillimetreBodiesLieOnTheFloorTheyAreSetOn) {
  struct Shape {
    const char* name;
    poly3D* (*make)();
    double h;
  };
  const Shape shapes[] = {
      {"16-sided coin of 2 mm", [] { return cvtest::FannedCoin(16, 0.001, 0.0002); }, 0.0002},
      {"cube of 3 mm", [] { return TriBox(DVector(0.0015, 0.0015, 0.0015)); }, 0.003},
  };
  for (auto f : {dlCreate_MeshBody, dlCreate_DeformableBody})
    for (const Shape& s : shapes) {
      const std::string what = std::string(f == dlCreate_MeshBody ? "mesh " : "deformable ") + s.name;
      simulation_world world;
      world.SetGravity(DVector(0, 0, -10));
      BodyPtr floor =
          Make(dlCreate_BoxBody, TriBox(DVector(20, 20, 0.5), DVector(0, 0, -0.5)), DVector(0, 0, -0.5), 1.0, true);
      BodyPtr body = Make(f, s.make(), DVector(0, 0, s.h / 2), 0.001);
      ASSERT_TRUE(floor && body) << what;
      rigid_body* b = body.release();
      ASSERT_TRUE(world.InsertBody(floor.release()) && world.InsertBody(b)) << what;
      for (int frame = 0; frame < 24; ++frame) world.Simulate(1.0 / 24);
      EXPECT_NEAR(b->GetStatus(1)->position.z, s.h / 2, 0.0001) << what;
      EXPECT_GT(b->GetStatus(1)->orientation(2, 2), std::cos(0.01)) << what;  // flat
    }
}
