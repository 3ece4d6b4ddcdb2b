// VisualizeMoney: the money label. It shows the inventory's money ("1250 $") and repaints in
// the frame the amount changes, and only then.
#pragma once

#include <string>

#include "platform/engine/Behaviour.h"
#include "platform/engine/Object.h"

namespace sk {

class Text;

class VisualizeMoney : public Behaviour {
  SKIRMISH_COMPONENT(VisualizeMoney)
 public:
  Ref<Text> textMoney;  // the label on the same entity, taken on the first frame
  int oldMoney = 0;

  void FirstFrame() override;
  void Frame() override;
  void SetTextMoney();
  static std::string Dollar(int money);
};

}  // namespace sk
