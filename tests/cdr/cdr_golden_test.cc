// Exactness against another ORB: tests/data/cdr-golden/ holds encapsulations that a production
// ORB wrote for values of every kind, each as NAME.any.cdr (TypeCode and value) and
// NAME.value.cdr (the value alone), all little-endian. Each row builds the same value in C; the
// files must decode to it, and it must encode to the files byte for byte.
//
// Where the bytes cannot match, the row says why:
// - union_bool_both: the other ORB writes -2 as the default index of a boolean union that uses
//   both labels; every negative index means "no default", and this ORB writes -1. The
//   encodings are compared by decoding both.
// - longdouble: the other ORB writes the x87 80-bit form, not binary128, so its files are only
//   decoded (without a crash); the binary128 form is checked in cdr_test.cc.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Runs a table of named values through two parameterised tests, one decoding the stored files and
// one encoding the built value. GoldenTypes supplies the TypeCodes, plain structs give the values
// their memory layout, and a row's builder joins the two into an any. The row's name also picks
// its pair of files, and its Check decides how strictly the results are compared. A file that
// cannot be opened reads as an empty vector, so the decoding test asserts that the any file has
// bytes before using it.
std::vector<CORBA_octet> read_file(const std::string &name)
{
  std::ifstream in(std::string(NUVAK_TEST_DATA_DIR) + "/cdr-golden/" + name, std::ios::binary);
  return std::vector<CORBA_octet>(std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>());
}

// Lends the vector's storage without copying: _release is false, so the vector must outlive the
// view and must not be resized while it is in use.
CORBA_sequence_octet view(std::vector<CORBA_octet> &bytes)
{
  return {static_cast<CORBA_unsigned_long>(bytes.size()),
          static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(), CORBA_FALSE};
}

// A null sequence, as left by a failed call, becomes an empty vector, so a comparison fails
// instead of crashing.
std::vector<CORBA_octet> bytes_of(const CORBA_sequence_octet *seq)
{
  return seq ? std::vector<CORBA_octet>(seq->_buffer, seq->_buffer + seq->_length)
             : std::vector<CORBA_octet>();
}

// The golden files' IDL types, made as the other ORB describes them.
struct GoldenTypes {
  // Repository ids are part of an encoded TypeCode, so they must match the files exactly: "Color"
  // gives "IDL:Golden/Color:1.0".
  static std::string id(const char *name)
  {
    return std::string("IDL:Golden/") + name + ":1.0";
  }
  TcRef color = make_enum("Color", {"red", "green", "blue"}, id("Color").c_str());
  TcRef point =
      make_struct("Point", {{"x", TC_CORBA_long}, {"y", TC_CORBA_long}}, id("Point").c_str());
  TcRef nested = make_struct("Nested",
                             {{"o", TC_CORBA_octet},
                              {"p", point},
                              {"d", TC_CORBA_double},
                              {"s", TC_CORBA_string},
                              {"h", TC_CORBA_short}},
                             id("Nested").c_str());
  // Members are initialised in declaration order, so a type has to stand below every type it is
  // built from, as this one stands below point.
  TcRef line = make_struct("Line", {{"a", point}, {"b", point}}, id("Line").c_str());
  TcRef oops =
      make_except("Oops", {{"code", TC_CORBA_long}, {"why", TC_CORBA_string}}, id("Oops").c_str());
  TcRef empty = make_except("Empty", {}, id("Empty").c_str());
  // The first argument of make_sequence is the bound: 4 here, and 0 for the unbounded sequences
  // that follow.
  TcRef long_seq4 = make_alias("LongSeq4", make_sequence(4, TC_CORBA_long), id("LongSeq4").c_str());
  TcRef long_seq = make_alias("LongSeq", make_sequence(0, TC_CORBA_long), id("LongSeq").c_str());
  TcRef point_seq = make_alias("PointSeq", make_sequence(0, point), id("PointSeq").c_str());
  TcRef str_seq = make_alias("StrSeq", make_sequence(0, TC_CORBA_string), id("StrSeq").c_str());
  TcRef octets = make_alias("Octets", make_sequence(0, TC_CORBA_octet), id("Octets").c_str());
  TcRef arr1 = make_alias("Arr1", make_array(4, TC_CORBA_long), id("Arr1").c_str());
  // The outer dimension comes first: 2 arrays of 3 shorts, matching CORBA_short v[2][3] in the
  // array_2d row.
  TcRef arr2 = make_alias("Arr2", make_array(2, make_array(3, TC_CORBA_short)), id("Arr2").c_str());
  TcRef alias1 = make_alias("Alias1", TC_CORBA_long, id("Alias1").c_str());
  TcRef alias2 = make_alias("Alias2", alias1, id("Alias2").c_str());
  // Member s is listed once for each of its labels, 2 and 3. Any discriminator other than 1, 2 or
  // 3 selects d.
  TcRef u_long = make_union("ULong", TC_CORBA_long,
                            {{"l", 1, TC_CORBA_long},
                             {"s", 2, TC_CORBA_string},
                             {"s", 3, TC_CORBA_string},
                             {"d", kDefault, TC_CORBA_double}},
                            id("ULong").c_str());
  // Labels are the enum's ordinals: red is 0 and green is 1. Blue, 2, has no label and there is no
  // default, which the union_enum_none row relies on.
  TcRef u_enum = make_union("UEnum", color, {{"r", 0, TC_CORBA_long}, {"g", 1, TC_CORBA_string}},
                            id("UEnum").c_str());
  TcRef u_char = make_union(
      "UChar", TC_CORBA_char,
      {{"a", 'a', TC_CORBA_long}, {"b", 'b', TC_CORBA_short}, {"o", kDefault, TC_CORBA_octet}},
      id("UChar").c_str());
  TcRef u_bool =
      make_union("UBool", TC_CORBA_boolean, {{"t", 1, TC_CORBA_long}}, id("UBool").c_str());
  TcRef u_bool2 =
      make_union("UBool2", TC_CORBA_boolean, {{"t", 1, TC_CORBA_long}, {"f", 0, TC_CORBA_short}},
                 id("UBool2").c_str());
  // struct Node { long v; sequence<Node> kids; }
  TcRef node = make_struct(
      "Node",
      {{"v", TC_CORBA_long}, {"kids", make_sequence(0, make_recursive(id("Node").c_str()))}},
      id("Node").c_str());
  // The other ORB writes the base object type with an empty name.
  TcRef object =
      TcRef(CORBA_ORB_create_interface_tc(nullptr, "IDL:omg.org/CORBA/Object:1.0", "", nullptr));
};

// This and the structs below are read through a TypeCode, not by their C++ type, so field order
// and field types must follow the matching member of GoldenTypes.
struct PointValue {
  CORBA_long x, y;
};
struct LineValue {
  PointValue a, b;
};
// The mix of sizes forces padding. Where a double aligns to 8, o is at 0, p at 4 and d at 16,
// since p ends at 12.
struct NestedValue {
  CORBA_octet o;
  PointValue p;
  CORBA_double d;
  const char *s;
  CORBA_short h;
};
// The kids record has the same fields in the same order as any other sequence; a leaf has length 0
// and a null buffer, which ends the recursion.
struct NodeValue {
  CORBA_long v;
  struct {
    CORBA_unsigned_long maximum, length;
    NodeValue *buffer;
    CORBA_boolean release;
  } kids;
};
struct OopsValue {
  CORBA_long code;
  const char *why;
};
// Has the layout of a CORBA sequence record, with a typed buffer so that rows can point at
// ordinary arrays.
template <class T> struct SeqValue {
  CORBA_unsigned_long maximum, length;
  T *buffer;
  CORBA_boolean release;
};
// The discriminator comes first, then storage shared by all members. Labels 2 and 3 both use s,
// and the default member d of the TypeCode is dd here, as d is already the discriminator.
struct ULongValue {
  CORBA_long d;
  union {
    CORBA_long l;
    const char *s;
    CORBA_double dd;
  } u;
};
struct UEnumValue {
  CORBA_unsigned_long d;
  union {
    CORBA_long r;
    const char *g;
  } u;
};
// The shared storage aligns to its widest member, so the union starts at offset 4 although d takes
// one byte, even when the short or the octet is active.
struct UCharValue {
  CORBA_char d;
  union {
    CORBA_long a;
    CORBA_short b;
    CORBA_octet o;
  } u;
};
struct UBoolValue {
  CORBA_boolean d;
  union {
    CORBA_long t;
    CORBA_short f;
  } u;
};

enum class Check {
  kExact,      // decodes to the value, which encodes to the same bytes
  kValuesOnly, // decodes to the value; its encoding decodes to the same value
  kDecodeOnly, // decodes without a crash
  kImpLimit,   // raises IMP_LIMIT
};

using Builder = std::function<OrbPtr<CORBA_any>(GoldenTypes &)>;

// The name is the stem of both file names, so renaming a row means renaming its files.
struct GoldenRow {
  const char *name;
  Check check;
  Builder build; // null for kImpLimit rows whose type this ORB cannot make
};
PRINT_ROW_BY_NAME(GoldenRow)

template <class T> Builder basic(CORBA_TypeCode tc, T v)
{
  // The value is captured by copy, but for strings T is deduced as a pointer, so only the pointer
  // is copied and the text must have static storage, as literals and kAb do.
  return [tc, v](GoldenTypes &) { return any_of(tc, v); };
}
template <class T> Builder typed(TcRef GoldenTypes::*tc, T v)
{
  // The table is built before any GoldenTypes exists, so a row keeps a pointer to member and looks
  // up the TypeCode only when a test hands over its own instance.
  return [tc, v](GoldenTypes &g) { return any_of((g.*tc).get(), v); };
}

// The sequence rows hold only pointers to these arrays and are read when a test runs, so the
// arrays live at namespace scope.
CORBA_long kLongs4[] = {1, 2, 3};
CORBA_long kLongs[] = {10, 20, -30};
PointValue kPoints[] = {{1, 2}, {3, 4}};
const char *kStrings[] = {"a", "", "ccc"};
CORBA_octet kOctets[] = {0x00, 0x01, 0x7f, 0x80, 0xff};
const CORBA_wchar kAb[] = {'a', 'b', 0};
const CORBA_wchar kNoWide[] = {0};
CORBA_long kSeven = 7;
// The two children of the struct_recursive row: node 1 holds nodes 2 and 3, neither with children
// of its own.
NodeValue kLeaves[] = {{2, {0, 0, nullptr, 0}}, {3, {0, 0, nullptr, 0}}};

// Some values are picked for what a looser check would miss. The bytes of 0x01020304 all differ,
// so a wrong byte order shows. -0.0 compares equal to 0.0 under ==, so the byte comparison is what
// pins its sign. NaN never equals itself under ==, so the double_nan row needs
// Nuvak_any_equivalent to accept two of them as the same.
const GoldenRow kGolden[] = {
    {"null", Check::kExact, [](GoldenTypes &) { return any_with(TC_null, nullptr); }},
    {"void", Check::kExact, [](GoldenTypes &) { return any_with(TC_void, nullptr); }},
    {"short", Check::kExact, basic(TC_CORBA_short, CORBA_short{-2})},
    {"ushort", Check::kExact, basic(TC_CORBA_unsigned_short, CORBA_unsigned_short{0xbeef})},
    {"long", Check::kExact, basic(TC_CORBA_long, CORBA_long{0x01020304})},
    {"ulong", Check::kExact, basic(TC_CORBA_unsigned_long, CORBA_unsigned_long{4294967295u})},
    {"longlong", Check::kExact,
     basic(TC_CORBA_long_long, std::numeric_limits<CORBA_long_long>::min())},
    {"ulonglong", Check::kExact,
     basic(TC_CORBA_unsigned_long_long, CORBA_unsigned_long_long{0x0102030405060708u})},
    {"float", Check::kExact, basic(TC_CORBA_float, CORBA_float{-2.5f})},
    {"double", Check::kExact, basic(TC_CORBA_double, CORBA_double{3.141592653589793})},
    {"double_nan", Check::kExact,
     basic(TC_CORBA_double, std::numeric_limits<CORBA_double>::quiet_NaN())},
    {"double_negzero", Check::kExact, basic(TC_CORBA_double, CORBA_double{-0.0})},
    {"double_inf", Check::kExact,
     basic(TC_CORBA_double, std::numeric_limits<CORBA_double>::infinity())},
    {"longdouble", Check::kDecodeOnly, basic(TC_CORBA_long_double, CORBA_long_double{1.5})},
    {"boolean", Check::kExact, basic(TC_CORBA_boolean, CORBA_TRUE)},
    {"char", Check::kExact, basic(TC_CORBA_char, CORBA_char{'A'})},
    {"octet", Check::kExact, basic(TC_CORBA_octet, CORBA_octet{0xff})},
    {"wchar", Check::kExact, basic(TC_CORBA_wchar, CORBA_wchar{'A'})},
    {"wstring", Check::kExact, basic(TC_CORBA_wstring, kAb)},
    {"wstring_empty", Check::kExact, basic(TC_CORBA_wstring, kNoWide)},
    {"string_empty", Check::kExact, basic(TC_CORBA_string, "")},
    {"string_escapes", Check::kExact,
     basic(TC_CORBA_string, "tab\t nl\n quote\" bs\\ caf\xc3\xa9 \xff!")},
    {"string_bounded", Check::kExact,
     [](GoldenTypes &) {
       // In memory a string value is the char pointer itself, not the characters; the three
       // characters fit within the bound of 8.
       const char *abc = "abc";
       return any_of(make_string_tc(8).get(), abc);
     }},
    {"enum", Check::kExact, typed(&GoldenTypes::color, CORBA_unsigned_long{1})},
    {"struct_nested", Check::kExact,
     typed(&GoldenTypes::nested, NestedValue{0x7f, {1, -1}, 0.5, "nested", -3})},
    {"struct_repeat", Check::kExact, typed(&GoldenTypes::line, LineValue{{1, 2}, {3, 4}})},
    {"struct_recursive", Check::kExact,
     typed(&GoldenTypes::node, NodeValue{1, {2, 2, kLeaves, CORBA_FALSE}})},
    {"except", Check::kExact, typed(&GoldenTypes::oops, OopsValue{42, "bad"})},
    {"except_empty", Check::kExact,
     [](GoldenTypes &g) {
       // An exception without members has no bytes to store, so one dummy byte supplies a non-null
       // address.
       const char no_members = 0;
       return any_with(g.empty, &no_members);
     }},
    {"seq_bounded", Check::kExact,
     typed(&GoldenTypes::long_seq4, SeqValue<CORBA_long>{4, 3, kLongs4, 0})},
    {"seq_long", Check::kExact,
     typed(&GoldenTypes::long_seq, SeqValue<CORBA_long>{0, 3, kLongs, 0})},
    {"seq_empty", Check::kExact,
     typed(&GoldenTypes::long_seq, SeqValue<CORBA_long>{0, 0, nullptr, 0})},
    {"seq_struct", Check::kExact,
     typed(&GoldenTypes::point_seq, SeqValue<PointValue>{0, 2, kPoints, 0})},
    {"seq_string", Check::kExact,
     typed(&GoldenTypes::str_seq, SeqValue<const char *>{0, 3, kStrings, 0})},
    {"seq_octet", Check::kExact,
     typed(&GoldenTypes::octets, SeqValue<CORBA_octet>{0, 5, kOctets, 0})},
    {"array_1d", Check::kExact,
     [](GoldenTypes &g) {
       // An array value is its elements in place, so v decays to the address any_with takes.
       CORBA_long v[4] = {1, 2, 3, 4};
       return any_with(g.arr1, v);
     }},
    {"array_2d", Check::kExact,
     [](GoldenTypes &g) {
       // The six shorts lie row by row, so the elements come in the order 1 to 6.
       CORBA_short v[2][3] = {{1, 2, 3}, {4, 5, 6}};
       return any_with(g.arr2, v);
     }},
    {"alias", Check::kExact, typed(&GoldenTypes::alias1, CORBA_long{5})},
    {"alias_alias", Check::kExact, typed(&GoldenTypes::alias2, CORBA_long{6})},
    {"union_long", Check::kExact,
     [](GoldenTypes &g) {
       ULongValue v{};
       // Uses the second label of s, so the discriminator must come through as 3 and not be folded
       // into 2, the first label of the same member.
       v.d = 3;
       v.u.s = "three";
       return any_of(g.u_long.get(), v);
     }},
    {"union_long_default", Check::kExact,
     [](GoldenTypes &g) {
       ULongValue v{};
       // 99 matches none of the labels 1, 2 and 3, so the default member is active and the value
       // goes into dd.
       v.d = 99;
       v.u.dd = 0.25;
       return any_of(g.u_long.get(), v);
     }},
    {"union_enum", Check::kExact,
     [](GoldenTypes &g) {
       UEnumValue v{};
       v.d = 1;
       v.u.g = "g";
       return any_of(g.u_enum.get(), v);
     }},
    {"union_enum_none", Check::kExact,
     [](GoldenTypes &g) {
       UEnumValue v{};
       // Blue selects no member, so the discriminator is the whole value; the union storage stays
       // zeroed by v{}.
       v.d = 2;
       return any_of(g.u_enum.get(), v);
     }},
    {"union_char", Check::kExact,
     [](GoldenTypes &g) {
       UCharValue v{};
       // Selects the short, so the value has to be set through b; the other members overlay the
       // same storage.
       v.d = 'b';
       v.u.b = 7;
       return any_of(g.u_char.get(), v);
     }},
    {"union_bool", Check::kExact,
     [](GoldenTypes &g) {
       UBoolValue v{};
       v.d = CORBA_TRUE;
       v.u.t = -1;
       return any_of(g.u_bool.get(), v);
     }},
    {"union_bool_both", Check::kValuesOnly,
     [](GoldenTypes &g) {
       UBoolValue v{};
       v.d = CORBA_FALSE;
       v.u.f = 9;
       return any_of(g.u_bool2.get(), v);
     }},
    {"any_struct", Check::kExact,
     [](GoldenTypes &g) {
       PointValue p{5, 6};
       // Borrows p from this stack frame, so the any that is returned must hold its own copy by
       // the time the lambda ends.
       CORBA_any inner{g.point, &p, CORBA_FALSE};
       return any_of(TC_CORBA_any, inner);
     }},
    {"any_any", Check::kExact,
     [](GoldenTypes &) {
       CORBA_any inner{TC_CORBA_long, &kSeven, CORBA_FALSE};
       // Three any records deep: the returned any holds outer, outer holds inner, and inner holds
       // the long 7.
       CORBA_any outer{TC_CORBA_any, &inner, CORBA_FALSE};
       return any_of(TC_CORBA_any, outer);
     }},
    {"any_typecode", Check::kExact,
     [](GoldenTypes &g) {
       // The value of a TypeCode is the reference itself, so the any points at a local variable
       // holding it. Line uses Point twice, so the row also pins how a repeated type is written.
       CORBA_TypeCode tc = g.line;
       CORBA_any inner{TC_CORBA_TypeCode, &tc, CORBA_FALSE};
       return any_of(TC_CORBA_any, inner);
     }},
    {"typecode_long", Check::kExact, basic(TC_CORBA_TypeCode, TC_CORBA_long)},
    {"typecode_union", Check::kExact,
     [](GoldenTypes &g) { return any_of(TC_CORBA_TypeCode, g.u_long.get()); }},
    {"typecode_pointseq", Check::kExact,
     [](GoldenTypes &g) { return any_of(TC_CORBA_TypeCode, g.point_seq.get()); }},
    {"typecode_recursive", Check::kExact,
     [](GoldenTypes &g) { return any_of(TC_CORBA_TypeCode, g.node.get()); }},
    {"objref_nil", Check::kExact, typed(&GoldenTypes::object, CORBA_OBJECT_NIL)},
    {"fixed", Check::kExact,
     [](GoldenTypes &) {
       // Packed decimal, one digit to each half byte and the sign last: digits 1 2 3 4 5 and 0xc
       // for plus. With scale 2 this is 123.45, and five digits plus the sign fill exactly three
       // bytes.
       TcRef tc = make_fixed(5, 2);
       const CORBA_octet digits[3] = {0x12, 0x34, 0x5c};
       return any_with(tc, digits);
     }},
};

class CdrGolden : public DynTestP<GoldenRow> {
protected:
  // Made afresh for each test and destroyed after the test body, so the TypeCodes outlive the
  // values built from them there.
  GoldenTypes types;
};

// Decodes both files and compares each result with the built value. The any file carries its own
// TypeCode; the value file does not, so it is decoded with the TypeCode of the built any, and a
// row that is expected to decode must therefore have a builder.
TEST_P(CdrGolden, DecodesToTheValue)
{
  const GoldenRow &row = GetParam();
  std::vector<CORBA_octet> any_bytes = read_file(std::string(row.name) + ".any.cdr");
  std::vector<CORBA_octet> value_bytes = read_file(std::string(row.name) + ".value.cdr");
  ASSERT_FALSE(any_bytes.empty());
  CORBA_sequence_octet any_data = view(any_bytes), value_data = view(value_bytes);
  OrbPtr<CORBA_any> built = row.build ? row.build(types) : nullptr;

  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&any_data, &ev));
  if (row.check == Check::kImpLimit) {
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    EXPECT_EQ(nullptr, got);
    // Clears the first exception, so the next check sees only what decoding the bare value raises.
    reset_env(ev);
    if (built) {
      OrbPtr<CORBA_any> value(Nuvak_cdr_decode_value(&value_data, built->_type, &ev));
      EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
      EXPECT_EQ(nullptr, value);
    }
    return;
  }
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(nullptr, got);
  OrbPtr<CORBA_any> value(Nuvak_cdr_decode_value(&value_data, built->_type, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(nullptr, value);
  // Stops before the comparisons, because the stored bytes are in another floating-point format
  // and need not give the built number.
  if (row.check == Check::kDecodeOnly)
    return;
  // Equality is stricter than equivalence: names, ids and aliases count too, so a TypeCode that
  // lost an alias would fail here even if its values still matched.
  EXPECT_TRUE(CORBA_TypeCode_equal(got->_type, built->_type, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(got.get(), built.get(), &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(value.get(), built.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// Encodes the built value with and without its TypeCode and holds both results against the files.
// Rows that have no builder, or that are only decoded, return early and count as passed.
TEST_P(CdrGolden, EncodesToTheSameBytes)
{
  const GoldenRow &row = GetParam();
  if (!row.build || row.check == Check::kDecodeOnly)
    return;
  OrbPtr<CORBA_any> built = row.build(types);
  OrbPtr<CORBA_sequence_octet> any_enc(Nuvak_cdr_encode(built.get(), &ev));
  if (row.check == Check::kImpLimit) {
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    EXPECT_EQ(nullptr, any_enc);
    return;
  }
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_sequence_octet> value_enc(Nuvak_cdr_encode_value(built.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  std::vector<CORBA_octet> any_bytes = read_file(std::string(row.name) + ".any.cdr");
  std::vector<CORBA_octet> value_bytes = read_file(std::string(row.name) + ".value.cdr");
  if (row.check == Check::kExact) {
    EXPECT_EQ(any_bytes, bytes_of(any_enc.get()));
    EXPECT_EQ(value_bytes, bytes_of(value_enc.get()));
    return;
  }
  // Differing bytes are settled by meaning: both encodings go through the same decoder, and the
  // results must agree in type and value.
  CORBA_sequence_octet golden = view(any_bytes);
  OrbPtr<CORBA_any> theirs(Nuvak_cdr_decode(&golden, &ev));
  OrbPtr<CORBA_any> ours(Nuvak_cdr_decode(any_enc.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  // Guards the exemption itself: if the encodings ever become identical this fails, showing that
  // the row can be held to kExact.
  EXPECT_NE(any_bytes, bytes_of(any_enc.get()));
  EXPECT_TRUE(CORBA_TypeCode_equal(theirs->_type, ours->_type, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(theirs.get(), ours.get(), &ev));
  // The bare value carries no TypeCode, so the differing default index cannot appear in it and its
  // bytes must still match exactly.
  EXPECT_EQ(value_bytes, bytes_of(value_enc.get()));
}

// Every row goes through both tests, so a new value needs only a table entry and its two files.
INSTANTIATE_TEST_SUITE_P(Files, CdrGolden, ::testing::ValuesIn(kGolden), RowName());

} // namespace
