// ClientTransport: a client's connection to the room server.
#pragma once

#include <memory>

#include "platform/net/transport/TransportEvent.h"

namespace sk::net {

class ClientTransport {
 public:
  virtual ~ClientTransport() = default;
  // Reports Connected once the link is up, Received for each packet, Disconnected once it is gone.
  virtual void Poll(int timeoutMs, const TransportEventHandler& handler) = 0;
  virtual void Send(Channel channel, std::span<const uint8_t> frames) = 0;
  virtual void Flush() = 0;
  virtual void Disconnect() = 0;
};

}  // namespace sk::net
