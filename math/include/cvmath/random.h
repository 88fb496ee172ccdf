#pragma once

#include <cstdint>

// The library's random generator: a linear congruential generator with one
// state per thread, starting at 1 on every thread. It is the generator that
// stored scenes were made with, so its sequence must never change (glibc's
// rand() has another range and sequence).

// Sets the calling thread's state.
void RandomSeed(unsigned seed);

// Advances the calling thread's state and returns the next draw, 0 .. 32767.
int RandomDraw();

// The calling thread's state: RandomSeed with it continues the sequence.
unsigned RandomState();

// A seed of its own for `key` (a node's id), for draws that must come out
// the same every time they are made again yet differ from every other key's.
// The key is mixed: neighbouring states of the generator begin nearly the
// same sequence.
unsigned KeyedSeed(unsigned key);

namespace cv {

// The same generator as a value, for code that must not disturb the calling
// thread's sequence.
class Lcg {
 public:
  explicit Lcg(unsigned seed = 1) : state_(seed) {}
  void Seed(unsigned seed) { state_ = seed; }
  std::uint32_t State() const { return state_; }
  int Draw() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFFu);
  }

 private:
  std::uint32_t state_;
};

}  // namespace cv
