// The load tool's latency histogram: percentiles of known distributions, merging, and the edges of
// its range.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/load/LatencyHistogram.h"

namespace sk::apps {
namespace {

// Within the histogram's promise: half a bucket, at most 1/256 of the value (and exact below 256 us).
void ExpectNear(uint64_t got, double want, const char* what) {
  EXPECT_NEAR(static_cast<double>(got), want, std::max(want / 256.0, 0.5)) << what;
}

TEST(LatencyHistogram, UniformDistributionGivesItsQuantiles) {
  LatencyHistogram h;
  for (uint64_t us = 1; us <= 1'000'000; ++us) h.Add(us);
  EXPECT_EQ(h.count(), 1'000'000u);
  EXPECT_EQ(h.minUs(), 1u);
  EXPECT_EQ(h.maxUs(), 1'000'000u);
  EXPECT_DOUBLE_EQ(h.meanUs(), 500'000.5);
  ExpectNear(h.PercentileUs(0.5), 500'000, "p50");
  ExpectNear(h.PercentileUs(0.9), 900'000, "p90");
  ExpectNear(h.PercentileUs(0.99), 990'000, "p99");
  ExpectNear(h.PercentileUs(0.999), 999'000, "p99.9");
  EXPECT_EQ(h.PercentileUs(1.0), 1'000'000u);
}

TEST(LatencyHistogram, ExponentialTailIsKept) {
  // Samples placed at the quantiles of an exponential distribution with a 2 ms mean: the tail, where
  // a relay's p99 lives, spans several powers of two.
  LatencyHistogram h;
  constexpr int kSamples = 200'000;
  constexpr double kMeanUs = 2000;
  for (int i = 0; i < kSamples; ++i) h.Add(static_cast<uint64_t>(-kMeanUs * std::log(1.0 - (i + 0.5) / kSamples)));
  for (double q : {0.5, 0.9, 0.99, 0.999}) ExpectNear(h.PercentileUs(q), -kMeanUs * std::log(1.0 - q), "quantile");
}

TEST(LatencyHistogram, SmallValuesAreExactAndFewSamplesRankRight) {
  LatencyHistogram h;
  EXPECT_EQ(h.PercentileUs(0.5), 0u) << "no samples";
  for (uint64_t us : {40, 10, 30, 20}) h.Add(us);
  EXPECT_EQ(h.PercentileUs(0.0), 10u);
  EXPECT_EQ(h.PercentileUs(0.25), 10u);
  EXPECT_EQ(h.PercentileUs(0.5), 20u);
  EXPECT_EQ(h.PercentileUs(0.51), 30u);
  EXPECT_EQ(h.PercentileUs(0.99), 40u);
  EXPECT_EQ(h.minUs(), 10u);
}

TEST(LatencyHistogram, MergingEqualsAddingEverythingToOne) {
  LatencyHistogram all, odd, even;
  for (uint64_t i = 0; i < 50'000; ++i) {
    const uint64_t us = (i * 7919) % 40'000 + 100;
    all.Add(us);
    (i % 2 ? odd : even).Add(us);
  }
  odd.Merge(even);
  EXPECT_EQ(odd.count(), all.count());
  EXPECT_EQ(odd.minUs(), all.minUs());
  EXPECT_EQ(odd.maxUs(), all.maxUs());
  for (double q : {0.5, 0.99, 0.999}) EXPECT_EQ(odd.PercentileUs(q), all.PercentileUs(q));
  LatencyHistogram empty;
  odd.Merge(empty);
  EXPECT_EQ(odd.minUs(), all.minUs()) << "an empty histogram merged in changes nothing";
}

TEST(LatencyHistogram, BucketsTileTheRangeAndHugeValuesStayInIt) {
  // Every bucket starts where the one before ends: no value falls between two or into two.
  for (size_t b = 1; b < LatencyHistogram::kBuckets; ++b)
    ASSERT_EQ(LatencyHistogram::BucketLowUs(b), LatencyHistogram::BucketLowUs(b - 1) + LatencyHistogram::BucketWidthUs(b - 1))
        << "bucket " << b;
  EXPECT_EQ(LatencyHistogram::BucketOf(LatencyHistogram::kMaxUs), LatencyHistogram::kBuckets - 1);
  LatencyHistogram h;
  h.Add(UINT64_MAX);  // a clock step backwards makes a difference like this
  h.Add(0);
  EXPECT_EQ(h.count(), 2u);
  EXPECT_EQ(h.PercentileUs(0.5), 0u);
  EXPECT_EQ(h.PercentileUs(1.0), UINT64_MAX);
}

}  // namespace
}  // namespace sk::apps
