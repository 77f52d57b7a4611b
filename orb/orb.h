// What the other rooms may use of the ORB core: the TypeCode record's layout facts (its flags,
// the primitive layout table, member offsets and owning members), unaliasing and the groups of
// kinds, references to root objects, union member selection, the checks on values handed in, copy
// and compare, and the one walk over values that they, the CDR form and the text form visit
// (orb/walk.h, included at the end). Value memory is memory/memory.h.
#ifndef NUVAK_ORB_ORB_H
#define NUVAK_ORB_ORB_H

#include <cstddef>

#include "nuvak/corba.h"
#include "orb/cursor.h"

// Bits of TypeCodeRecord::flags.
constexpr CORBA_unsigned_long kTcOwns = 1u;     // values hold pointers to duplicate and release
constexpr CORBA_unsigned_long kTcHoldsAny = 2u; // values hold inline any records
// Values hold parts that the checks on values handed in look into: sequences, anys, TypeCodes,
// fixed values.
constexpr CORBA_unsigned_long kTcChecked = 4u;
// Kept only on types whose values take no bytes (size 0), which hold nothing else: a part of their
// values is of a kind that no wire carries here (Principal, value types, native, interfaces), or
// is a void. A size-0 type without either bit is null parts only: every walk passes its values
// over at once, and the CDR walks need only look into the ones with kTcNoWire, to refuse them.
constexpr CORBA_unsigned_long kTcNoWire = 8u;
constexpr CORBA_unsigned_long kTcVoidPart = 16u;
constexpr CORBA_unsigned_long kTcEmptyParts = kTcNoWire | kTcVoidPart;
// Values hold a union, directly or in a member or element in place (not behind a sequence
// buffer): writing such a value over another can change which member a union holds.
constexpr CORBA_unsigned_long kTcHoldsUnion = 32u;

// --- Reasons ---

// Why a system exception was raised, in a few words a program can show (Nuvak_exception_detail).
// Each reason belongs to one exception. Raising one needs no memory beyond the exception's value:
// the environment's id points at a static record that holds the reason too.
enum class OrbReason : unsigned char {
  // MARSHAL: bytes no peer writes
  kCutShort,
  kBytesLeft,
  kBadByteOrder,
  kBadEncapsulation,
  kLengthPastEnd,
  kNoTerminator,
  kNulInString,
  kPastBound,
  kBadBoolean,
  kBadEnum,
  kBadWchar,
  kOddWideString,
  kBadKind,
  kBadIndirection,
  kTypeTooDeep,
  kAnyTooDeep,
  kRefusedTypeCode,
  kBadDefaultIndex,
  kBadDiscriminator,
  kTooLong,
  kBadFixed,
  // IMP_LIMIT: what this ORB cannot hold or put on the wire
  kValueTooLarge,
  kUnsupportedTypeCode,
  kUnsupportedValue,
  kObjectReference,
  kAnyTooDeepToWrite,
  kValueTooDeep,
  // BAD_TYPECODE
  kRecursiveTypeCode,
  // NO_MEMORY
  kNoMemory,
  // BAD_PARAM
  kMissingValue,
  kNoSuchName,
  kCount
};
// Raises the system exception the reason belongs to, completed NO, with the given minor code.
void orb_raise_reason(CORBA_Environment *ev, OrbReason reason, CORBA_unsigned_long minor);

// --- Layout facts ---

// What the layout of a type comes to: the bytes of one value, its alignment as a struct member
// and what its values hold.
struct OrbLayout {
  size_t size;
  size_t align;
  CORBA_unsigned_long flags;
};

// The alignment a type gets as a struct member; on i386 doubles and long longs get 4.
template <typename T> struct OrbAlignProbe {
  char c;
  T t;
};
template <typename T> constexpr size_t kMemberAlign = offsetof(OrbAlignProbe<T>, t);

template <typename T> constexpr OrbLayout orb_layout_of(CORBA_unsigned_long flags)
{
  // T is a pointer type for the kinds whose values are pointers: their size is the point.
  return {sizeof(T), kMemberAlign<T>, flags}; // NOLINT(bugprone-sizeof-expression)
}

// The one table of the kinds whose layout does not depend on their parameters; the TypeCode
// constants are built from it too. Kinds whose layout the layout file computes give no bytes.
constexpr OrbLayout orb_primitive_layout(CORBA_TCKind kind)
{
  switch (kind) {
  case CORBA_tk_null:
    return {0, 1, 0};
  case CORBA_tk_void:
    return {0, 1, kTcVoidPart};
  case CORBA_tk_Principal:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return {0, 1, kTcNoWire};
  case CORBA_tk_short:
    return orb_layout_of<CORBA_short>(0);
  case CORBA_tk_long:
    return orb_layout_of<CORBA_long>(0);
  case CORBA_tk_ushort:
    return orb_layout_of<CORBA_unsigned_short>(0);
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    return orb_layout_of<CORBA_unsigned_long>(0);
  case CORBA_tk_float:
    return orb_layout_of<CORBA_float>(0);
  case CORBA_tk_double:
    return orb_layout_of<CORBA_double>(0);
  case CORBA_tk_boolean:
    return orb_layout_of<CORBA_boolean>(0);
  case CORBA_tk_char:
    return orb_layout_of<CORBA_char>(0);
  case CORBA_tk_octet:
    return orb_layout_of<CORBA_octet>(0);
  case CORBA_tk_any:
    return orb_layout_of<CORBA_any>(kTcOwns | kTcHoldsAny | kTcChecked);
  case CORBA_tk_TypeCode:
    return orb_layout_of<CORBA_TypeCode>(kTcOwns | kTcChecked);
  case CORBA_tk_objref:
    return orb_layout_of<CORBA_Object>(kTcOwns);
  case CORBA_tk_string:
    return orb_layout_of<CORBA_char *>(kTcOwns);
  case CORBA_tk_wstring:
    return orb_layout_of<CORBA_wchar *>(kTcOwns);
  case CORBA_tk_longlong:
    return orb_layout_of<CORBA_long_long>(0);
  case CORBA_tk_ulonglong:
    return orb_layout_of<CORBA_unsigned_long_long>(0);
  case CORBA_tk_longdouble:
    return orb_layout_of<CORBA_long_double>(0);
  case CORBA_tk_wchar:
    return orb_layout_of<CORBA_wchar>(0);
  case CORBA_tk_sequence:
    return orb_layout_of<CORBA_sequence_octet>(kTcOwns | kTcChecked);
  case CORBA_tk_fixed:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_except:
    break;
  }
  return {0, 1, 0};
}

// Fills size, c_align, flags, offsets and depth of a new TypeCode from its kind and its (already
// complete) subtypes. False when the type tree is too deep or memory ran out.
bool orb_compute_layout(CORBA_TypeCode tc);
// The same for a recursive type and its private parts (TypeCodeRecord::parts), whose subtypes
// are all set. False when a part would hold itself in place (*infinite set), the types nest too
// deeply (the root's depth then past kMaxTypeDepth) or memory ran out.
bool orb_compute_recursive_layout(CORBA_TypeCode root, bool *infinite);

// --- TypeCode records ---

// The interface of every TypeCode object, constants included.
extern const Nuvak_RootObject_Interface orb_typecode_if;
// sequence<octet>, a constant the library uses without exporting it (for encapsulations).
extern CORBA_TypeCode_struct orb_octet_sequence_tc;
// The constant TypeCode of a kind that takes no parameters (string and wstring unbounded, the
// interface Object for tk_objref); null for every other kind.
CORBA_TypeCode orb_constant_tc(CORBA_TCKind kind);

// Whether obj is a TypeCode: a root object with the TypeCode interface. Every TypeCode a caller
// hands in is checked with it, so that another object passed in its place (a DynAny, the
// factory) is refused instead of being read as one.
inline bool orb_is_typecode(const void *obj)
{
  return obj && static_cast<const Nuvak_RootObject_struct *>(obj)->interface == &orb_typecode_if;
}

// For the tests a correct caller passes on every call: the path it takes then runs straight
// through, with no taken branch, which is what the shortest operations cost most.
#define ORB_LIKELY(x) __builtin_expect(static_cast<bool>(x), 1)
#define ORB_UNLIKELY(x) __builtin_expect(static_cast<bool>(x), 0)

// n references taken or given back in one update, for the calls that take many of one object.
void orb_duplicate_refs(void *obj, CORBA_long n);
// The n references a part of a recursive type gives back, to the type it is counted on: out of
// line, so that the common release stays small enough to inline.
[[gnu::noinline, gnu::cold]] void orb_release_group_refs(CORBA_TypeCode part, CORBA_long n);

// A new reference to obj, as Nuvak_RootObject_duplicate takes it, for the library's own calls
// that make many objects: a count below zero marks an object that is never freed.
// A part of a recursive type is counted on the type it belongs to (see kTcCountedOnGroup).
inline void *orb_duplicate(void *obj)
{
  auto *o = static_cast<Nuvak_RootObject>(obj);
  if (!o)
    return obj;
  const CORBA_long refs = __atomic_load_n(&o->refs, __ATOMIC_RELAXED);
  if (refs >= 0)
    __atomic_fetch_add(&o->refs, 1, __ATOMIC_RELAXED);
  else if (ORB_UNLIKELY(refs == kTcCountedOnGroup))
    orb_duplicate_refs(static_cast<CORBA_TypeCode>(obj)->rec->group, 1);
  return obj;
}

// Whether references to tc are counted: it is no constant (a count below zero), or it is a part
// of a recursive type, counted on that type. Value memory takes references only to these.
inline bool orb_tc_counted(CORBA_TypeCode tc)
{
  const CORBA_long refs = __atomic_load_n(&tc->parent.refs, __ATOMIC_RELAXED);
  return refs >= 0 || refs == kTcCountedOnGroup;
}

inline void orb_release_refs(void *obj, CORBA_long n)
{
  auto *o = static_cast<Nuvak_RootObject>(obj);
  if (!o || n <= 0)
    return;
  CORBA_long refs = __atomic_load_n(&o->refs, __ATOMIC_ACQUIRE);
  if (refs <= 0) {
    if (ORB_UNLIKELY(refs == kTcCountedOnGroup))
      orb_release_group_refs(static_cast<CORBA_TypeCode>(obj), n);
    return;
  }
  // Holding every reference, the caller is the only one who can touch the count: the last
  // release needs no atomic update.
  if (refs == n || __atomic_sub_fetch(&o->refs, n, __ATOMIC_ACQ_REL) == 0) {
    __atomic_store_n(&o->refs, 0, __ATOMIC_RELAXED);
    if (o->interface && o->interface->destroy)
      o->interface->destroy(o);
  }
}

// The library's per-thread state is reached without a call into the dynamic loader: it is
// small, and the library is linked by its programs rather than loaded late.
#define ORB_THREAD_LOCAL [[gnu::tls_model("initial-exec")]] thread_local

// The members of a struct or exception that own something, rec->owning of them: the walks that
// copy and free a value visit only these. Each entry is the member's index and, in its top bits,
// the form layout found it in: strings and references are copied and freed without a look at
// their types.
enum class OrbOwned : size_t { kOther = 0, kString = 1, kReference = 2 };
constexpr unsigned kOwnedShift = sizeof(size_t) * 8 - 2;
constexpr size_t kOwnedIndexMask = (size_t{1} << kOwnedShift) - 1;

constexpr size_t orb_owned_entry(size_t index, OrbOwned form)
{
  return index | static_cast<size_t>(form) << kOwnedShift;
}

inline const size_t *orb_owning_members(CORBA_TypeCode ut)
{
  return ut->rec->offsets + ut->rec->sub_parts;
}

inline size_t orb_owned_index(size_t entry)
{
  return entry & kOwnedIndexMask;
}

inline OrbOwned orb_owned_form(size_t entry)
{
  return static_cast<OrbOwned>(entry >> kOwnedShift);
}

inline const char *orb_or_empty(const char *s)
{
  return s ? s : "";
}

// The parameters a TypeCode of each kind has, as bits of what orb_kind_params answers.
constexpr CORBA_unsigned_long kTcParamId = 1u;          // a repository id and a name
constexpr CORBA_unsigned_long kTcParamMembers = 2u;     // named members or enumerators
constexpr CORBA_unsigned_long kTcParamMemberTypes = 4u; // a type per member
constexpr CORBA_unsigned_long kTcParamLabels = 8u;      // labels, a discriminator, a default
constexpr CORBA_unsigned_long kTcParamLength = 16u;     // a bound or a length
constexpr CORBA_unsigned_long kTcParamContent = 32u;    // a content type
CORBA_unsigned_long orb_kind_params(CORBA_unsigned_long kind);

// Deeper type trees are refused when a TypeCode is made, so no walker can exhaust the stack.
constexpr CORBA_unsigned_long kMaxTypeDepth = 64;
// How deeply values may nest through anys: no path builds a deeper value (text, CDR, DynAny and
// copy refuse one level more) and every path that walks one refuses what callers build by hand.
// Each any record for which orb_any_nests holds is a level, the outermost the first.
constexpr unsigned kMaxAnyNesting = 128;
// How deep a whole value may be, types and anys counted together, under the same rule: a value's
// depth is its type's, and each any in it for which orb_any_nests holds adds its own type's
// depth to the whole depth of the value holding it, wherever in it the any stands. The walks take a
// few hundred bytes of stack per level (more under sanitizers), so 512 levels fit a 1 MiB stack.
constexpr unsigned kMaxValueDepth = 512;
// How deep a value of a recursive type may be in all: its depth as kMaxValueDepth counts it, and
// the depth of each sequence of a recursive type it goes into counted again. Every walk takes at
// most about 170 bytes of stack per such level in a release build, so this fits a thread of
// 256 KiB.
constexpr unsigned kMaxRecursiveValueDepth = 1024;

// The largest block the value allocators hand out; larger requests fail as if memory ran out.
constexpr size_t kMaxBlockBytes = size_t{1} << 31;

constexpr CORBA_unsigned_long kLastHandledKind = CORBA_tk_fixed;

inline CORBA_TypeCode orb_unalias(CORBA_TypeCode tc)
{
  while (tc->rec->kind == CORBA_tk_alias)
    tc = tc->rec->subtypes[0];
  return tc;
}

// Struct, union, sequence, array and exception values have components; every other kind up to
// tk_fixed is a primitive value (aliases are neither and are always followed).
inline bool orb_kind_is_constructed(CORBA_unsigned_long kind)
{
  return kind == CORBA_tk_struct || kind == CORBA_tk_union || kind == CORBA_tk_sequence ||
         kind == CORBA_tk_array || kind == CORBA_tk_except;
}
// The case labels of every kind whose values have no components (aliases aside), for switches
// that treat them alike, in two groups: the plain leaves, whose values own nothing (numbers,
// characters, booleans, enums, fixed values and the kinds of no bytes), and the owning leaves,
// strings and references. A kind added to CORBA_TCKind is in no list, so -Wswitch still names
// every switch that misses it.
#define ORB_CASE_PLAIN_LEAF_KINDS                                                                  \
  case CORBA_tk_null:                                                                              \
  case CORBA_tk_void:                                                                              \
  case CORBA_tk_short:                                                                             \
  case CORBA_tk_long:                                                                              \
  case CORBA_tk_ushort:                                                                            \
  case CORBA_tk_ulong:                                                                             \
  case CORBA_tk_float:                                                                             \
  case CORBA_tk_double:                                                                            \
  case CORBA_tk_boolean:                                                                           \
  case CORBA_tk_char:                                                                              \
  case CORBA_tk_octet:                                                                             \
  case CORBA_tk_Principal:                                                                         \
  case CORBA_tk_enum:                                                                              \
  case CORBA_tk_longlong:                                                                          \
  case CORBA_tk_ulonglong:                                                                         \
  case CORBA_tk_longdouble:                                                                        \
  case CORBA_tk_wchar:                                                                             \
  case CORBA_tk_fixed:                                                                             \
  case CORBA_tk_value:                                                                             \
  case CORBA_tk_value_box:                                                                         \
  case CORBA_tk_native:                                                                            \
  case CORBA_tk_abstract_interface:                                                                \
  case CORBA_tk_local_interface
#define ORB_CASE_OWNING_LEAF_KINDS                                                                 \
  case CORBA_tk_string:                                                                            \
  case CORBA_tk_wstring:                                                                           \
  case CORBA_tk_TypeCode:                                                                          \
  case CORBA_tk_objref
#define ORB_CASE_LEAF_KINDS                                                                        \
  ORB_CASE_PLAIN_LEAF_KINDS:                                                                       \
  ORB_CASE_OWNING_LEAF_KINDS:                                                                      \
  case CORBA_tk_any
// The kinds the walk over values (orb/walk.h) steps into itself, aliases followed first: a
// visitor's leaf hook never meets them.
#define ORB_CASE_WALKED_KINDS                                                                      \
  case CORBA_tk_any:                                                                               \
  case CORBA_tk_struct:                                                                            \
  case CORBA_tk_union:                                                                             \
  case CORBA_tk_sequence:                                                                          \
  case CORBA_tk_array:                                                                             \
  case CORBA_tk_alias:                                                                             \
  case CORBA_tk_except

inline bool orb_kind_is_primitive(CORBA_unsigned_long kind)
{
  return kind <= kLastHandledKind && kind != CORBA_tk_alias && !orb_kind_is_constructed(kind);
}

// Whether an any record is a level of any nesting: it has a type, value memory, and values that
// take bytes (a value of size 0 holds no any). Its type must be a TypeCode.
inline bool orb_any_nests(const CORBA_any *any)
{
  return any->_type && any->_value && any->_type->rec->size != 0;
}

// Where a walk stands in a value: the anys around it, the depth at which the innermost of them
// ends, and how deep the sequences of recursive types on the way count again (a top-level any
// record stands at {0, 0, 0}).
struct OrbNesting {
  unsigned anys;
  unsigned depth;
  unsigned recursion = 0;
};
// Steps into the value of an any of the given type, for which orb_any_nests holds: false, with
// at unchanged, when that value would nest deeper than kMaxAnyNesting or kMaxValueDepth allow, or
// inside a recursive value deeper than kMaxRecursiveValueDepth.
inline bool orb_nest_any(OrbNesting *at, CORBA_TypeCode type)
{
  if (at->anys >= kMaxAnyNesting || type->rec->depth > kMaxValueDepth - at->depth ||
      type->rec->depth > kMaxRecursiveValueDepth - at->depth - at->recursion)
    return false;
  at->anys++;
  at->depth += type->rec->depth;
  return true;
}

// --- Fixed-point values ---

// A fixed<digits, scale> value is digits / 2 + 1 octets of packed decimal, as CDR carries it: the
// digits two to an octet, most significant first, after a zero half-octet when digits is even,
// and the sign in the last half-octet (0xc plus, 0xd minus). Only orb/fixed.cpp looks inside;
// ut is always the unaliased tk_fixed type.

// The most a value's decimal text takes, its NUL included: a sign, "0.", 31 digits.
constexpr size_t kOrbFixedTextMax = 35;
// Whether the octets at val are a value of ut: decimal digits, the padding half-octet zero and
// a sign of 0xc or 0xd.
bool orb_fixed_valid(const void *val, CORBA_TypeCode ut);
// Writes the zero of ut (the default value) at val.
void orb_fixed_zero(char *val, CORBA_TypeCode ut);
// Writes the decimal text of the valid value at val into out (kOrbFixedTextMax bytes), with no
// leading zeros, no trailing zeros in the fraction and no point when the fraction is zero
// (123.45, -0.5, 7, 0; a negative zero is -0); returns its length.
size_t orb_fixed_format(const char *val, CORBA_TypeCode ut, char *out);
// How a fixed literal is read: kValue for the text and JSON forms (the literal alone, or 0x and
// the value's octets in hexadecimal as older texts wrote them; a minus zero stays one), kDynFixed
// for DynFixed's set_value (blanks around the literal allowed; a zero is positive).
enum class OrbFixedMode { kValue, kDynFixed };
enum class OrbFixedRead {
  kExact,      // written, every digit kept
  kTruncated,  // written, fraction digits past the scale dropped
  kNotLiteral, // not a fixed literal: nothing written
  kTooLarge    // more integer digits than the type has: nothing written
};
// Reads the n characters at s, a fixed literal as IDL writes it (an optional sign, digits with
// an optional point, an optional d or D: 123.45, -0.5, .5, 1.5d), into val as a value of ut.
// Leading zeros and trailing fraction zeros are never digits lost.
OrbFixedRead orb_fixed_read(const char *s, size_t n, CORBA_TypeCode ut, char *val,
                            OrbFixedMode mode);

// Steps into the elements of a sequence, whose value nests deeper than its type says when the
// sequence is part of a recursive type: each such step counts the sequence's depth again, so that
// a recursive value nests as far as its data goes and no further than kMaxRecursiveValueDepth
// allows. False, with at unchanged, when the elements would nest too deeply.
inline bool orb_nest_recursion(OrbNesting *at, CORBA_TypeCode seq)
{
  if (ORB_LIKELY(!(seq->rec->recursion & kTcCyclic)))
    return true;
  if (seq->rec->depth > kMaxRecursiveValueDepth - at->depth - at->recursion)
    return false;
  at->recursion += seq->rec->depth;
  return true;
}
// How many levels deep a walk may go at `at`: kMaxValueDepth, and as many more as recursion
// counted again.
inline unsigned orb_nesting_limit(const OrbNesting &at)
{
  return kMaxValueDepth + at.recursion;
}

// Whether values of tc cannot be held: it reaches a placeholder no enclosing type has bound, or
// was laid out around one. The calls that make values of a type or read them refuse it with
// BAD_TYPECODE; other types cost one test of a bit.
bool orb_tc_unbound_parts(CORBA_TypeCode tc);
inline bool orb_tc_unbound(CORBA_TypeCode tc)
{
  return ORB_UNLIKELY(tc->rec->recursion & (kTcOpen | kTcUnsized)) && orb_tc_unbound_parts(tc);
}

// --- Unions ---

// The discriminator stored at val, read as an integer (ut is the union's unaliased type).
CORBA_long_long orb_read_discriminator(CORBA_TypeCode ut, const char *val);
// Writes v as the union's discriminator at val.
void orb_write_discriminator(CORBA_TypeCode ut, char *val, CORBA_long_long v);
// The member the discriminator at val selects: its label, else the default member, else -1.
CORBA_long orb_union_selected(CORBA_TypeCode ut, const char *val);
// Where member i of a struct or exception value at val begins: the offsets computed with the
// layout are the one answer, for every walker.
inline char *orb_member_at(CORBA_TypeCode ut, char *val, CORBA_unsigned_long i)
{
  return val + ut->rec->offsets[i];
}
// Where a union value's member storage begins.
inline char *orb_union_member(CORBA_TypeCode ut, char *val)
{
  return val + ut->rec->offsets[0];
}

// --- Values ---

// Deep copy of one value between cursors. False when memory ran out; the destination is then
// still a value that can be freed.
bool orb_copy_value(char **src, char **dst, CORBA_TypeCode tc);
// Deep copy of an any record into dest (which must be empty); false when memory ran out.
bool orb_copy_any(CORBA_any *dest, const CORBA_any *src);
// Why a value handed in is refused: a TypeCode in it that is no TypeCode, anys nested deeper than
// allowed, a sequence with more elements than its bound, one with elements but no buffer, or a
// fixed value that is no packed decimal (orb_fixed_valid).
enum class OrbValueFault { kNone, kForeignType, kTooDeep, kOverBound, kNoBuffer, kBadFixed };
// Checks a value handed in (or an any record holding one), before anything copies it. at is
// where it stands: {0, 0} for an any record on its own; a value inside a DynAny's stands below
// the DynAny's own any record.
OrbValueFault orb_check_value(char *val, CORBA_TypeCode tc, OrbNesting at);
OrbValueFault orb_check_any(const CORBA_any *any, OrbNesting at);
// The system exception an any handed to the printer or the encoder is refused with before either
// walks it (null: none): BAD_PARAM for a handle that is no TypeCode or a sequence without its
// buffer, too_deep and over_bound for those faults. A walker never meets a fault check finds.
const char *orb_value_refusal(const CORBA_any *any, const char *too_deep, const char *over_bound);
// Whether two values of one type are equal.
bool orb_equal_value(char **a, char **b, CORBA_TypeCode tc);
// TypeCodes found alike (equal, or equivalent: one set for one of the two) by the comparisons
// that share it, in classes. Holds no references: it lives no longer than the types it met.
// When memory runs out it forgets nothing and learns nothing more; comparisons stay right.
class OrbTcMatches {
public:
  OrbTcMatches() = default;
  ~OrbTcMatches();
  OrbTcMatches(const OrbTcMatches &) = delete;
  OrbTcMatches &operator=(const OrbTcMatches &) = delete;

  // Whether a and b are in one class.
  bool alike(CORBA_TypeCode a, CORBA_TypeCode b);
  // Puts a and b in one class; false when the table could not grow to hold them.
  bool join(CORBA_TypeCode a, CORBA_TypeCode b);

private:
  struct Slot {
    CORBA_TypeCode tc;     // not owned; null for a free slot
    CORBA_TypeCode parent; // not owned; tc itself for the root of a class
  };
  Slot *slot(CORBA_TypeCode tc);
  Slot *add(CORBA_TypeCode tc);
  CORBA_TypeCode root(CORBA_TypeCode tc);
  Slot *slots_ = nullptr; // owned (g_free)
  size_t mask_ = 0;       // slots - 1, a power of two less one
  size_t used_ = 0;
};
// A set of pointers, each with a word, for the walks over a recursive type's parts (which refer
// to each other, so that each must be visited once). Holds no references. Adding fails, rather
// than aborts, when memory runs out.
class OrbPtrMap {
public:
  OrbPtrMap() = default;
  ~OrbPtrMap();
  OrbPtrMap(const OrbPtrMap &) = delete;
  OrbPtrMap &operator=(const OrbPtrMap &) = delete;

  // The word stored for key, or null when key is not in the set.
  uintptr_t *find(const void *key) const;
  // Adds key with the word (or sets its word); false when memory ran out.
  bool put(const void *key, uintptr_t word);
  size_t size() const
  {
    return used_;
  }
  // The key in slot i (i up to capacity()), or null for a free slot.
  const void *key_at(size_t i) const
  {
    return slots_ ? slots_[i].key : nullptr;
  }
  size_t capacity() const
  {
    return slots_ ? mask_ + 1 : 0;
  }

private:
  struct Slot {
    const void *key; // null for a free slot
    uintptr_t word;
  };
  Slot *slots_ = nullptr; // owned (g_free)
  size_t mask_ = 0;
  size_t used_ = 0;
};

// Structural equivalence of two TypeCodes (strict = the standard equal). Each pair of types is
// compared once, however often the two share their parts; matches, when given, keeps what one
// comparison found for the next.
bool orb_tc_compare(CORBA_TypeCode a, CORBA_TypeCode b, bool strict,
                    OrbTcMatches *matches = nullptr);

// The one walk over a value's kinds, which copy, check and compare above and the CDR and text
// forms visit.
#include "orb/walk.h"

#endif
