// SaveDataInventory: the inventory as the save file "Invent" holds it, and that document's text:
// compact JSON with the members "cases", "skins", "allowedSkins", "money" in this order, e.g.
//   {"cases":[0,0,2],"skins":[3,7],"allowedSkins":[7],"money":1250}
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sk {

struct SaveDataInventory {
  std::vector<int> cases;         // case id of every owned case, in inventory order, repeats allowed
  std::vector<int> skins;         // skin id of every owned skin
  std::vector<int> allowedSkins;  // skin id of every applied skin
  int money = 0;

  std::string ToJson() const;
  // Reads a document. Missing (or null) members keep their defaults; other members are ignored.
  // False, with `error` saying what is wrong, for text that is not this document: not JSON, not an
  // object, a list that is not a list of whole numbers in the int range, or money that is not a
  // whole number. Money outside 0..int max is clamped into it. `out` is untouched on failure.
  static bool FromJson(std::string_view text, SaveDataInventory& out, std::string& error);

  bool operator==(const SaveDataInventory&) const = default;
};

}  // namespace sk
