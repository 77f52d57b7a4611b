// DynUnion: the discriminator (position 0) and the active member (position 1) as components,
// the operations that change the discriminator, and the queries; a table of union types runs
// each operation, and the fixtures below it the write paths and the views they invalidate.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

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

// The discriminator the union DynAny holds, read as an integer.
CORBA_long_long disc_of(CORBA_Object d)
{
  return orb_read_discriminator(node_of(d)->ut, value_of(d));
}

// A DynAny of type tc holding the discriminator value v.
Dyn disc_dyn(CORBA_TypeCode union_tc, CORBA_long_long v)
{
  CORBA_TypeCode ut = orb_unalias(union_tc);
  alignas(8) char bytes[8] = {};
  orb_write_discriminator(ut, bytes, v);
  return dyn_from(ut->rec->discriminator, bytes);
}

// The printer's text of the DynAny's value, without its type.
std::string value_text(CORBA_Object d)
{
  OrbPtr<CORBA_any> a = to_any(d);
  const std::string type = tc_text(a->_type);
  const std::string all = any_text(a.get());
  return all.compare(0, type.size(), type) == 0 ? all.substr(type.size() + 1) : all;
}

class DynUnion : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    u = long_or_string();
  }

  std::string member_name(CORBA_Object d, CORBA_Environment *env)
  {
    return text_of(DynamicAny_DynUnion_member_name(d, env));
  }

  TcRef u;
};

// --- A table of union types ---

constexpr CORBA_long_long kRaises = LLONG_MIN; // the operation raises TypeMismatch

struct UnionRow {
  const char *name;
  TcRef (*make)();
  CORBA_long_long initial;    // the new value's discriminator (member 0's label)
  CORBA_long_long to_default; // what set_to_default_member picks, or kRaises
  CORBA_long_long to_none;    // what set_to_no_active_member picks, or kRaises
};
PRINT_ROW_BY_NAME(UnionRow)

TcRef three_letters()
{
  return make_enum("Letter", {"EA", "EB", "EC"});
}

const UnionRow kUnionRows[] = {
    {"Long",
     [] {
       return make_union(
           "L", TC_CORBA_long,
           {{"a", 1, TC_CORBA_short}, {"b", 2, TC_CORBA_double}, {"c", 3, TC_CORBA_string}});
     },
     1, kRaises, INT32_MIN + 1},
    {"LongWithDefault",
     [] {
       return make_union(
           "LD", TC_CORBA_long,
           {{"a", 1, TC_CORBA_short}, {"c", 5, TC_CORBA_string}, {"d", kDefault, TC_CORBA_double}});
     },
     1, INT32_MIN + 1, kRaises},
    {"LongDefaultFirst",
     [] {
       return make_union("LF", TC_CORBA_long,
                         {{"d", kDefault, TC_CORBA_string}, {"a", 2, TC_CORBA_short}});
     },
     0, INT32_MIN + 1, kRaises},
    {"LongNearMinimum",
     [] {
       return make_union("LM", TC_CORBA_long,
                         {{"a", INT32_MIN + 1, TC_CORBA_short}, {"b", INT32_MIN, TC_CORBA_string}});
     },
     INT32_MIN + 1, kRaises, INT32_MIN + 2},
    {"ShortWithDefault",
     [] {
       return make_union(
           "S", TC_CORBA_short,
           {{"a", -1, TC_CORBA_long}, {"s", 0, TC_CORBA_string}, {"d", kDefault, TC_CORBA_double}});
     },
     -1, INT16_MIN + 1, kRaises},
    {"Short",
     [] {
       return make_union("S1", TC_CORBA_short, {{"a", INT16_MIN + 1, TC_CORBA_long}});
     },
     INT16_MIN + 1, kRaises, INT16_MIN + 2},
    {"Char",
     [] {
       return make_union("C", TC_CORBA_char,
                         {{"a", 'a', TC_CORBA_long}, {"s", 'b', TC_CORBA_string}});
     },
     'a', kRaises, 0},
    {"CharWithDefault",
     [] {
       return make_union(
           "CD", TC_CORBA_char,
           {{"a", 0, TC_CORBA_long}, {"s", 1, TC_CORBA_string}, {"d", kDefault, TC_CORBA_double}});
     },
     0, 2, kRaises},
    {"CharHighOctets", // a char is tried as the octet it is: 0 comes before '\200'
     [] {
       return make_union(
           "CH", TC_CORBA_char,
           {{"a", -128, TC_CORBA_long}, {"s", -1, TC_CORBA_string}, {"d", 1, TC_CORBA_double}});
     },
     -128, kRaises, 0},
    {"BooleanTrueOnly",
     [] {
       return make_union("B", TC_CORBA_boolean, {{"a", 1, TC_CORBA_long}});
     },
     1, kRaises, 0},
    {"BooleanBothValues",
     [] {
       return make_union("BF", TC_CORBA_boolean,
                         {{"a", 1, TC_CORBA_long}, {"s", 0, TC_CORBA_string}});
     },
     1, kRaises, kRaises},
    {"BooleanWithDefault",
     [] {
       return make_union("BD", TC_CORBA_boolean,
                         {{"a", 1, TC_CORBA_long}, {"s", kDefault, TC_CORBA_string}});
     },
     1, 0, kRaises},
    {"Enum",
     [] {
       TcRef e = three_letters();
       return make_union("E", e, {{"a", 1, TC_CORBA_long}, {"c", 2, TC_CORBA_string}});
     },
     1, kRaises, 0},
    {"EnumEveryValue",
     [] {
       TcRef e = three_letters();
       return make_union(
           "EF", e, {{"a", 0, TC_CORBA_long}, {"b", 1, TC_CORBA_short}, {"c", 2, TC_CORBA_string}});
     },
     0, kRaises, kRaises},
    {"AliasOfLong",
     [] {
       TcRef tag = make_alias("Tag", TC_CORBA_long);
       return make_union("A", tag, {{"a", 0, TC_CORBA_short}, {"s", 1, TC_CORBA_string}});
     },
     0, kRaises, INT32_MIN + 1},
    {"UnsignedLong",
     [] {
       return make_union("UL", TC_CORBA_unsigned_long,
                         {{"a", 0, TC_CORBA_short}, {"s", 1, TC_CORBA_string}});
     },
     0, kRaises, 2},
    {"LongLong",
     [] {
       return make_union("LL", TC_CORBA_long_long,
                         {{"a", 0, TC_CORBA_short}, {"s", 1, TC_CORBA_string}});
     },
     0, kRaises, INT64_MIN + 1},
};

class DynUnionTable : public DynTestP<UnionRow> {
protected:
  void SetUp() override
  {
    DynTestP<UnionRow>::SetUp();
    tc = GetParam().make();
    ut = orb_unalias(tc);
  }

  // The member the discriminator value v selects, by the union's labels.
  CORBA_long selects(CORBA_long_long v)
  {
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      if (static_cast<CORBA_long>(i) != ut->rec->default_index && ut->rec->label_values[i] == v)
        return static_cast<CORBA_long>(i);
    }
    return ut->rec->default_index;
  }

  // d holds discriminator v and member sel with its default value, stands at pos, and its
  // components, typed access and queries all agree.
  void expect_state(CORBA_Object d, CORBA_long_long v, CORBA_long pos)
  {
    const CORBA_long sel = selects(v);
    EXPECT_EQ(disc_of(d), v);
    EXPECT_EQ(pos_of(d), pos);
    EXPECT_EQ(DynamicAny_DynUnion_has_no_active_member(d, &ev), sel < 0);
    EXPECT_EQ(DynamicAny_DynAny_component_count(d, &ev), sel < 0 ? 1u : 2u);
    EXPECT_NO_EXCEPTION(ev);

    // Position 0: the discriminator, as a component and through get_discriminator.
    Dyn dd(DynamicAny_DynUnion_get_discriminator(d, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(DynamicAny_DynAny_equal(dd, disc_dyn(tc, v), &ev));
    ASSERT_TRUE(DynamicAny_DynAny_seek(d, 0, &ev));
    Dyn c0 = component(d);
    EXPECT_TRUE(DynamicAny_DynAny_equal(c0, dd, &ev));

    // Position 1: the member, or nothing.
    EXPECT_EQ(DynamicAny_DynAny_next(d, &ev), sel >= 0);
    EXPECT_EQ(DynamicAny_DynAny_seek(d, 1, &ev), sel >= 0);
    Dyn m(DynamicAny_DynUnion_member(d, &ev));
    if (sel < 0) {
      EXPECT_EQ(pos_of(d), -1);
      EXPECT_FALSE(m);
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      reset_env(ev);
      EXPECT_EQ(member_name(d), "(null)");
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      reset_env(ev);
      EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_null);
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      reset_env(ev);
    } else {
      ASSERT_NO_EXCEPTION(ev);
      ASSERT_TRUE(m);
      Dyn c1 = component(d);
      EXPECT_TRUE(CORBA_TypeCode_equal(TcRef(DynamicAny_DynAny_type(c1, &ev)).get(),
                                       ut->rec->subtypes[sel], &ev));
      Dyn fresh = dyn(ut->rec->subtypes[sel]);
      EXPECT_TRUE(DynamicAny_DynAny_equal(m, fresh, &ev)) << "the member has its default value";
      EXPECT_TRUE(DynamicAny_DynAny_equal(c1, fresh, &ev));
      EXPECT_EQ(member_name(d), ut->rec->subnames[sel]);
      EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev),
                static_cast<CORBA_TCKind>(ut->rec->subtypes[sel]->rec->kind));
    }
    EXPECT_NO_EXCEPTION(ev);
    // The value is whole: it copies and prints.
    EXPECT_FALSE(value_text(d).empty());
  }

  std::string member_name(CORBA_Object d)
  {
    return text_of(DynamicAny_DynUnion_member_name(d, &ev));
  }

  TcRef tc;
  CORBA_TypeCode ut = nullptr;
};

TEST_P(DynUnionTable, NewValueSelectsTheFirstMember)
{
  Dyn d = dyn(tc);
  EXPECT_EQ(selects(GetParam().initial), 0);
  expect_state(d, GetParam().initial, 0);
}

TEST_P(DynUnionTable, SetToDefaultMember)
{
  for (CORBA_long start : {0, 1, -1}) {
    SCOPED_TRACE("from position " + std::to_string(start));
    Dyn d = dyn(tc);
    DynamicAny_DynAny_seek(d, start, &ev);
    DynamicAny_DynUnion_set_to_default_member(d, &ev);
    if (GetParam().to_default == kRaises) {
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      reset_env(ev);
      expect_state(d, GetParam().initial, start);
      continue;
    }
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(selects(GetParam().to_default), ut->rec->default_index);
    expect_state(d, GetParam().to_default, 0);
  }
}

TEST_P(DynUnionTable, SetToNoActiveMember)
{
  for (CORBA_long start : {0, 1, -1}) {
    SCOPED_TRACE("from position " + std::to_string(start));
    Dyn d = dyn(tc);
    DynamicAny_DynAny_seek(d, start, &ev);
    DynamicAny_DynUnion_set_to_no_active_member(d, &ev);
    if (GetParam().to_none == kRaises) {
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      reset_env(ev);
      expect_state(d, GetParam().initial, start);
      continue;
    }
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(selects(GetParam().to_none), -1);
    expect_state(d, GetParam().to_none, 0);
    // And back: a label makes its member active again, with its default value.
    DynamicAny_DynUnion_set_discriminator(d, disc_dyn(tc, GetParam().initial), &ev);
    ASSERT_NO_EXCEPTION(ev);
    expect_state(d, GetParam().initial, 1);
  }
}

// Every label, from every position, through set_discriminator and through a typed insert or a
// write at position 0 (which keep the position).
TEST_P(DynUnionTable, EveryLabelSelectsItsMember)
{
  for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
    if (static_cast<CORBA_long>(i) == ut->rec->default_index)
      continue;
    const CORBA_long_long v = ut->rec->label_values[i];
    SCOPED_TRACE("label " + std::to_string(v));
    for (CORBA_long start : {0, 1, -1}) {
      Dyn d = dyn(tc);
      DynamicAny_DynAny_seek(d, start, &ev);
      DynamicAny_DynUnion_set_discriminator(d, disc_dyn(tc, v), &ev);
      ASSERT_NO_EXCEPTION(ev);
      expect_state(d, v, 1);
    }
    // Through the discriminator component, from the member's position.
    Dyn d = dyn(tc);
    ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
    Dyn dd(DynamicAny_DynUnion_get_discriminator(d, &ev));
    Dyn src = disc_dyn(tc, v);
    OrbPtr<CORBA_any> a = to_any(src);
    CORBA_TypeCode dut = orb_unalias(ut->rec->discriminator);
    if (dut->rec->kind == CORBA_tk_enum) {
      DynamicAny_DynEnum_set_as_ulong(dd, static_cast<CORBA_unsigned_long>(v), &ev);
      ASSERT_NO_EXCEPTION(ev);
      expect_state(d, v, 1);
    }
  }
}

TEST_P(DynUnionTable, SetDiscriminatorOfAnotherTypeRaisesTypeMismatch)
{
  Dyn d = dyn(tc);
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  Dyn wrong = dyn(TC_CORBA_float);
  DynamicAny_DynUnion_set_discriminator(d, wrong, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  expect_state(d, GetParam().initial, 1);
}

INSTANTIATE_TEST_SUITE_P(Types, DynUnionTable, ::testing::ValuesIn(kUnionRows), RowName());

// --- set_discriminator and the member's storage ---

TEST_F(DynUnion, SameMemberKeepsItsValueAndViews)
{
  LongOrString init{2, {}};
  init.u.s = const_cast<CORBA_char *>("kept");
  Dyn d = dyn_from(u, &init);
  Dyn m(DynamicAny_DynUnion_member(d, &ev));
  DynamicAny_DynUnion_set_discriminator(d, disc_dyn(u, 2), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(pos_of(d), 1);
  EXPECT_EQ(text_of(DynamicAny_DynAny_get_string(m, &ev)), "kept");
  DynamicAny_DynAny_insert_string(m, "through", &ev);
  EXPECT_EQ(value_text(d), "{ _d: 2, s: \"through\" }");
  EXPECT_NO_EXCEPTION(ev);
}

// The old member's string is freed (the leak checker is the oracle), every view of it goes, and
// the discriminator's views stay and read the new value.
TEST_F(DynUnion, AnotherMemberReleasesTheOldOne)
{
  LongOrString init{2, {}};
  init.u.s = const_cast<CORBA_char *>("gone");
  Dyn d = dyn_from(u, &init);
  Dyn m(DynamicAny_DynUnion_member(d, &ev));
  Dyn c1 = component_at(d, 1);
  Dyn dd(DynamicAny_DynUnion_get_discriminator(d, &ev));
  DynamicAny_DynUnion_set_discriminator(d, disc_dyn(u, 1), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(invalidated(m));
  EXPECT_TRUE(invalidated(c1));
  EXPECT_EQ(DynamicAny_DynAny_get_long(dd, &ev), 1);
  EXPECT_EQ(value_text(d), "{ _d: 1, n: 0 }");
  EXPECT_NO_EXCEPTION(ev);
}

// The discriminator handed in may be the union's own discriminator component.
TEST_F(DynUnion, SetDiscriminatorFromItsOwnComponent)
{
  Dyn d = dyn(u);
  Dyn dd(DynamicAny_DynUnion_get_discriminator(d, &ev));
  DynamicAny_DynUnion_set_discriminator(d, dd, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(pos_of(d), 1);
  EXPECT_EQ(value_text(d), "{ _d: 1, n: 0 }");
}

TEST_F(DynUnion, SetDiscriminatorRefusesBadArguments)
{
  Dyn d = dyn(u);
  DynamicAny_DynUnion_set_discriminator(d, CORBA_OBJECT_NIL, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynUnion_set_discriminator(d, reinterpret_cast<CORBA_Object>(u.get()), &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  // An alias of the discriminator type is equivalent to it.
  TcRef tag = make_alias("Tag", TC_CORBA_long);
  CORBA_long two = 2;
  DynamicAny_DynUnion_set_discriminator(d, dyn_from(tag, &two), &ev);
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(value_text(d), "{ _d: 2, s: \"\" }");
}

// from_any of an any without a value leaves a union DynAny holding none: it has no components,
// and the operations that read or write its discriminator raise InvalidValue.
TEST_F(DynUnion, WithoutValueMemoryHasNoDiscriminator)
{
  Dyn d = dyn(u);
  CORBA_any empty{u.get(), nullptr, CORBA_FALSE};
  DynamicAny_DynAny_from_any(d, &empty, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(DynamicAny_DynAny_component_count(d, &ev), 0u);
  EXPECT_FALSE(DynamicAny_DynAny_seek(d, 0, &ev));
  EXPECT_EQ(DynamicAny_DynUnion_discriminator_kind(d, &ev), CORBA_tk_long);
  ASSERT_NO_EXCEPTION(ev);
  CORBA_long two = 2;
  Dyn two_d = dyn_from(TC_CORBA_long, &two);
  const std::vector<std::pair<const char *, std::function<void()>>> calls = {
      {"get_discriminator", [&] { Dyn(DynamicAny_DynUnion_get_discriminator(d, &ev)); }},
      {"set_discriminator", [&] { DynamicAny_DynUnion_set_discriminator(d, two_d, &ev); }},
      {"set_to_default_member", [&] { DynamicAny_DynUnion_set_to_default_member(d, &ev); }},
      {"set_to_no_active_member", [&] { DynamicAny_DynUnion_set_to_no_active_member(d, &ev); }},
      {"has_no_active_member", [&] { DynamicAny_DynUnion_has_no_active_member(d, &ev); }},
      {"member", [&] { Dyn(DynamicAny_DynUnion_member(d, &ev)); }},
      {"member_name", [&] { CORBA_free(DynamicAny_DynUnion_member_name(d, &ev)); }},
      {"member_kind", [&] { DynamicAny_DynUnion_member_kind(d, &ev); }},
  };
  for (const auto &[name, call] : calls) {
    SCOPED_TRACE(name);
    call();
    EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
    reset_env(ev);
  }
}

// A typed insert at position 0 writes the discriminator as set_discriminator does, but keeps
// the position; at 1 it writes the member, with the member's type check.
TEST_F(DynUnion, TypedAccessAtBothPositions)
{
  Dyn d = dyn(u);
  DynamicAny_DynAny_insert_long(d, 2, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(pos_of(d), 0);
  EXPECT_EQ(DynamicAny_DynAny_get_long(d, &ev), 2);
  DynamicAny_DynAny_insert_short(d, 1, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);

  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  DynamicAny_DynAny_insert_long(d, 5, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  DynamicAny_DynAny_insert_string(d, "two", &ev);
  EXPECT_EQ(text_of(DynamicAny_DynAny_get_string(d, &ev)), "two");
  EXPECT_EQ(value_text(d), "{ _d: 2, s: \"two\" }");

  // A value that selects nothing, written at 0, leaves one component.
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 0, &ev));
  DynamicAny_DynAny_insert_long(d, 9, &ev);
  EXPECT_EQ(pos_of(d), 0);
  EXPECT_EQ(DynamicAny_DynAny_component_count(d, &ev), 1u);
  EXPECT_FALSE(DynamicAny_DynAny_next(d, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// Writing through the discriminator's component acts on the union; a union standing at the
// member that goes stands at no position.
TEST_F(DynUnion, WriteThroughTheDiscriminatorComponent)
{
  Dyn d = dyn(u);
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  Dyn dd(DynamicAny_DynUnion_get_discriminator(d, &ev));
  DynamicAny_DynAny_insert_long(dd, 2, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(pos_of(d), 1);
  EXPECT_EQ(text_of(DynamicAny_DynAny_get_string(d, &ev)), "");
  DynamicAny_DynAny_insert_long(dd, 7, &ev);
  EXPECT_EQ(pos_of(d), -1);
  EXPECT_TRUE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  EXPECT_EQ(value_text(d), "{ _d: 7 }");
  EXPECT_NO_EXCEPTION(ev);
}

// from_any and assign on the components from member and get_discriminator write through: a new
// member value is seen by the union and by the member's other views; a new discriminator acts
// as set_discriminator does, so the member switches and the old member's views go.
TEST_F(DynUnion, WholeValueWritesThroughMemberAndDiscriminator)
{
  for (bool by_assign : {false, true}) {
    SCOPED_TRACE(by_assign ? "assign" : "from_any");
    auto write = [&](CORBA_Object target, const CORBA_any *value) {
      if (by_assign)
        DynamicAny_DynAny_assign(target, dyn_from_any(value), &ev);
      else
        DynamicAny_DynAny_from_any(target, value, &ev);
    };
    LongOrString init{2, {}};
    init.u.s = const_cast<CORBA_char *>("old");
    Dyn d = dyn_from(u, &init);
    Dyn m(DynamicAny_DynUnion_member(d, &ev));
    Dyn other_m = component_at(d, 1);
    Dyn dd(DynamicAny_DynUnion_get_discriminator(d, &ev));
    Dyn other_dd = component_at(d, 0);

    write(m, any_of(TC_CORBA_string, const_cast<CORBA_char *>("new")).get());
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(value_text(d), "{ _d: 2, s: \"new\" }");
    EXPECT_EQ(text_of(DynamicAny_DynAny_get_string(other_m, &ev)), "new");

    write(dd, any_of(TC_CORBA_long, CORBA_long{1}).get());
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(value_text(d), "{ _d: 1, n: 0 }");
    EXPECT_TRUE(gone(m));
    EXPECT_TRUE(gone(other_m));
    EXPECT_EQ(long_at(other_dd), 1);
    EXPECT_EQ(member_name(d, &ev), "n");
    Dyn n(DynamicAny_DynUnion_member(d, &ev));
    write(n, any_of(TC_CORBA_long, CORBA_long{5}).get());
    EXPECT_EQ(value_text(d), "{ _d: 1, n: 5 }");

    // A value no label uses leaves no member.
    write(dd, any_of(TC_CORBA_long, CORBA_long{9}).get());
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(gone(n));
    EXPECT_TRUE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
    EXPECT_EQ(DynamicAny_DynAny_component_count(d, &ev), 1u);
    EXPECT_EQ(value_text(d), "{ _d: 9 }");
    EXPECT_FALSE(gone(dd));
    EXPECT_NO_EXCEPTION(ev);
  }
}

TEST_F(DynUnion, SetToDefaultMemberKeepsAnActiveDefaultMember)
{
  TcRef tc =
      make_union("LD", TC_CORBA_long, {{"a", 1, TC_CORBA_short}, {"d", kDefault, TC_CORBA_string}});
  Dyn d = dyn(tc);
  DynamicAny_DynUnion_set_discriminator(d, disc_dyn(tc, 42), &ev);
  Dyn m(DynamicAny_DynUnion_member(d, &ev));
  DynamicAny_DynAny_insert_string(m, "kept", &ev);
  DynamicAny_DynUnion_set_to_default_member(d, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(disc_of(d), INT32_MIN + 1);
  EXPECT_EQ(pos_of(d), 0);
  EXPECT_EQ(text_of(DynamicAny_DynAny_get_string(m, &ev)), "kept");
  EXPECT_NO_EXCEPTION(ev);
}

// A member with components of its own: switching away invalidates them to any depth, and a
// second view of the same union (another component over the element) sees the change.
TEST_F(DynUnion, SwitchReachesEveryViewOfTheMember)
{
  TcRef longs = make_sequence(0, TC_CORBA_long);
  TcRef tc = make_union("SeqOrLong", TC_CORBA_long, {{"seq", 1, longs}, {"n", 2, TC_CORBA_long}});
  TcRef outer = make_sequence(0, tc);
  Dyn top = dyn(outer);
  DynamicAny_DynSequence_set_length(top, 1, &ev);
  Dyn first = component_at(top, 0);
  Dyn second = component_at(top, 0);
  Dyn seq(DynamicAny_DynUnion_member(first, &ev));
  DynamicAny_DynSequence_set_length(seq, 2, &ev);
  Dyn elem = component_at(seq, 1);
  DynamicAny_DynAny_insert_long(elem, 5, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(value_text(top), "[{ _d: 1, seq: [0, 5] }]");

  DynamicAny_DynUnion_set_discriminator(second, disc_dyn(tc, 2), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(invalidated(seq));
  EXPECT_TRUE(invalidated(elem));
  EXPECT_EQ(DynamicAny_DynAny_component_count(first, &ev), 2u);
  Dyn n(DynamicAny_DynUnion_member(first, &ev));
  EXPECT_EQ(DynamicAny_DynAny_get_long(n, &ev), 0);
  EXPECT_EQ(value_text(top), "[{ _d: 2, n: 0 }]");
  EXPECT_NO_EXCEPTION(ev);
}

// Replacing a whole union value from its parent drops the views of the old member, whose
// storage went with it.
TEST_F(DynUnion, ReplacingTheWholeUnionDropsItsMemberViews)
{
  TcRef s_tc = make_struct("S", {{"u", u}});
  LongOrString as_string{2, {}};
  as_string.u.s = const_cast<CORBA_char *>("old");
  Dyn s = dyn_from(s_tc, &as_string);
  Dyn elem = component_at(s, 0);
  Dyn m(DynamicAny_DynUnion_member(elem, &ev));
  ASSERT_EQ(text_of(DynamicAny_DynAny_get_string(m, &ev)), "old");
  LongOrString as_long{1, {}};
  as_long.u.n = 5;
  OrbPtr<CORBA_any> a = any_with(u, &as_long);
  DynamicAny_NameValuePair pair{const_cast<CORBA_char *>("u"), *a};
  DynamicAny_NameValuePairSeq members{1, 1, &pair, CORBA_FALSE};
  DynamicAny_DynStruct_set_members(s, &members, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(invalidated(m));
  EXPECT_EQ(value_text(s), "{ u: { _d: 1, n: 5 } }");
}

// --- Replacing a union whose members own nothing, from above ---

// The C form of union switch (long) { case 1: long n; case 2: double x; }.
struct LongOrDouble {
  CORBA_long d;
  union {
    CORBA_long n;
    CORBA_double x;
  } u;
};
NUVAK_DECLARE_SEQUENCE(LongOrDoubleSeq, LongOrDouble);

enum class Holder { kUnion, kStruct, kSequence, kArray };
enum class Act { kFromAny, kSetter };
struct ReplaceRow {
  const char *name;
  Holder holder;
  Act act;
};
PRINT_ROW_BY_NAME(ReplaceRow)

const ReplaceRow kReplaceRows[] = {
    {"FromAnyOnAnotherViewOfTheUnion", Holder::kUnion, Act::kFromAny},
    {"FromAnyOnAStruct", Holder::kStruct, Act::kFromAny},
    {"SetMembers", Holder::kStruct, Act::kSetter},
    {"FromAnyOnASequence", Holder::kSequence, Act::kFromAny},
    {"SequenceSetElements", Holder::kSequence, Act::kSetter},
    {"FromAnyOnAnArray", Holder::kArray, Act::kFromAny},
    {"ArraySetElements", Holder::kArray, Act::kSetter},
};

class DynUnionReplaced : public DynTestP<ReplaceRow> {};

// Top { X x; } where X holds one union { _d: 1, n: 7 }. Two components view x; the union's
// member is viewed through the second, and the first replaces x by a value whose union holds
// the double member. The member view goes (else it would read the double's bytes as a long);
// the union's view stays, where its storage does, and reads the new member.
TEST_P(DynUnionReplaced, MemberViewsGoWhenTheMemberChanges)
{
  const ReplaceRow &row = GetParam();
  TcRef u = make_union("LongOrDouble", TC_CORBA_long,
                       {{"n", 1, TC_CORBA_long}, {"x", 2, TC_CORBA_double}});
  TcRef x;
  switch (row.holder) {
  case Holder::kUnion:
    x = TcRef::dup(u);
    break;
  case Holder::kStruct:
    x = make_struct("S", {{"u", u}});
    break;
  case Holder::kSequence:
    x = make_sequence(0, u);
    break;
  case Holder::kArray:
    x = make_array(1, u);
    break;
  }
  TcRef top_tc = make_struct("Top", {{"x", x}});
  LongOrDouble old_u{1, {}};
  old_u.u.n = 7;
  LongOrDouble new_u{2, {}};
  new_u.u.x = 1.5;
  LongOrDoubleSeq old_seq{0, 1, &old_u, CORBA_FALSE};
  LongOrDoubleSeq new_seq{0, 1, &new_u, CORBA_FALSE};
  const bool seq = row.holder == Holder::kSequence;
  ObjRef top = dyn_from(top_tc, seq ? static_cast<void *>(&old_seq) : &old_u);
  ObjRef writer = component_at(top, 0);
  ObjRef reader = component_at(top, 0);
  ObjRef uview = row.holder == Holder::kUnion ? reader : component_at(reader, 0);
  ObjRef m(DynamicAny_DynUnion_member(uview, &ev));
  ASSERT_EQ(long_at(m), 7);

  OrbPtr<CORBA_any> whole = any_with(x, seq ? static_cast<void *>(&new_seq) : &new_u);
  OrbPtr<CORBA_any> one = any_with(u, &new_u);
  DynamicAny_AnySeq elements{1, 1, one.get(), CORBA_FALSE};
  DynamicAny_NameValuePair pair{const_cast<CORBA_char *>("u"), *one};
  DynamicAny_NameValuePairSeq members{1, 1, &pair, CORBA_FALSE};
  if (row.act == Act::kFromAny)
    DynamicAny_DynAny_from_any(writer, whole.get(), &ev);
  else if (row.holder == Holder::kStruct)
    DynamicAny_DynStruct_set_members(writer, &members, &ev);
  else if (seq)
    DynamicAny_DynSequence_set_elements(writer, &elements, &ev);
  else
    DynamicAny_DynArray_set_elements(writer, &elements, &ev);
  ASSERT_NO_EXCEPTION(ev);

  EXPECT_TRUE(gone(m));
  // A sequence replaced whole takes a new buffer: the views of its old elements go as well.
  if (seq && row.act == Act::kFromAny) {
    EXPECT_TRUE(gone(uview));
  } else {
    ASSERT_FALSE(gone(uview));
    ObjRef now(DynamicAny_DynUnion_member(uview, &ev));
    EXPECT_EQ(DynamicAny_DynAny_get_double(now, &ev), 1.5);
  }
  const std::string inner = "{ _d: 2, x: 1.5 }";
  const std::string held = row.holder == Holder::kUnion    ? inner
                           : row.holder == Holder::kStruct ? "{ u: " + inner + " }"
                                                           : "[" + inner + "]";
  EXPECT_EQ(value_text(top), "{ x: " + held + " }");
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(Paths, DynUnionReplaced, ::testing::ValuesIn(kReplaceRows), RowName());

// Running out of memory while the new member's default is made changes nothing.
TEST_F(DynUnion, SwitchWithoutMemoryChangesNothing)
{
  Dyn d = dyn(u);
  Dyn m(DynamicAny_DynUnion_member(d, &ev));
  Dyn two = disc_dyn(u, 2);
  memory_fail_allocations_after(0);
  DynamicAny_DynUnion_set_discriminator(d, two, &ev);
  memory_fail_allocations_after(-1);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  reset_env(ev);
  EXPECT_FALSE(invalidated(m));
  EXPECT_EQ(value_text(d), "{ _d: 1, n: 0 }");
}

// --- Queries ---

TEST_F(DynUnion, MemberQueriesNameTheActiveMember)
{
  LongOrString as_string{2, {}};
  as_string.u.s = const_cast<CORBA_char *>("x");
  Dyn d = dyn_from(u, &as_string);
  for (CORBA_long pos : {0, 1, -1}) {
    DynamicAny_DynAny_seek(d, pos, &ev);
    EXPECT_EQ(member_name(d, &ev), "s");
    EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_string);
    EXPECT_FALSE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  }
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(DynUnion, MemberOfAliasTypeAndAbsentName)
{
  TcRef count = make_alias("Count", TC_CORBA_long);
  TcRef tc = make_union("Odd", TC_CORBA_short, {{nullptr, 1, count}, {"s", 2, TC_CORBA_string}});
  Dyn d = dyn(tc);
  EXPECT_EQ(member_name(d, &ev), "");
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_alias);
  Dyn m(DynamicAny_DynUnion_member(d, &ev));
  EXPECT_EQ(DynamicAny_DynAny_get_long(m, &ev), 0);
  EXPECT_NO_EXCEPTION(ev);
}

// --- Every operation, on handles the entry guard refuses and on DynAnys of other kinds ---

const Operation kUnionOperations[] = {
    {"get_discriminator", OPERATION(DynamicAny_DynUnion_get_discriminator(d, ev))},
    {"set_discriminator", OPERATION(DynamicAny_DynUnion_set_discriminator(d, partner, ev))},
    {"set_to_default_member", OPERATION(DynamicAny_DynUnion_set_to_default_member(d, ev))},
    {"set_to_no_active_member", OPERATION(DynamicAny_DynUnion_set_to_no_active_member(d, ev))},
    {"has_no_active_member", OPERATION(DynamicAny_DynUnion_has_no_active_member(d, ev))},
    {"discriminator_kind", OPERATION(DynamicAny_DynUnion_discriminator_kind(d, ev))},
    {"member", OPERATION(DynamicAny_DynUnion_member(d, ev))},
    {"member_name", OPERATION(DynamicAny_DynUnion_member_name(d, ev))},
    {"member_kind", OPERATION(DynamicAny_DynUnion_member_kind(d, ev))},
};

INSTANTIATE_TEST_SUITE_P(DynUnion, DynAnyEntryGuard, ::testing::ValuesIn(kUnionOperations),
                         RowName());

class DynUnionOtherKinds : public DynTestP<Operation> {};

TEST_P(DynUnionOtherKinds, RaiseTypeMismatch)
{
  TcRef s = make_struct("S", {{"a", TC_CORBA_long}});
  TcRef e = make_enum("Color", {"red", "green"});
  TcRef seq = make_sequence(0, long_or_string());
  expect_refused_for_kind(GetParam(),
                          {{"struct", s}, {"long", TC_CORBA_long}, {"enum", e}, {"sequence", seq}});
}

INSTANTIATE_TEST_SUITE_P(Operations, DynUnionOtherKinds, ::testing::ValuesIn(kUnionOperations),
                         RowName());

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

// --- Aliases ---

class DynUnionAlias : public DynUnion, public ::testing::WithParamInterface<AliasDepth> {};

TEST_P(DynUnionAlias, OperationsActAsOnTheUnion)
{
  TcRef tc = alias_chain(u, GetParam().depth);
  Dyn d = dyn(tc);
  EXPECT_EQ(DynamicAny_DynUnion_discriminator_kind(d, &ev), CORBA_tk_long);
  EXPECT_EQ(member_name(d, &ev), "n");
  DynamicAny_DynUnion_set_discriminator(d, disc_dyn(u, 2), &ev);
  EXPECT_EQ(member_name(d, &ev), "s");
  EXPECT_EQ(DynamicAny_DynUnion_member_kind(d, &ev), CORBA_tk_string);
  DynamicAny_DynUnion_set_to_no_active_member(d, &ev);
  EXPECT_TRUE(DynamicAny_DynUnion_has_no_active_member(d, &ev));
  EXPECT_EQ(DynamicAny_DynAny_component_count(d, &ev), 1u);
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(Depths, DynUnionAlias, ::testing::ValuesIn(alias_depths("Union")),
                         RowName());

} // namespace
