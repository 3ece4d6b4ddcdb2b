// AnimationCurve: straight between keys, flat beyond both ends, keys taken by time whatever
// their order.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/anim/AnimationCurve.h"

using namespace sk;

TEST(AnimationCurve, EvaluatesBetweenKeysAndClampsOutsideThem) {
  // Listed out of order on purpose: the curve goes (0,0) (0.5,10) (1,4).
  const AnimationCurve curve{{{1, 4}, {0, 0}, {0.5f, 10}}};
  struct Row {
    float time, value;
  };
  for (const Row& row : {Row{-3, 0}, Row{0, 0}, Row{0.25f, 5}, Row{0.5f, 10}, Row{0.75f, 7}, Row{1, 4}, Row{9, 4}})
    EXPECT_FLOAT_EQ(curve.Evaluate(row.time), row.value) << row.time;
  EXPECT_FLOAT_EQ(curve.Evaluate(NAN), 0) << "no time reads as the first key";
  EXPECT_FLOAT_EQ(curve.FirstKey().time, 0);
  EXPECT_FLOAT_EQ(curve.LastKey().value, 4);

  EXPECT_FLOAT_EQ(AnimationCurve{}.Evaluate(0.3f), 0) << "no keys";
  const AnimationCurve one{{{2, 7}}};
  EXPECT_FLOAT_EQ(one.Evaluate(-1), 7);
  EXPECT_FLOAT_EQ(one.Evaluate(5), 7);
  // Two keys at one time: a step.
  const AnimationCurve step{{{0, 1}, {1, 1}, {1, 3}, {2, 3}}};
  EXPECT_FLOAT_EQ(step.Evaluate(0.5f), 1);
  EXPECT_FLOAT_EQ(step.Evaluate(1.5f), 3);
}
