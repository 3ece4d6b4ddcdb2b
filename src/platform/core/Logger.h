// The engine's log: captures the last lines for tests and the interface, optionally echoes to stderr,
// and forwards every line to one extra listener (the demo's terminal, a file).
//
// Not thread-safe by design: there is one Logger per Runtime, and a Runtime runs on one thread at a time.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sk {

enum class LogLevel { Log, Warning, Error };

const char* LogLevelName(LogLevel level);  // "log", "warning", "error"
// "log", "warning" or "error" (any case); nullopt for anything else.
std::optional<LogLevel> ParseLogLevel(std::string_view text);

struct LogEntry {
  LogLevel level;
  std::string message;
};

class Logger {
 public:
  static constexpr size_t kCapacity = 20000;  // lines kept; older ones are dropped

  explicit Logger(std::string name = {});

  void Log(std::string_view message) { Write(LogLevel::Log, message); }
  void Warning(std::string_view message) { Write(LogLevel::Warning, message); }
  void Error(std::string_view message) { Write(LogLevel::Error, message); }
  void Write(LogLevel level, std::string_view message);

  // The captured lines, oldest first (the last kCapacity lines).
  const std::vector<LogEntry>& entries() const;
  void Clear();
  bool Contains(std::string_view substring) const;
  bool Contains(LogLevel level, std::string_view substring) const;
  int Count(LogLevel level) const;
  // The captured lines as text, one per line ("warning: ..." prefixes), for test failure messages.
  std::string Dump() const;

  // Lines at or above `level` also go to stderr as "[name] warning: ...". The default comes from the
  // environment variable SKIRMISH_LOG (log, warning or error); unset means no echo.
  void SetEchoLevel(std::optional<LogLevel> level) { m_echoLevel = level; }
  std::optional<LogLevel> echoLevel() const { return m_echoLevel; }
  // Called for every line, whatever the echo level. An empty function removes the listener.
  void SetSink(std::function<void(const LogEntry&)> sink) { m_sink = std::move(sink); }

  const std::string& name() const { return m_name; }

 private:
  std::string m_name;
  std::deque<LogEntry> m_lines;
  // entries() hands out a vector; it is rebuilt from m_lines only when asked after a change, so that
  // writing stays cheap once the capture is full.
  mutable std::vector<LogEntry> m_snapshot;
  mutable bool m_snapshotStale = false;
  std::optional<LogLevel> m_echoLevel;
  std::function<void(const LogEntry&)> m_sink;
};

}  // namespace sk
