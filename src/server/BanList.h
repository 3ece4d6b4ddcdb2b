// BanList: addresses and nick names the operator keeps out for a while. Bans live in memory: a restart
// forgets them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sk::server {

class BanList {
 public:
  enum class Kind { Address, Name };
  struct Ban {
    Kind kind = Kind::Address;
    std::string value;  // an IPv4 address, or a nick name exactly as the client gives it
    uint64_t untilUs = 0;
    std::string reason;
  };

  // A second ban of the same address or name replaces the first.
  void Add(Ban ban);
  bool Remove(Kind kind, const std::string& value);
  // The ban that keeps this client out at `nowUs`, or nullptr; `address` may carry a ":port". Bans that
  // ended are forgotten here.
  const Ban* Find(const std::string& address, const std::string& nickName, uint64_t nowUs);
  const std::vector<Ban>& bans() const { return m_bans; }
  void Expire(uint64_t nowUs);

  // "127.0.0.1:5000" -> "127.0.0.1".
  static std::string HostOf(const std::string& address);

 private:
  std::vector<Ban> m_bans;
};

}  // namespace sk::server
