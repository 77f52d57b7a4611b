// Seeded random types and values through every call that makes a result of many blocks: decode,
// get_elements, get_members, get_members_as_dyn_any, copy and to_any. Each result is freed, in
// an order of its own, while the others live; the leak checkers (ASan, valgrind) judge at exit
// that every block and every TypeCode reference went. Unions come with the random types, and
// each seed puts its type in a union and in a struct, 24 of those in an array, so that the
// results fill arenas past the few blocks a group takes from malloc, unions among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "dynany/node_helpers.h"
#include "support/random_values.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

class RandomValuesThroughMemory : public DynTest {
protected:
  // What a call handed out, to be freed later; false when the call refused the value.
  bool keep(void *result)
  {
    if (ev._major != CORBA_NO_EXCEPTION) {
      reset_env(ev);
      return false;
    }
    EXPECT_NE(result, nullptr);
    results.push_back(result);
    return true;
  }

  // Every result the calls make from v (a decoded any among them), kept in results.
  void exercise(const CORBA_any *v)
  {
    if (!keep(Nuvak_copy_value(v->_value, v->_type)))
      return;
    OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(v, &ev));
    if (!enc) {
      reset_env(ev);
      return;
    }
    auto *decoded = Nuvak_cdr_decode(enc.get(), &ev);
    if (!keep(decoded))
      return;
    ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, decoded, &ev));
    if (!d) {
      reset_env(ev);
      return;
    }
    const CORBA_unsigned_long kind = unaliased(v->_type)->rec->kind;
    if (kind == CORBA_tk_sequence)
      keep(DynamicAny_DynSequence_get_elements(d, &ev));
    if (kind == CORBA_tk_array)
      keep(DynamicAny_DynArray_get_elements(d, &ev));
    if (kind == CORBA_tk_struct || kind == CORBA_tk_except) {
      keep(DynamicAny_DynStruct_get_members(d, &ev));
      keep(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
    }
    keep(DynamicAny_DynAny_to_any(d, &ev));
    DynamicAny_DynAny_destroy(d, &ev);
    reset_env(ev);
    while (take(G_LOG_LEVEL_WARNING, "Unhandled typecode")) // kinds a DynAny takes no value of
      ;
  }

  std::vector<void *> results;
};

TEST_F(RandomValuesThroughMemory, EveryResultFreedInAnyOrderGivesEverythingBack)
{
  for (uint32_t seed = 1; seed <= 300; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomValues gen(seed);
    TcRef tc = gen.type();
    TcRef u = make_union("U", TC_CORBA_long, {{"a", 0, tc}, {"s", 1, TC_CORBA_string}});
    TcRef holder = make_struct("S", {{"u", u}, {"v", tc}, {"n", TC_CORBA_string}});
    for (const TcRef &t :
         {tc, make_sequence(0, tc), make_sequence(0, holder), make_array(24, holder)}) {
      OrbPtr<CORBA_any> v = gen.value(t);
      exercise(v.get());
    }
    std::shuffle(results.begin(), results.end(), std::mt19937(seed));
    for (void *r : results)
      CORBA_free(r);
    results.clear();
  }
}

} // namespace
