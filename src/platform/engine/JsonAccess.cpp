// Read access to content JSON for the reflection templates.
#include "platform/engine/JsonAccess.h"

#include <nlohmann/json.hpp>

namespace sk::json {

// Wrong-typed values don't throw in the As readers below: they come back as false, 0 or an empty
// string, so a caller that must report a bad type asks the Is functions first.
bool IsNull(const Json& j) { return j.is_null(); }
bool IsBool(const Json& j) { return j.is_boolean(); }
bool IsNumber(const Json& j) { return j.is_number(); }
bool IsInteger(const Json& j) { return j.is_number_integer(); }
bool IsString(const Json& j) { return j.is_string(); }
bool IsArray(const Json& j) { return j.is_array(); }
bool IsObject(const Json& j) { return j.is_object(); }
bool AsBool(const Json& j) { return j.is_boolean() && j.get<bool>(); }
double AsNumber(const Json& j) { return j.is_number() ? j.get<double>() : 0.0; }
// Accepts fractions too and drops the part after the point, so 2.9 reads as 2.
long long AsInteger(const Json& j) { return j.is_number() ? j.get<long long>() : 0; }
std::string AsString(const Json& j) { return j.is_string() ? j.get<std::string>() : std::string(); }
std::size_t Size(const Json& j) { return j.is_array() || j.is_object() ? j.size() : 0; }
const Json& At(const Json& j, std::size_t index) { return j.at(index); }

// The pointer leads into j itself. A key that is present with the value null gives a non-null
// pointer, unlike a missing key.
const Json* Member(const Json& j, std::string_view key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  return it == j.end() ? nullptr : &*it;
}

std::string Describe(const Json& j) {
  if (j.is_array()) return "a list";
  if (j.is_object()) return "an object";
  if (j.is_null()) return "null";
  std::string s = j.dump();
  // 57 characters plus the three dots keep a long value at 60.
  if (s.size() > 60) s = s.substr(0, 57) + "...";
  return s;
}

}  // namespace sk::json
