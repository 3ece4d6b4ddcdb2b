// ServerConfig: everything `skirmish server` can be told, and the one declaration of each setting (name,
// accepted range, description; the default is the field's initial value below or in ServerSettings).
// The declarations feed the TOML configuration file, the command line (`--name value`, then
// `+set name value` overrides), `skirmish server --help` and the settings table in docs/.
//
// Precedence, lowest first: the defaults, the file named by `--config`, the `--name value` flags in
// order, the `+set name value` overrides in order. A bad value stops the start with the setting's name,
// its range and where the value came from.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/ServerSettings.h"

namespace sk::server {

struct ServerConfig {
  std::string bind = "0.0.0.0";
  int port = 7777;
  ServerSettings room;
  bool status = true;  // the HTTP status, metrics and admin endpoint
  std::string statusBind = "127.0.0.1";
  int statusPort = 7778;
  std::string adminToken;  // empty: admin commands are off. A secret: never logged or shown.
  std::string logFile;     // empty: standard error
  double statusIntervalSeconds = 5;
  double durationSeconds = 0;  // 0 = until Ctrl-C
  // Bots the `skirmish server` process hosts beside the room service (as ordinary clients of it;
  // the room service itself knows nothing of them). 0 = none.
  int bots = 0;
  std::string botMode = "DM";
  std::string botMap;        // empty: the main menu's first map
  std::string botSkill = "3";  // a level 1..5 or a range "2-4"
  double botTimeLimit = 5;   // minutes per match of a room the bots create
  // Room workers: -1 = the cores less one; 0 or 1 = one thread for the lobby and every room.
  int workers = -1;
  int workerPort = 0;        // the first worker's UDP port (worker n: + n - 1); 0 = ports the system picks
  std::string workerHost;    // where clients reach the workers; empty: the host they reached the lobby at
  // The secret the lobby signs room tickets with; empty: a random one at each start. A secret.
  std::string ticketKey;
  // The workers this configuration runs: 0 for one thread, else at least 2.
  int WorkerCount() const;
  // The room directory. Empty: in this process (one server). "redis://HOST:PORT": shared with every server
  // process that names the same Redis; a room of any of them is listed and joined from all of them.
  std::string directory;
  std::string directoryPassword;  // Redis' AUTH password; a secret: never logged or shown
  double directoryExpirySeconds = 10;  // a process that stops refreshing drops out of the directory after this
  std::string directoryPrefix = "skirmish";  // first part of every key (several directories in one Redis)

  // ENet slots for maxClients: a few more than the limit, so a client past it is still heard and told
  // the server is full (a full ENet host ignores a connection silently) and connections that are still
  // shaking hands do not take a player's place.
  static constexpr int kHandshakeSlots = 64;
  static constexpr int kMaxTransportPeers = 4095;  // what one ENet host holds
  static constexpr int kMaxClientsPerEndpoint = kMaxTransportPeers - kHandshakeSlots;
  static constexpr int kMaxWorkers = 64;
  size_t TransportPeers() const;
};

// What kind of value a setting takes; ranges apply to numbers.
enum class SettingKind { Integer, Number, Text, Flag };

struct SettingDeclaration {
  std::string name;  // the same in the file, after `--` and after `+set`
  SettingKind kind = SettingKind::Integer;
  double min = 0, max = 0;  // numbers: the closed range of accepted values
  std::string range;        // the accepted values as the help and the errors say them
  std::string description;
  bool secret = false;  // shown as "(set)" / "(not set)", never its value
  // The value as text (numbers in their shortest form), and the assignment of a checked value.
  std::function<std::string(const ServerConfig&)> show;
  std::function<void(ServerConfig&, int64_t)> setInteger;
  std::function<void(ServerConfig&, double)> setNumber;
  std::function<void(ServerConfig&, const std::string&)> setText;
  std::function<void(ServerConfig&, bool)> setFlag;
  // Text settings: an empty answer accepts the value, anything else says what is wrong with it.
  std::function<std::string(const std::string&)> checkText;
};

// Every setting, in the order of the help and the docs.
const std::vector<SettingDeclaration>& ServerSettingDeclarations();
const SettingDeclaration* FindServerSetting(std::string_view name);

// What the command line asked for besides settings.
struct ServerCommandLine {
  ServerConfig config;
  std::string configFile;  // empty: none
  bool help = false;
  bool settingsTable = false;  // print the docs table and exit
};

// Parses `skirmish server`'s arguments (without the sub-command's name): `--config FILE`, `--help`,
// `--settings-table`, `--name value` / `--name=value` and `+set name value`; reads the file first. False
// with one line in `error` for the first bad argument or value.
bool ParseServerCommandLine(std::span<const std::string> args, ServerCommandLine& out, std::string& error);

// Reads a TOML file of settings (flat `name = value` pairs) into `config`. False with "FILE:LINE:COLUMN:
// ..." in `error` for a syntax error, an unknown setting or a bad value.
bool LoadServerConfigFile(const std::string& file, ServerConfig& config, std::string& error);
// Parses TOML text as LoadServerConfigFile does; `origin` names the text in errors.
bool LoadServerConfigText(std::string_view text, const std::string& origin, ServerConfig& config, std::string& error);

// One setting given as text (command line); `origin` is how errors say where it came from ("--port",
// "+set port"). False with the error.
bool SetServerSetting(ServerConfig& config, std::string_view name, const std::string& text, const std::string& origin,
                      std::string& error);

// `skirmish server --help`.
std::string ServerHelpText();
// The settings table of docs/server-settings.md (Markdown), from the declarations.
std::string ServerSettingsTable();
// "name = value" per setting, secrets masked: the start line of the log.
std::vector<std::string> DescribeServerConfig(const ServerConfig& config);

}  // namespace sk::server
