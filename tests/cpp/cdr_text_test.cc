// The C++ CDR and text functions: encapsulations in and out of the byte containers a program
// holds, text both ways, and failures that keep what the C exception held (a decode's offset and
// reason, a text's offset and message).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "nuvak/dynamic-any.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::TypeCode;
namespace cdr = nuvak::cdr;

const char kPointText[] = "struct Point { long x; long y; } { x: 1, y: -2 }";

TEST(CppCdr, EncodesAndDecodesThroughAnyByteContainer)
{
  const Any point = nuvak::any_from_string(kPointText);
  const std::vector<std::uint8_t> bytes = cdr::encode(point);
  ASSERT_FALSE(bytes.empty());
  const std::string as_string(bytes.begin(), bytes.end());
  std::array<char, 128> as_array{};
  ASSERT_LE(bytes.size(), as_array.size());
  std::copy(bytes.begin(), bytes.end(), as_array.begin());

  EXPECT_EQ(point, cdr::decode(bytes));
  EXPECT_EQ(point, cdr::decode(as_string));
  EXPECT_EQ(point, cdr::decode(std::string_view(as_string)));
  EXPECT_EQ(point, cdr::decode(as_array.data(), bytes.size()));

  const std::vector<std::uint8_t> value = cdr::encode_value(point);
  EXPECT_LT(value.size(), bytes.size()); // no TypeCode
  EXPECT_EQ(point, cdr::decode_value(value, point.type()));
  EXPECT_EQ(nuvak::to_string(point), nuvak::to_string(cdr::decode_value(value, point.type())));
}

// A MARSHAL keeps the offset where decoding stopped and why, as the C exception says them.
TEST(CppCdr, BadBytesThrowMarshalWithTheOffsetAndReason)
{
  std::vector<std::uint8_t> bytes = cdr::encode(nuvak::any_from_string(kPointText));
  struct Case {
    std::vector<std::uint8_t> bytes;
    CORBA_unsigned_long minor;
    const char *detail;
  };
  std::vector<std::uint8_t> longer = bytes;
  longer.push_back(0);
  std::vector<std::uint8_t> shorter(bytes.begin(), bytes.end() - 2);
  for (const Case &c :
       {Case{shorter, static_cast<CORBA_unsigned_long>(bytes.size() - 4), "cut short"},
        Case{longer, static_cast<CORBA_unsigned_long>(bytes.size()),
             "bytes left after the value"}}) {
    try {
      (void)cdr::decode(c.bytes);
      ADD_FAILURE() << "no exception for " << c.detail;
    } catch (const nuvak::SystemException &e) {
      EXPECT_EQ(ex_CORBA_MARSHAL, e.id());
      EXPECT_EQ(c.minor, e.minor());
      EXPECT_EQ(c.detail, e.detail());
    }
  }
}

TEST(CppText, TypesAndValuesBothWays)
{
  const TypeCode seq = nuvak::type_from_string("sequence<string<8>, 4>");
  EXPECT_EQ("sequence<string<8>, 4>", nuvak::to_string(seq));
  const Any names = nuvak::any_from_string(seq, "[\"Ada\", \"Grace\"]");
  EXPECT_EQ("sequence<string<8>, 4> [\"Ada\", \"Grace\"]", nuvak::to_string(names));
  EXPECT_EQ(names, nuvak::any_from_string(nuvak::to_string(names)));
  EXPECT_NE(nuvak::to_string(names), nuvak::to_string(names, 2)); // broken into lines
}

// ParseError keeps the offset and message of the C value.
TEST(CppText, ParseErrorKeepsTheOffsetAndMessage)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  const char text[] = "struct P { long x; } { x: TRUE }";
  EXPECT_EQ(nullptr, Nuvak_any_from_string(nullptr, text, &ev));
  ASSERT_EQ(CORBA_USER_EXCEPTION, ev._major);
  const auto *c = static_cast<const Nuvak_ParseError *>(CORBA_exception_value(&ev));
  const std::string message = c->message;
  const CORBA_unsigned_long offset = c->offset;
  EXPECT_EQ(message, Nuvak_exception_detail(&ev));
  CORBA_exception_free(&ev);
  try {
    (void)nuvak::any_from_string(text);
    FAIL() << "no exception";
  } catch (const nuvak::ParseError &e) {
    EXPECT_EQ(ex_Nuvak_ParseError, e.id());
    EXPECT_EQ(offset, e.offset());
    EXPECT_EQ(message, e.message());
    EXPECT_EQ(26u, e.offset());
  }
}

} // namespace
