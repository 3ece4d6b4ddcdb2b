// UTF-8 cutting, checking and cleaning.
#include "platform/core/Utf8.h"

#include <algorithm>
#include <cstdint>

namespace sk::Utf8 {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes one character at `i`: its code point and length, or length 0 for a malformed sequence.
size_t Decode(std::string_view s, size_t i, uint32_t& cp) {
  // The caller must pass i < s.size(). The lead byte fixes the length, the first payload bits and
  // the smallest code point that needs that many bytes.
  const auto c0 = static_cast<unsigned char>(s[i]);
  size_t len;
  uint32_t min;
  if (c0 < 0x80) {
    cp = c0;
    return 1;
  } else if ((c0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, cp = c0 & 0x1F;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, cp = c0 & 0x0F;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, cp = c0 & 0x07;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as malformed, so the loop below stays inside
  // the view.
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if (!IsContinuation(c)) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // C0 80, for instance, decodes to 0, below the two-byte minimum of 0x80, and is refused as
  // overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

std::string_view CutView(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // text[n] is in range because the text is longer than maxBytes. For the bytes 61 C3 A9 and a
  // limit of 2, text[2] is a continuation byte, so n drops to 1 and only 61 is kept.
  size_t n = maxBytes;
  // Back up over the continuation bytes of the character the limit falls into, and its lead byte.
  while (n > 0 && IsContinuation(static_cast<unsigned char>(text[n]))) --n;
  return text.substr(0, n);
}

std::string Cut(std::string_view text, size_t maxBytes) { return std::string(CutView(text, maxBytes)); }

std::string CutWithSuffix(std::string_view text, std::string_view suffix, size_t maxBytes) {
  // Returning here also keeps the unsigned subtraction below from wrapping.
  if (suffix.size() >= maxBytes) return Cut(suffix, maxBytes);
  std::string out(CutView(text, maxBytes - suffix.size()));
  out += suffix;
  return out;
}

bool IsValid(std::string_view text) {
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    const size_t len = Decode(text, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string Printable(std::string_view text, size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes) + 3);
  uint32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t len = Decode(text, i, cp);
    const bool control = len == 0 || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
    // A malformed sequence gives up one byte, so decoding picks up again at the very next one.
    if (len == 0) len = 1;
    // The limit counts output bytes and the dots come on top, so a cut result can reach maxBytes +
    // 3.
    if (out.size() + (control ? 1 : len) > maxBytes) {
      out += "...";
      return out;
    }
    if (control) out += '?';
    else out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace sk::Utf8
