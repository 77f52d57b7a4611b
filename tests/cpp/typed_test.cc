// Typed access: each C++ type reaches the one typed operation of its IDL type, in both
// directions, so types the C mapping spells alike (boolean and octet, wchar and unsigned short)
// stay apart; the basic-type sequences as vectors; strings of every form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "nuvak/dynamic-any.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::DynAny;
using nuvak::TypeCode;
namespace tc = nuvak::tc;

class CppTyped : public LogCapture {};

// Inserts v into a DynAny of type t and reads it back; a C++ type of the same width but another
// IDL type is refused both ways.
template <class T, class Other>
void round_trip(const TypeCode &t, const T &v, CORBA_TCKind kind, const Other &other)
{
  SCOPED_TRACE(t.to_string());
  DynAny d = DynAny::create(t);
  EXPECT_EQ(kind, d.kind());
  d.insert(v);
  EXPECT_EQ(v, d.template get<T>());
  EXPECT_THROW(d.insert(other), nuvak::TypeMismatch);
  EXPECT_THROW((void)d.template get<Other>(), nuvak::TypeMismatch);
  EXPECT_EQ(v, d.template get<T>()); // the refused insert changed nothing
}

TEST_F(CppTyped, EveryScalarReachesItsOwnOperation)
{
  round_trip(tc::boolean(), true, CORBA_tk_boolean, std::uint8_t{1});
  round_trip(tc::octet(), std::uint8_t{0xfe}, CORBA_tk_octet, true);
  round_trip(tc::char_(), 'q', CORBA_tk_char, std::uint8_t{'q'});
  round_trip(tc::wchar(), char16_t{0x263a}, CORBA_tk_wchar, std::uint16_t{0x263a});
  round_trip(tc::ushort(), std::uint16_t{0xfffe}, CORBA_tk_ushort, char16_t{0xfffe});
  round_trip(tc::short_(), std::int16_t{-32768}, CORBA_tk_short, std::uint16_t{1});
  round_trip(tc::long_(), std::numeric_limits<std::int32_t>::min(), CORBA_tk_long,
             std::uint32_t{1});
  round_trip(tc::ulong(), std::numeric_limits<std::uint32_t>::max(), CORBA_tk_ulong,
             std::int32_t{1});
  round_trip(tc::longlong(), std::numeric_limits<std::int64_t>::min(), CORBA_tk_longlong,
             std::uint64_t{1});
  round_trip(tc::ulonglong(), std::numeric_limits<std::uint64_t>::max(), CORBA_tk_ulonglong,
             std::int64_t{1});
  round_trip(tc::float_(), 1.5f, CORBA_tk_float, 1.5);
  round_trip(tc::double_(), -0.25, CORBA_tk_double, 1.5f);
  round_trip(tc::longdouble(), 0.125L, CORBA_tk_longdouble, 0.125);
  round_trip(tc::string(), std::string("tea"), CORBA_tk_string, std::u16string(u"tea"));
  round_trip(tc::wstring(), std::u16string(u"t\u00e9a"), CORBA_tk_wstring, std::string("tea"));
}

TEST_F(CppTyped, StringsGoInFromEveryForm)
{
  DynAny s = DynAny::create(tc::string());
  const char *p = "ptr";
  s.insert(p);
  EXPECT_EQ("ptr", s.get<std::string>());
  s.insert("literal");
  EXPECT_EQ("literal", s.get<std::string>());
  const std::string text = "a view of more";
  s.insert(std::string_view(text).substr(0, 6)); // not terminated where it ends
  EXPECT_EQ("a view", s.get<std::string>());
  s.insert("");
  EXPECT_EQ("", s.get<std::string>());
  EXPECT_THROW(s.insert(static_cast<const char *>(nullptr)), nuvak::SystemException);

  DynAny w = DynAny::create(tc::wstring());
  w.insert(u"lit\u00e9ral");
  EXPECT_EQ(u"lit\u00e9ral", w.get<std::u16string>());
  const std::u16string wide_text = u"wide view";
  w.insert(std::u16string_view(wide_text).substr(0, 4));
  EXPECT_EQ(u"wide", w.get<std::u16string>());
  EXPECT_THROW(w.insert(std::u16string(u"a\0b", 3)), nuvak::InvalidValue);
  EXPECT_EQ(u"wide", w.get<std::u16string>());
}

TEST_F(CppTyped, AnyTypeCodeAndDynAnyValues)
{
  TypeCode point =
      tc::struct_("IDL:demo/Point:1.0", "Point", {{"x", tc::long_()}, {"y", tc::long_()}});
  DynAny p = DynAny::create(point);
  p.insert(std::int32_t{3});

  DynAny holder = DynAny::create(tc::any());
  holder.insert(p.to_any());
  EXPECT_TRUE(holder.get<Any>() == p.to_any());
  holder.insert(p); // the value p holds, as an any
  DynAny back = holder.get<DynAny>();
  EXPECT_TRUE(back.equal(p));
  back.seek(0);
  back.insert(std::int32_t{4}); // a DynAny of its own
  p.seek(0);
  EXPECT_EQ(3, p.get<std::int32_t>());

  DynAny type_holder = DynAny::create(tc::typecode());
  type_holder.insert(point);
  EXPECT_TRUE(type_holder.get<TypeCode>() == point);
}

// Inserts v as the whole value of sequence<t> and of t[n], and reads it back.
template <class T> void seq_round_trip(const TypeCode &element, const std::vector<T> &v)
{
  SCOPED_TRACE(element.to_string());
  DynAny seq = DynAny::create(tc::sequence(element));
  seq.insert(v);
  EXPECT_EQ(v, seq.get<std::vector<T>>());
  EXPECT_EQ(v.size(), seq.size());
  DynAny arr = DynAny::create(tc::array(element, static_cast<CORBA_unsigned_long>(v.size())));
  arr.insert(v);
  EXPECT_EQ(v, arr.get<std::vector<T>>());
  seq.insert(std::vector<T>{});
  EXPECT_EQ(std::vector<T>{}, seq.get<std::vector<T>>());
}

TEST_F(CppTyped, BasicTypeSequencesAsVectors)
{
  seq_round_trip<bool>(tc::boolean(), {true, false, true}); // converted element by element
  seq_round_trip<std::uint8_t>(tc::octet(), {0, 0xff});
  seq_round_trip<char>(tc::char_(), {'a', 'b'});
  seq_round_trip<char16_t>(tc::wchar(), {u'a', 0xfffe});
  seq_round_trip<std::int16_t>(tc::short_(), {-1, 2});
  seq_round_trip<std::uint16_t>(tc::ushort(), {1, 0xffff});
  seq_round_trip<std::int32_t>(tc::long_(), {-5, 6, 7});
  seq_round_trip<std::uint32_t>(tc::ulong(), {0xffffffffu});
  seq_round_trip<std::int64_t>(tc::longlong(), {-1, 1});
  seq_round_trip<std::uint64_t>(tc::ulonglong(), {~std::uint64_t{0}});
  seq_round_trip<float>(tc::float_(), {0.5f, -2.0f});
  seq_round_trip<double>(tc::double_(), {0.25});
  seq_round_trip<long double>(tc::longdouble(), {1.5L, -3.0L});

  // Sequences of booleans and of octets, or of wchars and ushorts, stay apart.
  DynAny bools = DynAny::create(tc::sequence(tc::boolean()));
  EXPECT_THROW(bools.insert(std::vector<std::uint8_t>{1}), nuvak::TypeMismatch);
  DynAny wchars = DynAny::create(tc::sequence(tc::wchar()));
  EXPECT_THROW((void)wchars.get<std::vector<std::uint16_t>>(), nuvak::TypeMismatch);
  DynAny bounded = DynAny::create(tc::sequence(tc::long_(), 2));
  EXPECT_THROW(bounded.insert(std::vector<std::int32_t>{1, 2, 3}), nuvak::InvalidValue);
}

} // namespace
