// DestroyAbleObjectManager: Init, SpawnObject, and the prop names the message catalogue allows.
#include "weapons/DestroyAbleObjectManager.h"

#include "match/NetMessageCatalogue.h"
#include "platform/engine/Runtime.h"

namespace sk {

namespace {

// Looks the manager up at each call, so the list follows whichever manager is registered at that
// moment; with none registered it is empty.
std::vector<std::string> PropNames(Runtime& runtime) {
  std::vector<std::string> out;
  DestroyAbleObjectManager* manager = runtime.Singleton<DestroyAbleObjectManager>();
  if (!manager) return out;
  for (const TemplateRef& t : manager->AvailableProps)
    if (!t.name.empty()) out.push_back(t.name);
  return out;
}

// The comma expression makes the SetTemplateNames call part of static initialisation and leaves
// true to store. The names depend on a Runtime, so the function is handed over and not a list.
[[maybe_unused]] const bool kPropNamesListed = (NetMessageCatalogue::SetTemplateNames(NetTemplate::DestroyableProp, &PropNames), true);

}  // namespace

SKIRMISH_REGISTER(DestroyAbleObjectManager, Behaviour) {
  t.field("AvailableProps", &DestroyAbleObjectManager::AvailableProps);
  t.field("CurrentDestroyAbleObjects", &DestroyAbleObjectManager::CurrentDestroyAbleObjects);
  t.method("Init", &DestroyAbleObjectManager::Init);
}

// Null without a current Runtime as well as without a registered manager, so a caller has to check
// the result.
DestroyAbleObjectManager* DestroyAbleObjectManager::instance() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<DestroyAbleObjectManager>() : nullptr;
}

// Set as soon as the map is built: a late arrival's replayed props are checked against its
// names before the manager's first frame.
void DestroyAbleObjectManager::Created() { runtime().SetSingleton<DestroyAbleObjectManager>(this); }
void DestroyAbleObjectManager::FirstFrame() { runtime().SetSingleton<DestroyAbleObjectManager>(this); }

void DestroyAbleObjectManager::Init() { SpawnObject(0, Vector3{-7, 1, 0}, Quaternion::identity()); }

void DestroyAbleObjectManager::SpawnObject(int index, const Vector3& position, const Quaternion& rotation) {
  // Valid indices end at size - 1: with two props, 2 is logged and refused, and so is Init's 0
  // when the list is empty.
  if (index < 0 || index >= static_cast<int>(AvailableProps.size())) {
    runtime().log().Error("DestroyAbleObjectManager.SpawnObject: no prop " + std::to_string(index) + " (" +
                          std::to_string(AvailableProps.size()) + " available)");
    return;
  }
  // The prop is asked for by name, the same name PropNames gives the catalogue; a template with an
  // empty name is left out there.
  Entity* prop = NetMessageCatalogue::Spawn(runtime(), NetTemplate::DestroyableProp, AvailableProps[index].name,
                                            position, rotation);
  // A spawn that yields nothing is not recorded, so no null is added to the list.
  if (prop) CurrentDestroyAbleObjects.emplace_back(prop);
}

}  // namespace sk
