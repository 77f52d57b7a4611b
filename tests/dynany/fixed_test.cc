// DynFixed: a fixed-point value read and set as decimal text, on DynAnys over the fixed type,
// over an alias of it and over a fixed member inside a struct; set_value's literals, truncation
// and refusals, and the whole-value operations on fixed values.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Dyn = ObjRef;

// There is no shared TypeCode here, since digits and scale differ from test to test.
class DynFixed : public DynTest {
protected:
  // The octets of the DynAny's value, through to_any.
  std::string stored(CORBA_Object d)
  {
    OrbPtr<CORBA_any> a = to_any(d);
    if (!a || !a->_value)
      return "(none)";
    // The length comes from the TypeCode because packed digits may contain zero octets, at which a
    // C string would end. The zero of a fixed<5, 2>, 00 00 0c, would otherwise come out empty.
    return std::string(static_cast<const char *>(a->_value), Nuvak_gather_alloc_info(a->_type));
  }
  std::string value_of(CORBA_Object d)
  {
    // Uses the fixture's ev, so an exception raised by the read stays there for the test's next
    // check.
    return text_of(DynamicAny_DynFixed_get_value(d, &ev));
  }
};

TEST_F(DynFixed, StartsAtZeroWithNoComponents)
{
  TcRef price = make_fixed(5, 2);
  Dyn d = dyn(price);
  // Five digits and a sign make six half-octets, hence three octets, with c as the sign of a
  // non-negative value. The explicit length keeps the zeros in the literal.
  EXPECT_EQ(std::string("\0\0\x0c", 3), stored(d));
  EXPECT_EQ("0", value_of(d));
  EXPECT_EQ(0u, DynamicAny_DynAny_component_count(d, &ev));
  // With no components there is no position to move to, so seek and next return false, and neither
  // counts as an error.
  EXPECT_FALSE(DynamicAny_DynAny_seek(d, 0, &ev));
  EXPECT_FALSE(DynamicAny_DynAny_next(d, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// --- set_value ---

enum class Outcome { kExact, kTruncated, kTypeMismatch, kInvalidValue };

// One literal for a type of the given digits and scale. The type holds digits minus scale integer
// digits: fixed<5, 2> has three, so "1234.5" is refused, while "123.456" only loses its last
// digit.
struct SetRow {
  const char *name;
  CORBA_unsigned_short digits;
  CORBA_short scale;
  // A std::string and not a pointer, because some rows build their text by joining pieces.
  std::string text;
  Outcome outcome;
  const char *value; // get_value afterwards; for a refusal, the value kept (set first)
};
PRINT_ROW_BY_NAME(SetRow)

const std::string k40Zeros(40, '0');

// The rows read k40Zeros while the table is being initialised, so it must stay defined above: such
// objects in one file are initialised in the order of their definitions.
const SetRow kSets[] = {
    {"Exact", 5, 2, "123.45", Outcome::kExact, "123.45"},
    {"Negative", 5, 2, "-123.45", Outcome::kExact, "-123.45"},
    {"FractionZerosAreNoDigitsLost", 5, 2, "1.500", Outcome::kExact, "1.5"},
    {"LeadingZerosAreNoDigits", 5, 2, k40Zeros + "1.5", Outcome::kExact, "1.5"},
    {"PlusSign", 5, 2, "+1.5", Outcome::kExact, "1.5"},
    {"LeadingPoint", 5, 2, "-.5", Outcome::kExact, "-0.5"},
    {"TrailingPoint", 5, 2, "5.", Outcome::kExact, "5"},
    {"SuffixD", 5, 2, "12.3d", Outcome::kExact, "12.3"},
    {"SuffixUpperD", 5, 2, "12.3D", Outcome::kExact, "12.3"},
    {"BlanksAround", 5, 2, " \t12.3d\n", Outcome::kExact, "12.3"},
    {"MinusZeroIsZero", 5, 2, "-0.00", Outcome::kExact, "0"},
    // Fraction digits past the scale are dropped, never rounded up.
    {"Truncated", 5, 2, "123.456", Outcome::kTruncated, "123.45"},
    {"TruncatedNotRounded", 5, 2, "123.459", Outcome::kTruncated, "123.45"},
    {"TruncatedNegativeTowardZero", 5, 2, "-123.459", Outcome::kTruncated, "-123.45"},
    {"TruncatedToZeroIsPositive", 5, 2, "-0.001", Outcome::kTruncated, "0"},
    {"TruncatedToAWholeNumber", 5, 0, "99999.9", Outcome::kTruncated, "99999"},
    {"TruncatedLongFraction", 5, 2, "1.25" + k40Zeros + "1", Outcome::kTruncated, "1.25"},
    {"OneDigit", 1, 1, "-0.5", Outcome::kExact, "-0.5"},
    {"ThirtyOneDigits", 31, 0, "-9999999999999999999999999999999", Outcome::kExact,
     "-9999999999999999999999999999999"},
    {"ThirtyOneFractionDigits", 31, 31, "0.1234567890123456789012345678901", Outcome::kExact,
     "0.1234567890123456789012345678901"},
    // Integer digits that do not fit: InvalidValue, the value unchanged.
    {"IntegerDigitsPastTheType", 5, 2, "1234.5", Outcome::kInvalidValue, "7"},
    {"ThirtyTwoDigits", 31, 0, "12345678901234567890123456789012", Outcome::kInvalidValue, "7"},
    {"NoIntegerDigitsAllowed", 31, 31, "1", Outcome::kInvalidValue, "0.7"},
    // No fixed literal: TypeMismatch, the value unchanged.
    {"Empty", 5, 2, "", Outcome::kTypeMismatch, "7"},
    {"Blanks", 5, 2, "  ", Outcome::kTypeMismatch, "7"},
    {"Word", 5, 2, "abc", Outcome::kTypeMismatch, "7"},
    {"Exponent", 5, 2, "1e3", Outcome::kTypeMismatch, "7"},
    {"Hexadecimal", 5, 2, "0x12345c", Outcome::kTypeMismatch, "7"},
    {"Comma", 5, 2, "1,5", Outcome::kTypeMismatch, "7"},
    {"SignAlone", 5, 2, "-", Outcome::kTypeMismatch, "7"},
    {"PointAlone", 5, 2, ".", Outcome::kTypeMismatch, "7"},
    {"SuffixAlone", 5, 2, "d", Outcome::kTypeMismatch, "7"},
    {"TwoSuffixes", 5, 2, "12.3dd", Outcome::kTypeMismatch, "7"},
    {"BlankBeforeSuffix", 5, 2, "1.5 d", Outcome::kTypeMismatch, "7"},
    {"BlankAfterSign", 5, 2, "- 1", Outcome::kTypeMismatch, "7"},
    {"TwoSigns", 5, 2, "-+1", Outcome::kTypeMismatch, "7"},
    {"TwoPoints", 5, 2, "1..5", Outcome::kTypeMismatch, "7"},
    {"QuotedLiteral", 5, 2, "\"1.5\"", Outcome::kTypeMismatch, "7"},
};

class DynFixedSet : public DynTestP<SetRow> {};

// Each row starts from a known value, applies the literal, checks the return value and exception,
// and reads the value back. The last step covers both a literal that was written and a refusal
// that must have changed nothing.
TEST_P(DynFixedSet, WritesTheLiteralOrRefusesIt)
{
  const SetRow &row = GetParam();
  TcRef tc = make_fixed(row.digits, row.scale);
  // Over the type and over an alias of it.
  TcRef alias = make_alias("Money", tc);
  // Each pass makes its own DynAny, so nothing the first leaves behind can help the second.
  for (CORBA_TypeCode t : {tc.get(), alias.get()}) {
    Dyn d = dyn(t);
    // When the scale equals the digits there is no room for an integer digit, and 7 itself would
    // be refused. The refusal rows list this starting value as the one they expect to find kept.
    const char *before = row.scale == row.digits ? "0.7" : "7";
    ASSERT_TRUE(DynamicAny_DynFixed_set_value(d, before, &ev));
    const CORBA_boolean exact = DynamicAny_DynFixed_set_value(d, row.text.c_str(), &ev);
    switch (row.outcome) {
    case Outcome::kExact:
    case Outcome::kTruncated:
      EXPECT_NO_EXCEPTION(ev);
      // Truncation raises nothing and is reported only by a false result. Comparing with
      // CORBA_FALSE first turns the CORBA_boolean into a plain true or false.
      EXPECT_EQ(row.outcome == Outcome::kExact, exact != CORBA_FALSE);
      break;
    case Outcome::kTypeMismatch:
      // False alone could also mean truncation; the exception is what marks a refusal.
      EXPECT_FALSE(exact);
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      break;
    case Outcome::kInvalidValue:
      EXPECT_FALSE(exact);
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      break;
    }
    // Drops the expected exception, so that the check after the read concerns get_value alone.
    reset_env(ev);
    EXPECT_EQ(row.value, text_of(DynamicAny_DynFixed_get_value(d, &ev)));
    EXPECT_NO_EXCEPTION(ev);
  }
}

INSTANTIATE_TEST_SUITE_P(Literals, DynFixedSet, ::testing::ValuesIn(kSets), RowName());

TEST_F(DynFixed, SetValueWritesPackedDecimal)
{
  // An even number of digits needs padding: four digits and the sign make five half-octets, so a
  // zero goes in front. At scale 2, -1.2 has the digits 0120, which gives 00 12 0d with d as the
  // minus sign.
  TcRef even = make_fixed(4, 2);
  Dyn d = dyn(even);
  EXPECT_TRUE(DynamicAny_DynFixed_set_value(d, "-1.2", &ev));
  EXPECT_EQ(std::string("\x00\x12\x0d", 3), stored(d));
  // An odd number of digits fills the octets exactly: 12345 and the sign c give 12 34 5c. None of
  // them is zero, so a plain literal will do for the comparison.
  TcRef golden = make_fixed(5, 2);
  Dyn g = dyn(golden);
  EXPECT_TRUE(DynamicAny_DynFixed_set_value(g, "123.45", &ev));
  EXPECT_EQ("\x12\x34\x5c", stored(g));
  EXPECT_NO_EXCEPTION(ev);
}

// --- Arguments and other kinds ---

TEST_F(DynFixed, NullStringRaisesBadParam)
{
  TcRef tc = make_fixed(5, 2);
  Dyn d = dyn(tc);
  // A null pointer is a bad argument, unlike the empty string, which the table above lists as
  // TypeMismatch.
  EXPECT_FALSE(DynamicAny_DynFixed_set_value(d, nullptr, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ("0", value_of(d));
}

// "1.5" is itself a valid literal, so a refusal can only be due to the DynAny it is applied to.
const Operation kFixedOperations[] = {
    {"get_value", OPERATION(DynamicAny_DynFixed_get_value(d, ev))},
    {"set_value", OPERATION(DynamicAny_DynFixed_set_value(d, "1.5", ev))},
};

INSTANTIATE_TEST_SUITE_P(DynFixed, DynAnyEntryGuard, ::testing::ValuesIn(kFixedOperations),
                         RowName());

class DynFixedOperation : public DynTestP<Operation> {};

// A string or a double could express the same number, and the struct and the sequence are built
// from fixed values, but only a DynAny that is itself a fixed, or an alias of one, is accepted.
TEST_P(DynFixedOperation, OtherKindsRaiseTypeMismatch)
{
  TcRef st = make_struct("S", {{"f", make_fixed(5, 2)}});
  TcRef seq = make_sequence(0, make_fixed(5, 2));
  expect_refused_for_kind(GetParam(), {{"String", TC_CORBA_string},
                                       {"Double", TC_CORBA_double},
                                       {"StructOfFixed", st},
                                       {"SequenceOfFixed", seq}});
}

INSTANTIATE_TEST_SUITE_P(Table, DynFixedOperation, ::testing::ValuesIn(kFixedOperations),
                         RowName());

// A fixed value is not reachable through the basic typed calls. Even insert_string with "1.5",
// text that set_value accepts, is refused. The environment is cleared after each call so that
// every exception is seen afresh.
TEST_F(DynFixed, TypedOperationsRaiseTypeMismatch)
{
  TcRef tc = make_fixed(5, 2);
  Dyn d = dyn(tc);
  DynamicAny_DynAny_insert_long(d, 1, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  DynamicAny_DynAny_insert_string(d, "1.5", &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  DynamicAny_DynAny_insert_double(d, 1.5, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  text_of(DynamicAny_DynAny_get_string(d, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  DynamicAny_DynAny_get_octet(d, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  // None of the refused inserts has touched the initial zero.
  EXPECT_EQ("0", value_of(d));
}

// --- Whole values ---

TEST_F(DynFixed, FromAnyToAnyEqualAndCopy)
{
  TcRef tc = make_fixed(5, 2);
  const CORBA_octet digits[3] = {0x12, 0x34, 0x5c};
  // The any only borrows the array: its release flag is false, so the octets are not freed through
  // it. The cast is needed because _value is not a pointer to const.
  CORBA_any any{tc, const_cast<CORBA_octet *>(digits), CORBA_FALSE};
  Dyn d = dyn(tc);
  DynamicAny_DynAny_from_any(d, &any, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ("123.45", value_of(d));
  OrbPtr<CORBA_any> back = to_any(d);
  EXPECT_EQ(0, memcmp(back->_value, digits, 3));

  Dyn copy(DynamicAny_DynAny_copy(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(DynamicAny_DynAny_equal(d, copy, &ev));
  // Changing the copy must leave the original at 123.45, which shows that the two do not share a
  // value.
  EXPECT_TRUE(DynamicAny_DynFixed_set_value(copy, "-1", &ev));
  EXPECT_FALSE(DynamicAny_DynAny_equal(d, copy, &ev));
  EXPECT_EQ("123.45", value_of(d));

  // A fixed of other digits is another type.
  TcRef wider = make_fixed(6, 2);
  // Only the number of digits differs; the scale is the same. from_any raises TypeMismatch for
  // such a value, while equal simply answers false without raising.
  Dyn w = dyn(wider);
  OrbPtr<CORBA_any> wide = to_any(w);
  DynamicAny_DynAny_from_any(d, wide.get(), &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  EXPECT_FALSE(DynamicAny_DynAny_equal(d, w, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// Values compare as octets: the minus zero CDR may carry is not the zero set_value writes.
TEST_F(DynFixed, MinusZeroFromTheWireIsNotZero)
{
  TcRef tc = make_fixed(5, 2);
  // All digits are zero and the sign is d, minus. set_value does not produce this form: "-0.00"
  // reads back as "0" in the table above.
  const CORBA_octet minus_zero[3] = {0, 0, 0x0d};
  CORBA_any any{tc, const_cast<CORBA_octet *>(minus_zero), CORBA_FALSE};
  Dyn m = dyn_from_any(&any);
  // get_value shows the sign as stored and does not normalise it.
  EXPECT_EQ("-0", value_of(m));
  Dyn z = dyn(tc);
  EXPECT_FALSE(DynamicAny_DynAny_equal(m, z, &ev));
  // The copy keeps the minus sign, so it equals its source though neither equals an ordinary zero.
  Dyn copy(DynamicAny_DynAny_copy(m, &ev));
  EXPECT_TRUE(DynamicAny_DynAny_equal(m, copy, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// A component over a fixed member writes through to its parent's value.
TEST_F(DynFixed, MemberComponentWritesThrough)
{
  TcRef st = make_struct("Price", {{"amount", make_fixed(7, 2)}, {"n", TC_CORBA_long}});
  Dyn d = dyn(st);
  Dyn amount = component_at(d, 0);
  // The struct stands at member 0, so this is the kind of amount.
  EXPECT_EQ(CORBA_tk_fixed, DynamicAny_DynStruct_current_member_kind(d, &ev));
  // The literal fills all seven digits: 1234567 and the minus sign d pack into exactly four
  // octets, 12 34 56 7d.
  EXPECT_TRUE(DynamicAny_DynFixed_set_value(amount, "-12345.67", &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> whole = to_any(d);
  // Only the first four octets belong to amount, so the comparison stops before n.
  EXPECT_EQ(std::string("\x12\x34\x56\x7d"), std::string(static_cast<char *>(whole->_value), 4));
  OrbPtr<CORBA_char> text(Nuvak_any_to_string(whole.get(), &ev));
  // Searched for as a part of the text, so anything printed around it does not matter. The n: 0
  // also shows that the write did not run over into the next member.
  EXPECT_NE(nullptr,
            strstr(text.get(), "{ fixed<7, 2> amount; long n; } { amount: -12345.67, n: 0 }"))
      << text.get();
  EXPECT_NO_EXCEPTION(ev);
}

} // namespace
