// Read access to content JSON without pulling the JSON library into every header:
// the reflection templates read designer values through these functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace sk {

using Json = nlohmann::json;

namespace json {
bool IsNull(const Json& j);
bool IsBool(const Json& j);
bool IsNumber(const Json& j);
bool IsInteger(const Json& j);
bool IsString(const Json& j);
bool IsArray(const Json& j);
bool IsObject(const Json& j);
bool AsBool(const Json& j);
double AsNumber(const Json& j);
long long AsInteger(const Json& j);
std::string AsString(const Json& j);
std::size_t Size(const Json& j);                         // arrays and objects
const Json& At(const Json& j, std::size_t index);        // arrays
const Json* Member(const Json& j, std::string_view key); // objects; nullptr when missing
// A short description of a value for error messages: `"full"`, `12`, `an array`, `an object`.
std::string Describe(const Json& j);
}  // namespace json

}  // namespace sk
