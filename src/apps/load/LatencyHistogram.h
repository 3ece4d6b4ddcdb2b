// LatencyHistogram: microsecond samples counted in log-linear buckets, so a run of any length keeps
// the same few kilobytes and still answers percentiles to within 0.4 % of the value (exact below
// 256 us, where buckets are one microsecond wide). Minimum, maximum, count and sum are exact.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sk::apps {

class LatencyHistogram {
 public:
  void Add(uint64_t us);
  void Merge(const LatencyHistogram& other);
  void Clear();

  uint64_t count() const { return m_count; }
  uint64_t minUs() const { return m_count ? m_min : 0; }
  uint64_t maxUs() const { return m_max; }
  double meanUs() const { return m_count ? static_cast<double>(m_sum) / static_cast<double>(m_count) : 0.0; }
  // The smallest recorded value v with at least q of the samples at or below it (q in [0, 1]; 1 is
  // the maximum), as the middle of v's bucket kept within [min, max]. 0 without samples.
  uint64_t PercentileUs(double q) const;
  double PercentileMs(double q) const { return static_cast<double>(PercentileUs(q)) / 1000.0; }

  // Values below 2^kSubBits get a bucket each; above, each power of two is split into 2^(kSubBits-1).
  static constexpr int kSubBits = 8;
  static constexpr uint64_t kLinear = uint64_t{1} << kSubBits;
  static constexpr uint64_t kHalf = kLinear / 2;
  static constexpr uint64_t kMaxUs = (uint64_t{1} << 40) - 1;  // 12.7 days; larger samples count as this
  static constexpr size_t kBuckets = kLinear + (40 - kSubBits) * kHalf;

  static size_t BucketOf(uint64_t us);
  static uint64_t BucketLowUs(size_t bucket);
  static uint64_t BucketWidthUs(size_t bucket);

 private:
  std::array<uint64_t, kBuckets> m_buckets{};
  uint64_t m_count = 0, m_sum = 0, m_min = UINT64_MAX, m_max = 0;
};

}  // namespace sk::apps
