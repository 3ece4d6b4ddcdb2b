// LoopbackNetwork: an in-process network for tests and the embedded service of `demo`. A server
// listens under a name, clients connect to that name; packets can be delayed, jittered, lost and
// duplicated, on every link or on the links of one machine. An unreliable packet lost is gone; a
// reliable one lost is sent again a round trip later, and what follows it on that channel waits for
// it, as on a real link. Each direction of a link draws its chances from a generator of its own,
// seeded from the network's seed, the machine's name and the direction, so a run replays exactly
// (whichever side sends first, on whatever thread) and one bad line does not change the draws of the
// others. Thread-safe, so a server may run on its own thread: on the steady clock a Poll with a
// timeout sleeps until something is due for that endpoint (a packet, a connection, a goodbye) or the
// timeout has passed; on a clock of SetClock it only looks, as that time moves when its owner steps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net/transport/ClientTransport.h"
#include "platform/net/transport/ServerTransport.h"

namespace sk::net {

struct LinkConditions {
  int delayMs = 0;         // one way
  int jitterMs = 0;        // extra delay, uniform in [0, jitterMs]
  float loss = 0;          // chance a packet is lost (an unreliable one vanishes, a reliable one comes late)
  float duplicate = 0;     // chance an unreliable packet arrives twice
};

class LoopbackNetwork {
 public:
  explicit LoopbackNetwork(uint64_t seed = 1);
  ~LoopbackNetwork();

  // Microseconds of the clock that times delays; the default is the steady clock. A clock set here
  // is a stepped one (a test's, the demo's): Poll no longer waits for its timeout.
  void SetClock(std::function<uint64_t()> nowUs);
  // Applies to every packet sent from now on, on links without conditions of their own.
  void SetConditions(const LinkConditions& conditions);
  // The links of `host` (PeerHost), both ways, from now on and for its later connections: one
  // player on a bad line. Replaces the network-wide conditions there; ClearHostConditions undoes it.
  void SetHostConditions(const std::string& host, const LinkConditions& conditions);
  void ClearHostConditions(const std::string& host);
  // Seeds the generators of the links made from now on (the constructor's seed until then).
  void SetSeed(uint64_t seed);
  // Every packet (and every new connection) takes at least this long to arrive, on top of the
  // conditions' delay, so nothing sent at one instant arrives at that same instant: towards the
  // server, and towards the clients. Sides that each step on a clock of their own in frames of
  // a given length read what was sent in a frame so many frames later, whichever thread gets
  // there first.
  void SetLatencyUs(uint64_t toServerUs, uint64_t toClientUs);

  // A second listener under the same name replaces the first for new connections.
  std::unique_ptr<ServerTransport> Listen(const std::string& name);
  // A connection to a name nobody listens on reports Disconnected at its first Poll. `host` is the
  // machine the server sees it come from (PeerHost); "" gives each connection a machine of its own.
  std::unique_ptr<ClientTransport> Connect(const std::string& name, const std::string& host = "");
  // Every link of `host` goes silent, as a phone that loses its signal: nothing arrives either way
  // and neither side hears a goodbye, so only a time-out notices.
  void SetHostSilent(const std::string& host, bool silent);

  struct Hub;

 private:
  std::shared_ptr<Hub> m_hub;
};

}  // namespace sk::net
