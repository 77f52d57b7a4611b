// The first call in a fresh process against the warm ones, for W5's value through CDR: a program
// that decodes or encodes once pays for all the memory it touches first, which the warm medians
// of the other workloads never see. Each iteration runs this program again as a child (see
// bench_first_call_child), which times its first call and then the median of a few more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/workloads.h"
#include "nuvak/corba.h"

namespace {

constexpr CORBA_unsigned_long kItems = 100000;
constexpr int kWarmCalls = 7;

struct Item {
  CORBA_long a;
  CORBA_double b;
  CORBA_char *c;
};

// The W5 value: a sequence<Item> of kItems, Item i = {i, i / 2, "item-i"}. The TypeCodes and
// the value are left to the process's exit.
CORBA_any *w5_value()
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_StructMember fields[3] = {{const_cast<CORBA_char *>("a"), TC_CORBA_long, nullptr},
                                  {const_cast<CORBA_char *>("b"), TC_CORBA_double, nullptr},
                                  {const_cast<CORBA_char *>("c"), TC_CORBA_string, nullptr}};
  CORBA_StructMemberSeq members = {3, 3, fields, CORBA_FALSE};
  CORBA_TypeCode item =
      CORBA_ORB_create_struct_tc(nullptr, "IDL:Bench/Item:1.0", "Item", &members, &ev);
  CORBA_TypeCode seq_tc = CORBA_ORB_create_sequence_tc(nullptr, 0, item, &ev);
  auto *seq = static_cast<CORBA_sequence_octet *>(Nuvak_small_alloc(seq_tc));
  auto *items = static_cast<Item *>(Nuvak_small_allocbuf(seq_tc, kItems));
  if (ev._major != CORBA_NO_EXCEPTION || !seq || !items)
    return nullptr;
  for (CORBA_unsigned_long i = 0; i < kItems; i++)
    items[i] = {CORBA_long(i), i * 0.5, CORBA_string_dup(("item-" + std::to_string(i)).c_str())};
  seq->_buffer = reinterpret_cast<CORBA_octet *>(items);
  seq->_length = seq->_maximum = kItems;
  seq->_release = CORBA_TRUE;
  CORBA_any *any = CORBA_any__alloc();
  any->_type = seq_tc;
  any->_value = seq;
  any->_release = CORBA_TRUE;
  return any;
}

template <typename F> double time_ns(F &&f)
{
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
}

// Runs the child for mode ("decode", reading the encapsulation at path, or "encode") and reads
// back its first and warm times; false when it failed.
bool run_child(const char *mode, const std::string &path, double *first, double *warm)
{
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return false;
  self[n] = 0;
  const std::string command =
      std::string("'") + self + "' --first-call " + mode + " '" + path + "'";
  FILE *child = popen(command.c_str(), "r");
  if (!child)
    return false;
  const bool read = fscanf(child, "%lf %lf", first, warm) == 2;
  return pclose(child) == 0 && read;
}

void bench_first_call(benchmark::State &state, const char *mode)
{
  // The decoder's input is made here, once, and handed to each child in a file.
  std::string path = "-";
  if (strcmp(mode, "decode") == 0) {
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    CORBA_any *any = w5_value();
    CORBA_sequence_octet *bytes = any ? Nuvak_cdr_encode(any, &ev) : nullptr;
    char name[] = "/tmp/nuvak-first-call-XXXXXX";
    const int fd = mkstemp(name);
    if (!bytes || fd < 0 || write(fd, bytes->_buffer, bytes->_length) != ssize_t(bytes->_length)) {
      state.SkipWithError("could not write the encapsulation");
      return;
    }
    close(fd);
    path = name;
    CORBA_free(bytes);
    CORBA_free(any);
  }
  std::vector<double> firsts, warms;
  for (auto _ : state) {
    double first = 0, warm = 0;
    if (!run_child(mode, path, &first, &warm)) {
      state.SkipWithError("the child failed");
      break;
    }
    state.SetIterationTime(first / 1e9);
    firsts.push_back(first);
    warms.push_back(warm);
  }
  if (path != "-")
    unlink(path.c_str());
  if (firsts.empty())
    return;
  // Medians: a child that the machine's other work delays now and then says nothing of ours.
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  state.counters["first_ms"] = median(firsts) / 1e6;
  state.counters["warm_ms"] = median(warms) / 1e6;
  state.counters["first_over_warm"] = median(firsts) / median(warms);
}

} // namespace

int bench_first_call_child(const char *mode, const char *path)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  std::vector<double> times;
  if (strcmp(mode, "decode") == 0) {
    FILE *f = fopen(path, "rb");
    std::vector<CORBA_octet> data;
    for (int c; f && (c = fgetc(f)) != EOF;)
      data.push_back(CORBA_octet(c));
    if (f)
      fclose(f);
    CORBA_sequence_octet bytes{CORBA_unsigned_long(data.size()), CORBA_unsigned_long(data.size()),
                               data.data(), CORBA_FALSE};
    for (int i = 0; i <= kWarmCalls; i++) {
      CORBA_any *out = nullptr;
      times.push_back(time_ns([&] { out = Nuvak_cdr_decode(&bytes, &ev); }));
      CORBA_free(out);
    }
  } else {
    CORBA_any *any = w5_value();
    for (int i = 0; any && i <= kWarmCalls; i++) {
      CORBA_sequence_octet *out = nullptr;
      times.push_back(time_ns([&] { out = Nuvak_cdr_encode(any, &ev); }));
      CORBA_free(out);
    }
  }
  if (ev._major != CORBA_NO_EXCEPTION || times.size() != kWarmCalls + 1)
    return 1;
  std::vector<double> warm(times.begin() + 1, times.end());
  std::nth_element(warm.begin(), warm.begin() + kWarmCalls / 2, warm.end());
  printf("%.0f %.0f\n", times[0], warm[kWarmCalls / 2]);
  return 0;
}

void bench_register_first_call_workloads()
{
  benchmark::RegisterBenchmark("W5_first_call/decode", bench_first_call, "decode")
      ->UseManualTime()
      ->Iterations(9)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("W5_first_call/encode", bench_first_call, "encode")
      ->UseManualTime()
      ->Iterations(9)
      ->Unit(benchmark::kMillisecond);
}
