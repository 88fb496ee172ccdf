// Weak stand-ins for the face-clipping narrow phase: no overlap, no contact,
// no distance found. A strong definition anywhere in the library wins.
#include "solidsim/narrow_phase_seam.h"

#include "solidsim/limits.h"

// The parameter types are part of the linked name in C++, so a replacement must match a signature
// below exactly; otherwise it becomes a separate overload and the weak one keeps answering.
#define CV_WEAK __attribute__((weak))

// The flag pointer may be null. The huge result, unlike zero, cannot look like a near hit to a
// caller keeping the smallest distance.
CV_WEAK double SegmentPolygonDistance2(DVector, DVector, DVector*, int, DVector, bool* through) {
  if (through) *through = false;
  return cv::kLargestFloat;
}
CV_WEAK bool SpherePolyhedronOverlap(DVector, double, poly3D*) { return false; }
CV_WEAK bool CylindersOverlap(poseInfo*, double, poseInfo*, double) { return false; }
CV_WEAK double AlignCylinderToPolyhedron(poseInfo*, poly3D*) { return cv::kLargestFloat; }
CV_WEAK bool PolyhedronPairOverlap(poly3D*, poly3D*) { return false; }
CV_WEAK bool PolygonPolyhedronOverlap(poly3D*, DVector*, int, DVector) { return false; }
CV_WEAK bool SpherePolyhedronContact(DVector*, double, poly3D*, DVector, DVector, DVector*, DVector*, DVector*,
                                     double*) {
  return false;
}
// On false the count and the output arrays keep whatever the caller put there, so they mean
// something only after a true result.
CV_WEAK bool SetPolygonContacts(void*, poly3D_set*, void*, DVector*, int, DVector, DVector, DVector, DVector*,
                                double*, int*, DVector*) {
  return false;
}
CV_WEAK bool SetSetContacts(void*, poly3D_set*, void*, poly3D_set*, DVector, DVector, DVector*, DVector*, int*,
                            double*) {
  return false;
}
CV_WEAK bool BoxPolygonContactPoint(poseInfo*, double, void*, DVector, DVector*, int, DVector, DVector, DVector*,
                                    int*, DVector*, double*) {
  return false;
}
