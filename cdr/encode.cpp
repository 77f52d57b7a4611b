// The CDR encoder's buffer and values, and the public encode functions: an any's TypeCode and
// value, or its value alone, written into a new encapsulation in one pass. It only reads what it
// is given; a value no reader could take back (or that this ORB cannot put on the wire) raises
// and writes nothing, and padding is zero.
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "cdr/cdr.h"
#include "memory/memory.h"

namespace {

// Values of a size-0 type may come without memory; they are never read.
char no_bytes[1];

} // namespace

bool CdrWriter::grow(size_t need)
{
  if (need > kMaxBlockBytes) {
    fail(OrbReason::kNoMemory);
    return false;
  }
  size_t room = room_ ? room_ : 256;
  while (room < need)
    room = room > kMaxBlockBytes / 4 ? kMaxBlockBytes : room * 4;
  // A fresh zero-filled block rather than a grown one: padding is then never written.
  void *grown = memory_alloc_values(TC_CORBA_octet, room, true);
  if (!grown) {
    fail(OrbReason::kNoMemory);
    return false;
  }
  if (used_ != 0)
    memcpy(grown, buf_, used_);
  Nuvak_free(buf_);
  buf_ = static_cast<char *>(grown);
  room_ = room;
  return true;
}

char *CdrWriter::reserve_slow(size_t pad, size_t n)
{
  if (!ok_)
    return nullptr;
  if (n > SIZE_MAX - pad - used_) {
    fail(OrbReason::kNoMemory);
    return nullptr;
  }
  if (used_ + pad + n > room_ && !grow(used_ + pad + n))
    return nullptr;
  char *p = buf_ + used_ + pad;
  used_ += pad + n;
  return p;
}

CORBA_sequence_octet *CdrWriter::finish()
{
  if (!ok_)
    return nullptr;
  if (used_ > UINT32_MAX) {
    fail(OrbReason::kNoMemory);
    return nullptr;
  }
  auto *seq =
      static_cast<CORBA_sequence_octet *>(memory_alloc_values(&orb_octet_sequence_tc, 1, true));
  if (!seq) {
    fail(OrbReason::kNoMemory);
    return nullptr;
  }
  seq->_maximum = static_cast<CORBA_unsigned_long>(used_);
  seq->_length = static_cast<CORBA_unsigned_long>(used_);
  seq->_buffer = reinterpret_cast<CORBA_octet *>(std::exchange(buf_, nullptr));
  seq->_release = CORBA_TRUE;
  return seq;
}

void CdrWriter::put_string(const char *s)
{
  const size_t len = strlen(s) + 1;
  if (len > UINT32_MAX) {
    fail(OrbReason::kTooLong);
    return;
  }
  // The length and the octets in one piece: nothing pads between them.
  if (char *p = reserve(4, 4 + len)) {
    auto n = static_cast<CORBA_unsigned_long>(len);
    memcpy(p, &n, 4);
    if (swap_)
      cdr_swap(p, 4, 1);
    memcpy(p + 4, s, len);
  }
}

// Writes the length placeholder and the byte-order octet; returns where the length is.
size_t CdrWriter::begin_encapsulation()
{
  put_ulong(0);
  const size_t length_at = used_ - 4;
  base_ = used_;
  put_order();
  return length_at;
}

void CdrWriter::end_encapsulation(size_t length_at, size_t outer_base)
{
  if (ok_) {
    auto length = static_cast<CORBA_unsigned_long>(used_ - length_at - 4);
    memcpy(buf_ + length_at, &length, 4);
    if (swap_)
      cdr_swap(buf_ + length_at, 4, 1);
  }
  base_ = outer_base;
}

// --- Values ---

// A wchar goes as its length and its UTF-16 unit, big-endian whatever the stream's order.
void CdrWriter::put_wchar(CORBA_wchar c)
{
  if (char *p = reserve(1, 3)) {
    p[0] = static_cast<char>(kCdrWcharBytes);
    p[1] = static_cast<char>(c >> 8);
    p[2] = static_cast<char>(c & 0xff);
  }
}

// A byte count, then (unless empty) a byte-order mark and the units in the stream's order.
void CdrWriter::put_wstring(const CORBA_wchar *s, CORBA_unsigned_long bound)
{
  size_t n = 0;
  while (s && s[n])
    n++;
  if ((bound != 0 && n > bound) || n > UINT32_MAX / 2 - 1) {
    fail(bound != 0 && n > bound ? OrbReason::kPastBound : OrbReason::kTooLong);
    return;
  }
  if (n == 0) {
    put_ulong(0);
    return;
  }
  put_ulong(static_cast<CORBA_unsigned_long>(2 * (n + 1)));
  if (char *p = reserve(1, 2 * (n + 1))) {
    const CORBA_wchar mark = 0xfeff;
    memcpy(p, &mark, 2);
    memcpy(p + 2, s, 2 * n);
    if (swap_)
      cdr_swap(p, 2, n + 1);
  }
}

void CdrWriter::put_long_double(const char *val)
{
  static_assert(sizeof(CORBA_long_double) == sizeof(uint64_t), "a long double is a double");
  uint64_t bits;
  memcpy(&bits, val, sizeof bits);
  if (char *p = reserve(kCdrLongDoubleAlign, kCdrLongDoubleBytes))
    cdr_put_binary128(bits, order_ == kCdrBigEndian, reinterpret_cast<unsigned char *>(p));
}

// n booleans or enums, checked, or n primitives that need no look at each value, in one copy.
void CdrWriter::put_run(const char *start, CORBA_TypeCode eu, CORBA_unsigned_long n)
{
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(eu->rec->kind);
  if (kind == CORBA_tk_boolean || kind == CORBA_tk_enum) {
    const CORBA_unsigned_long limit = kind == CORBA_tk_boolean ? 2 : eu->rec->sub_parts;
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      CORBA_unsigned_long v = kind == CORBA_tk_boolean
                                  ? reinterpret_cast<const CORBA_boolean *>(start)[i]
                                  : reinterpret_cast<const CORBA_unsigned_long *>(start)[i];
      if (v >= limit) {
        fail(kind == CORBA_tk_boolean ? OrbReason::kBadBoolean : OrbReason::kBadEnum);
        return;
      }
    }
  }
  const size_t plain = kind == CORBA_tk_boolean ? 1
                       : kind == CORBA_tk_enum  ? 4
                                                : cdr_plain_size(kind);
  if (n > SIZE_MAX / plain) {
    fail(OrbReason::kNoMemory);
    return;
  }
  if (char *p = reserve(plain, plain * n)) {
    memcpy(p, start, plain * n);
    if (swap_ && plain > 1)
      cdr_swap(p, plain, n);
  }
}

// Values of a type that takes no octets and holds nothing refused on the wire are nothing to
// write, whatever the type's shape.
OrbStep CdrWriter::enter(char *, CORBA_TypeCode ut)
{
  return cdr_nothing(ut) ? OrbStep::kDone : OrbStep::kWalk;
}

bool CdrWriter::leaf(char *val, CORBA_TypeCode ut)
{
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
    break;
  case CORBA_tk_char:
  case CORBA_tk_octet:
    put_bits<uint8_t>(val);
    break;
  case CORBA_tk_short:
  case CORBA_tk_ushort:
    put_bits<uint16_t>(val);
    break;
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
    put_bits<uint32_t>(val);
    break;
  case CORBA_tk_double:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
    put_bits<uint64_t>(val);
    break;
  case CORBA_tk_boolean:
  case CORBA_tk_enum:
    put_run(val, ut, 1);
    break;
  case CORBA_tk_longdouble:
    put_long_double(val);
    break;
  case CORBA_tk_wchar: {
    CORBA_wchar c;
    memcpy(&c, val, sizeof c);
    put_wchar(c);
    break;
  }
  case CORBA_tk_string:
    put_string_value(val, ut->rec->length);
    break;
  case CORBA_tk_wstring:
    put_wstring(*reinterpret_cast<const CORBA_wchar *const *>(val), ut->rec->length);
    break;
  case CORBA_tk_TypeCode:
    put_typecode(*reinterpret_cast<const CORBA_TypeCode *>(val));
    break;
  case CORBA_tk_objref:
    if (*reinterpret_cast<const CORBA_Object *>(val) != CORBA_OBJECT_NIL) {
      fail(OrbReason::kObjectReference); // this ORB has no references to offer a peer
      break;
    }
    put_string(""); // the nil reference: no type id, no profiles
    put_ulong(0);
    break;
  case CORBA_tk_fixed: // checked before the walk
    if (char *p = reserve(1, ut->rec->size))
      memcpy(p, val, ut->rec->size);
    break;
  case CORBA_tk_Principal:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    fail(OrbReason::kUnsupportedValue);
    break;
  ORB_CASE_WALKED_KINDS:
    break;
  }
  return ok_;
}

OrbStep CdrWriter::sequence(char *val, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n)
{
  const auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(val);
  if (ut->rec->length != 0 && seq->_length > ut->rec->length) {
    fail(OrbReason::kPastBound);
    return OrbStep::kFail;
  }
  char *buffer = reinterpret_cast<char *>(seq->_buffer);
  if (seq->_length != 0 && !buffer) {
    if (ut->rec->subtypes[0]->rec->size != 0) {
      fail(OrbReason::kMissingValue);
      return OrbStep::kFail;
    }
    buffer = no_bytes;
  }
  put_ulong(seq->_length);
  *items = buffer;
  *n = seq->_length;
  return OrbStep::kWalk;
}

// Elements of a kind that needs no look at each value go in one copy; a struct of plain members
// and strings is decided once, then written without the walk.
OrbStep CdrWriter::elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n)
{
  if (n == 0)
    return OrbStep::kDone;
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(eu->rec->kind);
  if (cdr_plain_size(kind) != 0 || kind == CORBA_tk_boolean || kind == CORBA_tk_enum) {
    put_run(items, eu, n);
    return ok_ ? OrbStep::kDone : OrbStep::kFail;
  }
  if (eu->rec->size ==
      0) // nothing on the wire either: the walk looks at one for kinds that cannot go
    return OrbStep::kWalk;
  CdrFlatMember plan[kCdrFlatMembers];
  size_t members = 0;
  if (!cdr_flat_plan(eu, plan, &members))
    return OrbStep::kWalk;
  for (CORBA_unsigned_long i = 0; i < n && ok_; i++) {
    const char *val = items + eu->rec->size * i;
    for (size_t k = 0; k < members; k++) {
      const char *m = val + plan[k].offset;
      if (plan[k].size == 0)
        put_string_value(m, plan[k].bound);
      else
        put_plain(m, plan[k].size);
    }
  }
  return ok_ ? OrbStep::kDone : OrbStep::kFail;
}

void CdrWriter::put_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  orb_cursor_finish(pos, val, ut);
  walk(val, ut);
}

// The outermost any counts as the first level of nesting, as in copy.
void CdrWriter::put_any(const CORBA_any *any, bool with_type)
{
  AnyFrame frame{!with_type};
  walk_any(reinterpret_cast<char *>(const_cast<CORBA_any *>(any)), frame);
}

OrbStep CdrWriter::any_type(char *val, AnyFrame &frame, CORBA_TypeCode *type)
{
  const auto *any = reinterpret_cast<const CORBA_any *>(val);
  if (!frame.value_only)
    put_typecode(any->_type);
  if (!any->_type || !ok_)
    return ok_ ? OrbStep::kDone : OrbStep::kFail;
  if (!any->_value && any->_type->rec->size != 0) {
    fail(OrbReason::kMissingValue);
    return OrbStep::kFail;
  }
  *type = any->_type;
  return OrbStep::kWalk;
}

OrbStep CdrWriter::any_value(char *val, AnyFrame &, CORBA_TypeCode, char **inner)
{
  void *value = reinterpret_cast<const CORBA_any *>(val)->_value;
  *inner = value ? static_cast<char *>(value) : no_bytes;
  return OrbStep::kWalk;
}

bool CdrWriter::too_deep(char *, CORBA_TypeCode, const AnyFrame *any)
{
  fail(any ? OrbReason::kAnyTooDeepToWrite : OrbReason::kValueTooDeep);
  return false;
}

extern "C" {

CORBA_sequence_octet *Nuvak_cdr_encode(const CORBA_any *value, CORBA_Environment *ev)
{
  return cdr_encode(value, true, kCdrMachineBigEndian, ev);
}

CORBA_sequence_octet *Nuvak_cdr_encode_value(const CORBA_any *value, CORBA_Environment *ev)
{
  return cdr_encode(value, false, kCdrMachineBigEndian, ev);
}

} // extern "C"

CORBA_sequence_octet *cdr_encode(const CORBA_any *value, bool with_type, bool big_endian,
                                 CORBA_Environment *ev)
{
  if (!value) {
    cdr_raise(ev, ex_CORBA_BAD_PARAM, 0);
    return nullptr;
  }
  if (value->_type && orb_is_typecode(value->_type) && orb_tc_unbound(value->_type)) {
    orb_raise_reason(ev, OrbReason::kRecursiveTypeCode, 0);
    return nullptr;
  }
  if (const char *refusal = orb_value_refusal(value, ex_CORBA_IMP_LIMIT, ex_CORBA_MARSHAL)) {
    if (strcmp(refusal, ex_CORBA_MARSHAL) == 0)
      orb_raise_reason(ev, OrbReason::kPastBound, 0);
    else if (strcmp(refusal, ex_CORBA_IMP_LIMIT) == 0)
      orb_raise_reason(ev, OrbReason::kAnyTooDeepToWrite, 0);
    else
      cdr_raise(ev, refusal, 0);
    return nullptr;
  }
  try {
    CdrWriter w(big_endian, ev);
    w.put_order();
    w.put_any(value, with_type);
    return w.finish();
  } catch (const std::exception &) { // the list of written TypeCodes could not grow
    cdr_raise(ev, ex_CORBA_NO_MEMORY, 0);
    return nullptr;
  }
}
