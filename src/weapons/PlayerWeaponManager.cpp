// PlayerWeaponManager: give, equip, take, the next-weapon switch and the spawn hand-out.
#include "weapons/PlayerWeaponManager.h"

#include "economy/Inventory.h"
#include "match/GameManager.h"
#include "platform/anim/AnimationClipPlayer.h"
#include "platform/anim/Animator.h"
#include "platform/audio/AudioSource.h"
#include "platform/engine/Runtime.h"
#include "player/PlayerInputManager.h"
#include "player/PlayerStats.h"
#include "player/PlayerThirdPersonController.h"
#include "weapons/PlayerWeapon.h"

namespace sk {

// Weapons pass through here as inactive entities appended to PlayerInventory, whose order is the
// slot numbering used by equip, take and cycling. The first activation gives the knife and
// schedules the first equip; after that, Frame polls the input for a switch. EquipWeapon is the
// one place that brings a weapon out: it switches the others off, caches the clips
// SwitchController later tests, and passes the weapon and skin to the third-person body. Give
// before equipping, and equip again after taking, since TakeWeapon leaves nothing in hand.
SKIRMISH_REGISTER(PlayerWeaponManager, Behaviour) {
  t.field("ThirdPersonController", &PlayerWeaponManager::ThirdPersonController);
  t.field("WeaponAudioSource", &PlayerWeaponManager::WeaponAudioSource);
  t.field("WeaponMovementAnimator", &PlayerWeaponManager::WeaponMovementAnimator);
  t.field("WeaponRecoilHolder", &PlayerWeaponManager::WeaponRecoilHolder);
  t.field("WeaponOffsetTransform", &PlayerWeaponManager::WeaponOffsetTransform);
  t.field("PlayerInventory", &PlayerWeaponManager::PlayerInventory);
  t.field("WeaponHolder", &PlayerWeaponManager::WeaponHolder);
  t.field("CurrentWeapon", &PlayerWeaponManager::CurrentWeapon);
  t.field("CurrentWeaponInt", &PlayerWeaponManager::CurrentWeaponInt);
  t.field("CurrentWeaponAnimationComponent", &PlayerWeaponManager::CurrentWeaponAnimationComponent);
  t.field("CurrentWeaponReload", &PlayerWeaponManager::CurrentWeaponReload);
  t.field("CurrentWeaponDraw", &PlayerWeaponManager::CurrentWeaponDraw);
  t.method("GiveWeapon", &PlayerWeaponManager::GiveWeapon);
  t.method("EquipWeapon", &PlayerWeaponManager::EquipWeapon);
  t.method("TakeWeapon", &PlayerWeaponManager::TakeWeapon);
  t.method("DisableAllWeapons", &PlayerWeaponManager::DisableAllWeapons);
  t.method("EquipFirstWeapon", &PlayerWeaponManager::EquipFirstWeapon);
  t.method("DeactivateCurrentWeapon", &PlayerWeaponManager::DeactivateCurrentWeapon);
}

void PlayerWeaponManager::Activated() {
  Runtime& rt = runtime();
  // The lookups run on the first activation and are not repeated on later ones, so a missing
  // singleton is logged once here.
  if (!m_resolved) {
    m_resolved = true;
    m_gm = rt.Singleton<GameManager>();
    m_input = rt.Singleton<PlayerInputManager>();
    if (!m_gm) rt.log().Error("PlayerWeaponManager: no GameManager in this game");
    if (!m_input) rt.log().Error("PlayerWeaponManager: no PlayerInputManager in this game");
  }
  // Once per soldier, at spawn; leaving a vehicle enables the manager again and gives nothing.
  // Given here rather than in the first frame, the knife is in slot 0 before the mode's weapons
  // whatever the frame length, and the delayed equip below is ordered by time with the mode's.
  if (m_knifeGiven) return;
  m_knifeGiven = true;
  GiveWeapon(kKnifeWeaponID);
  Invoke("EquipFirstWeapon", 0.2f);
}

void PlayerWeaponManager::EquipFirstWeapon() { EquipWeapon(1); }

void PlayerWeaponManager::Frame() { SwitchController(); }

// Null covers three cases: a slot out of range, a slot whose entity is gone, and an entity without
// a PlayerWeapon. Callers need to test just the one pointer.
PlayerWeapon* PlayerWeaponManager::WeaponAt(int slot) const {
  if (slot < 0 || slot >= static_cast<int>(PlayerInventory.size()) || !PlayerInventory[slot]) return nullptr;
  return PlayerInventory[slot]->GetComponent<PlayerWeapon>();
}

// Asks the animation player cached by the last completed equip. A null clip or a missing player
// counts as not playing, so a weapon with no draw clip does not block switching.
bool PlayerWeaponManager::ClipPlaying(const AnimationClip* clip) const {
  return clip && CurrentWeaponAnimationComponent && CurrentWeaponAnimationComponent->IsPlaying(clip->name);
}

// WeaponID is an index into AllGameWeapons, not a slot. The new weapon's slot is the inventory
// size before the call: with the knife in slot 0, the next one given lands in slot 1, the slot
// EquipFirstWeapon asks for. Giving the same ID twice fills two slots.
void PlayerWeaponManager::GiveWeapon(int WeaponID) {
  Runtime& rt = runtime();
  // Covers a call that comes before Activated, or after its lookup found nothing.
  if (!m_gm) m_gm = rt.Singleton<GameManager>();
  // The range tests must stay ahead of the indexing; a catalogue entry without a first-person
  // template is refused like an unknown ID.
  const bool present = m_gm && WeaponID >= 0 && WeaponID < static_cast<int>(m_gm->AllGameWeapons.size()) &&
                       m_gm->AllGameWeapons[WeaponID].FirstPersonTemplate;
  if (!present) {
    rt.log().Error("Cant find: unknown of type weaponfile with that name!");
    return;
  }
  for (int id : m_gm->NotAllowedWeapons) {
    if (id == WeaponID) {
      rt.log().Error("This weapon is disabled by the server!");
      return;
    }
  }
  Transform* holder = WeaponHolder ? WeaponHolder.get() : transform();
  Entity* weapon = rt.Instantiate(m_gm->AllGameWeapons[WeaponID].FirstPersonTemplate.entity.get(), holder);
  if (!weapon) return;
  // A given weapon waits switched off until EquipWeapon picks its slot, which keeps at most one
  // active.
  weapon->SetActive(false);
  PlayerInventory.emplace_back(weapon);
}

void PlayerWeaponManager::DisableAllWeapons() {
  for (const Ref<Entity>& w : PlayerInventory)
    if (w) w->SetActive(false);
}

void PlayerWeaponManager::DeactivateCurrentWeapon() {
  if (CurrentWeapon) CurrentWeapon->SetActive(false);
}

// A slot that holds no usable weapon is rejected before anything changes, so the weapon in hand
// stays out. Otherwise the old weapon goes away first, then the new one is activated and its data
// copied into the Current fields.
void PlayerWeaponManager::EquipWeapon(int WeaponSlot) {
  Runtime& rt = runtime();
  PlayerWeapon* weapon = WeaponAt(WeaponSlot);
  if (!weapon) {
    rt.log().Error("PlayerWeaponManager.EquipWeapon: no weapon in slot " + std::to_string(WeaponSlot) + " (" +
                   std::to_string(PlayerInventory.size()) + " slots)");
    return;
  }
  // The index and CurrentWeapon are set ahead of the alive check, so for a dead soldier they name
  // the chosen slot while every weapon stays inactive.
  CurrentWeaponInt = WeaponSlot;
  DisableAllWeapons();
  CurrentWeapon = PlayerInventory[WeaponSlot];
  // A delayed equip that lands after the death brings nothing out: a corpse holds no weapon.
  if (auto* stats = GetComponent<PlayerStats>(); stats && !stats->isAlive) return;
  CurrentWeapon->SetActive(true);
  // The offset transform is shared by all the weapons, so each equip has to overwrite the position
  // left by the previous one.
  if (WeaponOffsetTransform) WeaponOffsetTransform->SetLocalPosition(weapon->WeaponOffset);
  // These three feed ClipPlaying in SwitchController. They must change together with the weapon,
  // or the draw and reload tests would ask about the wrong one.
  CurrentWeaponAnimationComponent = weapon->WeaponAnimationComponent;
  CurrentWeaponReload = weapon->WeaponReloadAnimation;
  CurrentWeaponDraw = weapon->WeaponDrawAnimation;
  // A burst flag still set from the last time this weapon was out must not carry over into the new
  // draw.
  weapon->Bursting = false;
  if (WeaponAudioSource && weapon->WeaponDrawSound) WeaponAudioSource->PlayOneShot(weapon->WeaponDrawSound, 0.05f);

  // These defaults are what gets sent when there is no Inventory: the body still shows the weapon,
  // without a skin.
  bool haveSkin = false;
  int skinId = 0;
  if (Inventory* inventory = rt.Singleton<Inventory>()) {
    skinId = inventory->GetSkin(weapon->WeaponID, haveSkin).id;
  } else {
    rt.log().Error("PlayerWeaponManager: no Inventory to ask for the skin of weapon " + std::to_string(weapon->WeaponID));
  }
  // The body keeps one stored weapon call (the latest) for later arrivals.
  if (ThirdPersonController) {
    ThirdPersonController->SendThirdPersonWeapon(weapon->WeaponID, haveSkin, skinId);
  } else {
    rt.log().Error("PlayerWeaponManager: no ThirdPersonController to show weapon " + std::to_string(weapon->WeaponID));
  }
}

// Later slots move down by one: taking slot 1 of 0, 1, 2 turns the old slot 2 into slot 1, so slot
// numbers held elsewhere go stale. Every weapon is switched off, not just the one taken, and
// CurrentWeaponInt is left as it was.
void PlayerWeaponManager::TakeWeapon(int WeaponSlot) {
  if (WeaponSlot < 0 || WeaponSlot >= static_cast<int>(PlayerInventory.size())) {
    runtime().log().Error("PlayerWeaponManager.TakeWeapon: no slot " + std::to_string(WeaponSlot) + " (" +
                          std::to_string(PlayerInventory.size()) + " slots)");
    return;
  }
  DisableAllWeapons();
  // A slot whose entity is already gone is still erased; there is just nothing to destroy.
  if (Entity* e = PlayerInventory[WeaponSlot].get()) runtime().Destroy(e);
  PlayerInventory.erase(PlayerInventory.begin() + WeaponSlot);
}

// Steps one slot forward and wraps. With three slots, index 2 gives (3 % 3 + 3) % 3 = 0, the
// knife's slot; the added count keeps the result in range even for a negative index.
void PlayerWeaponManager::SwitchController() {
  if (!m_input || !m_input->NextWeapon) return;
  const int count = static_cast<int>(PlayerInventory.size());
  // No switch while the draw clip plays or the soldier aims. The count test also keeps an empty
  // inventory from reaching the modulo, which would divide by zero.
  if (ClipPlaying(CurrentWeaponDraw) || m_input->Aim || count <= 1) return;
  // A slot taken since the last equip may leave the index past the end: wrap by the count.
  CurrentWeaponInt = ((CurrentWeaponInt + 1) % count + count) % count;
  // The pending reload belongs to the outgoing weapon, so it is cancelled before EquipWeapon
  // replaces CurrentWeapon and the cached reload clip. Otherwise it could complete on a weapon
  // that has been put away.
  if (CurrentWeapon && ClipPlaying(CurrentWeaponReload)) {
    if (auto* old = CurrentWeapon->GetComponent<PlayerWeapon>()) old->CancelInvoke("WaitTillReload");
  }
  // If this slot turns out empty, the equip fails but the index has already advanced, so the next
  // request tries the slot after it.
  EquipWeapon(CurrentWeaponInt);
}

}  // namespace sk
