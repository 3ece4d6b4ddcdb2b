// The protocol fingerprint and the names of the protocol's enumerations.
#include "platform/net/protocol/MessageCodec.h"

namespace sk::net {

namespace {

// Renders the message declarations as text and hashes it, so that peers can compare one number
// instead of whole tables. DescribeAll writes a line per variant alternative, DescribeProtocol
// adds the enumerations and limits, and ProtocolHash hashes the result. The name lookups expand
// the same lists.
template <class Variant, size_t... I>
void DescribeAll(std::string& out, std::index_sequence<I...>) {
  (
      [&] {
        using T = std::variant_alternative_t<I, Variant>;
        // Hello, for example, gives "1 c>s rel needs0 " and then its field signature.
        out += std::to_string(static_cast<int>(T::kId)) + " ";
        out += T::kFrom == From::Client ? "c>s " : "s>c ";
        out += T::kChannel == Channel::Reliable ? "rel " : "unrel ";
        out += "needs" + std::to_string(static_cast<int>(T::kNeeds)) + " ";
        out += wire::Wire<T>::Signature();
        out += "\n";
      }(),
      ...);
}

}  // namespace

std::string MessageCodec::DescribeProtocol() {
  std::string out = "revision " + std::to_string(kProtocolRevision) + "\n";
  DescribeAll<ClientMessage>(out, std::make_index_sequence<std::variant_size_v<ClientMessage>>{});
  DescribeAll<ServerMessage>(out, std::make_index_sequence<std::variant_size_v<ServerMessage>>{});
  // The numbering of the enumerations travels too (operations and codes in OperationFailed, targets).
  out += "operations";
// Names are listed without numbers: their order carries the numbering, so a reordering changes the
// hash too.
#define SK_NAME(Name, Channel, Needs, Op) out += " " #Op;
  SK_CLIENT_MESSAGES(SK_NAME)
#undef SK_NAME
  out += "\ncodes";
#define SK_NAME(Name) out += " " #Name;
  SK_ERROR_CODES(SK_NAME)
#undef SK_NAME
  out += "\ntargets";
#define SK_NAME(Name) out += " " #Name;
  SK_MESSAGE_TARGETS(SK_NAME)
#undef SK_NAME
  out += "\n";
  // No message's Fields mentions kViewsPerActor, so without this line a change to it would leave
  // the hash as it was.
  out += "limits value-string " + std::to_string(ValueCodec::kMaxStringBytes) + " value-array " +
         std::to_string(ValueCodec::kMaxArrayCount) + " depth " + std::to_string(ValueCodec::kMaxDepth) +
         " views-per-actor " + std::to_string(kViewsPerActor) + "\n";
  return out;
}

uint32_t MessageCodec::HashOf(std::string_view table) {
  uint32_t h = 2166136261u;  // FNV-1a
  // Unsigned, since a signed char of 0x80 or more would sign-extend and alter the hash's upper
  // bits.
  for (unsigned char c : table) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

uint32_t MessageCodec::ProtocolHash() {
  // Built on the first call and kept for later ones.
  static const uint32_t hash = HashOf(DescribeProtocol());
  return hash;
}

const char* MessageTargetName(MessageTarget t) {
#define SK_NAME(Name) \
  if (t == MessageTarget::Name) return #Name;
  SK_MESSAGE_TARGETS(SK_NAME)
#undef SK_NAME
  return "?";
}

const char* ErrorCodeName(ErrorCode c) {
#define SK_NAME(Name) \
  if (c == ErrorCode::Name) return #Name;
  SK_ERROR_CODES(SK_NAME)
#undef SK_NAME
  return "?";
}

const char* OperationName(Operation o) {
// Matches and returns Op, not Name: the row of Hello yields "Handshake".
#define SK_NAME(Name, Channel, Needs, Op) \
  if (o == Operation::Op) return #Op;
  SK_CLIENT_MESSAGES(SK_NAME)
#undef SK_NAME
  return "?";
}

}  // namespace sk::net
