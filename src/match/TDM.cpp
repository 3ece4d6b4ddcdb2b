// TDM: the team deathmatch's differences from the shared life cycle.
#include "match/TDM.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "match/RoomProps.h"
#include "match/TeamScoreExtensions.h"
#include "platform/net/client/NetClient.h"

namespace sk {

SKIRMISH_REGISTER(TDM, GameModeBase) {
  t.method("AddRedTeamScore", &TDM::AddRedTeamScore);
  t.method("AddBlueTeamScore", &TDM::AddBlueTeamScore);
  t.method("UpdateTeamScore", &TDM::UpdateTeamScore);
}

std::vector<GameModeBase::Subscription> TDM::Subscriptions() {
  // The shared five, with the side points heard just before the end of the match.
  std::vector<Subscription> list = GameModeBase::Subscriptions();
  list.insert(list.end() - 1, {{"AddRedTeamScore", EventListener(this, &TDM::AddRedTeamScore)},
                               {"AddBlueTeamScore", EventListener(this, &TDM::AddBlueTeamScore)}});
  return list;
}

void TDM::BeforeStart() {
  if (MatchScreen* s = screen()) s->LevelFadeIn();
  if (GameManager* gm = this->gm()) gm->Teambased = true;
}

void TDM::OnPlayerSpawn() {
  GameModeBase::OnPlayerSpawn();
  if (GameManager* gm = this->gm()) gm->HasTeam = true;
}

// ---- Side scores ---------------------------------------------------------------------------

const char* TDM::WinText(Team side) { return side == Team::red ? "Red team wins!" : "Blue team wins!"; }

void TDM::AddRedTeamScore() { AddSideScore(Team::red); }
void TDM::AddBlueTeamScore() { AddSideScore(Team::blue); }

void TDM::AddSideScore(Team side) {
  GameManager* gm = this->gm();
  if (!gm || !gm->MatchActive) return;  // a kill after the end scores nothing
  // The room adds on the server, so two victims' peers adding at once both count; each hears
  // back the value its own point made.
  std::shared_ptr<ObjectLife> life = this->life();
  TeamScoreExtensions::AddTeamScore(side, 1, [this, life, side](std::optional<int32_t> score) {
    if (!score || !life->object || !enabled()) return;
    ScoreLimitCheck(side, *score);
  });
}

void TDM::ScoreLimitCheck(Team side, int score) {
  GameManager* gm = this->gm();
  if (!gm || gm->GameScoreLimit != static_cast<float>(score)) return;
  NetCalls::EndGame(gm->GameManagerNetView, MessageTarget::AllBuffered, WinText(side));
}

void TDM::UpdateTeamScore() {
  MatchScreen* s = screen();
  if (!s) return;
  s->SetLabel(MatchLabel::RedTeamScore, std::to_string(TeamScoreExtensions::GetTeamScore(Team::red)));
  s->SetLabel(MatchLabel::BlueTeamScore, std::to_string(TeamScoreExtensions::GetTeamScore(Team::blue)));
}

void TDM::AfterFrame() { UpdateTeamScore(); }

bool TDM::EndGameBorneOut(const std::string& reason, const NetPlayer* sender) {
  for (Team side : {Team::red, Team::blue}) {
    if (reason != WinText(side)) continue;
    NetClient* net = this->net();
    const std::optional<int> limit = RoomProps::AsInt(net ? net->GetRoomProperty(RoomProps::ScoreLimit) : nullptr);
    // Another peer's point may have come in since: the sender saw the limit, this peer may hold more.
    return limit && *limit > 0 && TeamScoreExtensions::GetTeamScore(side) >= *limit;
  }
  return GameModeBase::EndGameBorneOut(reason, sender);
}

// ---- Scoreboard and the next map ---------------------------------------------------------------

void TDM::ShowScoreBoard() {
  MatchScreen* s = screen();
  NetClient* net = this->net();
  if (!s || !net) return;
  s->ShowPanel(MatchPanel::TeamScoreBoard, true);
  if (const auto& red = net->PlayersOfTeam(Team::red); !red.empty()) s->AddScoreBoardRows(MatchBoard::RedTeam, red);
  if (const auto& blue = net->PlayersOfTeam(Team::blue); !blue.empty())
    s->AddScoreBoardRows(MatchBoard::BlueTeam, blue);
}

void TDM::HideScoreBoard() {
  if (MatchScreen* s = screen()) {
    s->DestroyScoreBoardRows();
    s->ShowPanel(MatchPanel::TeamScoreBoard, false);
  }
}

void TDM::BeforeLoadNextMap() {
  if (GameManager* gm = this->gm()) gm->ResetTeamScores();
}

}  // namespace sk
