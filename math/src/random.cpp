#include "cvmath/random.h"

namespace {
// Every thread starts from state 1, as the runtime generator it replaces did.
thread_local cv::Lcg t_generator{1};
}  // namespace

void RandomSeed(unsigned seed) { t_generator.Seed(seed); }

int RandomDraw() { return t_generator.Draw(); }

unsigned RandomState() { return t_generator.State(); }

unsigned KeyedSeed(unsigned key) {
  std::uint32_t h = key + 0x9E3779B9u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h;
}
