// PlayerInteractables: trigger memory, the use key, suicide, hurt zones and mines.
#include "player/PlayerInteractables.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Text.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerStats.h"
#include "player/Trigger.h"
#include "ui/InGameUI.h"
#include "vehicles/VehicleManager.h"
#include "vehicles/VehicleStats.h"

namespace sk {

// Turns trigger contacts and the use and suicide keys into hints, object use, vehicle requests and
// damage. The enter and exit callbacks remember a zone, and each frame MonitorTriggers acts on it
// according to its tag. Hurt zones and mines arrive as messages by method name and share
// SendSelfDamage with the suicide key, which names the local player as the one who dealt the
// damage.
SKIRMISH_REGISTER(PlayerInteractables, Behaviour) {
  t.field("PlayerNetView", &PlayerInteractables::PlayerNetView);
  t.field("PlayerInTrigger", &PlayerInteractables::PlayerInTrigger);
  t.field("CurrentTrigger", &PlayerInteractables::CurrentTrigger);
  t.method("PlayerHurtTrigger", &PlayerInteractables::PlayerHurtTrigger);
  t.method("PlayerLandMine", &PlayerInteractables::PlayerLandMine);
}

namespace {
constexpr int kDeadlyDamage = 999;
}  // namespace

void PlayerInteractables::Created() {
  if (!PlayerNetView) PlayerNetView = GetComponent<NetView>();
  m_gm = runtime().Singleton<GameManager>();
  m_input = runtime().Singleton<PlayerInputManager>();
}

// The tags are tested first; the parent search then catches untagged colliders that belong to an
// entity with PlayerStats. Without this filter a passing soldier would replace the remembered
// zone.
bool PlayerInteractables::IsSoldierVolume(const Collider* other) {
  if (!other) return false;
  const Entity* e = other->entity();
  return e->CompareTag("PlayerHitbox") || e->CompareTag("PlayerSplashHitbox") ||
         e->GetComponentInParent<PlayerStats>() != nullptr;
}

void PlayerInteractables::TriggerEntered(Collider* other) {
  if (IsSoldierVolume(other)) return;
  CurrentTrigger = other;
  PlayerInTrigger = true;
}

void PlayerInteractables::TriggerExited(Collider* other) {
  if (IsSoldierVolume(other)) return;
  CurrentTrigger = nullptr;
  PlayerInTrigger = false;
}

void PlayerInteractables::Frame() {
  // Created may have run before the two singletons were set, so they are looked up again. If one
  // is still absent, the component switches itself off, which also keeps the error from repeating
  // every frame.
  if (!m_gm || !m_input) {
    if (!m_gm) m_gm = runtime().Singleton<GameManager>();
    if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
    if (!m_gm || !m_input) {
      runtime().log().Error("PlayerInteractables: there is no GameManager or PlayerInputManager");
      SetEnabled(false);
      return;
    }
  }
  OnPlayerSuicide();
  MonitorTriggers();
}

void PlayerInteractables::SendSelfDamage(int dmg, const char* source) {
  NetCalls::ApplyPlayerDamage(PlayerNetView.get(), MessageTarget::All, dmg, source,
                              NetClient::Of(runtime()).LocalPlayer(), 1.0f, true);
}

void PlayerInteractables::OnPlayerSuicide() {
  if (m_input->Suicide && m_gm->IsAlive) SendSelfDamage(kDeadlyDamage, "World");
}

void PlayerInteractables::MonitorTriggers() {
  InGameUI* ui = InGameUI::instance();
  Text* hint = ui ? ui->PlayerUseText.get() : nullptr;
  auto setHint = [&](const std::string& s) {
    if (hint) hint->SetText(s);
  };
  if (!PlayerInTrigger || !CurrentTrigger) {
    setHint("");
    return;
  }
  Entity* zone = CurrentTrigger->entity();
  if (zone->CompareTag("UseTrigger")) {
    Trigger* trigger = zone->GetComponent<Trigger>();
    if (!trigger) {
      setHint("");
    } else {
      // A used object shows no hint and cannot be used again, since Triggered is set right after
      // the first use.
      setHint(trigger->Triggered ? "" : trigger->HintString);
      if (m_input->UseButton && m_gm->IsAlive && !trigger->Triggered) {
        if (NetPlayer* local = NetClient::Of(runtime()).LocalPlayer()) local->AddCustomProperty("score", 5);
        zone->SendMessage("TriggerInteractable", {}, true);
        trigger->Triggered = true;
      }
    }
  }
  if (!zone->CompareTag("VehicleTrigger") || m_gm->InVehicle || !m_gm->IsAlive) return;
  // A vehicle's entry zone: the vehicle decides whether a seat is free.
  Entity* vehicle = zone->transform()->root()->entity();
  if (auto* stats = vehicle->GetComponent<VehicleStats>(); stats && !stats->IsVehicleFullCheck() && stats->CanEnter)
    if (VehicleManager* manager = runtime().Singleton<VehicleManager>()) setHint(manager->VehicleEnterHinstring);
  // The seat check above governs only the hint; the request goes to the vehicle's root whatever
  // that check found.
  if (m_input->UseButton) {
    zone->transform()->root()->entity()->SendMessage("OnPlayerVehicleEnterRequest");
    setHint("");
  }
}

void PlayerInteractables::PlayerHurtTrigger(int dmg) {
  if (dmg == 0) return;
  SendSelfDamage(dmg, "HurtTrigger");
}

void PlayerInteractables::PlayerLandMine() {
  SendSelfDamage(kDeadlyDamage, "Mine");
  // The mine's message carries no position, so the effect is placed at the soldier's own.
  NetCalls::PlayFXAtPosition(PlayerNetView.get(), MessageTarget::All, 0, transform()->position(), Vector3());
}

}  // namespace sk
