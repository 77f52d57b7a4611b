// What the CDR encoder and decoder share: the facts of the wire form that both must agree on
// (byte-order octets, the indirection marker, primitive wire sizes, the long double's 16-octet
// form) and the raising of their exceptions with a minor code.
// Private to cdr/: the other rooms reach the CDR form only through its exported calls.
#ifndef NUVAK_CDR_CDR_H
#define NUVAK_CDR_CDR_H

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orb/orb.h"

// The first octet of every encapsulation: the byte order of what follows it.
constexpr CORBA_octet kCdrBigEndian = 0;
constexpr CORBA_octet kCdrLittleEndian = 1;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kCdrMachineBigEndian = true;
#else
constexpr bool kCdrMachineBigEndian = false;
#endif

// A TypeCode written as this kind is an indirection: a long offset, counted from the offset's
// own position, back to the kind of a TypeCode written earlier in the same stream.
constexpr CORBA_unsigned_long kCdrIndirection = 0xffffffffu;

// A wchar is one UTF-16 unit: its length octet always says 2.
constexpr CORBA_octet kCdrWcharBytes = 2;
// The byte-order mark that starts a wide string, as its two octets in big-endian order.
constexpr CORBA_octet kCdrMarkHigh = 0xfe;
constexpr CORBA_octet kCdrMarkLow = 0xff;

// A long double travels as IEEE 754 binary128, aligned to 8.
constexpr size_t kCdrLongDoubleBytes = 16;
constexpr size_t kCdrLongDoubleAlign = 8;

// Bytes of a primitive that is the same in memory and on the wire, copied as it is or with its
// bytes reversed; 0 for every other kind, whose values each need a look of their own.
constexpr size_t cdr_plain_size(CORBA_TCKind kind)
{
  switch (kind) {
  case CORBA_tk_char:
  case CORBA_tk_octet:
    return 1;
  case CORBA_tk_short:
  case CORBA_tk_ushort:
    return 2;
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
    return 4;
  case CORBA_tk_double:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
    return 8;
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_boolean: // only 0 and 1
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_objref:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_enum: // only ordinals of its enumerators
  case CORBA_tk_string:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_except:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar: // always big-endian, after a length octet
  case CORBA_tk_wstring:
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  return 0;
}

// A struct whose members are all plain primitives or strings, as a list of what each member is:
// decided once per sequence or array, so that its elements are walked without a call per member.
struct CdrFlatMember {
  size_t offset;             // where the member starts in the struct's value
  size_t size;               // a plain primitive's bytes; 0 for a string
  CORBA_unsigned_long bound; // a string's bound (0: none)
};
constexpr size_t kCdrFlatMembers = 16;
// Values up to this size are read even when the input is too short for them, so that the
// failure names the primitive where the input ends.
constexpr size_t kCdrProbeBytes = 4096;

// Whether values of ut take no octets on the wire and none of their parts is refused there: then
// reading or writing one is nothing at all, whatever the shape of its type (a struct of structs
// of nulls can stand for billions of members).
inline bool cdr_nothing(CORBA_TypeCode ut)
{
  return ut->rec->size == 0 && !(ut->rec->flags & kTcNoWire);
}

// Fills plan with the members of the struct ut; false when one is of another kind, or there
// are more than kCdrFlatMembers.
inline bool cdr_flat_plan(CORBA_TypeCode ut, CdrFlatMember *plan, size_t *n)
{
  if ((ut->rec->kind != CORBA_tk_struct && ut->rec->kind != CORBA_tk_except) ||
      ut->rec->sub_parts > kCdrFlatMembers)
    return false;
  for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
    CORBA_TypeCode m = orb_unalias(ut->rec->subtypes[i]);
    const size_t size = cdr_plain_size(static_cast<CORBA_TCKind>(m->rec->kind));
    if (size == 0 && m->rec->kind != CORBA_tk_string)
      return false;
    plan[i] = {ut->rec->offsets[i], size, m->rec->length};
  }
  *n = ut->rec->sub_parts;
  return true;
}

// Reverses the bytes of n values of `size` bytes each, in place.
inline void cdr_swap(void *data, size_t size, size_t n)
{
  auto *p = static_cast<unsigned char *>(data);
  switch (size) {
  case 2:
    for (size_t i = 0; i < n; i++, p += 2) {
      uint16_t v;
      memcpy(&v, p, 2);
      v = __builtin_bswap16(v);
      memcpy(p, &v, 2);
    }
    break;
  case 4:
    for (size_t i = 0; i < n; i++, p += 4) {
      uint32_t v;
      memcpy(&v, p, 4);
      v = __builtin_bswap32(v);
      memcpy(p, &v, 4);
    }
    break;
  case 8:
    for (size_t i = 0; i < n; i++, p += 8) {
      uint64_t v;
      memcpy(&v, p, 8);
      v = __builtin_bswap64(v);
      memcpy(p, &v, 8);
    }
    break;
  default:
    for (size_t i = 0; i < n; i++, p += size) {
      for (size_t a = 0, b = size - 1; a < b; a++, b--) {
        unsigned char t = p[a];
        p[a] = p[b];
        p[b] = t;
      }
    }
    break;
  }
}

// A double (given by its bits) widened exactly to binary128, in the given byte order. Doubles
// travel as bits: on i386 a double passed through the x87 registers loses a signalling NaN.
void cdr_put_binary128(uint64_t double_bits, bool big_endian, unsigned char out[16]);
// The bits of the double nearest a binary128 (ties to even; beyond the double range, infinity).
uint64_t cdr_get_binary128(const unsigned char in[16], bool big_endian);

// Raises a system exception whose minor code says where it happened (the decoder gives the
// offset of the primitive at which it stopped).
void cdr_raise(CORBA_Environment *ev, const char *id, CORBA_unsigned_long minor);

// The encoder behind Nuvak_cdr_encode (with_type) and Nuvak_cdr_encode_value, writing the
// given byte order; the public functions write the machine's.
CORBA_sequence_octet *cdr_encode(const CORBA_any *value, bool with_type, bool big_endian,
                                 CORBA_Environment *ev);

// --- The encoder (encode.cpp: the buffer and values; encode-typecode.cpp: TypeCodes) ---

// Writes one encapsulation into a buffer of its own, its values as a visitor of the walk over
// values. The first failure raises into the environment and every later write does nothing, so
// that a failed encode hands out nothing.
class CdrWriter : private OrbWalk<CdrWriter, char *> {
public:
  CdrWriter(bool big_endian, CORBA_Environment *ev)
      : swap_(big_endian != kCdrMachineBigEndian),
        order_(big_endian ? kCdrBigEndian : kCdrLittleEndian), ev_(ev)
  {
  }
  ~CdrWriter()
  {
    Nuvak_free(buf_);
  }
  CdrWriter(const CdrWriter &) = delete;
  CdrWriter &operator=(const CdrWriter &) = delete;

  void put_order()
  {
    put_octet(order_);
  }
  void put_any(const CORBA_any *any, bool with_type);
  // (transfer full) The encapsulation as a new sequence record, or null after a failure.
  CORBA_sequence_octet *finish();

private:
  void fail(OrbReason reason)
  {
    if (ok_)
      orb_raise_reason(ev_, reason, 0);
    ok_ = false;
  }
  bool grow(size_t need);
  // Room for n octets at the next multiple of align from the encapsulation's start; null after
  // a failure. The padding before it is zero already: the buffer starts zero-filled, and
  // nothing is written past what was reserved.
  char *reserve(size_t align, size_t n)
  {
    const size_t pad = (base_ - used_) & (align - 1);
    const size_t left = room_ - used_;
    if (!ok_ || n > left || pad > left - n)
      return reserve_slow(pad, n);
    char *p = buf_ + used_ + pad;
    used_ += pad + n;
    return p;
  }
  char *reserve_slow(size_t pad, size_t n);
  template <typename T> void put(T v)
  {
    if (char *p = reserve(sizeof(T), sizeof(T))) {
      memcpy(p, &v, sizeof(T));
      if (swap_)
        cdr_swap(p, sizeof(T), 1);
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
    const char *s = orb_or_empty(*reinterpret_cast<const char *const *>(slot));
    if (bound != 0 && strlen(s) > bound)
      fail(OrbReason::kPastBound);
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
  void put_value_params(CORBA_TypeCode tc);

  void put_value(char **pos, CORBA_TypeCode tc);
  void put_run(const char *start, CORBA_TypeCode eu, CORBA_unsigned_long n);
  void put_wchar(CORBA_wchar c);
  void put_wstring(const CORBA_wchar *s, CORBA_unsigned_long bound);
  void put_long_double(const char *val);

  // The walk's hooks (encode.cpp).
  friend class OrbWalk<CdrWriter, char *>;
  struct AnyFrame {
    bool value_only; // the any's type is not written
  };
  OrbStep enter(char *val, CORBA_TypeCode ut);
  bool leaf(char *val, CORBA_TypeCode ut);
  // Out of line, so that the walk's recursive frames stay small (on i386 above all).
  [[gnu::noinline]] OrbStep sequence(char *val, CORBA_TypeCode ut, char **items,
                                     CORBA_unsigned_long *n);
  [[gnu::noinline]] OrbStep elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n);
  OrbStep any_type(char *val, AnyFrame &frame, CORBA_TypeCode *type);
  OrbStep any_value(char *val, AnyFrame &frame, CORBA_TypeCode type, char **inner);
  bool too_deep(char *val, CORBA_TypeCode tc, const AnyFrame *any);

  char *buf_ = nullptr; // owned: ORB memory for room_ octets
  size_t used_ = 0;
  size_t room_ = 0;
  size_t base_ = 0; // where the current encapsulation starts: alignment counts from there
  bool swap_;
  CORBA_octet order_;
  bool ok_ = true;
  CORBA_Environment *ev_;
  // The TypeCodes with parameters written so far in the current outermost TypeCode and where
  // their kinds are: a repeat is written as an indirection to the first. Looked up once for
  // every TypeCode written, so a hash: a union or struct of many distinct types stays linear.
  std::unordered_map<const TypeCodeRecord *, size_t> written_; // by record: a placeholder
                                                               // shows its type's
};

// --- The decoder (decode.cpp: primitives and values; decode-typecode.cpp: TypeCodes) ---

// Reads one encapsulation front to back, its values as a visitor of the walk over values. Every
// read checks the bytes that remain first; the first failure raises into the environment (minor
// code: the offset of the primitive at which reading stopped) and every later read fails at
// once, so callers only pass the failure up.
class CdrReader : private OrbWalk<CdrReader, char *> {
public:
  CdrReader(const CORBA_octet *data, size_t size, CORBA_Environment *ev);
  ~CdrReader();
  CdrReader(const CdrReader &) = delete;
  CdrReader &operator=(const CdrReader &) = delete;

  // The byte-order octet that opens the encapsulation.
  bool read_order();
  // Fails when bytes are left after what was read.
  bool finish();
  // (transfer full) A TypeCode, or null after a failure. depth counts from 1 for an outermost
  // one; deeper type trees than the ORB makes are refused before the stack could run out.
  CORBA_TypeCode read_typecode(unsigned depth);
  // Fills an empty any record (type, then value); after a failure it holds what was read, to be
  // freed with it.
  bool read_any(CORBA_any *any);
  // Reads the value of an any record that already holds its type; at is where the any starts,
  // the offset raised when it nests one level deeper than allowed.
  bool read_any_value(CORBA_any *any, size_t at);
  // A value of tc at the cursor, in zero-filled memory laid out for it.
  bool read_value(char **pos, CORBA_TypeCode tc);

  // Raises (once) and fails: every read returns false from then on.
  [[gnu::cold]] bool fail(OrbReason reason, size_t offset);
  // Where the last primitive read starts.
  size_t last() const
  {
    return last_;
  }
  // Where reading stands.
  size_t offset() const
  {
    return pos_;
  }

private:
  struct Frame {
    size_t base;
    size_t end;
    bool swap;
  };
  // A TypeCode that starts at pos; tc is null while it is still being read and holds a
  // reference once it is complete. id is a struct, union or exception's repository id (in the
  // input) once read, while the type is still being read: an indirection to it then is a
  // recursion. swap is the byte order it starts in, and again (a reference, or null) what an
  // indirection to it from inside a struct, union or exception within it stands for.
  struct TypeCodeAt {
    size_t pos;
    CORBA_TypeCode tc;
    const char *id;
    bool swap;
    CORBA_TypeCode again;
  };
  // Notes the id of the struct, union or exception being read from start.
  void note_enclosing(size_t start, const char *id);

  // Where a primitive aligned to align would start.
  size_t aligned(size_t align) const
  {
    return pos_ + ((base_ - pos_) & (align - 1));
  }
  // n octets at the next multiple of align from the encapsulation's start; null (raised) when
  // the input ends first.
  const CORBA_octet *take(size_t align, size_t n)
  {
    const size_t at = aligned(align);
    last_ = at;
    if (failed_ || at > end_ || n > end_ - at)
      return take_failed(at);
    pos_ = at + n;
    return data_ + at;
  }
  // Off the path of every read that succeeds, so that a read costs no saved registers.
  [[gnu::cold, gnu::noinline]] const CORBA_octet *take_failed(size_t at);
  template <typename T> bool get(T *v)
  {
    const CORBA_octet *p = take(sizeof(T), sizeof(T));
    if (!p)
      return false;
    memcpy(v, p, sizeof(T));
    if (swap_)
      cdr_swap(v, sizeof(T), 1);
    return true;
  }
  // A primitive of the width of T, stored at val.
  template <typename T> bool get_bits(char *val)
  {
    T v;
    if (!get(&v))
      return false;
    memcpy(val, &v, sizeof v);
    return true;
  }
  // A plain primitive of size octets, stored at val.
  bool read_bits(char *val, size_t size)
  {
    switch (size) {
    case 1:
      return get_bits<uint8_t>(val);
    case 2:
      return get_bits<uint16_t>(val);
    case 4:
      return get_bits<uint32_t>(val);
    default:
      return get_bits<uint64_t>(val);
    }
  }
  // A string's bytes (terminator included) within the input; null after a failure.
  const char *get_string(CORBA_unsigned_long bound, CORBA_unsigned_long *len);
  bool spend(size_t bytes, size_t at);
  size_t min_wire(CORBA_TypeCode tc);

  bool read_plain(char *start, CORBA_TypeCode eu, CORBA_unsigned_long n);
  bool read_string(char *val, CORBA_unsigned_long bound);
  bool read_wstring(char *val, CORBA_unsigned_long bound);
  bool read_wchar(char *val);
  bool read_long_double(char *val);
  bool read_objref(char *val);

  // The walk's hooks (decode.cpp).
  friend class OrbWalk<CdrReader, char *>;
  struct AnyFrame {
    size_t at; // where the any starts: the offset raised when it nests too deeply
  };
  OrbStep enter(char *val, CORBA_TypeCode ut);
  bool leaf(char *val, CORBA_TypeCode ut);
  // Out of line, so that the walk's recursive frames stay small (on i386 above all).
  [[gnu::noinline]] OrbStep sequence(char *val, CORBA_TypeCode ut, char **items,
                                     CORBA_unsigned_long *n);
  [[gnu::noinline]] OrbStep elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n);
  OrbStep any_type(char *val, AnyFrame &frame, CORBA_TypeCode *type);
  OrbStep any_value(char *val, AnyFrame &frame, CORBA_TypeCode type, char **inner);
  bool too_deep(char *val, CORBA_TypeCode tc, const AnyFrame *any);

  bool enter(Frame *outer);
  void leave(const Frame &outer);
  CORBA_TypeCode read_indirection(size_t start);
  CORBA_TypeCode read_again(size_t target, size_t at, size_t start);
  CORBA_TypeCode read_again_params(CORBA_unsigned_long kind, size_t start, unsigned depth);
  CORBA_TypeCode read_params(CORBA_TCKind kind, size_t start, unsigned depth);
  CORBA_TypeCode read_struct_params(CORBA_TCKind kind, size_t start, unsigned depth);
  CORBA_TypeCode read_value_params(size_t start, unsigned depth);
  CORBA_TypeCode read_union_params(size_t start, unsigned depth);
  CORBA_TypeCode read_enum_params(size_t start);
  CORBA_TypeCode made(CORBA_TypeCode tc, CORBA_Environment *local, size_t start);

  const CORBA_octet *data_;
  size_t size_;
  size_t pos_ = 0;
  size_t last_ = 0;
  size_t base_ = 0; // where the current encapsulation starts: alignment counts from there
  size_t end_;      // where it ends
  bool swap_ = false;
  bool failed_ = false;
  CORBA_Environment *ev_;
  size_t budget_; // bytes of value memory the rest of the input may still ask for
  std::vector<TypeCodeAt> typecodes_; // by position
  size_t scope_ = 0;                  // the first of typecodes_ in the current outermost TypeCode
  // While read_again reads a TypeCode once more: where the struct, union or exception it stops
  // at starts (SIZE_MAX otherwise), that type's id, and where the indirection it answers is.
  size_t again_stop_ = SIZE_MAX;
  const char *again_id_ = nullptr;
  size_t again_at_ = 0;
  std::unordered_map<CORBA_TypeCode, size_t> wire_; // min_wire's answers so far
};

#endif
