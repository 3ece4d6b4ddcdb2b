// Text: registration, the dump form and tag stripping.
#include "platform/ui/Text.h"

namespace sk {

// Holds a label's text and style and can produce a copy of a string without its markup.
SKIRMISH_REGISTER(Text, UiElement) {
  t.field("text", &Text::text);
  t.field("fontSize", &Text::fontSize);
  t.field("color", &Text::color);
  t.field("richText", &Text::richText);
  t.field("font", &Text::font);
  t.method("SetText", &Text::SetText);
}

std::string Text::Describe() const {
  return "Text " + Quote(text) + " " + std::to_string(fontSize) + " " + FormatColor(color);
}

// A leading '/' and anything from '=' on are ignored when matching, so "/color" and "color=red"
// both give "color". An unknown tag loses nothing: its '<' is copied and scanning resumes at the
// next character, so "a < b <b>c</b>" becomes "a < b c".
std::string Text::StripTags(std::string_view text) {
  // Only the toolkit's own tags count as markup; any other '<' is text.
  static constexpr std::string_view kTags[] = {"color", "b", "i", "size", "material", "quad"};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      const std::size_t close = text.find('>', i);
      if (close != std::string_view::npos) {
        std::string_view tag = text.substr(i + 1, close - i - 1);
        if (!tag.empty() && tag.front() == '/') tag.remove_prefix(1);
        const std::string_view name = tag.substr(0, tag.find('='));
        bool known = false;
        for (auto k : kTags) known = known || name == k;
        if (known) {
          i = close + 1;
          continue;
        }
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace sk
