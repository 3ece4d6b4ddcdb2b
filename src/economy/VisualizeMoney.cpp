// VisualizeMoney: the label and the money text.
#include "economy/VisualizeMoney.h"

#include "economy/Inventory.h"
#include "platform/engine/Entity.h"
#include "platform/engine/Runtime.h"
#include "platform/ui/Text.h"

namespace sk {

// Keeps a text label in step with the inventory's money. The first frame finds the label and
// paints it; after that, Frame compares the current amount with oldMoney and calls SetTextMoney on
// a difference.
SKIRMISH_REGISTER(VisualizeMoney, Behaviour) { t.method("SetTextMoney", &VisualizeMoney::SetTextMoney); }

std::string VisualizeMoney::Dollar(int money) { return std::to_string(money) + " $"; }

void VisualizeMoney::FirstFrame() {
  textMoney = entity()->GetComponent<Text>();
  if (!textMoney) runtime().log().Error("VisualizeMoney: \"" + entity()->Path() + "\" has no text label");
  SetTextMoney();
}

void VisualizeMoney::Frame() {
  Inventory* inventory = runtime().Singleton<Inventory>();
  if (inventory && inventory->money() != oldMoney) SetTextMoney();
}

void VisualizeMoney::SetTextMoney() {
  Inventory* inventory = runtime().Singleton<Inventory>();
  if (!inventory) {
    runtime().log().Error("VisualizeMoney: there is no Inventory");
    return;
  }
  // Recorded even without a label, so Frame does not call this again until the amount changes.
  oldMoney = inventory->money();
  if (textMoney) textMoney->text = Dollar(oldMoney);
}

}  // namespace sk
