// The server's settings: file, flags and +set overrides in their order of precedence, the message of a bad
// value, and the docs table that must match the declarations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/Paths.h"
#include "server/ServerConfig.h"

using namespace sk::server;

namespace {

// A TOML file that lives as long as the object. The process id and a counter in its name keep test
// processes running side by side, and several files within one process, from sharing a path.
struct TempFile {
  explicit TempFile(const std::string& text) {
    path = std::filesystem::temp_directory_path() /
           ("skirmish-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".toml");
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // anything parses it.
    std::ofstream(path) << text;
  }
  ~TempFile() { std::filesystem::remove(path); }
  std::filesystem::path path;
  static inline int counter = 0;
};

bool Parse(std::vector<std::string> args, ServerCommandLine& out, std::string& error) {
  return ParseServerCommandLine(args, out, error);
}

}  // namespace

TEST(ServerConfig, FileThenFlagsThenOverrides) {
  TempFile file(R"(# a server
port = 9000
max-clients = 100
calls-per-second = 0
status-bind = "10.0.0.2"
status-interval = 0.5
status = false
admin-token = "0123456789abcdef0123"
)");
  ServerCommandLine line;
  std::string error;
  // The port is given five times counting the file: 9000 there, then 9001, 9002 by +set and 9003
  // as the last flag. 9002 must win although 9003 comes later, so the kind of source decides and
  // not the position. max-clients goes from 100 to 50 the same way, and max-rooms uses the form
  // with an equals sign.
  ASSERT_TRUE(Parse({"--port", "9001", "--config", file.path.string(), "+set", "max-clients", "50", "--max-rooms=7",
                     "+set", "port", "9002", "--port", "9003"},
                    line, error))
      << error;
  const ServerConfig& c = line.config;
  EXPECT_EQ(c.port, 9002);  // +set wins over the file and every flag
  EXPECT_EQ(c.room.maxClients, 50);
  EXPECT_EQ(c.room.maxRooms, 7);
  EXPECT_EQ(c.room.callsPerSecond, 0);
  EXPECT_EQ(c.statusBind, "10.0.0.2");
  EXPECT_DOUBLE_EQ(c.statusIntervalSeconds, 0.5);
  EXPECT_FALSE(c.status);
  EXPECT_EQ(c.adminToken, "0123456789abcdef0123");
  EXPECT_EQ(c.room.propertyWritesPerSecond, ServerSettings{}.propertyWritesPerSecond);  // untouched: default
  // The transport has a slot for every client and some for handshakes.
  EXPECT_EQ(c.TransportPeers(), 50u + ServerConfig::kHandshakeSlots);

  // The description for the log names every setting and never shows the token.
  std::string described;
  // A newline ends each entry, so the searches below match a whole value: 50 is not found in 500.
  for (const auto& l : DescribeServerConfig(c)) described += l + "\n";
  EXPECT_NE(described.find("max-clients = 50\n"), std::string::npos) << described;
  EXPECT_NE(described.find("admin-token = (set)\n"), std::string::npos) << described;
  // Only the first 16 characters of the token are searched for, so a description that cut the
  // token short would fail too.
  EXPECT_EQ(described.find("0123456789abcdef"), std::string::npos) << described;
}

TEST(ServerConfig, BadValuesStopWithNameRangeAndOrigin) {
  // Every piece in expected must occur in the error, while mustNotShow must not: it holds the
  // secret part of a value that was refused.
  struct Case {
    std::string file;               // TOML text, or empty
    std::vector<std::string> args;  // after --config
    std::vector<std::string> expected;
    std::string mustNotShow = {};
  };
  // Messages about a file give line and column: max-clients stands on the second line, hence 2:1.
  // The tick-us value has 23 digits, more than 64 bits hold, and must be reported as out of range
  // rather than wrap around. The refused admin-token is 12 characters long, below the minimum of
  // 16, and the message may tell its length but not its text.
  const std::vector<Case> cases = {
      {"port = 1\nmax-clients = -5\n", {}, {"setting \"max-clients\" from ", ".toml:2:1: -5 is out of range; accepted: 1..257984"}},
      {"", {"+set", "port", "70000"}, {"setting \"port\" from +set port: 70000 is out of range; accepted: 0..65535"}},
      {"", {"--cache-limit", "0"}, {"\"cache-limit\" from --cache-limit: 0 is out of range"}},
      {"", {"--tick-us", "99999999999999999999999"}, {"\"tick-us\"", "out of range"}},
      {"", {"--status-interval", "soon"}, {"\"status-interval\" from --status-interval: \"soon\" is not a number"}},
      {"", {"--duration", "-1"}, {"\"duration\"", "out of range; accepted: 0..1000000000 (0 = until Ctrl-C)"}},
      {"", {"--bind", "1.2.3"}, {"\"bind\"", "not an IPv4 address"}},
      {"", {"--status", "maybe"}, {"\"status\"", "not true or false"}},
      {"", {"+set", "no-such", "1"}, {"unknown setting \"no-such\" (from +set no-such)"}},
      {"", {"+set", "port"}, {"+set needs a name and a value"}},
      {"", {"--port"}, {"--port needs a value"}},
      {"", {"stray"}, {"unexpected argument \"stray\""}},
      {"max_clients = 5\n", {}, {".toml:1:1: unknown setting \"max_clients\" (did you mean \"max-clients\"?)"}},
      {"[server]\nport = 1\n", {}, {"unknown setting \"server\"", "without [sections]"}},
      {"port = \"many\"\n", {}, {"\"port\" from ", ".toml:1:1: \"many\" is not a whole number"}},
      {"port = 1.5\n", {}, {"\"port\"", "is not a whole number"}},
      {"port = [1]\n", {}, {"\"port\" takes 0..65535", "not a list"}},
      {"port = = 3\n", {}, {".toml:1:"}},
      {"admin-token = \"short-secret\"\n",
       {},
       {"setting \"admin-token\" from ", "the value is 12 characters long; accepted: empty (admin off) or 16..256"},
       "short-secret"},
      {"", {"--directory", "127.0.0.1:6379"}, {"\"directory\" from --directory", "starts with redis://"}},
      {"", {"--directory", "redis://u:pw-in-url@db:6379"}, {"\"directory\"", "no user or password"}, "pw-in-url"},
      {"", {"+set", "directory-password", "two words"}, {"\"directory-password\"", "holds a space"}, "two words"},
      {"", {"--directory-prefix", "a:b"}, {"\"directory-prefix\"", "is not 1..32 letters"}},
  };
  for (const Case& k : cases) {
    // Filled only for cases with TOML text. It lives to the end of the round, so the file still
    // exists while the arguments are parsed.
    std::optional<TempFile> file;
    std::vector<std::string> args;
    if (!k.file.empty()) {
      file.emplace(k.file);
      args = {"--config", file->path.string()};
    }
    args.insert(args.end(), k.args.begin(), k.args.end());
    ServerCommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(args, line, error)) << k.file << " " << testing::PrintToString(k.args);
    for (const auto& e : k.expected) EXPECT_NE(error.find(e), std::string::npos) << "wanted \"" << e << "\" in: " << error;
    // Most cases leave this unset, and searching for nothing succeeds at position 0, which would
    // fail the check below.
    if (!k.mustNotShow.empty()) {
      EXPECT_EQ(error.find(k.mustNotShow), std::string::npos) << error;
    }
  }

  ServerCommandLine line;
  std::string error;
  // A configuration file that was asked for and cannot be read is an error; the server does not go
  // on with its defaults.
  EXPECT_FALSE(Parse({"--config", "/nonexistent/skirmish.toml"}, line, error));
  EXPECT_NE(error.find("cannot read the configuration file \"/nonexistent/skirmish.toml\""), std::string::npos) << error;
}

TEST(ServerConfig, HelpAndDocsComeFromTheDeclarations) {
  const std::string help = ServerHelpText();
  // The newline after the name makes each setting have a heading of its own, so a longer name with
  // the same beginning does not count.
  for (const auto& d : ServerSettingDeclarations())
    EXPECT_NE(help.find("  --" + d.name + "\n"), std::string::npos) << d.name;
  EXPECT_NE(help.find("default: 4000"), std::string::npos) << help;
  EXPECT_NE(help.find("+set NAME VALUE"), std::string::npos);

  // docs/server-settings.md carries the generated table; regenerate it with
  // `skirmish server --settings-table` when a setting changes.
  std::string doc;
  ASSERT_TRUE(sk::Paths::ReadTextFile(sk::Paths::SourceDir() / "docs/server-settings.md", doc));
  const std::string begin = "<!-- settings table: skirmish server --settings-table -->\n";
  const std::string end = "<!-- end of settings table -->";
  const size_t from = doc.find(begin), to = doc.find(end);
  // Both markers must be there before the text is cut out: npos in the arithmetic below would give
  // a meaningless range.
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // Compares just what stands between the markers: it starts after the whole begin marker and
  // stops where the end marker starts.
  EXPECT_EQ(doc.substr(from + begin.size(), to - from - begin.size()), ServerSettingsTable())
      << "docs/server-settings.md is out of date: paste the output of `skirmish server --settings-table`";
}
