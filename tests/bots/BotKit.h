// BotKit: the match scenarios' loopback service and peers with bots among them — a peer whose
// BotBrain finds the room in the server list, spawns from the spawn menu and plays from then
// on, next to peers the test drives as a player would.
#pragma once

#include <cmath>
#include <string>

#include "bots/BotPerception.h"
#include "scenarios/VehicleKit.h"

namespace sk::test {

class BotScenarioKit : public VehicleScenario {
 protected:
  // A bot of the given skill that joins the first room listed and spawns by itself.
  BotPeer& AddBot(const std::string& name, int skill) {
    BotPeerOptions o;
    o.name = name;
    o.seed = m_seed + 400 + m_peers.size();  // from the run's seed (500 and on by default)
    o.settingsDir = m_dir / ("settings-" + name);
    o.dataDir = m_dir / ("data-" + name);
    o.frameTime = kFrame;
    o.clock = [this] { return m_nowUs; };
    auto peer = std::make_unique<BotPeer>(o);
    BotPlan plan;
    plan.role = BotRole::JoinFromList;
    plan.nickName = name;
    plan.skill = skill;
    plan.minThinkTime = 0.1f;
    plan.maxThinkTime = 0.3f;
    {
      Runtime::Scope scope(peer->runtime());
      peer->net().UseLoopback(m_network, "rooms", MachineOf(name));
    }
    m_heard.Attach(*peer);
    EXPECT_TRUE(peer->Start(plan)) << peer->runtime().log().Dump();
    m_peers.push_back(std::move(peer));
    return *m_peers.back();
  }
  bool UntilPlaying(BotPeer& bot) {
    return StepUntil([&] { return bot.brain()->playing(); }, 60 * 20);
  }
  static BotMind& Mind(BotPeer& bot) { return bot.brain()->mind(); }
  static float Flat(const Vector3& a, const Vector3& b) { return std::hypot(a.x - b.x, a.z - b.z); }
};

}  // namespace sk::test
