// Placeholders: no face-clipping contact generation yet, so no contact is
// reported and the callers' pairs go unresolved rather than resolved wrongly.
#include "solidsim/pending_contacts.h"

bool SphereBoxContact(DVector*, double, poseInfo*, DVector, DVector, DVector*, DVector*, double*) {
  return false;
}

bool BoxBoxContacts(poseInfo*, poseInfo*, DVector, DVector, DVector*, int*, DVector*, double*) {
  return false;
}

bool BoxPolygonContacts(poseInfo*, void*, DVector*, int, DVector, DVector, DVector, DVector*, int*,
                        DVector*, double*) {
  return false;
}

bool PolygonPairContact(void*, void*, DVector*, int, DVector, DVector*, int, DVector, DVector, DVector,
                        DVector*, DVector*, int*, double*) {
  return false;
}
