// Exception-free wrappers around nlohmann/json (see Json.h).
#include "platform/core/Json.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace sk {
namespace {

struct DuplicateKeyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Follows the parser through the objects and lists it is inside: the keys each object has seen, and
// where each container sits ("props[2].mesh"), for the error.
class DuplicateKeyWatch {
 public:
  bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
      case Json::parse_event_t::array_start:
        m_containers.push_back({event == Json::parse_event_t::array_start, NextName(), 0, {}});
        break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!m_containers.empty()) m_containers.pop_back();
        break;
      case Json::parse_event_t::key: {
        Container& object = m_containers.back();
        m_key = parsed.get<std::string>();
        if (!object.keys.insert(m_key).second) throw DuplicateKeyError("duplicate key \"" + m_key + "\" in " + Path());
        break;
      }
      case Json::parse_event_t::value:
        NextName();
        break;
    }
    return true;
  }

 private:
  struct Container {
    bool isList;
    std::string name;  // as its parent holds it: a key, or "[index]"
    size_t elements;
    std::set<std::string> keys;
  };
  // The name of the value that starts now, counted as one element of an enclosing list.
  std::string NextName() {
    if (m_containers.empty()) return {};
    Container& parent = m_containers.back();
    if (parent.isList) return "[" + std::to_string(parent.elements++) + "]";
    return m_key;
  }
  std::string Path() const {
    std::string path;
    for (const Container& container : m_containers) {
      if (container.name.empty()) continue;
      if (!path.empty() && container.name.front() != '[') path += '.';
      path += container.name;
    }
    return path.empty() ? "the top-level object" : path;
  }
  std::vector<Container> m_containers;
  std::string m_key;
};

}  // namespace

bool ParseJson(std::string_view text, Json& out, std::string& error, DuplicateKeys duplicates) {
  try {
    if (duplicates == DuplicateKeys::Refuse) {
      DuplicateKeyWatch watch;
      Json parsed = Json::parse(text.begin(), text.end(), std::ref(watch));
      out = std::move(parsed);
    } else {
      out = Json::parse(text.begin(), text.end());
    }
    return true;
  } catch (const DuplicateKeyError& e) {
    error = e.what();
    return false;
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
