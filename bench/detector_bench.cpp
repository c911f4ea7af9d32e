// InferType on captures up to the 5,000,000-byte limit. Every input kind should scale linearly
// (the reported complexity is N); the deep-nesting ones show the JSON check needs no recursion.

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

#include "detector/detector.h"

namespace {

std::string repeatTo(std::string_view unit, std::size_t size) {
  std::string out;
  out.reserve(size + unit.size());
  while (out.size() < size) out += unit;
  return out;
}

void run(benchmark::State& state, const std::function<std::string(std::size_t)>& make) {
  const std::string text = make(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(brindlemoor::detector::InferType(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.SetComplexityN(state.range(0));
}

void BM_ProseText(benchmark::State& s) {
  run(s,
      [](std::size_t n) { return repeatTo("The quick brown fox jumps over the lazy dog. ", n); });
}
void BM_SourceCode(benchmark::State& s) {
  run(s, [](std::size_t n) { return repeatTo("\tif (x) { y = f(x); }\n", n); });
}
void BM_JsonArray(benchmark::State& s) {
  run(s, [](std::size_t n) {
    std::string text(1, '[');
    text += repeatTo("{\"k\": [1, 2.5, \"v\"]},", n);
    text += "0]";
    return text;
  });
}
void BM_DeepNesting(benchmark::State& s) {
  run(s, [](std::size_t n) { return std::string(n / 2, '[') + std::string(n / 2, ']'); });
}
void BM_InvalidUtf8(benchmark::State& s) {
  run(s, [](std::size_t n) { return std::string(n, '\xff'); });
}
void BM_KeywordPrefixes(benchmark::State& s) {
  // Near-misses for many code keywords at every position.
  run(s, [](std::size_t n) { return repeatTo("usinfuncdefclasimporfroconsle", n); });
}

#define SIZES RangeMultiplier(4)->Range(1 << 12, 4 << 20)->Complexity()
BENCHMARK(BM_ProseText)->SIZES;
BENCHMARK(BM_SourceCode)->SIZES;
BENCHMARK(BM_JsonArray)->SIZES;
BENCHMARK(BM_DeepNesting)->SIZES;
BENCHMARK(BM_InvalidUtf8)->SIZES;
BENCHMARK(BM_KeywordPrefixes)->SIZES;

}  // namespace

BENCHMARK_MAIN();
