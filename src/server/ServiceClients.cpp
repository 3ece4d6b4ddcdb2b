#include "server/ServiceClients.h"

namespace sk::server {

void ServiceClients::Returning(const std::string& host, const std::string& nickName, uint64_t nowUs) {
  std::lock_guard lock(m_mutex);
  // Passes nobody came back with go when there are many (the lobby's look-ups also clear them).
  if (m_returning.size() >= kExpireAbove) Expire(nowUs);
  m_returning.emplace(std::make_pair(host, nickName), nowUs + kPassUs);
}

bool ServiceClients::TakeReturning(const std::string& host, const std::string& nickName, uint64_t nowUs) {
  std::lock_guard lock(m_mutex);
  Expire(nowUs);
  auto it = m_returning.find({host, nickName});
  if (it == m_returning.end()) return false;
  m_returning.erase(it);
  return true;
}

size_t ServiceClients::passes() const {
  std::lock_guard lock(m_mutex);
  return m_returning.size();
}

void ServiceClients::Expire(uint64_t nowUs) {
  std::erase_if(m_returning, [nowUs](const auto& kv) { return kv.second <= nowUs; });
}

}  // namespace sk::server
