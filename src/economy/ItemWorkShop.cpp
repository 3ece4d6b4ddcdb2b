// ItemWorkShop: key handling, checked in a fixed order so that the later key of one frame wins.
#include "economy/ItemWorkShop.h"

#include "platform/engine/Runtime.h"
#include "platform/input/InputSystem.h"

namespace sk {

SKIRMISH_REGISTER(ItemWorkShop, Behaviour) {
  t.field("Weapon1", &ItemWorkShop::Weapon1);
  t.field("Weapon2", &ItemWorkShop::Weapon2);
  t.field("Weapon3", &ItemWorkShop::Weapon3);
}

void ItemWorkShop::Show(int which) {
  Entity* weapons[] = {Weapon1.get(), Weapon2.get(), Weapon3.get()};
  for (int i = 0; i < 3; ++i)
    if (weapons[i]) weapons[i]->SetActive(i == which);
}

void ItemWorkShop::Frame() {
  InputSystem& input = runtime().Service<InputSystem>();
  if (input.GetKeyDown(KeyCode::Alpha1)) Show(0);
  if (input.GetKeyDown(KeyCode::Alpha2)) Show(1);
  if (input.GetKeyDown(KeyCode::Alpha3)) Show(2);
  if (input.GetKeyDown(KeyCode::Escape)) runtime().LoadScene("MainMenu");
}

}  // namespace sk
