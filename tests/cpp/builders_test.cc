// The TypeCode builders: each gives the TypeCode the ORB's creator gives for the same arguments,
// and union labels written as integers become values of the discriminator's type.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nuvak/dynamic-any.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::DynAny;
using nuvak::TypeCode;
namespace tc = nuvak::tc;

// Builds TypeCodes with the `tc` functions and checks them in three ways: against the same type
// parsed from IDL text, by reading labels and default indexes back out of a built union, and by
// expecting an exception for arguments that must be refused. Tables of rows drive most of the
// tests, and `SCOPED_TRACE` names the failing row. Refusals in the tables must be a
// `SystemException` whose id is BAD_PARAM. Values next to the limits are also built, so that a
// check grown too strict fails as well.
class CppBuilders : public LogCapture {};

// The builders against the IDL text of the types they should build.
TEST_F(CppBuilders, BuildWhatTheTextDescribes)
{
  struct Row {
    TypeCode built;
    const char *text;
  };
  const Row rows[] = {
      {tc::long_(), "long"},
      {tc::string(), "string"},
      {tc::string(5), "string<5>"},
      {tc::wstring(3), "wstring<3>"},
      {tc::sequence(tc::octet()), "sequence<octet>"},
      {tc::sequence(tc::short_(), 4), "sequence<short, 4>"},
      {tc::array(tc::double_(), 3), "array<double, 3>"},
      {tc::struct_("IDL:P:1.0", "P", {{"age", tc::long_()}, {"name", tc::string()}}),
       "struct P { long age; string name; }"},
      {tc::except("IDL:E:1.0", "E", {{"code", tc::ulong()}}),
       "exception E { unsigned long code; }"},
      {tc::enum_("IDL:C:1.0", "C", {"RED", "GREEN"}), "enum C { RED, GREEN }"},
      {tc::alias("IDL:L:1.0", "L", tc::longlong()), "typedef long long L"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.text);
    TypeCode parsed = TypeCode::from_string(row.text);
    EXPECT_TRUE(row.built == parsed) << row.built.to_string();
  }
}

TEST_F(CppBuilders, UnionLabelsTakeTheDiscriminatorsType)
{
  // Three enumerators give ordinals 0 to 2, so each label used below, 0, 1 and 2, names one of
  // them.
  TypeCode color = tc::enum_("IDL:C:1.0", "C", {"RED", "GREEN", "BLUE"});
  struct Row {
    const char *name;
    TypeCode discriminator;
    // Kind expected of the label itself. The alias row expects tk_alias, so the label keeps the
    // discriminator's type as declared and is not reduced to long.
    CORBA_TCKind label_kind;
  };
  const Row rows[] = {
      {"short", tc::short_(), CORBA_tk_short},
      {"unsigned long long", tc::ulonglong(), CORBA_tk_ulonglong},
      {"char", tc::char_(), CORBA_tk_char},
      {"enum", color, CORBA_tk_enum},
      {"alias of long", tc::alias("IDL:A:1.0", "A", tc::long_()), CORBA_tk_alias},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    // The last argument, 2, makes the third case, "c", the default. Its written label 0 does not
    // come back: index 2 reads as an octet below.
    TypeCode u =
        tc::union_("IDL:U:1.0", "U", row.discriminator,
                   {{1, "a", tc::long_()}, {2, "b", tc::string()}, {0, "c", tc::octet()}}, 2);
    EXPECT_EQ(3u, u.member_count());
    EXPECT_EQ(2, u.default_index());
    // Index 1 is case "b", written with the integer 2.
    Any label = u.member_label(1);
    EXPECT_EQ(row.label_kind, label.kind());
    DynAny d = DynAny::create(label);
    // An enum label is read by its ordinal, so 2 means BLUE. For the other rows the types are
    // compared with aliases stripped from both sides.
    if (row.label_kind == CORBA_tk_enum)
      EXPECT_EQ(2u, d.as<nuvak::DynEnum>().get_as_ulong());
    else
      EXPECT_EQ(u.discriminator_type().unaliased(), d.type().unaliased());
    EXPECT_EQ(CORBA_tk_octet, u.member_label(2).kind()); // the default member's mark
  }
  // A label given as an Any is used as it is.
  DynAny b = DynAny::create(tc::boolean());
  b.insert(true);
  TypeCode by_any = tc::union_("IDL:B:1.0", "B", tc::boolean(), {{b.to_any(), "yes", tc::long_()}});
  EXPECT_TRUE(DynAny::create(by_any.member_label(0)).get<bool>());
}

TEST_F(CppBuilders, UnionLabelsThatDoNotFitAreRefused)
{
  struct Row {
    const char *name;
    TypeCode discriminator;
    // Holds labels of differing width and sign, so -1 and the largest 64-bit value each reach the
    // builder as written.
    nuvak::tc::Label label;
  };
  // Each label lies outside its discriminator: 40000 is above 32767, -1 is below 0, 2 is neither
  // FALSE nor TRUE, and 2^64-1 is above 2^63-1 and would turn into -1 if merely cast. A string
  // cannot discriminate a union at all, whatever the label.
  const Row rows[] = {
      {"short past its top", tc::short_(), 40000},
      {"negative unsigned", tc::ushort(), -1},
      {"boolean two", tc::boolean(), 2},
      {"ulonglong past long long", tc::longlong(), ~std::uint64_t{0}},
      {"string discriminator", tc::string(), 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    try {
      (void)tc::union_("IDL:U:1.0", "U", row.discriminator, {{row.label, "a", tc::long_()}});
      // Does not leave the loop, so the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const nuvak::SystemException &e) {
      EXPECT_EQ(ex_CORBA_BAD_PARAM, e.id());
    }
  }
  // The extremes that do fit.
  EXPECT_NO_THROW((void)tc::union_("IDL:U:1.0", "U", tc::short_(), {{-32768, "a", tc::long_()}}));
  // The same value was refused for a signed long long above, so the range has to come from the
  // discriminator, not from the label's width.
  EXPECT_NO_THROW(
      (void)tc::union_("IDL:U:1.0", "U", tc::ulonglong(), {{~std::uint64_t{0}, "a", tc::long_()}}));
}

// Arguments the C creators would read differently from what the caller wrote: a name cut at a
// NUL, or a default index that names no case (which would give a union without a default).
TEST_F(CppBuilders, ArgumentsTheCreatorsWouldMisreadRaiseBadParam)
{
  using namespace std::string_literals;
  // The `s` suffix keeps all three characters. Built from a plain `const char *`, the string would
  // end at "A" and the rows would test nothing.
  const std::string nul = "A\0B"s;
  struct Row {
    const char *name;
    // Deferred so that the exception is raised inside the `try` below and not while the table is
    // being filled.
    std::function<TypeCode()> build;
  };
  const Row rows[] = {
      {"struct name", [&] { return tc::struct_("IDL:S:1.0", nul, {}); }},
      {"struct id", [&] { return tc::struct_("IDL:S:1.0" + nul, "S", {}); }},
      {"struct member",
       [&] {
         return tc::struct_("IDL:S:1.0", "S", {{nul, tc::long_()}});
       }},
      {"exception member",
       [&] {
         return tc::except("IDL:X:1.0", "X", {{nul, tc::long_()}});
       }},
      {"enum name", [&] { return tc::enum_("IDL:E:1.0", nul, {"RED"}); }},
      {"enumerator",
       [&] {
         return tc::enum_("IDL:E:1.0", "E", {"RED", nul});
       }},
      {"alias name", [&] { return tc::alias("IDL:T:1.0", nul, tc::long_()); }},
      {"union case name",
       [&] {
         return tc::union_("IDL:U:1.0", "U", tc::long_(), {{1, nul, tc::long_()}});
       }},
      {"union default past the cases",
       [&] {
         // Two cases have indexes 0 and 1, so 2 is the first index past them.
         return tc::union_("IDL:U:1.0", "U", tc::long_(),
                           {{1, "a", tc::long_()}, {2, "b", tc::long_()}}, 2);
       }},
      {"union default below -1",
       [&] {
         // -1 asks for no default, as the check at the end shows. -2 must not be taken to mean the
         // same.
         return tc::union_("IDL:U:1.0", "U", tc::long_(), {{1, "a", tc::long_()}}, -2);
       }},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    try {
      (void)row.build();
      ADD_FAILURE() << "accepted";
    } catch (const nuvak::SystemException &e) {
      EXPECT_EQ(ex_CORBA_BAD_PARAM, e.id());
    }
  }
  // The last case and none at all are defaults the builder takes.
  EXPECT_EQ(1, tc::union_("IDL:U:1.0", "U", tc::long_(),
                          {{1, "a", tc::long_()}, {2, "b", tc::long_()}}, 1)
                   .default_index());
  EXPECT_EQ(-1,
            tc::union_("IDL:U:1.0", "U", tc::long_(), {{1, "a", tc::long_()}}, -1).default_index());
}

TEST_F(CppBuilders, CreatorFailuresThrow)
{
  // Only the exception class is checked here, not its id.
  EXPECT_THROW((void)tc::union_("IDL:U:1.0", "U", tc::long_(),
                                {{1, "a", tc::long_()}, {1, "b", tc::long_()}}),
               nuvak::SystemException); // duplicate labels
  EXPECT_THROW((void)tc::sequence(TypeCode()), nuvak::SystemException);
}

} // namespace
