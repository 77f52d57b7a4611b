// Random types and values for the CDR harness and the tests: an input of bytes read front to
// back, TypeCodes of every kind (nesting up to depth 4, made through the ORB's creators and
// checked), drawn from the input as the DynAny harness draws its own, and values of them. A
// seeded random byte stream gives the tests the same trees the fuzzers explore.
#ifndef NUVAK_FUZZ_COMMON_GENERATOR_H
#define NUVAK_FUZZ_COMMON_GENERATOR_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/common/input.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"

namespace fuzzgen {

#define FUZZGEN_CHECK(cond, what)                                                                  \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "fuzz generator: %s: %s\n", what, #cond);                                    \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

constexpr int kMaxDepth = 4;

const char *const kNames[] = {"a", "b", "c", "", nullptr, "a"};

// Makes TypeCodes from the input and keeps one reference to each until it is destroyed. With
// wire_only, kinds whose values cannot go on the wire (Principal, native, value boxes) are
// replaced, fixed types get parameters the creator takes, and enums have at least one
// enumerator; the input is read the same way.
class TypeGen {
public:
  explicit TypeGen(Input &in, bool wire_only = false) : in_(in), wire_only_(wire_only)
  {
  }
  ~TypeGen()
  {
    for (CORBA_TypeCode tc : owned_)
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
  }
  TypeGen(const TypeGen &) = delete;
  TypeGen &operator=(const TypeGen &) = delete;

  // A TypeCode of depth at most kMaxDepth - depth (borrowed: valid while the generator lives).
  CORBA_TypeCode gen_tc(int depth);
  const char *name();

  // The outermost TypeCodes made so far, which gen_tc may pick again (the caller adds them).
  std::vector<CORBA_TypeCode> roots;

private:
  CORBA_TypeCode keep(CORBA_TypeCode tc);
  CORBA_TypeCode made(CORBA_TypeCode tc, CORBA_Environment *ev);
  CORBA_TypeCode gen_leaf();
  CORBA_TypeCode gen_enum();
  CORBA_TypeCode gen_struct(int depth, bool exception);
  CORBA_TypeCode gen_union(int depth);
  CORBA_TypeCode gen_discriminator(int depth);

  Input &in_;
  bool wire_only_;
  std::vector<CORBA_TypeCode> owned_; // one reference each
};

inline CORBA_TypeCode TypeGen::keep(CORBA_TypeCode tc)
{
  owned_.push_back(tc);
  return tc;
}

// Checks a TypeCode creation: a TypeCode and no exception, or nil with BAD_PARAM or
// BAD_TYPECODE. A refused TypeCode is replaced by tk_long.
inline CORBA_TypeCode TypeGen::made(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (ev->_major == CORBA_NO_EXCEPTION) {
    FUZZGEN_CHECK(tc != nullptr && ev->_id == nullptr,
                  "TypeCode creation returned nil without raising");
    return keep(tc);
  }
  FUZZGEN_CHECK(tc == nullptr, "TypeCode creation raised and returned a TypeCode");
  FUZZGEN_CHECK(ev->_id && (strcmp(ev->_id, ex_CORBA_BAD_PARAM) == 0 ||
                            strcmp(ev->_id, ex_CORBA_BAD_TYPECODE) == 0),
                "TypeCode creation raised something else than BAD_PARAM or BAD_TYPECODE");
  CORBA_exception_free(ev);
  return TC_CORBA_long;
}

inline const char *TypeGen::name()
{
  return kNames[in_.below(sizeof kNames / sizeof kNames[0])];
}

inline CORBA_TypeCode TypeGen::gen_enum()
{
  std::vector<CORBA_Identifier> names;
  unsigned n = in_.below(5);
  if (wire_only_ && n == 0) // an enum without enumerators has no value to write
    n = 1;
  for (; n > 0; n--)
    names.push_back(const_cast<CORBA_char *>(name()));
  CORBA_EnumMemberSeq seq{static_cast<CORBA_unsigned_long>(names.size()),
                          static_cast<CORBA_unsigned_long>(names.size()), names.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_enum_tc(nullptr, "IDL:fuzz/E:1.0", "E", &seq, &ev);
  return made(tc, &ev);
}

// Every kind that has no components (aliases, constructed kinds and kinds above 28 aside).
inline CORBA_TypeCode TypeGen::gen_leaf()
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (in_.below(28)) {
  case 0:
    return TC_null;
  case 1:
    return TC_void;
  case 2:
    return TC_CORBA_short;
  case 3:
    return TC_CORBA_long;
  case 4:
    return TC_CORBA_unsigned_short;
  case 5:
    return TC_CORBA_unsigned_long;
  case 6:
    return TC_CORBA_float;
  case 7:
    return TC_CORBA_double;
  case 8:
    return TC_CORBA_boolean;
  case 9:
    return TC_CORBA_char;
  case 10:
    return TC_CORBA_octet;
  case 11:
    return TC_CORBA_any;
  case 12:
    return TC_CORBA_TypeCode;
  case 13:
    return wire_only_ ? TC_CORBA_long : TC_CORBA_Principal;
  case 14:
    return TC_CORBA_Object;
  case 15:
    return made(CORBA_ORB_create_interface_tc(nullptr, "IDL:fuzz/I:1.0", "I", &ev), &ev);
  case 16:
    return gen_enum();
  case 17:
    return TC_CORBA_string;
  case 18:
    return made(CORBA_ORB_create_string_tc(nullptr, in_.below(4), &ev), &ev);
  case 19:
    return TC_CORBA_long_long;
  case 20:
    return TC_CORBA_unsigned_long_long;
  case 21:
    return TC_CORBA_long_double;
  case 22:
    return TC_CORBA_wchar;
  case 23:
    return TC_CORBA_wstring;
  case 24:
    return made(CORBA_ORB_create_wstring_tc(nullptr, in_.below(4), &ev), &ev);
  case 25: {
    CORBA_unsigned_short digits = in_.below(34);
    CORBA_short scale = static_cast<CORBA_short>(in_.below(34)) - 1;
    if (wire_only_) { // parameters the creator takes
      digits = static_cast<CORBA_unsigned_short>(1 + digits % 31);
      scale = static_cast<CORBA_short>(scale < 0 ? 0 : scale % (digits + 1));
    }
    return made(CORBA_ORB_create_fixed_tc(nullptr, digits, scale, &ev), &ev);
  }
  case 26:
    if (wire_only_)
      return TC_CORBA_long;
    return made(CORBA_ORB_create_native_tc(nullptr, "IDL:fuzz/N:1.0", "N", &ev), &ev);
  default: {
    // The ORB's own pair and sequence types.
    CORBA_TypeCode orb_types[] = {TC_DynamicAny_NameValuePair,
                                  TC_DynamicAny_NameDynAnyPair,
                                  TC_CORBA_sequence_DynamicAny_NameValuePair,
                                  TC_CORBA_sequence_DynamicAny_NameDynAnyPair,
                                  TC_CORBA_sequence_CORBA_any,
                                  TC_CORBA_sequence_CORBA_Object};
    return orb_types[in_.below(6)];
  }
  }
}

inline CORBA_TypeCode TypeGen::gen_struct(int depth, bool exception)
{
  std::vector<CORBA_StructMember> members;
  for (unsigned n = in_.below(5); n > 0; n--)
    members.push_back({const_cast<CORBA_char *>(name()), gen_tc(depth + 1), nullptr});
  const char *id = exception ? "IDL:fuzz/X:1.0" : "IDL:fuzz/S:1.0";
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  if (in_.below(4) == 0) { // recursive: a sequence of itself among the members
    CORBA_TypeCode self = made(CORBA_ORB_create_recursive_tc(nullptr, id, &ev), &ev);
    CORBA_exception_init(&ev);
    CORBA_TypeCode kids = made(CORBA_ORB_create_sequence_tc(nullptr, 0, self, &ev), &ev);
    members.insert(members.begin() + in_.below(members.size() + 1),
                   {const_cast<CORBA_char *>(name()), kids, nullptr});
    CORBA_exception_init(&ev);
  }
  CORBA_StructMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                            static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
  CORBA_TypeCode tc = exception ? CORBA_ORB_create_exception_tc(nullptr, id, "X", &seq, &ev)
                                : CORBA_ORB_create_struct_tc(nullptr, id, "S", &seq, &ev);
  return made(tc, &ev);
}

inline CORBA_TypeCode TypeGen::gen_discriminator(int depth)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (in_.below(13)) {
  case 0:
    return TC_CORBA_boolean;
  case 1:
    return TC_CORBA_char;
  case 2:
    return TC_CORBA_short;
  case 3:
    return TC_CORBA_unsigned_short;
  case 4:
    return TC_CORBA_long;
  case 5:
    return TC_CORBA_unsigned_long;
  case 6:
    return TC_CORBA_long_long;
  case 7:
    return TC_CORBA_unsigned_long_long;
  case 8:
    return TC_CORBA_wchar;
  case 9:
    return gen_enum();
  case 10:
    return made(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/D:1.0", "D", TC_CORBA_long, &ev), &ev);
  case 11:
    return gen_tc(depth + 1); // usually one that cannot discriminate
  default:
    return TC_CORBA_octet;
  }
}

inline CORBA_TypeCode TypeGen::gen_union(int depth)
{
  CORBA_TypeCode disc = gen_discriminator(depth);
  const unsigned n = 1 + in_.below(4);
  std::vector<CORBA_UnionMember> members(n);
  std::vector<uint64_t> labels(n); // little-endian: each label's low bytes are its value
  for (unsigned i = 0; i < n; i++) {
    CORBA_UnionMember &m = members[i];
    m.name = const_cast<CORBA_char *>(name());
    m.type = gen_tc(depth + 1);
    m.type_def = nullptr;
    const uint8_t b = in_.byte();
    m.label._value = &labels[i];
    m.label._release = CORBA_FALSE;
    switch (b & 7) {
    case 0: // the default member
      m.label._type = TC_CORBA_octet;
      labels[i] = 0;
      break;
    case 1: // a label of another type than the discriminator's
      m.label._type = (b & 8) ? TC_CORBA_float : TC_CORBA_short;
      labels[i] = b >> 4;
      break;
    default:
      m.label._type = disc;
      labels[i] = (b & 0xF0) == 0xF0 ? UINT64_MAX : (b >> 3) % 5;
      if (wire_only_) { // labels a reader would take: booleans 0 or 1, enumerators that exist
        const CORBA_TypeCode dut = orb_unalias(disc);
        if (dut->rec->kind == CORBA_tk_boolean)
          labels[i] %= 2;
        else if (dut->rec->kind == CORBA_tk_enum)
          labels[i] %= dut->rec->sub_parts ? dut->rec->sub_parts : 1;
      }
      break;
    }
  }
  CORBA_UnionMemberSeq seq{n, n, members.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_union_tc(nullptr, "IDL:fuzz/U:1.0", "U", disc, &seq, &ev);
  return made(tc, &ev);
}

inline CORBA_TypeCode TypeGen::gen_tc(int depth)
{
  const unsigned choice = in_.below(16);
  if (depth >= kMaxDepth || choice < 6)
    return gen_leaf();
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (choice) {
  case 6:
  case 7:
    return gen_struct(depth, false);
  case 8:
    return gen_struct(depth, true);
  case 9:
    return gen_union(depth);
  case 10: {
    static const CORBA_unsigned_long bounds[] = {0, 0, 1, 2, 3, 5};
    CORBA_unsigned_long bound = bounds[in_.below(6)];
    return made(CORBA_ORB_create_sequence_tc(nullptr, bound, gen_tc(depth + 1), &ev), &ev);
  }
  case 11:
    return made(CORBA_ORB_create_array_tc(nullptr, in_.below(4), gen_tc(depth + 1), &ev), &ev);
  case 12:
  case 13: // aliases, and through recursion alias chains
    return made(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/A:1.0", "A", gen_tc(depth + 1), &ev),
                &ev);
  case 14: {
    CORBA_TypeCode boxed = gen_tc(depth + 1);
    if (wire_only_)
      return boxed;
    return made(CORBA_ORB_create_value_box_tc(nullptr, "IDL:fuzz/B:1.0", "B", boxed, &ev), &ev);
  }
  default:
    // A TypeCode made earlier: equal types in several places.
    return roots.empty() ? gen_leaf() : roots[in_.below(roots.size())];
  }
}

// Fills the zero-filled memory at the cursor with a value of tc drawn from the input. What it
// holds (strings, buffers, any values) is ORB memory, freed with the value. Object references
// are nil, TypeCode values are tk_long or one of the roots, anys nest at most two deep.
// Sequences of recursive types being filled: past three, they are empty, so that a value of a
// recursive type stays small.
inline thread_local unsigned gen_recursion = 0;

inline void gen_value(Input &in, const TypeGen &types, char **pos, CORBA_TypeCode tc,
                      int any_depth = 0)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  orb_cursor_finish(pos, val, ut);
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_short:
  case CORBA_tk_ushort:
  case CORBA_tk_wchar: {
    const auto v = static_cast<uint16_t>(in.u32());
    memcpy(val, &v, sizeof v);
    break;
  }
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_float: {
    const uint32_t v = in.u32();
    memcpy(val, &v, sizeof v);
    break;
  }
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong: {
    const uint64_t v = in.u64();
    memcpy(val, &v, sizeof v);
    break;
  }
  case CORBA_tk_boolean:
    *reinterpret_cast<CORBA_boolean *>(val) = in.flag();
    break;
  case CORBA_tk_char:
  case CORBA_tk_octet:
    *reinterpret_cast<CORBA_octet *>(val) = in.byte();
    break;
  case CORBA_tk_enum:
    *reinterpret_cast<CORBA_unsigned_long *>(val) = in.below(ut->rec->sub_parts);
    break;
  case CORBA_tk_string: {
    std::string s = in.text();
    if (ut->rec->length != 0 && s.size() > ut->rec->length)
      s.resize(ut->rec->length);
    *reinterpret_cast<CORBA_char **>(val) = CORBA_string_dup(s.c_str());
    break;
  }
  case CORBA_tk_wstring: {
    CORBA_unsigned_long n = in.below(4);
    if (ut->rec->length != 0 && n > ut->rec->length)
      n = ut->rec->length;
    CORBA_wchar *s = CORBA_wstring_alloc(n);
    for (CORBA_unsigned_long i = 0; i < n; i++)
      s[i] = static_cast<CORBA_wchar>(1 + in.u32() % 0xffff);
    *reinterpret_cast<CORBA_wchar **>(val) = s;
    break;
  }
  case CORBA_tk_TypeCode: {
    CORBA_TypeCode t = types.roots.empty() || in.flag() ? TC_CORBA_long
                                                        : types.roots[in.below(types.roots.size())];
    *reinterpret_cast<CORBA_TypeCode *>(val) = reinterpret_cast<CORBA_TypeCode>(
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(t), nullptr));
    break;
  }
  case CORBA_tk_any: {
    auto *any = reinterpret_cast<CORBA_any *>(val);
    CORBA_TypeCode t = any_depth < 2 && !types.roots.empty() && in.flag()
                           ? types.roots[in.below(types.roots.size())]
                           : TC_null;
    any->_type = reinterpret_cast<CORBA_TypeCode>(
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(t), nullptr));
    any->_release = CORBA_TRUE;
    const CORBA_unsigned_long kind = orb_unalias(t)->rec->kind;
    if (kind != CORBA_tk_null && kind != CORBA_tk_void) {
      any->_value = Nuvak_alloc_by_tc(t);
      char *inner = static_cast<char *>(any->_value);
      gen_value(in, types, &inner, t, any_depth + 1);
    }
    break;
  }
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      char *member = orb_member_at(ut, val, i);
      gen_value(in, types, &member, ut->rec->subtypes[i], any_depth);
    }
    break;
  case CORBA_tk_union: {
    // A label of one of the members; the default member's is a value no other label uses.
    orb_write_discriminator(ut, val, ut->rec->label_values[in.below(ut->rec->sub_parts)]);
    const CORBA_long sel = orb_union_selected(ut, val);
    char *member = orb_union_member(ut, val);
    if (sel >= 0)
      gen_value(in, types, &member, ut->rec->subtypes[sel], any_depth);
    break;
  }
  case CORBA_tk_sequence: {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    const bool recursive = (ut->rec->recursion & kTcCyclic) != 0;
    CORBA_unsigned_long n = in.below(4);
    if (ut->rec->length != 0 && n > ut->rec->length)
      n = ut->rec->length;
    if (recursive && gen_recursion >= 3)
      n = 0;
    seq->_maximum = ut->rec->length;
    seq->_release = CORBA_TRUE;
    if (n == 0)
      break;
    seq->_buffer = static_cast<CORBA_octet *>(Nuvak_alloc_tcval(ut->rec->subtypes[0], n));
    seq->_length = n;
    char *elem = reinterpret_cast<char *>(seq->_buffer);
    gen_recursion += recursive ? 1 : 0;
    for (CORBA_unsigned_long i = 0; i < n; i++)
      gen_value(in, types, &elem, ut->rec->subtypes[0], any_depth);
    gen_recursion -= recursive ? 1 : 0;
    break;
  }
  case CORBA_tk_array: {
    char *elem = val;
    for (CORBA_unsigned_long i = 0; i < ut->rec->length; i++)
      gen_value(in, types, &elem, ut->rec->subtypes[0], any_depth);
    break;
  }
  case CORBA_tk_fixed: { // packed decimal: padding half-octet, digits, a sign of 0xc or 0xd
    const size_t nibbles = 2 * ut->rec->size, first = nibbles - 1 - ut->rec->digits;
    for (size_t i = 0; i < nibbles; i++) {
      const unsigned v = i + 1 == nibbles ? (in.flag() ? 0xdu : 0xcu)
                         : i < first      ? 0u
                                          : in.below(10);
      val[i / 2] =
          static_cast<char>(i % 2 == 0 ? v << 4 : (static_cast<unsigned char>(val[i / 2]) | v));
    }
    break;
  }
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_objref: // nil
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
}

} // namespace fuzzgen

#endif
