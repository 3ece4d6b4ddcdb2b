// Text in UTF-8 as the wire and the log need it: cut to a number of bytes without splitting a
// character, and made safe for one log line or a terminal (no control characters, no escape sequences).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sk::Utf8 {

// The longest prefix of `text` that is at most `maxBytes` long and does not end inside a character.
std::string_view CutView(std::string_view text, size_t maxBytes);
std::string Cut(std::string_view text, size_t maxBytes);
// `text` with `suffix` appended, the text cut first so that the whole fits `maxBytes` ("Name" + "42").
// When the suffix alone is too long it is cut too.
std::string CutWithSuffix(std::string_view text, std::string_view suffix, size_t maxBytes);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsValid(std::string_view text);

// `text` fit for a log line or a terminal: C0 and C1 control characters (newlines, escape, the
// one-byte CSI) and DEL become '?', so a name cannot forge a log line or move a terminal's cursor;
// bytes that are not UTF-8 become '?' as well. Longer than `maxBytes`, it is cut and ends in "...".
std::string Printable(std::string_view text, size_t maxBytes = 256);

}  // namespace sk::Utf8
