// Large values made and freed after the thread-local destructors ran: from an atexit handler
// and from a static object's destructor, as a program's own clean-up does. glibc runs a
// thread's thread-local destructors before both, so nothing the library keeps per thread may be
// used by an allocation then. The work is done when the process exits, where a crash or a
// memory error fails the run (ctest, valgrind and the sanitizers all look there).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"
#include "support/support.h"

namespace {

void make_and_free_large_values()
{
  for (size_t bytes : {size_t{300} << 10, size_t{4} << 20}) {
    auto *block = static_cast<unsigned char *>(Nuvak_alloc_tcval(TC_CORBA_octet, bytes));
    if (!block)
      abort();
    memset(block, 0xA5, bytes);
    Nuvak_free(block);
  }
  // Small blocks made together share slabs, whose state is the thread's too: enough of them for
  // slabs from malloc and from regions, typed ones among them, freed in batches.
  static CORBA_char *strings[40000];
  void *typed[64];
  {
    MemoryGroup group;
    for (CORBA_char *&s : strings)
      if (!(s = CORBA_string_dup("grouped")))
        abort();
    for (void *&v : typed)
      if (!(v = Nuvak_alloc_by_tc(TC_CORBA_any)))
        abort();
  }
  for (CORBA_char *s : strings)
    CORBA_free(s);
  for (void *v : typed)
    CORBA_free(v);
}

struct LargeValuesAtDestruction {
  ~LargeValuesAtDestruction()
  {
    make_and_free_large_values();
  }
};

void arm_exit_work()
{
  make_and_free_large_values(); // whatever a thread might keep of them is now kept
  static LargeValuesAtDestruction from_a_static_destructor;
  if (std::atexit(make_and_free_large_values) != 0)
    abort();
}

// The handlers run when this test's process ends; under valgrind, when the whole run ends.
TEST(AtExit, LargeValuesAfterThreadLocalsAreGone)
{
  arm_exit_work();
}

// The same in a child process, whose exit status says whether its clean-up went well.
TEST(AtExitDeathTest, ExitWithLargeValuesIsClean)
{
  EXPECT_EXIT(
      {
        arm_exit_work();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

} // namespace
