// Blocks made together in a group share arenas, yet each stays a block of its own: freed in any
// order, on any thread, kept past the rest, grown, and reported when used after it was freed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dynany/node_helpers.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define GROUP_TEST_ASAN 1
#endif

namespace {

// Strings made in one group, each holding its own index.
std::vector<CORBA_char *> grouped_strings(int n)
{
  std::vector<CORBA_char *> out;
  MemoryGroup group;
  for (int i = 0; i < n; i++)
    out.push_back(orb_string(std::to_string(i).c_str()));
  return out;
}

TEST(GroupedBlocks, BlocksFreedInAnyOrderKeepTheirBytes)
{
  // Enough for many arenas.
  std::vector<CORBA_char *> strings = grouped_strings(30000);
  std::vector<int> order(strings.size());
  for (size_t i = 0; i < order.size(); i++)
    order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  // Free all but the last in random order; each survivor still reads back its own text.
  for (size_t k = 0; k + 1 < order.size(); k++) {
    CORBA_free(strings[order[k]]);
    strings[order[k]] = nullptr;
    if (k % 5000 != 0)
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
  std::vector<CORBA_char *> strings = grouped_strings(20000); // many arenas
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
TEST(GroupedBlocks, FreedBlockIsPoisonedWhileItsArenaLives)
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

// The components of members as DynAnys are released with the result: each record is poisoned
// though a name kept from the same arena holds the arena alive.
TEST(GroupedBlocks, ComponentsReleasedWithTheirResultArePoisoned)
{
  Env ev;
  TcRef type =
      make_struct("Three", {{"a", TC_CORBA_long}, {"b", TC_CORBA_string}, {"c", TC_CORBA_double}});
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, type, ev));
  auto *pairs = DynamicAny_DynStruct_get_members_as_dyn_any(d, ev);
  ASSERT_NO_EXCEPTION(ev);
  CORBA_char *kept = std::exchange(pairs->_buffer[0].id, nullptr);
  std::vector<CORBA_Object> records;
  for (CORBA_unsigned_long i = 0; i < pairs->_length; i++)
    records.push_back(pairs->_buffer[i].value);
  CORBA_free(pairs);
  for (CORBA_Object r : records)
    EXPECT_TRUE(__asan_address_is_poisoned(r));
  EXPECT_STREQ(kept, "a");
  CORBA_free(kept);
}

// A thread keeps its last dead arena for its next group: kept, its blocks stay poisoned; reused,
// they are fresh blocks again.
TEST(GroupedBlocks, KeptArenaIsPoisonedUntilTheNextGroupTakesIt)
{
  std::vector<CORBA_char *> first = grouped_strings(100);
  CORBA_char *block = first[50]; // past the few blocks a group takes from malloc
  for (CORBA_char *s : first)
    CORBA_free(s);
  EXPECT_TRUE(__asan_address_is_poisoned(block));
  std::vector<CORBA_char *> again = grouped_strings(100);
  EXPECT_EQ(again[50], block);
  for (size_t i = 0; i < again.size(); i++) {
    EXPECT_STREQ(again[i], std::to_string(i).c_str());
    CORBA_free(again[i]);
  }
}
#endif

// The arena a thread keeps goes with the thread: the leak checkers judge this at exit.
TEST(GroupedBlocks, AThreadGivesItsKeptArenaBackWhenItEnds)
{
  std::thread t([] {
    for (int round = 0; round < 2; round++)
      for (CORBA_char *s : grouped_strings(100))
        CORBA_free(s);
  });
  t.join();
}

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

// The copy a DynAny is made over is grouped: growing an inner buffer moves it out of its arena.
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
  ObjRef other = component_at(d, 16); // a neighbour in the same arena is untouched
  EXPECT_EQ(DynamicAny_DynSequence_get_length(other, &ev), 3u);
}

// An arena holds one reference to the TypeCode of its typed blocks for all of them: the type
// lives as long as the last of them, and a block that leaves its arena by growing takes its own.
TEST(GroupedBlocks, TypedBlocksKeepTheirTypeAlive)
{
  TcRef item = make_struct("Item", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
  TcRef items = make_sequence(0, item);
  const CORBA_long before = ref_count(item);
  std::vector<void *> values;
  void *grown = nullptr;
  {
    MemoryGroup group;
    for (int i = 0; i < 40; i++)
      values.push_back(Nuvak_alloc_by_tc(item));
    grown = Nuvak_small_allocbuf(items, 2);
  }
  ASSERT_NE(grown, nullptr);
  if (!on_valgrind()) { // where every block is malloc's own, with a reference of its own
    EXPECT_LT(ref_count(item), before + 41) << "the arena's blocks share its references";
  }
  grown = memory_grow_values(grown, 3000); // out of its arena
  ASSERT_NE(grown, nullptr);
  items.reset();
  CORBA_TypeCode raw = item.get();
  item.reset(); // the blocks hold the last references now
  for (void *v : values)
    CORBA_free(v);
  struct Item {
    CORBA_long n;
    CORBA_char *s;
  };
  auto *elems = static_cast<Item *>(grown);
  elems[2999].s = orb_string("last");
  EXPECT_STREQ(elems[2999].s, "last");
  EXPECT_EQ(ref_count(raw), 1) << "only the grown block holds the type";
  CORBA_free(grown); // frees the string through the type; ASan and valgrind check the rest
}

// Blocks carved in 16-byte steps still give every value its alignment: long doubles between
// strings and structs of an arena start where their type needs.
TEST(GroupedBlocks, EveryBlockKeepsItsTypesAlignment)
{
  TcRef item = make_struct("Item", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
  const size_t wide = Nuvak_TypeCode_alignment(TC_CORBA_long_double);
  std::vector<void *> blocks;
  {
    MemoryGroup group;
    for (int i = 0; i < 300; i++) {
      blocks.push_back(orb_string(std::string(static_cast<size_t>(i % 13), 'x').c_str()));
      blocks.push_back(Nuvak_alloc_by_tc(i % 2 ? TC_CORBA_long_double : item.get()));
    }
  }
  for (size_t i = 0; i < blocks.size(); i++) {
    ASSERT_NE(blocks[i], nullptr);
    const size_t align = i % 2 == 0 ? alignof(void *) : (i / 2) % 2 ? wide : alignof(void *);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(blocks[i]) % align, 0u) << "block " << i;
  }
  for (void *b : blocks)
    CORBA_free(b);
}

// A union TypeCode made inside a group keeps its labels out of the group's arenas, whatever the
// arena being carved holds already: strings, or values of the discriminator's type, the type of
// the labels. A value of the union carved beside them would have the arena hold the TypeCode that
// holds the arena, and neither would ever go.
struct GroupFiller {
  const char *name;
  void *(*make)();
};

class ATypeCodeMadeInAGroup : public ::testing::TestWithParam<GroupFiller> {};

TEST_P(ATypeCodeMadeInAGroup, GoesWithItsLastValue)
{
  TcRef item = make_struct("Item", {{"n", TC_CORBA_long}});
  const CORBA_long held = ref_count(item);
  TcRef u;
  {
    MemoryGroup group;
    std::vector<void *> filler;
    for (int i = 0; i < 10; i++) // past the blocks a group takes from malloc
      filler.push_back(GetParam().make());
    u = make_union("U", TC_CORBA_long, {{"a", 0, item}, {"b", 1, TC_CORBA_long}});
    void *value = Nuvak_alloc_by_tc(u);
    ASSERT_NE(value, nullptr);
    CORBA_free(value);
    for (void *f : filler)
      CORBA_free(f);
  }
  EXPECT_EQ(ref_count(u), 1) << "nothing but the test holds the union";
  u.reset();
  EXPECT_EQ(ref_count(item), held);
}

INSTANTIATE_TEST_SUITE_P(
    Fillers, ATypeCodeMadeInAGroup,
    ::testing::Values(GroupFiller{"strings", [] { return static_cast<void *>(orb_string("x")); }},
                      GroupFiller{"discriminator_values",
                                  [] { return Nuvak_alloc_by_tc(TC_CORBA_long); }}),
    [](const ::testing::TestParamInfo<GroupFiller> &info) { return info.param.name; });

// A union decoded after eight longs, in one sequence<any>: its TypeCode is made inside the
// decoder's group once the arena being carved holds longs, the type of its labels. Every decode
// gives the TypeCode back with the value.
TEST(GroupedBlocks, ADecodedUnionGoesWithItsValue)
{
  std::ifstream in(std::string(NUVAK_TEST_DATA_DIR) + "/union_after_longs.cdr", std::ios::binary);
  std::vector<CORBA_octet> bytes((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  CORBA_sequence_octet data{};
  data._length = data._maximum = static_cast<CORBA_unsigned_long>(bytes.size());
  data._buffer = bytes.data();
  for (int round = 0; round < 200; round++) {
    Env ev;
    CORBA_any *any = Nuvak_cdr_decode(&data, ev);
    ASSERT_NO_EXCEPTION(ev);
    auto *elems = static_cast<CORBA_sequence_octet *>(any->_value);
    ASSERT_EQ(elems->_length, 9u);
    TcRef u = TcRef::dup(reinterpret_cast<CORBA_any *>(elems->_buffer)[8]._type);
    ASSERT_EQ(u->rec->kind, CORBA_tk_union);
    CORBA_free(any);
    ASSERT_EQ(ref_count(u), 1) << "round " << round << ": the union outlives its value";
  }
}

#if !defined(GROUP_TEST_ASAN)
// Resident memory in bytes, from the kernel's count of the process's pages.
size_t resident_bytes()
{
  FILE *f = fopen("/proc/self/statm", "r");
  unsigned long pages = 0, resident = 0;
  if (f) {
    if (fscanf(f, "%lu %lu", &pages, &resident) != 2)
      resident = 0;
    fclose(f);
  }
  return resident * 4096;
}

// Many blocks made together, all freed but one: the memory goes back, the kept one stays whole
// and keeps at most its arena (a 2 MiB mapping).
TEST(GroupedBlocks, KeepingOneBlockKeepsLittle)
{
  if (on_valgrind() || have_tsan())
    GTEST_SKIP() << "the checker's allocator keeps what is freed";
  const int n = 800000; // more than 12 MiB of arenas
  std::vector<CORBA_char *> strings(n);
  const size_t start = resident_bytes();
  {
    MemoryGroup group;
    for (int i = 0; i < n; i++)
      strings[i] = orb_string(std::to_string(i).c_str());
  }
  const size_t full = resident_bytes();
  for (int i = 0; i < n; i++)
    if (i != 623456)
      CORBA_free(strings[i]);
  const size_t after = resident_bytes();
  EXPECT_STREQ(strings[623456], "623456");
  CORBA_free(strings[623456]);
  ASSERT_GT(full, start + (size_t{8} << 20));
  EXPECT_LT(after, start + (size_t{3} << 20)) << "start " << start << ", full " << full;
}
#endif

// A release made while a free is under way that lets a TypeCode go may release others on the way (a
// union's labels hold its discriminator's type), and none is lost.
TEST(BatchedReleases, ATypeLetGoDuringAFreeReleasesWhatItHolds)
{
  TcRef color = make_enum("Color", {"red", "green", "blue"});
  const CORBA_long held = ref_count(color);
  {
    TcRef u = make_union("U", color, {{"a", 0, TC_CORBA_long}, {"b", 1, TC_CORBA_string}});
    TcRef anys = make_sequence(0, TC_CORBA_any);
    auto *seq = static_cast<CORBA_sequence_octet *>(Nuvak_small_alloc(anys));
    auto *buf = static_cast<CORBA_any *>(Nuvak_small_allocbuf(anys, 3));
    seq->_buffer = reinterpret_cast<CORBA_octet *>(buf);
    seq->_length = 3;
    seq->_release = CORBA_TRUE;
    buf[0]._type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(TC_CORBA_long));
    buf[1]._type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(u));
    buf[2]._type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(TC_CORBA_string));
    u.reset(); // the any holds the union's last reference
    CORBA_free(seq);
  }
  EXPECT_EQ(ref_count(color), held);
}

struct HandedOutElements : DynTest {};

// The last references to an element type may be the elements' own: freeing the elements lets
// the type go, once, after the last of them.
TEST_F(HandedOutElements, HoldTheLastReferencesToTheirType)
{
  TcRef item = make_struct("Item", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
  TcRef items = make_sequence(0, item);
  DynamicAny_AnySeq *els = nullptr;
  {
    ObjRef d = dyn(items);
    DynamicAny_DynSequence_set_length(d, 300, &ev);
    els = DynamicAny_DynSequence_get_elements(d, &ev);
    DynamicAny_DynAny_destroy(d, &ev);
  }
  ASSERT_NE(els, nullptr);
  items.reset();
  CORBA_TypeCode raw = item.get();
  item.reset();
  EXPECT_GE(ref_count(raw), 300);
  CORBA_free(els); // ASan and valgrind report a type freed early or twice
}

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
