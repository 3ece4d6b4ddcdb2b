// EventManager: the named-event bus of one peer. Events carry no arguments and never travel
// over the network; the sender does not know which game mode listens (only the running one
// is subscribed). One EventManager lives on the persistent manager entity; `instance()` finds
// it and caches it per Runtime.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "platform/engine/Behaviour.h"

namespace sk {

// A listener: one method without arguments of one object. Two listeners are equal when they
// name the same object and the same method. A listener whose object is gone is skipped.
class EventListener {
 public:
  template <class C>
  EventListener(C* object, void (C::*method)())
      : m_object(object), m_life(object ? object->life() : nullptr), m_methodType(typeid(method)) {
    static_assert(std::is_base_of_v<Object, C>, "listeners are entities or components");
    static_assert(sizeof(method) <= sizeof(m_methodBytes));
    std::memcpy(m_methodBytes.data(), &method, sizeof(method));
    m_call = [object, method] { (object->*method)(); };
  }

  bool operator==(const EventListener& o) const {
    return m_object == o.m_object && m_methodType == o.m_methodType && m_methodBytes == o.m_methodBytes;
  }
  bool alive() const { return m_life && m_life->object; }
  void operator()() const {
    if (alive()) m_call();
  }

 private:
  const void* m_object;
  std::shared_ptr<ObjectLife> m_life;
  std::type_index m_methodType;
  std::array<unsigned char, 2 * sizeof(void*)> m_methodBytes{};
  std::function<void()> m_call;
};

class EventManager : public Behaviour {
  SKIRMISH_COMPONENT(EventManager)
 public:
  // The manager in use on the current Runtime: the cached one, or else the first active one
  // found among the loaded entities (logged as an error when there is none).
  static EventManager* instance();

  void Init();

  // Without a manager these log an error naming the event and do nothing else.
  static void StartListening(const std::string& eventName, const EventListener& listener);
  // Does nothing while no manager is cached (for example while a scene is torn down).
  static void StopListening(const std::string& eventName, const EventListener& listener);
  static void TriggerEvent(const std::string& eventName);

  // Listeners now subscribed to an event (tests and diagnostics).
  std::size_t ListenerCount(const std::string& eventName) const;
  // Told of every event raised on this manager, listened to or not (a test's recorder; diagnostics).
  void SetRaiseObserver(std::function<void(const std::string&)> observer) { m_raiseObserver = std::move(observer); }

  void Destroyed() override;

 private:
  bool m_initialised = false;
  std::map<std::string, std::vector<EventListener>, std::less<>> eventDictionary;
  std::function<void(const std::string&)> m_raiseObserver;
};

}  // namespace sk
