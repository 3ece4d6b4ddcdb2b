// Wire<T>: how each field type of a message is written, read, bounded and named. The message
// declarations (Messages.h) list fields; everything else in the protocol comes from here.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Value.h"
#include "platform/net/protocol/ByteStream.h"
#include "platform/net/protocol/ValueCodec.h"

namespace sk::wire {

// Default bound for strings declared without one (names, keys, template and method names).
constexpr uint32_t kDefaultStringBytes = 64;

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
    static std::string Signature() { return Name; }                                   \
  };
SK_WIRE_FIXED(uint8_t, "u8", U8, U8)
SK_WIRE_FIXED(bool, "bool", Bool, Bool)
SK_WIRE_FIXED(uint16_t, "u16", U16, U16)
SK_WIRE_FIXED(uint32_t, "u32", U32, U32)
SK_WIRE_FIXED(uint64_t, "u64", U64, U64)
SK_WIRE_FIXED(int32_t, "i32", I32, I32)
SK_WIRE_FIXED(float, "f32", F32, F32)
#undef SK_WIRE_FIXED

template <>
struct Wire<Vector3> {
  static void Write(ByteWriter& w, const Vector3& v, uint32_t) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
  }
  static bool Read(ByteReader& r, Vector3& v, uint32_t) { return r.F32(v.x) && r.F32(v.y) && r.F32(v.z); }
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
    return r.F32(q.x) && r.F32(q.y) && r.F32(q.z) && r.F32(q.w);
  }
  static std::string Signature() { return "quat"; }
};

template <>
struct Wire<std::string> {
  static void Write(ByteWriter& w, const std::string& s, uint32_t) { w.String(s); }
  static bool Read(ByteReader& r, std::string& s, uint32_t limit) {
    return r.String(s, limit ? limit : kDefaultStringBytes);
  }
  static std::string Signature() { return "str"; }
};

template <>
struct Wire<Value> {
  static void Write(ByteWriter& w, const Value& v, uint32_t) { ValueCodec::Write(w, v); }
  static bool Read(ByteReader& r, Value& v, uint32_t) { return ValueCodec::Read(r, v); }
  static std::string Signature() { return "value"; }
};

template <>
struct Wire<std::vector<uint8_t>> {
  static void Write(ByteWriter& w, const std::vector<uint8_t>& b, uint32_t) { w.Bytes(b); }
  static bool Read(ByteReader& r, std::vector<uint8_t>& b, uint32_t limit) { return r.Bytes(b, limit); }
  static std::string Signature() { return "bytes"; }
};

template <class T>
struct Wire<std::vector<T>> {
  static void Write(ByteWriter& w, const std::vector<T>& v, uint32_t) {
    w.VarU32(static_cast<uint32_t>(v.size()));
    for (const auto& e : v) Wire<T>::Write(w, e, 0);
  }
  static bool Read(ByteReader& r, std::vector<T>& v, uint32_t limit) {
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
  static std::string Signature() { return "list<" + Wire<T>::Signature() + ">"; }
};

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
  void operator()(const char* name, F& field, uint32_t limit = 0) {
    if (!r.ok()) return;
    if (!Wire<F>::Read(r, field, limit)) r.AddContext(name);
  }
};

struct SignatureVisitor {
  std::string& out;
  template <class F>
  void operator()(const char* name, const F&, uint32_t limit = 0) {
    out += name;
    out += ':';
    out += Wire<F>::Signature();
    if (limit) out += "/" + std::to_string(limit);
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
  static std::string Signature() {
    std::string s = std::string(T::kRecordName) + "{";
    SignatureVisitor vis{s};
    const T probe{};
    T::Fields(vis, probe);
    return s + "}";
  }
};

}  // namespace sk::wire
