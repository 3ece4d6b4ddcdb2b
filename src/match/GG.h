// GG: gun game — every player climbs the same ladder of weapons. Each kill hands the killer the
// next weapon of GungameWeaponOrder a tenth of a second later, in hand; the first player to
// kill with the last weapon wins. The step reached survives deaths and goes back to the first
// weapon at the end of the match and in every new room. There is no loadout menu.
#pragma once

#include <vector>

#include "match/GameModeBase.h"

namespace sk {

class GG : public GameModeBase {
  SKIRMISH_COMPONENT(GG)
 public:
  // Weapon ids (entries of GameManager.AllGameWeapons) in the order they are handed out.
  std::vector<int> GungameWeaponOrder;

  void StartGameLogic() override;
  void GameTypeEndGame() override;
  bool EndGameBorneOut(const std::string& reason, const NetPlayer* sender) override;

  // The local player killed another player's soldier: the next weapon, or the win.
  void OnPlayerKilled();
  // Waits `Delay` seconds, then takes the weapon of slot 0 (unless just spawned), gives `Primary`
  // (and `Secondary` unless -1) and brings the newly given weapon out.
  Routine SetPlayerWeapon(int Primary, int Secondary, float Delay, bool JustSpawned);

  int weaponIndex() const { return WeaponIndex; }

 protected:
  std::vector<Subscription> Subscriptions() override;
  void BeforeStart() override;
  bool ShowsCurrentMapText() const override { return false; }
  void BeforeSpawnedSteps() override;
  void GiveSpawnLoadout() override;

 private:
  using GameModeBase::SetPlayerWeapon;
  bool OrderUsable();

  int WeaponIndex = 0;
  bool m_orderChecked = false;  // the order's content error is reported once per match
};

}  // namespace sk
