// Operations of DynSequence: length, elements as anys and as DynAnys, and the element lists
// set_elements and set_elements_as_dyn_any are given (taken from a sequence or the pool, then
// made short, long or mismatched); and the basic-type sequences in bulk, over sequences and
// arrays. Lengths come from make_length: around the bound, huge, or too large to allocate.
#include "harness.h"

namespace dynany_fuzz {

namespace {

// The first elements of got must be equivalent to want's; returns whether they are.
bool elements_match(const DynamicAny_AnySeq *got, const CORBA_any *const *want, size_t n)
{
  const size_t m = got->_length < n ? got->_length : n;
  for (size_t i = 0; i < m; i++) {
    if (!want[i] || !equivalent(&got->_buffer[i], want[i]))
      return false;
  }
  return true;
}

// After a list setter of h that did not raise: h's first elements are the n values given (n is
// 0 for a list without a buffer: only a call that examined no element may then succeed).
void expect_elements(CORBA_Object h, bool had_list, const CORBA_any *const *want, size_t n)
{
  bool too_many = false;
  DynamicAny_AnySeq *got = elements_of(h, &too_many);
  CHECK(got || too_many || has_null_value(h), "no elements after the set");
  if (!got)
    return;
  CHECK(had_list, "a set given no list did not raise");
  CHECK(elements_match(got, want, n), "the set wrote other values");
  CORBA_free(got);
}

} // namespace

void Session::set_elements(CORBA_Object h)
{
  // Anys from a sequence's elements, or built from the pool, then made short, long, mismatched.
  DynamicAny_AnySeq *orb = elements_of(in_.flag() ? h : pick());
  std::vector<CORBA_any> elems;
  std::vector<CORBA_any *> anys;
  if (orb)
    elems.assign(orb->_buffer, orb->_buffer + orb->_length);
  else
    for (unsigned n = in_.below(4); n > 0; n--) {
      anys.push_back(make_any(pick()));
      elems.push_back(*anys.back());
    }
  const unsigned variant = in_.below(8);
  const size_t i = elems.empty() ? 0 : in_.below(elems.size());
  if (variant == 1 && !elems.empty()) {
    elems.pop_back();
  } else if (variant == 2 || (variant == 3 && !elems.empty())) {
    anys.push_back(make_any(pick()));
    if (variant == 2)
      elems.push_back(*anys.back());
    else
      elems[i] = *anys.back();
  } else if (variant == 4 && !elems.empty()) {
    elems[i]._value = nullptr;
  }
  DynamicAny_AnySeq seq;
  const DynamicAny_AnySeq *arg = list_arg(&seq, elems, variant == 5, variant == 6);
  std::vector<const CORBA_any *> want;
  for (const CORBA_any &a : elems)
    want.push_back(&a);
  if (!apply("DynSequence_set_elements", kGuard | kTM | kIV | kNM, h, true,
             DynamicAny_DynSequence_set_elements, arg))
    expect_elements(h, arg != nullptr, want.data(), seq._buffer ? want.size() : 0);
  finish_list_set(anys, orb);
}

void Session::set_elements_as_dyn_any(CORBA_Object h)
{
  // DynAnys from a sequence's elements or from the pool, some replaced by other handles.
  CORBA_Object from = in_.flag() ? h : pick();
  DynamicAny_DynAnySeq *orb = quietly([&](CORBA_Environment *ev) {
    return DynamicAny_DynSequence_get_elements_as_dyn_any(from, ev);
  });
  std::vector<CORBA_Object> elems;
  if (orb)
    elems.assign(orb->_buffer, orb->_buffer + orb->_length);
  else
    for (unsigned n = in_.below(4); n > 0; n--)
      elems.push_back(pick());
  mix_in_pool(elems);
  const unsigned variant = in_.below(6);
  if (variant == 1 && !elems.empty())
    elems.pop_back();
  else if (variant == 2)
    elems.push_back(pick());
  DynamicAny_DynAnySeq seq;
  const DynamicAny_DynAnySeq *arg = list_arg(&seq, elems, variant == 4, variant == 5);
  std::vector<CORBA_any *> want = snapshots(elems);
  if (!apply("DynSequence_set_elements_as_dyn_any", kGuard | kTM | kIV | kNM, h, true,
             DynamicAny_DynSequence_set_elements_as_dyn_any, arg))
    expect_elements(h, arg != nullptr, want.data(), seq._buffer ? want.size() : 0);
  finish_list_set(want, orb);
}

void Session::op_sequence(unsigned which)
{
  CORBA_Object h = pick();
  constexpr unsigned kSeq = kGuard | kTM;
  switch (which) {
  case 0: {
    CORBA_unsigned_long n = 0;
    if (!call("DynSequence_get_length", kSeq, h, false, [&](CORBA_Environment *ev) {
          n = DynamicAny_DynSequence_get_length(h, ev);
          return n == 0 || n == 4294967295u;
        }))
      CHECK(n == count_of(h) || (n == 4294967295u && has_null_value(h)),
            "get_length differs from component_count");
    break;
  }
  case 1: {
    const CORBA_unsigned_long n = make_length(h);
    if (!apply("DynSequence_set_length", kSeq | kIV | kNM, h, true,
               DynamicAny_DynSequence_set_length, n)) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_unsigned_long got = DynamicAny_DynSequence_get_length(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION, "get_length after set_length raised");
      CHECK(got == n || (got == 4294967295u && has_null_value(h)), "set_length did not take");
    }
    touch_all();
    break;
  }
  case 2: {
    DynamicAny_AnySeq *got = nullptr;
    if (!fetch("DynSequence_get_elements", kSeq | kNM, h, DynamicAny_DynSequence_get_elements,
               &got)) {
      CHECK(got || has_null_value(h), "get_elements gave nothing");
      if (got) {
        DynamicAny_AnySeq *again = elements_of(h);
        CHECK(again && again->_length == got->_length, "get_elements gave a wrong count");
        std::vector<const CORBA_any *> want;
        for (CORBA_unsigned_long i = 0; i < again->_length; i++)
          want.push_back(&again->_buffer[i]);
        CHECK(elements_match(got, want.data(), want.size()), "get_elements gave a broken copy");
        CORBA_free(again);
      }
    }
    CORBA_free(got);
    break;
  }
  case 3:
    set_elements(h);
    break;
  case 4:
    take_dyn_anys("DynSequence_get_elements_as_dyn_any", kSeq, h,
                  DynamicAny_DynSequence_get_elements_as_dyn_any);
    break;
  default:
    set_elements_as_dyn_any(h);
    break;
  }
}

// --- Basic-type sequences ---

namespace {

// One insert/get pair of the basic-type sequences, over the record layout they all share.
struct BulkOp {
  CORBA_TCKind elem; // the element kind the pair takes
  const char *insert_name;
  const char *get_name;
  size_t width;
  void (*insert)(CORBA_Object h, const CORBA_sequence_octet *value, CORBA_Environment *ev);
  CORBA_sequence_octet *(*get)(CORBA_Object h, CORBA_Environment *ev);
};

template <class Seq, void (*Insert)(CORBA_Object, const Seq *, CORBA_Environment *),
          Seq *(*Get)(CORBA_Object, CORBA_Environment *)>
constexpr BulkOp bulk_op(CORBA_TCKind elem, const char *insert_name, const char *get_name)
{
  return {elem,
          insert_name,
          get_name,
          sizeof(*Seq{}._buffer),
          [](CORBA_Object h, const CORBA_sequence_octet *value, CORBA_Environment *ev) {
            Insert(h, reinterpret_cast<const Seq *>(value), ev);
          },
          [](CORBA_Object h, CORBA_Environment *ev) {
            return reinterpret_cast<CORBA_sequence_octet *>(Get(h, ev));
          }};
}

#define BULK_OP(NAME, SEQ)                                                                         \
  bulk_op<CORBA_##SEQ##Seq, DynamicAny_DynAny_insert_##NAME##_seq,                                 \
          DynamicAny_DynAny_get_##NAME##_seq>(CORBA_tk_##NAME, "insert_" #NAME "_seq",             \
                                              "get_" #NAME "_seq")

const BulkOp kBulkOps[] = {
    BULK_OP(boolean, Boolean),
    BULK_OP(octet, Octet),
    BULK_OP(char, Char),
    BULK_OP(wchar, WChar),
    BULK_OP(short, Short),
    BULK_OP(ushort, UShort),
    BULK_OP(long, Long),
    BULK_OP(ulong, ULong),
    BULK_OP(longlong, LongLong),
    BULK_OP(ulonglong, ULongLong),
    BULK_OP(float, Float),
    BULK_OP(double, Double),
    BULK_OP(longdouble, LongDouble),
};
constexpr unsigned kBulkOpCount = sizeof kBulkOps / sizeof kBulkOps[0];

// Mostly the pair that takes h's elements, when there is one; otherwise any pair.
const BulkOp &pick_bulk_op(CORBA_Object h, Input &in)
{
  const BulkOp *op = &kBulkOps[in.below(kBulkOpCount)];
  CORBA_TypeCode tc = type_of(h);
  CORBA_TypeCode ut = unalias(tc);
  if (ut && (ut->rec->kind == CORBA_tk_sequence || ut->rec->kind == CORBA_tk_array) &&
      in.below(4) != 0) {
    for (const BulkOp &o : kBulkOps)
      if (o.elem == unalias(ut->rec->subtypes[0])->rec->kind)
        op = &o;
  }
  release_tc(tc);
  return *op;
}

// A record's elements as bytes.
std::vector<uint8_t> bytes_of(const CORBA_sequence_octet *seq, size_t width)
{
  if (!seq->_buffer)
    return {};
  return std::vector<uint8_t>(seq->_buffer, seq->_buffer + width * seq->_length);
}

} // namespace

void Session::op_bulk(unsigned which)
{
  CORBA_Object h = pick();
  const BulkOp &op = pick_bulk_op(h, in_);
  if (which == 0) { // get: as many elements as there are components, a buffer only for some
    CORBA_sequence_octet *got = nullptr;
    if (!call(op.get_name, kTyped, h, false, [&](CORBA_Environment *ev) {
          got = op.get(h, ev);
          return got == nullptr;
        })) {
      CHECK(got != nullptr, "no record");
      CHECK(got->_length == count_of(h) && (got->_length == 0) == (got->_buffer == nullptr),
            "the record does not hold the elements");
    }
    CORBA_free(got);
    return;
  }
  // insert: mostly the current length, else around the bound or huge; a malformed record or none
  CORBA_unsigned_long n = in_.below(3) != 0 ? count_of(h) : make_length(h);
  if (n > 4096)
    n = in_.below(8);
  std::vector<uint8_t> bytes(op.width * n);
  for (uint8_t &b : bytes)
    b = in_.byte();
  CORBA_sequence_octet seq{0, n, bytes.empty() ? nullptr : bytes.data(), CORBA_FALSE};
  const CORBA_sequence_octet *arg = &seq;
  const unsigned variant = in_.below(8); // 1: no buffer, 2: no record
  if (variant == 1)
    seq._buffer = nullptr;
  else if (variant == 2)
    arg = nullptr;
  if (!call(op.insert_name, kTyped, h, true, [&](CORBA_Environment *ev) {
        op.insert(h, arg, ev);
        return true;
      })) {
    CHECK(arg && (arg->_buffer || n == 0), "a malformed record was taken");
    g_op = op.get_name;
    CORBA_sequence_octet *got = quietly([&](CORBA_Environment *ev) { return op.get(h, ev); });
    CHECK(got && got->_length == n && bytes_of(got, op.width) == bytes,
          "the get after a successful insert gave other elements");
    CORBA_free(got);
  }
  touch_all();
}

} // namespace dynany_fuzz
