// VehicleKit: matches on the real content with the test mode's vehicles — the map that allows
// vehicles, the vehicles as each peer shows them (matched across peers by their network
// identity), and the moves a player makes: walk up to a vehicle, press use, drive, leave.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "WeaponKit.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Text.h"
#include "vehicles/VehicleStats.h"

namespace sk::test {

class VehicleScenario : public WeaponScenario {
 protected:
  // The test mode on Outpost, everyone spawned.
  void StartOutpost(BotPeer& host, std::vector<BotPeer*> others) {
    On(host, [&] {
      GameManager* gm = GameManager::instance();
      for (std::size_t i = 0; i < gm->MapList.size(); ++i)
        if (gm->MapList[i].MapName == "Outpost") gm->SetMap(static_cast<int>(i));
    });
    CreateRoom(host, "Test", 10);
    for (BotPeer* p : others) JoinFromList(*p);
    Step(5);
    ASSERT_TRUE(PressSpawn(host));
    for (BotPeer* p : others) ASSERT_TRUE(PressSpawn(*p));
    StepSeconds(1.0f);
  }

  // The vehicles the peer shows, in the order of their network identities.
  static std::vector<VehicleStats*> Vehicles(BotPeer& p) {
    auto all = On(p, [&] { return p.runtime().FindObjectsOfType<VehicleStats>(); });
    std::sort(all.begin(), all.end(), [](VehicleStats* a, VehicleStats* b) { return ViewId(a) < ViewId(b); });
    return all;
  }
  static int ViewId(VehicleStats* v) { return v->GetComponent<NetView>()->viewId(); }
  // The same vehicle on another peer.
  static VehicleStats* Same(BotPeer& p, VehicleStats* v) {
    for (VehicleStats* x : Vehicles(p))
      if (ViewId(x) == ViewId(v)) return x;
    return nullptr;
  }
  static VehicleStats* OfKind(BotPeer& p, const std::string& name) {
    for (VehicleStats* v : Vehicles(p))
      if (v->VehicleStatistics.VehicleName == name) return v;
    return nullptr;
  }
  static int Actor(BotPeer& p) { return p.net().LocalPlayer()->ActorNumber(); }
  static std::vector<int> Owners(VehicleStats* v) {
    std::vector<int> out;
    for (const VehicleSeat& s : v->VehicleStatistics.Seats) out.push_back(s.SeatOwner);
    return out;
  }
  static Vector3 Pos(VehicleStats* v) { return v->transform()->position(); }

  // Puts the peer's soldier beside the vehicle, inside its entry zone, and lets the trigger see it.
  void WalkUpTo(BotPeer& p, VehicleStats* v) {
    On(p, [&] {
      Entity* s = Soldier(p);
      const Vector3 side = v->transform()->rotation() * Vector3{1, 0, 0};
      const float reach = v->VehicleStatistics.VehicleName == "Stryker" ? 2.2f : 1.7f;
      s->transform()->SetPositionAndRotation(Pos(v) + side * reach + Vector3{0, 0.1f, 0}, Quaternion::identity());
    });
    Step(4);
  }
  void Tap(BotPeer& p, KeyCode key) {
    Keys(p).PressKey(key);
    Step();
    Keys(p).ReleaseKey(key);
    Step();
  }
  // Up to the vehicle and use: the first free seat is asked for.
  void Enter(BotPeer& p, VehicleStats* v) {
    WalkUpTo(p, v);
    Tap(p, KeyCode::F);
    Step(6);
  }
  std::string Hint(BotPeer& p) { return TextOf(Ui(p)->PlayerUseText); }
};

}  // namespace sk::test
