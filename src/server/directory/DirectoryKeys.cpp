#include "server/directory/DirectoryKeys.h"

#include <charconv>
#include <cstdio>
#include <random>

namespace sk::server {

namespace {

bool IdCharacters(std::string_view s, size_t maxBytes) {
  if (s.empty() || s.size() > maxBytes) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

}  // namespace

bool DirectoryKeys::ValidId(std::string_view id) { return IdCharacters(id, kMaxIdBytes); }

bool DirectoryKeys::ValidPrefix(std::string_view prefix) { return IdCharacters(prefix, kMaxPrefixBytes); }

std::string DirectoryKeys::NewProcessId() {
  std::random_device device;
  const uint64_t bits = (static_cast<uint64_t>(device()) << 32) ^ device();
  char id[20];
  std::snprintf(id, sizeof id, "p%016llx", static_cast<unsigned long long>(bits));
  return id;
}

DirectoryKeys::DirectoryKeys(std::string prefix, uint32_t protocolHash) {
  char hash[12];
  std::snprintf(hash, sizeof hash, "%08x", protocolHash);
  m_base = std::move(prefix) + ":" + hash;
}

std::string DirectoryKeys::RoomField(std::string_view appVersion, std::string_view name) {
  std::string field = std::to_string(appVersion.size());
  field += ':';
  field += appVersion;
  field += name;
  return field;
}

bool DirectoryKeys::SplitRoomField(std::string_view field, std::string& appVersion, std::string& name) {
  const size_t colon = field.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 6) return false;
  size_t length = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + colon, length);
  if (ec != std::errc() || end != field.data() + colon || length > field.size() - colon - 1) return false;
  appVersion = std::string(field.substr(colon + 1, length));
  name = std::string(field.substr(colon + 1 + length));
  return true;
}

}  // namespace sk::server
