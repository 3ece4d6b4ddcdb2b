// Costs of the math the frame loop runs most: rotating vectors, building rotations, damping.
#include <benchmark/benchmark.h>

#include "platform/core/Math.h"
#include "platform/core/Random.h"

namespace sk {
namespace {

void BM_RotateVector(benchmark::State& state) {
  Quaternion q = Quaternion::Euler(10, 20, 30);
  Vector3 v(1, 2, 3);
  for (auto _ : state) {
    // Each product feeds the next, so the rotations form a dependent chain and the time is one
    // rotation's latency.
    v = q * v;
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_RotateVector);

void BM_EulerAndBack(benchmark::State& state) {
  float a = 0;
  for (auto _ : state) {
    Vector3 e = Quaternion::Euler(a, a * 2, a * 3).eulerAngles();
    benchmark::DoNotOptimize(e);
    // A new angle each pass keeps the compiler from computing the conversion once outside the
    // loop.
    a += 0.1f;
  }
}
BENCHMARK(BM_EulerAndBack);

void BM_LookRotation(benchmark::State& state) {
  Vector3 f(0.3f, -0.2f, 1);
  for (auto _ : state) {
    Quaternion q = Quaternion::LookRotation(f);
    benchmark::DoNotOptimize(q);
    // The direction swings toward +x, from 0.3 to about 1.3 after 1000 passes; z stays 1, so it
    // never becomes a zero vector.
    f.x += 0.001f;
  }
}
BENCHMARK(BM_LookRotation);

void BM_SmoothDamp(benchmark::State& state) {
  float x = 0, v = 0;
  for (auto _ : state) {
    x = Mathf::SmoothDamp(x, 10, v, 0.3f, 0.02f);
    // Starting over at the target keeps the loop timing a moving value, not one at rest.
    if (x == 10) x = 0;
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_SmoothDamp);

void BM_RandomRange(benchmark::State& state) {
  Random r(1);
  for (auto _ : state) benchmark::DoNotOptimize(r.Range(0, 100));
}
BENCHMARK(BM_RandomRange);

}  // namespace
}  // namespace sk
