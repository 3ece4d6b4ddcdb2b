// The save document's writer and reader.
#include "economy/SaveDataInventory.h"

#include <climits>

#include "platform/core/Json.h"

namespace sk {

namespace {

// Turns the inventory record into JSON text and back. ToJson builds the text by hand in a fixed
// member order, with AppendList writing each id list, so ids 0, 0, 2 become [0,0,2] and an empty
// list becomes []. FromJson parses the text, passes each list through ReadList and then reads the
// money, stopping at the first error.
void AppendList(std::string& out, const char* key, const std::vector<int>& ids) {
  out += '"';
  out += key;
  out += "\":[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
  out += ']';
}

// A missing or null member returns true with the list as the caller had it; clearing waits until
// the value is known to be an array.
bool ReadList(const Json& root, const char* key, std::vector<int>& out, std::string& error) {
  auto it = root.find(key);
  if (it == root.end() || it->is_null()) return true;
  if (!it->is_array()) {
    error = std::string("\"") + key + "\" is " + DescribeJson(*it) + ", not a list of ids";
    return false;
  }
  out.clear();
  for (const Json& v : *it) {
    if (!v.is_number_integer() || v.get<int64_t>() < INT_MIN || v.get<int64_t>() > INT_MAX) {
      error = std::string("\"") + key + "\" holds " + DescribeJson(v) + ", not an id";
      return false;
    }
    out.push_back(static_cast<int>(v.get<int64_t>()));
  }
  return true;
}

}  // namespace

std::string SaveDataInventory::ToJson() const {
  std::string out = "{";
  AppendList(out, "cases", cases);
  out += ',';
  AppendList(out, "skins", skins);
  out += ',';
  AppendList(out, "allowedSkins", allowedSkins);
  out += ",\"money\":" + std::to_string(money) + "}";
  return out;
}

bool SaveDataInventory::FromJson(std::string_view text, SaveDataInventory& out, std::string& error) {
  Json root;
  if (!ParseJson(text, root, error)) {
    error = text.empty() ? "the file is empty" : "not valid JSON: " + error;
    return false;
  }
  if (!root.is_object()) {
    error = "expected an object, got " + DescribeJson(root);
    return false;
  }
  // Everything is read into a local record and moved to the caller's at the end, so a failure
  // halfway changes nothing there.
  SaveDataInventory data;
  if (!ReadList(root, "cases", data.cases, error) || !ReadList(root, "skins", data.skins, error) ||
      !ReadList(root, "allowedSkins", data.allowedSkins, error))
    return false;
  if (auto it = root.find("money"); it != root.end() && !it->is_null()) {
    // Tested before the general integer case, which then only sees negatives: 3000000000 becomes
    // 2147483647, -5 becomes 0, and 12.5 is an error.
    if (it->is_number_unsigned()) {
      data.money = it->get<uint64_t>() > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(it->get<uint64_t>());
    } else if (it->is_number_integer()) {
      data.money = 0;  // negative: nobody can owe money
    } else {
      error = "\"money\" is " + DescribeJson(*it) + ", not a whole number";
      return false;
    }
  }
  out = std::move(data);
  return true;
}

}  // namespace sk
