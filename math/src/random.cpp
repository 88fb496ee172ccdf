#include "cvmath/random.h"

namespace {
// Every thread starts from state 1, as the runtime generator it replaces did.
thread_local cv::Lcg t_generator{1};
}  // namespace

void RandomSeed(unsigned seed) { t_generator.Seed(seed); }

int RandomDraw() { return t_generator.Draw(); }

unsigned RandomState() { return t_generator.State(); }
