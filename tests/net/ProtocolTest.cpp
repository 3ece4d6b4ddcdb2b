// The wire protocol: round trips keep types, and the decoder refuses every kind of bad input
// with a reason that names the message and field.
#include <gtest/gtest.h>

#include "platform/net/protocol/MessageCodec.h"

using namespace sk;
using namespace sk::net;

namespace {

template <class Variant, class T>
Variant RoundTrip(const T& msg) {
  auto bytes = MessageCodec::EncodeOne(msg);
  ByteReader r(bytes);
  Variant out;
  EXPECT_TRUE(MessageCodec::DecodeNext(r, out)) << r.error();
  EXPECT_TRUE(r.AtEnd());
  return out;
}

std::string DecodeError(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  ClientMessage m;
  while (MessageCodec::DecodeNext(r, m)) {
  }
  return r.ok() ? "" : r.error();
}

}  // namespace

TEST(Protocol, ValuesKeepTheirTypesThroughAMessage) {
  SetRoomProperties msg;
  const std::vector<Value> values = {
      Value(uint8_t{2}),  Value(true), Value(int32_t{20}), Value(20.0f), Value("map"),
      Value(Vector2{1, 2}), Value(Vector3{1, 2, 3}), Value(Quaternion{0, 0, 0, 1}), Value(PlayerId{7}),
      Value(Value::Array{Value(int32_t{1}), Value(Value::Array{Value("x")})}), Value()};
  for (size_t i = 0; i < values.size(); ++i) msg.properties.push_back({"k" + std::to_string(i), values[i]});
  auto back = std::get<SetRoomProperties>(RoundTrip<ClientMessage>(msg));
  ASSERT_EQ(back.properties.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(back.properties[i].key, "k" + std::to_string(i));
    EXPECT_EQ(back.properties[i].value.type(), values[i].type()) << i;
    EXPECT_EQ(back.properties[i].value, values[i]) << i;
  }
  // The classic trap: 20 as a float must not come back as an int.
  EXPECT_TRUE(back.properties[3].value.is<float>());
}

TEST(Protocol, NestedRecordsAndLongFramesRoundTrip) {
  JoinedRoom msg;
  msg.name = "Arena";
  msg.actor = 3;
  msg.masterActor = 1;
  msg.lobbyKeys = {"map", "gm"};
  for (int i = 1; i <= 3; ++i)
    msg.players.push_back({i, "p" + std::to_string(i), {{"team", Value(uint8_t(i))}}});
  msg.roomProperties.push_back({"big", Value(std::string(3000, 'x'))});  // multi-byte frame length
  auto back = std::get<JoinedRoom>(RoundTrip<ServerMessage>(msg));
  EXPECT_EQ(back.name, "Arena");
  ASSERT_EQ(back.players.size(), 3u);
  EXPECT_EQ(back.players[2].nickName, "p3");
  EXPECT_EQ(back.players[2].properties[0].value, Value(uint8_t{3}));
  EXPECT_EQ(back.roomProperties[0].value.get<std::string>().size(), 3000u);
  EXPECT_EQ(back.lobbyKeys, (std::vector<std::string>{"map", "gm"}));
}

TEST(Protocol, SeveralFramesInOnePacketDecodeInOrder) {
  ByteWriter w;
  MessageCodec::Encode(w, Ping{42});
  MessageCodec::Encode(w, LeaveRoom{});
  MessageCodec::Encode(w, Destroy{1001});
  ByteReader r(w.data());
  ClientMessage m;
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_EQ(std::get<Ping>(m).clientTimeUs, 42u);
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_TRUE(std::holds_alternative<LeaveRoom>(m));
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_EQ(std::get<Destroy>(m).viewId, 1001);
  EXPECT_FALSE(MessageCodec::DecodeNext(r, m));
  EXPECT_TRUE(r.ok());
}

// Bad input of every kind: each case is refused with a reason naming what was wrong.
TEST(Protocol, DecoderRefusesBadInputWithAReason) {
  auto rpc = [] {
    Rpc m;
    m.viewId = 1001;
    m.method = "Fire";
    m.args = {Value(int32_t{1})};
    return MessageCodec::EncodeOne(m);
  };
  auto frame = [](std::vector<uint8_t> body) {
    std::vector<uint8_t> out{static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  const uint8_t rpcId = static_cast<uint8_t>(MsgId::Rpc);
  const uint8_t setPropsId = static_cast<uint8_t>(MsgId::SetRoomProperties);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* expect;
  };
  std::vector<Case> cases;
  {
    auto b = rpc();
    b.resize(b.size() - 2);
    cases.push_back({"truncated packet", b, "truncated"});
  }
  {
    auto b = rpc();
    b[0] -= 2;  // frame shorter than its fields
    b.resize(b.size() - 2);
    cases.push_back({"truncated frame", b, "Rpc"});
  }
  {
    auto b = rpc();
    b.push_back(0);
    b[0] += 1;
    cases.push_back({"trailing bytes", b, "trailing"});
  }
  cases.push_back({"unknown id", frame({200}), "unknown message id 200"});
  cases.push_back({"server message from a client", frame({static_cast<uint8_t>(MsgId::Welcome), 0, 0, 0, 0}),
                   "unknown message id"});
  cases.push_back({"empty frame", {0}, "empty frame"});
  cases.push_back({"oversized frame", {0xFF, 0xFF, 0x7F, 1}, "exceeds the limit"});
  cases.push_back({"overlong varint", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, "variable-length"});
  // Rpc with a 65-byte method name.
  {
    std::vector<uint8_t> body{rpcId, 0xE9, 0x03, 0, 0, 65};
    body.insert(body.end(), 65, 'a');
    body.insert(body.end(), {0, 0});
    std::vector<uint8_t> b{static_cast<uint8_t>(body.size())};
    b.insert(b.end(), body.begin(), body.end());
    cases.push_back({"long method name", b, "method: string of 65 bytes"});
  }
  // Rpc with 17 arguments.
  cases.push_back({"too many args", frame({rpcId, 1, 0, 0, 0, 1, 'f', 0, 17}), "args: list of 17"});
  // A list count far larger than the packet: refused before allocating.
  cases.push_back({"huge count", frame({setPropsId, 0x3F}), "longer than its packet"});
  // Unknown value type inside a property.
  cases.push_back({"unknown value type", frame({setPropsId, 1, 1, 'k', 99}), "unknown value type 99"});
  // Bool byte that is neither 0 nor 1.
  cases.push_back({"bad bool", frame({static_cast<uint8_t>(MsgId::SetRoomOptions), 2, 1}), "isOpen: bool byte"});
  // Arrays nested too deep.
  {
    std::vector<uint8_t> body{setPropsId, 1, 1, 'k'};
    for (int i = 0; i < 6; ++i) body.insert(body.end(), {static_cast<uint8_t>(ValueType::Array), 1});
    body.push_back(0);
    cases.push_back({"deep arrays", frame(body), "nested deeper"});
  }
  // A string value over the value limit.
  {
    ByteWriter w;
    w.U8(setPropsId);
    w.VarU32(1);
    w.String("k");
    w.U8(static_cast<uint8_t>(ValueType::String));
    w.VarU32(ValueCodec::kMaxStringBytes + 1);
    std::vector<uint8_t> b;
    ByteWriter lw(b);
    lw.VarU32(static_cast<uint32_t>(w.size()));
    b.insert(b.end(), w.data().begin(), w.data().end());
    cases.push_back({"long value string", b, "exceeds the limit of 4096"});
  }
  for (const auto& c : cases) {
    std::string err = DecodeError(c.bytes);
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": got \"" << err << "\"";
  }
}

TEST(Protocol, HashCoversTheTable) {
  EXPECT_EQ(MessageCodec::ProtocolHash(), MessageCodec::ProtocolHash());
  const std::string table = MessageCodec::DescribeProtocol();
  // Field names, types and bounds are part of the fingerprint, so a changed layout changes the hash.
  EXPECT_NE(table.find("Rpc{viewId:i32;method:str/64;target:u8;args:list<value>/16;}"), std::string::npos)
      << table;
  EXPECT_NE(table.find("RoomInfo{"), std::string::npos);
}
