// VehicleStats: the enter, seat-change and exit requests of the local player and the three seat
// calls that every peer runs.
#include "vehicles/VehicleStats.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/netsync/NetTransformView.h"
#include "platform/physics/CharacterController.h"
#include "platform/physics/Physics.h"
#include "platform/ui/Text.h"
#include "player/PlayerInputManager.h"
#include "ui/InGameUI.h"
#include "weapons/PlayerWeaponManager.h"

namespace sk {

// Seats players in a vehicle and keeps the seat records alike on all peers. A request checks the
// local state and sends a seat call; OnPlayerEnter, OnPlayerSeatChange and OnPlayerExit then run
// on every peer, test the claim again and only there change the records. The requesting peer
// switches its InVehicle flag and HUD as soon as an enter or exit is sent, and the call puts them
// back if the claim is refused. Entering and leaving both clear CanEnter, which a routine sets
// again after a delay.
SKIRMISH_REGISTER(VehicleStats, Behaviour) {
  t.field("VehicleStatistics", &VehicleStats::VehicleStatistics);
  t.field("VehicleNetView", &VehicleStats::VehicleNetView);
  t.field("CanEnter", &VehicleStats::CanEnter);
  t.method("OnPlayerVehicleEnterRequest", &VehicleStats::OnPlayerVehicleEnterRequest);
  t.method("ReleaseLocalSeat", &VehicleStats::ReleaseLocalSeat);
  t.method("IsVehicleFullCheck", &VehicleStats::IsVehicleFullCheck);
  t.method("IsVehicleEmptyCheck", &VehicleStats::IsVehicleEmptyCheck);
  t.method("GetPlayerCurrentSeatIndex", &VehicleStats::GetPlayerCurrentSeatIndex);
  t.method("OnPlayerEnter", &VehicleStats::OnPlayerEnter);
  t.method("OnPlayerSeatChange", &VehicleStats::OnPlayerSeatChange);
  t.method("OnPlayerExit", &VehicleStats::OnPlayerExit);
}

namespace {
// Going through the server gives all peers, the sender included, the same order of calls, on which
// the first-claim-wins rule rests. Buffering replays them to peers that join later, so their seats
// come out the same.
constexpr MessageTarget kSeatCalls = MessageTarget::AllBufferedViaServer;
constexpr float kEnterBlockSeconds = 1;
}  // namespace

void VehicleStats::Created() {
  // A view assigned in the designer is kept; the lookup only fills an empty one.
  if (!VehicleNetView) VehicleNetView = GetComponent<NetView>();
  if (!VehicleNetView) runtime().log().Error("VehicleStats on \"" + entity()->Path() + "\": the vehicle has no NetView");
  if (!VehicleStatistics.Object) VehicleStatistics.Object = entity();
  // A seated soldier's hit zones ride inside the hull: they must not push the vehicle.
  const int vehicle = Physics::NameToLayer("Vehicle"), hitbox = Physics::NameToLayer("PlayerHitbox");
  // A negative number means the project has no such layer.
  if (vehicle >= 0 && hitbox >= 0) Physics::IgnoreLayerCollision(vehicle, hitbox);
  // Registering is what brings PlayerDisconnected here; m_listening records that it must be undone
  // in Destroyed.
  if (NetClient* net = runtime().FindService<NetClient>()) {
    net->AddCallbackTarget(this);
    m_listening = true;
  }
  // The result is ignored because the managers may not exist yet; Frame tries again.
  Services();
}

// Without the removal the client would keep a pointer to a destroyed object.
void VehicleStats::Destroyed() {
  if (!m_listening) return;
  if (NetClient* net = runtime().FindService<NetClient>()) net->RemoveCallbackTarget(this);
  m_listening = false;
}

// Each manager is looked up until found and then kept, so this can be called freely. True means
// that both pointers may be used.
bool VehicleStats::Services() {
  if (!m_gm) m_gm = runtime().Singleton<GameManager>();
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  return m_gm && m_input;
}

void VehicleStats::Frame() {
  // The two requests below use m_gm and m_input unchecked, so this test must stay ahead of them.
  if (!Services()) {
    runtime().log().Error("VehicleStats on \"" + entity()->Path() + "\": there is no GameManager or PlayerInputManager");
    SetEnabled(false);
    return;
  }
  // Exit goes first: once sent it clears InVehicle, so the seat-change request returns and a frame
  // with both keys pressed sends only the exit.
  OnPlayerVehicleExitRequest();
  OnPlayerChangeSeatRequests();
  if (!m_gm->MatchActive)
    for (VehicleSeat& seat : VehicleStatistics.Seats) SetSeatBehaviours(seat, false);
}

// ---- Look-ups --------------------------------------------------------------------------------

VehicleSeat* VehicleStats::SeatAt(int index) {
  // Seat numbers arrive in network calls, so one outside the list gives null instead of a read
  // past its end.
  if (index < 0 || index >= static_cast<int>(VehicleStatistics.Seats.size())) return nullptr;
  return &VehicleStatistics.Seats[static_cast<std::size_t>(index)];
}

int VehicleStats::SeatOf(int actor) const {
  // 0 marks a free seat; without this test, actor 0 would match the first empty one.
  if (actor == 0) return -1;
  for (std::size_t i = 0; i < VehicleStatistics.Seats.size(); ++i)
    if (VehicleStatistics.Seats[i].SeatOwner == actor) return static_cast<int>(i);
  return -1;
}

Entity* VehicleStats::SoldierOf(const NetPlayer* player) const {
  if (!player) return nullptr;
  // The player's soldier is his tag object; a name can be shared (another entity called after
  // him) and would move the wrong one into the seat.
  Entity* e = player->TagObject ? player->TagObject.get() : runtime().Find(player->NickName());
  // An inactive soldier counts as none. The seat calls then still update the records and skip what
  // concerns his body.
  return e && e->activeInHierarchy() ? e : nullptr;
}

// One of two seats taken gives a count of 1: neither full nor empty. A vehicle without seats is
// both, as 0 equals 0. The member count is overwritten by either check.
bool VehicleStats::IsVehicleFullCheck() {
  count = 0;
  for (const VehicleSeat& seat : VehicleStatistics.Seats) count += !seat.IsFree();
  return count == static_cast<int>(VehicleStatistics.Seats.size());
}

bool VehicleStats::IsVehicleEmptyCheck() {
  count = 0;
  for (const VehicleSeat& seat : VehicleStatistics.Seats) count += !seat.IsFree();
  return count == 0;
}

// -1 stands both for no local player and for one who is not aboard. A result of 0 or more
// therefore proves that LocalPlayer() exists, which the requests rely on.
int VehicleStats::GetPlayerCurrentSeatIndex() {
  NetPlayer* local = NetClient::Of(runtime()).LocalPlayer();
  return local ? SeatOf(local->ActorNumber()) : -1;
}

// The seat calls pass true only on the occupant's own peer, so no other peer's input drives the
// seat's controls.
void VehicleStats::SetSeatBehaviours(VehicleSeat& seat, bool on) {
  for (const Ref<Behaviour>& b : seat.SeatBehaviours)
    if (b) b->SetEnabled(on);
}

// Off while he sits, since he then hangs under the seat and moves with the vehicle; a streamed
// pose would work against that.
void VehicleStats::SetSoldierStreamed(Entity* soldier, bool on) {
  if (!soldier) return;
  if (auto* pose = soldier->GetComponent<NetTransformView>()) pose->SetEnabled(on);
}

void VehicleStats::ShowHud(bool on) {
  InGameUI* ui = runtime().Singleton<InGameUI>();
  if (ui && ui->PlayerHUDPanel) ui->PlayerHUDPanel->SetActive(on);
}

// ---- Requests --------------------------------------------------------------------------------

void VehicleStats::OnPlayerVehicleEnterRequest() {
  // CanEnter is false for a while after anyone has entered or left, not just the local player.
  if (!Services() || !CanEnter) return;
  NetPlayer* local = NetClient::Of(runtime()).LocalPlayer();
  if (!local) return;
  // Aboard already (his exit on its way, say: the press that gets him out also reaches the
  // entry zone he sits in): seats change with the seat keys, never through the zone.
  if (GetPlayerCurrentSeatIndex() >= 0) return;
  const Team team = local->GetTeam();
  if (VehicleStatistics.VehicleTeam != Team::none && VehicleStatistics.VehicleTeam != team) return;
  // Takes the first free seat in list order; with none free, nothing is sent or changed.
  for (std::size_t i = 0; i < VehicleStatistics.Seats.size(); ++i) {
    if (!VehicleStatistics.Seats[i].IsFree()) continue;
    // If the call cannot be sent, the HUD and the flag stay untouched, as no answer would come to
    // put them back.
    if (!NetCalls::OnPlayerEnter(VehicleNetView.get(), kSeatCalls, local, static_cast<int>(i))) return;
    ShowHud(false);
    m_gm->InVehicle = true;
    return;
  }
}

void VehicleStats::OnPlayerChangeSeatRequests() {
  const int current = GetPlayerCurrentSeatIndex();
  // More than one seat is required here, which is what makes the fixed indices 0 and 1 below
  // valid.
  if (current < 0 || !m_gm->InVehicle || VehicleStatistics.Seats.size() <= 1) return;
  NetPlayer* local = NetClient::Of(runtime()).LocalPlayer();
  auto mayTake = [&](int index) {
    const VehicleSeat& s = VehicleStatistics.Seats[static_cast<std::size_t>(index)];
    return s.IsFree() || s.SeatOwner == local->ActorNumber();
  };
  if (m_input->FirstSeat && mayTake(0))
    NetCalls::OnPlayerSeatChange(VehicleNetView.get(), kSeatCalls, local, 0, current);
  // If both keys are pressed, both calls name the same old seat. From seat 1, the move to 0
  // succeeds and the second call is ignored, because seat 1 is no longer his.
  if (m_input->SecondSeat && mayTake(1))
    NetCalls::OnPlayerSeatChange(VehicleNetView.get(), kSeatCalls, local, 1, current);
}

void VehicleStats::OnPlayerVehicleExitRequest() {
  // CanEnter also guards the way out. Until the enter call arrives the player has no seat, and
  // from then on the delay applies, so the press that got him in does not take him out again.
  if (!m_input->UseButton || !m_gm->InVehicle || !CanEnter) return;
  const int seat = GetPlayerCurrentSeatIndex();
  if (seat < 0) return;
  NetPlayer* local = NetClient::Of(runtime()).LocalPlayer();
  if (!NetCalls::OnPlayerExit(VehicleNetView.get(), kSeatCalls, local, seat)) return;
  ShowHud(true);
  m_gm->InVehicle = false;
}

// Leaves without a key press and regardless of CanEnter. The HUD and InVehicle are not touched
// here; OnPlayerExit clears the flag, and only for a living player.
void VehicleStats::ReleaseLocalSeat() {
  const int seat = GetPlayerCurrentSeatIndex();
  if (seat < 0) return;
  NetCalls::OnPlayerExit(VehicleNetView.get(), kSeatCalls, NetClient::Of(runtime()).LocalPlayer(), seat);
}

void VehicleStats::PlayerDisconnected(NetPlayer* player) {
  NetClient& net = NetClient::Of(runtime());
  // Only the master client sends the exit; otherwise each remaining peer would send its own.
  if (!player || !net.IsMasterClient()) return;
  Runtime::Scope scope(runtime());
  // Seats are matched by number, which still stands in the record after the player has gone.
  for (std::size_t i = 0; i < VehicleStatistics.Seats.size(); ++i)
    if (VehicleStatistics.Seats[i].SeatOwner == player->ActorNumber())
      NetCalls::OnPlayerExit(VehicleNetView.get(), kSeatCalls, PlayerId{player->ActorNumber()}, static_cast<int>(i));
}

// ---- The seat calls --------------------------------------------------------------------------

void VehicleStats::OnPlayerEnter(PlayerId player, int SeatIndex) {
  NetClient& net = NetClient::Of(runtime());
  VehicleSeat* seat = SeatAt(SeatIndex);
  if (!seat) {
    runtime().log().Warning("VehicleStats \"" + entity()->Path() + "\": enter into seat " + std::to_string(SeatIndex) +
                            ", which the vehicle does not have");
    return;
  }
  NetPlayer* p = net.FindPlayer(player.actor);
  if (!p) {
    // Replayed after the player left the room: the seat stays free, and the master makes the
    // room's history of this seat end free as well.
    if (net.IsMasterClient()) NetCalls::OnPlayerExit(VehicleNetView.get(), kSeatCalls, player, SeatIndex);
    return;
  }
  const bool local = p->IsLocal();
  // If players 3 and 5 both claim seat 0 and the call of 3 arrives first, every peer records 3,
  // and the call of 5 ends here.
  if (!seat->IsFree() || SeatOf(player.actor) >= 0) {
    // Someone else's claim came first (or this player is aboard already): ignored on every
    // peer. The loser's peer takes back what its request changed.
    if (local && SeatOf(player.actor) < 0 && Services()) {
      m_gm->InVehicle = false;
      ShowHud(true);
    }
    return;
  }
  // May be null; the seat is then taken all the same, with no body moved into it.
  Entity* soldier = SoldierOf(p);
  CanEnter = false;
  // The occupant becomes owner of the seat's view while his soldier's view is given up;
  // OnPlayerExit reverses both.
  if (seat->SeatNetView) seat->SeatNetView->TransferOwnership(p);
  if (soldier)
    if (auto* view = soldier->GetComponent<NetView>()) view->TransferOwnership(nullptr);
  // From here on the seat is not free and SeatOf finds the player, so a repeated or later claim is
  // refused.
  seat->SeatOwner = player.actor;
  seat->SeatOwnerName = p->NickName();
  VehicleStatistics.VehicleTeam = p->GetTeam();
  VehicleStatistics.PlayersInVehicle.push_back(player.actor);
  // Camera, controls and weapons belong to the person at this machine, so only the entering
  // player's peer changes them.
  if (local && Services()) {
    m_gm->InVehicle = true;
    SetSeatBehaviours(*seat, true);
    m_gm->CurrentVehicle = entity();
    if (soldier) {
      if (auto* weapons = soldier->GetComponent<PlayerWeaponManager>()) weapons->SetEnabled(false);
    }
    m_gm->SetPlayerCameraActiveState(false);
    m_input->FreezePlayerControls = true;
    // The capsule goes off before the soldier is put inside the vehicle below. On the way out the
    // order is reversed: he is moved first and gets it back afterwards.
    if (soldier)
      if (auto* capsule = soldier->GetComponent<CharacterController>()) capsule->SetEnabled(false);
  }
  if (soldier) {
    SetSoldierStreamed(soldier, false);
    if (seat->SeatPlayerPos) {
      soldier->transform()->SetParent(seat->SeatPlayerPos.get(), true);
      // A zero local position puts him exactly on the seat point; his rotation is not set here.
      soldier->transform()->SetLocalPosition(Vector3());
    }
  }
  // Started on every peer, so the local player of each one is held back from entering or leaving
  // this vehicle during the delay.
  StartRoutine(PlayerEnterDelay(kEnterBlockSeconds));
}

void VehicleStats::OnPlayerSeatChange(PlayerId player, int SeatIndex, int OldSeatIndex) {
  // The player stays aboard throughout, so PlayersInVehicle and CanEnter are left alone.
  NetClient& net = NetClient::Of(runtime());
  VehicleSeat* seat = SeatAt(SeatIndex);
  VehicleSeat* old = SeatAt(OldSeatIndex);
  NetPlayer* p = net.FindPlayer(player.actor);
  // Only a move out of the player's own seat into a free one (or back into the same one) counts:
  // a seat another player took first stays his.
  if (!seat || !old || !p || old->SeatOwner != player.actor || !(seat->IsFree() || seat == old)) return;
  // The old seat is let go before the new one is taken, here and in the steps below. When both are
  // the same seat, this order leaves the player in it with his controls on; the reverse would
  // leave it free and switched off.
  if (old->SeatNetView) old->SeatNetView->TransferOwnership(nullptr);
  if (seat->SeatNetView) seat->SeatNetView->TransferOwnership(p);
  old->SeatOwner = 0;
  old->SeatOwnerName.clear();
  seat->SeatOwner = player.actor;
  seat->SeatOwnerName = p->NickName();
  if (p->IsLocal()) {
    SetSeatBehaviours(*old, false);
    SetSeatBehaviours(*seat, true);
  }
  if (Entity* soldier = SoldierOf(p); soldier && seat->SeatPlayerPos) {
    soldier->transform()->SetParent(seat->SeatPlayerPos.get(), true);
    soldier->transform()->SetLocalPosition(Vector3());
  }
}

void VehicleStats::OnPlayerExit(PlayerId player, int SeatIndex) {
  NetClient& net = NetClient::Of(runtime());
  VehicleSeat* seat = SeatAt(SeatIndex);
  if (!seat) return;
  NetPlayer* p = net.FindPlayer(player.actor);
  auto& aboard = VehicleStatistics.PlayersInVehicle;
  if (!p) {
    // The player has left the room: only his seat record goes.
    std::erase(aboard, player.actor);
    // The exit may name a seat that someone else holds: a late exit for player 4 must not free a
    // seat recorded for player 6.
    if (seat->SeatOwner == player.actor) {
      seat->SeatOwner = 0;
      seat->SeatOwnerName.clear();
      if (seat->SeatNetView) seat->SeatNetView->TransferOwnership(nullptr);
    }
    return;
  }
  const bool local = p->IsLocal();
  if (seat->SeatOwner != player.actor) {
    // Not his seat (any more): ignored. A local request that had already let go takes it back.
    if (local && SeatOf(player.actor) >= 0 && Services() && m_gm->IsAlive) {
      // This happens when a seat change and an exit cross: he moves from seat 0 to 1, the exit
      // still names 0, and he remains aboard in 1 although the request had cleared the flag.
      m_gm->InVehicle = true;
      ShowHud(false);
    }
    return;
  }
  Entity* soldier = SoldierOf(p);
  CanEnter = false;
  // Removes the number wherever it stands and does nothing if it is not listed.
  std::erase(aboard, player.actor);
  // A soldier who died in the seat leaves as a corpse: nothing brings him back to life here.
  const bool alive = local && Services() && m_gm->IsAlive;
  // Only his own peer places him at the exit, while he is still attached; on the others he is just
  // detached, and his pose stream comes back on below.
  if (local && soldier && seat->SeatExit) soldier->transform()->SetPosition(seat->SeatExit->position());
  if (soldier) soldier->transform()->SetParent(nullptr, true);
  if (local && Services()) {
    SetSeatBehaviours(*seat, false);
    m_gm->CurrentVehicle = nullptr;
    // For a dead player InVehicle, the camera, the weapons and the frozen controls stay as they
    // are; only the seat's controls and CurrentVehicle are dropped.
    if (alive) {
      m_gm->InVehicle = false;
      if (soldier)
        if (auto* capsule = soldier->GetComponent<CharacterController>()) capsule->SetEnabled(true);
      m_gm->SetPlayerCameraActiveState(true);
      if (soldier)
        if (auto* weapons = soldier->GetComponent<PlayerWeaponManager>()) weapons->SetEnabled(true);
      m_input->FreezePlayerControls = false;
    }
  }
  // From here the seat can be claimed again on this peer.
  seat->SeatOwner = 0;
  seat->SeatOwnerName.clear();
  if (soldier) {
    // The view goes back to the player before his pose is streamed again, so the stream resumes
    // under its proper owner.
    if (auto* view = soldier->GetComponent<NetView>()) view->TransferOwnership(p);
    SetSoldierStreamed(soldier, true);
  }
  if (seat->SeatNetView) seat->SeatNetView->TransferOwnership(nullptr);
  // Clears the use prompt, on the leaving player's screen only.
  if (local)
    if (InGameUI* ui = runtime().Singleton<InGameUI>(); ui && ui->PlayerUseText) ui->PlayerUseText->SetText("");
  StartRoutine(PlayerEnterDelay(kEnterBlockSeconds));
}

// Runs as a coroutine: the game goes on during the wait, and CanEnter is set when it ends.
Routine VehicleStats::PlayerEnterDelay(float TimeToWait) {
  co_await WaitSeconds{TimeToWait};
  CanEnter = true;
}

}  // namespace sk
