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
  LevelFadeIn();
  if (GameManager* gm = GameManager::instance()) gm->Teambased = true;
}

Entity* TDM::SpawnMenu() const { return TeamSpawnMenu(); }

void TDM::OnPlayerSpawn() {
  GameModeBase::OnPlayerSpawn();
  if (GameManager* gm = GameManager::instance()) gm->HasTeam = true;
}

// ---- Side scores ---------------------------------------------------------------------------

const char* TDM::WinText(Team side) { return side == Team::red ? "Red team wins!" : "Blue team wins!"; }

void TDM::AddRedTeamScore() { AddSideScore(Team::red); }
void TDM::AddBlueTeamScore() { AddSideScore(Team::blue); }

void TDM::AddSideScore(Team side) {
  GameManager* gm = GameManager::instance();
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
  GameManager* gm = GameManager::instance();
  if (!gm || gm->GameScoreLimit != static_cast<float>(score)) return;
  NetCalls::EndGame(gm->GameManagerNetView, MessageTarget::AllBuffered, WinText(side));
}

void TDM::UpdateTeamScore() {
  ShowTeamScores(TeamScoreExtensions::GetTeamScore(Team::red), TeamScoreExtensions::GetTeamScore(Team::blue));
}

void TDM::AfterFrame() { UpdateTeamScore(); }

bool TDM::EndGameBorneOut(const std::string& reason, const NetPlayer* sender) const {
  for (Team side : {Team::red, Team::blue}) {
    if (reason != WinText(side)) continue;
    NetClient* net = NetClient::Current();
    const std::optional<int> limit = RoomProps::AsInt(net ? net->GetRoomProperty(RoomProps::ScoreLimit) : nullptr);
    // Another peer's point may have come in since: the sender saw the limit, this peer may hold more.
    return limit && *limit > 0 && TeamScoreExtensions::GetTeamScore(side) >= *limit;
  }
  return GameModeBase::EndGameBorneOut(reason, sender);
}

// ---- Scoreboard and the next map ---------------------------------------------------------------

void TDM::ShowScoreBoard() {
  NetClient* net = NetClient::Current();
  if (!net) return;
  ShowTeamScoreBoard(net->PlayersOfTeam(Team::red), net->PlayersOfTeam(Team::blue));
}

void TDM::HideScoreBoard() { HideTeamScoreBoard(); }

void TDM::BeforeLoadNextMap() {
  if (GameManager* gm = GameManager::instance()) gm->ResetTeamScores();
}

}  // namespace sk
