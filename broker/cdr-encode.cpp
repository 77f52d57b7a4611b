// The CDR encoder: an any's TypeCode and value, or its value alone, written into a new
// encapsulation in one pass. It only reads what it is given; a value no reader could take back
// (or that this ORB cannot put on the wire) raises and writes nothing, and padding is zero.
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "broker/cdr.h"

namespace {

// Values of a size-0 type may come without memory; they are never read.
char no_bytes[1];

class Writer {
public:
  Writer(bool big_endian, CORBA_Environment *ev)
      : swap_(big_endian != kCdrMachineBigEndian),
        order_(big_endian ? kCdrBigEndian : kCdrLittleEndian), ev_(ev)
  {
  }
  ~Writer()
  {
    Nuvak_free(buf_);
  }
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  void put_order()
  {
    put_octet(order_);
  }
  void put_any(const CORBA_any *any, bool with_type);
  // (transfer full) The encapsulation as a new sequence record, or null after a failure.
  CORBA_sequence_octet *finish();

private:
  void fail(const char *id)
  {
    if (ok_)
      broker_cdr_raise(ev_, id, 0);
    ok_ = false;
  }
  bool grow(size_t need);
  // Room for n octets at the next multiple of align from the encapsulation's start, the
  // padding before it written as zeros; null after a failure.
  char *reserve(size_t align, size_t n)
  {
    const size_t pad = (base_ - used_) & (align - 1);
    const size_t left = room_ - used_;
    if (!ok_ || n > left || pad > left - n)
      return reserve_slow(pad, n);
    char *p = buf_ + used_;
    if (pad != 0)
      memset(p, 0, pad);
    used_ += pad + n;
    return p + pad;
  }
  char *reserve_slow(size_t pad, size_t n);
  template <typename T> void put(T v)
  {
    if (char *p = reserve(sizeof(T), sizeof(T))) {
      memcpy(p, &v, sizeof(T));
      if (swap_)
        broker_cdr_swap(p, sizeof(T), 1);
    }
  }
  // A primitive of the width of T whose bytes are at val.
  template <typename T> void put_bits(const char *val)
  {
    T v;
    memcpy(&v, val, sizeof v);
    put(v);
  }
  void put_plain(const char *val, size_t size)
  {
    switch (size) {
    case 1:
      put_bits<uint8_t>(val);
      break;
    case 2:
      put_bits<uint16_t>(val);
      break;
    case 4:
      put_bits<uint32_t>(val);
      break;
    default:
      put_bits<uint64_t>(val);
      break;
    }
  }
  // The string a string slot points at (none: the empty string), within its bound.
  void put_string_value(const char *slot, CORBA_unsigned_long bound)
  {
    const char *s = broker_or_empty(*reinterpret_cast<const char *const *>(slot));
    if (bound != 0 && strlen(s) > bound)
      fail(ex_CORBA_MARSHAL);
    else
      put_string(s);
  }
  void put_octet(CORBA_octet v)
  {
    put(v);
  }
  void put_ulong(CORBA_unsigned_long v)
  {
    put(v);
  }
  void put_string(const char *s);
  size_t begin_encapsulation();
  void end_encapsulation(size_t length_at, size_t outer_base);

  void put_typecode(CORBA_TypeCode tc);
  void put_tc(CORBA_TypeCode tc);
  void put_id_and_name(CORBA_TypeCode tc);
  void put_members(CORBA_TypeCode tc, bool with_types);
  void put_union_params(CORBA_TypeCode tc);

  void put_value(char **pos, CORBA_TypeCode tc);
  void put_elements(char *start, CORBA_TypeCode elem, CORBA_unsigned_long n);
  void put_wchar(CORBA_wchar c);
  void put_wstring(const CORBA_wchar *s, CORBA_unsigned_long bound);
  void put_long_double(const char *val);

  char *buf_ = nullptr; // owned: ORB memory for room_ octets
  size_t used_ = 0;
  size_t room_ = 0;
  size_t base_ = 0; // where the current encapsulation starts: alignment counts from there
  bool swap_;
  CORBA_octet order_;
  bool ok_ = true;
  CORBA_Environment *ev_;
  unsigned any_depth_ = 0;
  // The TypeCodes with parameters written so far in the current outermost TypeCode and where
  // their kinds are: a repeat is written as an indirection to the first.
  std::vector<std::pair<CORBA_TypeCode, size_t>> written_;
};

bool Writer::grow(size_t need)
{
  if (need > kMaxBlockBytes) {
    fail(ex_CORBA_NO_MEMORY);
    return false;
  }
  size_t room = room_ ? room_ : 256;
  while (room < need)
    room = room > kMaxBlockBytes / 4 ? kMaxBlockBytes : room * 4;
  // A fresh block rather than a grown one: the allocator keeps large blocks warm for reuse, and
  // room not yet written needs no zeros.
  void *grown = broker_alloc_values(TC_CORBA_octet, room, false);
  if (!grown) {
    fail(ex_CORBA_NO_MEMORY);
    return false;
  }
  if (used_ != 0)
    memcpy(grown, buf_, used_);
  Nuvak_free(buf_);
  buf_ = static_cast<char *>(grown);
  room_ = room;
  return true;
}

char *Writer::reserve_slow(size_t pad, size_t n)
{
  if (!ok_)
    return nullptr;
  if (n > SIZE_MAX - pad - used_) {
    fail(ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  if (used_ + pad + n > room_ && !grow(used_ + pad + n))
    return nullptr;
  memset(buf_ + used_, 0, pad);
  char *p = buf_ + used_ + pad;
  used_ += pad + n;
  return p;
}

CORBA_sequence_octet *Writer::finish()
{
  if (!ok_)
    return nullptr;
  if (used_ > UINT32_MAX) {
    fail(ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  auto *seq =
      static_cast<CORBA_sequence_octet *>(broker_alloc_values(&broker_octet_sequence_tc, 1, true));
  if (!seq) {
    fail(ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  seq->_maximum = static_cast<CORBA_unsigned_long>(used_);
  seq->_length = static_cast<CORBA_unsigned_long>(used_);
  seq->_buffer = reinterpret_cast<CORBA_octet *>(std::exchange(buf_, nullptr));
  seq->_release = CORBA_TRUE;
  return seq;
}

void Writer::put_string(const char *s)
{
  const size_t len = strlen(s) + 1;
  if (len > UINT32_MAX) {
    fail(ex_CORBA_MARSHAL);
    return;
  }
  // The length and the octets in one piece: nothing pads between them.
  if (char *p = reserve(4, 4 + len)) {
    auto n = static_cast<CORBA_unsigned_long>(len);
    memcpy(p, &n, 4);
    if (swap_)
      broker_cdr_swap(p, 4, 1);
    memcpy(p + 4, s, len);
  }
}

// Writes the length placeholder and the byte-order octet; returns where the length is.
size_t Writer::begin_encapsulation()
{
  put_ulong(0);
  const size_t length_at = used_ - 4;
  base_ = used_;
  put_order();
  return length_at;
}

void Writer::end_encapsulation(size_t length_at, size_t outer_base)
{
  if (ok_) {
    auto length = static_cast<CORBA_unsigned_long>(used_ - length_at - 4);
    memcpy(buf_ + length_at, &length, 4);
    if (swap_)
      broker_cdr_swap(buf_ + length_at, 4, 1);
  }
  base_ = outer_base;
}

// --- TypeCodes ---

// An outermost TypeCode (of an any, or a TypeCode value): indirections point only within it,
// so that each can be read on its own.
void Writer::put_typecode(CORBA_TypeCode tc)
{
  written_.clear();
  put_tc(tc);
}

void Writer::put_id_and_name(CORBA_TypeCode tc)
{
  put_string(broker_or_empty(tc->rec->repo_id));
  put_string(broker_or_empty(tc->rec->name));
}

void Writer::put_members(CORBA_TypeCode tc, bool with_types)
{
  put_ulong(tc->rec->sub_parts);
  for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts && ok_; i++) {
    put_string(broker_or_empty(tc->rec->subnames[i]));
    if (with_types)
      put_tc(tc->rec->subtypes[i]);
  }
}

// A label is a value of the discriminator's type; the default member's is its zero.
void Writer::put_union_params(CORBA_TypeCode tc)
{
  const TypeCodeRecord *r = tc->rec;
  put_tc(r->discriminator);
  put(r->default_index < 0 ? CORBA_long{-1} : r->default_index);
  put_ulong(r->sub_parts);
  alignas(8) char label[8];
  for (CORBA_unsigned_long i = 0; i < r->sub_parts && ok_; i++) {
    const bool is_default = static_cast<CORBA_long>(i) == r->default_index;
    broker_write_discriminator(tc, label, is_default ? 0 : r->label_values[i]);
    char *pos = label;
    put_value(&pos, r->discriminator);
    put_string(broker_or_empty(r->subnames[i]));
    put_tc(r->subtypes[i]);
  }
}

void Writer::put_tc(CORBA_TypeCode tc)
{
  if (!tc) { // a TypeCode slot that was never set holds no type
    put_ulong(CORBA_tk_null);
    return;
  }
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(tc->rec->kind);
  const bool has_params = broker_kind_params(kind) & ~kTcParamLength;
  if (has_params) {
    for (const auto &seen : written_) {
      if (seen.first == tc) {
        put_ulong(kCdrIndirection);
        put(static_cast<CORBA_long>(static_cast<long long>(seen.second) -
                                    static_cast<long long>(used_)));
        return;
      }
    }
  }
  put_ulong(kind);
  if (!ok_)
    return;
  if (has_params)
    written_.emplace_back(tc, used_ - 4);
  const size_t outer_base = base_;
  switch (kind) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_octet:
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
    return;
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    put_ulong(tc->rec->length);
    return;
  case CORBA_tk_fixed:
    put(tc->rec->digits);
    put(tc->rec->scale);
    return;
  case CORBA_tk_value:
    fail(ex_CORBA_IMP_LIMIT); // this ORB makes no value type TypeCodes
    return;
  case CORBA_tk_objref:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
  case CORBA_tk_enum:
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    break;
  }
  const size_t length_at = begin_encapsulation();
  if (kind == CORBA_tk_sequence || kind == CORBA_tk_array) {
    put_tc(tc->rec->subtypes[0]);
    put_ulong(tc->rec->length);
  } else {
    put_id_and_name(tc);
    if (kind == CORBA_tk_struct || kind == CORBA_tk_except)
      put_members(tc, true);
    else if (kind == CORBA_tk_enum)
      put_members(tc, false);
    else if (kind == CORBA_tk_union)
      put_union_params(tc);
    else if (kind == CORBA_tk_alias || kind == CORBA_tk_value_box)
      put_tc(tc->rec->subtypes[0]);
  }
  end_encapsulation(length_at, outer_base);
}

// --- Values ---

// A wchar goes as its length and its UTF-16 unit, big-endian whatever the stream's order.
void Writer::put_wchar(CORBA_wchar c)
{
  if (char *p = reserve(1, 3)) {
    p[0] = static_cast<char>(kCdrWcharBytes);
    p[1] = static_cast<char>(c >> 8);
    p[2] = static_cast<char>(c & 0xff);
  }
}

// A byte count, then (unless empty) a byte-order mark and the units in the stream's order.
void Writer::put_wstring(const CORBA_wchar *s, CORBA_unsigned_long bound)
{
  size_t n = 0;
  while (s && s[n])
    n++;
  if ((bound != 0 && n > bound) || n > UINT32_MAX / 2 - 1) {
    fail(ex_CORBA_MARSHAL);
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
      broker_cdr_swap(p, 2, n + 1);
  }
}

void Writer::put_long_double(const char *val)
{
  static_assert(sizeof(CORBA_long_double) == sizeof(uint64_t), "a long double is a double");
  uint64_t bits;
  memcpy(&bits, val, sizeof bits);
  if (char *p = reserve(kCdrLongDoubleAlign, kCdrLongDoubleBytes))
    broker_cdr_put_binary128(bits, order_ == kCdrBigEndian, reinterpret_cast<unsigned char *>(p));
}

// n values of one type laid one after the other: primitives that need no look at each value in
// one copy, every other kind decided once and then walked.
void Writer::put_elements(char *start, CORBA_TypeCode elem, CORBA_unsigned_long n)
{
  if (n == 0)
    return;
  CORBA_TypeCode eu = broker_unalias(elem);
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(eu->rec->kind);
  if (kind == CORBA_tk_boolean || kind == CORBA_tk_enum) {
    const CORBA_unsigned_long limit = kind == CORBA_tk_boolean ? 2 : eu->rec->sub_parts;
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      CORBA_unsigned_long v = kind == CORBA_tk_boolean
                                  ? reinterpret_cast<const CORBA_boolean *>(start)[i]
                                  : reinterpret_cast<const CORBA_unsigned_long *>(start)[i];
      if (v >= limit) {
        fail(ex_CORBA_MARSHAL);
        return;
      }
    }
  }
  const size_t plain = kind == CORBA_tk_boolean ? 1
                       : kind == CORBA_tk_enum  ? 4
                                                : broker_cdr_plain_size(kind);
  if (plain != 0) {
    if (n > SIZE_MAX / plain) {
      fail(ex_CORBA_NO_MEMORY);
      return;
    }
    if (char *p = reserve(plain, plain * n)) {
      memcpy(p, start, plain * n);
      if (swap_ && plain > 1)
        broker_cdr_swap(p, plain, n);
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
  if (broker_cdr_flat_plan(eu, plan, &members)) {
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

void Writer::put_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = broker_unalias(tc);
  char *val = broker_cursor_align(pos, ut);
  broker_cursor_finish(pos, val, ut);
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
      fail(ex_CORBA_IMP_LIMIT); // this ORB has no references to offer a peer
      break;
    }
    put_string(""); // the nil reference: no type id, no profiles
    put_ulong(0);
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts && ok_; i++) {
      char *member = broker_member_at(ut, val, i);
      put_value(&member, ut->rec->subtypes[i]);
    }
    break;
  case CORBA_tk_union: {
    char *disc = val;
    put_value(&disc, ut->rec->discriminator);
    const CORBA_long sel = broker_union_selected(ut, val);
    char *member = broker_union_member(ut, val);
    if (sel >= 0 && ok_)
      put_value(&member, ut->rec->subtypes[sel]);
    break;
  }
  case CORBA_tk_sequence: {
    const auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(val);
    if (ut->rec->length != 0 && seq->_length > ut->rec->length) {
      fail(ex_CORBA_MARSHAL);
      break;
    }
    char *buffer = reinterpret_cast<char *>(seq->_buffer);
    if (seq->_length != 0 && !buffer) {
      if (ut->rec->subtypes[0]->rec->size != 0) {
        fail(ex_CORBA_BAD_PARAM);
        break;
      }
      buffer = no_bytes;
    }
    put_ulong(seq->_length);
    put_elements(buffer, ut->rec->subtypes[0], seq->_length);
    break;
  }
  case CORBA_tk_array:
    put_elements(val, ut->rec->subtypes[0], ut->rec->length);
    break;
  case CORBA_tk_Principal:
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    fail(ex_CORBA_IMP_LIMIT);
    break;
  case CORBA_tk_alias: // followed above
    break;
  }
}

// The outermost any counts as the first level of nesting, as in copy.
void Writer::put_any(const CORBA_any *any, bool with_type)
{
  if (any_depth_ >= kMaxAnyNesting) {
    fail(ex_CORBA_IMP_LIMIT);
    return;
  }
  if (with_type)
    put_typecode(any->_type);
  if (!any->_type || !ok_)
    return;
  char *val = static_cast<char *>(any->_value);
  if (!val) {
    if (any->_type->rec->size != 0) {
      fail(ex_CORBA_BAD_PARAM);
      return;
    }
    val = no_bytes;
  }
  ++any_depth_;
  put_value(&val, any->_type);
  --any_depth_;
}

} // namespace

// --- long double ---

// The double's sign, exponent and fraction move to binary128's wider fields; a subnormal
// double becomes a normal binary128, NaN payloads keep their top bits.
void broker_cdr_put_binary128(uint64_t bits, bool big_endian, unsigned char out[16])
{
  const uint64_t sign = bits >> 63;
  const auto exp = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
  uint64_t e15 = 0;
  unsigned shift = 60; // where the fraction's lowest bit lands in the 112-bit field
  if (exp == 0x7ff) {
    e15 = 0x7fff;
  } else if (exp != 0) {
    e15 = static_cast<uint64_t>(exp) + (16383 - 1023);
  } else if (frac != 0) {
    const int top = 63 - __builtin_clzll(frac); // the leading bit becomes the implicit one
    frac &= (uint64_t{1} << top) - 1;
    e15 = static_cast<uint64_t>(top) + (16383 - 1074);
    shift = 112 - static_cast<unsigned>(top);
  }
  const uint64_t lo = shift >= 64 ? 0 : frac << shift;
  const uint64_t mid = shift >= 64 ? frac << (shift - 64) : frac >> (64 - shift);
  const uint64_t hi = (sign << 63) | (e15 << 48) | mid;
  for (int i = 0; i < 8; i++) {
    out[i] = static_cast<unsigned char>(lo >> (8 * i));
    out[8 + i] = static_cast<unsigned char>(hi >> (8 * i));
  }
  if (big_endian)
    broker_cdr_swap(out, 16, 1);
}

extern "C" {

CORBA_sequence_octet *Nuvak_cdr_encode(const CORBA_any *value, CORBA_Environment *ev)
{
  return broker_cdr_encode(value, true, kCdrMachineBigEndian, ev);
}

CORBA_sequence_octet *Nuvak_cdr_encode_value(const CORBA_any *value, CORBA_Environment *ev)
{
  return broker_cdr_encode(value, false, kCdrMachineBigEndian, ev);
}

} // extern "C"

CORBA_sequence_octet *broker_cdr_encode(const CORBA_any *value, bool with_type, bool big_endian,
                                        CORBA_Environment *ev)
{
  if (!value) {
    broker_cdr_raise(ev, ex_CORBA_BAD_PARAM, 0);
    return nullptr;
  }
  try {
    Writer w(big_endian, ev);
    w.put_order();
    w.put_any(value, with_type);
    return w.finish();
  } catch (const std::exception &) { // the list of written TypeCodes could not grow
    broker_cdr_raise(ev, ex_CORBA_NO_MEMORY, 0);
    return nullptr;
  }
}
