// Typed values: their text forms (what logs and the kill feed show) and the strict number parsers.
#include <gtest/gtest.h>

#include <limits>

#include "platform/core/Value.h"

namespace sk {
namespace {

// Pins down how a typed value picks its type, how it is written as text, and how text is read back
// as numbers. The text table goes through ToString, while the round-trip case feeds FormatFloat
// straight into ParseFloat. Both parsers share one contract: the whole text must be a number, or
// the call returns false and the caller's variable keeps its old value.
TEST(Value, TypesStayDistinct) {
  EXPECT_EQ(Value(20).type(), ValueType::Int);
  EXPECT_EQ(Value(20.0f).type(), ValueType::Float);
  // A double is stored as Float too, so it gets no type of its own.
  EXPECT_EQ(Value(20.0).type(), ValueType::Float);
  EXPECT_EQ(Value(uint8_t(20)).type(), ValueType::Byte);
  EXPECT_EQ(Value("x").type(), ValueType::String);
  EXPECT_NE(Value(20), Value(20.0f)) << "an int 20 is not a float 20";
  EXPECT_STREQ(ValueTypeName(ValueType::Int), "int");
  EXPECT_STREQ(ValueTypeName(ValueType::Quaternion), "quaternion");
}

TEST(Value, ToString) {
  // The float nearest 123456789 is 123456792, and the eight digits of 123456790 are enough to read
  // that same float back.
  const std::pair<Value, const char*> cases[] = {
      {Value(20), "20"},
      {Value(-3), "-3"},
      {Value(20.0f), "20"},
      {Value(0.5f), "0.5"},
      {Value(0.1f), "0.1"},
      {Value(-1.25f), "-1.25"},
      {Value(100.0f), "100"},
      {Value(123456789.0f), "123456790"},
      {Value(1e20f), "1E+20"},
      {Value(1e-7f), "1E-07"},
      {Value(0.0001f), "0.0001"},
      {Value(0.0f), "0"},
      {Value(3.4028235e38f), "3.4028235E+38"},
      {Value(std::numeric_limits<float>::infinity()), "Infinity"},
      {Value(uint8_t(255)), "255"},
      {Value(true), "True"},
      {Value(false), "False"},
      {Value("Red team"), "Red team"},
      {Value(Vector3(1, 2.5f, -3)), "(1, 2.5, -3)"},
      {Value(Vector2(0, 1)), "(0, 1)"},
      {Value(Quaternion::identity()), "(0, 0, 0, 1)"},
      {Value(PlayerId{3}), "#3"},
      {Value(Value::Array{Value(1), Value("a"), Value(0.5f)}), "[1, a, 0.5]"},
      {Value(Value::Array{}), "[]"},
      {Value(), "None"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(v.ToString(), text) << ValueTypeName(v.type());
}

TEST(Value, FloatTextReadsBackExactly) {
  // 16777217 is 2^24 + 1, which a float cannot hold, so f is already 16777216 here and the
  // comparison is with that rounded value.
  for (float f : {0.1f, 1.0f / 3, 12345.678f, 1e-10f, 7e30f, -0.015625f, 16777217.0f, 1e14f, 1e15f}) {
    float back = 0;
    ASSERT_TRUE(ParseFloat(FormatFloat(f), back)) << FormatFloat(f);
    EXPECT_EQ(back, f) << FormatFloat(f);
  }
}

TEST(Value, ParseInt) {
  // Spaces around the number are accepted, but "2 0" below is not. The last entry is the largest
  // int, and the refused 2147483648 is one past it.
  const std::pair<const char*, int> good[] = {{"20", 20}, {"-7", -7}, {"+5", 5}, {" 42 ", 42}, {"0", 0},
                                              {"2147483647", 2147483647}};
  for (const auto& [text, expected] : good) {
    int v = -1;
    EXPECT_TRUE(ParseInt(text, v)) << text;
    EXPECT_EQ(v, expected) << text;
  }
  for (const char* text : {"", " ", "20x", "x20", "2 0", "1.5", "2147483648", "--1", "+-1", "+"}) {
    // Starting from 99 shows that a failed parse leaves the output alone instead of zeroing it.
    int v = 99;
    EXPECT_FALSE(ParseInt(text, v)) << '"' << text << '"';
    EXPECT_EQ(v, 99) << "untouched on failure: " << text;
  }
}

TEST(Value, ParseFloat) {
  const std::pair<const char*, float> good[] = {{"20", 20}, {"0.5", 0.5f}, {"-1.5e3", -1500}, {".25", 0.25f},
                                                {"+2", 2},  {" 3 ", 3},    {"1E-07", 1e-7f}};
  for (const auto& [text, expected] : good) {
    float v = -1;
    EXPECT_TRUE(ParseFloat(text, v)) << text;
    EXPECT_EQ(v, expected) << text;
  }
  // 1e99 is beyond the largest float, about 3.4e38, and must fail rather than become infinity.
  for (const char* text : {"", "20f", "0.5.1", "abc", "1e99", "inf", "nan", "1,5", "- 1"}) {
    float v = 99;
    EXPECT_FALSE(ParseFloat(text, v)) << '"' << text << '"';
    EXPECT_EQ(v, 99) << "untouched on failure: " << text;
  }
}

}  // namespace
}  // namespace sk
