// Text: a text label. Rich-text colour tags ("<color=green>…</color>") are kept as written;
// the window interprets them, the dump shows them.
#pragma once

#include <string>
#include <string_view>

#include "platform/engine/Assets.h"
#include "platform/ui/UiElement.h"

namespace sk {

class Text : public UiElement {
  SKIRMISH_COMPONENT(Text)
 public:
  std::string text;
  int fontSize = 14;
  Color color{50 / 255.0f, 50 / 255.0f, 50 / 255.0f, 1};
  bool richText = true;
  const Font* font = nullptr;

  void SetText(std::string value) { text = std::move(value); }
  std::string Describe() const override;

  // The text without its markup tags: "<color=red>Ann</color> killed Bob" -> "Ann killed Bob".
  static std::string StripTags(std::string_view text);
};

}  // namespace sk
