// EnetLibrary: initialises ENet once per process, whichever transport comes first.
#pragma once

#include <string>

namespace sk::net {

class EnetLibrary {
 public:
  // False (with the reason in `error`) when ENet cannot start.
  static bool Ensure(std::string& error);
};

}  // namespace sk::net
