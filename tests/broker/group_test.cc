// Blocks made together in a group share slabs, yet each stays a block of its own: freed in any
// order, on any thread, kept past the rest, grown, and reported when used after it was freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "broker/broker.h"
#include "dynany/node_helpers.h"
#include "support/support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GROUP_TEST_ASAN 1
#endif

namespace {

// Strings made in one group, each holding its own index.
std::vector<CORBA_char *> grouped_strings(int n)
{
  std::vector<CORBA_char *> out;
  BrokerGroup group;
  for (int i = 0; i < n; i++)
    out.push_back(orb_string(std::to_string(i).c_str()));
  return out;
}

TEST(GroupedBlocks, BlocksFreedInAnyOrderKeepTheirBytes)
{
  std::vector<CORBA_char *> strings = grouped_strings(3000); // more than one slab
  std::vector<int> order(strings.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Free all but the last in random order; each survivor still reads back its own text.
  for (size_t k = 0; k + 1 < order.size(); k++) {
    CORBA_free(strings[order[k]]);
    strings[order[k]] = nullptr;
    if (k % 500 != 0)
      continue;
    for (size_t i = 0; i < strings.size(); i++) {
      if (!strings[i])
        continue;
      ASSERT_STREQ(strings[i], std::to_string(i).c_str());
    }
  }
  const int last = order.back();
  EXPECT_STREQ(strings[last], std::to_string(last).c_str());
  CORBA_free(strings[last]);
}

TEST(GroupedBlocks, BlocksFreedOnAnotherThread)
{
  std::vector<CORBA_char *> strings = grouped_strings(2000);
  std::thread a([&] {
    for (size_t i = 0; i < strings.size(); i += 2)
      CORBA_free(strings[i]);
  });
  std::thread b([&] {
    for (size_t i = 1; i < strings.size(); i += 2)
      CORBA_free(strings[i]);
  });
  a.join();
  b.join();
}

#ifdef GROUP_TEST_ASAN
TEST(GroupedBlocks, FreedBlockIsPoisonedWhileItsSlabLives)
{
  std::vector<CORBA_char *> strings = grouped_strings(100);
  CORBA_char *freed = strings[50];
  CORBA_free(freed);
  EXPECT_TRUE(__asan_address_is_poisoned(freed));
  EXPECT_FALSE(__asan_address_is_poisoned(strings[51]));
  for (size_t i = 0; i < strings.size(); i++)
    if (i != 50)
      CORBA_free(strings[i]);
}
#endif

// A seq<seq<long>> value: 20 short inner sequences, element i holding {i, i + 1, i + 2}.
struct NestedSequences : DynTest {
  TcRef inner = make_sequence(0, TC_CORBA_long);
  TcRef outer = make_sequence(0, inner);
  OrbPtr<CORBA_sequence_octet> value{static_cast<CORBA_sequence_octet *>(Nuvak_small_alloc(outer))};

  NestedSequences()
  {
    value->_buffer = static_cast<CORBA_octet *>(Nuvak_small_allocbuf(outer, 20));
    value->_length = 20;
    value->_release = CORBA_TRUE;
    auto *seqs = reinterpret_cast<CORBA_sequence_octet *>(value->_buffer);
    for (CORBA_long i = 0; i < 20; i++) {
      auto *longs = static_cast<CORBA_long *>(Nuvak_small_allocbuf(inner, 3));
      for (CORBA_long j = 0; j < 3; j++)
        longs[j] = i + j;
      seqs[i]._buffer = reinterpret_cast<CORBA_octet *>(longs);
      seqs[i]._length = 3;
      seqs[i]._release = CORBA_TRUE;
    }
  }
};

// The copy a DynAny is made over is grouped: growing an inner buffer moves it out of its slab.
TEST_F(NestedSequences, GrowingAGroupedBufferKeepsItsElements)
{
  ObjRef d = dyn_from(outer, value.get());
  ObjRef c = component_at(d, 15);
  DynamicAny_DynSequence_set_length(c, 5000, &ev);
  ASSERT_EQ(ev._major, CORBA_NO_EXCEPTION);
  auto *longs = reinterpret_cast<CORBA_long *>(
      reinterpret_cast<CORBA_sequence_octet *>(value_of(c))->_buffer);
  EXPECT_EQ(longs[0], 15);
  EXPECT_EQ(longs[2], 17);
  EXPECT_EQ(longs[4999], 0);
  ObjRef other = component_at(d, 16); // a neighbour in the same slab is untouched
  EXPECT_EQ(DynamicAny_DynSequence_get_length(other, &ev), 3u);
}

struct HandedOutElements : DynTest {};

// Elements handed out together are owned one by one: a string taken out lives on after its
// element and the sequence are freed.
TEST_F(HandedOutElements, AreFreedOneByOne)
{
  TcRef item = make_struct("Item", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
  TcRef items = make_sequence(0, item);
  ObjRef d = dyn(items);
  DynamicAny_DynSequence_set_length(d, 50, &ev);
  for (CORBA_long i = 0; i < 50; i++) {
    ObjRef e = component_at(d, i);
    DynamicAny_DynAny_seek(e, 1, &ev);
    DynamicAny_DynAny_insert_string(e, std::to_string(i).c_str(), &ev);
  }
  ASSERT_EQ(ev._major, CORBA_NO_EXCEPTION);
  DynamicAny_AnySeq *els = DynamicAny_DynSequence_get_elements(d, &ev);
  ASSERT_NE(els, nullptr);
  struct Item {
    CORBA_long n;
    CORBA_char *s;
  };
  auto *kept = static_cast<Item *>(els->_buffer[40]._value);
  CORBA_char *stolen = kept->s;
  kept->s = nullptr;
  CORBA_free(els->_buffer[10]._value); // freed early, the rest with the sequence
  els->_buffer[10]._value = nullptr;
  CORBA_free(els);
  EXPECT_STREQ(stolen, "40");
  CORBA_free(stolen);
}

} // namespace
