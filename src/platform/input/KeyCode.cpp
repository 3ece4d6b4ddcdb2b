// KeyCode names through the content enum table.
#include "platform/input/KeyCode.h"

namespace sk {

// Converts between key codes and their content names through one enum table; a value without a
// name reads "None", and a failed parse leaves `out` unchanged.
const char* KeyCodeName(KeyCode key) {
  const std::string* name = SkirmishEnumTable(static_cast<KeyCode*>(nullptr)).NameOf(static_cast<int>(key));
  return name ? name->c_str() : "None";
}

bool ParseKeyCode(std::string_view name, KeyCode& out) {
  int value = 0;
  if (!SkirmishEnumTable(static_cast<KeyCode*>(nullptr)).ValueOf(name, value)) return false;
  out = static_cast<KeyCode>(value);
  return true;
}

}  // namespace sk
