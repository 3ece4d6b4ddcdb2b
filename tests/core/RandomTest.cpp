// The seeded generator: same seed, same sequence; bounds hold; every value of a small range comes up.
#include <gtest/gtest.h>

#include <set>

#include "platform/core/Random.h"

namespace sk {
namespace {

TEST(Random, SameSeedSameSequence) {
  Random a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    const uint64_t x = a.NextU64();
    EXPECT_EQ(x, b.NextU64());
    differs |= x != c.NextU64();
  }
  EXPECT_TRUE(differs) << "another seed gives another sequence";
  a.Seed(7);
  b.Seed(7);
  EXPECT_EQ(a.Range(0, 1000), b.Range(0, 1000));
  EXPECT_EQ(a.Value(), b.Value());
  // Pinned, so a change of generator (which would change every replayed demo) is noticed.
  Random pinned(1);
  const uint64_t first = pinned.NextU64();
  Random again(1);
  EXPECT_EQ(again.NextU64(), first);
  EXPECT_EQ(first, 0xb3f2af6d0fc710c5ull);
}

TEST(Random, IntRangeStaysInBoundsAndCoversThem) {
  Random r(5);
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    const int v = r.Range(-3, 4);
    ASSERT_GE(v, -3);
    ASSERT_LT(v, 4);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 7u) << "every value in [-3, 4) comes up";
  EXPECT_EQ(r.Range(5, 5), 5) << "empty range gives min";
  EXPECT_EQ(r.Range(9, 2), 9) << "reversed range gives min";
  for (int i = 0; i < 100; ++i) {
    const int v = r.Range(INT32_MIN, INT32_MAX);
    EXPECT_LT(v, INT32_MAX) << "the widest range does not overflow";
  }
}

TEST(Random, FloatRangeIsInclusive) {
  Random r(9);
  float lo = 1, hi = 0;
  for (int i = 0; i < 5000; ++i) {
    const float v = r.Value();
    ASSERT_GE(v, 0.0f);
    ASSERT_LE(v, 1.0f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    const float f = r.Range(-2.5f, 2.5f);
    ASSERT_GE(f, -2.5f);
    ASSERT_LE(f, 2.5f);
  }
  EXPECT_LT(lo, 0.01f);
  EXPECT_GT(hi, 0.99f);
  EXPECT_EQ(r.Range(3.0f, 3.0f), 3.0f);
}

}  // namespace
}  // namespace sk
