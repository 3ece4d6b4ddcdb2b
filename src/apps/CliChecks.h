// Checks of command-line values whose refusals a person can read: a number outside its range is
// refused with the range as written ("not in range 0 to 600", not "0.000000 to 600.000000").
#pragma once

#include <CLI/CLI.hpp>

#include <sstream>
#include <string>

namespace sk::apps {

inline std::string ReadableNumber(double v) {
  std::ostringstream out;
  out << v;  // shortest form: 600, 0.5, 1e+06
  return out.str();
}

// The value is a number in [lo, hi].
inline CLI::Validator InRange(double lo, double hi) {
  const std::string range = ReadableNumber(lo) + " to " + ReadableNumber(hi);
  return CLI::Validator(
      [lo, hi, range](std::string& input) -> std::string {
        double v = 0;
        if (!CLI::detail::lexical_cast(input, v)) return "Value " + input + " is not a number (" + range + ")";
        if (!(v >= lo && v <= hi)) return "Value " + input + " not in range " + range;
        return {};
      },
      "NUMBER in " + range);
}

}  // namespace sk::apps
