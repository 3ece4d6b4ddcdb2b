// DestroyAbleObjectManager: the map's spawner of destroyable props. The master client spawns
// them as room objects (the test mode calls Init when its match starts); the props it can spawn
// are the networked templates the message catalogue lets every peer make.
#pragma once

#include <vector>

#include "platform/core/Math.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Entity.h"

namespace sk {

class DestroyAbleObjectManager : public Behaviour {
  SKIRMISH_COMPONENT(DestroyAbleObjectManager)
 public:
  // The scene's manager of the current Runtime (empty when the map has none).
  static DestroyAbleObjectManager* instance();

  std::vector<TemplateRef> AvailableProps;
  std::vector<Ref<Entity>> CurrentDestroyAbleObjects;

  void Created() override;
  void FirstFrame() override;
  void Init();
  void SpawnObject(int index, const Vector3& position, const Quaternion& rotation);
};

}  // namespace sk
