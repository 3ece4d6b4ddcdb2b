// EntityBuilder: scene and template files to entity trees, and the copying of entity trees.
#include "platform/engine/EntityBuilder.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/engine/Behaviour.h"
#include "platform/engine/ContentLibrary.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/RuntimeInternals.h"

namespace sk {

// Turns scene and template JSON into entity trees and copies such trees. Build creates the
// entities, components and hierarchy and only queues the "fields" objects; LoadFields fills them
// afterwards, so a field can refer to an entity listed later in the file. BuildScene hands out new
// roots, while LoadTemplate builds a template once and caches it, and entries naming a template
// get a CloneTree copy. The first failure is kept in m_error, and Discard then frees what was
// built. Queued fields point into the parsed Json, which must stay alive until LoadFields is done.
EntityBuilder::EntityBuilder(Runtime& runtime, std::string file, bool asTemplate)
    : m_runtime(runtime), m_file(std::move(file)), m_asTemplate(asTemplate) {}

bool EntityBuilder::Fail(std::string message) {
  if (!m_error.empty()) return false;  // the first error is the one that stopped the load
  // Puts the context in front, from file to field: content/scenes/Main.json: entity
  // "Soldier/Body": field "tag": expected a tag name, got ...
  m_error = ContentLibrary::Label(m_file);
  if (!m_entityPath.empty()) m_error += ": entity \"" + m_entityPath + "\"";
  if (!m_field.empty()) m_error += ": field \"" + m_field + "\"";
  m_error += ": " + message;
  return false;
}

Entity* EntityBuilder::ResolveEntity(std::string_view path) {
  if (m_roots.empty()) return nullptr;
  // In a template, paths start below its single root, and "" or "." means the root itself. In a
  // scene the first part names a root.
  if (m_asTemplate) {
    Entity* root = m_roots.front();
    if (path.empty() || path == ".") return root;
    return root->FindChild(path);
  }
  const auto slash = path.find('/');
  const std::string_view first = path.substr(0, slash);
  for (Entity* root : m_roots) {
    if (root->name() != first) continue;
    if (slash == std::string_view::npos) return root;
    // Root names may repeat, so a miss goes on to the next root: with two roots "Squad" of which
    // only the second has a "Head", "Squad/Head" still resolves.
    if (Entity* e = root->FindChild(path.substr(slash + 1))) return e;
  }
  return nullptr;
}

Entity* EntityBuilder::ResolveTemplate(std::string_view name) {
  std::string error;
  Entity* e = LoadTemplate(m_runtime, name, error);
  // The template's own error is wrapped in the file, entity and field that asked for it.
  if (!e) Fail(error);
  return e;
}

const Asset* EntityBuilder::ResolveAsset(std::string_view kind, std::string_view name) {
  return m_runtime.content().FindAsset(kind, name);
}

namespace {
const char* const kEntityKeys[] = {"name", "tag", "layer", "active", "position", "rotation",
                                   "scale", "components", "children", "template"};
}

Entity* EntityBuilder::Build(const Json& desc, Transform* parent, const std::string& parentPath) {
  if (!desc.is_object()) {
    Fail("expected an entity object, got " + json::Describe(desc));
    return nullptr;
  }
  m_field.clear();
  std::string name;
  if (auto it = desc.find("name"); it != desc.end()) {
    if (!it->is_string()) {
      m_entityPath = parentPath;
      m_field = "name";
      Fail("expected a name, got " + json::Describe(*it));
      return nullptr;
    }
    name = it->get<std::string>();
  }
  // An unnamed template entry goes by its template's name.
  std::string shownName = name;
  if (auto it = desc.find("template"); shownName.empty() && it != desc.end() && it->is_string())
    shownName = it->get<std::string>();
  m_entityPath = parentPath.empty() ? shownName : parentPath + "/" + shownName;
  // An unknown key stops the load, so a misspelt "postion" is reported instead of leaving the
  // entity at its default place.
  for (auto it = desc.begin(); it != desc.end(); ++it)
    if (std::find_if(std::begin(kEntityKeys), std::end(kEntityKeys), [&](const char* k) { return it.key() == k; }) ==
        std::end(kEntityKeys)) {
      Fail("unknown key \"" + it.key() + "\"");
      return nullptr;
    }
  // An empty "name" counts as missing. With a "template" key it may be left out, and the copy
  // keeps the name of the template's root.
  if (name.empty() && !desc.contains("template")) {
    Fail("an entity needs a \"name\"");
    return nullptr;
  }

  Entity* e = nullptr;
  if (auto it = desc.find("template"); it != desc.end()) {
    if (!it->is_string()) {
      m_field = "template";
      Fail("expected a template name, got " + json::Describe(*it));
      return nullptr;
    }
    std::string error;
    Entity* original = LoadTemplate(m_runtime, it->get<std::string>(), error);
    if (!original) {
      m_field = "template";
      Fail(error);
      return nullptr;
    }
    // The original is shared by every user of the template, so the overrides below must go to a
    // copy. Passing m_asTemplate on puts a template nested in a template among the template
    // entities, where Discard looks for it.
    e = CloneTree(m_runtime, original, parent, m_asTemplate);
    if (!name.empty()) e->m_name = name;
    // The path so far used the template's name, and the root entity inside it may be called
    // something else.
    m_entityPath = parentPath.empty() ? e->m_name : parentPath + "/" + e->m_name;
  } else {
    e = m_runtime.AllocateEntity(name, m_asTemplate);
    if (parent) {
      e->m_transform->m_parent = parent;
      parent->m_children.push_back(e->m_transform);
    }
  }
  // Recorded before the remaining keys are read, so that Discard can reach this entity if one of
  // them fails. Children are reached through their parent's list.
  if (!parent) m_roots.push_back(e);

  // Sets m_field only for a key that is present, so that an error names it. An absent key leaves
  // the entity's value alone, which for a template copy is the value copied from the original.
  auto field = [&](const char* key) -> const Json* {
    auto it = desc.find(key);
    if (it == desc.end()) return nullptr;
    m_field = key;
    return &*it;
  };
  if (const Json* j = field("tag")) {
    // Fail returns false; the comma operator drops that and makes the returned value nullptr. The
    // same form is used below.
    if (!j->is_string()) return Fail("expected a tag name, got " + json::Describe(*j)), nullptr;
    e->m_tag = j->get<std::string>();
  }
  if (const Json* j = field("layer")) {
    int layer = -1;
    // Unsigned and 64-bit numbers are range-checked before narrowing: 4294967297 is not layer 1.
    if (j->is_number_unsigned()) {
      if (j->get<uint64_t>() <= 31) layer = static_cast<int>(j->get<uint64_t>());
    } else if (j->is_number_integer()) {
      if (j->get<int64_t>() >= 0 && j->get<int64_t>() <= 31) layer = static_cast<int>(j->get<int64_t>());
    }
    if (j->is_string()) layer = m_runtime.content().LayerIndex(j->get<std::string>());
    // Fractions, bools, numbers out of range and unknown layer names all leave -1 and end in this
    // one error.
    if (layer < 0 || layer > 31) return Fail("no layer " + json::Describe(*j) + " (0-31 or a name from content/build.json)"), nullptr;
    e->m_layer = layer;
  }
  if (const Json* j = field("active")) {
    if (!j->is_boolean()) return Fail("expected bool, got " + json::Describe(*j)), nullptr;
    // Only the entity's own flag is set; whether it is active in the hierarchy is not worked out
    // here.
    e->m_activeSelf = j->get<bool>();
  }
  if (const Json* j = field("position")) {
    Vector3 p;
    if (!LoadVector3(p, *j, *this)) return nullptr;
    e->m_transform->m_localPosition = p;
  }
  if (const Json* j = field("rotation")) {
    Quaternion q;
    if (!LoadQuaternion(q, *j, *this)) return nullptr;
    e->m_transform->m_localRotation = q;
  }
  if (const Json* j = field("scale")) {
    Vector3 s;
    if (!LoadVector3(s, *j, *this)) return nullptr;
    e->m_transform->m_localScale = s;
  }
  // Cleared so that errors about components and children do not name the last key read above.
  m_field.clear();

  if (auto it = desc.find("components"); it != desc.end()) {
    if (!it->is_array()) return Fail("\"components\" must be a list"), nullptr;
    for (auto& c : *it) {
      // The order of the tests matters: c is const, and operator[] on a const Json must not be
      // given a missing key.
      if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
        return Fail("a component needs a \"type\" name"), nullptr;
      for (auto k = c.begin(); k != c.end(); ++k)
        if (k.key() != "type" && k.key() != "enabled" && k.key() != "fields")
          return Fail("component " + c["type"].get<std::string>() + ": unknown key \"" + k.key() +
                      "\" (fields go in \"fields\")"), nullptr;
      const std::string typeName = c["type"].get<std::string>();
      const TypeInfo* type = TypeRegistry::Get().Find(typeName);
      if (!type || !type->create) return Fail("unknown component type \"" + typeName + "\""), nullptr;
      // A template instance's own component of the same type takes the overrides.
      Component* component = nullptr;
      // Matches the exact type, not a base. Components added by earlier entries are found as well,
      // so listing one type twice configures a single component twice.
      for (auto& existing : e->m_components)
        if (&existing->type() == type) component = existing.get();
      if (!component) {
        // Built by hand with its entity and type set; Created is not called during the build.
        auto owned = type->create();
        component = owned.get();
        component->m_entity = e;
        component->m_type = type;
        e->m_components.push_back(std::move(owned));
      }
      if (auto en = c.find("enabled"); en != c.end()) {
        // The cast gives null for a component that is not a Behaviour, and such a component has no
        // m_enabled to set.
        auto* b = dynamic_cast<Behaviour*>(component);
        if (!en->is_boolean() || !b) return Fail("component " + typeName + ": \"enabled\" needs a behaviour and a bool"), nullptr;
        b->m_enabled = en->get<bool>();
      }
      if (auto f = c.find("fields"); f != c.end()) {
        if (!f->is_object()) return Fail("component " + typeName + ": \"fields\" must be an object"), nullptr;
        // Keeps a pointer into the Json and a copy of the path, because m_entityPath will have
        // moved on by the time LoadFields reports an error.
        m_pending.push_back({component, &*f, m_entityPath});
      }
    }
  }
  if (auto it = desc.find("children"); it != desc.end()) {
    if (!it->is_array()) return Fail("\"children\" must be a list"), nullptr;
    // Bounds the recursion of Build. An empty list passes at the deepest level, since it adds no
    // level.
    if (!it->empty() && m_depth + 1 >= kMaxDepth)
      return Fail("children nested deeper than " + std::to_string(kMaxDepth) + " levels"), nullptr;
    // Raises the depth for the loop below; the destructor lowers it again on the early return as
    // well.
    struct Deeper {
      int& depth;
      explicit Deeper(int& d) : depth(d) { ++depth; }
      ~Deeper() { --depth; }
    } deeper(m_depth);
    // Each child's Build overwrites m_entityPath, so this copy serves as the prefix for all of
    // them and is put back after the loop.
    const std::string myPath = m_entityPath;
    for (auto& child : *it)
      if (!Build(child, e->m_transform, myPath)) return nullptr;
    m_entityPath = myPath;
  }
  return e;
}

bool EntityBuilder::LoadFields() {
  for (auto& p : m_pending) {
    // Brings back the path of the entity the fields belong to, so that errors name it.
    m_entityPath = p.entityPath;
    for (auto it = p.fields->begin(); it != p.fields->end(); ++it) {
      m_field = it.key();
      const FieldInfo* f = p.component->type().FindField(it.key());
      if (!f) return Fail("no such field on " + p.component->type().name);
      if (!f->load(static_cast<void*>(p.component), it.value(), *this)) {
        // A loader is given this builder and may have reported a precise error already; this
        // general one only fills the gap.
        if (m_error.empty()) Fail("cannot be read");
        return false;
      }
    }
  }
  m_field.clear();
  return true;
}

void EntityBuilder::Discard() {
  auto& in = m_runtime.internals();
  auto& owners = m_asTemplate ? in.templateEntities : in.entities;
  // The whole tree is gathered before anything is freed, because the walk reads the children lists
  // of the entities.
  std::vector<Entity*> stack(m_roots.begin(), m_roots.end());
  std::vector<Entity*> all;
  while (!stack.empty()) {
    Entity* e = stack.back();
    stack.pop_back();
    all.push_back(e);
    for (Transform* c : e->m_transform->m_children) stack.push_back(c->entity());
  }
  // Parents were gathered before their children, so going backwards frees children first. The slot
  // is emptied, not erased, which keeps the m_slot of the other entities right, and it is only
  // touched if it still holds this entity.
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if ((*it)->m_slot < owners.size() && owners[(*it)->m_slot].get() == *it) owners[(*it)->m_slot].reset();
  m_roots.clear();
}

bool EntityBuilder::BuildScene(Runtime& runtime, const std::string& scene, std::vector<Entity*>& roots,
                               std::string& error) {
  const std::string file = "scenes/" + scene + ".json";
  if (!ContentLibrary::IsPlainName(scene)) {
    error = "LoadScene: \"" + scene + "\" is not a scene name";
    return false;
  }
  // This shared pointer keeps the document alive for the field pointers queued in the builder.
  auto json = runtime.content().File(file, error);
  if (!json) return false;
  EntityBuilder b(runtime, file, false);
  const Json* entities = json::Member(*json, "entities");
  if (!entities || !entities->is_array()) {
    b.Fail("expected {\"name\": ..., \"entities\": [...]}");
    error = b.m_error;
    return false;
  }
  for (auto& desc : *entities) {
    if (!b.Build(desc, nullptr, "")) break;
  }
  // Runs once after the last root is built, so fields of the first entity can name the last one.
  if (b.m_error.empty()) b.LoadFields();
  if (!b.m_error.empty()) {
    error = b.m_error;
    b.Discard();
    return false;
  }
  // `roots` is written only on success; after a failure the caller's list is unchanged.
  roots = b.m_roots;
  return true;
}

Entity* EntityBuilder::LoadTemplate(Runtime& runtime, std::string_view name, std::string& error) {
  auto& in = runtime.internals();
  // A finished template is returned at once; its name was checked when it was first loaded.
  if (auto it = in.templates.find(name); it != in.templates.end()) return it->second;
  if (!ContentLibrary::IsPlainName(name)) {
    error = "template \"" + std::string(name) + "\" is not a template name";
    return nullptr;
  }
  // templatesLoading lists the templates being built, outermost first. If A uses B and B uses A,
  // the search finds A at the front and the message reads "A -> B -> A".
  if (auto at = std::find(in.templatesLoading.begin(), in.templatesLoading.end(), name);
      at != in.templatesLoading.end()) {
    std::string chain;
    for (auto it = at; it != in.templatesLoading.end(); ++it) chain += *it + " -> ";
    error = "template \"" + std::string(name) + "\" refers to itself (" + chain + std::string(name) + ")";
    return nullptr;
  }
  // Limits chains without a cycle too, as each nested template adds another round of recursion.
  if (in.templatesLoading.size() >= static_cast<std::size_t>(kMaxTemplateNesting)) {
    error = "template \"" + std::string(name) + "\" is nested in more than " + std::to_string(kMaxTemplateNesting) +
            " templates (" + in.templatesLoading.front() + " -> ...)";
    return nullptr;
  }
  const std::string file = "templates/" + std::string(name) + ".json";
  auto json = runtime.content().File(file, error);
  if (!json) return nullptr;
  // Stays on the list through both Build and LoadFields, since "template" entries and template
  // references in fields can each load further templates. Nothing may return between this and the
  // pop_back, or the name would later be taken for a cycle.
  in.templatesLoading.emplace_back(name);
  EntityBuilder b(runtime, file, true);
  Entity* root = b.Build(*json, nullptr, "");
  if (root && b.m_error.empty()) b.LoadFields();
  in.templatesLoading.pop_back();
  if (!b.m_error.empty() || !root) {
    error = b.m_error.empty() ? ContentLibrary::Label(file) + ": cannot be built" : b.m_error;
    b.Discard();
    return nullptr;
  }
  // Cached only when complete, so a failed template is tried again on the next request and a
  // half-built one is not handed out.
  in.templates.emplace(std::string(name), root);
  return root;
}

namespace {
// Originals and their copies in a sorted list: a copy holds a few hundred objects at most, and
// the lists are reused from one copy to the next, so copying allocates nothing for the map.
class TreeCopy final : public CopyContext {
 public:
  explicit TreeCopy(Runtime::Internals& in)
      : m_in(in), m_pairs(std::move(in.clonePairs)), m_components(std::move(in.cloneComponents)) {
    // The borrowed lists still hold the previous copy's pairs; clearing drops those and keeps the
    // capacity.
    m_pairs.clear();
    m_components.clear();
  }
  ~TreeCopy() override {
    // Hands the lists back, contents included, for the next copy to clear and reuse.
    m_in.clonePairs = std::move(m_pairs);
    m_in.cloneComponents = std::move(m_components);
  }
  TreeCopy(const TreeCopy&) = delete;
  TreeCopy& operator=(const TreeCopy&) = delete;

  void Add(Object* original, Object* copy) { m_pairs.emplace_back(original, copy); }
  void AddComponent(Component* original, Component* copy) {
    Add(original, copy);
    m_components.emplace_back(original, copy);
  }
  // Must run after the last Add and before the first Remap, whose binary search needs the pairs
  // sorted by original. m_components is left in creation order.
  void Seal() { std::sort(m_pairs.begin(), m_pairs.end()); }
  Object* Remap(Object* original) const override {
    if (!original) return nullptr;
    auto it = std::lower_bound(m_pairs.begin(), m_pairs.end(), original,
                               [](const std::pair<Object*, Object*>& p, Object* o) { return p.first < o; });
    // An object outside the copied tree maps to itself: a reference to a child inside the tree
    // moves to the child's copy, one to an outside entity still points there.
    return it != m_pairs.end() && it->first == original ? it->second : original;
  }
  const std::vector<std::pair<Component*, Component*>>& components() const { return m_components; }

 private:
  Runtime::Internals& m_in;
  std::vector<std::pair<Object*, Object*>> m_pairs;
  std::vector<std::pair<Component*, Component*>> m_components;  // (original, copy)
};
}  // namespace

// Copies in two passes: first entities, transforms and empty components, noting each original with
// its copy, then the field values. Only after the first pass can a reference to any part of the
// tree be remapped. An explicit stack replaces recursion. With a null `parent` the copy is a root,
// which the caller has to keep track of.
Entity* EntityBuilder::CloneTree(Runtime& runtime, Entity* original, Transform* parent, bool asTemplate) {
  TreeCopy copy(runtime.internals());
  const TypeInfo& behaviour = TypeOf<Behaviour>();
  struct Item {
    Entity* source;
    Transform* parent;
  };
  Entity* root = nullptr;
  std::vector<Item> stack;
  stack.reserve(16);
  stack.push_back({original, parent});
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    Entity* src = item.source;
    Entity* e = runtime.AllocateEntity(src->m_name, asTemplate);
    // The original is popped first, so the first entity allocated is the root of the copy.
    if (!root) root = e;
    e->m_tag = src->m_tag;
    e->m_layer = src->m_layer;
    e->m_activeSelf = src->m_activeSelf;
    Transform* t = e->m_transform;
    const Transform* st = src->m_transform;
    t->m_localPosition = st->m_localPosition;
    t->m_localRotation = st->m_localRotation;
    t->m_localScale = st->m_localScale;
    t->m_children.reserve(st->m_children.size());
    if (item.parent) {
      t->m_parent = item.parent;
      item.parent->m_children.push_back(t);
    }
    copy.Add(src, e);
    // The map stores non-const pointers; the source transform serves only as a key and is not
    // changed through it.
    copy.Add(const_cast<Transform*>(st), t);
    e->m_components.reserve(src->m_components.size());
    // Starts at 1 because component 0 is the Transform, which the new entity already has and whose
    // values were copied above.
    for (std::size_t i = 1; i < src->m_components.size(); ++i) {
      Component* sc = src->m_components[i].get();
      auto owned = sc->m_type->create();
      Component* c = owned.get();
      c->m_entity = e;
      c->m_type = sc->m_type;
      // The IsA test makes the static_casts below valid and saves a dynamic_cast for each
      // component.
      if (sc->m_type->IsA(behaviour))
        static_cast<Behaviour*>(c)->m_enabled = static_cast<Behaviour*>(sc)->m_enabled;
      e->m_components.push_back(std::move(owned));
      copy.AddComponent(sc, c);
    }
    // Children in their order: pushed reversed onto the stack.
    const auto& children = st->m_children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back({(*it)->entity(), t});
  }
  copy.Seal();
  // Original and copy have the same type, so one walk up the base chain serves both and brings
  // inherited fields along. Passing `copy` lets a field that refers to an object look up its
  // counterpart.
  for (auto& [src, dst] : copy.components())
    for (const TypeInfo* type = &src->type(); type; type = type->base)
      for (const FieldInfo& f : type->fields) f.copy(static_cast<void*>(dst), static_cast<const void*>(src), copy);
  return root;
}

}  // namespace sk
