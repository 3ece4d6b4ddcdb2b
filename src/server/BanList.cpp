/*
 * Keeps the bans in a flat list with at most one entry per kind and value, and drops the ended
 * ones on each lookup.
 */
#include "server/BanList.h"

#include <algorithm>

namespace sk::server {

void BanList::Add(Ban ban) {
  Remove(ban.kind, ban.value);
  m_bans.push_back(std::move(ban));
}

bool BanList::Remove(Kind kind, const std::string& value) {
  return std::erase_if(m_bans, [&](const Ban& b) { return b.kind == kind && b.value == value; }) > 0;
}

void BanList::Expire(uint64_t nowUs) {
  // A ban whose end equals `nowUs` is already over.
  std::erase_if(m_bans, [&](const Ban& b) { return b.untilUs <= nowUs; });
}

// The result points into the list, so use it before the next Add, Remove or Expire.
const BanList::Ban* BanList::Find(const std::string& address, const std::string& nickName, uint64_t nowUs) {
  Expire(nowUs);
  const std::string host = HostOf(address);
  for (const Ban& b : m_bans)
    if ((b.kind == Kind::Address && b.value == host) || (b.kind == Kind::Name && b.value == nickName)) return &b;
  return nullptr;
}

std::string BanList::HostOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

}  // namespace sk::server
