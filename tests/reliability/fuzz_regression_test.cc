// Call sequences the DynAny fuzzer (fuzz/dynany/) found to break the library, each cut
// down to the few calls that show the fault. Run under the sanitizer builds they fail loudly;
// elsewhere each checks what the faulty path gets wrong.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dynany/node_helpers.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

class FuzzRegression : public DynTest {};

// An array of no elements: a new DynAny stands at position 0, where there is no element. The
// location must not be the value's own (empty) storage: inserting there wrote past the value's
// block, and a component there viewed storage outside it.
TEST_F(FuzzRegression, ArrayOfNoElementsHasNoValueAtPositionZero)
{
  TcRef empty = make_array(0, TC_CORBA_char);
  ObjRef d = dyn(empty);

  DynamicAny_DynAny_insert_char(d, 'x', &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynAny_get_char(d, &ev), 0);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  ObjRef c(DynamicAny_DynAny_current_component(d, &ev));
  EXPECT_FALSE(c);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

// A member of a size-0 type given as an any without value memory is accepted (there is nothing
// to copy), and copying it must not hand memcpy a null source (UBSan: nonnull argument).
TEST_F(FuzzRegression, ZeroSizeMemberFromAnyWithoutValue)
{
  TcRef s = make_struct("S", {{"l", TC_CORBA_long}, {"n", TC_null}});
  ObjRef d = dyn(s);
  CORBA_long seven = 7;
  std::vector<DynamicAny_NameValuePair> pairs = {
      {const_cast<CORBA_char *>("l"), {TC_CORBA_long, &seven, CORBA_FALSE}},
      {const_cast<CORBA_char *>("n"), {TC_null, nullptr, CORBA_FALSE}}};
  DynamicAny_NameValuePairSeq seq{2, 2, pairs.data(), CORBA_FALSE};
  DynamicAny_DynStruct_set_members(d, &seq, &ev);
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(DynamicAny_DynAny_get_long(d, &ev), 7);

  TcRef nulls = make_sequence(0, TC_null);
  ObjRef q = dyn(nulls);
  DynamicAny_DynSequence_set_length(q, 2, &ev);
  CORBA_any elems[2] = {{TC_null, nullptr, CORBA_FALSE}, {TC_null, nullptr, CORBA_FALSE}};
  DynamicAny_AnySeq anys{2, 2, elems, CORBA_FALSE};
  DynamicAny_DynSequence_set_elements(q, &anys, &ev);
  EXPECT_NO_EXCEPTION(ev);
}

// A union whose zero discriminator selects another member than its value's: the copy of the
// value (to_any) left a byte that zero-filled memory had been marked with (the _release of an
// any in the member that discriminator 0 selects) in the _value of an any of the member really
// held, and freeing the copy then freed that garbage pointer. The members are laid out so that
// the two fields meet: member 1's any ends where member 0's any keeps its _value.
TEST_F(FuzzRegression, UnionCopyWritesEveryFieldOfAnAnyWithoutValue)
{
  TcRef m0 = make_struct("M0", {{"p", TC_CORBA_long_long}, {"a", TC_CORBA_any}});
  TcRef m1 = sizeof(void *) == 8 ? TcRef::dup(TC_CORBA_any)
                                 : make_struct("M1", {{"p", TC_CORBA_long}, {"x", TC_CORBA_any}});
  TcRef u = make_union("U", TC_CORBA_long, {{"m0", 4, m0}, {"m1", kDefault, m1}});
  ObjRef d = dyn(u); // discriminator 4: member 0, whose any holds the null TypeCode only

  OrbPtr<CORBA_any> copy(DynamicAny_DynAny_to_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(copy);
  char *member = static_cast<char *>(copy->_value) + u->rec->offsets[0];
  auto *a = reinterpret_cast<CORBA_any *>(member + m0->rec->offsets[1]);
  EXPECT_EQ(a->_type, TC_null);
  EXPECT_EQ(a->_value, nullptr);
  a->_value = nullptr; // so that the failure above does not crash the test
}

// Growing a sequence of a size-0 element type to 4294967295 elements: every length fits in no
// memory at all, and the elements were then default-constructed one by one, four billion calls
// that kept the caller waiting for a minute. Whether the call then succeeds or raises
// NO_MEMORY, it must come back at once.
TEST(FuzzRegressionHuge, LengthOfSizeZeroElementsReturns)
{
  Env env;
  TcRef nulls = make_sequence(0, TC_null);
  ObjRef d = dyn(nulls);
  DynamicAny_DynSequence_set_length(d, 4294967295u, env);
  const bool ok =
      env.raw()._major == CORBA_NO_EXCEPTION || std::string(env.raw()._id) == ex_CORBA_NO_MEMORY;
  EXPECT_TRUE(ok);
}

// The same elements inside an outer sequence that drops them while a component views the inner
// sequence: finding the views into what goes walked each of the inner sequence's four billion
// elements, though elements that own nothing hold no storage a view could be in.
TEST(FuzzRegressionHuge, DroppingSequenceOfSizeZeroElementsReturns)
{
  Env env;
  TcRef inner = make_sequence(0, TC_null);
  TcRef outer = make_sequence(0, inner);
  ObjRef d = dyn(outer);
  DynamicAny_DynSequence_set_length(d, 1, env);
  ObjRef view(DynamicAny_DynAny_current_component(d, env));
  DynamicAny_DynSequence_set_length(view, 4294967295u, env);
  const bool grown = env.raw()._major == CORBA_NO_EXCEPTION;
  DynamicAny_DynSequence_set_length(d, 0, env);
  EXPECT_TRUE(grown);
  EXPECT_EQ(env.raw()._major, CORBA_NO_EXCEPTION);
}

// Elements of size 0 whose type still counts as holding pointers (an array of no strings): the
// copy, the comparison and the free of such a sequence visited each of its four billion
// elements, so to_any, equal and the last release hung. A value of no bytes holds nothing.
TEST(FuzzRegressionHuge, SequenceOfEmptyArraysIsCopiedAndFreedAtOnce)
{
  Env env;
  TcRef none = make_array(0, TC_CORBA_string);
  TcRef seq = make_sequence(0, none);
  ObjRef d = dyn(seq);
  DynamicAny_DynSequence_set_length(d, 4294967295u, env);
  const bool grown = env.raw()._major == CORBA_NO_EXCEPTION;
  OrbPtr<CORBA_any> copy(DynamicAny_DynAny_to_any(d, env));
  ObjRef twin(DynamicAny_DynAny_copy(d, env));
  const bool same = DynamicAny_DynAny_equal(d, twin, env);
  copy.reset();
  d.reset();
  twin.reset();
  EXPECT_TRUE(grown);
  EXPECT_TRUE(same);
  EXPECT_EQ(env.raw()._major, CORBA_NO_EXCEPTION);
}

} // namespace
