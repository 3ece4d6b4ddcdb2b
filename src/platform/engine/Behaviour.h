// Behaviour: a component with an enabled switch. A disabled behaviour gets no Frame,
// LateFrame or PhysicsStep, and is Deactivated; its waiting routines keep running.
#pragma once

#include "platform/engine/Component.h"

namespace sk {

class Behaviour : public Component {
  SKIRMISH_COMPONENT(Behaviour)
 public:
  bool enabled() const override { return m_enabled; }
  void SetEnabled(bool enabled);

 private:
  friend class Runtime;
  friend class EntityBuilder;
  bool m_enabled = true;
};

}  // namespace sk
