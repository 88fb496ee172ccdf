/*
 * Gives the tests a shared fixture that empties the process-wide scene before and after each of
 * them, and helpers for temporary files.
 */
#pragma once
// Puts the process-wide surface back to a fresh grid around every test.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cvmath/random.h"
#include "sf2/sf2.h"

class Sf2Test : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); SF_Init(); }
  void TearDown() override { Clear(); }
  // Asks for the first body anew after each removal, so no removed body is followed.
  static void Clear() {
    while (SfBody* b = SF_BodyFirst()) SF_BodyRemove(b);
    SF_Destroy();
    SF_SetAxis(1);
    SF_Reset();
  }
  // The process id keeps test processes running side by side apart.
  static std::string TempPath(const char* name) {
    return std::string(::testing::TempDir()) + "sf2_" + std::to_string(::getpid()) + "_" + name;
  }
  static std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
};
