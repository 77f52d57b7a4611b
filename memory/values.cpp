// What values hold, in one walk over their kinds: the marks zero-filled values need (their any
// records own what is put in them), and the release of everything they hold when they are freed,
// to any depth. Anys nest without a bound the type tree sets, so deep any values wait in a list.
#include <cstdlib>
#include <cstring>

#include "memory/internal.h"
#include "orb/orb.h"

namespace {

// Past this many anys inside one another, the values still to be freed wait in a list that the
// outermost any frees, so the stack stays bounded. The list lives only while such a free runs.
constexpr unsigned kAnyFreeNesting = 32;
struct DeferredValues {
  unsigned depth;
  size_t count, room;
  void **values; // owned
};
ORB_THREAD_LOCAL DeferredValues deferred;

// Frees the value an any record owned; with no room to defer it, here, one level deeper.
void free_any_value(void *value)
{
  DeferredValues &d = deferred;
  if (d.depth >= kAnyFreeNesting) {
    if (d.count == d.room) {
      const size_t more = d.room ? 2 * d.room : 64;
      if (void *grown = realloc(d.values, more * sizeof(void *))) {
        d.values = static_cast<void **>(grown);
        d.room = more;
      }
    }
    if (d.count < d.room) {
      d.values[d.count++] = value;
      return;
    }
  }
  if (d.depth++ == 0) {
    Nuvak_free(value);
    while (d.count > 0)
      Nuvak_free(d.values[--d.count]);
    free(d.values);
    d.values = nullptr;
    d.room = 0;
  } else {
    Nuvak_free(value);
  }
  d.depth--;
}

enum class Pass { kMark, kFree };

// A leaf that owns: a string to free, a reference to release, or an any record.
void leaf(char *val, CORBA_TCKind kind, Pass pass)
{
  auto *any = reinterpret_cast<CORBA_any *>(val);
  if (kind == CORBA_tk_any && pass == Pass::kMark)
    any->_release = CORBA_TRUE;
  else if (kind == CORBA_tk_any)
    memory_free_any_contents(any);
  else if (kind == CORBA_tk_TypeCode || kind == CORBA_tk_objref)
    orb_release_refs(*reinterpret_cast<void **>(val), 1);
  else
    Nuvak_free(*reinterpret_cast<void **>(val));
}

// Members and elements are found from the layout; a run of values takes one look at their type.
void walk(char *val, CORBA_TypeCode ut, size_t n, Pass pass)
{
  const CORBA_unsigned_long needs = pass == Pass::kMark ? kTcHoldsAny : kTcOwns;
  if (!(ut->rec->flags & needs) || ut->rec->kind > kLastHandledKind)
    return;
  const size_t size = ut->rec->size;
  const auto kind = static_cast<CORBA_TCKind>(ut->rec->kind);
  switch (kind) {
  ORB_CASE_LEAF_KINDS:
    for (size_t v = 0; v < n; v++)
      leaf(val + v * size, kind, pass);
    break;
  case CORBA_tk_sequence: // its elements are a block of their own, marked when it is made
    for (size_t v = 0; v < n; v++) {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val + v * size);
      if (seq->_release)
        Nuvak_free(seq->_buffer);
    }
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    // Only the members that own something are visited (an any owns its type, so they include
    // every member that holds one); strings and references need no look at their types.
    // The type outlives the walk (the block freed holds it), so its tables are read once.
    const size_t *entries = orb_owning_members(ut), *offsets = ut->rec->offsets;
    const size_t owning = ut->rec->owning;
    for (size_t v = 0; v < n; v++) {
      for (size_t k = 0; k < owning; k++) {
        const size_t i = orb_owned_index(entries[k]);
        char *member = val + v * size + offsets[i];
        const OrbOwned form = orb_owned_form(entries[k]);
        if (form == OrbOwned::kOther)
          walk(member, orb_unalias(ut->rec->subtypes[i]), 1, pass);
        else if (pass == Pass::kFree)
          leaf(member, form == OrbOwned::kString ? CORBA_tk_string : CORBA_tk_objref, pass);
      }
    }
    break;
  }
  case CORBA_tk_union:
    for (size_t v = 0; v < n; v++) {
      char *one = val + v * size;
      const CORBA_long sel = orb_union_selected(ut, one);
      if (sel >= 0)
        walk(orb_union_member(ut, one), orb_unalias(ut->rec->subtypes[sel]), 1, pass);
    }
    break;
  case CORBA_tk_array: // n arrays of length elements are n * length elements in a row
    walk(val, orb_unalias(ut->rec->subtypes[0]), n * ut->rec->length, pass);
    break;
  case CORBA_tk_alias: // unaliased above
    break;
  }
}

} // namespace

void memory_free_values(char *val, CORBA_TypeCode ut, size_t n)
{
  walk(val, ut, n, Pass::kFree);
}

void memory_mark_owned_values(void *start, CORBA_TypeCode tc, size_t n)
{
  walk(static_cast<char *>(start), orb_unalias(tc), n, Pass::kMark);
}

void memory_free_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  walk(val, ut, 1, Pass::kFree);
  orb_cursor_finish(pos, val, ut);
}

void memory_reset_values(void *start, CORBA_TypeCode tc, size_t n)
{
  memset(start, 0, tc->rec->size * n);
  memory_mark_owned_values(start, tc, n);
}

void memory_free_any_contents(CORBA_any *any)
{
  void *value = any->_release ? any->_value : nullptr;
  memory_release_type(any->_type);
  any->_type = nullptr;
  any->_value = nullptr;
  if (value)
    free_any_value(value);
}
