// DynArray: the elements as anys and as component DynAnys, and replacing all of them, which
// takes exactly the array's length and elements of an equivalent type, changes nothing when it
// refuses, and repairs or invalidates the views of what it replaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Longs = std::vector<CORBA_long>;

// Record type for the elements of a sequence-of-long array; its initializers below give maximum,
// length, buffer and release flag, in that order.
NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

// Each test starts with its own d holding {1, 2, 3}, so a call that should change nothing can be
// checked against those three values.
class DynArray : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    longs3 = make_array(3, TC_CORBA_long);
    CORBA_long init[3] = {1, 2, 3};
    d = dyn_from(longs3, init);
  }

  // Reads the value's storage directly instead of going through DynAny calls, and copies it out.
  // It takes three elements without checking, so h must be over an array of at least three longs.
  Longs longs_of(CORBA_Object h)
  {
    const auto *v = reinterpret_cast<const CORBA_long *>(value_of(h));
    return Longs(v, v + 3);
  }

  TcRef longs3;
  ObjRef d;
};

TEST_F(DynArray, GetElementsGivesCopiesAndComponents)
{
  OrbPtr<DynamicAny_AnySeq> anys(DynamicAny_DynArray_get_elements(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(3u, anys->_length);
  for (CORBA_long i = 0; i < 3; i++) {
    EXPECT_EQ(TC_CORBA_long, anys->_buffer[i]._type);
    EXPECT_EQ(i + 1, *static_cast<CORBA_long *>(anys->_buffer[i]._value));
  }
  OrbPtr<DynamicAny_DynAnySeq> views(DynamicAny_DynArray_get_elements_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(3u, views->_length);
  // Writes through the component for index 2, so the 30 must appear in d itself, while the any
  // fetched earlier for the same index keeps its 3.
  DynamicAny_DynAny_insert_long(views->_buffer[2], 30, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ((Longs{1, 2, 30}), longs_of(d));
  EXPECT_EQ(3, *static_cast<CORBA_long *>(anys->_buffer[2]._value)) << "the copy stays";

  DynamicAny_DynArray_get_elements(dyn(TC_CORBA_long), &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
}

// What the anys handed to set_elements hold.
enum class Given { kLong, kAliasOfLong, kShort, kNoType, kNoValue };
// One row serves both the any and the DynAny form of the call, which must agree on the outcome;
// the size of given is the length passed.
struct ArraySetRow {
  const char *name;
  std::vector<Given> given;
  const char *raised; // null when accepted
};
PRINT_ROW_BY_NAME(ArraySetRow)

const ArraySetRow kArraySetRows[] = {
    {"ExactLength", {Given::kLong, Given::kLong, Given::kLong}, nullptr},
    {"EquivalentAlias", {Given::kLong, Given::kAliasOfLong, Given::kLong}, nullptr},
    {"TooFew", {Given::kLong, Given::kLong}, ex_DynamicAny_DynAny_InvalidValue},
    {"TooMany",
     {Given::kLong, Given::kLong, Given::kLong, Given::kLong},
     ex_DynamicAny_DynAny_InvalidValue},
    {"None", {}, ex_DynamicAny_DynAny_InvalidValue},
    {"LastOfAnotherType",
     {Given::kLong, Given::kLong, Given::kShort},
     ex_DynamicAny_DynAny_TypeMismatch},
    {"WithoutType",
     {Given::kLong, Given::kNoType, Given::kLong},
     ex_DynamicAny_DynAny_InvalidValue},
    {"WithoutValue",
     {Given::kNoValue, Given::kLong, Given::kLong},
     ex_DynamicAny_DynAny_InvalidValue},
};

class DynArraySet : public DynArray, public ::testing::WithParamInterface<ArraySetRow> {
protected:
  // The row's elements, holding 10, 20, 30, ... (DynAnys made of them for as_dyn_any).
  void set(bool as_dyn_any)
  {
    TcRef alias = make_alias("LongAlias", TC_CORBA_long);
    std::vector<CORBA_long> values;
    const std::vector<Given> &given = GetParam().given;
    // The anys keep pointers into values, so it must not reallocate while the loop runs; without
    // the reserve, a later push_back could leave earlier _value pointers dangling.
    values.reserve(given.size());
    std::vector<CORBA_any> anys;
    // Owns the DynAnys whose bare pointers go into dyns, so it has to outlive the call below.
    std::vector<ObjRef> keep;
    std::vector<CORBA_Object> dyns;
    CORBA_short seven = 7;
    for (Given g : given) {
      // The size is read before the push, giving 10 for the first element, 20 for the second and
      // 30 for the third.
      values.push_back(10 * static_cast<CORBA_long>(values.size() + 1));
      CORBA_any a{TC_CORBA_long, &values.back(), CORBA_FALSE};
      if (g == Given::kAliasOfLong)
        a._type = alias;
      // Type and value change together, so the any is a well-formed short and only its type can be
      // the reason for a refusal.
      if (g == Given::kShort)
        a = {TC_CORBA_short, &seven, CORBA_FALSE};
      if (g == Given::kNoType)
        a._type = nullptr;
      if (g == Given::kNoValue)
        a._value = nullptr;
      anys.push_back(a);
      // A missing type becomes a nil reference in the DynAny form and a missing value a dead
      // component, because dyn_from needs both parts of the any.
      if (g == Given::kNoType || g == Given::kNoValue)
        keep.push_back(g == Given::kNoValue ? dead_component(TC_CORBA_long) : ObjRef());
      else
        keep.push_back(dyn_from(a._type, a._value));
      dyns.push_back(keep.back().get());
    }
    const auto n = static_cast<CORBA_unsigned_long>(given.size());
    if (as_dyn_any) {
      DynamicAny_DynAnySeq seq{n, n, dyns.empty() ? nullptr : dyns.data(), CORBA_FALSE};
      DynamicAny_DynArray_set_elements_as_dyn_any(d, &seq, &ev);
    } else {
      DynamicAny_AnySeq seq{n, n, anys.empty() ? nullptr : anys.data(), CORBA_FALSE};
      DynamicAny_DynArray_set_elements(d, &seq, &ev);
    }
  }

  void check(bool as_dyn_any)
  {
    // Moves off position 0 before the call, so that a reset to the first element would be noticed;
    // accepted and refused rows alike must leave it at 1.
    ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
    ObjRef own = component(d);
    set(as_dyn_any);
    const ArraySetRow &row = GetParam();
    EXPECT_EQ(1, pos_of(d)) << "the position stays";
    if (!row.raised) {
      EXPECT_NO_EXCEPTION(ev);
      EXPECT_EQ((Longs{10, 20, 30}), longs_of(d));
      EXPECT_TRUE(gone(own));
      return;
    }
    EXPECT_RAISED(ev, row.raised);
    // For LastOfAnotherType this catches a call that stores as it checks: it would leave {10, 20,
    // 3} behind.
    EXPECT_EQ((Longs{1, 2, 3}), longs_of(d));
    EXPECT_FALSE(gone(own)) << "a refused call changes nothing";
  }
};

TEST_P(DynArraySet, SetElements)
{
  check(false);
}

TEST_P(DynArraySet, SetElementsAsDynAny)
{
  check(true);
}

INSTANTIATE_TEST_SUITE_P(Cases, DynArraySet, ::testing::ValuesIn(kArraySetRows), RowName());

// Holder { sequence<long> a[2]; } viewed twice: D and D2 over the array (D2 a copy of D), E2 an
// element of D2 and F2 an element of E2's buffer. Replacing the array through D keeps E2 (its
// storage stays) with the new value, and invalidates F2, whose buffer went.
TEST_F(DynArray, SetElementsRepairsTheOtherViews)
{
  TcRef seq = make_sequence(0, TC_CORBA_long);
  TcRef arr = make_array(2, seq);
  TcRef holder = make_struct("Holder", {{"a", arr}});
  ObjRef top = dyn(holder);
  ObjRef da = component(top);
  ObjRef da2(DynamicAny_DynAny_copy(da, &ev));
  ObjRef e2 = component_at(da2, 1);
  // The default sequence is empty, so it needs a length before f2 can be taken at index 1.
  DynamicAny_DynSequence_set_length(e2, 2, &ev);
  ObjRef f2 = component_at(e2, 1);
  ASSERT_NO_EXCEPTION(ev);

  CORBA_long v[] = {5, 6, 7};
  // Both records borrow v: the first sees {5}, the second {5, 6, 7}. The different lengths show
  // which element landed where.
  LongSeq first{0, 1, v, CORBA_FALSE}, second{0, 3, v, CORBA_FALSE};
  CORBA_any anys[] = {{seq, &first, CORBA_FALSE}, {seq, &second, CORBA_FALSE}};
  DynamicAny_AnySeq in{2, 2, anys, CORBA_FALSE};
  DynamicAny_DynArray_set_elements(da, &in, &ev);
  ASSERT_NO_EXCEPTION(ev);

  // Index 1 still exists in the new three-element sequence; f2 goes because the buffer it viewed
  // was replaced, not because its index fell out of range.
  EXPECT_TRUE(gone(f2));
  ASSERT_FALSE(gone(e2));
  EXPECT_EQ(3u, DynamicAny_DynSequence_get_length(e2, &ev));
  EXPECT_EQ(7, long_at(component_at(e2, 2)));
  EXPECT_EQ(1u, DynamicAny_DynSequence_get_length(component_at(da, 0), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// The sources may be the array's own components: they are read before anything is released.
TEST_F(DynArray, SetElementsAsDynAnyTakesBackItsOwnElementsReversed)
{
  TcRef strings = make_array(3, TC_CORBA_string);
  ObjRef s = dyn(strings);
  for (CORBA_long i = 0; i < 3; i++) {
    ASSERT_TRUE(DynamicAny_DynAny_seek(s, i, &ev));
    DynamicAny_DynAny_insert_string(s, std::string(1, char('a' + i)).c_str(), &ev);
  }
  OrbPtr<DynamicAny_DynAnySeq> own(DynamicAny_DynArray_get_elements_as_dyn_any(s, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // Reversal exposes copying in place: writing "c" to slot 0 before reading it for slot 2 would
  // end as c, b, c. Strings also own memory, so a source released too early would be lost.
  CORBA_Object reversed[] = {own->_buffer[2], own->_buffer[1], own->_buffer[0]};
  DynamicAny_DynAnySeq in{3, 3, reversed, CORBA_FALSE};
  DynamicAny_DynArray_set_elements_as_dyn_any(s, &in, &ev);
  ASSERT_NO_EXCEPTION(ev);
  const auto *v = reinterpret_cast<CORBA_char *const *>(value_of(s));
  EXPECT_STREQ("c", v[0]);
  EXPECT_STREQ("b", v[1]);
  EXPECT_STREQ("a", v[2]);
  // Serving as a source does not spare a component: it is invalidated like others over replaced
  // elements. The sequence own still holds the reference, so it can be asked.
  EXPECT_TRUE(gone(own->_buffer[0]));
}

} // namespace
