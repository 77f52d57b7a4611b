// The benchmark workloads: each DynAny workload runs beside a plain C++ baseline of the same
// work, and the table below says how the two are compared. main.cc prints the comparison.
#ifndef NUVAK_BENCH_WORKLOADS_H
#define NUVAK_BENCH_WORKLOADS_H

#include <vector>

// How a workload's figure is read from its runs.
enum class Figure {
  kTime,    // CPU time per iteration, divided by units
  kCounter, // the named user counter of the figure run
};

struct Workload {
  const char *name;         // the workload's fixed name
  const char *figure_run;   // the run that gives the figure
  const char *baseline_run; // the run it is divided by; null when there is none
  Figure figure;
  const char *counter; // for kCounter: the counter's name
  double units;        // accesses or elements per iteration (1 for whole calls)
  const char *unit;    // what one unit is, e.g. "access"; null for whole calls
  double target;       // the highest acceptable ratio (or, with no baseline, figure)
};

// The workloads in the order they run.
const std::vector<Workload> &bench_workloads();

// Registers every run the workloads name with Google Benchmark.
void bench_register_workloads();
// Registers the runs made through the C++ interface (bench/cpp_interface.cc).
void bench_register_cpp_workloads();
// Registers the JSON runs beside RapidJSON's own (bench/json.cc).
void bench_register_json_workloads();
// Registers the IDL front end's runs (bench/idl.cc).
void bench_register_idl_workloads();
// Registers the runs over unions of many cases (bench/unions.cc).
void bench_register_union_workloads();
// Registers the runs that time W5's decode and encode in a fresh process (bench/first_call.cc).
void bench_register_first_call_workloads();
// The child those runs start: times the first and the warm calls of mode, prints both in ns.
int bench_first_call_child(const char *mode, const char *path);
// What one iteration of those runs does, at every size: selections (U1), cases made (U2).
constexpr unsigned kU1Selections = 100000;
constexpr unsigned kU2CasesMade = 1000000;

#endif
