// Blocks of one group freed on other threads in random order, while the other threads free
// theirs: the arena's count, and the type reference it holds, reach zero exactly once (TSan,
// ASan and valgrind watch). The thread sanitizer's build takes only the thread suites.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Typed blocks and strings of one group, dealt out to four threads.
TEST(ThreadsFreeingArenaBlocks, InRandomOrder)
{
  TcRef item = make_struct("Item", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
  struct Item {
    CORBA_long n;
    CORBA_char *s;
  };
  std::vector<void *> blocks;
  {
    MemoryGroup group;
    for (int i = 0; i < 20000; i++) {
      auto *v = static_cast<Item *>(Nuvak_alloc_by_tc(item));
      ASSERT_NE(v, nullptr);
      v->n = i;
      v->s = orb_string(std::to_string(i).c_str());
      blocks.push_back(v);
      blocks.push_back(orb_string("x"));
    }
  }
  std::shuffle(blocks.begin(), blocks.end(), std::mt19937(11));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; t++)
    threads.emplace_back([&blocks, t] {
      for (size_t i = t; i < blocks.size(); i += 4)
        CORBA_free(blocks[i]);
    });
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(ref_count(item), 1) << "the blocks gave back every reference they held";
}

// The values of the anys get_elements hands out (unions, some holding strings), taken out and
// freed on four threads while the sequence goes on the first.
TEST(ThreadsFreeingArenaBlocks, ElementsOfOneResult)
{
  TcRef u = make_union("U", TC_CORBA_long, {{"a", 1, TC_CORBA_long}, {"s", 2, TC_CORBA_string}});
  TcRef us = make_sequence(0, u);
  struct U {
    CORBA_long d;
    union {
      CORBA_long a;
      CORBA_char *s;
    } v;
  };
  auto *seq = static_cast<CORBA_sequence_octet *>(Nuvak_small_alloc(us));
  auto *buf = static_cast<U *>(Nuvak_small_allocbuf(us, 5000));
  for (CORBA_unsigned_long i = 0; i < 5000; i++) {
    buf[i].d = 1 + i % 2;
    if (buf[i].d == 2)
      buf[i].v.s = orb_string(std::to_string(i).c_str());
  }
  *seq = {5000, 5000, reinterpret_cast<CORBA_octet *>(buf), CORBA_TRUE};
  OrbPtr<CORBA_any> any = any_with(us, seq);
  CORBA_free(seq);
  Env ev;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, any.get(), ev));
  DynamicAny_AnySeq *els = DynamicAny_DynSequence_get_elements(d, ev);
  ASSERT_NO_EXCEPTION(ev);
  std::vector<void *> values;
  for (CORBA_unsigned_long i = 0; i < els->_length; i++)
    values.push_back(std::exchange(els->_buffer[i]._value, nullptr));
  std::shuffle(values.begin(), values.end(), std::mt19937(5));
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; t++)
    threads.emplace_back([&values, els, t] {
      if (t == 0)
        CORBA_free(els);
      for (size_t i = t; i < values.size(); i += 4)
        CORBA_free(values[i]);
    });
  for (std::thread &t : threads)
    t.join();
}

} // namespace
