// The wire protocol: round trips keep types, and the decoder refuses every kind of bad input
// with a reason that names the message and field.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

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
  // A state runs to the end of its own frame, not into the next; an empty one stays empty.
  MessageCodec::Encode(w, StateUpdate{1001, 7, {1, 2, 3}});
  MessageCodec::Encode(w, StateUpdate{1001, 8, {}});
  MessageCodec::Encode(w, LeaveRoom{});
  MessageCodec::Encode(w, Destroy{1001});
  ByteReader r(w.data());
  ClientMessage m;
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_EQ(std::get<Ping>(m).clientTimeUs, 42u);
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_EQ(std::get<StateUpdate>(m).data, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_TRUE(MessageCodec::DecodeNext(r, m));
  EXPECT_EQ(std::get<StateUpdate>(m).sequence, 8u);
  EXPECT_TRUE(std::get<StateUpdate>(m).data.empty());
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
    std::vector<uint8_t> body{rpcId, 0xE9, 0x07, 65};
    body.insert(body.end(), 65, 'a');
    body.insert(body.end(), {0, 0});
    std::vector<uint8_t> b{static_cast<uint8_t>(body.size())};
    b.insert(b.end(), body.begin(), body.end());
    cases.push_back({"long method name", b, "method: string of 65 bytes"});
  }
  // Rpc with 17 arguments.
  cases.push_back({"too many args", frame({rpcId, 1, 1, 'f', 0, 17}), "args: list of 17"});
  // A call index beyond 16 bits.
  cases.push_back({"call index too big", frame({rpcId, 1, 0, 0, 0, 0x80, 0x80, 0x04}), "call: 65536 exceeds 65535"});
  // A state longer than its bound, though it fits the frame.
  {
    std::vector<uint8_t> body{static_cast<uint8_t>(MsgId::StateUpdate), 1, 1, 0, 0, 0};
    body.insert(body.end(), kMaxStateBytes + 1, 0);
    ByteWriter w;
    w.VarU32(static_cast<uint32_t>(body.size()));
    w.Raw(body.data(), body.size());
    cases.push_back({"long state", w.data(), "data: byte block of 1025 bytes"});
  }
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
  // Floats that are not finite, in a field and inside a value.
  {
    Instantiate m;
    m.firstViewId = 1001;
    m.templateName = "Soldier";
    m.position = {0, std::numeric_limits<float>::quiet_NaN(), 0};
    ByteWriter w;
    MessageCodec::EncodeUnchecked(w, m);
    cases.push_back({"NaN position", w.data(), "position: float is not finite"});
    SetRoomProperties p{{{"k", Value(std::numeric_limits<float>::infinity())}}};
    ByteWriter w2;
    MessageCodec::EncodeUnchecked(w2, p);
    cases.push_back({"infinite value", w2.data(), "float is not finite"});
  }
  for (const auto& c : cases) {
    std::string err = DecodeError(c.bytes);
    EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": got \"" << err << "\"";
  }
}

TEST(Protocol, HashCoversTheTable) {
  const std::string table = MessageCodec::DescribeProtocol();
  EXPECT_EQ(MessageCodec::ProtocolHash(), MessageCodec::HashOf(table));
  // Any one change to the table, however small, gives another hash: a bound, a field's type or name,
  // a message's direction or requirement, a value limit.
  const std::vector<std::pair<std::string, std::string>> edits = {
      {"method:str/64", "method:str/65"}, {"viewId:varint", "viewId:i32"}, {"target:u8", "targt:u8"},
      {"c>s", "s>c"}, {"needs3", "needs2"}, {"value-string 4096", "value-string 4095"}};
  for (const auto& [from, to] : edits) {
    std::string changed = table;
    const size_t at = changed.find(from);
    ASSERT_NE(at, std::string::npos) << from << " is not in the table:\n" << table;
    changed.replace(at, from.size(), to);
    EXPECT_NE(MessageCodec::HashOf(changed), MessageCodec::ProtocolHash()) << from << " -> " << to;
  }
  // Field names, types and bounds are part of the fingerprint, so a changed layout changes the hash.
  EXPECT_NE(table.find("Rpc{viewId:varint;method:str/64;target:u8;args:list<value>/16;call:varu16;}"), std::string::npos)
      << table;
  EXPECT_NE(table.find("StateEvent{viewId:varint;sequence:u16;data:tail/1024;}"), std::string::npos) << table;
  EXPECT_NE(table.find("RoomInfo{"), std::string::npos);
}

// The encoder holds the decoder's bounds: what it refuses to write is exactly what the other side would
// refuse to read, so no peer sends a packet that gets it dropped.
TEST(Protocol, EncoderRefusesWhatTheDecoderWould) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Value deep = Value(int32_t{1});
  for (int i = 0; i < 6; ++i) deep = Value(Value::Array{deep});
  struct Case {
    const char* name;
    std::function<bool(ByteWriter&, std::string&)> encode;
    std::function<void(ByteWriter&)> unchecked;
    const char* expect;
  };
  auto make = [](const char* name, auto msg, const char* expect) {
    return Case{name,
                [msg](ByteWriter& w, std::string& why) { return MessageCodec::Encode(w, msg, &why); },
                [msg](ByteWriter& w) { MessageCodec::EncodeUnchecked(w, msg); }, expect};
  };
  const std::vector<Case> cases = {
      make("long room name", CreateRoom{std::string(65, 'r'), 0, true, true, {}, {}, {}, {}},
           "CreateRoom: name: string of 65 bytes"),
      make("long lobby key (default bound)", CreateRoom{"r", 0, true, true, {}, {std::string(65, 'k')}, {}, {}},
           "lobbyKeys: [0]: string of 65 bytes"),
      make("too many arguments", Rpc{1, "f", 0, std::vector<Value>(17, Value(1))}, "args: list of 17"),
      make("NaN rotation", Instantiate{1001, 1, "Soldier", {}, {nan, 0, 0, 1}, false}, "rotation: float is not"),
      make("NaN inside a call", Rpc{1, "f", 0, {Value(Vector3{0, nan, 0})}}, "not finite"),
      make("nested too deep", SetRoomProperties{{{"k", deep}}}, "nested deeper"),
      make("long value string", SetRoomProperties{{{"k", Value(std::string(5000, 'x'))}}}, "limit of 4096"),
      make("state too long", StateUpdate{1001, 1, std::vector<uint8_t>(kMaxStateBytes + 1)}, "data: byte block"),
  };
  for (const auto& c : cases) {
    ByteWriter w;
    MessageCodec::Encode(w, Ping{1});
    const size_t before = w.size();
    std::string why;
    EXPECT_FALSE(c.encode(w, why)) << c.name;
    EXPECT_NE(why.find(c.expect), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(w.size(), before) << c.name << ": the writer keeps what it had";
    ByteWriter raw;
    c.unchecked(raw);
    EXPECT_FALSE(DecodeError(raw.data()).empty()) << c.name << ": the decoder accepts what the encoder refused";
  }
}
