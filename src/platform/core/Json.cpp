// Exception-free wrappers around nlohmann/json (see Json.h).
#include "platform/core/Json.h"

namespace sk {

bool ParseJson(std::string_view text, Json& out, std::string& error) {
  try {
    out = Json::parse(text.begin(), text.end());
    return true;
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] parse error at " prefix.
    std::string what = e.what();
    if (what.size() && what.front() == '[') {
      if (size_t close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    }
    for (const char* prefix : {"parse error at ", "parse error: "}) {
      if (what.rfind(prefix, 0) == 0) {
        what.erase(0, std::char_traits<char>::length(prefix));
        break;
      }
    }
    error = what;
    return false;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

std::string DumpJsonCompact(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string DumpJsonPretty(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace); }

std::string DescribeJson(const Json& json) {
  if (json.is_array()) return "a list";
  if (json.is_object()) return "an object";
  std::string s = DumpJsonCompact(json);
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

}  // namespace sk
