// Value allocation and free. Sizes that cannot be had give null rather than a short block; what
// a block's values hold goes with the block when it is freed (LSan reports any leak at exit, and
// reference counts show what was released).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "nuvak/corba.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// These records are laid over blocks the library allocates, so the fields the tests reach
// (_maximum, _length, _buffer, _release) must match what the library writes for a sequence type.
NUVAK_DECLARE_SEQUENCE(StringSeq, CORBA_string);
NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

// --- Sizes that cannot be had ---

struct HugeCountRow {
  const char *name;
  // The call is held as a function so that the allocation runs inside the test body, not while the
  // parameter table is being built.
  std::function<void *()> alloc;
};
PRINT_ROW_BY_NAME(HugeCountRow)

class AllocHugeCount : public DynTestP<HugeCountRow> {};

TEST_P(AllocHugeCount, GivesNull)
{
  void *mem = GetParam().alloc();
  // An expectation, not an assertion: if a block does come back, the test goes on and frees it.
  EXPECT_EQ(mem, nullptr);
  CORBA_free(mem);
}

// The rows differ in how the byte count fails. On a 64-bit platform SIZE_MAX / 2 + 1 is 2^63, and
// 2^63 times the even size of an any record is exactly zero modulo 2^64, so an unchecked product
// would ask for nothing and succeed. SIZE_MAX octets is a product that fits, but leaves no room
// for a single byte more.
INSTANTIATE_TEST_SUITE_P(
    Counts, AllocHugeCount,
    ::testing::Values(
        HugeCountRow{"doubles_quarter_size_max",
                     [] { return Nuvak_alloc_tcval(TC_CORBA_double, SIZE_MAX / 4); }},
        HugeCountRow{"longs_size_max", [] { return Nuvak_alloc_tcval(TC_CORBA_long, SIZE_MAX); }},
        HugeCountRow{"octets_size_max", [] { return Nuvak_alloc_tcval(TC_CORBA_octet, SIZE_MAX); }},
        HugeCountRow{"anys_half_size_max",
                     [] { return Nuvak_alloc_tcval(TC_CORBA_any, SIZE_MAX / 2 + 1); }},
        HugeCountRow{"sequence_buffer_ulong_max",
                     [] {
                       // Bound 0 means unbounded, so the bound does not limit the count. On a
                       // 64-bit platform 4 x (2^32 - 1) bytes, just under 16 GiB, does not
                       // overflow, and null is still expected.
                       TcRef seq = make_sequence(0, TC_CORBA_long);
                       return Nuvak_small_allocbuf(seq, UINT32_MAX);
                     }},
        HugeCountRow{"any_sequence_buffer_ulong_max",
                     [] { return Nuvak_small_allocbuf(TC_CORBA_sequence_CORBA_any, UINT32_MAX); }},
        // len + 1 characters: the terminator must not wrap the count to zero.
        HugeCountRow{"string_ulong_max",
                     [] { return static_cast<void *>(CORBA_string_alloc(UINT32_MAX)); }},
        HugeCountRow{"wstring_ulong_max",
                     [] { return static_cast<void *>(CORBA_wstring_alloc(UINT32_MAX)); }}),
    RowName());

struct HugeTypeRow {
  const char *name;
  // Makes the type when the test runs, so a failure to make it is reported by the test's own
  // assertion.
  std::function<TcRef()> make;
};
PRINT_ROW_BY_NAME(HugeTypeRow)

class AllocHugeType : public DynTestP<HugeTypeRow> {};

// A TypeCode may describe values too large to hold; making it is fine, allocating one is not.
// On a 32-bit platform the size itself does not fit, and must be reported as SIZE_MAX rather
// than wrapped to something small.
TEST_P(AllocHugeType, CannotBeAllocated)
{
  // One type goes through the three ways to allocate: a single value, a counted run, and a
  // sequence buffer. Each must refuse by itself, even for a count of one, where no multiplication
  // by the count can reveal the problem.
  TcRef tc = GetParam().make();
  ASSERT_TRUE(tc);
  if (kIlp32) {
    EXPECT_EQ(Nuvak_gather_alloc_info(tc), SIZE_MAX);
  }
  void *one = Nuvak_alloc_by_tc(tc);
  EXPECT_EQ(one, nullptr);
  CORBA_free(one);
  void *two = Nuvak_alloc_tcval(tc, 2);
  EXPECT_EQ(two, nullptr);
  CORBA_free(two);
  TcRef seq = make_sequence(0, tc);
  void *buf = Nuvak_small_allocbuf(seq, 1);
  EXPECT_EQ(buf, nullptr);
  CORBA_free(buf);
}

// Every size here is at least 2^32 bytes, reached by a different sum: an array's length times its
// element size, nested lengths, struct padding, the sum of members, or the largest union member.
// For 65536 x 65536 longs, the element count alone is 2^32, which is already zero in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Types, AllocHugeType,
    ::testing::Values(
        HugeTypeRow{"longs_2_31", [] { return make_array(1u << 31, TC_CORBA_long); }},
        // 2^32 bytes: exactly zero in 32-bit arithmetic.
        HugeTypeRow{"longs_2_30", [] { return make_array(1u << 30, TC_CORBA_long); }},
        HugeTypeRow{"longs_65536_x_65536",
                    [] { return make_array(65536, make_array(65536, TC_CORBA_long)); }},
        HugeTypeRow{"struct_char_then_2_30_longs",
                    [] {
                      // The char takes one byte and three of padding, then the array takes 2^32,
                      // so 32-bit arithmetic would wrap the total to just 4.
                      TcRef arr = make_array(1u << 30, TC_CORBA_long);
                      return make_struct("Big", {{"c", TC_CORBA_char}, {"arr", arr}});
                    }},
        HugeTypeRow{"struct_of_two_2_29_long_arrays",
                    [] {
                      // Each array is 2^31 bytes and fits in 32 bits by itself; only adding
                      // members overflows. After two the 32-bit sum is zero, and the third brings
                      // it back to 2^31, so a check of the final total alone would miss it.
                      TcRef arr = make_array(1u << 29, TC_CORBA_long);
                      return make_struct("Pair", {{"a", arr}, {"b", arr}, {"c", arr}});
                    }},
        HugeTypeRow{
            "union_with_huge_member",
            [] {
              // A union needs room for its largest member, so the type cannot be allocated even
              // though a value selecting n would need only a few bytes.
              TcRef arr = make_array(1u << 31, TC_CORBA_long);
              return make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"arr", 2, arr}});
            }}),
    RowName());

// --- Zero counts and zero sizes ---

class Alloc : public DynTest {};

// A request for no bytes must still give a pointer that can be freed, so that null keeps one
// meaning: the allocation failed.
TEST_F(Alloc, ZeroCountAndZeroSizeGiveBlocks)
{
  TcRef point = make_struct("P", {{"x", TC_CORBA_long}, {"s", TC_CORBA_string}});
  TcRef empty = make_array(0, TC_CORBA_string);
  void *blocks[] = {Nuvak_alloc_tcval(TC_CORBA_long, 0), Nuvak_alloc_tcval(point, 0),
                    Nuvak_alloc_tcval(TC_CORBA_any, 0), Nuvak_alloc_by_tc(TC_null),
                    Nuvak_alloc_by_tc(empty)};
  for (void *mem : blocks) {
    EXPECT_NE(mem, nullptr);
    CORBA_free(mem);
  }
}

TEST_F(Alloc, BlocksAreZeroFilled)
{
  TcRef tc =
      make_struct("Z", {{"d", TC_CORBA_double}, {"s", TC_CORBA_string}, {"n", TC_CORBA_long}});
  size_t size = Nuvak_gather_alloc_info(tc);
  OrbPtr<unsigned char> mem = orb_ptr<unsigned char>(Nuvak_alloc_tcval(tc, 5));
  ASSERT_TRUE(mem);
  // Five times the size of one value covers the whole run, padding included, since values stand
  // one after another with no gap.
  for (size_t i = 0; i < 5 * size; i++)
    ASSERT_EQ(mem.get()[i], 0) << "byte " << i;
  // A bound of 4 reserves nothing: the record starts empty with a null buffer. The TypeCode here
  // is a temporary released at the end of this statement, so the later free of the record cannot
  // lean on the caller's reference.
  OrbPtr<LongSeq> rec = orb_ptr<LongSeq>(Nuvak_small_alloc(make_sequence(4, TC_CORBA_long)));
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->_length, 0u);
  EXPECT_EQ(rec->_buffer, nullptr);
}

// --- Any records own what is put in them ---

TEST_F(Alloc, AnyRecordsInNewBlocksOwnTheirValues)
{
  OrbPtr<CORBA_any> buf = orb_ptr<CORBA_any>(Nuvak_small_allocbuf(TC_CORBA_sequence_CORBA_any, 3));
  ASSERT_TRUE(buf);
  for (int i = 0; i < 3; i++) {
    // The exception to zero filling: _release starts true while type and value are null, so a
    // caller who fills in a record need not set ownership.
    EXPECT_EQ(buf.get()[i]._release, CORBA_TRUE) << "element " << i;
    EXPECT_EQ(buf.get()[i]._type, nullptr);
    EXPECT_EQ(buf.get()[i]._value, nullptr);
  }

  OrbPtr<CORBA_any> anys = orb_ptr<CORBA_any>(Nuvak_alloc_tcval(TC_CORBA_any, 2));
  ASSERT_TRUE(anys);
  EXPECT_EQ(anys.get()[0]._release, CORBA_TRUE);
  EXPECT_EQ(anys.get()[1]._release, CORBA_TRUE);

  // Mirrors the struct TypeCode made below. The any records sit in an array inside a struct inside
  // a run of two, so all four are set up only if the allocator walks every level.
  struct Holder {
    CORBA_long n;
    CORBA_any inner[2];
  };
  TcRef pair = make_array(2, TC_CORBA_any);
  TcRef tc = make_struct("Holder", {{"n", TC_CORBA_long}, {"inner", pair}});
  OrbPtr<Holder> holders = orb_ptr<Holder>(Nuvak_alloc_tcval(tc, 2));
  ASSERT_TRUE(holders);
  for (int i = 0; i < 2; i++)
    for (int j = 0; j < 2; j++)
      EXPECT_EQ(holders.get()[i].inner[j]._release, CORBA_TRUE) << i << "," << j;

  // What is put in them goes with the block (a leak here is reported at exit).
  buf.get()[1]._type = TC_CORBA_string;
  // A block for a string type holds the pointer to the characters, not the characters, hence the
  // char** written through below. Freeing the any must release both the string and this block.
  buf.get()[1]._value = Nuvak_alloc_by_tc(TC_CORBA_string);
  ASSERT_NE(buf.get()[1]._value, nullptr);
  *static_cast<CORBA_char **>(buf.get()[1]._value) = orb_string("owned");
  holders.get()[1].inner[0]._type = TC_CORBA_long;
  holders.get()[1].inner[0]._value = Nuvak_alloc_by_tc(TC_CORBA_long);
}

// An any record that does not own its value leaves it alone (freeing caller memory would be a
// bad free under ASan).
TEST_F(Alloc, AnyNotOwningItsValueLeavesItAlone)
{
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  CORBA_long caller_value = 3;
  OrbPtr<CORBA_any> any(CORBA_any__alloc());
  ASSERT_TRUE(any);
  EXPECT_EQ(any->_type, nullptr);
  EXPECT_EQ(any->_value, nullptr);
  EXPECT_EQ(any->_release, CORBA_TRUE);
  any->_type = TC_CORBA_long;
  // The value is a local variable, so it must outlive the any, and only _release being false keeps
  // it from being freed.
  any->_value = &caller_value;
  any->_release = CORBA_FALSE;
  any.reset();
  EXPECT_EQ(caller_value, 3);

  CORBA_Object held = obj.get();
  OrbPtr<CORBA_any> ref_any(CORBA_any__alloc());
  ref_any->_type = TC_CORBA_Object;
  ref_any->_value = &held;
  ref_any->_release = CORBA_FALSE;
  // Counted after the any is filled in, so the comparison below sees only what the free does. The
  // any borrows the reference that obj holds; releasing it would lower the count.
  CORBA_long refs = ref_count(obj.get());
  ref_any.reset();
  EXPECT_EQ(ref_count(obj.get()), refs);
  EXPECT_EQ(destroyed, 0);
}

// A sequence record that does not own its buffer leaves it alone.
TEST_F(Alloc, SequenceNotOwningItsBufferLeavesItAlone)
{
  TcRef tc = make_sequence(0, TC_CORBA_string);
  CORBA_string names[2] = {const_cast<CORBA_char *>("a"), const_cast<CORBA_char *>("b")};
  OrbPtr<StringSeq> rec = orb_ptr<StringSeq>(Nuvak_small_alloc(tc));
  ASSERT_TRUE(rec);
  // The record claims two elements in use, so nothing but the false _release keeps the free from
  // the local array and the string literals in it.
  rec->_maximum = rec->_length = 2;
  rec->_buffer = names;
  rec->_release = CORBA_FALSE;
  rec.reset();
  EXPECT_STREQ(names[1], "b");
}

// --- Free ---

struct Everything {
  // Fields follow the members of the struct TypeCode in the test below, in order and type, because
  // the allocated block is read through this layout. Change the two together.
  CORBA_string s;
  CORBA_wstring w;
  StringSeq names;
  CORBA_any any;
  CORBA_TypeCode tc;
  CORBA_Object obj;
  CORBA_string arr[2];
  struct {
    CORBA_long d;
    union {
      CORBA_long n;
      CORBA_string text;
    } u;
  } choice;
};

// One free of the outer block releases strings, buffers, any values, TypeCodes and objects
// nested in it, to any depth.
TEST_F(Alloc, FreeReleasesEverythingNestedInTheBlock)
{
  int destroyed = 0;
  // A TypeCode made just for this test, so its reference count shows whether the block took and
  // gave back exactly one reference.
  TcRef watched = make_enum("Watched", {"a"});
  CORBA_long watched_refs = ref_count(watched.get());
  TcRef names_tc = make_sequence(0, TC_CORBA_string);
  TcRef arr_tc = make_array(2, TC_CORBA_string);
  TcRef choice_tc =
      make_union("C", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"text", 2, TC_CORBA_string}});
  TcRef tc = make_struct("Everything", {{"s", TC_CORBA_string},
                                        {"w", TC_CORBA_wstring},
                                        {"names", names_tc},
                                        {"any", TC_CORBA_any},
                                        {"tc", TC_CORBA_TypeCode},
                                        {"obj", TC_CORBA_Object},
                                        {"arr", arr_tc},
                                        {"choice", choice_tc}});
  // Guards the cast below: if the computed size and the C++ layout differ, writing through
  // Everything would hit the wrong fields or run past the block.
  ASSERT_EQ(Nuvak_gather_alloc_info(tc), sizeof(Everything));

  // Kept as a plain pointer, because the test frees the block itself and checks the counts
  // afterwards.
  auto *val = static_cast<Everything *>(Nuvak_alloc_by_tc(tc));
  ASSERT_NE(val, nullptr);
  val->s = orb_string("s");
  val->w = orb_wstring(u"w");
  val->names._buffer = static_cast<CORBA_string *>(Nuvak_small_allocbuf(names_tc, 2));
  ASSERT_NE(val->names._buffer, nullptr);
  val->names._maximum = val->names._length = 2;
  val->names._release = CORBA_TRUE;
  val->names._buffer[0] = orb_string("n0");
  val->names._buffer[1] = orb_string("n1");
  // Borrows the buffer of val->names and shows only its first string. The copy into val->any must
  // duplicate "n0" rather than share it, or the one free would release the same string twice.
  StringSeq inner = {1, 1, val->names._buffer, CORBA_FALSE};
  CORBA_any src = {names_tc, &inner, CORBA_FALSE};
  CORBA_any__copy(&val->any, &src); // any holding a sequence of strings
  // Gives up a duplicated reference to the block, which is why the count checked below is one
  // higher than the baseline.
  val->tc = TcRef::dup(watched).release();
  val->obj = new_test_object(&destroyed).release();
  val->arr[0] = orb_string("a0");
  val->arr[1] = orb_string("a1");
  // Label 2 selects text. Left at the zero fill, the discriminator would match no member and
  // "chosen" would leak.
  val->choice.d = 2;
  val->choice.u.text = orb_string("chosen");

  EXPECT_EQ(ref_count(watched.get()), watched_refs + 1);
  CORBA_free(val);
  EXPECT_EQ(ref_count(watched.get()), watched_refs);
  EXPECT_EQ(destroyed, 1);
}

TEST_F(Alloc, FreeOfManyValuesReleasesEachOne)
{
  int destroyed = 0;
  // CORBA_free is given only the pointer, so the type and the count of 3 must be found from the
  // block itself.
  auto *objs = static_cast<CORBA_Object *>(Nuvak_alloc_tcval(TC_CORBA_Object, 3));
  ASSERT_NE(objs, nullptr);
  for (int i = 0; i < 3; i++)
    objs[i] = new_test_object(&destroyed).release();
  CORBA_free(objs);
  EXPECT_EQ(destroyed, 3);
}

// Free follows the member the discriminator selects; the other members' bytes are no pointer.
TEST_F(Alloc, UnionFreeReleasesOnlyTheSelectedMember)
{
  struct Choice {
    CORBA_long d;
    union {
      CORBA_long n;
      CORBA_string s;
      CORBA_Object o;
    } u;
  };
  // Labels 2, 1, 3 belong to members 0, 1, 2, so using a label as an index goes wrong: 3 selects
  // the object at index 2. With the string listed first, falling back to member 0 for label 4
  // would free the fill bytes as a pointer.
  TcRef tc =
      make_union("Choice", TC_CORBA_long,
                 {{"s", 2, TC_CORBA_string}, {"n", 1, TC_CORBA_long}, {"o", 3, TC_CORBA_Object}});
  for (CORBA_long d : {1, 4}) { // the long, and no member at all (not member 0)
    SCOPED_TRACE("discriminator " + std::to_string(d));
    auto *val = static_cast<Choice *>(Nuvak_alloc_by_tc(tc));
    ASSERT_NE(val, nullptr);
    // Fills the whole union with a nonzero pattern, so treating it as a string or object follows a
    // wild address instead of passing over a null.
    std::memset(&val->u, 0x41, sizeof val->u);
    val->d = d;
    CORBA_free(val);
  }
  int destroyed = 0;
  auto *val = static_cast<Choice *>(Nuvak_alloc_by_tc(tc));
  ASSERT_NE(val, nullptr);
  val->d = 3;
  val->u.o = new_test_object(&destroyed).release();
  CORBA_free(val);
  EXPECT_EQ(destroyed, 1);
}

// The tests of refused allocations depend on this, as they pass their null results to CORBA_free.
TEST_F(Alloc, FreeOfNullIsIgnored)
{
  Nuvak_free(nullptr);
  Nuvak_free_T(nullptr);
  CORBA_free(nullptr);
}

TEST_F(Alloc, FreeTReleasesLikeFree)
{
  int destroyed = 0;
  auto *objs = static_cast<CORBA_Object *>(Nuvak_alloc_tcval(TC_CORBA_Object, 1));
  ASSERT_NE(objs, nullptr);
  objs[0] = new_test_object(&destroyed).release();
  Nuvak_free_T(objs);
  EXPECT_EQ(destroyed, 1);
}

// --- Strings ---

TEST_F(Alloc, StringAllocationsHoldTheTerminator)
{
  OrbPtr<CORBA_char> s(CORBA_string_alloc(5));
  ASSERT_TRUE(s);
  // Length 5 means six characters, indexes 0 to 5. Writing five below leaves index 5 as the zero
  // that ends the string.
  for (int i = 0; i <= 5; i++)
    EXPECT_EQ(s.get()[i], 0) << i;
  std::memset(s.get(), 'a', 5);
  EXPECT_STREQ(s.get(), "aaaaa");

  OrbPtr<CORBA_wchar> w(CORBA_wstring_alloc(3));
  ASSERT_TRUE(w);
  for (int i = 0; i <= 3; i++)
    EXPECT_EQ(w.get()[i], 0) << i;
  w.get()[0] = w.get()[1] = w.get()[2] = 0x4e2d;
  EXPECT_EQ(wide(w.get()), u"\u4e2d\u4e2d\u4e2d");

  // Even length zero needs a block, since the terminator takes one character.
  OrbPtr<CORBA_char> empty(CORBA_string_alloc(0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty.get()[0], 0);
}

TEST_F(Alloc, StringDuplicates)
{
  // Null duplicates to null, not to an empty string, so the two stay distinct.
  EXPECT_EQ(CORBA_string_dup(nullptr), nullptr);
  EXPECT_EQ(CORBA_wstring_dup(nullptr), nullptr);
  char text[] = "copy me";
  OrbPtr<CORBA_char> s(CORBA_string_dup(text));
  ASSERT_TRUE(s);
  // Changing the source after the copy shows that the duplicate has its own characters.
  text[0] = 'X';
  EXPECT_STREQ(s.get(), "copy me");
  CORBA_wchar wtext[] = {'h', 0x00e9, 0};
  OrbPtr<CORBA_wchar> w(CORBA_wstring_dup(wtext));
  ASSERT_TRUE(w);
  EXPECT_NE(w.get(), wtext);
  wtext[0] = 'X';
  EXPECT_EQ(wide(w.get()), u"h\u00e9");
}

} // namespace
