// What the values of a block hold: the marks a zero-filled block needs (its any records own what
// is put in them), and the release of everything values hold when they are freed, to any depth.
// Anys nest without a bound the type tree sets, so deep any values wait in a list, not the stack.
#include <cstdlib>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"

namespace {

// Zero-filled memory is an empty value, except that any records in it must own what is later
// put in them: this sets their _release.
void mark_owned_anys(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  if ((ut->rec->flags & kTcHoldsAny) && ut->rec->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_any:
      reinterpret_cast<CORBA_any *>(val)->_release = CORBA_TRUE;
      break;
    case CORBA_tk_struct:
    case CORBA_tk_except: {
      for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
        char *member = orb_member_at(ut, val, i);
        mark_owned_anys(&member, ut->rec->subtypes[i]);
      }
      break;
    }
    case CORBA_tk_union: {
      CORBA_long sel = orb_union_selected(ut, val);
      char *member = orb_union_member(ut, val);
      if (sel >= 0)
        mark_owned_anys(&member, ut->rec->subtypes[sel]);
      break;
    }
    case CORBA_tk_array: {
      char *elem = val;
      for (CORBA_unsigned_long i = 0; i < ut->rec->length; i++)
        mark_owned_anys(&elem, ut->rec->subtypes[0]);
      break;
    }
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
    case CORBA_tk_TypeCode:
    case CORBA_tk_Principal:
    case CORBA_tk_objref:
    case CORBA_tk_enum:
    case CORBA_tk_string:
    case CORBA_tk_sequence: // its elements live in a block of their own
    case CORBA_tk_alias:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_longdouble:
    case CORBA_tk_wchar:
    case CORBA_tk_wstring:
    case CORBA_tk_fixed:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      break;
    }
  }
  orb_cursor_finish(pos, val, ut);
}

} // namespace

void memory_mark_owned_values(void *start, CORBA_TypeCode tc, size_t n)
{
  if (!(tc->rec->flags & kTcHoldsAny))
    return;
  if (orb_unalias(tc)->rec->kind == CORBA_tk_any) {
    auto *any = static_cast<CORBA_any *>(start);
    for (size_t i = 0; i < n; i++)
      any[i]._release = CORBA_TRUE;
    return;
  }
  char *pos = static_cast<char *>(start);
  for (size_t i = 0; i < n; i++)
    mark_owned_anys(&pos, tc);
}

namespace {

// Anys can hold anys to any depth, which the type tree does not bound: past this many levels
// the values still to be freed wait in a list that the outermost any frees, so the stack
// stays bounded. The list lives only while such a free is under way.
constexpr unsigned kAnyFreeNesting = 32;

struct DeferredValues {
  void **values = nullptr; // owned, with room for `room` entries
  size_t count = 0;
  size_t room = 0;

  bool push(void *value)
  {
    if (count == room) {
      size_t more = room ? 2 * room : 64;
      void **grown = static_cast<void **>(realloc(values, more * sizeof(void *)));
      if (!grown)
        return false;
      values = grown;
      room = more;
    }
    values[count++] = value;
    return true;
  }

  void release()
  {
    free(values);
    values = nullptr;
    count = room = 0;
  }
};

ORB_THREAD_LOCAL unsigned any_free_depth = 0;
ORB_THREAD_LOCAL DeferredValues deferred_any_values;

// Frees the value an any record owned; with no room to defer it, here, one level deeper.
void free_any_value(void *value)
{
  if (any_free_depth >= kAnyFreeNesting && deferred_any_values.push(value))
    return;
  ++any_free_depth;
  Nuvak_free(value);
  if (any_free_depth == 1) {
    DeferredValues &deferred = deferred_any_values;
    while (deferred.count > 0)
      Nuvak_free(deferred.values[--deferred.count]);
    if (deferred.values)
      deferred.release();
  }
  --any_free_depth;
}

void free_string_at(char *val)
{
  Nuvak_free(*reinterpret_cast<void **>(val));
}

void release_reference_at(char *val)
{
  orb_release_refs(*reinterpret_cast<void **>(val), 1);
}

} // namespace

void memory_free_any_contents(CORBA_any *any)
{
  void *value = any->_release ? any->_value : nullptr;
  memory_release_type(any->_type);
  any->_type = nullptr;
  any->_value = nullptr;
  if (value)
    free_any_value(value);
}

// Members and elements are found from the layout, so the walk needs no cursor; a run of values
// takes one look at their type.
void memory_free_values(char *val, CORBA_TypeCode ut, size_t n)
{
  if (!(ut->rec->flags & kTcOwns) || ut->rec->kind > kLastHandledKind)
    return;
  const size_t size = ut->rec->size;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    for (size_t v = 0; v < n; v++)
      free_string_at(val + v * size);
    break;
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref:
    for (size_t v = 0; v < n; v++)
      release_reference_at(val + v * size);
    break;
  case CORBA_tk_any:
    for (size_t v = 0; v < n; v++)
      memory_free_any_contents(reinterpret_cast<CORBA_any *>(val + v * size));
    break;
  case CORBA_tk_sequence:
    for (size_t v = 0; v < n; v++) {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val + v * size);
      if (seq->_release)
        Nuvak_free(seq->_buffer);
    }
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    // Member offsets come with the TypeCode; members that own nothing are skipped, and
    // strings and references are freed without a look at their types. The TypeCode outlives
    // the walk (the block being freed holds it), so its tables are read once.
    const size_t owning = ut->rec->owning;
    const size_t *entries = orb_owning_members(ut);
    const size_t *offsets = ut->rec->offsets;
    for (size_t v = 0; v < n; v++) {
      char *one = val + v * size;
      for (size_t k = 0; k < owning; k++) {
        const size_t entry = entries[k];
        const size_t i = orb_owned_index(entry);
        char *member = one + offsets[i];
        const OrbOwned form = orb_owned_form(entry);
        if (form == OrbOwned::kString)
          free_string_at(member);
        else if (form == OrbOwned::kReference)
          release_reference_at(member);
        else
          memory_free_values(member, orb_unalias(ut->rec->subtypes[i]), 1);
      }
    }
    break;
  }
  case CORBA_tk_union:
    for (size_t v = 0; v < n; v++) {
      char *one = val + v * size;
      CORBA_long sel = orb_union_selected(ut, one);
      if (sel >= 0)
        memory_free_values(orb_union_member(ut, one), orb_unalias(ut->rec->subtypes[sel]), 1);
    }
    break;
  case CORBA_tk_array:
    // n arrays of length elements are n * length elements in a row.
    memory_free_values(val, orb_unalias(ut->rec->subtypes[0]), n * ut->rec->length);
    break;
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
  case CORBA_tk_Principal:
  case CORBA_tk_enum:
  case CORBA_tk_alias:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
}

void memory_free_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  memory_free_values(val, ut, 1);
  orb_cursor_finish(pos, val, ut);
}

void memory_reset_values(void *start, CORBA_TypeCode tc, size_t n)
{
  memset(start, 0, tc->rec->size * n);
  memory_mark_owned_values(start, tc, n);
}
