// BotBrain: a headless player. It sits on a persistent entity of its peer and uses the game's
// interface as a player would — types its name, sets up and creates a room or joins one from
// the server list or at random, closes error panels, and presses the spawn button whenever the
// spawn menu shows (Auto in team modes). While its soldier lives, a BotMind decides what to do
// and a BotMotor does it through the input, every frame; in a vehicle seat a BotDriver decides
// instead, with a motor of its own (its mouse turns a turret, not the soldier's view).
#pragma once

#include <string>

#include "bots/BotDriver.h"
#include "bots/BotMind.h"
#include "bots/BotMotor.h"
#include "platform/engine/Behaviour.h"
#include "platform/engine/Runtime.h"

namespace sk {

enum class BotRole { CreateRoom, JoinFromList, JoinRandom, JoinNamed };

struct BotPlan {
  BotRole role = BotRole::JoinRandom;
  std::string nickName;      // typed into the menu's name field ("" keeps the menu's)
  std::string roomName;      // JoinNamed: the server list's row of this room is pressed
  // What a creating bot picks in the menu.
  std::string mode = "DM";   // a GameTypeLoadName
  std::string map;           // a MapName ("" keeps the menu's first)
  float timeLimit = -1;      // minutes; < 0 keeps the menu's choice. A value the menu does not
                             // offer is written into GameManager directly.
  float roomEndGameTime = -1;  // seconds of the end-of-match pause; < 0 keeps the designers'
  // Seconds a bot waits before each action, like a player reading the screen.
  float minThinkTime = 0.3f, maxThinkTime = 1.2f;
  int skill = 3;  // 1..5 (BotSkill)
};

class BotBrain : public Behaviour {
  SKIRMISH_COMPONENT(BotBrain)
 public:
  BotPlan plan;

  void Created() override;
  void Destroyed() override;
  void Frame() override;

  // Counters for the demo and the tests.
  int spawns() const { return m_spawns; }
  int roomsEntered() const { return m_roomsEntered; }
  const BotMind& mind() const { return m_mind; }
  BotMind& mind() { return m_mind; }
  const BotMotor& motor() const { return m_motor; }
  const BotDriver& driver() const { return m_driver; }
  BotDriver& driver() { return m_driver; }
  // Whether the bot sits in a vehicle seat this frame.
  bool seated() const { return m_seated; }
  // Whether the bot controls a living soldier this frame.
  bool playing() const { return m_playing; }

 private:
  void OnSceneLoaded(const SceneInfo& scene);
  bool Thinking();
  void ThinkAgain();
  void InMenu();
  void InMap();
  void Play();
  // In a seat (or asking for one); false when the soldier is on foot.
  bool Ride(Entity* soldier, bool teamMode);
  // A short chat line through the chat button, the chat field and the send button, one step a frame.
  void Say(const std::string& line);
  void ChatStep();
  void CreateRoom();
  bool PressServerRow(const std::string& roomName);

  Event<const SceneInfo&>::Id m_sceneSubscription = 0;
  double m_nextActionAt = 0;
  bool m_named = false;
  bool m_menuDone = false;  // this menu visit's create or join was asked for
  int m_spawns = 0;
  int m_roomsEntered = 0;
  BotMind m_mind;
  BotMotor m_motor;
  bool m_playing = false;
  BotDriver m_driver;
  BotMotor m_seatMotor;
  bool m_seated = false;
  Ref<Entity> m_seatVehicle;
  // Chat: the line being typed and the step of pressing and typing it.
  std::string m_chatLine;
  int m_chatStep = -1;
  bool m_endSeen = false;
  int m_killsSeen = 0;
  int chatLines_ = 0;

 public:
  int chatLines() const { return chatLines_; }
};

}  // namespace sk
