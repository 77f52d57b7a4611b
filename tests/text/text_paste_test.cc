// The text form's type reader takes what a user pastes from IDL where today's texts leave room:
// a trailing ';', several declarators in a member, member arrays and scoped names.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// One text to paste and the spelling it must come back as. The two differ wherever the reader
// accepts more than the printer writes.
struct PasteCase {
  const char *name;
  const char *text;
  const char *printed; // what the TypeCode read prints as
};

class TextPaste : public EnvTest, public ::testing::WithParamInterface<PasteCase> {};

// Reading is checked through printing: a member that was lost, merged or given the wrong
// dimensions shows up as a different string.
TEST_P(TextPaste, ReadsAsTheTypeItSpells)
{
  CORBA_TypeCode tc = Nuvak_TypeCode_from_string(GetParam().text, &ev);
  ASSERT_NO_EXCEPTION(ev);
  CORBA_char *text = Nuvak_TypeCode_to_string(tc, &ev);
  EXPECT_STREQ(text, GetParam().printed);
  CORBA_free(text);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

// Dimensions belong to the declarator they follow: in octet a[2][3], b, c[4] the b stays a plain
// octet. Geometry::P and ::P both find the P already read, and print as P.
const PasteCase kPaste[] = {
    {"trailing_semicolon", "struct P { long x; };", "struct P { long x; }"},
    {"several_declarators", "struct P { long x, y; string s; }",
     "struct P { long x; long y; string s; }"},
    {"declarators_with_arrays", "struct G { octet a[2][3], b, c[4]; }",
     "struct G { octet a[2][3]; octet b; octet c[4]; }"},
    {"scoped_name", "struct L { struct P { long x; } a; Geometry::P b; ::P c; }",
     "struct L { struct P { long x; } a; P b; P c; }"},
    {"exception_declarators", "exception E { long code, minor; };",
     "exception E { long code; long minor; }"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextPaste, ::testing::ValuesIn(kPaste),
                         [](const auto &info) { return std::string(info.param.name); });

// The leniency ends here: a union case takes one declarator, one ';' may close a type but not two,
// and a qualifier does not rescue a P that was never declared.
TEST_F(TextPaste, UnionCasesKeepOneDeclaratorAndOneSemicolonEndsAType)
{
  EXPECT_EQ(Nuvak_TypeCode_from_string("union U switch (long) { case 1: long a, b; }", &ev),
            nullptr);
  EXPECT_RAISED(ev, ex_Nuvak_ParseError);
  CORBA_exception_free(&ev);
  EXPECT_EQ(Nuvak_TypeCode_from_string("long;;", &ev), nullptr);
  EXPECT_RAISED(ev, ex_Nuvak_ParseError);
  CORBA_exception_free(&ev);
  EXPECT_EQ(Nuvak_TypeCode_from_string("struct S { Missing::P p; }", &ev), nullptr);
  EXPECT_RAISED(ev, ex_Nuvak_ParseError);
}

} // namespace
