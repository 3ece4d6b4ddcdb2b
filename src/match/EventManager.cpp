// EventManager: subscription, removal and raising of named events.
#include "match/EventManager.h"

#include "platform/engine/Runtime.h"

namespace sk {

SKIRMISH_REGISTER(EventManager, Behaviour) {}

namespace {
// The cached manager of the current Runtime, without looking one up.
EventManager* Cached() {
  Runtime* rt = Runtime::current();
  return rt ? rt->Singleton<EventManager>() : nullptr;
}
}  // namespace

EventManager* EventManager::instance() {
  Runtime* rt = Runtime::current();
  if (!rt) return nullptr;
  if (EventManager* cached = rt->Singleton<EventManager>(); cached && !cached->destroyPending()) return cached;
  EventManager* found = nullptr;
  for (EventManager* m : rt->FindObjectsOfType<EventManager>())
    if (m->isActiveAndEnabled() && !m->destroyPending()) {
      found = m;
      break;
    }
  if (!found) {
    rt->log().Error("EventManager: there needs to be one active EventManager component in the scene");
    return nullptr;
  }
  rt->SetSingleton<EventManager>(found);
  found->Init();
  return found;
}

void EventManager::Init() {
  // The table starts empty once and is never cleared afterwards.
  m_initialised = true;
}

void EventManager::StartListening(const std::string& eventName, const EventListener& listener) {
  EventManager* m = instance();
  if (!m) {
    if (Runtime* rt = Runtime::current())
      rt->log().Error("EventManager: cannot subscribe to \"" + eventName + "\" without a manager");
    return;
  }
  m->eventDictionary[eventName].push_back(listener);
}

void EventManager::StopListening(const std::string& eventName, const EventListener& listener) {
  EventManager* m = Cached();
  if (!m) return;
  auto it = m->eventDictionary.find(eventName);
  if (it == m->eventDictionary.end()) return;
  auto& list = it->second;
  for (auto l = list.begin(); l != list.end(); ++l)
    if (*l == listener) {
      list.erase(l);
      return;
    }
}

void EventManager::TriggerEvent(const std::string& eventName) {
  EventManager* m = instance();
  if (!m) {
    if (Runtime* rt = Runtime::current())
      rt->log().Error("EventManager: cannot raise \"" + eventName + "\" without a manager");
    return;
  }
  if (m->m_raiseObserver) m->m_raiseObserver(eventName);
  auto it = m->eventDictionary.find(eventName);
  if (it == m->eventDictionary.end()) return;
  // A copy: listeners that subscribe or unsubscribe while being called count from the next raise.
  const std::vector<EventListener> listeners = it->second;
  for (const EventListener& l : listeners) l();
}

std::size_t EventManager::ListenerCount(const std::string& eventName) const {
  auto it = eventDictionary.find(eventName);
  return it == eventDictionary.end() ? 0 : it->second.size();
}

void EventManager::Destroyed() {
  // Subscriptions made on a destroyed manager are gone; a later look-up finds a new one.
  if (runtime().Singleton<EventManager>() == this) runtime().SetSingleton<EventManager>(nullptr);
}

}  // namespace sk
