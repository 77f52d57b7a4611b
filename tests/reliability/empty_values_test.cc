// Values that take no octets and hold nothing, whatever their type's shape: a struct of two
// structs of two ... of nulls, written with indirections, stands for 2^30 nulls in 1,924 octets
// of CDR, and a sequence of 2^32 - 1 nulls takes 28. Every walk passes over such a value at
// once, and the printer refuses a text past its limit before building it. The crafted inputs are
// in tests/data/hostile/ (generate.py writes them).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Against a walk exponential in the type's depth: every call here is constant or linear in its
// input and takes microseconds, while one walk over 2^30 parts takes many seconds.
constexpr double kGuardSeconds = 5;

class Stopwatch {
public:
  double seconds() const
  {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }

private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::vector<CORBA_octet> hostile(const std::string &name)
{
  std::ifstream in(std::string(NUVAK_TEST_DATA_DIR) + "/hostile/" + name, std::ios::binary);
  std::vector<CORBA_octet> bytes{std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>()};
  EXPECT_FALSE(bytes.empty()) << name;
  return bytes;
}

CORBA_sequence_octet view(std::vector<CORBA_octet> &bytes)
{
  return {static_cast<CORBA_unsigned_long>(bytes.size()),
          static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(), CORBA_FALSE};
}

std::vector<CORBA_octet> bytes_of(const CORBA_sequence_octet *seq)
{
  return seq ? std::vector<CORBA_octet>(seq->_buffer, seq->_buffer + seq->_length)
             : std::vector<CORBA_octet>();
}

// struct Tk { T(k-1) a; T(k-1) b; } down to T0 = bottom, as the API builds it: each call makes
// records of its own, so two chains are equal types that share no part. Member b of T1 is
// named last_name; with alias_b every b is a typedef of its a.
TcRef chain(int k, CORBA_TypeCode bottom = TC_null, const char *last_name = "b",
            bool alias_b = false)
{
  TcRef t = TcRef::dup(bottom);
  for (int i = 1; i <= k; i++) {
    const std::string name = "T" + std::to_string(i);
    TcRef b = alias_b ? make_alias(("B" + std::to_string(i)).c_str(), t) : t;
    t = make_struct(name.c_str(), {{"a", t}, {i == 1 ? last_name : "b", b}});
  }
  return t;
}

class EmptyValues : public DynTest {};

TEST_F(EmptyValues, ChainFromCdrIsWalkedAtOnce)
{
  Stopwatch clock;
  {
    std::vector<CORBA_octet> bytes = hostile("chain30.any.cdr");
    CORBA_sequence_octet data = view(bytes);
    OrbPtr<CORBA_any> any(Nuvak_cdr_decode(&data, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(0u, any->_type->rec->size);
    EXPECT_EQ(31u, any->_type->rec->depth);

    // Written back with the same indirections, to the octet.
    OrbPtr<CORBA_sequence_octet> encoded(Nuvak_cdr_encode(any.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(bytes, bytes_of(encoded.get()));

    // A second decode shares no record with the first: the types compare pair by pair.
    OrbPtr<CORBA_any> again(Nuvak_cdr_decode(&data, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_NE(any->_type, again->_type);
    EXPECT_TRUE(CORBA_TypeCode_equal(any->_type, again->_type, &ev));
    EXPECT_TRUE(CORBA_TypeCode_equivalent(any->_type, again->_type, &ev));
    EXPECT_TRUE(Nuvak_any_equivalent(any.get(), again.get(), &ev));
    OrbPtr<CORBA_any> copy(CORBA_any__alloc());
    CORBA_any__copy(copy.get(), any.get());
    EXPECT_TRUE(Nuvak_any_equivalent(copy.get(), again.get(), &ev));

    ObjRef from_any(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), &ev));
    ObjRef from_type(
        DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, again->_type, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(2, DynamicAny_DynAny_component_count(from_any, &ev));
    EXPECT_TRUE(DynamicAny_DynAny_equal(from_any, from_type, &ev));
    OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(from_type, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(Nuvak_any_equivalent(out.get(), any.get(), &ev));

    // 2^30 "()" and their names: refused before a character is written.
    EXPECT_EQ(nullptr, Nuvak_any_to_string(any.get(), &ev));
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    reset_env(ev);
    EXPECT_EQ(nullptr, Nuvak_any_to_string_indented(any.get(), 2, &ev));
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    reset_env(ev);
    // So is its JSON, each time at once: sixteen refusals cost less than one text to the cap.
    for (int i = 0; i < 16; i++) {
      EXPECT_EQ(nullptr, Nuvak_any_to_json(any.get(), i % 2 ? NUVAK_JSON_INDENT : 0, &ev));
      EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
      reset_env(ev);
    }

    // The type's text names each struct once and refers to it afterwards.
    OrbPtr<CORBA_char> text(Nuvak_TypeCode_to_string(any->_type, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(0, strncmp(text.get(), "struct T30 { struct T29 { ", 26)) << text.get();
    EXPECT_LT(strlen(text.get()), 1500u);
  }
  EXPECT_LT(clock.seconds(), kGuardSeconds);
}

// Chains of 60 levels that share nothing: equal, equivalent, or not, each answered pair by pair.
TEST_F(EmptyValues, ChainsThatShareNothingCompareAtOnce)
{
  Stopwatch clock;
  {
    TcRef a = chain(60), b = chain(60), renamed = chain(60, TC_null, "c"),
          voids = chain(60, TC_void);
    TcRef a30 = chain(30), aliased = chain(30, TC_null, "b", true); // aliases count as depth
    EXPECT_TRUE(CORBA_TypeCode_equal(a, b, &ev));
    EXPECT_FALSE(CORBA_TypeCode_equal(a, renamed, &ev));
    EXPECT_TRUE(CORBA_TypeCode_equivalent(a, renamed, &ev));
    EXPECT_FALSE(CORBA_TypeCode_equal(a, voids, &ev));
    EXPECT_FALSE(CORBA_TypeCode_equivalent(a, voids, &ev));
    EXPECT_FALSE(CORBA_TypeCode_equal(a30, aliased, &ev));
    EXPECT_TRUE(CORBA_TypeCode_equivalent(a30, aliased, &ev));
    ASSERT_NO_EXCEPTION(ev);

    // The printer writes b's chain by name: a name stands for a type equal to it.
    TcRef pair = make_struct("Pair", {{"x", a}, {"y", b}});
    OrbPtr<CORBA_char> text(Nuvak_TypeCode_to_string(pair, &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_NE(nullptr, strstr(text.get(), "; T60 y; }")) << text.get();

    const char nothing = 0;
    OrbPtr<CORBA_any> x = any_with(pair, &nothing), y = any_with(pair, &nothing);
    EXPECT_TRUE(Nuvak_any_equivalent(x.get(), y.get(), &ev));
  }
  EXPECT_LT(clock.seconds(), kGuardSeconds);
}

// A default value writes nothing for a struct of no bytes, and warns once for its voids.
TEST_F(EmptyValues, DefaultOfChainOfVoidsWarnsOnce)
{
  Stopwatch clock;
  TcRef voids = chain(60, TC_void);
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, voids, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(take(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
  TcRef nulls = chain(60);
  ObjRef e(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, nulls, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_LT(clock.seconds(), kGuardSeconds);
}

struct HostileRow {
  const char *name;
  const char *file;
};

void PrintTo(const HostileRow &row, std::ostream *os)
{
  *os << row.name;
}

class EmptyValuesFile : public DynTestP<HostileRow> {};

// Decoded, encoded, copied, compared, made a DynAny and freed at once; the text refused at once.
TEST_P(EmptyValuesFile, EveryWalkIsCheapAndTheTextIsRefused)
{
  Stopwatch clock;
  {
    std::vector<CORBA_octet> bytes = hostile(GetParam().file);
    CORBA_sequence_octet data = view(bytes);
    OrbPtr<CORBA_any> any(Nuvak_cdr_decode(&data, &ev));
    ASSERT_NO_EXCEPTION(ev);
    OrbPtr<CORBA_sequence_octet> encoded(Nuvak_cdr_encode(any.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(bytes, bytes_of(encoded.get()));
    OrbPtr<CORBA_any> copy(CORBA_any__alloc());
    CORBA_any__copy(copy.get(), any.get());
    EXPECT_TRUE(Nuvak_any_equivalent(copy.get(), any.get(), &ev));
    ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);

    EXPECT_EQ(nullptr, Nuvak_any_to_string(any.get(), &ev));
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    reset_env(ev);
    EXPECT_EQ(nullptr, Nuvak_any_to_string_indented(any.get(), 4, &ev));
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
    reset_env(ev);
    EXPECT_EQ(nullptr, Nuvak_any_to_json(any.get(), NUVAK_JSON_WITH_TYPE, &ev));
    EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  }
  EXPECT_LT(clock.seconds(), kGuardSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, EmptyValuesFile,
    ::testing::Values(HostileRow{"chain30", "chain30.any.cdr"},
                      HostileRow{"seq_null", "seq_null.any.cdr"},
                      HostileRow{"seq_void_struct", "seq_void_struct.any.cdr"},
                      HostileRow{"array_null", "array_null.any.cdr"},
                      HostileRow{"seq_empty_array", "seq_empty_array.any.cdr"},
                      HostileRow{"seq_seq_null", "seq_seq_null.any.cdr"},
                      // No list alone passes the limit, all of them do: the text is refused
                      // once it reaches the limit, having built at most that much.
                      HostileRow{"seq_seq_null_many", "seq_seq_null_many.any.cdr"}),
    RowName());

struct TextRow {
  const char *name;
  const char *text; // an any as text, printed back the same
  CORBA_unsigned_long indent;
};

void PrintTo(const TextRow &row, std::ostream *os)
{
  *os << row.name;
}

class EmptyValueText : public DynTestP<TextRow> {};

// The printer measures values of no bytes before writing them (and checks that it wrote what it
// measured): the text is still the value's text, and reads back.
TEST_P(EmptyValueText, IsWrittenAsMeasured)
{
  OrbPtr<CORBA_any> any(Nuvak_any_from_string(nullptr, GetParam().text, &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_char> text(Nuvak_any_to_string_indented(any.get(), GetParam().indent, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ(GetParam().text, text.get());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EmptyValueText,
    ::testing::Values(
        TextRow{"struct", "struct E { null a; void b; } { a: (), b: () }", 0},
        TextRow{"no_members", "struct F {} {}", 0},
        TextRow{"array", "array<null, 3> [(), (), ()]", 0},
        TextRow{"empty_array", "struct G { long z[0]; null n; } { z: [], n: () }", 0},
        TextRow{"quoted_name", "struct H { null \"two words\"; } { \"two words\": () }", 0},
        TextRow{"nested",
                "struct P { struct Q { null a; } q[2]; Q r; } { q: [{ a: () }, { a: () }], "
                "r: { a: () } }",
                0},
        TextRow{"sequence",
                "sequence<struct E { null a; void b; }> [{ a: (), b: () }, "
                "{ a: (), b: () }, { a: (), b: () }, { a: (), b: () }]",
                0},
        TextRow{"in_struct", "struct W { long x; null e[2]; } { x: 1, e: [(), ()] }", 0},
        TextRow{"indented_struct",
                "struct P {\n  struct Q {\n    null a;\n  } q[2];\n  Q r;\n} {\n  q: [\n    {\n    "
                "  a: ()\n"
                "    },\n    {\n      a: ()\n    }\n  ],\n  r: {\n    a: ()\n  }\n}",
                2},
        TextRow{"indented_sequence",
                "sequence<array<null, 2>> [\n   [\n      (),\n      ()\n   ],\n   [\n      (),\n"
                "      ()\n   ],\n   [\n      (),\n      ()\n   ]\n]",
                3},
        TextRow{"indented_empty", "struct F {} {}", 5}),
    RowName());

} // namespace
