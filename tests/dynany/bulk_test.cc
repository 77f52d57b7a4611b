// The basic-type sequences: insert_<type>_seq and get_<type>_seq. One table names every pair
// with its element type and standard TypeCode; it drives the round trip at each exact width
// (sequences and arrays), the matrix of type mismatches (with an alias between the container and
// its elements) and the length checks. The repair of components over a sequence that an insert
// replaces, and the kinds that no operation of the family takes, follow the table.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "dynany/dynany-private.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

// Every record of the family has the layout of this one; the rows pass records through it.
using AnySeqRecord = CORBA_sequence_octet;

struct BulkRow {
  const char *name;
  CORBA_TypeCode elem;   // the basic type
  CORBA_TypeCode seq_tc; // its standard sequence TypeCode
  size_t width;          // bytes of one element in C
  void (*insert)(DynamicAny_DynAny d, const AnySeqRecord *value, CORBA_Environment *ev);
  AnySeqRecord *(*get)(DynamicAny_DynAny d, CORBA_Environment *ev);
};

PRINT_ROW_BY_NAME(BulkRow)

template <class Seq, void (*Insert)(DynamicAny_DynAny, const Seq *, CORBA_Environment *),
          Seq *(*Get)(DynamicAny_DynAny, CORBA_Environment *)>
BulkRow bulk(const char *name, CORBA_TypeCode elem, CORBA_TypeCode seq_tc)
{
  static_assert(sizeof(Seq) == sizeof(AnySeqRecord), "one record layout for every sequence");
  return {name,
          elem,
          seq_tc,
          sizeof(*Seq{}._buffer),
          [](DynamicAny_DynAny d, const AnySeqRecord *value, CORBA_Environment *ev) {
            Insert(d, reinterpret_cast<const Seq *>(value), ev);
          },
          [](DynamicAny_DynAny d, CORBA_Environment *ev) {
            return reinterpret_cast<AnySeqRecord *>(Get(d, ev));
          }};
}

#define BULK_ROW(NAME, SEQ, ELEM)                                                                  \
  bulk<CORBA_##SEQ##Seq, DynamicAny_DynAny_insert_##NAME##_seq,                                    \
       DynamicAny_DynAny_get_##NAME##_seq>(#NAME, ELEM, TC_CORBA_##SEQ##Seq)

const std::vector<BulkRow> &rows()
{
  static const std::vector<BulkRow> table = {
      BULK_ROW(boolean, Boolean, TC_CORBA_boolean),
      BULK_ROW(octet, Octet, TC_CORBA_octet),
      BULK_ROW(char, Char, TC_CORBA_char),
      BULK_ROW(wchar, WChar, TC_CORBA_wchar),
      BULK_ROW(short, Short, TC_CORBA_short),
      BULK_ROW(ushort, UShort, TC_CORBA_unsigned_short),
      BULK_ROW(long, Long, TC_CORBA_long),
      BULK_ROW(ulong, ULong, TC_CORBA_unsigned_long),
      BULK_ROW(longlong, LongLong, TC_CORBA_long_long),
      BULK_ROW(ulonglong, ULongLong, TC_CORBA_unsigned_long_long),
      BULK_ROW(float, Float, TC_CORBA_float),
      BULK_ROW(double, Double, TC_CORBA_double),
      BULK_ROW(longdouble, LongDouble, TC_CORBA_long_double),
  };
  return table;
}

// n elements of the row's width as the caller holds them: every byte differs from its
// neighbours (booleans and chars included, so no byte is normalised), seed tells sets apart.
struct Elements {
  std::vector<unsigned char> bytes;
  AnySeqRecord record;

  Elements(size_t width, CORBA_unsigned_long n, unsigned seed)
      : bytes(width * n), record{0, n, nullptr, CORBA_FALSE}
  {
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = static_cast<unsigned char>(i * 37 + seed * 11 + 0x81);
    record._buffer = n ? bytes.data() : nullptr;
  }
};

// The elements a sequence value holds, as bytes.
std::vector<unsigned char> bytes_of(const AnySeqRecord *seq, size_t width)
{
  const unsigned char *p = seq->_buffer;
  return p ? std::vector<unsigned char>(p, p + width * seq->_length) : std::vector<unsigned char>();
}

class DynAnyBulk : public DynTestP<BulkRow> {
protected:
  // What the row's get returns, checked to be a new record whose buffer is null exactly when it
  // is empty; its bytes.
  std::vector<unsigned char> got(CORBA_Object d)
  {
    const BulkRow &row = GetParam();
    OrbPtr<AnySeqRecord> out(row.get(d, &ev));
    EXPECT_NO_EXCEPTION(ev);
    if (!out) {
      ADD_FAILURE() << "no record";
      return {};
    }
    EXPECT_TRUE(out->_release);
    EXPECT_EQ(out->_length == 0, out->_buffer == nullptr);
    return bytes_of(out.get(), row.width);
  }
  // The value as to_any hands it out: the second path to the same bytes.
  std::vector<unsigned char> held(CORBA_Object d)
  {
    OrbPtr<CORBA_any> whole(DynamicAny_DynAny_to_any(d, &ev));
    EXPECT_NO_EXCEPTION(ev);
    const BulkRow &row = GetParam();
    if (unaliased(whole->_type)->rec->kind == CORBA_tk_array) {
      const auto *p = static_cast<const unsigned char *>(whole->_value);
      return std::vector<unsigned char>(p, p + Nuvak_gather_alloc_info(whole->_type));
    }
    return bytes_of(static_cast<AnySeqRecord *>(whole->_value), row.width);
  }
};

// Inserts of five, two and no elements into a sequence of the standard type (an alias of the
// sequence): each replaces the whole value, is read back by the get and by to_any, copies the
// caller's record and leaves the position at the first element.
TEST_P(DynAnyBulk, SequenceRoundTripAtExactWidth)
{
  const BulkRow &row = GetParam();
  ASSERT_EQ(row.width, Nuvak_gather_alloc_info(row.elem));
  ObjRef d = dyn(row.seq_tc);
  node_of(d)->pos = -1;

  Elements five(row.width, 5, 1);
  row.insert(d, &five.record, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(0, node_of(d)->pos);
  const std::vector<unsigned char> sent = five.bytes;
  five.bytes.assign(five.bytes.size(), 0); // the DynAny holds its own copy
  EXPECT_EQ(sent, got(d));
  EXPECT_EQ(sent, held(d));
  EXPECT_EQ(5u, DynamicAny_DynSequence_get_length(d, &ev));

  Elements two(row.width, 2, 2);
  row.insert(d, &two.record, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(two.bytes, got(d));
  EXPECT_EQ(two.bytes, held(d));

  Elements none(row.width, 0, 3);
  row.insert(d, &none.record, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(-1, node_of(d)->pos);
  EXPECT_TRUE(got(d).empty());
  EXPECT_EQ(0u, DynamicAny_DynSequence_get_length(d, &ev));
}

// An array member: an insert of its length fills it and nothing beside it; other lengths raise
// InvalidValue and change nothing.
TEST_P(DynAnyBulk, ArrayRoundTripNeedsItsLength)
{
  const BulkRow &row = GetParam();
  TcRef arr = make_array(3, row.elem);
  TcRef st = make_struct("Framed", {{"a", arr}, {"tail", TC_CORBA_unsigned_long_long}});
  ObjRef parent = dyn(st);
  DynamicAny_DynAny_seek(parent, 1, &ev);
  DynamicAny_DynAny_insert_ulonglong(parent, ~0ull, &ev);
  ObjRef a = component_at(parent, 0);
  node_of(a)->pos = -1;

  Elements three(row.width, 3, 4);
  row.insert(a, &three.record, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(0, node_of(a)->pos);
  EXPECT_EQ(three.bytes, got(a));
  EXPECT_EQ(three.bytes, held(a));

  for (CORBA_unsigned_long n : {0u, 2u, 4u}) {
    SCOPED_TRACE(n);
    Elements wrong(row.width, n, 5);
    row.insert(a, &wrong.record, &ev);
    EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
    reset_env(ev);
  }
  EXPECT_EQ(three.bytes, got(a));
  DynamicAny_DynAny_seek(parent, 1, &ev);
  EXPECT_EQ(~0ull, DynamicAny_DynAny_get_ulonglong(parent, &ev));
}

// Over a sequence and an array of the row's type reached through an alias: the row's pair works,
// every other pair raises TypeMismatch, returns null and changes nothing.
TEST_P(DynAnyBulk, EveryOtherPairMismatches)
{
  const BulkRow &row = GetParam();
  TcRef alias = make_alias("Element", row.elem);
  TcRef seq = make_sequence(0, alias);
  TcRef arr = make_array(2, alias);
  for (CORBA_TypeCode tc : {seq.get(), arr.get()}) {
    SCOPED_TRACE(unaliased(tc)->rec->kind == CORBA_tk_array ? "array" : "sequence");
    ObjRef d = dyn(tc);
    Elements mine(row.width, 2, 6);
    row.insert(d, &mine.record, &ev);
    ASSERT_NO_EXCEPTION(ev);
    for (const BulkRow &other : rows()) {
      if (other.seq_tc == row.seq_tc)
        continue;
      SCOPED_TRACE(other.name);
      Elements theirs(other.width, 2, 7);
      other.insert(d, &theirs.record, &ev);
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      reset_env(ev);
      EXPECT_EQ(nullptr, other.get(d, &ev));
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      reset_env(ev);
    }
    EXPECT_EQ(mine.bytes, got(d));
  }
}

// A bounded sequence takes up to its bound; a longer insert, or a record with elements but no
// buffer, raises InvalidValue and changes nothing.
TEST_P(DynAnyBulk, BoundAndMissingBufferAreInvalid)
{
  const BulkRow &row = GetParam();
  TcRef bounded = make_sequence(4, row.elem);
  ObjRef d = dyn(bounded);
  Elements four(row.width, 4, 8);
  row.insert(d, &four.record, &ev);
  ASSERT_NO_EXCEPTION(ev);

  Elements five(row.width, 5, 9);
  row.insert(d, &five.record, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  AnySeqRecord no_buffer{0, 2, nullptr, CORBA_FALSE};
  row.insert(d, &no_buffer, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(four.bytes, got(d));
}

INSTANTIATE_TEST_SUITE_P(Family, DynAnyBulk, ::testing::ValuesIn(rows()), RowName());

class DynAnyBulkTree : public DynTest {};

// Components over a sequence that an insert replaces are treated as set_length treats them:
// those over kept elements view the new values, wherever the buffer went; those over dropped
// elements, and the components below them, are invalidated.
TEST_F(DynAnyBulkTree, ComponentsOverReplacedElements)
{
  ObjRef d = dyn(TC_CORBA_LongSeq);
  CORBA_long first[4] = {10, 11, 12, 13};
  CORBA_LongSeq four{0, 4, first, CORBA_FALSE};
  DynamicAny_DynAny_insert_long_seq(d, &four, &ev);
  OrbPtr<DynamicAny_DynAnySeq> elements(DynamicAny_DynSequence_get_elements_as_dyn_any(d, &ev));
  ObjRef e1 = component_at(d, 1);
  ObjRef e3 = component_at(d, 3);
  ObjRef e3_inner(DynamicAny_DynAny_current_component(e3, &ev));
  ASSERT_NO_EXCEPTION(ev);

  CORBA_long second[2] = {20, 21};
  CORBA_LongSeq two{0, 2, second, CORBA_FALSE};
  DynamicAny_DynAny_insert_long_seq(d, &two, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(21, DynamicAny_DynAny_get_long(e1, &ev));
  EXPECT_EQ(20, DynamicAny_DynAny_get_long(elements->_buffer[0], &ev));
  EXPECT_TRUE(invalidated(e3));
  EXPECT_TRUE(invalidated(e3_inner));
  EXPECT_TRUE(invalidated(elements->_buffer[2]));
  EXPECT_TRUE(invalidated(elements->_buffer[3]));
  EXPECT_NO_EXCEPTION(ev);

  // Growing moves the buffer: the survivors follow it, and write into the new one.
  memory_move_blocks_on_growth(true);
  std::vector<CORBA_long> many(1000);
  for (size_t i = 0; i < many.size(); i++)
    many[i] = static_cast<CORBA_long>(100 + i);
  CORBA_LongSeq grown{0, static_cast<CORBA_unsigned_long>(many.size()), many.data(), CORBA_FALSE};
  DynamicAny_DynAny_insert_long_seq(d, &grown, &ev);
  memory_move_blocks_on_growth(false);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(101, DynamicAny_DynAny_get_long(e1, &ev));
  DynamicAny_DynAny_insert_long(elements->_buffer[1], -1, &ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_LongSeq> now(DynamicAny_DynAny_get_long_seq(d, &ev));
  ASSERT_EQ(1000u, now->_length);
  EXPECT_EQ(100, now->_buffer[0]);
  EXPECT_EQ(-1, now->_buffer[1]);
  EXPECT_EQ(1099, now->_buffer[999]);
}

// A sequence member, through its component: the insert reaches the parent's value and leaves
// the member after it alone.
TEST_F(DynAnyBulkTree, SequenceMemberThroughItsComponent)
{
  TcRef st = make_struct("Holder", {{"q", TC_CORBA_DoubleSeq}, {"n", TC_CORBA_long}});
  ObjRef parent = dyn(st);
  DynamicAny_DynAny_seek(parent, 1, &ev);
  DynamicAny_DynAny_insert_long(parent, 42, &ev);
  ObjRef q = component_at(parent, 0);
  CORBA_double values[3] = {0.5, -1.25, 1e300};
  CORBA_DoubleSeq three{0, 3, values, CORBA_FALSE};
  DynamicAny_DynAny_insert_double_seq(q, &three, &ev);
  ASSERT_NO_EXCEPTION(ev);

  // The parent's own value is a struct: not one for the family, whatever its position.
  EXPECT_EQ(nullptr, DynamicAny_DynAny_get_double_seq(parent, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  reset_env(ev);
  DynamicAny_DynAny_seek(parent, 0, &ev);
  ObjRef again(DynamicAny_DynAny_current_component(parent, &ev));
  OrbPtr<CORBA_DoubleSeq> out(DynamicAny_DynAny_get_double_seq(again, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(3u, out->_length);
  EXPECT_EQ(1e300, out->_buffer[2]);
  DynamicAny_DynAny_seek(parent, 1, &ev);
  EXPECT_EQ(42, DynamicAny_DynAny_get_long(parent, &ev));
}

// Values that are not a sequence or array of a basic type, or hold none: every pair refuses
// them, the get with a null result.
TEST_F(DynAnyBulkTree, OtherKindsAndMissingValues)
{
  TcRef color = make_enum("Color", {"red", "green"});
  TcRef enums = make_sequence(0, color);
  TcRef strings = make_sequence(0, TC_CORBA_string);
  TcRef nested = make_sequence(0, TC_CORBA_LongSeq);
  TcRef grid = make_array(2, make_array(2, TC_CORBA_long));
  const std::pair<const char *, CORBA_TypeCode> kinds[] = {{"long", TC_CORBA_long},
                                                           {"sequence of enum", enums},
                                                           {"sequence of string", strings},
                                                           {"sequence of sequence", nested},
                                                           {"array of array", grid}};
  for (const auto &[what, tc] : kinds) {
    SCOPED_TRACE(what);
    ObjRef d = dyn(tc);
    for (const BulkRow &row : rows()) {
      SCOPED_TRACE(row.name);
      Elements one(row.width, 1, 0);
      row.insert(d, &one.record, &ev);
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      reset_env(ev);
      EXPECT_EQ(nullptr, row.get(d, &ev));
      EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
      reset_env(ev);
    }
  }

  // from_any of an any without a value leaves a sequence DynAny holding none.
  ObjRef d = dyn(TC_CORBA_LongSeq);
  CORBA_any empty{TC_CORBA_LongSeq, nullptr, CORBA_FALSE};
  DynamicAny_DynAny_from_any(d, &empty, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(nullptr, DynamicAny_DynAny_get_long_seq(d, &ev));
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  CORBA_long v = 1;
  CORBA_LongSeq one{0, 1, &v, CORBA_FALSE};
  DynamicAny_DynAny_insert_long_seq(d, &one, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

} // namespace
