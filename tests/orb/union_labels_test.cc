// Union labels: the duplicate check, the discriminator found for the default member and the
// member a discriminator selects, for every discriminator kind and through every path that makes
// a union (the C API, CDR, the text reader); and unions of many cases, which each path must
// handle in time that grows with the cases, not with their square.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// A member of a union under test: its label, or the default member.
struct Case {
  bool is_default;
  CORBA_long_long label;
};
constexpr Case kDefaultCase{true, 0};

std::vector<UnionCase> cases_of(const std::vector<Case> &cases)
{
  std::vector<UnionCase> out;
  out.reserve(cases.size());
  for (const Case &c : cases) {
    if (c.is_default)
      out.emplace_back("d", kDefault, TC_CORBA_long);
    else
      out.emplace_back("m", c.label, TC_CORBA_long);
  }
  return out;
}

// A union over disc of the given cases, each member a long; null with ev raised when refused.
TcRef union_of(CORBA_TypeCode disc, const std::vector<Case> &cases, CORBA_Environment *ev)
{
  UnionMembers members(disc, cases_of(cases));
  return TcRef(CORBA_ORB_create_union_tc(nullptr, "IDL:U:1.0", "U", disc, members.seq(), ev));
}

// The member a value of the union u whose discriminator holds d selects.
CORBA_long selected(CORBA_TypeCode u, CORBA_long_long d)
{
  alignas(8) char val[8] = {};
  orb_write_discriminator(u, val, d);
  return orb_union_selected(u, val);
}

// Member i of every union of n cases this file scatters: all distinct (the multiplier is odd, so
// this is a bijection of 32-bit values), of both signs and far from their neighbours.
CORBA_long scattered(CORBA_unsigned_long i)
{
  return static_cast<CORBA_long>(i * 2654435761u);
}

// A wall-clock limit for work that must grow about linearly with its input: generous, so that
// only a quadratic blow-up (minutes at these sizes) trips it; checkers run slower.
double seconds_allowed()
{
  if (on_valgrind())
    return 300;
  return have_asan() || have_tsan() ? 60 : 10;
}

class Stopwatch {
public:
  double seconds() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class UnionCases : public DynTest {};

// --- The default member's discriminator ---

struct DefaultRow {
  const char *name;
  std::function<TcRef()> disc;
  std::vector<CORBA_long_long> labels; // of the members after the default one (member 0)
  bool refused;                        // every value of the discriminator is a label
  CORBA_long_long expected;            // else the default member's discriminator
};
PRINT_ROW_BY_NAME(DefaultRow)

std::vector<CORBA_long_long> range(CORBA_long_long from, CORBA_long_long to)
{
  std::vector<CORBA_long_long> v;
  for (CORBA_long_long x = from; x <= to; x++)
    v.push_back(x);
  return v;
}

std::vector<CORBA_long_long> joined(std::vector<CORBA_long_long> a,
                                    const std::vector<CORBA_long_long> &b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TcRef basic(CORBA_TypeCode tc)
{
  return TcRef::dup(tc);
}

class UnionDefaultLabel : public DynTestP<DefaultRow> {};

// The default member's discriminator is the first value from 0 up that no label uses, else the
// first from -1 down; a new DynAny of the union (whose member 0 is the default) holds it, and it
// selects the default member while every label selects its own.
TEST_P(UnionDefaultLabel, IsTheFirstFreeValueFromZero)
{
  const DefaultRow &row = GetParam();
  TcRef disc = row.disc();
  std::vector<Case> cases{kDefaultCase};
  for (CORBA_long_long label : row.labels)
    cases.push_back({false, label});
  TcRef u = union_of(disc, cases, &ev);
  if (row.refused) {
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    EXPECT_FALSE(u);
    return;
  }
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(u);
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, u, &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> value(DynamicAny_DynAny_to_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  const auto *val = static_cast<const char *>(value->_value);
  EXPECT_EQ(row.expected, orb_read_discriminator(u, val));
  EXPECT_EQ(0, orb_union_selected(u, val));
  for (size_t i = 0; i < row.labels.size(); i++)
    ASSERT_EQ(static_cast<CORBA_long>(i + 1), selected(u, row.labels[i])) << row.labels[i];
}

TcRef enum_of(int n)
{
  std::vector<std::string> names;
  for (int i = 0; i < n; i++)
    names.push_back("e" + std::to_string(i));
  std::vector<CORBA_Identifier> ids;
  for (std::string &s : names)
    ids.push_back(&s[0]);
  CORBA_EnumMemberSeq seq{static_cast<CORBA_unsigned_long>(n), static_cast<CORBA_unsigned_long>(n),
                          ids.data(), CORBA_FALSE};
  Env env;
  TcRef tc(CORBA_ORB_create_enum_tc(nullptr, "IDL:E:1.0", "E", &seq, env));
  EXPECT_NO_EXCEPTION(env);
  return tc;
}

constexpr CORBA_long_long kUnsignedMax = -1; // the bytes of the largest unsigned long long

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnionDefaultLabel,
    ::testing::Values(
        DefaultRow{"long_no_labels", [] { return basic(TC_CORBA_long); }, {}, false, 0},
        DefaultRow{"long_covering_0_to_n", [] { return basic(TC_CORBA_long); }, range(0, 99), false,
                   100},
        DefaultRow{"long_covering_0_to_n_backwards",
                   [] { return basic(TC_CORBA_long); },
                   {3, 2, 1, 0},
                   false,
                   4},
        DefaultRow{"long_gap", [] { return basic(TC_CORBA_long); }, {0, 1, 2, 4, 5}, false, 3},
        DefaultRow{"long_negative_labels", [] { return basic(TC_CORBA_long); }, range(-50, -1),
                   false, 0},
        DefaultRow{"long_extremes",
                   [] { return basic(TC_CORBA_long); },
                   {INT32_MIN, INT32_MAX, 0},
                   false,
                   1},
        DefaultRow{"short_whole_range", [] { return basic(TC_CORBA_short); },
                   range(INT16_MIN, INT16_MAX), true, 0},
        DefaultRow{"short_all_but_the_lowest", [] { return basic(TC_CORBA_short); },
                   range(INT16_MIN + 1, INT16_MAX), false, INT16_MIN},
        DefaultRow{"short_all_but_minus_one", [] { return basic(TC_CORBA_short); },
                   joined(range(INT16_MIN, -2), range(0, INT16_MAX)), false, -1},
        DefaultRow{"ushort_whole_range", [] { return basic(TC_CORBA_unsigned_short); },
                   range(0, UINT16_MAX), true, 0},
        DefaultRow{"ushort_all_but_the_highest", [] { return basic(TC_CORBA_unsigned_short); },
                   range(0, UINT16_MAX - 1), false, UINT16_MAX},
        DefaultRow{"wchar_whole_range", [] { return basic(TC_CORBA_wchar); }, range(0, UINT16_MAX),
                   true, 0},
        DefaultRow{"ulong_highest_only",
                   [] { return basic(TC_CORBA_unsigned_long); },
                   {UINT32_MAX},
                   false,
                   0},
        DefaultRow{"ulong_covering_0_to_n", [] { return basic(TC_CORBA_unsigned_long); },
                   range(0, 9), false, 10},
        DefaultRow{"ulonglong_extremes",
                   [] { return basic(TC_CORBA_unsigned_long_long); },
                   {0, kUnsignedMax, kUnsignedMax - 1},
                   false,
                   1},
        DefaultRow{"ulonglong_top_half_only",
                   [] { return basic(TC_CORBA_unsigned_long_long); },
                   {INT64_MIN, kUnsignedMax},
                   false,
                   0},
        DefaultRow{"longlong_extremes",
                   [] { return basic(TC_CORBA_long_long); },
                   {INT64_MIN, INT64_MAX, 0, 1},
                   false,
                   2},
        DefaultRow{"longlong_zero_up_to_n_and_minus_one", [] { return basic(TC_CORBA_long_long); },
                   joined(range(0, 20), {-1, -2}), false, 21},
        DefaultRow{"boolean_true", [] { return basic(TC_CORBA_boolean); }, {1}, false, 0},
        DefaultRow{"boolean_false", [] { return basic(TC_CORBA_boolean); }, {0}, false, 1},
        DefaultRow{"boolean_both", [] { return basic(TC_CORBA_boolean); }, {1, 0}, true, 0},
        DefaultRow{"char_whole_range", [] { return basic(TC_CORBA_char); }, range(-128, 127), true,
                   0},
        DefaultRow{"char_non_negative", [] { return basic(TC_CORBA_char); }, range(0, 127), false,
                   -1},
        DefaultRow{"char_all_but_the_lowest", [] { return basic(TC_CORBA_char); }, range(-127, 127),
                   false, -128},
        DefaultRow{"enum_all_enumerators", [] { return enum_of(5); }, {4, 0, 3, 1, 2}, true, 0},
        DefaultRow{"enum_all_but_the_last", [] { return enum_of(5); }, {0, 1, 2, 3}, false, 4},
        DefaultRow{"enum_all_but_the_first", [] { return enum_of(5); }, {4, 3, 2, 1}, false, 0},
        DefaultRow{"alias_of_boolean_both",
                   [] { return make_alias("B", TC_CORBA_boolean); },
                   {0, 1},
                   true,
                   0}),
    RowName());

// --- Duplicate labels ---

struct DuplicateRow {
  const char *name;
  CORBA_TypeCode disc;
  std::vector<Case> cases;
};
PRINT_ROW_BY_NAME(DuplicateRow)

// Labels 0, 1, ..., n - 1 scattered, then `last`.
std::vector<Case> scattered_then(CORBA_unsigned_long n, CORBA_long_long last)
{
  std::vector<Case> cases;
  for (CORBA_unsigned_long i = 0; i < n; i++)
    cases.push_back({false, scattered(i)});
  cases.push_back({false, last});
  return cases;
}

class UnionDuplicateLabels : public DynTestP<DuplicateRow> {};

TEST_P(UnionDuplicateLabels, AreRefusedWithBadParam)
{
  TcRef u = union_of(GetParam().disc, GetParam().cases, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  EXPECT_FALSE(u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnionDuplicateLabels,
    ::testing::Values(
        DuplicateRow{"adjacent", TC_CORBA_long, {{false, 7}, {false, 7}}},
        DuplicateRow{"around_the_default", TC_CORBA_long, {{false, 7}, kDefaultCase, {false, 7}}},
        DuplicateRow{"first_and_last_of_many", TC_CORBA_long, scattered_then(200000, scattered(0))},
        DuplicateRow{"middle_and_last_of_many", TC_CORBA_long,
                     scattered_then(200000, scattered(100000))},
        DuplicateRow{"negative", TC_CORBA_long, {{false, -5}, {false, 3}, {false, -5}}},
        DuplicateRow{"ulonglong_highest",
                     TC_CORBA_unsigned_long_long,
                     {{false, kUnsignedMax}, {false, 0}, {false, kUnsignedMax}}},
        DuplicateRow{"boolean", TC_CORBA_boolean, {{false, 1}, kDefaultCase, {false, 1}}},
        DuplicateRow{"char_negative", TC_CORBA_char, {{false, -128}, {false, 0}, {false, -128}}}),
    RowName());

// --- Unions of many cases ---

// A million; under valgrind, whose checks are of memory rather than of scale, fewer.
const CORBA_unsigned_long kManyCases = on_valgrind() ? 50000 : 1000000;
const CORBA_unsigned_long kDefaultAt = kManyCases / 2;

// kManyCases members, labels scattered, the one at kDefaultAt the default.
TcRef many_cases(CORBA_Environment *ev)
{
  std::vector<Case> cases;
  cases.reserve(kManyCases);
  for (CORBA_unsigned_long i = 0; i < kManyCases; i++)
    cases.push_back(i == kDefaultAt ? kDefaultCase : Case{false, scattered(i)});
  return union_of(TC_CORBA_long, cases, ev);
}

// Every label selects its member, values no label uses the default member.
void expect_selection(CORBA_TypeCode u)
{
  for (CORBA_unsigned_long i = 0; i < kManyCases; i++) {
    if (i != kDefaultAt) {
      ASSERT_EQ(static_cast<CORBA_long>(i), selected(u, scattered(i))) << i;
    }
  }
  for (CORBA_unsigned_long i = kManyCases; i < kManyCases + 1000; i++)
    ASSERT_EQ(static_cast<CORBA_long>(kDefaultAt), selected(u, scattered(i))) << i;
  ASSERT_EQ(static_cast<CORBA_long>(kDefaultAt), selected(u, scattered(kDefaultAt)));
}

TEST_F(UnionCases, MillionCasesAreMadeAndSelectInTime)
{
  Stopwatch clock;
  TcRef u = many_cases(&ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(kManyCases, CORBA_TypeCode_member_count(u, &ev));
  EXPECT_EQ(static_cast<CORBA_long>(kDefaultAt), CORBA_TypeCode_default_index(u, &ev));
  expect_selection(u);
  EXPECT_LT(clock.seconds(), seconds_allowed());
}

// A sequence of union values, each selecting another member (some the default one), through
// copy, encode, decode, compare and free; then the union's TypeCode alone through CDR and text.
TEST_F(UnionCases, MillionCasesGoThroughEveryPathInTime)
{
  TcRef u = many_cases(&ev);
  ASSERT_NO_EXCEPTION(ev);
  Stopwatch clock;
  struct Value {
    CORBA_long d;
    CORBA_long member;
  };
  static_assert(sizeof(Value) == 8, "the union's C layout");
  TcRef values_tc = make_sequence(0, u);
  const CORBA_unsigned_long n = kManyCases / 5;
  std::vector<Value> values(n);
  for (CORBA_unsigned_long i = 0; i < n; i++)
    values[i] = {scattered((i * 7919u) % (kManyCases + kManyCases / 4)),
                 static_cast<CORBA_long>(i)};
  CORBA_sequence_octet seq{n, n, reinterpret_cast<CORBA_octet *>(values.data()), CORBA_FALSE};
  OrbPtr<CORBA_any> copy = any_with(values_tc, &seq);
  OrbPtr<CORBA_sequence_octet> encoded(Nuvak_cdr_encode(copy.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> decoded(Nuvak_cdr_decode(encoded.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(decoded.get(), copy.get(), &ev));
  decoded.reset();
  copy.reset();

  CORBA_TypeCode held = u;
  CORBA_any tc_any{TC_CORBA_TypeCode, &held, CORBA_FALSE};
  encoded.reset(Nuvak_cdr_encode(&tc_any, &ev));
  ASSERT_NO_EXCEPTION(ev);
  decoded.reset(Nuvak_cdr_decode(encoded.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  CORBA_TypeCode read = *static_cast<CORBA_TypeCode *>(decoded->_value);
  EXPECT_TRUE(CORBA_TypeCode_equal(read, u, &ev));
  expect_selection(read);

  OrbPtr<CORBA_char> text(Nuvak_TypeCode_to_string(u, &ev));
  ASSERT_NO_EXCEPTION(ev);
  TcRef parsed(Nuvak_TypeCode_from_string(text.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(parsed, u, &ev));
  expect_selection(parsed);
  EXPECT_LT(clock.seconds(), seconds_allowed());
}

// --- A crafted encapsulation ---

// Little-endian CDR, primitives aligned from the start of the encapsulation they are in.
class Octets {
public:
  Octets()
  {
    bytes.push_back(1);
  }
  Octets &ul(uint32_t v)
  {
    while ((bytes.size() - base()) % 4 != 0)
      bytes.push_back(0);
    for (int i = 0; i < 4; i++)
      bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Octets &str(const char *s)
  {
    const size_t n = strlen(s) + 1;
    ul(static_cast<uint32_t>(n));
    bytes.insert(bytes.end(), s, s + n);
    return *this;
  }
  // A nested encapsulation, closed by end().
  Octets &begin()
  {
    ul(0);
    open_.push_back(bytes.size());
    bytes.push_back(1);
    return *this;
  }
  Octets &end()
  {
    const size_t at = open_.back();
    open_.pop_back();
    const auto len = static_cast<uint32_t>(bytes.size() - at);
    for (int i = 0; i < 4; i++)
      bytes[at - 4 + i] = static_cast<uint8_t>(len >> (8 * i));
    return *this;
  }

  std::vector<uint8_t> bytes;

private:
  size_t base() const
  {
    return open_.empty() ? 0 : open_.back();
  }
  std::vector<size_t> open_; // where each open encapsulation starts
};

// An any whose type is `union Big switch (long)` of `cases` members labelled scattered(i),
// member default_at the default (none when it is -1), holding the value that selects member
// `chosen` with the member 42. The members are longs, 16 octets a case: 300,000 cases are the
// 4.8 MB that once took half a minute to read. With sequences set, each member is a
// sequence<long> of its own, written out, and the value's member holds 42 alone.
std::vector<uint8_t> crafted_union(CORBA_unsigned_long cases, CORBA_long default_at,
                                   CORBA_unsigned_long chosen, bool sequences = false)
{
  Octets o;
  o.ul(CORBA_tk_union).begin().str("IDL:Big:1.0").str("Big").ul(CORBA_tk_long);
  o.ul(static_cast<uint32_t>(default_at)).ul(cases);
  for (CORBA_unsigned_long i = 0; i < cases; i++) {
    const bool is_default = static_cast<CORBA_long>(i) == default_at;
    o.ul(is_default ? 0 : static_cast<uint32_t>(scattered(i))).str("m");
    if (sequences)
      o.ul(CORBA_tk_sequence).begin().ul(CORBA_tk_long).ul(0).end();
    else
      o.ul(CORBA_tk_long);
  }
  o.end().ul(static_cast<uint32_t>(scattered(chosen)));
  if (sequences)
    o.ul(1);
  o.ul(42);
  return o.bytes;
}

CORBA_sequence_octet view(std::vector<uint8_t> &bytes)
{
  return {static_cast<CORBA_unsigned_long>(bytes.size()),
          static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(), CORBA_FALSE};
}

TEST_F(UnionCases, CraftedEncapsulationOfManyCasesDecodesInTime)
{
  constexpr CORBA_unsigned_long kCases = 300000;
  std::vector<uint8_t> bytes = crafted_union(kCases, 7, kCases - 1);
  ASSERT_EQ(60 + 16 * size_t{kCases}, bytes.size());
  CORBA_sequence_octet data = view(bytes);
  Stopwatch clock;
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(kCases, CORBA_TypeCode_member_count(got->_type, &ev));
  EXPECT_EQ(7, CORBA_TypeCode_default_index(got->_type, &ev));
  EXPECT_EQ(static_cast<CORBA_long>(kCases - 1),
            orb_union_selected(got->_type, static_cast<char *>(got->_value)));
  OrbPtr<CORBA_sequence_octet> again(Nuvak_cdr_encode(got.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(bytes, std::vector<uint8_t>(again->_buffer, again->_buffer + again->_length));
  EXPECT_LT(clock.seconds(), seconds_allowed());
}

// Each member's type is a TypeCode of its own, which the encoder looks up among those it wrote
// before it (a repeat would be an indirection).
TEST_F(UnionCases, ManyDistinctMemberTypesEncodeInTime)
{
  const CORBA_unsigned_long cases = kManyCases / 5 * 2;
  std::vector<uint8_t> bytes = crafted_union(cases, -1, 3, true);
  CORBA_sequence_octet data = view(bytes);
  Stopwatch clock;
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(CORBA_tk_sequence, got->_type->rec->subtypes[3]->rec->kind);
  EXPECT_NE(got->_type->rec->subtypes[2], got->_type->rec->subtypes[3]);
  OrbPtr<CORBA_sequence_octet> again(Nuvak_cdr_encode(got.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(bytes, std::vector<uint8_t>(again->_buffer, again->_buffer + again->_length));
  EXPECT_LT(clock.seconds(), seconds_allowed());
}

// The creator's duplicate check holds on the other paths too, however far apart the two are.
TEST_F(UnionCases, FarApartDuplicatesAreRefusedByTheReaders)
{
  constexpr CORBA_unsigned_long kCases = 100000;
  std::vector<uint8_t> bytes = crafted_union(kCases, -1, 0);
  const size_t last_label = bytes.size() - 8 - 16; // the value, then the last case
  const auto first = static_cast<uint32_t>(scattered(0));
  memcpy(&bytes[last_label], &first, 4);
  CORBA_sequence_octet data = view(bytes);
  OrbPtr<CORBA_any> got(Nuvak_cdr_decode(&data, &ev));
  EXPECT_FALSE(got);
  EXPECT_RAISED(ev, ex_CORBA_MARSHAL);
  reset_env(ev);

  std::string text = "union U switch (long) {";
  for (CORBA_unsigned_long i = 0; i < kCases; i++)
    text += " case " + std::to_string(scattered(i)) + ": long m;";
  text += " case " + std::to_string(scattered(0)) + ": long m; }";
  TcRef parsed(Nuvak_TypeCode_from_string(text.c_str(), &ev));
  EXPECT_FALSE(parsed);
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  auto *err = static_cast<Nuvak_ParseError *>(CORBA_exception_value(&ev));
  EXPECT_NE(nullptr, std::strstr(err->message, "collide")) << err->message;
}

} // namespace
