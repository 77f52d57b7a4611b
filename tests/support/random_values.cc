// Seeded random TypeCodes and values; see random_values.h.
#include "support/random_values.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "orb/orb.h"

namespace {

// Member and enumerator names: plain ones, words of the text, and names that must be quoted.
const char *const kNames[] = {"a",  "b",   "count", "long", "", "x y", "\xc3\xa9t\xc3\xa9",
                              "_d", "nil", nullptr, "a"};
// Holds no null, unlike kNames: callers build a std::string from the result, which a null pointer
// would break.
const char *const kTypeNames[] = {"T", "U", "Point", "long", "", "my type", "TRUE"};

// How many anys with a value nest inside a random value; the anys below those hold nothing.
constexpr int kAnyDepth = 2;

// The ORB call is written as the first argument, so it has already run when the body reads ev. A
// refusal leaves as a BuilderError that carries the raised id.
CORBA_TypeCode checked(CORBA_TypeCode tc, Env &ev)
{
  if (ev.raw()._major != CORBA_NO_EXCEPTION)
    throw BuilderError(std::string("random type refused: ") + describe_env(ev.raw()));
  return tc;
}

template <typename T> void put(char *val, T v)
{
  memcpy(val, &v, sizeof v);
}

// Repeating a value raises its odds: {0, 0, 2, 5} gives 0 half the time. The listed expressions
// are evaluated before the choice, so an rng_() among them is drawn even when another value wins.
template <typename T> T pick(std::mt19937 &rng, std::initializer_list<T> values)
{
  return values.begin()[rng() % values.size()];
}

} // namespace

const char *RandomValues::name()
{
  return kNames[below(sizeof kNames / sizeof kNames[0])];
}

const char *RandomValues::type_name()
{
  return kTypeNames[below(sizeof kTypeNames / sizeof kTypeNames[0])];
}

TcRef RandomValues::type(int max_depth)
{
  return gen(0, max_depth);
}

TcRef RandomValues::enumeration()
{
  std::vector<CORBA_Identifier> names;
  for (unsigned n = 1 + below(4); n > 0; n--)
    names.push_back(const_cast<CORBA_char *>(name()));
  const char *n = type_name();
  const std::string id = chance(50) ? "IDL:" + std::string(n) + ":1.0" : default_id(n);
  CORBA_EnumMemberSeq seq{static_cast<CORBA_unsigned_long>(names.size()),
                          static_cast<CORBA_unsigned_long>(names.size()), names.data(), 0};
  Env ev;
  return TcRef(checked(CORBA_ORB_create_enum_tc(nullptr, id.c_str(), n, &seq, ev), ev));
}

TcRef RandomValues::leaf()
{
  static const CORBA_TypeCode kBasic[] = {TC_null,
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
                                          TC_CORBA_string,
                                          TC_CORBA_long_long,
                                          TC_CORBA_unsigned_long_long,
                                          TC_CORBA_long_double,
                                          TC_CORBA_wchar,
                                          TC_CORBA_wstring,
                                          TC_DynamicAny_NameValuePair,
                                          TC_CORBA_sequence_CORBA_any};
  Env ev;
  switch (below(8)) {
  case 0:
    return enumeration();
  case 1:
    return chance(50) ? make_string_tc(1 + below(4)) : make_wstring_tc(1 + below(4));
  case 2: {
    const CORBA_unsigned_short digits = static_cast<CORBA_unsigned_short>(1 + below(31));
    return make_fixed(digits, static_cast<CORBA_short>(below(digits + 1u)));
  }
  case 3: {
    const char *n = type_name();
    switch (below(3)) {
    case 0:
      return make_interface(n);
    case 1:
      return TcRef(checked(CORBA_ORB_create_native_tc(nullptr, default_id(n).c_str(), n, ev), ev));
    default:
      return TcRef(checked(
          CORBA_ORB_create_value_box_tc(nullptr, default_id(n).c_str(), n, TC_CORBA_long, ev), ev));
    }
  }
  default:
    return TcRef::dup(kBasic[below(sizeof kBasic / sizeof kBasic[0])]);
  }
}

// A union over each kind of discriminator, with distinct labels and sometimes a default member.
TcRef RandomValues::discriminated(int depth, int max_depth)
{
  static const CORBA_TypeCode kDisc[] = {
      TC_CORBA_boolean, TC_CORBA_char,          TC_CORBA_short,     TC_CORBA_unsigned_short,
      TC_CORBA_long,    TC_CORBA_unsigned_long, TC_CORBA_long_long, TC_CORBA_unsigned_long_long,
      TC_CORBA_wchar};
  TcRef disc = chance(20) ? enumeration() : TcRef::dup(kDisc[below(9)]);
  if (chance(15))
    disc = make_alias("D", disc);
  CORBA_TypeCode ud = unaliased(disc);
  // How many distinct labels there can be. An enumeration made here has at most 4 enumerators, so
  // a range above 4 can only be the 1000 that stands for "plenty".
  const CORBA_unsigned_long range = ud->rec->kind == CORBA_tk_boolean ? 2
                                    : ud->rec->kind == CORBA_tk_enum  ? ud->rec->sub_parts
                                                                      : 1000;
  // Keeping n within range lets the label loop end: a boolean gets 1 or 2 labels, since a third
  // distinct one doesn't exist.
  const unsigned n = 1 + below(std::min<CORBA_unsigned_long>(range, 4));
  // A default needs a value that no label covers, so a boolean with both labels, or an enum with
  // all its ordinals labelled, gets none.
  const bool with_default = n < range && chance(40);
  std::vector<CORBA_long_long> labels;
  static const CORBA_long_long kSpread[] = {0, 1, 39, 92, 34, 127, -1, -128, 7, 65};
  while (labels.size() < n) {
    CORBA_long_long l = range <= 4 ? below(range) : kSpread[below(10)];
    const bool is_unsigned_kind = ud->rec->kind == CORBA_tk_ushort ||
                                  ud->rec->kind == CORBA_tk_ulong ||
                                  ud->rec->kind == CORBA_tk_wchar;
    // The sign is dropped before the duplicate check, so on these kinds -1 turns into 1 and is
    // drawn again if 1 is already a label. Nine distinct values remain in kSpread, enough for four
    // labels.
    if (l < 0 && (is_unsigned_kind || ud->rec->kind == CORBA_tk_char))
      l = -l;
    if (std::find(labels.begin(), labels.end(), l) == labels.end())
      labels.push_back(l);
  }
  std::vector<TcRef> types;
  std::vector<CORBA_UnionMember> members;
  // Sized in full before the loop because the labels keep pointers into it, which growth would
  // leave dangling. One CORBA_long_long has room for a value of any kind in kDisc or an enum
  // ordinal.
  std::vector<CORBA_long_long> slots(n + 1, 0);
  static const CORBA_octet kZero = 0;
  for (unsigned i = 0; i <= n; i++) {
    if (i == n && !with_default)
      break;
    types.push_back(gen(depth + 1, max_depth));
    CORBA_UnionMember m{const_cast<CORBA_char *>(name()), {}, types.back(), nullptr};
    if (i == n) {
      // An octet label with the value zero is how CORBA marks the default member, whatever the
      // discriminator's type.
      m.label = {TC_CORBA_octet, const_cast<CORBA_octet *>(&kZero), CORBA_FALSE};
    } else {
      store_integer(disc, &slots[i], labels[i]);
      m.label = {disc, &slots[i], CORBA_FALSE};
    }
    members.push_back(m);
  }
  CORBA_UnionMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                           static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
  const char *n_ = type_name();
  Env ev;
  return TcRef(
      checked(CORBA_ORB_create_union_tc(nullptr, default_id(n_).c_str(), n_, disc, &seq, ev), ev));
}

// One draw in twelve decides: 0 to 3 make a leaf, 4 and 5 a struct, 6 an exception, 7 a union, 8 a
// sequence, 9 an array, 10 an alias, and 11 repeats an earlier type. At max_depth the result is a
// leaf whatever was drawn, which ends the mutual recursion with discriminated().
TcRef RandomValues::gen(int depth, int max_depth)
{
  const unsigned choice = below(12);
  TcRef tc;
  Env ev;
  if (depth >= max_depth || choice < 4) {
    tc = leaf();
  } else if (choice < 7) {
    std::vector<TcRef> types;
    std::vector<CORBA_StructMember> members;
    for (unsigned n = below(4); n > 0; n--) {
      types.push_back(gen(depth + 1, max_depth));
      members.push_back({const_cast<CORBA_char *>(name()), types.back(), nullptr});
    }
    // A recursive struct gets a name of its own: the text cannot write one whose name a type
    // inside it takes before it refers to itself.
    const bool recursive = chance(25);
    // Unique within one generator, because each finished type adds to made_. A nested struct named
    // Rec3 has been added by the time the outer one is named, which is then at least Rec4.
    const std::string own = "Rec" + std::to_string(made_.size());
    const char *n = recursive ? own.c_str() : type_name();
    const std::string id = chance(50) ? "IDL:" + std::string(n) + ":1.0" : default_id(n);
    if (recursive) { // a sequence of itself among the members
      // The placeholder must carry the very id the struct is created with, as that ties the two
      // together. Going through an unbounded sequence gives values a way to end, with an empty
      // sequence.
      types.push_back(make_sequence(0, make_recursive(id.c_str())));
      members.insert(members.begin() + below(static_cast<unsigned>(members.size()) + 1),
                     {const_cast<CORBA_char *>(name()), types.back(), nullptr});
    }
    CORBA_StructMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                              static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
    tc = TcRef(checked(choice == 6 ? CORBA_ORB_create_exception_tc(nullptr, id.c_str(), n, &seq, ev)
                                   : CORBA_ORB_create_struct_tc(nullptr, id.c_str(), n, &seq, ev),
                       ev));
  } else if (choice == 7) {
    tc = discriminated(depth, max_depth);
  } else if (choice == 8) {
    tc = make_sequence(pick<CORBA_unsigned_long>(rng_, {0, 0, 2, 5}), gen(depth + 1, max_depth));
  } else if (choice == 9) {
    tc = make_array(below(4), gen(depth + 1, max_depth));
  } else if (choice == 10) {
    tc = make_alias(type_name(), gen(depth + 1, max_depth)); // and through recursion, chains
  } else {
    tc = made_.empty() ? leaf() : made_[below(static_cast<unsigned>(made_.size()))];
  }
  made_.push_back(tc);
  return tc;
}

OrbPtr<CORBA_any> RandomValues::value(CORBA_TypeCode tc)
{
  OrbPtr<CORBA_any> any(CORBA_any__alloc());
  any->_type = TcRef::dup(tc).release();
  any->_value = Nuvak_alloc_by_tc(tc);
  fill(static_cast<char *>(any->_value), tc, 0);
  return any;
}

OrbPtr<CORBA_any> RandomValues::nested(CORBA_TypeCode tc, unsigned levels)
{
  OrbPtr<CORBA_any> any(CORBA_any__alloc());
  any->_type = TcRef::dup(tc).release();
  any->_value = Nuvak_alloc_by_tc(tc);
  fill(static_cast<char *>(any->_value), tc, kAnyDepth);
  // Starts at 1 because the any holding the value is the first level: levels 3 wraps it twice, and
  // 0 gives the same result as 1.
  for (unsigned i = 1; i < levels; i++) {
    // The struct copy moves the type and value into inner without duplicating them. The three
    // fields of the outer any are then replaced, so each part still has one owner.
    auto *inner = static_cast<CORBA_any *>(Nuvak_alloc_by_tc(TC_CORBA_any));
    *inner = *any;
    *any = {TC_CORBA_any, inner, CORBA_TRUE};
  }
  return any;
}

// val must point to freshly allocated storage laid out for tc: several cases leave without writing
// and rely on what the allocator put there. Containers pass any_depth on unchanged; an any raises
// it.
void RandomValues::fill(char *val, CORBA_TypeCode tc, int any_depth)
{
  CORBA_TypeCode ut = unaliased(tc);
  const TypeCodeRecord *r = ut->rec;
  switch (r->kind) {
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_char:
  case CORBA_tk_octet:
  case CORBA_tk_wchar: {
    const uint64_t bits = (uint64_t{rng_()} << 32) | rng_();
    // bits is listed twice, so it is picked 2 times in 11. The last four entries lie on either
    // side of the signed 16-bit and 8-bit limits.
    store_integer(ut, val,
                  static_cast<CORBA_long_long>(
                      pick<uint64_t>(rng_, {0, 1, bits, bits, ~uint64_t{0}, uint64_t{1} << 63,
                                            (uint64_t{1} << 63) - 1, 0x7fff, 0x8000, 0x7f, 0x80})));
    break;
  }
  case CORBA_tk_boolean:
    put<CORBA_octet>(val, static_cast<CORBA_octet>(pick<unsigned>(rng_, {0, 1, 1, 0, 2, 255})));
    break;
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_longdouble: {
    const double qnan = std::numeric_limits<double>::quiet_NaN();
    const double v = pick<double>(
        rng_,
        {0.0, -0.0, 0.1, -1.5e300, 1e-310, std::numeric_limits<double>::infinity(),
         -std::numeric_limits<double>::infinity(), qnan, -qnan, std::numeric_limits<double>::max(),
         std::numeric_limits<double>::denorm_min(), static_cast<double>(rng_()) / 7.0});
    if (r->kind == CORBA_tk_float)
      put<CORBA_float>(val, std::isnan(v) ? std::copysign(std::numeric_limits<float>::quiet_NaN(),
                                                          static_cast<float>(v))
                                          : static_cast<CORBA_float>(v));
    else
      put<CORBA_double>(val, v);
    if (chance(15)) {
      // A NaN with a payload, quiet or signalling, of either sign: stored as bits, since a
      // signalling NaN loaded as a value may come out quiet.
      const uint64_t payload = pick<uint64_t>(rng_, {1, 2, 0x123, ~uint64_t{0}, rng_()});
      const bool quiet = chance(50), negative = chance(50);
      if (r->kind == CORBA_tk_float) {
        // The low 22 bits carry the payload and 0x400000 is the quiet bit. A signalling NaN with
        // payload 0 would have an empty fraction, which encodes infinity, so it gets 1. Payload
        // 0x123, quiet and negative, gives 0xffc00123.
        uint32_t fraction = static_cast<uint32_t>(payload) & 0x3fffff;
        fraction |= quiet ? 0x400000u : (fraction == 0 ? 1u : 0u);
        put<uint32_t>(val, (negative ? 0x80000000u : 0u) | 0x7f800000u | fraction);
      } else {
        uint64_t fraction = payload & 0x7ffffffffffffull;
        fraction |= quiet ? 0x8000000000000ull : (fraction == 0 ? 1u : 0u);
        put<uint64_t>(val, (negative ? uint64_t{1} << 63 : 0) | 0x7ff0000000000000ull | fraction);
      }
    }
    break;
  }
  case CORBA_tk_enum:
    put<CORBA_unsigned_long>(val, chance(80) ? below(r->sub_parts) : r->sub_parts + below(3));
    break;
  case CORBA_tk_string:
  case CORBA_tk_wstring: {
    unsigned n = below(6);
    if (r->length)
      n = std::min(n, static_cast<unsigned>(r->length));
    if (r->kind == CORBA_tk_string) {
      CORBA_char *s = CORBA_string_alloc(n);
      // Both sources leave out the zero byte, which would end the string early: sizeof kBytes - 1
      // skips the terminator, and 1 + below(255) gives 1 to 255.
      static const char kBytes[] = "a\"\\\n\t\x01\x7f\xc3\xa9' z";
      for (unsigned i = 0; i < n; i++)
        s[i] = chance(50) ? kBytes[below(sizeof kBytes - 1)] : static_cast<char>(1 + below(255));
      put(val, s);
    } else {
      CORBA_wchar *s = CORBA_wstring_alloc(n);
      for (unsigned i = 0; i < n; i++)
        s[i] = static_cast<CORBA_wchar>(chance(50) ? 32 + below(95) : 1 + below(0xffff));
      put(val, s);
    }
    break;
  }
  case CORBA_tk_TypeCode:
    // A separate generator keeps these types out of made_, so filling a value adds nothing that
    // later type() calls could repeat. release() gives the reference to the value being filled.
    if (chance(90))
      put(val, RandomValues(rng_()).type(2).release());
    break;
  case CORBA_tk_any: {
    auto *any = reinterpret_cast<CORBA_any *>(val);
    if (any_depth >= kAnyDepth || chance(15))
      break; // an any without a type
    TcRef inner = RandomValues(rng_()).type(2);
    any->_type = TcRef::dup(inner).release();
    any->_value = Nuvak_alloc_by_tc(inner);
    any->_release = CORBA_TRUE; // a union member's slot was not marked when it was allocated
    fill(static_cast<char *>(any->_value), inner, any_depth + 1);
    break;
  }
  case CORBA_tk_fixed: {
    // Packed decimal: the padding half-octet of an even number of digits, the digits, a sign.
    const size_t nibbles = 2 * r->size, first = nibbles - 1 - r->digits;
    for (size_t i = 0; i < nibbles; i++) {
      const unsigned v = i + 1 == nibbles ? (chance(50) ? 0xcu : 0xdu) : i < first ? 0u : below(10);
      // An even index writes the whole byte, clearing its low half; the odd index after it adds
      // the low half. The unsigned cast avoids sign extension when the high half is 8 or 9.
      val[i / 2] =
          static_cast<char>(i % 2 == 0 ? v << 4 : (static_cast<unsigned char>(val[i / 2]) | v));
    }
    break;
  }
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++)
      fill(orb_member_at(ut, val, i), r->subtypes[i], any_depth);
    break;
  case CORBA_tk_union: {
    const CORBA_unsigned_long i = below(r->sub_parts);
    // The discriminator has to be in place before the member is looked up. In 15 cases of 100 it
    // is 3 or 200 instead of the drawn label.
    orb_write_discriminator(
        ut, val, chance(85) ? r->label_values[i] : pick<CORBA_long_long>(rng_, {3, 200}));
    // Asked again rather than taken from i, since 3 or 200 may select another member or none. On a
    // negative result the body is left unfilled.
    const CORBA_long sel = orb_union_selected(ut, val);
    if (sel >= 0)
      fill(orb_union_member(ut, val), r->subtypes[sel], any_depth);
    break;
  }
  case CORBA_tk_sequence: {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    const bool recursive = r->recursion & kTcCyclic;
    // Stops a value of a recursive type from growing without end: three non-empty recursive
    // sequences may nest, and the next one inside them is empty.
    unsigned n = recursive && recursion_ >= 3 ? 0 : below(4);
    if (r->length)
      n = std::min(n, static_cast<unsigned>(r->length));
    seq->_maximum = r->length;
    seq->_release = CORBA_TRUE;
    if (n == 0)
      break;
    CORBA_TypeCode elem = r->subtypes[0];
    auto *buf = static_cast<char *>(Nuvak_alloc_tcval(elem, n));
    // Counted around the elements and then undone, so sequences side by side each start from the
    // same depth.
    recursion_ += recursive ? 1 : 0;
    for (unsigned k = 0; k < n; k++)
      fill(buf + k * elem->rec->size, elem, any_depth);
    recursion_ -= recursive ? 1 : 0;
    seq->_buffer = reinterpret_cast<CORBA_octet *>(buf);
    seq->_length = n;
    break;
  }
  case CORBA_tk_array: {
    CORBA_TypeCode elem = r->subtypes[0];
    for (CORBA_unsigned_long k = 0; k < r->length; k++)
      fill(val + k * elem->rec->size, elem, any_depth);
    break;
  }
  default: // values of the other kinds hold nothing, and object references stay nil
    break;
  }
}
