// Wire<T>: how each field type of a message is written, read, bounded and named. The message
// declarations (Messages.h) list fields; everything else in the protocol comes from here. The encoder
// checks (Check) exactly the bounds the decoder enforces (Read), so what one side sends the other reads.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Value.h"
#include "platform/net/protocol/ByteStream.h"
#include "platform/net/protocol/ValueCodec.h"

namespace sk::wire {

// The one bound policy: a string or byte block declared without a bound holds at most
// kDefaultStringBytes, a list at most kDefaultListEntries; a declared bound replaces the default.
constexpr uint32_t kDefaultStringBytes = 64;
constexpr uint32_t kDefaultListEntries = 64;
constexpr uint32_t StringBound(uint32_t declared) { return declared ? declared : kDefaultStringBytes; }
constexpr uint32_t ListBound(uint32_t declared) { return declared ? declared : kDefaultListEntries; }

inline bool Finite(float f, std::string& why) {
  if (std::isfinite(f)) return true;
  why = "float is not finite";
  return false;
}

template <class T>
struct Wire;

// A record is a struct that lists its fields: kRecordName plus Fields(visitor, self).
template <class T>
concept Record = requires { T::kRecordName; };

#define SK_WIRE_FIXED(Type, Name, WriteCall, ReadCall)                                 \
  template <>                                                                          \
  struct Wire<Type> {                                                                  \
    static void Write(ByteWriter& w, const Type& v, uint32_t) { w.WriteCall(v); }      \
    static bool Read(ByteReader& r, Type& v, uint32_t) { return r.ReadCall(v); }       \
    static bool Check(const Type&, uint32_t, std::string&) { return true; }            \
    static std::string Signature() { return Name; }                                   \
  };
SK_WIRE_FIXED(uint8_t, "u8", U8, U8)
SK_WIRE_FIXED(bool, "bool", Bool, Bool)
SK_WIRE_FIXED(uint16_t, "u16", U16, U16)
SK_WIRE_FIXED(uint32_t, "u32", U32, U32)
SK_WIRE_FIXED(uint64_t, "u64", U64, U64)
SK_WIRE_FIXED(int32_t, "i32", I32, I32)
#undef SK_WIRE_FIXED

template <>
struct Wire<float> {
  static void Write(ByteWriter& w, const float& v, uint32_t) { w.F32(v); }
  static bool Read(ByteReader& r, float& v, uint32_t) { return r.FiniteF32(v); }
  static bool Check(const float& v, uint32_t, std::string& why) { return Finite(v, why); }
  static std::string Signature() { return "f32"; }
};

// An integer that is usually small (a view id, an actor), written in as few bytes as it needs.
struct CompactInt {
  int32_t value = 0;
  CompactInt() = default;
  CompactInt(int32_t v) : value(v) {}
  operator int32_t() const { return value; }
};

template <>
struct Wire<CompactInt> {
  static void Write(ByteWriter& w, const CompactInt& v, uint32_t) { w.VarU32(static_cast<uint32_t>(v.value)); }
  static bool Read(ByteReader& r, CompactInt& v, uint32_t) {
    uint32_t u;
    if (!r.VarU32(u)) return false;
    v.value = static_cast<int32_t>(u);
    return true;
  }
  static bool Check(const CompactInt&, uint32_t, std::string&) { return true; }
  static std::string Signature() { return "varint"; }
};

// An unsigned field that is usually small (a call's catalogue index), in as few bytes as it needs;
// the decoder refuses values beyond the type.
template <std::unsigned_integral U>
struct CompactUint {
  U value = 0;
  CompactUint() = default;
  CompactUint(U v) : value(v) {}
  operator U() const { return value; }
};
using CompactU16 = CompactUint<uint16_t>;

template <std::unsigned_integral U>
struct Wire<CompactUint<U>> {
  static void Write(ByteWriter& w, const CompactUint<U>& v, uint32_t) { w.VarU32(v.value); }
  static bool Read(ByteReader& r, CompactUint<U>& v, uint32_t) {
    uint32_t u;
    if (!r.VarU32(u)) return false;
    if (u > std::numeric_limits<U>::max())
      return r.Fail(std::to_string(u) + " exceeds " + std::to_string(std::numeric_limits<U>::max()));
    v.value = static_cast<U>(u);
    return true;
  }
  static bool Check(const CompactUint<U>&, uint32_t, std::string&) { return true; }
  static std::string Signature() { return "varu" + std::to_string(8 * sizeof(U)); }
};

// Bytes that run to the end of their message, without a length of their own: the frame's length
// already says where they end. Only ever a message's last field (a field after it would find the
// frame used up and be refused). `v("data", wire::Tail(s.data), bound)` in a Fields list.
template <class Bytes>
struct TailRef {
  Bytes& bytes;
};
inline TailRef<std::vector<uint8_t>> Tail(std::vector<uint8_t>& b) { return {b}; }
inline TailRef<const std::vector<uint8_t>> Tail(const std::vector<uint8_t>& b) { return {b}; }

template <class Bytes>
struct Wire<TailRef<Bytes>> {
  static void Write(ByteWriter& w, const TailRef<Bytes>& v, uint32_t) { w.Raw(v.bytes.data(), v.bytes.size()); }
  static bool Read(ByteReader& r, const TailRef<Bytes>& v, uint32_t limit) {
    const size_t n = r.remaining();
    if (n > StringBound(limit))
      return r.Fail("byte block of " + std::to_string(n) + " bytes exceeds the limit of " +
                    std::to_string(StringBound(limit)));
    std::span<const uint8_t> rest;
    if (!r.Span(rest, n)) return false;
    v.bytes.assign(rest.begin(), rest.end());
    return true;
  }
  static bool Check(const TailRef<Bytes>& v, uint32_t limit, std::string& why) {
    if (v.bytes.size() <= StringBound(limit)) return true;
    why = "byte block of " + std::to_string(v.bytes.size()) + " bytes exceeds the limit of " +
          std::to_string(StringBound(limit));
    return false;
  }
  static std::string Signature() { return "tail"; }
};

template <>
struct Wire<Vector3> {
  static void Write(ByteWriter& w, const Vector3& v, uint32_t) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
  }
  static bool Read(ByteReader& r, Vector3& v, uint32_t) {
    return r.FiniteF32(v.x) && r.FiniteF32(v.y) && r.FiniteF32(v.z);
  }
  static bool Check(const Vector3& v, uint32_t, std::string& why) {
    return Finite(v.x, why) && Finite(v.y, why) && Finite(v.z, why);
  }
  static std::string Signature() { return "vec3"; }
};

template <>
struct Wire<Quaternion> {
  static void Write(ByteWriter& w, const Quaternion& q, uint32_t) {
    w.F32(q.x);
    w.F32(q.y);
    w.F32(q.z);
    w.F32(q.w);
  }
  static bool Read(ByteReader& r, Quaternion& q, uint32_t) {
    return r.FiniteF32(q.x) && r.FiniteF32(q.y) && r.FiniteF32(q.z) && r.FiniteF32(q.w);
  }
  static bool Check(const Quaternion& q, uint32_t, std::string& why) {
    return Finite(q.x, why) && Finite(q.y, why) && Finite(q.z, why) && Finite(q.w, why);
  }
  static std::string Signature() { return "quat"; }
};

template <>
struct Wire<std::string> {
  static void Write(ByteWriter& w, const std::string& s, uint32_t) { w.String(s); }
  static bool Read(ByteReader& r, std::string& s, uint32_t limit) { return r.String(s, StringBound(limit)); }
  static bool Check(const std::string& s, uint32_t limit, std::string& why) {
    if (s.size() <= StringBound(limit)) return true;
    why = "string of " + std::to_string(s.size()) + " bytes exceeds the limit of " + std::to_string(StringBound(limit));
    return false;
  }
  static std::string Signature() { return "str"; }
};

template <>
struct Wire<Value> {
  static void Write(ByteWriter& w, const Value& v, uint32_t) { ValueCodec::Write(w, v); }
  static bool Read(ByteReader& r, Value& v, uint32_t) { return ValueCodec::Read(r, v); }
  static bool Check(const Value& v, uint32_t, std::string& why) { return ValueCodec::Check(v, why); }
  static std::string Signature() { return "value"; }
};

template <>
struct Wire<std::vector<uint8_t>> {
  static void Write(ByteWriter& w, const std::vector<uint8_t>& b, uint32_t) { w.Bytes(b); }
  static bool Read(ByteReader& r, std::vector<uint8_t>& b, uint32_t limit) { return r.Bytes(b, StringBound(limit)); }
  static bool Check(const std::vector<uint8_t>& b, uint32_t limit, std::string& why) {
    if (b.size() <= StringBound(limit)) return true;
    why = "byte block of " + std::to_string(b.size()) + " bytes exceeds the limit of " +
          std::to_string(StringBound(limit));
    return false;
  }
  static std::string Signature() { return "bytes"; }
};

template <class T>
struct Wire<std::vector<T>> {
  static void Write(ByteWriter& w, const std::vector<T>& v, uint32_t) {
    w.VarU32(static_cast<uint32_t>(v.size()));
    for (const auto& e : v) Wire<T>::Write(w, e, 0);
  }
  static bool Read(ByteReader& r, std::vector<T>& v, uint32_t declared) {
    const uint32_t limit = ListBound(declared);
    uint32_t n;
    if (!r.VarU32(n)) return false;
    if (n > limit)
      return r.Fail("list of " + std::to_string(n) + " entries exceeds the limit of " + std::to_string(limit));
    // Every entry takes at least one byte: refuse counts the packet cannot hold before allocating.
    if (n > r.remaining()) return r.Fail("list of " + std::to_string(n) + " entries is longer than its packet");
    v.clear();
    v.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
      T e{};
      if (!Wire<T>::Read(r, e, 0)) {
        r.AddContext("[" + std::to_string(i) + "]");
        return false;
      }
      v.push_back(std::move(e));
    }
    return true;
  }
  static bool Check(const std::vector<T>& v, uint32_t declared, std::string& why) {
    if (v.size() > ListBound(declared)) {
      why = "list of " + std::to_string(v.size()) + " entries exceeds the limit of " +
            std::to_string(ListBound(declared));
      return false;
    }
    for (size_t i = 0; i < v.size(); ++i)
      if (!Wire<T>::Check(v[i], 0, why)) {
        why = "[" + std::to_string(i) + "]: " + why;
        return false;
      }
    return true;
  }
  static std::string Signature() { return "list<" + Wire<T>::Signature() + ">"; }
};

// The visitors take fields by forwarding reference: a Fields list may hand them a view of a field
// (Tail) as well as the field itself.
struct WriteVisitor {
  ByteWriter& w;
  template <class F>
  void operator()(const char*, const F& field, uint32_t limit = 0) {
    Wire<F>::Write(w, field, limit);
  }
};

struct ReadVisitor {
  ByteReader& r;
  template <class F>
  void operator()(const char* name, F&& field, uint32_t limit = 0) {
    if (!r.ok()) return;
    if (!Wire<std::remove_cvref_t<F>>::Read(r, field, limit)) r.AddContext(name);
  }
};

struct CheckVisitor {
  std::string& why;
  bool ok = true;
  template <class F>
  void operator()(const char* name, const F& field, uint32_t limit = 0) {
    if (ok && !Wire<F>::Check(field, limit, why)) {
      ok = false;
      why = std::string(name) + ": " + why;
    }
  }
};

// Bounds only where the type has one: strings, byte blocks and lists.
template <class F>
constexpr bool kBounded = false;
template <>
inline constexpr bool kBounded<std::string> = true;
template <class E>
inline constexpr bool kBounded<std::vector<E>> = true;
template <class B>
inline constexpr bool kBounded<TailRef<B>> = true;
// Of those, the ones bounded in bytes rather than entries.
template <class F>
constexpr bool kStringBounded = std::is_same_v<F, std::string> || std::is_same_v<F, std::vector<uint8_t>>;
template <class B>
inline constexpr bool kStringBounded<TailRef<B>> = true;

struct SignatureVisitor {
  std::string& out;
  template <class F>
  void operator()(const char* name, const F&, uint32_t limit = 0) {
    out += name;
    out += ':';
    out += Wire<F>::Signature();
    if constexpr (kBounded<F>) {
      if constexpr (kStringBounded<F>)
        out += "/" + std::to_string(StringBound(limit));
      else
        out += "/" + std::to_string(ListBound(limit));
    }
    out += ';';
  }
};

template <Record T>
struct Wire<T> {
  static void Write(ByteWriter& w, const T& v, uint32_t) {
    WriteVisitor vis{w};
    T::Fields(vis, v);
  }
  static bool Read(ByteReader& r, T& v, uint32_t) {
    ReadVisitor vis{r};
    T::Fields(vis, v);
    return r.ok();
  }
  static bool Check(const T& v, uint32_t, std::string& why) {
    CheckVisitor vis{why};
    T::Fields(vis, v);
    if (!vis.ok) why = std::string(T::kRecordName) + ": " + why;
    return vis.ok;
  }
  static std::string Signature() {
    std::string s = std::string(T::kRecordName) + "{";
    SignatureVisitor vis{s};
    const T probe{};
    T::Fields(vis, probe);
    return s + "}";
  }
};

}  // namespace sk::wire
