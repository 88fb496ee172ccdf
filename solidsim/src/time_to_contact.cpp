// How long two bodies can keep their velocities before they first touch.
#include "solidsim/rigid_body.h"

// The face-pair estimate needs the polygon clipping and point-to-polygon
// queries of the narrow phase; until those are part of the library no face
// pair can be shown to approach, so the estimate reports "never" and leaves
// point unchanged, which keeps the adaptive step at its other bounds.
double rigid_body::EstimateNextCollindingPointWithBody(rigid_body* /*other*/, DVector& /*point*/) {
  return cv::kLargestFloat;
}
