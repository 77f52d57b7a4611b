// JSON both ways over the W5 value (a sequence of 100,000 structs {long a; double b; string c}),
// beside RapidJSON doing the same with its own types: its Writer building the same document from
// the same C values, and its Document parsing the same text. The ORB's figures are whole calls:
// the value written into a new ORB string, and the text read into a new any and freed.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "nuvak/corba.h"

namespace {

constexpr CORBA_unsigned_long kLength = 100000;

struct Item {
  CORBA_long a;
  CORBA_double b;
  CORBA_char *c;
};

struct OrbFree {
  void operator()(void *mem) const
  {
    CORBA_free(mem);
  }
};
using OrbPtr = std::unique_ptr<void, OrbFree>;

// The W5 value as an any: Item i = {i, i / 2, "item-i"}.
class W5Json {
public:
  W5Json()
  {
    CORBA_exception_init(&ev_);
    CORBA_StructMember members[] = {{const_cast<CORBA_char *>("a"), TC_CORBA_long, nullptr},
                                    {const_cast<CORBA_char *>("b"), TC_CORBA_double, nullptr},
                                    {const_cast<CORBA_char *>("c"), TC_CORBA_string, nullptr}};
    CORBA_StructMemberSeq seq{3, 3, members, CORBA_FALSE};
    item_tc_ = CORBA_ORB_create_struct_tc(nullptr, "IDL:bench/Item:1.0", "Item", &seq, &ev_);
    seq_tc_ = CORBA_ORB_create_sequence_tc(nullptr, 0, item_tc_, &ev_);
    auto *value = static_cast<CORBA_sequence_octet *>(Nuvak_small_alloc(seq_tc_));
    value->_buffer = static_cast<CORBA_octet *>(Nuvak_small_allocbuf(seq_tc_, kLength));
    value->_maximum = kLength;
    value->_length = kLength;
    value->_release = CORBA_TRUE;
    items_ = reinterpret_cast<Item *>(value->_buffer);
    for (CORBA_unsigned_long i = 0; i < kLength; i++)
      items_[i] = {CORBA_long(i), i * 0.5, CORBA_string_dup(("item-" + std::to_string(i)).c_str())};
    value_.reset(value);
    any_ = {seq_tc_, value, CORBA_FALSE};
    OrbPtr text(Nuvak_any_to_json(&any_, 0, &ev_));
    if (text)
      json_ = static_cast<const char *>(text.get());
  }
  ~W5Json()
  {
    value_.reset();
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(seq_tc_), nullptr);
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(item_tc_), nullptr);
    CORBA_exception_free(&ev_);
  }
  // False after saying why the run cannot go on.
  bool ok(benchmark::State &state)
  {
    if (ev_._major == CORBA_NO_EXCEPTION && !json_.empty())
      return true;
    state.SkipWithError(ev_._id ? ev_._id : "no JSON text");
    return false;
  }

  CORBA_Environment ev_;
  CORBA_TypeCode item_tc_ = nullptr, seq_tc_ = nullptr;
  OrbPtr value_;
  Item *items_ = nullptr;
  CORBA_any any_{};
  std::string json_;
};

void bench_write(benchmark::State &state)
{
  W5Json w;
  if (!w.ok(state))
    return;
  for (auto _ : state) {
    OrbPtr text(Nuvak_any_to_json(&w.any_, 0, &w.ev_));
    benchmark::DoNotOptimize(text.get());
  }
  if (!w.ok(state))
    return;
  state.counters["bytes"] = double(w.json_.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.json_.size()));
}

void bench_write_rapidjson(benchmark::State &state)
{
  W5Json w;
  if (!w.ok(state))
    return;
  for (auto _ : state) {
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> writer(out);
    writer.StartArray();
    for (CORBA_unsigned_long i = 0; i < kLength; i++) {
      const Item &item = w.items_[i];
      writer.StartObject();
      writer.Key("a", 1);
      writer.Int(item.a);
      writer.Key("b", 1);
      writer.Double(item.b);
      writer.Key("c", 1);
      writer.String(item.c);
      writer.EndObject();
    }
    writer.EndArray();
    benchmark::DoNotOptimize(out.GetString());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.json_.size()));
}

void bench_read(benchmark::State &state)
{
  W5Json w;
  if (!w.ok(state))
    return;
  for (auto _ : state) {
    OrbPtr any(Nuvak_any_from_json(w.seq_tc_, w.json_.c_str(), &w.ev_));
    benchmark::DoNotOptimize(any.get());
  }
  if (!w.ok(state))
    return;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.json_.size()));
}

// RapidJSON's Document over memory pools whose buffers every iteration reuses: its values and
// its parse stack then never go back to malloc, whose state (whether a block this large is mapped
// afresh) would otherwise make the figure jump between runs. This is its fastest parse.
void bench_read_rapidjson(benchmark::State &state)
{
  W5Json w;
  if (!w.ok(state))
    return;
  using Pool = rapidjson::MemoryPoolAllocator<>;
  using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Pool, Pool>;
  std::vector<char> values(32u << 20), stack(8u << 20);
  for (auto _ : state) {
    Pool value_pool(values.data(), values.size()), stack_pool(stack.data(), stack.size());
    Document doc(&value_pool, stack.size() / 2, &stack_pool);
    doc.Parse(w.json_.c_str());
    if (doc.HasParseError() || doc.Size() != kLength) {
      state.SkipWithError("RapidJSON did not read the text");
      break;
    }
    benchmark::DoNotOptimize(&doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(w.json_.size()));
}

} // namespace

void bench_register_json_workloads()
{
  benchmark::RegisterBenchmark("J1_json_write", bench_write)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("J1_json_write/rapidjson", bench_write_rapidjson)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("J2_json_read", bench_read)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("J2_json_read/rapidjson", bench_read_rapidjson)
      ->Unit(benchmark::kMillisecond);
}
