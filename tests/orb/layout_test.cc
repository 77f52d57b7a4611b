// The layout oracle: C structs declared here are what the compiler makes of each type, and the
// TypeCodes built to match them must agree on size, alignment and where every member starts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "nuvak/corba.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// --- C mirrors of the types below ---

struct CharLong {
  // One octet followed by three of padding, since the long must start at offset 4; the whole takes
  // 8.
  CORBA_char c;
  CORBA_long l;
};
struct LongChar {
  // Five octets are used and the size is rounded up to 8, so that the next element of an array has
  // its long aligned.
  CORBA_long l;
  CORBA_char c;
};
struct Nested { // the outer char goes past the inner struct's trailing room
  // Takes offsets 0 to 7 with its padding, so the outer char is at 8 and the size is 12. A layout
  // that packed the char into the inner padding would put it at 5.
  LongChar inner;
  CORBA_char c;
};
struct Mixed {
  // Narrow members stand in front of wider ones so that most steps need padding, and the string
  // and the any bring in members that own memory.
  CORBA_octet o;
  CORBA_double d;
  CORBA_short s;
  CORBA_string str;
  CORBA_boolean b;
  CORBA_long_long ll;
  CORBA_wchar w;
  CORBA_float f;
  CORBA_any a;
  CORBA_char c;
};
struct Refs {
  CORBA_octet o;
  // Enum values are stored as an unsigned long, so this starts at offset 4 after the octet.
  CORBA_unsigned_long e; // an enum
  CORBA_TypeCode tc;
  CORBA_Object obj;
  CORBA_wstring ws;
  CORBA_unsigned_short us;
};
struct DoubleTail {
  // Eight octets wide, which the pinned sizes of 12 and 16 for this struct depend on.
  CORBA_long_double ld;
  CORBA_char c;
};
struct WithSeq {
  CORBA_char c;
  // Holds a pointer, so its alignment and size differ between 32-bit and 64-bit platforms, and the
  // tail char moves with it.
  CORBA_sequence_octet seq;
  CORBA_char tail;
};
struct WithArray {
  CORBA_char c;
  // An array aligns as its element does, not as its total size: the shorts start at offset 2 and
  // end at 8, where the double can follow without padding.
  CORBA_short arr[3];
  CORBA_double d;
  CORBA_char tail;
};

// Unions are a C struct of the discriminator and a C union of the members.
struct ULong {
  // The C union starts at an offset that suits its most strictly aligned member, whichever member
  // is in use. Even the char therefore starts where the double would, at 8 when double aligns to
  // 8.
  CORBA_long d;
  union {
    CORBA_char c;
    CORBA_double x;
    CORBA_string s;
  } u;
};
struct UChar {
  // The long pushes the union to offset 4, so a one-octet discriminator still gives a size of 8.
  CORBA_char d;
  union {
    CORBA_long l;
  } u;
};
struct UShort {
  // The members are single octets and start at offset 2 directly. The 3 octets used are rounded up
  // to 4 by the discriminator's own alignment.
  CORBA_short d;
  union {
    CORBA_octet o;
    CORBA_char c;
  } u;
};
struct ULongLong {
  // Here the discriminator is the widest part, so it alone sets the alignment and the padding
  // after the char.
  CORBA_long_long d;
  union {
    CORBA_char c;
  } u;
};
struct UBool {
  // The smallest discriminator in front of the widest member, which leaves the largest gap between
  // the two.
  CORBA_boolean d;
  union {
    CORBA_double x;
    CORBA_long l;
  } u;
};
struct UEnum {
  CORBA_unsigned_long d;
  union {
    // Members that are records themselves: the union must be as large as the larger and aligned
    // for the stricter of them.
    LongChar lc;
    CORBA_sequence_octet seq;
  } u;
};
struct WithUnion {
  CORBA_char c;
  // UChar aligns to 4 and takes 8, so it lies at 4 to 11 and the tail at 12, for a size of 16.
  UChar u;
  CORBA_char tail;
};

// --- TypeCodes for them ---

TcRef tc_char_long()
{
  // The member list must follow the C struct in order and type. Nothing ties the two together but
  // these tests, so a change to one has to be made in the other.
  return make_struct("CharLong", {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
}
TcRef tc_long_char()
{
  return make_struct("LongChar", {{"l", TC_CORBA_long}, {"c", TC_CORBA_char}});
}
TcRef tc_nested()
{
  // Built by the same function that the LongChar rows use, so the nested type cannot drift from
  // the one tested alone.
  TcRef inner = tc_long_char();
  return make_struct("Nested", {{"inner", inner}, {"c", TC_CORBA_char}});
}
TcRef tc_mixed()
{
  // The order here is also the order of the offsets in the PLACE row for Mixed, which are matched
  // by index.
  return make_struct("Mixed", {{"o", TC_CORBA_octet},
                               {"d", TC_CORBA_double},
                               {"s", TC_CORBA_short},
                               {"str", TC_CORBA_string},
                               {"b", TC_CORBA_boolean},
                               {"ll", TC_CORBA_long_long},
                               {"w", TC_CORBA_wchar},
                               {"f", TC_CORBA_float},
                               {"a", TC_CORBA_any},
                               {"c", TC_CORBA_char}});
}
TcRef tc_refs()
{
  TcRef color = make_enum("Color", {"red", "green", "blue"});
  return make_struct("Refs", {{"o", TC_CORBA_octet},
                              {"e", color},
                              {"tc", TC_CORBA_TypeCode},
                              {"obj", TC_CORBA_Object},
                              {"ws", TC_CORBA_wstring},
                              {"us", TC_CORBA_unsigned_short}});
}
TcRef tc_double_tail()
{
  return make_struct("DoubleTail", {{"ld", TC_CORBA_long_double}, {"c", TC_CORBA_char}});
}
TcRef tc_with_seq()
{
  // A bound of 0 makes the sequence unbounded.
  TcRef seq = make_sequence(0, TC_CORBA_octet);
  return make_struct("WithSeq", {{"c", TC_CORBA_char}, {"seq", seq}, {"tail", TC_CORBA_char}});
}
TcRef tc_with_array()
{
  TcRef arr = make_array(3, TC_CORBA_short);
  return make_struct(
      "WithArray",
      {{"c", TC_CORBA_char}, {"arr", arr}, {"d", TC_CORBA_double}, {"tail", TC_CORBA_char}});
}
TcRef tc_ulong()
{
  // Each member gives its name, label and type. A discriminator of 3 selects the string, which the
  // union copy test relies on.
  return make_union(
      "ULong", TC_CORBA_long,
      {{"c", 1, TC_CORBA_char}, {"x", 2, TC_CORBA_double}, {"s", 3, TC_CORBA_string}});
}
TcRef tc_uchar()
{
  return make_union("UChar", TC_CORBA_char, {{"l", 'a', TC_CORBA_long}});
}
TcRef tc_ushort()
{
  // kDefault marks the member used when the discriminator matches no label, here for any short
  // other than 1.
  return make_union("UShort", TC_CORBA_short,
                    {{"o", 1, TC_CORBA_octet}, {"c", kDefault, TC_CORBA_char}});
}
TcRef tc_ulonglong()
{
  return make_union("ULongLong", TC_CORBA_long_long, {{"c", 7, TC_CORBA_char}});
}
TcRef tc_ubool()
{
  // The labels are the two boolean values, 1 for true and 0 for false, so no value is left without
  // a member.
  return make_union("UBool", TC_CORBA_boolean,
                    {{"x", 1, TC_CORBA_double}, {"l", 0, TC_CORBA_long}});
}
TcRef tc_uenum()
{
  TcRef color = make_enum("Color", {"red", "green", "blue"});
  TcRef lc = tc_long_char();
  TcRef seq = make_sequence(4, TC_CORBA_octet);
  // Labels for an enum discriminator are positions: 0 is red and selects lc, while green (1) and
  // blue (2) fall to the default sequence.
  return make_union("UEnum", color, {{"lc", 0, lc}, {"seq", kDefault, seq}});
}
TcRef tc_with_union()
{
  TcRef u = tc_uchar();
  return make_struct("WithUnion", {{"c", TC_CORBA_char}, {"u", u}, {"tail", TC_CORBA_char}});
}

// --- Sizes and alignments ---

struct LayoutRow {
  const char *name;
  // A function rather than a finished TypeCode, so the type is built inside the running test and
  // released when that test ends.
  std::function<TcRef()> make;
  size_t size;
  size_t align;
};
PRINT_ROW_BY_NAME(LayoutRow)

template <class T> LayoutRow row(const char *name, std::function<TcRef()> make)
{
  // The expected figures come from the compiler through T, which must be named in each row because
  // no argument reveals it. A wrong T would test the TypeCode against the wrong struct.
  return {name, std::move(make), sizeof(T), alignof(T)};
}

TcRef constant(CORBA_TypeCode tc)
{
  // Goes through dup so that a predefined constant comes back in a TcRef like the types built on
  // the spot, and both kinds of row can share one maker signature.
  return TcRef::dup(tc);
}

class LayoutSize : public DynTestP<LayoutRow> {};

TEST_P(LayoutSize, MatchesCompiler)
{
  TcRef tc = GetParam().make();
  // Size and alignment are kept apart in the ORB, one from a call and the other in the TypeCode's
  // record, so both are checked. A right size alone would not place the type correctly inside a
  // struct.
  EXPECT_EQ(Nuvak_gather_alloc_info(tc), GetParam().size);
  EXPECT_EQ(static_cast<size_t>(tc->rec->c_align), GetParam().align);
}

// Consecutive values of one type stand at multiples of its size, so a cursor that copies one
// value after another must move by exactly sizeof(T) each time, from an aligned start.
TEST_P(LayoutSize, CursorStepsBySize)
{
  TcRef tc = GetParam().make();
  size_t size = GetParam().size;
  // Neither block is filled before copying, so the test also relies on fresh storage already being
  // a valid value of the type, even where it holds strings or anys.
  OrbPtr<char> src = orb_ptr<char>(Nuvak_alloc_tcval(tc, 3));
  OrbPtr<char> dst = orb_ptr<char>(Nuvak_alloc_tcval(tc, 3));
  ASSERT_TRUE(src && dst);
  // The copy moves the cursors it is given, so they are kept apart from the owning pointers, which
  // must still hold the block starts for freeing and for measuring.
  const void *s = src.get();
  void *d = dst.get();
  for (size_t i = 1; i <= 3; i++) {
    // Moves both cursors past the value. For a long they must stand at 4, 8 and 12 after the three
    // rounds; a missed trailing pad in LongChar would show as 5 instead of 8.
    Nuvak_copy_value_core(&s, &d, tc);
    EXPECT_EQ(static_cast<const char *>(s) - src.get(), static_cast<ptrdiff_t>(i * size));
    EXPECT_EQ(static_cast<char *>(d) - dst.get(), static_cast<ptrdiff_t>(i * size));
  }
}

// Strings, TypeCodes and object references are measured as the pointers held in value memory, not
// as what they point to. A bound on a string therefore changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Basic, LayoutSize,
    ::testing::Values(
        row<CORBA_short>("short", [] { return constant(TC_CORBA_short); }),
        row<CORBA_long>("long", [] { return constant(TC_CORBA_long); }),
        row<CORBA_unsigned_short>("ushort", [] { return constant(TC_CORBA_unsigned_short); }),
        row<CORBA_unsigned_long>("ulong", [] { return constant(TC_CORBA_unsigned_long); }),
        row<CORBA_float>("float", [] { return constant(TC_CORBA_float); }),
        row<CORBA_double>("double", [] { return constant(TC_CORBA_double); }),
        row<CORBA_boolean>("boolean", [] { return constant(TC_CORBA_boolean); }),
        row<CORBA_char>("char", [] { return constant(TC_CORBA_char); }),
        row<CORBA_octet>("octet", [] { return constant(TC_CORBA_octet); }),
        row<CORBA_any>("any", [] { return constant(TC_CORBA_any); }),
        row<CORBA_TypeCode>("TypeCode", [] { return constant(TC_CORBA_TypeCode); }),
        row<CORBA_Object>("objref", [] { return constant(TC_CORBA_Object); }),
        row<CORBA_Object>("interface", [] { return make_interface("Thing"); }),
        row<CORBA_unsigned_long>("enum",
                                 [] {
                                   return make_enum("E", {"a", "b"});
                                 }),
        row<CORBA_string>("string", [] { return constant(TC_CORBA_string); }),
        row<CORBA_string>("bounded_string", [] { return make_string_tc(8); }),
        row<CORBA_long_long>("longlong", [] { return constant(TC_CORBA_long_long); }),
        row<CORBA_unsigned_long_long>("ulonglong",
                                      [] { return constant(TC_CORBA_unsigned_long_long); }),
        row<CORBA_long_double>("longdouble", [] { return constant(TC_CORBA_long_double); }),
        row<CORBA_wchar>("wchar", [] { return constant(TC_CORBA_wchar); }),
        row<CORBA_wstring>("wstring", [] { return constant(TC_CORBA_wstring); }),
        row<CORBA_wstring>("bounded_wstring", [] { return make_wstring_tc(3); }),
        row<CORBA_long>("alias_of_alias_of_long",
                        [] {
                          // Two aliases deep, so the size and alignment have to come from the type
                          // at the end of the chain.
                          TcRef a = make_alias("A", TC_CORBA_long);
                          return make_alias("B", a);
                        })),
    RowName());

// A sequence is measured as its fixed header, so neither the bound nor the element type counts:
// five Mixed elements compare equal to an octet sequence. The predefined TypeCodes are held to the
// same C types as those built here.
INSTANTIATE_TEST_SUITE_P(
    Records, LayoutSize,
    ::testing::Values(
        row<CORBA_sequence_octet>("sequence_unbounded",
                                  [] { return make_sequence(0, TC_CORBA_octet); }),
        row<CORBA_sequence_octet>("sequence_bounded_of_struct",
                                  [] { return make_sequence(5, tc_mixed()); }),
        row<CORBA_sequence_CORBA_any>("sequence_any_constant",
                                      [] { return constant(TC_CORBA_sequence_CORBA_any); }),
        row<CORBA_sequence_CORBA_Object>("sequence_object_constant",
                                         [] { return constant(TC_CORBA_sequence_CORBA_Object); }),
        row<DynamicAny_NameValuePair>("name_value_pair",
                                      [] { return constant(TC_DynamicAny_NameValuePair); }),
        row<DynamicAny_NameDynAnyPair>("name_dyn_any_pair",
                                       [] { return constant(TC_DynamicAny_NameDynAnyPair); }),
        row<DynamicAny_NameValuePairSeq>("name_value_pair_sequence",
                                         [] {
                                           return constant(
                                               TC_CORBA_sequence_DynamicAny_NameValuePair);
                                         }),
        row<DynamicAny_NameDynAnyPairSeq>("name_dyn_any_pair_sequence",
                                          [] {
                                            return constant(
                                                TC_CORBA_sequence_DynamicAny_NameDynAnyPair);
                                          })),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Structs, LayoutSize,
    ::testing::Values(
        row<CharLong>("char_long", tc_char_long), row<LongChar>("long_char", tc_long_char),
        row<Nested>("nested", tc_nested), row<Mixed>("mixed", tc_mixed), row<Refs>("refs", tc_refs),
        row<DoubleTail>("double_tail", tc_double_tail), row<WithSeq>("with_sequence", tc_with_seq),
        row<WithArray>("with_array", tc_with_array), row<WithUnion>("with_union", tc_with_union),
        row<CharLong>("except_char_long",
                      [] {
                        // An exception's members are laid out as a struct's are, so the mirror is
                        // the same CharLong.
                        return make_except("Oops", {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
                      }),
        row<Nested>("alias_of_nested", [] { return make_alias("N", tc_nested()); })),
    RowName());

// The size is the length times the element size, and the alignment is the element's: two CharLong
// take 16 and align to 4. For double[2][3] the outer length comes first, giving 2 times 24, or 48.
INSTANTIATE_TEST_SUITE_P(
    Arrays, LayoutSize,
    ::testing::Values(
        row<CORBA_long[3]>("long_x3", [] { return make_array(3, TC_CORBA_long); }),
        row<CORBA_char[5]>("char_x5", [] { return make_array(5, TC_CORBA_char); }),
        row<CharLong[2]>("char_long_x2", [] { return make_array(2, tc_char_long()); }),
        row<CORBA_double[2][3]>("double_x2_x3",
                                [] { return make_array(2, make_array(3, TC_CORBA_double)); }),
        row<CORBA_string[4]>("string_x4", [] { return make_array(4, TC_CORBA_string); }),
        row<CORBA_any[2]>("any_x2", [] { return make_array(2, TC_CORBA_any); })),
    RowName());

// The rows run from one-octet to eight-octet discriminators, against members both narrower and
// wider than them, since either side can set the padding.
INSTANTIATE_TEST_SUITE_P(Unions, LayoutSize,
                         ::testing::Values(row<ULong>("long_disc", tc_ulong),
                                           row<UChar>("char_disc", tc_uchar),
                                           row<UShort>("short_disc_with_default", tc_ushort),
                                           row<ULongLong>("longlong_disc", tc_ulonglong),
                                           row<UBool>("boolean_disc", tc_ubool),
                                           row<UEnum>("enum_disc", tc_uenum)),
                         RowName());

// --- Member placement ---

struct PlacementRow {
  const char *name;
  std::function<TcRef()> make;
  size_t size;
  // One offset for each member, in the order of the TypeCode's members.
  std::vector<size_t> offsets;
};
PRINT_ROW_BY_NAME(PlacementRow)

class LayoutMembers : public DynTestP<PlacementRow> {};

// Walking the members one after another with the cursor, as every walker of value memory does,
// must find each one where the compiler put it, and the struct's own step must end past its
// trailing room.
TEST_P(LayoutMembers, CursorFindsCompilerOffsets)
{
  TcRef tc = GetParam().make();
  // Must stop on a mismatch, because the loop below uses one index for both lists.
  ASSERT_EQ(tc->rec->sub_parts, GetParam().offsets.size());
  OrbPtr<char> src = orb_ptr<char>(Nuvak_alloc_by_tc(tc));
  OrbPtr<char> dst = orb_ptr<char>(Nuvak_alloc_by_tc(tc));
  ASSERT_TRUE(src && dst);
  const void *s = src.get();
  void *d = dst.get();
  for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts; i++) {
    SCOPED_TRACE(tc->rec->subnames[i]);
    Nuvak_copy_value_core(&s, &d, tc->rec->subtypes[i]);
    // The copy aligns the cursor before reading, so the member's start is found backwards, as the
    // end less its size. In Mixed with doubles aligned to 8, the cursor stands at 1 after the
    // octet, the double ends at 16, and 16 - 8 gives offset 8.
    size_t end = static_cast<const char *>(s) - src.get();
    EXPECT_EQ(end - Nuvak_gather_alloc_info(tc->rec->subtypes[i]), GetParam().offsets[i]);
  }
  // A separate block is used because dst already holds the members copied one by one, and a second
  // copy over it would overwrite any memory they own.
  OrbPtr<char> whole = orb_ptr<char>(Nuvak_alloc_by_tc(tc));
  ASSERT_TRUE(whole);
  s = src.get();
  d = whole.get();
  Nuvak_copy_value_core(&s, &d, tc);
  // Walking the members of Nested ends at 9, after the last char, while copying the struct as a
  // whole must end at 12. This catches a step that leaves out the trailing padding.
  EXPECT_EQ(static_cast<size_t>(static_cast<char *>(d) - whole.get()), GetParam().size);
  EXPECT_EQ(static_cast<size_t>(static_cast<const char *>(s) - src.get()), GetParam().size);
}

// Takes the size from T and gathers the remaining arguments into the offset list. They must be
// given in member order, since the test compares them by index.
#define PLACE(T, name, make, ...)                                                                  \
  PlacementRow                                                                                     \
  {                                                                                                \
    name, make, sizeof(T),                                                                         \
    {                                                                                              \
      __VA_ARGS__                                                                                  \
    }                                                                                              \
  }

// Unions appear here only as a member of a struct. The walk copies all subtypes one after another,
// which does not fit a union, where the members share one place.
INSTANTIATE_TEST_SUITE_P(
    Structs, LayoutMembers,
    ::testing::Values(
        PLACE(CharLong, "char_long", tc_char_long, offsetof(CharLong, c), offsetof(CharLong, l)),
        PLACE(Nested, "nested", tc_nested, offsetof(Nested, inner), offsetof(Nested, c)),
        PLACE(Mixed, "mixed", tc_mixed, offsetof(Mixed, o), offsetof(Mixed, d), offsetof(Mixed, s),
              offsetof(Mixed, str), offsetof(Mixed, b), offsetof(Mixed, ll), offsetof(Mixed, w),
              offsetof(Mixed, f), offsetof(Mixed, a), offsetof(Mixed, c)),
        PLACE(Refs, "refs", tc_refs, offsetof(Refs, o), offsetof(Refs, e), offsetof(Refs, tc),
              offsetof(Refs, obj), offsetof(Refs, ws), offsetof(Refs, us)),
        PLACE(DoubleTail, "double_tail", tc_double_tail, offsetof(DoubleTail, ld),
              offsetof(DoubleTail, c)),
        PLACE(WithSeq, "with_sequence", tc_with_seq, offsetof(WithSeq, c), offsetof(WithSeq, seq),
              offsetof(WithSeq, tail)),
        PLACE(WithArray, "with_array", tc_with_array, offsetof(WithArray, c),
              offsetof(WithArray, arr), offsetof(WithArray, d), offsetof(WithArray, tail)),
        PLACE(WithUnion, "with_union", tc_with_union, offsetof(WithUnion, c),
              offsetof(WithUnion, u), offsetof(WithUnion, tail)),
        PLACE(
            DynamicAny_NameValuePair, "name_value_pair",
            [] { return TcRef::dup(TC_DynamicAny_NameValuePair); },
            offsetof(DynamicAny_NameValuePair, id), offsetof(DynamicAny_NameValuePair, value)),
        PLACE(
            DynamicAny_NameDynAnyPair, "name_dyn_any_pair",
            [] { return TcRef::dup(TC_DynamicAny_NameDynAnyPair); },
            offsetof(DynamicAny_NameDynAnyPair, id), offsetof(DynamicAny_NameDynAnyPair, value))),
    RowName());

#undef PLACE

// The numbers the rest of the system was written against, pinned for each platform.
TEST(LayoutRecords, PinnedSizes)
{
  if (kIlp32) {
    // Maximum, length, buffer pointer and release flag: 4 + 4 + 4 + 1 rounds up to 16 here, and
    // with 8-octet pointers 4 + 4 + 8 + 1 rounds up to 24.
    EXPECT_EQ(sizeof(CORBA_sequence_octet), 16u);
    // Two pointers and a flag: 4 + 4 + 1 rounds up to 12, and on the other platform 8 + 8 + 1
    // rounds up to 24.
    EXPECT_EQ(sizeof(CORBA_any), 12u);
    EXPECT_EQ(sizeof(DoubleTail), 12u); // double aligns to 4 inside structs here
    EXPECT_EQ(alignof(CORBA_double), 4u);
  } else {
    EXPECT_EQ(sizeof(CORBA_sequence_octet), 24u);
    EXPECT_EQ(sizeof(CORBA_any), 24u);
    EXPECT_EQ(sizeof(DoubleTail), 16u);
  }
  // Built from longs and chars alone, so the numbers are the same on both platforms.
  EXPECT_EQ(sizeof(Nested), 12u);
  EXPECT_EQ(offsetof(Nested, c), 8u);
  TcRef seq = make_sequence(5, TC_CORBA_octet);
  // The bound of 5 must not show in the size, which is that of the header.
  EXPECT_EQ(Nuvak_gather_alloc_info(seq), kIlp32 ? 16u : 24u);
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_CORBA_any), kIlp32 ? 12u : 24u);
}

// tk_null holds no storage; value boxes and natives are outside what values can hold.
TEST(LayoutKinds, EmptyAndUnhandledKindsHaveNoSize)
{
  // Zero is the answer both for a type with nothing to store and for a kind that is not handled,
  // so a caller cannot tell the two apart by size alone.
  EXPECT_EQ(Nuvak_gather_alloc_info(TC_null), 0u);
  TcRef box = make_value_box("Box", TC_CORBA_long);
  TcRef native = make_native("Handle");
  EXPECT_EQ(Nuvak_gather_alloc_info(box), 0u);
  EXPECT_EQ(Nuvak_gather_alloc_info(native), 0u);
  // An array of no elements comes to zero by its length, although its element type has a size.
  TcRef empty = make_array(0, TC_CORBA_long);
  EXPECT_EQ(Nuvak_gather_alloc_info(empty), 0u);
}

// A fixed value is an opaque block; whatever its size, it must keep values of the type at
// multiples of it.
TEST(LayoutKinds, FixedSizeIsMultipleOfAlignment)
{
  // Ten digits and a sign come to 10 / 2 + 1, or 6 octets. The checks leave that number out and
  // hold for other sizes too.
  TcRef fixed = make_fixed(10, 2);
  size_t size = Nuvak_gather_alloc_info(fixed);
  // An ASSERT because the remainder taken below would divide by zero if the alignment were 0.
  ASSERT_GT(fixed->rec->c_align, 0);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(size % static_cast<size_t>(fixed->rec->c_align), 0u);
}

// --- Values read where the compiler put them ---
// The copy walks the ORB's own idea of the layout; a C struct filled by the compiler and copied
// must come out member for member. Owned members (strings, anys, sequences) keep the copy from
// being one flat memcpy.

class LayoutValues : public DynTest {};

TEST_F(LayoutValues, StructCopyReadsMembersAtCompilerOffsets)
{
  TcRef tc = tc_mixed();
  CORBA_long inner = -77;
  Mixed m;
  // Clears the padding too, so no indeterminate octets are read if the copy moves the struct in
  // blocks.
  std::memset(&m, 0, sizeof m);
  m.o = 0xa5;
  m.d = 2.5;
  m.s = -3;
  // The literal is borrowed: m is a plain struct that frees nothing, and the copy must only read
  // it.
  m.str = const_cast<CORBA_char *>("middle");
  m.b = CORBA_TRUE;
  // Needs more than 32 bits, so a copy that moved only half of the member would be noticed.
  m.ll = -1234567890123ll;
  m.w = 0x263a;
  m.f = 0.75f;
  // The any points at a local variable with its release flag false, so inner must outlive the copy
  // call and stays owned by the test.
  m.a = {TC_CORBA_long, &inner, CORBA_FALSE};
  m.c = 'z';

  // The result is a separate block owned by the OrbPtr, which releases it when the test ends.
  OrbPtr<Mixed> copy = orb_ptr<Mixed>(Nuvak_copy_value(&m, tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->o, 0xa5);
  EXPECT_EQ(copy->d, 2.5);
  EXPECT_EQ(copy->s, -3);
  ASSERT_NE(copy->str, nullptr);
  EXPECT_STREQ(copy->str, "middle");
  // A different pointer with equal text shows that the string was duplicated. Copying the pointer
  // bits alone would leave two values sharing one string.
  EXPECT_NE(copy->str, m.str);
  EXPECT_EQ(copy->b, CORBA_TRUE);
  EXPECT_EQ(copy->ll, -1234567890123ll);
  EXPECT_EQ(copy->w, 0x263a);
  EXPECT_EQ(copy->f, 0.75f);
  ASSERT_NE(copy->a._value, nullptr);
  // The same rule one level down: the any's content must be a new long, not a reference to the
  // local one.
  EXPECT_NE(copy->a._value, &inner);
  EXPECT_EQ(*static_cast<CORBA_long *>(copy->a._value), -77);
  EXPECT_EQ(copy->c, 'z');
}

TEST_F(LayoutValues, UnionCopyReadsMemberAfterDiscriminator)
{
  TcRef tc = tc_ulong();
  ULong u;
  std::memset(&u, 0, sizeof u);
  // Label 3 selects the string. Had the copy chosen the char or the double instead, it would have
  // moved plain octets and not duplicated the text.
  u.d = 3;
  u.u.s = const_cast<CORBA_char *>("chosen");
  OrbPtr<ULong> copy = orb_ptr<ULong>(Nuvak_copy_value(&u, tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->d, 3);
  ASSERT_NE(copy->u.s, nullptr);
  EXPECT_STREQ(copy->u.s, "chosen");
  // Shows that the member was treated as an owned string, since a plain copy of the union's
  // storage would pass the text check with the same pointer.
  EXPECT_NE(copy->u.s, u.u.s);
}

TEST_F(LayoutValues, EnumUnionCopyReadsSequenceMember)
{
  TcRef tc = tc_uenum();
  CORBA_octet bytes[3] = {1, 2, 3};
  UEnum u;
  std::memset(&u, 0, sizeof u);
  u.d = 2; // blue: no label, so the default member (the sequence)
  // The maximum of 4 equals the bound in tc_uenum and the length is 3, so the copy has to go by
  // the length when it takes over the elements.
  u.u.seq = {4, 3, bytes, CORBA_FALSE};
  OrbPtr<UEnum> copy = orb_ptr<UEnum>(Nuvak_copy_value(&u, tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->d, 2u);
  EXPECT_EQ(copy->u.seq._length, 3u);
  ASSERT_NE(copy->u.seq._buffer, nullptr);
  // The elements must lie in a buffer of the copy's own, as the source array is local to this
  // test.
  EXPECT_NE(copy->u.seq._buffer, bytes);
  EXPECT_EQ(std::vector<CORBA_octet>(copy->u.seq._buffer, copy->u.seq._buffer + 3),
            std::vector<CORBA_octet>({1, 2, 3}));
}

TEST_F(LayoutValues, StructWithSequenceAndArrayCopiesAtCompilerOffsets)
{
  TcRef seq_tc = tc_with_seq();
  CORBA_octet bytes[2] = {9, 8};
  WithSeq ws;
  std::memset(&ws, 0, sizeof ws);
  ws.c = 'a';
  // Sits between two chars, so an error in the sequence's start or size would spoil either its own
  // fields or the tail.
  ws.seq = {2, 2, bytes, CORBA_FALSE};
  ws.tail = 'b';
  OrbPtr<WithSeq> wcopy = orb_ptr<WithSeq>(Nuvak_copy_value(&ws, seq_tc));
  ASSERT_TRUE(wcopy);
  EXPECT_EQ(wcopy->c, 'a');
  EXPECT_EQ(wcopy->tail, 'b');
  ASSERT_EQ(wcopy->seq._length, 2u);
  ASSERT_NE(wcopy->seq._buffer, nullptr);
  EXPECT_EQ(wcopy->seq._buffer[0], 9);
  EXPECT_EQ(wcopy->seq._buffer[1], 8);

  TcRef arr_tc = tc_with_array();
  WithArray wa;
  std::memset(&wa, 0, sizeof wa);
  wa.c = 'x';
  wa.arr[0] = 1;
  wa.arr[1] = -2;
  wa.arr[2] = 3;
  wa.d = -0.5;
  wa.tail = 'y';
  OrbPtr<WithArray> acopy = orb_ptr<WithArray>(Nuvak_copy_value(&wa, arr_tc));
  ASSERT_TRUE(acopy);
  // The comparison covers padding as well as members. It can hold because wa was cleared first and
  // has no pointers, and it also needs the padding in the copy to be zero.
  EXPECT_EQ(std::memcmp(acopy.get(), &wa, sizeof wa), 0);
}

} // namespace
