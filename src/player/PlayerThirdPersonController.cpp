// PlayerThirdPersonController: the body's visibility, aim, weapon model, shots, reloads and
// death on every peer.
#include "player/PlayerThirdPersonController.h"

#include <cmath>

#include "match/GameManager.h"
#include "economy/Inventory.h"
#include "match/NetMessageCatalogue.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/ParticleEffect.h"
#include "platform/graphics/Renderer.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/physics/Rigidbody.h"
#include "player/PlayerMovementController.h"
#include "player/ThirdPersonWeapon.h"

namespace sk {

// Presents a soldier's body to the other players: its aim, held weapon, shots, reloads and death.
// The aim starts at the owner's camera, enters the animator as "Aim", travels through
// SerializeState and is eased into the remote animators by LateFrame. A weapon change goes from
// SendThirdPersonWeapon to SetThirdPersonWeapon on the peers, which swaps the model that IkPass,
// firing and TryApplySkin then use. On death, ThirdPersonPlayerKilled moves the owner's camera and
// sends OnThirdPersonDeath. The owner's peer runs the same calls but keeps its own body hidden.
SKIRMISH_REGISTER(PlayerThirdPersonController, Behaviour) {
  t.field("PlayerMovementManager", &PlayerThirdPersonController::PlayerMovementManager);
  t.field("ThirdPersonNetView", &PlayerThirdPersonController::ThirdPersonNetView);
  t.field("PlayerThirdPersonAnimator", &PlayerThirdPersonController::PlayerThirdPersonAnimator);
  t.field("PlayerThirdPersonRigidbodies", &PlayerThirdPersonController::PlayerThirdPersonRigidbodies);
  t.field("PlayerThirdPersonColliders", &PlayerThirdPersonController::PlayerThirdPersonColliders);
  t.field("ThirdPersonRenderers", &PlayerThirdPersonController::ThirdPersonRenderers);
  t.field("ThirdPersonWeaponHolder", &PlayerThirdPersonController::ThirdPersonWeaponHolder);
  t.field("FirstPersonWeaponHolder", &PlayerThirdPersonController::FirstPersonWeaponHolder);
  t.field("PlayerCamera", &PlayerThirdPersonController::PlayerCamera);
  t.field("SyncedAimangle", &PlayerThirdPersonController::SyncedAimangle);
  t.field("WeaponIK", &PlayerThirdPersonController::WeaponIK);
  t.field("Offset", &PlayerThirdPersonController::Offset);
  t.field("UseTarget", &PlayerThirdPersonController::UseTarget);
  t.field("Target", &PlayerThirdPersonController::Target);
  t.field("Chest", &PlayerThirdPersonController::Chest);
  t.field("ThirdPersonModelRigidbody", &PlayerThirdPersonController::ThirdPersonModelRigidbody);
  t.field("ThirdPersonModelCollider", &PlayerThirdPersonController::ThirdPersonModelCollider);
  t.field("PlayDrawAnimation", &PlayerThirdPersonController::PlayDrawAnimation);

  t.method("SetThirdPersonWeapon", &PlayerThirdPersonController::SetThirdPersonWeapon);
  t.method("ThirdPersonFireWeapon", &PlayerThirdPersonController::ThirdPersonFireWeapon);
  t.method("ThirdPersonReload", &PlayerThirdPersonController::ThirdPersonReload);
  t.method("FinishReload", &PlayerThirdPersonController::FinishReload);
  t.method("OnThirdPersonDeath", &PlayerThirdPersonController::OnThirdPersonDeath);
  t.method("ThirdPersonEnableWeaponIK", &PlayerThirdPersonController::ThirdPersonEnableWeaponIK);
}

namespace {
// Index in PlayerThirdPersonColliders of the part that carries the camera after death, so
// reordering that list in the content changes the death view.
constexpr std::size_t kDeathCameraPart = 7;
// Longest time an unchanged aim goes without being offered again, so a peer that missed a value
// catches up.
constexpr float kAimKeyframeInterval = 1;
// Smaller aim changes wait for the next keyframe: from 0.2 to 0.2005 is not sent at once, while
// 0.2 to 0.202 is.
constexpr float kAimEpsilon = 0.001f;
}  // namespace

void PlayerThirdPersonController::Created() {
  // Hit zones and splash volumes are found by queries; contacts among them (a body's splash
  // volume around its own zones, two bodies side by side) would only cost every physics step.
  PhysicsWorld& physics = runtime().Service<PhysicsWorld>();
  // The setting works per layer, not per collider, so it holds for everything on those layers,
  // other soldiers included.
  for (const Ref<Collider>& c : PlayerThirdPersonColliders)
    if (c) physics.IgnoreLayerCollision(c->entity()->layer(), c->entity()->layer());
  if (!ThirdPersonNetView) ThirdPersonNetView = GetComponent<NetView>();
  if (!ThirdPersonNetView)
    runtime().log().Error("PlayerThirdPersonController on \"" + entity()->Path() + "\": no ThirdPersonNetView");
}

// Follows whoever owns the view now, whereas PlayerStats::IsOwnersPeer goes by the spawner; the
// two can differ once a view changes hands.
bool PlayerThirdPersonController::IsOwnersPeer() const { return ThirdPersonNetView && ThirdPersonNetView->IsMine(); }

// The owner sees through the first-person camera, so his own body is hidden and its colliders are
// switched off. Other peers keep the state the content gives.
void PlayerThirdPersonController::FirstFrame() {
  if (!IsOwnersPeer()) return;
  ShowPlayerModel(false);
  SetPlayerModelColliders(false);
}

void PlayerThirdPersonController::ShowPlayerModel(bool Toggle) {
  for (const Ref<Renderer>& r : ThirdPersonRenderers)
    if (r) r->SetEnabled(Toggle);
  // Reaches only the weapon held at this moment; a model made later is hidden by
  // SetThirdPersonWeapon itself.
  if (ThirdPersonWorldWeapon) ThirdPersonWorldWeapon->SetActive(Toggle);
}

// Colliders and rigidbodies switch together: on means solid parts moved by physics, off means no
// contacts and kinematic bodies that follow the animation. The trigger flag is cleared in both
// cases.
void PlayerThirdPersonController::SetPlayerModelColliders(bool Toggle) {
  for (const Ref<Collider>& c : PlayerThirdPersonColliders) {
    if (!c) continue;
    c->isTrigger = false;
    c->SetEnabled(Toggle);
  }
  for (const Ref<Rigidbody>& b : PlayerThirdPersonRigidbodies)
    if (b) b->isKinematic = !Toggle;
}

void PlayerThirdPersonController::LateFrame() { HandleThirdPersonAiming(); }

// The chest is turned on all peers, but "Aim" has two sources: the camera on the owner's peer, and
// the received value elsewhere.
void PlayerThirdPersonController::HandleThirdPersonAiming() {
  Animator* anim = PlayerThirdPersonAnimator.get();
  if (!anim) return;
  // Sprinting leaves the chest to its animation, and OnThirdPersonDeath clears UseTarget so that a
  // dead body stops turning.
  if (!anim->GetBool("Sprinting") && UseTarget && Target && Chest) {
    Chest->LookAt(Target->position());
    // Multiplied on the right, so Offset turns about the chest's own axes after LookAt; applied
    // before it, the offset would be overwritten.
    Chest->SetRotation(Chest->rotation() * Quaternion::Euler(Offset));
  }
  if (IsOwnersPeer()) {
    // This is the quaternion's x component, not an angle in degrees. A pure pitch of 30 degrees
    // gives sin(15), about 0.259, so Aim becomes about -0.388.
    if (PlayerCamera) anim->SetFloat("Aim", PlayerCamera->localRotation().x * -1.5f);
  } else {
    // Closes a twentieth of the gap per call, which smooths the steps between messages: towards
    // 0.4 from 0 it goes to 0.02, then 0.039.
    anim->SetFloat("Aim", Mathf::Lerp(anim->GetFloat("Aim"), SyncedAimangle, 0.05f));
  }
}

// Asks for a send the first time, when a keyframe is due, or when the aim has moved. The last test
// is a negated "within range", so a NaN counts as a change too.
bool PlayerThirdPersonController::HasStateToSend() {
  if (!PlayerThirdPersonAnimator) return false;
  const float aim = PlayerThirdPersonAnimator->GetFloat("Aim");
  return !m_haveSentAim || runtime().time() - m_lastAimKeyframe >= kAimKeyframeInterval ||
         !(std::fabs(aim - m_aimSent) <= kAimEpsilon);
}

void PlayerThirdPersonController::SerializeState(NetStream& stream) {
  if (stream.IsWriting()) {
    const float aim = PlayerThirdPersonAnimator ? PlayerThirdPersonAnimator->GetFloat("Aim") : 0;
    // The keyframe clock restarts only when a keyframe was due, so changes in between do not put
    // it off: after one at time 10 and a change at 10.4, the next is still due at 11. It has to be
    // read before m_haveSentAim is set below.
    if (!m_haveSentAim || runtime().time() - m_lastAimKeyframe >= kAimKeyframeInterval)
      m_lastAimKeyframe = runtime().time();
    m_haveSentAim = true;
    m_aimSent = aim;
    stream.SendNext(Value(aim));
    return;
  }
  const Value v = stream.ReceiveNext();
  // A value of another type or a non-finite one leaves the last good aim in place. A NaN let
  // through would stick, because each later Lerp starts from the animator's current value. The
  // warning is given once per component, to spare the log.
  const float* aim = v.tryGet<float>();
  if (aim && std::isfinite(*aim)) {
    SyncedAimangle = *aim;
  } else if (!m_warnedAim) {
    m_warnedAim = true;
    runtime().log().Warning("PlayerThirdPersonController on \"" + entity()->Path() +
                            "\": a missing or non-finite \"Aim\" was dropped");
  }
}

void PlayerThirdPersonController::IkPass(int) {
  if (!WeaponIK || !ThirdPersonWorldWeapon || !PlayerThirdPersonAnimator) return;
  // One left-hand goal for the whole body: the first layer's pass of the frame sets it, the
  // body's other layers would only set the same again.
  const int64_t frame = runtime().frameCount();
  if (frame == m_ikFrame) return;
  // The component is looked up again only when the held model has changed, since this runs on each
  // animated frame.
  if (!m_ikWeapon || m_ikWeapon->entity() != ThirdPersonWorldWeapon.get())
    m_ikWeapon = ThirdPersonWorldWeapon->GetComponent<ThirdPersonWeapon>();
  ThirdPersonWeapon* weapon = m_ikWeapon.get();
  if (!weapon || !weapon->LeftHandTransform) return;
  // Marked only once there is a goal to set, so after an early return a later layer's pass in the
  // same frame may still try.
  m_ikFrame = frame;
  Animator& a = *PlayerThirdPersonAnimator;
  // Full weights put the hand on the weapon's grip point entirely, with nothing left of the
  // animated position.
  a.SetIKPositionWeight(AvatarIKGoal::LeftHand, 1);
  a.SetIKRotationWeight(AvatarIKGoal::LeftHand, 1);
  a.SetIKPosition(AvatarIKGoal::LeftHand, weapon->LeftHandTransform->position());
  a.SetIKRotation(AvatarIKGoal::LeftHand, weapon->LeftHandTransform->rotation());
}

// Earlier buffered calls of this view are removed before the new one is buffered, so a late joiner
// does not replay each past weapon change.
void PlayerThirdPersonController::SendThirdPersonWeapon(int WeaponID, bool haveSkin, int skinID) {
  NetClient& net = NetClient::Of(runtime());
  if (ThirdPersonNetView && net.InRoom()) net.RemoveRpcs(ThirdPersonNetView.get());
  NetCalls::SetThirdPersonWeapon(ThirdPersonNetView.get(), MessageTarget::AllBuffered, WeaponID, haveSkin, skinID);
}

void PlayerThirdPersonController::SetThirdPersonWeapon(int WeaponID, bool haveSkin, int skinID) {
  GameManager* gm = runtime().Singleton<GameManager>();
  if (!gm) {
    runtime().log().Error("PlayerThirdPersonController.SetThirdPersonWeapon: there is no GameManager");
    return;
  }
  // An id from the wire: checked before anything changes, so a bad one is only a log line.
  if (WeaponID < 0 || static_cast<std::size_t>(WeaponID) >= gm->AllGameWeapons.size() ||
      !gm->AllGameWeapons[WeaponID].ThirdPersonTemplate) {
    runtime().log().Warning("PlayerThirdPersonController.SetThirdPersonWeapon on \"" + entity()->Path() +
                            "\": weapon " + std::to_string(WeaponID) + " has no third-person model (" +
                            std::to_string(gm->AllGameWeapons.size()) + " weapons); ignored");
    return;
  }
  // A false PlayDrawAnimation suppresses the draw for one weapon only: this call turns it back on,
  // so the next change is animated.
  if (PlayDrawAnimation) {
    if (PlayerThirdPersonAnimator) PlayerThirdPersonAnimator->SetTrigger("DrawWeapon");
  } else {
    PlayDrawAnimation = true;
  }
  if (ThirdPersonWorldWeapon) runtime().Destroy(ThirdPersonWorldWeapon.get());
  // Emptied at once, so that nothing can use the old model should no new one be made.
  ThirdPersonWorldWeapon = nullptr;
  Entity* model = runtime().Instantiate(gm->AllGameWeapons[WeaponID].ThirdPersonTemplate.entity.get(),
                                        ThirdPersonWeaponHolder.get());
  ThirdPersonWorldWeapon = model;
  // Has to be stored before TryApplySkin starts, which copies it to tell whose skin it is
  // painting.
  m_weaponId = WeaponID;
  if (model) {
    if (auto* w = model->GetComponent<ThirdPersonWeapon>(); w && PlayerThirdPersonAnimator)
      PlayerThirdPersonAnimator->SetInteger("WeaponType", w->WeaponHoldType);
    // The owner has the first-person weapon in view, and this new model came after FirstFrame had
    // hidden the body.
    if (IsOwnersPeer()) model->SetActive(false);
  }
  if (haveSkin) StartRoutine(TryApplySkin(skinID));
}

// The shoot animation needs only a held model; flash and sound also need its ThirdPersonWeapon
// component. A weapon may have single-shot sounds, a loop, or both, and each kind is handled on
// its own.
void PlayerThirdPersonController::ThirdPersonFireWeapon() {
  if (!ThirdPersonWorldWeapon) return;
  auto* w = ThirdPersonWorldWeapon->GetComponent<ThirdPersonWeapon>();
  if (PlayerThirdPersonAnimator) PlayerThirdPersonAnimator->SetTrigger("Shoot");
  if (!w) return;
  if (!w->WeaponFireSound.empty()) {
    if (w->MuzzleFlash) w->MuzzleFlash->Play();
    if (w->ThirdPersonAudioSource && w->WeaponFireSound[0]) w->ThirdPersonAudioSource->PlayOneShot(w->WeaponFireSound[0]);
  }
  if (w->WeaponFireLoopSound) {
    if (w->MuzzleFlash) w->MuzzleFlash->Play();
    if (AudioSource* a = w->ThirdPersonAudioSource.get()) {
      a->loop = true;
      a->clip = w->WeaponFireLoopSound;
      // Started only when silent, so repeated shots keep one continuous loop instead of restarting
      // it.
      if (!a->isPlaying()) a->Play();
    }
  }
}

// "Reloading" is a lasting flag, not a trigger: the animator stays in it until FinishReload clears
// it.
void PlayerThirdPersonController::ThirdPersonReload() {
  if (PlayerThirdPersonAnimator) PlayerThirdPersonAnimator->SetBool("Reloading", true);
}

void PlayerThirdPersonController::FinishReload() {
  if (PlayerThirdPersonAnimator) PlayerThirdPersonAnimator->SetBool("Reloading", false);
}

// Called by PlayerStats on the owner's peer while InVehicle still tells the truth; a seated
// soldier gets no body death.
void PlayerThirdPersonController::ThirdPersonPlayerKilled() {
  GameManager* gm = runtime().Singleton<GameManager>();
  if (!gm || gm->InVehicle) return;
  // The camera moves onto a body part so that the view follows the fallen body. The size must
  // exceed the index: part 7 needs at least eight colliders.
  if (PlayerCamera && PlayerThirdPersonColliders.size() > kDeathCameraPart && PlayerThirdPersonColliders[kDeathCameraPart])
    PlayerCamera->SetParent(PlayerThirdPersonColliders[kDeathCameraPart]->transform());
  NetCalls::OnThirdPersonDeath(ThirdPersonNetView.get(), MessageTarget::All);
}

void PlayerThirdPersonController::OnThirdPersonDeath() {
  UseTarget = false;
  if (Animator* a = PlayerThirdPersonAnimator.get()) {
    // Silences the upper layers so that they cannot cover the death animation. An animator with
    // two layers has only layer 1 changed, and the base layer keeps its weight.
    for (int layer = 1; layer <= 3 && layer < a->layerCount(); ++layer) a->SetLayerWeight(layer, 0);
    a->SetTrigger("Death");
  }
  // Collider and body are switched as a pair, because a freed body without a collider would drop
  // through the ground.
  if (ThirdPersonModelCollider) ThirdPersonModelCollider->SetEnabled(true);
  if (ThirdPersonModelRigidbody) ThirdPersonModelRigidbody->isKinematic = false;
}

// Searches depth first, a match coming before those beneath it. The parent itself is not tested,
// inactive entities are left out, and a null parent gives an empty list.
std::vector<Entity*> PlayerThirdPersonController::FindEntitiesWithTagUnderParent(Transform* parent,
                                                                                  std::string_view tag) {
  std::vector<Entity*> out;
  if (!parent) return out;
  for (Transform* child : parent->children()) {
    Entity* e = child->entity();
    if (e->CompareTag(tag) && e->activeInHierarchy()) out.push_back(e);
    if (child->childCount() > 0) {
      std::vector<Entity*> below = FindEntitiesWithTagUnderParent(child, tag);
      out.insert(out.end(), below.begin(), below.end());
    }
  }
  return out;
}

}  // namespace sk

namespace sk {

// Waits a frame so that the weapons made this frame exist, then paints the model of that call —
// the first-person weapon in hand on the owner's peer, the third-person model elsewhere — and
// only with a skin made for that weapon.
Routine PlayerThirdPersonController::TryApplySkin(int ID) {
  // Model and weapon id are copied before the wait, because another weapon call may replace both
  // members during that frame.
  const Ref<Entity> model = ThirdPersonWorldWeapon;
  const int weapon = m_weaponId;
  co_await WaitFrame{};
  Inventory* inventory = runtime().Singleton<Inventory>();
  if (!inventory) {
    runtime().log().Error("PlayerThirdPersonController.TryApplySkin: there is no Inventory (the skin catalogue)");
    co_return;
  }
  // The index is checked before the entry is read, and the entry must name the very weapon this
  // call was made for.
  if (ID < 0 || static_cast<std::size_t>(ID) >= inventory->skins.size() || inventory->skins[ID].weapoID != weapon) {
    runtime().log().Warning("PlayerThirdPersonController.TryApplySkin on \"" + entity()->Path() + "\": skin " +
                            std::to_string(ID) + " is not a skin of weapon " + std::to_string(weapon) + "; ignored");
    co_return;
  }
  if (m_weaponId != weapon) co_return;  // another weapon came meanwhile; its own call paints it
  // With the model gone by now the holder is null, the search finds nothing and nothing is
  // painted.
  Transform* holder = IsOwnersPeer() ? FirstPersonWeaponHolder.get() : (model ? model->transform() : nullptr);
  const Texture* texture = inventory->skins[ID].skinTexture;
  for (Entity* e : FindEntitiesWithTagUnderParent(holder, "SkinMesh"))
    if (auto* r = e->GetComponent<Renderer>()) r->material.mainTexture = texture;
}

}  // namespace sk
