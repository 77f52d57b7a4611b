// Whole-value operations: type, from_any, assign, to_any, equal and copy. What they hand out is
// independent of the DynAny; what they are given stays the caller's; from_any and assign leave
// a DynAny as it was whenever they refuse, and otherwise invalidate its components and cut a
// former component loose from its parent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "dynany/dynany-private.h"
#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

// Memory layout behind the "LS" TypeCode. Member order and types must match long_string_tc,
// because an any's _value is untyped and is read according to its TypeCode.
struct LongString {
  CORBA_long l;
  CORBA_string s;
};

// Counterpart of quad_tc. With four members of one type, a wrong position still reads without a
// type error, so the tests tell members apart by their values.
struct Quad {
  CORBA_long a;
  CORBA_long b;
  CORBA_long c;
  CORBA_long d;
};

TcRef long_string_tc()
{
  return make_struct("LS", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
}

TcRef quad_tc()
{
  return make_struct(
      "Quad",
      {{"a", TC_CORBA_long}, {"b", TC_CORBA_long}, {"c", TC_CORBA_long}, {"d", TC_CORBA_long}});
}

OrbPtr<CORBA_any> long_string_any(CORBA_TypeCode tc, CORBA_long l, const char *s)
{
  return any_of(tc, LongString{l, const_cast<CORBA_char *>(s)});
}

OrbPtr<CORBA_any> string_any(const char *s)
{
  // An any of type string stores a pointer to the char pointer, so the value handed over is the
  // CORBA_string variable and not the characters.
  CORBA_string str = const_cast<CORBA_char *>(s);
  return any_of(TC_CORBA_string, str);
}

// A DynAny over LS {5, "five"} standing at position 1 with a component over the string.
class DynAnyWhole : public DynTest {
protected:
  // Builds from the outside in: the TypeCode, an any of that type, the DynAny made from it, then
  // the component. Taking the component last leaves top_ at position 1, which expect_untouched
  // later requires.
  void SetUp() override
  {
    DynTest::SetUp();
    tc_ = long_string_tc();
    original_ = long_string_any(tc_, 5, "five");
    top_ = dyn_from_any(original_.get());
    comp_ = component_at(top_, 1);
  }

  // The DynAny holds what it held after SetUp, stands where it stood, and its component works.
  void expect_untouched()
  {
    // A separate environment is used because callers such as the entry tests still have the
    // expected exception in ev when they get here.
    Env env;
    OrbPtr<CORBA_any> now(DynamicAny_DynAny_to_any(top_, env));
    ASSERT_NO_EXCEPTION(env);
    // original_ is the reference copy of {5, "five"}, so a test must not modify it.
    EXPECT_TRUE(Nuvak_any_equivalent(now.get(), original_.get(), env));
    EXPECT_EQ(1, node_of(top_)->pos);
    // The list must hold exactly comp_. A test that adds another component or a component copy
    // under top_ cannot use this check afterwards.
    EXPECT_THAT(children_of(top_), ::testing::ElementsAre(node_of(comp_)));
    // Reading through comp_ shows that the handle still works, which the list of children alone
    // would not prove.
    OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(comp_, env));
    EXPECT_NO_EXCEPTION(env);
    EXPECT_STREQ("five", s.get());
  }

  // Moves d to pos and leaves it there, so check a DynAny's position before calling this. The
  // result of seek is not tested; a failed read shows up as an exception in the local environment.
  CORBA_long get_long_at(CORBA_Object d, CORBA_long pos)
  {
    Env env;
    DynamicAny_DynAny_seek(d, pos, env);
    CORBA_long v = DynamicAny_DynAny_get_long(d, env);
    EXPECT_NO_EXCEPTION(env);
    return v;
  }

  std::string get_string_at(CORBA_Object d, CORBA_long pos)
  {
    Env env;
    DynamicAny_DynAny_seek(d, pos, env);
    OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(d, env));
    EXPECT_NO_EXCEPTION(env);
    // Building a std::string from a null pointer is undefined, so a failed read yields a marker
    // that matches none of the expected texts.
    return s ? s.get() : "(null)";
  }

  TcRef tc_;
  OrbPtr<CORBA_any> original_;
  ObjRef top_, comp_;
};

// --- Entry tests of from_any and assign, in their order ---

enum class Target { Valid, Dead, Null, Foreign };
// Chooses both the argument and the operation: the values up to UntypedAny go to from_any, those
// from Dyn onwards go to assign.
enum class Given {
  Any,        // an any of the target's type
  OtherAny,   // an any of another type
  AliasAny,   // an any of an alias of the target's type
  NullAny,    // no any at all
  UntypedAny, // an any with a null _type
  Dyn,        // a valid DynAny of the target's type
  OtherDyn,   // a valid DynAny of another type
  DeadDyn,    // an invalidated DynAny
  NullDyn,    // no DynAny
  ForeignDyn, // an object that is not a DynAny
};

// One refused call: which target, which argument, and the exception id expected. Where several
// things are wrong at once, the id shows which check comes first.
struct EntryRow {
  const char *name;
  Target target;
  Given given;
  const char *raised;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the row's name instead of
// its raw bytes.
void PrintTo(const EntryRow &row, std::ostream *os)
{
  *os << row.name;
}

// Adds arguments and unusable targets to the base fixture. Its top_ stays the valid target, so
// expect_untouched applies to all the rows.
class DynAnyReplaceEntry : public DynAnyWhole, public ::testing::WithParamInterface<EntryRow> {
protected:
  void SetUp() override
  {
    DynAnyWhole::SetUp();
    // Sharing the type of top_ rules out a type mismatch as the cause when a row using this handle
    // is refused.
    dead_ = dead_component(tc_); // of the same type
    ASSERT_TRUE(invalidated(dead_));
    // Holds {6, "six"}, which differs from top_ in both members, so an assign that wrongly went
    // through would be noticed by expect_untouched.
    source_ = dyn_from_any(long_string_any(tc_, 6, "six").get());
    other_source_ = dyn(TC_CORBA_long);
    alias_ = make_alias("LSAlias", tc_);
  }

  // Returns a borrowed handle; the fixture keeps ownership. The foreign case passes a live
  // TypeCode as the object, so the pointer is valid but does not refer to a DynAny.
  CORBA_Object target()
  {
    switch (GetParam().target) {
    case Target::Valid:
      return top_;
    case Target::Dead:
      return dead_;
    case Target::Null:
      return CORBA_OBJECT_NIL;
    case Target::Foreign:
      return reinterpret_cast<CORBA_Object>(tc_.get());
    }
    return CORBA_OBJECT_NIL;
  }

  ObjRef dead_, source_, other_source_;
  TcRef alias_;
};

TEST_P(DynAnyReplaceEntry, RaisesAndChangesNothing)
{
  const EntryRow &row = GetParam();
  CORBA_long other_value = 9;
  // The anys below are stack records with _release false, so they borrow their values and nothing
  // tries to free the literal or the locals.
  LongString value = {6, const_cast<CORBA_char *>("six")};
  CORBA_any any = {tc_, &value, CORBA_FALSE};
  CORBA_any other = {TC_CORBA_long, &other_value, CORBA_FALSE};
  // Same value as the matching any, with just the TypeCode exchanged for the alias. A refusal can
  // therefore come from the type alone.
  CORBA_any aliased = {alias_, &value, CORBA_FALSE};
  CORBA_any untyped = {nullptr, &value, CORBA_FALSE};

  switch (row.given) {
  case Given::Any:
    DynamicAny_DynAny_from_any(target(), &any, &ev);
    break;
  case Given::OtherAny:
    DynamicAny_DynAny_from_any(target(), &other, &ev);
    break;
  case Given::AliasAny:
    DynamicAny_DynAny_from_any(target(), &aliased, &ev);
    break;
  case Given::NullAny:
    DynamicAny_DynAny_from_any(target(), nullptr, &ev);
    break;
  case Given::UntypedAny:
    DynamicAny_DynAny_from_any(target(), &untyped, &ev);
    break;
  case Given::Dyn:
    DynamicAny_DynAny_assign(target(), source_, &ev);
    break;
  case Given::OtherDyn:
    DynamicAny_DynAny_assign(target(), other_source_, &ev);
    break;
  case Given::DeadDyn:
    DynamicAny_DynAny_assign(target(), dead_, &ev);
    break;
  case Given::NullDyn:
    DynamicAny_DynAny_assign(target(), CORBA_OBJECT_NIL, &ev);
    break;
  case Given::ForeignDyn:
    DynamicAny_DynAny_assign(target(), reinterpret_cast<CORBA_Object>(tc_.get()), &ev);
    break;
  }
  EXPECT_RAISED(ev, row.raised);
  // Checked for null, dead and foreign targets as well: a refused call must not disturb an
  // unrelated valid DynAny either.
  expect_untouched();
  EXPECT_TRUE(invalidated(dead_));
  // A refused assign must leave its source usable too. This moves source_ to position 0, which is
  // harmless at the end of the test.
  EXPECT_EQ(6, get_long_at(source_, 0));
}

#define BAD_PARAM ex_CORBA_BAD_PARAM
#define NOT_EXIST ex_CORBA_OBJECT_NOT_EXIST
#define MISMATCH ex_DynamicAny_DynAny_TypeMismatch

// The rows fix the order of the checks. A null any on a dead target gives BAD_PARAM, so the
// argument is tested before the target's liveness; another type on a dead target gives NOT_EXIST,
// so liveness comes before the type. An alias counts as a different type here.
INSTANTIATE_TEST_SUITE_P(
    FromAny, DynAnyReplaceEntry,
    ::testing::Values(EntryRow{"NullAny_ValidTarget", Target::Valid, Given::NullAny, BAD_PARAM},
                      EntryRow{"NullAny_DeadTarget", Target::Dead, Given::NullAny, BAD_PARAM},
                      EntryRow{"NullAny_NullTarget", Target::Null, Given::NullAny, BAD_PARAM},
                      EntryRow{"UntypedAny_ValidTarget", Target::Valid, Given::UntypedAny,
                               BAD_PARAM},
                      EntryRow{"UntypedAny_DeadTarget", Target::Dead, Given::UntypedAny, BAD_PARAM},
                      EntryRow{"Any_NullTarget", Target::Null, Given::Any, BAD_PARAM},
                      EntryRow{"Any_ForeignTarget", Target::Foreign, Given::Any, BAD_PARAM},
                      EntryRow{"Any_DeadTarget", Target::Dead, Given::Any, NOT_EXIST},
                      EntryRow{"OtherAny_DeadTarget", Target::Dead, Given::OtherAny, NOT_EXIST},
                      EntryRow{"OtherAny_ValidTarget", Target::Valid, Given::OtherAny, MISMATCH},
                      EntryRow{"AliasAny_ValidTarget", Target::Valid, Given::AliasAny, MISMATCH}),
    RowName());

// A dead DynAny is reported differently by role: BAD_PARAM as the source, OBJECT_NOT_EXIST as the
// target. With both dead the result is BAD_PARAM, so the source is examined first. The type
// comparison comes last, as the row with another type on a dead target shows.
INSTANTIATE_TEST_SUITE_P(
    Assign, DynAnyReplaceEntry,
    ::testing::Values(
        EntryRow{"Source_NullTarget", Target::Null, Given::Dyn, BAD_PARAM},
        EntryRow{"DeadSource_NullTarget", Target::Null, Given::DeadDyn, BAD_PARAM},
        EntryRow{"Source_ForeignTarget", Target::Foreign, Given::Dyn, BAD_PARAM},
        EntryRow{"NullSource_ValidTarget", Target::Valid, Given::NullDyn, BAD_PARAM},
        EntryRow{"DeadSource_ValidTarget", Target::Valid, Given::DeadDyn, BAD_PARAM},
        EntryRow{"ForeignSource_ValidTarget", Target::Valid, Given::ForeignDyn, BAD_PARAM},
        EntryRow{"DeadSource_DeadTarget", Target::Dead, Given::DeadDyn, BAD_PARAM},
        EntryRow{"Source_DeadTarget", Target::Dead, Given::Dyn, NOT_EXIST},
        EntryRow{"OtherSource_DeadTarget", Target::Dead, Given::OtherDyn, NOT_EXIST},
        EntryRow{"OtherSource_ValidTarget", Target::Valid, Given::OtherDyn, MISMATCH}),
    RowName());

#undef BAD_PARAM
#undef NOT_EXIST
#undef MISMATCH

// --- from_any ---

// An exception the caller left in the environment ends the operation after the TypeCode
// comparison: nothing changes and the caller's exception stays.
TEST_F(DynAnyWhole, FromAnyStopsAtAnExceptionAlreadyRaised)
{
  // The type matches that of top_, so the exception already pending is the one thing that can stop
  // the call.
  OrbPtr<CORBA_any> six = long_string_any(tc_, 6, "six");
  CORBA_exception_set_system(&ev, ex_CORBA_NO_IMPLEMENT, CORBA_COMPLETED_NO);
  DynamicAny_DynAny_from_any(top_, six.get(), &ev);
  EXPECT_RAISED(ev, ex_CORBA_NO_IMPLEMENT);
  ObjRef source = dyn_from_any(six.get());
  DynamicAny_DynAny_assign(top_, source, &ev);
  EXPECT_RAISED(ev, ex_CORBA_NO_IMPLEMENT);
  // Clears the exception planted by the test before the closing checks.
  reset_env(ev);
  expect_untouched();
}

TEST_F(DynAnyWhole, FromAnyReplacesTheValueAndInvalidatesComponents)
{
  // A component of the component, taken to show that invalidation goes down the whole tree and not
  // just one level.
  ObjRef grandchild(DynamicAny_DynAny_current_component(comp_, &ev));
  ASSERT_TRUE(grandchild);
  // Counted once all the long-lived holders exist. The any passed below is a temporary that dies
  // at the end of its statement, so its own reference is gone again before the second count.
  const CORBA_long refs = ref_count(tc_.get());

  DynamicAny_DynAny_from_any(top_, long_string_any(tc_, 6, "six").get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(refs, ref_count(tc_.get())) << "the old record's reference went, the new one's came";

  EXPECT_TRUE(invalidated(comp_));
  EXPECT_TRUE(invalidated(grandchild));
  // The owning pointer frees the string should the call unexpectedly return one.
  OrbPtr<CORBA_char> gone(DynamicAny_DynAny_get_string(comp_, &ev));
  EXPECT_RAISED(ev, ex_CORBA_OBJECT_NOT_EXIST);
  reset_env(ev);

  // The position has to be read before get_string_at and get_long_at, since both of them seek.
  EXPECT_EQ(1, node_of(top_)->pos);
  EXPECT_EQ(nullptr, node_of(top_)->children);
  // A top-level DynAny owns its value, so the replacing record must carry the release flag as
  // well.
  EXPECT_EQ(CORBA_TRUE, node_of(top_)->any->_release);
  EXPECT_EQ("six", get_string_at(top_, 1));
  EXPECT_EQ(6, get_long_at(top_, 0));
  // Invalidation hits the old handles, not the position: a new component can be made at 1 and
  // reads the new string.
  ObjRef fresh = component_at(top_, 1);
  EXPECT_EQ("six", get_string_at(fresh, 0));
}

TEST_F(DynAnyWhole, FromAnyOnAComponentWritesThrough)
{
  ObjRef grandchild(DynamicAny_DynAny_current_component(comp_, &ev));
  ASSERT_TRUE(grandchild);
  ObjRef twin(DynamicAny_DynAny_copy(comp_, &ev)); // another view of the same member
  // The member's address inside the parent's struct, noted beforehand to prove that the value is
  // overwritten in place and not moved to new storage.
  const void *member = node_of(comp_)->any->_value;

  DynamicAny_DynAny_from_any(comp_, string_any("new").get(), &ev);
  ASSERT_NO_EXCEPTION(ev);

  DynAnyNode *n = node_of(comp_);
  EXPECT_EQ(node_of(top_), n->parent);
  // The member's storage belongs to the parent. A component that claimed ownership would lead to
  // the same memory being released twice.
  EXPECT_EQ(CORBA_FALSE, n->any->_release);
  EXPECT_EQ(member, n->any->_value) << "the component still views the member";
  EXPECT_TRUE(invalidated(grandchild)) << "the component's own components go";
  EXPECT_EQ("new", get_string_at(top_, 1)) << "the parent sees the new member";
  EXPECT_EQ("new", get_string_at(twin, 0)) << "so does another view of it";

  DynamicAny_DynAny_insert_string(comp_, "later", &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ("later", get_string_at(top_, 1));

  // assign from the top-level's own member view, and from another DynAny.
  ObjRef other = dyn_from_any(string_any("other").get());
  // twin and comp_ view one member, so assigning to twin is read back through comp_.
  DynamicAny_DynAny_assign(twin, other, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ("other", get_string_at(comp_, 0));
  // Source and target are the same storage here. The string must survive, which would fail if the
  // old value were released before the source was read.
  DynamicAny_DynAny_assign(comp_, comp_, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ("other", get_string_at(top_, 1));
}

TEST_F(DynAnyWhole, FromAnyKeepsTheStructPosition)
{
  TcRef quad = quad_tc();
  ObjRef d = dyn(quad);
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 2, &ev));
  DynamicAny_DynAny_from_any(d, any_of(quad, Quad{7, 8, 9, 10}).get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(2, node_of(d)->pos);
  // Reads without seeking, so the value proves the kept position: index 2 of {7, 8, 9, 10} is 9.
  EXPECT_EQ(9, DynamicAny_DynAny_get_long(d, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// The position is not reset even when it now lies past the end of a shorter sequence.
TEST_F(DynAnyWhole, FromAnyKeepsASequencePositionPastTheNewEnd)
{
  // A bound of 0 means an unbounded sequence, so lengths 5 and 2 both fit the same type.
  TcRef seq = make_sequence(0, TC_CORBA_long);
  CORBA_long five[5] = {1, 2, 3, 4, 5};
  CORBA_long two[2] = {6, 7};
  // The octet sequence serves as the common record layout of maximum, length, buffer and release
  // flag; the element type comes from seq. Release is false because the buffers are local arrays.
  CORBA_sequence_octet longer = {5, 5, reinterpret_cast<CORBA_octet *>(five), CORBA_FALSE};
  CORBA_sequence_octet shorter = {2, 2, reinterpret_cast<CORBA_octet *>(two), CORBA_FALSE};
  ObjRef d = dyn_from_any(any_of(seq, longer).get());
  // Index 4 is the last element of five, and lies outside the two-element sequence that follows.
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 4, &ev));

  DynamicAny_DynAny_from_any(d, any_of(seq, shorter).get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(4, node_of(d)->pos);
  // The read at index 4 of a sequence of length 2 returns 0, raises InvalidValue and logs a
  // warning, which is checked below.
  EXPECT_EQ(0, DynamicAny_DynAny_get_long(d, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  // Built after from_any because the text contains the address of the value now held. The numbers
  // are the length 2 and the position 4.
  gchar *message = g_strdup_printf("Serious internal sequence related error %p %d >= %d",
                                   node_of(d)->any->_value, 2, 4);
  EXPECT_TRUE(take_exact(G_LOG_LEVEL_WARNING, message)) << message;
  g_free(message);
}

// --- assign ---

TEST_F(DynAnyWhole, AssignCopiesAndLeavesTheSourceAlone)
{
  // Starts with a value of the right type that did not come from top_, so equality after the
  // assign can be put down to the copy.
  ObjRef target = dyn(tc_);
  DynamicAny_DynAny_assign(target, top_, &ev);
  ASSERT_NO_EXCEPTION(ev);
  expect_untouched();
  EXPECT_TRUE(DynamicAny_DynAny_equal(target, top_, &ev));
  EXPECT_NE(node_of(target)->any->_value, node_of(top_)->any->_value);

  // Writes to the target's long and then checks that the source still holds 5.
  DynamicAny_DynAny_seek(target, 0, &ev);
  DynamicAny_DynAny_insert_long(target, 99, &ev);
  ASSERT_NO_EXCEPTION(ev);
  expect_untouched();
  // Dropping the source's handles shows that the target's string does not depend on them.
  top_.reset();
  comp_.reset();
  EXPECT_EQ("five", get_string_at(target, 1));
}

// The source may live in the value that assign replaces: the target itself, or a component (of
// a component) of it. ASan is the oracle for the reads; the result holds the source's value.
struct SelfRow {
  // The value is a factory, not a finished any, so it is built when the test runs and not while
  // the suite is being registered.
  const char *name;
  std::function<OrbPtr<CORBA_any>()> value;
  int depth; // 0: the target itself; 1: its component; 2: a component of that
};

void PrintTo(const SelfRow &row, std::ostream *os)
{
  *os << row.name;
}

class DynAnySelfAssign : public DynTestP<SelfRow> {};

// Follows current_component depth times and assigns the last handle to the target. Depth 2 gives
// the chain target, component, grandchild, and the grandchild is the source. The rows rely on
// these components having the target's own type, since assign refuses a different one.
TEST_P(DynAnySelfAssign, AssignsFromWithinTheTarget)
{
  const SelfRow &row = GetParam();
  OrbPtr<CORBA_any> value = row.value();
  ObjRef target = dyn_from_any(value.get());
  // Keeping a reference to each handle lets the dead components still be inspected after the
  // assign.
  std::vector<ObjRef> chain{target};
  for (int i = 0; i < row.depth; i++) {
    chain.emplace_back(DynamicAny_DynAny_current_component(chain.back(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    ASSERT_TRUE(chain.back());
  }

  DynamicAny_DynAny_assign(target, chain.back(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> now(DynamicAny_DynAny_to_any(target, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(now.get(), value.get(), &ev));
  // Starts at 1 because entry 0 is the target, which stays valid; at depth 0 there is nothing to
  // check.
  for (size_t i = 1; i < chain.size(); i++)
    EXPECT_TRUE(invalidated(chain[i]));
}

// An any whose value is itself an any holding {5, "five"}. Replacing it means copying a nested
// value that the old one owns.
OrbPtr<CORBA_any> any_holding_struct()
{
  TcRef tc = long_string_tc();
  OrbPtr<CORBA_any> inner = long_string_any(tc, 5, "five");
  return any_of(TC_CORBA_any, *inner);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, DynAnySelfAssign,
    ::testing::Values(SelfRow{"struct_self",
                              [] { return long_string_any(long_string_tc(), 5, "five"); }, 0},
                      SelfRow{"string_self", [] { return string_any("hello"); }, 0},
                      SelfRow{"string_component", [] { return string_any("hello"); }, 1},
                      SelfRow{"string_grandchild", [] { return string_any("hello"); }, 2},
                      SelfRow{"any_self", any_holding_struct, 0},
                      SelfRow{"any_component", any_holding_struct, 1}),
    RowName());

// --- to_any ---

TEST_F(DynAnyWhole, ToAnyIsADeepCopy)
{
  OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(top_, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(nullptr, out);
  // The type is the same TypeCode object, while the value below must sit at a different address:
  // types are shared by reference, values are copied.
  EXPECT_EQ(tc_.get(), out->_type);
  EXPECT_EQ(CORBA_TRUE, out->_release);
  EXPECT_NE(node_of(top_)->any->_value, out->_value);

  // top_ stands at position 1, so this overwrites the string member. The any taken earlier must
  // still read "five", even after both handles are gone.
  DynamicAny_DynAny_insert_string(top_, "changed", &ev);
  ASSERT_NO_EXCEPTION(ev);
  top_.reset();
  comp_.reset();
  EXPECT_STREQ("five", static_cast<LongString *>(out->_value)->s);
  EXPECT_EQ(5, static_cast<LongString *>(out->_value)->l);
}

TEST_F(DynAnyWhole, ToAnyOfAComponentHoldsItsTypeAndValue)
{
  OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(comp_, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(TC_CORBA_string, out->_type, &ev));
  // The value is the address of a char pointer, hence the extra dereference.
  EXPECT_STREQ("five", *static_cast<CORBA_char **>(out->_value));
  EXPECT_NE(node_of(comp_)->any->_value, out->_value);
}

// --- type ---

TEST_F(DynAnyWhole, TypeIsANewReferenceTheCallerReleases)
{
  // The count must rise by one for the returned reference and fall back when it is released; any
  // other difference would be a leak or a borrowed reference.
  const CORBA_long refs = ref_count(tc_.get());
  TcRef t(DynamicAny_DynAny_type(top_, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(tc_.get(), t.get());
  EXPECT_EQ(refs + 1, ref_count(tc_.get()));
  t.reset();
  EXPECT_EQ(refs, ref_count(tc_.get()));
  tc_.reset(); // the DynAny's own reference (and the any's) keep the type alive
  expect_untouched();

  TcRef ct(DynamicAny_DynAny_type(comp_, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(TC_CORBA_string, ct.get()) << "a component's own type, not its parent's";
}

// --- copy ---

TEST_F(DynAnyWhole, CopyOfTopLevelIsIndependent)
{
  ObjRef cp(DynamicAny_DynAny_copy(top_, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(cp);
  DynAnyNode *n = node_of(cp);
  EXPECT_EQ(nullptr, n->parent);
  // top_ stands at 1, so a position of 0 shows that the copy does not inherit it.
  EXPECT_EQ(0, n->pos);
  EXPECT_EQ(nullptr, n->children);
  EXPECT_EQ(CORBA_TRUE, n->any->_release);
  EXPECT_NE(node_of(top_)->any->_value, n->any->_value);
  EXPECT_TRUE(DynamicAny_DynAny_equal(top_, cp, &ev));

  // The copy is at position 0, so the insert lands on the long member without a seek.
  DynamicAny_DynAny_insert_long(cp, 77, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_FALSE(DynamicAny_DynAny_equal(top_, cp, &ev));
  expect_untouched();
  top_.reset();
  comp_.reset();
  EXPECT_EQ(77, get_long_at(cp, 0));
  EXPECT_EQ("five", get_string_at(cp, 1));
}

TEST_F(DynAnyWhole, CopyOfAComponentSharesItsStorage)
{
  TcRef quad = quad_tc();
  ObjRef d = dyn(quad);
  ObjRef c = component_at(d, 1);
  // The parent is moved away from the component's index so that the two possible sources of the
  // copy's index_in_parent, 3 and 1, can be told apart.
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 3, &ev));
  ObjRef cp(DynamicAny_DynAny_copy(c, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(cp);

  DynAnyNode *n = node_of(cp);
  EXPECT_EQ(node_of(d), n->parent);
  EXPECT_EQ(3, n->index_in_parent) << "the parent's position now, not the component's";
  EXPECT_EQ(1, node_of(c)->index_in_parent);
  EXPECT_EQ(node_of(c)->any->_value, n->any->_value);
  EXPECT_NE(node_of(c)->any, n->any) << "a record of its own";
  EXPECT_EQ(CORBA_FALSE, n->any->_release);
  // The list runs newest first, so the copy stands before the component it was made from.
  EXPECT_THAT(children_of(d), ::testing::ElementsAre(n, node_of(c)));

  DynamicAny_DynAny_insert_long(cp, 11, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(11, get_long_at(c, 0));
  // The write lands in b, the member at index 1 that c views, although the copy recorded index 3.
  // The storage follows the component and not the recorded index.
  EXPECT_EQ(11, static_cast<Quad *>(node_of(d)->any->_value)->b);

  // With no current position in the parent, the copy records -1.
  EXPECT_FALSE(DynamicAny_DynAny_seek(d, -1, &ev));
  ObjRef cp2(DynamicAny_DynAny_copy(c, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(-1, node_of(cp2)->index_in_parent);

  // Whatever invalidates the parent's components reaches the copies too.
  DynamicAny_DynAny_from_any(d, any_of(quad, Quad{1, 2, 3, 4}).get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(invalidated(c));
  EXPECT_TRUE(invalidated(cp));
  EXPECT_TRUE(invalidated(cp2));
}

TEST_F(DynAnyWhole, CopyStartsAtZeroWithNoComponents)
{
  TcRef quad = quad_tc();
  ObjRef d = dyn(quad);
  // Leaves d at position 2 with one component, so both the zero position and the empty list of the
  // copy differ from the source.
  ObjRef c = component_at(d, 2);
  ObjRef cp(DynamicAny_DynAny_copy(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(0, node_of(cp)->pos);
  EXPECT_EQ(nullptr, node_of(cp)->children);
  EXPECT_EQ(2, node_of(d)->pos);
  EXPECT_THAT(children_of(d), ::testing::ElementsAre(node_of(c)));
}

// --- equal ---

TEST_F(DynAnyWhole, EqualComparesValuesNotPositions)
{
  ObjRef cp(DynamicAny_DynAny_copy(top_, &ev));
  // top_ stays at 1 while the copy goes to 0, so the comparisons run with differing positions.
  ASSERT_TRUE(DynamicAny_DynAny_seek(cp, 0, &ev));
  EXPECT_TRUE(DynamicAny_DynAny_equal(top_, cp, &ev));
  EXPECT_TRUE(DynamicAny_DynAny_equal(cp, top_, &ev));
  EXPECT_TRUE(DynamicAny_DynAny_equal(top_, top_, &ev));

  ObjRef five = dyn_from_any(string_any("five").get());
  EXPECT_TRUE(DynamicAny_DynAny_equal(comp_, five, &ev)) << "a component against a top-level";
  // Different types are an ordinary false result and raise nothing, unlike the handles refused in
  // the next test.
  EXPECT_FALSE(DynamicAny_DynAny_equal(top_, five, &ev)) << "different types";
  EXPECT_NO_EXCEPTION(ev);
  expect_untouched();
}

TEST_F(DynAnyWhole, EqualRefusesMissingAndDeadHandles)
{
  ObjRef dead = dead_component(TC_CORBA_long);
  ASSERT_TRUE(invalidated(dead));
  CORBA_Object foreign = reinterpret_cast<CORBA_Object>(tc_.get());
  struct Case {
    CORBA_Object a, b;
    const char *raised;
  };
  // The pair of a dead and a null handle gives BAD_PARAM, so both arguments are checked for being
  // DynAnys before either is checked for being alive. A dead handle raises OBJECT_NOT_EXIST on
  // either side, whereas assign calls a dead source a bad parameter.
  for (const Case &c :
       {Case{top_, CORBA_OBJECT_NIL, ex_CORBA_BAD_PARAM},
        Case{CORBA_OBJECT_NIL, top_, ex_CORBA_BAD_PARAM}, Case{top_, foreign, ex_CORBA_BAD_PARAM},
        Case{dead, CORBA_OBJECT_NIL, ex_CORBA_BAD_PARAM},
        Case{top_, dead, ex_CORBA_OBJECT_NOT_EXIST}, Case{dead, top_, ex_CORBA_OBJECT_NOT_EXIST}}) {
    // A refusal also returns false, so the environment is what separates it from values that
    // differ.
    EXPECT_FALSE(DynamicAny_DynAny_equal(c.a, c.b, &ev));
    EXPECT_RAISED(ev, c.raised);
    // Without the reset, the exception of one case would still be pending when the next one
    // starts.
    reset_env(ev);
  }
  expect_untouched();
}

} // namespace
