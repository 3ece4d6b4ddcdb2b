// NetStream: one state-stream update of a view. The owner writes values in order, the others read
// them back in the same order; the values keep their types (ValueCodec).
#pragma once

#include <vector>

#include "platform/core/Value.h"
#include "platform/net/protocol/ByteStream.h"
#include "platform/net/protocol/ValueCodec.h"

namespace sk {

class NetStream {
 public:
  explicit NetStream(ByteWriter& writer) : m_writer(&writer) {}
  explicit NetStream(ByteReader& reader) : m_reader(&reader) {}

  bool IsWriting() const { return m_writer != nullptr; }
  bool IsReading() const { return m_reader != nullptr; }

  void SendNext(const Value& v) {
    if (m_writer) ValueCodec::Write(*m_writer, v);
  }
  // None once the update is used up or damaged, and for a value holding a float that is not finite
  // (the values after it still arrive).
  Value ReceiveNext() {
    Value v;
    if (!m_reader || m_reader->AtEnd() || !ValueCodec::Read(*m_reader, v, 0, ValueCodec::Floats::AsTheyAre)) return {};
    if (std::string why; !ValueCodec::Check(v, why)) return {};
    return v;
  }
  // Writes `v` when writing; when reading, sets it only if the next value has exactly its type.
  template <class T>
  void Serialize(T& v) {
    if (IsWriting()) {
      SendNext(Value(v));
    } else {
      Value x = ReceiveNext();
      if (const T* t = x.tryGet<T>()) v = *t;
    }
  }

 private:
  ByteWriter* m_writer = nullptr;
  ByteReader* m_reader = nullptr;
};

// Implemented by a component whose state streams through its entity's NetView: called on the owner's
// peer with a writing stream a few times a second, and on the others with a reading one per update.
class NetStateSerializer {
 public:
  virtual ~NetStateSerializer() = default;
  virtual void SerializeState(NetStream& stream) = 0;
  // Asked on the owner's peer before an update: when no serializer of a view has anything new,
  // the view sends nothing this time.
  virtual bool HasStateToSend() { return true; }
};

}  // namespace sk
