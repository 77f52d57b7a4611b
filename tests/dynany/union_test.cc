// DynUnion and DynArray: the union queries, which answer from the union's TypeCode and the
// current position alone, and the operations that are not implemented, which only report so.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Dyn = ObjRef;

// The C form of union switch (long) { case 1: long n; case 2: string s; }.
struct LongOrString {
  CORBA_long d;
  union {
    CORBA_long n;
    CORBA_char *s;
  } u;
};

TcRef long_or_string()
{
  return make_union("LongOrString", TC_CORBA_long,
                    {{"n", 1, TC_CORBA_long}, {"s", 2, TC_CORBA_string}});
}

class DynUnion : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    u = long_or_string();
  }

  // member_name as a std::string; "(null)" when it returned null.
  std::string member_name(CORBA_Object d, CORBA_Environment *env)
  {
    return text_of(DynamicAny_DynUnion_member_name(d, env));
  }

  TcRef u;
};

// --- has_no_active_member ---

TEST_F(DynUnion, HasNoActiveMemberTellsWhetherThePositionIsZero)
{
  Dyn d = dyn(u);
  EXPECT_TRUE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  EXPECT_FALSE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  EXPECT_FALSE(DynamicAny_DynAny_seek(d, 2, &ev));
  ASSERT_EQ(pos_of(d), -1);
  EXPECT_FALSE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  EXPECT_NO_EXCEPTION(ev);

  // No kind check: any DynAny standing at 0 answers true.
  Dyn l = dyn(TC_CORBA_long);
  EXPECT_TRUE(DynamicAny_DynUnion_has_no_active_member(l, &ev));
  DynamicAny_DynAny_rewind(l, &ev); // a primitive has no position 0
  EXPECT_FALSE(DynamicAny_DynUnion_has_no_active_member(l, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// --- Every query, on handles the entry guard refuses ---

const Operation kUnionQueries[] = {
    {"has_no_active_member", OPERATION(DynamicAny_DynUnion_has_no_active_member(d, ev))},
    {"discriminator_kind", OPERATION(DynamicAny_DynUnion_discriminator_kind(d, ev))},
    {"member_name", OPERATION(DynamicAny_DynUnion_member_name(d, ev))},
    {"member_kind", OPERATION(DynamicAny_DynUnion_member_kind(d, ev))},
};

INSTANTIATE_TEST_SUITE_P(DynUnion, DynAnyEntryGuard, ::testing::ValuesIn(kUnionQueries), RowName());

// --- discriminator_kind ---

struct DiscRow {
  const char *name;
  TcRef (*disc)();
  CORBA_TCKind kind;
};
PRINT_ROW_BY_NAME(DiscRow)

class DynUnionDiscriminator : public DynUnion, public ::testing::WithParamInterface<DiscRow> {};

TEST_P(DynUnionDiscriminator, KindIsTheDeclaredTypesKind)
{
  TcRef disc = GetParam().disc();
  TcRef tc = make_union("U", disc, {{"a", 0, TC_CORBA_long}, {"b", 1, TC_CORBA_string}});
  Dyn d = dyn(tc);
  EXPECT_EQ(DynamicAny_DynUnion_discriminator_kind(d, &ev), GetParam().kind);
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(
    Types, DynUnionDiscriminator,
    ::testing::Values(
        DiscRow{"Long", [] { return TcRef::dup(TC_CORBA_long); }, CORBA_tk_long},
        DiscRow{"Short", [] { return TcRef::dup(TC_CORBA_short); }, CORBA_tk_short},
        DiscRow{"UnsignedLong", [] { return TcRef::dup(TC_CORBA_unsigned_long); }, CORBA_tk_ulong},
        DiscRow{"LongLong", [] { return TcRef::dup(TC_CORBA_long_long); }, CORBA_tk_longlong},
        DiscRow{"Char", [] { return TcRef::dup(TC_CORBA_char); }, CORBA_tk_char},
        DiscRow{"Boolean", [] { return TcRef::dup(TC_CORBA_boolean); }, CORBA_tk_boolean},
        DiscRow{"Enum",
                [] {
                  return make_enum("Which", {"A", "B"});
                },
                CORBA_tk_enum},
        // Reported as declared, not as the type behind the alias.
        DiscRow{"AliasOfLong", [] { return make_alias("Tag", TC_CORBA_long); }, CORBA_tk_alias}),
    RowName());

TEST_F(DynUnion, DiscriminatorKindOfOtherKindsRaisesTypeMismatch)
{
  TcRef s = make_struct("S", {{"a", TC_CORBA_long}});
  TcRef types[] = {s, TcRef::dup(TC_CORBA_long), make_sequence(0, u)};
  for (CORBA_TypeCode tc : types) {
    Dyn d = dyn(tc);
    EXPECT_EQ(DynamicAny_DynUnion_discriminator_kind(d, &ev), CORBA_tk_null);
    EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
    reset_env(ev);
  }
}

// --- member_name and member_kind ---

// Position 0 reports the first declared member and position 1 the second, whatever member the
// discriminator selects.
TEST_F(DynUnion, MemberQueriesReadTheTablesAtThePosition)
{
  LongOrString as_long{1, {}};
  as_long.u.n = 5;
  LongOrString as_string{2, {}};
  as_string.u.s = const_cast<CORBA_char *>("x");
  for (const LongOrString *v : {&as_long, &as_string}) {
    SCOPED_TRACE("discriminator " + std::to_string(v->d));
    Dyn d = dyn_from(u, v);
    EXPECT_EQ(member_name(d, &ev), "n");
    EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_long);
    ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
    EXPECT_EQ(member_name(d, &ev), "s");
    EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_string);
    EXPECT_NO_EXCEPTION(ev);
  }
}

TEST_F(DynUnion, MemberQueriesWithoutAMemberAtThePositionRaiseInvalidValue)
{
  Dyn d = dyn(u);
  DynamicAny_DynAny_seek(d, -1, &ev);
  ASSERT_EQ(pos_of(d), -1);
  EXPECT_EQ(member_name(d, &ev), "(null)");
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_null);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);

  // Position 1 of a union with one member lies past the member tables.
  TcRef one = make_union("One", TC_CORBA_long, {{"n", 1, TC_CORBA_long}});
  Dyn o = dyn(one);
  ASSERT_TRUE(DynamicAny_DynAny_seek(o, 1, &ev));
  EXPECT_EQ(member_name(o, &ev), "(null)");
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(o, &ev), CORBA_tk_null);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

TEST_F(DynUnion, MemberOfAliasTypeAndAbsentName)
{
  TcRef count = make_alias("Count", TC_CORBA_long);
  TcRef tc = make_union("Odd", TC_CORBA_short, {{nullptr, 1, count}, {"s", 2, TC_CORBA_string}});
  Dyn d = dyn(tc);
  EXPECT_EQ(member_name(d, &ev), "");
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_alias);
  EXPECT_NO_EXCEPTION(ev);
}

// member_name reads whatever member tables the type has; member_kind wants a union.
TEST_F(DynUnion, MemberQueriesOnOtherKinds)
{
  TcRef s = make_struct("S", {{"first", TC_CORBA_long}, {"second", TC_CORBA_char}});
  Dyn ds = dyn(s);
  EXPECT_EQ(member_name(ds, &ev), "first");
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(ds, &ev), CORBA_tk_null);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);

  TcRef e = make_enum("Color", {"red", "green"});
  Dyn de = dyn(e);
  EXPECT_EQ(member_name(de, &ev), "red");
  EXPECT_NO_EXCEPTION(ev);

  Dyn dl = dyn(TC_CORBA_long);
  EXPECT_EQ(member_name(dl, &ev), "(null)");
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(dl, &ev), CORBA_tk_null);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
}

// --- Aliases ---

class DynUnionAlias : public DynUnion, public ::testing::WithParamInterface<AliasDepth> {};

TEST_P(DynUnionAlias, QueriesAnswerAsForTheUnion)
{
  TcRef tc = alias_chain(u, GetParam().depth);
  Dyn d = dyn(tc);
  EXPECT_EQ(DynamicAny_DynUnion_discriminator_kind(d, &ev), CORBA_tk_long);
  EXPECT_TRUE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  EXPECT_EQ(member_name(d, &ev), "n");
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_long);
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  EXPECT_FALSE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  EXPECT_EQ(member_name(d, &ev), "s");
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_string);
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(Depths, DynUnionAlias, ::testing::ValuesIn(alias_depths("Union")),
                         RowName());

// --- The operations that are not implemented ---

// What each call is given besides its handle: a DynAny over a long (set_discriminator) or three
// anys of longs (DynArray set_elements).
struct Extras {
  CORBA_Object discriminator;
  const DynamicAny_AnySeq *elements;
};

struct UnimplementedRow {
  const char *name;
  const char *function;
  bool on_array; // the handle of the "real DynAny" case is an array DynAny, else a union DynAny
  const void *(*call)(CORBA_Object obj, const Extras &x, CORBA_Environment *ev);
};
PRINT_ROW_BY_NAME(UnimplementedRow)

class DynUnimplemented : public DynUnion, public ::testing::WithParamInterface<UnimplementedRow> {
protected:
  void SetUp() override
  {
    DynUnion::SetUp();
    array = make_array(3, TC_CORBA_long);
  }

  // One call: the message, NO_IMPLEMENT (completed NO) and a null result.
  void expect_reported(CORBA_Object handle)
  {
    CORBA_long two = 2;
    Dyn disc = dyn_from(TC_CORBA_long, &two);
    CORBA_long v[3] = {7, 8, 9};
    CORBA_any anys[3] = {{TC_CORBA_long, &v[0], CORBA_FALSE},
                         {TC_CORBA_long, &v[1], CORBA_FALSE},
                         {TC_CORBA_long, &v[2], CORBA_FALSE}};
    DynamicAny_AnySeq elements = {3, 3, anys, CORBA_FALSE};

    EXPECT_EQ(GetParam().call(handle, Extras{disc, &elements}, &ev), nullptr);
    ASSERT_RAISED(ev, ex_CORBA_NO_IMPLEMENT);
    auto *sys = static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev));
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(sys->completed, CORBA_COMPLETED_NO);
    reset_env(ev);
    EXPECT_TRUE(take_assertion("union.cpp", GetParam().function, "!\"Not yet implemented\""));
  }

  TcRef array;
};

TEST_P(DynUnimplemented, NullHandleIsAcceptedAndReported)
{
  expect_reported(CORBA_OBJECT_NIL);
}

TEST_P(DynUnimplemented, ForeignHandleIsNotRead)
{
  expect_reported(reinterpret_cast<CORBA_Object>(array.get()));
}

TEST_P(DynUnimplemented, ValueAndPositionStayAsTheyWere)
{
  LongOrString init{2, {}};
  init.u.s = const_cast<CORBA_char *>("kept");
  CORBA_long elems[3] = {1, 2, 3};
  Dyn d = GetParam().on_array ? dyn_from(array, elems) : dyn_from(u, &init);
  DynamicAny_DynAny_seek(d, 1, &ev);
  Dyn before(DynamicAny_DynAny_copy(d, &ev));
  ASSERT_NO_EXCEPTION(ev);

  expect_reported(d);
  EXPECT_TRUE(DynamicAny_DynAny_equal(d, before, &ev));
  EXPECT_EQ(pos_of(d), 1);
  OrbPtr<CORBA_any> a(DynamicAny_DynAny_to_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  if (GetParam().on_array) {
    const auto *v = static_cast<const CORBA_long *>(a->_value);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[2], 3);
  } else {
    const auto *v = static_cast<const LongOrString *>(a->_value);
    EXPECT_EQ(v->d, 2);
    EXPECT_STREQ(v->u.s, "kept");
  }
}

TEST_P(DynUnimplemented, NullEnvironmentIsAccepted)
{
  Dyn d = dyn(GetParam().on_array ? array.get() : u.get());
  EXPECT_EQ(GetParam().call(d, Extras{CORBA_OBJECT_NIL, nullptr}, nullptr), nullptr);
  EXPECT_TRUE(take_assertion("union.cpp", GetParam().function, "!\"Not yet implemented\""));
}

INSTANTIATE_TEST_SUITE_P(
    Operations, DynUnimplemented,
    ::testing::Values(
        UnimplementedRow{"UnionGetDiscriminator", "DynamicAny_DynUnion_get_discriminator", false,
                         [](CORBA_Object obj, const Extras &, CORBA_Environment *ev) {
                           return static_cast<const void *>(
                               DynamicAny_DynUnion_get_discriminator(obj, ev));
                         }},
        UnimplementedRow{"UnionSetDiscriminator", "DynamicAny_DynUnion_set_discriminator", false,
                         [](CORBA_Object obj, const Extras &x, CORBA_Environment *ev) {
                           DynamicAny_DynUnion_set_discriminator(obj, x.discriminator, ev);
                           return static_cast<const void *>(nullptr);
                         }},
        UnimplementedRow{"UnionSetToDefaultMember", "DynamicAny_DynUnion_set_to_default_member",
                         false,
                         [](CORBA_Object obj, const Extras &, CORBA_Environment *ev) {
                           DynamicAny_DynUnion_set_to_default_member(obj, ev);
                           return static_cast<const void *>(nullptr);
                         }},
        UnimplementedRow{"UnionSetToNoActiveMember", "DynamicAny_DynUnion_set_to_no_active_member",
                         false,
                         [](CORBA_Object obj, const Extras &, CORBA_Environment *ev) {
                           DynamicAny_DynUnion_set_to_no_active_member(obj, ev);
                           return static_cast<const void *>(nullptr);
                         }},
        UnimplementedRow{"UnionMember", "DynamicAny_DynUnion_member", false,
                         [](CORBA_Object obj, const Extras &, CORBA_Environment *ev) {
                           return static_cast<const void *>(DynamicAny_DynUnion_member(obj, ev));
                         }}),
    RowName());

} // namespace
