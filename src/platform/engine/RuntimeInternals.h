// The Runtime's bookkeeping that only the engine's own files touch: entity ownership, the
// lists of components per hook, the routine scheduler, delayed calls and the template cache.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Runtime.h"

namespace sk {

struct RoutineEntry {
  uint64_t id = 0;
  Routine::Handle handle;      // empty once its frame is freed
  Component* owner = nullptr;  // null once stopped or finished
  bool stopped = false;        // stopped or finished: never resumed again
  bool running = false;        // its code is on the stack now, so its frame must stay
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
  std::vector<Component*> frame, lateFrame, physicsStep, ikPass, drawHud;
  std::size_t holes = 0;
  std::vector<Ref<Component>> firstFrameQueue;

  // In the order of their ids (started ones are appended). Entries are only erased by
  // SweepRoutines, never while routines run or the list is walked, so indexes stay valid.
  std::vector<RoutineEntry> routines;
  uint64_t nextRoutineId = 1;
  int routinesBusy = 0;  // routine code on the stack, or a walk of the list

  std::vector<InvokeEntry> invokes;
  uint64_t nextInvokeId = 1;
  std::vector<DestroyEntry> destroyQueue;
  std::vector<DestroyEntry> delayedDestroys;

  // Scratch lists of the tree copier, kept between copies so copying does not allocate them.
  std::vector<std::pair<Object*, Object*>> clonePairs;
  std::vector<std::pair<Component*, Component*>> cloneComponents;

  RoutineEntry* FindRoutine(uint64_t id);
  // Runs the entry's routine, or the innermost routine it awaits, until it next waits.
  void RunRoutine(uint64_t id, Routine::Handle handle);
  // Never resumed again; the frame is freed now, or by whoever is running it.
  void EndRoutine(RoutineEntry& routine);
  void SweepRoutines();
  void StopRoutinesOf(Component* owner);
  void ResumeRoutines(Runtime& runtime);
  void RunInvokes(Runtime& runtime);
};

}  // namespace sk
