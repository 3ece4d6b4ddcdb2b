// BotNames: the nick names bots play under — plain names, a few with a clan tag, as players
// pick them; past the list the names repeat with a number.
#pragma once

#include <string>

namespace sk {

std::string BotName(int index);

}  // namespace sk
