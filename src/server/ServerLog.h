// ServerLog: the server's log lines with a UTC timestamp, appended to a file or written to standard
// error: "2026-12-25T07:08:00.123Z warning: dropping client 7 ...".
#pragma once

#include <cstdio>
#include <string>

#include "platform/core/Logger.h"

namespace sk::server {

class ServerLog {
 public:
  ServerLog() = default;
  ~ServerLog();
  ServerLog(const ServerLog&) = delete;
  ServerLog& operator=(const ServerLog&) = delete;

  // An empty path writes to standard error. False with the reason when the file cannot be opened.
  bool Open(const std::string& path, std::string& error);
  void Write(const LogEntry& entry);
  void Write(LogLevel level, const std::string& message) { Write(LogEntry{level, message}); }

  // "2026-12-25T07:08:00.123Z" for now.
  static std::string Timestamp();

 private:
  std::FILE* m_file = stderr;
  bool m_owned = false;
};

}  // namespace sk::server
