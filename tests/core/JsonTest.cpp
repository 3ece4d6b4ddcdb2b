// The JSON wrapper: errors say where, nothing throws, dumps survive bad UTF-8.
#include <gtest/gtest.h>

#include "platform/core/Json.h"

namespace sk {
namespace {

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
  EXPECT_EQ(DumpJsonCompact(j), R"({"limit":8,"name":"Depot","spawns":[1.5,2]})");
  EXPECT_EQ(DumpJsonPretty(Json{{"a", 1}}), "{\n  \"a\": 1\n}");
  Json bad = std::string("\xff\xfe");
  EXPECT_NO_THROW(DumpJsonCompact(bad)) << "invalid UTF-8 is replaced, not thrown";
}

}  // namespace
}  // namespace sk
