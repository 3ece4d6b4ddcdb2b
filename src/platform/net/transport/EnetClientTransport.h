// EnetClientTransport: a client's UDP connection to the room server through ENet, with the same two
// channels and the same per-flush batching as the server side.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/net/transport/ClientTransport.h"

struct _ENetHost;
struct _ENetPeer;

namespace sk::net {

class EnetClientTransport final : public ClientTransport {
 public:
  // Starts connecting to host:port; nullptr with the reason in `error` if that cannot begin (bad address,
  // no socket). A server that never answers shows as Disconnected from Poll after ENet's timeout.
  static std::unique_ptr<EnetClientTransport> Create(const std::string& host, uint16_t port, std::string& error);
  ~EnetClientTransport() override;

  void Poll(int timeoutMs, const TransportEventHandler& handler) override;
  void Send(Channel channel, std::span<const uint8_t> frames) override;
  void Flush() override;
  void Disconnect() override;

  // The UDP socket under the connection (-1 once closed), for callers that wait on many
  // connections at once; Poll is still what reads it.
  int socketHandle() const;

 private:
  EnetClientTransport() = default;
  void FlushChannel(Channel channel);

  _ENetHost* m_host = nullptr;
  _ENetPeer* m_peer = nullptr;
  bool m_connected = false;
  std::vector<uint8_t> m_reliable, m_unreliable;
};

}  // namespace sk::net
