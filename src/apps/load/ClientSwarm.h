// ClientSwarm: the simulated players of one load thread. Each player speaks the raw room protocol:
// it enters the lobby, creates or joins its room, then streams stamped state updates and calls; the
// swarm times every stamped message it receives.
//
// The players act as the game's client does on the wire: each runs frames (the game's frame rate by
// default), and in a frame it reads everything that arrived for it in one service of its ENet host
// (ENet acknowledges all of it in one datagram), then sends that frame's updates and calls and flushes
// them in one datagram. A thread's players are split into frame groups, one ENet host (one UDP socket)
// each, whose frames are spread over the frame time: a group's players share its service and frame
// moment, so thousands of players need a few sockets and threads, not one of each per player.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "apps/load/LatencyHistogram.h"
#include "apps/load/LinkRelay.h"
#include "apps/load/LoadOptions.h"
#include "platform/net/protocol/Messages.h"

struct _ENetHost;
struct _ENetPeer;
struct _ENetEvent;

namespace sk::apps {

// What every thread of a run shares: the options, the phase of the run, and how many players are in.
struct SwarmControl {
  explicit SwarmControl(const LoadOptions& options) : o(options) {}
  const LoadOptions& o;
  std::atomic<bool> stop{false}, measuring{false};
  std::atomic<int> inRoom{0};
};

// One player's way to the service: where it connects first.
struct SwarmTarget {
  uint32_t ipv4 = 0;  // host byte order
  uint16_t port = 0;
};

// Messages of one kind the players received while measuring, and their bytes (each frame whole, with
// its length and id).
struct MessageTally {
  uint64_t count = 0, bytes = 0;
};
constexpr size_t kServerMessageKinds = std::variant_size_v<net::ServerMessage>;
// The name of ServerMessage alternative `index`.
const char* ServerMessageName(size_t index);

// What one thread saw while measuring.
struct SwarmResult {
  // Relay latency of every stamped message received: to when its datagram reached the player's
  // socket (the kernel's stamp), and to when the player thread decoded it (later by the thread's wait
  // for its socket and its work on the datagrams before).
  LatencyHistogram latency, decodedLatency;
  LatencyHistogram callLatency, stateLatency;  // `latency` split: the calls, the state updates
  uint64_t stamped = 0;         // stamped messages received
  uint64_t payloadBytes = 0;    // bytes of the service's packets the players received
  uint64_t wireBytesIn = 0;     // the datagrams that carried them, with ENet's headers (not UDP's and IP's)
  uint64_t datagramsIn = 0;
  uint64_t datagramsOut = 0;    // the datagrams the players sent (acknowledgements and their own sends)
  uint64_t frames = 0;          // player frames run
  std::array<MessageTally, kServerMessageKinds> received{};  // by ServerMessage alternative
  uint64_t relayPassed = 0, relayDropped = 0;  // the link relay's datagrams (the whole run)
  int disconnected = 0;                        // players the service dropped (the whole run)
  uint64_t redirects = 0;                      // entries the lobby sent on to a room worker
  std::array<uint64_t, 64> refusedByCode{};    // refusals the players got (the whole run)
  std::string firstRefusal;                    // the first refusal's reason, as the service gave it
  std::string error;                           // why the thread could not run ("" when it did)
};

class ClientSwarm {
 public:
  // Players `indices` (global numbers: room = index / roomSize), each connecting to targets[room].
  ClientSwarm(SwarmControl& control, int thread, std::vector<int> indices, std::vector<SwarmTarget> targets);
  ~ClientSwarm();
  ClientSwarm(const ClientSwarm&) = delete;
  ClientSwarm& operator=(const ClientSwarm&) = delete;

  // Runs until control.stop; fills result().
  void Run();
  const SwarmResult& result() const { return m_result; }
  // The running thread's id (0 until Run began).
  long threadId() const { return m_tid.load(); }

 private:
  struct Player;
  struct Group;
  bool Start();
  bool StartWaiting();
  bool Connect(Player& p, const SwarmTarget& target);
  void Entered(Player& p);
  void Leave(Player& p);
  void FollowRedirect(Player& p, const net::RoomRedirect& r);
  bool ResolveWorker(const std::string& address, const SwarmTarget& lobby, SwarmTarget& worker, std::string& why);
  void Frame(Group& g, bool measuring);
  void Service(Group& g, bool measuring);
  static int OnDatagram(_ENetHost* host, _ENetEvent* event);
  // Times the stamped messages of one packet against its datagram's arrival.
  void TimeStamps(std::span<const uint8_t> packet, uint64_t arrivedUs);
  // One relay's latency, in the whole and in its kind's (a call's or a state update's).
  void AddRelay(bool call, uint64_t us);
  void OnReceived(Player& p, const uint8_t* data, size_t size, bool measuring);
  // The player's part of its frame: what is due by now is encoded (each stamped as it is) and
  // flushed at once.
  void Visit(Player& p, uint64_t now);
  uint64_t NextStateTime(const Player& p, uint64_t from) const;
  template <class T>
  void Queue(Player& p, const T& msg);
  void SendQueued(Player& p);
  void Finish();

  SwarmControl& m_control;
  const LoadOptions& m_o;
  int m_thread = 0;
  std::vector<SwarmTarget> m_targets;
  std::unordered_map<std::string, SwarmTarget> m_workers;  // room workers by the address the lobby gave
  std::vector<std::unique_ptr<Player>> m_players;
  std::vector<std::unique_ptr<Group>> m_groups;
  uint64_t m_frameUs = 0;
  std::vector<uint32_t> m_waiting;  // players in the order they connect
  size_t m_started = 0;             // of m_waiting
  size_t m_entering = 0;            // connected and not in a room yet
  std::unique_ptr<LinkRelay> m_relay;
  uint64_t m_stateEveryUs = 0, m_callEveryUs = 0;
  std::vector<uint8_t> m_payload;
  SwarmResult m_result;
  std::atomic<long> m_tid{0};
  int64_t m_realToLoadNs = 0;
  bool m_measuring = false;    // this pass of the thread counts
  bool m_kernelStamps = true;  // the sockets give arrival stamps  // the load clock less the wall clock, for the kernel's arrival stamps
};

}  // namespace sk::apps
