// PlayerStats: a soldier's health and team on every peer — the name label others see, damage
// applied to every copy, the death decided and announced by the owner's peer alone (kills,
// deaths, team points and the kill feed are written from there, once per life), the respawn,
// the remote copies' footsteps and world effects on request.
//
// "The owner's peer" is the peer of the player who spawned the soldier, also while the soldier
// sits in a vehicle and its NetView belongs to the room.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/Behaviour.h"
#include "platform/net/client/NetPlayer.h"
#include "platform/net/client/Team.h"

namespace sk {

class AudioSource;
class GameManager;
class NetView;
class PlayerMovementController;
class PlayerThirdPersonController;
class Text;

class PlayerStats : public Behaviour {
  SKIRMISH_COMPONENT(PlayerStats)
 public:
  int PlayerHealth = 100;
  bool isAlive = true;
  Team PlayerTeam = Team::none;
  float FootStepVolume = 0.5f;
  Ref<AudioSource> FootstepAudiosource;
  std::vector<const AudioClip*> FootstepSounds;
  float StepInterval = 0;
  float RunMultiplier = 1;
  float StepTimer = 0;
  const AudioClip* PlayerWaterWadeSound = nullptr;
  float GearSoundVolume = 0.4f;
  const AudioClip* GearPlayerLandSound = nullptr;
  Ref<AudioSource> PlayerGearAudioSource;
  float BreathSoundVolume = 0.4f;
  std::vector<const AudioClip*> PlayerSprintBreathSounds;
  float SprintBreathInterval = 0;
  float SprintBreathTimer = 0;
  Ref<Text> PlayerNameText;
  Ref<sk::PlayerMovementController> PlayerMovementController;
  // The loadout manager (its own subsystem); found on this entity by type when the content leaves
  // it empty, and skipped at death when the soldier has none.
  Ref<Behaviour> PlayerWeaponManager;
  Ref<sk::PlayerThirdPersonController> PlayerThirdPersonController;
  Ref<NetView> PlayerNetView;

  void Created() override;
  void FirstFrame() override;

  // ---- Remote calls through PlayerNetView ----
  void SyncPlayerTeam(Team team);
  void ApplyPlayerDamage(int dmg, std::string source, NetPlayer* attacker, float dmgmod, bool SelfInflicted);
  void OnPlayerKilled(std::string source, NetPlayer* attacker, bool SelfInflicted);
  void PlayFootstepSoundNetwork(std::string Type);
  void PlayFXAtPosition(int EffectID, Vector3 Position, Vector3 EffectDirection);

  // GameManager.SpawnPlayer tells the spawner's copy its team (a named message).
  void SetPlayerTeam(Team team) { PlayerTeam = team; }
  void SetPlayerNameText();
  void PlayerRespawn();

  // The peer of the soldier's player (its spawner), seated or not.
  bool IsOwnersPeer() const;
  // The soldier's player: the spawner (nullptr once that player has left).
  NetPlayer* OwnerPlayer() const;

 private:
  GameManager* Manager() const;
  void ShowHealth() const;
  void PlayRandom(AudioSource* source, const std::vector<const AudioClip*>& clips, float volume) const;

  Ref<GameManager> m_gm;
  bool m_deathAnnounced = false;  // the owner's peer sent this life's OnPlayerKilled
};

}  // namespace sk
