// The CDR decoder's TypeCodes: each is read into the arguments of the ORB's own creator, whose
// checks and layout then apply (a refusal is bad data), and what a type says about the octets
// its values take. It alone keeps the table of the TypeCodes read so far, by position, that
// indirections point into.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "cdr/cdr.h"

namespace {

// The fewest octets one member of each list takes: a count that claims more members than the
// rest of the input could hold is refused before anything is allocated.
constexpr size_t kMinStructMember = 9; // a name of one octet and a kind
constexpr size_t kMinUnionMember = 10; // a label, a name and a kind
constexpr size_t kMinEnumerator = 5;   // a name of one octet

// References held while a creator is called; the creator takes its own.
class HeldTypeCodes {
public:
  HeldTypeCodes() = default;
  HeldTypeCodes(const HeldTypeCodes &) = delete;
  HeldTypeCodes &operator=(const HeldTypeCodes &) = delete;
  ~HeldTypeCodes()
  {
    for (CORBA_TypeCode tc : held_)
      Nuvak_RootObject_release(tc);
  }
  // Takes over tc (null passes through) and returns it.
  CORBA_TypeCode keep(CORBA_TypeCode tc)
  {
    if (!tc)
      return tc;
    try {
      held_.push_back(tc);
    } catch (...) { // the decode ends with NO_MEMORY; the reference must not stay behind
      Nuvak_RootObject_release(tc);
      throw;
    }
    return tc;
  }

private:
  std::vector<CORBA_TypeCode> held_;
};

// The kinds a union label can be read as (the creator refuses the others as discriminators).
bool is_discriminator_kind(CORBA_unsigned_long kind)
{
  return kind == CORBA_tk_boolean || kind == CORBA_tk_char || kind == CORBA_tk_short ||
         kind == CORBA_tk_ushort || kind == CORBA_tk_long || kind == CORBA_tk_ulong ||
         kind == CORBA_tk_longlong || kind == CORBA_tk_ulonglong || kind == CORBA_tk_wchar ||
         kind == CORBA_tk_enum;
}

} // namespace

// What a creator made; its refusal is bad data at the TypeCode's start.
CORBA_TypeCode CdrReader::made(CORBA_TypeCode tc, CORBA_Environment *local, size_t start)
{
  if (local->_major == CORBA_NO_EXCEPTION && tc)
    return tc;
  const bool no_memory = local->_id && strcmp(local->_id, ex_CORBA_NO_MEMORY) == 0;
  CORBA_exception_free(local);
  Nuvak_RootObject_release(tc);
  fail(no_memory ? OrbReason::kNoMemory : OrbReason::kRefusedTypeCode, start);
  return nullptr;
}

void CdrReader::note_enclosing(size_t start, const char *id)
{
  auto it =
      std::lower_bound(typecodes_.begin() + static_cast<std::ptrdiff_t>(scope_), typecodes_.end(),
                       start, [](const TypeCodeAt &t, size_t pos) { return t.pos < pos; });
  if (it != typecodes_.end() && it->pos == start)
    it->id = id;
}

// An offset back to a TypeCode read earlier within the same outermost TypeCode, as the encoder
// writes them. One to the start of a struct, union or exception still being read is a recursion:
// a placeholder of its id, which the type binds when it is made (and refuses when it would hold
// itself in place). One to any other TypeCode still being read (an alias or a sequence of the
// struct around the indirection, as the peer ORBs write a sequence typedef of a recursive
// struct) is that type again with the struct in it a placeholder (see read_again); one to a type
// with no struct, union or exception between points nowhere. One into another outermost TypeCode
// (an earlier any's, or a TypeCode value's) is refused: each any would share a type the encoder
// then writes out in full for every one, so that a few octets per any would encode to the whole
// type each.
CORBA_TypeCode CdrReader::read_indirection(size_t start)
{
  CORBA_long offset;
  if (!get(&offset))
    return nullptr;
  const size_t at = last_;
  const long long target = static_cast<long long>(at) + offset;
  auto it = std::lower_bound(
      typecodes_.begin() + static_cast<std::ptrdiff_t>(scope_), typecodes_.end(), target,
      [](const TypeCodeAt &t, long long pos) { return static_cast<long long>(t.pos) < pos; });
  if (offset >= 0 || it == typecodes_.end() || static_cast<long long>(it->pos) != target) {
    fail(OrbReason::kBadIndirection, at);
    return nullptr;
  }
  CORBA_TypeCode tc = it->tc;
  if (!tc && !it->id)
    return read_again(static_cast<size_t>(it - typecodes_.begin()), at, start);
  if (!tc) {
    CORBA_Environment local;
    CORBA_exception_init(&local);
    if (!(tc = made(CORBA_ORB_create_recursive_tc(nullptr, it->id, &local), &local, start)))
      return nullptr;
    // An indirection is a TypeCode too: a later one may point at it.
    typecodes_.push_back({start, tc, nullptr, swap_, nullptr});
    return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  }
  typecodes_.push_back({start, nullptr, nullptr, swap_, nullptr});
  typecodes_.back().tc = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
}

// The TypeCode at typecodes_[target], still being read, again from its start, with the first
// struct, union or exception still being read within it (where the indirection at at stands) a
// placeholder of that type's id: what the indirection stands for, which that type binds when it
// is made. Between the two stand only aliases, sequences, arrays and boxes (each with one content
// type, the next), so that the read again is of their headers and lengths alone, the struct's
// octets skipped by the length of its encapsulation; anything else there points nowhere. Its
// answer is kept for every later indirection to the same TypeCode, and a read again reads no
// indirection, so that no TypeCode is read more than twice: the work stays within the input's
// size.
CORBA_TypeCode CdrReader::read_again(size_t target, size_t at, size_t start)
{
  if (!typecodes_[target].again) {
    const TypeCodeAt &t = typecodes_[target];
    auto stop =
        std::find_if(typecodes_.begin() + static_cast<std::ptrdiff_t>(target) + 1, typecodes_.end(),
                     [](const TypeCodeAt &open) { return !open.tc && open.id; });
    if (stop == typecodes_.end() || again_stop_ != SIZE_MAX) {
      fail(OrbReason::kBadIndirection, at);
      return nullptr;
    }
    const Frame outer{base_, end_, swap_};
    const size_t pos = pos_;
    const size_t last = last_;
    base_ = t.pos; // the kind and the length after it are all read at this level
    end_ = size_;
    swap_ = t.swap;
    pos_ = t.pos;
    again_stop_ = stop->pos;
    again_id_ = stop->id;
    again_at_ = at;
    CORBA_TypeCode tc = read_typecode(2);
    again_stop_ = SIZE_MAX;
    again_id_ = nullptr;
    base_ = outer.base;
    end_ = outer.end;
    swap_ = outer.swap;
    pos_ = pos;
    last_ = last;
    if (!tc) {
      fail(OrbReason::kBadIndirection, at);
      return nullptr;
    }
    typecodes_[target].again = tc;
  }
  CORBA_TypeCode tc = typecodes_[target].again;
  typecodes_.push_back({start, nullptr, nullptr, swap_, nullptr});
  typecodes_.back().tc = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
}

// A TypeCode read again: at the struct, union or exception the read stops at, a placeholder of
// its id; an alias, sequence, array or box around it as the first time; nothing else.
CORBA_TypeCode CdrReader::read_again_params(CORBA_unsigned_long kind, size_t start, unsigned depth)
{
  if (start == again_stop_) {
    Frame outer;
    if (!enter(&outer))
      return nullptr;
    leave(outer);
    CORBA_Environment local;
    CORBA_exception_init(&local);
    return made(CORBA_ORB_create_recursive_tc(nullptr, again_id_, &local), &local, start);
  }
  if (kind != CORBA_tk_alias && kind != CORBA_tk_sequence && kind != CORBA_tk_array &&
      kind != CORBA_tk_value_box) {
    fail(OrbReason::kBadIndirection, again_at_);
    return nullptr;
  }
  return read_params(static_cast<CORBA_TCKind>(kind), start, depth);
}

CORBA_TypeCode CdrReader::read_typecode(unsigned depth)
{
  if (depth > kMaxTypeDepth) {
    fail(OrbReason::kTypeTooDeep, aligned(4));
    return nullptr;
  }
  CORBA_unsigned_long kind;
  if (!get(&kind))
    return nullptr;
  const size_t start = last_;
  if (again_stop_ != SIZE_MAX)
    return read_again_params(kind, start, depth);
  if (depth == 1)
    scope_ = typecodes_.size();
  if (kind == kCdrIndirection)
    return read_indirection(start);
  if (kind > CORBA_tk_local_interface) {
    fail(OrbReason::kBadKind, start);
    return nullptr;
  }
  const size_t slot = typecodes_.size();
  typecodes_.push_back({start, nullptr, nullptr, swap_, nullptr});
  CORBA_TypeCode tc = read_params(static_cast<CORBA_TCKind>(kind), start, depth);
  typecodes_[slot].id = nullptr;
  if (tc)
    typecodes_[slot].tc = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  return tc;
}

CORBA_TypeCode CdrReader::read_params(CORBA_TCKind kind, size_t start, unsigned depth)
{
  CORBA_Environment local;
  CORBA_exception_init(&local);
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
    return orb_constant_tc(kind);
  case CORBA_tk_string:
  case CORBA_tk_wstring: {
    CORBA_unsigned_long bound;
    if (!get(&bound))
      return nullptr;
    if (bound == 0)
      return orb_constant_tc(kind);
    return made(kind == CORBA_tk_string ? CORBA_ORB_create_string_tc(nullptr, bound, &local)
                                        : CORBA_ORB_create_wstring_tc(nullptr, bound, &local),
                &local, start);
  }
  case CORBA_tk_fixed: {
    CORBA_unsigned_short digits;
    CORBA_short scale;
    if (!get(&digits) || !get(&scale))
      return nullptr;
    return made(CORBA_ORB_create_fixed_tc(nullptr, digits, scale, &local), &local, start);
  }
  case CORBA_tk_value:
    return read_value_params(start, depth);
  case CORBA_tk_struct:
  case CORBA_tk_except:
    return read_struct_params(kind, start, depth);
  case CORBA_tk_union:
    return read_union_params(start, depth);
  case CORBA_tk_enum:
    return read_enum_params(start);
  case CORBA_tk_objref:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    break;
  }
  // The kinds whose parameters are an id and a name, a content type, or both.
  Frame outer;
  if (!enter(&outer))
    return nullptr;
  HeldTypeCodes held;
  CORBA_unsigned_long len;
  const char *id = "";
  const char *name = "";
  if (kind != CORBA_tk_sequence && kind != CORBA_tk_array &&
      (!(id = get_string(0, &len)) || !(name = get_string(0, &len))))
    return nullptr;
  CORBA_TypeCode content = nullptr;
  CORBA_unsigned_long length = 0;
  const bool id_only = kind == CORBA_tk_objref || kind == CORBA_tk_native ||
                       kind == CORBA_tk_abstract_interface || kind == CORBA_tk_local_interface;
  if (!id_only && !(content = held.keep(read_typecode(depth + 1))))
    return nullptr;
  if ((kind == CORBA_tk_sequence || kind == CORBA_tk_array) && !get(&length))
    return nullptr;
  leave(outer);
  CORBA_TypeCode tc = nullptr;
  if (kind == CORBA_tk_objref)
    tc = CORBA_ORB_create_interface_tc(nullptr, id, name, &local);
  else if (kind == CORBA_tk_native)
    tc = CORBA_ORB_create_native_tc(nullptr, id, name, &local);
  else if (kind == CORBA_tk_abstract_interface)
    tc = CORBA_ORB_create_abstract_interface_tc(nullptr, id, name, &local);
  else if (kind == CORBA_tk_local_interface)
    tc = CORBA_ORB_create_local_interface_tc(nullptr, id, name, &local);
  else if (kind == CORBA_tk_alias)
    tc = CORBA_ORB_create_alias_tc(nullptr, id, name, content, &local);
  else if (kind == CORBA_tk_value_box)
    tc = CORBA_ORB_create_value_box_tc(nullptr, id, name, content, &local);
  else if (kind == CORBA_tk_sequence)
    tc = CORBA_ORB_create_sequence_tc(nullptr, length, content, &local);
  else
    tc = CORBA_ORB_create_array_tc(nullptr, length, content, &local);
  return made(tc, &local, start);
}

CORBA_TypeCode CdrReader::read_struct_params(CORBA_TCKind kind, size_t start, unsigned depth)
{
  Frame outer;
  if (!enter(&outer))
    return nullptr;
  CORBA_unsigned_long len, count;
  const char *id, *name;
  if (!(id = get_string(0, &len)) || !(name = get_string(0, &len)) || !get(&count))
    return nullptr;
  note_enclosing(start, id);
  if (count > (end_ - pos_) / kMinStructMember) {
    fail(OrbReason::kLengthPastEnd, last_);
    return nullptr;
  }
  HeldTypeCodes held;
  std::vector<CORBA_StructMember> members(count);
  for (CORBA_StructMember &m : members) {
    if (!(m.name = const_cast<CORBA_char *>(get_string(0, &len))) ||
        !(m.type = held.keep(read_typecode(depth + 1))))
      return nullptr;
    m.type_def = CORBA_OBJECT_NIL;
  }
  leave(outer);
  CORBA_StructMemberSeq seq{count, count, members.data(), CORBA_FALSE};
  CORBA_Environment local;
  CORBA_exception_init(&local);
  return made(kind == CORBA_tk_struct
                  ? CORBA_ORB_create_struct_tc(nullptr, id, name, &seq, &local)
                  : CORBA_ORB_create_exception_tc(nullptr, id, name, &seq, &local),
              &local, start);
}

// A valuetype's modifier, concrete base (tk_null for none) and members with their visibility.
CORBA_TypeCode CdrReader::read_value_params(size_t start, unsigned depth)
{
  Frame outer;
  if (!enter(&outer))
    return nullptr;
  CORBA_unsigned_long len, count;
  CORBA_short modifier;
  const char *id, *name;
  HeldTypeCodes held;
  CORBA_TypeCode base;
  if (!(id = get_string(0, &len)) || !(name = get_string(0, &len)) || !get(&modifier) ||
      !(base = held.keep(read_typecode(depth + 1))) || !get(&count))
    return nullptr;
  if (count > (end_ - pos_) / kMinStructMember) {
    fail(OrbReason::kLengthPastEnd, last_);
    return nullptr;
  }
  std::vector<CORBA_ValueMember> members(count);
  for (CORBA_ValueMember &m : members) {
    if (!(m.name = const_cast<CORBA_char *>(get_string(0, &len))) ||
        !(m.type = held.keep(read_typecode(depth + 1))) || !get(&m.access))
      return nullptr;
    m.type_def = CORBA_OBJECT_NIL;
  }
  leave(outer);
  CORBA_ValueMemberSeq seq{count, count, members.data(), CORBA_FALSE};
  CORBA_Environment local;
  CORBA_exception_init(&local);
  return made(CORBA_ORB_create_value_tc(nullptr, id, name, modifier, base, &seq, &local), &local,
              start);
}

// Labels are values of the discriminator's type; every negative default index means none, and
// the default member's label (a zero) stands for nothing.
CORBA_TypeCode CdrReader::read_union_params(size_t start, unsigned depth)
{
  Frame outer;
  if (!enter(&outer))
    return nullptr;
  HeldTypeCodes held;
  CORBA_unsigned_long len, count;
  CORBA_long default_index;
  const char *id, *name;
  CORBA_TypeCode disc;
  if (!(id = get_string(0, &len)) || !(name = get_string(0, &len)))
    return nullptr;
  note_enclosing(start, id);
  if (!(disc = held.keep(read_typecode(depth + 1))) || !get(&default_index))
    return nullptr;
  const size_t default_at = last_;
  if (!get(&count))
    return nullptr;
  if (count > (end_ - pos_) / kMinUnionMember) {
    fail(OrbReason::kLengthPastEnd, last_);
    return nullptr;
  }
  if (default_index >= 0 && static_cast<CORBA_unsigned_long>(default_index) >= count) {
    fail(OrbReason::kBadDefaultIndex, default_at);
    return nullptr;
  }
  union LabelSlot {
    CORBA_unsigned_long_long ll;
    CORBA_unsigned_long l;
    CORBA_unsigned_short s;
    CORBA_octet o;
  };
  std::vector<LabelSlot> labels(count);
  std::vector<CORBA_UnionMember> members(count);
  static const CORBA_octet default_label = 0;
  if (count > 0 && !is_discriminator_kind(orb_unalias(disc)->rec->kind)) {
    fail(OrbReason::kBadDiscriminator, pos_); // no label can be read as this type
    return nullptr;
  }
  for (CORBA_unsigned_long i = 0; i < count; i++) {
    CORBA_UnionMember &m = members[i];
    labels[i].ll = 0;
    char *pos = reinterpret_cast<char *>(&labels[i]);
    if (!read_value(&pos, disc) || !(m.name = const_cast<CORBA_char *>(get_string(0, &len))) ||
        !(m.type = held.keep(read_typecode(depth + 1))))
      return nullptr;
    const bool is_default = static_cast<CORBA_long>(i) == default_index;
    m.label._type = is_default ? TC_CORBA_octet : disc;
    m.label._value =
        is_default ? const_cast<CORBA_octet *>(&default_label) : static_cast<void *>(&labels[i]);
    m.label._release = CORBA_FALSE;
    m.type_def = CORBA_OBJECT_NIL;
  }
  leave(outer);
  CORBA_UnionMemberSeq seq{count, count, members.data(), CORBA_FALSE};
  CORBA_Environment local;
  CORBA_exception_init(&local);
  return made(CORBA_ORB_create_union_tc(nullptr, id, name, disc, &seq, &local), &local, start);
}

CORBA_TypeCode CdrReader::read_enum_params(size_t start)
{
  Frame outer;
  if (!enter(&outer))
    return nullptr;
  CORBA_unsigned_long len, count;
  const char *id, *name;
  if (!(id = get_string(0, &len)) || !(name = get_string(0, &len)) || !get(&count))
    return nullptr;
  if (count > (end_ - pos_) / kMinEnumerator) {
    fail(OrbReason::kLengthPastEnd, last_);
    return nullptr;
  }
  std::vector<CORBA_Identifier> names(count);
  for (CORBA_Identifier &n : names) {
    if (!(n = const_cast<CORBA_char *>(get_string(0, &len))))
      return nullptr;
  }
  leave(outer);
  CORBA_EnumMemberSeq seq{count, count, names.data(), CORBA_FALSE};
  CORBA_Environment local;
  CORBA_exception_init(&local);
  return made(CORBA_ORB_create_enum_tc(nullptr, id, name, &seq, &local), &local, start);
}

// The fewest octets a value of the type takes on the wire (padding aside): a length that claims
// more elements than the rest of the input could hold is refused before anything is allocated.
size_t CdrReader::min_wire(CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  auto known = wire_.find(ut);
  if (known != wire_.end())
    return known->second;
  size_t n = 0;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_octet:
    n = 1;
    break;
  case CORBA_tk_short:
  case CORBA_tk_ushort:
    n = 2;
    break;
  case CORBA_tk_wchar:
    n = 3;
    break;
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
  case CORBA_tk_enum:
  case CORBA_tk_wstring:
  case CORBA_tk_TypeCode:
  case CORBA_tk_any:
  case CORBA_tk_sequence:
  case CORBA_tk_Principal:
    n = 4;
    break;
  case CORBA_tk_string:
    n = 5;
    break;
  case CORBA_tk_double:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_objref:
    n = 8;
    break;
  case CORBA_tk_longdouble:
    n = kCdrLongDoubleBytes;
    break;
  case CORBA_tk_fixed:
    n = ut->rec->digits / 2 + 1;
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      const size_t m = min_wire(ut->rec->subtypes[i]);
      n = m > SIZE_MAX - n ? SIZE_MAX : n + m;
    }
    break;
  case CORBA_tk_union: // the discriminator may select no member
    n = min_wire(ut->rec->discriminator);
    break;
  case CORBA_tk_array: {
    const size_t e = min_wire(ut->rec->subtypes[0]);
    n = e != 0 && ut->rec->length > SIZE_MAX / e ? SIZE_MAX : e * ut->rec->length;
    break;
  }
  }
  wire_.emplace(ut, n);
  return n;
}
