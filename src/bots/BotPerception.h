// BotPerception: what a bot's player could know, and nothing more — the soldiers in its view
// (inside the camera's view cone and in line of sight, by ray casts that ignore trigger volumes
// and stop at the first wall), the shots and footsteps it hears nearby, its own health and
// ammunition as the HUD shows them, and the scoreboard (kills, deaths and sides of the room's
// players). It reads the screen, the sound it would hear and its own camera; it never reads
// another peer's state or writes any.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Object.h"
#include "platform/net/client/Team.h"

namespace sk {

class Entity;
class Runtime;
class Transform;

struct SeenSoldier {
  Ref<Entity> soldier;
  std::string name;    // the soldier's name: its owner's nick name
  Vector3 aimPoint;    // the visible hit zone nearest the middle of the body
  Vector3 feet;        // the soldier's root
  float distance = 0;  // from the eye
};

struct HeardSound {
  Vector3 position;
  double time = 0;
  bool shot = false;   // a weapon (else a footstep or a landing)
};

struct BotHud {
  bool alive = false;  // the HUD shows (it hides while dead)
  int health = -1;     // -1 when the read-out is empty or not a number
  int magazine = -1;
  int reserve = -1;
  std::string weapon;
};

struct ScoreboardRow {
  std::string name;
  int kills = 0, deaths = 0;
  Team team = Team::none;
};

class BotPerception {
 public:
  float viewAngle = 100;       // degrees, the whole width of the view cone
  float viewDistance = 120;    // metres
  float hearingDistance = 35;  // metres

  // The local player's soldier (the NetPlayer's tag object, or a "Player" soldier this peer owns).
  static Entity* OwnSoldier(Runtime& runtime);
  // The camera the soldier looks through (its weapon holder's camera), else the root.
  static Transform* Eye(Entity* soldier);

  // The enemies of `self` (in team modes those of another side) that the eye sees now.
  void See(Runtime& runtime, Entity* self, bool teamMode, std::vector<SeenSoldier>& out) const;
  // The same through another sight (a vehicle's gun or seat camera): `vehicle`'s hull neither
  // blocks the view nor do the soldiers aboard it count as enemies.
  void See(Runtime& runtime, Entity* self, const Transform& eye, const Entity* vehicle, bool teamMode,
           std::vector<SeenSoldier>& out) const;
  // Whether the eye has a clear line to `point` on `target` (true when nothing but the target,
  // `self` or `vehicle` is hit first).
  static bool LineOfSight(Runtime& runtime, Entity* self, const Vector3& eye, const Vector3& point, Entity* target,
                          const Entity* vehicle = nullptr);
  // Whether the screen flashes red now (a hit taken), the only sign of one inside a vehicle.
  static bool HitScreenShown(Runtime& runtime);
  // The shots and footsteps of others started since `since` within hearing distance of `ear`.
  void Hear(Runtime& runtime, Entity* self, const Vector3& ear, double since, std::vector<HeardSound>& out) const;
  static BotHud ReadHud(Runtime& runtime);
  static std::vector<ScoreboardRow> ReadScoreboard(Runtime& runtime);
  // The side of the soldier's owner as the scoreboard tells it.
  static Team TeamOf(Entity* soldier);
};

}  // namespace sk
