// PlayerStats: damage judged on every copy, the owner's death decision and its credit, the
// respawn, remote footsteps and world effects.
#include "player/PlayerStats.h"

#include <climits>
#include <cmath>

#include "match/EventManager.h"
#include "match/GameManager.h"
#include "match/KillsDeathsExtensions.h"
#include "match/NetMessageCatalogue.h"
#include "platform/audio/AudioSource.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/CharacterController.h"
#include "platform/ui/Text.h"
#include "player/PlayerMovementController.h"
#include "player/PlayerThirdPersonController.h"
#include "ui/InGameUI.h"

namespace sk {

// Keeps one soldier's health, team and life flag on each peer and turns lethal damage into a
// single death. Damage arrives as ApplyPlayerDamage on the copies, which lower their own health by
// the same rules; the owner's peer alone then sends OnPlayerKilled to all. That call marks each
// copy dead, and on the owner's peer it also writes the score, shuts down the soldier's controls
// and schedules PlayerRespawn. Invoke and the network calls find methods by the names registered
// here, so a renamed method needs its string changed too.
SKIRMISH_REGISTER(PlayerStats, Behaviour) {
  t.field("PlayerHealth", &PlayerStats::PlayerHealth);
  t.field("isAlive", &PlayerStats::isAlive);
  t.field("PlayerTeam", &PlayerStats::PlayerTeam);
  t.field("FootStepVolume", &PlayerStats::FootStepVolume);
  t.field("FootstepAudiosource", &PlayerStats::FootstepAudiosource);
  t.field("FootstepSounds", &PlayerStats::FootstepSounds);
  t.field("StepInterval", &PlayerStats::StepInterval);
  t.field("RunMultiplier", &PlayerStats::RunMultiplier);
  t.field("StepTimer", &PlayerStats::StepTimer);
  t.field("PlayerWaterWadeSound", &PlayerStats::PlayerWaterWadeSound);
  t.field("GearSoundVolume", &PlayerStats::GearSoundVolume);
  t.field("GearPlayerLandSound", &PlayerStats::GearPlayerLandSound);
  t.field("PlayerGearAudioSource", &PlayerStats::PlayerGearAudioSource);
  t.field("BreathSoundVolume", &PlayerStats::BreathSoundVolume);
  t.field("PlayerSprintBreathSounds", &PlayerStats::PlayerSprintBreathSounds);
  t.field("SprintBreathInterval", &PlayerStats::SprintBreathInterval);
  t.field("SprintBreathTimer", &PlayerStats::SprintBreathTimer);
  t.field("PlayerNameText", &PlayerStats::PlayerNameText);
  t.field("PlayerMovementController", &PlayerStats::PlayerMovementController);
  t.field("PlayerWeaponManager", &PlayerStats::PlayerWeaponManager);
  t.field("PlayerThirdPersonController", &PlayerStats::PlayerThirdPersonController);
  t.field("PlayerNetView", &PlayerStats::PlayerNetView);

  t.method("SyncPlayerTeam", &PlayerStats::SyncPlayerTeam);
  t.method("ApplyPlayerDamage", &PlayerStats::ApplyPlayerDamage);
  t.method("OnPlayerKilled", &PlayerStats::OnPlayerKilled);
  t.method("PlayFootstepSoundNetwork", &PlayerStats::PlayFootstepSoundNetwork);
  t.method("PlayFXAtPosition", &PlayerStats::PlayFXAtPosition);
  t.method("SetPlayerTeam", &PlayerStats::SetPlayerTeam);
  t.method("PlayerRespawn", &PlayerStats::PlayerRespawn);
}

namespace {
// Ceiling for the damage multiplier carried by a message: with 20 damage a modifier of 50 counts
// as 10 and takes 200 health, not 1000.
constexpr float kMaxDamageModifier = 10;
}  // namespace

void PlayerStats::Created() {
  m_gm = runtime().Singleton<GameManager>();
  if (!PlayerNetView) PlayerNetView = GetComponent<NetView>();
  // The weapon manager's class is not included here, so its type is looked up by name in the
  // registry. When the type or the component is absent the reference stays empty, and
  // OnPlayerKilled then skips the weapon steps.
  if (!PlayerWeaponManager)
    if (const TypeInfo* type = TypeRegistry::Get().Find("PlayerWeaponManager"))
      PlayerWeaponManager = dynamic_cast<Behaviour*>(entity()->GetComponent(*type));
  if (!PlayerNetView) runtime().log().Error("PlayerStats on \"" + entity()->Path() + "\": no PlayerNetView");
}

// Gives null after logging when there is no GameManager, so callers have to test the result before
// using it.
GameManager* PlayerStats::Manager() const {
  if (!m_gm) runtime().log().Error("PlayerStats on \"" + entity()->Path() + "\": there is no GameManager");
  return m_gm.get();
}

// Looks the player up afresh on each call instead of keeping a pointer, because a player can leave
// while the soldier still stands.
NetPlayer* PlayerStats::OwnerPlayer() const {
  NetClient* net = runtime().FindService<NetClient>();
  if (!net || !PlayerNetView) return nullptr;
  return net->FindPlayer(PlayerNetView->CreatorActorNumber());
}

bool PlayerStats::IsOwnersPeer() const {
  NetClient* net = runtime().FindService<NetClient>();
  if (!net || !PlayerNetView || !net->LocalPlayer()) return false;
  const int creator = PlayerNetView->CreatorActorNumber();
  // A creator number of 0 never matches, even if the local player's number were 0 as well.
  return creator != 0 && creator == net->LocalPlayer()->ActorNumber();
}

// Both callers check IsOwnersPeer first. The health text belongs to the one local HUD, so a call
// for a remote soldier would overwrite the local player's number.
void PlayerStats::ShowHealth() const {
  if (InGameUI* ui = InGameUI::instance(); ui && ui->PlayerHealthText)
    ui->PlayerHealthText->SetText(std::to_string(PlayerHealth));
}

// The owner's copy publishes whatever PlayerTeam holds by now, so SetPlayerTeam has to have run
// before this frame. The other copies leave at once and learn the team through SyncPlayerTeam.
void PlayerStats::FirstFrame() {
  if (!IsOwnersPeer()) return;
  NetClient& net = NetClient::Of(runtime());
  if (NetPlayer* local = net.LocalPlayer()) local->TagObject = entity();
  ShowHealth();
  if (PlayerNameText) PlayerNameText->entity()->SetActive(false);
  NetCalls::SyncPlayerTeam(PlayerNetView.get(), MessageTarget::AllBuffered, PlayerTeam);
}

void PlayerStats::SyncPlayerTeam(Team team) {
  // The range test relies on blue being the highest Team value; a team added after it would be
  // refused here until the test is widened.
  if (static_cast<uint8_t>(team) > static_cast<uint8_t>(Team::blue)) {
    runtime().log().Warning("PlayerStats.SyncPlayerTeam on \"" + entity()->Path() + "\": team " +
                            std::to_string(static_cast<int>(team)) + " is not a team; ignored");
    return;
  }
  PlayerTeam = team;
  SetPlayerNameText();
}

void PlayerStats::SetPlayerNameText() {
  NetPlayer* owner = PlayerNetView ? PlayerNetView->Owner() : nullptr;
  // A view held by the room has no player to name, so the label falls back to the spawner. This
  // keeps a seated soldier's name right.
  if (!owner || (PlayerNetView && PlayerNetView->IsRoomView())) owner = OwnerPlayer();
  const std::string nick = owner ? owner->NickName() : std::string();
  std::string text;
  switch (PlayerTeam) {
    // A soldier without a team shares red's colour. A value outside the enum leaves both the label
    // and the entity name as they were.
    case Team::none:
    case Team::red: text = "<color=red>" + nick + "</color>"; break;
    case Team::blue: text = "<color=blue>" + nick + "</color>"; break;
    default: return;
  }
  if (PlayerNameText) PlayerNameText->SetText(text);
  // With no nickname to be had, the entity keeps its present name instead of becoming nameless.
  if (!nick.empty()) entity()->SetName(nick);
}

// Runs in three stages: refuse bad or disallowed damage, lower the health on this copy, then let
// the owner's peer update its screen and decide on death. A refusal returns before any state
// changes, so the copies stay in step.
void PlayerStats::ApplyPlayerDamage(int dmg, std::string source, NetPlayer* attacker, float dmgmod,
                                    bool SelfInflicted) {
  // Judged the same on every copy, from what the message and this soldier say.
  if (dmg < 0 || !std::isfinite(dmgmod) || dmgmod < 0) {
    runtime().log().Warning("PlayerStats.ApplyPlayerDamage on \"" + entity()->Path() + "\": damage " +
                            std::to_string(dmg) + " x " + std::to_string(dmgmod) + " ignored");
    return;
  }
  if (dmgmod > kMaxDamageModifier) dmgmod = kMaxDamageModifier;
  NetPlayer* owner = OwnerPlayer();
  // Without an attacker this is false and the team test is skipped, so such damage counts unless
  // it is marked self-inflicted. The owner's own shots also pass the team test, flagged or not.
  const bool byOwner = attacker && owner && attacker == owner;
  if (SelfInflicted && !byOwner) return;  // only the soldier's own player hurts himself
  // Friendly fire, by this soldier's own team, so every copy agrees.
  if (attacker && !byOwner && attacker->GetTeam() != Team::none && attacker->GetTeam() == PlayerTeam) return;
  if (PlayerHealth <= 0) return;  // already dead

  // Worked in 64 bits so that a huge hit cannot wrap round to positive health. For example, 100
  // health hit by 30 x 1.5 becomes 55, while 60 x 2 gives -20.
  const long long lowered = static_cast<long long>(PlayerHealth) - Mathf::RoundToInt(dmg * dmgmod);
  PlayerHealth = lowered < INT_MIN ? INT_MIN : static_cast<int>(lowered);

  if (!IsOwnersPeer()) return;
  if (InGameUI* ui = InGameUI::instance()) ui->DoHitscreen(1);
  if (PlayerHealth <= 0) {
    // Only the owner's copy is raised back to 0 for display; other copies may keep a negative
    // value, which the test for already dead treats the same.
    PlayerHealth = 0;
    if (!m_deathAnnounced) {
      // Set before the send, so that a call delivered at once could not announce the death a
      // second time.
      m_deathAnnounced = true;
      NetCalls::OnPlayerKilled(PlayerNetView.get(), MessageTarget::All, source, attacker, SelfInflicted);
    }
  }
  ShowHealth();
}

// Works in layers: each copy clears isAlive, the killer's peer raises its event, and the rest runs
// on the owner's peer only. The GameManager's own IsAlive is a second guard there, as it is
// cleared near the end.
void PlayerStats::OnPlayerKilled(std::string source, NetPlayer* attacker, bool SelfInflicted) {
  if (!isAlive) return;  // one death per life on every copy
  isAlive = false;
  GameManager* gm = Manager();
  if (!gm) return;
  NetClient& net = NetClient::Of(runtime());
  NetPlayer* local = net.LocalPlayer();
  const bool ownersPeer = IsOwnersPeer();

  // The killer's own peer hears of its kill (the gun game advances on it), while the match runs.
  if (attacker && attacker == local && !SelfInflicted && !ownersPeer && gm->MatchActive)
    EventManager::TriggerEvent("OnPlayerKilled");

  if (!ownersPeer || !gm->IsAlive) return;
  InGameUI* ui = InGameUI::instance();
  if (ui && ui->PlayerUseText) ui->PlayerUseText->SetText("");

  if (gm->MatchActive) {
    // An attacker who left is nobody: no credit and no team point.
    if (attacker && local && attacker->NickName() != local->NickName()) {
      // The victim's peer writes the killer's credit. In CTF the kill still counts for the
      // attacker, but gives the team no point.
      KillsDeathsExtensions::AddKill(attacker, 1);
      if (gm->CurrentGameType.GameTypeLoadName != "CTF") {
        if (attacker->GetTeam() == Team::red) EventManager::TriggerEvent("AddRedTeamScore");
        if (attacker->GetTeam() == Team::blue) EventManager::TriggerEvent("AddBlueTeamScore");
      }
    }
    // Outside the attacker test, so a death by one's own hand or with no attacker is counted too.
    KillsDeathsExtensions::AddDeath(local, 1);
  }
  // Sent whether or not the match is running; an empty first name stands for no attacker.
  NetCalls::AddKillFeedEntry(gm->GameManagerNetView.get(), MessageTarget::All, attacker ? attacker->NickName() : "",
                             source, local ? local->NickName() : "");

  if (PlayerMovementController) {
    if (PlayerMovementController->PlayerLegs) PlayerMovementController->PlayerLegs->SetActive(false);
    PlayerMovementController->SetEnabled(false);
  }
  // The ragdoll must not fight the owner's own capsule.
  if (auto* capsule = GetComponent<CharacterController>()) capsule->SetEnabled(false);
  // A seated soldier skips the weapon and body steps, and ThirdPersonPlayerKilled would refuse to
  // run for him anyway.
  if (!gm->InVehicle) {
    if (PlayerWeaponManager) {
      // The weapon in hand goes first; a manager without that message ignores it.
      PlayerWeaponManager->entity()->SendMessage("DeactivateCurrentWeapon");
      PlayerWeaponManager->SetEnabled(false);
    }
    if (PlayerThirdPersonController) PlayerThirdPersonController->ThirdPersonPlayerKilled();
  }
  if (ui && ui->PlayerHUDPanel) ui->PlayerHUDPanel->SetActive(false);
  // A seat held by the dead goes back to everyone before the soldier stops being seated here.
  if (gm->InVehicle && gm->CurrentVehicle) gm->CurrentVehicle->SendMessage("ReleaseLocalSeat");
  // Cleared only now because the steps above still read InVehicle to choose between a death on
  // foot and one in a seat.
  gm->IsAlive = false;
  gm->InVehicle = false;
  Invoke("PlayerRespawn", gm->RespawnDelay);
}

void PlayerStats::PlayerRespawn() {
  GameManager* gm = Manager();
  // Read again here because the match may have ended during the respawn delay.
  if (!gm || !gm->MatchActive) return;  // the clock has stopped: the body stays
  // The old soldier goes before the mode can make the new one, so no peer ever holds two
  // soldiers of one name: out of look-ups now, destroyed everywhere at the end of the frame.
  entity()->SetName(entity()->name() + " (respawned)");
  NetClient::Of(runtime()).Destroy(entity());
  EventManager::TriggerEvent("OnPlayerRespawn");
}

void PlayerStats::PlayRandom(AudioSource* source, const std::vector<const AudioClip*>& clips, float volume) const {
  if (!source || clips.empty()) return;
  // The empty list is turned away first, since a draw from zero clips has no index to give. An
  // empty slot in the list simply makes no sound.
  const AudioClip* clip = clips[runtime().random().Range(0, static_cast<int>(clips.size()))];
  if (clip) source->PlayOneShot(clip, volume);
}

// Wading has its own fixed volume and does not follow FootStepVolume. Any other type is silently
// ignored.
void PlayerStats::PlayFootstepSoundNetwork(std::string Type) {
  if (Type == "Normal") {
    PlayRandom(FootstepAudiosource.get(), FootstepSounds, FootStepVolume);
  } else if (Type == "Water") {
    if (FootstepAudiosource && PlayerWaterWadeSound) FootstepAudiosource->PlayOneShot(PlayerWaterWadeSound, 0.5f);
  }
}

void PlayerStats::PlayFXAtPosition(int EffectID, Vector3 Position, Vector3 EffectDirection) {
  GameManager* gm = Manager();
  if (!gm) return;
  // The negative test must come before the cast, which would turn -1 into a huge index.
  if (EffectID < 0 || static_cast<std::size_t>(EffectID) >= gm->IngameEffectsReferences.size() ||
      !gm->IngameEffectsReferences[EffectID]) {
    runtime().log().Warning("PlayerStats.PlayFXAtPosition: effect " + std::to_string(EffectID) +
                            " is not in IngameEffectsReferences (" +
                            std::to_string(gm->IngameEffectsReferences.size()) + " entries); ignored");
    return;
  }
  if (!std::isfinite(Position.x) || !std::isfinite(Position.y) || !std::isfinite(Position.z) ||
      !std::isfinite(EffectDirection.x) || !std::isfinite(EffectDirection.y) || !std::isfinite(EffectDirection.z)) {
    runtime().log().Warning("PlayerStats.PlayFXAtPosition: a non-finite position or direction; ignored");
    return;
  }
  // A zero direction has nothing to turn towards, so the effect keeps its identity rotation.
  // Otherwise its forward axis is turned onto the direction: (0, 1, 0) makes it point straight up.
  const Quaternion rotation = EffectDirection == Vector3() ? Quaternion()
                                                           : Quaternion::FromToRotation(Vector3::forward(), EffectDirection);
  runtime().Instantiate(gm->IngameEffectsReferences[EffectID], Position, rotation);
}

}  // namespace sk
