// Default values: what a DynAny starts from and what a sequence's new elements hold. Every layout
// is checked against a C struct the compiler lays out, through two paths: dynany_init_default
// over memory full of garbage (a slot it forgets to write, or writes at the wrong offset, shows),
// and Nuvak_dynany_new_default, whose block the caller frees with CORBA_free.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>
#include <ostream>

#include "dynany/dynany-private.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

constexpr unsigned char kGarbage = 0xAB;

// --- C mirrors ---

struct CharLong {
  CORBA_char c;
  CORBA_long l;
};
struct LongChar {
  CORBA_long l;
  CORBA_char c;
};
struct NestedTail { // the outer char lies past the inner struct's trailing room
  LongChar inner;
  CORBA_char c;
};
struct WithShorts {
  CORBA_char c;
  CORBA_short arr[3];
  CORBA_char tail;
};
struct WithSeqs {
  CORBA_char c;
  CORBA_sequence_octet bounded;
  CORBA_sequence_octet unbounded;
  CORBA_char tail;
};
struct Slots {
  CORBA_octet o;
  CORBA_any a;
  CORBA_TypeCode tc;
  CORBA_Object obj;
  CORBA_unsigned_long e; // an enum
};
struct Strings {
  CORBA_string a;
  CORBA_string b;
  CORBA_wstring w;
};
// Unions are a C struct of the discriminator and a C union of the members.
struct LongUnion { // member 0 (a char) is smaller than member 1 (a double)
  CORBA_long d;
  union {
    CORBA_char c;
    CORBA_double x;
  } u;
};
struct DefaultFirstUnion {
  CORBA_short d;
  union {
    CORBA_long l;
    CORBA_octet o;
  } u;
};
struct EnumUnion {
  CORBA_unsigned_long d;
  union {
    LongChar lc;
    CORBA_octet o;
  } u;
};
struct StringOrSeqUnion {
  CORBA_long d;
  union {
    CORBA_string s;
    CORBA_sequence_octet q;
  } u;
};
struct InUnion {
  CORBA_char c;
  LongUnion u;
  CORBA_char tail;
};

bool all_bytes(const void *mem, size_t n, unsigned char b)
{
  const auto *p = static_cast<const unsigned char *>(mem);
  for (size_t i = 0; i < n; i++)
    if (p[i] != b)
      return false;
  return true;
}

// A new block of tc filled with garbage, with one default value written at its start by
// dynany_init_default; the cursor must end at the end of the value, sizeof(T).
template <class T> OrbPtr<T> init_over_garbage(CORBA_TypeCode tc)
{
  EXPECT_EQ(sizeof(T), Nuvak_gather_alloc_info(tc));
  OrbPtr<T> block = orb_ptr<T>(Nuvak_alloc_by_tc(tc));
  if (!block) {
    ADD_FAILURE() << "no block for the type";
    return block;
  }
  memset(static_cast<void *>(block.get()), kGarbage, sizeof(T));
  char *start = reinterpret_cast<char *>(block.get());
  char *pos = start;
  EXPECT_TRUE(dynany_init_default(&pos, tc));
  EXPECT_EQ(sizeof(T), static_cast<size_t>(pos - start)) << "cursor after the value";
  return block;
}

// Runs check on the default value of tc reached both ways.
template <class T, class F> void check_default(CORBA_TypeCode tc, F check)
{
  {
    SCOPED_TRACE("dynany_init_default over garbage");
    OrbPtr<T> block = init_over_garbage<T>(tc);
    if (block)
      check(*block);
  }
  {
    SCOPED_TRACE("Nuvak_dynany_new_default");
    OrbPtr<T> block = orb_ptr<T>(Nuvak_dynany_new_default(tc));
    ASSERT_NE(nullptr, block);
    check(*block);
  }
}

class DynAnyDefault : public DynTest {};

// --- Values that own nothing: zero bytes at the aligned cursor, nothing around them ---

struct ZeroRow {
  const char *name;
  std::function<TcRef()> make;
  size_t size;      // sizeof the C type
  size_t align;     // alignof the C type
  std::string zero; // the value's bytes when they are not all zero
};

struct Fixed5 { // fixed<5,2>: three octets of packed decimal
  CORBA_octet bcd[3];
};
struct Fixed4 { // fixed<4,0>: a padding half-octet, four digits and the sign
  CORBA_octet bcd[3];
};
struct Fixed31 {
  CORBA_octet bcd[16];
};

void PrintTo(const ZeroRow &row, std::ostream *os)
{
  *os << row.name;
}

template <class T>
ZeroRow zero_row(const char *name, std::function<TcRef()> make, std::string zero = {})
{
  return ZeroRow{name, std::move(make), sizeof(T), alignof(T), std::move(zero)};
}

class DynAnyDefaultZero : public DynTestP<ZeroRow> {};

TEST_P(DynAnyDefaultZero, WritesZerosAtTheAlignedCursor)
{
  const ZeroRow &row = GetParam();
  TcRef tc = row.make();
  ASSERT_EQ(row.size, Nuvak_gather_alloc_info(tc));

  alignas(16) unsigned char buf[96];
  memset(buf, kGarbage, sizeof buf);
  // Start one byte past an aligned address, so that every alignment above 1 moves the cursor.
  char *pos = reinterpret_cast<char *>(buf) + 1;
  const size_t start = (1 + row.align - 1) / row.align * row.align;
  EXPECT_TRUE(dynany_init_default(&pos, tc));

  EXPECT_EQ(start + row.size, static_cast<size_t>(pos - reinterpret_cast<char *>(buf)));
  EXPECT_TRUE(all_bytes(buf + 1, start - 1, kGarbage)) << "alignment room was written";
  if (row.zero.empty())
    EXPECT_TRUE(all_bytes(buf + start, row.size, 0)) << "the value is not all zero";
  else
    EXPECT_EQ(row.zero, std::string(reinterpret_cast<char *>(buf) + start, row.size));
  EXPECT_TRUE(all_bytes(buf + start + row.size, 16, kGarbage)) << "bytes past the value written";
}

TcRef constant(CORBA_TypeCode tc)
{
  return TcRef::dup(tc);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DynAnyDefaultZero,
    ::testing::Values(
        zero_row<CORBA_short>("short", [] { return constant(TC_CORBA_short); }),
        zero_row<CORBA_long>("long", [] { return constant(TC_CORBA_long); }),
        zero_row<CORBA_unsigned_short>("ushort", [] { return constant(TC_CORBA_unsigned_short); }),
        zero_row<CORBA_unsigned_long>("ulong", [] { return constant(TC_CORBA_unsigned_long); }),
        zero_row<CORBA_float>("float", [] { return constant(TC_CORBA_float); }),
        zero_row<CORBA_double>("double", [] { return constant(TC_CORBA_double); }),
        zero_row<CORBA_boolean>("boolean", [] { return constant(TC_CORBA_boolean); }),
        zero_row<CORBA_char>("char", [] { return constant(TC_CORBA_char); }),
        zero_row<CORBA_octet>("octet", [] { return constant(TC_CORBA_octet); }),
        zero_row<CORBA_long_long>("longlong", [] { return constant(TC_CORBA_long_long); }),
        zero_row<CORBA_unsigned_long_long>("ulonglong",
                                           [] { return constant(TC_CORBA_unsigned_long_long); }),
        zero_row<CORBA_long_double>("longdouble", [] { return constant(TC_CORBA_long_double); }),
        zero_row<CORBA_wchar>("wchar", [] { return constant(TC_CORBA_wchar); }),
        zero_row<CORBA_Object>("objref", [] { return constant(TC_CORBA_Object); }),
        zero_row<CORBA_Object>("interface", [] { return make_interface("Printer"); }),
        zero_row<CORBA_unsigned_long>("enum",
                                      [] {
                                        return make_enum("Color", {"red", "green"});
                                      }),
        // Zero in packed decimal: digits of 0 and a plus sign.
        zero_row<Fixed5>(
            "fixed", [] { return make_fixed(5, 2); }, std::string("\0\0\x0c", 3)),
        zero_row<Fixed4>(
            "fixed_even_digits", [] { return make_fixed(4, 0); }, std::string("\0\0\x0c", 3)),
        zero_row<CORBA_octet>(
            "fixed_one_digit", [] { return make_fixed(1, 1); }, "\x0c"),
        zero_row<Fixed31>(
            "fixed_31_digits", [] { return make_fixed(31, 31); }, std::string(15, '\0') + "\x0c"),
        zero_row<CORBA_long>("alias_of_alias_of_long",
                             [] {
                               return make_alias("Outer", make_alias("Inner", TC_CORBA_long));
                             }),
        zero_row<CORBA_short[3]>("array_of_3_shorts", [] { return make_array(3, TC_CORBA_short); }),
        zero_row<CORBA_double[2]>("array_of_2_doubles",
                                  [] { return make_array(2, TC_CORBA_double); }),
        // An empty array writes nothing and leaves the cursor at its aligned start.
        ZeroRow{"array_of_0_longs",
                [] { return make_array(0, TC_CORBA_long); },
                0,
                alignof(CORBA_long),
                {}}),
    RowName());

// --- Kinds that cannot be defaulted: a warning, nothing written, the cursor not moved ---

struct UnhandledRow {
  const char *name;
  std::function<TcRef()> make;
};

void PrintTo(const UnhandledRow &row, std::ostream *os)
{
  *os << row.name;
}

class DynAnyDefaultUnhandled : public DynTestP<UnhandledRow> {};

TEST_P(DynAnyDefaultUnhandled, WarnsAndWritesNothing)
{
  TcRef tc = GetParam().make();
  alignas(16) unsigned char buf[32];
  memset(buf, kGarbage, sizeof buf);
  char *pos = reinterpret_cast<char *>(buf) + 1;
  dynany_init_default(&pos, tc);
  EXPECT_TRUE(take_exact(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
  EXPECT_EQ(reinterpret_cast<char *>(buf) + 1, pos);
  EXPECT_TRUE(all_bytes(buf, sizeof buf, kGarbage));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DynAnyDefaultUnhandled,
    ::testing::Values(UnhandledRow{"void", [] { return constant(TC_void); }},
                      UnhandledRow{"Principal", [] { return constant(TC_CORBA_Principal); }},
                      UnhandledRow{"native", [] { return make_native("Handle"); }},
                      UnhandledRow{"value_box",
                                   [] { return make_value_box("Boxed", TC_CORBA_long); }}),
    RowName());

TEST_F(DynAnyDefault, NewDefaultOfVoidWarnsAndStillReturnsABlock)
{
  void *block = Nuvak_dynany_new_default(TC_void);
  EXPECT_TRUE(take_exact(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
  EXPECT_NE(nullptr, block);
  CORBA_free(block);
}

TEST_F(DynAnyDefault, NullTypeCodeGivesNoBlock)
{
  EXPECT_EQ(nullptr, Nuvak_dynany_new_default(nullptr));
}

// --- Structs, arrays, sequences ---

TEST_F(DynAnyDefault, StructMembersAtTheirOffsets)
{
  TcRef tc = make_struct("CL", {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
  check_default<CharLong>(tc, [](const CharLong &v) {
    EXPECT_EQ(0, v.c);
    EXPECT_EQ(0, v.l);
  });
}

TEST_F(DynAnyDefault, MemberAfterANestedStructGoesPastItsTrailingRoom)
{
  TcRef inner = make_struct("LC", {{"l", TC_CORBA_long}, {"c", TC_CORBA_char}});
  TcRef tc = make_struct("Nested", {{"inner", inner}, {"c", TC_CORBA_char}});
  static_assert(offsetof(NestedTail, c) == sizeof(LongChar), "the C layout this test is about");
  check_default<NestedTail>(tc, [](const NestedTail &v) {
    EXPECT_EQ(0, v.inner.l);
    EXPECT_EQ(0, v.inner.c);
    EXPECT_EQ(0, v.c);
  });
}

TEST_F(DynAnyDefault, ArrayOfShortsInAStruct)
{
  TcRef tc = make_struct(
      "WS",
      {{"c", TC_CORBA_char}, {"arr", make_array(3, TC_CORBA_short)}, {"tail", TC_CORBA_char}});
  check_default<WithShorts>(tc, [](const WithShorts &v) {
    EXPECT_EQ(0, v.c);
    EXPECT_EQ(0, v.arr[0]);
    EXPECT_EQ(0, v.arr[1]);
    EXPECT_EQ(0, v.arr[2]);
    EXPECT_EQ(0, v.tail);
  });
}

TEST_F(DynAnyDefault, SequencesAreEmptyWithTheirBound)
{
  TcRef tc = make_struct("WQ", {{"c", TC_CORBA_char},
                                {"bounded", make_sequence(5, TC_CORBA_long)},
                                {"unbounded", make_sequence(0, TC_CORBA_string)},
                                {"tail", TC_CORBA_char}});
  check_default<WithSeqs>(tc, [](const WithSeqs &v) {
    EXPECT_EQ(5u, v.bounded._maximum);
    EXPECT_EQ(0u, v.bounded._length);
    EXPECT_EQ(nullptr, v.bounded._buffer);
    EXPECT_EQ(CORBA_TRUE, v.bounded._release);
    EXPECT_EQ(0u, v.unbounded._maximum);
    EXPECT_EQ(0u, v.unbounded._length);
    EXPECT_EQ(nullptr, v.unbounded._buffer);
    EXPECT_EQ(CORBA_TRUE, v.unbounded._release);
    EXPECT_EQ(0, v.tail);
  });
}

TEST_F(DynAnyDefault, AnyTypeCodeObjrefAndEnumSlots)
{
  TcRef tc = make_struct("Slots", {{"o", TC_CORBA_octet},
                                   {"a", TC_CORBA_any},
                                   {"tc", TC_CORBA_TypeCode},
                                   {"obj", make_interface("Printer")},
                                   {"e", make_enum("Color", {"red", "green", "blue"})}});
  check_default<Slots>(tc, [](const Slots &v) {
    EXPECT_EQ(0, v.o);
    EXPECT_EQ(TC_null, v.a._type);
    EXPECT_EQ(nullptr, v.a._value);
    EXPECT_EQ(CORBA_TRUE, v.a._release);
    EXPECT_EQ(TC_null, v.tc);
    EXPECT_EQ(CORBA_OBJECT_NIL, v.obj);
    EXPECT_EQ(0u, v.e);
  });
}

TEST_F(DynAnyDefault, EveryStringSlotGetsAnEmptyStringOfItsOwn)
{
  TcRef tc = make_struct(
      "Strs", {{"a", TC_CORBA_string}, {"b", make_string_tc(8)}, {"w", TC_CORBA_wstring}});
  check_default<Strings>(tc, [](const Strings &v) {
    ASSERT_NE(nullptr, v.a);
    ASSERT_NE(nullptr, v.b);
    EXPECT_STREQ("", v.a);
    EXPECT_STREQ("", v.b);
    EXPECT_NE(v.a, v.b);
    ASSERT_NE(nullptr, v.w);
    EXPECT_EQ(0, v.w[0]);
  });
}

// --- Unions: the discriminator that selects member 0, member 0 at the member storage ---

TEST_F(DynAnyDefault, UnionSelectsMemberZeroByItsLabel)
{
  TcRef tc = make_union("LU", TC_CORBA_long, {{"c", 7, TC_CORBA_char}, {"x", 0, TC_CORBA_double}});
  check_default<LongUnion>(tc, [](const LongUnion &v) {
    EXPECT_EQ(7, v.d);
    EXPECT_EQ(0, v.u.c);
  });
}

TEST_F(DynAnyDefault, UnionWithDefaultMemberZeroTakesAValueNoLabelUses)
{
  TcRef tc = make_union(
      "DU", TC_CORBA_short,
      {{"l", kDefault, TC_CORBA_long}, {"o", 0, TC_CORBA_octet}, {"p", 1, TC_CORBA_octet}});
  check_default<DefaultFirstUnion>(tc, [](const DefaultFirstUnion &v) {
    EXPECT_EQ(2, v.d);
    EXPECT_EQ(0, v.u.l);
  });
}

TEST_F(DynAnyDefault, UnionOverAnEnumDiscriminator)
{
  TcRef color = make_enum("Color", {"red", "green", "blue"});
  TcRef lc = make_struct("LC", {{"l", TC_CORBA_long}, {"c", TC_CORBA_char}});
  TcRef tc = make_union("EU", color, {{"lc", 2, lc}, {"o", 0, TC_CORBA_octet}});
  check_default<EnumUnion>(tc, [](const EnumUnion &v) {
    EXPECT_EQ(2u, v.d);
    EXPECT_EQ(0, v.u.lc.l);
    EXPECT_EQ(0, v.u.lc.c);
  });
}

TEST_F(DynAnyDefault, UnionInAStructCoversTheWholeUnion)
{
  TcRef lu = make_union("LU", TC_CORBA_long, {{"c", 7, TC_CORBA_char}, {"x", 0, TC_CORBA_double}});
  TcRef tc = make_struct("IU", {{"c", TC_CORBA_char}, {"u", lu}, {"tail", TC_CORBA_char}});
  check_default<InUnion>(tc, [](const InUnion &v) {
    EXPECT_EQ(0, v.c);
    EXPECT_EQ(7, v.u.d);
    EXPECT_EQ(0, v.u.u.c);
    EXPECT_EQ(0, v.tail);
  });
}

// Member 0 is a string, and the zero discriminator would select member 1, a sequence: a default
// that wrote the zero discriminator made copy and free read the string pointer as a sequence.
TEST_F(DynAnyDefault, UnionWhoseZeroDiscriminatorSelectsAnotherMember)
{
  TcRef seq = make_sequence(0, TC_CORBA_long);
  TcRef tc = make_union("SQ", TC_CORBA_long, {{"s", 5, TC_CORBA_string}, {"q", 0, seq}});
  check_default<StringOrSeqUnion>(tc, [](const StringOrSeqUnion &v) {
    EXPECT_EQ(5, v.d);
    ASSERT_NE(nullptr, v.u.s);
    EXPECT_STREQ("", v.u.s);
  });

  ObjRef dyn(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, tc, &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> any(DynamicAny_DynAny_to_any(dyn, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(nullptr, any);
  const auto *v = static_cast<const StringOrSeqUnion *>(any->_value);
  EXPECT_EQ(5, v->d);
  EXPECT_STREQ("", v->u.s);
}

// --- Ownership of the block ---

// Freeing the block releases everything the default holds: the leak checkers see the strings,
// and the TypeCode references come back.
TEST_F(DynAnyDefault, FreeingTheBlockLeavesNothingAllocated)
{
  TcRef inner = make_struct("Inner", {{"s", TC_CORBA_string}, {"a", TC_CORBA_any}});
  TcRef u = make_union("SU", TC_CORBA_long, {{"s", 3, TC_CORBA_string}, {"l", 0, TC_CORBA_long}});
  TcRef tc = make_struct("Everything", {{"s", TC_CORBA_string},
                                        {"w", TC_CORBA_wstring},
                                        {"a", TC_CORBA_any},
                                        {"t", TC_CORBA_TypeCode},
                                        {"q", make_sequence(4, inner)},
                                        {"arr", make_array(3, inner)},
                                        {"u", u}});
  const CORBA_long before = ref_count(tc.get());
  void *block = Nuvak_dynany_new_default(tc);
  ASSERT_NE(nullptr, block);
  CORBA_free(block);
  EXPECT_EQ(before, ref_count(tc.get()));
}

} // namespace
