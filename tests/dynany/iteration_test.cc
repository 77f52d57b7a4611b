// Moving the current position (seek, next, rewind), counting components and handing out
// component DynAnys that edit their parent's value in place. One table of step sequences per
// kind drives the position rules; current_component is checked per kind against the location.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

TcRef three_members()
{
  return make_struct("Three",
                     {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}, {"d", TC_CORBA_double}});
}

TcRef long_union()
{
  return make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"s", 2, TC_CORBA_string}});
}

class DynAnyIteration : public AnyKindTest {
protected:
  // A DynAny over a sequence of three longs: 10, 20, 30.
  ObjRef three_longs(TcRef &tc)
  {
    CORBA_long elems[3] = {10, 20, 30};
    LongSeq seq = {3, 3, elems, CORBA_FALSE};
    tc = make_sequence(0, TC_CORBA_long);
    return dyn_from(tc, &seq);
  }
};

// --- Seek, next, rewind and component count, by kind ---

struct Step {
  enum Op { kSeek, kNext, kRewind } op;
  CORBA_long index; // for kSeek
  bool result;      // what seek or next returns (rewind returns nothing)
  CORBA_long pos;   // the position afterwards
};

Step seek(CORBA_long i, bool result, CORBA_long pos)
{
  return {Step::kSeek, i, result, pos};
}
Step next(bool result, CORBA_long pos)
{
  return {Step::kNext, 0, result, pos};
}
Step rewind(CORBA_long pos)
{
  return {Step::kRewind, 0, false, pos};
}

struct MoveRow {
  const char *name;
  TcRef (*make)(); // null: a sequence of three longs
  CORBA_unsigned_long count;
  const char *count_warning;
  std::vector<Step> steps;
};

std::ostream &operator<<(std::ostream &os, const MoveRow &row)
{
  return os << row.name;
}

class DynAnyIterationMoves : public DynAnyIteration,
                             public ::testing::WithParamInterface<MoveRow> {};

TEST_P(DynAnyIterationMoves, FollowTheKindsRules)
{
  const MoveRow &row = GetParam();
  TcRef tc;
  ObjRef d;
  if (row.make) {
    tc = row.make();
    d = dyn(tc);
  } else {
    d = three_longs(tc);
  }
  ASSERT_EQ(0, node_of(d)->pos) << "a new DynAny stands at 0 whatever its kind";

  EXPECT_EQ(row.count, DynamicAny_DynAny_component_count(d, &ev));
  if (row.count_warning) {
    EXPECT_TRUE(take_exact(G_LOG_LEVEL_WARNING, row.count_warning));
  }
  EXPECT_EQ(0, node_of(d)->pos);

  for (size_t i = 0; i < row.steps.size(); i++) {
    const Step &step = row.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.op) {
    case Step::kSeek:
      EXPECT_EQ(step.result, bool(DynamicAny_DynAny_seek(d, step.index, &ev)));
      break;
    case Step::kNext:
      EXPECT_EQ(step.result, bool(DynamicAny_DynAny_next(d, &ev)));
      break;
    case Step::kRewind:
      DynamicAny_DynAny_rewind(d, &ev);
      break;
    }
    EXPECT_EQ(step.pos, node_of(d)->pos);
  }
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(
    ByKind, DynAnyIterationMoves,
    ::testing::Values(
        MoveRow{"StructOfThree",
                three_members,
                3,
                nullptr,
                {seek(2, true, 2), next(false, -1), next(true, 0), next(true, 1),
                 seek(3, false, -1), seek(1, true, 1), seek(-1, false, -1), rewind(0),
                 seek(-7, false, -1)}},
        MoveRow{"AliasOfStruct",
                [] {
                  TcRef s = three_members();
                  TcRef a = make_alias("A1", s);
                  return make_alias("A2", a);
                },
                3,
                nullptr,
                {seek(2, true, 2), seek(3, false, -1), next(true, 0), rewind(0)}},
        MoveRow{"ExceptWithMembers",
                [] {
                  return make_except("E", {{"a", TC_CORBA_long}, {"b", TC_CORBA_char}});
                },
                2,
                nullptr,
                {seek(1, true, 1), next(false, -1)}},
        MoveRow{"ExceptWithoutMembers",
                [] { return make_except("E0", {}); },
                0,
                nullptr,
                {seek(0, false, -1), next(false, -1), rewind(-1)}},
        MoveRow{"Union",
                long_union,
                2,
                nullptr,
                {seek(1, true, 1), seek(2, false, -1), next(true, 0), next(true, 1),
                 next(false, -1), seek(-1, false, -1)}},
        MoveRow{"SequenceOfThree",
                nullptr,
                3,
                nullptr,
                {seek(2, true, 2), seek(3, false, -1), next(true, 0), seek(-1, false, -1)}},
        MoveRow{"EmptySequence",
                [] { return make_sequence(0, TC_CORBA_long); },
                0,
                nullptr,
                {seek(0, false, -1), next(false, -1), rewind(-1)}},
        MoveRow{"ArrayOfFour",
                [] { return make_array(4, TC_CORBA_short); },
                4,
                nullptr,
                {seek(3, true, 3), seek(4, false, -1), next(true, 0), seek(3, true, 3),
                 next(false, -1)}},
        MoveRow{"Long",
                [] { return TcRef::dup(TC_CORBA_long); },
                0,
                nullptr,
                {seek(-1, true, -1), seek(0, false, -1), next(false, -1), rewind(-1),
                 seek(-1, true, -1)}},
        MoveRow{"AliasOfLong",
                [] { return make_alias("AliasLong", TC_CORBA_long); },
                0,
                nullptr,
                {seek(0, false, -1), seek(-1, true, -1)}},
        MoveRow{"Enum",
                [] { return make_enum("Color", {"red", "green"}); },
                0,
                nullptr,
                {rewind(-1), seek(1, false, -1)}},
        MoveRow{"String",
                [] { return TcRef::dup(TC_CORBA_string); },
                0,
                nullptr,
                {seek(-1, true, -1), next(false, -1)}}),
    RowName());

// A DynAny over a kind the module does not handle: each call logs the unaliased kind at
// critical level (the process goes on) and ends at no position.
TEST_F(DynAnyIteration, KindAboveRangeIsLoggedAndGoesOn)
{
  TcRef native = make_native("Native");
  TcRef alias = make_alias("AliasNative", native);
  for (CORBA_TypeCode tc : {native.get(), alias.get()}) {
    SCOPED_TRACE(tc->rec->kind == CORBA_tk_alias ? "alias of native" : "native");
    ObjRef d = dyn_of_any_kind(tc);
    EXPECT_EQ(0u, DynamicAny_DynAny_component_count(d, &ev));
    EXPECT_EQ(0, node_of(d)->pos);
    EXPECT_FALSE(DynamicAny_DynAny_seek(d, 0, &ev));
    EXPECT_EQ(-1, node_of(d)->pos);
    node_of(d)->pos = 0;
    EXPECT_FALSE(DynamicAny_DynAny_next(d, &ev));
    EXPECT_EQ(-1, node_of(d)->pos);
    EXPECT_NO_EXCEPTION(ev);
    expect_log({{G_LOG_LEVEL_CRITICAL, "Unknown kind '31'"},
                {G_LOG_LEVEL_CRITICAL, "Unknown kind '31'"},
                {G_LOG_LEVEL_CRITICAL, "Unknown kind '31'"}});
  }
}

TEST_F(DynAnyIteration, MissingSequenceRecordCountsZeroAndRejectsSeek)
{
  TcRef tc;
  ObjRef d = three_longs(tc);
  void *record = std::exchange(node_of(d)->any->_value, nullptr);

  EXPECT_FALSE(DynamicAny_DynAny_seek(d, 0, &ev));
  EXPECT_EQ(-1, node_of(d)->pos);
  EXPECT_EQ(0u, DynamicAny_DynAny_component_count(d, &ev));

  node_of(d)->any->_value = record;
  EXPECT_NO_EXCEPTION(ev);
  expect_log({{G_LOG_LEVEL_WARNING, "Wierd"}});
}

// Seeking creates, drops and moves no components: one made earlier still edits its member.
TEST_F(DynAnyIteration, SeekLeavesComponentsAlone)
{
  TcRef tc = three_members();
  ObjRef d = dyn(tc);
  ObjRef first = component(d);
  DynamicAny_DynAny_seek(d, 2, &ev);
  DynamicAny_DynAny_seek(d, 9, &ev);
  DynamicAny_DynAny_rewind(d, &ev);

  EXPECT_EQ(std::vector<DynAnyNode *>{node_of(first)}, children_of(d));
  DynamicAny_DynAny_insert_long(first, 41, &ev);
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(41, *reinterpret_cast<CORBA_long *>(value_of(d)));
}

// --- Current component ---

// At each position of a struct, an array and a sequence, the component views the value at the
// location with the current type, is listed by its parent with the position, and leaves the
// parent's position where it was.
TEST_F(DynAnyIteration, ComponentViewsLocationWithCurrentType)
{
  TcRef seq_tc;
  ObjRef seq = three_longs(seq_tc);
  TcRef struct_tc = three_members();
  ObjRef st = dyn(struct_tc);
  TcRef array_tc = make_array(4, TC_CORBA_short);
  ObjRef arr = dyn(array_tc);

  for (CORBA_Object d : {st.get(), arr.get(), seq.get()}) {
    const CORBA_unsigned_long n = DynamicAny_DynAny_component_count(d, &ev);
    ASSERT_GT(n, 0u);
    for (CORBA_long i = 0; i < CORBA_long(n); i++) {
      SCOPED_TRACE("kind " + std::to_string(node_of(d)->any->_type->rec->kind) + " position " +
                   std::to_string(i));
      ASSERT_TRUE(DynamicAny_DynAny_seek(d, i, &ev));
      char *loc = dynany_get_value(node_of(d), &ev);
      EXPECT_NO_EXCEPTION(ev);
      CORBA_TypeCode cur = dynany_get_cur_type(node_of(d));
      ObjRef c = component(d);
      ASSERT_TRUE(c);
      EXPECT_EQ(loc, node_of(c)->any->_value);
      EXPECT_EQ(cur, node_of(c)->any->_type);
      EXPECT_FALSE(node_of(c)->any->_release);
      EXPECT_EQ(node_of(d), node_of(c)->parent);
      EXPECT_EQ(i, node_of(c)->index_in_parent);
      EXPECT_EQ(0, node_of(c)->pos);
      EXPECT_EQ(i, node_of(d)->pos);
      EXPECT_EQ(std::vector<DynAnyNode *>{node_of(c)}, children_of(d));
    }
  }
  // Releasing a component takes it off its parent's list.
  EXPECT_TRUE(children_of(st).empty());
}

// A DynAny without components yields, at position 0, a component of its unaliased type over its
// whole value; at position -1, nil with no exception.
TEST_F(DynAnyIteration, PrimitiveYieldsItsWholeValue)
{
  TcRef alias = make_alias("AliasLong", TC_CORBA_long);
  for (CORBA_TypeCode tc : {TC_CORBA_long, alias.get()}) {
    SCOPED_TRACE(tc->rec->kind == CORBA_tk_alias ? "alias of long" : "long");
    ObjRef d = dyn(tc);
    ObjRef c = component(d);
    ASSERT_TRUE(c);
    EXPECT_EQ(TC_CORBA_long, node_of(c)->any->_type);
    EXPECT_EQ(value_of(d), value_of(c));
    DynamicAny_DynAny_insert_long(c, 5, &ev);
    EXPECT_EQ(5, DynamicAny_DynAny_get_long(d, &ev));

    DynamicAny_DynAny_rewind(d, &ev);
    ASSERT_EQ(-1, node_of(d)->pos);
    EXPECT_EQ(CORBA_OBJECT_NIL, DynamicAny_DynAny_current_component(d, &ev));
    EXPECT_NO_EXCEPTION(ev);
    EXPECT_EQ(1u, children_of(d).size());
  }
}

// Every call makes a new component; earlier ones stay valid and share the storage.
TEST_F(DynAnyIteration, EachCallMakesNewComponentOverSameStorage)
{
  TcRef tc = three_members();
  ObjRef d = dyn(tc);
  DynamicAny_DynAny_seek(d, 1, &ev);
  ObjRef a = component(d);
  ObjRef b = component(d);

  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(value_of(a), value_of(b));
  EXPECT_EQ(2u, children_of(d).size());
  DynamicAny_DynAny_insert_string(a, "through a", &ev);
  OrbPtr<CORBA_char> seen(DynamicAny_DynAny_get_string(b, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ("through a", seen.get());
}

// An insert through a component (and through a component of a component) writes the parent's
// value in place: the parent's to_any shows it.
TEST_F(DynAnyIteration, InsertThroughComponentChangesParent)
{
  struct Inner {
    CORBA_short s;
    CORBA_double x;
  };
  struct Outer {
    CORBA_long n;
    Inner in;
  };
  TcRef inner = make_struct("Inner", {{"s", TC_CORBA_short}, {"x", TC_CORBA_double}});
  TcRef outer = make_struct("Outer", {{"n", TC_CORBA_long}, {"in", inner}});
  ObjRef d = dyn(outer);

  ObjRef n = component(d);
  DynamicAny_DynAny_insert_long(n, 7, &ev);
  DynamicAny_DynAny_next(d, &ev);
  ObjRef in = component(d);
  DynamicAny_DynAny_next(in, &ev);
  ObjRef x = component(in);
  DynamicAny_DynAny_insert_double(x, 2.5, &ev);
  ASSERT_NO_EXCEPTION(ev);

  OrbPtr<CORBA_any> whole(DynamicAny_DynAny_to_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  const auto *v = static_cast<const Outer *>(whole->_value);
  EXPECT_EQ(7, v->n);
  EXPECT_EQ(0, v->in.s);
  EXPECT_EQ(2.5, v->in.x);
}

TEST_F(DynAnyIteration, SequenceElementComponentEditsBuffer)
{
  TcRef tc;
  ObjRef d = three_longs(tc);
  DynamicAny_DynAny_seek(d, 2, &ev);
  ObjRef c = component(d);
  DynamicAny_DynAny_insert_long(c, -30, &ev);
  ASSERT_NO_EXCEPTION(ev);
  auto *seq = reinterpret_cast<LongSeq *>(value_of(d));
  EXPECT_EQ(&seq->_buffer[2], reinterpret_cast<CORBA_long *>(value_of(c)));
  EXPECT_EQ(-30, seq->_buffer[2]);
  EXPECT_EQ(20, seq->_buffer[1]);
}

// A union's components are its discriminator and its active member, each viewing the value.
TEST_F(DynAnyIteration, UnionComponentsAreTheDiscriminatorAndTheMember)
{
  TcRef tc = long_union();
  ObjRef d = dyn(tc);

  ObjRef disc = component(d);
  EXPECT_EQ(value_of(disc), value_of(d));
  EXPECT_EQ(1, DynamicAny_DynAny_get_long(disc, &ev));
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  ObjRef member = component(d);
  EXPECT_EQ(value_of(member), value_of(d) + tc->rec->offsets[0]);
  EXPECT_EQ(0, DynamicAny_DynAny_get_long(member, &ev));
  EXPECT_EQ(children_of(d).size(), 2u);
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(DynAnyIteration, EmptySequenceHasNoComponent)
{
  TcRef tc = make_sequence(0, TC_CORBA_long);
  ObjRef d = dyn(tc);
  ASSERT_EQ(0, node_of(d)->pos);

  EXPECT_EQ(CORBA_OBJECT_NIL, DynamicAny_DynAny_current_component(d, &ev));

  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  gchar *text =
      g_strdup_printf("Serious internal sequence related error %p %d >= %d", value_of(d), 0, 0);
  expect_log({{G_LOG_LEVEL_WARNING, text}});
  g_free(text);
  EXPECT_TRUE(children_of(d).empty());
}

// Enums and exceptions without members have no components to hand out; the position test comes
// first, so at -1 the result is nil with no exception.
TEST_F(DynAnyIteration, EnumAndMemberlessExceptRaiseTypeMismatch)
{
  TcRef color = make_enum("Color", {"red", "green"});
  TcRef alias = make_alias("AliasColor", color);
  TcRef empty = make_except("E0", {});
  for (CORBA_TypeCode tc : {color.get(), alias.get(), empty.get()}) {
    SCOPED_TRACE(tc->rec->kind);
    ObjRef d = dyn(tc);
    EXPECT_EQ(CORBA_OBJECT_NIL, DynamicAny_DynAny_current_component(d, &ev));
    EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
    reset_env(ev);

    DynamicAny_DynAny_rewind(d, &ev);
    ASSERT_EQ(-1, node_of(d)->pos);
    EXPECT_EQ(CORBA_OBJECT_NIL, DynamicAny_DynAny_current_component(d, &ev));
    EXPECT_NO_EXCEPTION(ev);
    EXPECT_TRUE(children_of(d).empty());
  }
}

// A kind above the handled range logs the DynAny's own kind (the alias's through an alias) and
// gives nil; once seek has moved it to -1, a further call is silent.
TEST_F(DynAnyIteration, KindAboveRangeHasNoComponent)
{
  TcRef box = make_value_box("Box", TC_CORBA_long);
  TcRef native = make_native("Native");
  TcRef alias = make_alias("AliasNative", native);
  struct {
    CORBA_TypeCode tc;
    const char *own;
    const char *unaliased;
  } cases[] = {{box, "Unknown kind '30'", "Unknown kind '30'"},
               {native, "Unknown kind '31'", "Unknown kind '31'"},
               {alias, "Unknown kind '21'", "Unknown kind '31'"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.own);
    ObjRef d = dyn_of_any_kind(c.tc);

    EXPECT_EQ(CORBA_OBJECT_NIL, DynamicAny_DynAny_current_component(d, &ev));
    EXPECT_NO_EXCEPTION(ev);
    expect_log({{G_LOG_LEVEL_CRITICAL, c.own}});

    DynamicAny_DynAny_rewind(d, &ev);
    expect_log({{G_LOG_LEVEL_CRITICAL, c.unaliased}});
    EXPECT_EQ(CORBA_OBJECT_NIL, DynamicAny_DynAny_current_component(d, &ev));
    EXPECT_NO_EXCEPTION(ev);
    expect_log({});
    EXPECT_TRUE(children_of(d).empty());
  }
}

} // namespace
