// The seeded random generator each Runtime owns (xoshiro256**, seeded through splitmix64): small, fast,
// and the same sequence for the same seed on every machine, so tests and demos replay exactly.
#pragma once

#include <cstdint>

namespace sk {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);

  // An int in [minInclusive, maxExclusive), without modulo bias; minInclusive when max <= min.
  int Range(int minInclusive, int maxExclusive);
  // A float in [minInclusive, maxInclusive] (either order of the bounds is fine).
  float Range(float minInclusive, float maxInclusive);
  // A float in [0, 1], both ends included.
  float Value();
  uint64_t NextU64();

 private:
  uint64_t m_s[4];
};

}  // namespace sk
