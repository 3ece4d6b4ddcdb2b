// The Runtime's bookkeeping that only the engine's own files touch: entity ownership, the
// lists of components per hook, the routine scheduler, delayed calls and the template cache.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Runtime.h"

namespace sk {

struct RoutineEntry {
  uint64_t id = 0;
  Routine::Handle handle;
  Component* owner = nullptr;
  bool stopped = false;
};

struct InvokeEntry {
  Ref<Component> target;
  NameId method = 0;
  double at = 0;
  uint64_t id = 0;  // orders calls due at the same time by when they were asked for
};

struct DestroyEntry {
  Ref<Object> object;
  bool isEntity = false;
  double at = 0;
};

struct Runtime::Internals {
  // Owners of every entity; a slot empties when its entity dies and is compacted later.
  std::vector<std::unique_ptr<Entity>> entities;
  std::vector<std::unique_ptr<Entity>> templateEntities;
  std::map<std::string, Entity*, std::less<>> templates;  // loaded templates by name
  std::vector<std::string> templatesLoading;               // to report reference cycles
  uint32_t nextOrder = 1;

  // Components whose type has the hook, in creation order; nullptr where one was removed.
  std::vector<Component*> frame, lateFrame, physicsStep;
  std::size_t holes = 0;
  std::vector<Ref<Component>> firstFrameQueue;

  std::vector<RoutineEntry> routines;
  uint64_t nextRoutineId = 1;
  uint64_t runningRoutine = 0;

  std::vector<InvokeEntry> invokes;
  uint64_t nextInvokeId = 1;
  std::vector<DestroyEntry> destroyQueue;
  std::vector<DestroyEntry> delayedDestroys;

  void StopRoutinesOf(Component* owner);
  void ResumeRoutines(Runtime& runtime);
  void RunInvokes(Runtime& runtime);
};

}  // namespace sk
