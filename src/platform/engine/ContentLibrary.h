// ContentLibrary: the designers' files of one content folder — the build list of scenes, the
// layer names, the asset records and every parsed scene and template file. Parsed once per
// process and shared by all Runtimes (content does not change while the game runs).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Assets.h"
#include "platform/engine/JsonAccess.h"

namespace sk {

class ContentLibrary {
 public:
  static std::shared_ptr<ContentLibrary> ForDirectory(const std::filesystem::path& dir);
  explicit ContentLibrary(std::filesystem::path root);

  const std::filesystem::path& root() const { return m_root; }

  // A parsed JSON file by path relative to the folder ("scenes/MainMenu.json"); nullptr with
  // `error` ("content/scenes/X.json: line 3, column 5: ...") when missing or malformed.
  std::shared_ptr<const Json> File(const std::string& relative, std::string& error);
  // How errors name a file: "content/scenes/X.json".
  static std::string Label(const std::string& relative) { return "content/" + relative; }

  // Scene and template names travel over the network, so only plain names are accepted.
  static bool IsPlainName(std::string_view name);

  const std::vector<std::string>& BuildList() const { return m_buildList; }
  int BuildIndexOf(std::string_view scene) const;
  bool HasScene(std::string_view scene) const;
  bool HasTemplate(std::string_view name) const;

  const Asset* FindAsset(std::string_view kind, std::string_view name) const;
  // 32 layers; -1 for an unknown name.
  int LayerIndex(std::string_view name) const;
  const std::vector<std::string>& LayerNames() const { return m_layers; }
  // Problems reading build.json or assets.json (empty when none).
  const std::string& setupError() const { return m_setupError; }

 private:
  void LoadBuildList();
  void LoadAssets();

  std::filesystem::path m_root;
  std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<const Json>, std::less<>> m_files;
  std::vector<std::string> m_buildList;
  std::vector<std::string> m_layers;
  std::map<std::string, std::map<std::string, Asset, std::less<>>, std::less<>> m_assets;
  std::string m_setupError;
};

}  // namespace sk
