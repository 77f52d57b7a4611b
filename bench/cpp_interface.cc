// W2 through the C++ interface: the same member writes and reads as the C run, made with
// DynAny::seek, insert and get<T>, whose figure is compared with the C run's.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/workloads.h"
#include "nuvak/dynamic-any.hpp"

namespace {

constexpr std::int32_t kMembers = 64;
constexpr double kAccesses = 2 * kMembers; // one write and one read per member

void bench_w2_cpp(benchmark::State &state)
{
  try {
    std::vector<nuvak::tc::Member> members;
    for (std::int32_t i = 0; i < kMembers; i++)
      members.push_back({"m" + std::to_string(i), nuvak::tc::long_()});
    nuvak::DynAny dyn =
        nuvak::DynAny::create(nuvak::tc::struct_("IDL:bench/Longs64:1.0", "Longs64", members));
    std::int64_t expected = 0;
    for (auto _ : state) {
      for (std::int32_t i = 0; i < kMembers; i++) {
        dyn.seek(i);
        dyn.insert(i);
      }
      std::int64_t sum = 0;
      for (std::int32_t i = 0; i < kMembers; i++) {
        dyn.seek(i);
        sum += dyn.get<std::int32_t>();
      }
      benchmark::DoNotOptimize(sum);
      expected = sum;
    }
    if (expected != kMembers * (kMembers - 1) / 2)
      state.SkipWithError("get<int32_t> read other values than were inserted");
  } catch (const std::exception &e) {
    state.SkipWithError(e.what());
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kAccesses));
}

} // namespace

void bench_register_cpp_workloads()
{
  benchmark::RegisterBenchmark("W2_struct64_members/cpp", bench_w2_cpp);
}
