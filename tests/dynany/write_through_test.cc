// Writing through a component: from_any and assign on a component replace its value in place,
// whichever way the component was obtained. The parent and the other views of that storage see
// the new value; the views of storage the old value held are invalidated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Longs = std::vector<CORBA_long>;

NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);
struct Rec {
  CORBA_char *s;
  LongSeq q;
};
NUVAK_DECLARE_SEQUENCE(RecSeq, Rec);

enum class Target { kElement, kString, kSequence };
enum class Way { kCurrentComponent, kAsDynAny };
struct WriteRow {
  const char *name;
  Target target;
  Way way;
};
PRINT_ROW_BY_NAME(WriteRow)

const WriteRow kWriteRows[] = {
    {"ElementByCurrentComponent", Target::kElement, Way::kCurrentComponent},
    {"ElementByElementsAsDynAny", Target::kElement, Way::kAsDynAny},
    {"StringMemberByCurrentComponent", Target::kString, Way::kCurrentComponent},
    {"StringMemberByMembersAsDynAny", Target::kString, Way::kAsDynAny},
    {"SequenceMemberByCurrentComponent", Target::kSequence, Way::kCurrentComponent},
    {"SequenceMemberByMembersAsDynAny", Target::kSequence, Way::kAsDynAny},
};

// top: sequence<Rec> [{"a", [1, 2]}, {"b", [3, 4, 5]}], Rec { string s; sequence<long> q; }.
class WriteThrough : public DynTestP<WriteRow> {
protected:
  void build()
  {
    longs = make_sequence(0, TC_CORBA_long);
    rec = make_struct("Rec", {{"s", TC_CORBA_string}, {"q", longs}});
    recs = make_sequence(0, rec);
    Rec init[2] = {{const_cast<CORBA_char *>("a"), {0, 2, first, CORBA_FALSE}},
                   {const_cast<CORBA_char *>("b"), {0, 3, second, CORBA_FALSE}}};
    RecSeq value{0, 2, init, CORBA_FALSE};
    top = dyn_from(recs, &value);
  }

  // A component over element 1 of top, or over its member, obtained the row's way.
  ObjRef obtain()
  {
    const WriteRow &row = GetParam();
    ObjRef element;
    if (row.way == Way::kAsDynAny && row.target == Target::kElement) {
      OrbPtr<DynamicAny_DynAnySeq> all(DynamicAny_DynSequence_get_elements_as_dyn_any(top, &ev));
      element = ObjRef(CORBA_Object_duplicate(all->_buffer[1], &ev));
    } else {
      element = component_at(top, 1);
    }
    if (row.target == Target::kElement)
      return element;
    const CORBA_long member = row.target == Target::kString ? 0 : 1;
    if (row.way == Way::kCurrentComponent)
      return component_at(element, member);
    OrbPtr<DynamicAny_NameDynAnyPairSeq> pairs(
        DynamicAny_DynStruct_get_members_as_dyn_any(element, &ev));
    return ObjRef(CORBA_Object_duplicate(pairs->_buffer[member].value, &ev));
  }

  // The new value of the row's target: element 1 becomes {"new", [7, 8, 9, 10]}.
  OrbPtr<CORBA_any> fresh()
  {
    static CORBA_long longs_v[] = {7, 8, 9, 10};
    const LongSeq q{0, 4, longs_v, CORBA_FALSE};
    CORBA_char *s = const_cast<CORBA_char *>("new");
    switch (GetParam().target) {
    case Target::kElement:
      return any_of(rec, Rec{s, q});
    case Target::kString:
      return any_of(TC_CORBA_string, s);
    case Target::kSequence:
      break;
    }
    return any_of(longs.get(), q);
  }

  Rec &element(CORBA_Object h, CORBA_unsigned_long i)
  {
    return reinterpret_cast<RecSeq *>(value_of(h))->_buffer[i];
  }

  CORBA_long first[2] = {1, 2};
  CORBA_long second[3] = {3, 4, 5};
  TcRef longs, rec, recs;
  ObjRef top;
};

TEST_P(WriteThrough, ParentAndOtherViewsSeeTheNewValue)
{
  const Target target = GetParam().target;
  for (bool by_assign : {false, true}) {
    SCOPED_TRACE(by_assign ? "assign" : "from_any");
    build();
    ObjRef c = obtain();
    ObjRef below = component(c); // the component's own component
    // Other views, obtained along another path: element 1, its two members, and an element of
    // its sequence's buffer.
    ObjRef other = component_at(top, 1);
    ObjRef other_s = component_at(other, 0);
    ObjRef other_q = component_at(other, 1);
    ObjRef in_buffer = component_at(other_q, 2);
    ObjRef elsewhere = component_at(component_at(top, 0), 1);

    OrbPtr<CORBA_any> value = fresh();
    if (by_assign) {
      ObjRef source = dyn_from_any(value.get());
      DynamicAny_DynAny_assign(c, source, &ev);
    } else {
      DynamicAny_DynAny_from_any(c, value.get(), &ev);
    }
    ASSERT_NO_EXCEPTION(ev);

    const bool string_changes = target != Target::kSequence;
    const bool sequence_changes = target != Target::kString;
    Rec &now = element(top, 1);
    EXPECT_STREQ(string_changes ? "new" : "b", now.s);
    EXPECT_EQ(sequence_changes ? 4u : 3u, now.q._length);
    EXPECT_STREQ("a", element(top, 0).s) << "the neighbour is untouched";
    EXPECT_FALSE(gone(c));
    EXPECT_TRUE(gone(below)) << "the component's own components go";

    // The other views of element 1 and its members stay and read the new value; the one into
    // the old buffer goes when the buffer does.
    ASSERT_FALSE(gone(other));
    ASSERT_FALSE(gone(other_s));
    ASSERT_FALSE(gone(other_q));
    OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(other_s, &ev));
    EXPECT_STREQ(string_changes ? "new" : "b", s.get());
    EXPECT_EQ(sequence_changes ? 4u : 3u, DynamicAny_DynSequence_get_length(other_q, &ev));
    EXPECT_EQ(sequence_changes, static_cast<bool>(gone(in_buffer)));
    if (!sequence_changes) {
      EXPECT_EQ(5, long_at(in_buffer));
    }
    EXPECT_FALSE(gone(elsewhere));
    EXPECT_NO_EXCEPTION(ev);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, WriteThrough, ::testing::ValuesIn(kWriteRows), RowName());

class DynAnyWriteThrough : public DynTest {};

// A type mismatch or a value that cannot stand in a component changes nothing.
TEST_F(DynAnyWriteThrough, RefusalsChangeNothing)
{
  TcRef pair = make_struct("Pair", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
  ObjRef top = dyn(pair);
  ObjRef s = component_at(top, 1);
  ObjRef l = component_at(top, 0);
  DynamicAny_DynAny_from_any(s, any_of(TC_CORBA_long, CORBA_long{1}).get(), &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  CORBA_any no_value{TC_CORBA_long, nullptr, CORBA_FALSE};
  DynamicAny_DynAny_from_any(l, &no_value, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_FALSE(gone(s));
  EXPECT_FALSE(gone(l));
  EXPECT_EQ(0, long_at(l));
}

} // namespace
