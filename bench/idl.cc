// The IDL front end: the omniorb-idl corpus parsed as the corpus test parses it (every file the
// peer's compiler accepts, each with its includes, one repository each), and a generated IDL of
// 20,000 structs of four members in one module. Figures are whole parses, repositories freed.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/workloads.h"
#include "nuvak/idl.h"

namespace {

const std::string kIdlDir = "/usr/share/idl/omniORB";

struct CorpusFile {
  std::string path;
  std::vector<std::string> options;
};

// An unreadable list gives an empty vector rather than an error, so the caller has to check for
// it.
std::vector<CorpusFile> corpus()
{
  std::vector<CorpusFile> files;
  std::ifstream in(std::string(NUVAK_BENCH_DATA_DIR) + "/idl-golden/accepted.txt");
  std::string path, flag;
  // Entries are pairs of whitespace-separated tokens, so a file without a flag needs the "-"
  // placeholder; leaving it out would take the next path as the flag.
  while (in >> path >> flag) {
    CorpusFile f{kIdlDir + "/" + path, {"-I" + kIdlDir, "-I" + kIdlDir + "/COS"}};
    if (flag != "-")
      f.options.push_back(flag);
    files.push_back(f);
  }
  return files;
}

// A null text parses the file at path; otherwise text is parsed and path is passed along with it.
// False means the state already carries the error, and the caller must leave its timing loop.
bool parse_one(const char *path, const char *text, const std::vector<std::string> &options,
               benchmark::State &state)
{
  // These pointers borrow from options, which must stay unchanged until the parse returns.
  std::vector<const char *> opts;
  for (const std::string &o : options)
    opts.push_back(o.c_str());
  // No count is passed, so the null entry marks the end of the options.
  opts.push_back(nullptr);
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  Nuvak_IDL_Repository repo = text ? Nuvak_IDL_parse_string(text, path, opts.data(), &ev)
                                   : Nuvak_IDL_parse_file(path, opts.data(), &ev);
  const bool ok = repo != nullptr;
  if (!ok)
    state.SkipWithError((std::string("no parse: ") + path).c_str());
  Nuvak_IDL_free(repo);
  CORBA_exception_free(&ev);
  return ok;
}

void bench_corpus(benchmark::State &state)
{
  const std::vector<CorpusFile> files = corpus();
  if (files.empty()) {
    state.SkipWithError("the corpus list is missing");
    return;
  }
  // One iteration is the whole corpus, so the time reported is the sum over the files.
  for (auto _ : state)
    for (const CorpusFile &f : files)
      if (!parse_one(f.path.c_str(), nullptr, f.options, state))
        return;
  state.counters["files"] = double(files.size());
}

void bench_structs(benchmark::State &state)
{
  // Built before the loop, so that only parsing is timed. Base comes first because each S struct
  // has a member of that type.
  std::string text = "module Gen {\n  struct Base { octet o; };\n";
  for (int i = 0; i < 20000; i++)
    text += "  struct S" + std::to_string(i) +
            " { long a; string b; sequence<double, 8> c; Base d; };\n";
  text += "};\n";
  for (auto _ : state)
    if (!parse_one("gen.idl", text.c_str(), {}, state))
      return;
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

} // namespace

void bench_register_idl_workloads()
{
  // The summary finds runs by these names: one that differs from its entry in bench_workloads()
  // drops the row silently.
  benchmark::RegisterBenchmark("I1_idl_corpus", bench_corpus)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("I2_idl_20000_structs", bench_structs)
      ->Unit(benchmark::kMillisecond);
}
