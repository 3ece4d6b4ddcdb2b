// The room server driven by a script of bytes through a fake transport: connections come and go,
// packets (raw, or messages built from the script) arrive, the clock moves. Every frame the server
// sends must decode, and after every step each room must hold its invariants; a breach aborts, so
// the fuzzers (fuzz/FuzzRoomServer.cpp, fuzz/FuzzRoomService.cpp) and the replay test
// (tests/net/RoomServerFuzzTest.cpp) report it. RunRoomServiceScript does the same to a lobby and a
// room worker: the lobby's redirects hand their tickets to the script, which brings them (or forged,
// stale and reused ones) to the worker. Header-only: all of them build it from here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/ServerTransport.h"
#include "server/RoomServer.h"
#include "server/RoomService.h"
#include "server/RoomTicket.h"

namespace sk::fuzz {

[[noreturn]] inline void Breach(const std::string& what) {
  std::fprintf(stderr, "room server harness: %s\n", what.c_str());
  std::abort();
}

// What the server sees of the network: events the script queues, and every frame it sends checked.
class ScriptTransport final : public net::ServerTransport {
 public:
  struct Event {
    net::TransportEvent::Type type;
    net::PeerId peer;
    std::vector<uint8_t> bytes;
  };
  std::deque<Event> pending;
  std::set<net::PeerId> open;  // connected and not closed by the server
  uint64_t framesSent = 0;
  std::vector<std::vector<uint8_t>> tickets;  // of the redirects sent, the newest last (a lobby's)

  void Poll(int, const net::TransportEventHandler& handler) override {
    while (!pending.empty()) {
      Event e = std::move(pending.front());
      pending.pop_front();
      if (e.type != net::TransportEvent::Type::Connected && !open.count(e.peer)) continue;
      if (e.type == net::TransportEvent::Type::Disconnected) open.erase(e.peer);
      net::TransportEvent t;
      t.type = e.type;
      t.peer = e.peer;
      t.data = e.bytes;
      handler(t);
    }
  }
  void Send(net::PeerId peer, net::Channel, std::span<const uint8_t> frames) override {
    if (!open.count(peer)) Breach("a frame for peer " + std::to_string(peer) + ", which is not connected");
    ByteReader r(frames);
    net::ServerMessage m;
    while (net::MessageCodec::DecodeNext(r, m)) {
      ++framesSent;
      if (auto* redirect = std::get_if<net::RoomRedirect>(&m)) {
        if (tickets.size() == 8) tickets.erase(tickets.begin());
        tickets.push_back(redirect->ticket);
      }
    }
    if (!r.ok()) Breach("the server sent a frame its clients cannot decode: " + r.error());
  }
  void Flush() override {}
  void Disconnect(net::PeerId peer) override { open.erase(peer); }
  std::string PeerAddress(net::PeerId peer) const override { return PeerHost(peer) + "#" + std::to_string(peer); }
  std::string PeerHost(net::PeerId peer) const override { return "10.0.0." + std::to_string(peer % 3); }
};

// Reads the script; past its end every read gives 0.
class Script {
 public:
  explicit Script(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool AtEnd() const { return m_pos >= m_bytes.size(); }
  uint8_t U8() { return m_pos < m_bytes.size() ? m_bytes[m_pos++] : 0; }
  int32_t Small(int n) { return U8() % n; }
  std::vector<uint8_t> Bytes(size_t n) {
    std::vector<uint8_t> out;
    while (n-- && !AtEnd()) out.push_back(U8());
    return out;
  }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;
};

inline void CheckRooms(const server::RoomServer& server) {
  const auto& settings = server.settings();
  for (const server::Room* room : server.Rooms()) {
    const std::string where = "room \"" + room->name() + "\": ";
    if (room->members().empty()) Breach(where + "kept with no members");
    std::set<int32_t> actors;
    for (const auto& m : room->members())
      if (!actors.insert(m.actor).second) Breach(where + "actor " + std::to_string(m.actor) + " twice");
    if (!actors.count(room->master())) Breach(where + "master " + std::to_string(room->master()) + " is no member");
    for (const auto& [id, view] : room->views())
      if (view.owner != 0 && !actors.count(view.owner))
        Breach(where + "view " + std::to_string(id) + " owned by actor " + std::to_string(view.owner) + ", who left");
    size_t bytes = 0;
    for (const auto& e : room->cache()) {
      bytes += e.frame.size();
      ByteReader r(e.frame);
      net::ServerMessage m;
      if (!net::MessageCodec::DecodeNext(r, m) || !r.AtEnd()) Breach(where + "a cached frame does not decode");
    }
    if (bytes != room->cacheBytes()) Breach(where + "cache bytes miscounted");
    if (room->cache().size() > static_cast<size_t>(settings.maxCachedEventsPerRoom) ||
        bytes > static_cast<size_t>(settings.maxCachedBytesPerRoom))
      Breach(where + "cache past its bounds");
    if (room->members().size() > net::kMaxPlayersListed) Breach(where + "more players than a JoinedRoom lists");
  }
}

// A message built from the script, so that most steps reach past the decoder into the handlers.
inline std::vector<uint8_t> ScriptedMessage(Script& s) {
  using namespace net;
  const int actor = 1 + s.Small(4);
  const int32_t view = s.Small(3) == 0 ? 1 + s.Small(3) : actor * kViewsPerActor + 1 + s.Small(4);
  const std::string key = "k" + std::to_string(s.Small(4));
  const std::string room = "r" + std::to_string(s.Small(3));
  std::vector<uint8_t> out;
  auto put = [&](const auto& msg) { out = MessageCodec::EncodeOne(msg); };
  switch (s.Small(22)) {
    case 0: put(Hello{MessageCodec::ProtocolHash(), "v" + std::to_string(s.Small(2)), "n" + std::to_string(s.U8())}); break;
    case 1: put(Hello{s.U8(), "v0", "bad hash"}); break;
    case 2: {
      CreateRoom m{room, static_cast<uint8_t>(s.Small(4)), s.Small(4) != 0, s.Small(4) != 0, {}, {}, {}, {}};
      if (s.Small(2)) m.roomProperties.push_back({key, Value(int32_t{s.U8()})});
      if (s.Small(2)) m.lobbyKeys = {key, "k" + std::to_string(s.Small(4))};
      if (s.Small(2)) m.rules.push_back({key, s.Small(2) != 0, static_cast<uint8_t>(s.Small(8))});
      put(m);
      break;
    }
    case 3: put(JoinRoom{room, {{key, Value(int32_t{s.U8()})}}}); break;
    case 4: put(JoinRandomRoom{{}, static_cast<uint8_t>(s.Small(3)), {}}); break;
    case 5: put(LeaveRoom{}); break;
    case 6: put(SetRoomProperties{{{key, s.Small(3) ? Value(int32_t{s.U8()}) : Value()}}}); break;
    case 7: put(SetPlayerProperties{actor, {{key, Value(std::string(s.U8() * 4u, 'p'))}}}); break;
    case 8: put(AddProperty{s.U8(), s.Small(2) ? actor : 0, key, s.Small(3) - 1}); break;
    case 9: put(SetMasterClient{actor}); break;
    case 10: put(Rpc{view, "m" + std::to_string(s.Small(3)), static_cast<uint8_t>(s.Small(6)),
                     {Value(std::string(s.U8() * 8u, 'a'))}}); break;
    case 11: put(Instantiate{view, static_cast<uint8_t>(s.Small(4)), "T", {}, {}, s.Small(2) != 0}); break;
    case 12: put(Destroy{view}); break;
    case 13: put(DestroyPlayerObjects{actor}); break;
    case 14: put(RemoveRpcs{view}); break;
    case 15: put(TransferOwnership{view, s.Small(3) ? actor : 0}); break;
    case 16: put(StateUpdate{view, s.U8(), std::vector<uint8_t>(s.Small(16))}); break;
    case 17: put(SetLevel{"L" + std::to_string(s.Small(2))}); break;
    case 18: put(SetRoomOptions{s.Small(2) != 0, s.Small(2) != 0}); break;
    case 19: put(Ping{s.U8()}); break;
    case 20: put(SetNickName{"n\n" + std::to_string(s.U8())}); break;
    default: put(Ping{0}); break;
  }
  return out;
}

// How far a script got, so a replay can tell it reached the handlers.
struct ScriptReach {
  uint64_t framesSent = 0;
  size_t mostRooms = 0, mostCached = 0;
};

// Small bounds, so that short scripts reach them: the client and room limits, the caches, the
// handshake and silence timeouts.
inline server::ServerSettings ScriptSettings(int maxClients, int maxConnectionsPerAddress) {
  server::ServerSettings settings;
  settings.maxClients = maxClients;
  settings.maxConnectionsPerAddress = maxConnectionsPerAddress;
  settings.maxRooms = 3;
  settings.maxCachedEventsPerRoom = 8;
  settings.maxCachedBytesPerRoom = 4096;
  settings.handshakeTimeoutMs = 1000;
  settings.silenceTimeoutMs = 3000;
  settings.lobbyUpdateIntervalMs = 0;
  return settings;
}

inline ScriptReach RunRoomServerScript(std::span<const uint8_t> bytes) {
  ScriptReach reach;
  auto transport = std::make_unique<ScriptTransport>();
  ScriptTransport& net = *transport;
  const server::ServerSettings settings = ScriptSettings(5, 3);
  server::RoomServer server(std::move(transport), settings);
  uint64_t now = 1'000'000;
  server.SetClock([&now] { return now; });
  server.log().SetEchoLevel(std::nullopt);
  Script s(bytes);
  net::PeerId nextPeer = 1;
  std::vector<net::PeerId> peers;  // every peer the script connected, in order
  std::set<net::PeerId> greeted;
  auto somePeer = [&]() -> net::PeerId { return peers.empty() ? 0 : peers[s.U8() % peers.size()]; };
  for (int step = 0; !s.AtEnd() && step < 4096; ++step) {
    switch (s.Small(16)) {
      case 0:
      case 1:
        if (net.open.size() < 8) {
          net.open.insert(nextPeer);
          net.pending.push_back({net::TransportEvent::Type::Connected, nextPeer, {}});
          peers.push_back(nextPeer++);
        }
        break;
      case 2:
        if (net::PeerId p = somePeer()) net.pending.push_back({net::TransportEvent::Type::Disconnected, p, {}});
        break;
      case 3:
        if (net::PeerId p = somePeer()) net.pending.push_back({net::TransportEvent::Type::Received, p, s.Bytes(s.U8())});
        break;
      case 4:
        now += static_cast<uint64_t>(s.U8()) * 5'000;
        break;
      default: {
        if (net::PeerId p = somePeer()) {
          std::vector<uint8_t> packet;
          // A peer's first message is mostly a good handshake, so scripts get past it.
          if (greeted.insert(p).second && s.Small(8) != 0)
            packet = net::MessageCodec::EncodeOne(net::Hello{net::MessageCodec::ProtocolHash(), "v0", "p"});
          for (int n = 1 + s.Small(3); n > 0; --n) {
            auto frame = ScriptedMessage(s);
            packet.insert(packet.end(), frame.begin(), frame.end());
          }
          net.pending.push_back({net::TransportEvent::Type::Received, p, std::move(packet)});
        }
        break;
      }
    }
    server.Service(0);
    CheckRooms(server);
    reach.mostRooms = std::max(reach.mostRooms, server.Rooms().size());
    for (const server::Room* room : server.Rooms()) reach.mostCached = std::max(reach.mostCached, room->cache().size());
  }
  reach.framesSent = net.framesSent;
  return reach;
}

// A worker's rooms are in the directory once its round is over, and the directory lists no room of
// that worker which it does not hold.
inline void CheckDirectory(const server::RoomServer& worker, server::RoomDirectory& directory) {
  for (const server::Room* room : worker.Rooms()) {
    auto entry = directory.Find(room->appVersion(), room->name());
    if (!entry || entry->reserved || entry->worker != worker.WorkerNumber())
      Breach("room \"" + room->name() + "\" of worker " + std::to_string(worker.WorkerNumber()) +
             " is not in the directory as its");
  }
  for (const std::string& version : directory.Versions())
    for (const server::DirectoryRoom& entry : directory.List(version))
      if (entry.worker == worker.WorkerNumber() && !worker.FindRoom(version, entry.listing.name))
        Breach("the directory lists room \"" + entry.listing.name + "\" on worker " +
               std::to_string(worker.WorkerNumber()) + ", which does not hold it");
}

inline ScriptReach RunRoomServiceScript(std::span<const uint8_t> bytes) {
  static constexpr const char* kKey = "the fuzz harness's ticket key";
  ScriptReach reach;
  auto lobbyTransport = std::make_unique<ScriptTransport>();
  auto workerTransport = std::make_unique<ScriptTransport>();
  ScriptTransport* nets[2] = {lobbyTransport.get(), workerTransport.get()};
  server::ServerSettings settings = ScriptSettings(6, 4);
  settings.ticketLifetimeMs = 2000;
  std::vector<server::RoomService::WorkerEndpoint> workers;
  workers.push_back({std::move(workerTransport), "worker1"});
  server::RoomService service(std::move(lobbyTransport), std::move(workers), settings, kKey);
  uint64_t now = 1'000'000;
  service.SetClock([&now] { return now; });
  service.lobby().log().SetEchoLevel(std::nullopt);
  service.worker(1).log().SetEchoLevel(std::nullopt);
  const server::TicketAuthority tickets(kKey);
  Script s(bytes);
  net::PeerId nextPeer[2] = {1, 1};
  std::vector<net::PeerId> peers[2];
  std::set<net::PeerId> greeted[2];
  for (int step = 0; !s.AtEnd() && step < 4096; ++step) {
    const int side = s.Small(2);  // 0: the lobby, 1: the worker
    ScriptTransport& net = *nets[side];
    auto somePeer = [&]() -> net::PeerId { return peers[side].empty() ? 0 : peers[side][s.U8() % peers[side].size()]; };
    switch (s.Small(12)) {
      case 0:
        if (net.open.size() < 6) {
          net.open.insert(nextPeer[side]);
          net.pending.push_back({net::TransportEvent::Type::Connected, nextPeer[side], {}});
          peers[side].push_back(nextPeer[side]++);
        }
        break;
      case 1:
        if (net::PeerId p = somePeer()) net.pending.push_back({net::TransportEvent::Type::Disconnected, p, {}});
        break;
      case 2:
        if (net::PeerId p = somePeer()) net.pending.push_back({net::TransportEvent::Type::Received, p, s.Bytes(s.U8())});
        break;
      case 3: now += static_cast<uint64_t>(s.U8()) * 10'000; break;
      default: {
        net::PeerId p = somePeer();
        if (!p) break;
        std::vector<uint8_t> packet;
        // A worker's client greets it once the lobby gave out a ticket.
        const bool greets = side == 0 || !nets[0]->tickets.empty();
        if (greets && greeted[side].insert(p).second && s.Small(8) != 0) {
          if (side == 0) {
            packet = net::MessageCodec::EncodeOne(net::Hello{net::MessageCodec::ProtocolHash(), "v0", "p" + std::to_string(s.Small(3))});
            // Mostly on to a room entry, which the lobby answers with a redirect.
            if (s.Small(4) != 0) {
              const std::string room = "r" + std::to_string(s.Small(3));
              auto entry = s.Small(2) ? net::MessageCodec::EncodeOne(net::CreateRoom{room, 4, true, true, {}, {}, {}, {}})
                                      : net::MessageCodec::EncodeOne(net::JoinRoom{room, {}});
              packet.insert(packet.end(), entry.begin(), entry.end());
            }
          } else {
            // A ticket the lobby gave (perhaps used already, or stale by now), one with a changed byte, or none.
            const auto& given = nets[0]->tickets;
            std::vector<uint8_t> ticket = given.empty() ? std::vector<uint8_t>{} : given[s.U8() % given.size()];
            std::string why;
            const auto opened = tickets.Open(ticket, why);
            if (!ticket.empty() && s.Small(8) == 0) ticket[s.U8() % ticket.size()] ^= 1 + s.Small(255);
            net::Hello hello{net::MessageCodec::ProtocolHash(), opened ? opened->appVersion : "v0",
                             opened ? opened->nickName : "p0", 0, ticket};
            packet = net::MessageCodec::EncodeOne(hello);
            // Mostly straight on to the entry it admits, as a client does.
            if (opened && s.Small(4) != 0) {
              auto entry = opened->operation == net::Operation::CreateRoom
                               ? net::MessageCodec::EncodeOne(net::CreateRoom{opened->room, 4, true, true, {}, {}, {}, {}})
                               : net::MessageCodec::EncodeOne(net::JoinRoom{opened->room, {}});
              packet.insert(packet.end(), entry.begin(), entry.end());
            }
          }
        }
        for (int n = s.Small(3); n > 0; --n) {
          auto frame = ScriptedMessage(s);
          packet.insert(packet.end(), frame.begin(), frame.end());
        }
        if (!packet.empty()) net.pending.push_back({net::TransportEvent::Type::Received, p, std::move(packet)});
        break;
      }
    }
    service.Service(0);
    CheckRooms(service.lobby());
    CheckRooms(service.worker(1));
    CheckDirectory(service.worker(1), service.directory());
    if (!service.lobby().Rooms().empty()) Breach("the lobby of a service with workers holds a room");
    reach.mostRooms = std::max(reach.mostRooms, service.worker(1).Rooms().size());
    for (const server::Room* room : service.worker(1).Rooms())
      reach.mostCached = std::max(reach.mostCached, room->cache().size());
  }
  reach.framesSent = nets[0]->framesSent + nets[1]->framesSent;
  return reach;
}

}  // namespace sk::fuzz
