// Types that a short input shares between many places: anys whose TypeCodes point back at an
// earlier any's, and named types that share their parts but whose names shadow one another, so
// that their text cannot name a part it declared before. The crafted inputs are in
// tests/data/hostile/ (generate.py writes them).
#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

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

// Where the offset of the first indirection stands (the inputs here are little-endian and hold
// no other four 0xff octets at an aligned place).
CORBA_unsigned_long first_indirection_offset(const std::vector<CORBA_octet> &bytes)
{
  for (size_t at = 4; at + 8 <= bytes.size(); at += 4)
    if (bytes[at] == 0xff && bytes[at + 1] == 0xff && bytes[at + 2] == 0xff &&
        bytes[at + 3] == 0xff)
      return static_cast<CORBA_unsigned_long>(at + 4);
  ADD_FAILURE() << "no indirection";
  return 0;
}

struct SharedRow {
  const char *name;
  const char *file;
};
PRINT_ROW_BY_NAME(SharedRow)

class IndirectionAcrossOutermostTypeCodes : public DynTestP<SharedRow> {};

// Thirty-two anys, or TypeCode values, each after the first an indirection to the first's type.
// Accepted, every one would share that type and encode to all of it: a few octets an any would
// become the whole type an any. Indirections stay inside one outermost TypeCode, as the encoder
// writes them.
TEST_P(IndirectionAcrossOutermostTypeCodes, IsBadData)
{
  std::vector<CORBA_octet> bytes = hostile(GetParam().file);
  CORBA_sequence_octet data = view(bytes);
  EXPECT_EQ(nullptr, Nuvak_cdr_decode(&data, &ev));
  ASSERT_RAISED(ev, ex_CORBA_MARSHAL);
  EXPECT_EQ(first_indirection_offset(bytes),
            static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev))->minor);
}

INSTANTIATE_TEST_SUITE_P(Inputs, IndirectionAcrossOutermostTypeCodes,
                         ::testing::Values(SharedRow{"AnysOfOneType", "any_shared_type.any.cdr"},
                                           SharedRow{"TypeCodeValues", "typecode_shared.any.cdr"}),
                         RowName());

class SharedTypes : public DynTest {};

// The same anys as the encoder writes them, each type in full, decode to equal types.
TEST_F(SharedTypes, AnysOfOneTypeWrittenInFullDecode)
{
  OrbPtr<CORBA_any> any(Nuvak_any_from_string(
      nullptr,
      "sequence<any> [struct Big { long a; string b; } { a: 1, b: \"x\" }, Big { a: 2, b: \"y\" }]",
      &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_sequence_octet> bytes(Nuvak_cdr_encode(any.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> back(Nuvak_cdr_decode(bytes.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(any.get(), back.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// Parts of one name that alternate: since a name stands for its latest declaration, the text
// declares a part afresh each time it returns to it after another of that name.
struct ShadowRow {
  const char *name;
  std::function<TcRef()> build;
  const char *text; // the type's text; null when the row checks only that it reads back
};
PRINT_ROW_BY_NAME(ShadowRow)

// struct N { long a; } and struct N { short b; }: two types of one name.
TcRef n_long()
{
  return make_struct("N", {{"a", TC_CORBA_long}}, "IDL:N:1.0");
}
TcRef n_short()
{
  return make_struct("N", {{"b", TC_CORBA_short}}, "IDL:N:1.0");
}

// What shadowed<k>.any.cdr holds under Top: Pk is struct N { P(k-1) a; Q(k-1) b; P(k-1) c; }
// and Qk the same with P and Q swapped, down to struct N { null v; } and struct N { void v; };
// every part is shared, so the type has 2 (k + 1) parts while its text declares 3^k.
TcRef shadowed_parts(int k)
{
  TcRef p = make_struct("N", {{"v", TC_null}}, "IDL:P0:1.0");
  TcRef q = make_struct("N", {{"v", TC_void}}, "IDL:Q0:1.0");
  for (int i = 1; i <= k; i++) {
    const std::string pid = "IDL:P" + std::to_string(i) + ":1.0";
    const std::string qid = "IDL:Q" + std::to_string(i) + ":1.0";
    TcRef next = make_struct("N", {{"a", p}, {"b", q}, {"c", p}}, pid.c_str());
    q = make_struct("N", {{"a", q}, {"b", p}, {"c", q}}, qid.c_str());
    p = next;
  }
  return p;
}

const ShadowRow kShadowed[] = {
    {"TwoTypesAlternating",
     [] {
       TcRef a = n_long(), b = n_short();
       return make_struct("Top", {{"x", a}, {"y", b}, {"z", a}, {"w", b}, {"v", a}});
     },
     "struct Top \"IDL:test/Top:1.0\" { struct N { long a; } x; struct N { short b; } y; "
     "struct N { long a; } z; struct N { short b; } w; struct N { long a; } v; }"},
    {"NamedWhileItStandsForThePart",
     [] {
       TcRef a = n_long(), b = n_short();
       return make_struct("Top", {{"x", a}, {"y", a}, {"z", b}, {"w", b}, {"v", a}});
     },
     "struct Top \"IDL:test/Top:1.0\" { struct N { long a; } x; N y; struct N { short b; } z; "
     "N w; struct N { long a; } v; }"},
    {"InsideSequences",
     [] {
       TcRef a = n_long(), b = n_short();
       return make_struct("Top",
                          {{"x", a}, {"y", make_sequence(0, b)}, {"z", make_sequence(2, a)}});
     },
     "struct Top \"IDL:test/Top:1.0\" { struct N { long a; } x; sequence<struct N { short b; }> y; "
     "sequence<struct N { long a; }, 2> z; }"},
    {"InsideItsNamesake",
     [] {
       TcRef a = n_long();
       TcRef outer = make_struct("N", {{"inner", a}, {"again", a}}, "IDL:outer/N:1.0");
       return make_struct("Top", {{"o", outer}, {"a", a}, {"p", outer}});
     },
     // Inside the outer N's declaration its name stands for itself (so that recursive types read
     // back), so the inner N is declared there in full each time.
     "struct Top \"IDL:test/Top:1.0\" { struct N \"IDL:outer/N:1.0\" { struct N { long a; } inner; "
     "N again; } o; struct N { long a; } a; struct N \"IDL:outer/N:1.0\" { struct N { long a; } "
     "inner; N again; } p; }"},
    {"TypedefAndUnion",
     [] {
       TcRef t = make_alias("N", TC_CORBA_long, "IDL:N:1.0");
       TcRef u =
           make_union("N", TC_CORBA_long,
                      {{"one", 1, t}, {"two", 2, n_long()}, {"other", kDefault, t}}, "IDL:u/N:1.0");
       return make_struct("Top", {{"u", u}, {"t", t}});
     },
     "struct Top \"IDL:test/Top:1.0\" { union N \"IDL:u/N:1.0\" switch (long) { "
     "case 1: typedef long N one; case 2: struct N { long a; } two; "
     "default: typedef long N other; } u; typedef long N t; }"},
    {"PartsTwoLevelsDeep", [] { return shadowed_parts(2); }, nullptr},
    {"PartsFourLevelsDeep", [] { return shadowed_parts(4); }, nullptr},
};

class ShadowedNames : public DynTestP<ShadowRow> {};

// The type's text, and an any's in one line and indented, each read back to the same type.
TEST_P(ShadowedNames, PrintAndReadBack)
{
  const ShadowRow &row = GetParam();
  TcRef tc = row.build();
  OrbPtr<CORBA_char> text(Nuvak_TypeCode_to_string(tc, &ev));
  ASSERT_NO_EXCEPTION(ev);
  if (row.text) {
    EXPECT_STREQ(row.text, text.get());
  }
  TcRef back(Nuvak_TypeCode_from_string(text.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(back, tc, &ev)) << text.get();
  OrbPtr<CORBA_char> again(Nuvak_TypeCode_to_string(back, &ev));
  EXPECT_STREQ(text.get(), again.get());

  OrbPtr<CORBA_any> any(CORBA_any__alloc());
  any->_type = TcRef::dup(tc).release();
  any->_value = Nuvak_alloc_by_tc(tc);
  any->_release = CORBA_TRUE;
  for (CORBA_unsigned_long indent : {0u, 2u}) {
    OrbPtr<CORBA_char> any_text(indent ? Nuvak_any_to_string_indented(any.get(), indent, &ev)
                                       : Nuvak_any_to_string(any.get(), &ev));
    ASSERT_NO_EXCEPTION(ev);
    OrbPtr<CORBA_any> read(Nuvak_any_from_string(nullptr, any_text.get(), &ev));
    ASSERT_NO_EXCEPTION(ev) << any_text.get();
    EXPECT_ANY_EQUIVALENT(read.get(), any.get());
    EXPECT_TRUE(CORBA_TypeCode_equal(read->_type, tc, &ev));
  }
}

INSTANTIATE_TEST_SUITE_P(Types, ShadowedNames, ::testing::ValuesIn(kShadowed), RowName());

// One level more and the parts are declared again too often for their size: refused, as
// shadowed20.any.cdr (4,004 octets, 42 parts under Top) is by every print. Unbounded, its text
// would grow as 3^20 and reach the 256 MiB limit only after seconds; the guard is generous.
TEST_F(SharedTypes, PartsDeclaredAgainTooOftenAreRefusedAtOnce)
{
  TcRef five = shadowed_parts(5);
  EXPECT_EQ(nullptr, Nuvak_TypeCode_to_string(five, &ev));
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  CORBA_exception_free(&ev);

  std::vector<CORBA_octet> bytes = hostile("shadowed20.any.cdr");
  CORBA_sequence_octet data = view(bytes);
  OrbPtr<CORBA_any> any(Nuvak_cdr_decode(&data, &ev));
  ASSERT_NO_EXCEPTION(ev);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(nullptr, Nuvak_TypeCode_to_string(any->_type, &ev));
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  CORBA_exception_free(&ev);
  EXPECT_EQ(nullptr, Nuvak_any_to_string(any.get(), &ev));
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  CORBA_exception_free(&ev);
  EXPECT_EQ(nullptr, Nuvak_any_to_string_indented(any.get(), 2, &ev));
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 2.0);
}

} // namespace

namespace {

// Little-endian octets of an encapsulation in which every primitive is four octets.
void put(std::vector<CORBA_octet> &out, CORBA_unsigned_long v)
{
  for (int i = 0; i < 4; i++)
    out.push_back(static_cast<CORBA_octet>(v >> (8 * i)));
}

// sequence<...sequence<inner>...> with depth sequences.
std::vector<CORBA_octet> nested_sequences(unsigned depth, CORBA_TCKind inner)
{
  std::vector<CORBA_octet> tc;
  put(tc, static_cast<CORBA_unsigned_long>(inner));
  for (unsigned d = 0; d < depth; d++) {
    std::vector<CORBA_octet> outer;
    put(outer, CORBA_tk_sequence);
    put(outer, static_cast<CORBA_unsigned_long>(4 + tc.size() + 4));
    outer.insert(outer.end(), {1, 0, 0, 0}); // byte order, padding
    outer.insert(outer.end(), tc.begin(), tc.end());
    put(outer, 0); // no bound
    tc.swap(outer);
  }
  return tc;
}

// Nested anys, each of sequence<...<any>...> as deep as given, the last one holding a long, in
// sequences of one element: a value as deep as the types' depths added up.
std::vector<CORBA_octet> deep_value(const std::vector<unsigned> &sequences)
{
  std::vector<CORBA_octet> out{1, 0, 0, 0};
  for (size_t level = 0; level < sequences.size(); level++) {
    const bool last = level + 1 == sequences.size();
    std::vector<CORBA_octet> tc =
        nested_sequences(sequences[level], last ? CORBA_tk_long : CORBA_tk_any);
    out.insert(out.end(), tc.begin(), tc.end());
    for (unsigned d = 0; d < sequences[level]; d++)
      put(out, 1);
  }
  put(out, 7);
  return out;
}

// The deepest value the limits allow, kMaxValueDepth (512) levels: eight anys, each of the
// deepest type, 63 sequences around an any or a long.
std::vector<unsigned> deepest_sequences()
{
  return std::vector<unsigned>(8, 63);
}

struct Walk {
  std::vector<CORBA_octet> bytes;
  bool done = false;
};

void *decode_and_walk(void *arg)
{
  auto *walk = static_cast<Walk *>(arg);
  Env ev;
  CORBA_sequence_octet data = view(walk->bytes);
  OrbPtr<CORBA_any> any(Nuvak_cdr_decode(&data, ev));
  if (!any)
    return nullptr;
  OrbPtr<CORBA_any> copy(CORBA_any__alloc());
  CORBA_any__copy(copy.get(), any.get());
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(any.get(), ev));
  OrbPtr<CORBA_char> text(Nuvak_any_to_string(any.get(), ev));
  OrbPtr<CORBA_any> read(text ? Nuvak_any_from_string(nullptr, text.get(), ev) : nullptr);
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), ev));
  walk->done = copy->_value && enc && enc->_length == walk->bytes.size() && read && d &&
               Nuvak_any_equivalent(any.get(), copy.get(), ev) &&
               Nuvak_any_equivalent(any.get(), read.get(), ev) &&
               memcmp(enc->_buffer, walk->bytes.data(), enc->_length) == 0 &&
               static_cast<CORBA_Environment *>(ev)->_major == CORBA_NO_EXCEPTION;
  return nullptr;
}

// The deepest value the limits allow is decoded, copied, compared, encoded, printed, read back
// and made a DynAny in a thread of 1 MiB of stack (a modest one: the main thread has 8 MiB).
TEST(DeepValues, WalkInAThreadOfOneMebibyte)
{
  Walk walk{deep_value(deepest_sequences())};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, size_t{1} << 20);
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, &attr, decode_and_walk, &walk));
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(walk.done);
}

// The limits do not multiply: 128 anys (the most that may nest) of 62 sequences each would be
// about 8,000 levels deep in 159 KB. The ninth any is past kMaxValueDepth: refused at its start.
TEST(DeepValues, AnysOfDeepTypesAreRefusedWhereTheyGoTooDeep)
{
  std::vector<CORBA_octet> bytes = deep_value(std::vector<unsigned>(128, 62));
  const size_t ninth = 4 + 8 * (4 + 16 * 62 + 4 * 62); // eight TypeCodes and their lengths
  Env ev;
  CORBA_sequence_octet data = view(bytes);
  EXPECT_EQ(nullptr, Nuvak_cdr_decode(&data, ev));
  ASSERT_RAISED(ev, ex_CORBA_MARSHAL);
  EXPECT_EQ(ninth, static_cast<CORBA_SystemException *>(CORBA_exception_value(ev))->minor);
}

} // namespace
