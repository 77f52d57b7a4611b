// Deep copy of values by TypeCode. Each test copies, then scribbles over and frees the source,
// then reads the copy: under ASan any pointer the copy shares with its source is a use after free.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "nuvak/corba.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// --- C mirrors ---

struct Texts {
  CORBA_string s;
  CORBA_long n;
  CORBA_wstring w;
};
struct NamedCount {
  CORBA_string name;
  CORBA_long n;
};
NUVAK_DECLARE_SEQUENCE(NamedCountSeq, NamedCount);
NUVAK_DECLARE_SEQUENCE(StringSeq, CORBA_string);

// union switch (long) { case 1: long n; case 2: string s; default: wstring w; }
struct Choice {
  CORBA_long d;
  union {
    CORBA_long n;
    CORBA_string s;
    CORBA_wstring w;
  } u;
};
struct Handles {
  CORBA_TypeCode t;
  CORBA_Object o;
};

TcRef tc_texts()
{
  return make_struct("Texts",
                     {{"s", TC_CORBA_string}, {"n", TC_CORBA_long}, {"w", TC_CORBA_wstring}});
}
TcRef tc_named_count()
{
  return make_struct("NamedCount", {{"name", TC_CORBA_string}, {"n", TC_CORBA_long}});
}
TcRef tc_choice(bool with_default)
{
  if (with_default)
    return make_union(
        "Choice", TC_CORBA_long,
        {{"n", 1, TC_CORBA_long}, {"s", 2, TC_CORBA_string}, {"w", kDefault, TC_CORBA_wstring}});
  // The string comes first here: a copy that fell back on member 0 when none is selected would
  // follow garbage.
  return make_union(
      "Choice", TC_CORBA_long,
      {{"s", 2, TC_CORBA_string}, {"n", 1, TC_CORBA_long}, {"w", 3, TC_CORBA_wstring}});
}

// Overwrites a string in place before it is freed, so a copy that shares it reads garbage even
// where the freed memory is not poisoned.
void scribble(CORBA_char *s)
{
  if (s != nullptr)
    std::memset(s, 'X', std::strlen(s));
}
void scribble(CORBA_wchar *w)
{
  for (; w != nullptr && *w != 0; w++)
    *w = 'X';
}

// Makes every typed allocation after the next n fail until the guard goes.
class FailAllocationsAfter {
public:
  explicit FailAllocationsAfter(long n)
  {
    memory_fail_allocations_after(n);
  }
  ~FailAllocationsAfter()
  {
    memory_fail_allocations_after(-1);
  }
};

class Copy : public DynTest {};

TEST_F(Copy, StringsAndWideStringsAreOwnedByTheCopy)
{
  TcRef tc = tc_texts();
  OrbPtr<Texts> src = orb_ptr<Texts>(Nuvak_alloc_by_tc(tc));
  ASSERT_TRUE(src);
  src->s = orb_string("hello");
  src->n = 42;
  src->w = orb_wstring(u"w\u00e9de");

  OrbPtr<Texts> copy = orb_ptr<Texts>(Nuvak_copy_value(src.get(), tc));
  ASSERT_TRUE(copy);
  scribble(src->s);
  scribble(src->w);
  src.reset();

  ASSERT_NE(copy->s, nullptr);
  EXPECT_STREQ(copy->s, "hello");
  EXPECT_EQ(copy->n, 42);
  ASSERT_NE(copy->w, nullptr);
  EXPECT_EQ(wide(copy->w), u"w\u00e9de");
}

TEST_F(Copy, NullAndEmptyStringsCopyAsTheyAre)
{
  TcRef tc = tc_texts();
  Texts src = {nullptr, 1, nullptr};
  OrbPtr<Texts> copy = orb_ptr<Texts>(Nuvak_copy_value(&src, tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->s, nullptr);
  EXPECT_EQ(copy->w, nullptr);

  src.s = const_cast<CORBA_char *>("");
  CORBA_wchar nothing[1] = {0};
  src.w = nothing;
  copy = orb_ptr<Texts>(Nuvak_copy_value(&src, tc));
  ASSERT_TRUE(copy);
  ASSERT_NE(copy->s, nullptr);
  EXPECT_STREQ(copy->s, "");
  EXPECT_NE(copy->s, src.s);
  ASSERT_NE(copy->w, nullptr);
  EXPECT_EQ(copy->w[0], 0);
  EXPECT_NE(copy->w, nothing);
}

// --- Sequences ---

struct SeqRow {
  const char *name;
  CORBA_unsigned_long bound;
  CORBA_unsigned_long length;
};
PRINT_ROW_BY_NAME(SeqRow)

class CopySequence : public DynTestP<SeqRow> {};

// The copy's record is its own: _maximum is the type's bound (0 unbounded) whatever the source
// said, _release is set, and the buffer holds exactly _length elements (none at all for 0).
TEST_P(CopySequence, RecordAndElementsAreFresh)
{
  const SeqRow &row = GetParam();
  TcRef elem = tc_named_count();
  TcRef tc = make_sequence(row.bound, elem);
  OrbPtr<NamedCountSeq> src = orb_ptr<NamedCountSeq>(Nuvak_small_alloc(tc));
  ASSERT_TRUE(src);
  src->_maximum = row.length + 2; // a producer's own choice, not the bound
  src->_length = row.length;
  src->_buffer = static_cast<NamedCount *>(Nuvak_small_allocbuf(tc, row.length + 2));
  src->_release = CORBA_TRUE;
  ASSERT_NE(src->_buffer, nullptr);
  for (CORBA_unsigned_long i = 0; i < row.length; i++) {
    src->_buffer[i].name = orb_string(("item" + std::to_string(i)).c_str());
    src->_buffer[i].n = static_cast<CORBA_long>(100 + i);
  }

  OrbPtr<NamedCountSeq> copy = orb_ptr<NamedCountSeq>(Nuvak_copy_value(src.get(), tc));
  ASSERT_TRUE(copy);
  for (CORBA_unsigned_long i = 0; i < row.length; i++)
    scribble(src->_buffer[i].name);
  src.reset();

  EXPECT_EQ(copy->_maximum, row.bound);
  EXPECT_EQ(copy->_length, row.length);
  EXPECT_EQ(copy->_release, CORBA_TRUE);
  if (row.length == 0) {
    EXPECT_EQ(copy->_buffer, nullptr);
    return;
  }
  ASSERT_NE(copy->_buffer, nullptr);
  EXPECT_EQ(memory_block_count(copy->_buffer), row.length); // not the source's _maximum
  for (CORBA_unsigned_long i = 0; i < row.length; i++) {
    ASSERT_NE(copy->_buffer[i].name, nullptr);
    EXPECT_EQ(std::string(copy->_buffer[i].name), "item" + std::to_string(i));
    EXPECT_EQ(copy->_buffer[i].n, static_cast<CORBA_long>(100 + i));
  }
}

INSTANTIATE_TEST_SUITE_P(Bounds, CopySequence,
                         ::testing::Values(SeqRow{"unbounded", 0, 3}, SeqRow{"bounded", 10, 3},
                                           SeqRow{"unbounded_empty", 0, 0},
                                           SeqRow{"bounded_empty", 5, 0}),
                         RowName());

// A source that does not own its buffer is still copied into a buffer the copy owns.
TEST_F(Copy, SequenceNotOwningItsBufferGivesOwningCopy)
{
  TcRef tc = make_sequence(0, TC_CORBA_string);
  CORBA_string names[2] = {const_cast<CORBA_char *>("a"), const_cast<CORBA_char *>("bc")};
  StringSeq src = {2, 2, names, CORBA_FALSE};
  OrbPtr<StringSeq> copy = orb_ptr<StringSeq>(Nuvak_copy_value(&src, tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->_release, CORBA_TRUE);
  ASSERT_EQ(copy->_length, 2u);
  ASSERT_NE(copy->_buffer, nullptr);
  EXPECT_NE(copy->_buffer, names);
  EXPECT_STREQ(copy->_buffer[0], "a");
  EXPECT_STREQ(copy->_buffer[1], "bc");
  EXPECT_NE(copy->_buffer[1], names[1]);
}

// --- Anys ---

TEST_F(Copy, AnyHoldingSequenceCopiesTypeAndValue)
{
  TcRef seq_tc = make_sequence(0, TC_CORBA_string);
  CORBA_string names[2] = {const_cast<CORBA_char *>("first"), const_cast<CORBA_char *>("second")};
  StringSeq value = {2, 2, names, CORBA_FALSE};
  OrbPtr<CORBA_any> src = any_with(seq_tc, &value);
  ASSERT_TRUE(src);
  ASSERT_NE(src->_value, nullptr);

  // Two paths: the any operation, and the value copy of an any slot.
  OrbPtr<CORBA_any> by_any(CORBA_any__alloc());
  ASSERT_TRUE(by_any);
  CORBA_any__copy(by_any.get(), src.get());
  OrbPtr<CORBA_any> by_value = orb_ptr<CORBA_any>(Nuvak_copy_value(src.get(), TC_CORBA_any));
  ASSERT_TRUE(by_value);

  auto *held = static_cast<StringSeq *>(src->_value);
  for (CORBA_unsigned_long i = 0; i < held->_length; i++)
    scribble(held->_buffer[i]);
  src.reset();
  seq_tc.reset(); // only the copies hold the type now

  for (CORBA_any *copy : {by_any.get(), by_value.get()}) {
    ASSERT_NE(copy->_type, nullptr);
    EXPECT_EQ(copy->_type->rec->kind, static_cast<CORBA_unsigned_long>(CORBA_tk_sequence));
    EXPECT_EQ(copy->_release, CORBA_TRUE);
    ASSERT_NE(copy->_value, nullptr);
    auto *seq = static_cast<StringSeq *>(copy->_value);
    ASSERT_EQ(seq->_length, 2u);
    EXPECT_STREQ(seq->_buffer[0], "first");
    EXPECT_STREQ(seq->_buffer[1], "second");
  }
  EXPECT_NE(static_cast<StringSeq *>(by_any->_value)->_buffer,
            static_cast<StringSeq *>(by_value->_value)->_buffer);
}

// Whatever references a copy takes (on the any's type, on its blocks' types), freeing the copy
// gives them all back.
TEST_F(Copy, FreeingACopyGivesBackItsReferences)
{
  TcRef elem = tc_named_count();
  TcRef seq_tc = make_sequence(0, elem);
  NamedCount items[1] = {{const_cast<CORBA_char *>("x"), 1}};
  NamedCountSeq value = {1, 1, items, CORBA_FALSE};
  OrbPtr<CORBA_any> src = any_with(seq_tc, &value);
  ASSERT_TRUE(src);
  CORBA_long seq_refs = ref_count(seq_tc.get());
  CORBA_long elem_refs = ref_count(elem.get());

  OrbPtr<CORBA_sequence_CORBA_any> anys =
      orb_ptr<CORBA_sequence_CORBA_any>(Nuvak_small_alloc(TC_CORBA_sequence_CORBA_any));
  ASSERT_TRUE(anys);
  anys->_buffer = static_cast<CORBA_any *>(Nuvak_small_allocbuf(TC_CORBA_sequence_CORBA_any, 2));
  ASSERT_NE(anys->_buffer, nullptr);
  anys->_maximum = anys->_length = 2;
  anys->_release = CORBA_TRUE;
  CORBA_any__copy(&anys->_buffer[0], src.get());
  CORBA_any__copy(&anys->_buffer[1], src.get());
  void *copy = Nuvak_copy_value(anys.get(), TC_CORBA_sequence_CORBA_any);
  ASSERT_NE(copy, nullptr);
  CORBA_free(copy);
  anys.reset();
  EXPECT_EQ(ref_count(seq_tc.get()), seq_refs);
  EXPECT_EQ(ref_count(elem.get()), elem_refs);
}

TEST_F(Copy, NestedAnysAreCopiedToTheBottom)
{
  OrbPtr<CORBA_any> inner = any_string("deep");
  OrbPtr<CORBA_any> outer = any_with(TC_CORBA_any, inner.get());
  ASSERT_TRUE(inner && outer);
  inner.reset();

  OrbPtr<CORBA_any> copy = orb_ptr<CORBA_any>(Nuvak_copy_value(outer.get(), TC_CORBA_any));
  ASSERT_TRUE(copy);
  auto *outer_inner = static_cast<CORBA_any *>(outer->_value);
  scribble(*static_cast<CORBA_char **>(outer_inner->_value));
  outer.reset();

  ASSERT_NE(copy->_value, nullptr);
  auto *copied_inner = static_cast<CORBA_any *>(copy->_value);
  EXPECT_EQ(copied_inner->_type, TC_CORBA_string);
  EXPECT_EQ(copied_inner->_release, CORBA_TRUE);
  ASSERT_NE(copied_inner->_value, nullptr);
  EXPECT_STREQ(*static_cast<CORBA_char **>(copied_inner->_value), "deep");
}

// An any inside a value that does not own its value (caller memory) still gives a copy that does.
TEST_F(Copy, BorrowedAnyValueIsCopiedIntoOwnedMemory)
{
  CORBA_long caller_value = 5;
  CORBA_any src = {TC_CORBA_long, &caller_value, CORBA_FALSE};
  OrbPtr<CORBA_any> copy = orb_ptr<CORBA_any>(Nuvak_copy_value(&src, TC_CORBA_any));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->_release, CORBA_TRUE);
  ASSERT_NE(copy->_value, nullptr);
  EXPECT_NE(copy->_value, &caller_value);
  caller_value = 6;
  EXPECT_EQ(*static_cast<CORBA_long *>(copy->_value), 5);
}

TEST_F(Copy, AnyCopyReleasesWhatTheDestinationHeld)
{
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  OrbPtr<CORBA_any> dest = any_of(TC_CORBA_Object, obj.get());
  ASSERT_TRUE(dest);
  obj.reset(); // the any's value holds the last reference
  ASSERT_EQ(destroyed, 0);

  OrbPtr<CORBA_any> src = any_string("new");
  CORBA_any__copy(dest.get(), src.get());
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(dest->_type, TC_CORBA_string);
  ASSERT_NE(dest->_value, nullptr);
  EXPECT_STREQ(*static_cast<CORBA_char **>(dest->_value), "new");
}

// --- Unions ---

struct UnionRow {
  const char *name;
  bool with_default;
  CORBA_long disc;
  enum { kLong, kString, kWide, kNone } selected;
};
PRINT_ROW_BY_NAME(UnionRow)

class CopyUnion : public DynTestP<UnionRow> {};

// The copy follows the member the discriminator selects. The other members' storage is filled
// with bytes that are no valid pointer, so following the wrong member crashes.
TEST_P(CopyUnion, CopiesOnlyTheSelectedMember)
{
  const UnionRow &row = GetParam();
  TcRef tc = tc_choice(row.with_default);
  Choice src;
  std::memset(&src, 0x41, sizeof src);
  src.d = row.disc;
  CORBA_char *text = nullptr;
  CORBA_wchar *wtext = nullptr;
  switch (row.selected) {
  case UnionRow::kLong:
    src.u.n = 0x41414141;
    break;
  case UnionRow::kString:
    src.u.s = text = orb_string("member");
    break;
  case UnionRow::kWide:
    src.u.w = wtext = orb_wstring(u"wide");
    break;
  case UnionRow::kNone:
    break;
  }

  OrbPtr<Choice> copy = orb_ptr<Choice>(Nuvak_copy_value(&src, tc));
  ASSERT_TRUE(copy);
  scribble(text);
  scribble(wtext);
  CORBA_free(text);
  CORBA_free(wtext);

  EXPECT_EQ(copy->d, row.disc);
  switch (row.selected) {
  case UnionRow::kLong:
    EXPECT_EQ(copy->u.n, 0x41414141);
    break;
  case UnionRow::kString:
    ASSERT_NE(copy->u.s, nullptr);
    EXPECT_STREQ(copy->u.s, "member");
    break;
  case UnionRow::kWide:
    ASSERT_NE(copy->u.w, nullptr);
    EXPECT_EQ(wide(copy->u.w), u"wide");
    break;
  case UnionRow::kNone:
    break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Selection, CopyUnion,
    ::testing::Values(UnionRow{"label_long", true, 1, UnionRow::kLong},
                      UnionRow{"label_string", true, 2, UnionRow::kString},
                      UnionRow{"default_member", true, 77, UnionRow::kWide},
                      UnionRow{"default_member_negative", true, -1, UnionRow::kWide},
                      UnionRow{"label_wide_no_default", false, 3, UnionRow::kWide},
                      UnionRow{"label_long_no_default", false, 1, UnionRow::kLong},
                      UnionRow{"no_member_selected", false, 4, UnionRow::kNone}),
    RowName());

// --- References ---

TEST_F(Copy, TypeCodesAndObjectsAreDuplicated)
{
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  TcRef held = tc_named_count();
  TcRef tc = make_struct("Handles", {{"t", TC_CORBA_TypeCode}, {"o", TC_CORBA_Object}});

  OrbPtr<Handles> src = orb_ptr<Handles>(Nuvak_alloc_by_tc(tc));
  ASSERT_TRUE(src);
  src->t = TcRef::dup(held).release();
  src->o = ObjRef::dup(obj).release();
  CORBA_long tc_refs = ref_count(held.get());
  CORBA_long obj_refs = ref_count(obj.get());

  OrbPtr<Handles> copy = orb_ptr<Handles>(Nuvak_copy_value(src.get(), tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->t, held.get());
  EXPECT_EQ(copy->o, obj.get());
  EXPECT_EQ(ref_count(held.get()), tc_refs + 1);
  EXPECT_EQ(ref_count(obj.get()), obj_refs + 1);

  src.reset();
  EXPECT_EQ(ref_count(held.get()), tc_refs);
  EXPECT_EQ(ref_count(obj.get()), obj_refs);
  obj.reset();
  held.reset();
  EXPECT_EQ(destroyed, 0); // the copy still holds both
  EXPECT_EQ(copy->t->rec->kind, static_cast<CORBA_unsigned_long>(CORBA_tk_struct));
  copy.reset();
  EXPECT_EQ(destroyed, 1);
}

// --- Arrays, aliases and the cursor ---

TEST_F(Copy, AliasOfAliasOfArrayOfStructs)
{
  TcRef elem = tc_named_count();
  TcRef arr = make_array(3, elem);
  TcRef a1 = make_alias("Inner", arr);
  TcRef a2 = make_alias("Outer", a1);
  OrbPtr<NamedCount> src = orb_ptr<NamedCount>(Nuvak_alloc_by_tc(a2));
  ASSERT_TRUE(src);
  for (int i = 0; i < 3; i++) {
    src.get()[i].name = orb_string(std::string(static_cast<size_t>(i) + 1, 'a').c_str());
    src.get()[i].n = i;
  }
  OrbPtr<NamedCount> copy = orb_ptr<NamedCount>(Nuvak_copy_value(src.get(), a2));
  ASSERT_TRUE(copy);
  for (int i = 0; i < 3; i++)
    scribble(src.get()[i].name);
  src.reset();
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(copy.get()[i].name, nullptr);
    EXPECT_EQ(std::string(copy.get()[i].name), std::string(static_cast<size_t>(i) + 1, 'a'));
    EXPECT_EQ(copy.get()[i].n, i);
  }
}

// Both cursors are aligned to the type before the copy and left at the aligned start plus size.
TEST_F(Copy, CoreAlignsBothCursorsAndStepsPastTheValue)
{
  TcRef tc = make_struct("LongChar", {{"l", TC_CORBA_long}, {"c", TC_CORBA_char}});
  alignas(8) char src[32] = {};
  CORBA_long l = -9;
  std::memcpy(src + 4, &l, sizeof l);
  src[8] = 'q';
  OrbPtr<char> dst = orb_ptr<char>(Nuvak_alloc_tcval(tc, 3));
  ASSERT_TRUE(dst);

  const void *s = src + 1;
  void *d = dst.get() + 3;
  Nuvak_copy_value_core(&s, &d, tc);
  EXPECT_EQ(static_cast<const char *>(s), src + 4 + sizeof(CORBA_long) * 2);
  EXPECT_EQ(static_cast<char *>(d), dst.get() + 4 + sizeof(CORBA_long) * 2);
  CORBA_long got;
  std::memcpy(&got, dst.get() + 4, sizeof got);
  EXPECT_EQ(got, -9);
  EXPECT_EQ(dst.get()[8], 'q');
}

TEST_F(Copy, CoreWalksConsecutiveStrings)
{
  CORBA_string src[3] = {const_cast<CORBA_char *>("x"), const_cast<CORBA_char *>("yy"),
                         const_cast<CORBA_char *>("zzz")};
  OrbPtr<CORBA_string> dst = orb_ptr<CORBA_string>(Nuvak_alloc_tcval(TC_CORBA_string, 3));
  ASSERT_TRUE(dst);
  const void *s = src;
  void *d = dst.get();
  for (int i = 0; i < 3; i++)
    Nuvak_copy_value_core(&s, &d, TC_CORBA_string);
  EXPECT_EQ(s, static_cast<const void *>(src + 3));
  EXPECT_EQ(d, static_cast<void *>(dst.get() + 3));
  for (int i = 0; i < 3; i++) {
    ASSERT_NE(dst.get()[i], nullptr);
    EXPECT_STREQ(dst.get()[i], src[i]);
    EXPECT_NE(dst.get()[i], src[i]);
  }
}

// A struct whose owning members are all strings, one of them through an alias, inside a struct
// that also holds it: each level is copied and freed by what its own members are.
TEST_F(Copy, StructsOfStringsInsideStructs)
{
  struct Names {
    CORBA_string first;
    CORBA_long n;
    CORBA_string last;
  };
  struct Outer {
    Names names;
    CORBA_string note;
  };
  TcRef names = make_struct("Names", {{"first", make_alias("Name", make_string_tc(0))},
                                      {"n", TC_CORBA_long},
                                      {"last", TC_CORBA_string}});
  TcRef outer = make_struct("Outer", {{"names", names}, {"note", TC_CORBA_string}});
  Outer src = {{const_cast<CORBA_char *>("ada"), 7, const_cast<CORBA_char *>("lovelace")},
               const_cast<CORBA_char *>("first")};

  bool completed = false;
  for (long n = 0; n < 16 && !completed; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    void *copy;
    {
      FailAllocationsAfter guard(n);
      copy = Nuvak_copy_value(&src, outer);
    }
    if (copy == nullptr)
      continue; // what was copied before the failure is freed with it (LSan checks)
    completed = true;
    auto *o = static_cast<Outer *>(copy);
    EXPECT_STREQ(o->names.first, "ada");
    EXPECT_NE(o->names.first, src.names.first);
    EXPECT_EQ(o->names.n, 7);
    EXPECT_STREQ(o->names.last, "lovelace");
    EXPECT_STREQ(o->note, "first");
    CORBA_free(copy);
  }
  EXPECT_TRUE(completed);
}

// References inside a struct, one through an alias, are taken on copy and given back on free,
// also when the copy stops at a failed allocation.
TEST_F(Copy, ReferencesInsideStructs)
{
  struct Held {
    CORBA_TypeCode type;
    CORBA_string name;
    CORBA_TypeCode again;
  };
  TcRef kept = make_struct("Kept", {{"x", TC_CORBA_long}});
  TcRef held = make_struct("Held", {{"type", TC_CORBA_TypeCode},
                                    {"name", TC_CORBA_string},
                                    {"again", make_alias("Type", TC_CORBA_TypeCode)}});
  Held src = {kept, const_cast<CORBA_char *>("k"), kept};
  const CORBA_long refs = kept->parent.refs;

  bool completed = false;
  for (long n = 0; n < 8 && !completed; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    void *copy;
    {
      FailAllocationsAfter guard(n);
      copy = Nuvak_copy_value(&src, held);
    }
    if (copy == nullptr) {
      EXPECT_EQ(kept->parent.refs, refs);
      continue;
    }
    completed = true;
    auto *h = static_cast<Held *>(copy);
    EXPECT_EQ(h->type, kept.get());
    EXPECT_EQ(h->again, kept.get());
    EXPECT_STREQ(h->name, "k");
    EXPECT_EQ(kept->parent.refs, refs + 2);
    CORBA_free(copy);
    EXPECT_EQ(kept->parent.refs, refs);
  }
  EXPECT_TRUE(completed);
}

// --- Running out of memory ---

// Whichever allocation fails, the copy is null or complete, and nothing it made is leaked (LSan
// reports a leak at exit otherwise).
TEST_F(Copy, FailedAllocationAtAnyPointGivesNullAndLeaksNothing)
{
  TcRef elem = tc_named_count();
  TcRef seq = make_sequence(0, elem);
  TcRef tc = make_struct("Holder", {{"seq", seq}, {"any", TC_CORBA_any}, {"s", TC_CORBA_string}});
  struct Holder {
    NamedCountSeq seq;
    CORBA_any any;
    CORBA_string s;
  };
  OrbPtr<Holder> src = orb_ptr<Holder>(Nuvak_alloc_by_tc(tc));
  ASSERT_TRUE(src);
  src->seq._length = src->seq._maximum = 2;
  src->seq._buffer = static_cast<NamedCount *>(Nuvak_small_allocbuf(seq, 2));
  src->seq._release = CORBA_TRUE;
  ASSERT_NE(src->seq._buffer, nullptr);
  src->seq._buffer[0].name = orb_string("one");
  src->seq._buffer[1].name = orb_string("two");
  CORBA_string text = const_cast<CORBA_char *>("in any");
  CORBA_any inner = {TC_CORBA_string, &text, CORBA_FALSE};
  CORBA_any__copy(&src->any, &inner);
  src->s = orb_string("tail");

  bool completed = false;
  for (long n = 0; n < 64 && !completed; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    void *copy;
    {
      FailAllocationsAfter guard(n);
      copy = Nuvak_copy_value(src.get(), tc);
    }
    if (copy == nullptr)
      continue;
    completed = true;
    auto *h = static_cast<Holder *>(copy);
    ASSERT_EQ(h->seq._length, 2u);
    ASSERT_NE(h->seq._buffer, nullptr);
    EXPECT_STREQ(h->seq._buffer[1].name, "two");
    ASSERT_NE(h->any._value, nullptr);
    EXPECT_STREQ(*static_cast<CORBA_char **>(h->any._value), "in any");
    EXPECT_STREQ(h->s, "tail");
    CORBA_free(copy);
  }
  EXPECT_TRUE(completed);
}

} // namespace
