// Stryker_Weapons: the main gun's rate, its networked shell and the visuals call; the shells the
// message catalogue lets every peer make.
#include "vehicles/Stryker_Weapons.h"

#include "match/GameManager.h"
#include "match/NetMessageCatalogue.h"
#include "platform/audio/AudioSource.h"
#include "platform/audio/ParticleEffect.h"
#include "platform/engine/Runtime.h"
#include "platform/net/client/NetView.h"
#include "player/PlayerInputManager.h"

namespace sk {

namespace {

// The shells of the vehicle templates the match manager lists.
std::vector<std::string> ShellNames(Runtime& runtime) {
  std::vector<std::string> out;
  GameManager* gm = runtime.Singleton<GameManager>();
  // With no match manager the list comes back empty, which is not treated as an error here.
  if (!gm) return out;
  for (const TemplateRef& t : gm->VehicleTemplates) {
    // A template slot with no entity behind it has no weapons to look through, so it is passed
    // over.
    if (!t.entity) continue;
    for (Stryker_Weapons* w : t.entity->GetComponentsInChildren<Stryker_Weapons>(true))
      if (!w->Main_Projectile.name.empty()) out.push_back(w->Main_Projectile.name);
  }
  return out;
}

// Hands over the function, not a list: the names are gathered when the catalogue calls it. The
// comma expression exists only to give the constant a value, so that the call runs while this
// file's statics are set up.
[[maybe_unused]] const bool kShellNamesListed =
    (NetMessageCatalogue::SetTemplateNames(NetTemplate::VehicleProjectile, &ShellNames), true);

}  // namespace

// Stryker_NetView is not registered, because Activated looks it up on the same entity.
SKIRMISH_REGISTER(Stryker_Weapons, Behaviour) {
  t.field("Main_Projectile", &Stryker_Weapons::Main_Projectile);
  t.field("Stryker_Main_Barrel", &Stryker_Weapons::Stryker_Main_Barrel);
  t.field("Stryker_Muzzleflash_Main", &Stryker_Weapons::Stryker_Muzzleflash_Main);
  t.field("Stryker_Main_Gun_Audiosource", &Stryker_Weapons::Stryker_Main_Gun_Audiosource);
  t.field("Stryker_Main_Gun_Sounds", &Stryker_Weapons::Stryker_Main_Gun_Sounds);
  t.method("Stryker_Main_Gun_Visuals", &Stryker_Weapons::Stryker_Main_Gun_Visuals);
}

// The view is fetched again at each activation, while the input manager is kept once found.
void Stryker_Weapons::Activated() {
  Stryker_NetView = GetComponent<NetView>();
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  if (m_input) m_input->IsAuto = true;  // fire counts for as long as it is held
}

void Stryker_Weapons::Frame() { HandlePlayerInput(); }

void Stryker_Weapons::HandlePlayerInput() {
  if (!m_input) m_input = runtime().Singleton<PlayerInputManager>();
  // Switching itself off means a missing manager is logged once, not on every frame.
  if (!m_input) {
    runtime().log().Error("Stryker_Weapons on \"" + entity()->Path() + "\": there is no PlayerInputManager");
    SetEnabled(false);
    return;
  }
  if (m_input->Attack) Stryker_Main_Gun();
}

void Stryker_Weapons::Stryker_Main_Gun() {
  const float now = runtime().time();
  if (ShootTimer_Main > now) return;
  // Set before the barrel check, so a missing barrel logs at the firing rate and not on every
  // frame.
  ShootTimer_Main = now + FireRate_Main;
  if (!Stryker_Main_Barrel) {
    runtime().log().Error("Stryker_Weapons on \"" + entity()->Path() + "\": no Stryker_Main_Barrel to fire from");
    return;
  }
  // The shell is spawned once, by the firing peer; only the visuals call below goes to all peers.
  NetMessageCatalogue::Spawn(runtime(), NetTemplate::VehicleProjectile, Main_Projectile.name,
                             Stryker_Main_Barrel->position(), Stryker_Main_Barrel->rotation());
  NetCalls::Stryker_Main_Gun_Visuals(Stryker_NetView.get(), MessageTarget::All);
}

// Flash and sound are independent, so a vehicle that lacks one still shows or plays the other.
// Only the first sound of the list is used.
void Stryker_Weapons::Stryker_Main_Gun_Visuals() {
  if (Stryker_Muzzleflash_Main) Stryker_Muzzleflash_Main->Play();
  if (Stryker_Main_Gun_Audiosource && !Stryker_Main_Gun_Sounds.empty() && Stryker_Main_Gun_Sounds[0])
    Stryker_Main_Gun_Audiosource->PlayOneShot(Stryker_Main_Gun_Sounds[0]);
}

}  // namespace sk
