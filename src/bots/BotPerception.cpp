// BotPerception: the view cone and line-of-sight rays, the heard sounds, the HUD read-outs and
// the scoreboard.
#include "bots/BotPerception.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "match/KillsDeathsExtensions.h"
#include "platform/audio/AudioSystem.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "ui/InGameUI.h"

namespace sk {

namespace {

bool IsUnder(const Entity* e, const Entity* root) {
  for (; e; e = e->Parent())
    if (e == root) return true;
  return false;
}

int ReadNumber(const Ref<Text>& label) {
  if (!label) return -1;
  const std::string s = Text::StripTags(label->text);
  int v = -1;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && ptr == s.data() + s.size() ? v : -1;
}

// The colliders of the hit zones under `e` (active ones, in the order GetComponentsInChildren
// gives them): the tag is compared before any component is looked at, as most of a soldier's
// entities (its rig, its weapon models) are not hit zones.
template <class F>
void ForEachHitZoneCollider(const Entity* e, F&& f) {
  if (!e->activeInHierarchy()) return;
  if (e->CompareTag("PlayerHitbox"))
    for (const auto& c : e->components())
      if (auto* collider = ComponentAs<Collider>(c.get())) f(collider);
  for (std::size_t i = 0, n = e->ChildCount(); i < n; ++i) ForEachHitZoneCollider(e->ChildAt(i), f);
}

bool Contains(std::string_view text, std::string_view word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
  return it != text.end();
}

}  // namespace

Entity* BotPerception::OwnSoldier(Runtime& runtime) {
  NetClient& net = NetClient::Of(runtime);
  if (NetPlayer* me = net.LocalPlayer(); me && me->TagObject && me->TagObject->activeInHierarchy())
    return me->TagObject.get();
  for (Entity* e : runtime.FindAllWithTag("Player"))
    if (NetView* view = e->GetComponent<NetView>(); view && view->IsMine() && !e->destroyPending()) return e;
  return nullptr;
}

Transform* BotPerception::Eye(Entity* soldier) {
  if (!soldier) return nullptr;
  if (Transform* camera = soldier->transform()->Find("PlayerWeaponHolder/LeanPivot/PlayerCamera")) return camera;
  if (Transform* camera = soldier->transform()->Find("PlayerWeaponHolder/PlayerCamera")) return camera;
  return soldier->transform();
}

Team BotPerception::TeamOf(Entity* soldier) {
  NetView* view = soldier ? soldier->GetComponent<NetView>() : nullptr;
  NetPlayer* owner = view ? view->Owner() : nullptr;
  return owner ? owner->GetTeam() : Team::none;
}

bool BotPerception::LineOfSight(Runtime& runtime, Entity* self, const Vector3& eye, const Vector3& point,
                                Entity* target, const Entity* vehicle) {
  const Vector3 to = point - eye;
  const float distance = to.magnitude();
  if (distance < 1e-3f) return true;
  thread_local std::vector<RaycastHit> hits;
  const int n = runtime.Service<PhysicsWorld>().RaycastAll(eye, to / distance, hits, distance + 0.3f,
                                                           Layers::kDefaultRaycastLayers, QueryTriggerInteraction::Ignore);
  for (int i = 0; i < n; ++i) {
    Entity* hit = hits[i].collider ? hits[i].collider->entity() : nullptr;
    // One's own body, and the vehicle one sits in, do not block one's view.
    if (!hit || IsUnder(hit, self) || (vehicle && IsUnder(hit, vehicle))) continue;
    return IsUnder(hit, target);
  }
  return true;  // nothing in between, and the target's zones were not hit: the point is in the open
}

void BotPerception::See(Runtime& runtime, Entity* self, bool teamMode, std::vector<SeenSoldier>& out) const {
  out.clear();
  if (Transform* eye = Eye(self)) See(runtime, self, *eye, nullptr, teamMode, out);
}

void BotPerception::See(Runtime& runtime, Entity* self, const Transform& eye, const Entity* vehicle, bool teamMode,
                        std::vector<SeenSoldier>& out) const {
  out.clear();
  const Vector3 from = eye.position();
  const Vector3 look = eye.forward();
  const float cosHalf = std::cos(viewAngle * 0.5f * 3.14159265f / 180.0f);
  const Team own = teamMode ? TeamOf(self) : Team::none;
  for (Entity* other : runtime.FindAllWithTag("Player")) {
    if (other == self || other->destroyPending() || !other->activeInHierarchy()) continue;
    if (vehicle && IsUnder(other, vehicle)) continue;  // the crew
    if (teamMode && own != Team::none && TeamOf(other) == own) continue;
    const Vector3 feet = other->transform()->position();
    const Vector3 middle = feet + Vector3(0, 1.2f, 0);
    const Vector3 to = middle - from;
    const float distance = to.magnitude();
    if (distance > viewDistance || distance < 1e-3f) continue;
    if (Vector3::Dot(to / distance, look) < cosHalf) continue;
    // Aim at the first hit zone in sight (the body before the head), as a player aims at what he sees.
    // Each zone's place is worked out once (the sort would otherwise walk its hierarchy at every
    // comparison).
    struct Zone {
      Vector3 at;
      float off;  // height from the middle
    };
    thread_local std::vector<Zone> zones;
    zones.clear();
    ForEachHitZoneCollider(other, [&](Collider* c) {
      const Vector3 at = c->entity()->transform()->position();
      zones.push_back({at, std::fabs(at.y - middle.y)});
    });
    std::stable_sort(zones.begin(), zones.end(), [](const Zone& a, const Zone& b) { return a.off < b.off; });
    if (zones.empty()) zones.push_back({middle, 0});
    for (const Zone& zone : zones) {
      const Vector3 p = zone.at;
      if (!LineOfSight(runtime, self, from, p, other, vehicle)) continue;
      SeenSoldier s;
      s.soldier = other;
      s.name = other->name();
      s.aimPoint = p;
      s.feet = feet;
      s.distance = distance;
      out.push_back(std::move(s));
      break;
    }
  }
  std::sort(out.begin(), out.end(), [](const SeenSoldier& a, const SeenSoldier& b) { return a.distance < b.distance; });
}

void BotPerception::Hear(Runtime& runtime, Entity* self, const Vector3& ear, double since,
                         std::vector<HeardSound>& out) const {
  out.clear();
  AudioSystem* audio = runtime.FindService<AudioSystem>();
  if (!audio) return;
  const auto& played = audio->played();
  for (auto it = played.rbegin(); it != played.rend() && it->time >= since; ++it) {
    if (it->heardVolume <= 0 || it->volume <= 0) continue;
    if ((it->position - ear).magnitude() > hearingDistance) continue;
    if (self && it->source == self->name()) continue;
    // One's own steps and shots (their sources are the soldier and its weapons, by other names).
    if (self) {
      const Vector3 d = it->position - self->transform()->position();
      if (d.x * d.x + d.z * d.z < 2.5f * 2.5f) continue;
    }
    HeardSound h;
    h.position = it->position;
    h.time = it->time;
    h.shot = Contains(it->clip, "shot") || Contains(it->clip, "fire") || Contains(it->clip, "shoot");
    out.push_back(h);
  }
}

bool BotPerception::HitScreenShown(Runtime& runtime) {
  (void)runtime;
  InGameUI* ui = InGameUI::instance();
  Image* flash = ui ? ui->Hitscreen.get() : nullptr;
  return flash && flash->entity()->activeInHierarchy() && flash->color.a > 0.5f;
}

BotHud BotPerception::ReadHud(Runtime& runtime) {
  BotHud hud;
  InGameUI* ui = InGameUI::instance();
  if (!ui || !ui->PlayerHUDPanel || !ui->PlayerHUDPanel->activeInHierarchy()) return hud;
  (void)runtime;
  hud.alive = true;
  hud.health = ReadNumber(ui->PlayerHealthText);
  hud.magazine = ReadNumber(ui->WeaponCurrentMagazineAmmoText);
  hud.reserve = ReadNumber(ui->WeaponReserveClipsText);
  if (ui->WeaponNameText) hud.weapon = Text::StripTags(ui->WeaponNameText->text);
  return hud;
}

std::vector<ScoreboardRow> BotPerception::ReadScoreboard(Runtime& runtime) {
  std::vector<ScoreboardRow> rows;
  for (NetPlayer* p : NetClient::Of(runtime).PlayerList()) {
    ScoreboardRow r;
    r.name = p->NickName();
    r.kills = KillsDeathsExtensions::GetKills(p);
    r.deaths = KillsDeathsExtensions::GetDeaths(p);
    r.team = p->GetTeam();
    rows.push_back(std::move(r));
  }
  return rows;
}

}  // namespace sk
