#pragma once
// In-place byte-order reversal for the big-endian formats that hand whole
// arrays to the writers.

#include <cstdint>

// Reverses the byte order of each of `count` 32-bit words.
void SwapLongs(uint32_t* words, int count);
// Swaps the two bytes of a 16-bit value.
void SwapShort(uint16_t* value);
