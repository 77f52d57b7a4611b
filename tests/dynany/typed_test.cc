// The typed inserts and gets. One table names every operation pair with a sample value; it drives
// the round trip at each exact width, the reading of values written in C, the matrix of type
// mismatches and the failures every member of the family shares. Ownership cases (fresh strings,
// new references, released old values, values that alias their own location) follow the table.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

// The values the table's rows are made of, other than plain bytes; fresh for every test.
struct Samples {
  TcRef tc = make_struct("Sample", {{"x", TC_CORBA_long}});
  TcRef canary_tc = make_enum("Canary", {"a", "b"});
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  ObjRef canary_obj = new_test_object(&destroyed);
  OrbPtr<CORBA_any> any = any_string("inside");
  OrbPtr<CORBA_any> canary_any = long_seq_any();

  static OrbPtr<CORBA_any> any_string(const char *s)
  {
    return any_with(TC_CORBA_string, &s);
  }
  static OrbPtr<CORBA_any> long_seq_any()
  {
    CORBA_long elems[2] = {10, 20};
    LongSeq seq = {2, 2, elems, CORBA_FALSE};
    TcRef tc = make_sequence(0, TC_CORBA_long);
    return any_with(tc, &seq);
  }
};

// One insert/get pair of the family.
struct TypedRow {
  const char *name;
  CORBA_TypeCode tc; // the constant the operations test against
  bool plain;        // the value is its bytes: no pointers to follow
  unsigned char sample[8];
  // Writes the sample, or a canary value, as a new value of tc into zero-filled memory.
  void (*write)(const TypedRow &row, const Samples &s, void *slot, bool canary);
  // Inserts the sample.
  void (*insert)(const TypedRow &row, const Samples &s, DynamicAny_DynAny d, CORBA_Environment *ev);
  // Gets the value and stores the result, which it then owns, as a value of tc at out.
  void (*get)(DynamicAny_DynAny d, CORBA_Environment *ev, void *out);
};

PRINT_ROW_BY_NAME(TypedRow)

template <class T> void write_plain(const TypedRow &row, const Samples &, void *slot, bool canary)
{
  if (canary)
    std::memset(slot, 0xA5, sizeof(T));
  else
    std::memcpy(slot, row.sample, sizeof(T));
}

template <class T, void (*Insert)(DynamicAny_DynAny, T, CORBA_Environment *)>
void insert_plain(const TypedRow &row, const Samples &, DynamicAny_DynAny d, CORBA_Environment *ev)
{
  T v;
  std::memcpy(&v, row.sample, sizeof v);
  Insert(d, v, ev);
}

template <class T, T (*Get)(DynamicAny_DynAny, CORBA_Environment *)>
void get_as(DynamicAny_DynAny d, CORBA_Environment *ev, void *out)
{
  T v = Get(d, ev);
  std::memcpy(out, &v, sizeof v);
}

template <class T, void (*Insert)(DynamicAny_DynAny, T, CORBA_Environment *),
          T (*Get)(DynamicAny_DynAny, CORBA_Environment *)>
TypedRow plain(const char *name, CORBA_TypeCode tc, T sample)
{
  static_assert(sizeof(T) <= 8, "room for the sample");
  TypedRow row{name, tc, true, {}, write_plain<T>, insert_plain<T, Insert>, get_as<T, Get>};
  std::memcpy(row.sample, &sample, sizeof sample);
  return row;
}

void write_string(const TypedRow &, const Samples &, void *slot, bool canary)
{
  *static_cast<CORBA_char **>(slot) = CORBA_string_dup(canary ? "canary" : "sample");
}
void insert_string(const TypedRow &, const Samples &, DynamicAny_DynAny d, CORBA_Environment *ev)
{
  DynamicAny_DynAny_insert_string(d, "sample", ev);
}

const char16_t kWideSample[] = u"s\u00e4mple \u4e2d";

void write_wstring(const TypedRow &, const Samples &, void *slot, bool canary)
{
  *static_cast<CORBA_wchar **>(slot) = orb_wstring(canary ? u"canary" : kWideSample);
}
void insert_wstring(const TypedRow &, const Samples &, DynamicAny_DynAny d, CORBA_Environment *ev)
{
  DynamicAny_DynAny_insert_wstring(d, reinterpret_cast<const CORBA_wchar *>(kWideSample), ev);
}

void write_typecode(const TypedRow &, const Samples &s, void *slot, bool canary)
{
  *static_cast<CORBA_Object *>(slot) = CORBA_Object_duplicate(
      reinterpret_cast<CORBA_Object>(canary ? s.canary_tc.get() : s.tc.get()), nullptr);
}
void insert_typecode(const TypedRow &, const Samples &s, DynamicAny_DynAny d, CORBA_Environment *ev)
{
  DynamicAny_DynAny_insert_typecode(d, s.tc, ev);
}

void write_reference(const TypedRow &, const Samples &s, void *slot, bool canary)
{
  *static_cast<CORBA_Object *>(slot) =
      CORBA_Object_duplicate(canary ? s.canary_obj.get() : s.obj.get(), nullptr);
}
void insert_reference(const TypedRow &, const Samples &s, DynamicAny_DynAny d,
                      CORBA_Environment *ev)
{
  DynamicAny_DynAny_insert_reference(d, s.obj, ev);
}

void write_any(const TypedRow &, const Samples &s, void *slot, bool canary)
{
  CORBA_any__copy(static_cast<CORBA_any *>(slot), canary ? s.canary_any.get() : s.any.get());
}
void insert_any(const TypedRow &, const Samples &s, DynamicAny_DynAny d, CORBA_Environment *ev)
{
  DynamicAny_DynAny_insert_any(d, s.any.get(), ev);
}
void get_any(DynamicAny_DynAny d, CORBA_Environment *ev, void *out)
{
  OrbPtr<CORBA_any> got(DynamicAny_DynAny_get_any(d, ev));
  if (got)
    CORBA_any__copy(static_cast<CORBA_any *>(out), got.get());
}

// The any operations again, with the value held by a DynAny.
void insert_dyn_any(const TypedRow &, const Samples &s, DynamicAny_DynAny d, CORBA_Environment *ev)
{
  Env env;
  ObjRef source(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, s.any.get(), env));
  DynamicAny_DynAny_insert_dyn_any(d, source, ev);
}
void get_dyn_any(DynamicAny_DynAny d, CORBA_Environment *ev, void *out)
{
  ObjRef got(DynamicAny_DynAny_get_dyn_any(d, ev));
  if (!got)
    return;
  Env env;
  OrbPtr<CORBA_any> value(DynamicAny_DynAny_to_any(got, env));
  CORBA_any__copy(static_cast<CORBA_any *>(out), value.get());
}

const std::vector<TypedRow> &rows()
{
  static const std::vector<TypedRow> table = {
      // Booleans are stored and returned as the byte they are.
      plain<CORBA_boolean, DynamicAny_DynAny_insert_boolean, DynamicAny_DynAny_get_boolean>(
          "boolean", TC_CORBA_boolean, 7),
      plain<CORBA_octet, DynamicAny_DynAny_insert_octet, DynamicAny_DynAny_get_octet>(
          "octet", TC_CORBA_octet, 255),
      plain<CORBA_char, DynamicAny_DynAny_insert_char, DynamicAny_DynAny_get_char>(
          "char", TC_CORBA_char, static_cast<CORBA_char>(0xFF)),
      plain<CORBA_short, DynamicAny_DynAny_insert_short, DynamicAny_DynAny_get_short>(
          "short", TC_CORBA_short, -2),
      plain<CORBA_unsigned_short, DynamicAny_DynAny_insert_ushort, DynamicAny_DynAny_get_ushort>(
          "ushort", TC_CORBA_unsigned_short, 0xFEDC),
      plain<CORBA_wchar, DynamicAny_DynAny_insert_wchar, DynamicAny_DynAny_get_wchar>(
          "wchar", TC_CORBA_wchar, 0x4E2D),
      plain<CORBA_long, DynamicAny_DynAny_insert_long, DynamicAny_DynAny_get_long>(
          "long", TC_CORBA_long, -123456789),
      plain<CORBA_unsigned_long, DynamicAny_DynAny_insert_ulong, DynamicAny_DynAny_get_ulong>(
          "ulong", TC_CORBA_unsigned_long, 0xFEDCBA98u),
      plain<CORBA_float, DynamicAny_DynAny_insert_float, DynamicAny_DynAny_get_float>(
          "float", TC_CORBA_float, -1.5e-3f),
      plain<CORBA_double, DynamicAny_DynAny_insert_double, DynamicAny_DynAny_get_double>(
          "double", TC_CORBA_double, 6.02214076e23),
      plain<CORBA_long_double, DynamicAny_DynAny_insert_longdouble,
            DynamicAny_DynAny_get_longdouble>("longdouble", TC_CORBA_long_double, -2.5e-300),
      plain<CORBA_long_long, DynamicAny_DynAny_insert_longlong, DynamicAny_DynAny_get_longlong>(
          "longlong", TC_CORBA_long_long, -0x123456789ABCDEFLL),
      plain<CORBA_unsigned_long_long, DynamicAny_DynAny_insert_ulonglong,
            DynamicAny_DynAny_get_ulonglong>("ulonglong", TC_CORBA_unsigned_long_long,
                                             0xFEDCBA9876543210ULL),
      TypedRow{"string",
               TC_CORBA_string,
               false,
               {},
               write_string,
               insert_string,
               get_as<CORBA_char *, DynamicAny_DynAny_get_string>},
      TypedRow{"wstring",
               TC_CORBA_wstring,
               false,
               {},
               write_wstring,
               insert_wstring,
               get_as<CORBA_wchar *, DynamicAny_DynAny_get_wstring>},
      TypedRow{"typecode",
               TC_CORBA_TypeCode,
               false,
               {},
               write_typecode,
               insert_typecode,
               get_as<CORBA_TypeCode, DynamicAny_DynAny_get_typecode>},
      TypedRow{"reference",
               TC_CORBA_Object,
               false,
               {},
               write_reference,
               insert_reference,
               get_as<CORBA_Object, DynamicAny_DynAny_get_reference>},
      TypedRow{"any", TC_CORBA_any, false, {}, write_any, insert_any, get_any},
      TypedRow{"dyn_any", TC_CORBA_any, false, {}, write_any, insert_dyn_any, get_dyn_any},
  };
  return table;
}

// Whether the values of the row's type at a and b are the same value: the same bytes for plain
// values, equal contents otherwise.
bool same_value(const TypedRow &row, const void *a, const void *b)
{
  if (row.plain)
    return std::memcmp(a, b, row.tc->rec->size) == 0;
  CORBA_any x{row.tc, const_cast<void *>(a), CORBA_FALSE};
  CORBA_any y{row.tc, const_cast<void *>(b), CORBA_FALSE};
  return Nuvak_any_equivalent(&x, &y, nullptr);
}

// Whether the row's value at a is all zero bytes (the zero of its C type).
bool all_zero(const void *a, size_t n)
{
  const auto *p = static_cast<const unsigned char *>(a);
  for (size_t i = 0; i < n; i++)
    if (p[i] != 0)
      return false;
  return true;
}

class DynAnyTyped : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    samples_ = std::make_unique<Samples>();
  }
  void TearDown() override
  {
    samples_.reset();
    DynTest::TearDown();
  }

  const Samples &s() const
  {
    return *samples_;
  }
  // New zero-filled ORB memory for one value of tc.
  static OrbPtr<char> block(CORBA_TypeCode tc)
  {
    return orb_ptr<char>(Nuvak_alloc_by_tc(tc));
  }
  // The row's sample as a new value.
  OrbPtr<char> sample_of(const TypedRow &row)
  {
    OrbPtr<char> v = block(row.tc);
    row.write(row, s(), v.get(), false);
    return v;
  }
  // A struct of three members of the row's type, with nothing between them: the middle one is
  // the one under test, the outer two are canaries.
  struct Canaried {
    TcRef tc;
    OrbPtr<char> value;
  };
  Canaried canaried(const TypedRow &row, bool sample_in_middle)
  {
    Canaried c{make_struct("Canaried", {{"before", row.tc}, {"value", row.tc}, {"after", row.tc}}),
               nullptr};
    const size_t w = row.tc->rec->size;
    EXPECT_EQ(3 * w, Nuvak_gather_alloc_info(c.tc)) << "members must be adjacent";
    c.value = block(c.tc);
    row.write(row, s(), c.value.get(), true);
    row.write(row, s(), c.value.get() + w, !sample_in_middle);
    row.write(row, s(), c.value.get() + 2 * w, true);
    return c;
  }
  // The canaries of a Canaried value are intact and its middle member equals the sample.
  void expect_canaried(const TypedRow &row, const char *value)
  {
    const size_t w = row.tc->rec->size;
    OrbPtr<char> canary = block(row.tc);
    row.write(row, s(), canary.get(), true);
    OrbPtr<char> sample = sample_of(row);
    EXPECT_TRUE(same_value(row, canary.get(), value)) << "member before the value changed";
    EXPECT_TRUE(same_value(row, sample.get(), value + w)) << "the value is not the sample";
    EXPECT_TRUE(same_value(row, canary.get(), value + 2 * w)) << "member after the value changed";
  }
  // The row's operation pair on d: each raises id, and the get returns zero.
  void expect_refused(const TypedRow &row, CORBA_Object d, const char *id)
  {
    row.insert(row, s(), d, &ev);
    EXPECT_RAISED(ev, id);
    reset_env(ev);
    alignas(16) char out[32] = {};
    row.get(d, &ev, out);
    EXPECT_RAISED(ev, id);
    reset_env(ev);
    EXPECT_TRUE(all_zero(out, sizeof out));
  }

  std::unique_ptr<Samples> samples_;
};

// --- The table ---

class DynAnyTypedRoundTrip : public DynAnyTyped, public ::testing::WithParamInterface<TypedRow> {};

// Insert into the middle member of a struct, read it back and read the whole struct: exactly
// the value's bytes change, the position stays, and the DynAny keeps its own copy.
TEST_P(DynAnyTypedRoundTrip, InsertThenGetAtExactWidth)
{
  const TypedRow &row = GetParam();
  Canaried c = canaried(row, false);
  ObjRef d = dyn_from(c.tc, c.value.get());
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));

  row.insert(row, s(), d, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(1, node_of(d)->pos);

  OrbPtr<char> expected = sample_of(row);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "first get" : "get after the first result was freed");
    OrbPtr<char> got = block(row.tc);
    row.get(d, &ev, got.get());
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(same_value(row, expected.get(), got.get()));
  }
  EXPECT_EQ(1, node_of(d)->pos);

  OrbPtr<CORBA_any> whole(DynamicAny_DynAny_to_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  expect_canaried(row, static_cast<char *>(whole->_value));
}

INSTANTIATE_TEST_SUITE_P(Family, DynAnyTypedRoundTrip, ::testing::ValuesIn(rows()), RowName());

class DynAnyTypedFamily : public DynAnyTyped, public ::testing::WithParamInterface<TypedRow> {};

// The other way round: a value written in C is read back by the get, which leaves it there.
TEST_P(DynAnyTypedFamily, ReadsValueWrittenInC)
{
  const TypedRow &row = GetParam();
  Canaried c = canaried(row, true);
  ObjRef d = dyn_from(c.tc, c.value.get());
  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));

  OrbPtr<char> got = block(row.tc);
  row.get(d, &ev, got.get());

  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<char> expected = sample_of(row);
  EXPECT_TRUE(same_value(row, expected.get(), got.get()));
  got.reset();
  expect_canaried(row, value_of(d));
}

// A DynAny of the row's type: every other insert and get raises TypeMismatch, writes nothing
// and returns zero.
TEST_P(DynAnyTypedFamily, EveryOtherOperationMismatches)
{
  const TypedRow &row = GetParam();
  ObjRef d = dyn(row.tc);
  OrbPtr<CORBA_any> before(DynamicAny_DynAny_to_any(d, &ev));
  std::vector<char> bytes(value_of(d), value_of(d) + row.tc->rec->size);

  for (const TypedRow &other : rows()) {
    if (&other == &row || other.tc == row.tc)
      continue;
    SCOPED_TRACE(other.name);
    expect_refused(other, d, ex_DynamicAny_DynAny_TypeMismatch);
  }

  OrbPtr<CORBA_any> after(DynamicAny_DynAny_to_any(d, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(before.get(), after.get(), &ev));
  EXPECT_EQ(bytes, std::vector<char>(value_of(d), value_of(d) + row.tc->rec->size));
  EXPECT_EQ(0, node_of(d)->pos);
}

// The failures every member shares: BAD_PARAM for a null or foreign handle, OBJECT_NOT_EXIST
// once invalidated, InvalidValue (with no message) where the type fits but there is no location.
TEST_P(DynAnyTypedFamily, SharedFailuresRaiseAndReturnZero)
{
  const TypedRow &row = GetParam();
  ObjRef gone = dead_component(row.tc);
  CORBA_Object foreign = reinterpret_cast<CORBA_Object>(TC_CORBA_long);
  TcRef seq_tc = make_sequence(0, row.tc);
  ObjRef seq = dyn(seq_tc);
  DynamicAny_DynAny_seek(seq, -1, &ev);
  ASSERT_EQ(-1, node_of(seq)->pos);

  struct Case {
    const char *what;
    CORBA_Object d;
    const char *raised;
  } cases[] = {{"null handle", CORBA_OBJECT_NIL, ex_CORBA_BAD_PARAM},
               {"foreign handle", foreign, ex_CORBA_BAD_PARAM},
               {"invalidated", gone, ex_CORBA_OBJECT_NOT_EXIST},
               {"sequence at no position", seq, ex_DynamicAny_DynAny_InvalidValue}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_refused(row, c.d, c.raised);
  }
  EXPECT_EQ(0u, static_cast<LongSeq *>(node_of(seq)->any->_value)->_length);
}

INSTANTIATE_TEST_SUITE_P(Family, DynAnyTypedFamily, ::testing::ValuesIn(rows()), RowName());

// Values whose current type is no typed operation's: every one raises TypeMismatch.
struct NoTypedAccessRow {
  const char *name;
  TcRef (*make)();
  CORBA_long pos;
};

PRINT_ROW_BY_NAME(NoTypedAccessRow)

class DynAnyTypedNoAccess : public DynAnyTyped,
                            public ::testing::WithParamInterface<NoTypedAccessRow> {};

TEST_P(DynAnyTypedNoAccess, EveryOperationMismatches)
{
  TcRef tc = GetParam().make();
  ObjRef d = dyn(tc);
  node_of(d)->pos = GetParam().pos;
  OrbPtr<CORBA_any> before(DynamicAny_DynAny_to_any(d, &ev));

  for (const TypedRow &row : rows()) {
    SCOPED_TRACE(row.name);
    expect_refused(row, d, ex_DynamicAny_DynAny_TypeMismatch);
  }
  OrbPtr<CORBA_any> after(DynamicAny_DynAny_to_any(d, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(before.get(), after.get(), &ev));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DynAnyTypedNoAccess,
    ::testing::Values(NoTypedAccessRow{"Enum",
                                       [] {
                                         return make_enum("Color", {"red", "green"});
                                       },
                                       0},
                      NoTypedAccessRow{"AliasOfEnum",
                                       [] {
                                         TcRef e = make_enum("Color", {"red", "green"});
                                         return make_alias("AliasColor", e);
                                       },
                                       0},
                      NoTypedAccessRow{"StructAtNone",
                                       [] {
                                         return make_struct("S", {{"n", TC_CORBA_long}});
                                       },
                                       -1},
                      NoTypedAccessRow{"MemberlessStruct", [] { return make_struct("Empty", {}); },
                                       0},
                      NoTypedAccessRow{"AliasOfLongMember",
                                       [] {
                                         TcRef a = make_alias("AliasLong", TC_CORBA_long);
                                         return make_struct("S", {{"n", a}});
                                       },
                                       0}),
    RowName());

// --- Signs, positions and kinds ---

TEST_F(DynAnyTyped, CharReadsSignedOctetUnsigned)
{
  struct {
    CORBA_char c;
    CORBA_octet o;
  } value = {static_cast<CORBA_char>(0xFF), 0xFF};
  TcRef tc = make_struct("CO", {{"c", TC_CORBA_char}, {"o", TC_CORBA_octet}});
  ObjRef d = dyn_from(tc, &value);

  EXPECT_EQ(-1, static_cast<int>(DynamicAny_DynAny_get_char(d, &ev)));
  DynamicAny_DynAny_next(d, &ev);
  EXPECT_EQ(255, static_cast<int>(DynamicAny_DynAny_get_octet(d, &ev)));
  EXPECT_NO_EXCEPTION(ev);
}

// A primitive DynAny's location does not depend on the position; an alias's does.
TEST_F(DynAnyTyped, PrimitiveReadsAtNoPositionAliasDoesNot)
{
  ObjRef plain = dyn(TC_CORBA_long);
  DynamicAny_DynAny_insert_long(plain, 7, &ev);
  DynamicAny_DynAny_rewind(plain, &ev);
  ASSERT_EQ(-1, node_of(plain)->pos);
  EXPECT_EQ(7, DynamicAny_DynAny_get_long(plain, &ev));
  EXPECT_NO_EXCEPTION(ev);

  TcRef alias = make_alias("AliasLong", TC_CORBA_long);
  ObjRef aliased = dyn(alias);
  DynamicAny_DynAny_insert_long(aliased, 8, &ev);
  EXPECT_EQ(8, DynamicAny_DynAny_get_long(aliased, &ev));
  ASSERT_NO_EXCEPTION(ev);
  DynamicAny_DynAny_rewind(aliased, &ev);
  EXPECT_EQ(0, DynamicAny_DynAny_get_long(aliased, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  DynamicAny_DynAny_insert_long(aliased, 9, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  EXPECT_EQ(8, *reinterpret_cast<CORBA_long *>(value_of(aliased)));
}

// At 0 a union's discriminator is typed and written (choosing the member), at 1 its member.
TEST_F(DynAnyTyped, UnionDiscriminatorAndMember)
{
  TcRef tc = make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"x", 2, TC_CORBA_double}});
  ObjRef d = dyn(tc);
  DynamicAny_DynAny_insert_long(d, 2, &ev);
  EXPECT_EQ(2, DynamicAny_DynAny_get_long(d, &ev));
  ASSERT_NO_EXCEPTION(ev);

  ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  DynamicAny_DynAny_insert_long(d, 2, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  DynamicAny_DynAny_insert_double(d, 2.5, &ev);
  EXPECT_EQ(2.5, DynamicAny_DynAny_get_double(d, &ev));
  EXPECT_EQ(2.5, *reinterpret_cast<CORBA_double *>(value_of(d) + tc->rec->offsets[0]));
  EXPECT_NO_EXCEPTION(ev);
}

// --- Ownership ---

TEST_F(DynAnyTyped, StringsAreFreshCopiesBothWays)
{
  ObjRef d = dyn(TC_CORBA_string);
  char text[] = "hello";
  DynamicAny_DynAny_insert_string(d, text, &ev);
  text[0] = 'J';
  CORBA_char *stored = *reinterpret_cast<CORBA_char **>(value_of(d));
  EXPECT_NE(static_cast<CORBA_char *>(text), stored);

  CORBA_char *a = DynamicAny_DynAny_get_string(d, &ev);
  CORBA_char *b = DynamicAny_DynAny_get_string(d, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ("hello", a);
  EXPECT_STREQ("hello", b);
  EXPECT_NE(a, b);
  EXPECT_NE(stored, a);
  EXPECT_NE(stored, b);
  CORBA_free(a);
  EXPECT_STREQ("hello", *reinterpret_cast<CORBA_char **>(value_of(d)));
  CORBA_free(b);
}

TEST_F(DynAnyTyped, WstringGetIsFreshCopy)
{
  CORBA_wchar *w = orb_wstring(u"wide \u00e9");
  ObjRef d = dyn_from(TC_CORBA_wstring, &w);
  CORBA_free(w);

  CORBA_wchar *got = DynamicAny_DynAny_get_wstring(d, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(u"wide \u00e9", wide(got));
  EXPECT_NE(*reinterpret_cast<CORBA_wchar **>(value_of(d)), got);
  CORBA_free(got);
  EXPECT_EQ(u"wide \u00e9", wide(*reinterpret_cast<CORBA_wchar **>(value_of(d))));
}

// The stored TypeCode holds one reference; an insert over it releases that reference, and a get
// hands out a new one.
TEST_F(DynAnyTyped, TypeCodeReferencesAreCountedExactly)
{
  TcRef first = make_struct("First", {{"n", TC_CORBA_long}});
  TcRef second = make_enum("Second", {"a"});
  ObjRef d = dyn(TC_CORBA_TypeCode);

  DynamicAny_DynAny_insert_typecode(d, first, &ev);
  EXPECT_EQ(2, ref_count(first.get()));
  TcRef got(DynamicAny_DynAny_get_typecode(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(first.get(), got.get());
  EXPECT_EQ(3, ref_count(first.get()));
  got.reset();

  DynamicAny_DynAny_insert_typecode(d, second, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(1, ref_count(first.get()));
  EXPECT_EQ(2, ref_count(second.get()));
  d.reset();
  EXPECT_EQ(1, ref_count(second.get()));
}

TEST_F(DynAnyTyped, ObjectReferencesAreCountedExactly)
{
  int destroyed = 0;
  ObjRef first = new_test_object(&destroyed);
  ObjRef second = new_test_object(&destroyed);
  ObjRef d = dyn(TC_CORBA_Object);

  DynamicAny_DynAny_insert_reference(d, first, &ev);
  EXPECT_EQ(2, ref_count(first.get()));
  ObjRef got(DynamicAny_DynAny_get_reference(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(first.get(), got.get());
  EXPECT_EQ(3, ref_count(first.get()));
  got.reset();

  DynamicAny_DynAny_insert_reference(d, second, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(1, ref_count(first.get()));
  first.reset();
  EXPECT_EQ(1, destroyed);
  d.reset();
  EXPECT_EQ(1, ref_count(second.get()));
}

TEST_F(DynAnyTyped, GetAnyIsEquivalentButDistinct)
{
  ObjRef d = dyn(TC_CORBA_any);
  OrbPtr<CORBA_any> in = Samples::long_seq_any();
  DynamicAny_DynAny_insert_any(d, in.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  auto *stored = reinterpret_cast<CORBA_any *>(value_of(d));

  OrbPtr<CORBA_any> out(DynamicAny_DynAny_get_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(out);
  EXPECT_TRUE(Nuvak_any_equivalent(in.get(), out.get(), &ev));
  EXPECT_NE(in.get(), out.get());
  EXPECT_NE(stored, out.get());
  EXPECT_NE(in->_value, out->_value);
  EXPECT_NE(stored->_value, out->_value);
  EXPECT_TRUE(out->_release);
  EXPECT_NE(in->_value, stored->_value);

  // The caller's any and the result are the caller's: freeing them leaves the stored copy.
  in.reset();
  out.reset();
  OrbPtr<CORBA_any> again(DynamicAny_DynAny_get_any(d, &ev));
  OrbPtr<CORBA_any> expected = Samples::long_seq_any();
  EXPECT_TRUE(Nuvak_any_equivalent(expected.get(), again.get(), &ev));
}

// Each insert releases the old any's type and value: strings and sequences inside it go (the
// leak checker holds this), and only the last value stays.
TEST_F(DynAnyTyped, InsertAnyReleasesOldContents)
{
  ObjRef d = dyn(TC_CORBA_any);
  OrbPtr<CORBA_any> str = Samples::any_string("a string");
  OrbPtr<CORBA_any> seq = Samples::long_seq_any();
  OrbPtr<CORBA_any> n = any_of(TC_CORBA_long, CORBA_long{5});

  DynamicAny_DynAny_insert_any(d, str.get(), &ev);
  DynamicAny_DynAny_insert_any(d, seq.get(), &ev);
  DynamicAny_DynAny_insert_any(d, n.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);

  OrbPtr<CORBA_any> out(DynamicAny_DynAny_get_any(d, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(n.get(), out.get(), &ev));
}

TEST_F(DynAnyTyped, InsertTypeCodeReleasesRuntimeTypeCode)
{
  ObjRef d = dyn(TC_CORBA_TypeCode);
  {
    TcRef runtime = make_struct("Runtime", {{"s", TC_CORBA_string}});
    DynamicAny_DynAny_insert_typecode(d, runtime, &ev);
  } // now only the DynAny holds it; the next insert must let it go
  DynamicAny_DynAny_insert_typecode(d, TC_CORBA_long, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(TC_CORBA_long, *reinterpret_cast<CORBA_TypeCode *>(value_of(d)));
}

// A value that is, or lives in, what the location holds is copied before the old value goes.
TEST_F(DynAnyTyped, InsertOfWhatTheLocationHoldsStaysIntact)
{
  ObjRef d = dyn(TC_CORBA_any);
  OrbPtr<CORBA_any> seq = Samples::long_seq_any();
  DynamicAny_DynAny_insert_any(d, seq.get(), &ev);

  OrbPtr<CORBA_any> own(DynamicAny_DynAny_get_any(d, &ev));
  DynamicAny_DynAny_insert_any(d, own.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  own.reset();

  auto *slot = reinterpret_cast<const CORBA_any *>(value_of(d));
  DynamicAny_DynAny_insert_any(d, slot, &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> out(DynamicAny_DynAny_get_any(d, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(seq.get(), out.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);

  ObjRef ds = dyn(TC_CORBA_string);
  DynamicAny_DynAny_insert_string(ds, "self", &ev);
  DynamicAny_DynAny_insert_string(ds, *reinterpret_cast<CORBA_char **>(value_of(ds)), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ("self", *reinterpret_cast<CORBA_char **>(value_of(ds)));

  ObjRef dt = dyn(TC_CORBA_TypeCode);
  {
    TcRef only = make_enum("Only", {"x"});
    DynamicAny_DynAny_insert_typecode(dt, only, &ev);
  }
  CORBA_TypeCode held = *reinterpret_cast<CORBA_TypeCode *>(value_of(dt));
  ASSERT_EQ(1, ref_count(held));
  DynamicAny_DynAny_insert_typecode(dt, held, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(held, *reinterpret_cast<CORBA_TypeCode *>(value_of(dt)));
  EXPECT_EQ(1, ref_count(held));
  EXPECT_EQ(CORBA_tk_enum, held->rec->kind);

  int destroyed = 0;
  ObjRef dobj = dyn(TC_CORBA_Object);
  DynamicAny_DynAny_insert_reference(dobj, new_test_object(&destroyed), &ev);
  CORBA_Object obj = *reinterpret_cast<CORBA_Object *>(value_of(dobj));
  ASSERT_EQ(1, ref_count(obj));
  DynamicAny_DynAny_insert_reference(dobj, obj, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(1, ref_count(obj));
  dobj.reset();
  EXPECT_EQ(1, destroyed);
}

// A null string or any is refused right after the handle test: before the node is looked at,
// and before anything is written.
TEST_F(DynAnyTyped, NullStringOrAnyIsBadParam)
{
  ObjRef ds = dyn(TC_CORBA_string);
  DynamicAny_DynAny_insert_string(ds, "kept", &ev);
  CORBA_char *stored = *reinterpret_cast<CORBA_char **>(value_of(ds));
  ObjRef da = dyn(TC_CORBA_any);
  OrbPtr<CORBA_any> seq = Samples::long_seq_any();
  DynamicAny_DynAny_insert_any(da, seq.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);

  DynamicAny_DynAny_insert_string(ds, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynAny_insert_any(da, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(stored, *reinterpret_cast<CORBA_char **>(value_of(ds)));
  EXPECT_STREQ("kept", stored);
  OrbPtr<CORBA_any> out(DynamicAny_DynAny_get_any(da, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(seq.get(), out.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);

  // Wrong type, no location, invalidated: the null argument is refused first.
  ObjRef dl = dyn(TC_CORBA_long);
  ObjRef gone = dead_component(TC_CORBA_string);
  for (CORBA_Object d : {dl.get(), gone.get(), static_cast<CORBA_Object>(nullptr)}) {
    DynamicAny_DynAny_insert_string(d, nullptr, &ev);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    reset_env(ev);
    DynamicAny_DynAny_insert_any(d, nullptr, &ev);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    reset_env(ev);
  }
}

// Memory running out while the new value is copied: NO_MEMORY, and the old value stays.
TEST_F(DynAnyTyped, InsertAndGetAnyOutOfMemory)
{
  ObjRef d = dyn(TC_CORBA_any);
  OrbPtr<CORBA_any> old = Samples::any_string("old");
  DynamicAny_DynAny_insert_any(d, old.get(), &ev);
  OrbPtr<CORBA_any> seq = Samples::long_seq_any();
  ASSERT_NO_EXCEPTION(ev);

  memory_fail_allocations_after(0);
  DynamicAny_DynAny_insert_any(d, seq.get(), &ev);
  memory_fail_allocations_after(-1);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  reset_env(ev);

  memory_fail_allocations_after(0);
  CORBA_any *none = DynamicAny_DynAny_get_any(d, &ev);
  memory_fail_allocations_after(-1);
  EXPECT_EQ(nullptr, none);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  reset_env(ev);

  OrbPtr<CORBA_any> out(DynamicAny_DynAny_get_any(d, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(old.get(), out.get(), &ev));
}

// --- Strings of any bound ---

// Where the current type of a string operation comes from.
enum class TextPlace { kOwnType, kStructMember, kSequenceElement, kComponent };

struct BoundRow {
  std::string name;
  bool wide;
  CORBA_unsigned_long bound; // 0: unbounded
  TextPlace place;
};

PRINT_ROW_BY_NAME(BoundRow)

std::vector<BoundRow> bound_rows()
{
  const std::pair<const char *, TextPlace> places[] = {
      {"own_type", TextPlace::kOwnType},
      {"struct_member", TextPlace::kStructMember},
      {"sequence_element", TextPlace::kSequenceElement},
      {"component", TextPlace::kComponent}};
  std::vector<BoundRow> out;
  for (bool wide : {false, true})
    for (CORBA_unsigned_long bound : {0u, 8u})
      for (const auto &p : places)
        out.push_back({std::string(wide ? "wstring" : "string") +
                           (bound ? std::to_string(bound) : std::string("_unbounded")) + "_" +
                           p.first,
                       wide, bound, p.second});
  return out;
}

// Inserts text (ASCII) through the narrow or the wide operation.
void insert_text(bool wide_string, CORBA_Object d, const std::u16string &text,
                 CORBA_Environment *ev)
{
  if (wide_string) {
    DynamicAny_DynAny_insert_wstring(d, reinterpret_cast<const CORBA_wchar *>(text.c_str()), ev);
    return;
  }
  const std::string narrow(text.begin(), text.end());
  DynamicAny_DynAny_insert_string(d, narrow.c_str(), ev);
}

// What the get reads, widened; "<null>" when it returned nothing.
std::u16string get_text(bool wide_string, CORBA_Object d, CORBA_Environment *ev)
{
  if (wide_string) {
    OrbPtr<CORBA_wchar> got(DynamicAny_DynAny_get_wstring(d, ev));
    return got ? wide(got.get()) : u"<null>";
  }
  OrbPtr<CORBA_char> got(DynamicAny_DynAny_get_string(d, ev));
  return got ? std::u16string(got.get(), got.get() + strlen(got.get())) : u"<null>";
}

class DynAnyTypedBounds : public DynAnyTyped, public ::testing::WithParamInterface<BoundRow> {};

// Under, at and over the bound, wherever the current type comes from: a string that fits is
// written and read back, a longer one raises InvalidValue and leaves the value as it was; the
// other width's operations still mismatch.
TEST_P(DynAnyTypedBounds, WritesUpToTheBoundAndReadsBack)
{
  const BoundRow &row = GetParam();
  TcRef text_tc = row.wide ? make_wstring_tc(row.bound) : make_string_tc(row.bound);
  ObjRef top, target;
  switch (row.place) {
  case TextPlace::kOwnType:
    top = dyn(text_tc);
    break;
  case TextPlace::kStructMember: {
    TcRef st = make_struct("S", {{"n", TC_CORBA_long}, {"t", text_tc}});
    top = dyn(st);
    ASSERT_TRUE(DynamicAny_DynAny_seek(top, 1, &ev));
    break;
  }
  case TextPlace::kSequenceElement: {
    TcRef seq = make_sequence(0, text_tc);
    top = dyn(seq);
    DynamicAny_DynSequence_set_length(top, 2, &ev);
    ASSERT_TRUE(DynamicAny_DynAny_seek(top, 1, &ev));
    break;
  }
  case TextPlace::kComponent: {
    TcRef st = make_struct("S", {{"t", text_tc}});
    top = dyn(st);
    target = ObjRef(DynamicAny_DynAny_current_component(top, &ev));
    break;
  }
  }
  if (!target)
    target = top;
  ASSERT_NO_EXCEPTION(ev);

  std::u16string stored;
  for (size_t len : {3, 8, 9}) {
    SCOPED_TRACE("length " + std::to_string(len));
    const std::u16string text(len, static_cast<char16_t>('a' + len));
    insert_text(row.wide, target, text, &ev);
    if (row.bound != 0 && len > row.bound) {
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      reset_env(ev);
    } else {
      ASSERT_NO_EXCEPTION(ev);
      stored = text;
    }
    EXPECT_EQ(stored, get_text(row.wide, target, &ev));
    EXPECT_NO_EXCEPTION(ev);
  }
  insert_text(!row.wide, target, u"x", &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  EXPECT_EQ(u"<null>", get_text(!row.wide, target, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
}

INSTANTIATE_TEST_SUITE_P(Places, DynAnyTypedBounds, ::testing::ValuesIn(bound_rows()), RowName());

// A member declared as an alias of a bounded string is not a string at the parent; a component
// over it follows the alias and keeps the bound.
TEST_F(DynAnyTyped, AliasedBoundedStringOnlyThroughItsComponent)
{
  TcRef bounded = make_string_tc(4);
  TcRef alias = make_alias("Short", bounded);
  TcRef st = make_struct("S", {{"t", alias}});
  ObjRef d = dyn(st);

  DynamicAny_DynAny_insert_string(d, "abc", &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  EXPECT_EQ(nullptr, DynamicAny_DynAny_get_string(d, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);

  ObjRef member(DynamicAny_DynAny_current_component(d, &ev));
  DynamicAny_DynAny_insert_string(member, "abcd", &ev);
  ASSERT_NO_EXCEPTION(ev);
  DynamicAny_DynAny_insert_string(member, "abcde", &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  OrbPtr<CORBA_char> got(DynamicAny_DynAny_get_string(member, &ev));
  EXPECT_STREQ("abcd", got.get());
}

// --- Anys held by DynAnys ---

// A DynAny inserted into its own location, or into the slot a component of it views: the value
// is copied before the old one is released.
TEST_F(DynAnyTyped, InsertDynAnyIntoItsOwnSlot)
{
  ObjRef d = dyn(TC_CORBA_any);
  OrbPtr<CORBA_any> five = any_of(TC_CORBA_long, CORBA_long{5});
  DynamicAny_DynAny_insert_any(d, five.get(), &ev);
  DynamicAny_DynAny_insert_dyn_any(d, d, &ev);
  ASSERT_NO_EXCEPTION(ev);
  // d held {long 5}; now it holds an any whose value is that any.
  OrbPtr<CORBA_any> outer(DynamicAny_DynAny_get_any(d, &ev));
  ASSERT_TRUE(outer);
  EXPECT_EQ(TC_CORBA_any, outer->_type);
  EXPECT_TRUE(Nuvak_any_equivalent(static_cast<CORBA_any *>(outer->_value), five.get(), &ev));

  TcRef st = make_struct("Holder", {{"a", TC_CORBA_any}, {"n", TC_CORBA_long}});
  ObjRef holder = dyn(st);
  ObjRef slot(DynamicAny_DynAny_current_component(holder, &ev));
  DynamicAny_DynAny_insert_any(slot, five.get(), &ev);
  OrbPtr<CORBA_any> before(DynamicAny_DynAny_to_any(holder, &ev));
  // The whole struct into its own member a: a now holds the struct as it was.
  DynamicAny_DynAny_insert_dyn_any(holder, holder, &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> in_a(DynamicAny_DynAny_get_any(slot, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(in_a.get(), before.get(), &ev));
  // The component over a, into a through the parent: a holds an any of what a held.
  DynamicAny_DynAny_insert_dyn_any(holder, slot, &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> nested(DynamicAny_DynAny_get_any(slot, &ev));
  ASSERT_TRUE(nested);
  EXPECT_EQ(TC_CORBA_any, nested->_type);
  EXPECT_TRUE(Nuvak_any_equivalent(static_cast<CORBA_any *>(nested->_value), in_a.get(), &ev));
}

// get_dyn_any gives a top-level DynAny of its own: it outlives its source and its changes stay
// in it.
TEST_F(DynAnyTyped, GetDynAnyIsIndependent)
{
  TcRef st = make_struct("P", {{"x", TC_CORBA_long}, {"s", TC_CORBA_string}});
  struct {
    CORBA_long x;
    CORBA_char *s;
  } value{7, CORBA_string_dup("seven")};
  OrbPtr<CORBA_any> inner = any_with(st, &value);
  CORBA_free(value.s);
  ObjRef d = dyn(TC_CORBA_any);
  DynamicAny_DynAny_insert_any(d, inner.get(), &ev);

  ObjRef got(DynamicAny_DynAny_get_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(got);
  EXPECT_EQ(nullptr, node_of(got)->parent);
  EXPECT_EQ(0, node_of(got)->pos);
  DynamicAny_DynAny_insert_long(got, 8, &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> still(DynamicAny_DynAny_get_any(d, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(still.get(), inner.get(), &ev));

  d.reset();
  DynamicAny_DynAny_next(got, &ev);
  OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(got, &ev));
  EXPECT_STREQ("seven", s.get());
  EXPECT_NO_EXCEPTION(ev);
}

} // namespace
