#include <gtest/gtest.h>
#include "sf2/sf2.h"
TEST(Sf2Grid, Counts) {
  SF_Init();
  SFMalla* s = SF_GetSurface();
  EXPECT_EQ(s->columns, 30);
  EXPECT_EQ(s->rows, 35);
  EXPECT_EQ(s->vertexCount, 1067);
  EXPECT_EQ(s->faceCount, 2006);
}
