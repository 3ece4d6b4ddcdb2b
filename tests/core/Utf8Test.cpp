// Cutting UTF-8 at character boundaries and cleaning text for logs and terminals.
#include <gtest/gtest.h>

#include "platform/core/Utf8.h"

namespace sk {
namespace {

TEST(Utf8Test, CutNeverSplitsACharacter) {
  const std::string cjk = "\xE5\x90\x8D\xE5\x89\x8D\xE5\xAD\x97";  // three 3-byte characters, 9 bytes
  struct Case {
    std::string text;
    size_t max;
    std::string want;
  } cases[] = {
      {"Alice", 64, "Alice"},
      {"Alice", 3, "Ali"},
      {cjk, 9, cjk},
      {cjk, 8, cjk.substr(0, 6)},
      {cjk, 7, cjk.substr(0, 6)},
      {cjk, 2, ""},
      {"a\xF0\x9F\x98\x80", 4, "a"},  // an emoji of 4 bytes does not fit in 3
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8::Cut(c.text, c.max), c.want) << c.text << " / " << c.max;
    EXPECT_TRUE(Utf8::IsValid(Utf8::Cut(c.text, c.max)));
  }
}

TEST(Utf8Test, SuffixAlwaysFits) {
  std::string name;
  for (int i = 0; i < 24; ++i) name += "\xE5\x90\x8D";  // 72 bytes: more than a name may hold
  const std::string out = Utf8::CutWithSuffix(name, "42", 64);
  EXPECT_LE(out.size(), 64u);
  EXPECT_TRUE(Utf8::IsValid(out));
  EXPECT_EQ(out.substr(out.size() - 2), "42");
  EXPECT_EQ(Utf8::CutWithSuffix("Bob", "7", 64), "Bob7");
}

TEST(Utf8Test, ValidityRefusesMalformedSequences) {
  EXPECT_TRUE(Utf8::IsValid("plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  for (const char* bad : {"\xC3", "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"})
    EXPECT_FALSE(Utf8::IsValid(bad)) << bad;
}

TEST(Utf8Test, PrintableDefusesControlsAndEscapes) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {"Alice", "Alice"},
      {"evil\nserver: client 3 (admin) welcomed", "evil?server: client 3 (admin) welcomed"},
      {"\x1b[2J\x1b[Hboom", "?[2J?[Hboom"},
      {"tab\there\r", "tab?here?"},
      {"csi \xC2\x9B" "31m", "csi ?31m"},  // the one-byte CSI, written as UTF-8
      {"del\x7F", "del?"},
      {"bad \xFF\xFE bytes", "bad ?? bytes"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8::Printable(c.text), c.want);
  const std::string long_(1000, 'x');
  const std::string shown = Utf8::Printable(long_, 16);
  EXPECT_EQ(shown, std::string(16, 'x') + "...");
}

}  // namespace
}  // namespace sk
