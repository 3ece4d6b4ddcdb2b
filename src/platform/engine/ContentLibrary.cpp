// ContentLibrary: cached parsing of the content folder's files.
#include "platform/engine/ContentLibrary.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "platform/core/Json.h"
#include "platform/core/Paths.h"

namespace sk {

// Serves the scene, template, asset and layer data of one content folder from memory. Libraries
// are shared per canonical path through weak pointers, so one lives only as long as a caller holds
// it, and a later request builds a new one. Construction fills the layer and build lists first and
// the asset records second, both through File, which keeps each successful parse and hands the
// same Json to later callers. Problems in the two setup files are gathered in m_setupError. The
// look-ups by name read the filled tables without taking the lock, since nothing changes them
// after construction.
std::shared_ptr<ContentLibrary> ContentLibrary::ForDirectory(const std::filesystem::path& dir) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<ContentLibrary>> libraries;
  std::lock_guard lock(mutex);
  const std::string key = std::filesystem::weakly_canonical(dir).string();
  if (auto existing = libraries[key].lock()) return existing;
  auto library = std::make_shared<ContentLibrary>(dir);
  libraries[key] = library;
  return library;
}

ContentLibrary::ContentLibrary(std::filesystem::path root) : m_root(std::move(root)) {
  // Padding to 32 entries lets LoadBuildList write to an index below 32 directly, so this has to
  // come first. Layers without a name are empty strings.
  m_layers = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
  m_layers.resize(32);
  LoadBuildList();
  LoadAssets();
}

bool ContentLibrary::IsPlainName(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == ' ' || c == '.';
    if (!ok) return false;
  }
  // Slashes have already failed the character test. This refuses a ".." at any position and a
  // leading dot: "a.b" passes, "a..b" and ".a" do not.
  return name.find("..") == std::string_view::npos && name.front() != '.';
}

std::shared_ptr<const Json> ContentLibrary::File(const std::string& relative, std::string& error) {
  std::lock_guard lock(m_mutex);
  // Only successful parses are stored, so a file that failed is read again on the next call.
  // `error` is left untouched on success.
  if (auto it = m_files.find(relative); it != m_files.end()) return it->second;
  std::string text, readError;
  if (!Paths::ReadTextFile(m_root / relative, text, &readError)) {
    error = Label(relative) + ": cannot be read (" + readError + ")";
    return nullptr;
  }
  auto parsed = std::make_shared<Json>();
  std::string parseError;
  if (!ParseJson(text, *parsed, parseError, DuplicateKeys::Refuse)) {
    error = Label(relative) + ": " + parseError;
    return nullptr;
  }
  m_files[relative] = parsed;
  return parsed;
}

void ContentLibrary::LoadBuildList() {
  std::string error;
  // A missing file is no error: the build list stays empty and the default layer names stand.
  if (!std::filesystem::exists(m_root / "build.json")) return;
  auto j = File("build.json", error);
  if (!j) {
    // Assigned rather than appended because this runs before LoadAssets, which joins its own
    // problems on with "; ".
    m_setupError = error;
    return;
  }
  if (auto it = j->find("scenes"); it != j->end() && it->is_array())
    for (auto& s : *it)
      if (s.is_string()) m_buildList.push_back(s.get<std::string>());
  if (auto it = j->find("layers"); it != j->end() && it->is_array())
    for (std::size_t i = 0; i < it->size() && i < 32; ++i)
      if ((*it)[i].is_string()) m_layers[i] = (*it)[i].get<std::string>();
}

void ContentLibrary::LoadAssets() {
  std::string error;
  if (!std::filesystem::exists(m_root / "assets.json")) return;
  auto j = File("assets.json", error);
  auto problem = [this](const std::string& text) { m_setupError += (m_setupError.empty() ? "" : "; ") + text; };
  if (!j) {
    problem(error);
    return;
  }
  if (!j->is_object()) {
    problem(Label("assets.json") + ": expected an object of asset lists");
    return;
  }
  for (auto it = j->begin(); it != j->end(); ++it) {
    const std::string where = Label("assets.json") + ": " + it.key();
    if (!it.value().is_array()) {
      problem(where + ": expected a list of assets");
      continue;
    }
    auto& kind = m_assets[it.key()];
    for (std::size_t i = 0; i < it.value().size(); ++i) {
      const Json& a = it.value()[i];
      const std::string at = where + "[" + std::to_string(i) + "]: ";
      Asset asset;
      asset.kind = it.key();
      if (a.is_string()) {
        asset.name = a.get<std::string>();
      } else if (a.is_object()) {
        const Json* name = json::Member(a, "name");
        const Json* length = json::Member(a, "length");
        if (!name || !name->is_string()) {
          problem(at + "\"name\" must be a string");
          continue;
        }
        if (length && !length->is_number()) {
          problem(at + "\"length\" must be a number");
          continue;
        }
        // Past the float range it would read as an infinitely long clip.
        if (length && !(std::fabs(length->get<double>()) <= std::numeric_limits<float>::max())) {
          problem(at + "\"length\" " + json::Describe(*length) + " is out of the float range");
          continue;
        }
        asset.name = name->get<std::string>();
        asset.length = length ? length->get<float>() : 0.0f;
      } else {
        problem(at + "expected a name or {\"name\": ..., \"length\": ...}");
        continue;
      }
      if (asset.name.empty()) {
        problem(at + "an asset needs a name");
        continue;
      }
      // Within one kind a later record replaces an earlier one of the same name.
      kind[asset.name] = asset;
    }
  }
}

int ContentLibrary::BuildIndexOf(std::string_view scene) const {
  for (std::size_t i = 0; i < m_buildList.size(); ++i)
    if (m_buildList[i] == scene) return static_cast<int>(i);
  return -1;
}

bool ContentLibrary::HasScene(std::string_view scene) const {
  // The name test comes first, so a name like "../x" is turned down before a path is made from it.
  return IsPlainName(scene) && std::filesystem::exists(m_root / "scenes" / (std::string(scene) + ".json"));
}

bool ContentLibrary::HasTemplate(std::string_view name) const {
  return IsPlainName(name) && std::filesystem::exists(m_root / "templates" / (std::string(name) + ".json"));
}

const Asset* ContentLibrary::FindAsset(std::string_view kind, std::string_view name) const {
  auto k = m_assets.find(kind);
  if (k == m_assets.end()) return nullptr;
  auto a = k->second.find(name);
  // The pointer goes into the library's own map and stays valid as long as the library does.
  return a == k->second.end() ? nullptr : &a->second;
}

int ContentLibrary::LayerIndex(std::string_view name) const {
  for (std::size_t i = 0; i < m_layers.size(); ++i)
    if (!m_layers[i].empty() && m_layers[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace sk
