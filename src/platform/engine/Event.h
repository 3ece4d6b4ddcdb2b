// Event<Args...>: a list of subscribers called in order of subscription; a subscriber may
// unsubscribe (itself or others) while the event is raised.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace sk {

template <class... Args>
class Event {
 public:
  using Id = uint64_t;

  Id Subscribe(std::function<void(Args...)> fn) {
    m_subscribers.push_back({++m_nextId, std::move(fn)});
    return m_nextId;
  }
  void Unsubscribe(Id id) {
    for (auto& s : m_subscribers)
      if (s.id == id) s.fn = nullptr;
    if (m_raising == 0) Compact();
  }
  void Raise(Args... args) {
    ++m_raising;
    const std::size_t n = m_subscribers.size();
    for (std::size_t i = 0; i < n; ++i)
      if (m_subscribers[i].fn) {
        auto fn = m_subscribers[i].fn;  // a copy: the subscriber may unsubscribe itself
        fn(args...);
      }
    if (--m_raising == 0) Compact();
  }
  std::size_t count() const {
    std::size_t n = 0;
    for (auto& s : m_subscribers) n += s.fn ? 1 : 0;
    return n;
  }

 private:
  void Compact() {
    std::erase_if(m_subscribers, [](const Subscriber& s) { return !s.fn; });
  }
  struct Subscriber {
    Id id;
    std::function<void(Args...)> fn;
  };
  std::vector<Subscriber> m_subscribers;
  Id m_nextId = 0;
  int m_raising = 0;
};

}  // namespace sk
