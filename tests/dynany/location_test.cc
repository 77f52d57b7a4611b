// The current type, the location of the value at the current position, the two type checks and
// the two copy steps, called directly on the nodes of DynAnys. Member offsets are checked against
// C structs the compiler lays out, so they hold on every ABI the library is built for.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

// --- C mirrors of the types below ---

struct CharLong {
  // On an ABI where CORBA_long is aligned to 4 bytes, c takes offset 0, three bytes of padding
  // follow and l lands at 4. A lookup that merely added up member sizes would give 1 for l.
  CORBA_char c;
  CORBA_long l;
};
struct Inner {
  CORBA_char a;
  CORBA_double d;
};
// With 8-byte alignment for double, in starts at 8 because a struct takes the alignment of its
// widest member. It is 16 bytes long, so s lies at 24.
struct Outer {
  CORBA_char c;
  Inner in;
  CORBA_short s;
};
// Narrow members stand between wide ones so that padding has to be worked out again and again.
// Where doubles and pointers are 8 bytes and aligned to 8, the first four offsets are 0, 8, 16 and
// 24. The order here must stay that of mixed_tc, because offsets and TypeCode members are paired
// by index.
struct Mixed {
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
  CORBA_TypeCode tc;
  CORBA_unsigned_short us;
};
// The offset of tail depends on the size of the whole sequence record, and the offset of seq on
// the record's alignment, so the two together check how a sequence is laid out as a member.
struct WithSeq {
  CORBA_char c;
  CORBA_sequence_octet seq;
  CORBA_char tail;
};
// An array lies inline and is aligned like its element, not like its total size. With 2-byte
// shorts and doubles aligned to 8, arr starts at 2 and fills 6 bytes, d follows at 8 and tail at
// 16.
struct WithArray {
  CORBA_char c;
  CORBA_short arr[3];
  CORBA_double d;
  CORBA_char tail;
};
struct AliasMember { // the middle member is an alias of double
  CORBA_char c;
  CORBA_double d;
  CORBA_char e;
};
// The tests fill these records in the order maximum, length, buffer, release flag. They pass
// CORBA_FALSE as the flag because the buffers are arrays on the test's stack, which the record
// must not free.
NUVAK_DECLARE_SEQUENCE(CharLongSeq, CharLong);
NUVAK_DECLARE_SEQUENCE(ShortSeq, CORBA_short);

// --- TypeCodes ---

TcRef char_long_tc()
{
  return make_struct("CharLong", {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
}
TcRef inner_tc()
{
  return make_struct("Inner", {{"a", TC_CORBA_char}, {"d", TC_CORBA_double}});
}
TcRef outer_tc()
{
  // The named handle keeps the nested TypeCode alive until make_struct has returned. The other
  // builders that nest one constructed type in another do the same.
  TcRef inner = inner_tc();
  return make_struct("Outer", {{"c", TC_CORBA_char}, {"in", inner}, {"s", TC_CORBA_short}});
}
// The struct and the exception get the same members in the same order, so a single C mirror,
// Mixed, gives the expected offsets for both.
TcRef mixed_tc(bool as_except)
{
  std::initializer_list<MemberSpec> members = {
      {"o", TC_CORBA_octet},    {"d", TC_CORBA_double},    {"s", TC_CORBA_short},
      {"str", TC_CORBA_string}, {"b", TC_CORBA_boolean},   {"ll", TC_CORBA_long_long},
      {"w", TC_CORBA_wchar},    {"f", TC_CORBA_float},     {"a", TC_CORBA_any},
      {"c", TC_CORBA_char},     {"tc", TC_CORBA_TypeCode}, {"us", TC_CORBA_unsigned_short}};
  return as_except ? make_except("MixedEx", members) : make_struct("Mixed", members);
}
TcRef long_string_tc()
{
  return make_struct("LongString", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
}
// Label 1 selects n and label 2 selects s. The tables expect a new DynAny of this union to have n
// active: at position 1 they want the type of member 0, which is long like the discriminator.
TcRef union_tc()
{
  return make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"s", 2, TC_CORBA_string}});
}
TcRef native_tc()
{
  return make_native("Native");
}

using MakeTc = TcRef (*)();

// These factories capture nothing, so they convert to plain function pointers and can sit in the
// parameter tables. The TypeCode itself is built only when the test body calls make, which gives
// each test its own handle.
const MakeTc kLong = [] { return TcRef::dup(TC_CORBA_long); };
const MakeTc kAliasLong = [] { return make_alias("AliasLong", TC_CORBA_long); };
const MakeTc kEnum = [] { return make_enum("Color", {"red", "green"}); };
const MakeTc kAliasEnum = [] {
  TcRef e = make_enum("Color", {"red", "green"});
  return make_alias("AliasColor", e);
};
const MakeTc kLongString = long_string_tc;
const MakeTc kExceptLongString = [] {
  return make_except("LongStringEx", {{"n", TC_CORBA_long}, {"s", TC_CORBA_string}});
};
const MakeTc kEmptyExcept = [] { return make_except("Empty", {}); };
const MakeTc kEmptyStruct = [] { return make_struct("Empty", {}); };
// Two aliases lie on top of the struct, so code that followed just one level would still hold an
// alias and find no members.
const MakeTc kAliasChain = [] {
  TcRef s = char_long_tc();
  TcRef a = make_alias("A1", s);
  return make_alias("A2", a);
};
const MakeTc kUnion = union_tc;
const MakeTc kAliasUnion = [] {
  TcRef u = union_tc();
  return make_alias("AliasU", u);
};
const MakeTc kShortSeq = [] { return make_sequence(0, TC_CORBA_short); };
const MakeTc kShortArray = [] { return make_array(4, TC_CORBA_short); };
const MakeTc kStructArray = [] {
  TcRef s = char_long_tc();
  return make_array(3, s);
};
// Here the alias is on the member, not on the whole type. This separates following the value's own
// alias, which the lookups do, from following a member's alias, which the current type must not
// do.
const MakeTc kAliasMemberStruct = [] {
  TcRef a = make_alias("AliasLong", TC_CORBA_long);
  return make_struct("HoldsAlias", {{"n", a}});
};
const MakeTc kNative = native_tc;
const MakeTc kAliasNative = [] {
  TcRef n = native_tc();
  return make_alias("AliasNative", n);
};
const MakeTc kValueBox = [] { return make_value_box("Box", TC_CORBA_long); };

const std::vector<std::string> kNone = {};

// The arguments are the sequence record's address, its length and the position, and the text
// prints length before position: length 1 at position 2 ends in "1 >= 2". GLib formats the
// pointer, so the tests don't depend on how a platform prints %p, null included.
std::string sequence_error(const void *seq, int length, int pos)
{
  gchar *s =
      g_strdup_printf("Serious internal sequence related error %p %d >= %d", seq, length, pos);
  std::string out(s);
  g_free(s);
  return out;
}

// DynAnys of any TypeCode, and exact checks on the messages logged so far.
class DynAnyLocation : public AnyKindTest {
protected:
  // The messages logged so far are exactly these warnings, in this order; they are claimed.
  void expect_warnings(const std::vector<std::string> &texts)
  {
    // An empty list of texts gives an empty expectation, so passing kNone checks that nothing was
    // logged.
    std::vector<std::pair<GLogLevelFlags, std::string>> want;
    for (const std::string &t : texts)
      want.emplace_back(G_LOG_LEVEL_WARNING, t);
    expect_log(want);
  }
};

// --- Current type ---

struct CurTypeRow {
  const char *name;
  MakeTc make;
  // The test writes this straight into the node instead of calling seek, so a row can use a
  // position beyond the last member.
  CORBA_long pos;
  // A function rather than a fixed TypeCode, because the expected pointer lies within the tree
  // that the row's factory builds during the test.
  CORBA_TypeCode (*expect)(CORBA_TypeCode own); // null: no current type
  const char *warning;                          // null: nothing logged
};

PRINT_ROW_BY_NAME(CurTypeRow)

CORBA_TypeCode self_unaliased(CORBA_TypeCode own)
{
  return unaliased(own);
}
// Only the outer type is unaliased. The member is returned as declared, so a member of alias type
// comes back as the alias.
CORBA_TypeCode member_1(CORBA_TypeCode own)
{
  return unaliased(own)->rec->subtypes[1];
}
CORBA_TypeCode member_0(CORBA_TypeCode own)
{
  return unaliased(own)->rec->subtypes[0];
}
CORBA_TypeCode discriminator(CORBA_TypeCode own)
{
  return unaliased(own)->rec->discriminator;
}

class DynAnyCurType : public DynAnyLocation, public ::testing::WithParamInterface<CurTypeRow> {};

TEST_P(DynAnyCurType, FollowsKindAndPosition)
{
  const CurTypeRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  node_of(d)->pos = row.pos;

  CORBA_TypeCode cur = dynany_get_cur_type(node_of(d));

  // This compares pointers, so a different TypeCode that merely describes an equal type would
  // fail.
  EXPECT_EQ(row.expect ? row.expect(tc) : nullptr, cur);
  EXPECT_EQ(row.pos, node_of(d)->pos);
  expect_warnings(row.warning ? std::vector<std::string>{row.warning} : kNone);
}

// A basic type or an enum ignores the position. A struct or exception needs a position from 0 to
// its member count less one. A union uses 0 for the discriminator and 1 for the active member. A
// sequence or array gives its element type even at -1 or past the end, since its elements share
// one type.
INSTANTIATE_TEST_SUITE_P(
    ByKind, DynAnyCurType,
    ::testing::Values(
        CurTypeRow{"LongAtZero", kLong, 0, self_unaliased, nullptr},
        CurTypeRow{"LongAtNone", kLong, -1, self_unaliased, nullptr},
        CurTypeRow{"AliasOfLongGivesLong", kAliasLong, 0, self_unaliased, nullptr},
        CurTypeRow{"AliasOfLongAtNone", kAliasLong, -1, self_unaliased, nullptr},
        CurTypeRow{"EnumIsItself", kEnum, 0, self_unaliased, nullptr},
        CurTypeRow{"StructMember", kLongString, 1, member_1, nullptr},
        CurTypeRow{"StructAtNone", kLongString, -1, nullptr, nullptr},
        CurTypeRow{"StructPastLastMember", kLongString, 2, nullptr, nullptr},
        CurTypeRow{"ExceptMember", kExceptLongString, 0, member_0, nullptr},
        CurTypeRow{"MemberlessExcept", kEmptyExcept, 0, nullptr, nullptr},
        CurTypeRow{"AliasChainToStruct", kAliasChain, 1, member_1, nullptr},
        CurTypeRow{"StructMemberKeepsItsAlias", kAliasMemberStruct, 0, member_0, nullptr},
        CurTypeRow{"UnionDiscriminator", kUnion, 0, discriminator, nullptr},
        CurTypeRow{"UnionActiveMember", kUnion, 1, member_0, nullptr},
        CurTypeRow{"UnionAtNone", kUnion, -1, nullptr, nullptr},
        CurTypeRow{"AliasOfUnionDiscriminator", kAliasUnion, 0, discriminator, nullptr},
        CurTypeRow{"SequenceAtNone", kShortSeq, -1, member_0, nullptr},
        CurTypeRow{"SequencePastEnd", kShortSeq, 5, member_0, nullptr},
        CurTypeRow{"ArrayAtNone", kShortArray, -1, member_0, nullptr},
        CurTypeRow{"Native", kNative, 0, nullptr, "Unknown kind '31'"},
        CurTypeRow{"AliasOfNativeQuotesNative", kAliasNative, 0, nullptr, "Unknown kind '31'"},
        CurTypeRow{"ValueBox", kValueBox, 0, nullptr, "Unknown kind '30'"}),
    RowName());

// The current type is borrowed from the node's TypeCode tree: no reference is taken.
TEST_F(DynAnyLocation, CurTypeTakesNoReference)
{
  TcRef tc = long_string_tc();
  ObjRef d = dyn(tc);
  node_of(d)->pos = 1;
  TcRef member = TcRef::dup(tc->rec->subtypes[1]);
  // The count is read after the test has taken its own reference, so that reference is already
  // included and any difference afterwards comes from the lookup.
  const CORBA_long before = ref_count(member.get());

  EXPECT_EQ(member.get(), dynany_get_cur_type(node_of(d)));
  EXPECT_EQ(before, ref_count(member.get()));
}

// --- Location ---

// Where a location is expected, relative to the start of the value.
struct LocationRow {
  const char *name;
  MakeTc make;
  CORBA_long pos;
  // In bytes. DynAnyNullValue reuses this row type but never reads the offset, because it expects
  // no location at all.
  size_t offset;
};

PRINT_ROW_BY_NAME(LocationRow)

class DynAnyLocationFound : public DynAnyLocation,
                            public ::testing::WithParamInterface<LocationRow> {};

TEST_P(DynAnyLocationFound, AtOffsetFromValue)
{
  const LocationRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  node_of(d)->pos = row.pos;

  char *loc = dynany_get_value(node_of(d), &ev);

  EXPECT_NO_EXCEPTION(ev);
  // The address must lie within the DynAny's own value, so a pointer to a copy would fail even if
  // its contents were right.
  EXPECT_EQ(value_of(d) + row.offset, loc);
  EXPECT_EQ(row.pos, node_of(d)->pos);
}

// A plain long or enum has a location even at -1, while an alias of long has none there and is
// listed under DynAnyNoLocation. A struct without members still has a location at 0, the start of
// its value. Array elements are a whole element size apart: with an 8-byte CharLong, element 2
// lies at 16.
INSTANTIATE_TEST_SUITE_P(
    ByKind, DynAnyLocationFound,
    ::testing::Values(LocationRow{"LongAtZero", kLong, 0, 0},
                      LocationRow{"LongAtNone", kLong, -1, 0},
                      LocationRow{"EnumAtNone", kEnum, -1, 0},
                      LocationRow{"AliasOfLongAtZero", kAliasLong, 0, 0},
                      LocationRow{"StructWithoutMembers", kEmptyStruct, 0, 0},
                      LocationRow{"CharThenLong", char_long_tc, 1, offsetof(CharLong, l)},
                      LocationRow{"AliasChainToStruct", kAliasChain, 1, offsetof(CharLong, l)},
                      LocationRow{"ShortArrayElement", kShortArray, 2, 2 * sizeof(CORBA_short)},
                      LocationRow{"StructArrayElement", kStructArray, 2, 2 * sizeof(CharLong)}),
    RowName());

// Every member of a struct or exception lies where the compiler puts the member of the same C
// struct, whatever the alignments of the members before it.
struct OffsetsRow {
  const char *name;
  MakeTc make;
  std::vector<size_t> offsets;
};

PRINT_ROW_BY_NAME(OffsetsRow)

class DynAnyMemberLocation : public DynAnyLocation,
                             public ::testing::WithParamInterface<OffsetsRow> {};

TEST_P(DynAnyMemberLocation, MatchesCompilerOffsets)
{
  const OffsetsRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  // The loop runs over the row's offsets, so without this check a row with too few would silently
  // skip members and one with too many would step past the last member.
  ASSERT_EQ(row.offsets.size(), unaliased(tc)->rec->sub_parts);

  for (size_t i = 0; i < row.offsets.size(); i++) {
    SCOPED_TRACE("member " + std::to_string(i));
    node_of(d)->pos = static_cast<CORBA_long>(i);
    EXPECT_EQ(value_of(d) + row.offsets[i], dynany_get_value(node_of(d), &ev));
    EXPECT_NO_EXCEPTION(ev);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Structs, DynAnyMemberLocation,
    ::testing::Values(
        OffsetsRow{"CharLong", char_long_tc, {offsetof(CharLong, c), offsetof(CharLong, l)}},
        OffsetsRow{"NestedStruct",
                   outer_tc,
                   {offsetof(Outer, c), offsetof(Outer, in), offsetof(Outer, s)}},
        OffsetsRow{"Mixed",
                   [] { return mixed_tc(false); },
                   {offsetof(Mixed, o), offsetof(Mixed, d), offsetof(Mixed, s),
                    offsetof(Mixed, str), offsetof(Mixed, b), offsetof(Mixed, ll),
                    offsetof(Mixed, w), offsetof(Mixed, f), offsetof(Mixed, a), offsetof(Mixed, c),
                    offsetof(Mixed, tc), offsetof(Mixed, us)}},
        OffsetsRow{"MixedExcept",
                   [] { return mixed_tc(true); },
                   {offsetof(Mixed, o), offsetof(Mixed, d), offsetof(Mixed, s),
                    offsetof(Mixed, str), offsetof(Mixed, b), offsetof(Mixed, ll),
                    offsetof(Mixed, w), offsetof(Mixed, f), offsetof(Mixed, a), offsetof(Mixed, c),
                    offsetof(Mixed, tc), offsetof(Mixed, us)}},
        OffsetsRow{"SequenceMember",
                   [] {
                     TcRef seq = make_sequence(0, TC_CORBA_octet);
                     return make_struct(
                         "WithSeq", {{"c", TC_CORBA_char}, {"seq", seq}, {"tail", TC_CORBA_char}});
                   },
                   {offsetof(WithSeq, c), offsetof(WithSeq, seq), offsetof(WithSeq, tail)}},
        OffsetsRow{"ArrayMember",
                   [] {
                     TcRef arr = make_array(3, TC_CORBA_short);
                     return make_struct("WithArray", {{"c", TC_CORBA_char},
                                                      {"arr", arr},
                                                      {"d", TC_CORBA_double},
                                                      {"tail", TC_CORBA_char}});
                   },
                   {offsetof(WithArray, c), offsetof(WithArray, arr), offsetof(WithArray, d),
                    offsetof(WithArray, tail)}},
        OffsetsRow{"AliasMember",
                   [] {
                     // Size and alignment must come from the aliased double. Where doubles are
                     // aligned to 8, d lies at 8 and e at 16.
                     TcRef ad = make_alias("AliasDouble", TC_CORBA_double);
                     return make_struct("AliasMember",
                                        {{"c", TC_CORBA_char}, {"d", ad}, {"e", TC_CORBA_char}});
                   },
                   {offsetof(AliasMember, c), offsetof(AliasMember, d), offsetof(AliasMember, e)}}),
    RowName());

// A component over a nested struct locates its members inside the parent's value.
TEST_F(DynAnyLocation, NestedMemberThroughComponent)
{
  TcRef tc = outer_tc();
  ObjRef d = dyn(tc);
  // Position 1 is the member in, so the component fetched next covers the nested struct and has a
  // position of its own.
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  ObjRef inner(DynamicAny_DynAny_current_component(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(inner);

  node_of(inner)->pos = 1;
  // Both offsets are added to the outer value: with 8-byte alignment for doubles that is 8 for in
  // plus 8 for d, so 16. The component therefore works on the parent's memory and not on a copy.
  EXPECT_EQ(value_of(d) + offsetof(Outer, in) + offsetof(Inner, d),
            dynany_get_value(node_of(inner), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(DynAnyLocation, SequenceElementsAreMultiplesOfElementSize)
{
  CharLong elems[3] = {{'a', 1}, {'b', 2}, {'c', 3}};
  CharLongSeq value = {3, 3, elems, CORBA_FALSE};
  TcRef elem = char_long_tc();
  TcRef tc = make_sequence(0, elem);
  ObjRef d = dyn_from(tc, &value);
  // The value of a sequence DynAny is the record with length and buffer pointer. The elements lie
  // in a separate block, so their addresses are measured from _buffer and not from value_of(d).
  auto *seq = reinterpret_cast<CharLongSeq *>(value_of(d));
  ASSERT_EQ(3u, seq->_length);

  for (CORBA_long i = 0; i < 3; i++) {
    SCOPED_TRACE("element " + std::to_string(i));
    node_of(d)->pos = i;
    char *loc = dynany_get_value(node_of(d), &ev);
    EXPECT_EQ(reinterpret_cast<char *>(&seq->_buffer[i]), loc);
    // The address alone would also match if the buffer held the wrong data, so the contents are
    // compared with the source array too.
    EXPECT_EQ(elems[i].l, reinterpret_cast<CharLong *>(loc)->l);
  }
  EXPECT_NO_EXCEPTION(ev);
}

// No location: InvalidValue, and exactly these warnings.
struct NoLocationRow {
  const char *name;
  MakeTc make;
  CORBA_long pos;
  std::vector<std::string> warnings;
};

PRINT_ROW_BY_NAME(NoLocationRow)

class DynAnyNoLocation : public DynAnyLocation,
                         public ::testing::WithParamInterface<NoLocationRow> {};

TEST_P(DynAnyNoLocation, RaisesInvalidValue)
{
  const NoLocationRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  node_of(d)->pos = row.pos;

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  expect_warnings(row.warnings);
  EXPECT_EQ(row.pos, node_of(d)->pos);
  // A failed lookup must not create component nodes as a side effect.
  EXPECT_EQ(nullptr, node_of(d)->children);
}

// Except for a plain basic type or enum, -1 ends the lookup before the kind is examined, so a
// native type at -1 logs nothing though it warns at 0. For an alias of native the warning here
// quotes 21, the alias, whereas the current type lookup quotes 31, the native type behind it.
INSTANTIATE_TEST_SUITE_P(
    ByKind, DynAnyNoLocation,
    ::testing::Values(
        // The position test comes before an alias is followed.
        NoLocationRow{"AliasOfLongAtNone", kAliasLong, -1, kNone},
        NoLocationRow{"AliasOfEnumAtNone", kAliasEnum, -1, kNone},
        NoLocationRow{"StructAtNone", kLongString, -1, kNone},
        NoLocationRow{"ArrayAtNone", kShortArray, -1, kNone},
        NoLocationRow{"SequenceAtNone", kShortSeq, -1, kNone},
        NoLocationRow{"UnionAtNone", kUnion, -1, kNone},
        NoLocationRow{"UnionPastTheMember", kUnion, 2, kNone},
        NoLocationRow{"AliasOfUnionAtNone", kAliasUnion, -1, kNone},
        NoLocationRow{"Native", kNative, 0, {"Unknown kind '31'"}},
        NoLocationRow{"NativeAtNone", kNative, -1, kNone},
        NoLocationRow{"AliasOfNativeQuotesAlias", kAliasNative, 0, {"Unknown kind '21'"}},
        NoLocationRow{"ValueBox", kValueBox, 0, {"Unknown kind '30'"}}),
    RowName());

// A new sequence has length 0 but its position is already 0. The range check therefore fails at
// once and the message ends in "0 >= 0".
TEST_F(DynAnyLocation, EmptySequenceWarnsWithRecordLengthAndPosition)
{
  TcRef tc = make_sequence(0, TC_CORBA_short);
  ObjRef d = dyn(tc);
  ASSERT_EQ(0, node_of(d)->pos); // where a new DynAny stands

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  expect_warnings({sequence_error(value_of(d), 0, 0)});
}

TEST_F(DynAnyLocation, SequencePastItsLengthWarns)
{
  CORBA_short elems[3] = {1, 2, 3};
  ShortSeq value = {3, 3, elems, CORBA_FALSE};
  TcRef tc = make_sequence(0, TC_CORBA_short);
  ObjRef d = dyn_from(tc, &value);
  // Valid positions for three elements are 0 to 2, so 3 is the first one out of range.
  node_of(d)->pos = 3;

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  expect_warnings({sequence_error(value_of(d), 3, 3)});
}

// from_any keeps the position, so it may stand past the end of the new, shorter value.
TEST_F(DynAnyLocation, SequenceReplacedByShorterWarnsWithItsOwnNumbers)
{
  CORBA_short elems[3] = {1, 2, 3};
  ShortSeq value = {3, 3, elems, CORBA_FALSE};
  TcRef tc = make_sequence(0, TC_CORBA_short);
  ObjRef d = dyn_from(tc, &value);
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 2, &ev));
  // The new value has length 1 while the position stays at 2, so the expected message carries
  // length 1 and the record address of d as it is after the replacement.
  ShortSeq shorter = {1, 1, elems, CORBA_FALSE};
  OrbPtr<CORBA_any> any = any_with(tc, &shorter);
  DynamicAny_DynAny_from_any(d, any.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(2, node_of(d)->pos);

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  expect_warnings({sequence_error(value_of(d), 1, 2)});
}

TEST_F(DynAnyLocation, MissingSequenceRecordWarnsWithMinusOne)
{
  TcRef tc = make_sequence(0, TC_CORBA_short);
  ObjRef d = dyn(tc);
  void *record = std::exchange(node_of(d)->any->_value, nullptr);

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  // The record goes back before the checks, so the DynAny owns its value again when it is
  // destroyed. An ASSERT placed between the exchange and this line could return early and leave
  // the value detached.
  node_of(d)->any->_value = record;
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  expect_warnings({sequence_error(nullptr, -1, 0)});
}

TEST_F(DynAnyLocation, SequenceWithoutBufferHasNoLocation)
{
  CORBA_short elems[2] = {1, 2};
  ShortSeq value = {2, 2, elems, CORBA_FALSE};
  TcRef tc = make_sequence(0, TC_CORBA_short);
  ObjRef d = dyn_from(tc, &value);
  auto *seq = reinterpret_cast<ShortSeq *>(value_of(d));
  // The length stays 2 and the position is 0, so the range check passes and the missing buffer is
  // the only reason for having no location.
  CORBA_short *buffer = std::exchange(seq->_buffer, nullptr);

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  // Put back so that the elements are still reachable from the record when the value is released.
  seq->_buffer = buffer;
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

// A value that is not there has no location, whatever the kind; nothing is logged.
class DynAnyNullValue : public DynAnyLocation, public ::testing::WithParamInterface<LocationRow> {};

TEST_P(DynAnyNullValue, HasNoLocation)
{
  const LocationRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  node_of(d)->pos = row.pos;
  void *value = std::exchange(node_of(d)->any->_value, nullptr);

  EXPECT_EQ(nullptr, dynany_get_value(node_of(d), &ev));

  node_of(d)->any->_value = value;
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

// StructLaterMember matters because s has an offset above 0. Adding it to a null value would give
// a small pointer that is not null, so the value must be tested before the offset is added.
// Sequences have no row here: without a record they log a warning, which
// MissingSequenceRecordWarnsWithMinusOne expects.
INSTANTIATE_TEST_SUITE_P(ByKind, DynAnyNullValue,
                         ::testing::Values(LocationRow{"Long", kLong, 0, 0},
                                           LocationRow{"LongAtNone", kLong, -1, 0},
                                           LocationRow{"StructFirstMember", kLongString, 0, 0},
                                           LocationRow{"StructLaterMember", kLongString, 1, 0},
                                           LocationRow{"MemberlessStruct", kEmptyStruct, 0, 0},
                                           LocationRow{"ExceptMember", kExceptLongString, 1, 0},
                                           LocationRow{"Array", kShortArray, 2, 0}),
                         RowName());

// --- Type checks ---

struct TypeCheckRow {
  const char *name;
  MakeTc make;
  CORBA_long pos;
  CORBA_TypeCode (*expected)(CORBA_TypeCode own);
  // 1 means the types differ or could not be compared, 0 means they match. With 1 the environment
  // also holds an exception, named by the next field.
  int result;
  const char *raised; // null: no exception
  const char *warning;
};

PRINT_ROW_BY_NAME(TypeCheckRow)

CORBA_TypeCode tc_long(CORBA_TypeCode)
{
  // The argument is ignored. It is there so that fixed types and types taken from the row's own
  // tree, such as self_unaliased, fit the same field.
  return TC_CORBA_long;
}
CORBA_TypeCode tc_short(CORBA_TypeCode)
{
  return TC_CORBA_short;
}
CORBA_TypeCode tc_ulong(CORBA_TypeCode)
{
  return TC_CORBA_unsigned_long;
}
CORBA_TypeCode tc_string(CORBA_TypeCode)
{
  return TC_CORBA_string;
}
CORBA_TypeCode tc_none(CORBA_TypeCode)
{
  // A null expected type makes the comparison itself fail with BAD_PARAM, which the check must
  // pass on as it is.
  return nullptr;
}

class DynAnyTypeMismatch : public DynAnyLocation,
                           public ::testing::WithParamInterface<TypeCheckRow> {};

TEST_P(DynAnyTypeMismatch, ComparesCurrentType)
{
  const TypeCheckRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  node_of(d)->pos = row.pos;

  EXPECT_EQ(row.result, dynany_type_mismatch(node_of(d), row.expected(tc), &ev));

  if (row.raised) {
    EXPECT_RAISED(ev, row.raised);
  } else {
    EXPECT_NO_EXCEPTION(ev);
  }
  expect_warnings(row.warning ? std::vector<std::string>{row.warning} : kNone);
}

constexpr const char *kTypeMismatchId = ex_DynamicAny_DynAny_TypeMismatch;

// An enum does not match unsigned long, although the C mapping stores it as one. A struct at -1
// has no current type, which counts as a mismatch but logs nothing, while an unknown kind gives
// both the warning and TypeMismatch.
INSTANTIATE_TEST_SUITE_P(
    ByKind, DynAnyTypeMismatch,
    ::testing::Values(
        TypeCheckRow{"LongMatchesLong", kLong, 0, tc_long, 0, nullptr, nullptr},
        TypeCheckRow{"LongAtNoneMatches", kLong, -1, tc_long, 0, nullptr, nullptr},
        TypeCheckRow{"AliasOfLongMatchesLong", kAliasLong, 0, tc_long, 0, nullptr, nullptr},
        TypeCheckRow{"LongIsNotShort", kLong, 0, tc_short, 1, kTypeMismatchId, nullptr},
        TypeCheckRow{"EnumIsNotUlong", kEnum, 0, tc_ulong, 1, kTypeMismatchId, nullptr},
        TypeCheckRow{"EnumMatchesItself", kEnum, 0, self_unaliased, 0, nullptr, nullptr},
        TypeCheckRow{"StructMember", kLongString, 1, tc_string, 0, nullptr, nullptr},
        TypeCheckRow{"StructAtNone", kLongString, -1, tc_long, 1, kTypeMismatchId, nullptr},
        // A member of alias type is compared as the alias.
        TypeCheckRow{"AliasMemberIsNotLong", kAliasMemberStruct, 0, tc_long, 1, kTypeMismatchId,
                     nullptr},
        TypeCheckRow{"UnionDiscriminator", kUnion, 0, tc_long, 0, nullptr, nullptr},
        TypeCheckRow{"UnionActiveMember", kUnion, 1, tc_long, 0, nullptr, nullptr},
        TypeCheckRow{"UnionMemberIsNotString", kUnion, 1, tc_string, 1, kTypeMismatchId, nullptr},
        TypeCheckRow{"SequenceElementAtNone", kShortSeq, -1, tc_short, 0, nullptr, nullptr},
        TypeCheckRow{"Native", kNative, 0, tc_long, 1, kTypeMismatchId, "Unknown kind '31'"},
        // The comparison's own exception stands; no TypeMismatch is added.
        TypeCheckRow{"ComparisonRaises", kLong, 0, tc_none, 1, ex_CORBA_BAD_PARAM, nullptr}),
    RowName());

// An exception already in the caller's environment reads as a failed comparison: the check
// reports a mismatch although the types are equal, and the old exception stays.
TEST_F(DynAnyLocation, TypeMismatchReportsExceptionAlreadyRaised)
{
  ObjRef d = dyn(TC_CORBA_long);
  CORBA_exception_set_system(&ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);

  // Long against long would give 0 in a clean environment, as the LongMatchesLong row shows, so
  // the 1 comes from the earlier exception alone. Callers must therefore start with a clear
  // environment.
  EXPECT_EQ(1, dynany_type_mismatch(node_of(d), TC_CORBA_long, &ev));

  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
}

struct KindCheckRow {
  const char *name;
  MakeTc make;
  CORBA_long pos;
  CORBA_TCKind kind;
  int result;
};

PRINT_ROW_BY_NAME(KindCheckRow)

class DynAnyKindMismatch : public DynAnyLocation,
                           public ::testing::WithParamInterface<KindCheckRow> {};

TEST_P(DynAnyKindMismatch, ComparesUnaliasedKindOfWholeValue)
{
  const KindCheckRow &row = GetParam();
  TcRef tc = row.make();
  ObjRef d = dyn_of_any_kind(tc);
  node_of(d)->pos = row.pos;

  EXPECT_EQ(row.result, dynany_kind_mismatch(node_of(d), row.kind, &ev));

  // The result and the exception go together: 1 comes with TypeMismatch, 0 with an untouched
  // environment.
  if (row.result) {
    EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  } else {
    EXPECT_NO_EXCEPTION(ev);
  }
}

// The kind is that of the whole value with its aliases followed. A struct whose current member is
// a long is therefore still a struct, and asking for tk_alias fails even on an alias.
INSTANTIATE_TEST_SUITE_P(
    ByKind, DynAnyKindMismatch,
    ::testing::Values(KindCheckRow{"EnumIsEnum", kEnum, 0, CORBA_tk_enum, 0},
                      KindCheckRow{"AliasOfEnumIsEnum", kAliasEnum, 0, CORBA_tk_enum, 0},
                      KindCheckRow{"AliasChainIsStruct", kAliasChain, 0, CORBA_tk_struct, 0},
                      KindCheckRow{"PositionPlaysNoPart", kLongString, -1, CORBA_tk_struct, 0},
                      KindCheckRow{"MemberKindIsNotWholeKind", kLongString, 0, CORBA_tk_long, 1},
                      KindCheckRow{"StructIsNotSequence", kLongString, 0, CORBA_tk_sequence, 1},
                      KindCheckRow{"AliasIsNeverAlias", kAliasLong, 0, CORBA_tk_alias, 1},
                      KindCheckRow{"AliasOfUnionIsUnion", kAliasUnion, 1, CORBA_tk_union, 0}),
    RowName());

// --- Copy steps ---

TEST_F(DynAnyLocation, InsertStringStoresFreshDuplicateOverOldString)
{
  TcRef tc = long_string_tc();
  ObjRef d = dyn(tc);
  node_of(d)->pos = 1;
  char text[] = "first";
  const CORBA_char *src = text;

  // The source argument is the address of the value. A string's value is a char pointer, so the
  // address of that pointer is passed and not the text itself.
  dynany_insert(node_of(d), TC_CORBA_string, &src, &ev);
  ASSERT_NO_EXCEPTION(ev);
  // The location is the address of the member, and the member holds a pointer, hence the extra
  // dereference. The pointer read here is valid only until the next insert at this position.
  CORBA_char *stored = *reinterpret_cast<CORBA_char **>(dynany_get_value(node_of(d), &ev));
  EXPECT_NE(static_cast<const CORBA_char *>(text), stored);
  // Changing the source after the insert shows that the text was duplicated and not just referred
  // to.
  text[0] = 'X';
  EXPECT_STREQ("first", stored);

  // The old string is released: a leak checker sees "first" go.
  const CORBA_char *second = "second";
  dynany_insert(node_of(d), TC_CORBA_string, &second, &ev);
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_STREQ("second", *reinterpret_cast<CORBA_char **>(value_of(d) + tc->rec->offsets[1]));
}

TEST_F(DynAnyLocation, GetCopiesValueOutAndCallerOwnsIt)
{
  TcRef tc = long_string_tc();
  ObjRef d = dyn(tc);
  const CORBA_long n = -5;
  // The DynAny still stands at position 0 here, so this fills n. The position is then set by hand
  // to reach s.
  dynany_insert(node_of(d), TC_CORBA_long, &n, &ev);
  node_of(d)->pos = 1;
  const CORBA_char *s = "kept";
  dynany_insert(node_of(d), TC_CORBA_string, &s, &ev);
  ASSERT_NO_EXCEPTION(ev);

  CORBA_char *got = nullptr;
  // The arguments are ordered differently from dynany_insert: here the destination comes before
  // the TypeCode, there the TypeCode comes before the source.
  dynany_get(node_of(d), &got, TC_CORBA_string, &ev);
  node_of(d)->pos = 0;
  CORBA_long got_n = 0;
  dynany_get(node_of(d), &got_n, TC_CORBA_long, &ev);

  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(-5, got_n);
  ASSERT_STREQ("kept", got);
  // The pointers must differ. Were they the same, the CORBA_free below would release the string
  // that the struct still holds.
  EXPECT_NE(*reinterpret_cast<CORBA_char **>(value_of(d) + tc->rec->offsets[1]), got);
  CORBA_free(got);
}

// Without a location neither step touches memory.
TEST_F(DynAnyLocation, CopyStepsWithoutLocationTouchNothing)
{
  TcRef tc = union_tc();
  ObjRef d = dyn(tc);
  DynamicAny_DynAny_seek(d, -1, &ev);
  const size_t size = unaliased(tc)->rec->size;
  // A copy of every byte of the union's value, discriminator included, so that a write anywhere in
  // it shows up in the comparison at the end.
  std::vector<char> before(value_of(d), value_of(d) + size);

  const CORBA_long n = 99;
  dynany_insert(node_of(d), TC_CORBA_long, &n, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  // Without this reset, the InvalidValue left by the insert would satisfy the next check even if
  // dynany_get raised nothing.
  reset_env(ev);
  // A nonzero start value reveals a write to the output even if that write only cleared it.
  CORBA_long out = 12345;
  dynany_get(node_of(d), &out, TC_CORBA_long, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);

  EXPECT_EQ(12345, out);
  EXPECT_EQ(before, std::vector<char>(value_of(d), value_of(d) + size));
  expect_warnings(kNone);
}

} // namespace
