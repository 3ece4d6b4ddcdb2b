// MatchRecorder: what every peer of a scenario received, in order — the remote calls that ran on
// it, the lines its kill feed showed and the events its bus raised — so that a test can say "on
// every peer exactly once" of a kill, a feed line or a call, however the frames fell. The feed is
// read from the screen itself, so a line counts even after it has faded.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bots/BotPeer.h"
#include "match/EventManager.h"

namespace sk::test {

struct Heard {
  enum class Kind { Call, FeedLine, Event };
  Kind kind = Kind::Call;
  std::string what;  // the call's method, the feed line's text, the event's name
  std::string args;  // a call's arguments, "(Bob, M4, Ann)"
  std::string where;  // a call: the entity it ran on and its sender
  int frame = 0;     // frames the recorder had seen when it heard it
};

// What a test looks for: a kind and a name, and for a call its arguments too ("" = any).
struct Sought {
  Heard::Kind kind;
  std::string what;
  std::string args;
  bool Matches(const Heard& h) const { return h.kind == kind && h.what == what && (args.empty() || h.args == args); }
  std::string Describe() const;
};
inline Sought Call(std::string method, std::string args = "") { return {Heard::Kind::Call, std::move(method), std::move(args)}; }
inline Sought FeedLine(std::string text) { return {Heard::Kind::FeedLine, std::move(text), ""}; }
inline Sought BusEvent(std::string name) { return {Heard::Kind::Event, std::move(name), ""}; }

class MatchRecorder {
 public:
  // Starts listening to a peer (its calls at once; its bus and feed from the next Observe).
  void Attach(BotPeer& peer);
  // After every frame of the scenario: the peers' new feed lines, and a bus that was replaced.
  void Observe(const std::vector<std::unique_ptr<BotPeer>>& peers);
  // Forgets what was heard so far (a test's next phase starts from nothing).
  void Clear();

  const std::vector<Heard>& Of(const BotPeer& peer) const;
  int Count(const BotPeer& peer, const Sought& sought) const;
  // Heard exactly `times` on each of `peers`; the failure lists every peer's count and matches.
  ::testing::AssertionResult HeardOnEach(const std::vector<const BotPeer*>& peers, const Sought& sought,
                                          int times = 1) const;

 private:
  struct Ear {
    std::vector<Heard> heard;
    Ref<EventManager> bus;            // the bus it listens to
    std::vector<Ref<Entity>> lines;   // feed lines already heard, while they last
  };
  void Listen(BotPeer& peer, Ear& ear);

  std::map<std::string, std::shared_ptr<Ear>> m_ears;  // by peer name
  std::shared_ptr<int> m_frame = std::make_shared<int>(0);
};

}  // namespace sk::test
