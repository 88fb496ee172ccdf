#pragma once

// Everything of the math library.
#include "cvmath/matrix.h"
#include "cvmath/matrix3.h"
#include "cvmath/noise.h"
#include "cvmath/print.h"
#include "cvmath/quaternion.h"
#include "cvmath/random.h"
#include "cvmath/vector.h"
