// The JSON wrapper: errors say where, nothing throws, dumps survive bad UTF-8.
#include <gtest/gtest.h>

#include "platform/core/Json.h"

namespace sk {
namespace {

// Feeds short texts to ParseJson and compares the value, the result and the error text; the
// starting value 5 is a marker that shows whether a failed parse wrote to its output.
TEST(Json, ParseErrorSaysWhere) {
  Json j = 5;
  std::string error;
  EXPECT_FALSE(ParseJson("{\n  \"a\": 1,\n  \"b\": }\n", j, error));
  EXPECT_NE(error.find("line 3, column 8"), std::string::npos) << error;
  EXPECT_EQ(error.find("json.exception"), std::string::npos) << "library prefix removed: " << error;
  EXPECT_EQ(j, Json(5)) << "untouched on failure";

  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "\"unterminated"}) {
    EXPECT_FALSE(ParseJson(bad, j, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(Json, ParsesAndDumps) {
  Json j;
  std::string error;
  ASSERT_TRUE(ParseJson(R"({"name": "Depot", "limit": 8, "spawns": [1.5, 2]})", j, error)) << error;
  EXPECT_EQ(j["name"], "Depot");
  EXPECT_EQ(j["limit"].get<int>(), 8);
  // Keys come out sorted, not in input order: "limit" precedes "name" although the text had them
  // the other way round.
  EXPECT_EQ(DumpJsonCompact(j), R"({"limit":8,"name":"Depot","spawns":[1.5,2]})");
  EXPECT_EQ(DumpJsonPretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
  Json bad = std::string("\xff\xfe");
  EXPECT_NO_THROW(DumpJsonCompact(bad)) << "invalid UTF-8 is replaced, not thrown";
}

TEST(Json, DuplicateKeysRefusedWhereAsked) {
  struct Case {
    const char* text;
    const char* where;  // empty: no duplicate
  };
  // Keys clash only within one object: the last row repeats "x" across separate objects and
  // passes. Array positions in the message count from 0, so props[1] is the second element.
  const Case cases[] = {
      {R"({"a": 1, "a": 2})", "duplicate key \"a\" in the top-level object"},
      {R"({"assets": {"mesh": [], "sound": [], "mesh": [1]}})", "duplicate key \"mesh\" in assets"},
      {R"({"props": [{"id": 1}, {"id": 2, "id": 3}]})", "duplicate key \"id\" in props[1]"},
      {R"({"a": {"x": 1}, "b": {"x": 2}, "c": [{"x": 1}, {"x": 1}]})", ""},
  };
  for (const Case& c : cases) {
    Json j = 5;
    std::string error;
    const bool ok = ParseJson(c.text, j, error, DuplicateKeys::Refuse);
    if (*c.where == 0) {
      EXPECT_TRUE(ok) << c.text << ": " << error;
      continue;
    }
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(error, c.where) << c.text;
    EXPECT_EQ(j, Json(5)) << "untouched on failure";
    EXPECT_TRUE(ParseJson(c.text, j, error)) << "by default the last value wins: " << c.text;
  }
}

}  // namespace
}  // namespace sk
