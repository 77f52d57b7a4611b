// What values hold, as two visitors of the walk over their kinds (orb/walk.h): the marks
// zero-filled values need (their any records own what is put in them), and the release of
// everything they hold when they are freed, to any depth. A sequence's elements and an any's
// value are blocks of their own, walked where they stand and then given back. Anys nest without
// a bound the type tree sets, so the values of deep ones wait in a list.
#include <cstdlib>
#include <cstring>

#include "memory/internal.h"
#include "orb/orb.h"
#include "orb/walk.h"

namespace {

// Past this many anys inside one another in one walk, their values wait in a list that the
// free which began the list empties once its own walk is done, each with a walk of its own, so
// the stack stays bounded however deep anys nest. The list lives only while that free runs.
constexpr unsigned kAnyFreeNesting = 32;
struct DeferredValues {
  bool emptying; // a free on this thread has begun the list and empties it
  size_t count, room;
  void **values; // owned
};
ORB_THREAD_LOCAL DeferredValues deferred;

// Frees a block with everything its values hold, from its header (its type and count).
void free_block(void *mem)
{
  Nuvak_free(mem);
}

// The walk of a free: every part that owns something lets it go, strings and references in
// place, sequence buffers and any values after their own values. Parts that own nothing are
// passed over. A block walked in place is taken only when its header says it holds what the
// walk expects there; any other is freed from its header.
class Free : public OrbWalk<Free, char *> {
public:
  static constexpr bool kOwningMembersOnly = true;
  struct AnyFrame {
    void *value; // owned: the any's value, given back after its walk
  };

  // Empties the list when this walk began it.
  void finish()
  {
    if (ORB_UNLIKELY(began_list_))
      empty_list();
  }

  OrbStep enter(char *, CORBA_TypeCode ut)
  {
    return ut->rec->flags & kTcOwns ? OrbStep::kWalk : OrbStep::kDone;
  }
  bool leaf(char *at, CORBA_TypeCode ut)
  {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_string:
    case CORBA_tk_wstring:
      return owned_string(at);
    case CORBA_tk_TypeCode:
    case CORBA_tk_objref:
      return owned_reference(at);
    ORB_CASE_PLAIN_LEAF_KINDS:
    ORB_CASE_WALKED_KINDS:
      break;
    }
    return true;
  }
  static bool owned_string(char *m)
  {
    Nuvak_free(*reinterpret_cast<void **>(m));
    return true;
  }
  static bool owned_reference(char *m)
  {
    orb_release_refs(*reinterpret_cast<void **>(m), 1);
    return true;
  }
  // A run of strings or references goes in one loop, and so does a run of structs, whose
  // owning members are found once for all of them; a run that owns nothing is passed over.
  OrbStep elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n)
  {
    const TypeCodeRecord *r = eu->rec;
    auto **slots = reinterpret_cast<void **>(items);
    if (!(r->flags & kTcOwns))
      return OrbStep::kDone;
    if (r->kind == CORBA_tk_string || r->kind == CORBA_tk_wstring) {
      for (CORBA_unsigned_long i = 0; i < n; i++)
        Nuvak_free(slots[i]);
      return OrbStep::kDone;
    }
    if (r->kind == CORBA_tk_TypeCode || r->kind == CORBA_tk_objref) {
      for (CORBA_unsigned_long i = 0; i < n; i++)
        orb_release_refs(slots[i], 1);
      return OrbStep::kDone;
    }
    if (r->kind != CORBA_tk_struct && r->kind != CORBA_tk_except)
      return OrbStep::kWalk;
    const size_t *entries = orb_owning_members(eu);
    for (CORBA_unsigned_long v = 0; v < n; v++) {
      char *one = items + r->size * v;
      for (CORBA_unsigned_long k = 0; k < r->owning; k++) {
        const size_t i = orb_owned_index(entries[k]);
        char *m = one + r->offsets[i];
        const OrbOwned form = orb_owned_form(entries[k]);
        if (ORB_LIKELY(form == OrbOwned::kString))
          owned_string(m);
        else if (form == OrbOwned::kReference)
          owned_reference(m);
        else
          walk_part(m, r->subtypes[i]);
      }
    }
    return OrbStep::kDone;
  }

  // The buffer a sequence owns: its elements (every one it has room for) are walked here, and
  // sequence_end gives it back.
  OrbStep sequence(char *at, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n)
  {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(at);
    if (!seq->_release || !seq->_buffer)
      return OrbStep::kDone;
    size_t count = 0;
    CORBA_TypeCode type = memory_block_type(seq->_buffer, &count);
    if (!type || !(type->rec->flags & kTcOwns) ||
        orb_unalias(type) != orb_unalias(ut->rec->subtypes[0])) {
      free_block(seq->_buffer);
      return OrbStep::kDone;
    }
    *items = reinterpret_cast<char *>(seq->_buffer);
    *n = static_cast<CORBA_unsigned_long>(count);
    return OrbStep::kWalk;
  }
  static bool sequence_end(char *, CORBA_TypeCode, char *items, CORBA_unsigned_long)
  {
    memory_free_shallow(items);
    return true;
  }

  // The any's type goes at once (its value's block holds a type of its own); the value is
  // walked here unless it nests too deep, and then waits in the list.
  OrbStep any_type(char *at, AnyFrame &frame, CORBA_TypeCode *type)
  {
    auto *any = reinterpret_cast<CORBA_any *>(at);
    void *value = any->_release ? any->_value : nullptr;
    memory_release_type(any->_type);
    any->_type = nullptr;
    any->_value = nullptr;
    if (!value)
      return OrbStep::kDone;
    if (nesting_.anys >= kAnyFreeNesting) {
      defer(value);
      return OrbStep::kDone;
    }
    size_t count = 0;
    CORBA_TypeCode held = memory_block_type(value, &count);
    if (!held || count != 1 || !(held->rec->flags & kTcOwns)) {
      free_block(value);
      return OrbStep::kDone;
    }
    frame.value = value;
    *type = held;
    return OrbStep::kWalk;
  }
  static OrbStep any_value(char *, AnyFrame &frame, CORBA_TypeCode, char **inner)
  {
    *inner = static_cast<char *>(frame.value);
    return OrbStep::kWalk;
  }
  static bool any_end(char *, AnyFrame &frame, bool)
  {
    memory_free_shallow(frame.value);
    return true;
  }

  // A value past the walk's limits, which only values built by hand reach: an any's value or a
  // sequence's buffer waits in the list, any other part is freed by a walk of its own.
  bool too_deep(char *at, CORBA_TypeCode tc, const AnyFrame *any)
  {
    if (any) {
      defer(any->value);
      return true;
    }
    CORBA_TypeCode ut = orb_unalias(tc);
    if (ut->rec->kind == CORBA_tk_sequence) {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(at);
      if (seq->_release && seq->_buffer)
        defer(seq->_buffer);
      return true;
    }
    Free part;
    part.walk(at, ut);
    part.finish();
    return true;
  }

private:
  // Leaves a block, with all it holds, to the list; with no room to grow the list, it is freed
  // here, one level deeper.
  void defer(void *mem)
  {
    DeferredValues &d = deferred;
    if (!d.emptying) {
      d.emptying = true;
      began_list_ = true;
    }
    if (d.count == d.room) {
      const size_t more = d.room ? 2 * d.room : 64;
      if (void *grown = realloc(d.values, more * sizeof(void *))) {
        d.values = static_cast<void **>(grown);
        d.room = more;
      }
    }
    if (d.count < d.room)
      d.values[d.count++] = mem;
    else
      free_block(mem);
  }
  static void empty_list()
  {
    DeferredValues &d = deferred;
    while (d.count > 0)
      free_block(d.values[--d.count]);
    free(d.values);
    d.values = nullptr;
    d.room = 0;
    d.emptying = false;
  }

  bool began_list_ = false;
};

// The walk of the marks: every any record in zero-filled values is set to own what it will
// hold. Only the parts that hold an any are visited; a sequence's elements are a block of their
// own, marked when it is made.
class Marks : public OrbWalk<Marks, char *> {
public:
  static constexpr bool kOwningMembersOnly = true; // an any owns its type

  static OrbStep enter(char *, CORBA_TypeCode ut)
  {
    return ut->rec->flags & kTcHoldsAny ? OrbStep::kWalk : OrbStep::kDone;
  }
  static bool leaf(char *, CORBA_TypeCode) // no leaf holds an any
  {
    return true;
  }
  static bool owned_string(char *)
  {
    return true;
  }
  static bool owned_reference(char *)
  {
    return true;
  }
  static OrbStep elements(char *, CORBA_TypeCode eu, CORBA_unsigned_long)
  {
    return enter(nullptr, eu);
  }
  static OrbStep sequence(char *, CORBA_TypeCode, char **, CORBA_unsigned_long *)
  {
    return OrbStep::kDone;
  }
  static OrbStep any_type(char *at, AnyFrame &, CORBA_TypeCode *)
  {
    reinterpret_cast<CORBA_any *>(at)->_release = CORBA_TRUE;
    return OrbStep::kDone;
  }
  static OrbStep any_value(char *, AnyFrame &, CORBA_TypeCode, char **)
  {
    return OrbStep::kDone;
  }
  // Zero-filled values nest no deeper than their type, which is within the limits.
  static bool too_deep(char *, CORBA_TypeCode, const AnyFrame *)
  {
    return true;
  }
};

} // namespace

void memory_free_values(char *val, CORBA_TypeCode ut, size_t n)
{
  Free free;
  if (n == 1)
    free.walk(val, ut);
  else
    free.walk_elements(val, ut, static_cast<CORBA_unsigned_long>(n));
  free.finish();
}

void memory_mark_owned_values(void *start, CORBA_TypeCode tc, size_t n)
{
  Marks marks;
  marks.walk_elements(static_cast<char *>(start), tc, static_cast<CORBA_unsigned_long>(n));
}

void memory_free_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  memory_free_begin();
  Free free;
  free.walk(val, ut);
  free.finish();
  memory_free_end();
  orb_cursor_finish(pos, val, ut);
}

void memory_reset_values(void *start, CORBA_TypeCode tc, size_t n)
{
  memset(start, 0, tc->rec->size * n);
  memory_mark_owned_values(start, tc, n);
}

void memory_free_any_contents(CORBA_any *any)
{
  memory_free_begin();
  Free free;
  free.walk_any(reinterpret_cast<char *>(any));
  free.finish();
  memory_free_end();
}
