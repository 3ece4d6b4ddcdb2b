// What players read in a match: kill feed lines, chat lines in the sender's team colour, the
// join, leave and ambient-sound messages.
#include "MatchKit.h"

#include "match/NetMessageCatalogue.h"
#include "platform/audio/AudioSource.h"
#include "platform/ui/Text.h"
#include "ui/InGameUI.h"

using namespace sk;
using namespace sk::test;

namespace {

// Holds copies of the text and colour, so a result stays valid after the interface removes the
// line it came from.
struct Line {
  std::string text;
  Color colour;
};

// The lines under a panel of the in-game interface, oldest first.
std::vector<Line> Lines(Peer& p, bool chat) {
  std::vector<Line> out;
  // Each peer has its own runtime, and instance() answers for the current one, so the scope is
  // opened just for this lookup.
  InGameUI* ui = [&] {
    Runtime::Scope scope(*p.runtime);
    return InGameUI::instance();
  }();
  if (!ui) return out;
  Entity* panel = chat ? ui->ChatPanel.get() : ui->KillfeedPanel.get();
  if (!panel) return out;
  for (std::size_t i = 0; i < panel->ChildCount(); ++i) {
    Entity* line = panel->ChildAt(i);
    // A line marked for destruction can still be a child of the panel; counting it would show text
    // that is already on its way out.
    if (line->destroyPending()) continue;
    if (Text* t = line->GetComponentInChildren<Text>(true)) out.push_back({t->text, t->color});
  }
  return out;
}

// Drops the colours for the tests that compare wording only.
std::vector<std::string> Texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const Line& l : lines) out.push_back(l.text);
  return out;
}

}  // namespace

class Feed : public MatchScenario {
 protected:
  void SetUp() override {
    MatchScenario::SetUp();
    a = &AddPeer("a");
    b = &AddPeer("b");
    Settle();
    // The names are typed before the match starts because the join message carries them. They
    // differ, so neither gets a number added.
    Type(*a, kMenuPanel + "/PlayerNameInputfield", "Ann");
    Type(*b, kMenuPanel + "/PlayerNameInputfield", "Bob");
    StartMatch(*a, {b});
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
    // peers being on the map.
    ASSERT_EQ(a->scene(), "Depot");
    ASSERT_EQ(b->scene(), "Depot");
  }
  NetView* ViewOf(Peer& p) { return p.gm()->GameManagerNetView.get(); }
  Peer* a = nullptr;
  Peer* b = nullptr;
};

TEST_F(Feed, KillFeedAndJoinAndLeaveMessages) {
  // Compares the whole panel: a reads that Bob joined and has no line about its own arrival.
  EXPECT_EQ(Texts(Lines(*a, false)), std::vector<std::string>{"<color=green>Bob</color> joined the game!"});
  // The line is built from the arguments in order, as name, weapon in brackets, name. The target
  // All includes the sender, so b must show it too.
  On(*b, [&] { NetCalls::AddKillFeedEntry(ViewOf(*b), MessageTarget::All, "Bob", "M4", "Ann"); });
  Settle();
  for (Peer* p : {a, b}) EXPECT_EQ(Texts(Lines(*p, false)).back(), "Bob [M4] Ann") << p->runtime->name();

  On(*b, [&] { b->net->Disconnect(); });
  Settle();
  EXPECT_EQ(Texts(Lines(*a, false)).back(), "<color=red>Bob</color> left the game!");
}

TEST_F(Feed, ChatLinesCarryTheSendersTeamColour) {
  struct Case {
    std::optional<uint8_t> team;  // Bob's "team" property; none: never written
    Color colour;
  };
  // The cases share one room and a written property stays, so the unwritten case has to come
  // first. No team, 0 and 1 give red, 2 gives blue, and a value outside these, here 7, gives
  // white.
  const std::vector<Case> cases = {{std::nullopt, Color(1, 0, 0, 1)},
                                   {uint8_t{0}, Color(1, 0, 0, 1)},
                                   {uint8_t{2}, Color(0, 0, 1, 1)},
                                   {uint8_t{1}, Color(1, 0, 0, 1)},
                                   {uint8_t{7}, Color(1, 1, 1, 1)}};
  int n = 0;
  for (const Case& c : cases) {
    if (c.team) On(*b, [&] { b->net->LocalPlayer()->SetCustomProperties({{"team", Value(*c.team)}}); });
    Settle();
    // The counter makes each message different, "hello 0" to "hello 4", so a line left from an
    // earlier case cannot pass for the new one.
    const std::string message = "hello " + std::to_string(n++);
    On(*b, [&] { NetCalls::AddChatMessage(ViewOf(*b), MessageTarget::All, message, b->net->LocalPlayer()); });
    Settle();
    for (Peer* p : {a, b}) {
      std::vector<Line> lines = Lines(*p, true);
      ASSERT_FALSE(lines.empty()) << p->runtime->name();
      EXPECT_EQ(lines.back().text, "Bob: " + message);
      EXPECT_EQ(lines.back().colour, c.colour) << p->runtime->name() << " team " << (c.team ? int(*c.team) : -1);
    }
  }
}

TEST_F(Feed, AmbientSoundPlaysAndAnnouncesItself) {
  // The sound plays from the source on the game manager's own entity, looked up afresh for each
  // peer.
  auto source = [&](Peer& p) { return p.gm()->GetComponent<AudioSource>(); };
  On(*a, [&] { NetCalls::SyncAmbientSoundNetwork(ViewOf(*a), MessageTarget::AllBuffered, 1); });
  Settle();
  for (Peer* p : {a, b}) {
    ASSERT_TRUE(source(*p)->isPlaying()) << p->runtime->name();
    EXPECT_EQ(source(*p)->clip->name, "Ambient_Harbor");
    EXPECT_EQ(source(*p)->volume, 0.75f);
    EXPECT_FALSE(source(*p)->loop);
    EXPECT_EQ(Texts(Lines(*p, false)).back(), "<color=green>Now playing: </color>Ambient_Harbor");
  }
  // Sent while the first sound is still playing, so each peer must announce the stop before the
  // new title.
  On(*a, [&] { NetCalls::SyncAmbientSoundNetwork(ViewOf(*a), MessageTarget::AllBuffered, 2); });
  Settle();
  for (Peer* p : {a, b}) {
    std::vector<std::string> texts = Texts(Lines(*p, false));
    ASSERT_GE(texts.size(), 2u);
    // The stop message is the last line but one; the size check above keeps this index from
    // wrapping below zero.
    EXPECT_EQ(texts[texts.size() - 2], "<color=red>Ambient sound stopped!</color>");
    EXPECT_EQ(texts.back(), "<color=green>Now playing: </color>Ambient_Radio");
    EXPECT_EQ(source(*p)->clip->name, "Ambient_Radio");
  }
  // An index outside the list: an error, and the sound goes on.
  On(*a, [&] { NetCalls::SyncAmbientSoundNetwork(ViewOf(*a), MessageTarget::AllBuffered, 9); });
  // The bad index must be refused before the current sound is touched: b logs the error, and the
  // clip from index 2 is still playing.
  Settle();
  EXPECT_TRUE(b->log().Contains(LogLevel::Error, "index 9 is outside AmbientAudioclips"));
  EXPECT_EQ(source(*b)->clip->name, "Ambient_Radio");
  EXPECT_TRUE(source(*b)->isPlaying());
}
