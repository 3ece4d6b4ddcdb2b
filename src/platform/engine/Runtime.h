// Runtime: one running copy of the game (one peer). It owns the entities and templates, the
// clock, the random generator, the log, the stored settings, the per-Runtime singletons and
// the platform services, and runs the frame loop:
//
//   Input and network services → fixed physics steps (PhysicsStep hooks, then the physics
//   service) → FirstFrame → Frame → waiting routines and delayed calls → LateFrame →
//   animation services (they raise IkPass) → drawing services (DrawHud) → destruction of what
//   was destroyed during the frame → a requested scene load.
//
// Several Runtimes live in one process; Runtime::current() is the one stepping (or handling
// an event) on this thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/core/Logger.h"
#include "platform/core/Math.h"
#include "platform/core/Random.h"
#include "platform/core/Settings.h"
#include "platform/engine/Component.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Event.h"
#include "platform/engine/Routine.h"
#include "platform/engine/TypeInfo.h"

namespace sk {

class ContentLibrary;

struct RuntimeOptions {
  std::string name = "peer";
  uint64_t seed = 1;
  std::filesystem::path settingsDir;  // empty: the user's settings folder
  std::filesystem::path dataDir;      // empty: the user's data folder
  std::filesystem::path contentDir;   // empty: the content folder of the source tree
  float frameTime = 1.0f / 60.0f;     // headless Step()
  float fixedDeltaTime = 0.02f;
  float maximumDeltaTime = 1.0f / 3.0f;
};

// Fixed places in the frame where platform services run.
enum class FramePhase {
  Input,          // before everything: the new frame's input state
  Network,        // network events and remote calls
  PhysicsWorld,   // once per fixed step, after the PhysicsStep hooks
  Animation,      // after LateFrame; raises IkPass
  Draw,           // drawing; raises DrawHud
  EndOfFrame,     // after destruction
};

// A platform layer's per-Runtime state (physics world, network client, input, interface...).
class RuntimeService {
 public:
  virtual ~RuntimeService() = default;
  virtual void OnPhase(FramePhase /*phase*/) {}
  // The scene is about to be replaced (non-persistent entities are still alive).
  virtual void OnSceneUnloading() {}
};

struct SceneInfo {
  std::string name;
  int buildIndex = -1;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The Runtime stepping or handling an event on this thread (nullptr outside).
  static Runtime* current();
  // Makes a Runtime current for a scope (tests, network callbacks, set-up code).
  class Scope {
   public:
    explicit Scope(Runtime& runtime);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Runtime* m_previous;
  };

  const std::string& name() const { return m_options.name; }
  const RuntimeOptions& options() const { return m_options; }

  // ---- Frame loop ----
  void Step();                 // one frame of options().frameTime
  void Step(float deltaTime);  // one frame of that length (unscaled)
  void StepFor(float seconds); // frames of frameTime until that much unscaled time has passed
  bool inFrame() const { return m_inFrame; }

  // ---- Time ----
  float time() const { return static_cast<float>(m_time); }
  double timeAsDouble() const { return m_time; }
  float deltaTime() const { return m_inFixedStep ? m_fixedDeltaTime : m_deltaTime; }
  float unscaledDeltaTime() const { return m_unscaledDeltaTime; }
  float fixedDeltaTime() const { return m_fixedDeltaTime; }
  void SetFixedDeltaTime(float dt) { m_fixedDeltaTime = dt; }
  float timeScale() const { return m_timeScale; }
  void SetTimeScale(float scale) { m_timeScale = scale < 0 ? 0 : scale; }
  double realtimeSinceStartup() const { return m_realTime; }
  int64_t frameCount() const { return m_frameCount; }
  // Changes whenever a component joins or leaves the scene (an entity made, loaded or destroyed
  // counts for each of its components): a list of components gathered by walking the scene is
  // still complete and in order while this is unchanged.
  uint64_t sceneComponentsVersion() const { return m_sceneComponentsVersion; }

  // ---- Services of this Runtime ----
  Logger& log() { return m_log; }
  Random& random() { return m_random; }
  Settings& settings() { return *m_settings; }
  const std::filesystem::path& dataDir() const { return m_dataDir; }
  const std::filesystem::path& settingsDir() const { return m_settingsDir; }
  ContentLibrary& content() { return *m_content; }

  // A platform layer's state, created on first use with `T(Runtime&)` and stepped at its phases.
  template <class T>
  T& Service();
  template <class T>
  T* FindService() const;

  // Per-Runtime singletons of the game ("the instance"): empty once the object is gone.
  template <class T>
  T* Singleton() const;
  template <class T>
  void SetSingleton(T* object);

  // Interfaces one part of the game implements for another that may not name it (the match rules'
  // view of the player's screen, implemented by the interface). `owner` is the object behind
  // `impl`: the entry lapses when it is destroyed, and Withdraw by another owner changes nothing.
  template <class I>
  void Provide(I* impl, Object* owner);
  template <class I>
  void Withdraw(const Object* owner);
  template <class I>
  I* Provided() const;

  // ---- Entities ----
  Entity* CreateEntity(std::string name, Transform* parent = nullptr);
  // An active entity by name, or a path "Root/Child" from a root; nullptr when none.
  Entity* Find(std::string_view nameOrPath) const;
  Entity* FindWithTag(std::string_view tag) const;
  std::vector<Entity*> FindAllWithTag(std::string_view tag) const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const;
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const;
  // Every live entity in creation order (templates excluded).
  std::vector<Entity*> AllEntities() const;

  // A deep copy of an entity tree (a template or a live entity); references inside the tree
  // point into the copy. Under `parent` when given, with the original's local pose; without
  // one, at the original's world pose. `position` and `rotation` are world values.
  Entity* Instantiate(Entity* original, Transform* parent = nullptr);
  Entity* Instantiate(Entity* original, const Vector3& position, const Quaternion& rotation,
                      Transform* parent = nullptr);
  Entity* Instantiate(const TemplateRef& original, const Vector3& position, const Quaternion& rotation,
                      Transform* parent = nullptr);
  // A template by name (content/templates/<name>.json), loaded on first use; errors are logged.
  TemplateRef FindTemplate(std::string_view name);

  // Destroys at the end of this frame, or after a delay of game time. Outside a frame at once,
  // except from inside a hook: then as soon as the engine call that raised the hook returns.
  // Templates and transforms are never destroyed this way.
  void Destroy(Entity* entity, float delaySeconds = 0);
  void Destroy(Component* component, float delaySeconds = 0);
  // Survives scene loads.
  void DontDestroyOnLoad(Entity* entity);

  // ---- Scenes ----
  // Loads at the end of the current frame (at once outside a frame). Returns false, with an
  // error in the log, for an unknown scene or a name that is not plain ("../x"), and outside a
  // frame for a scene whose content has an error (lastContentError); the current scene then
  // stays as it was. Asked for while a scene is loading (from its hooks or from a sceneLoaded
  // listener), the load follows that one.
  bool LoadScene(std::string_view name);
  bool LoadScene(int buildIndex);
  bool sceneLoadPending() const { return m_pendingScene.has_value(); }
  const SceneInfo& activeScene() const { return m_activeScene; }
  // After a scene's entities are created and activated, before their FirstFrame.
  Event<const SceneInfo&> sceneLoaded;
  // A content error of the last load (empty when it succeeded).
  const std::string& lastContentError() const { return m_lastContentError; }

  // ---- Application ----
  void Pause(bool paused);  // raises AppPaused
  void Quit();              // raises AppQuitting once
  bool quitting() const { return m_quitting; }

  // ---- For the engine's own pieces ----
  struct Internals;
  Internals& internals() { return *m_internals; }
  void AddPhaseListener(FramePhase phase, RuntimeService* service);
  // Active and enabled components whose type overrides a hook (HookBits), in creation order.
  std::vector<Component*> ComponentsWithHook(uint32_t hookBit) const;

 private:
  friend class Entity;
  friend class Component;
  friend class Behaviour;
  friend class Transform;
  friend class EntityBuilder;

  // Held by every engine call that raises hooks: makes the Runtime current and defers
  // destruction outside a frame until the outermost such call returns.
  class HookScope {
   public:
    explicit HookScope(Runtime& runtime);
    ~HookScope();
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

   private:
    Runtime& m_runtime;
    Scope m_scope;
  };

  Entity* AllocateEntity(std::string name, bool asTemplate);
  void RunPhase(FramePhase phase);
  void RegisterTree(Entity* root);
  void RegisterComponent(Component* c);
  void UnregisterComponent(Component* c);
  void RefreshActivation(Entity* entity, bool parentActive);
  // Both Instantiate forms: a copy of `original` under `parent`, at `position` and `rotation` when
  // given (else where the original is in the world), registered once placed.
  Entity* InstantiateCopy(Entity* original, Transform* parent, const Vector3* position, const Quaternion* rotation);
  // Copies to walk while hooks run (a hook may add or destroy components, moving the live lists).
  static std::vector<Ref<Component>> ComponentsOf(const Entity* e);
  std::vector<Ref<Component>> ActiveComponents() const;
  void ActivateComponent(Component* c);
  void DeactivateComponent(Component* c);
  void ProcessFirstFrames();
  void ProcessDestroyQueue();
  void DestroyNow(Entity* entity);
  void DestroyNow(Component* component);
  bool DoLoadScene(const SceneInfo& scene);  // and the loads asked for meanwhile
  bool LoadSceneNow(const SceneInfo& scene);
  std::vector<RuntimeService*> ServicesInOrder() const;
  RuntimeService* GetService(std::type_index type) const;
  void AddService(std::type_index type, std::unique_ptr<RuntimeService> service);

  RuntimeOptions m_options;
  Logger m_log;
  Random m_random;
  std::filesystem::path m_settingsDir, m_dataDir;
  std::unique_ptr<Settings> m_settings;
  std::shared_ptr<ContentLibrary> m_content;
  std::unique_ptr<Internals> m_internals;

  double m_time = 0, m_realTime = 0;
  float m_deltaTime = 0, m_unscaledDeltaTime = 0, m_fixedDeltaTime = 0.02f, m_timeScale = 1;
  double m_physicsAccumulator = 0;
  int64_t m_frameCount = 0;
  uint64_t m_sceneComponentsVersion = 0;
  bool m_inFrame = false, m_inFixedStep = false, m_quitting = false;
  // Hooks may destroy entities; outside a frame that destruction waits until the outermost
  // engine call that raised them (activation, AddComponent, a scene load, a named message...)
  // has finished, so no caller is left holding a freed entity. See HookScope.
  int m_activationDepth = 0;
  bool m_processingDestroys = false;

  SceneInfo m_activeScene;
  std::optional<SceneInfo> m_pendingScene;
  bool m_loadingScene = false;
  std::string m_lastContentError;
  int m_nextSceneId = 1;
  int m_currentSceneId = 0;

  std::vector<std::type_index> m_serviceOrder;
  std::unordered_map<std::type_index, std::unique_ptr<RuntimeService>> m_services;
  std::vector<RuntimeService*> m_phaseListeners[6];
  std::unordered_map<std::type_index, Ref<Object>> m_singletons;
  struct Provision {
    void* impl = nullptr;
    Ref<Object> owner;
  };
  std::unordered_map<std::type_index, Provision> m_provided;
};

// ---- Templates ----

template <class T>
T& Runtime::Service() {
  if (auto* s = GetService(typeid(T))) return *static_cast<T*>(s);
  auto service = std::make_unique<T>(*this);
  T& ref = *service;
  AddService(typeid(T), std::move(service));
  return ref;
}

template <class T>
T* Runtime::FindService() const {
  return static_cast<T*>(GetService(typeid(T)));
}

template <class T>
T* Runtime::Singleton() const {
  auto it = m_singletons.find(typeid(T));
  if (it == m_singletons.end()) return nullptr;
  return static_cast<T*>(it->second.get());
}

template <class T>
void Runtime::SetSingleton(T* object) {
  m_singletons[typeid(T)] = Ref<Object>(object);
}

template <class I>
void Runtime::Provide(I* impl, Object* owner) {
  m_provided[typeid(I)] = Provision{impl, Ref<Object>(impl ? owner : nullptr)};
}

template <class I>
void Runtime::Withdraw(const Object* owner) {
  auto it = m_provided.find(typeid(I));
  if (it != m_provided.end() && it->second.owner.get() == owner) m_provided.erase(it);
}

template <class I>
I* Runtime::Provided() const {
  auto it = m_provided.find(typeid(I));
  if (it == m_provided.end() || !it->second.owner) return nullptr;
  return static_cast<I*>(it->second.impl);
}

template <class T>
T* Runtime::FindObjectOfType(bool includeInactive) const {
  for (Entity* e : AllEntities()) {
    if (!includeInactive && !e->activeInHierarchy()) continue;
    if (auto* c = e->GetComponent<T>()) return c;
  }
  return nullptr;
}

template <class T>
std::vector<T*> Runtime::FindObjectsOfType(bool includeInactive) const {
  std::vector<T*> out;
  for (Entity* e : AllEntities()) {
    if (!includeInactive && !e->activeInHierarchy()) continue;
    e->GetComponents(out);
  }
  return out;
}

}  // namespace sk
