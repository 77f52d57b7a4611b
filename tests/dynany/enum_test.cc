// DynEnum: an enum value read and set by enumerator name and by ordinal, on DynAnys over the enum,
// over aliases of it, and over an enum member inside a struct.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Dyn = ObjRef;

// The C form of struct { long n; Color c; }.
struct LongColor {
  CORBA_long n;
  CORBA_unsigned_long c;
};

// The enum has A, B and C at ordinals 0, 1 and 2, so 3 is the first ordinal out of range. The
// tests below build on those numbers, and adding an enumerator here would make some of the refused
// ordinals and names valid.
class DynEnum : public DynTest {
protected:
  void SetUp() override
  {
    // Overriding SetUp replaces the base version, so it has to be called by hand before anything
    // here relies on the fixture.
    DynTest::SetUp();
    color = make_enum("Color", {"A", "B", "C"});
  }

  // The ordinal stored in the DynAny's value, read through to_any (which ignores the position).
  CORBA_unsigned_long stored(CORBA_Object d)
  {
    // The any is owned here and freed on return, so the ordinal is copied out first. A missing any
    // or value gives 0xDEAD, an ordinal no test expects, and the comparison then fails instead of
    // reading through null.
    OrbPtr<CORBA_any> a = to_any(d);
    return a && a->_value ? *static_cast<CORBA_unsigned_long *>(a->_value) : 0xDEADu;
  }

  // get_as_string as a std::string; "(null)" when it returned null.
  std::string name_of(CORBA_Object d, CORBA_Environment *env)
  {
    return text_of(DynamicAny_DynEnum_get_as_string(d, env));
  }

  // A member of the fixture, so it outlives the DynAnys that the test bodies hold as locals.
  TcRef color;
};

// Each setter is checked through the stored value as well as the getters. A setter and getter that
// agreed with each other on a wrong ordinal would still fail against stored().
TEST_F(DynEnum, ReadsAndSetsByNameAndOrdinal)
{
  Dyn d = dyn(color);
  // A new DynAny over an enum starts at its first enumerator.
  EXPECT_EQ(stored(d), 0u);
  DynamicAny_DynEnum_set_as_string(d, "B", &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(stored(d), 1u);
  EXPECT_EQ(DynamicAny_DynEnum_get_as_ulong(d, &ev), 1u);
  EXPECT_EQ(name_of(d, &ev), "B");
  DynamicAny_DynEnum_set_as_ulong(d, 2, &ev); // the count minus one is the last enumerator
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(name_of(d, &ev), "C");
  EXPECT_EQ(DynamicAny_DynEnum_get_as_ulong(d, &ev), 2u);
  EXPECT_NO_EXCEPTION(ev);
}

// Two reads must give two separate buffers, both owned by the caller. The first is overwritten and
// freed, and the second must still read "A", which would fail if they shared storage.
TEST_F(DynEnum, EachNameIsANewString)
{
  Dyn d = dyn(color);
  // Kept as a raw pointer because the test frees it halfway through; an OrbPtr would free it a
  // second time.
  CORBA_char *first = DynamicAny_DynEnum_get_as_string(d, &ev);
  OrbPtr<CORBA_char> second(DynamicAny_DynEnum_get_as_string(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second.get());
  std::memset(first, 'x', std::strlen(first));
  CORBA_free(first);
  EXPECT_STREQ(second.get(), "A");
}

// --- Refused settings leave the value ---

struct RefusalRow {
  const char *name;
  // A lambda without captures converts to this plain function pointer, so a row can carry a whole
  // setter call together with its bad argument.
  void (*set)(CORBA_Object d, CORBA_Environment *ev);
};
PRINT_ROW_BY_NAME(RefusalRow)

class DynEnumRefusal : public DynEnum, public ::testing::WithParamInterface<RefusalRow> {};

// The value is first moved to 1. From the default 0, a refused call that wrongly reset the value
// to zero would go unnoticed.
TEST_P(DynEnumRefusal, RaisesInvalidValueAndKeepsTheValue)
{
  Dyn d = dyn(color);
  DynamicAny_DynEnum_set_as_ulong(d, 1, &ev);
  ASSERT_NO_EXCEPTION(ev);
  GetParam().set(d, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  EXPECT_EQ(stored(d), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynEnumRefusal,
    ::testing::Values(RefusalRow{"OrdinalEqualToCount",
                                 [](CORBA_Object d, CORBA_Environment *ev) {
                                   // With three enumerators the last valid ordinal is 2, so this
                                   // row catches a bound tested with "less or equal".
                                   DynamicAny_DynEnum_set_as_ulong(d, 3, ev);
                                 }},
                      RefusalRow{"OrdinalAllBitsSet",
                                 [](CORBA_Object d, CORBA_Environment *ev) {
                                   // Read as a signed long this is -1, which would pass a signed
                                   // comparison with the count.
                                   DynamicAny_DynEnum_set_as_ulong(d, 0xFFFFFFFFu, ev);
                                 }},
                      RefusalRow{"NameInOtherCase",
                                 [](CORBA_Object d, CORBA_Environment *ev) {
                                   // The enumerator is "C"; names match only in the same case.
                                   DynamicAny_DynEnum_set_as_string(d, "c", ev);
                                 }},
                      RefusalRow{"UnknownName",
                                 [](CORBA_Object d, CORBA_Environment *ev) {
                                   DynamicAny_DynEnum_set_as_string(d, "D", ev);
                                 }},
                      RefusalRow{"LongerName",
                                 [](CORBA_Object d, CORBA_Environment *ev) {
                                   // "BB" begins with the enumerator "B", so a comparison that
                                   // stopped at the enumerator's length would accept it.
                                   DynamicAny_DynEnum_set_as_string(d, "BB", ev);
                                 }},
                      RefusalRow{"EmptyName",
                                 [](CORBA_Object d, CORBA_Environment *ev) {
                                   // Refused because each enumerator of Color has a non-empty
                                   // name. An enum with an empty or absent name accepts the same
                                   // argument, as the NameRow table shows.
                                   DynamicAny_DynEnum_set_as_string(d, "", ev);
                                 }}),
    RowName());

// --- Enumerator tables with duplicate and absent names ---

struct NameRow {
  const char *name;
  // A function and not a ready TypeCode, so that the TypeCode is built inside the running test and
  // not while the table is set up.
  TcRef (*make)();
  const char *lookup;
  CORBA_unsigned_long expected; // the ordinal set_as_string stores
  const char *reads_back;       // what get_as_string then gives
};
PRINT_ROW_BY_NAME(NameRow)

class DynEnumNames : public DynEnum, public ::testing::WithParamInterface<NameRow> {};

TEST_P(DynEnumNames, SetAsStringTakesTheFirstMatch)
{
  const NameRow &row = GetParam();
  TcRef tc = row.make();
  Dyn d = dyn(tc);
  // sub_parts is the number of enumerators, so this selects the last one, ordinal 2 in a table of
  // three. A lookup that did nothing, or searched from the end, would then leave 2 and not the
  // expected ordinal.
  DynamicAny_DynEnum_set_as_ulong(d, tc->rec->sub_parts - 1, &ev); // away from the default 0
  DynamicAny_DynEnum_set_as_string(d, row.lookup, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(stored(d), row.expected);
  EXPECT_EQ(name_of(d, &ev), row.reads_back);
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DynEnumNames,
    ::testing::Values(NameRow{"DuplicateTakesTheLowerOrdinal",
                              [] {
                                // The test starts at ordinal 2, which is also called "X", and the
                                // lookup must still move the value to 0.
                                return make_enum("Dup", {"X", "Y", "X"});
                              },
                              "X", 0, "X"},
                      NameRow{"DuplicateAtTheEnd",
                              [] {
                                // Ordinals 1 and 2 share a name and the test starts at 2. Finding
                                // that the current name already matches is not enough: 1 must be
                                // stored.
                                return make_enum("Dup2", {"P", "Q", "Q"});
                              },
                              "Q", 1, "Q"},
                      NameRow{"AbsentNameIsTheEmptyName",
                              [] {
                                // A null name is looked up and read back as the empty string.
                                return make_enum("Absent", {"a", nullptr, "c"});
                              },
                              "", 1, ""},
                      NameRow{"FirstOfTwoAbsentNames",
                              [] {
                                return make_enum("Absent2", {"a", nullptr, nullptr});
                              },
                              "", 1, ""},
                      NameRow{"EmptyNameBeforeAbsentName",
                              [] {
                                // The empty name at 1 and the null name at 2 both match the
                                // lookup, so only their order decides.
                                return make_enum("Empty", {"a", "", nullptr});
                              },
                              "", 1, ""}),
    RowName());

// No lookup by name takes part here: the ordinal is set by number. A null name must read as an
// empty string and not as a null result, which name_of would show as "(null)".
TEST_F(DynEnum, AbsentNameReadsAsEmptyString)
{
  TcRef tc = make_enum("Absent", {"a", nullptr});
  Dyn d = dyn(tc);
  DynamicAny_DynEnum_set_as_ulong(d, 1, &ev);
  EXPECT_EQ(name_of(d, &ev), "");
  EXPECT_NO_EXCEPTION(ev);
}

// --- Aliases and the position ---

class DynEnumAlias : public DynEnum, public ::testing::WithParamInterface<AliasDepth> {};

// Names and ordinals are those of the enum behind the aliases, and so is the limit: 3 is refused
// at each depth and the 1 set before it stays.
TEST_P(DynEnumAlias, WorksOnTheEnumerators)
{
  TcRef tc = alias_chain(color, GetParam().depth);
  Dyn d = dyn(tc);
  DynamicAny_DynEnum_set_as_string(d, "C", &ev);
  EXPECT_EQ(DynamicAny_DynEnum_get_as_ulong(d, &ev), 2u);
  DynamicAny_DynEnum_set_as_ulong(d, 1, &ev);
  EXPECT_EQ(name_of(d, &ev), "B");
  EXPECT_NO_EXCEPTION(ev);
  DynamicAny_DynEnum_set_as_ulong(d, 3, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  EXPECT_EQ(stored(d), 1u);
}

// A seek leaves an enum DynAny at -1. The enum itself has its value there all the same; an alias
// in front of it has no location without a position.
TEST_P(DynEnumAlias, AfterSeekOnlyThePlainEnumHasAValue)
{
  TcRef tc = alias_chain(color, GetParam().depth);
  const bool plain = GetParam().depth == 0;
  Dyn d = dyn(tc);
  DynamicAny_DynEnum_set_as_ulong(d, 1, &ev);
  DynamicAny_DynAny_rewind(d, &ev);
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(pos_of(d), -1);

  // Checks the exception state left by the call just made and then clears it, so it must follow
  // each operation before the next one runs. The argument names that operation in failure
  // messages.
  auto outcome = [&](const char *what) {
    SCOPED_TRACE(what);
    if (plain) {
      EXPECT_NO_EXCEPTION(ev);
    } else {
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
    }
    reset_env(ev);
  };
  // A refused read returns 0 although the stored ordinal is 1, so only the environment tells it
  // from a real first enumerator.
  EXPECT_EQ(DynamicAny_DynEnum_get_as_ulong(d, &ev), plain ? 1u : 0u);
  outcome("get_as_ulong");
  EXPECT_EQ(name_of(d, &ev), plain ? "B" : "(null)");
  outcome("get_as_string");
  DynamicAny_DynEnum_set_as_ulong(d, 2, &ev);
  outcome("set_as_ulong");
  // Reading the whole value works without a position, which is how the alias can be seen to have
  // kept 1.
  EXPECT_EQ(stored(d), plain ? 2u : 1u);
  DynamicAny_DynEnum_set_as_string(d, "A", &ev);
  outcome("set_as_string");
  // The plain enum has gone from 1 to 2 to 0, while behind an alias both settings were refused.
  EXPECT_EQ(stored(d), plain ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Depths, DynEnumAlias, ::testing::ValuesIn(alias_depths("Enum")),
                         RowName());

// --- Every operation, on DynAnys it must refuse ---

const Operation kEnumOperations[] = {
    {"get_as_string", OPERATION(DynamicAny_DynEnum_get_as_string(d, ev))},
    {"get_as_ulong", OPERATION(DynamicAny_DynEnum_get_as_ulong(d, ev))},
    {"set_as_ulong", OPERATION(DynamicAny_DynEnum_set_as_ulong(d, 1, ev))},
    {"set_as_string", OPERATION(DynamicAny_DynEnum_set_as_string(d, "A", ev))},
};

// The table feeds this shared suite and DynEnumOperation below, so an operation added to it is run
// by both.
INSTANTIATE_TEST_SUITE_P(DynEnum, DynAnyEntryGuard, ::testing::ValuesIn(kEnumOperations),
                         RowName());

class DynEnumOperation : public DynTestP<Operation> {};

// An enum is stored as an unsigned long, so only the kind tells it from the first two rows. The
// struct and the sequence contain enums but are not enums themselves, and the operations must not
// reach into them.
TEST_P(DynEnumOperation, OtherKindsRaiseTypeMismatch)
{
  TcRef e = make_enum("E", {"A"});
  TcRef ordinal = make_alias("Ordinal", TC_CORBA_unsigned_long);
  TcRef st = make_struct("S", {{"e", e}});
  TcRef seq = make_sequence(0, e);
  expect_refused_for_kind(GetParam(), {{"Ulong", TC_CORBA_unsigned_long},
                                       {"AliasOfUlong", ordinal},
                                       {"StructOfEnum", st},
                                       {"SequenceOfEnum", seq}});
}

INSTANTIATE_TEST_SUITE_P(Table, DynEnumOperation, ::testing::ValuesIn(kEnumOperations), RowName());

// --- Arguments ---

TEST_F(DynEnum, NullNameRaisesBadParam)
{
  Dyn d = dyn(color);
  // Away from the default 0, so that a null name which cleared the value would show.
  DynamicAny_DynEnum_set_as_ulong(d, 2, &ev);
  DynamicAny_DynEnum_set_as_string(d, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  EXPECT_EQ(stored(d), 2u);
  // Clears the exception just checked, so that the next one can only come from the next call.
  reset_env(ev);
  DynamicAny_DynEnum_set_as_string(CORBA_OBJECT_NIL, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  // The name is tested right after the handle, before the node.
  Dyn dead = dead_component(color);
  DynamicAny_DynEnum_set_as_string(dead, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// --- Components and stored values ---

TEST_F(DynEnum, ComponentEditsTheMemberInPlace)
{
  // The members have the order and types of LongColor, through which the value is read below; the
  // two must change together.
  TcRef s = make_struct("LongColor", {{"n", TC_CORBA_long}, {"c", color}});
  Dyn parent = dyn(s);
  // The struct DynAny stands at its first component, so this writes n. A non-zero n would show a
  // component write that strayed into its neighbour.
  DynamicAny_DynAny_insert_long(parent, -5, &ev);
  DynamicAny_DynAny_seek(parent, 1, &ev);
  // The component works on the parent's own storage: setting "C" through it must appear as 2 in
  // the parent's value.
  Dyn c(DynamicAny_DynAny_current_component(parent, &ev));
  ASSERT_NO_EXCEPTION(ev);
  DynamicAny_DynEnum_set_as_string(c, "C", &ev);
  ASSERT_NO_EXCEPTION(ev);

  OrbPtr<CORBA_any> a(DynamicAny_DynAny_to_any(parent, &ev));
  ASSERT_NO_EXCEPTION(ev);
  const auto *v = static_cast<const LongColor *>(a->_value);
  EXPECT_EQ(v->n, -5);
  EXPECT_EQ(v->c, 2u);
  // Taking the parent's whole value does not detach the component, which still reads 2.
  EXPECT_EQ(DynamicAny_DynEnum_get_as_ulong(c, &ev), 2u);
  EXPECT_NO_EXCEPTION(ev);
}

// An ordinal past the enumerators can only come in with a whole value. It is handed back as it
// is by number; by name there is none, which is reported and raised.
TEST_F(DynEnum, StoredOrdinalPastTheEnumerators)
{
  Dyn d = dyn(color);
  // Color ends at ordinal 2, so set_as_ulong would refuse 7, but from_any takes it without a range
  // check.
  OrbPtr<CORBA_any> seven = any_of(color.get(), CORBA_unsigned_long{7});
  DynamicAny_DynAny_from_any(d, seven.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);

  EXPECT_EQ(DynamicAny_DynEnum_get_as_ulong(d, &ev), 7u);
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(DynamicAny_DynEnum_get_as_string(d, &ev), nullptr);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  // The failed check is also logged, and a message left untaken fails the test when it ends. The
  // arguments repeat the source file, function and condition text, so rewording that condition
  // means changing this line too.
  EXPECT_TRUE(take_assertion("enum.cpp", "DynamicAny_DynEnum_get_as_string", "*i < tc->sub_parts"));
  EXPECT_EQ(stored(d), 7u);
}

} // namespace
