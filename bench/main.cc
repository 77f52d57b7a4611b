// nuvak_bench: runs the workloads and their baselines through Google Benchmark, then prints one
// line per workload with its figure, its baseline, their ratio and whether the target is met.
// With repetitions, figures are medians over them. GLib reads G_SLICE before main runs, so the
// environment must already say always-malloc (scripts/bench.sh sets it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/workloads.h"

namespace {

// What one run (one benchmark, one repetition) measured.
struct RunFigures {
  double cpu_ns; // CPU time per iteration
  std::map<std::string, double> counters;
};

// The console reporter, keeping every finished run for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
  explicit SummaryReporter(OutputOptions options) : ConsoleReporter(options)
  {
  }

  void ReportRuns(const std::vector<Run> &runs) override
  {
    for (const Run &run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if ((run.run_type != Run::RT_Iteration && !median) || run.error_occurred ||
          run.iterations == 0)
        continue;
      RunFigures figures{run.cpu_accumulated_time * 1e9 / double(run.iterations), {}};
      for (const auto &counter : run.counters)
        figures.counters[counter.first] = counter.second.value;
      std::string key = run.run_name.function_name;
      if (!run.run_name.args.empty())
        key += "/" + run.run_name.args;
      if (median)
        medians_[key] = figures;
      else
        runs_[key].push_back(figures);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median of what the named run measured (NAN when it did not run), per iteration: the
  // library's own median aggregate when it reported one, else the median of the repetitions.
  double median(const std::string &key, const char *counter) const
  {
    auto agg = medians_.find(key);
    if (agg != medians_.end())
      return bench_pick(agg->second, counter);
    auto it = runs_.find(key);
    if (it == runs_.end())
      return NAN;
    std::vector<double> values;
    for (const RunFigures &f : it->second) {
      if (!counter)
        values.push_back(f.cpu_ns);
      else if (f.counters.count(counter))
        values.push_back(f.counters.at(counter));
    }
    if (values.empty())
      return NAN;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

private:
  static double bench_pick(const RunFigures &f, const char *counter)
  {
    if (!counter)
      return f.cpu_ns;
    auto it = f.counters.find(counter);
    return it == f.counters.end() ? NAN : it->second;
  }

  std::map<std::string, std::vector<RunFigures>> runs_;
  std::map<std::string, RunFigures> medians_;
};

// A time in ns, written in the unit that suits it.
std::string bench_format_time(double ns)
{
  char buf[64];
  if (ns >= 1e6)
    snprintf(buf, sizeof buf, "%.3f ms", ns / 1e6);
  else if (ns >= 1e3)
    snprintf(buf, sizeof buf, "%.3f us", ns / 1e3);
  else
    snprintf(buf, sizeof buf, "%.3f ns", ns);
  return buf;
}

std::string bench_format_figure(const Workload &w, double value)
{
  char buf[64];
  if (w.figure == Figure::kCounter) {
    if (w.unit)
      snprintf(buf, sizeof buf, "%.1f bytes/%s", value, w.unit);
    else
      snprintf(buf, sizeof buf, "%.2f", value);
    return buf;
  }
  std::string text = bench_format_time(value);
  return w.unit ? text + "/" + w.unit : text;
}

void bench_print_summary(const SummaryReporter &reporter)
{
  printf("\n%-30s %22s %22s %9s %9s  %s\n", "workload", "figure", "baseline", "ratio", "target",
         "result");
  for (const Workload &w : bench_workloads()) {
    const char *counter = w.figure == Figure::kCounter ? w.counter : nullptr;
    const double figure = reporter.median(w.figure_run, counter) / w.units;
    if (std::isnan(figure))
      continue; // filtered out, or it failed
    char target[32];
    if (w.baseline_run) {
      const double baseline = reporter.median(w.baseline_run, nullptr) / w.units;
      if (std::isnan(baseline)) {
        printf("%-30s %22s %22s %9s\n", w.name, bench_format_figure(w, figure).c_str(), "(not run)",
               "-");
        continue;
      }
      const double ratio = figure / baseline;
      snprintf(target, sizeof target, "<= %gx", w.target);
      printf("%-30s %22s %22s %8.2fx %9s  %s\n", w.name, bench_format_figure(w, figure).c_str(),
             bench_format_figure(w, baseline).c_str(), ratio, target,
             ratio <= w.target ? "met" : "MISSED");
    } else {
      snprintf(target, sizeof target, "<= %g", w.target);
      printf("%-30s %22s %22s %9s %9s  %s\n", w.name, bench_format_figure(w, figure).c_str(), "-",
             "-", target, figure <= w.target ? "met" : "MISSED");
    }
  }
  printf("(CPU time per iteration; W4 compares its 20,000-step run with its 10,000-step run)\n");
}

} // namespace

int main(int argc, char **argv)
{
  const char *slice = getenv("G_SLICE");
  if (!slice || strcmp(slice, "always-malloc") != 0) {
    fprintf(stderr, "nuvak_bench: run with G_SLICE=always-malloc in the environment\n");
    return 2;
  }
  if (argc == 4 && strcmp(argv[1], "--first-call") == 0)
    return bench_first_call_child(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  bench_register_workloads();
  SummaryReporter reporter(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                 : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench_print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}
