// Property merging and write rules, shared by the client library and the room server.
#include "platform/net/protocol/PropertyTable.h"

#include <algorithm>

namespace sk::net {

// Keeps property tables up to date and decides who may write which key. A change list is applied
// entry by entry, so if a key appears twice the later entry wins. FindRule supplies the rule that
// MayWrite and MayEnterWith judge by, and a key without a rule is open to everyone. ValidRules
// vets a rule table, and refusals there and in MayEnterWith leave their reason in `why`.
void MergeProperties(Properties& table, const Properties& changes) {
  for (const auto& c : changes) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Property& p) { return p.key == c.key; });
    if (c.value.isNone()) {
      if (it != table.end()) table.erase(it);
    } else if (it != table.end()) {
      it->value = c.value;
    } else {
      table.push_back(c);
    }
  }
}

// The result points into `table`, so it must not be kept across a merge that may erase the key.
const Value* FindProperty(const Properties& table, std::string_view key) {
  for (const auto& p : table)
    if (p.key == key) return &p.value;
  return nullptr;
}

const PropertyRule* FindRule(const PropertyRules& rules, bool playerKey, std::string_view key) {
  for (const auto& r : rules)
    if (r.playerKey == playerKey && r.key == key) return &r;
  return nullptr;
}

bool MayWrite(const PropertyRules& rules, int32_t writer, int32_t master, int32_t targetActor, std::string_view key,
              std::optional<int32_t> increment) {
  // Any nonzero target selects the player rules, so one key name can carry separate room and
  // player rules.
  const PropertyRule* rule = FindRule(rules, targetActor != 0, key);
  if (!rule) return true;
  const auto has = [&](PropertyWriter w) { return (rule->writers & static_cast<uint8_t>(w)) != 0; };
  if (has(PropertyWriter::Master) && writer == master) return true;
  if (has(PropertyWriter::Self) && targetActor != 0 && writer == targetActor) return true;
  // Open to any writer, but only for an increment of exactly 1; a plain write or +2 fails here.
  if (has(PropertyWriter::IncrementByOne) && increment && *increment == 1) return true;
  return false;
}

bool MayEnterWith(const PropertyRules& rules, const Properties& ownTable, std::string& why) {
  for (const auto& p : ownTable) {
    const PropertyRule* rule = FindRule(rules, true, p.key);
    if (rule && !(rule->writers & static_cast<uint8_t>(PropertyWriter::Self))) {
      why = "player key \"" + p.key + "\" is not the player's own to set";
      return false;
    }
  }
  return true;
}

bool ValidRules(const PropertyRules& rules, std::string& why) {
  for (size_t i = 0; i < rules.size(); ++i) {
    if (rules[i].key.empty()) {
      why = "a write rule names an empty key";
      return false;
    }
    // Only the low three bits are known flags: 5 passes, 8 is refused. 0 also passes and leaves a
    // key nobody may write.
    if (rules[i].writers & ~0x7) {
      why = "write rule of \"" + rules[i].key + "\" has unknown writer flags " + std::to_string(rules[i].writers);
      return false;
    }
    for (size_t j = 0; j < i; ++j)
      if (rules[j].playerKey == rules[i].playerKey && rules[j].key == rules[i].key) {
        why = "key \"" + rules[i].key + "\" has two write rules";
        return false;
      }
  }
  return true;
}

}  // namespace sk::net
