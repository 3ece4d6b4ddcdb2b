// NetMessageCatalogue: every remote call of the game in one table — name, parameter types in
// order, the target groups it may be sent to, the component that runs it and who may send it —
// and every networked template with who spawns it. Senders go through the table (the typed
// functions of NetCalls below); the call filter installed on each Runtime's client refuses
// what the table does not list or allow, so a peer runs nothing a forged call asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "match/Team.h"
#include "platform/core/Value.h"
#include "platform/net/client/NetClient.h"
#include "platform/net/client/NetView.h"

namespace sk {

// Who may send a call; checked on every peer before the call runs.
enum class CallSender : uint8_t {
  Anyone,            // any player of the room
  ViewOwner,         // the player whose entity it is: the view's owner, or the player who spawned it
                     // while the view is handed to the room (a soldier seated in a vehicle)
  MasterClient,      // the master client only
  ArgumentIsSender,  // the NetPlayer argument `senderArgument` must be the real sender
  // As ArgumentIsSender, or the named player is no longer in the room (the master frees the seat
  // of a player who has left)
  ArgumentIsSenderOrAbsent,
  Nobody,            // the game never sends it: a handler without a sender runs for no one
};
const char* CallSenderName(CallSender s);

struct CallParam {
  ValueType type;
  const char* name;
};

struct CallEntry {
  std::string name;
  std::vector<CallParam> params;
  uint32_t targets = 0;  // one bit per MessageTarget
  std::string host;      // the component type whose method runs
  CallSender sender = CallSender::Anyone;
  int senderArgument = -1;

  bool AllowsTarget(MessageTarget t) const { return (targets >> static_cast<uint32_t>(t)) & 1u; }
  // "string Reason" style, for log lines.
  std::string Signature() const;
};

enum class SpawnKind : uint8_t { Player, Room };

// A networked template by the designer field its name comes from.
enum class NetTemplate : uint8_t { Soldier, WeaponProjectile, VehicleProjectile, DestroyableProp, Vehicle };

struct TemplateEntry {
  NetTemplate which;
  std::string source;     // the field naming the template
  SpawnKind kind;
  std::string spawnedBy;
  std::string removedBy;
  // The template names that field holds in this peer's designer data; unset while the component
  // that owns the field is not part of the game (its templates are then refused everywhere).
  std::vector<std::string> (*names)(Runtime& runtime) = nullptr;
};

class NetMessageCatalogue {
 public:
  static const std::vector<CallEntry>& Calls();
  static const CallEntry* Find(std::string_view name);
  static const std::vector<TemplateEntry>& Templates();
  static const TemplateEntry& Template(NetTemplate which);
  // Gives a kind of networked template the names its designer field holds, for fields that live
  // outside the match core (a weapon's projectile, the props manager's props): the subsystem
  // that owns the field sets it once, when its library loads. Until then none are allowed.
  static void SetTemplateNames(NetTemplate which, std::vector<std::string> (*names)(Runtime& runtime));

  // Sends through `view` once name, argument types and target agree with the table; otherwise
  // sends nothing and logs an error saying what differs. False when nothing was sent.
  static bool Send(NetView* view, std::string_view name, MessageTarget target, std::vector<Value> args);

  // The dispatch rule: the call is listed, its arguments have the listed types, the entity
  // carries the host component and the sender rule holds. `why` says what failed.
  static bool Allows(const IncomingCall& call, std::string& why);
  // Makes Allows the call filter and AllowsInstantiation the instantiation filter of this
  // Runtime's client; each refusal is a warning in the log.
  static void Install(Runtime& runtime);

  // Registered component types whose handler of a listed call is missing or has other
  // parameter types than the table (checked by the tests and logged by Install).
  static std::vector<std::string> HandlerMismatches();

  // The dispatch rule for another peer's instantiation: the template is one the table lists, made
  // with the kind the table gives it (a player's own, or the room's).
  static bool AllowsInstantiation(Runtime& runtime, const IncomingInstantiation& made, std::string& why);

  // Networked instantiation of a listed template with the kind the table gives it (room
  // objects only by the master client). Unknown template names log an error and spawn nothing.
  static Entity* Spawn(Runtime& runtime, NetTemplate which, const std::string& templateName,
                       const Vector3& position, const Quaternion& rotation);
};

// The typed senders: one per call, the only places that name them.
namespace NetCalls {
bool EndGame(NetView* view, MessageTarget target, const std::string& Reason);
bool LoadNextMap(NetView* view, MessageTarget target, const std::string& MapToLoad);
bool AddKillFeedEntry(NetView* view, MessageTarget target, const std::string& attacker, const std::string& source,
                      const std::string& victim);
bool AddChatMessage(NetView* view, MessageTarget target, const std::string& message, NetPlayer* sender);
bool SyncAmbientSoundNetwork(NetView* view, MessageTarget target, int index);
bool SyncInteractableState(NetView* view, MessageTarget target, const std::string& interactable, bool state);
bool SyncPlayerTeam(NetView* view, MessageTarget target, Team team);
bool ApplyPlayerDamage(NetView* view, MessageTarget target, int dmg, const std::string& source, NetPlayer* attacker,
                       float dmgmod, bool SelfInflicted);
bool OnPlayerKilled(NetView* view, MessageTarget target, const std::string& source, NetPlayer* attacker,
                    bool SelfInflicted);
bool PlayFootstepSoundNetwork(NetView* view, MessageTarget target, const std::string& Type);
bool PlayFXAtPosition(NetView* view, MessageTarget target, int EffectID, const Vector3& Position,
                      const Vector3& EffectDirection);
bool SetThirdPersonWeapon(NetView* view, MessageTarget target, int WeaponID, bool haveSkin, int skinID);
bool ThirdPersonFireWeapon(NetView* view, MessageTarget target);
bool ThirdPersonReload(NetView* view, MessageTarget target);
bool FinishReload(NetView* view, MessageTarget target);
bool OnThirdPersonDeath(NetView* view, MessageTarget target);
bool OnPlayerEnter(NetView* view, MessageTarget target, NetPlayer* player, int SeatIndex);
bool OnPlayerSeatChange(NetView* view, MessageTarget target, NetPlayer* player, int SeatIndex, int OldSeatIndex);
bool OnPlayerExit(NetView* view, MessageTarget target, NetPlayer* player, int SeatIndex);
// For a player who may have left the room already (his record is gone, his number is not).
bool OnPlayerExit(NetView* view, MessageTarget target, PlayerId player, int SeatIndex);
bool Stryker_Main_Gun_Visuals(NetView* view, MessageTarget target);
bool ApplyDamage(NetView* view, MessageTarget target, int damage);
}  // namespace NetCalls

}  // namespace sk
