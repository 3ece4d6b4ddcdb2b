// RawClient: a bare protocol client for driving the room server in tests: it sends any message,
// including ones a well-behaved client never would, and keeps everything the server answers.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/ClientTransport.h"

namespace sk::net::test {

class RawClient {
 public:
  explicit RawClient(std::unique_ptr<ClientTransport> transport) : m_transport(std::move(transport)) {}

  template <class T>
  void Send(const T& msg) {
    auto frame = MessageCodec::EncodeOne(msg);
    m_transport->Send(T::kChannel, frame);
    m_transport->Flush();
  }
  // As a faulty client would: out-of-bounds fields go out as they are.
  template <class T>
  void SendUnchecked(const T& msg) {
    ByteWriter w;
    MessageCodec::EncodeUnchecked(w, msg);
    SendBytes(w.data(), T::kChannel);
  }
  void SendBytes(const std::vector<uint8_t>& bytes, Channel channel = Channel::Reliable) {
    m_transport->Send(channel, bytes);
    m_transport->Flush();
  }

  void Poll() {
    m_transport->Poll(0, [this](const TransportEvent& e) {
      if (e.type == TransportEvent::Type::Connected) connected = true;
      if (e.type == TransportEvent::Type::Disconnected) disconnected = true;
      if (e.type != TransportEvent::Type::Received) return;
      ++(e.channel == Channel::Unreliable ? unreliablePackets : reliablePackets);
      ByteReader r(e.data);
      ServerMessage m;
      while (MessageCodec::DecodeNext(r, m)) inbox.push_back(m);
      if (!r.ok()) decodeErrors.push_back(r.error());
    });
  }

  // Removes and returns the first message of type T, dropping nothing else.
  template <class T>
  std::optional<T> Take() {
    for (auto it = inbox.begin(); it != inbox.end(); ++it)
      if (auto* m = std::get_if<T>(&*it)) {
        T out = *m;
        inbox.erase(it);
        return out;
      }
    return std::nullopt;
  }
  template <class T>
  std::vector<T> TakeAll() {
    std::vector<T> out;
    while (auto m = Take<T>()) out.push_back(*m);
    return out;
  }

  void Hello(const std::string& version, const std::string& nick, uint32_t hash = MessageCodec::ProtocolHash()) {
    Send(net::Hello{hash, version, nick});
  }

  std::deque<ServerMessage> inbox;
  std::vector<std::string> decodeErrors;
  bool connected = false;
  bool disconnected = false;
  int unreliablePackets = 0, reliablePackets = 0;

 private:
  std::unique_ptr<ClientTransport> m_transport;
};

}  // namespace sk::net::test
