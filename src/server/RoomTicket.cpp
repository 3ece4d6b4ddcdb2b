#include "server/RoomTicket.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <random>
#include <stdexcept>

#include "platform/net/protocol/ByteStream.h"

namespace sk::server {

namespace {
constexpr uint8_t kTicketFormat = 1;
constexpr size_t kMacBytes = 32;
}  // namespace

TicketAuthority::TicketAuthority(std::string key) : m_key(std::move(key)) {
  if (m_key.size() < kMinKeyBytes)
    throw std::invalid_argument("a ticket key holds at least " + std::to_string(kMinKeyBytes) + " bytes");
}

std::string TicketAuthority::RandomKey() {
  uint8_t bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    // The system's generator as a second source; never a fixed key.
    std::random_device device;
    for (auto& b : bytes) b = static_cast<uint8_t>(device());
  }
  static const char* kHex = "0123456789abcdef";
  std::string key;
  for (uint8_t b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::vector<uint8_t> TicketAuthority::Mac(std::span<const uint8_t> body) const {
  std::vector<uint8_t> mac(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()), body.data(), body.size(), mac.data(), &length);
  mac.resize(length);
  return mac;
}

std::vector<uint8_t> TicketAuthority::Sign(const RoomTicket& t) const {
  ByteWriter w;
  w.U8(kTicketFormat);
  w.U8(static_cast<uint8_t>(t.operation));
  w.VarU32(static_cast<uint32_t>(t.worker));
  w.String(t.appVersion);
  w.String(t.room);
  w.String(t.nickName);
  w.U64(t.expiresUs);
  w.U64(t.nonce);
  std::vector<uint8_t> out = w.data();
  const std::vector<uint8_t> mac = Mac(out);
  out.insert(out.end(), mac.begin(), mac.end());
  return out;
}

std::optional<RoomTicket> TicketAuthority::Open(std::span<const uint8_t> bytes, std::string& why) const {
  if (bytes.size() <= kMacBytes) {
    why = bytes.empty() ? "no ticket" : "the ticket is too short to be one";
    return std::nullopt;
  }
  const auto body = bytes.first(bytes.size() - kMacBytes);
  const std::vector<uint8_t> mac = Mac(body);
  if (mac.size() != kMacBytes || CRYPTO_memcmp(mac.data(), bytes.data() + body.size(), kMacBytes) != 0) {
    why = "the ticket's signature does not match: it was not issued by this service's lobby";
    return std::nullopt;
  }
  ByteReader r(body);
  RoomTicket t;
  uint8_t format = 0, op = 0;
  uint32_t worker = 0;
  if (!r.U8(format) || format != kTicketFormat || !r.U8(op) || !r.VarU32(worker) ||
      !r.String(t.appVersion, net::kMaxVersionBytes + 32) || !r.String(t.room, net::kMaxNameBytes) ||
      !r.String(t.nickName, net::kMaxNameBytes) || !r.U64(t.expiresUs) || !r.U64(t.nonce) || !r.AtEnd()) {
    why = "the ticket is signed but does not decode";
    return std::nullopt;
  }
  t.operation = static_cast<net::Operation>(op);
  t.worker = static_cast<int>(worker);
  return t;
}

}  // namespace sk::server
