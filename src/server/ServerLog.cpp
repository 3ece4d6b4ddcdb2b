/*
 * Writes each entry as one line behind a UTC timestamp to a stream that is standard error until
 * Open puts an append-mode file in its place, with m_owned set so that only such a file is closed.
 */
#include "server/ServerLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace sk::server {

ServerLog::~ServerLog() {
  if (m_owned) std::fclose(m_file);
}

bool ServerLog::Open(const std::string& path, std::string& error) {
  if (path.empty()) return true;
  std::FILE* f = std::fopen(path.c_str(), "a");
  if (!f) {
    error = "cannot open the log file \"" + path + "\": " + std::strerror(errno);
    return false;
  }
  // Reached only once the new file is open, so a failed Open leaves the log writing where it did
  // before.
  if (m_owned) std::fclose(m_file);
  m_file = f;
  m_owned = true;
  return true;
}

std::string ServerLog::Timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
  return buf;
}

void ServerLog::Write(const LogEntry& entry) {
  const std::string stamp = Timestamp();
  if (entry.level == LogLevel::Log) std::fprintf(m_file, "%s %s\n", stamp.c_str(), entry.message.c_str());
  else std::fprintf(m_file, "%s %s: %s\n", stamp.c_str(), LogLevelName(entry.level), entry.message.c_str());
  // Without the flush, lines buffered for a file would be lost if the process crashed.
  std::fflush(m_file);
}

}  // namespace sk::server
