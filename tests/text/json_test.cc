// Values as JSON: the exact text of each kind both ways, the reader's errors with their offsets
// and paths, the refusals on output, the limits, and round trips of seeded random values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "orb/orb.h"
#include "support/random_values.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

using AnyPtr = OrbPtr<CORBA_any>;

std::string take_text(CORBA_char *s)
{
  std::string out = s != nullptr ? s : "(null)";
  CORBA_free(s);
  return out;
}

// A value given in the text form, for the tables.
AnyPtr from_text(const char *text)
{
  Env ev;
  AnyPtr v(Nuvak_any_from_string(nullptr, text, ev));
  EXPECT_NO_EXCEPTION(ev) << text;
  return v;
}

TcRef type_of(const char *text)
{
  Env ev;
  TcRef tc(Nuvak_TypeCode_from_string(text, ev));
  EXPECT_NO_EXCEPTION(ev) << text;
  return tc;
}

// --- Exact texts, both ways ---

struct ExactRow {
  const char *name;
  const char *value; // in the text form
  const char *json;
};
PRINT_ROW_BY_NAME(ExactRow)

const ExactRow kExact[] = {
    // Integers of every width, their extremes exact.
    {"Short", "short -32768", "-32768"},
    {"UnsignedShort", "unsigned short 65535", "65535"},
    {"Long", "long -2147483648", "-2147483648"},
    {"UnsignedLong", "unsigned long 4294967295", "4294967295"},
    {"LongLongMin", "long long -9223372036854775808", "-9223372036854775808"},
    {"LongLongMax", "long long 9223372036854775807", "9223372036854775807"},
    {"UnsignedLongLongMax", "unsigned long long 18446744073709551615", "18446744073709551615"},
    {"Octet", "octet 255", "255"},
    // Floating values: shortest exact text; NaN and the infinities as strings.
    {"FloatShortest", "float 0.1", "0.1"},
    {"DoubleShortest", "double 0.30000000000000004", "0.30000000000000004"},
    {"DoubleDenormMin", "double 5e-324", "5e-324"},
    {"DoubleEighths", "sequence<double> [-99999.875, 0.125, 1, 2.5, 100000, 99999.5, 0.1]",
     "[-99999.875,0.125,1,2.5,1e+05,99999.5,0.1]"},
    {"DoubleScientificShorter", "sequence<double> [1000000, 1e-07, 1e+22]", "[1e+06,1e-07,1e+22]"},
    {"DoubleNegativeZero", "double -0", "-0"},
    {"DoubleNaN", "double nan", "\"NaN\""},
    {"DoubleInfinity", "double inf", "\"Infinity\""},
    {"FloatNegativeInfinity", "float -inf", "\"-Infinity\""},
    {"LongDoubleAsDouble", "long double 1.7976931348623157e+308", "1.7976931348623157e+308"},
    // Booleans; a byte other than 0 and 1 stays its number.
    {"True", "boolean TRUE", "true"},
    {"False", "boolean FALSE", "false"},
    {"BooleanOutsideTrueAndFalse", "boolean 2", "2"},
    // Chars and strings: UTF-8, escapes where JSON needs them.
    {"Char", "char 'a'", "\"a\""},
    {"CharQuote", "char '\"'", "\"\\\"\""},
    {"CharNul", "char '\\x00'", "\"\\u0000\""},
    {"StringEscapes", "string \"a\\\"b\\\\c\\n\\t\\x01\\x7f\"", "\"a\\\"b\\\\c\\n\\t\\u0001\x7f\""},
    {"StringUtf8", "string \"\\xc3\\xa9\\xe2\\x82\\xac\\xf0\\x9f\\x98\\x80\"",
     "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
    {"NilString", "string nil", "null"},
    {"BoundedString", "string<3> \"abc\"", "\"abc\""},
    {"WideChar", "wchar L'\\u00e9'", "\"\xc3\xa9\""},
    {"WideStringSurrogatePair", "wstring L\"a\\ud83d\\ude00\\u20ac\"",
     "\"a\xf0\x9f\x98\x80\xe2\x82\xac\""},
    // Enums by name; an ordinal past the enumerators as its number.
    {"Enumerator", "enum Color { red, green } green", "\"green\""},
    {"EnumOrdinalPastEnumerators", "enum Color { red, green } Color(7)", "7"},
    // Structs and exceptions: objects of their members in declaration order.
    {"Struct", "struct P { long x; string s; } { x: 1, s: \"a\" }", "{\"x\":1,\"s\":\"a\"}"},
    {"EmptyStruct", "struct E {} {}", "{}"},
    {"Exception", "exception X { long code; } { code: 3 }", "{\"code\":3}"},
    {"NestedStruct",
     "struct Line { struct Point { double x; double y; } a; Point b; } "
     "{ a: { x: 1, y: 2 }, b: { x: 3, y: 4.5 } }",
     "{\"a\":{\"x\":1,\"y\":2},\"b\":{\"x\":3,\"y\":4.5}}"},
    // Sequences and arrays: arrays, octets as numbers, arrays of arrays nested.
    {"Sequence", "sequence<long> [1, -2, 3]", "[1,-2,3]"},
    {"EmptySequence", "sequence<string> []", "[]"},
    {"OctetSequence", "sequence<octet> [0, 7, 255]", "[0,7,255]"},
    {"ArrayOfArrays", "array<array<short, 2>, 3> [[1, 2], [3, 4], [5, 6]]", "[[1,2],[3,4],[5,6]]"},
    {"SequenceOfStructs", "sequence<struct I { long n; }> [{ n: 1 }, { n: 2 }]",
     "[{\"n\":1},{\"n\":2}]"},
    // Unions: the discriminator and the member it selects.
    {"UnionLabel", "union U switch (long) { case 1: long n; default: string s; } { _d: 1, n: 5 }",
     "{\"$discriminator\":1,\"n\":5}"},
    {"UnionDefault",
     "union U switch (long) { case 1: long n; default: string s; } { _d: 9, s: \"x\" }",
     "{\"$discriminator\":9,\"s\":\"x\"}"},
    {"UnionNoMember", "union U switch (long) { case 1: long n; } { _d: 2 }",
     "{\"$discriminator\":2}"},
    {"UnionEnumDiscriminator",
     "union U switch (enum K { a, b }) { case a: long n; case b: boolean f; } { _d: b, f: TRUE }",
     "{\"$discriminator\":\"b\",\"f\":true}"},
    {"UnionCharDiscriminator", "union U switch (char) { case 'x': long n; } { _d: 'x', n: 1 }",
     "{\"$discriminator\":\"x\",\"n\":1}"},
    // Anys, TypeCodes, references and the kinds that hold nothing.
    {"Any", "any long 5", "{\"type\":\"long\",\"value\":5}"},
    {"AnyOfStruct", "any struct P { long x; } { x: 1 }",
     "{\"type\":\"struct P { long x; }\",\"value\":{\"x\":1}}"},
    {"EmptyAny", "any nil", "null"},
    {"AnyWithoutValue", "any long nil", "{\"type\":\"long\"}"},
    {"TypeCode", "TypeCode sequence<string<4>>", "\"sequence<string<4>>\""},
    {"NilTypeCode", "TypeCode nil", "null"},
    {"NilReference", "Object nil", "null"},
    {"Null", "null ()", "null"},
    {"Void", "void ()", "null"},
    {"Fixed", "fixed<3, 1> -12.3", "\"-12.3\""},
    {"Alias", "typedef sequence<long> L [4]", "[4]"},
};

class JsonExact : public DynTestP<ExactRow> {};

TEST_P(JsonExact, WritesAndReadsBack)
{
  AnyPtr v = from_text(GetParam().value);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(take_text(Nuvak_any_to_json(v.get(), 0, &ev)), GetParam().json);
  ASSERT_NO_EXCEPTION(ev);
  AnyPtr back(Nuvak_any_from_json(v->_type, GetParam().json, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(back->_type, v->_type);
  if (!std::strstr(GetParam().json, "NaN")) {
    EXPECT_ANY_EQUIVALENT(back.get(), v.get());
  } else {
    EXPECT_TRUE(std::isnan(*static_cast<double *>(back->_value)));
  }
  // Wrapped with the type, the same value reads back without a type given.
  const std::string wrapped = take_text(Nuvak_any_to_json(v.get(), NUVAK_JSON_WITH_TYPE, &ev));
  ASSERT_NO_EXCEPTION(ev);
  AnyPtr typed(Nuvak_any_from_json(nullptr, wrapped.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev) << wrapped;
  EXPECT_TRUE(CORBA_TypeCode_equal(typed->_type, v->_type, &ev)) << wrapped;
}

INSTANTIATE_TEST_SUITE_P(Json, JsonExact, ::testing::ValuesIn(kExact), RowName());

// --- What reading accepts beyond what is written ---

struct ReadRow {
  const char *name;
  const char *type; // in the text form
  const char *json;
  const char *value; // the text form of what it reads as (without the type)
};
PRINT_ROW_BY_NAME(ReadRow)

const char kUnion[] = "union U switch (long) { case 1: long n; case 2: case 3: string s; "
                      "default: double d; }";

const ReadRow kReads[] = {
    {"MembersInAnyOrder", "struct P { long x; string s; }", " { \"s\" : \"a\" , \"x\" : 1 } ",
     "{ x: 1, s: \"a\" }"},
    {"DiscriminatorAfterMember", kUnion, "{\"n\":5,\"$discriminator\":1}", "{ _d: 1, n: 5 }"},
    {"MemberOfOneLabelAlone", kUnion, "{\"n\":5}", "{ _d: 1, n: 5 }"},
    {"MemberOfTwoLabelsWithDiscriminatorAfter", kUnion, "{\"s\":\"x\",\"$discriminator\":3}",
     "{ _d: 3, s: \"x\" }"},
    {"DefaultMemberWithDiscriminatorAfter", kUnion, "{\"d\":1.5,\"$discriminator\":7}",
     "{ _d: 7, d: 1.5 }"},
    {"EscapedUnicode", "wstring", "\"\\u00e9\\ud83d\\ude00\"", "L\"\\u00e9\\ud83d\\ude00\""},
    {"ExponentForDouble", "double", "1.5e3", "1500"},
    {"IntegerForFloat", "float", "3", "3"},
    {"OrdinalForEnum", "enum Color { red, green }", "1", "green"},
};

class JsonReads : public DynTestP<ReadRow> {};

TEST_P(JsonReads, AsTheValue)
{
  const ReadRow &row = GetParam();
  TcRef tc = type_of(row.type);
  AnyPtr v(Nuvak_any_from_json(tc, row.json, &ev));
  ASSERT_NO_EXCEPTION(ev);
  AnyPtr want(Nuvak_any_from_string(tc, row.value, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_ANY_EQUIVALENT(v.get(), want.get());
}

INSTANTIATE_TEST_SUITE_P(Json, JsonReads, ::testing::ValuesIn(kReads), RowName());

// --- Errors: where reading stopped, what the value's path is ---

struct ErrorRow {
  const char *name;
  const char *type; // in the text form; null: the wrapped form
  const char *json;
  CORBA_unsigned_long offset;
  const char *message;
};
PRINT_ROW_BY_NAME(ErrorRow)

const char kItems[] =
    "struct Order { sequence<struct Item { string name; double price; }> items; }";

const ErrorRow kErrors[] = {
    // Malformed JSON: the parser's offset and message.
    {"Empty", "long", "", 0, "empty"},
    {"Unterminated", "sequence<long>", "[1, 2", 5, "comma or ']'"},
    {"TrailingText", "long", "1 2", 2, "followed by other values"},
    {"BadLiteral", "boolean", "tru", 3, "Invalid value"},
    {"InvalidUtf8", "string", "\"a\xff\"", 0, "not UTF-8"},
    // Past eight plain bytes, which the reader checks a word at a time.
    {"InvalidUtf8PastEightBytes", "string", "\"abcdefghij\xff\"", 0, "not UTF-8"},
    {"ControlBytePastEightBytes", "string", "\"abcdefghij\x01\"", 11, "Invalid"},
    {"LoneSurrogate", "wstring", "\"\\ud800\"", 1, "surrogate"},
    {"LoneLowSurrogate", "wstring", "\"a\\udc00\"", 0, "a lone surrogate"},
    {"LoneLowSurrogateInString", "string", "\"\\udfff\"", 0, "a lone surrogate"},
    // Values that do not fit: the offset of the value, and its path.
    {"WrongKindDeep", kItems,
     "{\"items\":[{\"name\":\"a\",\"price\":1},{\"name\":\"b\",\"price\":\"x\"}]}", 53,
     "at items[1].price"},
    {"StringForInteger", "long", "\"1\"", 0, "expected an integer"},
    {"ObjectForSequence", "sequence<long>", " {}", 1, "expected an array"},
    {"IntegerOutOfRange", "short", "32768", 0, "integer out of range"},
    {"NegativeUnsigned", "unsigned long", "-1", 0, "integer out of range"},
    {"UnsignedLongLongPastMax", "unsigned long long", "18446744073709551616", 0,
     "integer out of range"},
    {"Fraction", "long", "1.5", 0, "not a fraction"},
    {"OctetOutOfRange", "sequence<octet>", "[1, 256]", 4, "integer out of range at [1]"},
    {"DoubleOutOfRange", "double", "1e400", 0, "too big"},
    {"UnknownMember", "struct P { long x; }", "{\"x\":1, \"y\":2}", 8, "no such member: y"},
    {"MissingMember", "struct P { long x; long y; }", "{\"y\":2}", 0, "missing member x"},
    {"MemberTwice", "struct P { long x; }", "{\"x\":1,\"x\":2}", 7, "member given twice: x"},
    {"NoSuchEnumerator", "enum Color { red }", "\"blue\"", 0, "no such enumerator"},
    {"CharOfTwoBytes", "char", "\"\xc3\xa9\"", 0, "one character"},
    {"WideCharPastUtf16Unit", "wchar", "\"\xf0\x9f\x98\x80\"", 0, "one character"},
    {"NulInString", "string", "\"a\\u0000\"", 0, "cannot hold NUL"},
    {"NulPastEightBytes", "string", "\"abcdefghij\\u0000\"", 0, "cannot hold NUL"},
    {"ArrayTooLong", "array<long, 2>", "[1,2,3]", 5, "more elements than the array's length"},
    {"ArrayTooShort", "array<long, 2>", "[1]", 2, "fewer elements"},
    {"SequenceOverBound", "sequence<long, 1>", "[1,2]", 3, "bound"},
    {"BadNaNWord", "double", "\"nan\"", 0, "\"NaN\""},
    {"NullForLong", "long", "null", 0, "expected an integer"},
    // Unions.
    {"UnionMemberNotSelected", kUnion, "{\"$discriminator\":1,\"s\":\"x\"}", 20,
     "selects member n, not s"},
    {"UnionUnknownMember", kUnion, "{\"q\":1}", 1, "no such member: q"},
    {"UnionMemberOfTwoLabelsAlone", kUnion, "{\"s\":\"x\"}", 0, "does not select"},
    {"UnionDefaultMemberAlone", kUnion, "{\"d\":1}", 0, "does not select"},
    {"UnionDiscriminatorAfterForAnother", kUnion, "{\"n\":5,\"$discriminator\":2}", 24,
     "does not select member n"},
    {"UnionMissingMember", kUnion, "{\"$discriminator\":2}", 0, "missing member s"},
    {"UnionEmpty", kUnion, "{}", 0, "missing \"$discriminator\""},
    {"UnionTwoMembers", kUnion, "{\"n\":1,\"s\":\"x\"}", 7, "more than one member"},
    // Anys and the wrapped form.
    {"WrappedTypeText", nullptr, "{\"type\":\"lng\",\"value\":1}", 8, "bad type text"},
    {"WrappedValueBeforeType", nullptr, "{\"value\":1,\"type\":\"long\"}", 1, "must come before"},
    {"WrappedMissingType", nullptr, "{}", 0, "missing \"type\""},
    {"WrappedValueDoesNotFit", nullptr, "{\"type\":\"long\",\"value\":true}", 23,
     "expected an integer at value"},
    {"AnyInsideStruct", "struct B { any a; }", "{\"a\":{\"type\":\"short\",\"value\":[1]}}", 29,
     "expected an integer at a.value"},
};

class JsonErrors : public DynTestP<ErrorRow> {};

TEST_P(JsonErrors, RaiseParseErrorAtTheValue)
{
  const ErrorRow &row = GetParam();
  TcRef tc = row.type ? type_of(row.type) : TcRef();
  AnyPtr v(Nuvak_any_from_json(tc, row.json, &ev));
  EXPECT_EQ(v, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  auto *err = static_cast<Nuvak_ParseError *>(CORBA_exception_value(&ev));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->offset, row.offset) << err->message;
  EXPECT_NE(std::strstr(err->message, row.message), nullptr) << err->message;
}

INSTANTIATE_TEST_SUITE_P(Json, JsonErrors, ::testing::ValuesIn(kErrors), RowName());

class Json : public DynTest {};

TEST_F(Json, StringOverItsBoundRaisesBadParam)
{
  for (const char *type : {"string<2>", "wstring<2>"}) {
    TcRef tc = type_of(type);
    EXPECT_EQ(Nuvak_any_from_json(tc, "\"abc\"", &ev), nullptr);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM) << type;
    reset_env(ev);
  }
  // A surrogate pair is two units of a wide string's bound.
  TcRef tc = type_of("wstring<1>");
  EXPECT_EQ(Nuvak_any_from_json(tc, "\"\xf0\x9f\x98\x80\"", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// Bytes that are not UTF-8 and lone surrogates have no JSON form.
TEST_F(Json, TextThatIsNotUnicodeRaisesDataConversion)
{
  for (const char *text : {"string \"a\\xff\"", "string \"\\xc3\"", "string \"\\xed\\xa0\\x80\"",
                           "char '\\xe9'", "struct S { string s; } { s: \"\\xc0\\xaf\" }",
                           "wstring L\"\\ud800\"", "wstring L\"a\\ude00b\"", "wchar L'\\udbff'"}) {
    AnyPtr v = from_text(text);
    EXPECT_EQ(Nuvak_any_to_json(v.get(), 0, &ev), nullptr) << text;
    EXPECT_RAISED(ev, ex_CORBA_DATA_CONVERSION) << text;
    reset_env(ev);
  }
}

TEST_F(Json, IndentedFormBreaksObjectsAndArrays)
{
  AnyPtr v = from_text("struct S { sequence<long> a; sequence<long> e; any n; } "
                       "{ a: [1, 2], e: [], n: long 3 }");
  const std::string text = take_text(Nuvak_any_to_json(v.get(), NUVAK_JSON_INDENT, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(text, "{\n"
                  "  \"a\": [\n"
                  "    1,\n"
                  "    2\n"
                  "  ],\n"
                  "  \"e\": [],\n"
                  "  \"n\": {\n"
                  "    \"type\": \"long\",\n"
                  "    \"value\": 3\n"
                  "  }\n"
                  "}");
  AnyPtr back(Nuvak_any_from_json(v->_type, text.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_ANY_EQUIVALENT(back.get(), v.get());
}

TEST_F(Json, WrappedFormAndEmptyAny)
{
  AnyPtr v = from_text("sequence<long> [1]");
  EXPECT_EQ(take_text(Nuvak_any_to_json(v.get(), NUVAK_JSON_WITH_TYPE, &ev)),
            "{\"type\":\"sequence<long>\",\"value\":[1]}");
  ASSERT_NO_EXCEPTION(ev);
  CORBA_any empty{nullptr, nullptr, CORBA_FALSE};
  EXPECT_EQ(take_text(Nuvak_any_to_json(&empty, 0, &ev)), "null");
  EXPECT_EQ(take_text(Nuvak_any_to_json(&empty, NUVAK_JSON_WITH_TYPE, &ev)), "null");
  AnyPtr back(Nuvak_any_from_json(nullptr, "null", &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(back->_type, nullptr);
  // An any of type any holds the wrapped form.
  AnyPtr inner(Nuvak_any_from_json(TC_CORBA_any, "{\"type\":\"long\",\"value\":5}", &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_ANY_EQUIVALENT(inner.get(), from_text("any long 5").get());
}

TEST_F(Json, BadArgumentsRaiseBadParam)
{
  AnyPtr v = from_text("long 1");
  EXPECT_EQ(Nuvak_any_to_json(nullptr, 0, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(Nuvak_any_to_json(v.get(), 4, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  // A value that is missing has no form but the wrapped one.
  CORBA_any missing{TC_CORBA_long, nullptr, CORBA_FALSE};
  EXPECT_EQ(Nuvak_any_to_json(&missing, 0, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(Nuvak_any_from_json(TC_CORBA_long, nullptr, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(Nuvak_any_from_json(reinterpret_cast<CORBA_TypeCode>(v.get()), "1", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  // A foreign handle inside the value is refused before anything is written.
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  CORBA_long one = 1;
  CORBA_any foreign{reinterpret_cast<CORBA_TypeCode>(obj.get()), &one, CORBA_FALSE};
  CORBA_any outer{TC_CORBA_any, &foreign, CORBA_FALSE};
  EXPECT_EQ(Nuvak_any_to_json(&outer, 0, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

TEST_F(Json, NonNilReferenceRaisesImpLimit)
{
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  CORBA_Object o = obj.get();
  CORBA_any v{TC_CORBA_Object, &o, CORBA_FALSE};
  EXPECT_EQ(Nuvak_any_to_json(&v, 0, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
}

// Values of no bytes stand for text of any length: past the limit they are refused before the
// text is made, in time that does not grow with the count.
TEST_F(Json, EmptyElementsPastTheLimitRaiseImpLimit)
{
  TcRef seq = make_sequence(0, make_struct("N", {{"a", TC_null}, {"b", TC_null}}));
  CORBA_sequence_octet huge{0, UINT32_MAX, nullptr, CORBA_FALSE};
  CORBA_any v{seq, &huge, CORBA_FALSE};
  EXPECT_EQ(Nuvak_any_to_json(&v, 0, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  reset_env(ev);
  CORBA_sequence_octet three{0, 3, nullptr, CORBA_FALSE};
  CORBA_any small{seq, &three, CORBA_FALSE};
  EXPECT_EQ(take_text(Nuvak_any_to_json(&small, 0, &ev)),
            "[{\"a\":null,\"b\":null},{\"a\":null,\"b\":null},{\"a\":null,\"b\":null}]");
  EXPECT_EQ(take_text(Nuvak_any_to_json(&small, NUVAK_JSON_INDENT, &ev)),
            "[\n  {\n    \"a\": null,\n    \"b\": null\n  },\n  {\n    \"a\": null,\n    \"b\": "
            "null\n  },\n  {\n    \"a\": null,\n    \"b\": null\n  }\n]");
  AnyPtr back(Nuvak_any_from_json(seq, "[{\"a\":null,\"b\":null},{\"b\":null,\"a\":null}]", &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(static_cast<CORBA_sequence_octet *>(back->_value)->_length, 2u);
}

// Deep JSON is refused at the limit without deep calls: the type bounds how deep a value nests.
TEST_F(Json, DeepTextStopsAtTheLimit)
{
  TcRef tc = type_of("sequence<long>");
  std::string deep(1000000, '[');
  AnyPtr v(Nuvak_any_from_json(tc, deep.c_str(), &ev));
  EXPECT_EQ(v, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  EXPECT_EQ(static_cast<Nuvak_ParseError *>(CORBA_exception_value(&ev))->offset, 1u);
  reset_env(ev);
  // Anys nest as deeply as the limit allows, and one more is refused.
  std::string nested = "1";
  for (unsigned i = 0; i < kMaxAnyNesting - 1; i++)
    nested =
        (i == 0 ? "{\"type\":\"long\",\"value\":" : "{\"type\":\"any\",\"value\":") + nested + "}";
  AnyPtr ok(Nuvak_any_from_json(TC_CORBA_any, nested.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  nested = "{\"type\":\"any\",\"value\":" + nested + "}";
  AnyPtr over(Nuvak_any_from_json(TC_CORBA_any, nested.c_str(), &ev));
  EXPECT_EQ(over, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  EXPECT_NE(std::strstr(static_cast<Nuvak_ParseError *>(CORBA_exception_value(&ev))->message,
                        "anys nested too deeply"),
            nullptr);
}

// Every allocation the reader makes may fail: it raises NO_MEMORY and leaves nothing behind.
TEST_F(Json, ReadingFreesEverythingWhenMemoryRunsOut)
{
  TcRef tc = type_of("struct S { sequence<string> s; any a; sequence<any> b; wstring w; "
                     "union U switch (long) { case 1: string t; } u; }");
  const char *json = "{\"s\":[\"x\",\"y\",\"z\",\"w\",\"v\"],\"a\":{\"type\":\"long\",\"value\":1},"
                     "\"b\":[{\"type\":\"string\",\"value\":\"q\"},null],\"w\":\"\xc3\xa9\","
                     "\"u\":{\"t\":\"k\"}}";
  for (long n = 0;; n++) {
    memory_fail_allocations_after(n);
    AnyPtr v(Nuvak_any_from_json(tc, json, &ev));
    memory_fail_allocations_after(-1);
    if (v) {
      EXPECT_NO_EXCEPTION(ev);
      break;
    }
    EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY) << "after " << n << " allocations";
    reset_env(ev);
  }
}

// Failing at every point of a value leaves nothing allocated (the leak checkers see it).
TEST_F(Json, FailingAnywhereLeavesNothing)
{
  const std::string json =
      "{\"items\":[{\"name\":\"a\",\"price\":1},{\"name\":\"b\",\"price\":2}]}";
  TcRef tc = type_of(kItems);
  for (size_t cut = 0; cut < json.size(); cut++) {
    const std::string part = json.substr(0, cut);
    AnyPtr v(Nuvak_any_from_json(tc, part.c_str(), &ev));
    EXPECT_EQ(v, nullptr) << part;
    EXPECT_RAISED(ev, ex_Nuvak_ParseError) << part;
    reset_env(ev);
  }
}

// --- Round trips ---

// Whether the any holds, at any depth, a NaN (written without its sign and payload).
bool holds_nan(const std::string &json)
{
  return json.find("\"NaN\"") != std::string::npos;
}

// Decimals of every length up to past what the fast ways of reading them cover (15 digits, and
// an exponent), both signs: each element reads as the C library reads its text, for double and
// float.
TEST_F(Json, DecimalsReadCorrectlyRounded)
{
  std::mt19937_64 gen(7);
  std::vector<std::string> numbers = {"0.0",
                                      "-0.0",
                                      "0.5",
                                      "-61728.5",
                                      "9007199254740993.0",
                                      "0.1e1",
                                      "123456789012345.6",
                                      "1234567890123456.7"};
  for (int i = 0; i < 2000; i++) {
    const int digits = 1 + static_cast<int>(gen() % 18);
    std::string n = gen() % 2 ? "-" : "";
    std::string d = std::to_string(1 + gen() % 9);
    while (static_cast<int>(d.size()) < digits)
      d += static_cast<char>('0' + gen() % 10);
    const size_t point = gen() % d.size();
    n += point == 0 ? "0." + d : d.substr(0, point) + "." + d.substr(point);
    if (gen() % 8 == 0)
      n += "e" + std::to_string(static_cast<int>(gen() % 40) - 20);
    numbers.push_back(n);
  }
  std::string json = "[";
  for (const std::string &n : numbers)
    json += (json.size() > 1 ? "," : "") + n;
  json += "]";
  for (const char *type : {"sequence<double>", "sequence<float>"}) {
    SCOPED_TRACE(type);
    TcRef tc = type_of(type);
    AnyPtr v(Nuvak_any_from_json(tc, json.c_str(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    const auto *seq = static_cast<const CORBA_sequence_octet *>(v->_value);
    ASSERT_EQ(seq->_length, numbers.size());
    for (size_t i = 0; i < numbers.size(); i++) {
      const char *text = numbers[i].c_str();
      if (strcmp(type, "sequence<double>") == 0) {
        const double want = strtod(text, nullptr);
        double got;
        memcpy(&got, seq->_buffer + i * sizeof got, sizeof got);
        EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << text << " read as " << got;
      } else {
        const float want = strtof(text, nullptr);
        float got;
        memcpy(&got, seq->_buffer + i * sizeof got, sizeof got);
        EXPECT_EQ(memcmp(&got, &want, sizeof got), 0) << text << " read as " << got;
      }
    }
  }
}

TEST_F(Json, RandomTypesAndValuesReadBack)
{
  unsigned converted = 0, read = 0;
  for (uint32_t seed = 1; seed <= 1000; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomValues gen(seed);
    TcRef tc = gen.type();
    AnyPtr v = seed % 10 == 0 ? gen.nested(tc, kMaxAnyNesting) : gen.value(tc);
    for (CORBA_unsigned_long flags : {0u, NUVAK_JSON_INDENT | NUVAK_JSON_WITH_TYPE}) {
      CORBA_char *out = Nuvak_any_to_json(v.get(), flags, &ev);
      if (!out) {
        // Strings of bytes that are not UTF-8, and lone surrogates, have no JSON form.
        ASSERT_RAISED(ev, ex_CORBA_DATA_CONVERSION) << any_text(v.get());
        reset_env(ev);
        converted++;
        continue;
      }
      const std::string json = take_text(out);
      AnyPtr back(flags & NUVAK_JSON_WITH_TYPE ? Nuvak_any_from_json(nullptr, json.c_str(), &ev)
                                               : Nuvak_any_from_json(v->_type, json.c_str(), &ev));
      ASSERT_NO_EXCEPTION(ev) << json << "\n" << any_text(v.get());
      EXPECT_TRUE(CORBA_TypeCode_equal(back->_type, v->_type, &ev)) << json;
      // NaNs lose their sign and payload; the text they read back to is the same.
      if (!holds_nan(json)) {
        EXPECT_ANY_EQUIVALENT(back.get(), v.get()) << json;
      }
      EXPECT_EQ(take_text(Nuvak_any_to_json(back.get(), flags, &ev)), json);
      read++;
    }
  }
  EXPECT_GT(read, converted);
}

} // namespace
