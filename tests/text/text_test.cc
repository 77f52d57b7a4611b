// Values and TypeCodes as text: exact texts for the cases that are easy to get wrong, the reader's
// errors with where it stopped, the limits on nesting and memory, and round trips of seeded
// random types and values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "memory/memory.h"
#include "orb/orb.h"
#include "support/random_values.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

using AnyPtr = OrbPtr<CORBA_any>;

// Takes ownership of a printed text and returns it as a std::string, so an expectation can use it
// without a separate free. A null, which the printer returns on failure, becomes "(null)" and so
// fails the comparison with a readable message.
std::string take_text(CORBA_char *s)
{
  std::string out = s != nullptr ? s : "(null)";
  CORBA_free(s);
  return out;
}

// The id is derived from the name, so Name gets IDL:Name:1.0. The temporary string lives until the
// end of the full expression, long enough for the call that is handed its c_str().
TcRef alias_named(const char *name, CORBA_TypeCode original)
{
  return make_alias(name, original, ("IDL:" + std::string(name) + ":1.0").c_str());
}

// --- Exact texts ---

struct ExactRow {
  const char *name;
  // A function rather than a finished any: the value is built when the test body calls it, not
  // while the static table is being initialised.
  std::function<AnyPtr()> build;
  // Used in both directions: the printer must produce exactly this, and the reader must turn it
  // back into an equivalent value.
  const char *text;
};
PRINT_ROW_BY_NAME(ExactRow)

template <typename T> std::function<AnyPtr()> of(CORBA_TypeCode tc, T v)
{
  // The closure keeps its own copy of v but just the bare pointer tc, without a reference to it.
  // That suits the TC_ constants the table passes; a type built on the spot goes through a lambda
  // that builds it inside.
  return [tc, v] { return any_of(tc, v); };
}

// Memory image of the struct type built in extremes(). Its address is handed over as the raw
// value, so the order and widths of these fields must stay in step with the member list there.
struct Extremes {
  CORBA_short s;
  CORBA_unsigned_short us;
  CORBA_long l;
  CORBA_unsigned_long ul;
  CORBA_long_long ll;
  CORBA_unsigned_long_long ull;
  CORBA_octet o;
};

// Builds one struct with each integer type at an end of its range. For the lowest values the
// unsigned members are 0, so the signed minimums are what matter: -32768 has no positive
// counterpart in a short, and a sign handled apart from its digits would go wrong there.
std::function<AnyPtr()> extremes(bool lowest)
{
  return [lowest] {
    TcRef tc = make_struct("Ints",
                           {{"s", TC_CORBA_short},
                            {"us", TC_CORBA_unsigned_short},
                            {"l", TC_CORBA_long},
                            {"ul", TC_CORBA_unsigned_long},
                            {"ll", TC_CORBA_long_long},
                            {"ull", TC_CORBA_unsigned_long_long},
                            {"o", TC_CORBA_octet}},
                           "IDL:Ints:1.0");
    Extremes v{};
    if (!lowest)
      v = {INT16_MAX, UINT16_MAX, INT32_MAX, UINT32_MAX, INT64_MAX, UINT64_MAX, 255};
    else
      v = {INT16_MIN, 0, INT32_MIN, 0, INT64_MIN, 0, 0};
    return any_with(tc, &v);
  };
}

// Shows when an enumerator cannot be written by name. Color has ordinals 0 and 1, so 7 prints as
// Color(7). In E the name a reads as ordinal 0, so ordinal 1, also called a, must print as E(1) to
// come back right, and "x y", which is no plain identifier, prints as E(2).
AnyPtr enum_values()
{
  TcRef color = make_enum("Color", {"red", "green"}, "IDL:Color:1.0");
  TcRef dup = make_enum("E", {"a", "a", "x y"}, "IDL:E:1.0");
  TcRef tc =
      make_struct("S", {{"c", make_sequence(0, color)}, {"e", make_sequence(0, dup)}}, "IDL:S:1.0");
  CORBA_unsigned_long colors[] = {0, 7}, es[] = {0, 1, 2};
  // Both sequences are laid out as octet sequences, since the header is the same for any element
  // type. The second field is the length in elements, not bytes, and the last is the release flag,
  // 0 here because the buffers are on the stack.
  struct {
    CORBA_sequence_octet c, e;
  } v{{0, 2, reinterpret_cast<CORBA_octet *>(colors), 0},
      {0, 3, reinterpret_cast<CORBA_octet *>(es), 0}};
  return any_with(tc, &v);
}

// Label 1 selects a long and any other discriminator the string. union_value() and the indented
// form's test both build on this type.
TcRef union_tc()
{
  return make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"s", kDefault, TC_CORBA_string}},
                    "IDL:U:1.0");
}

// Fills a union by hand. It writes a string pointer into whichever member d selects, so d must be
// a value that falls to the default, as 2 does; with 1 the pointer would land in the long member.
AnyPtr union_value(CORBA_long d, const char *s)
{
  TcRef tc = union_tc();
  AnyPtr any = any_with(tc, nullptr);
  any->_value = Nuvak_alloc_by_tc(tc);
  auto *val = static_cast<char *>(any->_value);
  // The discriminator has to be in place before orb_union_member() is called below, because the
  // value is the one place from which that call can learn which member is active.
  memcpy(val, &d, sizeof d);
  // The copy is not freed here: its pointer is stored in the union, which the returned any holds.
  CORBA_char *str = CORBA_string_dup(s);
  memcpy(orb_union_member(tc, val), &str, sizeof str);
  return any;
}

// A Line is two Points of two doubles, so four doubles in a row have its layout: 1 and 2 are a, 3
// and 4.5 are b. Whole numbers are expected without a decimal point, as in x: 1.
AnyPtr lines()
{
  TcRef point =
      make_struct("Point", {{"x", TC_CORBA_double}, {"y", TC_CORBA_double}}, "IDL:Point:1.0");
  TcRef line = make_struct("Line", {{"a", point}, {"b", point}}, "IDL:Line:1.0");
  const double v[] = {1, 2, 3, 4.5};
  return any_with(line, v);
}

// Two types of one name: the name stands for the latest.
AnyPtr shadowed()
{
  // p1 and p2 share name and id but not members. By the time b is printed, P stands for p1, so p2
  // must be spelled out again; after that P means p2, and c can use the short form.
  TcRef p1 = make_struct("P", {{"x", TC_CORBA_long}}, "IDL:P:1.0");
  TcRef p2 = make_struct("P", {{"y", TC_CORBA_octet}}, "IDL:P:1.0");
  TcRef s = make_struct("S", {{"a", p1}, {"b", p2}, {"c", p2}}, "IDL:S:1.0");
  // Mirrors S in memory: p1 is one long, and p2 is a single octet with no alignment needs, so b
  // and c sit in the two bytes right after it.
  struct {
    CORBA_long x;
    CORBA_octet y, z;
  } v{1, 2, 3};
  return any_with(s, &v);
}

// A value that carries types as data: v holds an any with its own type, and t holds a TypeCode.
// The text therefore has types inside the value part, as in v: long 5.
AnyPtr boxed()
{
  TcRef box = make_struct("Box", {{"v", TC_CORBA_any}, {"t", TC_CORBA_TypeCode}}, "IDL:Box:1.0");
  TcRef seq = make_sequence(0, TC_CORBA_long);
  CORBA_long five = 5;
  struct {
    // The release flag is false because five lives on the stack and must not be freed along with
    // the any.
    CORBA_any v;
    CORBA_TypeCode t;
  } v{{TC_CORBA_long, &five, CORBA_FALSE}, seq};
  return any_with(box, &v);
}

AnyPtr wide_text()
{
  CORBA_wchar *w = orb_wstring(u"\"\u00e9\x01\\x");
  AnyPtr any = any_of(TC_CORBA_wstring, w);
  CORBA_free(w);
  return any;
}

// Floating-point values print with the fewest digits that read back to the same value, so 0.1f is
// 0.1 and the smallest double is 5e-324. Booleans other than 0 and 1 keep their number, since TRUE
// would lose a 2. The fixed value is packed decimal, one digit per half byte with the sign last:
// 12 3d is the digits 1, 2, 3 and a minus, and scale 1 makes it -12.3.
const ExactRow kExact[] = {
    {"NaN", of(TC_CORBA_double, std::numeric_limits<double>::quiet_NaN()), "double nan"},
    {"NegativeNaN", of(TC_CORBA_double, -std::numeric_limits<double>::quiet_NaN()), "double -nan"},
    {"FloatInfinity", of(TC_CORBA_float, std::numeric_limits<float>::infinity()), "float inf"},
    {"NegativeInfinity", of(TC_CORBA_double, -std::numeric_limits<double>::infinity()),
     "double -inf"},
    {"NegativeZero", of(TC_CORBA_double, -0.0), "double -0"},
    {"FloatShortest", of(TC_CORBA_float, 0.1f), "float 0.1"},
    {"DenormMin", of(TC_CORBA_double, std::numeric_limits<double>::denorm_min()), "double 5e-324"},
    {"LongDoubleMax", of(TC_CORBA_long_double, std::numeric_limits<double>::max()),
     "long double 1.7976931348623157e+308"},
    {"IntegerMinimums", extremes(true),
     "struct Ints { short s; unsigned short us; long l; unsigned long ul; long long ll; "
     "unsigned long long ull; octet o; } { s: -32768, us: 0, l: -2147483648, ul: 0, "
     "ll: -9223372036854775808, ull: 0, o: 0 }"},
    {"IntegerMaximums", extremes(false),
     "struct Ints { short s; unsigned short us; long l; unsigned long ul; long long ll; "
     "unsigned long long ull; octet o; } { s: 32767, us: 65535, l: 2147483647, ul: 4294967295, "
     "ll: 9223372036854775807, ull: 18446744073709551615, o: 255 }"},
    {"BooleanTrue", of(TC_CORBA_boolean, CORBA_octet{1}), "boolean TRUE"},
    {"BooleanOutsideTrueAndFalse", of(TC_CORBA_boolean, CORBA_octet{2}), "boolean 2"},
    {"CharQuote", of(TC_CORBA_char, '\''), "char '\\''"},
    {"CharNul", of(TC_CORBA_char, '\0'), "char '\\x00'"},
    {"WideChar", of(TC_CORBA_wchar, CORBA_wchar{0xe9}), "wchar L'\\u00e9'"},
    {"StringEscapes", [] { return any_string("a\"b\\c\n\t\x01\x7f\xc3\xa9'"); },
     "string \"a\\\"b\\\\c\\n\\t\\x01\\x7f\\xc3\\xa9'\""},
    {"WideString", wide_text, "wstring L\"\\\"\\u00e9\\u0001\\\\x\""},
    {"EmptySequence",
     [] { return any_of(make_sequence(0, TC_CORBA_long), CORBA_sequence_octet{}); },
     "sequence<long> []"},
    {"Enumerators", enum_values,
     "struct S { sequence<enum Color { red, green }> c; sequence<enum E { a, a, \"x y\" }> e; } "
     "{ c: [red, Color(7)], e: [a, E(1), E(2)] }"},
    {"UnionDefaultMember", [] { return union_value(2, "x"); },
     "union U switch (long) { case 1: long n; default: string s; } { _d: 2, s: \"x\" }"},
    {"AliasOfAlias", [] { return any_of(alias_named("B", alias_named("A", TC_CORBA_long)), 5); },
     "typedef typedef long A B 5"},
    {"AliasOfStringKeepsItsId",
     [] {
       // This alias has the id its name implies, which the alias of long above leaves out. Here it
       // must be written: a quoted string after a type's name can be its id, so without it the
       // value "Ada" would stand where an id may stand.
       const char *ada = "Ada";
       return any_of(alias_named("Name", TC_CORBA_string), ada);
     },
     "typedef string Name \"IDL:Name:1.0\" \"Ada\""},
    {"NamedTypeOnceInFull", lines,
     "struct Line { struct Point { double x; double y; } a; Point b; } "
     "{ a: { x: 1, y: 2 }, b: { x: 3, y: 4.5 } }"},
    {"NameStandsForLatest", shadowed,
     "struct S { struct P { long x; } a; struct P { octet y; } b; P c; } "
     "{ a: { x: 1 }, b: { y: 2 }, c: { y: 3 } }"},
    {"AnyAndTypeCode", boxed, "struct Box { any v; TypeCode t; } { v: long 5, t: sequence<long> }"},
    {"RepositoryIdNotDefault",
     [] { return any_with(make_struct("P", {}, "IDL:shop/P:2.0"), nullptr); },
     "struct P \"IDL:shop/P:2.0\" {} {}"},
    {"QuotedNames",
     [] {
       // A name is quoted when it could not be read back as a plain one: "x y" has a space and
       // "long" is a type's keyword. The same quoting is used for the labels in the value.
       const CORBA_long v[] = {1, 2};
       return any_with(make_struct("my type", {{"x y", TC_CORBA_long}, {"long", TC_CORBA_long}},
                                   "IDL:my type:1.0"),
                       v);
     },
     "struct \"my type\" { long \"x y\"; long \"long\"; } { \"x y\": 1, \"long\": 2 }"},
    {"ArrayMember",
     [] {
       // Nested arrays are one run of elements, outer index first. The outer length is 2 and the
       // inner 1, so the declarator reads m[2][1] and the two longs become [[1], [2]].
       const CORBA_long v[] = {1, 2};
       return any_with(
           make_struct("M", {{"m", make_array(2, make_array(1, TC_CORBA_long))}}, "IDL:M:1.0"), v);
     },
     "struct M { long m[2][1]; } { m: [[1], [2]] }"},
    {"Fixed", [] { return any_with(make_fixed(3, 1), "\x12\x3d"); }, "fixed<3, 1> -12.3"},
    {"NilReference", of(TC_CORBA_Object, CORBA_OBJECT_NIL), "Object nil"},
    {"NullType", [] { return any_with(TC_null, nullptr); }, "null ()"},
    {"EmptyAny", of(TC_CORBA_any, CORBA_any{nullptr, nullptr, CORBA_FALSE}), "any nil"},
};

class TextExact : public DynTestP<ExactRow> {};

TEST_P(TextExact, PrintsAndReadsBack)
{
  // Checks three things on one row: the printed text, reading it with no type given, and reading
  // it with the type given although the text still starts with one.
  AnyPtr v = GetParam().build();
  EXPECT_EQ(take_text(Nuvak_any_to_string(v.get(), &ev)), GetParam().text);
  ASSERT_NO_EXCEPTION(ev);
  AnyPtr back(Nuvak_any_from_string(nullptr, GetParam().text, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_ANY_EQUIVALENT(back.get(), v.get());
  // Compared separately because equivalence of values does not require identical types: names and
  // ids could get lost in the text and the values would still count as equivalent.
  EXPECT_TRUE(CORBA_TypeCode_equal(back->_type, v->_type, &ev)) << tc_text(back->_type);
  AnyPtr typed(Nuvak_any_from_string(v->_type, GetParam().text, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_ANY_EQUIVALENT(typed.get(), v.get());
  // Pointer identity, not equality: the any must carry the type the caller passed in, rather than
  // the one spelled in the text.
  EXPECT_EQ(typed->_type, v->_type);
}

INSTANTIATE_TEST_SUITE_P(Text, TextExact, ::testing::ValuesIn(kExact), RowName());

// --- Type texts ---

struct TypeRow {
  const char *name;
  // Returns an owning reference, so a type made for one row is released when its test ends.
  std::function<TcRef()> build;
  const char *text;
};
PRINT_ROW_BY_NAME(TypeRow)

TcRef union_over(CORBA_TypeCode disc, CORBA_long_long a, CORBA_long_long b, bool with_default)
{
  // Labels are passed as long long whatever the discriminator, and the rows show them written in
  // the discriminator's own notation. The third member has no label of its own: kDefault marks it
  // as the default case.
  if (with_default)
    return make_union(
        "U", disc,
        {{"a", a, TC_CORBA_long}, {"b", b, TC_CORBA_char}, {"z", kDefault, TC_CORBA_octet}},
        "IDL:U:1.0");
  return make_union("U", disc, {{"a", a, TC_CORBA_long}, {"b", b, TC_CORBA_char}}, "IDL:U:1.0");
}

const TypeRow kTypes[] = {
    {"CharLabels", [] { return union_over(TC_CORBA_char, '\'', '\\', true); },
     "union U switch (char) { case '\\'': long a; case '\\\\': char b; default: octet z; }"},
    {"BooleanLabels", [] { return union_over(TC_CORBA_boolean, 1, 0, false); },
     "union U switch (boolean) { case TRUE: long a; case FALSE: char b; }"},
    {"EnumLabels",
     [] {
       // Ordinals count from 0, so label 1 is green and label 0 is red. The cases keep the order
       // they were declared in, not the order of their labels.
       return union_over(make_enum("C", {"red", "green"}, "IDL:C:1.0"), 1, 0, false);
     },
     "union U switch (enum C { red, green }) { case green: long a; case red: char b; }"},
    {"NegativeAndWideLabels",
     [] {
       // Two different unions named U in one struct, so the second is spelled out in full as well.
       // INT64_MIN is the delicate label: its digits without the minus sign, 9223372036854775808,
       // do not fit a long long, so negating after the conversion would overflow.
       TcRef wide = union_over(TC_CORBA_wchar, 0x263a, 'x', false);
       TcRef ll = union_over(alias_named("D", TC_CORBA_long_long), INT64_MIN, -1, true);
       return make_struct("S", {{"w", wide}, {"l", ll}}, "IDL:S:1.0");
     },
     "struct S { union U switch (wchar) { case L'\\u263a': long a; case L'x': char b; } w; "
     "union U switch (typedef long long D) { case -9223372036854775808: long a; case -1: char b; "
     "default: octet z; } l; }"},
    {"Parameters",
     [] {
       // A bound follows the element type and is left out when it is 0. An array's length is
       // written even when it is 0, because there it is a size and not the lack of a limit. An
       // array that is a sequence's element has no declarator to carry [n], so it takes the
       // array<any, 0> form.
       return make_struct("P",
                          {{"s", make_string_tc(5)},
                           {"w", make_wstring_tc(2)},
                           {"f", make_fixed(31, 31)},
                           {"q", make_sequence(3, make_sequence(0, TC_CORBA_string))},
                           {"a", make_sequence(0, make_array(0, TC_CORBA_any))}},
                          "IDL:P:1.0");
     },
     "struct P { string<5> s; wstring<2> w; fixed<31, 31> f; sequence<sequence<string>, 3> q; "
     "sequence<array<any, 0>> a; }"},
    {"Declarations",
     [] {
       Env env;
       TcRef native(CORBA_ORB_create_native_tc(nullptr, "IDL:N:1.0", "N", env));
       TcRef box(
           CORBA_ORB_create_value_box_tc(nullptr, "IDL:omg.org/B:1.0", "B", TC_CORBA_short, env));
       TcRef iface = make_interface("I", "IDL:I:1.0");
       return make_except("E",
                          {{"i", iface},
                           {"j", iface},
                           {"n", native},
                           {"b", box},
                           {"o", TC_CORBA_Object},
                           {"p", TC_CORBA_Principal}},
                          "IDL:x/E:1.0");
     },
     "exception E \"IDL:x/E:1.0\" { interface I i; I j; native N n; "
     "valuebox short B \"IDL:omg.org/B:1.0\" b; Object o; Principal p; }"},
    {"ParseErrorConstant", [] { return TcRef::dup(TC_Nuvak_ParseError); },
     "exception ParseError \"IDL:nuvak/ParseError:1.0\" { unsigned long offset; string message; }"},
};

class TextTypes : public DynTestP<TypeRow> {};

// The same two-way check as for values, but for a type alone. Equality, rather than equivalence,
// makes sure that names and ids survive too.
TEST_P(TextTypes, PrintsAndReadsBack)
{
  TcRef tc = GetParam().build();
  EXPECT_EQ(take_text(Nuvak_TypeCode_to_string(tc, &ev)), GetParam().text);
  TcRef back(Nuvak_TypeCode_from_string(GetParam().text, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(tc, back, &ev)) << tc_text(back);
}

INSTANTIATE_TEST_SUITE_P(Text, TextTypes, ::testing::ValuesIn(kTypes), RowName());

// --- Indented form ---

class Text : public DynTest {};

// The type breaks into lines as the value does: one member, case or enumerator per line.
TEST_F(Text, IndentedFormBreaksTypesAndListsAndReadsBack)
{
  TcRef inner =
      make_struct("In", {{"u", union_tc()}, {"e", make_sequence(0, TC_CORBA_long)}}, "IDL:In:1.0");
  TcRef tc = make_struct(
      "Out", {{"n", TC_CORBA_long}, {"xs", make_sequence(0, inner)}, {"v", TC_CORBA_any}},
      "IDL:Out:1.0");
  // Chosen to contain what the indented form must treat differently: a union inside a struct
  // inside a sequence, a list with an element, an empty list, and an any whose type is written in
  // the middle of the value.
  const char *one_line =
      "struct Out { long n; sequence<struct In { union U switch (long) { case 1: "
      "long n; default: string s; } u; sequence<long> e; }> xs; any v; } "
      "{ n: 1, xs: [{ u: { _d: 1, n: 2 }, e: [] }], v: sequence<long> [3] }";
  // The value is made by reading the text, so a failure here lies in the reader and not in the
  // indentation.
  AnyPtr v(Nuvak_any_from_string(tc, one_line, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // An indent of 0 asks for the one-line form, which must be exactly the text that was read.
  EXPECT_EQ(take_text(Nuvak_any_to_string_indented(v.get(), 0, &ev)), one_line);
  const std::string indented = take_text(Nuvak_any_to_string_indented(v.get(), 2, &ev));
  // Each level adds two spaces, in the type as in the value. Empty brackets stay together, so e:
  // [] takes one line, while the one-element list in v is still broken up. The type sequence<long>
  // has nothing to break and stays on its line.
  EXPECT_EQ(indented, "struct Out {\n"
                      "  long n;\n"
                      "  sequence<struct In {\n"
                      "    union U switch (long) {\n"
                      "      case 1: long n;\n"
                      "      default: string s;\n"
                      "    } u;\n"
                      "    sequence<long> e;\n"
                      "  }> xs;\n"
                      "  any v;\n"
                      "} {\n"
                      "  n: 1,\n"
                      "  xs: [\n"
                      "    {\n"
                      "      u: {\n"
                      "        _d: 1,\n"
                      "        n: 2\n"
                      "      },\n"
                      "      e: []\n"
                      "    }\n"
                      "  ],\n"
                      "  v: sequence<long> [\n"
                      "    3\n"
                      "  ]\n"
                      "}");
  // Line breaks and leading spaces must mean nothing to the reader, so the indented text gives the
  // same value with no type passed in.
  AnyPtr back(Nuvak_any_from_string(nullptr, indented.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_ANY_EQUIVALENT(back.get(), v.get());
}

TEST_F(Text, ObjectReferencesPrintAsAMarkerThatDoesNotRead)
{
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  // A plain CORBA_Object variable is passed so that the any is built from the reference itself and
  // not from the ObjRef that owns it.
  CORBA_Object ref = obj;
  AnyPtr v = any_of(TC_CORBA_Object, ref);
  EXPECT_EQ(take_text(Nuvak_any_to_string(v.get(), &ev)), "Object <object>");
  // A live reference cannot be rebuilt from a marker. Of object values, the reader takes nil
  // alone, so the printed text must fail rather than come back as some other object.
  AnyPtr back(Nuvak_any_from_string(nullptr, "Object <object>", &ev));
  EXPECT_RAISED(ev, ex_Nuvak_ParseError);
  EXPECT_EQ(back, nullptr);
}

// A NaN other than the default quiet one is written with its payload, and every NaN reads back to
// its very bits: signalling ones too, which is why they travel as bits and never as values.
struct NaNRow {
  const char *name;
  CORBA_TypeCode tc;
  uint64_t bits; // the value's bits (the low 32 for a float)
  const char *text;
};
PRINT_ROW_BY_NAME(NaNRow)

const NaNRow kNaNs[] = {
    {"DoubleDefault", TC_CORBA_double, 0x7ff8000000000000ull, "double nan"},
    {"DoubleDefaultNegative", TC_CORBA_double, 0xfff8000000000000ull, "double -nan"},
    {"DoubleQuietPayload", TC_CORBA_double, 0xfff8000000000123ull, "double -nan(0x8000000000123)"},
    {"DoubleSignalling", TC_CORBA_double, 0x7ff4000000000000ull, "double nan(0x4000000000000)"},
    {"DoubleSignallingLowest", TC_CORBA_double, 0x7ff0000000000001ull, "double nan(0x1)"},
    {"DoubleAllOnes", TC_CORBA_double, 0xffffffffffffffffull, "double -nan(0xfffffffffffff)"},
    {"LongDoubleSignalling", TC_CORBA_long_double, 0x7ff0000000000002ull, "long double nan(0x2)"},
    {"FloatDefault", TC_CORBA_float, 0x7fc00000u, "float nan"},
    {"FloatDefaultNegative", TC_CORBA_float, 0xffc00000u, "float -nan"},
    {"FloatQuietPayload", TC_CORBA_float, 0x7fc00abcu, "float nan(0x400abc)"},
    {"FloatSignalling", TC_CORBA_float, 0xff800001u, "float -nan(0x1)"},
    {"FloatAllOnes", TC_CORBA_float, 0x7fffffffu, "float nan(0x7fffff)"},
};

class TextNaNs : public DynTestP<NaNRow> {};

// The payload is the whole fraction field, quiet bit included. For 0x7fc00abc the low 23 bits are
// 0x400abc, which gives nan(0x400abc); the top bit is the sign and becomes the minus. A fraction
// holding nothing but the quiet bit is the default NaN and prints without a payload.
TEST_P(TextNaNs, PrintTheirPayloadAndReadBackBitExact)
{
  const NaNRow &row = GetParam();
  // A long double takes 8 bytes here like a double, so its row also gives a 64-bit pattern.
  const size_t size = row.tc == TC_CORBA_float ? 4 : 8;
  // Narrowed to a variable of its own, because copying the first 4 bytes of the 64-bit field would
  // pick the wrong half on a big-endian machine.
  const uint32_t low = static_cast<uint32_t>(row.bits);
  AnyPtr v = any_with(row.tc, nullptr);
  v->_value = Nuvak_alloc_by_tc(row.tc);
  // Copied as bytes: passing a signalling NaN through a floating-point variable may set its quiet
  // bit and so change the pattern under test.
  memcpy(v->_value, size == 4 ? static_cast<const void *>(&low) : &row.bits, size);
  EXPECT_EQ(take_text(Nuvak_any_to_string(v.get(), &ev)), row.text);
  // The first round gives no type and reads the whole row. The second gives the type and reads
  // what follows the last space, so "long double nan(0x2)" is cut to "nan(0x2)" despite the space
  // in the type's name. The cast gives both list elements one type, which the loop's braces need.
  for (CORBA_TypeCode given : {static_cast<CORBA_TypeCode>(nullptr), row.tc}) {
    // With the type given, the text may leave it out.
    const char *text = given ? std::strrchr(row.text, ' ') + 1 : row.text;
    AnyPtr back(Nuvak_any_from_string(given, text, &ev));
    ASSERT_NO_EXCEPTION(ev) << text;
    // A comparison of values could not show this, since a NaN is unequal even to itself. The bytes
    // have to match.
    EXPECT_EQ(memcmp(back->_value, v->_value, size), 0) << text;
    EXPECT_TRUE(Nuvak_any_equivalent(back.get(), v.get(), &ev)) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Text, TextNaNs, ::testing::ValuesIn(kNaNs), RowName());

TEST_F(Text, TypeGivenOrLeftOut)
{
  TcRef tc = make_struct("P", {{"x", TC_CORBA_long}}, "IDL:shop/P:1.0");
  // The text's type need only be equivalent: here its id differs.
  for (const char *text : {"{ x: 3 }", "struct P { long x; } { x: 3 }"}) {
    AnyPtr v(Nuvak_any_from_string(tc, text, &ev));
    ASSERT_NO_EXCEPTION(ev);
    // The text's P has the implied id IDL:P:1.0 and the given type IDL:shop/P:1.0. The result
    // carries the given one, by pointer.
    EXPECT_EQ(v->_type, tc.get());
    EXPECT_EQ(*static_cast<CORBA_long *>(v->_value), 3);
  }
  // A TypeCode standing alone is the value; a type before it is the prefix.
  for (const char *text : {"long", "TypeCode long"}) {
    // The ambiguity is in the word long: it could be a prefix naming the value's type or the value
    // itself. With TypeCode as the given type it is the value, and "TypeCode long" says the same
    // in full.
    AnyPtr v(Nuvak_any_from_string(TC_CORBA_TypeCode, text, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(*static_cast<CORBA_TypeCode *>(v->_value), TC_CORBA_long);
  }
  // Left out, the type's names are still known to nested anys.
  TcRef box = make_struct("Box", {{"p", tc}, {"v", TC_CORBA_any}}, "IDL:Box:1.0");
  // P is never declared in this text. The reader has to know it from the members of box, or the
  // any's prefix P would be an unknown type name.
  AnyPtr v(Nuvak_any_from_string(box, "{ p: { x: 1 }, v: P { x: 2 } }", &ev));
  ASSERT_NO_EXCEPTION(ev);
  // Member 1 is v. Its any must point at tc itself, which shows that the name led to the given
  // type and not to a rebuilt copy.
  EXPECT_EQ(static_cast<CORBA_any *>(
                static_cast<void *>(orb_member_at(box, static_cast<char *>(v->_value), 1)))
                ->_type,
            tc.get());
}

// --- Errors ---

struct ErrorRow {
  const char *name;
  // Needed where the text is a bare value such as "1.5", which says nothing about the type it was
  // meant for.
  CORBA_TypeCode tc; // null: the text gives the type
  const char *text;
  // Counted in bytes from 0. In "struct S { Point p; } {}" the unknown name Point starts after 11
  // characters, so the offset is 11.
  CORBA_unsigned_long offset;
  // A fragment that must occur somewhere in the message, so the rest of the wording may change
  // without touching the table.
  const char *message;
};
PRINT_ROW_BY_NAME(ErrorRow)

const ErrorRow kErrors[] = {
    {"Empty", nullptr, "", 0, "expected a type"},
    {"UnknownTypeName", nullptr, "struct S { Point p; } {}", 11, "unknown type name"},
    {"UnexpectedCharacter", nullptr, "long #", 5, "unexpected character"},
    {"UnterminatedString", TC_CORBA_string, "\"abc", 0, "unterminated string"},
    {"UnknownEscape", TC_CORBA_string, "\"a\\qb\"", 2, "unknown escape"},
    {"ShortHexEscape", TC_CORBA_string, "\"\\x4\"", 1, "hexadecimal"},
    {"NulInString", TC_CORBA_string, "\"a\\x00\"", 0, "NUL"},
    {"NonAsciiInWideLiteral", TC_CORBA_wstring, "L\"\xc3\xa9\"", 2, "\\uNNNN"},
    {"StringOverBound", nullptr, "string<2> \"abc\"", 10, "bound"},
    {"ShortOutOfRange", TC_CORBA_short, "32768", 0, "out of range"},
    {"UnsignedNegative", TC_CORBA_unsigned_long, "-1", 0, "out of range"},
    {"LongLongOutOfRange", TC_CORBA_long_long, "-9223372036854775809", 0, "out of range"},
    {"FractionForInteger", TC_CORBA_long, "1.5", 0, "expected an integer"},
    {"DoubleOutOfRange", TC_CORBA_double, "1e999", 0, "out of range"},
    {"NaNPayloadZero", TC_CORBA_double, "nan(0x0)", 4, "payload out of range"},
    {"NaNPayloadPastDouble", TC_CORBA_double, "-nan(0x10000000000000)", 5, "payload out of range"},
    {"NaNPayloadPastFloat", TC_CORBA_float, "nan(0x800000)", 4, "payload out of range"},
    {"NaNPayloadPastSixtyFourBits", TC_CORBA_double, "nan(0x10000000000000000)", 4,
     "payload out of range"},
    {"NaNPayloadDecimal", TC_CORBA_double, "nan(12)", 4, "NaN's payload"},
    {"NaNPayloadNotHex", TC_CORBA_double, "nan(0xg)", 4, "NaN's payload"},
    {"NaNPayloadUnclosed", TC_CORBA_double, "nan(0x1", 7, "expected ')'"},
    {"TwoCharacters", TC_CORBA_char, "'ab'", 0, "one character"},
    {"MissingMember", nullptr, "struct S { long a; long b; } { a: 1 }", 36, "expected ','"},
    {"WrongMemberName", nullptr, "struct S { long a; } { b: 1 }", 23, "expected member a"},
    {"SequenceOverBound", nullptr, "sequence<long, 1> [1, 2]", 22, "bound"},
    {"ArrayTooShort", nullptr, "array<long, 2> [1]", 17, "fewer elements"},
    {"ArrayTooLong", nullptr, "array<long, 1> [1, 2]", 19, "more elements"},
    {"UnknownEnumerator", nullptr, "enum C { red } blue", 15, "no such enumerator"},
    {"OrdinalUnderAnotherName", nullptr, "enum C { red } D(0)", 15, "enum's name"},
    {"UnionMemberName", nullptr, "union U switch (long) { case 1: long a; } { _d: 1, b: 2 }", 51,
     "expected member a"},
    {"SecondDefault", nullptr, "union U switch (long) { default: long a; default: long b; }", 41,
     "second default"},
    {"DuplicateLabel", nullptr, "union U switch (long) { case 1: long a; case 1: long b; }", 6,
     "collide"},
    {"NotADiscriminator", nullptr, "union U switch (double) { case 1: long a; }", 16,
     "not a discriminator"},
    {"FixedTooWide", nullptr, "fixed<32, 0>", 6, "31 digits"},
    {"FixedWithoutDigits", nullptr, "fixed<0, 0>", 6, "1 to 31 digits"},
    {"FixedTooManyIntegerDigits", nullptr, "fixed<5, 2> 1234.5", 12, "integer digits"},
    {"FixedFractionPastScale", nullptr, "fixed<5, 2> 1.234", 12, "fraction digits"},
    {"FixedNotALiteral", nullptr, "fixed<5, 2> 1.2.3", 12, "fixed-point number"},
    {"FixedExponent", nullptr, "fixed<5, 2> 1e2", 12, "fixed-point number"},
    {"FixedQuoted", nullptr, "fixed<5, 2> \"1.5\"", 12, "fixed-point number"},
    {"FixedOldOctetsBadSign", nullptr, "fixed<3, 1> 0x0102", 12, "fixed-point number"},
    {"FixedScaleOverDigits", nullptr, "fixed<4, 5>", 9, "31 digits"},
    {"SequenceCommaWithoutBound", nullptr, "sequence<long, > []", 15, "unsigned number"},
    {"ArrayWithoutLength", nullptr, "array<long, > []", 12, "unsigned number"},
    {"NonNilObject", TC_CORBA_Object, "<object>", 0, "only a nil object"},
    {"TypeNotTheGivenOne", TC_CORBA_long, "short 1", 0, "not the given type"},
    {"TextAfterTheValue", TC_CORBA_long, "1 2", 2, "text after the value"},
    {"NoValue", nullptr, "long", 4, "expected an integer"},
};

class TextErrors : public DynTestP<ErrorRow> {};

// Pins where each kind of error points. A bad value is reported at its first character, a bad
// escape at its backslash inside the literal, and something absent at the place it was expected:
// "long" with no value gives 4, the end of the text. Colliding labels are reported at the union's
// name, offset 6, not at the second label.
TEST_P(TextErrors, RaiseParseErrorWhereReadingStopped)
{
  const ErrorRow &row = GetParam();
  AnyPtr v(Nuvak_any_from_string(row.tc, row.text, &ev));
  EXPECT_EQ(v, nullptr);
  // An assertion that stops the test, because the cast below is valid only if the raised exception
  // really is a parse error.
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  auto *err = static_cast<Nuvak_ParseError *>(CORBA_exception_value(&ev));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->offset, row.offset) << err->message;
  EXPECT_NE(std::strstr(err->message, row.message), nullptr) << err->message;
}

INSTANTIATE_TEST_SUITE_P(Text, TextErrors, ::testing::ValuesIn(kErrors), RowName());

// A number too large for its place is an error at the number, never a value that wrapped or
// read as 0 (a bound of 0 would mean no bound at all).
struct OutOfRangeRow {
  const char *name;
  CORBA_TypeCode tc; // null: the text gives the type
  // Many numbers sit just past 32 bits, chosen so that cutting them down would leave something
  // plausible. 4294967297 is 2^32 + 1 and would become 1, a bound that the string "a" satisfies,
  // so the mistake would pass without an error.
  const char *text;
  // Must occur in text, since the expected offset is worked out from its position. A leading part
  // is enough: "9999" finds the start of the 23-digit bound.
  const char *number; // its first occurrence in text is where the error is
};
PRINT_ROW_BY_NAME(OutOfRangeRow)

const OutOfRangeRow kOutOfRange[] = {
    {"ArrayLength", nullptr, "array<long, 4294967296> []", "4294967296"},
    {"MemberArrayLength", nullptr, "struct S { long a[2][4294967296]; } {}", "4294967296"},
    {"SequenceBound", nullptr, "sequence<long, 4294967298> [1, 2, 3]", "4294967298"},
    {"SequenceBoundHuge", nullptr, "sequence<long, 99999999999999999999999> []", "9999"},
    {"StringBound", nullptr, "string<4294967297> \"a\"", "4294967297"},
    {"WideStringBound", nullptr, "wstring<4294967296> L\"a\"", "4294967296"},
    {"FixedDigits", nullptr, "fixed<4294967297, 0> 0x00", "4294967297"},
    {"FixedScale", nullptr, "fixed<3, 4294967296> 0x0000", "4294967296"},
    {"EnumOrdinal", nullptr, "enum E { A } E(4294967297)", "4294967297"},
    {"Octet", TC_CORBA_octet, "256", "256"},
    {"Short", TC_CORBA_short, "-32769", "-32769"},
    {"UnsignedShort", TC_CORBA_unsigned_short, "65536", "65536"},
    {"Long", TC_CORBA_long, "2147483648", "2147483648"},
    {"UnsignedLong", TC_CORBA_unsigned_long, "4294967296", "4294967296"},
    {"LongLong", TC_CORBA_long_long, "9223372036854775808", "9223372036854775808"},
    {"UnsignedLongLong", TC_CORBA_unsigned_long_long, "18446744073709551616", "1844"},
    {"Boolean", TC_CORBA_boolean, "256", "256"},
    {"UnionLabel", nullptr, "union U switch (long) { case 4294967296: long a; }", "4294967296"},
    {"UnionEnumLabel", nullptr, "union U switch (enum E { A }) { case E(4294967296): long a; }",
     "4294967296"},
    {"UnionDiscriminatorValue", nullptr,
     "union U switch (unsigned short) { default: long a; } { _d: 65536, a: 1 }", "65536"},
    {"NestedInAny", nullptr, "sequence<any> [long 1, short 40000]", "40000"},
};

class TextOutOfRange : public DynTestP<OutOfRangeRow> {};

TEST_P(TextOutOfRange, RaiseParseErrorAtTheNumber)
{
  const OutOfRangeRow &row = GetParam();
  AnyPtr v(Nuvak_any_from_string(row.tc, row.text, &ev));
  EXPECT_EQ(v, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  auto *err = static_cast<Nuvak_ParseError *>(CORBA_exception_value(&ev));
  ASSERT_NE(err, nullptr);
  // The distance from the start of the text to the number. Computing it spares the table a column
  // of hand-counted offsets.
  EXPECT_EQ(err->offset, std::strstr(row.text, row.number) - row.text) << err->message;
  EXPECT_NE(std::strstr(err->message, "out of range"), nullptr) << err->message;
}

INSTANTIATE_TEST_SUITE_P(Text, TextOutOfRange, ::testing::ValuesIn(kOutOfRange), RowName());

// Reading a type alone has its own ways to stop: the text ends inside a struct or before a closing
// '>', something follows a complete type, or the words make no type at all, as with unsigned char.
TEST_F(Text, TypeReaderRaisesParseErrorsToo)
{
  for (const char *text : {"struct S { long x; ", "sequence<long", "long x", "unsigned char"}) {
    TcRef tc(Nuvak_TypeCode_from_string(text, &ev));
    EXPECT_EQ(tc.get(), nullptr) << text;
    EXPECT_RAISED(ev, ex_Nuvak_ParseError) << text;
    // Clears the exception before the next text, so that one left over from this round cannot
    // satisfy or upset the next check.
    reset_env(ev);
  }
}

// A sequence's length is its value even when its elements take no bytes and it has no buffer:
// the text keeps it, as copy and comparison do. Other elements need their buffer.
TEST_F(Text, SequenceOfEmptyElementsKeepsItsLength)
{
  TcRef nulls = make_sequence(0, TC_null);
  // Length 3 with a null buffer, legal here because three nulls take no bytes. The same header is
  // used again below with other types, where it is refused.
  CORBA_sequence_octet three{0, 3, nullptr, CORBA_FALSE};
  CORBA_any value{nulls, &three, CORBA_FALSE};
  const std::string text = take_text(Nuvak_any_to_string(&value, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // The text has one () per element, which is how the length survives with nothing else to write.
  EXPECT_EQ(text, "sequence<null> [(), (), ()]");
  AnyPtr back(Nuvak_any_from_string(nullptr, text.c_str(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(static_cast<CORBA_sequence_octet *>(back->_value)->_length, 3u);
  EXPECT_TRUE(Nuvak_any_equivalent(back.get(), &value, &ev));
  AnyPtr copy(CORBA_any__alloc());
  // The copy is compared with the value that was read, not with its own source, which ties copying
  // and reading to one result.
  CORBA_any__copy(copy.get(), &value);
  EXPECT_TRUE(Nuvak_any_equivalent(copy.get(), back.get(), &ev));
  CORBA_sequence_octet empty{0, 0, nullptr, CORBA_FALSE};
  CORBA_any none{nulls, &empty, CORBA_FALSE};
  // Lengths 0 and 3 with no element bytes to tell them apart: the comparison has to look at the
  // length itself.
  EXPECT_FALSE(Nuvak_any_equivalent(&none, &value, &ev));

  TcRef longs = make_sequence(0, TC_CORBA_long);
  // Three longs do need storage, so a null buffer with this length is a malformed value. It must
  // raise BAD_PARAM instead of being read through.
  CORBA_any no_buffer{longs, &three, CORBA_FALSE};
  EXPECT_EQ(Nuvak_any_to_string(&no_buffer, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  // Nor does the text write a value it could not read back: more elements than the bound.
  TcRef two_nulls = make_sequence(2, TC_null);
  // Three elements under a bound of 2. The reader refuses such a list, so the printer must not
  // produce it.
  CORBA_any over_bound{two_nulls, &three, CORBA_FALSE};
  EXPECT_EQ(Nuvak_any_to_string(&over_bound, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// Each entry point answers a null argument with a null result and BAD_PARAM. The environment is
// cleared between calls so that each exception is seen to come from its own call. A null type for
// Nuvak_any_from_string() is not among them: it means that the text gives the type.
TEST_F(Text, NullArgumentsRaiseBadParam)
{
  EXPECT_EQ(Nuvak_TypeCode_to_string(nullptr, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(Nuvak_any_to_string(nullptr, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(Nuvak_TypeCode_from_string(nullptr, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(Nuvak_any_from_string(TC_CORBA_long, nullptr, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

TEST_F(Text, ParseErrorIdentityIsPinned)
{
  EXPECT_STREQ(ex_Nuvak_ParseError, "IDL:nuvak/ParseError:1.0");
  // Callers cast the exception's value to Nuvak_ParseError and read offset and message directly.
  // The size computed from the TypeCode must therefore match the C struct, or the two descriptions
  // of the exception have drifted apart.
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_Nuvak_ParseError), sizeof(Nuvak_ParseError));
  EXPECT_EQ(CORBA_TypeCode_kind(TC_Nuvak_ParseError, &ev), CORBA_tk_except);
}

// --- Limits ---

TEST_F(Text, DeepTextStopsAtTheLimit)
{
  // The text is also unfinished, so a parse error is due in any case. What this part shows is that
  // 100000 opening levels end in that error and do not exhaust the stack.
  std::string deep;
  for (int i = 0; i < 100000; i++)
    deep += "sequence<";
  TcRef tc(Nuvak_TypeCode_from_string(deep.c_str(), &ev));
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  reset_env(ev);
  // Anys nest without a type limit: the reader and the printer stop at the same depth.
  std::string anys;
  for (int i = 0; i < 100000; i++)
    anys += "any ";
  // Completes a valid text, so depth is the one reason left to refuse it. That is why the message
  // is checked here and not for the sequences above.
  anys += "long 1";
  AnyPtr v(Nuvak_any_from_string(nullptr, anys.c_str(), &ev));
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  EXPECT_NE(std::strstr(static_cast<Nuvak_ParseError *>(ev._value)->message, "deeply"), nullptr);
}

TEST_F(Text, NestingThePrinterRefusesIsRefusedWithBadParam)
{
  // A long inside the deepest anys the limit allows prints and reads back; one more is refused.
  for (unsigned levels : {kMaxAnyNesting - 1, kMaxAnyNesting}) {
    // The expected text grows in step with the value: one "any " for each any nested inside the
    // outermost, then the long.
    std::string text;
    for (unsigned i = 0; i < levels; i++)
      text += "any ";
    text += "long 1";
    CORBA_any *v = CORBA_any__alloc();
    // v stays on the outermost any while inner walks down to the one being filled. Counting v
    // itself, the loop leaves levels + 1 anys, so kMaxAnyNesting - 1 gives exactly the number the
    // limit allows and kMaxAnyNesting one more.
    CORBA_any *inner = v;
    for (unsigned i = 0; i < levels; i++) {
      inner->_type = TC_CORBA_any;
      inner->_value = CORBA_any__alloc();
      inner = static_cast<CORBA_any *>(inner->_value);
    }
    inner->_type = TC_CORBA_long;
    inner->_value = Nuvak_alloc_by_tc(TC_CORBA_long);
    *static_cast<CORBA_long *>(inner->_value) = 1;
    // The value is built by hand because the reader has the same limit and would refuse the text
    // for the deeper case.
    CORBA_char *printed = Nuvak_any_to_string(v, &ev);
    if (levels < kMaxAnyNesting) {
      EXPECT_NO_EXCEPTION(ev);
      EXPECT_EQ(take_text(printed), text);
      AnyPtr back(Nuvak_any_from_string(nullptr, text.c_str(), &ev));
      EXPECT_NO_EXCEPTION(ev);
    } else {
      // The printer reports a value it will not write as a bad argument. A parse error is for
      // text, and there is none here.
      EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
      EXPECT_EQ(printed, nullptr);
    }
    reset_env(ev);
    CORBA_free(v);
  }
}

// An indent whose lines would pass the text limit is refused as that limit, not built.
TEST_F(Text, HugeIndentRaisesImpLimit)
{
  AnyPtr v = lines();
  // With 4294967295 spaces per level a single indented line is already past the limit. The
  // exception must be IMP_LIMIT, which tells it apart from memory running out.
  EXPECT_EQ(Nuvak_any_to_string_indented(v.get(), UINT32_MAX, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
}

// Every allocation the reader makes may fail: it raises NO_MEMORY and leaves nothing behind.
TEST_F(Text, ReadingFreesEverythingWhenMemoryRunsOut)
{
  // Mixes the things that need memory: a struct type, a sequence of several strings, an any, and a
  // sequence of anys with one holding a string and one nil.
  const char *text =
      "struct S { sequence<string> s; any a; sequence<any> b; } "
      "{ s: [\"x\", \"y\", \"z\", \"w\", \"v\"], a: long 1, b: [string \"q\", nil] }";
  // n is how many allocations succeed before one fails. It grows by one per round, so the failure
  // moves through the reader step by step until the text is read without reaching it. That success
  // is the loop's only exit.
  for (long n = 0;; n++) {
    memory_fail_allocations_after(n);
    AnyPtr v(Nuvak_any_from_string(nullptr, text, &ev));
    // Switched off straight after the call, so that the checks below and the test framework can
    // allocate again.
    memory_fail_allocations_after(-1);
    if (v) {
      EXPECT_NO_EXCEPTION(ev);
      break;
    }
    // The number of allocations in the message tells which step to look at when a round raises
    // something else.
    EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY) << "after " << n << " allocations";
    reset_env(ev);
  }
}

// --- Round trips ---

TEST_F(Text, RandomTypesAndValuesReadBack)
{
  for (uint32_t seed = 1; seed <= 1000; seed++) {
    // Names the seed in any failure below, which is enough to repeat that one case.
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Type and value are drawn from the same generator, so the order of the calls matters: a draw
    // added before either of them changes what a given seed produces.
    RandomValues gen(seed);
    TcRef tc = gen.type();
    const std::string type_text = take_text(Nuvak_TypeCode_to_string(tc, &ev));
    ASSERT_NO_EXCEPTION(ev);
    TcRef back(Nuvak_TypeCode_from_string(type_text.c_str(), &ev));
    ASSERT_NO_EXCEPTION(ev) << type_text;
    // Stops the test on a mismatch: the value checks that follow depend on the type's text being
    // right.
    ASSERT_TRUE(CORBA_TypeCode_equal(tc, back, &ev)) << type_text << "\n" << tc_text(back);

    // Every tenth value lies inside the deepest anys the nesting limit allows.
    const bool nested = seed % 10 == 0;
    // A nested value has the type any, not tc, so its text does not begin with type_text. The last
    // check in the loop leaves these values out for that reason.
    AnyPtr v = nested ? gen.nested(tc, kMaxAnyNesting) : gen.value(tc);
    // Runs the one-line form and an indented one, with a width other than the 2 used in the exact
    // test.
    for (CORBA_unsigned_long indent : {0u, 3u}) {
      const std::string text = take_text(Nuvak_any_to_string_indented(v.get(), indent, &ev));
      ASSERT_NO_EXCEPTION(ev);
      AnyPtr read(Nuvak_any_from_string(nullptr, text.c_str(), &ev));
      ASSERT_NO_EXCEPTION(ev) << text;
      EXPECT_TRUE(CORBA_TypeCode_equal(read->_type, v->_type, &ev)) << text;
      EXPECT_ANY_EQUIVALENT(read.get(), v.get()) << text;
      // Here the type is both given and spelled in the text, so the reader has to accept the
      // prefix and match it with v's type.
      AnyPtr typed(Nuvak_any_from_string(v->_type, text.c_str(), &ev));
      ASSERT_NO_EXCEPTION(ev) << text;
      EXPECT_ANY_EQUIVALENT(typed.get(), v.get()) << text;
      // Without its type, the value reads as a value of tc (but for an any of an any, where
      // the text cannot tell a prefix from the inner any's type).
      const char *bare_text = text.c_str() + type_text.size() + 1;
      // The bare value is what follows the type and one space: for "long 5", type_text is "long"
      // and the rest is "5". Indented text is left out because its types may be broken into lines
      // and no longer match type_text. For an any holding an any, "any long 1" could be a prefix
      // any with the value long 1, or an inner any; aliases of any are looked through for the same
      // reason.
      if (!nested && indent == 0 && text.compare(0, type_text.size() + 1, type_text + " ") == 0 &&
          !(unaliased(tc)->rec->kind == CORBA_tk_any && strncmp(bare_text, "any ", 4) == 0)) {
        AnyPtr bare(Nuvak_any_from_string(tc, bare_text, &ev));
        ASSERT_NO_EXCEPTION(ev) << text;
        EXPECT_ANY_EQUIVALENT(bare.get(), v.get()) << text;
      }
    }
  }
}

} // namespace
