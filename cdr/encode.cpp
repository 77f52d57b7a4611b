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

// n values of one type laid one after the other: primitives that need no look at each value in
// one copy, every other kind decided once and then walked.
void CdrWriter::put_elements(char *start, CORBA_TypeCode elem, CORBA_unsigned_long n)
{
  if (n == 0)
    return;
  CORBA_TypeCode eu = orb_unalias(elem);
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
  if (plain != 0) {
    if (n > SIZE_MAX / plain) {
      fail(OrbReason::kNoMemory);
      return;
    }
    if (char *p = reserve(plain, plain * n)) {
      memcpy(p, start, plain * n);
      if (swap_ && plain > 1)
        cdr_swap(p, plain, n);
    }
    return;
  }
  if (eu->rec->size == 0) { // nothing on the wire either: one look for kinds that cannot go
    char *pos = start;
    put_value(&pos, eu);
    return;
  }
  CdrFlatMember plan[kCdrFlatMembers];
  size_t members = 0;
  if (cdr_flat_plan(eu, plan, &members)) {
    for (CORBA_unsigned_long i = 0; i < n && ok_; i++) {
      const char *val = start + eu->rec->size * i;
      for (size_t k = 0; k < members; k++) {
        const char *m = val + plan[k].offset;
        if (plan[k].size == 0)
          put_string_value(m, plan[k].bound);
        else
          put_plain(m, plan[k].size);
      }
    }
    return;
  }
  char *pos = start;
  for (CORBA_unsigned_long i = 0; i < n && ok_; i++)
    put_value(&pos, eu);
}

void CdrWriter::put_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  orb_cursor_finish(pos, val, ut);
  if (cdr_nothing(ut))
    return;
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(ut->rec->kind);
  switch (kind) {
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
    put_elements(val, ut, 1);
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
  case CORBA_tk_any:
    put_any(reinterpret_cast<const CORBA_any *>(val), true);
    break;
  case CORBA_tk_objref:
    if (*reinterpret_cast<const CORBA_Object *>(val) != CORBA_OBJECT_NIL) {
      fail(OrbReason::kObjectReference); // this ORB has no references to offer a peer
      break;
    }
    put_string(""); // the nil reference: no type id, no profiles
    put_ulong(0);
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts && ok_; i++) {
      char *member = orb_member_at(ut, val, i);
      put_value(&member, ut->rec->subtypes[i]);
    }
    break;
  case CORBA_tk_union: {
    char *disc = val;
    put_value(&disc, ut->rec->discriminator);
    const CORBA_long sel = orb_union_selected(ut, val);
    char *member = orb_union_member(ut, val);
    if (sel >= 0 && ok_)
      put_value(&member, ut->rec->subtypes[sel]);
    break;
  }
  case CORBA_tk_sequence: {
    const auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(val);
    if (ut->rec->length != 0 && seq->_length > ut->rec->length) {
      fail(OrbReason::kPastBound);
      break;
    }
    char *buffer = reinterpret_cast<char *>(seq->_buffer);
    if (seq->_length != 0 && !buffer) {
      if (ut->rec->subtypes[0]->rec->size != 0) {
        fail(OrbReason::kMissingValue);
        break;
      }
      buffer = no_bytes;
    }
    put_ulong(seq->_length);
    const OrbNesting outer = nesting_;
    if (seq->_length != 0 && !orb_nest_recursion(&nesting_, ut)) {
      fail(OrbReason::kValueTooDeep);
      break;
    }
    put_elements(buffer, ut->rec->subtypes[0], seq->_length);
    nesting_ = outer;
    break;
  }
  case CORBA_tk_array:
    put_elements(val, ut->rec->subtypes[0], ut->rec->length);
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
  case CORBA_tk_alias: // followed above
    break;
  }
}

// The outermost any counts as the first level of nesting, as in copy.
void CdrWriter::put_any(const CORBA_any *any, bool with_type)
{
  if (with_type)
    put_typecode(any->_type);
  if (!any->_type || !ok_)
    return;
  const OrbNesting outer = nesting_;
  if (orb_any_nests(any) && !orb_nest_any(&nesting_, any->_type)) {
    fail(OrbReason::kAnyTooDeepToWrite);
    return;
  }
  char *val = static_cast<char *>(any->_value);
  if (!val) {
    if (any->_type->rec->size != 0) {
      fail(OrbReason::kMissingValue);
      return;
    }
    val = no_bytes;
  }
  put_value(&val, any->_type);
  nesting_ = outer;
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
