// Property tables as client and server both keep them: merging a change (None removes a key, new keys
// keep the order of their first write) and the room's write rules, so that the client library refuses
// at once what the server would refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/protocol/Messages.h"

namespace sk::net {

void MergeProperties(Properties& table, const Properties& changes);
const Value* FindProperty(const Properties& table, std::string_view key);

const PropertyRule* FindRule(const PropertyRules& rules, bool playerKey, std::string_view key);
// Whether `writer` may change `key` of the room's table (targetActor 0) or of player `targetActor`'s,
// with a plain write (no increment) or by adding `*increment`.
bool MayWrite(const PropertyRules& rules, int32_t writer, int32_t master, int32_t targetActor, std::string_view key,
              std::optional<int32_t> increment = std::nullopt);
// A player's own table as it enters a room: keys its rules let the player itself write.
bool MayEnterWith(const PropertyRules& rules, const Properties& ownTable, std::string& why);
// A rule table a room can keep: keys named once per table kind, none empty.
bool ValidRules(const PropertyRules& rules, std::string& why);

}  // namespace sk::net
