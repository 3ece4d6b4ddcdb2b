// The engine's stored settings: typed key/value pairs (float, int, string) that game logic keeps between
// runs (sensitivity, nick name, volume). One JSON file per Runtime; every change is written at once.
//
// Not thread-safe: one Settings per Runtime.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <variant>

#include "platform/core/Logger.h"

namespace sk {

class Settings {
 public:
  // `log` may be null (errors are then only reported by return values).
  Settings(std::filesystem::path file, Logger* log);

  // Reads the file if present (a missing file is an empty, valid set). A file that cannot be read or
  // parsed is reported with an Error naming the file and why, moved aside to "<file>.broken-<unix time>"
  // (never silently replaced), and the settings start empty; returns false then. Temporary files that
// an interrupted save left beside the file are removed first.
  bool Load();
  // A settings file past this size is set aside like a broken one.
  static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

  bool HasKey(const std::string& key) const;
  // A missing key, or a key stored with another type, reads as `def`.
  float GetFloat(const std::string& key, float def = 0) const;
  int GetInt(const std::string& key, int def = 0) const;
  std::string GetString(const std::string& key, const std::string& def = {}) const;

  // Each change is saved at once, so nothing is lost on a crash.
  void SetFloat(const std::string& key, float value);
  void SetInt(const std::string& key, int value);
  void SetString(const std::string& key, const std::string& value);
  void DeleteKey(const std::string& key);
  void DeleteAll();

  // Writes {"key": {"type": "float", "value": 0.5}, ...} atomically. False (with an Error logged) when
  // the file cannot be written, or when a broken file could not be moved aside and would be lost.
  bool Save();

  const std::filesystem::path& file() const { return m_file; }

 private:
  using Stored = std::variant<int, float, std::string>;

  void SetAndSave(const std::string& key, Stored value);
  void SetAside(const std::string& why);
  void ReportError(const std::string& message) const;

  std::filesystem::path m_file;
  Logger* m_log;
  std::map<std::string, Stored> m_values;
  bool m_saveBlocked = false;  // a broken file is still in place; saving would destroy it
};

}  // namespace sk
