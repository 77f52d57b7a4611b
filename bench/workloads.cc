// The DynAny workloads and their baselines. Values and DynAnys that a workload only reads are
// built before its timing loop; what the workload creates inside the loop it also frees there.
// Every workload checks its result once before timing, so a broken operation shows as an error
// rather than as a fast figure.
#include "bench/workloads.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "dynany/dynany-private.h"
#include "nuvak/dynamic-any.h"

namespace {

// --- Ownership ---

struct ReleaseObject {
  void operator()(void *obj) const
  {
    CORBA_Object_release(static_cast<CORBA_Object>(obj), nullptr);
  }
};
struct FreeOrbMemory {
  void operator()(void *mem) const
  {
    CORBA_free(mem);
  }
};

using TcPtr = std::unique_ptr<CORBA_TypeCode_struct, ReleaseObject>;
using DynAnyPtr = std::unique_ptr<Nuvak_RootObject_struct, ReleaseObject>;
using OrbMemory = std::unique_ptr<void, FreeOrbMemory>;

// An environment that frees what it holds.
class Env {
public:
  Env()
  {
    CORBA_exception_init(&ev_);
  }
  ~Env()
  {
    CORBA_exception_free(&ev_);
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

  CORBA_Environment *get()
  {
    return &ev_;
  }
  // True, with the benchmark stopped, when an exception was raised.
  bool failed(benchmark::State &state, const char *what)
  {
    if (ev_._major == CORBA_NO_EXCEPTION)
      return false;
    std::string message = std::string(what) + " raised " + (ev_._id ? ev_._id : "?");
    state.SkipWithError(message.c_str());
    return true;
  }

private:
  CORBA_Environment ev_;
};

DynamicAny_DynAnyFactory bench_factory()
{
  static DynamicAny_DynAnyFactory factory = [] {
    CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, nullptr, nullptr);
    return CORBA_ORB_resolve_initial_references(orb, "DynAnyFactory", nullptr);
  }();
  return factory;
}

// --- Types and values ---

struct Member {
  std::string name;
  CORBA_TypeCode type;
};

TcPtr bench_struct_tc(const char *name, const std::vector<Member> &members, CORBA_Environment *ev)
{
  std::vector<CORBA_StructMember> buf;
  for (const Member &m : members)
    buf.push_back({const_cast<CORBA_char *>(m.name.c_str()), m.type, CORBA_OBJECT_NIL});
  CORBA_StructMemberSeq seq{static_cast<CORBA_unsigned_long>(buf.size()),
                            static_cast<CORBA_unsigned_long>(buf.size()), buf.data(), CORBA_FALSE};
  std::string id = std::string("IDL:bench/") + name + ":1.0";
  return TcPtr(CORBA_ORB_create_struct_tc(nullptr, id.c_str(), name, &seq, ev));
}

TcPtr bench_sequence_tc(CORBA_TypeCode elem, CORBA_Environment *ev)
{
  return TcPtr(CORBA_ORB_create_sequence_tc(nullptr, 0, elem, ev));
}

// The record {long a; double b; string c} as C lays it out; its TypeCode must agree.
struct Item {
  CORBA_long a;
  CORBA_double b;
  CORBA_char *c;
};

TcPtr bench_item_tc(CORBA_Environment *ev)
{
  return bench_struct_tc(
      "Item", {{"a", TC_CORBA_long}, {"b", TC_CORBA_double}, {"c", TC_CORBA_string}}, ev);
}

std::string bench_item_label(size_t i)
{
  return "item-" + std::to_string(i);
}

// ORB memory holding a sequence record of n zero-filled elements of the sequence type, or null.
OrbMemory bench_new_sequence(CORBA_TypeCode seq_tc, CORBA_unsigned_long n)
{
  OrbMemory record(Nuvak_small_alloc(seq_tc));
  auto *seq = static_cast<CORBA_sequence_octet *>(record.get());
  if (!seq)
    return nullptr;
  seq->_buffer = static_cast<CORBA_octet *>(Nuvak_small_allocbuf(seq_tc, n));
  if (!seq->_buffer)
    return nullptr;
  seq->_maximum = 0;
  seq->_length = n;
  seq->_release = CORBA_TRUE;
  return record;
}

template <typename T> T *bench_elements(const OrbMemory &record)
{
  return reinterpret_cast<T *>(static_cast<CORBA_sequence_octet *>(record.get())->_buffer);
}

// A sequence<long> holding 0, 1, ..., n - 1.
OrbMemory bench_long_sequence(CORBA_TypeCode seq_tc, CORBA_unsigned_long n)
{
  OrbMemory record = bench_new_sequence(seq_tc, n);
  if (record) {
    CORBA_long *elems = bench_elements<CORBA_long>(record);
    for (CORBA_unsigned_long i = 0; i < n; i++)
      elems[i] = static_cast<CORBA_long>(i);
  }
  return record;
}

// --- W1: whole-value round trip of a large sequence<long> ---

constexpr CORBA_unsigned_long kW1Length = 1000000;

void bench_w1_roundtrip(benchmark::State &state)
{
  Env env;
  TcPtr seq_tc = bench_sequence_tc(TC_CORBA_long, env.get());
  if (env.failed(state, "create_sequence_tc"))
    return;
  OrbMemory value = bench_long_sequence(seq_tc.get(), kW1Length);
  if (!value) {
    state.SkipWithError("no memory for the sequence");
    return;
  }
  const CORBA_any any{seq_tc.get(), value.get(), CORBA_FALSE};
  auto roundtrip = [&] {
    DynAnyPtr dyn(DynamicAny_DynAnyFactory_create_dyn_any(bench_factory(), &any, env.get()));
    return OrbMemory(DynamicAny_DynAny_to_any(dyn.get(), env.get()));
  };
  {
    OrbMemory out = roundtrip();
    if (env.failed(state, "create_dyn_any/to_any"))
      return;
    auto *seq = static_cast<CORBA_sequence_octet *>(static_cast<CORBA_any *>(out.get())->_value);
    if (seq->_length != kW1Length ||
        reinterpret_cast<CORBA_long *>(seq->_buffer)[kW1Length - 1] != CORBA_long(kW1Length - 1)) {
      state.SkipWithError("to_any gave another value");
      return;
    }
  }
  for (auto _ : state) {
    DynAnyPtr dyn(DynamicAny_DynAnyFactory_create_dyn_any(bench_factory(), &any, env.get()));
    OrbMemory out(DynamicAny_DynAny_to_any(dyn.get(), env.get()));
    benchmark::DoNotOptimize(out.get());
    out.reset();
    dyn.reset();
    if (env.failed(state, "create_dyn_any/to_any"))
      break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW1Length * sizeof(CORBA_long));
}

void bench_w1_baseline(benchmark::State &state)
{
  std::vector<CORBA_long> src(kW1Length), dst(kW1Length);
  std::iota(src.begin(), src.end(), 0);
  for (auto _ : state) {
    memcpy(dst.data(), src.data(), kW1Length * sizeof(CORBA_long));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kW1Length * sizeof(CORBA_long));
}

// --- W2: member access in a struct of 64 longs ---

constexpr CORBA_long kW2Members = 64;
constexpr double kW2Accesses = 2 * kW2Members; // one write and one read per member

void bench_w2_members(benchmark::State &state)
{
  Env env;
  std::vector<Member> members;
  for (CORBA_long i = 0; i < kW2Members; i++)
    members.push_back({"m" + std::to_string(i), TC_CORBA_long});
  TcPtr tc = bench_struct_tc("Longs64", members, env.get());
  if (env.failed(state, "create_struct_tc"))
    return;
  DynAnyPtr dyn(
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(bench_factory(), tc.get(), env.get()));
  if (env.failed(state, "create_dyn_any_from_type_code"))
    return;
  CORBA_Environment *ev = env.get();
  CORBA_long_long expected = 0;
  for (auto _ : state) {
    for (CORBA_long i = 0; i < kW2Members; i++) {
      DynamicAny_DynAny_seek(dyn.get(), i, ev);
      DynamicAny_DynAny_insert_long(dyn.get(), i, ev);
    }
    CORBA_long_long sum = 0;
    for (CORBA_long i = 0; i < kW2Members; i++) {
      DynamicAny_DynAny_seek(dyn.get(), i, ev);
      sum += DynamicAny_DynAny_get_long(dyn.get(), ev);
    }
    benchmark::DoNotOptimize(sum);
    expected = sum;
    if (env.failed(state, "seek/insert_long/get_long"))
      break;
  }
  if (expected != kW2Members * (kW2Members - 1) / 2)
    state.SkipWithError("get_long read other values than were inserted");
  state.SetItemsProcessed(int64_t(state.iterations() * kW2Accesses));
}

// Each access is one real store or load at its index: the barrier on each value keeps the
// compiler from folding or fusing the accesses, and adds no memory traffic of its own.
void bench_w2_baseline(benchmark::State &state)
{
  CORBA_long fields[kW2Members] = {};
  for (auto _ : state) {
    for (CORBA_long i = 0; i < kW2Members; i++) {
      fields[i] = i;
      benchmark::DoNotOptimize(fields[i]);
    }
    CORBA_long_long sum = 0;
    for (CORBA_long i = 0; i < kW2Members; i++) {
      CORBA_long v = fields[i];
      benchmark::DoNotOptimize(v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kW2Accesses));
}

// --- W3: iterating over a sequence<long> ---

constexpr CORBA_unsigned_long kW3Length = 100000;
constexpr CORBA_long_long kW3Sum = CORBA_long_long{kW3Length} * (kW3Length - 1) / 2;

void bench_w3_iterate(benchmark::State &state)
{
  Env env;
  TcPtr seq_tc = bench_sequence_tc(TC_CORBA_long, env.get());
  if (env.failed(state, "create_sequence_tc"))
    return;
  OrbMemory value = bench_long_sequence(seq_tc.get(), kW3Length);
  if (!value) {
    state.SkipWithError("no memory for the sequence");
    return;
  }
  const CORBA_any any{seq_tc.get(), value.get(), CORBA_FALSE};
  DynAnyPtr dyn(DynamicAny_DynAnyFactory_create_dyn_any(bench_factory(), &any, env.get()));
  if (env.failed(state, "create_dyn_any"))
    return;
  CORBA_Environment *ev = env.get();
  CORBA_long_long last = 0;
  for (auto _ : state) {
    DynamicAny_DynAny_rewind(dyn.get(), ev);
    CORBA_long_long sum = 0;
    do
      sum += DynamicAny_DynAny_get_long(dyn.get(), ev);
    while (DynamicAny_DynAny_next(dyn.get(), ev));
    benchmark::DoNotOptimize(sum);
    last = sum;
    if (env.failed(state, "get_long/next"))
      break;
  }
  if (last != kW3Sum)
    state.SkipWithError("the iteration read other values than the sequence holds");
  state.SetItemsProcessed(int64_t(state.iterations()) * kW3Length);
}

void bench_w3_baseline(benchmark::State &state)
{
  std::vector<int32_t> values(kW3Length);
  std::iota(values.begin(), values.end(), 0);
  for (auto _ : state) {
    CORBA_long_long sum = std::accumulate(values.begin(), values.end(), CORBA_long_long{0});
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW3Length);
}

// --- W4: growing a sequence one element at a time ---

void bench_w4_grow(benchmark::State &state)
{
  const auto n = static_cast<CORBA_unsigned_long>(state.range(0));
  Env env;
  TcPtr seq_tc = bench_sequence_tc(TC_CORBA_long, env.get());
  if (env.failed(state, "create_sequence_tc"))
    return;
  CORBA_Environment *ev = env.get();
  for (auto _ : state) {
    state.PauseTiming();
    DynAnyPtr dyn(
        DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(bench_factory(), seq_tc.get(), ev));
    state.ResumeTiming();
    for (CORBA_unsigned_long len = 1; len <= n; len++)
      DynamicAny_DynSequence_set_length(dyn.get(), len, ev);
    state.PauseTiming();
    const CORBA_unsigned_long got = DynamicAny_DynSequence_get_length(dyn.get(), ev);
    dyn.reset();
    state.ResumeTiming();
    if (env.failed(state, "set_length"))
      break;
    if (got != n) {
      state.SkipWithError("set_length gave another length");
      break;
    }
  }
}

// --- W5: a sequence of 100,000 structs, as elements ---

constexpr CORBA_unsigned_long kW5Length = 100000;

void bench_w5_elements(benchmark::State &state)
{
  Env env;
  TcPtr item_tc = bench_item_tc(env.get());
  TcPtr seq_tc = bench_sequence_tc(item_tc.get(), env.get());
  if (env.failed(state, "creating the TypeCodes"))
    return;
  if (Nuvak_gather_alloc_info(item_tc.get()) != sizeof(Item)) {
    state.SkipWithError("the Item TypeCode does not lay out as struct Item");
    return;
  }
  OrbMemory value = bench_new_sequence(seq_tc.get(), kW5Length);
  if (!value) {
    state.SkipWithError("no memory for the sequence");
    return;
  }
  Item *items = bench_elements<Item>(value);
  for (CORBA_unsigned_long i = 0; i < kW5Length; i++)
    items[i] = {CORBA_long(i), i * 0.5, CORBA_string_dup(bench_item_label(i).c_str())};
  const CORBA_any any{seq_tc.get(), value.get(), CORBA_FALSE};
  auto elements = [&] {
    DynAnyPtr dyn(DynamicAny_DynAnyFactory_create_dyn_any(bench_factory(), &any, env.get()));
    return OrbMemory(DynamicAny_DynSequence_get_elements(dyn.get(), env.get()));
  };
  {
    OrbMemory out = elements();
    if (env.failed(state, "create_dyn_any/get_elements"))
      return;
    auto *seq = static_cast<DynamicAny_AnySeq *>(out.get());
    const Item *last = seq->_length == kW5Length
                           ? static_cast<const Item *>(seq->_buffer[kW5Length - 1]._value)
                           : nullptr;
    if (!last || strcmp(last->c, bench_item_label(kW5Length - 1).c_str()) != 0) {
      state.SkipWithError("get_elements gave other elements");
      return;
    }
  }
  for (auto _ : state) {
    OrbMemory out = elements();
    benchmark::DoNotOptimize(out.get());
    out.reset();
    if (env.failed(state, "create_dyn_any/get_elements"))
      break;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW5Length);
}

void bench_w5_baseline(benchmark::State &state)
{
  std::vector<Item> src(kW5Length);
  for (CORBA_unsigned_long i = 0; i < kW5Length; i++)
    src[i] = {CORBA_long(i), i * 0.5, strdup(bench_item_label(i).c_str())};
  for (auto _ : state) {
    auto *copy = static_cast<Item *>(malloc(kW5Length * sizeof(Item)));
    for (CORBA_unsigned_long i = 0; i < kW5Length; i++) {
      const size_t bytes = strlen(src[i].c) + 1;
      copy[i].a = src[i].a;
      copy[i].b = src[i].b;
      copy[i].c = static_cast<CORBA_char *>(malloc(bytes));
      memcpy(copy[i].c, src[i].c, bytes);
    }
    benchmark::DoNotOptimize(copy);
    benchmark::ClobberMemory();
    for (CORBA_unsigned_long i = 0; i < kW5Length; i++)
      free(copy[i].c);
    free(copy);
  }
  for (Item &item : src)
    free(item.c);
  state.SetItemsProcessed(int64_t(state.iterations()) * kW5Length);
}

// --- W6: a struct's members as component DynAnys ---

constexpr CORBA_unsigned_long kW6Members = 16;

// Members 0, 3, 6, ... are longs, 1, 4, ... doubles and 2, 5, ... strings: 6, 5 and 5.
TcPtr bench_w6_tc(CORBA_Environment *ev)
{
  const CORBA_TypeCode kinds[] = {TC_CORBA_long, TC_CORBA_double, TC_CORBA_string};
  std::vector<Member> members;
  for (CORBA_unsigned_long i = 0; i < kW6Members; i++)
    members.push_back({"m" + std::to_string(i), kinds[i % 3]});
  return bench_struct_tc("Mixed16", members, ev);
}

void bench_w6_members(benchmark::State &state)
{
  Env env;
  TcPtr tc = bench_w6_tc(env.get());
  if (env.failed(state, "create_struct_tc"))
    return;
  DynAnyPtr dyn(
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(bench_factory(), tc.get(), env.get()));
  if (env.failed(state, "create_dyn_any_from_type_code"))
    return;
  {
    OrbMemory out(DynamicAny_DynStruct_get_members_as_dyn_any(dyn.get(), env.get()));
    auto *seq = static_cast<DynamicAny_NameDynAnyPairSeq *>(out.get());
    if (env.failed(state, "get_members_as_dyn_any"))
      return;
    if (!seq || seq->_length != kW6Members || !seq->_buffer[kW6Members - 1].value) {
      state.SkipWithError("get_members_as_dyn_any gave other members");
      return;
    }
  }
  for (auto _ : state) {
    OrbMemory out(DynamicAny_DynStruct_get_members_as_dyn_any(dyn.get(), env.get()));
    benchmark::DoNotOptimize(out.get());
    out.reset();
    if (env.failed(state, "get_members_as_dyn_any"))
      break;
  }
}

// The records get_members_as_dyn_any must create for 16 members: the sequence record and its
// buffer, then per member the id string, the DynAny object, its node and its any record, so
// 2 + 16 * 4 = 66 allocations, each of the size the library asks for (ORB blocks carry a
// 16-byte header). The children list the library also keeps is not counted.
constexpr size_t kOrbBlockHeader = 16;
constexpr size_t kW6Records = 2 + 4 * kW6Members;

void bench_w6_baseline(benchmark::State &state)
{
  std::vector<size_t> sizes{kOrbBlockHeader + sizeof(DynamicAny_NameDynAnyPairSeq),
                            kOrbBlockHeader + kW6Members * sizeof(DynamicAny_NameDynAnyPair)};
  for (CORBA_unsigned_long i = 0; i < kW6Members; i++) {
    sizes.push_back(kOrbBlockHeader + ("m" + std::to_string(i)).size() + 1);
    sizes.push_back(sizeof(DynAnyObject));
    sizes.push_back(sizeof(DynAnyNode));
    sizes.push_back(kOrbBlockHeader + sizeof(CORBA_any));
  }
  if (sizes.size() != kW6Records) {
    state.SkipWithError("the record count is off");
    return;
  }
  std::vector<void *> blocks(kW6Records);
  for (auto _ : state) {
    for (size_t i = 0; i < kW6Records; i++)
      blocks[i] = g_malloc(sizes[i]);
    benchmark::DoNotOptimize(blocks.data());
    benchmark::ClobberMemory();
    for (size_t i = 0; i < kW6Records; i++)
      g_free(blocks[i]);
  }
}

// --- W7: heap bytes per DynAny ---

constexpr size_t kW7Count = 1000;

void bench_w7_memory(benchmark::State &state)
{
  Env env;
  TcPtr tc = bench_item_tc(env.get());
  if (env.failed(state, "create_struct_tc"))
    return;
  std::vector<DynAnyPtr> dyns;
  dyns.reserve(kW7Count);
  double bytes_per_dynany = 0;
  for (auto _ : state) {
    const size_t before = mallinfo2().uordblks;
    for (size_t i = 0; i < kW7Count; i++)
      dyns.emplace_back(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(
          bench_factory(), tc.get(), env.get()));
    const size_t after = mallinfo2().uordblks;
    bytes_per_dynany += (double(after) - double(before)) / kW7Count;
    dyns.clear();
    if (env.failed(state, "create_dyn_any_from_type_code"))
      break;
  }
  if (bytes_per_dynany <= 0) {
    state.SkipWithError("mallinfo2 saw no heap growth: is malloc glibc's own?");
    return;
  }
  state.counters["bytes_per_dynany"] =
      benchmark::Counter(bytes_per_dynany, benchmark::Counter::kAvgIterations);
}

// --- W8: a sequence<long> of 1M out and in again, in bulk ---

constexpr CORBA_unsigned_long kW8Length = 1000000;

// A CORBA_LongSeq of n elements, element i holding i + offset.
OrbMemory bench_w8_values(CORBA_unsigned_long n, CORBA_long offset)
{
  OrbMemory record = bench_new_sequence(TC_CORBA_LongSeq, n);
  if (record) {
    CORBA_long *elems = bench_elements<CORBA_long>(record);
    for (CORBA_unsigned_long i = 0; i < n; i++)
      elems[i] = static_cast<CORBA_long>(i) + offset;
  }
  return record;
}

// Each iteration reads the whole value out (get_long_seq, then frees it) and writes a whole
// value in (insert_long_seq); the inserts alternate between two values, so each one changes it.
void bench_w8_bulk(benchmark::State &state)
{
  Env env;
  OrbMemory value = bench_w8_values(kW8Length, 0);
  OrbMemory in[2] = {bench_w8_values(kW8Length, 1), bench_w8_values(kW8Length, 0)};
  if (!value || !in[0] || !in[1]) {
    state.SkipWithError("no memory for the sequences");
    return;
  }
  const CORBA_any any{TC_CORBA_LongSeq, value.get(), CORBA_FALSE};
  DynAnyPtr dyn(DynamicAny_DynAnyFactory_create_dyn_any(bench_factory(), &any, env.get()));
  if (env.failed(state, "create_dyn_any"))
    return;
  CORBA_Environment *ev = env.get();
  {
    OrbMemory out(DynamicAny_DynAny_get_long_seq(dyn.get(), ev));
    DynamicAny_DynAny_insert_long_seq(dyn.get(), static_cast<CORBA_LongSeq *>(in[0].get()), ev);
    OrbMemory after(DynamicAny_DynAny_get_long_seq(dyn.get(), ev));
    if (env.failed(state, "get_long_seq/insert_long_seq"))
      return;
    auto *o = static_cast<CORBA_LongSeq *>(out.get());
    auto *a = static_cast<CORBA_LongSeq *>(after.get());
    if (o->_length != kW8Length || o->_buffer[kW8Length - 1] != CORBA_long(kW8Length - 1) ||
        a->_length != kW8Length || a->_buffer[kW8Length - 1] != CORBA_long(kW8Length)) {
      state.SkipWithError("get_long_seq/insert_long_seq gave other values");
      return;
    }
  }
  int k = 1;
  for (auto _ : state) {
    OrbMemory out(DynamicAny_DynAny_get_long_seq(dyn.get(), ev));
    benchmark::DoNotOptimize(out.get());
    out.reset();
    DynamicAny_DynAny_insert_long_seq(dyn.get(), static_cast<CORBA_LongSeq *>(in[k].get()), ev);
    k ^= 1;
    if (env.failed(state, "get_long_seq/insert_long_seq"))
      break;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kW8Length * sizeof(CORBA_long));
}

// The same bytes moved by two memcpy: the value read out, and a value written in.
void bench_w8_baseline(benchmark::State &state)
{
  std::vector<CORBA_long> store(kW8Length), out(kW8Length), src(kW8Length);
  std::iota(store.begin(), store.end(), 0);
  std::iota(src.begin(), src.end(), 1);
  for (auto _ : state) {
    memcpy(out.data(), store.data(), kW8Length * sizeof(CORBA_long));
    benchmark::DoNotOptimize(out.data());
    memcpy(store.data(), src.data(), kW8Length * sizeof(CORBA_long));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kW8Length * sizeof(CORBA_long));
}

// --- W9: the W5 value through a CDR encapsulation and back ---

// The W5 value as an any: a sequence<Item> of kW5Length, Item i = {i, i / 2, "item-i"}.
struct W9Value {
  TcPtr item_tc, seq_tc;
  OrbMemory value;
};

bool bench_w9_value(W9Value *v, benchmark::State &state, Env &env)
{
  v->item_tc = bench_item_tc(env.get());
  v->seq_tc = bench_sequence_tc(v->item_tc.get(), env.get());
  if (env.failed(state, "creating the TypeCodes"))
    return false;
  v->value = bench_new_sequence(v->seq_tc.get(), kW5Length);
  if (!v->value) {
    state.SkipWithError("no memory for the sequence");
    return false;
  }
  Item *items = bench_elements<Item>(v->value);
  for (CORBA_unsigned_long i = 0; i < kW5Length; i++)
    items[i] = {CORBA_long(i), i * 0.5, CORBA_string_dup(bench_item_label(i).c_str())};
  return true;
}

// Encode, then decode into a new any of C values, then free both.
void bench_w9_roundtrip(benchmark::State &state)
{
  Env env;
  W9Value v;
  if (!bench_w9_value(&v, state, env))
    return;
  const CORBA_any any{v.seq_tc.get(), v.value.get(), CORBA_FALSE};
  {
    OrbMemory enc(Nuvak_cdr_encode(&any, env.get()));
    OrbMemory dec(Nuvak_cdr_decode(static_cast<CORBA_sequence_octet *>(enc.get()), env.get()));
    if (env.failed(state, "Nuvak_cdr_encode/Nuvak_cdr_decode"))
      return;
    if (!Nuvak_any_equivalent(static_cast<CORBA_any *>(dec.get()), &any, env.get())) {
      state.SkipWithError("the round trip gave another value");
      return;
    }
    state.counters["bytes"] = double(static_cast<CORBA_sequence_octet *>(enc.get())->_length);
  }
  for (auto _ : state) {
    OrbMemory enc(Nuvak_cdr_encode(&any, env.get()));
    OrbMemory dec(Nuvak_cdr_decode(static_cast<CORBA_sequence_octet *>(enc.get()), env.get()));
    benchmark::DoNotOptimize(dec.get());
    dec.reset();
    enc.reset();
    if (env.failed(state, "Nuvak_cdr_encode/Nuvak_cdr_decode"))
      break;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kW5Length);
}

// The encoding alone, for the profile: how the round trip divides.
void bench_w9_encode(benchmark::State &state)
{
  Env env;
  W9Value v;
  if (!bench_w9_value(&v, state, env))
    return;
  const CORBA_any any{v.seq_tc.get(), v.value.get(), CORBA_FALSE};
  for (auto _ : state) {
    OrbMemory enc(Nuvak_cdr_encode(&any, env.get()));
    benchmark::DoNotOptimize(enc.get());
    enc.reset();
    if (env.failed(state, "Nuvak_cdr_encode"))
      break;
  }
}

} // namespace

const std::vector<Workload> &bench_workloads()
{
  static const std::vector<Workload> workloads{
      {"W1_seq_long_roundtrip", "W1_seq_long_roundtrip", "W1_seq_long_roundtrip/baseline",
       Figure::kTime, nullptr, 1, nullptr, 3},
      {"W2_struct64_members", "W2_struct64_members", "W2_struct64_members/baseline", Figure::kTime,
       nullptr, kW2Accesses, "access", 10},
      {"W2_cpp_interface", "W2_struct64_members/cpp", "W2_struct64_members", Figure::kTime, nullptr,
       kW2Accesses, "access", 1.1},
      {"W3_seq_long_iterate", "W3_seq_long_iterate", "W3_seq_long_iterate/baseline", Figure::kTime,
       nullptr, kW3Length, "element", 15},
      {"W4_seq_grow", "W4_seq_grow/20000", "W4_seq_grow/10000", Figure::kTime, nullptr, 1, nullptr,
       2.2},
      {"W5_seq_struct_elements", "W5_seq_struct_elements", "W5_seq_struct_elements/baseline",
       Figure::kTime, nullptr, 1, nullptr, 3},
      {"W6_struct_members_as_dyn_any", "W6_struct_members_as_dyn_any",
       "W6_struct_members_as_dyn_any/baseline", Figure::kTime, nullptr, 1, nullptr, 1.5},
      {"W7_memory", "W7_memory", nullptr, Figure::kCounter, "bytes_per_dynany", 1, "DynAny", 250},
      {"W8_seq_long_bulk", "W8_seq_long_bulk", "W8_seq_long_bulk/baseline", Figure::kTime, nullptr,
       1, nullptr, 1.5},
      // Half of what another ORB took for the same round trip on the reference machine
      // (11.8 ms, its value extracted into its C++ type at the end).
      {"W9_cdr_roundtrip", "W9_cdr_roundtrip", nullptr, Figure::kTime, nullptr, 1, nullptr, 5.9e6},
      // W5's value decoded and encoded by a fresh process: its first call against its warm ones.
      {"W5_first_decode", "W5_first_call/decode", nullptr, Figure::kCounter, "first_over_warm", 1,
       nullptr, 3},
      {"W5_first_encode", "W5_first_call/encode", nullptr, Figure::kCounter, "first_over_warm", 1,
       nullptr, 3},
      // A selection in a union of a million cases against one in a union of a thousand: a
      // search grows with the log of the cases and the cache misses of its larger index; a scan
      // of the labels would take a thousand times as long.
      {"U1_union_select", "U1_union_select/1000000", "U1_union_select/1000", Figure::kTime, nullptr,
       kU1Selections, "selection", 64},
      // A case of a union of a million cases against one of unions of ten thousand: the sort
      // adds a log factor; a pairwise check of the labels would take a hundred times as long.
      {"U2_union_create", "U2_union_create/1000000", "U2_union_create/10000", Figure::kTime,
       nullptr, kU2CasesMade, "case", 2},
      // The W5 value as JSON: written at least as fast as RapidJSON's Writer builds the same
      // document, read within 1.5 times what its Document takes to parse the text.
      {"J1_json_write", "J1_json_write", "J1_json_write/rapidjson", Figure::kTime, nullptr, 1,
       nullptr, 1},
      {"J2_json_read", "J2_json_read", "J2_json_read/rapidjson", Figure::kTime, nullptr, 1, nullptr,
       1.5},
      // The omniorb-idl corpus within a quarter of the 1.45 s the peer's IDL compiler front end
      // (omniidl -bdump) took over the same files, summed as processes, on the reference machine.
      {"I1_idl_corpus", "I1_idl_corpus", nullptr, Figure::kTime, nullptr, 1, nullptr, 0.3625e9},
      // 20,000 structs of four members in one module, in under a second.
      {"I2_idl_20000_structs", "I2_idl_20000_structs", nullptr, Figure::kTime, nullptr, 1, nullptr,
       1e9},
  };
  return workloads;
}

void bench_register_workloads()
{
  using benchmark::RegisterBenchmark;
  RegisterBenchmark("W1_seq_long_roundtrip", bench_w1_roundtrip)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W1_seq_long_roundtrip/baseline", bench_w1_baseline)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W2_struct64_members", bench_w2_members);
  RegisterBenchmark("W2_struct64_members/baseline", bench_w2_baseline);
  bench_register_cpp_workloads();
  RegisterBenchmark("W3_seq_long_iterate", bench_w3_iterate)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("W3_seq_long_iterate/baseline", bench_w3_baseline)
      ->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("W4_seq_grow", bench_w4_grow)
      ->Arg(10000)
      ->Arg(20000)
      ->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("W5_seq_struct_elements", bench_w5_elements)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W5_seq_struct_elements/baseline", bench_w5_baseline)
      ->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W6_struct_members_as_dyn_any", bench_w6_members)
      ->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("W6_struct_members_as_dyn_any/baseline", bench_w6_baseline)
      ->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("W7_memory", bench_w7_memory)->Unit(benchmark::kMicrosecond);
  RegisterBenchmark("W8_seq_long_bulk", bench_w8_bulk)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W8_seq_long_bulk/baseline", bench_w8_baseline)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W9_cdr_roundtrip", bench_w9_roundtrip)->Unit(benchmark::kMillisecond);
  RegisterBenchmark("W9_cdr_roundtrip/encode", bench_w9_encode)->Unit(benchmark::kMillisecond);
  bench_register_first_call_workloads();
  bench_register_union_workloads();
  bench_register_json_workloads();
  bench_register_idl_workloads();
}
