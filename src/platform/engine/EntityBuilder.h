// EntityBuilder: turns scene and template files into entity trees, and copies entity trees
// (instantiation). Building runs in two passes — first every entity and component, then the
// fields — so a reference may name any entity of the same file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/TypeInfo.h"

namespace sk {

class Runtime;
class Entity;
class Transform;
class Component;

class EntityBuilder final : public LoadContext {
 public:
  // Deeper "children" nesting in one file is an error: the builder recurses once per level,
  // and a hostile or broken file must not run it out of stack.
  static constexpr int kMaxDepth = 64;
  // Templates placing templates placing templates...: an error past this many files.
  static constexpr int kMaxTemplateNesting = 32;

  // Builds the scene's root entities (not yet registered with the runtime). On error nothing
  // is left behind and `error` names file, entity and field.
  static bool BuildScene(Runtime& runtime, const std::string& scene, std::vector<Entity*>& roots, std::string& error);
  // The stored entity of a template, loaded on first use.
  static Entity* LoadTemplate(Runtime& runtime, std::string_view name, std::string& error);
  // A deep copy of a tree, not yet registered; references inside it point into the copy.
  static Entity* CloneTree(Runtime& runtime, Entity* original, Transform* parent, bool asTemplate);

  bool Fail(std::string message) override;
  Entity* ResolveEntity(std::string_view path) override;
  Entity* ResolveTemplate(std::string_view name) override;
  const Asset* ResolveAsset(std::string_view kind, std::string_view name) override;

 private:
  EntityBuilder(Runtime& runtime, std::string file, bool asTemplate);
  Entity* Build(const Json& desc, Transform* parent, const std::string& parentPath);
  bool LoadFields();
  void Discard();

  struct PendingFields {
    Component* component;
    const Json* fields;
    std::string entityPath;
  };

  Runtime& m_runtime;
  std::string m_file;
  bool m_asTemplate;
  std::vector<Entity*> m_roots;
  std::vector<PendingFields> m_pending;
  std::string m_entityPath, m_field;
  std::string m_error;
  int m_depth = 0;  // entities being built, outermost first
};

}  // namespace sk
