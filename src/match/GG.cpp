// GG: the gun game's differences from the shared life cycle.
#include "match/GG.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"

namespace sk {

SKIRMISH_REGISTER(GG, GameModeBase) {
  t.field("GungameWeaponOrder", &GG::GungameWeaponOrder);
  t.method("OnPlayerKilled", &GG::OnPlayerKilled);
}

std::vector<GameModeBase::Subscription> GG::Subscriptions() {
  // The shared five, with the local player's kills heard just before the end of the match.
  std::vector<Subscription> list = GameModeBase::Subscriptions();
  list.insert(list.end() - 1, {"OnPlayerKilled", EventListener(this, &GG::OnPlayerKilled)});
  return list;
}

void GG::StartGameLogic() {
  // Every match, a new room's included, begins with the first weapon.
  WeaponIndex = 0;
  m_orderChecked = false;
  OrderUsable();
  GameModeBase::StartGameLogic();
}

bool GG::OrderUsable() {
  GameManager* gm = this->gm();
  std::string fault;
  if (GungameWeaponOrder.empty()) {
    fault = "GungameWeaponOrder is empty: the gun game has no weapon to hand out";
  } else if (gm) {
    for (int id : GungameWeaponOrder)
      if (id < 0 || id >= static_cast<int>(gm->AllGameWeapons.size())) {
        fault = "GungameWeaponOrder names weapon " + std::to_string(id) + ", which is not in AllGameWeapons (" +
                std::to_string(gm->AllGameWeapons.size()) + " weapons)";
        break;
      }
  }
  if (fault.empty()) return true;
  if (!m_orderChecked) {
    m_orderChecked = true;
    runtime().log().Error("GG on \"" + entity()->Path() + "\": " + fault);
  }
  return false;
}

void GG::BeforeStart() {
  if (MatchScreen* s = screen()) s->LevelFadeIn();
  if (GameManager* gm = this->gm()) gm->AllowLoadout = false;
}

void GG::BeforeSpawnedSteps() { FreezeControls(false); }

void GG::GiveSpawnLoadout() {
  if (!OrderUsable()) return;
  StartRoutine(SetPlayerWeapon(GungameWeaponOrder[WeaponIndex], -1, 0.1f, true));
}

Routine GG::SetPlayerWeapon(int Primary, int Secondary, float Delay, bool JustSpawned) {
  co_await WaitSeconds{Delay};
  Entity* soldier = LocalSoldier();
  if (!soldier) co_return;
  // Through the soldier's PlayerWeaponManager. At spawn the soldier holds the knife in slot 0 and
  // brings slot 1, the weapon given here, out itself; at a change the previous weapon of slot 0
  // goes, the new one lands in slot 1 and is brought out at once.
  if (!JustSpawned) soldier->SendMessage("TakeWeapon", Value(0));
  soldier->SendMessage("GiveWeapon", Value(Primary));
  if (Secondary != -1) soldier->SendMessage("GiveWeapon", Value(Secondary));
  soldier->SendMessage("EquipWeapon", Value(JustSpawned ? 0 : 1));
}

void GG::OnPlayerKilled() {
  GameManager* gm = this->gm();
  NetClient* net = this->net();
  if (!gm || !net || !gm->MatchActive) return;  // a kill after the end moves nobody up
  if (!OrderUsable()) return;
  const int last = static_cast<int>(GungameWeaponOrder.size()) - 1;
  if (WeaponIndex >= last) {
    const std::string nick = net->LocalPlayer() ? net->LocalPlayer()->NickName() : std::string();
    NetCalls::EndGame(gm->GameManagerNetView, MessageTarget::AllBuffered, nick + " won!");
    return;
  }
  ++WeaponIndex;
  StartRoutine(SetPlayerWeapon(GungameWeaponOrder[WeaponIndex], -1, 0.1f, false));
}

void GG::GameTypeEndGame() {
  GameModeBase::GameTypeEndGame();
  if (GameManager* gm = this->gm()) {
    gm->AllowLoadout = true;
    if (MatchScreen* s = screen()) s->SetLabel(MatchLabel::EndGameReason, gm->EndGameReason);
  }
  WeaponIndex = 0;
}

bool GG::EndGameBorneOut(const std::string& reason, const NetPlayer* sender) {
  // A win is claimed by the winner himself; one replayed after he left is taken as it stands.
  if (sender ? reason == sender->NickName() + " won!" : reason.size() > 5 && reason.ends_with(" won!")) return true;
  return GameModeBase::EndGameBorneOut(reason, sender);
}

}  // namespace sk
