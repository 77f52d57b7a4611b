// CDR encapsulations: bad input, handwritten encapsulations in both byte orders, values the
// encoder refuses, the long double's binary128 form, seeded random round trips in both byte
// orders, and the limits (nesting, sizes, allocation failure). Exactness against another ORB's
// bytes is cdr_golden_test.cc.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "cdr/cdr.h"
#include "fuzz/common/generator.h"
#include "memory/memory.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Handwritten encapsulations: primitives aligned from the start of the encapsulation they are
// in, as the wire form has them.
class Cdr {
public:
  // The first octet is the byte-order flag, 0 for big-endian and 1 for little-endian, so a fresh
  // Cdr is 1 octet long and the first ul lands at offset 4. Cdr().ul(7) gives 01 00 00 00 07 00 00
  // 00. The minors the rows expect count from this octet.
  explicit Cdr(bool big_endian = false) : big_(big_endian)
  {
    o(big_endian ? 0 : 1);
  }
  // Appends one octet with no alignment, so right after the constructor it lands at offset 1.
  Cdr &o(uint8_t v)
  {
    bytes.push_back(v);
    return *this;
  }
  Cdr &us(uint16_t v)
  {
    return put(v, 2);
  }
  Cdr &ul(uint32_t v)
  {
    return put(v, 4);
  }
  Cdr &ull(uint64_t v)
  {
    return put(v, 8);
  }
  // The length counts the terminating NUL, so str("") writes a length of 1 and one zero octet.
  // Only the length is aligned; the characters follow it directly and may leave the next primitive
  // needing padding.
  Cdr &str(const char *s)
  {
    const size_t n = strlen(s) + 1;
    ul(static_cast<uint32_t>(n));
    bytes.insert(bytes.end(), s, s + n);
    return *this;
  }
  // Copies the octets as given, with neither alignment nor byte swapping, so a row can write
  // values that are cut short, unterminated or in a fixed order whatever the stream's order is.
  Cdr &raw(std::initializer_list<uint8_t> v)
  {
    bytes.insert(bytes.end(), v);
    return *this;
  }
  // A nested encapsulation (its length filled in by end), in the given byte order.
  Cdr &begin(bool big_endian)
  {
    // A placeholder for the length, written while big_ is still the outer order. It ends exactly
    // where the nested content starts, which is how end finds it again at e.at - 4.
    ul(0);
    // The outer base and order are saved before they are replaced, so encapsulations can nest to
    // any depth as long as each begin has its end.
    open_.push_back({bytes.size(), base_, big_});
    // Alignment restarts here: inside the nested encapsulation, padding is counted from its own
    // byte-order octet and not from the start of the whole input.
    base_ = bytes.size();
    big_ = big_endian;
    return o(big_endian ? 0 : 1);
  }
  Cdr &begin()
  {
    return begin(big_);
  }
  // Closes the innermost open encapsulation. There must be one: open_.back() on an empty vector is
  // undefined.
  Cdr &end()
  {
    Open e = open_.back();
    open_.pop_back();
    const size_t len = bytes.size() - e.at;
    // The outer order has to be restored before the loop below, because the length belongs to the
    // enclosing encapsulation. A big-endian encapsulation inside a little-endian one still gets a
    // little-endian length.
    base_ = e.base;
    big_ = e.big;
    for (int i = 0; i < 4; i++)
      bytes[e.at - 4 + i] = static_cast<uint8_t>(len >> (big_ ? 8 * (3 - i) : 8 * i));
    return *this;
  }
  size_t size() const
  {
    return bytes.size();
  }
  // Where the next primitive of n octets will start.
  size_t next(size_t n)
  {
    while ((bytes.size() - base_) % n != 0)
      bytes.push_back(0);
    return bytes.size();
  }

  // Public so that a row can damage the finished input, as by clearing it or overwriting the
  // byte-order octet.
  std::vector<uint8_t> bytes;

private:
  struct Open {
    // at is the offset of the nested content, just past its length word; base and big are the
    // enclosing encapsulation's, to be put back by end.
    size_t at, base;
    bool big;
  };
  Cdr &put(uint64_t v, size_t n)
  {
    next(n);
    // Picks the octets out by shifting, so the result doesn't depend on the host's byte order. For
    // 0x01020304 and n of 4, big-endian shifts by 24, 16, 8, 0 and writes 01 02 03 04;
    // little-endian shifts by 0, 8, 16, 24 and writes 04 03 02 01.
    for (size_t i = 0; i < n; i++)
      bytes.push_back(static_cast<uint8_t>(v >> (big_ ? 8 * (n - 1 - i) : 8 * i)));
    return *this;
  }
  bool big_;
  size_t base_ = 0;
  std::vector<Open> open_;
};

// Borrows the vector's storage, with the release flag false. The vector must outlive the view and
// must not grow while the view is in use, which is why the tests keep the bytes in a local of
// their own.
CORBA_sequence_octet view(std::vector<uint8_t> &bytes)
{
  return {static_cast<CORBA_unsigned_long>(bytes.size()),
          static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(), CORBA_FALSE};
}

// With no exception set it returns ~0u, a value no row expects, so a missing exception shows up as
// a failed comparison instead of a null dereference. The cast requires that any exception present
// is a system exception.
CORBA_unsigned_long minor_of(const CORBA_Environment &ev)
{
  return ev._value ? static_cast<const CORBA_SystemException *>(ev._value)->minor : ~0u;
}

// The TypeCodes the rows below use.
struct Types {
  TcRef color = make_enum("Color", {"red", "green"});
  TcRef empty = make_struct("Empty", {});
  TcRef point = make_struct("Point", {{"x", TC_CORBA_long}, {"y", TC_CORBA_long}});
  TcRef string2 = make_string_tc(2);
  TcRef wstring1 = make_wstring_tc(1);
  TcRef longs = make_sequence(0, TC_CORBA_long);
  TcRef longs2 = make_sequence(2, TC_CORBA_long);
  // Members are initialized in the order they are declared, so empty, point and color have to stay
  // above the sequences built from them.
  TcRef empties = make_sequence(0, empty);
  TcRef points = make_sequence(0, point);
  TcRef bools = make_sequence(0, TC_CORBA_boolean);
  TcRef colors = make_sequence(0, color);
  // Each value takes 400 kB in memory and 2 octets on the wire.
  TcRef sparse =
      make_sequence(0, make_union("Sparse", TC_CORBA_char,
                                  {{"c", 'c', TC_CORBA_char},
                                   {"big", kDefault, make_array(100000, TC_CORBA_long)}}));
};

// --- Bad input ---

struct BadRow {
  const char *name;
  // A function and not a finished Cdr, so each test builds its own input when it runs.
  std::function<Cdr()> input;
  TcRef Types::*type; // null: decoded as an any
  // Used only when type is null. If this is null as well, the input is decoded as a whole any, its
  // TypeCode first and then its value.
  CORBA_TypeCode basic_type;
  const char *raised;
  // The octet offset in the input at which the decoder gives up, counted from the byte-order octet
  // at 0. Changing anything a row writes ahead of the fault moves it.
  CORBA_unsigned_long minor;
  const char *detail; // what Nuvak_exception_detail says
};
PRINT_ROW_BY_NAME(BadRow)

// An any's TypeCode of `kind` whose encapsulation the caller fills, then ends.
Cdr complex_tc(uint32_t kind)
{
  Cdr c;
  // The kind is at offset 4, the length at 8 and the nested byte-order octet at 12, so the first
  // aligned parameter starts at 16. The offsets expected by the rows that use this build on that.
  c.ul(kind).begin();
  return c;
}

// Each level takes 12 octets: the kind, the length, and the byte-order octet with 3 octets of
// padding. The kind of the innermost long is therefore at 4 + 12 * levels, the offset that the
// TypeCodeNestedTooDeeply row expects.
Cdr nested_sequences(int levels)
{
  Cdr c;
  for (int i = 0; i < levels; i++)
    c.ul(CORBA_tk_sequence).begin();
  c.ul(CORBA_tk_long);
  // A sequence's bound comes after its element type, so the bounds are written on the way out, one
  // before each end.
  for (int i = 0; i < levels; i++)
    c.ul(0).end();
  // The value itself: an outermost sequence of length 0.
  return c.ul(0);
}

// An indirection back to the TypeCode that starts at target.
Cdr &indirect(Cdr &c, size_t target)
{
  // The offset in an indirection counts from the offset word, which follows the 4-octet marker.
  // With the target at 4 and the marker at 56, offset_at is 60 and the word is 4 - 60 = -56, or
  // 0xffffffc8; the unsigned subtraction wraps to that same bit pattern.
  const size_t offset_at = c.next(4) + 4;
  return c.ul(kCdrIndirection).ul(static_cast<uint32_t>(target - offset_at));
}

// The start of an alias named name (id IDL:name:1.0), its encapsulation left open.
size_t open_alias(Cdr &c, const char *name)
{
  // Padding is written first so that at is where the kind really starts. Callers hand this offset
  // to indirect.
  const size_t at = c.next(4);
  // The same prefix as in recursive_alias, so that the types built through the API can have ids
  // equal to those in the input.
  const std::string id = std::string("IDL:test/") + name + ":1.0";
  c.ul(CORBA_tk_alias).begin().str(id.c_str()).str(name);
  return at;
}

// For a bad string, wide string or count, the minor is the offset of the length word and not of
// the offending octet. A parameter set that is refused as a whole is reported at the start of its
// TypeCode, and a bad indirection at its offset word.
const BadRow kBad[] = {
    {"EmptyInput",
     [] {
       Cdr c;
       // Drops the byte-order octet that the constructor wrote, leaving no octets at all.
       c.bytes.clear();
       return c;
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 0, "cut short"},
    {"ByteOrderTwo",
     [] {
       Cdr c;
       c.bytes[0] = 2;
       return c;
     },
     nullptr, TC_CORBA_octet, ex_CORBA_MARSHAL, 0, "a byte-order octet other than 0 or 1"},
    {"TruncatedLong",
     [] {
       // The three zeros are the padding up to offset 4; only two octets of the long follow.
       return Cdr().raw({0, 0, 0, 4, 3});
     },
     nullptr, TC_CORBA_long, ex_CORBA_MARSHAL, 4, "cut short"},
    {"BytesLeftAfterTheValue", [] { return Cdr().ul(7).o(0); }, nullptr, TC_CORBA_long,
     ex_CORBA_MARSHAL, 8, "bytes left after the value"},
    {"BooleanTwo", [] { return Cdr().o(2); }, nullptr, TC_CORBA_boolean, ex_CORBA_MARSHAL, 1,
     "a boolean other than 0 or 1"},
    {"BooleanTwoInASequence",
     [] {
       // The count is at 4 and the elements are at 8, 9 and 10, so it is the third element that is
       // reported.
       return Cdr().ul(3).raw({1, 0, 2});
     },
     &Types::bools, nullptr, ex_CORBA_MARSHAL, 10, "a boolean other than 0 or 1"},
    {"EnumPastItsEnumerators", [] { return Cdr().ul(2); }, &Types::color, nullptr, ex_CORBA_MARSHAL,
     4, "an enum ordinal past its enumerators"},
    // The offset is that of the member where the input ends, not the struct's start.
    {"StructCutInsideItsSecondMember",
     [] {
       return Cdr().ul(1).raw({0, 0});
     },
     &Types::point, nullptr, ex_CORBA_MARSHAL, 8, "cut short"},
    {"EnumPastItsEnumeratorsInASequence", [] { return Cdr().ul(2).ul(1).ul(5); }, &Types::colors,
     nullptr, ex_CORBA_MARSHAL, 12, "an enum ordinal past its enumerators"},
    {"StringWithoutItsNul",
     [] {
       return Cdr().ul(3).raw({'a', 'b', 'c'});
     },
     nullptr, TC_CORBA_string, ex_CORBA_MARSHAL, 4, "a string without its terminating NUL"},
    {"StringWithANulInside",
     [] {
       // The NUL is at offset 9, but the error names the string's length at offset 4.
       return Cdr().ul(4).raw({'a', 0, 'c', 0});
     },
     nullptr, TC_CORBA_string, ex_CORBA_MARSHAL, 4, "a NUL inside a string"},
    {"StringOfLengthZero", [] { return Cdr().ul(0); }, nullptr, TC_CORBA_string, ex_CORBA_MARSHAL,
     4, "a string without its terminating NUL"},
    {"StringLongerThanTheInput",
     [] {
       return Cdr().ul(100).raw({'a', 0});
     },
     nullptr, TC_CORBA_string, ex_CORBA_MARSHAL, 4, "a length or count past the end of the input"},
    {"StringOverItsBound", [] { return Cdr().str("abc"); }, &Types::string2, nullptr,
     ex_CORBA_MARSHAL, 4, "a length past the bound"},
    {"WstringOverItsBound",
     [] {
       // The wire length is in octets and the bound in units: 6 octets are a 2-octet byte-order
       // mark and two units, one unit over the bound of 1.
       return Cdr().ul(6).raw({0xfe, 0xff, 0, 'a', 0, 'b'});
     },
     &Types::wstring1, nullptr, ex_CORBA_MARSHAL, 4, "a length past the bound"},
    {"WstringOfAnOddByteCount",
     [] {
       return Cdr().ul(3).raw({0xfe, 0xff, 0});
     },
     nullptr, TC_CORBA_wstring, ex_CORBA_MARSHAL, 4, "a wide string of an odd number of octets"},
    {"WstringWithANulUnit",
     [] {
       // No byte-order mark here, so the four octets are two big-endian units, 'a' and 0.
       return Cdr().ul(4).raw({0, 'a', 0, 0});
     },
     nullptr, TC_CORBA_wstring, ex_CORBA_MARSHAL, 4, "a NUL inside a string"},
    {"WcharOfLengthThree",
     [] {
       // The length octet isn't aligned, so it is at offset 1, right after the byte-order octet.
       return Cdr().raw({3, 0, 'A', 0});
     },
     nullptr, TC_CORBA_wchar, ex_CORBA_MARSHAL, 1, "a wchar whose length octet is not 2"},
    {"SequenceOverItsBound", [] { return Cdr().ul(3).ul(1).ul(2).ul(3); }, &Types::longs2, nullptr,
     ex_CORBA_MARSHAL, 4, "a length past the bound"},
    // Twelve octets never ask for 4 GiB.
    {"SequenceLongerThanTheInput", [] { return Cdr().ul(0xffffffffu).ul(0); }, &Types::longs,
     nullptr, ex_CORBA_MARSHAL, 4, "a length or count past the end of the input"},
    {"ValueTooLargeForItsInput",
     [] {
       Cdr c;
       c.ul(100);
       // The discriminator 'c' selects the char member, so each element is 2 octets on the wire
       // but takes the room of the union's large array in memory: 200 octets stand for about 40
       // MB.
       for (int i = 0; i < 100; i++)
         c.raw({'c', 'c'});
       return c;
     },
     &Types::sparse, nullptr, ex_CORBA_IMP_LIMIT, 4, "a value larger than the input can hold"},
    {"NonNilReference", [] { return Cdr().str("IDL:x:1.0").ul(0); }, nullptr, TC_CORBA_Object,
     ex_CORBA_IMP_LIMIT, 4, "a non-nil object reference"},
    {"ReferenceWithProfiles", [] { return Cdr().str("").ul(1); }, nullptr, TC_CORBA_Object,
     ex_CORBA_IMP_LIMIT, 4, "a non-nil object reference"},
    {"PrincipalValue", [] { return Cdr().ul(0); }, nullptr, TC_CORBA_Principal, ex_CORBA_IMP_LIMIT,
     4, "a kind of value this ORB cannot carry"},
    {"UnknownKind", [] { return Cdr().ul(34); }, nullptr, nullptr, ex_CORBA_MARSHAL, 4,
     "a bad TypeCode kind"},
    {"ValueTypeCodeCutShort", [] { return complex_tc(CORBA_tk_value).str("IDL:V:1.0").end(); },
     nullptr, nullptr, ex_CORBA_MARSHAL, 32, "cut short"},
    {"IndirectionForward", [] { return Cdr().ul(kCdrIndirection).ul(4); }, nullptr, nullptr,
     ex_CORBA_MARSHAL, 8, "an indirection that points nowhere"},
    {"IndirectionToItself", [] { return Cdr().ul(kCdrIndirection).ul(0xfffffffcu); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 8, "an indirection that points nowhere"},
    {"IndirectionIntoATypeCode",
     [] { return Cdr().ul(CORBA_tk_TypeCode).ul(kCdrIndirection).ul(0xfffffffau); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 12, "an indirection that points nowhere"},
    // A TypeCode value pointing back at the any's type: indirections stay inside one outermost
    // TypeCode.
    {"IndirectionIntoTheAnysType",
     [] { return Cdr().ul(CORBA_tk_TypeCode).ul(kCdrIndirection).ul(0xfffffff8u); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 12, "an indirection that points nowhere"},
    // struct S { S s; }: a recursion with no sequence between, of infinite size.
    {"RecursionInPlace",
     [] {
       Cdr c = complex_tc(CORBA_tk_struct);
       c.str("IDL:S:1.0").str("S").ul(1).str("s");
       // Padding first, so that offset_at is the offset word's real position: the marker goes to
       // 52 and the word to 56.
       const size_t offset_at = c.next(4) + 4;
       // The target is 4, where the struct's kind stands, so the word holds 4 - 56 = -52. The
       // indirection itself resolves; it is the finished struct that is refused, which is why the
       // minor is 4 and not 56.
       c.ul(kCdrIndirection).ul(static_cast<uint32_t>(4 - static_cast<long>(offset_at)));
       return c.end().ul(0);
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 4, "a TypeCode whose parameters are refused"},
    // sequence<...> whose element points back at the sequence still being read: no type a
    // placeholder could stand for.
    {"IndirectionIntoASequenceBeingRead",
     [] {
       Cdr c = complex_tc(CORBA_tk_sequence);
       // The marker is at 16 and the offset word at 20, the offset this row expects.
       const size_t offset_at = c.next(4) + 4;
       c.ul(kCdrIndirection).ul(static_cast<uint32_t>(4 - static_cast<long>(offset_at)));
       return c.ul(0).end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 20, "an indirection that points nowhere"},
    // struct S { sequence<S> s; } with the indirection 4 octets past the struct's start.
    {"IndirectionIntoTheMiddleOfAStruct",
     [] {
       Cdr c = complex_tc(CORBA_tk_struct);
       c.str("IDL:S:1.0").str("S").ul(1).str("s").ul(CORBA_tk_sequence).begin();
       const size_t offset_at = c.next(4) + 4;
       // The target 8 is the struct's length word. The marker is at 64 and the offset word at 68,
       // so the distance written is -60; pointing inside a TypeCode is refused even when that
       // TypeCode is a struct still being read.
       c.ul(kCdrIndirection).ul(static_cast<uint32_t>(8 - static_cast<long>(offset_at)));
       return c.ul(0).end().end().ul(0);
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 68, "an indirection that points nowhere"},
    // The same pointing forward, past itself.
    {"ForwardIndirectionInARecursion",
     [] {
       Cdr c = complex_tc(CORBA_tk_struct);
       c.str("IDL:S:1.0").str("S").ul(1).str("s").ul(CORBA_tk_sequence).begin();
       // The offset word is at 68, so an offset of 8 points at 76, past the word itself.
       return c.ul(kCdrIndirection).ul(8).ul(0).end().end().ul(0);
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 68, "an indirection that points nowhere"},
    // alias A { sequence<A> }: the alias would hold itself, with no struct for a placeholder.
    {"IndirectionToAnAliasWithNoStructBetween",
     [] {
       Cdr c;
       const size_t a = open_alias(c, "A");
       c.ul(CORBA_tk_sequence).begin();
       // The alias starts at 4 and its sequence at 44, which puts the marker at 56 and the offset
       // word at 60.
       indirect(c, a);
       return c.ul(0).end().end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 60, "an indirection that points nowhere"},
    // alias A { struct S { A m; } }: no sequence between, so S would hold itself in place.
    {"IndirectionToAnAliasHeldInPlace",
     [] {
       Cdr c;
       const size_t a = open_alias(c, "A");
       c.ul(CORBA_tk_struct).begin().str("IDL:S:1.0").str("S").ul(1).str("m");
       // The struct's own kind is at 44, and that is the offset reported: reading the indirection
       // succeeds and creating S around it fails.
       indirect(c, a);
       return c.end().end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 44, "a TypeCode whose parameters are refused"},
    // alias A { valuetype V { struct S { sequence<A> m; } s; } }: a valuetype between is not
    // read again.
    {"IndirectionToAnAliasThroughAValuetype",
     [] {
       Cdr c;
       const size_t a = open_alias(c, "A");
       // After the id and the name come the modifier (a short), the concrete base (tk_null for
       // none) and the member count.
       c.ul(CORBA_tk_value).begin().str("IDL:V:1.0").str("V").us(0).ul(CORBA_tk_null).ul(1);
       c.str("s").ul(CORBA_tk_struct).begin().str("IDL:S:1.0").str("S").ul(1).str("m");
       c.ul(CORBA_tk_sequence).begin();
       indirect(c, a);
       // The closing order matters: the sequence's bound and end, the end of S, then us(1), the
       // visibility that follows a valuetype member's type, and last the ends of V and A.
       return c.ul(0).end().end().us(1).end().end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 160, "an indirection that points nowhere"},
    // alias A { sequence<struct S { A m; }> } pointing at the alias's length, not its start.
    {"IndirectionIntoTheMiddleOfAnAlias",
     [] {
       Cdr c;
       const size_t a = open_alias(c, "A");
       c.ul(CORBA_tk_sequence).begin();
       c.ul(CORBA_tk_struct).begin().str("IDL:S:1.0").str("S").ul(1).str("m");
       // a + 4 is the alias's length word. With a itself as the target this would be a legal
       // recursion through the sequence, so the 4 octets are the whole difference.
       indirect(c, a + 4);
       return c.end().ul(0).end().end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 108, "an indirection that points nowhere"},
    {"EncapsulationLongerThanTheInput", [] { return Cdr().ul(CORBA_tk_sequence).ul(100).o(1); },
     nullptr, nullptr, ex_CORBA_MARSHAL, 8, "an encapsulation length of 0 or past the end"},
    {"EncapsulationOfLengthZero", [] { return Cdr().ul(CORBA_tk_sequence).ul(0); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 8, "an encapsulation length of 0 or past the end"},
    {"MemberCountPastTheInput",
     [] { return complex_tc(CORBA_tk_struct).str("").str("").ul(0x10000000).end(); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 32, "a length or count past the end of the input"},
    {"EnumeratorCountPastTheInput",
     [] { return complex_tc(CORBA_tk_enum).str("").str("").ul(0x40000000).end(); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 32, "a length or count past the end of the input"},
    {"UnionLabelOfAStringDiscriminator",
     [] {
       // The string discriminator is read without complaint, bound included. The failure comes at
       // the first label, at offset 48: discriminator at 32, its bound at 36, default index at 40,
       // member count at 44.
       return complex_tc(CORBA_tk_union)
           .str("")
           .str("")
           .ul(CORBA_tk_string)
           .ul(0)
           .ul(0xffffffffu)
           .ul(1)
           .str("x")
           .str("m")
           .ul(CORBA_tk_long)
           .end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 48, "a discriminator type no label can have"},
    {"UnionBooleanLabelTwo",
     [] {
       // A boolean label is a single octet, with no alignment, at 44 right after the member count
       // at 40.
       return complex_tc(CORBA_tk_union)
           .str("")
           .str("")
           .ul(CORBA_tk_boolean)
           .ul(0xffffffffu)
           .ul(1)
           .o(2)
           .str("m")
           .ul(CORBA_tk_long)
           .end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 44, "a boolean other than 0 or 1"},
    {"UnionDefaultPastItsMembers",
     [] {
       // The default index comes after the discriminator type and is 0xffffffff where a union has
       // no default. Here it is 1 with a single member, whose only valid index is 0.
       return complex_tc(CORBA_tk_union)
           .str("")
           .str("")
           .ul(CORBA_tk_long)
           .ul(1)
           .ul(1)
           .ul(5)
           .str("m")
           .ul(CORBA_tk_long)
           .end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 36, "a default index past the members"},
    // The creator's own checks apply: two members with one label.
    {"UnionDuplicateLabels",
     [] {
       return complex_tc(CORBA_tk_union)
           .str("")
           .str("")
           .ul(CORBA_tk_long)
           .ul(0xffffffffu)
           .ul(2)
           .ul(1)
           .str("a")
           .ul(CORBA_tk_long)
           .ul(1)
           .str("b")
           .ul(CORBA_tk_long)
           .end();
     },
     nullptr, nullptr, ex_CORBA_MARSHAL, 4, "a TypeCode whose parameters are refused"},
    {"FixedDigitsOverThirtyOne", [] { return Cdr().ul(CORBA_tk_fixed).us(32).us(0); }, nullptr,
     nullptr, ex_CORBA_MARSHAL, 4, "a TypeCode whose parameters are refused"},
    {"TypeCodeNestedTooDeeply", [] { return nested_sequences(kMaxTypeDepth); }, nullptr, nullptr,
     ex_CORBA_MARSHAL, 4 + 12 * kMaxTypeDepth, "TypeCodes nested too deeply"},
};

class CdrDecodeBad : public DynTestP<BadRow> {
protected:
  // Built anew for each test, which is why a row names a member of Types instead of holding a
  // TypeCode.
  Types types;
};

TEST_P(CdrDecodeBad, RaisesAtTheOffsetWithItsReasonAndKeepsNothing)
{
  const BadRow &row = GetParam();
  std::vector<uint8_t> bytes = row.input().bytes;
  CORBA_sequence_octet data = view(bytes);
  // Stays null for rows that give neither type, and that selects the decoder that reads the
  // TypeCode from the input.
  CORBA_TypeCode tc = row.type ? (types.*row.type).get() : row.basic_type;
  OrbPtr<CORBA_any> got(tc ? Nuvak_cdr_decode_value(&data, tc, &ev) : Nuvak_cdr_decode(&data, &ev));
  EXPECT_EQ(nullptr, got);
  EXPECT_RAISED(ev, row.raised);
  // The exception is still in ev after EXPECT_RAISED, so its minor and its detail can be read
  // here.
  EXPECT_EQ(row.minor, minor_of(ev));
  EXPECT_STREQ(row.detail, Nuvak_exception_detail(&ev));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CdrDecodeBad, ::testing::ValuesIn(kBad), RowName());

// --- Handwritten encapsulations that decode ---

struct GoodRow {
  const char *name;
  std::function<Cdr()> input;
  // Takes the fixture's Types so that the expected any can use them; rows with a basic type ignore
  // the argument.
  std::function<OrbPtr<CORBA_any>(Types &)> expected;
};
PRINT_ROW_BY_NAME(GoodRow)

const CORBA_wchar kAbUnits[] = {'a', 'b', 0};
// A string value in memory is a pointer to its units, so any_of is given this pointer and not the
// array.
const CORBA_wchar *const kAb = kAbUnits;

const GoodRow kGood[] = {
    {"BigEndianLong", [] { return Cdr(true).ul(CORBA_tk_long).ul(0x01020304); },
     [](Types &) { return any_of(TC_CORBA_long, CORBA_long{0x01020304}); }},
    {"BigEndianDouble", [] { return Cdr(true).ul(CORBA_tk_double).ull(0x400921fb54442d18u); },
     [](Types &) { return any_of(TC_CORBA_double, 3.141592653589793); }},
    {"WstringMarkedLittleEndianInABigEndianStream",
     [] {
       // The byte-order mark ff fe decides how the units are read, not the order of the stream
       // around them. The 6 octets are the mark and two units; the ul(0) before them is the
       // TypeCode's bound.
       return Cdr(true).ul(CORBA_tk_wstring).ul(0).ul(6).raw({0xff, 0xfe, 'a', 0, 'b', 0});
     },
     [](Types &) { return any_of(TC_CORBA_wstring, kAb); }},
    {"WstringWithoutAMarkIsBigEndian",
     [] {
       // Without a mark the units are big-endian even though this stream is little-endian, so 00
       // 61 00 62 is "ab".
       return Cdr().ul(CORBA_tk_wstring).ul(0).ul(4).raw({0, 'a', 0, 'b'});
     },
     [](Types &) { return any_of(TC_CORBA_wstring, kAb); }},
    {"WcharInABigEndianStream",
     [] {
       return Cdr(true).ul(CORBA_tk_wchar).raw({2, 0, 'A'});
     },
     [](Types &) { return any_of(TC_CORBA_wchar, CORBA_wchar{'A'}); }},
    // A Point, then a sequence<Point> whose content points back at it, then an indirection to
    // that indirection.
    {"IndirectionsInAStruct",
     [] {
       Cdr c = complex_tc(CORBA_tk_struct);
       c.str("IDL:test/Pair:1.0").str("Pair").ul(3).str("p");
       // Taken after the member's name and the padding, so it is the offset of Point's kind (64
       // here), the target of the first indirection.
       const size_t point_at = c.next(4);
       c.ul(CORBA_tk_struct).begin().str("IDL:test/Point:1.0").str("Point").ul(2);
       c.str("x").ul(CORBA_tk_long).str("y").ul(CORBA_tk_long).end();
       c.str("q");
       const size_t second_at = c.next(4);
       // The marker is at 148 and its offset word at 152, so the word holds 64 - 152 = -88.
       c.ul(kCdrIndirection).ul(static_cast<uint32_t>(point_at - (second_at + 4)));
       c.str("r").ul(kCdrIndirection);
       // The marker is already written, so next(4) adds no padding here and returns the position
       // of the offset word itself, 168. The distance back to the first marker is 148 - 168 = -20.
       c.ul(static_cast<uint32_t>(second_at - c.next(4)));
       // The three members are all Points, so the value is six longs: p, q and r in turn.
       return c.end().ul(1).ul(2).ul(3).ul(4).ul(5).ul(6);
     },
     [](Types &t) {
       TcRef pair = make_struct("Pair", {{"p", t.point}, {"q", t.point}, {"r", t.point}});
       const CORBA_long v[6] = {1, 2, 3, 4, 5, 6};
       return any_with(pair, v);
     }},
    // A nested encapsulation in the other byte order, with octets its parameters leave unread.
    {"NestedEncapsulationInTheOtherOrder",
     [] {
       Cdr c;
       // The nested content is 15 octets: the byte-order octet, 3 of padding, the element kind,
       // the bound and the three 9s. A decoder has to step over the rest by the length, since
       // stopping after the bound would leave it on the 9s.
       c.ul(CORBA_tk_sequence).begin(true).ul(CORBA_tk_long).ul(0).raw({9, 9, 9}).end();
       // Back in the outer little-endian order, and aligned from the outer start again: the
       // content ends at 27 and the count begins at 28.
       return c.ul(2).ul(7).ul(8);
     },
     [](Types &t) {
       CORBA_long v[2] = {7, 8};
       // CORBA_sequence_octet serves as the header of any sequence here, so the length is 2 longs
       // and not 8 octets.
       CORBA_sequence_octet seq{0, 2, reinterpret_cast<CORBA_octet *>(v), CORBA_FALSE};
       return any_of(t.longs.get(), seq);
     }},
};

class CdrDecodeGood : public DynTestP<GoodRow> {
protected:
  Types types;
};

TEST_P(CdrDecodeGood, DecodesToTheValue)
{
  const GoodRow &row = GetParam();
  std::vector<uint8_t> bytes = row.input().bytes;
  CORBA_sequence_octet data = view(bytes);
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
  // Has to stop the test on an exception, since got is dereferenced below.
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> want = row.expected(types);
  EXPECT_TRUE(CORBA_TypeCode_equal(got->_type, want->_type, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(got.get(), want.get(), &ev));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CdrDecodeGood, ::testing::ValuesIn(kGood), RowName());

// --- Indirections back to an alias or a sequence around a recursive struct ---

// As another ORB writes `struct Node; typedef sequence<Node> Nodes; struct Node { ... Nodes
// children; }`: the member points back at the alias still being read. Each input is a TypeCode
// and an empty sequence of it.
struct RecursionRow {
  const char *name;
  std::function<Cdr()> input;
  std::function<TcRef()> expected; // the same type built through the API
};
PRINT_ROW_BY_NAME(RecursionRow)

// alias name { sequence<placeholder of struct_name> }: what an indirection to the alias from
// inside the struct stands for.
TcRef recursive_alias(const char *name, const char *struct_name, CORBA_unsigned_long bound = 0)
{
  // A placeholder refers to its struct or union by id alone, so this must be the very id that the
  // enclosing type has in the row's input.
  const std::string id = std::string("IDL:test/") + struct_name + ":1.0";
  return make_alias(name, make_sequence(bound, make_recursive(id.c_str())));
}

// In each row the last ul(0) is the value, an empty sequence; what comes before it is the
// TypeCode. Encapsulations close from the inside out, and each sequence writes its bound between
// its element's end and its own.
const RecursionRow kRecursions[] = {
    {"AliasOfASequenceOfTheStruct",
     [] {
       Cdr c;
       const size_t nodes = open_alias(c, "Nodes");
       c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_struct).begin();
       c.str("IDL:test/Node:1.0").str("Node").ul(2).str("name").ul(CORBA_tk_string).ul(0);
       c.str("children");
       indirect(c, nodes);
       // From the inside out: end of Node, the sequence's bound, end of the sequence, end of the
       // alias, then the empty value.
       return c.end().ul(0).end().end().ul(0);
     },
     [] {
       TcRef node = make_struct(
           "Node", {{"name", TC_CORBA_string}, {"children", recursive_alias("Nodes", "Node")}});
       return make_alias("Nodes", make_sequence(0, node));
     }},
    // A bounded sequence with no alias, starting in a big-endian stream around a little-endian
    // encapsulation: read again in the order it starts in, its bound after the struct.
    {"BoundedSequenceInTheOtherByteOrder",
     [] {
       Cdr c(true);
       const size_t seq = c.next(4);
       c.ul(CORBA_tk_sequence).begin(false).ul(CORBA_tk_struct).begin();
       c.str("IDL:test/Node:1.0").str("Node").ul(2).str("v").ul(CORBA_tk_long).str("kids");
       indirect(c, seq);
       // The bound of 5 is written in the little-endian encapsulation and only after the struct,
       // so it isn't yet known when the indirection inside the struct is met.
       return c.end().ul(5).end().ul(0);
     },
     [] {
       // The bound is part of the type, so the inner sequence that stands for the indirection
       // needs the 5 just as the outer one does.
       TcRef node =
           make_struct("Node", {{"v", TC_CORBA_long},
                                {"kids", make_sequence(5, make_recursive("IDL:test/Node:1.0"))}});
       return make_sequence(5, node);
     }},
    {"UnionThroughAnAliasedSequence",
     [] {
       Cdr c;
       const size_t exprs = open_alias(c, "Exprs");
       c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_union).begin();
       // The discriminator is a long, 0xffffffff says there is no default, and there are two
       // members, each written as label, name and type.
       c.str("IDL:test/Expr:1.0").str("Expr").ul(CORBA_tk_long).ul(0xffffffffu).ul(2);
       c.ul(1).str("value").ul(CORBA_tk_long).ul(2).str("args");
       indirect(c, exprs);
       return c.end().ul(0).end().end().ul(0);
     },
     [] {
       TcRef expr =
           make_union("Expr", TC_CORBA_long,
                      {{"value", 1, TC_CORBA_long}, {"args", 2, recursive_alias("Exprs", "Expr")}});
       return make_alias("Exprs", make_sequence(0, expr));
     }},
    // typedef sequence<Dept> Depts; struct Dept { struct Person { Depts heads; } boss; }: the
    // placeholder is of the outer struct, the first between the alias and the indirection.
    {"AStructBetweenTheRecursionAndTheIndirection",
     [] {
       Cdr c;
       const size_t depts = open_alias(c, "Depts");
       c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_struct).begin();
       c.str("IDL:test/Dept:1.0").str("Dept").ul(1).str("boss").ul(CORBA_tk_struct).begin();
       c.str("IDL:test/Person:1.0").str("Person").ul(1).str("heads");
       indirect(c, depts);
       return c.end().end().ul(0).end().end().ul(0);
     },
     [] {
       // The placeholder is Dept's although the member sits in Person: the alias stands for a
       // sequence of Dept wherever it is pointed at from.
       TcRef person = make_struct("Person", {{"heads", recursive_alias("Depts", "Dept")}});
       TcRef dept = make_struct("Dept", {{"boss", person}});
       return make_alias("Depts", make_sequence(0, dept));
     }},
    // Two indirections to the alias and one to the first of them.
    {"IndirectionsToTheAliasAndToOneOfThem",
     [] {
       Cdr c;
       const size_t nodes = open_alias(c, "Nodes");
       c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_struct).begin();
       c.str("IDL:test/Node:1.0").str("Node").ul(3).str("a");
       // The offset of the first marker, kept so that b can point at an indirection instead of at
       // a TypeCode.
       const size_t a = c.next(4);
       indirect(c, nodes).str("b");
       indirect(c, a).str("c");
       indirect(c, nodes);
       return c.end().ul(0).end().end().ul(0);
     },
     [] {
       // One TypeCode serves all three members: pointing at the alias directly or through another
       // indirection has to give the same type.
       TcRef nodes = recursive_alias("Nodes", "Node");
       TcRef node = make_struct("Node", {{"a", nodes}, {"b", nodes}, {"c", nodes}});
       return make_alias("Nodes", make_sequence(0, node));
     }},
    // typedef sequence<S1> A1; struct S1 { A1 self; A2 next; } with typedef sequence<S2> A2;
    // struct S2 { A2 self; A1 up; }: each alias read again once, the inner one inside the outer.
    {"NestedAliasesEachIndirected",
     [] {
       Cdr c;
       const size_t a1 = open_alias(c, "A1");
       c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_struct).begin();
       c.str("IDL:test/S1:1.0").str("S1").ul(2).str("self");
       indirect(c, a1).str("next");
       const size_t a2 = open_alias(c, "A2");
       c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_struct).begin();
       c.str("IDL:test/S2:1.0").str("S2").ul(2).str("self");
       indirect(c, a2).str("up");
       // Written inside A2 while A1 is still open too, so this indirection leaves the inner alias
       // and reaches the outer one.
       indirect(c, a1);
       // Closes S2, its sequence and A2. The next line does the same for S1 and A1 and adds the
       // empty value.
       c.end().ul(0).end().end();
       return c.end().ul(0).end().end().ul(0);
     },
     [] {
       TcRef a1 = recursive_alias("A1", "S1");
       TcRef s2 = make_struct("S2", {{"self", recursive_alias("A2", "S2")}, {"up", a1}});
       TcRef s1 =
           make_struct("S1", {{"self", a1}, {"next", make_alias("A2", make_sequence(0, s2))}});
       return make_alias("A1", make_sequence(0, s1));
     }},
};

class CdrRecursion : public DynTestP<RecursionRow> {};

// The type read is the one built through the API, and so is the one read back from this ORB's
// own encoding of it (which points back at the struct alone).
TEST_P(CdrRecursion, DecodesToTheTypeBuiltAndBack)
{
  std::vector<uint8_t> bytes = GetParam().input().bytes;
  CORBA_sequence_octet data = view(bytes);
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
  ASSERT_NO_EXCEPTION(ev);
  TcRef want = GetParam().expected();
  EXPECT_TRUE(CORBA_TypeCode_equal(got->_type, want, &ev));
  // The bytes can differ from the row's input, so it is the types that are compared and not the
  // encapsulations.
  OrbPtr<CORBA_sequence_octet> ours(Nuvak_cdr_encode(got.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> back(Nuvak_cdr_decode(ours.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(back->_type, want, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// A failed allocation anywhere in reading, the reading again included, is NO_MEMORY and leaves
// nothing behind.
TEST_P(CdrRecursion, EveryAllocationFailureIsNoMemory)
{
  std::vector<uint8_t> bytes = GetParam().input().bytes;
  CORBA_sequence_octet data = view(bytes);
  // n is the number of allocations allowed before they fail. It grows by one each round, so the
  // failure moves through the decode one allocation at a time until a round has enough.
  for (long n = 0;; n++) {
    memory_fail_allocations_after(n);
    OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
    // Switched off before the checks, which may allocate themselves.
    memory_fail_allocations_after(-1);
    if (got)
      break;
    EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
    // Each round has to start with a clean environment, or the last round's exception would be
    // taken for this one's.
    reset_env(ev);
    // Ends the loop if the decode goes on failing however many allocations it is given.
    ASSERT_LT(n, 500);
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, CdrRecursion, ::testing::ValuesIn(kRecursions), RowName());

// Many indirections to one alias with a long id: the alias is read again once, not once per
// indirection (which would read and copy its megabyte id twenty thousand times).
TEST_F(CdrRecursion, AnAliasIsReadAgainOnceForAllItsIndirections)
{
  const int kMembers = 20000;
  // The name and, through open_alias, the id are both over 1 MiB. Copying one of them for each of
  // the 20000 members would move about 21 GB.
  const std::string name(1 << 20, 'n');
  Cdr c;
  const size_t nodes = open_alias(c, name.c_str());
  c.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_struct).begin();
  c.str("IDL:test/Node:1.0").str("Node").ul(kMembers);
  // The names are kept because the member structs further down point at their characters.
  std::vector<std::string> names;
  for (int i = 0; i < kMembers; i++) {
    names.push_back("m" + std::to_string(i));
    c.str(names.back().c_str());
    indirect(c, nodes);
  }
  c.end().ul(0).end().end().ul(0);
  CORBA_sequence_octet data = view(c.bytes);
  const auto started = std::chrono::steady_clock::now();
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  ASSERT_NO_EXCEPTION(ev);
  // A generous limit: it is there to tell one reading from twenty thousand, not to measure speed.
  EXPECT_LT(took.count(), 20.0);

  // Has to match the id that open_alias wrote, since TypeCode equality compares ids.
  const std::string id = "IDL:test/" + name + ":1.0";
  TcRef again =
      make_alias(name.c_str(), make_sequence(0, make_recursive("IDL:test/Node:1.0")), id.c_str());
  std::vector<CORBA_StructMember> members(kMembers);
  // The c_str pointers are taken only now that names has stopped growing. A push_back that
  // reallocates moves the strings, and short ones keep their characters inside the string object,
  // so earlier pointers would dangle.
  for (int i = 0; i < kMembers; i++)
    members[static_cast<size_t>(i)] = {
        const_cast<CORBA_char *>(names[static_cast<size_t>(i)].c_str()), again.get(),
        CORBA_OBJECT_NIL};
  // The sequence only borrows: members, names and again have to stay alive until the struct has
  // been created.
  CORBA_StructMemberSeq seq{kMembers, kMembers, members.data(), CORBA_FALSE};
  TcRef node(CORBA_ORB_create_struct_tc(nullptr, "IDL:test/Node:1.0", "Node", &seq, &ev));
  ASSERT_NO_EXCEPTION(ev);
  TcRef want = make_alias(name.c_str(), make_sequence(0, node), id.c_str());
  EXPECT_TRUE(CORBA_TypeCode_equal(got->_type, want, &ev));
}

// --- Values the encoder refuses ---

struct RefusedRow {
  const char *name;
  std::function<OrbPtr<CORBA_any>(Types &)> value;
  const char *raised;
  const char *detail; // what Nuvak_exception_detail says (null: nothing)
};
PRINT_ROW_BY_NAME(RefusedRow)

CORBA_long kThree[3] = {1, 2, 3};
int destroyed_objects = 0;

const RefusedRow kRefused[] = {
    {"BooleanTwo", [](Types &) { return any_of(TC_CORBA_boolean, CORBA_boolean{2}); },
     ex_CORBA_MARSHAL, "a boolean other than 0 or 1"},
    {"EnumPastItsEnumerators",
     [](Types &t) { return any_of(t.color.get(), CORBA_unsigned_long{2}); }, ex_CORBA_MARSHAL,
     "an enum ordinal past its enumerators"},
    {"StringOverItsBound",
     [](Types &t) {
       // The value of a string any is the pointer, so s is a pointer variable and not the
       // literal's array.
       const char *s = "abc";
       return any_of(t.string2.get(), s);
     },
     ex_CORBA_MARSHAL, "a length past the bound"},
    {"SequenceOverItsBound",
     [](Types &t) {
       // Three longs against a bound of 2; the fields are maximum, length, buffer and release
       // flag.
       CORBA_sequence_octet seq{3, 3, reinterpret_cast<CORBA_octet *>(kThree), CORBA_FALSE};
       return any_of(t.longs2.get(), seq);
     },
     ex_CORBA_MARSHAL, "a length past the bound"},
    {"SequenceWithoutItsBuffer",
     [](Types &t) {
       // The any is made with its type alone and is then given a value from Nuvak_alloc_by_tc.
       // Only the length is set after that, so the value claims three longs with no buffer behind
       // them.
       OrbPtr<CORBA_any> a = any_with(t.longs, nullptr);
       a->_value = Nuvak_alloc_by_tc(t.longs);
       static_cast<CORBA_sequence_octet *>(a->_value)->_length = 3;
       return a;
     },
     ex_CORBA_BAD_PARAM, nullptr},
    {"AnyWithoutItsValue", [](Types &) { return any_with(TC_CORBA_long, nullptr); },
     ex_CORBA_BAD_PARAM, "a value or buffer missing"},
    {"NonNilReference",
     [](Types &) {
       ObjRef obj = new_test_object(&destroyed_objects);
       return any_of(TC_CORBA_Object, obj.get());
     },
     ex_CORBA_IMP_LIMIT, "a non-nil object reference"},
    {"FixedBadSign", [](Types &) { return any_with(make_fixed(3, 1), "\x12\x3a"); },
     ex_CORBA_BAD_PARAM, nullptr},
    {"PrincipalInAStruct",
     [](Types &) {
       CORBA_long v = 1;
       return any_with(make_struct("P", {{"n", TC_CORBA_long}, {"p", TC_CORBA_Principal}}), &v);
     },
     ex_CORBA_IMP_LIMIT, "a kind of value this ORB cannot carry"},
};

class CdrEncodeRefuses : public DynTestP<RefusedRow> {
protected:
  Types types;
};

TEST_P(CdrEncodeRefuses, RaisesAndWritesNothing)
{
  const RefusedRow &row = GetParam();
  OrbPtr<CORBA_any> value = row.value(types);
  // Both entry points have to refuse alike: one writes the TypeCode and then the value, the other
  // the value alone.
  for (bool with_type : {true, false}) {
    OrbPtr<CORBA_sequence_octet> enc(with_type ? Nuvak_cdr_encode(value.get(), &ev)
                                               : Nuvak_cdr_encode_value(value.get(), &ev));
    EXPECT_EQ(nullptr, enc);
    EXPECT_RAISED(ev, row.raised);
    if (row.detail)
      EXPECT_STREQ(row.detail, Nuvak_exception_detail(&ev));
    else
      EXPECT_EQ(nullptr, Nuvak_exception_detail(&ev));
    reset_env(ev);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, CdrEncodeRefuses, ::testing::ValuesIn(kRefused), RowName());

class CdrArguments : public EnvTest {};

TEST_F(CdrArguments, NullArgumentsRaiseBadParam)
{
  CORBA_long v = 1;
  CORBA_any any{TC_CORBA_long, &v, CORBA_FALSE};
  // Claims 4 octets but has no buffer, which is a caller's error (BAD_PARAM) and not bad input
  // (MARSHAL).
  CORBA_sequence_octet no_buffer{4, 4, nullptr, CORBA_FALSE};
  // A valid encapsulation, so that in the last call below the null TypeCode is the only thing
  // wrong.
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode_value(&any, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // Returning void * lets the encoders and the decoders share one table. Nothing frees the
  // results, as each is expected to be null.
  const std::function<void *()> calls[] = {
      [&] { return Nuvak_cdr_encode(nullptr, &ev); },
      [&] { return Nuvak_cdr_encode_value(nullptr, &ev); },
      [&] { return Nuvak_cdr_decode(nullptr, &ev); },
      [&] { return Nuvak_cdr_decode(&no_buffer, &ev); },
      [&] { return Nuvak_cdr_decode_value(nullptr, TC_CORBA_long, &ev); },
      [&] { return Nuvak_cdr_decode_value(enc.get(), nullptr, &ev); },
  };
  for (const auto &call : calls) {
    EXPECT_EQ(nullptr, call());
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    reset_env(ev);
  }
}

} // namespace

namespace {

// --- long double ---

// A binary128 given by its two 64-bit halves (sign, exponent and top of the fraction first).
struct Binary128 {
  // hi holds the sign, 15 exponent bits and the top 48 fraction bits; lo holds the other 64
  // fraction bits.
  uint64_t hi, lo;
};

// The low half comes first, so the sign is in the last octet: for 1.5, with hi 0x3fff800000000000,
// out[15] is 0x3f, out[14] is 0xff and out[13] is 0x80.
std::vector<uint8_t> little_endian(Binary128 b)
{
  std::vector<uint8_t> out(16);
  for (int i = 0; i < 8; i++) {
    out[i] = static_cast<uint8_t>(b.lo >> (8 * i));
    out[8 + i] = static_cast<uint8_t>(b.hi >> (8 * i));
  }
  return out;
}

// The tests compare bits and not doubles, because 0.0 == -0.0 would hide a lost sign and a NaN is
// unequal to itself.
uint64_t bits_of(double d)
{
  uint64_t b;
  memcpy(&b, &d, sizeof b);
  return b;
}

struct WidenRow {
  const char *name;
  double value;
  // The exponent bias goes from 1023 to 16383, a difference of 0x3c00, so 1.5 moves from 0x3ff to
  // 0x3fff. The 52 fraction bits fill the low 48 bits of hi and the top 4 of lo, hence the 0xf at
  // the top of Max's lo. A subnormal double becomes normal: 2^-1074 has the exponent 16383 - 1074
  // = 0x3bcd.
  Binary128 wide;
};
PRINT_ROW_BY_NAME(WidenRow)

const WidenRow kWiden[] = {
    {"OnePointFive", 1.5, {0x3fff800000000000u, 0}},
    {"MinusTwo", -2.0, {0xc000000000000000u, 0}},
    {"Zero", 0.0, {0, 0}},
    {"MinusZero", -0.0, {0x8000000000000000u, 0}},
    {"Infinity", HUGE_VAL, {0x7fff000000000000u, 0}},
    {"Max", std::numeric_limits<double>::max(), {0x43feffffffffffffu, 0xf000000000000000u}},
    {"SmallestNormal", std::numeric_limits<double>::min(), {0x3c01000000000000u, 0}},
    {"SmallestSubnormal", std::numeric_limits<double>::denorm_min(), {0x3bcd000000000000u, 0}},
    {"ThreeSmallestSubnormals",
     3 * std::numeric_limits<double>::denorm_min(),
     {0x3bce800000000000u, 0}},
    {"QuietNaN", std::numeric_limits<double>::quiet_NaN(), {0x7fff800000000000u, 0}},
};

class CdrLongDoubleWidens : public ::testing::TestWithParam<WidenRow> {};

TEST_P(CdrLongDoubleWidens, ExactlyAndBack)
{
  const WidenRow &row = GetParam();
  unsigned char out[16];
  cdr_put_binary128(bits_of(row.value), false, out);
  EXPECT_EQ(little_endian(row.wide), std::vector<uint8_t>(out, out + 16));
  // Overwrites out with the big-endian form, which is the little-endian one reversed across all 16
  // octets and not within each half.
  cdr_put_binary128(bits_of(row.value), true, out);
  std::vector<uint8_t> reversed = little_endian(row.wide);
  std::reverse(reversed.begin(), reversed.end());
  EXPECT_EQ(reversed, std::vector<uint8_t>(out, out + 16));
  // out still holds the big-endian form from the second put, so it is read back as big-endian.
  EXPECT_EQ(bits_of(row.value), cdr_get_binary128(out, true));
}

INSTANTIATE_TEST_SUITE_P(Values, CdrLongDoubleWidens, ::testing::ValuesIn(kWiden), RowName());

struct NarrowRow {
  const char *name;
  Binary128 wide;
  double value;
};
PRINT_ROW_BY_NAME(NarrowRow)

const double kOneUp = 1.0 + std::numeric_limits<double>::epsilon();
// 2^-1074, whose binary128 exponent is 0x3bcd. The exponent 0x3bcc is half of it, a tie that goes
// to the even 0, and one more bit in lo tips it up to kTiny. One and a half times kTiny is a tie
// between 1 and 2 units and goes to the even 2.
const double kTiny = std::numeric_limits<double>::denorm_min();

// A double keeps 52 fraction bits, the 48 in hi and the top 4 of lo. So bit 60 of lo is the last
// one kept, worth epsilon at 1.0, and bit 59 is exactly half of it. With bit 59 alone the tie goes
// down to the even 1.0; with bits 60 and 59 it goes up to the even 1 + 2 epsilon.
const NarrowRow kNarrow[] = {
    {"HalfwayRoundsToEven", {0x3fff000000000000u, uint64_t{1} << 59}, 1.0},
    {"AboveHalfwayRoundsUp", {0x3fff000000000000u, (uint64_t{1} << 59) | 1}, kOneUp},
    {"BelowHalfwayRoundsDown", {0x3fff000000000000u, (uint64_t{1} << 59) - 1}, 1.0},
    {"HalfwayFromOddRoundsUp",
     {0x3fff000000000000u, (uint64_t{1} << 60) | (uint64_t{1} << 59)},
     1.0 + 2 * std::numeric_limits<double>::epsilon()},
    {"RoundingUpPastMaxIsInfinity", {0x43feffffffffffffu, 0xf800000000000000u}, HUGE_VAL},
    {"BeyondTheRangeIsInfinity", {0x43ff000000000000u, 0}, HUGE_VAL},
    {"NegativeBeyondTheRange", {0xc3ff000000000000u, 0}, -HUGE_VAL},
    {"HalfTheSmallestSubnormalRoundsToZero", {0x3bcc000000000000u, 0}, 0.0},
    {"JustAboveHalfTheSmallestSubnormal", {0x3bcc000000000000u, 1}, kTiny},
    {"SubnormalHalfwayRoundsToEven", {0x3bcd800000000000u, 0}, 2 * kTiny},
    {"LargestBelowTheSmallestNormalRoundsUp",
     {0x3c00ffffffffffffu, 0xffffffffffffffffu},
     std::numeric_limits<double>::min()},
    {"Binary128SubnormalIsZero", {0x0000000000000001u, 0}, 0.0},
    {"NegativeBinary128SubnormalIsMinusZero", {0x8000000000000000u, 1}, -0.0},
};

class CdrLongDoubleNarrows : public ::testing::TestWithParam<NarrowRow> {};

TEST_P(CdrLongDoubleNarrows, ToTheNearestDouble)
{
  const NarrowRow &row = GetParam();
  std::vector<uint8_t> in = little_endian(row.wide);
  // Compared as bits so that the -0.0 row fails if the sign is lost.
  EXPECT_EQ(bits_of(row.value), cdr_get_binary128(in.data(), false));
}

INSTANTIATE_TEST_SUITE_P(Values, CdrLongDoubleNarrows, ::testing::ValuesIn(kNarrow), RowName());

TEST(CdrLongDouble, NaNPayloadsStayNaN)
{
  // Only bits below what a double keeps: the result must still be a NaN, not infinity.
  std::vector<uint8_t> in = little_endian({0x7fff000000000000u, 1});
  const uint64_t nan = cdr_get_binary128(in.data(), false);
  // The first mask is the double's exponent, all ones for both NaN and infinity. Only a non-zero
  // fraction, checked next, tells the NaN apart.
  EXPECT_EQ(0x7ff0000000000000u, nan & 0x7ff0000000000000u);
  EXPECT_NE(0u, nan & 0x000fffffffffffffu);
  in = little_endian({0xffff000000000000u, 0});
  // The other side of the rule: with no fraction bit set in the input, the same exponent is an
  // infinity and must not be turned into a NaN.
  EXPECT_EQ(bits_of(-HUGE_VAL), cdr_get_binary128(in.data(), false));
}

TEST(CdrLongDouble, EveryDoubleComesBack)
{
  // A fixed seed, so each run tries the same patterns. They are random 64-bit patterns and not
  // random numbers, so they reach NaNs and subnormals too: about one in 2048 has an exponent of
  // all ones.
  std::mt19937_64 rng(20240916);
  for (int i = 0; i < 100000; i++) {
    const uint64_t bits = rng();
    unsigned char out[16];
    cdr_put_binary128(bits, i % 2 == 0, out);
    // The value travels as an integer throughout, so no floating-point operation can alter a NaN's
    // payload on the way.
    ASSERT_EQ(bits, cdr_get_binary128(out, i % 2 == 0)) << std::hex << bits;
  }
}

// --- Round trips over random types and values ---

// decode(encode(v)) is v in both byte orders: the big-endian encapsulations take the decoder's
// other path. The seed is in the trace; a failing one becomes a row of its own.
TEST(CdrRoundTrip, RandomTypesAndValuesInBothByteOrders)
{
  for (unsigned seed = 0; seed < 400; seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    // The generator takes its choices from these octets, so the seed alone fixes the types and the
    // values.
    std::vector<uint8_t> bytes(2048);
    for (uint8_t &b : bytes)
      b = static_cast<uint8_t>(rng());
    fuzzgen::Input in(bytes.data(), bytes.size());
    fuzzgen::TypeGen types(in, true);
    for (int i = 0; i < 3; i++)
      types.roots.push_back(types.gen_tc(0));
    for (CORBA_TypeCode tc : types.roots) {
      OrbPtr<void> value(Nuvak_alloc_by_tc(tc));
      // gen_value gets the address of pos, so the cursor is a separate variable and value keeps
      // the start of the allocation for freeing and for the any below.
      char *pos = static_cast<char *>(value.get());
      fuzzgen::gen_value(in, types, &pos, tc);
      // Borrows the value: the release flag is false, and value frees it at the end of the round.
      const CORBA_any any{tc, value.get(), CORBA_FALSE};
      for (bool big_endian : {false, true}) {
        Env ev;
        OrbPtr<CORBA_sequence_octet> enc(cdr_encode(&any, true, big_endian, ev));
        ASSERT_NO_EXCEPTION(ev);
        // Shows that the order asked for was really used; without it both rounds could take the
        // same path and still pass.
        ASSERT_EQ(big_endian ? 0 : 1, enc->_buffer[0]);
        OrbPtr<CORBA_any> back(Nuvak_cdr_decode(enc.get(), ev));
        ASSERT_NO_EXCEPTION(ev);
        EXPECT_TRUE(CORBA_TypeCode_equal(back->_type, tc, ev));
        EXPECT_TRUE(Nuvak_any_equivalent(back.get(), &any, ev));
        // The same without the TypeCode, so the decoder has to be given tc by the caller.
        OrbPtr<CORBA_sequence_octet> value_enc(cdr_encode(&any, false, big_endian, ev));
        OrbPtr<CORBA_any> value_back(Nuvak_cdr_decode_value(value_enc.get(), tc, ev));
        ASSERT_NO_EXCEPTION(ev);
        EXPECT_TRUE(Nuvak_any_equivalent(value_back.get(), &any, ev));
      }
    }
  }
}

// --- Limits ---

class CdrLimits : public EnvTest {};

// Four billion elements that take no octets: no loop and no allocation per element, either way.
TEST_F(CdrLimits, SequenceOfEmptyStructsOfAnyLength)
{
  Types types;
  // Just 8 octets: the byte-order octet, padding and the count. Unlike a count of longs, this one
  // can't be checked against the octets left, since an empty struct takes none.
  std::vector<uint8_t> bytes = Cdr().ul(0xffffffffu).bytes;
  CORBA_sequence_octet data = view(bytes);
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode_value(&data, types.empties, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(0xffffffffu, static_cast<CORBA_sequence_octet *>(got->_value)->_length);
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode_value(got.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(bytes, std::vector<uint8_t>(enc->_buffer, enc->_buffer + enc->_length));
}

// An any cut short inside its value fails at the member where the input ends.
TEST_F(CdrLimits, ShortValueNamesTheMemberWhereItEnds)
{
  Types types;
  CORBA_long point[2] = {1, 2};
  const CORBA_any value{types.point.get(), point, CORBA_FALSE};
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(&value, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // Drops the last 2 octets, leaving y half there. y takes the last 4 octets of the full encoding,
  // so it starts at the length minus 4.
  std::vector<uint8_t> bytes(enc->_buffer, enc->_buffer + enc->_length - 2);
  CORBA_sequence_octet data = view(bytes);
  EXPECT_EQ(nullptr, OrbPtr<CORBA_any>(Nuvak_cdr_decode(&data, &ev)));
  EXPECT_RAISED(ev, ex_CORBA_MARSHAL);
  EXPECT_EQ(enc->_length - 4, minor_of(ev)); // where y starts
}

// Anys within anys: as many levels as copy takes, and not one more, either way.
TEST_F(CdrLimits, AnysNestUpToTheLimit)
{
  for (unsigned levels : {kMaxAnyNesting, kMaxAnyNesting + 1}) {
    Cdr c;
    // The decoded any is itself the first level, so one tk_any fewer than levels is written. For 3
    // levels the kinds are any, any, long.
    for (unsigned i = 1; i < levels; i++)
      c.ul(CORBA_tk_any);
    std::vector<uint8_t> bytes = c.ul(CORBA_tk_long).ul(7).bytes;
    CORBA_sequence_octet data = view(bytes);
    OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
    if (levels == kMaxAnyNesting) {
      ASSERT_NO_EXCEPTION(ev);
      OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(got.get(), &ev));
      ASSERT_NO_EXCEPTION(ev);
      EXPECT_EQ(bytes, std::vector<uint8_t>(enc->_buffer, enc->_buffer + enc->_length));
      // One more level around it cannot be written.
      const CORBA_any outer{TC_CORBA_any, got.get(), CORBA_FALSE};
      // got already has as many levels as are allowed, and outer adds one. The encoder reports
      // this as IMP_LIMIT, whereas the decoder reports input nested too deeply as MARSHAL.
      EXPECT_EQ(nullptr, OrbPtr<CORBA_sequence_octet>(Nuvak_cdr_encode(&outer, &ev)));
      EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    } else {
      EXPECT_EQ(nullptr, got);
      EXPECT_RAISED(ev, ex_CORBA_MARSHAL);
      // Kinds follow one another every 4 octets from offset 4, so the last of them is at 4 *
      // levels: for 3 levels they are at 4, 8 and 12. The failure is reported at the kind of the
      // innermost any.
      EXPECT_EQ(4 * levels, minor_of(ev));
    }
    reset_env(ev);
  }
}

// Every allocation of a decode failing in turn: NO_MEMORY, and nothing left behind (the leak
// checkers are the oracle), until one run has room for all of them.
TEST_F(CdrLimits, AllocationFailureLeavesNothing)
{
  Types types;
  const char *names[] = {"a", "bb"};
  // The value of a string any is the address of a char pointer, hence &names[1] and not names[1].
  CORBA_any inner{TC_CORBA_string, &names[1], CORBA_FALSE};
  // Laid out as the struct TypeCode S below describes it, sequence first and then the any; the
  // member order here and in make_struct has to stay the same.
  struct {
    CORBA_sequence_octet points;
    CORBA_any any;
  } value{{0, 0, nullptr, 0}, inner};
  CORBA_long xy[4] = {1, 2, 3, 4};
  // The length counts Points, so the four longs of xy are two elements.
  value.points = {0, 2, reinterpret_cast<CORBA_octet *>(xy), CORBA_FALSE};
  TcRef tc = make_struct("S", {{"points", types.points}, {"any", TC_CORBA_any}});
  const CORBA_any any{tc, &value, CORBA_FALSE};
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(&any, &ev));
  ASSERT_NO_EXCEPTION(ev);
  for (long n = 0;; n++) {
    memory_fail_allocations_after(n);
    OrbPtr<CORBA_any> got(Nuvak_cdr_decode(enc.get(), &ev));
    // The re-encoding runs under the same allowance as the decode, so later rounds fail in the
    // encoder. A null got skips it and keeps the decoder's exception in ev.
    OrbPtr<CORBA_sequence_octet> again(got ? Nuvak_cdr_encode(got.get(), &ev) : nullptr);
    memory_fail_allocations_after(-1);
    if (got && again) {
      EXPECT_TRUE(Nuvak_any_equivalent(got.get(), &any, &ev));
      break;
    }
    EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
    reset_env(ev);
    // Stops the loop if neither success nor enough allocations are reached within 50 rounds.
    ASSERT_LT(n, 50);
  }
}

} // namespace
