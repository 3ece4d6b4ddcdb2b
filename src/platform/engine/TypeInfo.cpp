// Reflection tables: interned names, the type registry, and the loaders of plain field types.
#include "platform/engine/TypeInfo.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/engine/Component.h"
#include "platform/engine/Entity.h"

namespace sk {

// ---- Names ------------------------------------------------------------------------------

namespace {
// Looked up by string_view, so interning a known name allocates nothing.
struct NameHash {
  using is_transparent = void;
  // The cast to the standard string_view hash is what lets `find` take a string_view; equal text
  // hashes alike whether it arrives as a std::string key or as a view.
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Two directions of one mapping: `ids` owns the text, and `names` points at those map keys by id.
// Nothing is ever erased, and unordered_map keys keep their address through a rehash, so the
// pointers stay good.
struct NameTable {
  std::mutex mutex;
  std::unordered_map<std::string, NameId, NameHash, std::equal_to<>> ids;
  // Slot 0 is filled up front so that id 0 stays kNoName and the first interned name gets id 1.
  std::vector<const std::string*> names{nullptr};
};
// A function-local static, because component registration interns method names while globals are
// still being initialised, in whatever order the source files come.
NameTable& Names() {
  static NameTable table;
  return table;
}
}  // namespace

NameId InternName(std::string_view name) {
  NameTable& t = Names();
  std::lock_guard lock(t.mutex);
  auto it = t.ids.find(name);
  if (it != t.ids.end()) return it->second;
  // The next id is the current length of `names`, so the push_back below must follow under the
  // same lock to keep index and id in step.
  const NameId id = static_cast<NameId>(t.names.size());
  auto inserted = t.ids.emplace(std::string(name), id).first;
  t.names.push_back(&inserted->first);
  return id;
}

NameId FindName(std::string_view name) {
  NameTable& t = Names();
  std::lock_guard lock(t.mutex);
  auto it = t.ids.find(name);
  return it == t.ids.end() ? kNoName : it->second;
}

// Id 0 and ids past the end give the shared empty string. The returned reference may be used after
// the lock is released, since interned names are never moved or removed.
const std::string& NameOf(NameId id) {
  static const std::string empty;
  NameTable& t = Names();
  std::lock_guard lock(t.mutex);
  return id < t.names.size() && t.names[id] ? *t.names[id] : empty;
}

// ---- Enums ------------------------------------------------------------------------------

EnumTable::EnumTable(std::string type, std::string_view names) : typeName(std::move(type)) {
  // Value for the next member without its own number. It continues from the last one, so "A=5 B C"
  // gives 5, 6 and 7.
  int next = 0;
  std::size_t i = 0;
  while (i < names.size()) {
    while (i < names.size() && (std::isspace(static_cast<unsigned char>(names[i])) || names[i] == ',')) ++i;
    std::size_t j = i;
    while (j < names.size() && !std::isspace(static_cast<unsigned char>(names[j])) && names[j] != ',') ++j;
    // An empty token after skipping separators means the text has ended, as with a trailing space
    // or comma.
    if (j == i) break;
    std::string_view token = names.substr(i, j - i);
    // The number has to touch its name: "red=1" is one token, while a space around the equals sign
    // would split it into several.
    const auto eq = token.find('=');
    int value = next;
    if (eq != std::string_view::npos) {
      value = std::stoi(std::string(token.substr(eq + 1)));
      token = token.substr(0, eq);
    }
    members.emplace_back(std::string(token), value);
    next = value + 1;
    i = j;
  }
}

// When two members share a value, the one declared first supplies the name.
const std::string* EnumTable::NameOf(int value) const {
  for (auto& m : members)
    if (m.second == value) return &m.first;
  return nullptr;
}

// The match is exact, including case, and `value` is left alone when no member has that name.
bool EnumTable::ValueOf(std::string_view name, int& value) const {
  for (auto& m : members)
    if (m.first == name) {
      value = m.second;
      return true;
    }
  return false;
}

// ---- Plain field loaders ----------------------------------------------------------------

namespace {
// Passes on the false that Fail returns, so a loader can report and leave in one return statement.
bool Expected(LoadContext& ctx, const char* what, const Json& j) {
  return ctx.Fail(std::string("expected ") + what + ", got " + json::Describe(j));
}
// Whether an integer JSON number fits in [lo, hi]; unsigned numbers past the signed range
// would wrap when read as signed.
bool IntegerIn(const Json& j, long long lo, long long hi) {
  // `hi` must not be negative here, or its unsigned form would be huge and let every number
  // through.
  if (j.is_number_unsigned() && j.get<unsigned long long>() > static_cast<unsigned long long>(hi)) return false;
  const long long v = j.get<long long>();
  return v >= lo && v <= hi;
}
// A JSON number as a float; false when it is past the float range (1e300 would read as
// infinity and poison every pose and sum it touches).
bool FiniteFloat(const Json& j, float& out) {
  const double d = j.get<double>();
  // The range is tested while the number is still a double, before it is narrowed; `out` is
  // untouched on failure.
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
  out = static_cast<float>(d);
  return true;
}
bool OutOfFloatRange(LoadContext& ctx, const Json& j) {
  return ctx.Fail(json::Describe(j) + " is out of the float range");
}
// A list of minCount to maxCount numbers. On a wrong shape returns false with `count` 0; on a
// number past the float range returns false after reporting it.
bool Floats(const Json& j, std::size_t minCount, std::size_t maxCount, float* out, std::size_t& count,
            LoadContext& ctx) {
  // Callers read a zero count after a failure as "nothing reported yet" and add their own message;
  // a nonzero count means the error is already recorded and must not be reported twice.
  count = 0;
  if (!j.is_array() || j.size() < minCount || j.size() > maxCount) return false;
  // All elements are checked for type before any is converted, so [1e300, "a"] is reported as a
  // wrong shape, not as a range error.
  for (std::size_t i = 0; i < j.size(); ++i)
    if (!j[i].is_number()) return false;
  for (std::size_t i = 0; i < j.size(); ++i)
    if (!FiniteFloat(j[i], out[i])) {
      count = j.size();
      return OutOfFloatRange(ctx, j[i]);
    }
  count = j.size();
  return true;
}
}  // namespace

bool LoadBool(bool& out, const Json& j, LoadContext& ctx) {
  if (!j.is_boolean()) return Expected(ctx, "bool", j);
  out = j.get<bool>();
  return true;
}

bool LoadByte(uint8_t& out, const Json& j, LoadContext& ctx) {
  // A number written as 3.0 is a floating-point JSON value and is refused, as are -1 and 256.
  if (!j.is_number_integer() || !IntegerIn(j, 0, 255)) return Expected(ctx, "byte (0-255)", j);
  out = static_cast<uint8_t>(j.get<int>());
  return true;
}

bool LoadInt(int& out, const Json& j, LoadContext& ctx) {
  if (!j.is_number_integer()) return Expected(ctx, "int", j);
  // The range has its own message, so 3000000000 is reported as too big for 32 bits and not as the
  // wrong type.
  if (!IntegerIn(j, INT32_MIN, INT32_MAX)) return Expected(ctx, "int (32-bit)", j);
  const long long v = j.get<long long>();
  out = static_cast<int>(v);
  return true;
}

bool LoadFloat(float& out, const Json& j, LoadContext& ctx) {
  if (!j.is_number()) return Expected(ctx, "float", j);
  // Whole numbers are accepted too. The right side runs only when conversion fails, and it returns
  // false after reporting.
  return FiniteFloat(j, out) || OutOfFloatRange(ctx, j);
}

bool LoadString(std::string& out, const Json& j, LoadContext& ctx) {
  if (!j.is_string()) return Expected(ctx, "string", j);
  out = j.get<std::string>();
  return true;
}

bool LoadVector2(Vector2& out, const Json& j, LoadContext& ctx) {
  float f[2];
  std::size_t n = 0;
  // The numbers go into a local array first, so a list that fails halfway leaves `out` as it was.
  if (!Floats(j, 2, 2, f, n, ctx)) return n ? false : Expected(ctx, "[x, y]", j);
  out = {f[0], f[1]};
  return true;
}

bool LoadVector3(Vector3& out, const Json& j, LoadContext& ctx) {
  float f[3];
  std::size_t n = 0;
  if (!Floats(j, 3, 3, f, n, ctx)) return n ? false : Expected(ctx, "[x, y, z]", j);
  out = {f[0], f[1], f[2]};
  return true;
}

bool LoadQuaternion(Quaternion& out, const Json& j, LoadContext& ctx) {
  float f[4];
  std::size_t n = 0;
  if (!Floats(j, 3, 4, f, n, ctx)) return n ? false : Expected(ctx, "[x, y, z] Euler degrees or [x, y, z, w]", j);
  // Three numbers are Euler angles in degrees; four are raw components, normalised so that
  // hand-typed values still give a unit rotation.
  out = n == 3 ? Quaternion::Euler(f[0], f[1], f[2]) : Quaternion(f[0], f[1], f[2], f[3]).normalized();
  return true;
}

bool LoadColor(Color& out, const Json& j, LoadContext& ctx) {
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    // Two hex digits scaled to 0..1: in "#ff8000", hex(1) is 255/255 = 1, hex(3) is 128/255, about
    // 0.5, and hex(5) is 0.
    auto hex = [&](std::size_t at) { return std::stoi(s.substr(at, 2), nullptr, 16) / 255.0f; };
    // Checked before any call to `hex`, because stoi throws on text that is not a number and stops
    // quietly at the first bad character after a good one.
    const bool digits = s.size() > 1 && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
    if (s[0] == '#' && digits && (s.size() == 7 || s.size() == 9)) {
      out = {hex(1), hex(3), hex(5), s.size() == 9 ? hex(7) : 1.0f};
      return true;
    }
    return Expected(ctx, "colour \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a]", j);
  }
  float f[4];
  std::size_t n = 0;
  if (!Floats(j, 3, 4, f, n, ctx)) return n ? false : Expected(ctx, "colour [r, g, b] or [r, g, b, a]", j);
  // List components are taken as given, with no division by 255; alpha defaults to 1 as in the
  // string form.
  out = {f[0], f[1], f[2], n == 4 ? f[3] : 1.0f};
  return true;
}

bool LoadEnum(int& out, const Json& j, const EnumTable* table, LoadContext& ctx) {
  if (j.is_number_integer()) {
    if (!IntegerIn(j, INT32_MIN, INT32_MAX)) return Expected(ctx, "a member name or number", j);
    // Written before the membership check, so `out` can change even when this fails; the enum
    // field trait passes a local and copies it only on success.
    out = j.get<int>();
    if (table && !table->NameOf(out))
      return ctx.Fail("no member with value " + std::to_string(out) + " in " + table->typeName);
    return true;
  }
  // Without a table a string cannot be resolved and falls through to the last line, which asks for
  // a number.
  if (j.is_string() && table) {
    if (table->ValueOf(j.get<std::string>(), out)) return true;
    std::string names;
    for (auto& m : table->members) names += (names.empty() ? "" : ", ") + m.first;
    return ctx.Fail("\"" + j.get<std::string>() + "\" is not a member of " + table->typeName + " (" + names + ")");
  }
  return Expected(ctx, table ? "a member name or number" : "a number", j);
}

bool LoadEntityRef(Entity*& out, const Json& j, LoadContext& ctx) {
  if (j.is_null()) {
    out = nullptr;
    return true;
  }
  if (!j.is_string()) return Expected(ctx, "an entity path", j);
  out = ctx.ResolveEntity(j.get<std::string>());
  return out != nullptr || ctx.Fail("no entity \"" + j.get<std::string>() + "\" in this file");
}

bool LoadComponentRef(Component*& out, const Json& j, const TypeInfo& type, LoadContext& ctx) {
  if (j.is_null()) {
    out = nullptr;
    return true;
  }
  if (!j.is_string()) return Expected(ctx, "an entity path", j);
  // "Path#TypeName" picks one of several components of the wanted kind on the same entity.
  const std::string text = j.get<std::string>();
  const auto hash = text.find('#');
  // With no '#', `hash` is npos and the whole text is the path; "Guns/Left#Turret" splits into
  // "Guns/Left" and "Turret".
  const std::string path = text.substr(0, hash);
  const TypeInfo* wanted = &type;
  if (hash != std::string::npos) {
    const std::string typeName = text.substr(hash + 1);
    wanted = TypeRegistry::Get().Find(typeName);
    if (!wanted) return ctx.Fail("no component type \"" + typeName + "\"");
    // The reference trait static_casts the result to the field's own type, so a named type outside
    // that family has to be refused here.
    if (!wanted->IsA(type)) return ctx.Fail(typeName + " is not a " + type.name);
  }
  Entity* e = ctx.ResolveEntity(path);
  if (!e) return ctx.Fail("no entity \"" + path + "\" in this file");
  out = e->GetComponent(*wanted);
  return out != nullptr || ctx.Fail("entity \"" + path + "\" has no " + wanted->name);
}

bool LoadTemplateRef(TemplateRef& out, const Json& j, LoadContext& ctx) {
  if (j.is_null()) {
    out = {};
    return true;
  }
  if (!j.is_string()) return Expected(ctx, "a template name", j);
  Entity* e = ctx.ResolveTemplate(j.get<std::string>());
  if (!e) return false;  // the resolver said why
  out = TemplateRef{Ref<Entity>(e), j.get<std::string>()};
  return true;
}

// The asset trait casts the result to its concrete class unchecked, so the resolver must return an
// asset of the requested `kind`.
bool LoadAsset(const Asset*& out, const Json& j, std::string_view kind, LoadContext& ctx) {
  if (j.is_null()) {
    out = nullptr;
    return true;
  }
  if (!j.is_string()) return Expected(ctx, "an asset name", j);
  out = ctx.ResolveAsset(kind, j.get<std::string>());
  return out != nullptr ||
         ctx.Fail("no " + std::string(kind) + " asset \"" + j.get<std::string>() + "\" in content/assets.json");
}

const FieldInfo* FindField(const std::vector<FieldInfo>& fields, std::string_view name) {
  for (auto& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

// `object` must be of the type the table was built for, since each loader casts the void pointer
// back. Fields absent from the JSON keep their values, and loading stops at the first error with
// earlier fields already set.
bool LoadRecord(void* object, const std::vector<FieldInfo>& fields, const Json& j, LoadContext& ctx) {
  if (!j.is_object()) return Expected(ctx, "an object", j);
  for (auto it = j.begin(); it != j.end(); ++it) {
    const FieldInfo* f = FindField(fields, it.key());
    if (!f) return ctx.Fail("unknown field \"" + it.key() + "\"");
    if (!f->load(object, it.value(), ctx)) return false;
  }
  return true;
}

// ---- Methods and types ------------------------------------------------------------------

bool MethodInfo::Accepts(const Value* values, std::size_t count) const {
  if (count != args.size()) return false;
  for (std::size_t i = 0; i < count; ++i)
    if (values[i].type() != args[i]) return false;
  return true;
}

std::string MethodInfo::Signature() const {
  std::string out = "(";
  for (std::size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + std::string(ValueTypeName(args[i]));
  return out + ")";
}

// Compares addresses, not names, which works because StaticType hands out one TypeInfo per class.
// A type counts as its own kind.
bool TypeInfo::IsA(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (t == &other) return true;
  return false;
}

// The nearest class wins, so a field hides one of the same name in a base. The `sk::` is needed
// because this member hides the free function.
const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (const FieldInfo* f = sk::FindField(t->fields, fieldName)) return f;
  return nullptr;
}

// Name and parameters must both match, so a derived method with other parameters does not hide the
// base's; the search simply carries on upwards.
const MethodInfo* TypeInfo::FindMethod(NameId id, const Value* args, std::size_t count) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (auto& m : t->methods)
      if (m.id == id && m.Accepts(args, count)) return &m;
  return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view methodName, const Value* args, std::size_t count) const {
  // A name never interned is no method's name.
  const NameId id = FindName(methodName);
  return id == kNoName ? nullptr : FindMethod(id, args, count);
}

// Returns the nearest class's first method of that name, so check Accepts before invoking it with
// given arguments.
const MethodInfo* TypeInfo::FindMethodByName(NameId id) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (auto& m : t->methods)
      if (m.id == id) return &m;
  return nullptr;
}

// The chain is gathered from derived to base and then walked backwards. A field hidden by a
// derived one is still listed, and the pointers refer into the types' own tables.
std::vector<const FieldInfo*> TypeInfo::AllFields() const {
  std::vector<const TypeInfo*> chain;
  for (const TypeInfo* t = this; t; t = t->base) chain.push_back(t);
  std::vector<const FieldInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (auto& f : (*it)->fields) out.push_back(&f);
  return out;
}

TypeRegistry& TypeRegistry::Get() {
  static TypeRegistry registry;
  return registry;
}

// Only the pointer is kept, so `type` must outlive the registry; Build allocates its TypeInfo for
// the whole run.
void TypeRegistry::Register(const TypeInfo& type) {
  for (auto*& t : m_types)
    if (t->name == type.name) {
      // The loop variable is a reference to the slot, so a repeated name replaces the earlier type
      // in its place and Find never sees two.
      t = &type;
      return;
    }
  m_types.push_back(&type);
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
  for (auto* t : m_types)
    if (t->name == name) return t;
  return nullptr;
}

// Returns a copy, so later registrations do not disturb a caller's loop. The order is that of
// registration, which across source files is not fixed.
std::vector<const TypeInfo*> TypeRegistry::All() const { return m_types; }

}  // namespace sk
