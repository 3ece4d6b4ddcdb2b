// ScenarioSeed: the one seed of a scenario run. SKIRMISH_SCENARIO_SEED chooses it from outside (a
// number, or "random" for a fresh one); otherwise the fixture's own default holds. A failing test
// prints it, so that the run can be replayed exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <random>
#include <string>

namespace sk::test {

// The seed chosen from outside, if any.
inline std::optional<uint64_t> SeedFromOutside() {
  const char* chosen = std::getenv("SKIRMISH_SCENARIO_SEED");
  if (!chosen || !*chosen) return std::nullopt;
  if (std::string(chosen) == "random") return std::random_device{}();
  return std::strtoull(chosen, nullptr, 0);
}

// In TearDown: the seed goes into the test's XML record, and onto the output when the test failed.
inline void ReportSeed(uint64_t seed) {
  ::testing::Test::RecordProperty("seed", std::to_string(seed));
  if (::testing::Test::HasFailure())
    std::cout << "[   SEED   ] this run's seed was " << seed << ": SKIRMISH_SCENARIO_SEED=" << seed << " replays it\n";
}

}  // namespace sk::test
