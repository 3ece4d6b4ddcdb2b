// Engine benchmarks: one frame over 10,000 active behaviours with an empty Frame (goal: under
// 150 µs), and instantiating and destroying a 60-entity, 80-component template whose fields
// include references inside the template (goal: under 100 µs each way).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/core/Paths.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"
#include "platform/engine/Transform.h"

namespace sk {

class EmptyFrame : public Behaviour {
  SKIRMISH_COMPONENT(EmptyFrame)
 public:
  void Frame() override {}
  Routine Idle() {
    for (;;) co_await WaitSeconds(60);
  }
};

SKIRMISH_REGISTER(EmptyFrame, Behaviour) {}

// A template part with a few designer fields, two of them references inside the template.
class BenchPart : public Behaviour {
  SKIRMISH_COMPONENT(BenchPart)
 public:
  void Frame() override {}
  int Health = 0;
  float Speed = 0;
  std::string Label;
  Vector3 Offset;
  Ref<Entity> Target;
  Ref<BenchPart> Peer;
};

SKIRMISH_REGISTER(BenchPart, Behaviour) {
  t.field("Health", &BenchPart::Health);
  t.field("Speed", &BenchPart::Speed);
  t.field("Label", &BenchPart::Label);
  t.field("Offset", &BenchPart::Offset);
  t.field("Target", &BenchPart::Target);
  t.field("Peer", &BenchPart::Peer);
}

class BenchLink : public Component {
  SKIRMISH_COMPONENT(BenchLink)
 public:
  Ref<Transform> Anchor;
  int Slot = 0;
};

SKIRMISH_REGISTER(BenchLink, Component) {
  t.field("Anchor", &BenchLink::Anchor);
  t.field("Slot", &BenchLink::Slot);
}

namespace {

namespace fs = std::filesystem;

// Settings, data and the generated content live in a temp folder, removed at exit.
struct BenchFolder {
  BenchFolder() : path(fs::temp_directory_path() / ("skirmish-engine-bench-" + std::to_string(getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

const fs::path& BenchDir() {
  static const BenchFolder folder;
  return folder.path;
}

// Squad: a root, 6 groups below it and 53 members below the groups (60 entities); every entity
// has a BenchPart and 20 of them a BenchLink as well (80 components besides the transforms).
void WriteSquadTemplate() {
  std::string members[6];
  int made = 0;
  for (int i = 0; i < 53; ++i) {
    const int group = i % 6;
    const std::string name = "M" + std::to_string(i);
    std::string components = R"({"type": "BenchPart", "fields": {"Health": 100, "Speed": 2.5, "Label": ")" + name +
                             R"(", "Offset": [1, 0, 2], "Target": ".", "Peer": "G)" + std::to_string(group) + R"("}})";
    if (made < 14) {
      components += R"(, {"type": "BenchLink", "fields": {"Anchor": "G)" + std::to_string((group + 1) % 6) +
                    R"(", "Slot": 3}})";
      ++made;
    }
    members[group] += std::string(members[group].empty() ? "" : ",") + R"({"name": ")" + name +
                      R"(", "position": [0, 1, 0], "components": [)" + components + "]}";
  }
  std::string groups;
  for (int g = 0; g < 6; ++g) {
    groups += std::string(g ? "," : "") + R"({"name": "G)" + std::to_string(g) +
              R"(", "components": [{"type": "BenchPart", "fields": {"Health": 5, "Target": "G)" +
              std::to_string(g) + "/" + "M" + std::to_string(g) + R"(", "Peer": "."}}, {"type": "BenchLink",
              "fields": {"Anchor": "G)" + std::to_string(g) + R"("}}], "children": [)" + members[g] + "]}";
  }
  const std::string squad = R"({"name": "Squad", "components": [{"type": "BenchPart", "fields": {"Label": "root",
      "Target": "G0/M0", "Peer": "G1"}}], "children": [)" + groups + "]}";
  Paths::WriteTextFile(BenchDir() / "content/templates/Squad.json", squad);
}

std::unique_ptr<Runtime> MakeRuntime() {
  RuntimeOptions o;
  o.name = "bench";
  o.settingsDir = BenchDir() / "settings";
  o.dataDir = BenchDir() / "data";
  o.contentDir = BenchDir() / "content";
  fs::create_directories(o.contentDir);
  return std::make_unique<Runtime>(o);
}

void BM_Frame10kBehaviours(benchmark::State& state) {
  auto rt = MakeRuntime();
  for (int i = 0; i < 10000; ++i) rt->CreateEntity("E" + std::to_string(i))->AddComponent<EmptyFrame>();
  rt->Step();
  for (auto _ : state) rt->Step();
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Frame10kBehaviours)->Unit(benchmark::kMicrosecond);

struct SquadBench {
  SquadBench() : rt(MakeRuntime()) {
    WriteSquadTemplate();
    squad = rt->FindTemplate("Squad");
    if (!squad) {
      std::fprintf(stderr, "%s\n", rt->log().Dump().c_str());
      std::abort();
    }
    const std::size_t entities = squad.entity->GetComponentsInChildren<Transform>(true).size();
    const std::size_t parts = squad.entity->GetComponentsInChildren<Component>(true).size() - entities;
    if (entities != 60 || parts != 80) {
      std::fprintf(stderr, "the squad has %zu entities and %zu components, not 60 and 80\n", entities, parts);
      std::abort();
    }
    // A populated world, as in a match: the copies join lists that are already long, and a
    // few hundred routines are waiting.
    for (int i = 0; i < 2000; ++i) {
      auto* prop = rt->CreateEntity("Prop" + std::to_string(i))->AddComponent<EmptyFrame>();
      if (i % 8 == 0) prop->StartRoutine(prop->Idle());
    }
  }
  std::unique_ptr<Runtime> rt;
  TemplateRef squad;
};

using Clock = std::chrono::steady_clock;

void BM_InstantiateSquad(benchmark::State& state) {
  SquadBench b;
  int n = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    Entity* e = b.rt->Instantiate(b.squad, Vector3(1, 2, 3), Quaternion::identity());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    benchmark::DoNotOptimize(e);
    b.rt->Destroy(e);
    if (++n % 64 == 0) b.rt->Step();  // lets the runtime tidy its lists as a game would
  }
}
BENCHMARK(BM_InstantiateSquad)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DestroySquad(benchmark::State& state) {
  SquadBench b;
  int n = 0;
  for (auto _ : state) {
    Entity* e = b.rt->Instantiate(b.squad, Vector3(1, 2, 3), Quaternion::identity());
    const auto start = Clock::now();
    b.rt->Destroy(e);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (++n % 64 == 0) b.rt->Step();
  }
}
BENCHMARK(BM_DestroySquad)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_InstantiateThenDestroySquad(benchmark::State& state) {
  SquadBench b;
  for (auto _ : state) {
    Entity* e = b.rt->Instantiate(b.squad, Vector3(1, 2, 3), Quaternion::identity());
    b.rt->Destroy(e);
  }
}
BENCHMARK(BM_InstantiateThenDestroySquad)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sk
