// BotPeer: the set-up of one headless peer.
#include "bots/BotPeer.h"

namespace sk {

BotPeer::BotPeer(BotPeerOptions options) : m_options(std::move(options)) {
  RuntimeOptions o;
  o.name = m_options.name;
  o.seed = m_options.seed;
  o.settingsDir = m_options.settingsDir;
  o.dataDir = m_options.dataDir;
  o.contentDir = m_options.contentDir;
  o.frameTime = m_options.frameTime;
  m_runtime = std::make_unique<Runtime>(o);
  m_net = &NetClient::Of(*m_runtime);
  if (m_options.clock) m_net->SetClock(m_options.clock);
}

// Members go in reverse order of declaration, so the brain reference is dropped before the runtime
// it came from.
BotPeer::~BotPeer() = default;

bool BotPeer::Start(const BotPlan& plan) {
  Runtime::Scope scope(*m_runtime);
  if (m_options.withBrain) {
    Entity* e = m_runtime->CreateEntity("Bot");
    // The brain's entity is made before the menu loads, so it has to be kept across scene loads or
    // the load below would take it away.
    m_runtime->DontDestroyOnLoad(e);
    m_brain = e->AddComponent<BotBrain>();
    if (m_brain) m_brain->plan = plan;
  }
  return m_runtime->LoadScene("MainMenu");
}

}  // namespace sk
