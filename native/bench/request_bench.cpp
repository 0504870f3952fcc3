// Reading a page request with many argument keys, as the window's main thread
// does before the dispatcher runs: the bridge message read in written order,
// then its arguments read again for the dispatcher.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/bridge_script.h"
#include "util/json.h"

namespace ambertide::bench {
namespace {

constexpr char token[] = "bench-token";

// `{"k0":0,"k1":1,...}` with n distinct keys.
std::string many_keys(std::size_t n) {
  std::string text = "{";
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) text += ',';
    text += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

std::string page_message(const std::string& args) {
  return std::string(R"({"token":")") + token +
         R"(","kind":"invoke","id":"p-1","cmd":"list_signals","args":)" + args + "}";
}

void BM_PageRequestManyKeys(benchmark::State& state) {
  const std::string text = page_message(many_keys(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto request = platform::parse_bridge_message(text, token);
    if (!request) {
      state.SkipWithError("the request was not read");
      break;
    }
    auto args = util::parse_json(request->args_json);
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PageRequestManyKeys)
    ->Arg(3'000)
    ->Arg(50'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Objects inside one another, each with many keys after the object it holds:
// every key added after a large member must not move that member again.
std::string nested_keys(std::size_t n) {
  constexpr std::size_t levels = 100;
  std::string inner = many_keys(n / 2);
  const std::string keys = many_keys(n / 2 / levels).substr(1);
  for (std::size_t i = 0; i < levels; ++i) inner = R"({"inner":)" + inner + "," + keys;
  return inner;
}

void BM_PageRequestNestedKeys(benchmark::State& state) {
  const std::string text = page_message(nested_keys(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto request = platform::parse_bridge_message(text, token);
    if (!request) {
      state.SkipWithError("the request was not read");
      break;
    }
    auto args = util::parse_json(request->args_json);
    benchmark::DoNotOptimize(args);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PageRequestNestedKeys)
    ->Arg(50'000)
    ->Arg(300'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace ambertide::bench
