// The C++ face of the IDL front end: a repository's look-ups as owning handles, operation
// records as structs, and IdlError with its place.
#include <gtest/gtest.h>

#include "nuvak/idl.hpp"

namespace {

// N is declared nowhere in this text, so it parses only when the caller defines N. Its first use
// is on the third line, as the bound of Order.
const char kShop[] =
    "module Shop {\n"
    "  struct Item { string name; unsigned short count; };\n"
    "  typedef sequence<Item, N> Order;\n"
    "  const long Limit = N * 2;\n"
    "  exception Closed {};\n"
    "  interface Till { long ring(in Order o, out double total) raises (Closed); };\n"
    "};\n";

TEST(IdlRepository, LooksUpTypesConstantsAndOperations)
{
  // With N defined as 3, Order is a sequence of at most 3 items and Limit is 3 * 2 = 6.
  nuvak::IdlRepository repo = nuvak::IdlRepository::parse_string(kShop, "shop.idl", {"-DN=3"});
  nuvak::TypeCode order = repo.lookup("::Shop::Order");
  EXPECT_EQ(order.kind(), CORBA_tk_alias);
  // The ids come in the order of declaration, and the constant Limit has no entry among them.
  EXPECT_EQ(repo.type_ids(),
            (std::vector<std::string>{"IDL:Shop/Item:1.0", "IDL:Shop/Order:1.0",
                                      "IDL:Shop/Closed:1.0", "IDL:Shop/Till:1.0"}));
  EXPECT_EQ(repo.constant("Shop::Limit").to_string(), "long 6");
  nuvak::IdlOperation ring = repo.operation("IDL:Shop/Till:1.0", "ring");
  EXPECT_EQ(ring.name, "ring");
  EXPECT_FALSE(ring.oneway);
  EXPECT_EQ(ring.result.kind(), CORBA_tk_long);
  ASSERT_EQ(ring.parameters.size(), 2u);
  EXPECT_EQ(ring.parameters[1].mode, CORBA_PARAM_OUT);
  // The parameter keeps the declared alias type, so it equals what the look-up of Order returned.
  EXPECT_TRUE(ring.parameters[0].type.equal(order));
  ASSERT_EQ(ring.exceptions.size(), 1u);
  EXPECT_EQ(ring.exceptions[0].kind(), CORBA_tk_except);
  EXPECT_THROW(repo.lookup("Shop::Nothing"), nuvak::SystemException);
}

TEST(IdlRepository, ThrowsIdlErrorWithThePlace)
{
  try {
    nuvak::IdlRepository::parse_string(kShop, "shop.idl");
    FAIL() << "parsed without N";
  } catch (const nuvak::IdlError &e) {
    EXPECT_EQ(e.file(), "shop.idl");
    EXPECT_EQ(e.line(), 3u);
    // Lines and columns count from 1: two spaces, "typedef sequence<Item, " and then N in column
    // 26.
    EXPECT_EQ(e.column(), 26u);
    EXPECT_EQ(e.message(), "'N' is not declared");
    EXPECT_EQ(e.id(), ex_Nuvak_IDLError);
  }
  EXPECT_THROW(nuvak::IdlRepository::parse_string("", "x.idl", {"-X"}), nuvak::SystemException);
}

} // namespace
