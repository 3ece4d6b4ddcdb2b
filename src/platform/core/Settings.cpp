// Stored settings in one JSON file (see Settings.h).
#include "platform/core/Settings.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/core/Json.h"
#include "platform/core/Paths.h"

namespace sk {

namespace fs = std::filesystem;

namespace {

// The double whose shortest text is the float's own ("0.1", not "0.100000001490116"), so the file reads
// like what was set; falls back to the exact widening if that would not read back as the same float.
double FloatForJson(float v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  double d = 0;
  std::from_chars(buf, res.ptr, d);
  return static_cast<float>(d) == v ? d : static_cast<double>(v);
}

}  // namespace

Settings::Settings(fs::path file, Logger* log) : m_file(std::move(file)), m_log(log) {}

void Settings::ReportError(const std::string& message) const {
  if (m_log) m_log->Error(message);
}

bool Settings::Load() {
  m_values.clear();
  m_saveBlocked = false;
  std::error_code ec;
  // A save cut short (a crash, a kill) leaves its temporary file; the rename never happened, so the
  // settings file itself is whole.
  if (const int left = Paths::RemoveLeftTemporaries(m_file); left > 0 && m_log)
    m_log->Warning("settings \"" + m_file.string() + "\": removed " + std::to_string(left) +
                   " temporary file" + (left == 1 ? "" : "s") + " of an interrupted save");
  if (!fs::exists(m_file, ec) && !ec) return true;

  // Settings are a few keys: a file this large is not ours, and reading it whole would cost the
  // start its memory.
  if (const auto size = fs::file_size(m_file, ec); !ec && size > kMaxFileBytes) {
    SetAside("over " + std::to_string(kMaxFileBytes / (1024 * 1024)) + " MiB (" + std::to_string(size) + " bytes)");
    return false;
  }
  std::string text, error;
  if (!Paths::ReadTextFile(m_file, text, &error)) {
    SetAside(error);
    return false;
  }
  Json root;
  if (!ParseJson(text, root, error)) {
    SetAside("not valid JSON: " + error);
    return false;
  }
  if (!root.is_object()) {
    SetAside("expected an object of keys, got " + std::string(root.type_name()));
    return false;
  }
  std::map<std::string, Stored> values;
  for (const auto& [key, entry] : root.items()) {
    const std::string where = "key \"" + key + "\": ";
    if (!entry.is_object() || !entry.contains("type") || !entry["type"].is_string() || !entry.contains("value")) {
      SetAside(where + "expected {\"type\": ..., \"value\": ...}");
      return false;
    }
    const std::string type = entry["type"].get<std::string>();
    const Json& value = entry["value"];
    // A float past the float range would read back as infinity (and be saved as 0).
    if (type == "float" && value.is_number() && std::isfinite(value.get<double>()) &&
        std::fabs(value.get<double>()) <= std::numeric_limits<float>::max()) {
      values[key] = static_cast<float>(value.get<double>());
    } else if (type == "int" && value.is_number_integer() && value.get<int64_t>() >= INT_MIN &&
               value.get<int64_t>() <= INT_MAX) {
      values[key] = static_cast<int>(value.get<int64_t>());
    } else if (type == "string" && value.is_string()) {
      values[key] = value.get<std::string>();
    } else {
      SetAside(where + "a value of type \"" + type + "\" cannot be " + DescribeJson(value));
      return false;
    }
  }
  m_values = std::move(values);
  return true;
}

void Settings::SetAside(const std::string& why) {
  const auto unixTime =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  fs::path aside = m_file;
  aside += ".broken-" + std::to_string(unixTime);
  std::error_code ec;
  for (int n = 1; fs::exists(aside, ec); ++n) {  // two broken loads within one second keep both copies
    aside = m_file;
    aside += ".broken-" + std::to_string(unixTime) + "-" + std::to_string(n);
  }
  fs::rename(m_file, aside, ec);
  if (ec) {
    m_saveBlocked = true;
    ReportError("settings \"" + m_file.string() + "\": " + why + "; could not move it aside to \"" +
                aside.string() + "\" (" + ec.message() + "), so it will not be saved over; starting empty");
    return;
  }
  ReportError("settings \"" + m_file.string() + "\": " + why + "; moved aside to \"" + aside.string() +
              "\"; starting empty");
}

bool Settings::HasKey(const std::string& key) const { return m_values.count(key) != 0; }

float Settings::GetFloat(const std::string& key, float def) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return def;
  const float* v = std::get_if<float>(&it->second);
  return v ? *v : def;
}

int Settings::GetInt(const std::string& key, int def) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return def;
  const int* v = std::get_if<int>(&it->second);
  return v ? *v : def;
}

std::string Settings::GetString(const std::string& key, const std::string& def) const {
  auto it = m_values.find(key);
  if (it == m_values.end()) return def;
  const std::string* v = std::get_if<std::string>(&it->second);
  return v ? *v : def;
}

void Settings::SetAndSave(const std::string& key, Stored value) {
  m_values[key] = std::move(value);
  Save();
}

void Settings::SetFloat(const std::string& key, float value) { SetAndSave(key, value); }
void Settings::SetInt(const std::string& key, int value) { SetAndSave(key, value); }
void Settings::SetString(const std::string& key, const std::string& value) { SetAndSave(key, value); }

void Settings::DeleteKey(const std::string& key) {
  if (m_values.erase(key)) Save();
}

void Settings::DeleteAll() {
  m_values.clear();
  Save();
}

bool Settings::Save() {
  if (m_saveBlocked) {
    ReportError("settings \"" + m_file.string() + "\": not saved, the broken file there could not be moved aside");
    return false;
  }
  Json root = Json::object();
  for (const auto& [key, stored] : m_values) {
    Json entry;
    if (const int* i = std::get_if<int>(&stored)) {
      entry = {{"type", "int"}, {"value", *i}};
    } else if (const float* f = std::get_if<float>(&stored)) {
      // JSON has no infinity or NaN; store what a reader can take back.
      entry = {{"type", "float"}, {"value", std::isfinite(*f) ? FloatForJson(*f) : 0.0}};
    } else {
      entry = {{"type", "string"}, {"value", std::get<std::string>(stored)}};
    }
    root[key] = std::move(entry);
  }
  std::string error;
  if (!Paths::WriteTextFile(m_file, DumpJsonPretty(root) + "\n", &error)) {
    ReportError("settings: " + error);
    return false;
  }
  return true;
}

}  // namespace sk
