// A running server host on the loopback transport, with its HTTP endpoint on 127.0.0.1: what the status
// page and the metrics show of what a test set up, and the admin commands (kick, ban, wrong token,
// close a room, broadcast, drain). The server's clock is the test's, so a ban ends without waiting.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <map>
#include <regex>
#include <sstream>

#include "net/RawClient.h"
#include "platform/core/Json.h"
#include "platform/net/transport/EnetClientTransport.h"
#include "platform/net/transport/EnetServerTransport.h"
#include "platform/net/transport/LoopbackNetwork.h"
#include "server/ServerHost.h"

using namespace sk;
using namespace sk::net;
using namespace sk::net::test;
using namespace sk::server;

namespace {

// 21 characters, within the 16..256 that the admin-token setting accepts.
constexpr const char* kToken = "test-token-0123456789";

// Holds one host, its loopback network and the raw clients. Nothing runs by itself here: the host
// and the clients move only when Pump steps them, and time only when a test adds to m_nowUs.
class ServerHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerConfig config;
    // Port 0 leaves the choice to the system, so tests can run side by side; Http asks the host
    // for the port it got.
    config.statusPort = 0;
    config.statusIntervalSeconds = 0;
    config.adminToken = kToken;
    config.room.lobbyUpdateIntervalMs = 0;
    config.room.silenceTimeoutMs = 0;  // the raw clients do not ping while the clock jumps ahead
    Start(config);
  }

  // Also called by a test that needs a different configuration. The clocks and the log's echo
  // level are set before the host starts, so its first lines already follow them.
  void Start(ServerConfig config) {
    config.logFile = "/dev/null";  // the test reads the lines the server's Logger keeps
    m_host = std::make_unique<ServerHost>(config, m_net.Listen("rooms"));
    // The lambda reads m_nowUs at each call, so adding to that field moves the host and the
    // network together.
    m_host->SetClock([this] { return m_nowUs; });
    m_net.SetClock([this] { return m_nowUs; });  // stepped too: a poll only looks
    m_host->server().log().SetEchoLevel(std::nullopt);
    std::string error;
    ASSERT_TRUE(m_host->Start(error)) << error;
  }

  // Connects and says hello, and leaves the answer in the client's inbox: the caller takes a
  // Welcome or a Refused from there. The reference stays valid when more clients connect, because
  // the vector holds pointers and moves only those.
  RawClient& Connect(const std::string& nick) {
    m_clients.push_back(std::make_unique<RawClient>(m_net.Connect("rooms")));
    RawClient& c = *m_clients.back();
    // The connection has to reach the host and come back before the hello is sent.
    Pump();
    c.Hello("v1", nick);
    Pump();
    return c;
  }
  RawClient& InRoom(const std::string& room, const std::string& nick, Properties props = {}) {
    RawClient& c = Connect(nick);
    // The first player to name a room creates it and later ones join it, so props count only in
    // the call that creates the room.
    if (m_host->server().FindRoom("v1", room)) c.Send(JoinRoom{room, {}});
    else c.Send(CreateRoom{room, 8, true, true, props, {"gm", "map"}, {}, {}});
    Pump();
    EXPECT_TRUE(c.Take<JoinedRoom>()) << nick << " did not enter " << room;
    return c;
  }
  // Each round steps the host and then lets every client read, so a reply made in a step is seen
  // in the same round. Several rounds leave room for exchanges that take more than one step.
  void Pump(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      // Step stands on the left so that it runs even after the host has said it is done; once
      // false, m_running stays false.
      m_running = m_host->Step() && m_running;
      for (auto& c : m_clients) c->Poll();
    }
  }

  // An HTTP request to the host's endpoint, answered while the test steps the host.
  struct Answer {
    // -1 stands for a request that got no HTTP answer; the body then holds the client's error
    // text.
    int status = 0;
    std::string body;
  };
  Answer Http(const std::string& method, const std::string& path, const httplib::Params& params = {},
              const std::string& token = kToken) {
    const int port = m_host->statusPort();
    // The HTTP client blocks until it is answered, and the host answers only while this thread
    // steps it, so the request needs a thread of its own. The arguments are copied into it.
    auto future = std::async(std::launch::async, [=] {
      httplib::Client client("127.0.0.1", port);
      // Bounds the wait on a host that never answers: the request fails, the future becomes ready
      // and the loop below ends.
      client.set_read_timeout(10, 0);
      httplib::Headers headers;
      // An empty token sends no header at all, which the host logs as no token and not as a wrong
      // one.
      if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
      auto res = method == "GET" ? client.Get(path, params, headers) : client.Post(path, headers, params);
      return res ? Answer{res->status, res->body} : Answer{-1, httplib::to_string(res.error())};
    });
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) Pump(1);
    Answer a = future.get();
    // Lets the clients receive what the command sent them, such as a notice or a disconnect,
    // before the test looks.
    Pump();
    return a;
  }
  // For requests that must succeed: a status other than 200 or a body that is not JSON fails the
  // test, with the body in the message.
  Json HttpJson(const std::string& method, const std::string& path, const httplib::Params& params = {}) {
    Answer a = Http(method, path, params);
    EXPECT_EQ(a.status, 200) << path << ": " << a.body;
    Json j;
    std::string error;
    EXPECT_TRUE(ParseJson(a.body, j, error)) << error << "\n" << a.body;
    return j;
  }
  std::string Log() const { return m_host->server().log().Dump(); }

  // Microseconds, starting at one second.
  uint64_t m_nowUs = 1'000'000;
  // Declared before the host and the clients, so it is destroyed after both: their transports come
  // from it.
  LoopbackNetwork m_net;
  std::unique_ptr<ServerHost> m_host;
  std::vector<std::unique_ptr<RawClient>> m_clients;
  bool m_running = true;
};

// The Prometheus text format, strictly enough to catch a malformed line: HELP and TYPE before a
// family's samples, names and labels in the allowed alphabet, a number per sample, histogram buckets
// that never decrease and end at +Inf with the count.
std::map<std::string, double> ParsePrometheus(const std::string& text, std::string& error) {
  static const std::regex help(R"(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+$)");
  static const std::regex type(R"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram|summary|untyped)$)");
  // Group 1 is the name, group 2 the label block with its braces, or empty, and group 5 the value.
  // In skirmish_refusals_total{reason="NotInLobby"} 1 these are skirmish_refusals_total,
  // {reason="NotInLobby"} and 1.
  static const std::regex sample(
      R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*"(,[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*")*)?\})? ([-+]?([0-9.]+([eE][-+]?[0-9]+)?|Inf|NaN))$)");
  std::map<std::string, std::string> types;
  std::map<std::string, double> samples;
  std::istringstream in(text);
  std::string line, lastBucketFamily;
  double lastBucket = -1;
  int n = 0;
  std::smatch m;
  while (std::getline(in, line)) {
    ++n;
    if (std::regex_match(line, m, help)) continue;
    if (std::regex_match(line, m, type)) {
      // Problems are gathered with their line numbers instead of stopping at the first, so one
      // failed run shows them all.
      if (types.count(m[1])) error += "line " + std::to_string(n) + ": a second TYPE for " + m[1].str() + "\n";
      types[m[1]] = m[2];
      continue;
    }
    if (!std::regex_match(line, m, sample)) {
      error += "line " + std::to_string(n) + " is not a sample: " + line + "\n";
      continue;
    }
    std::string name = m[1];
    std::string family = name;
    // A histogram declares its TYPE once, under the bare name:
    // skirmish_relay_latency_seconds_bucket belongs to skirmish_relay_latency_seconds. The suffix
    // is cut only when the shorter name has a TYPE, so a plain metric that happens to end in
    // _count keeps its full name.
    for (const char* suffix : {"_bucket", "_sum", "_count"})
      if (family.size() > strlen(suffix) && family.ends_with(suffix) && types.count(family.substr(0, family.size() - strlen(suffix))))
        family.resize(family.size() - strlen(suffix));
    if (!types.count(family)) error += "line " + std::to_string(n) + ": no TYPE before " + name + "\n";
    const double value = std::stod(m[5]);
    if (name.ends_with("_bucket")) {
      // Bucket counts are cumulative within a family, so the comparison starts again at the first
      // bucket of another one.
      if (family != lastBucketFamily) lastBucket = -1;
      if (value < lastBucket) error += "line " + std::to_string(n) + ": a bucket below the one before\n";
      lastBucket = value;
      lastBucketFamily = family;
    }
    // The key keeps the labels exactly as written, so a lookup has to spell them out, quotes
    // included.
    samples[name + m[2].str()] = value;
  }
  return samples;
}

}  // namespace

TEST_F(ServerHostTest, StatusListsRoomsAndPlayers) {
  InRoom("Alpha", "Ann", {{"gm", Value(std::string("DM"))}, {"map", Value(std::string("Depot"))}});
  // 30 seconds pass between the room's creation and Bob's entry. The age of 30 expected below
  // shows that it counts from the creation and that a join does not restart it.
  m_nowUs += 30'000'000;
  InRoom("Alpha", "Bob");
  Connect("Cid");  // stays in the lobby

  Json j = HttpJson("GET", "/status");
  ASSERT_EQ(j["rooms"].size(), 1u) << j.dump(2);
  const Json& room = j["rooms"][0];
  EXPECT_EQ(room["name"], "Alpha");
  EXPECT_EQ(room["mode"], "DM");
  EXPECT_EQ(room["map"], "Depot");
  EXPECT_EQ(room["players"], 2);
  EXPECT_EQ(room["maxPlayers"], 8);
  EXPECT_EQ(room["master"]["name"], "Ann");
  // This host was given no room workers, so its rooms are listed under worker 0.
  EXPECT_EQ(room["worker"], 0);
  EXPECT_NEAR(room["ageSeconds"].get<double>(), 30.0, 0.01);
  ASSERT_EQ(j["players"].size(), 3u) << j.dump(2);
  std::map<std::string, Json> byName;
  // Looked up by name, so the test does not depend on the order of the list.
  for (const auto& p : j["players"]) byName[p["name"]] = p;
  EXPECT_EQ(byName["Ann"]["room"], "Alpha");
  EXPECT_EQ(byName["Bob"]["room"], "Alpha");
  EXPECT_TRUE(byName["Cid"]["room"].is_null());
  EXPECT_TRUE(byName["Ann"].contains("roundTripMs"));  // null: the loopback keeps no link figures
  EXPECT_FALSE(byName["Ann"].contains("address"));      // addresses are for the admin list only
  EXPECT_EQ(j["server"]["clients"], 3);

  // An unknown path is 404, while a known one asked with the wrong method is 405.
  EXPECT_EQ(Http("GET", "/nothing").status, 404);
  EXPECT_EQ(Http("POST", "/status").status, 405);
}

TEST_F(ServerHostTest, MetricsParseAsPrometheusText) {
  RawClient& ann = InRoom("Alpha", "Ann");
  InRoom("Alpha", "Bob");
  ann.Send(SetRoomOptions{true, true});
  ann.Send(JoinRoom{"Elsewhere", {}});  // refused: already in a room
  Pump();

  Answer a = Http("GET", "/metrics");
  ASSERT_EQ(a.status, 200);
  std::string error;
  auto samples = ParsePrometheus(a.body, error);
  EXPECT_EQ(error, "") << a.body;
  EXPECT_EQ(samples["skirmish_clients"], 2);
  EXPECT_EQ(samples["skirmish_rooms"], 1);
  // The two clients sent six messages: two hellos, a create, a join, the room options and the
  // refused join. The check is a lower bound, so it need not follow every change in the traffic.
  EXPECT_GT(samples["skirmish_messages_in_total"], 4);
  EXPECT_GT(samples["skirmish_deliveries_total"], 4);
  EXPECT_EQ(samples["skirmish_refusals_total{reason=\"NotInLobby\"}"], 1);
  EXPECT_GT(samples["skirmish_relay_latency_seconds_count"], 0);
  // Every measurement falls into the +Inf bucket, so it must equal the count.
  EXPECT_EQ(samples["skirmish_relay_latency_seconds_bucket{le=\"+Inf\"}"],
            samples["skirmish_relay_latency_seconds_count"]);
  EXPECT_TRUE(samples.count("skirmish_worker_cpu_seconds_total{worker=\"0\"}"));
  EXPECT_GT(samples["skirmish_resident_memory_bytes"], 0);
}

TEST_F(ServerHostTest, KickedPlayerIsDisconnectedAndLeavesTheRoom) {
  InRoom("Alpha", "Ann");
  RawClient& bob = InRoom("Alpha", "Bob");
  Json list = HttpJson("GET", "/admin/list");
  // The host assigns peer numbers, so the test has to look up Bob's; -1 means he was not in the
  // list.
  int64_t bobPeer = -1;
  for (const auto& c : list["clients"])
    if (c["name"] == "Bob") bobPeer = c["peer"];
  ASSERT_GE(bobPeer, 0) << list.dump(2);
  EXPECT_TRUE(list["clients"][0].contains("address"));

  Json kicked = HttpJson("POST", "/admin/kick", {{"peer", std::to_string(bobPeer)}, {"reason", "cheating"}});
  EXPECT_EQ(kicked["kicked"][0], bobPeer);
  // The refusal with its reason has to arrive before the link is cut, or the player would not
  // learn why.
  auto refused = bob.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::Kicked));
  EXPECT_EQ(refused->reason, "cheating");
  EXPECT_TRUE(bob.disconnected);
  EXPECT_EQ(m_host->server().FindRoom("v1", "Alpha")->members().size(), 1u);
  EXPECT_NE(Log().find("admin: kicked client " + std::to_string(bobPeer) + " (Bob): cheating"), std::string::npos)
      << Log();

  // A peer that does not exist is 404, a kick that names nobody is 400, and a GET may not carry
  // out the command.
  EXPECT_EQ(Http("POST", "/admin/kick", {{"peer", "999999"}}).status, 404);
  EXPECT_EQ(Http("POST", "/admin/kick", {}).status, 400);
  EXPECT_EQ(Http("GET", "/admin/kick", {{"peer", "1"}}).status, 405);
}

TEST_F(ServerHostTest, BannedNameIsRefusedUntilTheBanEnds) {
  RawClient& mal = InRoom("Alpha", "Mallory");
  Json ban = HttpJson("POST", "/admin/ban", {{"name", "Mallory"}, {"seconds", "60"}, {"reason", "griefing"}});
  // A ban does more than refuse later hellos: the player who is connected under that name is
  // kicked at once.
  EXPECT_EQ(ban["kicked"].size(), 1u) << ban.dump();
  EXPECT_TRUE(mal.disconnected);

  RawClient& again = Connect("Mallory");
  auto refused = again.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::Banned));
  EXPECT_NE(refused->reason.find("griefing"), std::string::npos) << refused->reason;
  EXPECT_FALSE(again.Take<Welcome>());
  EXPECT_TRUE(Connect("Someone else").Take<Welcome>());

  // 59 of the 60 seconds have passed and the name is still refused. Two more make 61, and it is
  // welcome again.
  m_nowUs += 59'000'000;
  EXPECT_TRUE(Connect("Mallory").Take<Refused>());
  m_nowUs += 2'000'000;  // the ban is over
  EXPECT_TRUE(Connect("Mallory").Take<Welcome>());
  // A ban that has run out leaves the list as well.
  EXPECT_EQ(HttpJson("GET", "/admin/list")["bans"].size(), 0u);

  const std::string log = Log();
  EXPECT_NE(log.find("admin: banned name Mallory for 60 s: griefing"), std::string::npos) << log;
  EXPECT_NE(log.find("admin: ban: refused Mallory"), std::string::npos) << log;
  // Each bad request must be answered with 400 and a text that names what is wrong: a duration of
  // zero or below, an address part above 255, or no target at all.
  for (auto [params, why] : std::vector<std::pair<httplib::Params, std::string>>{
           {{{"name", "x"}, {"seconds", "0"}}, "seconds must be"},
           {{{"name", "x"}, {"seconds", "-5"}}, "seconds must be"},
           {{{"address", "300.1.1.1"}, {"seconds", "5"}}, "IPv4"},
           {{{"seconds", "5"}}, "one of address"}}) {
    Answer a = Http("POST", "/admin/ban", params);
    EXPECT_EQ(a.status, 400);
    EXPECT_NE(a.body.find(why), std::string::npos) << a.body;
  }
}

TEST_F(ServerHostTest, WrongTokenIsRefusedAndLoggedWithoutTheToken) {
  RawClient& ann = InRoom("Alpha", "Ann");
  // Besides a different string and no token, the guesses are the real token with its last
  // character missing and with one added. A comparison that stopped at the shorter length would
  // accept those two.
  for (const std::string token : {"wrong-token-guess-1234", "", "test-token-012345678", "test-token-0123456789x"}) {
    Answer a = Http("POST", "/admin/kick", {{"name", "Ann"}}, token);
    EXPECT_EQ(a.status, 401) << token;
  }
  Answer a = Http("POST", "/admin/drain", {}, "");
  EXPECT_EQ(a.status, 401);
  // A refused command must have had no effect, whatever the status code says.
  EXPECT_FALSE(m_host->server().draining());
  ann.Poll();
  EXPECT_FALSE(ann.disconnected);
  const std::string log = Log();
  EXPECT_NE(log.find("admin: refused kick from 127.0.0.1: wrong token"), std::string::npos) << log;
  EXPECT_NE(log.find("admin: refused drain from 127.0.0.1: no token"), std::string::npos) << log;
  EXPECT_EQ(log.find("wrong-token-guess"), std::string::npos) << log;
  EXPECT_EQ(log.find("test-token-"), std::string::npos) << log;  // neither the guesses nor the real one

  EXPECT_TRUE(AdminCommands::SameSecret("abc", "abc"));
  EXPECT_FALSE(AdminCommands::SameSecret("abc", "abd"));
  // Repeating the shorter secret to fill the longer one would make these two equal, so the lengths
  // must count.
  EXPECT_FALSE(AdminCommands::SameSecret("abc", "abcabc"));
  EXPECT_FALSE(AdminCommands::SameSecret("abc", ""));
  EXPECT_FALSE(AdminCommands::SameSecret("", ""));
}

TEST_F(ServerHostTest, AdminIsOffWithoutAToken) {
  // The first host must be gone before Start listens on the name "rooms" again; its clients go
  // before it.
  m_clients.clear();
  m_host.reset();
  ServerConfig config;
  config.statusPort = 0;
  Start(config);
  Answer a = Http("GET", "/admin/list", {}, "");
  // 403 and not the 401 of a wrong token: admin is off as a whole, and the body names the setting
  // that is not set.
  EXPECT_EQ(a.status, 403);
  EXPECT_NE(a.body.find("no admin-token"), std::string::npos);
  EXPECT_EQ(Http("GET", "/status").status, 200);
}

TEST_F(ServerHostTest, CloseRoomAndBroadcast) {
  RawClient& ann = InRoom("Alpha", "Ann");
  RawClient& bob = InRoom("Alpha", "Bob");
  RawClient& cid = InRoom("Beta", "Cid");
  // Without a room the notice goes to all three clients; with one, only to the two in Alpha. Ann
  // therefore holds two notices and Cid one.
  EXPECT_EQ(HttpJson("POST", "/admin/broadcast", {{"text", "restart in 5 minutes"}})["sentTo"], 3);
  EXPECT_EQ(HttpJson("POST", "/admin/broadcast", {{"text", "Alpha only"}, {"room", "Alpha"}})["sentTo"], 2);
  EXPECT_EQ(ann.TakeAll<ServerNotice>().size(), 2u);
  auto cidNotices = cid.TakeAll<ServerNotice>();
  ASSERT_EQ(cidNotices.size(), 1u);
  EXPECT_EQ(cidNotices[0].text, "restart in 5 minutes");

  Json closed = HttpJson("POST", "/admin/close-room", {{"room", "Alpha"}, {"reason", "maintenance"}});
  EXPECT_EQ(closed["players"], 2);
  // Closing a room ends the room but not the connections: its players are put back in the lobby
  // and stay connected.
  EXPECT_FALSE(m_host->server().FindRoom("v1", "Alpha"));
  for (RawClient* c : {&ann, &bob}) {
    EXPECT_TRUE(c->Take<LeftRoom>());
    EXPECT_TRUE(c->Take<JoinedLobby>());
    auto notices = c->TakeAll<ServerNotice>();
    ASSERT_FALSE(notices.empty());
    // Bob's two broadcasts were never taken, so his inbox holds them as well; the notice about the
    // closing is the last one for both players.
    EXPECT_NE(notices.back().text.find("maintenance"), std::string::npos);
    EXPECT_FALSE(c->disconnected);
  }
  // A text past the protocol's bound arrives cut, not as a message the client cannot decode.
  HttpJson("POST", "/admin/broadcast", {{"text", std::string(400, 'x')}});
  auto longNotice = cid.TakeAll<ServerNotice>();
  // Cid's earlier notice was already taken, so only the long one can be here.
  ASSERT_EQ(longNotice.size(), 1u);
  EXPECT_EQ(longNotice[0].text.size(), kMaxReasonBytes);
  EXPECT_TRUE(cid.decodeErrors.empty());
  EXPECT_EQ(Http("POST", "/admin/close-room", {{"room", "Alpha"}}).status, 404);
  EXPECT_EQ(Http("POST", "/admin/broadcast", {}).status, 400);
}

TEST_F(ServerHostTest, DrainRefusesNewRoomsAndEndsAfterTheLastRoom) {
  RawClient& ann = InRoom("Alpha", "Ann");
  RawClient& bob = Connect("Bob");
  Json drain = HttpJson("POST", "/admin/drain");
  EXPECT_EQ(drain["rooms"], 1);
  // One room is left, so a draining host goes on running.
  EXPECT_TRUE(m_running);

  bob.Send(CreateRoom{"Beta", 8, true, true, {}, {}, {}, {}});
  Pump();
  auto failed = bob.Take<OperationFailed>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->code, static_cast<uint8_t>(ErrorCode::ServerStopping));
  bob.Send(JoinRoom{"Alpha", {}});  // the rooms that exist play on
  Pump();
  EXPECT_TRUE(bob.Take<JoinedRoom>());
  EXPECT_TRUE(m_running);

  ann.Send(LeaveRoom{});
  Pump();
  EXPECT_TRUE(m_running);  // Bob still plays
  bob.Send(LeaveRoom{});
  // A single round is enough: the step that handles the last player's leaving also ends the room
  // and reports that the host is done.
  Pump(1);
  EXPECT_FALSE(m_running);
  EXPECT_NE(Log().find("drained: no room is left; stopping"), std::string::npos) << Log();
}

// Over real UDP on 127.0.0.1: a ban by address matches whatever port the client comes from, and the
// status page carries ENet's round trip for each player.
TEST(ServerHostUdp, AddressBanAndLinkFigures) {
  ServerConfig config;
  config.bind = "127.0.0.1";
  config.port = 0;
  config.statusPort = 0;
  config.statusIntervalSeconds = 0;
  config.adminToken = kToken;
  config.logFile = "/dev/null";
  config.room.maxClients = 8;
  std::string error;
  // The transport gets more slots than the eight clients, so that there is room for handshakes
  // too.
  auto transport = EnetServerTransport::Create(config.bind, 0, config.TransportPeers(), error);
  ASSERT_TRUE(transport) << error;
  // Read now, because the transport is moved into the host on the next line.
  const uint16_t port = transport->port();
  ServerHost host(config, std::move(transport));
  ASSERT_TRUE(host.Start(error)) << error;

  std::vector<std::unique_ptr<RawClient>> clients;
  auto connect = [&](const std::string& nick) -> RawClient& {
    auto t = EnetClientTransport::Create("127.0.0.1", port, error);
    EXPECT_TRUE(t) << error;
    clients.push_back(std::make_unique<RawClient>(std::move(t)));
    RawClient& c = *clients.back();
    // Real sockets need an unknown number of steps, so this runs until the link is up or refused,
    // with a bound so that a failure ends the test.
    for (int i = 0; i < 2000 && !c.connected && !c.disconnected; ++i) {
      host.Step();
      c.Poll();
    }
    EXPECT_TRUE(c.connected) << nick;
    // The answer is not awaited here: callers step until it is in the inbox or the link is cut.
    c.Hello("v1", nick);
    return c;
  };
  // Asks the condition once more after the loop, so a condition passed here must give the same
  // result when it is called again.
  auto stepUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 3000 && !done(); ++i) {
      host.Step();
      for (auto& c : clients) c->Poll();
    }
    return done();
  };
  auto http = [&](const std::string& method, const std::string& path, httplib::Params params) {
    // The method, path and parameters are copied into the request's thread. The host is used by
    // reference, which holds because the call does not return before the future is done.
    auto future = std::async(std::launch::async, [&, method, path, params] {
      httplib::Client client("127.0.0.1", host.statusPort());
      httplib::Headers headers{{"Authorization", std::string("Bearer ") + kToken}};
      auto res = method == "GET" ? client.Get(path, params, headers) : client.Post(path, headers, params);
      return res ? res->body : std::string();
    });
    stepUntil([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    return future.get();
  };

  RawClient& ann = connect("Ann");
  ASSERT_TRUE(stepUntil([&] { return !ann.inbox.empty(); }));
  ASSERT_TRUE(ann.Take<Welcome>());
  Json status;
  ASSERT_TRUE(ParseJson(http("GET", "/status", {}), status, error)) << error;
  ASSERT_EQ(status["players"].size(), 1u);
  // The loopback tests see null here; ENet measures its links, so there must be a number.
  EXPECT_TRUE(status["players"][0]["roundTripMs"].is_number()) << status.dump(2);

  Json ban;
  ASSERT_TRUE(ParseJson(http("POST", "/admin/ban", {{"address", "127.0.0.1"}, {"seconds", "600"}}), ban, error));
  EXPECT_EQ(ban["kicked"].size(), 1u) << ban.dump();
  ASSERT_TRUE(stepUntil([&] { return ann.disconnected; }));

  RawClient& bob = connect("Bob");  // another port, the same address
  // The ban does not keep the link from coming up, as connect() expects; it is the hello that gets
  // refused. Either the message or the cut may be seen first.
  ASSERT_TRUE(stepUntil([&] { return bob.disconnected || !bob.inbox.empty(); }));
  auto refused = bob.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->code, static_cast<uint8_t>(ErrorCode::Banned));
  host.Shutdown();
}

TEST_F(ServerHostTest, PassingTheRefusalBudgetIsLoggedOnce) {
  RawClient& ann = InRoom("Alpha", "Ann");
  const int budget = ServerSettings{}.refusalReportsPerSecond;
  // The clock stands still, so all of these fall within one second. The 15 beyond the budget have
  // to reach the 32nd refusal and stay below the 64th, which holds for a default budget of 17 to
  // 31; another default changes the number of answers expected below.
  for (int i = 0; i < budget + 15; ++i) ann.Send(JoinRoom{"Beta", {}});  // refused: already in a room
  Pump();
  const std::string log = Log();
  size_t count = 0;
  // Counts the occurrences by searching again from one character past each hit.
  for (size_t at = log.find("passed its refusal budget"); at != std::string::npos;
       at = log.find("passed its refusal budget", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << log;
  // Past the budget only the 32nd refusal (a power of two) is answered.
  EXPECT_EQ(ann.TakeAll<OperationFailed>().size(), static_cast<size_t>(budget + 1));
}

// With room workers on their own threads, as `skirmish server` runs them: the status page, a notice
// and a kick reach a player in a room on a worker, answered by the worker's thread.
TEST(ServerHostWorkers, StatusNoticesAndKicksReachAPlayerOnAWorkersThread) {
  LoopbackNetwork net;
  ServerConfig config;
  config.statusPort = 0;
  // A short interval, so that a fresh status line comes well within the five seconds that a wait
  // may take.
  config.statusIntervalSeconds = 0.05;
  config.adminToken = kToken;
  config.logFile = "/dev/null";
  config.room.lobbyUpdateIntervalMs = 0;
  std::vector<RoomService::WorkerEndpoint> workers;
  // The address a worker listens on is also the one it is announced under: the lobby's redirect
  // carries it, and Ann connects to it.
  for (const char* address : {"rooms/worker1", "rooms/worker2"}) workers.push_back({net.Listen(address), address});
  ServerHost host(config, net.Listen("rooms"), std::move(workers));
  std::string statusLine;
  host.SetStatusLineSink([&](const std::string& line) { statusLine = line; });
  host.server().log().SetEchoLevel(std::nullopt);
  // Workers are numbered from 1.
  for (int n = 1; n <= 2; ++n) host.service().worker(n).log().SetEchoLevel(std::nullopt);
  std::string error;
  ASSERT_TRUE(host.Start(error)) << error;
  ASSERT_TRUE(host.service().workersRunning());

  // The clients that until() polls. The list grows as the clients are made, since each one must
  // exist before it is added.
  std::vector<RawClient*> polled;
  // The workers run at their own pace, so the limit is real time and not a number of steps. The
  // result is kept in met and the condition is not asked again afterwards: many conditions here
  // take a message out of an inbox, and a second call would find it gone.
  auto until = [&](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool met = false;
    while (!(met = done()) && std::chrono::steady_clock::now() < deadline) {
      host.Step();
      for (RawClient* c : polled) c->Poll();
    }
    return met;
  };
  auto http = [&](const std::string& method, const std::string& path, const httplib::Params& params = {}) {
    // The port is read on the test's thread, so the request's thread does not touch the host. A
    // failed request gives back a null Json.
    auto future = std::async(std::launch::async, [&, port = host.statusPort()] {
      httplib::Client client("127.0.0.1", port);
      httplib::Headers headers{{"Authorization", std::string("Bearer ") + kToken}};
      auto res = method == "GET" ? client.Get(path, params, headers) : client.Post(path, headers, params);
      Json j;
      std::string parseError;
      if (res) ParseJson(res->body, j, parseError);
      return j;
    });
    until([&] { return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    return future.get();
  };

  // Ann follows the lobby's redirect into her room on a worker.
  RawClient lobby(net.Connect("rooms"));
  polled = {&lobby};
  ASSERT_TRUE(until([&] { return lobby.connected; }));
  lobby.Hello("v1", "Ann");
  lobby.Send(CreateRoom{"Alpha", 8, true, true, {}, {}, {}, {}});
  std::optional<RoomRedirect> redirect;
  // The condition stores the message it takes, because the address and the ticket in it are needed
  // next.
  ASSERT_TRUE(until([&] { return (redirect = lobby.Take<RoomRedirect>()).has_value(); }));
  RawClient ann(net.Connect(redirect->address));
  // The lobby link is still polled and stays open, which is why Ann counts as two clients from
  // here on.
  polled = {&lobby, &ann};
  ASSERT_TRUE(until([&] { return ann.connected; }));
  // The hello is built by hand because it has to carry the ticket from the redirect. The lobby
  // only sent her here, so she asks for the room again on the worker.
  ann.Send(Hello{MessageCodec::ProtocolHash(), "v1", "Ann", 0, redirect->ticket});
  ann.Send(CreateRoom{"Alpha", 8, true, true, {}, {}, {}, {}});
  ASSERT_TRUE(until([&] { return ann.Take<JoinedRoom>().has_value(); }));

  const Json status = http("GET", "/status");
  ASSERT_EQ(status["players"].size(), 2u) << status.dump(2);  // Ann's lobby link and her link to the worker
  EXPECT_EQ(status["server"]["clients"], 2);
  // The lobby itself got two messages, a hello and a create; more than two means that the worker's
  // are counted in.
  EXPECT_GT(status["server"]["messagesIn"].get<uint64_t>(), 2u);
  // The status line counts what the worker saw too (as of its last sweep, a quarter second at most).
  ann.SendBytes({0xff, 0xff, 0xff});
  EXPECT_TRUE(until([&] { return statusLine.find(", 1 malformed") != std::string::npos; })) << statusLine;
  EXPECT_NE(statusLine.find("status: 2 clients, 1 rooms"), std::string::npos) << statusLine;
  // Only the link to the worker is in Alpha, so the notice goes to one client although Ann has two
  // links.
  EXPECT_EQ(http("POST", "/admin/broadcast", {{"text", "restart soon"}, {"room", "Alpha"}})["sentTo"], 1);
  EXPECT_TRUE(until([&] { return ann.Take<ServerNotice>().has_value(); }));
  const Json kicked = http("POST", "/admin/kick", {{"name", "Ann"}, {"reason", "cheating"}});
  // A kick by name takes every link under that name, here the one to the lobby and the one to the
  // worker.
  EXPECT_EQ(kicked["kicked"].size(), 2u) << kicked.dump();
  ASSERT_TRUE(until([&] { return ann.disconnected; }));
  auto refused = ann.Take<Refused>();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->reason, "cheating");
  host.Shutdown();
}

// max-clients bounds the whole service: past what one endpoint holds it takes room workers.
TEST(ServerHostWorkers, MoreClientsThanOneEndpointHoldsNeedWorkers) {
  LoopbackNetwork net;
  ServerConfig config;
  config.status = false;
  config.logFile = "/dev/null";
  // One more than a single endpoint can hold, so the same configuration must fail without workers
  // and start with two.
  config.room.maxClients = ServerConfig::kMaxClientsPerEndpoint + 1;
  ServerHost alone(config, net.Listen("alone"));
  alone.server().log().SetEchoLevel(std::nullopt);
  std::string error;
  // The refusal comes at the start, with a message that says what is needed, and not when the last
  // client tries to connect.
  EXPECT_FALSE(alone.Start(error));
  EXPECT_NE(error.find("needs room workers"), std::string::npos) << error;

  std::vector<RoomService::WorkerEndpoint> workers;
  for (const char* address : {"rooms/worker1", "rooms/worker2"}) workers.push_back({net.Listen(address), address});
  ServerHost spread(config, net.Listen("rooms"), std::move(workers));
  spread.server().log().SetEchoLevel(std::nullopt);
  for (int n = 1; n <= 2; ++n) spread.service().worker(n).log().SetEchoLevel(std::nullopt);
  EXPECT_TRUE(spread.Start(error)) << error;
  spread.Shutdown();
}
