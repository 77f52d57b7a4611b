// The TypeCode generator: a few TypeCodes per input, of every kind, nested up to kMaxDepth,
// with names, labels and discriminators drawn so that creation is sometimes refused. Only these
// functions create TypeCodes; the session owns every one they make and releases it at the end.
#include "harness.h"

namespace dynany_fuzz {

namespace {

const char *const kNames[] = {"a", "b", "c", "", nullptr, "a"};

} // namespace

// A TypeCode as text, for tracing.
std::string describe(CORBA_TypeCode tc)
{
  if (!tc)
    return "null";
  std::string s = std::to_string(tc->rec->kind);
  switch (tc->rec->kind) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
    s += "{";
    if (tc->rec->kind == CORBA_tk_union)
      s += describe(tc->rec->discriminator) + ":";
    for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts; i++) {
      s += (i ? "," : "") + describe(tc->rec->subtypes[i]);
      if (tc->rec->kind == CORBA_tk_union)
        s += (static_cast<CORBA_long>(i) == tc->rec->default_index ? "=default " : "=") +
             std::to_string(tc->rec->label_values[i]);
    }
    return s + "}";
  case CORBA_tk_enum:
    return s + "#" + std::to_string(tc->rec->sub_parts);
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return s + "[" + std::to_string(tc->rec->length) + "]" + describe(tc->rec->subtypes[0]);
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
    return s + ">" + describe(tc->rec->subtypes[0]);
  default:
    return s;
  }
}

CORBA_TypeCode unalias(CORBA_TypeCode tc)
{
  while (tc && tc->rec->kind == CORBA_tk_alias)
    tc = tc->rec->subtypes[0];
  return tc;
}

CORBA_TypeCode Session::keep(CORBA_TypeCode tc)
{
  owned_tcs_.push_back(tc);
  return tc;
}

// Checks a TypeCode creation: a TypeCode and no exception, or nil with BAD_PARAM or
// BAD_TYPECODE. A refused TypeCode is replaced by tk_long.
CORBA_TypeCode Session::made(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (ev->_major == CORBA_NO_EXCEPTION) {
    CHECK(tc != nullptr && ev->_id == nullptr, "TypeCode creation returned nil without raising");
    return keep(tc);
  }
  CHECK(tc == nullptr, "TypeCode creation raised and returned a TypeCode");
  CHECK(ev->_id && (strcmp(ev->_id, ex_CORBA_BAD_PARAM) == 0 ||
                    strcmp(ev->_id, ex_CORBA_BAD_TYPECODE) == 0),
        "TypeCode creation raised something else than BAD_PARAM or BAD_TYPECODE");
  CORBA_exception_free(ev);
  return TC_CORBA_long;
}

const char *Session::name()
{
  return kNames[in_.below(sizeof kNames / sizeof kNames[0])];
}

CORBA_TypeCode Session::gen_enum()
{
  std::vector<CORBA_Identifier> names;
  for (unsigned n = in_.below(5); n > 0; n--)
    names.push_back(const_cast<CORBA_char *>(name()));
  CORBA_EnumMemberSeq seq{static_cast<CORBA_unsigned_long>(names.size()),
                          static_cast<CORBA_unsigned_long>(names.size()), names.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_enum_tc(nullptr, "IDL:fuzz/E:1.0", "E", &seq, &ev);
  return made(tc, &ev);
}

// Every kind that has no components (aliases, constructed kinds and kinds above 28 aside): a
// constant by the value drawn, or one made here where the table holds null.
CORBA_TypeCode Session::gen_leaf()
{
  static const CORBA_TypeCode kConstants[] = {
      TC_null,
      TC_void,
      TC_CORBA_short,
      TC_CORBA_long,
      TC_CORBA_unsigned_short,
      TC_CORBA_unsigned_long,
      TC_CORBA_float,
      TC_CORBA_double,
      TC_CORBA_boolean,
      TC_CORBA_char,
      TC_CORBA_octet,
      TC_CORBA_any,
      TC_CORBA_TypeCode,
      TC_CORBA_Principal,
      TC_CORBA_Object,
      nullptr, // 15: an interface
      nullptr, // 16: an enum
      TC_CORBA_string,
      nullptr, // 18: a bounded string
      TC_CORBA_long_long,
      TC_CORBA_unsigned_long_long,
      TC_CORBA_long_double,
      TC_CORBA_wchar,
      TC_CORBA_wstring,
      nullptr, // 24: a bounded wstring
      nullptr, // 25: a fixed
      nullptr, // 26: a native
      nullptr, // 27: one of the ORB's own constructed types
  };
  const unsigned choice = in_.below(sizeof kConstants / sizeof kConstants[0]);
  if (kConstants[choice])
    return kConstants[choice];
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (choice) {
  case 15:
    return made(CORBA_ORB_create_interface_tc(nullptr, "IDL:fuzz/I:1.0", "I", &ev), &ev);
  case 16:
    return gen_enum();
  case 18:
    return made(CORBA_ORB_create_string_tc(nullptr, in_.below(4), &ev), &ev);
  case 24:
    return made(CORBA_ORB_create_wstring_tc(nullptr, in_.below(4), &ev), &ev);
  case 25: {
    CORBA_unsigned_short digits = in_.below(34);
    CORBA_short scale = static_cast<CORBA_short>(in_.below(34)) - 1;
    return made(CORBA_ORB_create_fixed_tc(nullptr, digits, scale, &ev), &ev);
  }
  case 26:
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

CORBA_TypeCode Session::gen_struct(int depth, bool exception)
{
  std::vector<CORBA_StructMember> members;
  for (unsigned n = in_.below(5); n > 0; n--)
    members.push_back({const_cast<CORBA_char *>(name()), gen_tc(depth + 1), nullptr});
  CORBA_StructMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                            static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = exception
                          ? CORBA_ORB_create_exception_tc(nullptr, "IDL:fuzz/X:1.0", "X", &seq, &ev)
                          : CORBA_ORB_create_struct_tc(nullptr, "IDL:fuzz/S:1.0", "S", &seq, &ev);
  return made(tc, &ev);
}

// Mostly a type that can discriminate a union: the integral constants by the value drawn, then
// an enum, an alias, any type, and octet for the rest.
CORBA_TypeCode Session::gen_discriminator(int depth)
{
  static const CORBA_TypeCode kIntegral[] = {
      TC_CORBA_boolean, TC_CORBA_char,          TC_CORBA_short,     TC_CORBA_unsigned_short,
      TC_CORBA_long,    TC_CORBA_unsigned_long, TC_CORBA_long_long, TC_CORBA_unsigned_long_long,
      TC_CORBA_wchar,
  };
  constexpr unsigned kCount = sizeof kIntegral / sizeof kIntegral[0];
  const unsigned choice = in_.below(kCount + 4);
  if (choice < kCount)
    return kIntegral[choice];
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (choice - kCount) {
  case 0:
    return gen_enum();
  case 1:
    return made(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/D:1.0", "D", TC_CORBA_long, &ev), &ev);
  case 2:
    return gen_tc(depth + 1); // usually one that cannot discriminate
  default:
    return TC_CORBA_octet;
  }
}

CORBA_TypeCode Session::gen_union(int depth)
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
      break;
    }
  }
  CORBA_UnionMemberSeq seq{n, n, members.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_union_tc(nullptr, "IDL:fuzz/U:1.0", "U", disc, &seq, &ev);
  return made(tc, &ev);
}

CORBA_TypeCode Session::gen_tc(int depth)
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
  case 14:
    return made(
        CORBA_ORB_create_value_box_tc(nullptr, "IDL:fuzz/B:1.0", "B", gen_tc(depth + 1), &ev), &ev);
  default:
    // A TypeCode made earlier: equal types in several places.
    return tcs_.empty() ? gen_leaf() : tcs_[in_.below(tcs_.size())];
  }
}

CORBA_TypeCode Session::pick_tc()
{
  return tcs_[in_.below(tcs_.size())];
}

} // namespace dynany_fuzz
