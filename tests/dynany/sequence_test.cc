// DynSequence: the length (bounded by the record's _maximum), the position a length change
// leaves, the elements as anys and as component DynAnys, and what every node that views a
// sequence's storage sees after the buffer moves, shrinks or has its elements replaced. The view
// tests mean most under AddressSanitizer, where a stale view reads freed memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Dyn = ObjRef;
using Longs = std::vector<CORBA_long>;

// C forms of the sequence types below.
NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);
NUVAK_DECLARE_SEQUENCE(DoubleSeq, CORBA_double);
NUVAK_DECLARE_SEQUENCE(StringSeq, CORBA_char *);
NUVAK_DECLARE_SEQUENCE(LongSeqSeq, LongSeq);
struct Point {
  CORBA_long x;
  CORBA_long y;
};
NUVAK_DECLARE_SEQUENCE(PointSeq, Point);
struct Holder {
  LongSeqSeq q;
};

template <class Seq, class T> Seq record_over(std::vector<T> &v)
{
  auto n = static_cast<CORBA_unsigned_long>(v.size());
  return Seq{0, n, v.empty() ? nullptr : v.data(), CORBA_FALSE};
}

Longs longs_in(const LongSeq &q)
{
  return Longs(q._buffer, q._buffer + q._length);
}

// The DynAny's own sequence record (its value).
CORBA_sequence_octet *record_of(CORBA_Object d)
{
  return static_cast<CORBA_sequence_octet *>(node_of(d)->any->_value);
}

class DynSequence : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    long_seq = make_sequence(0, TC_CORBA_long);
  }

  // A DynAny over a sequence of longs (of type tc, long_seq by default) holding v.
  Dyn longs(Longs v, CORBA_TypeCode tc = nullptr)
  {
    LongSeq rec = record_over<LongSeq>(v);
    return dyn_from(tc ? tc : long_seq.get(), &rec);
  }
  Longs longs_of(CORBA_Object d)
  {
    OrbPtr<CORBA_any> a = to_any(d);
    return a && a->_value ? longs_in(*static_cast<LongSeq *>(a->_value)) : Longs{-999};
  }
  std::vector<Longs> nested_of(CORBA_Object d)
  {
    OrbPtr<CORBA_any> a = to_any(d);
    std::vector<Longs> out;
    if (a && a->_value) {
      const auto *outer = static_cast<LongSeqSeq *>(a->_value);
      for (CORBA_unsigned_long i = 0; i < outer->_length; i++)
        out.push_back(longs_in(outer->_buffer[i]));
    }
    return out;
  }
  CORBA_unsigned_long length_of(CORBA_Object d)
  {
    Env env;
    CORBA_unsigned_long n = DynamicAny_DynSequence_get_length(d, env);
    EXPECT_NO_EXCEPTION(env);
    return n;
  }
  // Grows grown one element at a time from length from to length to, and runs check each time
  // the buffer of watched's record moves. Stops at the first fatal failure, of a growth or of
  // check. Returns how often the buffer moved.
  template <class Check>
  int grow_watching_moves(CORBA_Object grown, CORBA_Object watched, CORBA_unsigned_long from,
                          CORBA_unsigned_long to, Check check)
  {
    int moves = 0;
    for (CORBA_unsigned_long n = from; n <= to && !HasFatalFailure(); n++) {
      const void *before = record_of(watched)->_buffer;
      Env env;
      DynamicAny_DynSequence_set_length(grown, n, env);
      [&] { ASSERT_NO_EXCEPTION(env); }();
      if (HasFatalFailure() || record_of(watched)->_buffer == before)
        continue;
      moves++;
      SCOPED_TRACE("length " + std::to_string(n));
      check();
    }
    return moves;
  }
  TcRef long_seq;
};

// --- Every operation, on DynAnys it must refuse ---

// The setters' arguments hold an any without a value and a nil DynAny, which no sequence
// takes: a setter that misses the kind check refuses them with another exception.
const DynamicAny_AnySeq *an_any_without_value()
{
  static CORBA_any any = {TC_CORBA_long, nullptr, CORBA_FALSE};
  static DynamicAny_AnySeq anys = {1, 1, &any, CORBA_FALSE};
  return &anys;
}
const DynamicAny_DynAnySeq *a_nil_dyn_any()
{
  static CORBA_Object nil = CORBA_OBJECT_NIL;
  static DynamicAny_DynAnySeq dyns = {1, 1, &nil, CORBA_FALSE};
  return &dyns;
}

// get_length refuses a DynAny of another kind with all bits set, not 0.
const Operation kSequenceOperations[] = {
    {"get_length", OPERATION(DynamicAny_DynSequence_get_length(d, ev)), 0xFFFFFFFFu},
    {"set_length", OPERATION(DynamicAny_DynSequence_set_length(d, 3, ev))},
    {"get_elements", OPERATION(DynamicAny_DynSequence_get_elements(d, ev))},
    {"set_elements", OPERATION(DynamicAny_DynSequence_set_elements(d, an_any_without_value(), ev))},
    {"get_elements_as_dyn_any", OPERATION(DynamicAny_DynSequence_get_elements_as_dyn_any(d, ev))},
    {"set_elements_as_dyn_any",
     OPERATION(DynamicAny_DynSequence_set_elements_as_dyn_any(d, a_nil_dyn_any(), ev))},
};

INSTANTIATE_TEST_SUITE_P(DynSequence, DynAnyEntryGuard, ::testing::ValuesIn(kSequenceOperations),
                         RowName());

class DynSequenceOperation : public DynTestP<Operation> {};

TEST_P(DynSequenceOperation, OtherKindsRaiseTypeMismatch)
{
  TcRef array = make_array(3, TC_CORBA_long);
  TcRef alias = make_alias("Three", array);
  TcRef seq = make_sequence(0, TC_CORBA_long);
  TcRef st = make_struct("Wrap", {{"q", seq}});
  expect_refused_for_kind(GetParam(), {{"Long", TC_CORBA_long},
                                       {"ArrayOfLong", array},
                                       {"AliasOfArray", alias},
                                       {"StructOfSequence", st}});
}

INSTANTIATE_TEST_SUITE_P(Table, DynSequenceOperation, ::testing::ValuesIn(kSequenceOperations),
                         RowName());

// --- Arguments ---

TEST_F(DynSequence, NullSequenceRaisesBadParamAndKeepsComponents)
{
  Dyn d = longs({1, 2});
  Dyn c(DynamicAny_DynAny_current_component(d, &ev));
  DynamicAny_DynSequence_set_elements(d, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynSequence_set_elements_as_dyn_any(d, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_FALSE(gone(c));
  EXPECT_EQ(longs_of(d), (Longs{1, 2}));

  // The sequence argument is tested right after the handle, before the node.
  Dyn dead = dead_component(long_seq);
  DynamicAny_DynSequence_set_elements(dead, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynSequence_set_elements_as_dyn_any(dead, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// --- Aliases ---

class DynSequenceAlias : public DynSequence, public ::testing::WithParamInterface<AliasDepth> {};

TEST_P(DynSequenceAlias, AllSixTakeElementsOfTheElementType)
{
  TcRef tc = alias_chain(long_seq, GetParam().depth);
  Dyn d = longs({1, 2, 3}, tc);
  EXPECT_EQ(DynamicAny_DynSequence_get_length(d, &ev), 3u);
  DynamicAny_DynSequence_set_length(d, 4, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{1, 2, 3, 0}));

  OrbPtr<DynamicAny_AnySeq> anys(DynamicAny_DynSequence_get_elements(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(anys->_length, 4u);
  EXPECT_EQ(anys->_buffer[2]._type, TC_CORBA_long);
  EXPECT_EQ(*static_cast<CORBA_long *>(anys->_buffer[2]._value), 3);
  *static_cast<CORBA_long *>(anys->_buffer[0]._value) = 10;
  DynamicAny_DynSequence_set_elements(d, anys.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{10, 2, 3, 0}));

  OrbPtr<DynamicAny_DynAnySeq> dyns(DynamicAny_DynSequence_get_elements_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(dyns->_length, 4u);
  TcRef elem_type(DynamicAny_DynAny_type(dyns->_buffer[3], &ev));
  EXPECT_EQ(elem_type.get(), TC_CORBA_long);
  DynamicAny_DynAny_insert_long(dyns->_buffer[3], 40, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{10, 2, 3, 40}));

  Dyn src = longs({5, 6, 7, 8});
  OrbPtr<DynamicAny_DynAnySeq> src_dyns(DynamicAny_DynSequence_get_elements_as_dyn_any(src, &ev));
  DynamicAny_DynSequence_set_elements_as_dyn_any(d, src_dyns.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{5, 6, 7, 8}));
}

INSTANTIATE_TEST_SUITE_P(Depths, DynSequenceAlias, ::testing::ValuesIn(alias_depths("Sequence")),
                         RowName());

// --- The bound ---

struct BoundRow {
  const char *name;
  CORBA_unsigned_long type_bound; // the TypeCode's bound (0: unbounded)
  long record_maximum;            // written into the DynAny's record; -1: as made
  CORBA_unsigned_long accepted;   // a length set_length takes
  CORBA_unsigned_long refused;    // a length it refuses; 0: none
};
PRINT_ROW_BY_NAME(BoundRow)

class DynSequenceBound : public DynSequence, public ::testing::WithParamInterface<BoundRow> {};

// The limits are the type's bound and the record's _maximum. Records the module makes or copies
// carry the type's bound; a record with another _maximum (set here as its producer would) keeps
// its own, but never lifts the bound.
TEST_P(DynSequenceBound, SetLengthHonoursTheRecordMaximum)
{
  const BoundRow &row = GetParam();
  TcRef tc = make_sequence(row.type_bound, TC_CORBA_long);
  Longs init = {1, 2};
  LongSeq rec = record_over<LongSeq>(init); // its _maximum is 0
  Dyn d = dyn_from(tc, &rec);
  if (row.record_maximum >= 0)
    record_of(d)->_maximum = static_cast<CORBA_unsigned_long>(row.record_maximum);

  DynamicAny_DynSequence_set_length(d, row.accepted, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(length_of(d), row.accepted);
  if (row.refused != 0) {
    Dyn c = component_at(d, 1);
    DynamicAny_DynSequence_set_length(d, row.refused, &ev);
    EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
    EXPECT_EQ(length_of(d), row.accepted);
    EXPECT_EQ(pos_of(d), 1);
    EXPECT_EQ(long_at(c), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DynSequenceBound,
                         ::testing::Values(BoundRow{"CopiedRecordUnderBoundFive", 5, -1, 5, 6},
                                           BoundRow{"CopiedRecordUnbounded", 0, -1, 1000, 0},
                                           BoundRow{"MaximumZeroUnderBoundedType", 3, 0, 3, 4},
                                           BoundRow{"MaximumFiveUnderUnboundedType", 0, 5, 5, 6},
                                           BoundRow{"MaximumAboveTheTypeBound", 3, 8, 3, 4}),
                         RowName());

TEST_F(DynSequence, DefaultRecordOfBoundedTypeHoldsTheBound)
{
  TcRef tc = make_sequence(5, TC_CORBA_long);
  Dyn d = dyn(tc);
  EXPECT_EQ(record_of(d)->_maximum, 5u);
  DynamicAny_DynSequence_set_length(d, 5, &ev);
  EXPECT_NO_EXCEPTION(ev);
  DynamicAny_DynSequence_set_length(d, 6, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  EXPECT_EQ(length_of(d), 5u);
}

// --- Length and position ---

struct ResizeRow {
  const char *name;
  CORBA_unsigned_long from;
  CORBA_long start_pos; // sought before the change; -1: none
  CORBA_unsigned_long to;
  CORBA_long pos_after;
};
PRINT_ROW_BY_NAME(ResizeRow)

class DynSequenceResize : public DynSequence, public ::testing::WithParamInterface<ResizeRow> {};

TEST_P(DynSequenceResize, KeepsLeadingElementsAndMovesThePosition)
{
  const ResizeRow &row = GetParam();
  Longs init;
  for (CORBA_unsigned_long i = 0; i < row.from; i++)
    init.push_back(static_cast<CORBA_long>(7 + i));
  Dyn d = longs(init);
  DynamicAny_DynAny_seek(d, row.start_pos, &ev);
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(pos_of(d), row.start_pos);

  DynamicAny_DynSequence_set_length(d, row.to, &ev);
  ASSERT_NO_EXCEPTION(ev);
  Longs want = init;
  want.resize(row.to, 0);
  EXPECT_EQ(longs_of(d), want);
  EXPECT_EQ(length_of(d), row.to);
  EXPECT_EQ(pos_of(d), row.pos_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, DynSequenceResize,
                         ::testing::Values(ResizeRow{"GrowFromNoPosition", 2, -1, 4, 2},
                                           ResizeRow{"GrowFromPositionOne", 2, 1, 4, 1},
                                           ResizeRow{"GrowEmptyFromNoPosition", 0, -1, 3, 0},
                                           ResizeRow{"ShrinkPastPosition", 5, 4, 2, -1},
                                           ResizeRow{"ShrinkToPosition", 5, 2, 2, -1},
                                           ResizeRow{"ShrinkKeepingPosition", 5, 1, 2, 1},
                                           ResizeRow{"ShrinkFromNoPosition", 5, -1, 2, -1},
                                           ResizeRow{"ShrinkToZero", 5, 0, 0, -1},
                                           ResizeRow{"SameLength", 3, 1, 3, 1}),
                         RowName());

TEST_F(DynSequence, SetLengthToTheSameLengthTouchesNothing)
{
  Dyn d = longs({1, 2, 3});
  Dyn c = component_at(d, 2);
  const void *buffer = record_of(d)->_buffer;
  DynamicAny_DynSequence_set_length(d, 3, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(record_of(d)->_buffer, buffer);
  EXPECT_EQ(pos_of(d), 2);
  EXPECT_EQ(long_at(c), 3);
}

TEST_F(DynSequence, ShrinkingInvalidatesTheDroppedComponents)
{
  Dyn d = longs({10, 11, 12, 13, 14});
  Dyn c1 = component_at(d, 1);
  Dyn c3 = component_at(d, 3);
  DynamicAny_DynAny_seek(d, 4, &ev);
  DynamicAny_DynSequence_set_length(d, 2, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(pos_of(d), -1);
  EXPECT_TRUE(gone(c3));
  ASSERT_FALSE(gone(c1));
  EXPECT_EQ(long_at(c1), 11);

  DynamicAny_DynSequence_set_length(d, 0, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(length_of(d), 0u);
  EXPECT_EQ(pos_of(d), -1);
  EXPECT_TRUE(gone(c1));
}

// Element DynAnys are recorded at the position the sequence stood at when they were made, so a
// shrink below that position takes them all, whichever element each one views.
struct ElementViewRow {
  const char *name;
  CORBA_long made_at;
  CORBA_unsigned_long new_length;
  std::vector<bool> alive; // for elements 0, 1, 2
};
PRINT_ROW_BY_NAME(ElementViewRow)

class DynSequenceElementViews : public DynSequence,
                                public ::testing::WithParamInterface<ElementViewRow> {};

TEST_P(DynSequenceElementViews, LengthChangeKeepsOrDropsThem)
{
  const ElementViewRow &row = GetParam();
  Dyn d = longs({7, 8, 9});
  DynamicAny_DynAny_seek(d, row.made_at, &ev);
  OrbPtr<DynamicAny_DynAnySeq> dyns(DynamicAny_DynSequence_get_elements_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(dyns->_length, 3u);
  DynamicAny_DynSequence_set_length(d, row.new_length, &ev);
  ASSERT_NO_EXCEPTION(ev);
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE("element " + std::to_string(i));
    if (row.alive[i]) {
      ASSERT_FALSE(gone(dyns->_buffer[i]));
      EXPECT_EQ(long_at(dyns->_buffer[i]), static_cast<CORBA_long>(7 + i));
    } else {
      EXPECT_TRUE(gone(dyns->_buffer[i]));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynSequenceElementViews,
    ::testing::Values(ElementViewRow{"MadeAtZeroShrunkToTwo", 0, 2, {true, true, false}},
                      ElementViewRow{"MadeAtTwoShrunkToTwo", 2, 2, {false, false, false}},
                      ElementViewRow{"MadeAtNoPositionShrunk", -1, 2, {false, false, false}},
                      ElementViewRow{"ShrunkToZero", 0, 0, {false, false, false}},
                      ElementViewRow{"MadeAtNoPositionGrown", -1, 40, {true, true, true}},
                      ElementViewRow{"MadeAtTwoGrown", 2, 40, {true, true, true}},
                      ElementViewRow{"SameLength", 2, 3, {true, true, true}}),
    RowName());

// No buffer for 4294967295 doubles can be had (and on 32 bits their size does not even fit).
TEST_F(DynSequence, SetLengthWithoutMemoryChangesNothing)
{
  TcRef tc = make_sequence(0, TC_CORBA_double);
  std::vector<CORBA_double> init = {1.5, 2.5};
  DoubleSeq rec = record_over<DoubleSeq>(init);
  Dyn d = dyn_from(tc, &rec);
  Dyn c = component_at(d, 1);
  const void *buffer = record_of(d)->_buffer;

  DynamicAny_DynSequence_set_length(d, 0xFFFFFFFFu, &ev);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  reset_env(ev);
  EXPECT_EQ(length_of(d), 2u);
  EXPECT_EQ(record_of(d)->_buffer, buffer);
  EXPECT_EQ(pos_of(d), 1);
  ASSERT_FALSE(gone(c));
  EXPECT_EQ(DynamicAny_DynAny_get_double(c, &ev), 2.5);
  EXPECT_NO_EXCEPTION(ev);
}

// --- Views over moved and dropped storage ---

// Buffers usually grow in place; these tests need them to move, as they do whenever the
// allocator has no room behind them.
struct MovingGrowth {
  MovingGrowth()
  {
    memory_move_blocks_on_growth(true);
  }
  ~MovingGrowth()
  {
    memory_move_blocks_on_growth(false);
  }
};

// Point elements, with several nodes over element 1: two current_components made at position 1,
// a copy made while the sequence stood at 0, and a component of each. Growing one element at a
// time moves the buffer several times; every view follows its element. Shrinking to one element
// then drops element 1 and every node over it, whatever position it was recorded at.
TEST_F(DynSequence, SiblingsAndTheirComponentsFollowTheirElement)
{
  MovingGrowth moving;
  TcRef point = make_struct("Point", {{"x", TC_CORBA_long}, {"y", TC_CORBA_long}});
  TcRef tc = make_sequence(0, point);
  std::vector<Point> init = {{1, 10}, {2, 20}, {3, 30}};
  PointSeq rec = record_over<PointSeq>(init);
  Dyn d = dyn_from(tc, &rec);
  Dyn a = component_at(d, 1);
  Dyn b(DynamicAny_DynAny_current_component(d, &ev));
  Dyn k = component_at(d, 0);
  Dyn c(DynamicAny_DynAny_copy(a, &ev)); // recorded at position 0
  Dyn kx(DynamicAny_DynAny_current_component(k, &ev));
  Dyn ay = component_at(a, 1);
  Dyn cx = component_at(c, 0);
  ASSERT_NO_EXCEPTION(ev);

  const int moves = grow_watching_moves(d, d, 4, 300, [&] {
    ASSERT_EQ(long_at(ay), 20);
    ASSERT_EQ(long_at(cx), 2);
    ASSERT_EQ(long_at(kx), 1);
    ASSERT_EQ(DynamicAny_DynAny_get_long(b, &ev), 2);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(moves, 2) << "the buffer never moved, so nothing was shown";

  DynamicAny_DynAny_insert_long(b, 222, &ev); // b stands at x of element 1
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(long_at(cx), 222);
  EXPECT_EQ(long_at(ay), 20); // a stands at y

  DynamicAny_DynSequence_set_length(d, 1, &ev);
  ASSERT_NO_EXCEPTION(ev);
  for (CORBA_Object n : {a.get(), b.get(), c.get(), ay.get(), cx.get()})
    EXPECT_TRUE(gone(n));
  ASSERT_FALSE(gone(k));
  EXPECT_EQ(long_at(kx), 1);
  DynamicAny_DynAny_insert_long(kx, 100, &ev);
  OrbPtr<CORBA_any> whole = to_any(d);
  const auto *v = static_cast<const PointSeq *>(whole->_value);
  ASSERT_EQ(v->_length, 1u);
  EXPECT_EQ(v->_buffer[0].x, 100);
  EXPECT_EQ(v->_buffer[0].y, 10);
}

// A sequence of sequences: a component over an inner element views the inner buffer, which the
// outer buffer's moves leave in place; the inner sequence's own DynAny follows its record.
TEST_F(DynSequence, NestedViewsSurviveMovesOfEitherBuffer)
{
  MovingGrowth moving;
  TcRef tc = make_sequence(0, long_seq);
  Longs first = {1, 2}, second = {3, 4, 5};
  std::vector<LongSeq> inner_recs = {record_over<LongSeq>(first), record_over<LongSeq>(second)};
  LongSeqSeq rec = record_over<LongSeqSeq>(inner_recs);
  Dyn d = dyn_from(tc, &rec);
  Dyn inner = component_at(d, 1);
  Dyn e = component_at(inner, 2);
  DynamicAny_DynAny_seek(d, 0, &ev);
  Dyn inner2(DynamicAny_DynAny_copy(inner, &ev)); // recorded at position 0, views element 1
  Dyn e2 = component_at(inner2, 0);
  ASSERT_NO_EXCEPTION(ev);

  const int outer_moves = grow_watching_moves(d, d, 3, 200, [&] {
    ASSERT_EQ(length_of(inner), 3u);
    ASSERT_EQ(length_of(inner2), 3u);
    ASSERT_EQ(long_at(e), 5);
    ASSERT_EQ(long_at(e2), 3);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(outer_moves, 2);
  DynamicAny_DynAny_insert_long(e, 55, &ev);
  ASSERT_NO_EXCEPTION(ev);

  // The same record, grown through the sibling.
  const int inner_moves = grow_watching_moves(inner2, inner, 4, 200, [&] {
    ASSERT_EQ(long_at(e), 55);
    ASSERT_EQ(long_at(e2), 3);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GE(inner_moves, 2);
  DynamicAny_DynSequence_set_length(inner, 3, &ev);
  ASSERT_NO_EXCEPTION(ev);
  std::vector<Longs> now = nested_of(d);
  ASSERT_EQ(now.size(), 200u);
  EXPECT_EQ(now[0], first);
  EXPECT_EQ(now[1], (Longs{3, 4, 55}));

  // Dropping outer element 1 takes every node over it or over storage it held.
  DynamicAny_DynSequence_set_length(d, 1, &ev);
  ASSERT_NO_EXCEPTION(ev);
  for (CORBA_Object n : {inner.get(), inner2.get(), e.get(), e2.get()})
    EXPECT_TRUE(gone(n));
  EXPECT_EQ(nested_of(d), (std::vector<Longs>{first}));
}

// --- Getting elements ---

TEST_F(DynSequence, GetElementsGivesFreshCopies)
{
  TcRef tc = make_sequence(0, TC_CORBA_string);
  std::vector<CORBA_char *> init = {const_cast<CORBA_char *>("a"), const_cast<CORBA_char *>("b")};
  StringSeq rec = record_over<StringSeq>(init);
  Dyn d = dyn_from(tc, &rec);
  OrbPtr<DynamicAny_AnySeq> anys(DynamicAny_DynSequence_get_elements(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(anys, nullptr);
  ASSERT_EQ(anys->_length, 2u);
  EXPECT_TRUE(anys->_release);
  auto *own = reinterpret_cast<CORBA_char **>(record_of(d)->_buffer);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(anys->_buffer[i]._type, TC_CORBA_string);
    EXPECT_NE(*static_cast<CORBA_char **>(anys->_buffer[i]._value), own[i]);
  }

  DynamicAny_DynAny_insert_string(d, "z", &ev);
  DynamicAny_DynSequence_set_length(d, 1, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ(*static_cast<CORBA_char **>(anys->_buffer[0]._value), "a");
  EXPECT_STREQ(*static_cast<CORBA_char **>(anys->_buffer[1]._value), "b");
}

TEST_F(DynSequence, ElementDynAnyEditsOnlyItsElement)
{
  Dyn d = longs({1, 2, 3});
  OrbPtr<DynamicAny_DynAnySeq> dyns(DynamicAny_DynSequence_get_elements_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(dyns->_length, 3u);
  EXPECT_TRUE(dyns->_release);
  DynamicAny_DynAny_insert_long(dyns->_buffer[2], 30, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{1, 2, 30}));
  EXPECT_EQ(long_at(dyns->_buffer[0]), 1);
  EXPECT_EQ(long_at(dyns->_buffer[1]), 2);
}

// --- Setting elements, for both setters ---

enum class Given { kValue, kWrongType, kNoType, kNoValue };

struct Item {
  Given given;
  CORBA_long v;
};
Item item(CORBA_long v)
{
  return {Given::kValue, v};
}
constexpr Item kWrongType{Given::kWrongType, 0};
constexpr Item kNoType{Given::kNoType, 0};
constexpr Item kNoValue{Given::kNoValue, 0};

struct SetterRow {
  const char *name;
  std::vector<Item> items; // the given anys or DynAnys
  bool null_buffer;
  bool accepted;
  Longs after; // the elements afterwards, when accepted
};
PRINT_ROW_BY_NAME(SetterRow)

// Each test starts from [1, 2, 3, 4] with one component over element 0.
class DynSequenceSetter : public DynSequence, public ::testing::WithParamInterface<SetterRow> {
protected:
  void SetUp() override
  {
    DynSequence::SetUp();
    d = longs({1, 2, 3, 4});
    comp = Dyn(DynamicAny_DynAny_current_component(d, &ev));
    ASSERT_NO_EXCEPTION(ev);
    values.reserve(GetParam().items.size());
  }

  void expect_outcome()
  {
    const SetterRow &row = GetParam();
    if (row.accepted) {
      EXPECT_NO_EXCEPTION(ev);
      EXPECT_EQ(longs_of(d), row.after);
      EXPECT_EQ(length_of(d), row.after.size()) << "the length is the number given";
      EXPECT_EQ(pos_of(d), row.after.empty() ? -1 : 0);
      EXPECT_TRUE(gone(comp));
    } else {
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      EXPECT_EQ(longs_of(d), (Longs{1, 2, 3, 4}));
      EXPECT_EQ(length_of(d), 4u);
      ASSERT_FALSE(gone(comp));
      EXPECT_EQ(long_at(comp), 1);
    }
  }

  Dyn d, comp;
  std::vector<CORBA_long> values;
  CORBA_short three = 3;
};

TEST_P(DynSequenceSetter, SetElements)
{
  std::vector<CORBA_any> anys;
  for (const Item &it : GetParam().items) {
    values.push_back(it.v);
    switch (it.given) {
    case Given::kValue:
      anys.push_back({TC_CORBA_long, &values.back(), CORBA_FALSE});
      break;
    case Given::kWrongType:
      anys.push_back({TC_CORBA_short, &three, CORBA_FALSE});
      break;
    case Given::kNoType:
      anys.push_back({nullptr, &values.back(), CORBA_FALSE});
      break;
    case Given::kNoValue:
      anys.push_back({TC_CORBA_long, nullptr, CORBA_FALSE});
      break;
    }
  }
  auto n = static_cast<CORBA_unsigned_long>(anys.size());
  DynamicAny_AnySeq seq = {n, n, GetParam().null_buffer || anys.empty() ? nullptr : anys.data(),
                           CORBA_FALSE};
  DynamicAny_DynSequence_set_elements(d, &seq, &ev);
  expect_outcome();
}

TEST_P(DynSequenceSetter, SetElementsAsDynAny)
{
  std::vector<Dyn> keep;
  std::vector<CORBA_Object> dyns;
  for (const Item &it : GetParam().items) {
    switch (it.given) {
    case Given::kValue:
      keep.push_back(dyn_from(TC_CORBA_long, &it.v));
      break;
    case Given::kWrongType:
      keep.push_back(dyn_from(TC_CORBA_short, &three));
      break;
    case Given::kNoType:
      keep.emplace_back();
      break;
    case Given::kNoValue:
      keep.push_back(dead_component(TC_CORBA_long));
      break;
    }
    dyns.push_back(keep.back().get());
  }
  auto n = static_cast<CORBA_unsigned_long>(dyns.size());
  DynamicAny_DynAnySeq seq = {n, n, GetParam().null_buffer || dyns.empty() ? nullptr : dyns.data(),
                              CORBA_FALSE};
  DynamicAny_DynSequence_set_elements_as_dyn_any(d, &seq, &ev);
  expect_outcome();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynSequenceSetter,
    ::testing::Values(
        SetterRow{"AsManyAsElements",
                  {item(10), item(20), item(30), item(40)},
                  false,
                  true,
                  {10, 20, 30, 40}},
        SetterRow{"FewerShrinkIt", {item(10), item(20)}, false, true, {10, 20}},
        SetterRow{"MoreGrowIt",
                  {item(10), item(20), item(30), item(40), item(50), item(60)},
                  false,
                  true,
                  {10, 20, 30, 40, 50, 60}},
        // Every one is looked at, past the old length too.
        SetterRow{"SixthOfAnotherType",
                  {item(10), item(20), item(30), item(40), item(50), kWrongType},
                  false,
                  false,
                  {}},
        SetterRow{"NoneEmptyIt", {}, false, true, {}},
        SetterRow{"NoneWithoutBufferEmptyIt", {}, true, true, {}},
        SetterRow{"SecondOfAnotherType", {item(10), kWrongType}, false, false, {}},
        SetterRow{"SecondWithoutType", {item(10), kNoType}, false, false, {}},
        SetterRow{"SecondWithoutValue", {item(10), kNoValue}, false, false, {}},
        SetterRow{
            "LastOfAnotherType", {item(10), item(20), item(30), kWrongType}, false, false, {}},
        SetterRow{"LengthWithoutBuffer", {item(10), item(20)}, true, false, {}}),
    RowName());

// The bound limits the length the setters give, as it limits set_length; an empty sequence
// takes the elements given.
TEST_F(DynSequence, SetElementsGivesTheLengthWithinTheBound)
{
  TcRef bounded = make_sequence(3, TC_CORBA_long);
  Dyn d = dyn(bounded);
  CORBA_long v[4] = {1, 2, 3, 4};
  CORBA_any anys[4];
  for (int i = 0; i < 4; i++)
    anys[i] = {TC_CORBA_long, &v[i], CORBA_FALSE};
  DynamicAny_AnySeq two = {2, 2, anys, CORBA_FALSE};
  DynamicAny_DynSequence_set_elements(d, &two, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{1, 2}));
  EXPECT_EQ(pos_of(d), 0);

  Dyn keep = component_at(d, 1);
  DynamicAny_AnySeq four = {4, 4, anys, CORBA_FALSE};
  DynamicAny_DynSequence_set_elements(d, &four, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(longs_of(d), (Longs{1, 2}));
  EXPECT_FALSE(gone(keep)) << "a refused call changes nothing";

  std::vector<Dyn> sources;
  std::vector<CORBA_Object> dyns;
  for (CORBA_long x : {7, 8, 9}) {
    sources.push_back(dyn_from(TC_CORBA_long, &x));
    dyns.push_back(sources.back().get());
  }
  DynamicAny_DynAnySeq three = {3, 3, dyns.data(), CORBA_FALSE};
  DynamicAny_DynSequence_set_elements_as_dyn_any(d, &three, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(longs_of(d), (Longs{7, 8, 9}));
  EXPECT_EQ(pos_of(d), 1) << "the position stays where it names an element";
  dyns.push_back(dyns[0]);
  DynamicAny_DynAnySeq past = {4, 4, dyns.data(), CORBA_FALSE};
  DynamicAny_DynSequence_set_elements_as_dyn_any(d, &past, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(longs_of(d), (Longs{7, 8, 9}));
}

// --- DynAnys handed back to their own sequence, and what the setters release ---

// The sources are components of the target: every one is read before any element is released.
TEST_F(DynSequence, SetElementsAsDynAnyTakesBackItsOwnElementsReversed)
{
  TcRef tc = make_sequence(0, TC_CORBA_string);
  std::vector<CORBA_char *> init = {const_cast<CORBA_char *>("a"), const_cast<CORBA_char *>("b"),
                                    const_cast<CORBA_char *>("c")};
  StringSeq rec = record_over<StringSeq>(init);
  Dyn d = dyn_from(tc, &rec);
  OrbPtr<DynamicAny_DynAnySeq> own(DynamicAny_DynSequence_get_elements_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  std::vector<CORBA_Object> reversed(own->_buffer, own->_buffer + own->_length);
  std::swap(reversed[0], reversed[2]);
  DynamicAny_DynAnySeq seq = {3, 3, reversed.data(), CORBA_FALSE};

  DynamicAny_DynSequence_set_elements_as_dyn_any(d, &seq, &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> whole = to_any(d);
  const auto *v = static_cast<const StringSeq *>(whole->_value);
  ASSERT_EQ(v->_length, 3u);
  EXPECT_STREQ(v->_buffer[0], "c");
  EXPECT_STREQ(v->_buffer[1], "b");
  EXPECT_STREQ(v->_buffer[2], "a");
  for (CORBA_unsigned_long i = 0; i < 3; i++)
    EXPECT_TRUE(gone(own->_buffer[i]));
}

TEST_F(DynSequence, SetElementsAsDynAnySwapsNestedSequencesThroughOwnComponents)
{
  TcRef tc = make_sequence(0, long_seq);
  Longs first = {1, 2}, second = {3, 4, 5};
  std::vector<LongSeq> inner_recs = {record_over<LongSeq>(first), record_over<LongSeq>(second)};
  LongSeqSeq rec = record_over<LongSeqSeq>(inner_recs);
  Dyn d = dyn_from(tc, &rec);
  OrbPtr<DynamicAny_DynAnySeq> own(DynamicAny_DynSequence_get_elements_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  Dyn e(DynamicAny_DynAny_current_component(own->_buffer[1], &ev));
  ASSERT_EQ(long_at(e), 3);
  CORBA_Object swapped[] = {own->_buffer[1], own->_buffer[0]};
  DynamicAny_DynAnySeq seq = {2, 2, swapped, CORBA_FALSE};

  DynamicAny_DynSequence_set_elements_as_dyn_any(d, &seq, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(nested_of(d), (std::vector<Longs>{second, first}));
  EXPECT_TRUE(gone(own->_buffer[0]));
  EXPECT_TRUE(gone(own->_buffer[1]));
  EXPECT_TRUE(gone(e));
}

class DynSequenceReplace : public DynSequence, public ::testing::WithParamInterface<SetterForm> {};

// Holder { sequence<sequence<long>> q } with q = [[1, 2], [3, 4, 5]]. D views q and has a
// component J over element 1; D2 is a second component over q (D's sibling) with a component I
// over element 0 and one, E, over I's element 1. Replacing element 0 through D frees its old
// inner buffer: D's own component goes, D2 and I (which view storage that stays) read the new
// value, and E, which viewed the freed buffer, is invalidated.
TEST_P(DynSequenceReplace, ReleasesOldElementsAndTheViewsIntoThem)
{
  TcRef q_tc = make_sequence(0, long_seq);
  TcRef holder = make_struct("Holder", {{"q", q_tc}});
  Longs first = {1, 2}, second = {3, 4, 5};
  std::vector<LongSeq> inner_recs = {record_over<LongSeq>(first), record_over<LongSeq>(second)};
  Holder init{record_over<LongSeqSeq>(inner_recs)};
  Dyn t = dyn_from(holder, &init);
  Dyn dq(DynamicAny_DynAny_current_component(t, &ev));
  Dyn j = component_at(dq, 1);
  Dyn dq2(DynamicAny_DynAny_copy(dq, &ev));
  Dyn i = component_at(dq2, 0);
  Dyn e = component_at(i, 1);
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(long_at(e), 2);

  Longs fresh = {7, 8, 9};
  LongSeq fresh_rec = record_over<LongSeq>(fresh);
  if (GetParam().as_dyn_any) {
    Dyn src = dyn_from(long_seq, &fresh_rec);
    CORBA_Object srcs[] = {src.get(), j.get()};
    DynamicAny_DynAnySeq seq = {2, 2, srcs, CORBA_FALSE};
    DynamicAny_DynSequence_set_elements_as_dyn_any(dq, &seq, &ev);
  } else {
    CORBA_any anys[] = {{long_seq.get(), &fresh_rec, CORBA_FALSE},
                        {long_seq.get(), &inner_recs[1], CORBA_FALSE}};
    DynamicAny_AnySeq seq = {2, 2, anys, CORBA_FALSE};
    DynamicAny_DynSequence_set_elements(dq, &seq, &ev);
  }
  ASSERT_NO_EXCEPTION(ev);

  EXPECT_TRUE(gone(j));
  EXPECT_FALSE(gone(dq));
  EXPECT_FALSE(gone(dq2));
  ASSERT_FALSE(gone(i));
  EXPECT_TRUE(gone(e));
  EXPECT_EQ(length_of(i), 3u);
  EXPECT_EQ(longs_of(i), fresh);
  EXPECT_EQ(nested_of(dq2), (std::vector<Longs>{fresh, second}));
  OrbPtr<CORBA_any> whole = to_any(t);
  const auto *v = static_cast<const Holder *>(whole->_value);
  EXPECT_EQ(longs_in(v->q._buffer[0]), fresh);
}

INSTANTIATE_TEST_SUITE_P(Setters, DynSequenceReplace,
                         ::testing::Values(SetterForm{"SetElements", false},
                                           SetterForm{"SetElementsAsDynAny", true}),
                         RowName());

} // namespace
