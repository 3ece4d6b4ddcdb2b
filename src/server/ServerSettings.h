// ServerSettings: the room server's tunables, each with its default and what it bounds.
#pragma once

#include <cstdint>

namespace sk::server {

struct ServerSettings {
  // Welcomed clients of the whole service (the lobby and its workers together); a handshake with the
  // lobby beyond this is refused with ServerFull. A worker takes whom the lobby sent it.
  int maxClients = 4000;
  // Connections from one address (IP) at once; more are refused with TooManyConnections. Players behind
  // one router share an address; tests and the load tool, all on 127.0.0.1, raise it.
  int maxConnectionsPerAddress = 16;
  int handshakeTimeoutMs = 5000;      // a connection that has not sent its Hello by then is closed
  // A welcomed client not heard from for this long (clients ping every second) is dropped: a peer that
  // vanished without a goodbye must not hold its slot, its room seat and its entities.
  int silenceTimeoutMs = 20000;
  int maxRooms = 2000;                // rooms per server; creation beyond is refused with TooManyRooms
  // Per-client rates (per second, with one second's worth of burst). Generous: a player sends a
  // handful of calls and property writes per second, a state stream at 10-30 Hz per view.
  int callsPerSecond = 300;           // remote calls, instantiations, destroys, cache removals, transfers
  int propertyWritesPerSecond = 100;  // room and player property writes, nick and level changes
  int stateUpdatesPerSecond = 600;    // state-stream updates
  // Room creations and joins: each entry replays the room's cache to the newcomer and tells everyone
  // else, so a client cycling out and in would otherwise amplify without bound.
  int roomEntriesPerSecond = 10;
  // Refusals answered and logged per client and second; beyond it they are counted, and logged and
  // answered only at a client's 1st, 2nd, 4th, 8th... refusal, so a flood reaches neither.
  int refusalReportsPerSecond = 20;
  int maxCachedEventsPerRoom = 4096;  // stored instantiations and buffered calls; more are refused
  int maxCachedBytesPerRoom = 2 * 1024 * 1024;  // the same cache in bytes: every arrival is sent all of it
  // Data waiting for one client (queued or unacknowledged); a client that cannot keep up is dropped.
  // Above what one arrival is sent at once: a full room cache and its JoinedRoom.
  int maxQueuedBytesPerClient = 8 * 1024 * 1024;
  // Data waiting for one client past which the state streams relayed to it are shed first: held back
  // with only each view's newest update kept, and sent once its backlog is down again. 0 = never.
  int streamShedBytesPerClient = 1024 * 1024;
  // How long the state-stream updates bound for one client may wait for the rest of their room's
  // round, so they share one datagram (the owners send within a frame of each other: 17 ms at 60 fps
  // gathers all). Costs up to that much delay on those updates (which the relay-latency figures, ending
  // with the round, do not show); 0 = they leave with the round.
  int streamGatherMs = 0;
  // How long anything bound for one client may wait for more to share its datagram (microseconds),
  // while the server's thread was busy at least sendGatherBusyPercent of the last second: the first
  // frame waiting opens the wait, then all of the client's frames leave together. A busy server spends
  // most of its time sending datagrams, whatever is in them. 0 = frames always leave with their round.
  // A thread still at work nearly all of the second waits longer, up to 4 times this. Off by default:
  // it pays where the server has its cores to itself (1 ms: 30 % fewer datagrams at 1,000 players on
  // one worker, p99 2.5 against 3.9 ms), but a thread that waits for its frames' moment loses its CPU
  // on a machine with more work than cores, and p99 rises instead (bench/net/WORKER_FIGURES.md).
  int sendGatherUs = 0;
  int sendGatherBusyPercent = 50;  // 0 = gather always
  // Past this share of the last second at work, with rounds that have grown long (10 ms on average),
  // the server is overloaded, and sheds before it lets its rounds and queues grow further: the
  // state-stream updates bound for each client wait for company (up to 32 ms; shorter again, by
  // halves, once it has time to spare), and while they wait a newer update of a view replaces the
  // one waiting, so stale updates are dropped, not queued. Fewer, fuller datagrams cost the server
  // far less. The calls and other messages leave after sendGatherUs (or 1 ms), taking the client's
  // waiting updates along; they wait longer too (from 1 ms, doubling each second, at most as long as
  // the updates) only while the server is still at work nearly all the time. Past workerBusyPercent
  // a worker then takes no new rooms, and a client that cannot keep up even so is dropped at
  // maxQueuedBytesPerClient. It stops below seven tenths of the mark once the hold is back at its
  // shortest. 0 = never.
  int overloadBusyPercent = 85;
  int lobbyUpdateIntervalMs = 500;    // room-list changes reach the lobby at most this often
  int maxMalformedPackets = 5;        // a client that sends this many undecodable packets is dropped
  // Run()'s pacing. 0: a round starts as soon as traffic arrives and what it produced leaves at its
  // end, so a busy server batches by itself (what arrives during a round makes the next one). A
  // positive tick holds every round to at least that long: fewer datagrams, up to a tick more delay.
  int tickUs = 0;
  int idleWaitMs = 1;  // with tickUs 0: the longest wait for traffic before timed work (lobby, pings)
  // The shared clock's value when the server starts (milliseconds, wraps through the int32 range).
  uint32_t clockStartMs = 0;
  // Room workers (a service with workers: the lobby hands each room to one of them; see RoomService).
  // A worker past either limit takes no new room (creations are refused with Overloaded while every
  // worker is past them); its rooms play on and can still be joined.
  int workerBusyPercent = 90;  // share of the worker's thread spent working over the last second
  int maxPlayersPerWorker = 0;  // 0 = no limit
  // How long the ticket of a create or join stays good, from the lobby's answer to the worker's Hello.
  int ticketLifetimeMs = 10000;
};

}  // namespace sk::server
