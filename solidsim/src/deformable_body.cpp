#include "solidsim/deformable_body.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "solidsim/body_fitting.h"
#include "solidsim/box_overlap.h"
#include "solidsim/cilinder_body.h"
#include "solidsim/contact_wrappers.h"
#include "solidsim/convex_hull_body.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/outline_shape.h"
#include "solidsim/pending_contacts.h"
#include "solidsim/plane_body.h"
#include "solidsim/shape_util.h"
#include "solidsim/polyhedron_overlap.h"
#include "solidsim/polyhedron_shape.h"
#include "solidsim/sphere_body.h"
#include "solidsim/sphere_contacts.h"

namespace {

// Whether p lies inside the closed polyhedron (its faces wound outward,
// not necessarily convex): along a ray from p, the faces it leaves through
// outnumber those it enters through. The ray is skewed off the axes, so that
// it passes clear of the edges of faces laid along them.
bool PointInsidePolyhedron(const DVector& p, const poly3D& m) {
  const DVector ray = Normaliza(DVector(0.5773, 0.6157, 0.5363));
  int crossings = 0;
  for (int f = 0; f < m.nfaces; ++f) {
    const poly_face& face = m.faces[f];
    const DVector& n = face.wnormal;
    const double along = DotProduct(ray, n);
    if (std::fabs(along) < 1e-9) continue;
    const double t = DotProduct(m.wvertices[face.vertex[0]] - p, n) / along;
    if (t <= 0.0) continue;
    if (PointInFace(p + ray * t, &face, m.wvertices, nullptr)) crossings += along > 0.0 ? 1 : -1;
  }
  return crossings > 0;
}

// Half thickness of a plane partner's box: thin, yet not flat, so that the
// box tests keep a volume to work with.
constexpr double kPlaneSlabHalfThickness = 2e-5;
// How far outside its box a contact of a plane partner may still lie.
constexpr double kContactBoxMargin = 0.01;

// Above this many faces a refit does not test the mesh for convexity (the
// test costs faces x vertices at every refit): such a body keeps the
// face-by-face contacts of a concave one.
constexpr int kMostFacesTestedForConvexity = 512;
// How far in front of a face's plane, as a part of the mesh's extent, a
// vertex of a convex mesh may lie: a file's corners, written with six
// digits, leave the two triangles of one flat side up to a few tenths of a
// millimetre apart on a crate 150 m from the origin. A dent shallower than
// this meets others as the convex hull it nearly is.
constexpr double kConvexityTolerance = 1e-3;

// Whether the faces close a surface: each edge (a pair of corners) shared
// by exactly two faces. An open surface (a bin without its lid, a bowl, a
// half-pipe) has every corner behind each of its faces as a convex body
// has, yet is none: its convex hull would close the opening. A mesh whose
// faces do not share their corners counts as open, and keeps the
// face-by-face contacts.
bool MeshIsClosed(const poly3D& poly) {
  std::vector<std::pair<int, int>> edges;
  for (int f = 0; f < poly.nfaces; ++f) {
    const poly_face& face = poly.faces[f];
    for (int k = 0; k < face.nvertices; ++k) {
      const int a = face.vertex[k], b = face.vertex[(k + 1) % face.nvertices];
      edges.emplace_back(std::min(a, b), std::max(a, b));
    }
  }
  std::sort(edges.begin(), edges.end());
  for (size_t i = 0; i < edges.size(); i += 2)
    if (i + 1 >= edges.size() || edges[i + 1] != edges[i] || (i + 2 < edges.size() && edges[i + 2] == edges[i]))
      return false;
  return true;
}

// A closed surface with every vertex on or behind every face's plane,
// within the tolerance.
bool MeshIsConvex(const poly3D& poly) {
  if (poly.nfaces < 4 || poly.nfaces > kMostFacesTestedForConvexity) return false;
  if (!MeshIsClosed(poly)) return false;
  DVector lo = poly.vertices[0], hi = lo;
  for (int i = 1; i < poly.nvertices; ++i) {
    const DVector& v = poly.vertices[i];
    lo = DVector(std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z));
    hi = DVector(std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z));
  }
  const double tolerance = kConvexityTolerance * (hi - lo).Modulo();
  for (int f = 0; f < poly.nfaces; ++f) {
    const poly_face& face = poly.faces[f];
    const DVector& on = poly.vertices[face.vertex[0]];
    for (int i = 0; i < poly.nvertices; ++i)
      if (DotProduct(poly.vertices[i] - on, face.normal) > tolerance) return false;
  }
  return true;
}

bool CornersWithin(const poly_face& face, int nvertices) {
  if (face.nvertices > kMaxFaceVertices) return false;
  for (int k = 0; k < face.nvertices; ++k)
    if (face.vertex[k] < 0 || face.vertex[k] >= nvertices) return false;
  return true;
}

}  // namespace

namespace cv {

bool WoundClosed(const poly3D& poly) {
  std::vector<std::pair<int, int>> edges;
  DVector sum;
  double whole = 0.0;
  for (int f = 0; f < poly.nfaces; ++f) {
    const poly_face& face = poly.faces[f];
    DVector twice;
    for (int k = 0; k < face.nvertices; ++k) {
      const int a = face.vertex[k], b = face.vertex[(k + 1) % face.nvertices];
      edges.emplace_back(a, b);
      twice += CrossProduct(poly.vertices[a], poly.vertices[b]);
    }
    sum += twice;
    whole += twice.Modulo();
  }
  if (!(whole > 0.0) || sum.Modulo() > 1e-6 * whole) return false;
  std::sort(edges.begin(), edges.end());
  return std::adjacent_find(edges.begin(), edges.end()) == edges.end();
}

void FaceTowards(poly_face& face, const DVector* wvertices, const DVector& p) {
  if (DotProduct(p - wvertices[face.vertex[0]], face.wnormal) < 0.0) face.wnormal = -face.wnormal;
}

void FaceOpenSurfaceFor(deformable_body& body, rigid_body& partner, double c) {
  // A face of a surface that is not closed meets what comes from either
  // side as its front: a tile on the seam of two faces wound either way
  // met the one turned down from behind, as a body's inside, was pushed
  // down through it and fell to the floor, and so did a crate dropped into
  // a tray whose faces look out. (A plane takes its side of such a body
  // itself.)
  if (body.closed || partner.GetType() == PLANE_BODY) return;
  partner.Compute_WCenter();
  body.FaceOpenSurfaceTowards(partner.GetWCenter() * c);
}

void TurnContact(DVector& normal, DVector& point, double depth) {
  point -= normal * depth;
  normal = -normal;
}

void UnscaleContacts(DVector* points, double* depths, unsigned count, double c) {
  for (unsigned i = 0; i < count; ++i) {
    points[i] = points[i] / c;
    depths[i] /= c;
  }
}

void TurnAndUnscale(DVector* normals, DVector* points, double* depths, unsigned count, double c) {
  for (unsigned i = 0; i < count; ++i) TurnContact(normals[i], points[i], depths[i]);
  UnscaleContacts(points, depths, count, c);
}

poseInfo PlaneSlabBox(rigid_body& plane, double c) {
  poseInfo box = BodyWorldBox(plane, c);
  box.size.z = kPlaneSlabHalfThickness;
  return box;
}

// A face lying on the other body along one edge (the side of a crate
// resting on a floor) is measured along its own normal across the whole of
// the other, and gives a "contact" at the other's far corner, metres away
// and standing clear by as much: held as a contact, it stopped a crate
// sliding down a slab dead in one sub-step, held one on the slope asleep
// from the start, and kept a column of crates rocking awake.
unsigned KeepContactsNear(const poseInfo& one, const poseInfo& other, DVector* points, DVector* normals,
                          double* depths, unsigned count, double margin) {
  auto within = [margin](const poseInfo& box, const DVector& p) {
    const DVector d = p - box.position;
    for (int axis = 0; axis < 3; ++axis)
      if (std::fabs(DotProduct(d, GetMatrixColumn(box.orientation, axis))) > box.size[axis] + margin) return false;
    return true;
  };
  unsigned kept = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!within(one, points[i]) || !within(other, points[i])) continue;
    points[kept] = points[i];
    normals[kept] = normals[i];
    depths[kept] = depths[i];
    ++kept;
  }
  return kept;
}

}  // namespace cv

deformable_body::deformable_body() : world_box(DMatrix3(), DVector(), DVector()), partner_box(world_box) {
  type = DEFORMABLE_BODY;
}

void deformable_body::MoveIntoFrame(poly3D* poly, const DMatrix3& r, const DVector& x) {
  const DMatrix3 rt = r.Transpose();
  const DVector t = rt * -x;
  if (poly) {
    TransformaPoly3D(poly, t, rt, DVector(1, 1, 1));
    cv::KeepWorldAsLocal(poly);
  }
  center = rt * center + t;
  orientation = rt * orientation;
}

void deformable_body::SetRadii() {
  radius = cv::HalfDiagonal(size);
  wradius = cv::HalfScaledDiagonal(size, scale);
}

void deformable_body::UpdateConvexity() {
  convex = polyhedron && MeshIsConvex(*polyhedron);
  if (!polyhedron) return;
  closed = cv::WoundClosed(*polyhedron);
  // The convex driver passes over a piece whose sphere (its centre and
  // radius) lies wholly in front of a face: a convex body's sphere is its
  // own, as a hull's is (twice the reach, for a body scaled unevenly). A
  // concave body's stays as it was, at the origin with no radius, which its
  // face-by-face contacts were made and tested with.
  poly3D& p = *polyhedron;
  p.center = DVector();
  p.radius = 0.0;
  if (!convex) return;
  DVector lo = p.vertices[0], hi = lo;
  for (int i = 1; i < p.nvertices; ++i) {
    const DVector& v = p.vertices[i];
    lo = DVector(std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z));
    hi = DVector(std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z));
  }
  p.center = (lo + hi) * 0.5;
  double reach = 0.0;
  for (int i = 0; i < p.nvertices; ++i) reach = std::fmax(reach, (p.vertices[i] - p.center).Modulo());
  p.radius = 2.0 * reach;
}

void deformable_body::FinishConfiguration(const configurationInfo& config) {
  UpdateConvexity();
  ApplyConfigurationRecord(config);
  SetRadii();
  ApplyConfigurationState(config);
  SetAllStatusTo(1);
  UpdateWorldMesh();
  Compute_WCenter();
}

void deformable_body::SetConfiguration(configurationInfo* config) {
  if (!config) return;
  // A body made without a mesh keeps its (unfitted) pose as it stands.
  if (polyhedron) MoveIntoFrame(polyhedron, config->orientation, config->position);
  FinishConfiguration(*config);
}

void deformable_body::ComputeInertia() {
  if (mesh) cv::SetPolyhedronInertia(*this, mesh);
}

void deformable_body::ReverseNormals() {
  if (!polyhedron) return;
  cv::ReversePolyNormals(polyhedron);
  normals_reversed = !normals_reversed;
  UpdateConvexity();
}

void deformable_body::UpdateWorldMesh() {
  if (!polyhedron) return;
  cv::PlaceScaledPoly(polyhedron, status[1].position, status[1].orientation, scale, collision_scale);
}

void deformable_body::FitToPoly3D(poly3D* p) {
  // Without a polyhedron there is no record to copy into.
  if (!p || !polyhedron) return;
  if (p != polyhedron) {
    const int room = polyhedron->nfaces;
    const int nv = p->nvertices < polyhedron->nvertices ? p->nvertices : polyhedron->nvertices;
    int kept = 0;
    for (int f = 0; f < p->nfaces && kept < room; ++f) {
      // A face on a vertex past the kept ones would read beyond the arrays.
      if (!CornersWithin(p->faces[f], nv) || FaceIsDegenerate(&p->faces[f], p->vertices)) continue;
      polyhedron->faces[kept++] = p->faces[f];
    }
    polyhedron->nfaces = kept;
    for (int i = 0; i < nv; ++i) polyhedron->vertices[i] = p->vertices[i];
    polyhedron->nvertices = nv;
  }
  poseInfo fit;
  FitPrincipalBox(polyhedron, fit);
  center = fit.position;
  size = fit.size * 2.0;
  orientation = fit.orientation;
  MoveIntoFrame(polyhedron, status[1].orientation, status[1].position);
  UpdateConvexity();
  SetRadii();
  ComputeInertia();
  UpdateWorldMesh();
  Compute_WCenter();
}

double deformable_body::ComputeCollisionScale() {
  collision_scale = 1.0;
  if (!polyhedron) return collision_scale;
  UpdateWorldMesh();
  const double m = cv::ClosestDistinctDistance(polyhedron->vertices, polyhedron->nvertices, cv::kLargestFloat);
  if (m < 1.0) collision_scale = 1.0 / m;
  return collision_scale;
}

void deformable_body::FaceOpenSurfaceTowards(const DVector& p) {
  if (closed || !polyhedron) return;
  for (int f = 0; f < polyhedron->nfaces; ++f) cv::FaceTowards(polyhedron->faces[f], polyhedron->wvertices, p);
}

bool deformable_body::CheckOverlap(rigid_body* other) {
  // Without a polyhedron nothing overlaps; handing the pair to a partner
  // that hands it back would never end.
  if (!other || !polyhedron) return false;
  UpdateWorldMesh();
  local_axes = DMatrix3();
  const double c = collision_scale;
  cv::FaceOpenSurfaceFor(*this, *other, c);
  return cv::PolyhedronShapeOverlap(
      *this, other, local_axes, world_box, partner_box,
      [this](const DVector& centre, double r) { return SphereMeshFacesOverlap(centre, r, polyhedron); },
      [this](poly3D* partner) { return PolyhedraOverlap(partner, polyhedron); },
      [this, other, c](const DVector& n) {
        static DVector corners[4];
        cv::PlaneRectangle(*other, c, corners);
        cv::WindRectangleAbout(corners, n);
        if (PolygonPolyhedronOverlap(polyhedron, corners, 4, n)) return true;
        // A concave body may hold a plane wholly inside one of its parts,
        // where it meets no face and lies within no set of face planes (a
        // tile that came down through a tread of stairs in one step): its
        // middle inside the body tells.
        return !IsConvex() && PointInsidePolyhedron(other->GetWCenter() * c, *polyhedron);
      },
      [this](poseInfo* box) { AlignCylinderToPolyhedron(box, polyhedron); },
      [this, c](rigid_body* partner) {
        if (partner->GetType() != DEFORMABLE_BODY) return -1;
        auto* body = static_cast<deformable_body*>(partner);
        if (!body->polyhedron) return -1;
        if (!cv::OutlineBoxesOverlap(*this, *partner, c, world_box, partner_box)) return 0;
        body->UpdateWorldMesh();
        body->FaceOpenSurfaceTowards(GetWCenter() * body->collision_scale);
        return FacesOverlapBody(body->polyhedron, polyhedron) ? 1 : 0;
      });
}

bool deformable_body::ConvexContacts(rigid_body* other, poly3D* partner, DVector* normals, DVector* points,
                                     double* depths, unsigned* count, double* gaps) {
  const double c = collision_scale;
  world_box = cv::BodyWorldBox(*this, c);
  partner_box = cv::BodyWorldBox(*other, c);
  unsigned k = cv::kMaxPairContacts;
  if (!PolyPolyContacts(&world_box, polyhedron, &partner_box, partner, cv::StepDisplacement(*this, c),
                        cv::StepDisplacement(*other, c), points, normals, &k, depths, gaps,
                        other->IsInmovable() && !IsInmovable()))
    return false;
  *count = cv::FinishSharedContacts(normals, points, depths, static_cast<int>(k), depths[0], c, false, gaps);
  return true;
}

bool deformable_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                                      unsigned* count, double* gaps) {
  if (!other || !count || !polyhedron) return false;
  other->Compute_WCenter();
  const double c = collision_scale;
  const DVector ds = cv::StepDisplacement(*this, c);
  const DVector dp = cv::StepDisplacement(*other, c);
  // Points farther from either body's box than the pair moved in the last
  // sub-step (a landing body's contacts lie up to that far ahead), and a
  // rounding of the scaled world, are no contacts of the two.
  const double reach = (ds - dp).Modulo() + kContactBoxMargin * c;
  const auto meeting = [&] {
    *count = cv::KeepContactsNear(world_box, partner_box, points, normals, depths, *count, reach);
    return *count > 0;
  };
  const auto compact = [&] {
    *count = static_cast<unsigned>(RemoveDuplicateContacts(points, normals, depths, static_cast<int>(*count)));
  };
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      *count = cv::kMaxPairContacts;
      DVector centre = other->GetWCenter() * c;
      int n = static_cast<int>(*count);
      if (!SpherePolyhedronContacts(&centre, other->GetWRadio() * c, polyhedron, points, normals, depths, &n))
        return false;
      *count = static_cast<unsigned>(n);
      if (IsConvex() && n > 1) {
        // A sphere meets a convex body at one point, the deepest. A ball on
        // the seam of two triangles of one flat side got a second contact,
        // measured to the other triangle's edge and leaning off the side's
        // normal: the pair spun the ball awake for good.
        int deepest = 0;
        for (int i = 1; i < n; ++i)
          if (depths[i] < depths[deepest]) deepest = i;
        points[0] = points[deepest];
        normals[0] = normals[deepest];
        depths[0] = depths[deepest];
        *count = 1;
      }
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      return true;
    }
    case BOX_BODY:
      if (IsConvex()) return ConvexContacts(other, other->world_mesh, normals, points, depths, count, gaps);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      *count = cv::kMaxPairContacts;
      if (!PolyAgainstFacesContacts(&partner_box, other->world_mesh, &world_box, polyhedron, dp, ds, points,
                                    normals, depths, count) ||
          !meeting())
        return false;
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      compact();
      return true;
    case PLANE_BODY: {
      static DVector corners[4];
      cv::PlaneRectangle(*other, c, corners);
      const DVector n = cv::FacingPlaneNormal(*other, *this);
      cv::WindRectangleAbout(corners, n);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::PlaneSlabBox(*other, c);
      if (IsConvex()) {
        // As a convex hull meets a plane: the raised corners of a tile
        // lying almost flat carry their gaps. Found by the faces alone, a
        // tile on a convex deformable floor touched at the corners sunk in
        // it only, tipped about them onto the others, sank into the floor
        // by millimetres each time and was pushed out, and rocked for good.
        unsigned k = cv::kMaxPairContacts;
        if (!PolyPolygonContacts(&world_box, polyhedron, &partner_box, corners, 4, n, ds, dp, points, depths, &k,
                                 normals, gaps, other->IsInmovable() && !IsInmovable()))
          return false;
        *count = cv::FinishSharedContacts(normals, points, depths, static_cast<int>(k), depths[0], c, false, gaps);
        return true;
      }
      *count = cv::kMaxPairContacts;
      if (!FacePolyhedronContacts(&world_box, polyhedron, &partner_box, corners, 4, n, ds, dp, points, normals,
                                  depths, count)) {
        // A movable plane sunk into a face of this body, its rectangle
        // within the face, crosses no face: the patch of this body's box
        // against the rectangle holds it. The normal found points from the
        // rectangle towards the box.
        if (other->IsInmovable()) return false;
        int k = 0;
        double depth = 0.0;
        if (!BoxPolygonContacts(&world_box, nullptr, corners, 4, n, ds, dp, points, &k, &normals[0], &depth))
          return false;
        *count = cv::FinishSharedContacts(normals, points, depths, k, depth, c, false);
        return true;
      }
      // A face's contact with the rectangle may be measured at one of the
      // rectangle's corners, far from this body (a floor's corner 20 m
      // away): only points within this body's box, grown by their depth,
      // are where the two meet.
      {
        unsigned kept = 0;
        for (unsigned i = 0; i < *count; ++i) {
          const DVector d = points[i] - world_box.position;
          const double margin = std::fabs(depths[i]) + kContactBoxMargin * c;
          bool inside = true;
          for (int axis = 0; axis < 3 && inside; ++axis)
            inside = std::fabs(DotProduct(d, GetMatrixColumn(world_box.orientation, axis))) <=
                     world_box.size[axis] + margin;
          if (!inside) continue;
          points[kept] = points[i];
          normals[kept] = normals[i];
          depths[kept] = depths[i];
          ++kept;
        }
        *count = kept;
        if (kept == 0) return false;
      }
      if (*count > 0 && cv::PlaneContactTurnsOver(normals[0], points[0], n, other->GetWCenter() * c))
        cv::TurnContact(normals[0], points[0], depths[0]);
      cv::UnscaleContacts(points, depths, *count, c);
      for (unsigned i = 1; i < *count; ++i) normals[i] = normals[0];
      return true;
    }
    case CILINDER_BODY: {
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = static_cast<cilinder_body*>(other)->aligned_box;
      *count = cv::kMaxPairContacts;
      if (!PolyAgainstFacesContacts(&partner_box, other->world_mesh, &world_box, polyhedron, dp, ds, points,
                                    normals, depths, count) ||
          !meeting())
        return false;
      {
        // The side they are turned to is read at their mean point, that of
        // the contacts of each normal (a cylinder may meet two faces).
        const unsigned found = *count;
        static DVector found_points[cv::kMaxPairContacts], found_normals[cv::kMaxPairContacts];
        std::copy_n(points, found, found_points);
        std::copy_n(normals, found, found_normals);
        *count = cv::CylinderPatchContacts(*static_cast<cilinder_body*>(other), normals, points, depths, *count, false);
        cv::UnscaleContacts(points, depths, *count, c);
        for (unsigned i = 0; i < *count; ++i) {
          DVector mean;
          int k = 0;
          for (unsigned j = 0; j < found; ++j)
            if (DotProduct(found_normals[j], normals[i]) > 1.0 - cv::kNearlyParallel) {
              mean += found_points[j];
              ++k;
            }
          mean = mean / (c * static_cast<double>(std::max(1, k)));
          if (DotProduct(mean - other->GetWCenter(), normals[i]) < cv::kTolerance)
            cv::TurnContact(normals[i], points[i], depths[i]);
        }
      }
      return true;
    }
    case CONVEX_HULL_BODY: {
      auto* hull = static_cast<convex_hull_body*>(other);
      if (!hull->polyhedron) return cv::ContactsFromPartner(this, other, normals, points, depths, count);
      if (IsConvex()) return ConvexContacts(other, hull->polyhedron, normals, points, depths, count, gaps);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      *count = cv::kMaxPairContacts;
      if (!PolyAgainstFacesContacts(&partner_box, hull->polyhedron, &world_box, polyhedron, dp, ds, points,
                                    normals, depths, count) ||
          !meeting())
        return false;
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      compact();
      return true;
    }
    case DEFORMABLE_BODY: {
      auto* body = static_cast<deformable_body*>(other);
      if (!body->polyhedron) return cv::ContactsFromPartner(this, other, normals, points, depths, count);
      if (IsConvex() && body->IsConvex())
        return ConvexContacts(other, body->polyhedron, normals, points, depths, count, gaps);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::BodyWorldBox(*other, c);
      *count = cv::kMaxPairContacts;
      // The driver walks the faces of its second polyhedron: the one with fewer.
      if (body->polyhedron->nfaces < polyhedron->nfaces) {
        if (!PolyhedraFaceContacts(&world_box, polyhedron, &partner_box, body->polyhedron, ds, dp, points, normals,
                                   depths, count) ||
            !meeting())
          return false;
        cv::UnscaleContacts(points, depths, *count, c);
      } else {
        if (!PolyhedraFaceContacts(&partner_box, body->polyhedron, &world_box, polyhedron, dp, ds, points, normals,
                                   depths, count) ||
            !meeting())
          return false;
        cv::TurnAndUnscale(normals, points, depths, *count, c);
      }
      compact();
      return true;
    }
    default:
      return cv::ContactsFromPartner(this, other, normals, points, depths, count, gaps);
  }
}
