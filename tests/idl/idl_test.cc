// The IDL front end on texts of its own: a table of the language's constructs with the
// TypeCodes they give (as text), constants of every type and operator, a table of errors with
// their places, operation records, options, includes and the look-ups' refusals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "nuvak/idl.h"
#include "support/support.h"

namespace {

// Owns a repository and the environment it was parsed with.
class Idl : public ::testing::Test {
protected:
  // Runs before each test. ev has no initialiser of its own, so it has to be set up here before a
  // parse writes to it and before TearDown frees it.
  void SetUp() override
  {
    CORBA_exception_init(&ev);
  }
  void TearDown() override
  {
    // repo is null when a test never parsed or its last parse failed, so this call is also made
    // with null. The repository goes before the environment it was parsed with.
    Nuvak_IDL_free(repo);
    CORBA_exception_free(&ev);
  }
  // Replaces repo with the repository made from the text and tells whether there is one. The old
  // repository is freed first, so a test may parse several times in a row. On failure repo is left
  // null and ev holds the reason, which error() turns into text.
  bool parse(const std::string &text, std::vector<const char *> options = {})
  {
    Nuvak_IDL_free(repo);
    // The parser takes its options as an array ended by a null pointer. The vector is passed by
    // value, so the terminator lands in this call's own copy, and it is needed even when there are
    // no options.
    options.push_back(nullptr);
    repo = Nuvak_IDL_parse_string(text.c_str(), "test.idl", options.data(), &ev);
    return repo != nullptr;
  }
  // Gives a readable reason for a failed parse, such as "test.idl:2:15: ..." for an error in the
  // text. For other exceptions it gives the id alone, since they carry no place.
  std::string error() const
  {
    // The order of the tests matters: _id may be null when nothing was raised, and a std::string
    // must not be built from null, so _major is looked at first. Only once the id has matched may
    // _value be read as a Nuvak_IDLError.
    if (ev._major != CORBA_USER_EXCEPTION || std::string(ev._id) != ex_Nuvak_IDLError)
      return ev._id ? ev._id : "no exception";
    const auto *err = static_cast<const Nuvak_IDLError *>(ev._value);
    return std::string(err->file) + ":" + std::to_string(err->line) + ":" +
           std::to_string(err->column) + ": " + err->message;
  }
  // Looks a name up in repo and gives its TypeCode as text. A failed look-up comes back as text
  // too, "no type: " and the exception's id, so that the comparison in the test fails with the
  // reason in view.
  std::string type_text(const char *name)
  {
    CORBA_TypeCode tc = Nuvak_IDL_lookup(repo, name, &ev);
    if (!tc)
      return std::string("no type: ") + (ev._id ? ev._id : "");
    CORBA_char *text = Nuvak_TypeCode_to_string(tc, &ev);
    // The text is copied into a std::string, with null taken as empty, so that the CORBA string
    // can be freed before returning.
    std::string out = text ? text : "";
    CORBA_free(text);
    // The look-up gave a reference that this method has to give back. TypeCodes are released as
    // objects, hence the cast.
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
    return out;
  }
  // Works as type_text does, but for a constant: its value comes as an any, so the text holds the
  // type and then the value, as in "long 13".
  std::string constant_text(const char *name)
  {
    CORBA_any *v = Nuvak_IDL_constant(repo, name, &ev);
    if (!v)
      return std::string("no constant: ") + (ev._id ? ev._id : "");
    CORBA_char *text = Nuvak_any_to_string(v, &ev);
    std::string out = text ? text : "";
    CORBA_free(text);
    CORBA_free(v);
    return out;
  }

  // Shared by the helpers and the test bodies, and written by each call that is given it. A test
  // that provokes several exceptions frees it between them, so that one check cannot be met by the
  // exception before it.
  CORBA_Environment ev;
  // Starts as null because parse() and TearDown() free it without asking whether anything was
  // parsed.
  Nuvak_IDL_Repository repo = nullptr;
};

// One row of kLanguage: a text to parse, the name to look up in it and the text expected from
// type_text.
struct LanguageCase {
  // Becomes the last part of the test's name, so it must be unique within its table and made of
  // letters, digits and underscores only, as googletest demands.
  const char *name;
  const char *idl;
  // May be a scoped name with or without a leading "::", such as "M::B" or "::M::N::S", or a
  // repository id such as "IDL:acme.com/M/E:1.0".
  const char *type;     // looked up by this name
  const char *expected; // its TypeCode as text
};
PRINT_ROW_BY_NAME(LanguageCase)

class IdlLanguage : public Idl, public ::testing::WithParamInterface<LanguageCase> {};

// The parse is asserted, not just expected: without a repository the look-up would only add a
// second, less telling failure to the parser's own message.
TEST_P(IdlLanguage, GivesTheTypeCode)
{
  ASSERT_TRUE(parse(GetParam().idl)) << error();
  EXPECT_EQ(type_text(GetParam().type), GetParam().expected);
}

// The expected texts leave out a repository id that is simply the name at version 1.0, so P stands
// alone while M::N::S shows "IDL:M/N/S:1.0". A type met again inside itself is written by its name
// only, which is how the recursive rows end. Constant expressions are already worked out: with N =
// 3, string<N * 2> gives string<6> and the bound N + 1 gives 4. For B[2][3] the last dimension is
// the innermost, hence array<array<long, 3>, 2>. Two labels on one union member give two entries
// of the same name.
const LanguageCase kLanguage[] = {
    {"struct_several_declarators", "struct P { long x, y; double z; };", "P",
     "struct P { long x; long y; double z; }"},
    {"module_scoped", "module M { module N { struct S { short s; }; }; };", "::M::N::S",
     "struct S \"IDL:M/N/S:1.0\" { short s; }"},
    {"module_reopened", "module M { struct A { long a; }; }; module M { typedef A B; };", "M::B",
     "typedef struct A \"IDL:M/A:1.0\" { long a; } B \"IDL:M/B:1.0\""},
    {"by_repository_id", "#pragma prefix \"acme.com\"\nmodule M { enum E { one, two }; };",
     "IDL:acme.com/M/E:1.0", "enum E \"IDL:acme.com/M/E:1.0\" { one, two }"},
    {"typedef_declarators_and_arrays", "typedef long A, B[2][3];", "B",
     "typedef array<array<long, 3>, 2> B"},
    {"member_array", "struct S { octet m[4]; };", "S", "struct S { octet m[4]; }"},
    {"bounded_types", "const long N = 3; typedef sequence<string<N * 2>, N + 1> Q; ", "Q",
     "typedef sequence<string<6>, 4> Q"},
    {"nested_sequences", "typedef sequence<sequence<wstring<2>>> W;", "W",
     "typedef sequence<sequence<wstring<2>>> W"},
    {"fixed_type", "typedef fixed<9, 2> Money;", "Money", "typedef fixed<9, 2> Money"},
    {"basic_types",
     "struct B { unsigned short a; unsigned long b; long long c; unsigned long long d;"
     " long double e; wchar f; boolean g; any h; Object i; char j; float k; };",
     "B",
     "struct B { unsigned short a; unsigned long b; long long c; unsigned long long d; long double "
     "e; wchar f; boolean g; any h; Object i; char j; float k; }"},
    {"typecode_through_orb_module", "struct T { CORBA::TypeCode t; };", "T",
     "struct T { TypeCode t; }"},
    {"union_long_default",
     "const long K = 4; union U switch (long) { case 1: case K - 1: long a; case K: string b; "
     "default: octet c; };",
     "U",
     "union U switch (long) { case 1: long a; case 3: long a; case 4: string b; default: "
     "octet c; }"},
    {"union_enum_labels",
     "enum Color { red, green, blue }; union U switch (Color) { case red: long r; case "
     "::blue: short b; };",
     "U",
     "union U switch (enum Color { red, green, blue }) { case red: long r; case blue: short b; }"},
    {"union_char", "union C switch (char) { case 'a': long a; case '\\n': long n; };", "C",
     "union C switch (char) { case 'a': long a; case '\\n': long n; }"},
    {"union_boolean", "union B switch (boolean) { case TRUE: long t; };", "B",
     "union B switch (boolean) { case TRUE: long t; }"},
    {"union_wchar_long_long",
     "union W switch (wchar) { case L'x': long x; }; struct S { W w; "
     "union L switch (unsigned long long) { case 18446744073709551615: long m; } l; };",
     "S",
     "struct S { union W switch (wchar) { case L'x': long x; } w; union L \"IDL:S/L:1.0\" switch "
     "(unsigned long long) { case 18446744073709551615: long m; } l; }"},
    {"union_discriminator_alias", "typedef short D; union U switch (D) { case -1: long m; };", "U",
     "union U switch (short) { case -1: long m; }"},
    {"exception_members", "exception Oops { string why; long code; };", "Oops",
     "exception Oops { string why; long code; }"},
    {"interface", "module M { interface I { void f(); }; };", "M::I",
     "interface I \"IDL:M/I:1.0\""},
    {"forward_interface", "interface I; struct S { I ref; }; interface I {};", "S",
     "struct S { interface I ref; }"},
    {"local_interface", "local interface L {};", "L", "local interface L"},
    {"abstract_interface", "abstract interface A {};", "A", "abstract interface A"},
    {"native", "native Servant;", "Servant", "native Servant"},
    {"value_box", "valuetype Name string;", "Name", "valuebox string Name"},
    {"valuetype_members_and_base",
     "interface I0 {}; valuetype B { public long x; }; abstract valuetype A { void f(); };"
     "valuetype V : B, A supports I0 { public long y, z; private string s[2]; factory make(in "
     "long x); void g(); };",
     "V",
     "valuetype V : valuetype B { public long x; } { public long y; public long z; private string "
     "s[2]; }"},
    {"valuetype_modifiers",
     "abstract valuetype A {}; valuetype B {}; valuetype T : truncatable B {};"
     "custom valuetype C { private ValueBase v; }; struct S { A a; T t; C c; };",
     "S",
     "struct S { abstract valuetype A {} a; truncatable valuetype T : valuetype B {} {} t; custom "
     "valuetype C { private valuetype ValueBase \"IDL:omg.org/CORBA/ValueBase:1.0\" {} v; } c; }"},
    {"escaped_identifier", "struct _struct { long _long; };", "struct",
     "struct \"struct\" { long \"long\"; }"},
    {"pragma_prefix_scopes",
     "#pragma prefix \"P1\"\nmodule M2 { module M3 {\n#pragma prefix \"P2\"\n typedef long T3; "
     "}; typedef long T4;\n#pragma version T4 2.4\n};",
     "M2::M3::T3", "typedef long T3 \"IDL:P2/T3:1.0\""},
    {"pragma_prefix_restored",
     "module M2 { module M3 {\n#pragma prefix \"P2\"\n}; typedef long T; };", "M2::T",
     "typedef long T \"IDL:M2/T:1.0\""},
    {"pragma_version", "module M {typedef long T;\n#pragma version T 2.4\n};", "M::T",
     "typedef long T \"IDL:M/T:2.4\""},
    {"pragma_id", "module M {typedef long T;\n#pragma ID T \"DCE:abc:1\"\n};", "M::T",
     "typedef long T \"DCE:abc:1\""},
    {"typeid", "module M { typedef long T; typeid T \"IDL:other/T:3.0\"; };", "M::T",
     "typedef long T \"IDL:other/T:3.0\""},
    {"typeprefix", "module M { typedef long T; }; typeprefix M \"tp.org\";", "M::T",
     "typedef long T \"IDL:tp.org/M/T:1.0\""},
    {"conditionals",
     "#define A 2\n#if defined(A) && A * 3 == 6\ntypedef long T;\n#elif 1\ntypedef short T;\n"
     "#else\ntypedef char T;\n#endif\n#ifndef A\nerror\n#endif",
     "T", "typedef long T"},
    {"macro_in_text", "#define TYPE unsigned long\n#define N 5\ntypedef sequence<TYPE, N> S;", "S",
     "typedef sequence<unsigned long, 5> S"},
    {"recursive_struct_forward",
     "struct Node; typedef sequence<Node> Nodes; struct Node { string name; Nodes children; };",
     "Node", "struct Node { string name; typedef sequence<Node> Nodes children; }"},
    {"recursive_sequence_typedef",
     "struct Node; typedef sequence<Node> Nodes; struct Node { string name; Nodes children; };",
     "Nodes",
     "typedef sequence<struct Node { string name; typedef sequence<Node> Nodes children; }> "
     "Nodes"},
    {"recursive_union_forward",
     "union U; typedef sequence<U> Us; union U switch (long) { case 1: Us kids; default: long v; "
     "};",
     "U", "union U switch (long) { case 1: typedef sequence<U> Us kids; default: long v; }"},
    {"mutually_recursive_structs",
     "struct A; struct B; typedef sequence<A> As; typedef sequence<B> Bs; struct A { Bs bs; };"
     " struct B { As as; long x; };",
     "B", "struct B { typedef sequence<struct A { typedef sequence<B> Bs bs; }> As as; long x; }"},
    {"recursive_anonymous_sequence", "struct T { sequence<T, 2> kids; };", "T",
     "struct T { sequence<T, 2> kids; }"},
    {"recursive_used_twice_in_another_module",
     "module M { struct N; typedef sequence<N> Ns; struct N { Ns kids; }; };"
     " module Q { struct P { M::N first; M::Ns rest; }; };",
     "Q::P",
     "struct P \"IDL:Q/P:1.0\" { struct N \"IDL:M/N:1.0\" { typedef sequence<N> Ns "
     "\"IDL:M/Ns:1.0\" "
     "kids; } first; Ns rest; }"},
    {"recursive_valuetype_through_a_sequence",
     "valuetype V; typedef sequence<V> Vs; valuetype V { public Vs next; };", "V",
     "valuetype V { public typedef sequence<V> Vs next; }"},
};

// The lambda names each test after its row instead of its index, so a row can be moved or added
// without renaming the others.
INSTANTIATE_TEST_SUITE_P(Cases, IdlLanguage, ::testing::ValuesIn(kLanguage),
                         [](const auto &info) { return std::string(info.param.name); });

// One row of kConstants. The test looks for the name C, so each text must declare a constant C
// outside any module; other declarations may stand before it.
struct ConstantCase {
  const char *name;
  const char *idl;
  // Begins with the constant's type as declared, then its value. An alias is written as the alias,
  // as in "typedef long L 7".
  const char *expected; // the constant C as an any's text
};
PRINT_ROW_BY_NAME(ConstantCase)

class IdlConstant : public Idl, public ::testing::WithParamInterface<ConstantCase> {};

// Parses the row's text and compares the constant as constant_text writes it, so a wrong type
// fails the test just as a wrong value does.
TEST_P(IdlConstant, HasTheValue)
{
  ASSERT_TRUE(parse(GetParam().idl)) << error();
  EXPECT_EQ(constant_text("C"), GetParam().expected);
}

// Some values worked out: -7 / 2 rounds toward zero to -3, and 7 % 3 adds 1, which makes -2. In
// the bitwise row & binds tighter than ^, so 0xFF & ~0x01 is 0xFE, and ^ 0x10 makes it 0xEE, or
// 238. 010 is octal, so 8 + 16 is 24. ~0 fits the declared type: 65535 for an unsigned short. A
// fixed quotient takes the digits it needs, so 3 / 0.003 is 1000 as fixed<4, 0>, and the tiny
// divisor gives a 1 with 30 zeros, which fills all 31 digits.
const ConstantCase kConstants[] = {
    {"add_sub_mul", "const long C = 2 + 3 * 4 - 1;", "long 13"},
    {"div_mod", "const short C = -7 / 2 + 7 % 3;", "short -2"},
    {"shifts", "const unsigned long C = (1 << 10) >> 2;", "unsigned long 256"},
    {"bitwise", "const octet C = (0xF0 | 0x0F) & ~0x01 ^ 0x10;", "octet 238"},
    {"complement_unsigned", "const unsigned short C = ~0;", "unsigned short 65535"},
    {"complement_signed", "const long C = ~5;", "long -6"},
    {"octal_hex", "const long long C = 010 + 0x10;", "long long 24"},
    {"largest_unsigned", "const unsigned long long C = 18446744073709551615;",
     "unsigned long long 18446744073709551615"},
    {"smallest_signed", "const long long C = -9223372036854775807 - 1;",
     "long long -9223372036854775808"},
    {"from_constant", "const long A = 6; const long C = A * A;", "long 36"},
    {"floating", "const double C = 1.5e2 / 4 + 1;", "double 38.5"},
    {"float_of_integer", "const float C = 3;", "float 3"},
    {"long_double", "const long double C = -0.25;", "long double -0.25"},
    {"boolean", "const boolean C = TRUE;", "boolean TRUE"},
    {"char_escape", "const char C = '\\x41';", "char 'A'"},
    {"wchar", "const wchar C = L'\\u263A';", "wchar L'\\u263a'"},
    {"string_joined", "const string C = \"ab\" \"c\\n\";", "string \"abc\\n\""},
    {"bounded_string", "const string<3> C = \"abc\";", "string<3> \"abc\""},
    {"wstring", "const wstring C = L\"hi\";", "wstring L\"hi\""},
    {"enum", "enum E { a, b }; const E C = b;", "enum E { a, b } b"},
    {"alias_type", "typedef long L; const L C = 7;", "typedef long L 7"},
    {"fixed_divisor_of_fraction_zeros", "const fixed C = 3d / 0.003d;", "fixed<4, 0> 1000"},
    {"fixed_divisor_twentieth", "const fixed C = 1d / 0.05d;", "fixed<2, 0> 20"},
    {"fixed_divisor_tiny", "const fixed C = 1d / 0.000000000000000000000000000001d;",
     "fixed<31, 0> 1000000000000000000000000000000"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdlConstant, ::testing::ValuesIn(kConstants),
                         [](const auto &info) { return std::string(info.param.name); });

// One row of kErrors: a text that must not parse, with the place and part of the message that the
// error must carry.
struct ErrorCase {
  const char *name;
  const char *idl;
  // Lines and columns both count from 1, and the line is that of the text as written, with
  // preprocessor lines counted.
  CORBA_unsigned_long line;
  // The column is where the offending token starts: in "const short C = 40000;" sixteen characters
  // come before the number, so it is 17. For a division by zero it is the operator's place, and at
  // the end of the input it is that of the last token read.
  CORBA_unsigned_long column;
  // Only a part of the message is compared, so its wording around that part can change without
  // touching the table.
  const char *message; // contained in the error's message
};
PRINT_ROW_BY_NAME(ErrorCase)

class IdlErrors : public Idl, public ::testing::WithParamInterface<ErrorCase> {};

// Checks the error's fields one by one. The exception's type must be asserted before _value is
// cast, since another exception would hold another structure or none.
TEST_P(IdlErrors, NamesThePlace)
{
  ASSERT_FALSE(parse(GetParam().idl));
  ASSERT_RAISED(ev, ex_Nuvak_IDLError);
  const auto *err = static_cast<const Nuvak_IDLError *>(ev._value);
  EXPECT_STREQ(err->file, "test.idl");
  EXPECT_EQ(err->line, GetParam().line) << err->message;
  EXPECT_EQ(err->column, GetParam().column) << err->message;
  EXPECT_NE(std::string(err->message).find(GetParam().message), std::string::npos) << err->message;
  // The detail text of the exception has to be the same message, so that a caller who knows
  // nothing of Nuvak_IDLError still gets the reason.
  EXPECT_STREQ(Nuvak_exception_detail(&ev), err->message);
}

// Sequences nested past what the parser takes (the stack it may use is bounded).
const std::string kDeepType = [] {
  // The text is "typedef " and then 300 times the nine characters "sequence<". The expected column
  // 1818 is 8 + 201 * 9 + 1, the start of the 202nd "sequence<", where the parser gives up. No
  // closing brackets are needed, as it never gets that far.
  std::string text = "typedef ";
  for (int i = 0; i < 300; i++)
    text += "sequence<";
  return text + "long";
}();

// Sequences the parser takes but deeper than a TypeCode may be: the error names the typedef.
const std::string kTypeDeeperThanTypeCodes = [] {
  // Here the brackets are closed, as the text must be good syntax. The name T stands at column 8 +
  // 150 * 9 + 4 + 150 + 1 + 1 = 1514, the place that the row in kErrors expects.
  std::string text = "typedef ";
  for (int i = 0; i < 150; i++)
    text += "sequence<";
  text += "long";
  for (int i = 0; i < 150; i++)
    text += ">";
  return text + " T;";
}();

const ErrorCase kErrors[] = {
    {"missing_semicolon", "struct S { long a; }\ntypedef long T;", 2, 1, "expected ';'"},
    {"unknown_type", "struct S {\n  Missing m;\n};", 2, 3, "'Missing' is not declared"},
    {"redeclared", "typedef long T;\ntypedef short T;", 2, 15, "already declared"},
    {"case_clash", "typedef long Name;\ntypedef long name;", 2, 14, "clashes with 'Name'"},
    {"duplicate_member", "struct S { long a; short a; };", 1, 26, "declared twice"},
    {"out_of_range", "const short C = 40000;", 1, 17, "out of range"},
    {"division_by_zero", "const long C = 1 / (2 - 2);", 1, 18, "division by zero"},
    {"not_a_constant", "typedef long T; const long C = T;", 1, 32, "is not a constant"},
    {"wrong_label", "union U switch (long) { case 'a': long x; };", 1, 30, "integer constant"},
    {"bad_discriminator", "union U switch (double) { case 1: long x; };", 1, 17,
     "union discriminator"},
    {"unterminated_comment", "typedef long T; /* open", 1, 17, "comment without its end"},
    {"unterminated_if", "#ifdef X\ntypedef long T;", 1, 1, "#if without its #endif"},
    {"else_without_if", "#else\n", 1, 1, "#else without its #if"},
    {"function_macro", "#define F(x) x\n", 1, 1, "function-like macros"},
    {"error_directive", "#if 1\n#error stop here\n#endif", 2, 1, "#error stop here"},
    {"missing_include", "\n#include \"nowhere.idl\"", 2, 1, "cannot open include file"},
    {"component", "module M {\n  component C {};\n};", 2, 3, "not supported"},
    {"home", "home H manages C {};", 1, 1, "not supported"},
    {"forward_never_defined", "struct S;\ntypedef S T;", 1, 1, "never defined"},
    {"bad_character", "typedef long T; @", 1, 17, "unexpected character '@'"},
    {"oneway_with_result", "interface I { oneway long f(); };", 1, 27, "oneway"},
    {"raises_not_exception", "struct E {}; interface I { void f() raises (E); };", 1, 45,
     "not an exception"},
    {"bad_bound", "typedef sequence<long, 0> S;", 1, 24, "positive"},
    {"fixed_division_by_zero", "const fixed C = 1.5d / (0.5d - 0.50d);", 1, 22, "division by zero"},
    {"fixed_out_of_range", "typedef fixed<3, 1> F; const F C = 100.5d;", 1, 36, "out of range"},
    {"fixed_alone_outside_const", "typedef fixed F;", 1, 9, "fixed<D, S>"},
    {"end_of_input", "module M {", 1, 10, "expected '}'"},
    {"macro_blow_up",
     "#define A B B B B B B B B\n#define B C C C C C C C C\n#define C D D D D D D D D\n"
     "#define D E E E E E E E E\n#define E F F F F F F F F\nA",
     6, 1, "macros give too many tokens"},
    {"types_nested_deeply", kDeepType.c_str(), 1, 1818, "types nested too deeply"},
    {"types_deeper_than_typecodes", kTypeDeeperThanTypeCodes.c_str(), 1, 1514, "is refused"},
    {"complement_past_64_bits", "const long long C = ~18446744073709551615;", 1, 21,
     "out of range"},
    {"wstring_with_nul", "const wstring C = L\"a\\0b\";", 1, 19, "holds no NUL"},
    {"wstring_not_utf8", "const wstring C = L\"\xC3\";", 1, 15, "one character of 16 bits"},
    {"interface_inherits_itself", "interface A : A { };", 1, 15, "inherits from itself"},
    {"repository_id_twice",
     "struct A { long x; };\nstruct B { string s; };\ntypeid B \"IDL:A:1.0\";", 2, 1,
     "repository id \"IDL:A:1.0\" of 'B' is that of 'A'"},
    {"valuetype_inherits_itself", "valuetype V : V { public long x; };", 1, 15,
     "inherits from itself"},
    {"recursive_in_place", "struct S;\nstruct T { S s; };\nstruct S { T t; };", 2, 12,
     "'S' would hold itself: a recursive type needs a sequence between"},
    {"union_holding_itself", "union U switch (long) { case 1: U u; };", 1, 33,
     "'U' would hold itself"},
    {"recursive_through_an_array", "struct S;\ntypedef S A[2];\nstruct S { A a; };", 2, 9,
     "'S' would hold itself"},
    // X is made for S's sequence around S's placeholder; then S would hold it in place.
    {"recursive_part_used_in_place",
     "struct S;\nstruct X { S s; };\nstruct S { sequence<X> xs; X x; };", 3, 28,
     "'S' would hold itself"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdlErrors, ::testing::ValuesIn(kErrors),
                         [](const auto &info) { return std::string(info.param.name); });

// One row of kFixed. As in kConstants, the constant looked up is C; here its digits, scale and
// stored bytes are checked instead of its text.
struct FixedCase {
  const char *name;
  const char *idl;
  CORBA_unsigned_short digits; // of the constant's TypeCode
  CORBA_short scale;
  // Two digits to a byte, with the last half byte for the sign: C for plus and zero, D for minus.
  // An even number of digits gets a leading 0 to fill the first byte, so -12.34 is 01 23 4D.
  std::vector<CORBA_octet> bytes; // its value, packed decimal
};
PRINT_ROW_BY_NAME(FixedCase)

class IdlFixedConstant : public Idl, public ::testing::WithParamInterface<FixedCase> {};

// Looks behind the text form at the value itself: first the TypeCode beneath any typedefs, then
// the size it asks for, then the bytes in memory.
TEST_P(IdlFixedConstant, HoldsThePackedDecimal)
{
  ASSERT_TRUE(parse(GetParam().idl)) << error();
  CORBA_any *v = Nuvak_IDL_constant(repo, "C", &ev);
  ASSERT_NE(v, nullptr);
  CORBA_TypeCode ut = v->_type;
  // A constant declared with a typedef, as Money in the row to_its_type, has an alias for its
  // type. The loop goes down to the type beneath; for a plain fixed constant it does not run at
  // all.
  while (CORBA_TypeCode_kind(ut, &ev) == CORBA_tk_alias) {
    CORBA_TypeCode next = CORBA_TypeCode_content_type(ut, &ev);
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(next), nullptr); // v keeps it alive
    ut = next;
  }
  ASSERT_EQ(CORBA_TypeCode_kind(ut, &ev), CORBA_tk_fixed);
  // The digits and the sign's half byte, rounded up to whole bytes: 5 digits take 5 / 2 + 1 = 3
  // bytes, 4 digits also take 3, and 31 take 16.
  EXPECT_EQ(Nuvak_gather_alloc_info(ut), GetParam().digits / 2u + 1);
  // A fixed type built by hand with the row's digits and scale. Comparing with it checks both
  // numbers at once, without a getter for each.
  CORBA_TypeCode expected =
      CORBA_ORB_create_fixed_tc(nullptr, GetParam().digits, GetParam().scale, &ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(ut, expected, &ev));
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(expected), nullptr);
  const auto *bytes = static_cast<const CORBA_octet *>(v->_value);
  // The row says how many bytes are read, so its list must be no longer than the value, digits / 2
  // + 1 bytes.
  EXPECT_EQ(std::vector<CORBA_octet>(bytes, bytes + GetParam().bytes.size()), GetParam().bytes);
  // The any goes last, because ut and bytes both point into what it keeps alive.
  CORBA_free(v);
}

// Trailing zeros after the point and leading zeros are dropped unless the declared type asks for
// them: 1.50d has 2 digits and scale 1, while 3.1d as fixed<5, 2> becomes 003.10, stored as 00 31
// 0C. 1.25 + 2 - 0.5 is 2.75, stored as 27 5C. Digits past the 31st are cut off, not rounded: the
// exact product in the last row ends in 25, and its final 5 goes, which leaves the 2 in the byte
// 2C.
const FixedCase kFixed[] = {
    {"literal", "const fixed C = 1.50d;", 2, 1, {0x01, 0x5C}},
    {"negative", "const fixed C = -012.340d;", 4, 2, {0x01, 0x23, 0x4D}},
    {"sum_and_difference", "const fixed C = 1.25d + 2 - 0.5d;", 3, 2, {0x27, 0x5C}},
    {"product", "const fixed C = 1.5d * -1.5d;", 3, 2, {0x22, 0x5D}},
    {"zero", "const fixed C = 1.5d - 1.50d;", 1, 0, {0x0C}},
    {"to_its_type", "typedef fixed<5, 2> Money; const Money C = 3.1d;", 5, 2, {0x00, 0x31, 0x0C}},
    {"quotient", "const fixed C = 1.5d / 4;", 3, 3, {0x37, 0x5C}},
    // 1/3 keeps 31 digits, all after the point.
    {"quotient_truncated",
     "const fixed C = 1d / 3;",
     31,
     31,
     {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x3C}},
    // 0.0833...3325 keeps its first 31 digits after the point.
    {"product_truncated",
     "const fixed C = 0.333333333333333333333333333333d * 0.25d;",
     31,
     31,
     {0x08, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x33,
      0x2C}},
};

INSTANTIATE_TEST_SUITE_P(Cases, IdlFixedConstant, ::testing::ValuesIn(kFixed),
                         [](const auto &info) { return std::string(info.param.name); });

// A valuetype may hold itself in place, but the ORB's values hold their members in place: its
// TypeCode, and those of types holding it, are an implementation limit; the rest stay.
TEST_F(Idl, ValuetypeHoldingItselfIsAnImplementationLimit)
{
  // The text itself is accepted. The limit shows only when a TypeCode is asked for, so the parse
  // must succeed here and the look-ups below must fail.
  ASSERT_TRUE(parse("valuetype W { public W next; }; struct S { W w; }; typedef long L;"))
      << error();
  EXPECT_EQ(Nuvak_IDL_lookup(repo, "W", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  CORBA_exception_free(&ev);
  // S is not recursive itself, but it holds W in place and so cannot have a TypeCode either.
  EXPECT_EQ(Nuvak_IDL_lookup(repo, "S", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  CORBA_exception_free(&ev);
  // L has nothing to do with W, so its TypeCode must still be given after the two refusals.
  EXPECT_EQ(type_text("L"), "typedef long L");
}

// Each of L0 ... L16 holds the next four times and refers back to the one before through a
// sequence: a TypeCode made on placeholders is kept while they are open, so that each is made a
// few times (not once per path to it, 4 to the 16th).
TEST_F(Idl, RecursiveTypesReachedByManyPathsAreMadeAFewTimes)
{
  // L0 holds L1 four times, L1 holds L2 four times and so on, which makes 4 to the 16th, about 4.3
  // thousand million, paths from L0 to L16.
  constexpr int kLevels = 16;
  std::string text;
  // Each struct is declared ahead, because the sequence in L5, say, names L4, which is defined
  // only after it.
  for (int i = 0; i <= kLevels; i++)
    text += "struct L" + std::to_string(i) + ";\n";
  // Written from the last level down to the first: a member held in place needs its type defined
  // already, so L16 must come before L15, and L0 comes last.
  for (int i = kLevels; i >= 0; i--) {
    const std::string next = "L" + std::to_string(i + 1);
    text += "struct L" + std::to_string(i) + " { ";
    // The last level has no next one. Its name, L17, is made above but must not get into the text.
    if (i < kLevels)
      text += next + " a, b, c, d; ";
    // L0 has no level before it, so it alone gets no sequence back.
    if (i > 0)
      text += "sequence<L" + std::to_string(i - 1) + "> up; ";
    text += "long v; };\n";
  }
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(parse(text)) << error();
  // The limit is wide, as it only has to tell a few makings of each type from thousands of
  // millions; a slow machine should still pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  CORBA_TypeCode l0 = Nuvak_IDL_lookup(repo, "L0", &ev);
  CORBA_TypeCode l1 = Nuvak_IDL_lookup(repo, "L1", &ev);
  ASSERT_NE(l0, nullptr);
  ASSERT_NE(l1, nullptr);
  // Member 0 of L0 is a, of type L1. Reached this way it has to equal the L1 that was looked up by
  // name, though the two may have been made by different routes through the recursion.
  CORBA_TypeCode a = CORBA_TypeCode_member_type(l0, 0, &ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(a, l1, &ev));
  // The two look-ups and the member's type each gave a reference of their own, so all three are
  // released.
  for (CORBA_TypeCode tc : {l0, l1, a})
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

TEST_F(Idl, IncludesSearchTheIncludingFolderFirstAndNameTheChain)
{
  // mkdtemp writes the folder's name over the X's, so this has to be an array that can be changed
  // and not a pointer to a literal.
  char dir_template[] = "/tmp/nuvak-idl-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  ASSERT_EQ(system(("mkdir -p " + dir + "/a " + dir + "/b").c_str()), 0);
  // Each stream is a temporary that is closed at the end of its statement, so the file is complete
  // on disk before the parser opens it.
  std::ofstream(dir + "/a/inc.idl") << "#pragma prefix \"inner\"\ntypedef long FromA;\n";
  std::ofstream(dir + "/b/inc.idl") << "typedef long FromB;\n";
  std::ofstream(dir + "/b/bad.idl") << "typedef long Bad;\n\ntypedef Missing X;\n";
  // Both folders hold an inc.idl. The quoted form has to find the one beside main.idl, and the
  // form in angle brackets the one in the -I folder; with only one of them found, either FromA or
  // FromB would be missing.
  std::ofstream(dir + "/a/main.idl")
      << "#pragma prefix \"outer\"\n#include \"inc.idl\"\n#include <inc.idl>\ntypedef long M;\n";
  // options keeps a pointer into this string, so it must live until the last parse that uses them.
  const std::string inc = "-I" + dir + "/b";
  const char *options[] = {inc.c_str(), nullptr};
  repo = Nuvak_IDL_parse_file((dir + "/a/main.idl").c_str(), options, &ev);
  ASSERT_NE(repo, nullptr) << error();
  EXPECT_EQ(type_text("FromA"), "typedef long FromA \"IDL:inner/FromA:1.0\"");
  EXPECT_EQ(type_text("FromB"), "typedef long FromB"); // an included file starts with no prefix
  // The prefix "inner" set inside a/inc.idl ends with that file, so M is back under "outer".
  EXPECT_EQ(type_text("M"), "typedef long M \"IDL:outer/M:1.0\"");

  std::ofstream(dir + "/a/main2.idl") << "typedef long Before;\n#include <bad.idl>\n";
  // This test calls the file parser directly and not through parse(), so it has to free the old
  // repository itself before repo is overwritten.
  Nuvak_IDL_free(repo);
  repo = Nuvak_IDL_parse_file((dir + "/a/main2.idl").c_str(), options, &ev);
  ASSERT_EQ(repo, nullptr);
  ASSERT_RAISED(ev, ex_Nuvak_IDLError);
  const auto *err = static_cast<const Nuvak_IDLError *>(ev._value);
  EXPECT_EQ(std::string(err->file), dir + "/b/bad.idl");
  EXPECT_EQ(err->line, 3u);
  EXPECT_NE(std::string(err->message).find("included from " + dir + "/a/main2.idl:2"),
            std::string::npos)
      << err->message;
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

TEST_F(Idl, OptionsDefineAndUndefine)
{
  // N is defined nowhere in this text. It has to come from an option, and it is needed only while
  // WIDE is defined.
  const char *text = "#ifdef WIDE\ntypedef sequence<long, N> S;\n#else\ntypedef short S;\n#endif";
  ASSERT_TRUE(parse(text, {"-DWIDE", "-DN=8"})) << error();
  EXPECT_EQ(type_text("S"), "typedef sequence<long, 8> S");
  // The -U comes after the -D of the same name and undoes it, so the #else branch is taken and S
  // is a short.
  ASSERT_TRUE(parse(text, {"-DWIDE", "-UWIDE"})) << error();
  EXPECT_EQ(type_text("S"), "typedef short S");
  // An option that is not known is the caller's mistake and not one in the text, so it raises
  // BAD_PARAM and not an error with a place.
  EXPECT_FALSE(parse(text, {"--wide"}));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

TEST_F(Idl, LookUpsRefuseWhatIsNotThere)
{
  // One each of a type, a constant and an interface, so that the look-ups below can name something
  // of the wrong kind as well as something that is not there.
  ASSERT_TRUE(parse("module M { typedef long T; const long C = 1; interface I { void f(); }; };"))
      << error();
  EXPECT_EQ(Nuvak_IDL_lookup(repo, "M::Nope", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  EXPECT_STREQ(Nuvak_exception_detail(&ev), "no such name in the IDL repository");
  // The refusals in this test all raise BAD_PARAM. Without freeing in between, a call that raised
  // nothing could pass on the exception of the one before.
  CORBA_exception_free(&ev);
  // M::T is declared, but as a type. Asking for it as a constant is refused just like a missing
  // name.
  EXPECT_EQ(Nuvak_IDL_constant(repo, "M::T", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  CORBA_exception_free(&ev);
  // Here the interface is found and only its operation g is missing.
  EXPECT_EQ(Nuvak_IDL_operation(repo, "M::I", "g", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  CORBA_exception_free(&ev);
  EXPECT_EQ(Nuvak_IDL_lookup(nullptr, "M::T", &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  CORBA_exception_free(&ev);
  EXPECT_EQ(Nuvak_IDL_parse_string(nullptr, nullptr, nullptr, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  CORBA_exception_free(&ev);

  CORBA_sequence_string *ids = Nuvak_IDL_type_ids(repo, &ev);
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(ids->_length, 2u);
  EXPECT_STREQ(ids->_buffer[0], "IDL:M/T:1.0");
  EXPECT_STREQ(ids->_buffer[1], "IDL:M/I:1.0");
  CORBA_free(ids);
}

// The operation record as text, through its own TypeCode.
std::string operation_text(const Nuvak_IDL_Operation *op)
{
  // The any only borrows the record: its last field, CORBA_FALSE, says that it does not own the
  // value, so the caller still frees op. The cast is needed because an any's value pointer is not
  // const; the record is only read. The text has the form "struct ... {members} {value}", and the
  // cut at its first "} {" keeps the value with its opening brace.
  CORBA_any any = {TC_Nuvak_IDL_Operation, const_cast<Nuvak_IDL_Operation *>(op), CORBA_FALSE};
  Env env;
  CORBA_char *text = Nuvak_any_to_string(&any, env);
  std::string out = text ? text : "";
  CORBA_free(text);
  // The record's own type is written first; the value is what the tests compare.
  return out.substr(out.find("} {") + 2);
}

TEST_F(Idl, OperationRecordsOfTheCorpus)
{
  // The IDL files that omniORB installs. They must be on the machine, or the first parse fails the
  // test.
  const std::string dir = "/usr/share/idl/omniORB";
  // Two folders, because the files include each other both by names that start with COS/ and by
  // plain names. The strings must outlive options, which points into them.
  const std::string inc = "-I" + dir, cos = "-I" + dir + "/COS";
  const char *options[] = {inc.c_str(), cos.c_str(), nullptr};
  repo = Nuvak_IDL_parse_file((dir + "/COS/CosNotifyChannelAdmin.idl").c_str(), options, &ev);
  ASSERT_NE(repo, nullptr) << error();
  // A second repository beside the fixture's. TearDown knows only repo, so this one is freed at
  // the end of the test.
  Nuvak_IDL_Repository naming =
      Nuvak_IDL_parse_file((dir + "/COS/CosNaming.idl").c_str(), options, &ev);
  ASSERT_NE(naming, nullptr) << error();

  // Gives a record of the caller's own. It holds the name, the result, the parameters and the
  // exceptions, and one CORBA_free gives it all back.
  Nuvak_IDL_Operation *resolve =
      Nuvak_IDL_operation(naming, "::CosNaming::NamingContext", "resolve", &ev);
  ASSERT_NE(resolve, nullptr);
  EXPECT_STREQ(resolve->name, "resolve");
  EXPECT_FALSE(resolve->oneway);
  EXPECT_EQ(CORBA_TypeCode_kind(resolve->result, &ev), CORBA_tk_objref);
  ASSERT_EQ(resolve->parameters._length, 1u);
  EXPECT_STREQ(resolve->parameters._buffer[0].name, "n");
  EXPECT_EQ(resolve->parameters._buffer[0].mode, CORBA_PARAM_IN);
  CORBA_TypeCode name_tc = Nuvak_IDL_lookup(naming, "CosNaming::Name", &ev);
  // The parameter's type has to equal what a look-up of CosNaming::Name gives, typedef included,
  // and not merely have the same kind.
  EXPECT_TRUE(CORBA_TypeCode_equal(resolve->parameters._buffer[0].type, name_tc, &ev));
  ASSERT_EQ(resolve->exceptions._length, 3u);
  // The exceptions come in the order of the raises clause, where NotFound is the first. The id is
  // a string of the caller's and is freed below.
  char *ex_id = CORBA_TypeCode_id(resolve->exceptions._buffer[0], &ev);
  EXPECT_STREQ(ex_id, "IDL:omg.org/CosNaming/NamingContext/NotFound:1.0");
  CORBA_free(ex_id);
  // Only the first 28 characters are compared, up to the F of FALSE, since the types that follow
  // are long when written in full.
  EXPECT_EQ(operation_text(resolve).substr(0, 28), "{ name: \"resolve\", oneway: F");
  CORBA_free(resolve);

  // Inherited from NamingContext, by repository id.
  Nuvak_IDL_Operation *inherited =
      Nuvak_IDL_operation(naming, "IDL:omg.org/CosNaming/NamingContextExt:1.0", "bind", &ev);
  ASSERT_NE(inherited, nullptr);
  ASSERT_EQ(inherited->parameters._length, 2u);
  EXPECT_STREQ(inherited->parameters._buffer[1].name, "obj");
  CORBA_free(inherited);
  // An operation of the interface itself, as against the inherited bind above: both must be found
  // through the same derived interface.
  Nuvak_IDL_Operation *own =
      Nuvak_IDL_operation(naming, "CosNaming::NamingContextExt", "to_name", &ev);
  ASSERT_NE(own, nullptr);
  CORBA_free(own);

  // An attribute's two operations, as GIOP names them.
  Nuvak_IDL_Operation *get = Nuvak_IDL_operation(repo, "CosNotifyChannelAdmin::ProxySupplier",
                                                 "_get_priority_filter", &ev);
  ASSERT_NE(get, nullptr) << ev._id;
  // Reading an attribute takes no parameters and gives the attribute's type as the result. The
  // _set_ operation below is the reverse: one parameter and a void result.
  EXPECT_EQ(get->parameters._length, 0u);
  char *result_id = CORBA_TypeCode_id(get->result, &ev);
  EXPECT_STREQ(result_id, "IDL:omg.org/CosNotifyFilter/MappingFilter:1.0");
  CORBA_free(result_id);
  CORBA_free(get);
  Nuvak_IDL_Operation *set = Nuvak_IDL_operation(repo, "CosNotifyChannelAdmin::ProxySupplier",
                                                 "_set_priority_filter", &ev);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->parameters._length, 1u);
  EXPECT_EQ(CORBA_TypeCode_kind(set->result, &ev), CORBA_tk_void);
  CORBA_free(set);
  EXPECT_EQ(Nuvak_IDL_operation(repo, "CosNotifyChannelAdmin::ProxySupplier", "_set_MyType", &ev),
            nullptr); // readonly
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(name_tc), nullptr);
  Nuvak_IDL_free(naming);
}

TEST_F(Idl, OnewayOutInoutAndContexts)
{
  // ping is declared in B and asked for through I, so it checks inheritance along with the oneway
  // flag.
  ASSERT_TRUE(parse("exception E {}; interface B { oneway void ping(in string s); };"
                    "interface I : B { long f(out short o, inout double d) raises (E)"
                    " context (\"user\", \"x*\"); };"))
      << error();
  Nuvak_IDL_Operation *ping = Nuvak_IDL_operation(repo, "I", "ping", &ev);
  ASSERT_NE(ping, nullptr);
  EXPECT_TRUE(ping->oneway);
  CORBA_free(ping);
  Nuvak_IDL_Operation *f = Nuvak_IDL_operation(repo, "I", "f", &ev);
  ASSERT_NE(f, nullptr);
  // The whole record is compared here, as its types are short: the parameters in their order with
  // their modes, then the exceptions and the contexts, of which "x*" is kept as written.
  EXPECT_EQ(operation_text(f),
            "{ name: \"f\", oneway: FALSE, result: long, parameters: [{ name: \"o\", mode: "
            "PARAM_OUT, type: short }, { name: \"d\", mode: PARAM_INOUT, type: double }], "
            "exceptions: [exception E {}], contexts: [\"user\", \"x*\"] }");
  CORBA_free(f);
}

TEST(IdlRecords, LayOutAsTheirCStructs)
{
  // The size computed from the TypeCode must be what the C compiler gives the struct.
  // operation_text reads the record through this TypeCode, so a field added to only one of the two
  // would make it read at wrong offsets.
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_Nuvak_IDL_Operation), sizeof(Nuvak_IDL_Operation));
  EXPECT_EQ(Nuvak_TypeCode_alignment(TC_Nuvak_IDL_Operation), alignof(Nuvak_IDL_Operation));
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_Nuvak_IDL_Parameter), sizeof(Nuvak_IDL_Parameter));
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_Nuvak_IDLError), sizeof(Nuvak_IDLError));
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_CORBA_ParameterMode), sizeof(CORBA_ParameterMode));
}

TEST(IdlThreads, ParsesAtOnce)
{
  // The threads share only this text, which is not changed once they have started.
  std::string text;
  for (int i = 0; i < 200; i++)
    text += "module M" + std::to_string(i) + " { struct S { long a; string b; }; };\n";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([&text] {
      // Four threads of five rounds each make twenty parses, with a repository and an environment
      // for each round, so nothing but the parser's own state could be shared between them.
      for (int round = 0; round < 5; round++) {
        CORBA_Environment ev;
        CORBA_exception_init(&ev);
        Nuvak_IDL_Repository repo = Nuvak_IDL_parse_string(text.c_str(), "t.idl", nullptr, &ev);
        EXPECT_NE(repo, nullptr);
        // M199 is the last of the 200 modules, so finding it shows that the text was read to its
        // end.
        CORBA_TypeCode tc = Nuvak_IDL_lookup(repo, "M199::S", &ev);
        EXPECT_NE(tc, nullptr);
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
        Nuvak_IDL_free(repo);
        CORBA_exception_free(&ev);
      }
    });
  // The threads must be joined before the function returns: they hold a reference to text, and
  // destroying a std::thread that is still joinable ends the program.
  for (auto &th : threads)
    th.join();
}

} // namespace
