// Equality of values laid out by TypeCode, as a visitor of the walk over values, and equivalence
// of any records and of TypeCodes. Padding is never read: values are compared member by member,
// element by element, and a union by its discriminator and the member it selects.
#include <glib.h>

#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"

namespace {

template <typename T> bool same(const char *a, const char *b)
{
  T x, y;
  memcpy(&x, a, sizeof x);
  memcpy(&y, b, sizeof y);
  return x == y;
}

// Floating-point values are equal when they compare equal or are the very same bits (so a
// copied NaN equals its source).
template <typename T> bool same_float(const char *a, const char *b)
{
  return same<T>(a, b) || memcmp(a, b, sizeof(T)) == 0;
}

bool same_string(const CORBA_char *a, const CORBA_char *b)
{
  return a == b || (a && b && strcmp(a, b) == 0);
}

bool same_wstring(const CORBA_wchar *a, const CORBA_wchar *b)
{
  if (a == b)
    return true;
  if (!a || !b)
    return false;
  for (; *a && *a == *b; a++, b++)
    ;
  return *a == *b;
}

// The walk of a comparison over two values of one type: it stops, unequal, at the first
// difference. A value nested deeper than any path builds stops it too, and its entry then raises
// instead of answering.
class Compare : public OrbWalk<Compare, OrbWalkPair> {
public:
  bool too_deep_met() const
  {
    return too_deep_;
  }

  OrbStep enter(OrbWalkPair, CORBA_TypeCode ut)
  {
    // Values of size 0 hold nothing to differ.
    return ut->rec->size == 0 ? OrbStep::kDone : OrbStep::kWalk;
  }
  bool leaf(OrbWalkPair at, CORBA_TypeCode ut)
  {
    const char *x = at.a, *y = at.b;
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_null:
    case CORBA_tk_void:
    case CORBA_tk_Principal:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      return true;
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet:
      return same<CORBA_octet>(x, y);
    case CORBA_tk_short:
    case CORBA_tk_ushort:
    case CORBA_tk_wchar:
      return same<CORBA_unsigned_short>(x, y);
    case CORBA_tk_long:
    case CORBA_tk_ulong:
    case CORBA_tk_enum:
      return same<CORBA_unsigned_long>(x, y);
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
      return same<CORBA_unsigned_long_long>(x, y);
    case CORBA_tk_float:
      return same_float<CORBA_float>(x, y);
    case CORBA_tk_double:
    case CORBA_tk_longdouble:
      return same_float<CORBA_double>(x, y);
    case CORBA_tk_fixed:
      return memcmp(x, y, ut->rec->size) == 0;
    case CORBA_tk_string:
      return same_string(*reinterpret_cast<CORBA_char *const *>(x),
                         *reinterpret_cast<CORBA_char *const *>(y));
    case CORBA_tk_wstring:
      return same_wstring(*reinterpret_cast<CORBA_wchar *const *>(x),
                          *reinterpret_cast<CORBA_wchar *const *>(y));
    case CORBA_tk_objref:
      return *reinterpret_cast<void *const *>(x) == *reinterpret_cast<void *const *>(y);
    case CORBA_tk_TypeCode: {
      CORBA_TypeCode p = *reinterpret_cast<const CORBA_TypeCode *>(x);
      CORBA_TypeCode q = *reinterpret_cast<const CORBA_TypeCode *>(y);
      return p == q || (orb_is_typecode(p) && orb_is_typecode(q) && orb_tc_compare(p, q, true));
    }
    ORB_CASE_WALKED_KINDS:
      break;
    }
    return true;
  }
  OrbStep sequence(OrbWalkPair at, CORBA_TypeCode ut, OrbWalkPair *items, CORBA_unsigned_long *n)
  {
    const auto *a = reinterpret_cast<const CORBA_sequence_octet *>(at.a);
    const auto *b = reinterpret_cast<const CORBA_sequence_octet *>(at.b);
    if (a->_length != b->_length)
      return OrbStep::kFail;
    if (a->_length == 0 || ut->rec->subtypes[0]->rec->size == 0)
      return OrbStep::kDone;
    if (!a->_buffer || !b->_buffer)
      return a->_buffer == b->_buffer ? OrbStep::kDone : OrbStep::kFail;
    *items = {reinterpret_cast<char *>(a->_buffer), reinterpret_cast<char *>(b->_buffer)};
    *n = a->_length;
    return OrbStep::kWalk;
  }
  // Equivalence of two any records: a record that is no TypeCode's is equal to nothing (values
  // handed in are checked first).
  OrbStep any_type(OrbWalkPair at, AnyFrame &, CORBA_TypeCode *type)
  {
    const auto *a = reinterpret_cast<const CORBA_any *>(at.a);
    const auto *b = reinterpret_cast<const CORBA_any *>(at.b);
    if ((a->_type && !orb_is_typecode(a->_type)) || (b->_type && !orb_is_typecode(b->_type)))
      return OrbStep::kFail;
    if (!a->_type || !b->_type)
      return a->_type == b->_type ? OrbStep::kDone : OrbStep::kFail;
    if (!orb_tc_compare(a->_type, b->_type, false))
      return OrbStep::kFail;
    if (a->_value == b->_value || a->_type->rec->size == 0)
      return OrbStep::kDone;
    if (!a->_value || !b->_value)
      return OrbStep::kFail;
    *type = a->_type;
    return OrbStep::kWalk;
  }
  OrbStep any_value(OrbWalkPair at, AnyFrame &, CORBA_TypeCode, OrbWalkPair *inner)
  {
    *inner = {static_cast<char *>(reinterpret_cast<const CORBA_any *>(at.a)->_value),
              static_cast<char *>(reinterpret_cast<const CORBA_any *>(at.b)->_value)};
    return OrbStep::kWalk;
  }
  bool too_deep(OrbWalkPair, CORBA_TypeCode, const AnyFrame *)
  {
    too_deep_ = true;
    return false;
  }

private:
  bool too_deep_ = false;
};

} // namespace

bool orb_equal_value(char **a, char **b, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *x = orb_cursor_align(a, ut);
  char *y = orb_cursor_align(b, ut);
  orb_cursor_finish(a, x, ut);
  orb_cursor_finish(b, y, ut);
  Compare compare;
  return compare.walk({x, y}, ut);
}

extern "C" CORBA_boolean Nuvak_any_equivalent(const CORBA_any *a, const CORBA_any *b,
                                              CORBA_Environment *ev)
{
  if (!a || !b) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return CORBA_FALSE;
  }
  if ((a->_type && !orb_is_typecode(a->_type)) || (b->_type && !orb_is_typecode(b->_type))) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return CORBA_FALSE;
  }
  // Anys nested past the limit were built by hand: they are refused, never reported unequal.
  Compare compare;
  const bool equal = compare.walk_any({reinterpret_cast<char *>(const_cast<CORBA_any *>(a)),
                                       reinterpret_cast<char *>(const_cast<CORBA_any *>(b))});
  if (compare.too_deep_met()) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return CORBA_FALSE;
  }
  return equal ? CORBA_TRUE : CORBA_FALSE;
}

// --- TypeCodes ---

namespace {

// A plain comparison visits at most this many pairs of TypeCodes. One that needs more (a type
// that shares its parts many times over, a struct of two of the same struct, and so on down,
// unfolds into exponentially many pairs) starts again with the pairs found alike kept in
// classes, so that each pair is compared once.
constexpr size_t kPlainComparePairs = 4096;

size_t slot_hash(CORBA_TypeCode tc)
{
  const uint64_t p = reinterpret_cast<uintptr_t>(tc) >> 4;
  return static_cast<size_t>(p * 0x9E3779B97F4A7C15ull >> 32);
}

// Pairs of TypeCodes still to compare, for the comparison that walks no deeper than one pair.
class TcPairs {
public:
  TcPairs() = default;
  ~TcPairs()
  {
    g_free(pairs_);
  }
  TcPairs(const TcPairs &) = delete;
  TcPairs &operator=(const TcPairs &) = delete;

  // False when memory ran out.
  bool push(CORBA_TypeCode a, CORBA_TypeCode b)
  {
    if (used_ == room_) {
      const size_t room = room_ ? 2 * room_ : 32;
      if (room > SIZE_MAX / sizeof(Pair))
        return false;
      auto *grown = static_cast<Pair *>(g_try_realloc(pairs_, room * sizeof(Pair)));
      if (!grown)
        return false;
      pairs_ = grown;
      room_ = room;
    }
    pairs_[used_++] = {a, b};
    return true;
  }
  bool pop(CORBA_TypeCode *a, CORBA_TypeCode *b)
  {
    if (used_ == 0)
      return false;
    used_--;
    *a = pairs_[used_].a;
    *b = pairs_[used_].b;
    return true;
  }

private:
  struct Pair {
    CORBA_TypeCode a, b; // not owned
  };
  Pair *pairs_ = nullptr; // owned (g_free)
  size_t used_ = 0;
  size_t room_ = 0;
};

struct TcWalk {
  bool strict;
  size_t pairs_left;     // for the plain comparison
  bool out_of_pairs;     // the comparison gave up: its answer means nothing
  OrbTcMatches *matches; // not owned; null for the plain comparison
  // Not owned; set when matches is this comparison's own: every pair is taken as alike before
  // its parts are compared, which are queued here rather than walked, so that recursive types
  // are compared too and the stack never holds more than one pair.
  TcPairs *pending;
};

bool tc_compare(CORBA_TypeCode a, CORBA_TypeCode b, TcWalk &w);

// The parts of a and b compared, or queued for the comparison that queues them.
bool tc_compare_parts(CORBA_TypeCode a, CORBA_TypeCode b, TcWalk &w)
{
  if (w.pending)
    return w.pending->push(a, b); // out of memory: unequal rather than unsure
  return tc_compare(a, b, w);
}

bool tc_compare_params(CORBA_TypeCode a, CORBA_TypeCode b, TcWalk &w)
{
  const bool strict = w.strict;
  if (a->rec->kind != b->rec->kind || a->rec->length != b->rec->length ||
      a->rec->sub_parts != b->rec->sub_parts)
    return false;
  if (strict && (orb_kind_params(a->rec->kind) & kTcParamId) &&
      (strcmp(orb_or_empty(a->rec->repo_id), orb_or_empty(b->rec->repo_id)) != 0 ||
       strcmp(orb_or_empty(a->rec->name), orb_or_empty(b->rec->name)) != 0))
    return false;
  if (strict && (orb_kind_params(a->rec->kind) & kTcParamMembers)) {
    for (CORBA_unsigned_long i = 0; i < a->rec->sub_parts; i++) {
      if (strcmp(orb_or_empty(a->rec->subnames[i]), orb_or_empty(b->rec->subnames[i])) != 0)
        return false;
    }
  }
  if (a->rec->kind > kLastHandledKind) {
    if (a->rec->kind == CORBA_tk_value_box)
      return tc_compare_parts(a->rec->subtypes[0], b->rec->subtypes[0], w);
    if (a->rec->kind == CORBA_tk_value) { // the members, then the concrete base
      if (a->rec->type_modifier != b->rec->type_modifier)
        return false;
      for (CORBA_unsigned_long i = 0; i <= a->rec->sub_parts; i++) {
        if ((i < a->rec->sub_parts && a->rec->visibilities[i] != b->rec->visibilities[i]) ||
            !tc_compare_parts(a->rec->subtypes[i], b->rec->subtypes[i], w))
          return false;
      }
    }
    return true;
  }
  switch (static_cast<CORBA_TCKind>(a->rec->kind)) {
  case CORBA_tk_union:
    if (a->rec->default_index != b->rec->default_index ||
        !tc_compare_parts(a->rec->discriminator, b->rec->discriminator, w))
      return false;
    for (CORBA_unsigned_long i = 0; i < a->rec->sub_parts; i++) {
      if (static_cast<CORBA_long>(i) != a->rec->default_index &&
          a->rec->label_values[i] != b->rec->label_values[i])
        return false;
    }
    [[fallthrough]];
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < a->rec->sub_parts; i++) {
      if (!tc_compare_parts(a->rec->subtypes[i], b->rec->subtypes[i], w))
        return false;
    }
    return true;
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
    return tc_compare_parts(a->rec->subtypes[0], b->rec->subtypes[0], w);
  ORB_CASE_LEAF_KINDS: // of these only fixed has parameters to compare
    return a->rec->kind != CORBA_tk_fixed ||
           (a->rec->digits == b->rec->digits && a->rec->scale == b->rec->scale);
  }
  return true;
}

// Recursive types (kTcCyclic) are compared only by the comparison with pending pairs: a pair is
// taken as alike before its parts are compared, so that meeting it again on a cycle ends the walk
// there; a difference anywhere then makes the whole comparison false, which is all that joins
// taken so are used for.
bool tc_compare(CORBA_TypeCode a, CORBA_TypeCode b, TcWalk &w)
{
  if (!w.strict) {
    a = orb_unalias(a);
    b = orb_unalias(b);
  }
  if (a->rec == b->rec)
    return true;
  // Only types with parts can be met many times over; others cost one look each.
  const bool has_parts = a->rec->subtypes != nullptr;
  if (!w.pending && ((a->rec->recursion | b->rec->recursion) & kTcCyclic)) {
    w.out_of_pairs = true; // a caller's matches must not learn what a false answer assumed
    return false;
  }
  if (w.matches && has_parts) {
    if (w.matches->alike(a, b))
      return true;
    if (w.pending && !w.matches->join(a, b))
      return false; // no memory to remember the pair: unequal rather than endless
  } else if (has_parts) {
    if (w.pairs_left == 0) {
      w.out_of_pairs = true;
      return false;
    }
    w.pairs_left--;
  }
  if (!tc_compare_params(a, b, w))
    return false;
  if (w.matches && has_parts && !w.pending)
    w.matches->join(a, b);
  return true;
}

} // namespace

OrbPtrMap::~OrbPtrMap()
{
  g_free(slots_);
}

uintptr_t *OrbPtrMap::find(const void *key) const
{
  if (!slots_)
    return nullptr;
  for (size_t i = slot_hash(static_cast<CORBA_TypeCode>(const_cast<void *>(key))) & mask_;;
       i = (i + 1) & mask_) {
    if (slots_[i].key == key)
      return &slots_[i].word;
    if (!slots_[i].key)
      return nullptr;
  }
}

bool OrbPtrMap::put(const void *key, uintptr_t word)
{
  if (uintptr_t *known = find(key)) {
    *known = word;
    return true;
  }
  if (2 * (used_ + 1) > mask_ + 1) { // at most half full
    const size_t count = slots_ ? 2 * (mask_ + 1) : 16;
    if (count > SIZE_MAX / sizeof(Slot))
      return false;
    auto *grown = static_cast<Slot *>(memory_alloc_record(count * sizeof(Slot)));
    if (!grown)
      return false;
    for (size_t i = 0; slots_ && i <= mask_; i++) {
      if (!slots_[i].key)
        continue;
      size_t j =
          slot_hash(static_cast<CORBA_TypeCode>(const_cast<void *>(slots_[i].key))) & (count - 1);
      while (grown[j].key)
        j = (j + 1) & (count - 1);
      grown[j] = slots_[i];
    }
    g_free(slots_);
    slots_ = grown;
    mask_ = count - 1;
  }
  size_t i = slot_hash(static_cast<CORBA_TypeCode>(const_cast<void *>(key))) & mask_;
  while (slots_[i].key)
    i = (i + 1) & mask_;
  slots_[i] = {key, word};
  used_++;
  return true;
}

OrbTcMatches::~OrbTcMatches()
{
  g_free(slots_);
}

OrbTcMatches::Slot *OrbTcMatches::slot(CORBA_TypeCode tc)
{
  if (!slots_)
    return nullptr;
  for (size_t i = slot_hash(tc) & mask_;; i = (i + 1) & mask_) {
    if (slots_[i].tc == tc)
      return &slots_[i];
    if (!slots_[i].tc)
      return nullptr;
  }
}

// A new class of tc alone; null when the table cannot grow.
OrbTcMatches::Slot *OrbTcMatches::add(CORBA_TypeCode tc)
{
  if (2 * (used_ + 1) > mask_ + 1) { // at most half full
    const size_t count = slots_ ? 2 * (mask_ + 1) : 64;
    if (count > SIZE_MAX / sizeof(Slot))
      return nullptr;
    auto *grown = static_cast<Slot *>(memory_alloc_record(count * sizeof(Slot)));
    if (!grown)
      return nullptr;
    for (size_t i = 0; slots_ && i <= mask_; i++) {
      if (!slots_[i].tc)
        continue;
      size_t j = slot_hash(slots_[i].tc) & (count - 1);
      while (grown[j].tc)
        j = (j + 1) & (count - 1);
      grown[j] = slots_[i];
    }
    g_free(slots_);
    slots_ = grown;
    mask_ = count - 1;
  }
  size_t i = slot_hash(tc) & mask_;
  while (slots_[i].tc)
    i = (i + 1) & mask_;
  slots_[i] = {tc, tc};
  used_++;
  return &slots_[i];
}

CORBA_TypeCode OrbTcMatches::root(CORBA_TypeCode tc)
{
  Slot *s = slot(tc);
  if (!s)
    return nullptr;
  while (s->parent != s->tc) {
    Slot *up = slot(s->parent);
    s->parent = up->parent; // halves the path
    s = up;
  }
  return s->tc;
}

bool OrbTcMatches::alike(CORBA_TypeCode a, CORBA_TypeCode b)
{
  CORBA_TypeCode ra = root(a);
  return ra && ra == root(b);
}

bool OrbTcMatches::join(CORBA_TypeCode a, CORBA_TypeCode b)
{
  CORBA_TypeCode ra = root(a), rb = root(b);
  if (!ra && add(a))
    ra = a;
  if (!rb && add(b))
    rb = b;
  if (ra && rb && ra != rb)
    slot(rb)->parent = ra;
  return ra && rb;
}

bool orb_tc_compare(CORBA_TypeCode a, CORBA_TypeCode b, bool strict, OrbTcMatches *matches)
{
  TcWalk w{strict, kPlainComparePairs, false, matches, nullptr};
  const bool same = tc_compare(a, b, w);
  if (!w.out_of_pairs)
    return same;
  OrbTcMatches found;
  TcPairs pending;
  TcWalk again{strict, 0, false, &found, &pending};
  bool alike = tc_compare(a, b, again);
  while (alike && pending.pop(&a, &b))
    alike = tc_compare(a, b, again);
  return alike;
}

extern "C" {

CORBA_boolean CORBA_TypeCode_equal(CORBA_TypeCode tc, CORBA_TypeCode other, CORBA_Environment *ev)
{
  if (!orb_is_typecode(tc) || !orb_is_typecode(other)) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return CORBA_FALSE;
  }
  return orb_tc_compare(tc, other, true);
}

CORBA_boolean CORBA_TypeCode_equivalent(CORBA_TypeCode tc, CORBA_TypeCode other,
                                        CORBA_Environment *ev)
{
  if (!orb_is_typecode(tc) || !orb_is_typecode(other)) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return CORBA_FALSE;
  }
  return orb_tc_compare(tc, other, false);
}

} // extern "C"
