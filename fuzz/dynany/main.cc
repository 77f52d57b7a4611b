// Coverage-guided fuzzing of the DynamicAny API. The input builds a few TypeCodes (every kind,
// nesting up to depth 4), a pool of handles (DynAnys from the factory, components, copies, nil,
// a TypeCode passed as a handle, handles the calls themselves invalidate) and then a sequence of
// up to 100 calls with arguments drawn from the input. Every call gets a fresh environment and
// is checked: an exception must be one the operation may raise, a call that raised returns the
// zero of its type and changes no value, a call that did not raise leaves the environment clear
// and did what it says. Any violation aborts, so the fuzzer reports it; sanitizer reports and
// leaks are failures too. Some inputs also make ORB allocations fail inside the call under test.
// This file is the entry point: the logging setup and one session per input.
#include <glib.h>

#include <cstdlib>

#include "harness.h"

namespace {

// Fatal GLib messages must never be reached; every other message is expected and swallowed.
void log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
  if (level & G_LOG_LEVEL_ERROR) {
    fprintf(stderr, "dynany_fuzz: fatal log message (domain %s): %s\n", domain ? domain : "none",
            message ? message : "");
    abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("G_SLICE", "always-malloc", 0);
  dynany_fuzz::g_trace = getenv("DYNANY_FUZZ_TRACE") != nullptr;
  g_log_set_default_handler(log_handler, nullptr);
  g_log_set_handler(nullptr,
                    GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                    log_handler, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  {
    dynany_fuzz::Session s(data, size);
    s.run();
  }
  dynany_fuzz::g_op = "idle";
  return 0;
}
