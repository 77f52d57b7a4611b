// TypeCodes: creation and its argument checks, the two comparisons, the queries and what they
// raise, and the reference counting of constants and of the types a TypeCode holds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "nuvak/corba.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

constexpr CORBA_unsigned_long kind_of(CORBA_TCKind k)
{
  return static_cast<CORBA_unsigned_long>(k);
}

// --- Creation argument checks ---

struct CreateRow {
  // Rows in different suites may share a name, as null_member_type does in Struct and Union,
  // because GoogleTest puts the instantiation's prefix in front of it. Within one suite the names
  // must be unique.
  const char *name;
  // Runs inside the test body, on the fixture's environment. What it returns belongs to the test,
  // while the member lists and helper types it builds are gone by the time the test looks at the
  // result.
  std::function<CORBA_TypeCode(CORBA_Environment *)> create;
  // The exception expected in the environment. The rows tell a bad argument (BAD_PARAM) from a
  // valid TypeCode of a kind that cannot serve in that place (BAD_TYPECODE).
  const char *raised;
};
// GoogleTest would otherwise print a row as raw bytes, since it holds a std::function.
PRINT_ROW_BY_NAME(CreateRow)

class TypeCodeCreate : public DynTestP<CreateRow> {};

// A refused creation has to do two things: leave the expected exception in the environment and
// hand back nil. A nil alone would not tell the caller why, and an exception alone could leave an
// object nobody releases.
TEST_P(TypeCodeCreate, RaisesAndReturnsNil)
{
  CORBA_TypeCode tc = GetParam().create(&ev);
  EXPECT_RAISED(ev, GetParam().raised);
  EXPECT_EQ(tc, nullptr);
  // The checks above are EXPECTs, so this line is reached even when they fail, and a TypeCode
  // returned by mistake is still released. On a passing run the argument is null.
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

// The defaults are valid, so a row can replace just the id or just the name with null and know
// that this alone causes the refusal. The reference returned is the caller's to release.
CORBA_TypeCode struct_with(const StructMembers &m, CORBA_Environment *ev,
                           const char *id = "IDL:S:1.0", const char *name = "S")
{
  return CORBA_ORB_create_struct_tc(nullptr, id, name, m.seq(), ev);
}

// The discriminator is passed apart from the label type given to UnionMembers, which lets a row
// pair a sound member list with a null or unsuitable discriminator.
CORBA_TypeCode union_with(CORBA_TypeCode disc, const UnionMembers &m, CORBA_Environment *ev)
{
  return CORBA_ORB_create_union_tc(nullptr, "IDL:U:1.0", "U", disc, m.seq(), ev);
}

INSTANTIATE_TEST_SUITE_P(
    Struct, TypeCodeCreate,
    ::testing::Values(
        CreateRow{"null_id",
                  [](CORBA_Environment *ev) {
                    // The member list is valid here, so the exception can only come from the null
                    // id.
                    StructMembers m({{"a", TC_CORBA_long}});
                    return struct_with(m, ev, nullptr);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"null_name",
                  [](CORBA_Environment *ev) {
                    StructMembers m({{"a", TC_CORBA_long}});
                    return struct_with(m, ev, "IDL:S:1.0", nullptr);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"null_member_list",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_struct_tc(nullptr, "IDL:S:1.0", "S", nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"member_list_without_buffer",
                  [](CORBA_Environment *ev) {
                    // The sequence claims two members but has no buffer to read them from.
                    // Checking the sequence pointer for null does not catch this, and reading the
                    // first member would go through a null pointer.
                    CORBA_StructMemberSeq broken = {2, 2, nullptr, CORBA_FALSE};
                    return CORBA_ORB_create_struct_tc(nullptr, "IDL:S:1.0", "S", &broken, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"null_member_type",
                  [](CORBA_Environment *ev) {
                    // The null type sits in the second member, so a check that stops after the
                    // first one would miss it.
                    StructMembers m({{"a", TC_CORBA_long}, {"b", nullptr}});
                    return struct_with(m, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"except_null_member_type",
                  [](CORBA_Environment *ev) {
                    // Exceptions take the same kind of member list as structs but go through their
                    // own creation function, so the checks need rows of their own.
                    StructMembers m({{"a", nullptr}});
                    return CORBA_ORB_create_exception_tc(nullptr, "IDL:E:1.0", "E", m.seq(), ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"except_null_id",
                  [](CORBA_Environment *ev) {
                    StructMembers m({{"a", TC_CORBA_long}});
                    return CORBA_ORB_create_exception_tc(nullptr, nullptr, "E", m.seq(), ev);
                  },
                  ex_CORBA_BAD_PARAM}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Union, TypeCodeCreate,
    ::testing::Values(
        CreateRow{
            "duplicate_labels",
            [](CORBA_Environment *ev) {
              // Both members carry label 1 but differ in name and type, so the clash has to be
              // found in the label values. A discriminator of 1 would otherwise select two
              // members.
              UnionMembers m(TC_CORBA_long, {{"a", 1, TC_CORBA_long}, {"b", 1, TC_CORBA_string}});
              return union_with(TC_CORBA_long, m, ev);
            },
            ex_CORBA_BAD_PARAM},
        CreateRow{"duplicate_enum_labels",
                  [](CORBA_Environment *ev) {
                    // Declared before the member list that refers to it, so it is destroyed after
                    // that list. Both labels are 1, the enumerator g (r is 0).
                    TcRef color = make_enum("Color", {"r", "g"});
                    UnionMembers m(color, {{"a", 1, TC_CORBA_long}, {"b", 1, TC_CORBA_short}});
                    return union_with(color, m, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"two_default_members",
                  [](CORBA_Environment *ev) {
                    // Neither member has a value of its own to compare, so two defaults are a
                    // different case from two equal labels.
                    UnionMembers m(TC_CORBA_long, {{"a", kDefault, TC_CORBA_long},
                                                   {"b", kDefault, TC_CORBA_char}});
                    return union_with(TC_CORBA_long, m, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"label_not_of_discriminator_type",
                  [](CORBA_Environment *ev) {
                    // The fourth field gives b's label the type short while the discriminator is
                    // long. The values 1 and 2 differ, so the refusal cannot be put down to a
                    // duplicate.
                    UnionMembers m(TC_CORBA_long, {{"a", 1, TC_CORBA_long},
                                                   {"b", 2, TC_CORBA_long, TC_CORBA_short}});
                    return union_with(TC_CORBA_long, m, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"null_discriminator",
                  [](CORBA_Environment *ev) {
                    // The labels still need a type to be built with, so long is given here, and
                    // only the discriminator passed to the creation call is null.
                    UnionMembers m(TC_CORBA_long, {{"a", 1, TC_CORBA_long}});
                    return union_with(nullptr, m, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"null_member_type",
                  [](CORBA_Environment *ev) {
                    // The labels 1 and 2 are distinct and of the right type, which leaves b's null
                    // type as the reason for the refusal.
                    UnionMembers m(TC_CORBA_long, {{"a", 1, TC_CORBA_long}, {"b", 2, nullptr}});
                    return union_with(TC_CORBA_long, m, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"null_member_list",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_union_tc(nullptr, "IDL:U:1.0", "U", TC_CORBA_long,
                                                     nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"double_discriminator",
                  [](CORBA_Environment *ev) {
                    // The single member is the default one, so no label has to match the
                    // discriminator's type. A labelled member of type long could be refused as a
                    // mismatch with BAD_PARAM, and this row wants BAD_TYPECODE for the
                    // discriminator's kind.
                    UnionMembers m(TC_CORBA_long, {{"a", kDefault, TC_CORBA_long}});
                    return union_with(TC_CORBA_double, m, ev);
                  },
                  ex_CORBA_BAD_TYPECODE},
        CreateRow{"string_discriminator",
                  [](CORBA_Environment *ev) {
                    // As with double, the default member keeps label types out of the question, so
                    // it is the string kind itself that is refused.
                    UnionMembers m(TC_CORBA_long, {{"a", kDefault, TC_CORBA_long}});
                    return union_with(TC_CORBA_string, m, ev);
                  },
                  ex_CORBA_BAD_TYPECODE},
        CreateRow{"struct_discriminator",
                  [](CORBA_Environment *ev) {
                    // A constructed type is refused as a discriminator just as the basic ones
                    // above are. The reference s holds goes when the lambda returns, before the
                    // test checks the result.
                    TcRef s = make_struct("S", {{"a", TC_CORBA_long}});
                    UnionMembers m(TC_CORBA_long, {{"a", kDefault, TC_CORBA_long}});
                    return union_with(s, m, ev);
                  },
                  ex_CORBA_BAD_TYPECODE}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Others, TypeCodeCreate,
    ::testing::Values(
        CreateRow{"enum_null_member_list",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_enum_tc(nullptr, "IDL:E:1.0", "E", nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"enum_null_id",
                  [](CORBA_Environment *ev) {
                    // One good enumerator keeps the list valid, so the null id is what gets
                    // refused.
                    EnumMembers m({"a"});
                    return CORBA_ORB_create_enum_tc(nullptr, nullptr, "E", m.seq(), ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"alias_null_original",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_alias_tc(nullptr, "IDL:A:1.0", "A", nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"alias_null_id",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_alias_tc(nullptr, nullptr, "A", TC_CORBA_long, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"sequence_null_element",
                  [](CORBA_Environment *ev) {
                    // A bound of 0 means unbounded and is valid, which leaves the null element
                    // type as the fault.
                    return CORBA_ORB_create_sequence_tc(nullptr, 0, nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"array_null_element",
                  [](CORBA_Environment *ev) {
                    // The length 3 is a valid one, so the null element type is the reason for the
                    // exception.
                    return CORBA_ORB_create_array_tc(nullptr, 3, nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"interface_null_id",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_interface_tc(nullptr, nullptr, "I", ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"value_box_null_boxed",
                  [](CORBA_Environment *ev) {
                    // The id and name are both given, and the missing boxed type alone must be
                    // enough for a refusal.
                    return CORBA_ORB_create_value_box_tc(nullptr, "IDL:B:1.0", "B", nullptr, ev);
                  },
                  ex_CORBA_BAD_PARAM},
        CreateRow{"native_null_id",
                  [](CORBA_Environment *ev) {
                    return CORBA_ORB_create_native_tc(nullptr, nullptr, "N", ev);
                  },
                  ex_CORBA_BAD_PARAM}),
    RowName());

class TypeCode : public DynTest {};

// A type tree nested past what the walkers may recurse through is refused where it is made.
TEST_F(TypeCode, TooDeepNestingRaisesBadTypecode)
{
  // The constant is duplicated so that tc owns a reference from the start and can be replaced in
  // the loop like the types made there.
  TcRef tc = TcRef::dup(TC_CORBA_long);
  int depth = 0;
  // Each turn wraps the type so far in one more sequence, and depth counts the wrappers that were
  // accepted. The upper limit only ends the loop if no refusal comes, and then the check for the
  // exception below fails.
  for (; depth < 100000; depth++) {
    TcRef next(CORBA_ORB_create_sequence_tc(nullptr, 0, tc, &ev));
    // The loop is left with the exception still set in ev, because it is checked after the loop.
    if (ev._major != CORBA_NO_EXCEPTION) {
      EXPECT_EQ(next.get(), nullptr);
      break;
    }
    // Moving drops tc's own reference to the inner type. That type stays alive because the new
    // sequence holds a reference on its element.
    tc = std::move(next);
  }
  EXPECT_RAISED(ev, ex_CORBA_BAD_TYPECODE);
  // If the call for the 21st wrapper is the first one refused, depth is 20 and this passes. A
  // refusal at the 20th leaves 19 and fails.
  EXPECT_GE(depth, 20) << "ordinary nesting must be allowed";
}

// Absent member and enumerator names are allowed.
TEST_F(TypeCode, AbsentNamesAreAccepted)
{
  // The unnamed member comes first and a named one follows, so the null name must not end the list
  // early.
  TcRef s = make_struct("S", {{nullptr, TC_CORBA_long}, {"b", TC_CORBA_char}});
  TcRef e = make_enum("E", {"a", nullptr, "c"});
  // An unnamed member still counts: sub_parts is 2 here and 3 for the enum below, whose middle
  // enumerator has no name.
  EXPECT_EQ(s->rec->sub_parts, 2u);
  EXPECT_EQ(e->rec->sub_parts, 3u);
}

// Arguments are copied: the caller's member list, names and labels may go right after.
TEST_F(TypeCode, CreationCopiesItsArguments)
{
  // Arrays rather than pointers to literals, since the test overwrites both strings after the
  // TypeCode is made.
  char name[] = "member";
  char id[] = "IDL:test/Copied:1.0";
  CORBA_StructMember m = {name, TC_CORBA_long, CORBA_OBJECT_NIL};
  // The sequence points at the single member on the stack. Its release flag is false because that
  // buffer was not allocated by the ORB and must not be freed by it.
  CORBA_StructMemberSeq seq = {1, 1, &m, CORBA_FALSE};
  TcRef tc(CORBA_ORB_create_struct_tc(nullptr, id, "Copied", &seq, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // Only the characters are overwritten and the terminator stays: name has 7 bytes, so 6 become X.
  // A TypeCode that had kept the pointer would now report XXXXXX.
  std::memset(name, 'X', sizeof name - 1);
  std::memset(id, 'X', sizeof id - 1);
  // Changes the caller's list after the fact. A TypeCode that still read its member types from
  // there would answer string instead of long.
  m.type = TC_CORBA_string;

  OrbPtr<CORBA_char> got_name(CORBA_TypeCode_member_name(tc, 0, &ev));
  OrbPtr<CORBA_char> got_id(CORBA_TypeCode_id(tc, &ev));
  TcRef got_type(CORBA_TypeCode_member_type(tc, 0, &ev));
  // Stops before the strings are compared if a query failed, since its result would then be null.
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ(got_name.get(), "member");
  EXPECT_STREQ(got_id.get(), "IDL:test/Copied:1.0");
  // Compared by address: the member type handed back is the constant itself, not a copy of it.
  EXPECT_EQ(got_type.get(), TC_CORBA_long);
}

// --- Equal and equivalent ---

struct CompareRow {
  const char *name;
  // Both sides are built when the test runs, not when the rows are registered, so no row keeps a
  // TypeCode alive between tests.
  std::function<TcRef()> a;
  std::function<TcRef()> b;
  // The strict comparison: the rows expect false as soon as a name, a repository id or an alias
  // layer differs.
  bool equal;
  // The looser comparison, which looks through aliases and disregards names and ids but not
  // structure. No row sets equal without also setting this.
  bool equivalent;
};
PRINT_ROW_BY_NAME(CompareRow)

class TypeCodeCompare : public DynTestP<CompareRow> {};

// Each pair is compared in both orders, because a comparison that walks one side and looks things
// up in the other can give different answers when the sides are swapped, for instance when only
// one of them is an alias.
TEST_P(TypeCodeCompare, EqualAndEquivalentBothWays)
{
  TcRef a = GetParam().a();
  TcRef b = GetParam().b();
  EXPECT_EQ(CORBA_TypeCode_equal(a, b, &ev), GetParam().equal);
  EXPECT_EQ(CORBA_TypeCode_equal(b, a, &ev), GetParam().equal);
  EXPECT_EQ(CORBA_TypeCode_equivalent(a, b, &ev), GetParam().equivalent);
  EXPECT_EQ(CORBA_TypeCode_equivalent(b, a, &ev), GetParam().equivalent);
  // Two types that differ are an ordinary answer, so even the rows that expect false must leave
  // the environment clear.
  EXPECT_NO_EXCEPTION(ev);
  // A type must also match itself, whatever the row says about the pair.
  EXPECT_TRUE(CORBA_TypeCode_equal(a, a, &ev));
  EXPECT_TRUE(CORBA_TypeCode_equivalent(b, b, &ev));
}

// Builds a two-member struct whose first member is x, a long. Each parameter changes one thing, so
// a row can vary the name, the id or the second member alone. A temporary alias passed as
// second_type lives until the end of the full expression, long enough for the struct to take its
// own reference.
TcRef point(const char *name = "Point", const char *id = nullptr, const char *second = "y",
            CORBA_TypeCode second_type = TC_CORBA_long)
{
  return make_struct(name, {{"x", TC_CORBA_long}, {second, second_type}}, id);
}

// Builds a union with the members n, second_name and d. With its defaults the labels are 1, 2 and
// the default; without a default member d gets label 3 instead, so second_label must then not be 1
// or 3.
TcRef choice(CORBA_long_long second_label = 2, const char *second_name = "s",
             CORBA_TypeCode disc = TC_CORBA_long, bool with_default = true)
{
  // Both branches keep d third and of type double, so the two unions differ in nothing but how d
  // is selected.
  if (with_default)
    return make_union("Choice", disc,
                      {{"n", 1, TC_CORBA_long},
                       {second_name, second_label, TC_CORBA_string},
                       {"d", kDefault, TC_CORBA_double}});
  return make_union("Choice", disc,
                    {{"n", 1, TC_CORBA_long},
                     {second_name, second_label, TC_CORBA_string},
                     {"d", 3, TC_CORBA_double}});
}

// Takes a reference on the constant so that it can be returned as a TcRef, which releases what it
// holds. Rows can then mix constants with types made at run time.
TcRef constant(CORBA_TypeCode tc)
{
  return TcRef::dup(tc);
}

// A string made with bound 0 must match the unbounded constant although it is requested at run
// time, while a different bound, such as 4 against 5, or a different scale makes a different type
// under both comparisons.
INSTANTIATE_TEST_SUITE_P(
    Basic, TypeCodeCompare,
    ::testing::Values(CompareRow{"same_constant", [] { return constant(TC_CORBA_long); },
                                 [] { return constant(TC_CORBA_long); }, true, true},
                      CompareRow{"long_vs_ulong", [] { return constant(TC_CORBA_long); },
                                 [] { return constant(TC_CORBA_unsigned_long); }, false, false},
                      CompareRow{"double_vs_longdouble", [] { return constant(TC_CORBA_double); },
                                 [] { return constant(TC_CORBA_long_double); }, false, false},
                      CompareRow{"string_vs_wstring", [] { return constant(TC_CORBA_string); },
                                 [] { return constant(TC_CORBA_wstring); }, false, false},
                      CompareRow{"unbounded_string_made_and_constant",
                                 [] { return make_string_tc(0); },
                                 [] { return constant(TC_CORBA_string); }, true, true},
                      CompareRow{"string_bounds_differ", [] { return make_string_tc(4); },
                                 [] { return make_string_tc(5); }, false, false},
                      CompareRow{"wstring_bound_vs_unbounded", [] { return make_wstring_tc(4); },
                                 [] { return constant(TC_CORBA_wstring); }, false, false},
                      CompareRow{"fixed_same", [] { return make_fixed(10, 2); },
                                 [] { return make_fixed(10, 2); }, true, true},
                      CompareRow{"fixed_scale_differs", [] { return make_fixed(10, 2); },
                                 [] { return make_fixed(10, 3); }, false, false}),
    RowName());

// One alias layer is enough to make equal false, while equivalent strips layers on both sides: LL
// to L to long matches L to long. Only a difference in what lies underneath, long against short,
// makes both comparisons false.
INSTANTIATE_TEST_SUITE_P(
    Aliases, TypeCodeCompare,
    ::testing::Values(
        CompareRow{"alias_vs_original", [] { return make_alias("L", TC_CORBA_long); },
                   [] { return constant(TC_CORBA_long); }, false, true},
        CompareRow{"alias_of_alias_vs_alias",
                   [] { return make_alias("LL", make_alias("L", TC_CORBA_long)); },
                   [] { return make_alias("L", TC_CORBA_long); }, false, true},
        CompareRow{"same_alias_made_twice", [] { return make_alias("L", TC_CORBA_long); },
                   [] { return make_alias("L", TC_CORBA_long); }, true, true},
        CompareRow{"alias_names_differ", [] { return make_alias("L", TC_CORBA_long, "IDL:L:1.0"); },
                   [] { return make_alias("M", TC_CORBA_long, "IDL:L:1.0"); }, false, true},
        CompareRow{"alias_contents_differ", [] { return make_alias("L", TC_CORBA_long); },
                   [] { return make_alias("L", TC_CORBA_short); }, false, false},
        CompareRow{"alias_of_struct_vs_struct", [] { return make_alias("P", point()); },
                   [] { return point(); }, false, true}),
    RowName());

// Structure decides equivalence here: even two structs with different repository ids are
// equivalent when their member types match in order. In type_names_differ the id is given
// explicitly, so the name is the single difference.
INSTANTIATE_TEST_SUITE_P(
    Structs, TypeCodeCompare,
    ::testing::Values(
        CompareRow{"made_twice", [] { return point(); }, [] { return point(); }, true, true},
        CompareRow{"type_names_differ", [] { return point("Point", "IDL:P:1.0"); },
                   [] { return point("Spot", "IDL:P:1.0"); }, false, true},
        CompareRow{"ids_differ", [] { return point("Point", "IDL:a/Point:1.0"); },
                   [] { return point("Point", "IDL:b/Point:1.0"); }, false, true},
        CompareRow{"member_names_differ", [] { return point(); },
                   [] { return point("Point", nullptr, "z"); }, false, true},
        CompareRow{"member_types_differ", [] { return point(); },
                   [] { return point("Point", nullptr, "y", TC_CORBA_short); }, false, false},
        CompareRow{"member_aliased", [] { return point(); },
                   [] { return point("Point", nullptr, "y", make_alias("L", TC_CORBA_long)); },
                   false, true},
        CompareRow{"member_count_differs", [] { return point(); },
                   [] {
                     // The one member matches the first member of point(), so a comparison that
                     // stopped at the shorter list would wrongly find them the same.
                     return make_struct("Point", {{"x", TC_CORBA_long}});
                   },
                   false, false},
        CompareRow{"struct_vs_except", [] { return point(); },
                   [] {
                     // The name and members are those of point(), which leaves the kind, exception
                     // against struct, as the difference.
                     return make_except("Point", {{"x", TC_CORBA_long}, {"y", TC_CORBA_long}});
                   },
                   false, false},
        CompareRow{
            "nested_member_types_differ",
            [] {
              // The outer structs agree in name and member name, and their inner structs in kind
              // and member count. The difference, y as long against y as char, is found only by
              // descending into p.
              return make_struct("Outer", {{"p", point()}});
            },
            [] {
              return make_struct("Outer", {{"p", point("Point", nullptr, "y", TC_CORBA_char)}});
            },
            false, false}),
    RowName());

// Bounds and lengths are part of the type, so they count in both comparisons. The array and the
// sequence in the last row share the number 3 and the element type, so their kinds alone tell them
// apart.
INSTANTIATE_TEST_SUITE_P(
    Containers, TypeCodeCompare,
    ::testing::Values(
        CompareRow{"sequence_bounds_differ", [] { return make_sequence(0, TC_CORBA_long); },
                   [] { return make_sequence(5, TC_CORBA_long); }, false, false},
        CompareRow{"sequence_elements_differ", [] { return make_sequence(5, TC_CORBA_long); },
                   [] { return make_sequence(5, TC_CORBA_octet); }, false, false},
        CompareRow{"sequence_of_alias", [] { return make_sequence(0, TC_CORBA_long); },
                   [] { return make_sequence(0, make_alias("L", TC_CORBA_long)); }, false, true},
        CompareRow{"sequence_made_twice", [] { return make_sequence(3, point()); },
                   [] { return make_sequence(3, point()); }, true, true},
        CompareRow{"sequence_any_constant_and_made",
                   [] { return constant(TC_CORBA_sequence_CORBA_any); },
                   [] { return make_sequence(0, TC_CORBA_any); }, true, true},
        CompareRow{"array_lengths_differ", [] { return make_array(3, TC_CORBA_long); },
                   [] { return make_array(4, TC_CORBA_long); }, false, false},
        CompareRow{"array_vs_sequence", [] { return make_array(3, TC_CORBA_long); },
                   [] { return make_sequence(3, TC_CORBA_long); }, false, false}),
    RowName());

// Enumerator and member names matter to equal alone, whereas the enumerator count, the labels, the
// discriminator's type and the presence of a default member matter to both comparisons. In
// union_default_vs_label the third member is selected by default on one side and by label 3 on the
// other.
INSTANTIATE_TEST_SUITE_P(
    EnumsAndUnions, TypeCodeCompare,
    ::testing::Values(
        CompareRow{"enum_made_twice",
                   [] {
                     return make_enum("E", {"a", "b"});
                   },
                   [] {
                     return make_enum("E", {"a", "b"});
                   },
                   true, true},
        CompareRow{"enumerator_names_differ",
                   [] {
                     return make_enum("E", {"a", "b"});
                   },
                   [] {
                     return make_enum("E", {"a", "c"});
                   },
                   false, true},
        CompareRow{"enumerator_counts_differ",
                   [] {
                     return make_enum("E", {"a", "b"});
                   },
                   [] {
                     return make_enum("E", {"a", "b", "c"});
                   },
                   false, false},
        CompareRow{"union_made_twice", [] { return choice(); }, [] { return choice(); }, true,
                   true},
        CompareRow{"union_labels_differ", [] { return choice(2); }, [] { return choice(5); }, false,
                   false},
        CompareRow{"union_member_names_differ", [] { return choice(2, "s"); },
                   [] { return choice(2, "t"); }, false, true},
        CompareRow{"union_discriminators_differ", [] { return choice(2, "s", TC_CORBA_long); },
                   [] { return choice(2, "s", TC_CORBA_short); }, false, false},
        CompareRow{"union_default_vs_label", [] { return choice(2, "s", TC_CORBA_long, true); },
                   [] { return choice(2, "s", TC_CORBA_long, false); }, false, false},
        CompareRow{"union_discriminator_aliased", [] { return choice(); },
                   [] { return choice(2, "s", make_alias("L", TC_CORBA_long)); }, false, true},
        CompareRow{"interface_ids_differ", [] { return make_interface("I", "IDL:a/I:1.0"); },
                   [] { return make_interface("I", "IDL:b/I:1.0"); }, false, true}),
    RowName());

// The null is passed once on each side, since a check of the first argument alone would let the
// second through.
TEST_F(TypeCode, ComparingNullRaisesBadParam)
{
  EXPECT_FALSE(CORBA_TypeCode_equal(nullptr, TC_CORBA_long, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  // Without this the second check could be met by the exception left over from the first call.
  reset_env(ev);
  EXPECT_FALSE(CORBA_TypeCode_equivalent(TC_CORBA_long, nullptr, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// --- Queries ---

struct QueryRow {
  const char *name;
  // May give an empty TcRef, which is how the rows for a null TypeCode are written.
  std::function<TcRef()> make;
  // Runs the query and frees whatever it returned; true when the result was the zero of its type.
  std::function<bool(CORBA_TypeCode, CORBA_Environment *)> query;
  const char *raised;
};
PRINT_ROW_BY_NAME(QueryRow)

class TypeCodeQuery : public DynTestP<QueryRow> {};

// The query frees its own result and reports only whether it was zero. A zero is not proof of
// failure by itself, as a count or length can really be 0, so the exception is checked as well.
TEST_P(TypeCodeQuery, RaisesAndReturnsZero)
{
  TcRef tc = GetParam().make();
  EXPECT_TRUE(GetParam().query(tc, &ev)) << "a result other than zero came back";
  EXPECT_RAISED(ev, GetParam().raised);
}

// These helpers give the queries one signature so that they can stand in a table. The result is
// compared with 0, which a struct without members would also give.
bool member_count(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  return CORBA_TypeCode_member_count(tc, ev) == 0;
}
// Zero is also the true length of an unbounded string or sequence, so the row's exception is what
// shows the failure.
bool length(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  return CORBA_TypeCode_length(tc, ev) == 0;
}
bool id(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // Owns the string, so one that comes back against expectation is freed when the helper returns.
  OrbPtr<CORBA_char> s(CORBA_TypeCode_id(tc, ev));
  return !s;
}
bool name(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  OrbPtr<CORBA_char> s(CORBA_TypeCode_name(tc, ev));
  return !s;
}
bool default_index(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // A failed call gives 0 and not -1, because -1 is the valid answer for a union that has no
  // default member.
  return CORBA_TypeCode_default_index(tc, ev) == 0;
}
bool discriminator_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // The temporary TcRef takes over the returned reference and gives it back at the end of the
  // statement, after the null test.
  return !TcRef(CORBA_TypeCode_discriminator_type(tc, ev));
}
bool content_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  return !TcRef(CORBA_TypeCode_content_type(tc, ev));
}
// Binds the member index so that the result fits the two-argument query of a row. The index is
// captured by value because the lambda runs long after this call has returned.
std::function<bool(CORBA_TypeCode, CORBA_Environment *)> member_name(CORBA_unsigned_long i)
{
  return [i](CORBA_TypeCode tc, CORBA_Environment *ev) {
    OrbPtr<CORBA_char> s(CORBA_TypeCode_member_name(tc, i, ev));
    return !s;
  };
}
std::function<bool(CORBA_TypeCode, CORBA_Environment *)> member_type(CORBA_unsigned_long i)
{
  return [i](CORBA_TypeCode tc, CORBA_Environment *ev) {
    return !TcRef(CORBA_TypeCode_member_type(tc, i, ev));
  };
}
// The label comes back as a new any, which the OrbPtr in the lambda frees once it has been tested.
std::function<bool(CORBA_TypeCode, CORBA_Environment *)> member_label(CORBA_unsigned_long i)
{
  return [i](CORBA_TypeCode tc, CORBA_Environment *ev) {
    OrbPtr<CORBA_any> a(CORBA_TypeCode_member_label(tc, i, ev));
    return !a;
  };
}

// Has exactly two members, so 0 and 1 are the valid indexes and 2 is the first one out of bounds.
TcRef pair_struct()
{
  return make_struct("Pair", {{"a", TC_CORBA_long}, {"b", TC_CORBA_string}});
}

// The kind is checked for each query separately: an enum has member names but no member types, and
// a sequence has a content type but no name. The index 0 would be in range for the one-enumerator
// enum and the two-member struct, so a Bounds exception is not what these rows may raise.
INSTANTIATE_TEST_SUITE_P(
    BadKind, TypeCodeQuery,
    ::testing::Values(
        QueryRow{"member_count_of_long", [] { return constant(TC_CORBA_long); }, member_count,
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"member_name_of_sequence", [] { return make_sequence(0, TC_CORBA_long); },
                 member_name(0), ex_CORBA_TypeCode_BadKind},
        QueryRow{"member_type_of_enum", [] { return make_enum("E", {"a"}); }, member_type(0),
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"member_label_of_struct", pair_struct, member_label(0), ex_CORBA_TypeCode_BadKind},
        QueryRow{"discriminator_type_of_struct", pair_struct, discriminator_type,
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"default_index_of_enum", [] { return make_enum("E", {"a"}); }, default_index,
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"length_of_struct", pair_struct, length, ex_CORBA_TypeCode_BadKind},
        QueryRow{"content_type_of_long", [] { return constant(TC_CORBA_long); }, content_type,
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"content_type_of_struct", pair_struct, content_type, ex_CORBA_TypeCode_BadKind},
        QueryRow{"id_of_long", [] { return constant(TC_CORBA_long); }, id,
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"name_of_sequence", [] { return make_sequence(0, TC_CORBA_long); }, name,
                 ex_CORBA_TypeCode_BadKind},
        // Queries read the TypeCode as it is: an alias is not its original.
        QueryRow{"member_count_of_alias_of_struct", [] { return make_alias("P", pair_struct()); },
                 member_count, ex_CORBA_TypeCode_BadKind},
        QueryRow{"length_of_alias_of_sequence",
                 [] { return make_alias("S", make_sequence(4, TC_CORBA_long)); }, length,
                 ex_CORBA_TypeCode_BadKind},
        QueryRow{"member_name_of_alias_of_enum",
                 [] { return make_alias("E2", make_enum("E", {"a"})); }, member_name(0),
                 ex_CORBA_TypeCode_BadKind}),
    RowName());

// The index used is mostly the member count itself, the first invalid one: 2 for pair_struct, 3
// for choice(), 1 for the exception. The index 0xffffffff catches a check written as i + 1 >
// count, where the sum wraps to 0 and the index passes.
INSTANTIATE_TEST_SUITE_P(
    Bounds, TypeCodeQuery,
    ::testing::Values(QueryRow{"member_name_past_end", pair_struct, member_name(2),
                               ex_CORBA_TypeCode_Bounds},
                      QueryRow{"member_type_far_past_end", pair_struct, member_type(0xffffffffu),
                               ex_CORBA_TypeCode_Bounds},
                      QueryRow{"enumerator_name_past_end",
                               [] {
                                 return make_enum("E", {"a", "b"});
                               },
                               member_name(2), ex_CORBA_TypeCode_Bounds},
                      QueryRow{"union_label_past_end", [] { return choice(); }, member_label(3),
                               ex_CORBA_TypeCode_Bounds},
                      QueryRow{"union_member_type_past_end", [] { return choice(); },
                               member_type(3), ex_CORBA_TypeCode_Bounds},
                      QueryRow{"except_member_name_past_end",
                               [] {
                                 return make_except("E", {{"a", TC_CORBA_long}});
                               },
                               member_name(1), ex_CORBA_TypeCode_Bounds}),
    RowName());

// An empty TcRef converts to a null TypeCode. A null is a bad argument rather than a TypeCode of
// the wrong kind, so BAD_PARAM is wanted here and not BadKind.
INSTANTIATE_TEST_SUITE_P(
    NullTypeCode, TypeCodeQuery,
    ::testing::Values(
        QueryRow{"member_count", [] { return TcRef(); }, member_count, ex_CORBA_BAD_PARAM},
        QueryRow{"id", [] { return TcRef(); }, id, ex_CORBA_BAD_PARAM},
        QueryRow{"member_type", [] { return TcRef(); }, member_type(0), ex_CORBA_BAD_PARAM},
        QueryRow{"content_type", [] { return TcRef(); }, content_type, ex_CORBA_BAD_PARAM},
        QueryRow{"kind", [] { return TcRef(); },
                 [](CORBA_TypeCode tc, CORBA_Environment *ev) {
                   // The zero of this result type is tk_null, which is also the true kind of
                   // TC_null, so again it is the exception that marks the failure.
                   return CORBA_TypeCode_kind(tc, ev) == CORBA_tk_null;
                 },
                 ex_CORBA_BAD_PARAM}),
    RowName());

// What the queries give back is the caller's: strings are freed with CORBA_free, TypeCodes are
// new references, labels are new anys.
TEST_F(TypeCode, UnionQueries)
{
  // The enumerators are numbered from 0 in order, so the labels 0 and 2 used below stand for red
  // and blue, and green is left to the default member.
  TcRef color = make_enum("Color", {"red", "green", "blue"});
  TcRef u = make_union(
      "Pick", color,
      {{"n", 0, TC_CORBA_long}, {"s", 2, TC_CORBA_string}, {"d", kDefault, TC_CORBA_double}},
      "IDL:test/Pick:1.0");
  EXPECT_EQ(CORBA_TypeCode_kind(u, &ev), CORBA_tk_union);
  OrbPtr<CORBA_char> tid(CORBA_TypeCode_id(u, &ev));
  OrbPtr<CORBA_char> tname(CORBA_TypeCode_name(u, &ev));
  EXPECT_EQ(CORBA_TypeCode_member_count(u, &ev), 3u);
  OrbPtr<CORBA_char> second(CORBA_TypeCode_member_name(u, 1, &ev));
  TcRef third(CORBA_TypeCode_member_type(u, 2, &ev));
  TcRef disc(CORBA_TypeCode_discriminator_type(u, &ev));
  // This is the position of the default member in the list, counted from 0, and not a label value.
  EXPECT_EQ(CORBA_TypeCode_default_index(u, &ev), 2);
  OrbPtr<CORBA_any> label1(CORBA_TypeCode_member_label(u, 1, &ev));
  OrbPtr<CORBA_any> label2(CORBA_TypeCode_member_label(u, 2, &ev));
  // Everything up to here has only collected results, so one check covers all the calls before the
  // results are looked into.
  ASSERT_NO_EXCEPTION(ev);

  EXPECT_STREQ(tid.get(), "IDL:test/Pick:1.0");
  EXPECT_STREQ(tname.get(), "Pick");
  EXPECT_STREQ(second.get(), "s");
  EXPECT_EQ(third.get(), TC_CORBA_double);
  // The union holds the discriminator it was given: the same object comes back, with a new
  // reference for the caller.
  EXPECT_EQ(disc.get(), color.get());
  ASSERT_TRUE(label1 && label2);
  // The label's any carries the discriminator's type. It is compared with equal, so the test does
  // not depend on its being the same object.
  EXPECT_TRUE(CORBA_TypeCode_equal(label1->_type, color, &ev));
  ASSERT_NE(label1->_value, nullptr);
  // An enum value is stored as an unsigned long. Member 1 was given label 2, so 2 is expected and
  // not the member's index.
  EXPECT_EQ(*static_cast<CORBA_unsigned_long *>(label1->_value), 2u);
  // The default member's label is the octet 0.
  EXPECT_EQ(CORBA_TypeCode_kind(label2->_type, &ev), CORBA_tk_octet);
  ASSERT_NE(label2->_value, nullptr);
  EXPECT_EQ(*static_cast<CORBA_octet *>(label2->_value), 0);

  // The same three members with label 3 in place of the default, so that no member is the default
  // one.
  TcRef no_default = choice(2, "s", TC_CORBA_long, false);
  EXPECT_EQ(CORBA_TypeCode_default_index(no_default, &ev), -1);
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(TypeCode, ContainerAndAliasQueries)
{
  TcRef seq = make_sequence(7, TC_CORBA_short);
  // Nesting the sequence in an array gives the two levels different lengths, 4 and 7, so an answer
  // taken from the wrong level shows up.
  TcRef arr = make_array(4, seq);
  TcRef alias = make_alias("Shorts", seq, "IDL:test/Shorts:1.0");
  TcRef bounded = make_string_tc(12);
  EXPECT_EQ(CORBA_TypeCode_length(seq, &ev), 7u);
  EXPECT_EQ(CORBA_TypeCode_length(arr, &ev), 4u);
  EXPECT_EQ(CORBA_TypeCode_length(bounded, &ev), 12u);
  // The constant is an unbounded string, and 0 is how that is reported. It is an answer and not an
  // error, as the exception check further down confirms.
  EXPECT_EQ(CORBA_TypeCode_length(TC_CORBA_string, &ev), 0u);
  TcRef seq_content(CORBA_TypeCode_content_type(seq, &ev));
  TcRef arr_content(CORBA_TypeCode_content_type(arr, &ev));
  TcRef alias_content(CORBA_TypeCode_content_type(alias, &ev));
  EXPECT_EQ(CORBA_TypeCode_kind(alias, &ev), CORBA_tk_alias);
  OrbPtr<CORBA_char> alias_name(CORBA_TypeCode_name(alias, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(seq_content.get(), TC_CORBA_short);
  // Only one layer is removed: the content of the array is the sequence and not the short inside
  // it. The same sequence object also serves as the alias's content below.
  EXPECT_EQ(arr_content.get(), seq.get());
  EXPECT_EQ(alias_content.get(), seq.get());
  EXPECT_STREQ(alias_name.get(), "Shorts");

  TcRef e = make_enum("E", {"first", "second"});
  EXPECT_EQ(CORBA_TypeCode_member_count(e, &ev), 2u);
  OrbPtr<CORBA_char> first(CORBA_TypeCode_member_name(e, 0, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ(first.get(), "first");
}

// --- References ---

TEST_F(TypeCode, ConstantsSurviveRelease)
{
  // Each constant is paired with the kind it must still report after the releases. The constants
  // for whole sequences and structs are listed beside the basic types, since they must not be
  // freed either.
  struct {
    CORBA_TypeCode tc;
    CORBA_TCKind kind;
  } constants[] = {
      {TC_null, CORBA_tk_null},
      {TC_void, CORBA_tk_void},
      {TC_CORBA_short, CORBA_tk_short},
      {TC_CORBA_long, CORBA_tk_long},
      {TC_CORBA_unsigned_short, CORBA_tk_ushort},
      {TC_CORBA_unsigned_long, CORBA_tk_ulong},
      {TC_CORBA_float, CORBA_tk_float},
      {TC_CORBA_double, CORBA_tk_double},
      {TC_CORBA_boolean, CORBA_tk_boolean},
      {TC_CORBA_char, CORBA_tk_char},
      {TC_CORBA_octet, CORBA_tk_octet},
      {TC_CORBA_any, CORBA_tk_any},
      {TC_CORBA_TypeCode, CORBA_tk_TypeCode},
      {TC_CORBA_Principal, CORBA_tk_Principal},
      {TC_CORBA_Object, CORBA_tk_objref},
      {TC_CORBA_string, CORBA_tk_string},
      {TC_CORBA_long_long, CORBA_tk_longlong},
      {TC_CORBA_unsigned_long_long, CORBA_tk_ulonglong},
      {TC_CORBA_long_double, CORBA_tk_longdouble},
      {TC_CORBA_wchar, CORBA_tk_wchar},
      {TC_CORBA_wstring, CORBA_tk_wstring},
      {TC_DynamicAny_NameValuePair, CORBA_tk_struct},
      {TC_DynamicAny_NameDynAnyPair, CORBA_tk_struct},
      {TC_CORBA_sequence_DynamicAny_NameValuePair, CORBA_tk_sequence},
      {TC_CORBA_sequence_DynamicAny_NameDynAnyPair, CORBA_tk_sequence},
      {TC_CORBA_sequence_CORBA_any, CORBA_tk_sequence},
      {TC_CORBA_sequence_CORBA_Object, CORBA_tk_sequence},
  };
  for (auto &c : constants) {
    // A failure inside the loop would otherwise not say which constant it was about.
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    // A negative count marks an object that is not counted at all, so the value is kept to check
    // that nothing below changes it.
    CORBA_long refs = ref_count(c.tc);
    EXPECT_LT(refs, 0) << "constants are static objects";
    // Six releases in all, three through each function, with no reference taken before them. An
    // object counted in the usual way would be driven past zero and freed.
    for (int i = 0; i < 3; i++) {
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(c.tc), &ev);
      Nuvak_RootObject_release(c.tc);
    }
    // Duplicating must hand back the same object. The extra reference is not released, which costs
    // nothing because constants are not counted.
    EXPECT_EQ(CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(c.tc), &ev),
              reinterpret_cast<CORBA_Object>(c.tc));
    // After six releases and one duplicate the count must be exactly what it was, so neither
    // operation may write to a constant.
    EXPECT_EQ(ref_count(c.tc), refs);
    EXPECT_EQ(CORBA_TypeCode_kind(c.tc, &ev), c.kind);
  }
  EXPECT_NO_EXCEPTION(ev);
}

// A TypeCode holds references on the types it is made of, and gives them back when it goes.
TEST_F(TypeCode, HoldsItsMemberTypes)
{
  TcRef member = pair_struct();
  // The count while member is the only holder, which is the figure to return to at the end.
  CORBA_long alone = ref_count(member.get());
  // The same type is used for two members, so giving back too few or too many references for a
  // repeated type would show in the final count.
  TcRef outer = make_struct("Outer", {{"p", member}, {"q", member}});
  TcRef seq = make_sequence(0, member);
  // Only an increase is required. How many references the struct takes for a type it uses twice is
  // left open.
  EXPECT_GT(ref_count(member.get()), alone);
  // Holds no reference of its own. It stays usable after the reset because outer and seq still
  // hold the type.
  CORBA_TypeCode raw = member.get();
  member.reset(); // now only outer and seq hold it
  TcRef got(CORBA_TypeCode_member_type(outer, 1, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(got.get(), raw);
  // Reads the type through the reference just received, which shows that it is still intact after
  // its maker let go.
  EXPECT_EQ(CORBA_TypeCode_member_count(got, &ev), 2u);
  // Takes a reference again before the other holders go. Without it the last reset below would
  // free the type, and its count could no longer be read.
  member = TcRef::dup(raw);
  got.reset();
  outer.reset();
  seq.reset();
  // All other holders are gone, so the count must be back at its first value. A reference that was
  // not given back would leave it higher.
  EXPECT_EQ(ref_count(member.get()), alone);
}

// --- The basic-type sequence constants ---

struct BasicSeqRow {
  // Serves both as the row's name and as the name the TypeCode itself must report.
  const char *name;
  CORBA_TypeCode tc;
  const char *id; // the literal repository ID
  // The element type reached by going through the alias and then through the sequence. It is
  // compared by address, so it has to be the constant itself.
  CORBA_TypeCode elem;
  size_t record_size; // sizeof the C record type
};
PRINT_ROW_BY_NAME(BasicSeqRow)

class BasicSeqConstant : public DynTestP<BasicSeqRow> {};

// Each is an alias with the standard id and name of an unbounded sequence of its basic type,
// equal to one made at run time and laid out like it and like its C record.
TEST_P(BasicSeqConstant, IsAnAliasOfAnUnboundedSequence)
{
  // The test peels the constant one layer at a time, alias, sequence, element, and then compares
  // it with a twin made at run time.
  const BasicSeqRow &row = GetParam();
  EXPECT_LT(ref_count(row.tc), 0) << "constants are static objects";
  EXPECT_EQ(CORBA_tk_alias, CORBA_TypeCode_kind(row.tc, &ev));
  OrbPtr<CORBA_char> id(CORBA_TypeCode_id(row.tc, &ev));
  OrbPtr<CORBA_char> name(CORBA_TypeCode_name(row.tc, &ev));
  EXPECT_STREQ(row.id, id.get());
  EXPECT_STREQ(row.name, name.get());
  TcRef seq(CORBA_TypeCode_content_type(row.tc, &ev));
  EXPECT_EQ(CORBA_tk_sequence, CORBA_TypeCode_kind(seq, &ev));
  // A length of 0 means that the sequence has no bound.
  EXPECT_EQ(0u, CORBA_TypeCode_length(seq, &ev));
  TcRef elem(CORBA_TypeCode_content_type(seq, &ev));
  EXPECT_EQ(row.elem, elem.get());
  // The code below reads through seq directly, so a failed query has to stop the test here.
  ASSERT_NO_EXCEPTION(ev);

  // The temporary sequence is released at the end of this statement. The alias keeps it alive
  // through its own reference.
  TcRef made = make_alias(row.name, make_sequence(0, row.elem), row.id);
  EXPECT_TRUE(CORBA_TypeCode_equal(row.tc, made, &ev));
  EXPECT_TRUE(CORBA_TypeCode_equal(made, row.tc, &ev));
  // Goes over both layers of the constant, first the sequence and then the alias around it,
  // because each has a layout record of its own that could be wrong.
  for (CORBA_TypeCode both : {seq.get(), row.tc}) {
    // The alias is matched with made, and the sequence with the one subtype inside made. That
    // pointer is borrowed from made and must not be released.
    CORBA_TypeCode twin = both == row.tc ? made.get() : made->rec->subtypes[0];
    // The equal calls above speak for the types as such. These four fields describe the layout and
    // nesting, and must be the same whether the record is static or computed at run time.
    EXPECT_EQ(twin->rec->size, both->rec->size);
    EXPECT_EQ(twin->rec->c_align, both->rec->c_align);
    EXPECT_EQ(twin->rec->flags, both->rec->flags);
    EXPECT_EQ(twin->rec->depth, both->rec->depth);
  }
  // The size worked out from the TypeCode must agree with the compiler's sizeof for the C struct,
  // or memory allocated by TypeCode would not fit the record.
  EXPECT_EQ(row.record_size, Nuvak_gather_alloc_info(row.tc));
  EXPECT_NO_EXCEPTION(ev);
}

// Derives the whole row from one word: Boolean gives the name BooleanSeq, the constant
// TC_CORBA_BooleanSeq, the id IDL:omg.org/CORBA/BooleanSeq:1.0 and the size of CORBA_BooleanSeq.
// The element is passed separately because its constant can be spelled differently, as with UShort
// and TC_CORBA_unsigned_short.
#define BASIC_SEQ_ROW(NAME, ELEM)                                                                  \
  BasicSeqRow                                                                                      \
  {                                                                                                \
#NAME "Seq", TC_CORBA_##NAME##Seq, "IDL:omg.org/CORBA/" #NAME "Seq:1.0", ELEM,                 \
        sizeof(CORBA_##NAME##Seq)                                                                  \
  }

INSTANTIATE_TEST_SUITE_P(
    Constants, BasicSeqConstant,
    ::testing::Values(
        BASIC_SEQ_ROW(Boolean, TC_CORBA_boolean), BASIC_SEQ_ROW(Octet, TC_CORBA_octet),
        BASIC_SEQ_ROW(Char, TC_CORBA_char), BASIC_SEQ_ROW(WChar, TC_CORBA_wchar),
        BASIC_SEQ_ROW(Short, TC_CORBA_short), BASIC_SEQ_ROW(UShort, TC_CORBA_unsigned_short),
        BASIC_SEQ_ROW(Long, TC_CORBA_long), BASIC_SEQ_ROW(ULong, TC_CORBA_unsigned_long),
        BASIC_SEQ_ROW(LongLong, TC_CORBA_long_long),
        BASIC_SEQ_ROW(ULongLong, TC_CORBA_unsigned_long_long), BASIC_SEQ_ROW(Float, TC_CORBA_float),
        BASIC_SEQ_ROW(Double, TC_CORBA_double), BASIC_SEQ_ROW(LongDouble, TC_CORBA_long_double)),
    RowName());

} // namespace
