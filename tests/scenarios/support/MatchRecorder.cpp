// MatchRecorder: the taps on each peer's room client, bus and kill feed.
#include "scenarios/support/MatchRecorder.h"

#include <algorithm>

#include "platform/ui/Text.h"
#include "ui/InGameUI.h"

namespace sk::test {

namespace {
const char* KindName(Heard::Kind kind) {
  switch (kind) {
    case Heard::Kind::Call: return "call";
    case Heard::Kind::FeedLine: return "feed line";
    case Heard::Kind::Event: return "bus event";
  }
  return "?";
}

std::string ArgsText(const std::vector<Value>& args) {
  std::string s = "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + args[i].ToString();
  return s + ")";
}

const std::vector<Heard> kNothing;
}  // namespace

std::string Sought::Describe() const { return std::string(KindName(kind)) + " \"" + what + "\"" + args; }

void MatchRecorder::Attach(BotPeer& peer) {
  auto& ear = m_ears[peer.name()];
  if (!ear) ear = std::make_shared<Ear>();
  // The client outlives no peer; the ear and the frame count are shared so that neither dangles.
  std::weak_ptr<Ear> weak = ear;
  std::shared_ptr<int> frame = m_frame;
  peer.net().SetCallObserver([weak, frame](const IncomingCall& call) {
    auto e = weak.lock();
    if (!e) return;
    std::string where = call.view && call.view->entity() ? call.view->entity()->Path() : "?";
    e->heard.push_back(
        {Heard::Kind::Call, std::string(call.method), ArgsText(call.args), where + " from #" + std::to_string(call.senderActor),
         *frame});
  });
  Listen(peer, *ear);
}

void MatchRecorder::Listen(BotPeer& peer, Ear& ear) {
  Runtime& rt = peer.runtime();
  Runtime::Scope scope(rt);
  // The bus in use: the cached one, or else the active one the first raise will find.
  EventManager* bus = rt.Singleton<EventManager>();
  if (!bus || bus->destroyPending()) {
    bus = nullptr;
    for (EventManager* m : rt.FindObjectsOfType<EventManager>())
      if (m->isActiveAndEnabled() && !m->destroyPending()) {
        bus = m;
        break;
      }
  }
  if (bus && ear.bus.get() != bus) {
    ear.bus = bus;
    std::weak_ptr<Ear> weak = m_ears[peer.name()];
    std::shared_ptr<int> frame = m_frame;
    bus->SetRaiseObserver([weak, frame](const std::string& name) {
      if (auto e = weak.lock()) e->heard.push_back({Heard::Kind::Event, name, "", "", *frame});
    });
  }
  // New lines of the kill feed: each one is an entity of its own under the panel.
  std::erase_if(ear.lines, [](const Ref<Entity>& l) { return !l; });
  InGameUI* ui = rt.Singleton<InGameUI>();
  Entity* panel = ui ? ui->KillfeedPanel.get() : nullptr;
  for (std::size_t i = 0; panel && i < panel->ChildCount(); ++i) {
    Entity* line = panel->ChildAt(i);
    if (std::find(ear.lines.begin(), ear.lines.end(), line) != ear.lines.end()) continue;
    ear.lines.emplace_back(line);
    Text* text = line->GetComponentInChildren<Text>(true);
    ear.heard.push_back({Heard::Kind::FeedLine, text ? text->text : std::string("<no text>"), "", "", *m_frame});
  }
}

void MatchRecorder::Observe(const std::vector<std::unique_ptr<BotPeer>>& peers) {
  ++*m_frame;
  for (const auto& p : peers)
    if (auto it = m_ears.find(p->name()); it != m_ears.end()) Listen(*p, *it->second);
}

void MatchRecorder::Clear() {
  for (auto& [name, ear] : m_ears) ear->heard.clear();
}

const std::vector<Heard>& MatchRecorder::Of(const BotPeer& peer) const {
  auto it = m_ears.find(peer.name());
  return it == m_ears.end() ? kNothing : it->second->heard;
}

int MatchRecorder::Count(const BotPeer& peer, const Sought& sought) const {
  const auto& heard = Of(peer);
  return static_cast<int>(std::count_if(heard.begin(), heard.end(), [&](const Heard& h) { return sought.Matches(h); }));
}

::testing::AssertionResult MatchRecorder::HeardOnEach(const std::vector<const BotPeer*>& peers, const Sought& sought,
                                                      int times) const {
  bool ok = true;
  std::string counts, matches;
  // The matches, and the calls of that name with other arguments: what a wrong count came from.
  const Sought byName{sought.kind, sought.what, ""};
  for (const BotPeer* p : peers) {
    const int n = Count(*p, sought);
    ok = ok && n == times;
    counts += (counts.empty() ? "" : ", ") + p->name() + " " + std::to_string(n);
    for (const Heard& h : Of(*p))
      if (byName.Matches(h))
        matches += "\n  " + p->name() + " at frame " + std::to_string(h.frame) + ": " + h.what + h.args +
                   (h.where.empty() ? "" : " on " + h.where) + (sought.Matches(h) ? "" : " (other arguments)");
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << sought.Describe() << " wanted " << times << " time(s) on each peer, heard "
                                       << counts << matches;
}

}  // namespace sk::test
