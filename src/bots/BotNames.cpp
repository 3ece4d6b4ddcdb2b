// BotNames: the list.
#include "bots/BotNames.h"

#include <iterator>

namespace sk {

namespace {
const char* const kNames[] = {"Ava",       "Ben",  "Cleo", "[RX]Dax", "Eli",  "Fay", "Gus",       "Hana",
                              "Ivo",       "Jade", "Kai",  "Lia",     "Milo", "Nia", "[Ace]Oto",  "Pia",
                              "Quin",      "Rex",  "Sia",  "Tom",     "Uma",  "Vik", "[old]Wes",  "Xia"};
}  // namespace

std::string BotName(int index) {
  const int n = static_cast<int>(std::size(kNames));
  // The number counts full passes through the 24 names, so no two indices share a name: 23 gives
  // Xia, 24 gives Ava1 and 49 gives Ben2. Indices count from 0.
  return index < n ? kNames[index] : std::string(kNames[index % n]) + std::to_string(index / n);
}

}  // namespace sk
