/*
 * Counts microsecond samples in buckets that are exact below kLinear and double in width with each
 * further power of two, so relative error stays bounded. Add and Merge fill the counts;
 * PercentileUs walks them upward and turns the bucket it reaches back into a time.
 */
#include "apps/load/LatencyHistogram.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sk::apps {

size_t LatencyHistogram::BucketOf(uint64_t us) {
  us = std::min(us, kMaxUs);
  if (us < kLinear) return static_cast<size_t>(us);
  const int shift = std::bit_width(us) - kSubBits;  // >= 1
  const uint64_t mantissa = us >> shift;            // in [kHalf, kLinear)
  // Each shift owns kHalf buckets: kLinear itself gives shift 1 and mantissa kHalf, hence bucket
  // kLinear, directly after the exact ones.
  return static_cast<size_t>(kLinear + static_cast<uint64_t>(shift - 1) * kHalf + (mantissa - kHalf));
}

uint64_t LatencyHistogram::BucketLowUs(size_t bucket) {
  if (bucket < kLinear) return bucket;
  const size_t above = bucket - kLinear;
  const int shift = static_cast<int>(above / kHalf) + 1;
  return (kHalf + above % kHalf) << shift;
}

uint64_t LatencyHistogram::BucketWidthUs(size_t bucket) {
  if (bucket < kLinear) return 1;
  return uint64_t{1} << ((bucket - kLinear) / kHalf + 1);
}

void LatencyHistogram::Add(uint64_t us) {
  ++m_buckets[BucketOf(us)];
  ++m_count;
  // Sum and extremes take the uncapped value; only the bucket index is limited to kMaxUs.
  m_sum += us;
  m_min = std::min(m_min, us);
  m_max = std::max(m_max, us);
}

void LatencyHistogram::Merge(const LatencyHistogram& other) {
  for (size_t i = 0; i < kBuckets; ++i) m_buckets[i] += other.m_buckets[i];
  m_count += other.m_count;
  m_sum += other.m_sum;
  m_min = std::min(m_min, other.m_min);
  m_max = std::max(m_max, other.m_max);
}

void LatencyHistogram::Clear() { *this = LatencyHistogram(); }

uint64_t LatencyHistogram::PercentileUs(double q) const {
  if (m_count == 0) return 0;
  if (q >= 1.0) return m_max;
  // The rank of the sample asked for (1-based): the q-th share of the samples, at least the first.
  const auto rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(std::max(q, 0.0) * static_cast<double>(m_count))));
  uint64_t seen = 0;
  for (size_t i = 0; i < kBuckets; ++i) {
    seen += m_buckets[i];
    // With 10 samples, q = 0.99 gives rank 10, the last sample.
    if (seen >= rank) {
      const uint64_t mid = BucketLowUs(i) + (BucketWidthUs(i) - 1) / 2;
      // Clamping keeps the bucket's midpoint within the observed range, so a lone sample is
      // returned exactly.
      return std::clamp(mid, m_min, m_max);
    }
  }
  return m_max;
}

}  // namespace sk::apps
