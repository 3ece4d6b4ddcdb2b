// One-time ENet start-up.
#include "platform/net/transport/EnetLibrary.h"

#include <enet/enet.h>

#include <cstdlib>
#include <mutex>

namespace sk::net {

// Concurrent first callers wait for one attempt whose result is kept, so a failure is never
// retried.
bool EnetLibrary::Ensure(std::string& error) {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = enet_initialize() == 0;
    // Only a successful start needs undoing at exit.
    if (ok) std::atexit(enet_deinitialize);
  });
  if (!ok) error = "ENet failed to initialise";
  return ok;
}

}  // namespace sk::net
