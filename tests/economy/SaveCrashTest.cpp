// The save file against a crash mid-write: a child process saves in a loop, alternating two
// inventories, and is killed at a random moment; every time the file (and its backup) must read
// as one of the two states, never half of one.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "EconomyKit.h"
#include "economy/SaveDataInventory.h"

using namespace sk;
using namespace sk::test;

namespace {
// A long document, so that a kill lands inside a write often.
std::vector<int> ManyCases() {
  std::vector<int> ids;
  for (int i = 0; i < 3000; ++i) ids.push_back(i % 3);
  return ids;
}
}  // namespace

TEST_F(EconomyScenario, SaveFileSurvivesTheProcessBeingKilledMidWrite) {
  Peer& a = Start("a");
  Inventory& inv = Inv(a);
  inv.SetMoney(111);
  ASSERT_TRUE(On(a, [&] { return inv.SaveInventory(); }));

  std::mt19937 random(7);
  int killedWhileSaving = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Two states that differ in every list, so a mixed or cut file cannot pass for either.
      Runtime::Scope scope(*a.runtime);
      SaveDataInventory states[2];
      states[0].money = 111;
      states[1] = {ManyCases(), {5}, {5}, 222222};
      for (long i = 0;; ++i) {
        inv.casesInInventory.clear();
        inv.skinsInInventory.clear();
        inv.allowedSkins.clear();
        inv.SetSaveDataInventory(states[i % 2]);
        inv.SaveInventory();
      }
    }
    usleep(std::uniform_int_distribution<int>(200, 4000)(random));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) ++killedWhileSaving;

    for (const char* name : {"Invent", "Invent.bak"}) {
      SCOPED_TRACE(std::string(name) + ", round " + std::to_string(round));
      const auto file = DataDir("a") / name;
      if (std::string(name) == "Invent.bak" && !std::filesystem::exists(file)) continue;
      const std::string text = Read(file);
      SaveDataInventory saved;
      std::string error;
      ASSERT_TRUE(SaveDataInventory::FromJson(text, saved, error)) << error << ": " << text;
      const bool empty = saved.money == 111 && saved.cases.empty() && saved.skins.empty();
      const bool full = saved.money == 222222 && saved.cases == ManyCases() &&
                        saved.skins == std::vector<int>{5} && saved.allowedSkins == std::vector<int>{5};
      EXPECT_TRUE(empty || full) << text;
    }
  }
  EXPECT_EQ(killedWhileSaving, 40);
}
