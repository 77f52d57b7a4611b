// JSON through the C++ interface: the wrappers give the C calls' texts and values, and their
// failures arrive as the interface's exceptions.
#include <gtest/gtest.h>

#include <string>

#include "nuvak/corba.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::TypeCode;

TEST(CppJson, WritesAndReadsBackBothForms)
{
  const Any v = Any::from_string("struct P { long x; string s; } { x: 1, s: \"a\" }");
  EXPECT_EQ(v.to_json(), "{\"x\":1,\"s\":\"a\"}");
  EXPECT_EQ(v.to_json(NUVAK_JSON_INDENT), "{\n  \"x\": 1,\n  \"s\": \"a\"\n}");
  const TypeCode tc = TypeCode::from_string("struct P { long x; string s; }");
  EXPECT_TRUE(Any::from_json(tc, "{\"s\":\"a\",\"x\":1}") == v);
  EXPECT_TRUE(Any::from_json(v.to_json(NUVAK_JSON_WITH_TYPE)) == v);
}

TEST(CppJson, FailuresThrowTheirExceptions)
{
  const TypeCode tc = TypeCode::from_string("long");
  try {
    (void)Any::from_json(tc, "true");
    FAIL() << "no exception";
  } catch (const nuvak::UserException &e) {
    EXPECT_EQ(e.id(), ex_Nuvak_ParseError);
  }
  try {
    (void)Any::from_string("string \"\\xff\"").to_json();
    FAIL() << "no exception";
  } catch (const nuvak::SystemException &e) {
    EXPECT_EQ(e.id(), ex_CORBA_DATA_CONVERSION);
  }
  // A NUL inside the text would cut it short: refused before the call, as the text readers do.
  EXPECT_THROW((void)Any::from_json(tc, std::string("1\0 2", 4)), nuvak::InvalidValue);
}

} // namespace
