// RoomServer: the room service. Clients connect with an application version, meet in that version's
// lobby, create and join rooms, and talk through the server, which stamps the real sender on all it
// relays and checks what only an owner or the master client may do (docs/net-protocol.md).
//
// Single-threaded: Service() does one round of receive, handle and flush; Run() loops it.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Logger.h"
#include "platform/net/protocol/MessageCodec.h"
#include "platform/net/transport/ServerTransport.h"
#include "server/RateLimiter.h"
#include "server/Room.h"
#include "server/RoomTicket.h"
#include "server/ServerSettings.h"
#include "server/ServerStats.h"

namespace sk::server {

class RoomDirectory;
class ServiceClients;

class RoomServer {
 public:
  RoomServer(std::unique_ptr<net::ServerTransport> transport, ServerSettings settings = {});
  ~RoomServer();

  // One round: wait up to timeoutMs for traffic, handle it, push lobby updates, flush.
  void Service(int timeoutMs = 0);
  // One round paced by settings().tickUs: with 0 it waits for traffic (at most idleWaitMs) and
  // flushes right after handling it; with a tick it sleeps out the rest of the tick after the round.
  void RunTick();
  // Services until `stop` turns true, then tells every client the server is stopping.
  void Run(const std::atomic<bool>& stop);
  void Shutdown();

  // Microseconds of the clock behind rates, throttles and the shared server time (steady clock by default).
  void SetClock(std::function<uint64_t()> nowUs);
  // Takes the other server's start of the shared clock (the workers of one service tell one time).
  void AlignClock(const RoomServer& with) { m_startUs = with.m_startUs; }
  // The shared clock: milliseconds that wrap through the whole int32 range.
  int32_t ServerTimeMs() const;

  Logger& log() { return m_log; }
  const ServerStats& stats() const { return m_stats; }
  const ServerSettings& settings() const { return m_settings; }
  // For tests and the status line: the room of that name in that version's lobby, or nullptr.
  const Room* FindRoom(const std::string& appVersion, const std::string& name) const;
  // Lobbies the server keeps (one per version in use).
  size_t LobbyCount() const { return m_lobbies.size(); }

  // ---- the operator's side (status endpoint, admin commands; RoomServerOperator.cpp) ----
  struct ClientView {
    net::PeerId peer = 0;
    std::string address, nickName, appVersion;
    bool welcomed = false;
    const Room* room = nullptr;
    int32_t actor = 0;
  };
  std::vector<ClientView> Clients() const;
  std::vector<const Room*> Rooms() const;
  // The transport's view of one connection's link, when it keeps one.
  std::optional<net::PeerLink> LinkOf(net::PeerId peer) const;
  // The clock behind rates and the server time, in microseconds.
  uint64_t ClockUs() const { return m_now(); }
  // Disconnects the client with Kicked and the reason; false when there is no such client.
  bool Kick(net::PeerId peer, const std::string& reason);
  // Sends every member back to the lobby and removes the room; false when there is no such room.
  bool CloseRoom(const std::string& appVersion, const std::string& name, const std::string& reason);
  // A notice from the operator to a room's members (room given) or to every welcomed client; the
  // number of clients it went to.
  int Notify(const Room* room, const std::string& text);
  // Draining: new rooms are refused with ServerStopping; the rooms that exist play on.
  void SetDraining(bool draining) { m_draining = draining; }
  bool draining() const { return m_draining; }
  // Asked at every handshake; a non-empty answer refuses the client with Banned and that reason.
  using Admission = std::function<std::string(const std::string& address, const std::string& nickName)>;
  void SetAdmission(Admission admission) { m_admission = std::move(admission); }
  // Work for this server's thread from another one (the operator's commands reaching a worker): it
  // runs at the start of the next round. RoomService::OnWorker waits for its answer.
  void Post(std::function<void(RoomServer&)> task);
  // The clients of the whole service, for its limit of welcomed clients (maxClients); without one
  // the limit is this server's own. Set before the first round.
  void ShareClientCount(ServiceClients& clients) { m_serviceClients = &clients; }

  // ---- rooms on workers (RoomServerLobby.cpp; RoomService sets these up before the first round) ----
  // This server is the lobby: it lists the directory's rooms and answers a create or join with a
  // RoomRedirect to the worker holding (or chosen for) the room, with a ticket it signs.
  void ServeAsLobby(RoomDirectory& directory, const TicketAuthority& tickets);
  // This server is worker `worker` (1-based), reached at `address`: it takes only clients that bring a
  // ticket for it, holds their rooms, and publishes them and its load to the directory.
  void ServeAsWorker(int worker, std::string address, RoomDirectory& directory, const TicketAuthority& tickets);
  bool IsLobby() const { return m_isLobby; }
  int WorkerNumber() const { return m_worker; }  // 0: not a worker
  // The share of the last second this server's thread spent working (0..1).
  double BusyShare() const { return m_lastBusy; }
  // How long a client's frames may wait for company now (the send gather, while the server is busy,
  // and longer for calls only while it is overloaded even with the state updates held their longest).
  uint64_t SendGatherUs() const { return std::max(m_gatherUs, m_callsUs); }
  // How long the state updates bound for a client may be held for company (0: as long as the send
  // gather); longer than the send gather while the server is overloaded.
  uint64_t StreamHoldUs() const { return m_holdUs; }
  // Past overloadBusyPercent at the last judgement (and not yet well below it again).
  bool Overloaded() const { return m_overloaded; }
  // A worker's counters as of its last sweep (a quarter second at most), safe to read from any thread.
  ServerStats StatsSnapshot() const;

 private:
  struct Client : Room::Connection {
    net::PeerId peer = 0;
    std::string address, host;
    uint64_t connectedUs = 0, lastHeardUs = 0;
    bool welcomed = false;
    bool closing = false;
    std::string appVersion;
    std::string nickName;
    Room* room = nullptr;
    int32_t actor = 0;
    RateLimiter calls, propertyWrites, states, roomEntries, refusalReports;
    int malformed = 0;
    uint64_t refusals = 0;
    bool pastRefusalBudget = false;  // logged once each time the budget runs out
    // On a worker: the ticket it came with, until the room entry it admits is made.
    std::optional<RoomTicket> ticket;
    uint64_t roomlessSinceUs = 0;  // on a worker: since when it is in no room (0 = in one)
  };

  void OnConnected(net::PeerId peer);
  void OnDisconnected(net::PeerId peer, std::string_view reason = {});
  // Timed work: handshakes that never came, clients gone silent, lobbies nobody uses.
  void Sweep(uint64_t nowUs);
  // Every busy window: the share of it the thread worked, and the send gather on or off by it.
  void UpdateBusy(uint64_t nowUs);
  static constexpr uint64_t kBusyWindowUs = 1'000'000;
  static constexpr int kGatherLongerBusyPercent = 90;
  static constexpr int kGatherShorterBusyPercent = 75;
  static constexpr uint64_t kMaxGatherSteps = 4;
  static constexpr uint64_t kOverloadGatherUs = 1000;
  static constexpr uint64_t kMaxOverloadGatherUs = 32000;
  static constexpr uint64_t kOverloadRoundUs = 10000;  // the mean round (with traffic) of an overloaded server
  void DropAndForget(Client& c, net::ErrorCode code, const std::string& why);
  void OnPacket(net::PeerId peer, std::span<const uint8_t> data);
  template <class T>
  void Dispatch(Client& c, const T& msg);

  void Handle(Client& c, const net::Hello& m);
  void Handle(Client& c, const net::Ping& m);
  void Handle(Client& c, const net::SetNickName& m);
  void Handle(Client& c, const net::CreateRoom& m);
  void Handle(Client& c, const net::JoinRoom& m);
  void Handle(Client& c, const net::JoinRandomRoom& m);
  void Handle(Client& c, const net::LeaveRoom& m);
  void Handle(Client& c, const net::SetRoomProperties& m);
  void Handle(Client& c, const net::SetPlayerProperties& m);
  void Handle(Client& c, const net::SetRoomOptions& m);
  void Handle(Client& c, const net::SetLevel& m);
  void Handle(Client& c, const net::Rpc& m);
  void Handle(Client& c, const net::Instantiate& m);
  void Handle(Client& c, const net::Destroy& m);
  void Handle(Client& c, const net::DestroyPlayerObjects& m);
  void Handle(Client& c, const net::RemoveRpcs& m);
  void Handle(Client& c, const net::TransferOwnership& m);
  void Handle(Client& c, const net::StateUpdate& m);
  void Handle(Client& c, const net::AddProperty& m);
  void Handle(Client& c, const net::SetMasterClient& m);

  // Rooms and lobby.
  void EnterRoom(Client& c, Room& room, const net::Properties& playerProperties);
  void LeaveCurrentRoom(Client& c, bool backToLobby);
  void DestroyInstantiation(Room& room, int32_t firstViewId, int32_t sender, const Client* except);
  void EnterLobby(Client& c);
  void MarkListingChanged(const Room& room);
  void PushLobbyUpdates();
  // Version and name as two strings, so that no choice of either can make one version's key another's.
  using RoomKey = std::pair<std::string, std::string>;
  static RoomKey KeyOf(const std::string& appVersion, const std::string& name);

  // Sending.
  // Encodes into m_scratch; false (with a log line) for a message out of the protocol's bounds.
  template <class T>
  bool EncodeScratch(const T& msg);
  template <class T>
  void SendTo(Client& c, const T& msg);
  void SendFrame(Client& c, net::Channel channel, std::span<const uint8_t> frame);
  template <class T>
  void Broadcast(Room& room, const T& msg, const Client* except);
  void Refuse(Client& c, net::Operation op, net::ErrorCode code, const std::string& why);
  // True when the refusal was answered (and logged); in a flood of refusals most are only counted.
  bool RefuseReported(Client& c, net::Operation op, net::ErrorCode code, const std::string& why);
  void Drop(Client& c, net::ErrorCode code, const std::string& why);
  void RunPosted();
  // Whether a handshake finds the server at its limit of welcomed clients: the whole service's at the
  // lobby of one that shares a count (but for a player coming back from a worker), its own elsewhere.
  bool AtClientLimit(const Client& c, const std::string& nickName);
  void CountWelcomed(const Client& c, int delta);
  // Every line of the server's log goes through here, cleaned of control characters.
  void LogLine(LogLevel level, std::string_view line);
  static constexpr size_t kMaxLogLineBytes = 2048;
  static constexpr uint64_t kSweepIntervalUs = 250'000;
  static constexpr int kIdleWorkerWaitMs = 50;

  // The lobby's side of rooms on workers.
  void RedirectCreate(Client& c, const net::CreateRoom& m);
  void RedirectJoin(Client& c, const net::JoinRoom& m);
  void RedirectRandomJoin(Client& c, const net::JoinRandomRoom& m);
  // `process`: the id of the process holding the worker, when it is another one sharing the directory.
  void SendRedirect(Client& c, net::Operation op, const std::string& room, int worker, const std::string& address,
                    const std::string& process = {});
  // The worker a new room goes to (0 when every one is past its limits; `why` then says so).
  int PickWorker(std::string& address, std::string& why);
  void PushDirectoryUpdates();
  // The worker's side.
  std::string AdmitTicket(Client& c, const net::Hello& m);
  bool TakeTicket(Client& c, net::Operation op, const std::string& room);
  void MarkDirectoryChanged(const Room& room);
  void PublishDirectory();
  void ReportLoad(uint64_t nowUs);
  void SweepWorker(uint64_t nowUs);
  // What tickets expire on: the wall clock (the lobby may be another machine), or the clock a test set.
  uint64_t TicketNowUs() const;

  Client* ClientOfActor(Room& room, int32_t actor);
  bool CacheTakes(const Room& room, size_t frameBytes) const;
  std::string CacheLimitText(const Room& room) const;
  // While a packet is handled its messages share the time it arrived at (one clock read a packet).
  uint64_t NowUs() const { return m_packetUs ? m_packetUs : m_now(); }

  std::unique_ptr<net::ServerTransport> m_transport;
  ServerSettings m_settings;
  ServerStats m_stats;
  Logger m_log{"server"};
  std::function<uint64_t()> m_now;
  uint64_t m_packetUs = 0;
  uint64_t m_startUs = 0;
  uint64_t m_lastLobbyPushUs = 0;
  uint64_t m_roomsCreated = 0;
  uint64_t m_lastSweepUs = 0;
  int m_welcomed = 0;
  std::unordered_map<std::string, int> m_connectionsPerHost;
  std::deque<std::pair<net::PeerId, uint64_t>> m_handshakes;  // connections in order, with when they came

  std::unordered_map<net::PeerId, Client> m_clients;
  std::map<RoomKey, std::unique_ptr<Room>> m_rooms;  // by version, then name (the lobby's order)
  // Lobby: per version, the clients in it and the listings changed since the last push.
  struct Lobby {
    std::vector<net::PeerId> members;
    std::map<std::string, net::RoomInfo> changed;
  };
  std::unordered_map<std::string, Lobby> m_lobbies;
  ByteWriter m_scratch;
  // The operator's side.
  bool m_draining = false;
  Admission m_admission;
  std::mutex m_postedMutex;
  std::vector<std::function<void(RoomServer&)>> m_posted;
  std::atomic<bool> m_hasPosted{false};
  ServiceClients* m_serviceClients = nullptr;
  mutable std::mutex m_snapshotMutex;
  ServerStats m_statsSnapshot;  // a worker's, taken at each sweep
  std::vector<uint64_t> m_roundPacketUs;  // arrival of each packet of this round, for the relay latency
  // Rooms on workers.
  RoomDirectory* m_directory = nullptr;
  const TicketAuthority* m_tickets = nullptr;
  bool m_isLobby = false;
  int m_worker = 0;
  std::string m_workerAddress;
  std::unordered_map<uint64_t, uint64_t> m_usedTickets;  // nonce -> expiry: a ticket works once
  bool m_clockSet = false;
  std::set<RoomKey> m_directoryChanged;                  // rooms to publish at the end of the round
  std::unordered_map<std::string, std::map<std::string, net::RoomInfo>> m_lobbyShown;  // per version
  std::unordered_map<int, std::pair<uint64_t, int>> m_assignedSinceReport;  // worker -> (report, rooms sent)
  std::mt19937_64 m_nonces{std::random_device{}()};
  uint64_t m_busyUs = 0, m_busyWindowStartUs = 0;
  uint64_t m_trafficRoundUs = 0, m_trafficRounds = 0;  // rounds that had traffic, this busy window
  double m_lastBusy = 0;
  // The gathers now (see UpdateBusy): of everything by the setting, of the calls past it and of
  // the state updates while overloaded; 0 = off.
  uint64_t m_gatherUs = 0, m_callsUs = 0, m_holdUs = 0;
  bool m_overloaded = false;
};

}  // namespace sk::server
