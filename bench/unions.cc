// Unions of many cases: making the TypeCode and selecting the member a discriminator names.
// Each run does the same amount of work at every size (the same number of cases made, the same
// number of selections), so that its time per iteration shows how the cost per case or per
// selection grows with the union.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "orb/orb.h"

namespace {

constexpr CORBA_unsigned_long kCasesMade = kU2CasesMade;
constexpr CORBA_unsigned_long kSelections = kU1Selections;

// Label i of every union here: distinct (the multiplier is odd), of both signs, in no order.
CORBA_long bench_label(CORBA_unsigned_long i)
{
  return static_cast<CORBA_long>(i * 2654435761u);
}

// The members of union switch (long) { case bench_label(i): long m; ... default: long d; }.
class BenchCases {
public:
  explicit BenchCases(CORBA_unsigned_long n) : labels_(n), members_(n + 1)
  {
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      labels_[i] = bench_label(i);
      members_[i] = {const_cast<CORBA_char *>("m"),
                     {TC_CORBA_long, &labels_[i], CORBA_FALSE},
                     TC_CORBA_long,
                     CORBA_OBJECT_NIL};
    }
    members_[n] = {const_cast<CORBA_char *>("d"),
                   {TC_CORBA_octet, &zero_, CORBA_FALSE},
                   TC_CORBA_long,
                   CORBA_OBJECT_NIL};
    seq_ = {n + 1, n + 1, members_.data(), CORBA_FALSE};
  }

  // A new union of these cases, or null with ev raised.
  CORBA_TypeCode make(CORBA_Environment *ev) const
  {
    return CORBA_ORB_create_union_tc(nullptr, "IDL:bench/U:1.0", "U", TC_CORBA_long, &seq_, ev);
  }

private:
  std::vector<CORBA_long> labels_;
  std::vector<CORBA_UnionMember> members_;
  CORBA_octet zero_ = 0;
  CORBA_UnionMemberSeq seq_;
};

void bench_release(CORBA_TypeCode tc)
{
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

bool bench_raised(benchmark::State &state, CORBA_Environment *ev, const char *what)
{
  if (ev->_major == CORBA_NO_EXCEPTION)
    return false;
  state.SkipWithError((std::string(what) + " raised " + (ev->_id ? ev->_id : "?")).c_str());
  CORBA_exception_free(ev);
  return true;
}

// kCasesMade cases made per iteration, as kCasesMade / n unions of n cases each.
void bench_u2_create(benchmark::State &state)
{
  const auto n = static_cast<CORBA_unsigned_long>(state.range(0));
  const BenchCases cases(n);
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  for (auto _ : state) {
    for (CORBA_unsigned_long made = 0; made < kCasesMade; made += n) {
      CORBA_TypeCode tc = cases.make(&ev);
      if (bench_raised(state, &ev, "CORBA_ORB_create_union_tc"))
        return;
      bench_release(tc);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kCasesMade);
}

// kSelections selections per iteration in a union of n cases, of discriminators in no order:
// every label in turn, and one value in eight selecting the default member.
void bench_u1_select(benchmark::State &state)
{
  const auto n = static_cast<CORBA_unsigned_long>(state.range(0));
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode u = BenchCases(n).make(&ev);
  if (bench_raised(state, &ev, "CORBA_ORB_create_union_tc"))
    return;
  std::vector<CORBA_long> discs(kSelections);
  for (CORBA_unsigned_long i = 0; i < kSelections; i++) {
    const CORBA_unsigned_long pick = (i * 40503u) % n;
    discs[i] = bench_label(i % 8 == 7 ? n + pick : pick);
  }
  if (orb_union_selected(u, reinterpret_cast<const char *>(&discs[0])) != 0 ||
      orb_union_selected(u, reinterpret_cast<const char *>(&discs[7])) !=
          static_cast<CORBA_long>(n)) {
    state.SkipWithError("a discriminator selected the wrong member");
    bench_release(u);
    return;
  }
  for (auto _ : state) {
    CORBA_long sum = 0;
    for (const CORBA_long &d : discs)
      sum += orb_union_selected(u, reinterpret_cast<const char *>(&d));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kSelections);
  bench_release(u);
}

} // namespace

void bench_register_union_workloads()
{
  benchmark::RegisterBenchmark("U1_union_select", bench_u1_select)
      ->Arg(4)
      ->Arg(1000)
      ->Arg(1000000)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("U2_union_create", bench_u2_create)
      ->Arg(10000)
      ->Arg(1000000)
      ->Unit(benchmark::kMillisecond);
}
