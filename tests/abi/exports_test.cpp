// Calls the shared library the way an integrator does: through the public header only.
#include "Mireq_GetCardInfo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GetDllVersion, WritesTheVersionTextAndZero) {
  char version[32];
  std::memset(version, 'x', sizeof version);
  EXPECT_EQ(GetDllVersion(version), 0);
  EXPECT_STREQ(version, "V1.0.1 Build 171227");
}

TEST(GetDllVersion, NullBufferIsRefused) { EXPECT_EQ(GetDllVersion(nullptr), -21); }
