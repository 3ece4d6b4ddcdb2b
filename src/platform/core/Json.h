// JSON for the rest of the code base: game logic and platform code include this instead of the library.
// Parsing and dumping never throw.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sk {

using Json = nlohmann::json;

// What a key that appears twice in one object means. Authored files (content, scripts) refuse it: a merge
// that leaves two "mesh" lists would otherwise hide the first one without a word. Files the program
// writes and reads back keep the last value, so a file that once held a duplicate stays readable.
enum class DuplicateKeys { LastWins, Refuse };

// False on malformed text, with `error` like "line 3, column 7: syntax error while parsing object -
// unexpected '}'; expected string literal", or "duplicate key \"mesh\" in assets.props" when refused.
// `out` is left unchanged then.
bool ParseJson(std::string_view text, Json& out, std::string& error,
               DuplicateKeys duplicates = DuplicateKeys::LastWins);
// Invalid UTF-8 in strings is replaced (U+FFFD) instead of throwing.
std::string DumpJsonCompact(const Json& json);
std::string DumpJsonPretty(const Json& json);  // two-space indent
// A short description of a value for error messages: scalars as text (cut at 60 characters),
// "a list", "an object". Never walks into a value, so arbitrarily deep input is safe to describe
// (dumping recurses once per level).
std::string DescribeJson(const Json& json);

}  // namespace sk
