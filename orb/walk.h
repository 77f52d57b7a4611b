// The one walk over a value's kinds: it unaliases, steps into struct and exception members at
// their layout offsets, into a union's discriminator and the member it selects, into the
// elements of arrays and sequences and into the values of anys, and bounds how deep a value
// nests. What happens at each kind is the visitor's: copy, check, compare, free and the marks of
// new any records, default values, the CDR encoder and decoder, the text writer and reader and
// the JSON writer each say only that.
#ifndef NUVAK_ORB_WALK_H
#define NUVAK_ORB_WALK_H

#include "orb/orb.h"

// What a visitor's hook tells the walk: step into the value (kWalk), go on past it because the
// visitor has dealt with it (kDone), or stop, the walk answering false (kFail).
enum class OrbStep { kWalk, kDone, kFail };

// Two values of one type walked side by side: copy's source and destination, compare's sides.
struct OrbWalkPair {
  char *a;
  char *b;
};
inline OrbWalkPair operator+(OrbWalkPair p, size_t offset)
{
  return {p.a + offset, p.b + offset};
}
// The value a union's selected member is read from.
inline const char *orb_walk_first(const char *p)
{
  return p;
}
inline const char *orb_walk_first(OrbWalkPair p)
{
  return p.a;
}

// The walk, as the base of its visitor V (which names it a friend when it hides its hooks), over
// places P in value memory: char * for one value, OrbWalkPair for two. V defines leaf(),
// sequence() and too_deep(); every other hook has the default below, which steps into the value
// or goes on. Hooks take the place and the unaliased type; those that answer an OrbStep may
// handle the value themselves (kDone), walking its parts through walk_part():
//   enter(at, ut)                        every value, first: kDone passes it over (what the
//                                        visitor has no business with, values of no bytes)
//   leaf(at, ut) -> bool                 a value of a kind in ORB_CASE_PLAIN_LEAF_KINDS or
//                                        ORB_CASE_OWNING_LEAF_KINDS
//   struct_begin(at, ut), member(at, ut, i), struct_end(at, ut) -> bool
//                                        a struct or exception; member() comes before member i
//   union_begin(at, ut), union_member(at, ut, sel), union_end(at, ut, sel) -> bool
//                                        a union: its discriminator is walked after begin, then
//                                        the member it selects (sel, -1 when none)
//   sequence(at, ut, &items, &n)         a sequence: the visitor finds (or reads the length
//                                        and makes) its elements, or handles it all itself
//   sequence_end(at, ut, items, n) -> bool   after its elements
//   array(at, ut)                        an array, before its elements
//   elements(items, eu, n), element(items, i) -> bool, elements_end(items, eu, n) -> bool
//                                        n values of eu one after the other: elements() may
//                                        handle them all (a run of plain bytes, values of no
//                                        bytes that each need their text), element() comes
//                                        before element i
//   any_type(at, frame, &type)           an any record: its type; kWalk when its value is to
//                                        be walked, of that type
//   any_value(at, frame, type, &inner)   where that value is (after the nesting check)
//   any_end(at, frame, ok) -> bool       after it; ok is what the value's walk answered
//   too_deep(at, tc, frame) -> bool      a value past the limits: with frame, the value of the
//                                        any at `at` would nest deeper than kMaxAnyNesting or
//                                        kMaxValueDepth allow; without, the part of type tc at
//                                        `at` would be more levels deep than kMaxValueDepth
//                                        (kMaxRecursiveValueDepth in a recursive value) allow
// V::AnyFrame holds what a visitor keeps for one any between its hooks. A visitor with
// kOwningMembersOnly visits only the struct members that own something (orb_owning_members),
// strings and references of them through owned_string(m) and owned_reference(m), and never a
// union's discriminator.
template <typename V, typename P> class OrbWalk {
public:
  explicit OrbWalk(OrbNesting at = {0, 0}) : nesting_(at)
  {
  }

  // A value of tc at `at`, at the depth the walk stands at. The visitor's enter() is asked in
  // line, so that a part it passes over costs no call.
  [[gnu::always_inline]] bool walk(P at, CORBA_TypeCode tc)
  {
    CORBA_TypeCode ut = orb_unalias(tc);
    const OrbStep step = self().enter(at, ut);
    if (step != OrbStep::kWalk)
      return step == OrbStep::kDone;
    return walk_kind(at, ut);
  }
  // A part of the value being walked (a member, an element, a discriminator), one level deeper:
  // past kMaxValueDepth levels (more in a recursive value, orb_nesting_limit) the visitor's
  // too_deep() answers instead. Visitors that walk
  // parts themselves step through here too.
  bool walk_part(P at, CORBA_TypeCode tc)
  {
    if (ORB_UNLIKELY(depth_ >= orb_nesting_limit(nesting_)))
      return self().too_deep(at, tc, nullptr);
    depth_++;
    const bool ok = walk(at, tc);
    depth_--;
    return ok;
  }
  // The any record at `at`; frame starts as the visitor's step at it asks.
  bool walk_any(P at)
  {
    typename V::AnyFrame frame{};
    return walk_any(at, frame);
  }
  template <typename F> bool walk_any(P at, F &frame);
  // The value of the any record at `at`, whose type step the visitor has taken.
  template <typename F> bool walk_any_value(P at, F &frame, CORBA_TypeCode type);
  // n values of elem one after the other, from items.
  bool walk_elements(P items, CORBA_TypeCode elem, CORBA_unsigned_long n);
  // How many levels deep the value being walked is: 1 for the value the walk started at. An
  // any's value stands at the any's own level; the nesting of anys is kept apart.
  unsigned depth() const
  {
    return depth_;
  }

  // The default hooks.
  static constexpr bool kOwningMembersOnly = false;
  struct AnyFrame {};
  OrbStep enter(P, CORBA_TypeCode)
  {
    return OrbStep::kWalk;
  }
  OrbStep struct_begin(P, CORBA_TypeCode)
  {
    return OrbStep::kWalk;
  }
  OrbStep member(P, CORBA_TypeCode, CORBA_unsigned_long)
  {
    return OrbStep::kWalk;
  }
  bool struct_end(P, CORBA_TypeCode)
  {
    return true;
  }
  OrbStep union_begin(P, CORBA_TypeCode)
  {
    return OrbStep::kWalk;
  }
  OrbStep union_member(P, CORBA_TypeCode, CORBA_long)
  {
    return OrbStep::kWalk;
  }
  bool union_end(P, CORBA_TypeCode, CORBA_long)
  {
    return true;
  }
  bool sequence_end(P, CORBA_TypeCode, P, CORBA_unsigned_long)
  {
    return true;
  }
  OrbStep array(P, CORBA_TypeCode)
  {
    return OrbStep::kWalk;
  }
  OrbStep elements(P, CORBA_TypeCode, CORBA_unsigned_long)
  {
    return OrbStep::kWalk;
  }
  bool element(P, CORBA_unsigned_long)
  {
    return true;
  }
  bool elements_end(P, CORBA_TypeCode, CORBA_unsigned_long)
  {
    return true;
  }
  template <typename F> bool any_end(P, F &, bool ok)
  {
    return ok;
  }

protected:
  OrbNesting nesting_; // the anys around the value being walked

private:
  V &self()
  {
    return static_cast<V &>(*this);
  }
  bool walk_kind(P at, CORBA_TypeCode ut);
  bool struct_value(P at, CORBA_TypeCode ut);
  bool union_value(P at, CORBA_TypeCode ut);
  bool sequence_value(P at, CORBA_TypeCode ut);

  unsigned depth_ = 1;
};

// The one switch over kinds that steps into values.
template <typename V, typename P> bool OrbWalk<V, P>::walk_kind(P at, CORBA_TypeCode ut)
{
  V &v = self();
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  ORB_CASE_PLAIN_LEAF_KINDS:
  ORB_CASE_OWNING_LEAF_KINDS:
    return v.leaf(at, ut);
  case CORBA_tk_any:
    return walk_any(at);
  case CORBA_tk_struct:
  case CORBA_tk_except:
    return struct_value(at, ut);
  case CORBA_tk_union:
    return union_value(at, ut);
  case CORBA_tk_sequence:
    return sequence_value(at, ut);
  case CORBA_tk_array: {
    const OrbStep s = v.array(at, ut);
    if (s != OrbStep::kWalk)
      return s == OrbStep::kDone;
    return walk_elements(at, ut->rec->subtypes[0], ut->rec->length);
  }
  case CORBA_tk_alias: // followed above
    break;
  }
  return true;
}

template <typename V, typename P> bool OrbWalk<V, P>::struct_value(P at, CORBA_TypeCode ut)
{
  V &v = self();
  const TypeCodeRecord *r = ut->rec;
  if constexpr (V::kOwningMembersOnly) {
    // Members that own nothing are passed over; strings and references need no look at their
    // types.
    const size_t *entries = orb_owning_members(ut);
    for (CORBA_unsigned_long k = 0; k < r->owning; k++) {
      const size_t entry = entries[k];
      const size_t i = orb_owned_index(entry);
      const P m = at + r->offsets[i];
      const OrbOwned form = orb_owned_form(entry);
      const bool ok = ORB_LIKELY(form == OrbOwned::kString) ? v.owned_string(m)
                      : form == OrbOwned::kReference        ? v.owned_reference(m)
                                                            : walk_part(m, r->subtypes[i]);
      if (!ok)
        return false;
    }
    return true;
  } else {
    const OrbStep s = v.struct_begin(at, ut);
    if (s != OrbStep::kWalk)
      return s == OrbStep::kDone;
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
      const OrbStep m = v.member(at, ut, i);
      if (m == OrbStep::kFail ||
          (m == OrbStep::kWalk && !walk_part(at + r->offsets[i], r->subtypes[i])))
        return false;
    }
    return v.struct_end(at, ut);
  }
}

template <typename V, typename P> bool OrbWalk<V, P>::union_value(P at, CORBA_TypeCode ut)
{
  V &v = self();
  const TypeCodeRecord *r = ut->rec;
  if constexpr (!V::kOwningMembersOnly) { // a discriminator owns nothing
    const OrbStep s = v.union_begin(at, ut);
    if (s != OrbStep::kWalk)
      return s == OrbStep::kDone;
    if (!walk_part(at, r->discriminator))
      return false;
  }
  const CORBA_long sel = orb_union_selected(ut, orb_walk_first(at));
  if (sel >= 0) {
    const OrbStep m = v.union_member(at, ut, sel);
    if (m == OrbStep::kFail ||
        (m == OrbStep::kWalk && !walk_part(at + r->offsets[0], r->subtypes[sel])))
      return false;
  }
  return v.union_end(at, ut, sel);
}

template <typename V, typename P> bool OrbWalk<V, P>::sequence_value(P at, CORBA_TypeCode ut)
{
  V &v = self();
  P items{};
  CORBA_unsigned_long n = 0;
  const OrbStep s = v.sequence(at, ut, &items, &n);
  if (s != OrbStep::kWalk)
    return s == OrbStep::kDone;
  // The elements of a sequence in a recursive type nest as deep as the data goes: each such
  // step counts again, so that the value stays within kMaxRecursiveValueDepth on every path alike.
  const OrbNesting outer = nesting_;
  if (n != 0 && !orb_nest_recursion(&nesting_, ut))
    return v.too_deep(at, ut, nullptr);
  const bool ok = walk_elements(items, ut->rec->subtypes[0], n);
  nesting_ = outer;
  return ok && v.sequence_end(at, ut, items, n);
}

// Values of no bytes are all alike: one stands for any number of them, so that the walk passes
// over them at once. A visitor that writes each one (as text does) does so in elements().
template <typename V, typename P>
bool OrbWalk<V, P>::walk_elements(P items, CORBA_TypeCode elem, CORBA_unsigned_long n)
{
  V &v = self();
  CORBA_TypeCode eu = orb_unalias(elem);
  const OrbStep s = v.elements(items, eu, n);
  if (s != OrbStep::kWalk)
    return s == OrbStep::kDone;
  const size_t size = eu->rec->size;
  const CORBA_unsigned_long count = size == 0 && n > 0 ? 1 : n;
  for (CORBA_unsigned_long i = 0; i < count; i++) {
    if (!v.element(items, i) || !walk_part(items + size * i, eu))
      return false;
  }
  return v.elements_end(items, eu, n);
}

template <typename V, typename P> template <typename F> bool OrbWalk<V, P>::walk_any(P at, F &frame)
{
  CORBA_TypeCode type = nullptr;
  const OrbStep s = self().any_type(at, frame, &type);
  if (s != OrbStep::kWalk)
    return s == OrbStep::kDone;
  return walk_any_value(at, frame, type);
}

// An any whose value takes bytes is a level of any nesting, and its type's depth counts toward
// the whole value's: refused at the any, before its value is looked at.
template <typename V, typename P>
template <typename F>
bool OrbWalk<V, P>::walk_any_value(P at, F &frame, CORBA_TypeCode type)
{
  V &v = self();
  const OrbNesting outer = nesting_;
  if (type->rec->size != 0 && !orb_nest_any(&nesting_, type))
    return v.too_deep(at, type, &frame);
  P inner{};
  const OrbStep s = v.any_value(at, frame, type, &inner);
  const bool ok = s == OrbStep::kWalk ? walk(inner, type) : s == OrbStep::kDone;
  nesting_ = outer;
  return v.any_end(at, frame, ok);
}

#endif
