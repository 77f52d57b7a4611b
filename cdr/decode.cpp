// The CDR decoder's primitives and values, and the public decode functions. Every length is
// checked against the bytes that remain before anything is allocated, values are read into
// zero-filled memory, and a failure frees all that was read: the caller gets an any or nothing.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>

#include "cdr/cdr.h"
#include "memory/memory.h"

namespace {

// Value memory a decode may ask for: enough for any real value of the input's size, but no
// more, so that a short input cannot make the decoder allocate gigabytes. (Values of no bytes
// cost nothing here, however many there are: a sequence of them is its header.)
constexpr size_t kBudgetPerInputByte = 64;
constexpr size_t kBudgetSlack = size_t{1} << 20;

} // namespace

void cdr_raise(CORBA_Environment *ev, const char *id, CORBA_unsigned_long minor)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
  if (ev && ev->_value)
    static_cast<CORBA_SystemException *>(ev->_value)->minor = minor;
}

CdrReader::CdrReader(const CORBA_octet *data, size_t size, CORBA_Environment *ev)
    : data_(data), size_(size), end_(size), ev_(ev),
      budget_(size > (SIZE_MAX - kBudgetSlack) / kBudgetPerInputByte
                  ? SIZE_MAX
                  : size * kBudgetPerInputByte + kBudgetSlack)
{
}

CdrReader::~CdrReader()
{
  for (const TypeCodeAt &t : typecodes_) {
    Nuvak_RootObject_release(t.tc);
    Nuvak_RootObject_release(t.again);
  }
}

bool CdrReader::fail(OrbReason reason, size_t offset)
{
  if (!failed_)
    orb_raise_reason(ev_, reason,
                     static_cast<CORBA_unsigned_long>(std::min<size_t>(offset, UINT32_MAX)));
  failed_ = true;
  return false;
}

const CORBA_octet *CdrReader::take_failed(size_t at)
{
  fail(OrbReason::kCutShort, at);
  return nullptr;
}

bool CdrReader::read_order()
{
  const CORBA_octet *p = take(1, 1);
  if (!p)
    return false;
  if (*p > kCdrLittleEndian)
    return fail(OrbReason::kBadByteOrder, last_);
  swap_ = (*p == kCdrBigEndian) != kCdrMachineBigEndian;
  return true;
}

bool CdrReader::finish()
{
  return !failed_ && (pos_ == end_ || fail(OrbReason::kBytesLeft, pos_));
}

// A nested encapsulation: its length, then its own byte order; alignment counts from it.
bool CdrReader::enter(Frame *outer)
{
  CORBA_unsigned_long len;
  if (!get(&len))
    return false;
  if (len == 0 || len > end_ - pos_)
    return fail(OrbReason::kBadEncapsulation, last_);
  *outer = {base_, end_, swap_};
  base_ = pos_;
  end_ = pos_ + len;
  return read_order();
}

// Whatever the parameters left unread in the encapsulation is skipped.
void CdrReader::leave(const Frame &outer)
{
  pos_ = end_;
  base_ = outer.base;
  end_ = outer.end;
  swap_ = outer.swap;
}

bool CdrReader::spend(size_t bytes, size_t at)
{
  if (bytes > budget_)
    return fail(OrbReason::kValueTooLarge, at);
  budget_ -= bytes;
  return true;
}

const char *CdrReader::get_string(CORBA_unsigned_long bound, CORBA_unsigned_long *len)
{
  if (!get(len))
    return nullptr;
  const size_t at = last_;
  if (*len == 0 || *len > end_ - pos_) {
    fail(*len == 0 ? OrbReason::kNoTerminator : OrbReason::kLengthPastEnd, at);
    return nullptr;
  }
  const char *s = reinterpret_cast<const char *>(data_ + pos_);
  if (s[*len - 1] != '\0' || memchr(s, 0, *len - 1) || (bound != 0 && *len - 1 > bound)) {
    fail(s[*len - 1] != '\0'      ? OrbReason::kNoTerminator
         : memchr(s, 0, *len - 1) ? OrbReason::kNulInString
                                  : OrbReason::kPastBound,
         at);
    return nullptr;
  }
  pos_ += *len;
  return s;
}

// --- Values ---

// Primitives whose memory is their wire form, in one copy; booleans and enums are checked after.
bool CdrReader::read_plain(char *start, CORBA_TypeCode eu, CORBA_unsigned_long n)
{
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(eu->rec->kind);
  const size_t size = kind == CORBA_tk_boolean ? 1
                      : kind == CORBA_tk_enum  ? 4
                                               : cdr_plain_size(kind);
  if (n > SIZE_MAX / size) {
    last_ = pos_;
    return fail(OrbReason::kLengthPastEnd, pos_);
  }
  const CORBA_octet *p = take(size, size * n);
  if (!p)
    return false;
  memcpy(start, p, size * n);
  if (swap_ && size > 1)
    cdr_swap(start, size, n);
  if (kind == CORBA_tk_boolean || kind == CORBA_tk_enum) {
    const CORBA_unsigned_long limit = kind == CORBA_tk_boolean ? 2 : eu->rec->sub_parts;
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      CORBA_unsigned_long v = kind == CORBA_tk_boolean
                                  ? reinterpret_cast<const CORBA_boolean *>(start)[i]
                                  : reinterpret_cast<const CORBA_unsigned_long *>(start)[i];
      if (v >= limit)
        return fail(kind == CORBA_tk_boolean ? OrbReason::kBadBoolean : OrbReason::kBadEnum,
                    static_cast<size_t>(p - data_) + size * i);
    }
  }
  return true;
}

// Elements of a kind whose memory is its wire form come in one copy; a struct of plain members
// and strings is decided once, then read without the walk.
OrbStep CdrReader::elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n)
{
  if (n == 0)
    return failed_ ? OrbStep::kFail : OrbStep::kDone;
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(eu->rec->kind);
  if (cdr_plain_size(kind) != 0 || kind == CORBA_tk_boolean || kind == CORBA_tk_enum)
    return read_plain(items, eu, n) ? OrbStep::kDone : OrbStep::kFail;
  if (eu->rec->size == 0) // no octets on the wire either: the walk reads one for all
    return OrbStep::kWalk;
  CdrFlatMember plan[kCdrFlatMembers];
  size_t members = 0;
  if (!cdr_flat_plan(eu, plan, &members))
    return OrbStep::kWalk;
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    char *val = items + eu->rec->size * i;
    for (size_t k = 0; k < members; k++) {
      char *m = val + plan[k].offset;
      if (!(plan[k].size == 0 ? read_string(m, plan[k].bound) : read_bits(m, plan[k].size)))
        return OrbStep::kFail;
    }
  }
  return OrbStep::kDone;
}

// The length, checked against the bytes that remain and the budget, then a buffer of
// zero-filled elements: they are empty values, so a failure while reading them frees them all.
OrbStep CdrReader::sequence(char *val, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n)
{
  auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
  seq->_maximum = ut->rec->length;
  seq->_release = CORBA_TRUE;
  CORBA_unsigned_long len;
  if (!get(&len))
    return OrbStep::kFail;
  const size_t at = last_;
  if (ut->rec->length != 0 && len > ut->rec->length) {
    fail(OrbReason::kPastBound, at);
    return OrbStep::kFail;
  }
  if (len == 0)
    return OrbStep::kDone;
  CORBA_TypeCode elem = ut->rec->subtypes[0];
  const size_t size = elem->rec->size;
  const size_t wire = min_wire(elem);
  if (wire != 0 && len > (end_ - std::min(pos_, end_)) / wire) {
    fail(OrbReason::kLengthPastEnd, at);
    return OrbStep::kFail;
  }
  if ((size != 0 && len > SIZE_MAX / size) || !spend(size * len, at)) {
    fail(OrbReason::kValueTooLarge, at);
    return OrbStep::kFail;
  }
  const bool owns = elem->rec->flags & kTcOwns;
  void *buf = memory_alloc_values(elem, len, owns);
  if (!buf) {
    fail(OrbReason::kNoMemory, at);
    return OrbStep::kFail;
  }
  seq->_buffer = static_cast<CORBA_octet *>(buf);
  seq->_length = len;
  *items = static_cast<char *>(buf);
  *n = len;
  return OrbStep::kWalk;
}

bool CdrReader::read_string(char *val, CORBA_unsigned_long bound)
{
  CORBA_unsigned_long len;
  const char *s = get_string(bound, &len);
  if (!s || !spend(len, last_))
    return false;
  auto *copy = static_cast<CORBA_char *>(memory_alloc_plain(len, false));
  if (!copy)
    return fail(OrbReason::kNoMemory, last_);
  memcpy(copy, s, len);
  *reinterpret_cast<CORBA_char **>(val) = copy;
  return true;
}

// A byte-order mark sets the order of the units after it; without one they are big-endian.
bool CdrReader::read_wstring(char *val, CORBA_unsigned_long bound)
{
  CORBA_unsigned_long bytes;
  if (!get(&bytes))
    return false;
  const size_t at = last_;
  if (bytes > end_ - pos_ || bytes % 2 != 0)
    return fail(bytes % 2 != 0 ? OrbReason::kOddWideString : OrbReason::kLengthPastEnd, at);
  const CORBA_octet *p = data_ + pos_;
  size_t units = bytes / 2;
  bool big = true;
  if (units > 0 && ((p[0] == kCdrMarkHigh && p[1] == kCdrMarkLow) ||
                    (p[0] == kCdrMarkLow && p[1] == kCdrMarkHigh))) {
    big = p[0] == kCdrMarkHigh;
    p += 2;
    units--;
  }
  if ((bound != 0 && units > bound) || !spend(2 * units + 2, at))
    return fail(OrbReason::kPastBound, at);
  CORBA_wchar *s = CORBA_wstring_alloc(static_cast<CORBA_unsigned_long>(units));
  if (!s)
    return fail(OrbReason::kNoMemory, at);
  for (size_t i = 0; i < units; i++) {
    const unsigned hi = p[2 * i + (big ? 0 : 1)], lo = p[2 * i + (big ? 1 : 0)];
    s[i] = static_cast<CORBA_wchar>(hi << 8 | lo);
    if (s[i] == 0) { // a C wide string cannot hold it
      Nuvak_free(s);
      return fail(OrbReason::kNulInString, at);
    }
  }
  pos_ += bytes;
  *reinterpret_cast<CORBA_wchar **>(val) = s;
  return true;
}

bool CdrReader::read_wchar(char *val)
{
  const CORBA_octet *p = take(1, 3);
  if (!p)
    return false;
  if (p[0] != kCdrWcharBytes)
    return fail(OrbReason::kBadWchar, last_);
  const auto c = static_cast<CORBA_wchar>(p[1] << 8 | p[2]);
  memcpy(val, &c, sizeof c);
  return true;
}

bool CdrReader::read_long_double(char *val)
{
  const CORBA_octet *p = take(kCdrLongDoubleAlign, kCdrLongDoubleBytes);
  if (!p)
    return false;
  const uint64_t bits = cdr_get_binary128(p, swap_ != kCdrMachineBigEndian);
  memcpy(val, &bits, sizeof bits);
  return true;
}

// Only the nil reference (no type id, no profiles) is a reference this ORB can hold.
bool CdrReader::read_objref(char *val)
{
  CORBA_unsigned_long len;
  const char *type_id = get_string(0, &len);
  if (!type_id)
    return false;
  const size_t at = last_;
  CORBA_unsigned_long profiles;
  if (!get(&profiles))
    return false;
  if (len != 1 || profiles != 0)
    return fail(OrbReason::kObjectReference, at);
  *reinterpret_cast<CORBA_Object *>(val) = CORBA_OBJECT_NIL;
  return true;
}

bool CdrReader::read_value(char **pos, CORBA_TypeCode tc)
{
  if (failed_)
    return false;
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  orb_cursor_finish(pos, val, ut);
  return walk(val, ut);
}

// Values of a type that takes no octets and holds nothing refused on the wire are nothing to
// read, whatever the type's shape.
OrbStep CdrReader::enter(char *, CORBA_TypeCode ut)
{
  if (failed_)
    return OrbStep::kFail;
  return cdr_nothing(ut) ? OrbStep::kDone : OrbStep::kWalk;
}

bool CdrReader::leaf(char *val, CORBA_TypeCode ut)
{
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
    return true;
  case CORBA_tk_char:
  case CORBA_tk_octet:
    return get_bits<uint8_t>(val);
  case CORBA_tk_short:
  case CORBA_tk_ushort:
    return get_bits<uint16_t>(val);
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
    return get_bits<uint32_t>(val);
  case CORBA_tk_double:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
    return get_bits<uint64_t>(val);
  case CORBA_tk_boolean:
  case CORBA_tk_enum:
    return read_plain(val, ut, 1);
  case CORBA_tk_longdouble:
    return read_long_double(val);
  case CORBA_tk_wchar:
    return read_wchar(val);
  case CORBA_tk_string:
    return read_string(val, ut->rec->length);
  case CORBA_tk_wstring:
    return read_wstring(val, ut->rec->length);
  case CORBA_tk_TypeCode: {
    CORBA_TypeCode t = read_typecode(1);
    *reinterpret_cast<CORBA_TypeCode *>(val) = t;
    return t != nullptr;
  }
  case CORBA_tk_objref:
    return read_objref(val);
  case CORBA_tk_fixed: {
    const CORBA_octet *p = take(1, ut->rec->size);
    if (!p)
      return false;
    if (!orb_fixed_valid(p, ut))
      return fail(OrbReason::kBadFixed, last_);
    memcpy(val, p, ut->rec->size);
    return true;
  }
  case CORBA_tk_Principal:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return fail(OrbReason::kUnsupportedValue, aligned(4));
  ORB_CASE_WALKED_KINDS:
    break;
  }
  return fail(OrbReason::kBadKind, pos_);
}

bool CdrReader::read_any(CORBA_any *any)
{
  return walk_any(reinterpret_cast<char *>(any));
}

OrbStep CdrReader::any_type(char *val, AnyFrame &frame, CORBA_TypeCode *type)
{
  auto *any = reinterpret_cast<CORBA_any *>(val);
  any->_release = CORBA_TRUE;
  frame.at = aligned(4);
  any->_type = read_typecode(1);
  if (!any->_type)
    return OrbStep::kFail;
  *type = any->_type;
  return OrbStep::kWalk;
}

// The outermost any counts as the first level of nesting, as in copy; an any that nests too
// deeply is refused at its start (at).
bool CdrReader::read_any_value(CORBA_any *any, size_t at)
{
  AnyFrame frame{at};
  return walk_any_value(reinterpret_cast<char *>(any), frame, any->_type);
}

bool CdrReader::too_deep(char *, CORBA_TypeCode, const AnyFrame *any)
{
  return fail(any ? OrbReason::kAnyTooDeep : OrbReason::kValueTooDeep, any ? any->at : pos_);
}

// New ORB memory for the any's value, put in the record before the value is read so that it is
// freed with it after a failure.
OrbStep CdrReader::any_value(char *val, AnyFrame &, CORBA_TypeCode tc, char **inner)
{
  auto *any = reinterpret_cast<CORBA_any *>(val);
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(orb_unalias(tc)->rec->kind);
  if (kind == CORBA_tk_null || kind == CORBA_tk_void) // no value at all
    return failed_ ? OrbStep::kFail : OrbStep::kDone;
  const size_t at = pos_;
  if (failed_)
    return OrbStep::kFail;
  // A value too short for its type fails before anything is allocated, unless the value is
  // small: then reading it names the primitive where the input ends.
  if (min_wire(tc) > end_ - std::min(pos_, end_) && tc->rec->size > kCdrProbeBytes) {
    fail(OrbReason::kCutShort, at);
    return OrbStep::kFail;
  }
  if (!spend(tc->rec->size, at))
    return OrbStep::kFail;
  void *mem = memory_alloc_values(tc, 1, true);
  if (!mem) {
    fail(OrbReason::kNoMemory, at);
    return OrbStep::kFail;
  }
  any->_value = mem;
  *inner = static_cast<char *>(mem);
  return OrbStep::kWalk;
}

// --- Public functions ---

namespace {

bool data_ok(const CORBA_sequence_octet *data, CORBA_Environment *ev)
{
  if (!data || (data->_length != 0 && !data->_buffer)) {
    cdr_raise(ev, ex_CORBA_BAD_PARAM, 0);
    return false;
  }
  return true;
}

// Runs a decode into a new any record; after a failure it is freed with all that was read.
template <typename F>
CORBA_any *decode_into_any(const CORBA_sequence_octet *data, CORBA_Environment *ev, F &&body)
{
  MemoryGroup group; // the blocks of the decoded value share arenas
  CORBA_any *any = CORBA_any__alloc();
  if (!any) {
    cdr_raise(ev, ex_CORBA_NO_MEMORY, 0);
    return nullptr;
  }
  bool ok = false;
  try {
    CdrReader r(data->_buffer, data->_length, ev);
    ok = r.read_order() && body(r, any) && r.finish();
  } catch (const std::exception &) { // a table of the reader could not grow
    cdr_raise(ev, ex_CORBA_NO_MEMORY, 0);
  }
  if (!ok) {
    Nuvak_free(any);
    return nullptr;
  }
  return any;
}

} // namespace

extern "C" {

CORBA_any *Nuvak_cdr_decode(const CORBA_sequence_octet *data, CORBA_Environment *ev)
{
  if (!data_ok(data, ev))
    return nullptr;
  return decode_into_any(data, ev, [](CdrReader &r, CORBA_any *any) { return r.read_any(any); });
}

CORBA_any *Nuvak_cdr_decode_value(const CORBA_sequence_octet *data, CORBA_TypeCode tc,
                                  CORBA_Environment *ev)
{
  if (!orb_is_typecode(tc)) {
    cdr_raise(ev, ex_CORBA_BAD_PARAM, 0);
    return nullptr;
  }
  if (orb_tc_unbound(tc)) {
    orb_raise_reason(ev, OrbReason::kRecursiveTypeCode, 0);
    return nullptr;
  }
  if (!data_ok(data, ev))
    return nullptr;
  return decode_into_any(data, ev, [tc](CdrReader &r, CORBA_any *any) {
    any->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
    any->_release = CORBA_TRUE;
    return r.read_any_value(any, 0); // the outermost any is the first level: never too deep
  });
}

} // extern "C"
