// Overlap and contacts of a mesh body: the pieces that can touch the
// partner are chosen first (bounding spheres and whole-set separating faces
// reject the rest), then the set routines work on that choice.
#include "solidsim/box_overlap.h"
#include "solidsim/cilinder_body.h"
#include "solidsim/contact_wrappers.h"
#include "solidsim/convex_hull_body.h"
#include "solidsim/deformable_body.h"
#include "solidsim/geometry_queries.h"
#include "solidsim/limits.h"
#include "solidsim/mass_properties.h"
#include "solidsim/mesh_body.h"
#include "solidsim/narrow_phase.h"
#include "solidsim/outline_shape.h"
#include "solidsim/plane_body.h"
#include "solidsim/polyhedron_overlap.h"
#include "solidsim/polyhedron_shape.h"
#include "solidsim/sphere_body.h"
#include "solidsim/sphere_contacts.h"

namespace {

// Half thickness of a plane partner's box outline.
constexpr double kPlaneOutlineHalfThickness = 2e-5;
// How far beyond the two boxes of a pair with a deformable body, and the
// pair's last move, a contact may lie.
constexpr double kNearPartnerMargin = 0.01;

void ClearSelection(poly3D_set* set) {
  set->nselected = 0;
  for (int i = 0; i < set->npolys; ++i) set->polys[i].enabled = 0;
}

// Marks the piece chosen; a piece already chosen is not listed twice.
void Append(poly3D_set* set, poly3D* piece) {
  if (piece->enabled) return;
  piece->enabled = 1;
  set->selected[set->nselected++] = piece;
}

// Some face of poly has every world vertex of target clearly outside it.
bool SomeFaceSeparates(const poly3D& poly, const poly3D* target) {
  for (int f = 0; f < poly.nfaces; ++f)
    if (cv::AllClearlyOutside(target, poly.wvertices[poly.faces[f].vertex[0]], poly.faces[f].wnormal)) return true;
  return false;
}

// Some face of poly has the world vertices of every piece of set clearly outside it.
bool SomeFaceSeparatesSet(const poly3D& poly, const poly3D_set* set) {
  for (int f = 0; f < poly.nfaces; ++f) {
    const DVector v = poly.wvertices[poly.faces[f].vertex[0]];
    const DVector n = poly.faces[f].wnormal;
    bool all = true;
    for (int i = 0; i < set->npolys && all; ++i) all = cv::AllClearlyOutside(&set->polys[i], v, n);
    if (all) return true;
  }
  return false;
}

// Whether some face of piece, as a world polygon, overlaps the convex q.
bool SomeFaceOverlaps(poly3D& piece, poly3D* q) {
  DVector polygon[kMaxFaceVertices];
  for (int f = 0; f < piece.nfaces; ++f) {
    const poly_face& face = piece.faces[f];
    const int n = face.nvertices < kMaxFaceVertices ? face.nvertices : kMaxFaceVertices;
    for (int k = 0; k < n; ++k) polygon[k] = piece.wvertices[face.vertex[k]];
    if (PolygonPolyhedronOverlap(q, polygon, n, face.wnormal)) return true;
  }
  return false;
}

// The plane partner's rectangle, kept in static storage of its own.
DVector* PlaneCorners(rigid_body& plane, double c) {
  static DVector corners[4];
  cv::PlaneRectangle(plane, c, corners);
  return corners;
}

}  // namespace

void mesh_body::SelectPiecesBySphere(DVector c0, double r) {
  if (!pieces) return;
  ClearSelection(pieces);
  for (int i = 0; i < pieces->npolys; ++i) {
    poly3D& piece = pieces->polys[i];
    if (!SpheresOverlap(piece.wcenter, piece.wradius, c0, r)) continue;
    bool outside = false;
    for (int f = 0; f < piece.nfaces && !outside; ++f)
      outside = DotProduct(c0 - piece.wvertices[piece.faces[f].vertex[0]], piece.faces[f].wnormal) >=
                r - cv::kTolerance;
    if (outside && !piece.reversed) continue;
    for (int f = 0; f < piece.nfaces; ++f)
      if (SphereTouchesFace(c0, r, &piece.faces[f], piece.wvertices)) {
        Append(pieces, &piece);
        break;
      }
  }
}

void mesh_body::SelectPiecesByPlane(DVector point, DVector normal) {
  if (!pieces) return;
  ClearSelection(pieces);
  for (int i = 0; i < pieces->npolys; ++i) {
    poly3D& piece = pieces->polys[i];
    if (DotProduct(piece.wcenter - point, normal) >= piece.wradius - cv::kTolerance) continue;
    for (int k = 0; k < piece.nvertices; ++k)
      if (cv::DirectionAlong(piece.wvertices[k] - point, normal) < cv::kTolerance) {
        Append(pieces, &piece);
        break;
      }
  }
}

void mesh_body::SelectByPolyhedron(poly3D* q, bool convex_partner) {
  if (!pieces || !q) return;
  ClearSelection(pieces);
  if (convex_partner && !pieces->reversed && SomeFaceSeparatesSet(*q, pieces)) return;
  for (int i = 0; i < pieces->npolys; ++i) {
    poly3D& piece = pieces->polys[i];
    const bool exempt = convex_partner && piece.reversed;
    if (!exempt && SomeFaceSeparates(piece, q)) continue;
    if (SomeFaceOverlaps(piece, q)) Append(pieces, &piece);
  }
}

void mesh_body::SelectPiecesByConvex(poly3D* q) { SelectByPolyhedron(q, true); }

void mesh_body::SelectPiecesByPolyhedron(poly3D* q) { SelectByPolyhedron(q, false); }

void mesh_body::SelectPiecePairs(poly3D_set* other) {
  if (!pieces || !other) return;
  ClearSelection(pieces);
  ClearSelection(other);
  for (int e = 0; e < other->npolys; ++e) {
    poly3D& piece_e = other->polys[e];
    if (!piece_e.reversed && SomeFaceSeparatesSet(piece_e, pieces)) continue;
    for (int g = 0; g < pieces->npolys; ++g) {
      poly3D& piece_g = pieces->polys[g];
      if (!piece_g.reversed && SomeFaceSeparates(piece_g, &piece_e)) continue;
      if (SomeFaceOverlaps(piece_g, &piece_e)) {
        Append(pieces, &piece_g);
        Append(other, &piece_e);
      }
    }
  }
}

bool mesh_body::CheckOverlap(rigid_body* other) {
  if (!other || !pieces) return false;
  UpdateWorldMesh();
  local_axes = DMatrix3();
  const double c = collision_scale;
  cv::FaceOpenSurfaceFor(*this, *other, c);
  return cv::PolyhedronShapeOverlap(
      *this, other, local_axes, world_box, partner_box,
      [this](const DVector& centre, double r) { return SphereSetOverlap(centre, r, pieces); },
      [this](poly3D* partner) { return PolyhedronSetOverlap(partner, pieces); },
      [this, other, c](const DVector&) {
        // The plane as a thin slab outline.
        const DVector s = other->GetSize();
        partner_box = poseInfo(local_axes, DVector(), DVector(0.5 * c * s.x, 0.5 * c * s.y, kPlaneOutlineHalfThickness));
        cv::PlaceBoxOutline(*other, partner_box, other->GetWCenter() * c,
                            other->GetStatus(1)->orientation * other->GetOrientation());
        return PolyhedronSetOverlap(other->world_mesh, pieces);
      },
      [this](poseInfo* box) { AlignCylinderToSet(box, pieces); },
      [this, c](rigid_body* partner) {
        if (partner->GetType() == MESH_BODY) {
          auto* body = static_cast<mesh_body*>(partner);
          if (!body->pieces) return 0;
          if (!cv::OutlineBoxesOverlap(*this, *partner, c, world_box, partner_box)) return 0;
          body->UpdateWorldMesh();
          body->FaceOpenSurfaceTowards(GetWCenter() * body->collision_scale);
          return SetsOverlap(body->pieces, pieces) ? 1 : 0;
        }
        if (partner->GetType() == DEFORMABLE_BODY) {
          auto* body = static_cast<deformable_body*>(partner);
          if (!body->polyhedron) return 0;
          if (!cv::OutlineBoxesOverlap(*this, *partner, c, world_box, partner_box)) return 0;
          body->UpdateWorldMesh();
          body->FaceOpenSurfaceTowards(GetWCenter() * body->collision_scale);
          return PolyhedronPiecesOverlap(body->polyhedron, pieces) ? 1 : 0;
        }
        return -1;
      });
}

bool mesh_body::ComputeContacts(rigid_body* other, DVector* normals, DVector* points, double* depths,
                                unsigned* count, double* gaps) {
  if (!other || !count || !pieces) return false;
  other->Compute_WCenter();
  const double c = collision_scale;
  const DVector ds = cv::StepDisplacement(*this, c);
  const DVector dp = cv::StepDisplacement(*other, c);
  const auto boxes = [&] {
    world_box = cv::BodyWorldBox(*this, c);
    partner_box = cv::BodyWorldBox(*other, c);
    *count = cv::kMaxPairContacts;
  };
  const auto compact = [&](double* kept_gaps = nullptr) {
    *count = static_cast<unsigned>(
        RemoveDuplicateContacts(points, normals, depths, static_cast<int>(*count), kept_gaps));
  };
  // Each point's gap, as a convex body's faces give it: a face leaning on a
  // face touches at its lowest points, and its raised ones may come down.
  // (Held as touching, a crate landing a degree off flat on a mesh floor, or
  // a mesh crate on any floor, was propped by its raised corners where it
  // first touched and slept there on one edge.) Only meshes that close a
  // surface tell them, with the face of what stays put taken as the
  // reference as a convex body's contacts take it: the single faces of an
  // open one, each turned towards the partner, are met as they always were
  // (so met, a box tile dropped into an open tray went through its floor).
  const auto told = [&](bool both_closed) { return both_closed && gaps != nullptr; };
  const auto unscale_gaps = [&] {
    if (gaps && c != 1.0)
      for (unsigned i = 0; i < *count; ++i) gaps[i] /= c;
  };
  // The partner's polyhedron against the selected pieces, answered from the
  // partner's side; with_gaps, each point's gap besides.
  const auto poly_first = [&](poseInfo* box, poly3D* poly, bool with_gaps = true) {
    const bool gapped = told(with_gaps && closed);
    return PolySetContacts(box, poly, &world_box, pieces, dp, ds, points, normals, depths, count,
                           gapped ? gaps : nullptr, gapped && IsInmovable() && !other->IsInmovable());
  };
  switch (other->GetType()) {
    case NONE_BODY:
      return false;
    case SPHERE_BODY: {
      DVector centre = other->GetWCenter() * c;
      const double r = other->GetWRadio() * c;
      SelectPiecesBySphere(centre, r);
      DVector reference = wcenter * c;
      *count = cv::kMaxPairContacts;
      if (!SphereSetContacts(&centre, r, &reference, pieces, dp, ds, points, normals, depths, count)) return false;
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      return true;
    }
    case BOX_BODY:
      SelectPiecesByConvex(other->world_mesh);
      boxes();
      if (!poly_first(&partner_box, other->world_mesh)) return false;
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      unscale_gaps();
      compact(gaps);
      return true;
    case PLANE_BODY: {
      const DVector n = cv::FacingPlaneNormal(*other, *this);
      SelectPiecesByPlane(other->GetWCenter() * c, n);
      DVector* corners = PlaneCorners(*other, c);
      cv::WindRectangleAbout(corners, n);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = cv::PlaneSlabBox(*other, c);
      // Each piece the plane meets gives a patch of its own, with its own
      // normal and depth: a tile wider than a step lies on one piece's tread
      // and across the next one's nosing, and a single patch for the whole
      // set took one piece's face (a riser) for both, and the tile sank
      // through the other's tread.
      unsigned total = 0;
      for (int i = 0; i < pieces->nselected && total < cv::kMaxPairContacts; ++i) {
        unsigned k = cv::kMaxPairContacts - total;
        DVector* p = points + total;
        DVector* nk = normals + total;
        double* dk = depths + total;
        if (!PolyPolygonContacts(&world_box, pieces->selected[i], &partner_box, corners, 4, n, ds, dp, p, dk, &k, nk))
          continue;
        if (k == 0) continue;
        if (cv::PlaneContactTurnsOver(nk[0], p[0], n, other->GetWCenter() * c)) cv::TurnContact(nk[0], p[0], dk[0]);
        const double depth = dk[0] / c;
        for (unsigned j = 0; j < k; ++j) {
          p[j] = p[j] / c;
          nk[j] = nk[0];
          dk[j] = depth;
        }
        total += k;
      }
      if (total == 0) return false;
      *count = total;
      compact();
      return true;
    }
    case CILINDER_BODY:
      SelectPiecesByConvex(other->world_mesh);
      world_box = cv::BodyWorldBox(*this, c);
      partner_box = static_cast<cilinder_body*>(other)->aligned_box;
      *count = cv::kMaxPairContacts;
      if (!poly_first(&partner_box, other->world_mesh, false)) return false;
      *count = cv::CylinderPatchContacts(*static_cast<cilinder_body*>(other), normals, points, depths, *count, false);
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      return true;
    case CONVEX_HULL_BODY: {
      auto* hull = static_cast<convex_hull_body*>(other);
      if (!hull->polyhedron) return cv::ContactsFromPartner(this, other, normals, points, depths, count);
      SelectPiecesByConvex(hull->polyhedron);
      boxes();
      if (!poly_first(&partner_box, hull->polyhedron)) return false;
      cv::TurnAndUnscale(normals, points, depths, *count, c);
      unscale_gaps();
      compact(gaps);
      return true;
    }
    case MESH_BODY: {
      auto* body = static_cast<mesh_body*>(other);
      if (!body->pieces) return false;
      SelectPiecePairs(body->pieces);
      boxes();
      const bool gapped = told(closed && body->closed);
      if (pieces->nselected < body->pieces->nselected) {
        if (!SetPairContacts(&world_box, pieces, &partner_box, body->pieces, ds, dp, points, normals, depths, count,
                             gapped ? gaps : nullptr, gapped && other->IsInmovable() && !IsInmovable()))
          return false;
        cv::UnscaleContacts(points, depths, *count, c);
      } else {
        if (!SetPairContacts(&partner_box, body->pieces, &world_box, pieces, dp, ds, points, normals, depths, count,
                             gapped ? gaps : nullptr, gapped && IsInmovable() && !other->IsInmovable()))
          return false;
        cv::TurnAndUnscale(normals, points, depths, *count, c);
      }
      unscale_gaps();
      compact(gaps);
      return true;
    }
    case DEFORMABLE_BODY: {
      auto* body = static_cast<deformable_body*>(other);
      if (!body->polyhedron) return false;
      // A convex one meets the pieces as a convex hull does.
      if (body->IsConvex()) {
        SelectPiecesByConvex(body->polyhedron);
        boxes();
        if (!poly_first(&partner_box, body->polyhedron)) return false;
        cv::TurnAndUnscale(normals, points, depths, *count, c);
        unscale_gaps();
        compact(gaps);
        return true;
      }
      SelectPiecesByPolyhedron(body->polyhedron);
      boxes();
      // Only points by both bodies are where the two meet (see
      // KeepContactsNear).
      if (!SetAgainstFacesContacts(&world_box, pieces, &partner_box, body->polyhedron, ds, dp, points, normals,
                                   depths, count))
        return false;
      *count = cv::KeepContactsNear(world_box, partner_box, points, normals, depths, *count,
                                    (ds - dp).Modulo() + kNearPartnerMargin * c);
      if (*count == 0) return false;
      cv::UnscaleContacts(points, depths, *count, c);
      compact();
      return true;
    }
    default:
      return cv::ContactsFromPartner(this, other, normals, points, depths, count);
  }
}
