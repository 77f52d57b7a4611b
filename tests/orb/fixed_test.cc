// Fixed-point values on every path that carries them: the creator's limits, each value's text,
// JSON and CDR forms both ways (one table), what the readers accept beyond what is written, and
// octets that are no packed decimal, from CDR and handed in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

using AnyPtr = OrbPtr<CORBA_any>;

// Takes over a string returned by the ORB: the text is copied out before CORBA_free releases it,
// so the caller must not use the pointer again. Null becomes "(null)", which the refusal tests
// compare against to show that no string came back.
std::string take_text(CORBA_char *s)
{
  std::string out = s != nullptr ? s : "(null)";
  CORBA_free(s);
  return out;
}

// The length is passed in because packed octets may be zero: the Zero row starts with two of them,
// and a C-string copy would stop at the first.
std::string bytes_of(const void *p, size_t n)
{
  return std::string(static_cast<const char *>(p), n);
}

// Builds the type prefix of the text form, such as "fixed<5, 2>". The comma and space matter,
// because the result is compared with the printer's output as well as used as a trace label.
std::string type_text(CORBA_unsigned_short digits, CORBA_short scale)
{
  return "fixed<" + std::to_string(digits) + ", " + std::to_string(scale) + ">";
}

// --- The creator ---

TEST(FixedTypeCode, TakesOneToThirtyOneDigitsAndAScaleWithinThem)
{
  struct Params {
    CORBA_unsigned_short digits;
    CORBA_short scale;
    bool made;
  };
  // The accepted rows sit on the limits, 1 and 31 digits with scale 0 or equal to the digits. The
  // refused ones step just past them: 0 and 32 digits, scale 6 on 5 digits, and scale -1.
  for (const Params &p :
       {Params{1, 0, true}, Params{1, 1, true}, Params{31, 0, true}, Params{31, 31, true},
        Params{0, 0, false}, Params{32, 0, false}, Params{5, 6, false}, Params{5, -1, false}}) {
    SCOPED_TRACE(type_text(p.digits, p.scale));
    Env ev;
    TcRef tc(CORBA_ORB_create_fixed_tc(nullptr, p.digits, p.scale, ev));
    if (p.made) {
      ASSERT_NO_EXCEPTION(ev);
      // Two digits share an octet and the sign takes one more half octet, so the size is digits /
      // 2 + 1 in whole numbers: 1 digit takes 1 octet, 5 take 3, 31 take 16.
      EXPECT_EQ(p.digits / 2u + 1u, Nuvak_gather_alloc_info(tc));
    } else {
      EXPECT_EQ(nullptr, tc.get());
      EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    }
  }
}

// --- One value, every form ---

struct FormRow {
  const char *name;
  CORBA_unsigned_short digits;
  CORBA_short scale;
  // Digits run from the high half of the first octet, and the last half octet is the sign, c for
  // plus and d for minus. With scale 2, 12 34 5c is 12345 plus, or 123.45. Rows holding a zero
  // octet must give std::string an explicit length.
  std::string octets; // the value as it is held and as CDR carries it
  // Zeros that carry no value are dropped, so 00 15 0c at scale 2 is 001.50 and prints as 1.5. The
  // sign is kept even on zero, which gives "-0".
  const char *text;   // the decimal text that the text form, JSON and DynFixed give
};
PRINT_ROW_BY_NAME(FormRow)

const FormRow kForms[] = {
    {"Positive", 5, 2, std::string("\x12\x34\x5c", 3), "123.45"},
    {"Negative", 5, 2, std::string("\x12\x34\x5d", 3), "-123.45"},
    {"Zero", 5, 2, std::string("\x00\x00\x0c", 3), "0"},
    {"NegativeZero", 5, 2, std::string("\x00\x00\x0d", 3), "-0"},
    {"FractionZerosDropped", 5, 2, std::string("\x00\x15\x0c", 3), "1.5"},
    {"WholeNumber", 5, 2, std::string("\x00\x50\x0c", 3), "5"},
    {"BelowOne", 3, 3, std::string("\x12\x3d", 2), "-0.123"},
    {"EvenDigits", 4, 2, std::string("\x01\x23\x4c", 3), "12.34"},
    {"OneDigit", 1, 0, "\x9d", "-9"},
    {"ThirtyOneDigits", 31, 0, "\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x1c",
     "1234567890123456789012345678901"},
    {"ThirtyOneFractionDigits", 31, 31,
     "\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x12\x34\x56\x78\x90\x1d",
     "-0.1234567890123456789012345678901"},
    {"Largest", 31, 0, std::string(15, '\x99') + "\x9c", "9999999999999999999999999999999"},
};

class FixedForms : public DynTestP<FormRow> {
protected:
  void SetUp() override
  {
    DynTestP<FormRow>::SetUp();
    tc = make_fixed(GetParam().digits, GetParam().scale);
    // The any borrows both parts: its type is owned by the tc member and its octets by the static
    // row table. The release flag is false, so nothing may free the octets through it. The
    // const_cast holds only while callees leave the value unwritten.
    any = CORBA_any{tc, const_cast<char *>(GetParam().octets.data()), CORBA_FALSE};
  }

  // The octets of a value read back, which must be of the row's type.
  std::string octets_of(const CORBA_any *a)
  {
    // A missing value becomes text that matches no row, so the comparison fails cleanly instead of
    // reading through null.
    if (!a || !a->_value)
      return "(none)";
    // This has to be an EXPECT, since an ASSERT returns void and cannot be used in a function that
    // returns a string.
    EXPECT_TRUE(CORBA_TypeCode_equal(a->_type, tc, nullptr));
    return bytes_of(a->_value, GetParam().octets.size());
  }

  TcRef tc;
  CORBA_any any{};
};

TEST_P(FixedForms, TextPrintsTheDigitsAndReadsBack)
{
  // The text form names its own type, for example "fixed<5, 2> 123.45", so reading it back needs
  // no TypeCode argument.
  const std::string text = type_text(GetParam().digits, GetParam().scale) + " " + GetParam().text;
  EXPECT_EQ(text, take_text(Nuvak_any_to_string(&any, &ev)));
  AnyPtr back(Nuvak_any_from_string(nullptr, text.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(GetParam().octets, octets_of(back.get()));
}

TEST_P(FixedForms, JsonIsAStringOfTheDigitsBothWays)
{
  // The digits are quoted because up to 31 of them are more than a double can hold exactly. JSON
  // does not name the type, so the reader below must be handed tc.
  const std::string json = std::string("\"") + GetParam().text + "\"";
  EXPECT_EQ(json, take_text(Nuvak_any_to_json(&any, 0, &ev)));
  AnyPtr back(Nuvak_any_from_json(tc, json.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(GetParam().octets, octets_of(back.get()));
}

TEST_P(FixedForms, CdrCarriesTheOctetsAsTheyAre)
{
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode_value(&any, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // The encoding opens with the byte-order octet, and the packed digits follow with no padding
  // because they are plain octets. A fixed<5, 2> value therefore encodes to 4 octets.
  EXPECT_EQ("\x01" + GetParam().octets, bytes_of(enc->_buffer, enc->_length));
  AnyPtr back(Nuvak_cdr_decode_value(enc.get(), tc, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(GetParam().octets, octets_of(back.get()));
  // This second pair puts the TypeCode into the stream too, so decoding takes no type, and
  // octets_of also checks that the type survived.
  OrbPtr<CORBA_sequence_octet> whole(Nuvak_cdr_encode(&any, &ev));
  AnyPtr whole_back(Nuvak_cdr_decode(whole.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(GetParam().octets, octets_of(whole_back.get()));
}

TEST_P(FixedForms, DynFixedGivesTheDigits)
{
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, &any, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // DynFixed gives the bare decimal text, without the type prefix that the text form has.
  EXPECT_EQ(GetParam().text, take_text(DynamicAny_DynFixed_get_value(d, &ev)));
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(Values, FixedForms, ::testing::ValuesIn(kForms), RowName());

// --- What the readers accept beyond what is written ---

struct ReadRow {
  const char *name;
  const char *text; // a value of fixed<5, 2>
  // Three octets in each row, since fixed<5, 2> takes 5 / 2 + 1.
  std::string octets;
};
PRINT_ROW_BY_NAME(ReadRow)

const ReadRow kReads[] = {
    {"SuffixD", "123.45d", std::string("\x12\x34\x5c", 3)},
    {"SuffixUpperD", "-123.45D", std::string("\x12\x34\x5d", 3)},
    {"LeadingPoint", ".5", std::string("\x00\x05\x0c", 3)},
    {"TrailingPoint", "5.", std::string("\x00\x50\x0c", 3)},
    {"ZerosAroundTheDigits", "000123.4500", std::string("\x12\x34\x5c", 3)},
    {"OldOctets", "0x12345c", std::string("\x12\x34\x5c", 3)},
};

class FixedReads : public DynTestP<ReadRow> {};

// The same literal goes through both readers, after the type prefix for text and between quotes
// for JSON, and must give identical octets. In "000123.4500" the digits outside the type's range
// are zeros, so no value is lost. A literal starting with 0x is taken as the packed octets
// themselves.
TEST_P(FixedReads, TextAndJsonReadTheSameValue)
{
  TcRef tc = make_fixed(5, 2);
  const std::string text = std::string("fixed<5, 2> ") + GetParam().text;
  AnyPtr from_text(Nuvak_any_from_string(nullptr, text.c_str(), &ev));
  // Must stop the test here on failure, because the next check reads through the returned any.
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(GetParam().octets, bytes_of(from_text->_value, 3));
  const std::string json = std::string("\"") + GetParam().text + "\"";
  AnyPtr from_json(Nuvak_any_from_json(tc, json.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(GetParam().octets, bytes_of(from_json->_value, 3));
}

INSTANTIATE_TEST_SUITE_P(Forms, FixedReads, ::testing::ValuesIn(kReads), RowName());

// fixed<5, 2> leaves room for three whole and two fraction digits, so 1.234 and 1234.5 both fail
// although each has five digits or fewer. The hex forms fail on length, with two and four octets
// where three are needed. A bare number, a leading space, an empty string and null are refused as
// well.
TEST(FixedJson, RefusesWhatDoesNotFitOrIsNoLiteral)
{
  TcRef tc = make_fixed(5, 2);
  for (const char *json : {"\"1.234\"", "\"1234.5\"", "\"abc\"", "\"\"", "1.5", "\" 1.5\"",
                           "\"0x0102\"", "\"0x12345c00\"", "null"}) {
    SCOPED_TRACE(json);
    // A new environment for each literal keeps one round's exception from satisfying the next
    // round's check.
    Env ev;
    AnyPtr v(Nuvak_any_from_json(tc, json, ev));
    EXPECT_EQ(nullptr, v.get());
    EXPECT_RAISED(ev, ex_Nuvak_ParseError);
  }
}

// --- Octets that are no packed decimal ---

struct HostileRow {
  const char *name;
  CORBA_unsigned_short digits;
  CORBA_short scale;
  // The length is right for the type in each row, so the contents alone cause the refusal. Four
  // digits fill only four of the five digit places in three octets, so the first place must be
  // zero: 01 23 4c is good and 11 23 4c is not.
  std::string octets;
};
PRINT_ROW_BY_NAME(HostileRow)

const HostileRow kHostile[] = {
    {"SignF", 5, 2, std::string("\x12\x34\x5f", 3)},
    {"SignA", 5, 2, std::string("\x12\x34\x5a", 3)},
    {"SignB", 5, 2, std::string("\x12\x34\x5b", 3)},
    {"SignE", 5, 2, std::string("\x12\x34\x5e", 3)},
    {"SignZero", 5, 2, std::string("\x12\x34\x50", 3)},
    {"SignADigit", 5, 2, std::string("\x12\x34\x59", 3)},
    {"AllZero", 5, 2, std::string("\x00\x00\x00", 3)},
    {"DigitPastNineLow", 5, 2, std::string("\x1a\x34\x5c", 3)},
    {"DigitPastNineHigh", 5, 2, std::string("\xf2\x34\x5c", 3)},
    {"EvenDigitsPaddingNotZero", 4, 2, std::string("\x11\x23\x4c", 3)},
    {"ThirtyOneDigitsLastBad", 31, 0, std::string(15, '\x99') + "\xfc"},
};

class FixedHostile : public DynTestP<HostileRow> {
protected:
  void SetUp() override
  {
    DynTestP<HostileRow>::SetUp();
    tc = make_fixed(GetParam().digits, GetParam().scale);
    any = CORBA_any{tc, const_cast<char *>(GetParam().octets.data()), CORBA_FALSE};
  }
  TcRef tc;
  CORBA_any any{};
};

// From the wire: MARSHAL at the value's first octet, nothing left allocated, whether the value is
// alone or inside an any.
TEST_P(FixedHostile, DecodingRaisesMarshalAtTheValue)
{
  // The byte-order octet comes first, so the value starts at offset 1, the position expected in
  // the exception's minor code.
  std::vector<CORBA_octet> bytes{1};
  bytes.insert(bytes.end(), GetParam().octets.begin(), GetParam().octets.end());
  // The sequence points straight into the vector's storage without owning it, so it is built after
  // the last insert, which could move that storage.
  CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                            static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                            CORBA_FALSE};
  AnyPtr v(Nuvak_cdr_decode_value(&data, tc, &ev));
  EXPECT_EQ(nullptr, v.get());
  // The lines below read the exception's value, so the test must end here if none was raised.
  ASSERT_RAISED(ev, ex_CORBA_MARSHAL);
  EXPECT_EQ(1u, static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev))->minor);
  EXPECT_STREQ("a fixed value with a bad digit or sign", Nuvak_exception_detail(&ev));
  reset_env(ev);

  // struct { long n; fixed f; } after a long: the value starts at offset 8
  TcRef st = make_struct("S", {{"n", TC_CORBA_long}, {"f", tc}});
  // The byte-order octet, three octets of padding to bring the long to offset 4, then the long 7
  // in little-endian order. The packed digits need no alignment and follow at offset 8.
  std::vector<CORBA_octet> in_struct{1, 0, 0, 0, 7, 0, 0, 0};
  in_struct.insert(in_struct.end(), GetParam().octets.begin(), GetParam().octets.end());
  data = {static_cast<CORBA_unsigned_long>(in_struct.size()),
          static_cast<CORBA_unsigned_long>(in_struct.size()), in_struct.data(), CORBA_FALSE};
  AnyPtr s(Nuvak_cdr_decode_value(&data, st, &ev));
  EXPECT_EQ(nullptr, s.get());
  ASSERT_RAISED(ev, ex_CORBA_MARSHAL);
  // The position is that of the bad member, not of the struct that holds it.
  EXPECT_EQ(8u, static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev))->minor);
}

// Handed in: every path that takes a value refuses it before walking it, as it refuses the
// other values no call builds.
TEST_P(FixedHostile, ValueHandedInIsRefused)
{
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(&any, &ev));
  EXPECT_EQ(nullptr, enc.get());
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  // The exception is cleared between calls so that each check sees what its own call raised.
  reset_env(ev);
  // take_text turns a null result into "(null)", so this shows that no partial text was returned.
  EXPECT_EQ("(null)", take_text(Nuvak_any_to_string(&any, &ev)));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ("(null)", take_text(Nuvak_any_to_json(&any, 0, &ev)));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, &any, &ev));
  EXPECT_EQ(nullptr, d.get());
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);

  // Into a DynAny: InvalidValue, and the value it held stays.
  ObjRef good(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, tc, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // The target was made from the TypeCode alone and starts at zero. Reading "0" afterwards
  // therefore shows that the refused assignment changed nothing.
  DynamicAny_DynAny_from_any(good, &any, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ("0", take_text(DynamicAny_DynFixed_get_value(good, &ev)));
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(Octets, FixedHostile, ::testing::ValuesIn(kHostile), RowName());

// Two value octets follow the byte-order octet where fixed<5, 2> needs three, so the octet with
// the sign is missing. The detail text separates this from the bad-digit failure, which raises the
// same exception.
TEST(FixedCdr, CutShortRaisesMarshal)
{
  TcRef tc = make_fixed(5, 2);
  std::vector<CORBA_octet> bytes{1, 0x12, 0x34};
  CORBA_sequence_octet data{3, 3, bytes.data(), CORBA_FALSE};
  Env ev;
  AnyPtr v(Nuvak_cdr_decode_value(&data, tc, ev));
  EXPECT_EQ(nullptr, v.get());
  EXPECT_RAISED(ev, ex_CORBA_MARSHAL);
  EXPECT_STREQ("cut short", Nuvak_exception_detail(ev));
}

} // namespace
