// Reflection: each component class registers its type name, designer fields and methods
// once. From that table the engine creates components from content, sets fields from JSON,
// re-points references when a template is copied, delivers named messages, runs delayed
// calls and remote calls by method name, and binds interface controls to operations.
//
//   // Header, inside the class:        SKIRMISH_COMPONENT(PlayerStats)
//   // Source file:
//   SKIRMISH_REGISTER(PlayerStats, Behaviour) {
//     t.field("PlayerHealth", &PlayerStats::PlayerHealth);
//     t.method("ApplyPlayerDamage", &PlayerStats::ApplyPlayerDamage);
//   }
//
// Records (plain structs inside fields, e.g. a list of map settings) declare
// `static void Reflect(sk::Fields<T>& f)`; enums get names with SKIRMISH_ENUM.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Math.h"
#include "platform/core/Value.h"
#include "platform/engine/Assets.h"
#include "platform/engine/JsonAccess.h"
#include "platform/engine/Object.h"

namespace sk {

class Component;
class Entity;
class Transform;
struct PointerEvent;

// Names are interned once so that dispatch compares ids, not strings.
using NameId = uint32_t;
NameId InternName(std::string_view name);
// The id of a name interned before, or kNoName: looking up a name that came off the network (a remote
// call's method) must not grow the table.
constexpr NameId kNoName = 0;
NameId FindName(std::string_view name);
const std::string& NameOf(NameId id);

// ---- Loading and copying contexts -------------------------------------------------------

// Given to field loaders while content is read; knows the file, the entity and the field, so
// a failure reads `content/scenes/Depot.json: entity "Spawns/Red3": field "PlayerHealth":
// expected int, got "full"`.
class LoadContext {
 public:
  virtual ~LoadContext() = default;
  // Records the error and returns false.
  virtual bool Fail(std::string message) = 0;
  // An entity of the file being loaded, by path ("." is a template's root).
  virtual Entity* ResolveEntity(std::string_view path) = 0;
  // The stored entity of a template by name (loaded on first use).
  virtual Entity* ResolveTemplate(std::string_view name) = 0;
  virtual const Asset* ResolveAsset(std::string_view kind, std::string_view name) = 0;
};

// Given to field copiers while an entity tree is copied: an object inside the copied tree maps
// to its copy; anything else maps to itself.
class CopyContext {
 public:
  virtual ~CopyContext() = default;
  virtual Object* Remap(Object* original) const = 0;
};

// A template: the stored entity a designer field names, to be instantiated at run time.
struct TemplateRef {
  Ref<Entity> entity;
  std::string name;
  explicit operator bool() const { return static_cast<bool>(entity); }
  bool operator==(const TemplateRef& o) const { return entity == o.entity; }
};

// ---- Enums ------------------------------------------------------------------------------

struct EnumTable {
  std::string typeName;
  std::vector<std::pair<std::string, int>> members;
  // "Rifle Pistol Shotgun" (values 0, 1, 2) or "none=0 red=1 blue=2".
  EnumTable(std::string type, std::string_view names);
  const std::string* NameOf(int value) const;
  bool ValueOf(std::string_view name, int& value) const;
};

#define SKIRMISH_ENUM(E, names)                                     \
  inline const ::sk::EnumTable& SkirmishEnumTable(E*) {             \
    static const ::sk::EnumTable table(#E, names);                  \
    return table;                                                   \
  }

// ---- Field traits: how one C++ type is read from content and copied -----------------------

template <class T, class = void>
struct FieldTraits;  // no traits: the type cannot be a designer field

bool LoadBool(bool& out, const Json& j, LoadContext& ctx);
bool LoadByte(uint8_t& out, const Json& j, LoadContext& ctx);
bool LoadInt(int& out, const Json& j, LoadContext& ctx);
bool LoadFloat(float& out, const Json& j, LoadContext& ctx);
bool LoadString(std::string& out, const Json& j, LoadContext& ctx);
bool LoadVector2(Vector2& out, const Json& j, LoadContext& ctx);
bool LoadVector3(Vector3& out, const Json& j, LoadContext& ctx);
bool LoadQuaternion(Quaternion& out, const Json& j, LoadContext& ctx);  // [x,y,z] Euler or [x,y,z,w]
bool LoadColor(Color& out, const Json& j, LoadContext& ctx);            // [r,g,b(,a)] or "#rrggbb(aa)"
bool LoadEnum(int& out, const Json& j, const EnumTable* table, LoadContext& ctx);
bool LoadEntityRef(Entity*& out, const Json& j, LoadContext& ctx);  // a path; null allowed
// The component of type `type` on the entity a path names; "Path#TypeName" names one of
// several such components by its own type.
bool LoadComponentRef(Component*& out, const Json& j, const struct TypeInfo& type, LoadContext& ctx);
bool LoadTemplateRef(TemplateRef& out, const Json& j, LoadContext& ctx);
bool LoadAsset(const Asset*& out, const Json& j, std::string_view kind, LoadContext& ctx);

template <class T>
struct PlainFieldTraits {
  static void Copy(T& dst, const T& src, CopyContext&) { dst = src; }
};

#define SKIRMISH_PLAIN_FIELD(T, fn, label)                                                  \
  template <>                                                                               \
  struct FieldTraits<T> : PlainFieldTraits<T> {                                             \
    static constexpr const char* kName = label;                                             \
    static bool Load(T& out, const Json& j, LoadContext& ctx) { return fn(out, j, ctx); }   \
  };
SKIRMISH_PLAIN_FIELD(bool, LoadBool, "bool")
SKIRMISH_PLAIN_FIELD(uint8_t, LoadByte, "byte")
SKIRMISH_PLAIN_FIELD(int, LoadInt, "int")
SKIRMISH_PLAIN_FIELD(float, LoadFloat, "float")
SKIRMISH_PLAIN_FIELD(std::string, LoadString, "string")
SKIRMISH_PLAIN_FIELD(Vector2, LoadVector2, "vector2")
SKIRMISH_PLAIN_FIELD(Vector3, LoadVector3, "vector3")
SKIRMISH_PLAIN_FIELD(Quaternion, LoadQuaternion, "quaternion")
SKIRMISH_PLAIN_FIELD(Color, LoadColor, "colour")
SKIRMISH_PLAIN_FIELD(TemplateRef, LoadTemplateRef, "template")
#undef SKIRMISH_PLAIN_FIELD

template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_enum_v<E>>> : PlainFieldTraits<E> {
  static constexpr const char* kName = "enum";
  static bool Load(E& out, const Json& j, LoadContext& ctx) {
    const EnumTable* table = nullptr;
    if constexpr (requires { SkirmishEnumTable(static_cast<E*>(nullptr)); })
      table = &SkirmishEnumTable(static_cast<E*>(nullptr));
    int v = 0;
    if (!LoadEnum(v, j, table, ctx)) return false;
    out = static_cast<E>(v);
    return true;
  }
};

// Assets: `const AudioClip*` etc., by name.
template <class A>
struct FieldTraits<const A*, std::enable_if_t<std::is_base_of_v<Asset, A>>> : PlainFieldTraits<const A*> {
  static constexpr const char* kName = "asset";
  static bool Load(const A*& out, const Json& j, LoadContext& ctx) {
    const Asset* a = nullptr;
    if (!LoadAsset(a, j, A::kKind, ctx)) return false;
    out = static_cast<const A*>(a);
    return true;
  }
};

template <class T>
const struct TypeInfo& TypeOf();

// References to entities, transforms and components; inside a copied tree they are re-pointed
// to the copy.
template <class T>
struct FieldTraits<Ref<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static constexpr const char* kName = "reference";
  static bool Load(Ref<T>& out, const Json& j, LoadContext& ctx) {
    if constexpr (std::is_same_v<T, Entity>) {
      Entity* e = nullptr;
      if (!LoadEntityRef(e, j, ctx)) return false;
      out = e;
    } else {
      Component* c = nullptr;
      if (!LoadComponentRef(c, j, TypeOf<T>(), ctx)) return false;
      out = static_cast<T*>(c);
    }
    return true;
  }
  static void Copy(Ref<T>& dst, const Ref<T>& src, CopyContext& ctx) {
    dst = static_cast<T*>(ctx.Remap(src.get()));
  }
};

template <class T>
struct FieldTraits<std::vector<T>> {
  static constexpr const char* kName = "list";
  static bool Load(std::vector<T>& out, const Json& j, LoadContext& ctx) {
    if (!json::IsArray(j)) return ctx.Fail("expected a list, got " + json::Describe(j));
    out.clear();
    out.resize(json::Size(j));
    for (std::size_t i = 0; i < out.size(); ++i) {
      if constexpr (std::is_same_v<T, bool>) {
        bool b = false;
        if (!FieldTraits<bool>::Load(b, json::At(j, i), ctx)) return false;
        out[i] = b;
      } else {
        if (!FieldTraits<T>::Load(out[i], json::At(j, i), ctx)) return false;
      }
    }
    return true;
  }
  static void Copy(std::vector<T>& dst, const std::vector<T>& src, CopyContext& ctx) {
    dst.resize(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) {
      if constexpr (std::is_same_v<T, bool>) {
        dst[i] = src[i];
      } else {
        FieldTraits<T>::Copy(dst[i], src[i], ctx);
      }
    }
  }
};

// ---- Field tables -----------------------------------------------------------------------

struct FieldInfo {
  std::string name;
  const char* typeName = "";
  std::function<bool(void* object, const Json& j, LoadContext& ctx)> load;
  std::function<void(void* dst, const void* src, CopyContext& ctx)> copy;
};

template <class Owner>
class Fields {
 public:
  template <class T>
  Fields& field(std::string name, T Owner::*member) {
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = FieldTraits<T>::kName;
    f.load = [member](void* o, const Json& j, LoadContext& ctx) {
      return FieldTraits<T>::Load(static_cast<Owner*>(o)->*member, j, ctx);
    };
    f.copy = [member](void* d, const void* s, CopyContext& ctx) {
      FieldTraits<T>::Copy(static_cast<Owner*>(d)->*member, static_cast<const Owner*>(s)->*member, ctx);
    };
    m_fields.push_back(std::move(f));
    return *this;
  }
  std::vector<FieldInfo>& list() { return m_fields; }

 private:
  std::vector<FieldInfo> m_fields;
};

const FieldInfo* FindField(const std::vector<FieldInfo>& fields, std::string_view name);
// Reads a JSON object into a record through its field table (unknown keys are an error).
bool LoadRecord(void* object, const std::vector<FieldInfo>& fields, const Json& j, LoadContext& ctx);

template <class T>
const std::vector<FieldInfo>& RecordFields() {
  static const std::vector<FieldInfo> fields = [] {
    Fields<T> f;
    T::Reflect(f);
    return std::move(f.list());
  }();
  return fields;
}

// Records: structs with `static void Reflect(Fields<T>&)`.
template <class T>
struct FieldTraits<T, std::enable_if_t<requires(Fields<T>& f) { T::Reflect(f); }>> {
  static constexpr const char* kName = "record";
  static bool Load(T& out, const Json& j, LoadContext& ctx) { return LoadRecord(&out, RecordFields<T>(), j, ctx); }
  static void Copy(T& dst, const T& src, CopyContext& ctx) {
    for (const FieldInfo& f : RecordFields<T>()) f.copy(&dst, &src, ctx);
  }
};

// ---- Methods ----------------------------------------------------------------------------

// How a C++ parameter type travels as a Value. The networking layer adds NetPlayer*.
template <class T, class = void>
struct ArgTraits;
#define SKIRMISH_VALUE_ARG(T, VT)                                               \
  template <>                                                                   \
  struct ArgTraits<T> {                                                         \
    static constexpr ValueType kType = ValueType::VT;                           \
    static T From(const Value& v) { return v.get<T>(); }                        \
  };
SKIRMISH_VALUE_ARG(uint8_t, Byte)
SKIRMISH_VALUE_ARG(bool, Bool)
SKIRMISH_VALUE_ARG(int32_t, Int)
SKIRMISH_VALUE_ARG(float, Float)
SKIRMISH_VALUE_ARG(std::string, String)
SKIRMISH_VALUE_ARG(Vector2, Vector2)
SKIRMISH_VALUE_ARG(Vector3, Vector3)
SKIRMISH_VALUE_ARG(Quaternion, Quaternion)
SKIRMISH_VALUE_ARG(PlayerId, Player)
SKIRMISH_VALUE_ARG(Value::Array, Array)
#undef SKIRMISH_VALUE_ARG

struct MethodInfo {
  std::string name;
  NameId id = 0;
  std::vector<ValueType> args;
  // `args` holds exactly the declared types (the caller has checked).
  std::function<void(Component* self, const Value* args)> invoke;

  bool Accepts(const Value* values, std::size_t count) const;
  // The parameter types for messages: "(int, string)".
  std::string Signature() const;
};

// ---- Types ------------------------------------------------------------------------------

enum HookBits : uint32_t {
  kHookFrame = 1u << 0,
  kHookLateFrame = 1u << 1,
  kHookPhysicsStep = 1u << 2,
  kHookFirstFrame = 1u << 3,
  kHookIkPass = 1u << 4,
  kHookDrawHud = 1u << 5,
  kHookPointer = 1u << 6,  // PointerDown or PointerUp: the interface hands pointer events to it
};

struct TypeInfo {
  std::string name;
  const TypeInfo* base = nullptr;
  std::function<std::unique_ptr<Component>()> create;  // empty for abstract types
  std::vector<FieldInfo> fields;                        // this class's own
  std::vector<MethodInfo> methods;                      // this class's own
  uint32_t hooks = 0;

  bool IsA(const TypeInfo& other) const;
  // Searches this class and its bases.
  const FieldInfo* FindField(std::string_view name) const;
  const MethodInfo* FindMethod(NameId id, const Value* args, std::size_t count) const;
  const MethodInfo* FindMethod(std::string_view name, const Value* args, std::size_t count) const;
  // Any method of that name, whatever its parameters.
  const MethodInfo* FindMethodByName(NameId id) const;
  // Every field of this class and its bases, base first.
  std::vector<const FieldInfo*> AllFields() const;
};

class TypeRegistry {
 public:
  static TypeRegistry& Get();
  void Register(const TypeInfo& type);
  const TypeInfo* Find(std::string_view name) const;
  std::vector<const TypeInfo*> All() const;

 private:
  std::vector<const TypeInfo*> m_types;
};

template <class T>
const TypeInfo& TypeOf() {
  return T::StaticType();
}

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : m_info(info) {}

  // The object pointer a component field's functions receive is the Component*.
  template <class F, class C>
  TypeBuilder& field(std::string name, F C::*member) {
    static_assert(std::is_base_of_v<C, T>);
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = FieldTraits<F>::kName;
    f.load = [member](void* o, const Json& j, LoadContext& ctx) {
      return FieldTraits<F>::Load(static_cast<T*>(static_cast<Component*>(o))->*member, j, ctx);
    };
    f.copy = [member](void* d, const void* s, CopyContext& ctx) {
      FieldTraits<F>::Copy(static_cast<T*>(static_cast<Component*>(d))->*member,
                           static_cast<const T*>(static_cast<const Component*>(s))->*member, ctx);
    };
    m_info.fields.push_back(std::move(f));
    return *this;
  }

  // Any member function (const or not) whose parameters travel as Values (by value or const
  // reference).
  template <class C, class R, class... A>
  TypeBuilder& method(std::string name, R (C::*fn)(A...)) {
    static_assert(std::is_base_of_v<C, T>);
    MethodInfo m;
    m.id = InternName(name);
    m.name = std::move(name);
    m.args = {ArgTraits<std::decay_t<A>>::kType...};
    m.invoke = [fn](Component* self, const Value* args) {
      Invoke(static_cast<T*>(self), fn, args, std::index_sequence_for<A...>{});
    };
    m_info.methods.push_back(std::move(m));
    return *this;
  }

  template <class C, class R, class... A>
  TypeBuilder& method(std::string name, R (C::*fn)(A...) const) {
    static_assert(std::is_base_of_v<C, T>);
    MethodInfo m;
    m.id = InternName(name);
    m.name = std::move(name);
    m.args = {ArgTraits<std::decay_t<A>>::kType...};
    m.invoke = [fn](Component* self, const Value* args) {
      InvokeConst(static_cast<const T*>(self), fn, args, std::index_sequence_for<A...>{});
    };
    m_info.methods.push_back(std::move(m));
    return *this;
  }

  static const TypeInfo& Build(const char* name, const TypeInfo* base, void (*reflect)(TypeBuilder<T>&)) {
    auto* info = new TypeInfo();  // lives for the whole run, like the class itself
    info->name = name;
    info->base = base;
    if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
      info->create = [] { return std::unique_ptr<Component>(new T()); };
    info->hooks = HookMask() | (base ? base->hooks : 0);
    TypeBuilder<T> builder(*info);
    reflect(builder);
    TypeRegistry::Get().Register(*info);
    return *info;
  }

 private:
  template <class C, class R, class... A, std::size_t... I>
  static void Invoke(T* self, R (C::*fn)(A...), const Value* args, std::index_sequence<I...>) {
    (self->*fn)(ArgTraits<std::decay_t<A>>::From(args[I])...);
  }
  template <class C, class R, class... A, std::size_t... I>
  static void InvokeConst(const T* self, R (C::*fn)(A...) const, const Value* args, std::index_sequence<I...>) {
    (self->*fn)(ArgTraits<std::decay_t<A>>::From(args[I])...);
  }
  static uint32_t HookMask();
  TypeInfo& m_info;
};

}  // namespace sk

// Overrides of the hooks must be public so the mask can see them.
template <class T>
uint32_t sk::TypeBuilder<T>::HookMask() {
  uint32_t m = 0;
  if constexpr (!std::is_same_v<decltype(&T::Frame), void (Component::*)()>) m |= kHookFrame;
  if constexpr (!std::is_same_v<decltype(&T::LateFrame), void (Component::*)()>) m |= kHookLateFrame;
  if constexpr (!std::is_same_v<decltype(&T::PhysicsStep), void (Component::*)()>) m |= kHookPhysicsStep;
  if constexpr (!std::is_same_v<decltype(&T::FirstFrame), void (Component::*)()>) m |= kHookFirstFrame;
  if constexpr (!std::is_same_v<decltype(&T::IkPass), void (Component::*)(int)>) m |= kHookIkPass;
  if constexpr (!std::is_same_v<decltype(&T::DrawHud), void (Component::*)()>) m |= kHookDrawHud;
  if constexpr (!std::is_same_v<decltype(&T::PointerDown), void (Component::*)(const PointerEvent&)>) m |= kHookPointer;
  if constexpr (!std::is_same_v<decltype(&T::PointerUp), void (Component::*)(const PointerEvent&)>) m |= kHookPointer;
  return m;
}

// Inside a component class: declares its type information.
#define SKIRMISH_COMPONENT(T) \
 public:                      \
  using SkirmishSelf = T;     \
  static const ::sk::TypeInfo& StaticType();

// In the component's source file, followed by the registration body using `t`.
#define SKIRMISH_REGISTER(T, Base)                                                              \
  static void SkirmishReflect_##T(::sk::TypeBuilder<T>& t);                                   \
  const ::sk::TypeInfo& T::StaticType() {                                                       \
    static const ::sk::TypeInfo& info =                                                         \
        ::sk::TypeBuilder<T>::Build(#T, &::sk::TypeOf<Base>(), &SkirmishReflect_##T);           \
    return info;                                                                                \
  }                                                                                             \
  [[maybe_unused]] static const ::sk::TypeInfo& g_skirmishType_##T = T::StaticType();          \
  static void SkirmishReflect_##T([[maybe_unused]] ::sk::TypeBuilder<T>& t)
