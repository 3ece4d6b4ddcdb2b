// NetMessageCatalogue: the table of remote calls and networked templates, the checks that read
// it on sending and on dispatch, and the typed senders.
#include "match/NetMessageCatalogue.h"

#include "match/GameManager.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/engine/Runtime.h"

namespace sk {

namespace {

// Keeps the rules for network traffic in two static tables, one of calls and one of templates, and
// applies them when sending and when receiving. An outgoing call goes from a NetCalls function
// through Call to Send, which checks target and argument types before the view gets it. An
// incoming call meets Allows, which checks the types again, then the sender and the receiving
// component. Spawn and AllowsInstantiation do the same for templates, with names read through
// functions stored in the table. Install connects the receiving checks to a Runtime's client, so
// it has to run before they take effect there.
constexpr uint32_t Bit(MessageTarget t) { return 1u << static_cast<uint32_t>(t); }
constexpr uint32_t kAll = Bit(MessageTarget::All);
constexpr uint32_t kOthers = Bit(MessageTarget::Others);
constexpr uint32_t kAllBuffered = Bit(MessageTarget::AllBuffered);
constexpr uint32_t kAllBufferedViaServer = Bit(MessageTarget::AllBufferedViaServer);

constexpr ValueType kInt = ValueType::Int;
constexpr ValueType kFloat = ValueType::Float;
constexpr ValueType kBool = ValueType::Bool;
constexpr ValueType kString = ValueType::String;
// A team is listed as a byte. TypesMatch converts nothing, so an Int in its place is refused.
constexpr ValueType kTeam = ValueType::Byte;
constexpr ValueType kPlayer = ValueType::Player;
constexpr ValueType kVector = ValueType::Vector3;

// A row holds name, parameters, target bits, host, sender rule and, for the two argument rules,
// the position of the player argument. That position must point at a kPlayer parameter, because
// Allows reads it as a PlayerId; rows with other rules leave it at -1. Install passes the rows on
// in this order and calls travel by index, so moving a row changes what peers must agree on.
std::vector<CallEntry> BuildCalls() {
  using S = CallSender;
  // ApplyPlayerDamage ends in 2: counting from 0, that is `attacker`, who must be the sender.
  // Target bits are independent, so kAll does not include kOthers; ThirdPersonFireWeapon names
  // both to permit either.
  return {
      // The match as a whole, through GameManagerNetView.
      {"EndGame", {{kString, "Reason"}}, kAllBuffered, "GameManager", S::Anyone},
      {"LoadNextMap", {{kString, "MapToLoad"}}, kAll, "GameManager", S::MasterClient},
      {"AddKillFeedEntry", {{kString, "attacker"}, {kString, "source"}, {kString, "victim"}}, kAll, "GameManager",
       S::Anyone},
      {"AddChatMessage", {{kString, "message"}, {kPlayer, "sender"}}, kAll, "GameManager", S::ArgumentIsSender, 1},
      {"SyncAmbientSoundNetwork", {{kInt, "index"}}, kAllBuffered, "GameManager", S::Anyone},
      {"SyncInteractableState", {{kString, "interactable"}, {kBool, "state"}}, kAllBuffered, "GameManager",
       S::Anyone},
      // A soldier, through its own NetView.
      {"SyncPlayerTeam", {{kTeam, "SyncPlayerTeam"}}, kAllBuffered, "PlayerStats", S::ViewOwner},
      {"ApplyPlayerDamage",
       {{kInt, "dmg"}, {kString, "source"}, {kPlayer, "attacker"}, {kFloat, "dmgmod"}, {kBool, "SelfInflicted"}},
       kAll, "PlayerStats", S::ArgumentIsSender, 2},
      {"OnPlayerKilled", {{kString, "source"}, {kPlayer, "attacker"}, {kBool, "SelfInflicted"}}, kAll, "PlayerStats",
       S::ViewOwner},
      {"PlayFootstepSoundNetwork", {{kString, "Type"}}, kOthers, "PlayerStats", S::ViewOwner},
      {"PlayFXAtPosition", {{kInt, "EffectID"}, {kVector, "Position"}, {kVector, "EffectDirection"}}, kAll,
       "PlayerStats", S::ViewOwner},
      {"SetThirdPersonWeapon", {{kInt, "WeaponID"}, {kBool, "haveSkin"}, {kInt, "skinID"}}, kAllBuffered,
       "PlayerThirdPersonController", S::ViewOwner},
      {"ThirdPersonFireWeapon", {}, kAll | kOthers, "PlayerThirdPersonController", S::ViewOwner},
      {"ThirdPersonReload", {}, kAll, "PlayerThirdPersonController", S::ViewOwner},
      {"FinishReload", {}, kOthers, "PlayerThirdPersonController", S::ViewOwner},
      // Has a handler and no sender: no target is allowed and no peer's call of it runs.
      {"ThirdPersonEnableWeaponIK", {{kBool, "Toggle"}}, 0, "PlayerThirdPersonController", S::Nobody},
      {"OnThirdPersonDeath", {}, kAll, "PlayerThirdPersonController", S::ViewOwner},
      // A vehicle, through the vehicle's NetView (room-owned). The seat calls run on every peer,
      // the sender's too, in the order the server relays them: of two claims of one seat the
      // second finds it taken everywhere.
      {"OnPlayerEnter", {{kPlayer, "player"}, {kInt, "SeatIndex"}}, kAllBufferedViaServer, "VehicleStats",
       S::ArgumentIsSender, 0},
      {"OnPlayerSeatChange", {{kPlayer, "player"}, {kInt, "SeatIndex"}, {kInt, "OldSeatIndex"}},
       kAllBufferedViaServer, "VehicleStats", S::ArgumentIsSender, 0},
      // The master frees the seat of a player who has left the room.
      {"OnPlayerExit", {{kPlayer, "player"}, {kInt, "SeatIndex"}}, kAllBufferedViaServer, "VehicleStats",
       S::ArgumentIsSenderOrAbsent, 0},
      {"Stryker_Main_Gun_Visuals", {}, kAll, "Stryker_Weapons", S::Anyone},
      // A destroyable prop.
      {"ApplyDamage", {{kInt, "damage"}}, kAll, "DestroyableObject", S::Anyone},
  };
}

// The three soldier templates (a "none" spawn uses the blue one; the third is registered all the same).
std::vector<std::string> SoldierNames(Runtime&) {
  // Stays empty without a GameManager, and then no soldier name is accepted. Blank fields are left
  // out so that an empty template name can never match.
  std::vector<std::string> out;
  if (GameManager* gm = GameManager::instance())
    for (const TemplateRef* t : {&gm->RedTeamPlayer, &gm->BlueTeamPlayer, &gm->NoneTeamPlayer})
      if (!t->name.empty()) out.push_back(t->name);
  return out;
}

// Blank entries are skipped, so a position in the result may differ from the index in
// VehicleTemplates. Use the list for comparing names, not for looking up a vehicle type.
std::vector<std::string> VehicleNames(Runtime&) {
  std::vector<std::string> out;
  if (GameManager* gm = GameManager::instance())
    for (const TemplateRef& t : gm->VehicleTemplates)
      if (!t.name.empty()) out.push_back(t.name);
  return out;
}

// Rows that end without a names function match nothing until SetTemplateNames supplies one.
// `source` also appears in the log lines of refused spawns, so keep it readable.
std::vector<TemplateEntry> BuildTemplates() {
  return {
      {NetTemplate::Soldier, "GameManager.RedTeamPlayer / BlueTeamPlayer", SpawnKind::Player,
       "GameManager.SpawnPlayer", "its owner at respawn; all of a player's entities when the player leaves",
       SoldierNames},
      {NetTemplate::WeaponProjectile, "PlayerWeapon's projectile", SpawnKind::Player, "PlayerWeapon launcher shot",
       "the projectile's owner"},
      {NetTemplate::VehicleProjectile, "Stryker_Weapons' projectile", SpawnKind::Player,
       "Stryker_Weapons main gun shot", "the projectile's owner"},
      {NetTemplate::DestroyableProp, "DestroyAbleObjectManager.AvailableProps[index]", SpawnKind::Room,
       "DestroyAbleObjectManager (master client, Test start)", "DestroyableObject"},
      {NetTemplate::Vehicle, "GameManager.VehicleTemplates[type]", SpawnKind::Room,
       "VehicleManager (master client, Test start)", "not removed during a match", VehicleNames},
  };
}

// Gives the types in argument order for error messages; an empty list gives "()".
std::string ArgTypes(const std::vector<Value>& args) {
  std::string s;
  for (const Value& v : args) s += (s.empty() ? "" : ", ") + std::string(ValueTypeName(v.type()));
  return "(" + s + ")";
}

// Compares the counts first so that one index fits both lists. Types must be identical: an Int
// does not pass for a Float. Allows depends on this check before it reads a player argument by
// position.
bool TypesMatch(const CallEntry& entry, const std::vector<Value>& args) {
  if (args.size() != entry.params.size()) return false;
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i].type() != entry.params[i].type) return false;
  return true;
}

// Calls the names function on every check, so the answer follows the designer data as it is now
// rather than a stored copy.
bool Lists(Runtime& runtime, const TemplateEntry& entry, const std::string& name) {
  if (!entry.names) return false;
  for (const std::string& n : entry.names(runtime))
    if (n == name) return true;
  return false;
}

// Finds the component type by its registered name. An unregistered type, a null entity and an
// entity without the component all count as no host, so the call is refused.
bool HasHost(const Entity* entity, const CallEntry& entry) {
  const TypeInfo* host = TypeRegistry::Get().Find(entry.host);
  return host && entity && entity->GetComponent(*host);
}

}  // namespace

// The phrases complete "sender #N is not ..." in Allows, so a new one has to fit that sentence.
const char* CallSenderName(CallSender s) {
  switch (s) {
    case CallSender::Anyone: return "anyone in the room";
    case CallSender::ViewOwner: return "the owner of the entity";
    case CallSender::MasterClient: return "the master client";
    case CallSender::ArgumentIsSender: return "the player named in the call";
    case CallSender::ArgumentIsSenderOrAbsent:
      return "the player named in the call, or anyone for a player who has left the room";
    case CallSender::Nobody: return "nobody";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets
  // compilers warn about an enumerator without a case.
  return "?";
}

// The separator is left out only while `s` is empty, before the first parameter. A call without
// parameters reads "FinishReload()".
std::string CallEntry::Signature() const {
  std::string s;
  for (const CallParam& p : params)
    s += (s.empty() ? "" : ", ") + std::string(ValueTypeName(p.type)) + " " + p.name;
  return name + "(" + s + ")";
}

// Built once on first use and not changed afterwards, so the pointers that Find returns stay valid
// as long as the table does.
const std::vector<CallEntry>& NetMessageCatalogue::Calls() {
  static const std::vector<CallEntry> calls = BuildCalls();
  return calls;
}

// Matches on the name alone, not on the host component, and the first hit wins. Names must
// therefore be unique across all components. Null means the call is not listed.
const CallEntry* NetMessageCatalogue::Find(std::string_view name) {
  for (const CallEntry& c : Calls())
    if (c.name == name) return &c;
  return nullptr;
}

namespace {
// Gives write access within this source file only; Templates returns the same vector as const.
// Building it on first use means a library can set its names while it loads, whatever the order of
// static initialisation.
std::vector<TemplateEntry>& TemplateTable() {
  static std::vector<TemplateEntry> templates = BuildTemplates();
  return templates;
}
}  // namespace

const std::vector<TemplateEntry>& NetMessageCatalogue::Templates() { return TemplateTable(); }

// Replaces the function instead of adding to it, so the last caller wins and null closes the
// template again. The table is shared by every Runtime in the process, which is why `names` is
// given the Runtime to read from.
void NetMessageCatalogue::SetTemplateNames(NetTemplate which, std::vector<std::string> (*names)(Runtime& runtime)) {
  for (TemplateEntry& t : TemplateTable())
    if (t.which == which) t.names = names;
}

// Each NetTemplate value has a row. A value without one would get the first row, the soldier's, so
// add the row together with the enumerator.
const TemplateEntry& NetMessageCatalogue::Template(NetTemplate which) {
  for (const TemplateEntry& t : Templates())
    if (t.which == which) return t;
  return Templates().front();
}

// The first check that fails decides the message. The view is tested last, so a call that does not
// fit the table is reported as such even when the view is null too.
bool NetMessageCatalogue::Send(NetView* view, std::string_view name, MessageTarget target, std::vector<Value> args) {
  Runtime* rt = Runtime::current();
  // Returns false whether or not a Runtime is there to log to, so each check can end in one return
  // statement.
  auto fail = [&](const std::string& why) {
    if (rt) rt->log().Error("remote call \"" + std::string(name) + "\" not sent: " + why);
    return false;
  };
  const CallEntry* entry = Find(name);
  if (!entry) return fail("it is not in the message catalogue");
  if (!entry->AllowsTarget(target))
    return fail(std::string("target ") + net::MessageTargetName(target) + " is not allowed for it");
  if (!TypesMatch(*entry, args)) return fail("arguments " + ArgTypes(args) + " do not match " + entry->Signature());
  if (!view) return fail("no NetView to send it through");
  // `args` is moved from here on and must not be read again. The true that follows means the call
  // was handed to the view, not that a peer accepted it.
  view->SendCall(name, target, std::move(args));
  return true;
}

// Decides on the receiving peer whether a call may run, and fills `why` only on refusal. The order
// matters: the types are checked before the sender rule reads an argument as a PlayerId, and the
// view is checked before its owner and entity are used.
bool NetMessageCatalogue::Allows(const IncomingCall& call, std::string& why) {
  const CallEntry* entry = Find(call.method);
  if (!entry) {
    why = "it is not in the message catalogue";
    return false;
  }
  if (!TypesMatch(*entry, call.args)) {
    why = "arguments " + ArgTypes(call.args) + " do not match " + entry->Signature();
    return false;
  }
  if (!call.view) {
    why = "it names no entity";
    return false;
  }
  // Actor number 0 is no player. The owner and argument rules reject it explicitly, so a zero on
  // both sides does not count as a match.
  const int sender = call.senderActor;
  bool ok = false;
  switch (entry->sender) {
    case CallSender::Anyone:
      // Waives only the question of who sent it; types, view and host component still have to fit.
      ok = true;
      break;
    case CallSender::ViewOwner:
      // If player 3 spawned a soldier that is now handed to the room, the creator number still
      // lets 3 send for it, while player 4 is refused. Without the second half, a seated soldier's
      // own calls would be dropped.
      ok = sender != 0 && (sender == call.view->OwnerActorNumber() ||
                           (call.view->IsRoomView() && sender == call.view->CreatorActorNumber()));
      break;
    case CallSender::MasterClient: {
      // Compares with the master this peer knows at this moment. Without a client or a known
      // master the call is refused.
      NetClient* client = NetClient::Current();
      NetPlayer* master = client ? client->MasterClient() : nullptr;
      ok = master && sender == master->ActorNumber();
      break;
    }
    case CallSender::ArgumentIsSender:
      // For AddChatMessage the position is 1: sender 4 passes when args[1] names actor 4 and fails
      // when it names actor 2.
      ok = sender != 0 && call.args[entry->senderArgument].get<PlayerId>().actor == sender;
      break;
    case CallSender::ArgumentIsSenderOrAbsent: {
      // Sender 1 may send OnPlayerExit for actor 5 only once FindPlayer(5) finds nobody. While 5
      // is in the room, only 5 can send it.
      const int named = call.args[entry->senderArgument].get<PlayerId>().actor;
      ok = sender != 0 && named == sender;
      if (!ok && sender != 0) {
        // Checked when it runs, also when replayed to a later arrival (whose master may be
        // another by then): a call for a player who is gone frees a seat and nothing more.
        NetClient* client = NetClient::Current();
        ok = client && !client->FindPlayer(named);
      }
      break;
    }
    case CallSender::Nobody:
      ok = false;
      break;
  }
  if (!ok) {
    // Nobody gets its own wording because "is not nobody" would make no sense in the log.
    why = entry->sender == CallSender::Nobody
              ? "the game never sends it (sender #" + std::to_string(sender) + ")"
              : "sender #" + std::to_string(sender) + " is not " + CallSenderName(entry->sender);
    return false;
  }
  // A permitted sender can still name the wrong entity, for example ApplyPlayerDamage on one
  // without PlayerStats. This stops the call before dispatch looks for a handler there.
  if (!HasHost(call.view->entity(), *entry)) {
    why = "the entity has no " + entry->host;
    return false;
  }
  return true;
}

// Finds the row for the template name first, because the row's kind decides which owner is
// acceptable: the sender for a player's template, 0 for the room's.
bool NetMessageCatalogue::AllowsInstantiation(Runtime& runtime, const IncomingInstantiation& made,
                                              std::string& why) {
  const TemplateEntry* entry = nullptr;
  // The loop runs to the end, so if two rows held the same name the later one would decide the
  // kind. Keep each template name under a single kind.
  for (const TemplateEntry& t : Templates())
    if (Lists(runtime, t, made.templateName)) entry = &t;
  if (!entry) {
    why = "it is not a networked template of the message catalogue";
    return false;
  }
  // Owner 3 from sender 3 passes; owner 3 from sender 2, or owner 0, does not.
  if (entry->kind == SpawnKind::Player && (made.owner == 0 || made.owner != made.senderActor)) {
    why = "\"" + made.templateName + "\" (" + entry->source + ") is a player's own, not the room's";
    return false;
  }
  // Who was master when a room object was made is the service's to check: a later arrival gets
  // the room's objects replayed after their maker may have left or handed the role on.
  if (entry->kind == SpawnKind::Room && made.owner != 0) {
    why = "\"" + made.templateName + "\" (" + entry->source + ") belongs to the room, not to a player";
    return false;
  }
  return true;
}

// Both filters keep a plain pointer to `runtime`, so it must outlive them. They use that pointer
// instead of Runtime::current(), so each client logs to and reads from its own Runtime.
void NetMessageCatalogue::Install(Runtime& runtime) {
  Runtime* rt = &runtime;
  // The wire side: listed calls go by index, and the table's fingerprint joins the handshake.
  std::vector<NetClient::CallSignature> signatures;
  // Keeps the order of Calls(), since the position in `signatures` is the index that stands for
  // the call.
  for (const CallEntry& entry : Calls()) {
    NetClient::CallSignature s{entry.name, {}};
    for (const CallParam& p : entry.params) s.params.push_back(p.type);
    signatures.push_back(std::move(s));
  }
  NetClient::Of(runtime).SetCallCatalogue(signatures);
  NetClient::Of(runtime).SetInstantiateFilter([rt](const IncomingInstantiation& made) {
    std::string why;
    if (AllowsInstantiation(*rt, made, why)) return true;
    rt->log().Warning("refused networked instantiation of \"" + made.templateName + "\" from actor " +
                      std::to_string(made.senderActor) + ": " + why);
    return false;
  });
  NetClient::Of(runtime).SetCallFilter([rt](const IncomingCall& call) {
    std::string why;
    if (Allows(call, why)) return true;
    // The view is tested again because a missing view may be the very reason for the refusal.
    std::string where = call.view && call.view->entity() ? " on \"" + call.view->entity()->Path() + "\"" : "";
    rt->log().Warning("refused remote call \"" + std::string(call.method) + "\"" + where + ": " + why);
    return false;
  });
  // A mismatch is only logged. The call stays in the table and the filters stay installed.
  for (const std::string& m : HandlerMismatches()) runtime.log().Error("message catalogue: " + m);
}

// Compares the table with the handlers registered on this peer, and returns one line for each
// listed call without a fitting handler. An empty result means that every registered host has its
// handlers.
std::vector<std::string> NetMessageCatalogue::HandlerMismatches() {
  std::vector<std::string> out;
  for (const CallEntry& entry : Calls()) {
    const TypeInfo* host = TypeRegistry::Get().Find(entry.host);
    if (!host) continue;  // that component is not part of this build yet
    std::vector<ValueType> want;
    for (const CallParam& p : entry.params) want.push_back(p.type);
    bool found = false;
    // Climbs from the host to its base types, so an inherited handler counts. The parameter types
    // must agree in order as well, and one fitting overload is enough.
    for (const TypeInfo* t = host; t && !found; t = t->base)
      for (const MethodInfo& m : t->methods)
        if (m.name == entry.name && m.args == want) found = true;
    if (!found) out.push_back(entry.host + " has no handler " + entry.Signature());
  }
  return out;
}

// Checks the content, then the table, then the role, and returns null after logging if one of them
// fails. Callers must be ready for null.
Entity* NetMessageCatalogue::Spawn(Runtime& runtime, NetTemplate which, const std::string& templateName,
                                   const Vector3& position, const Quaternion& rotation) {
  const TemplateEntry& entry = Template(which);
  // Short-circuit evaluation keeps an empty or malformed name from reaching HasTemplate.
  if (templateName.empty() || !ContentLibrary::IsPlainName(templateName) ||
      !runtime.content().HasTemplate(templateName)) {
    runtime.log().Error("networked template \"" + templateName + "\" (" + entry.source +
                        ") is not a template of the content");
    return nullptr;
  }
  if (!Lists(runtime, entry, templateName)) {
    // The other peers would refuse it.
    runtime.log().Error("\"" + templateName + "\" is not a networked template named by " + entry.source);
    return nullptr;
  }
  NetClient& client = NetClient::Of(runtime);
  if (entry.kind == SpawnKind::Room) {
    // Applies to props and vehicles. Another peer gets null here and makes no request, so callers
    // should expect the spawn to succeed on the master alone.
    if (!client.IsMasterClient()) {
      runtime.log().Error("networked template \"" + templateName + "\": room objects are spawned by the master client");
      return nullptr;
    }
    return client.InstantiateRoomObject(templateName, position, rotation);
  }
  // Player templates need no role: each peer spawns its own soldier and projectiles, and is then
  // the owner AllowsInstantiation expects.
  return client.Instantiate(templateName, position, rotation);
}

// ---- Typed senders ----------------------------------------------------------------------

namespace NetCalls {

namespace {
// Converts the arguments in the order given; the C++ type of each picks its ValueType. Passing an
// int where the row says Float compiles, but Send refuses it at run time. No arguments give an
// empty list, which fits rows without parameters.
template <class... A>
bool Call(NetView* view, std::string_view name, MessageTarget target, const A&... args) {
  return NetMessageCatalogue::Send(view, name, target, std::vector<Value>{ToNetValue(args)...});
}
}  // namespace

// As in all these functions, the name and argument order must repeat the row in BuildCalls. The
// caller picks the target, and Send refuses one the row lacks: EndGame goes to AllBuffered, not to
// All.
bool EndGame(NetView* v, MessageTarget t, const std::string& Reason) { return Call(v, "EndGame", t, Reason); }
bool LoadNextMap(NetView* v, MessageTarget t, const std::string& MapToLoad) {
  return Call(v, "LoadNextMap", t, MapToLoad);
}
// All three are strings, so the type check cannot notice a swap; keep attacker, source, victim.
bool AddKillFeedEntry(NetView* v, MessageTarget t, const std::string& attacker, const std::string& source,
                      const std::string& victim) {
  return Call(v, "AddKillFeedEntry", t, attacker, source, victim);
}
// `sender` has to be the player on this peer, because receivers compare it with the actor the call
// came from.
bool AddChatMessage(NetView* v, MessageTarget t, const std::string& message, NetPlayer* sender) {
  return Call(v, "AddChatMessage", t, message, sender);
}
bool SyncAmbientSoundNetwork(NetView* v, MessageTarget t, int index) {
  return Call(v, "SyncAmbientSoundNetwork", t, index);
}
bool SyncInteractableState(NetView* v, MessageTarget t, const std::string& interactable, bool state) {
  return Call(v, "SyncInteractableState", t, interactable, state);
}
bool SyncPlayerTeam(NetView* v, MessageTarget t, Team team) { return Call(v, "SyncPlayerTeam", t, team); }
// `attacker` must be the player who sends the call, who need not own the view. A call sent on
// another player's behalf is refused by the receivers.
bool ApplyPlayerDamage(NetView* v, MessageTarget t, int dmg, const std::string& source, NetPlayer* attacker,
                       float dmgmod, bool SelfInflicted) {
  return Call(v, "ApplyPlayerDamage", t, dmg, source, attacker, dmgmod, SelfInflicted);
}
// Here the sender is checked against the view's owner, and `attacker` is only passed along.
bool OnPlayerKilled(NetView* v, MessageTarget t, const std::string& source, NetPlayer* attacker, bool SelfInflicted) {
  return Call(v, "OnPlayerKilled", t, source, attacker, SelfInflicted);
}
bool PlayFootstepSoundNetwork(NetView* v, MessageTarget t, const std::string& Type) {
  return Call(v, "PlayFootstepSoundNetwork", t, Type);
}
bool PlayFXAtPosition(NetView* v, MessageTarget t, int EffectID, const Vector3& Position,
                      const Vector3& EffectDirection) {
  return Call(v, "PlayFXAtPosition", t, EffectID, Position, EffectDirection);
}
bool SetThirdPersonWeapon(NetView* v, MessageTarget t, int WeaponID, bool haveSkin, int skinID) {
  return Call(v, "SetThirdPersonWeapon", t, WeaponID, haveSkin, skinID);
}
bool ThirdPersonFireWeapon(NetView* v, MessageTarget t) { return Call(v, "ThirdPersonFireWeapon", t); }
bool ThirdPersonReload(NetView* v, MessageTarget t) { return Call(v, "ThirdPersonReload", t); }
bool FinishReload(NetView* v, MessageTarget t) { return Call(v, "FinishReload", t); }
bool OnThirdPersonDeath(NetView* v, MessageTarget t) { return Call(v, "OnThirdPersonDeath", t); }
bool OnPlayerEnter(NetView* v, MessageTarget t, NetPlayer* player, int SeatIndex) {
  return Call(v, "OnPlayerEnter", t, player, SeatIndex);
}
// The new seat comes before the old one. Both are ints, so swapping them would pass every type
// check.
bool OnPlayerSeatChange(NetView* v, MessageTarget t, NetPlayer* player, int SeatIndex, int OldSeatIndex) {
  return Call(v, "OnPlayerSeatChange", t, player, SeatIndex, OldSeatIndex);
}
bool OnPlayerExit(NetView* v, MessageTarget t, NetPlayer* player, int SeatIndex) {
  return Call(v, "OnPlayerExit", t, player, SeatIndex);
}
// Needs only the number, so it works without a NetPlayer. Receivers accept it from another player
// once the named one is no longer found in the room.
bool OnPlayerExit(NetView* v, MessageTarget t, PlayerId player, int SeatIndex) {
  return Call(v, "OnPlayerExit", t, player, SeatIndex);
}
bool Stryker_Main_Gun_Visuals(NetView* v, MessageTarget t) { return Call(v, "Stryker_Main_Gun_Visuals", t); }
// Meant for DestroyableObject. Soldiers use ApplyPlayerDamage, and the names must differ because
// Find ignores the host.
bool ApplyDamage(NetView* v, MessageTarget t, int damage) { return Call(v, "ApplyDamage", t, damage); }

}  // namespace NetCalls

}  // namespace sk
