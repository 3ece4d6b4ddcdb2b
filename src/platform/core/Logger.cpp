// The engine's log (see Logger.h).
#include "platform/core/Logger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace sk {

// Keeps the most recent log lines in a bounded queue and passes each new one on. Write is the
// single way in: it stores the line, echoes it to stderr if its level reaches the threshold, then
// calls the sink. Searches, counts and Dump read the queue directly, while entries() copies it
// into a cached vector only when the stale flag says something was written since.
const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Log: return "log";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "log";
}

std::optional<LogLevel> ParseLogLevel(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative char values.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (lower == "log") return LogLevel::Log;
  if (lower == "warning") return LogLevel::Warning;
  if (lower == "error") return LogLevel::Error;
  return std::nullopt;
}

Logger::Logger(std::string name) : m_name(std::move(name)) {
  // An empty variable is treated like an unset one.
  if (const char* env = std::getenv("SKIRMISH_LOG"); env && *env) {
    m_echoLevel = ParseLogLevel(env);
    if (!m_echoLevel)
      std::fprintf(stderr, "[%s] warning: SKIRMISH_LOG=%s is not one of log, warning, error; not echoing\n",
                   m_name.c_str(), env);
  }
}

void Logger::Write(LogLevel level, std::string_view message) {
  // Dropping the oldest line before adding keeps the queue at kCapacity at most.
  if (m_lines.size() >= kCapacity) m_lines.pop_front();
  m_lines.push_back(LogEntry{level, std::string(message)});
  m_snapshotStale = true;
  const LogEntry& entry = m_lines.back();

  // Relies on the enumerators being declared in rising severity.
  if (m_echoLevel && level >= *m_echoLevel) {
    std::string line;
    if (!m_name.empty()) line += "[" + m_name + "] ";
    if (level != LogLevel::Log) line += std::string(LogLevelName(level)) + ": ";
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  if (m_sink) m_sink(entry);
}

const std::vector<LogEntry>& Logger::entries() const {
  // The returned reference stays the same vector, but its contents change on a later entries()
  // call after a write, or on Clear.
  if (m_snapshotStale) {
    m_snapshot.assign(m_lines.begin(), m_lines.end());
    m_snapshotStale = false;
  }
  return m_snapshot;
}

void Logger::Clear() {
  m_lines.clear();
  m_snapshot.clear();
  m_snapshotStale = false;
}

bool Logger::Contains(std::string_view substring) const {
  return std::any_of(m_lines.begin(), m_lines.end(),
                     [&](const LogEntry& e) { return e.message.find(substring) != std::string::npos; });
}

bool Logger::Contains(LogLevel level, std::string_view substring) const {
  return std::any_of(m_lines.begin(), m_lines.end(), [&](const LogEntry& e) {
    return e.level == level && e.message.find(substring) != std::string::npos;
  });
}

int Logger::Count(LogLevel level) const {
  return int(std::count_if(m_lines.begin(), m_lines.end(), [&](const LogEntry& e) { return e.level == level; }));
}

std::string Logger::Dump() const {
  std::string out;
  for (const LogEntry& e : m_lines) {
    if (e.level != LogLevel::Log) out += std::string(LogLevelName(e.level)) + ": ";
    out += e.message;
    out += '\n';
  }
  return out;
}

}  // namespace sk
