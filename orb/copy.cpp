// Deep copy of values laid out by TypeCode, and of any records. A value's bytes move in one block
// copy; the walk then visits only the parts that own something and gives each its own copy. A
// copy cut short by lack of memory clears what it could not copy, so it still frees cleanly and
// never shares anything with its source.
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"

namespace {

// Where the copy stands in the value it copies.
ORB_THREAD_LOCAL OrbNesting copy_nesting = {0, 0};

bool copy_deep_parts(const char *from, char *to, CORBA_TypeCode ut);

// The string at `to` becomes a copy of its own.
bool copy_string(const char *from, char *to)
{
  const CORBA_char *s = *reinterpret_cast<CORBA_char *const *>(from);
  CORBA_char *copy = CORBA_string_dup(s);
  *reinterpret_cast<CORBA_char **>(to) = copy;
  return copy || !s;
}

// The reference at `to` becomes one of its own.
void duplicate_reference_at(const char *from, char *to)
{
  *reinterpret_cast<void **>(to) = orb_duplicate(*reinterpret_cast<void *const *>(from));
}

// Leaves a value that holds nothing: what an unfinished copy puts where it could not copy.
void clear_value(char *to, CORBA_TypeCode tc)
{
  memset(to, 0, tc->rec->size);
}

// The deep parts of n consecutive values whose bytes are already in place.
bool copy_deep_elements(const char *from, char *to, CORBA_TypeCode elem, size_t n)
{
  bool ok = true;
  for (size_t i = 0; i < n && (elem->rec->flags & kTcOwns); i++) {
    const size_t off = elem->rec->size * i;
    if (ok)
      ok = copy_deep_parts(from + off, to + off, elem);
    else
      clear_value(to + off, elem);
  }
  return ok;
}

bool copy_sequence(const CORBA_sequence_octet *src, CORBA_sequence_octet *dst,
                   CORBA_TypeCode seq_ut)
{
  CORBA_TypeCode elem = orb_unalias(seq_ut->rec->subtypes[0]);
  dst->_maximum = seq_ut->rec->length;
  dst->_length = 0;
  dst->_buffer = nullptr;
  dst->_release = CORBA_TRUE;
  // Elements of size 0 have no bytes to copy, so they may come without a buffer: the copy still
  // gets one, and keeps the length.
  if (src->_length == 0 || (!src->_buffer && elem->rec->size != 0))
    return true;
  const OrbNesting outer = copy_nesting;
  if (!orb_nest_recursion(&copy_nesting, seq_ut))
    return false; // nested deeper than any path builds: as if memory had run out
  char *buf =
      static_cast<char *>(memory_alloc_values(seq_ut->rec->subtypes[0], src->_length, false));
  copy_nesting = outer;
  if (!buf)
    return false;
  const char *from = reinterpret_cast<const char *>(src->_buffer);
  if (elem->rec->size == 0) {
    dst->_buffer = reinterpret_cast<CORBA_octet *>(buf);
    dst->_length = src->_length;
    return true;
  }
  memcpy(buf, from, elem->rec->size * src->_length);
  orb_nest_recursion(&copy_nesting, seq_ut); // checked above
  bool ok = copy_deep_elements(from, buf, elem, src->_length);
  copy_nesting = outer;
  dst->_buffer = reinterpret_cast<CORBA_octet *>(buf);
  dst->_length = src->_length;
  return ok;
}

// The value's bytes are already at `to`: replaces every owned pointer in them by a pointer to a
// copy of its own. After a failure the parts not yet copied are cleared, so that the copy never
// shares anything with the source.
bool copy_deep_parts(const char *from, char *to, CORBA_TypeCode ut)
{
  if (!(ut->rec->flags & kTcOwns) || ut->rec->kind > kLastHandledKind)
    return true;
  bool ok = true;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_string:
    return copy_string(from, to);
  case CORBA_tk_wstring: {
    const CORBA_wchar *s = *reinterpret_cast<CORBA_wchar *const *>(from);
    CORBA_wchar *copy = CORBA_wstring_dup(s);
    *reinterpret_cast<CORBA_wchar **>(to) = copy;
    return copy || !s;
  }
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref:
    duplicate_reference_at(from, to);
    return true;
  case CORBA_tk_any:
    return orb_copy_any(reinterpret_cast<CORBA_any *>(to),
                        reinterpret_cast<const CORBA_any *>(from));
  case CORBA_tk_sequence:
    return copy_sequence(reinterpret_cast<const CORBA_sequence_octet *>(from),
                         reinterpret_cast<CORBA_sequence_octet *>(to), ut);
  case CORBA_tk_struct:
  case CORBA_tk_except:
    // Member offsets come with the TypeCode; members that own nothing are already in place,
    // and strings and references are copied without a look at their types.
    for (CORBA_unsigned_long k = 0; k < ut->rec->owning; k++) {
      const size_t entry = orb_owning_members(ut)[k];
      const size_t i = orb_owned_index(entry);
      const size_t off = ut->rec->offsets[i];
      const OrbOwned form = orb_owned_form(entry);
      if (ORB_UNLIKELY(!ok))
        clear_value(to + off, orb_unalias(ut->rec->subtypes[i]));
      else if (ORB_LIKELY(form == OrbOwned::kString))
        ok = copy_string(from + off, to + off);
      else if (form == OrbOwned::kReference)
        duplicate_reference_at(from + off, to + off);
      else
        ok = copy_deep_parts(from + off, to + off, orb_unalias(ut->rec->subtypes[i]));
    }
    return ok;
  case CORBA_tk_union: {
    CORBA_long sel = orb_union_selected(ut, from);
    if (sel < 0)
      return true;
    const size_t off = ut->rec->offsets[0];
    return copy_deep_parts(from + off, to + off, orb_unalias(ut->rec->subtypes[sel]));
  }
  case CORBA_tk_array:
    return copy_deep_elements(from, to, orb_unalias(ut->rec->subtypes[0]), ut->rec->length);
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
  return true;
}

} // namespace

bool orb_copy_any(CORBA_any *dest, const CORBA_any *src)
{
  dest->_type = nullptr;
  dest->_value = nullptr;
  dest->_release = CORBA_TRUE;
  if (!src->_type)
    return true;
  if (!orb_is_typecode(src->_type))
    return false;
  dest->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(src->_type));
  if (!src->_value)
    return true;
  // Anys can hold anys to any depth: a value nested deeper than the limits cannot be copied, as
  // if memory had run out, rather than exhausting the stack.
  const OrbNesting outer = copy_nesting;
  if (orb_any_nests(src) && !orb_nest_any(&copy_nesting, src->_type))
    return false;
  dest->_value = Nuvak_copy_value(src->_value, src->_type);
  copy_nesting = outer;
  return dest->_value != nullptr;
}

// One block copy of the value's bytes, then the walk over what it owns.
bool orb_copy_value(char **src, char **dst, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *from = orb_cursor_align(src, ut);
  char *to = orb_cursor_align(dst, ut);
  if (ut->rec->size != 0) // a value of size 0 may come without memory at all
    memcpy(to, from, ut->rec->size);
  bool ok = copy_deep_parts(from, to, ut);
  orb_cursor_finish(src, from, ut);
  orb_cursor_finish(dst, to, ut);
  return ok;
}

extern "C" {

void Nuvak_copy_value_core(const void **src, void **dest, CORBA_TypeCode tc)
{
  if (!src || !dest || !*src || !*dest || !orb_is_typecode(tc))
    return;
  orb_copy_value(reinterpret_cast<char **>(const_cast<void **>(src)),
                 reinterpret_cast<char **>(dest), tc);
}

void *Nuvak_copy_value(const void *value, CORBA_TypeCode tc)
{
  if (!value || !orb_is_typecode(tc))
    return nullptr;
  void *copy = memory_alloc_values(tc, 1, false);
  if (!copy)
    return nullptr;
  char *s = static_cast<char *>(const_cast<void *>(value));
  char *d = static_cast<char *>(copy);
  if (!orb_copy_value(&s, &d, tc)) {
    Nuvak_free(copy);
    return nullptr;
  }
  return copy;
}

void CORBA_any__copy(CORBA_any *dest, const CORBA_any *src)
{
  if (!dest || !src)
    return;
  CORBA_any fresh{};
  if (!orb_copy_any(&fresh, src)) {
    memory_free_any_contents(&fresh);
    fresh._value = nullptr;
  }
  memory_free_any_contents(dest);
  *dest = fresh;
}

} // extern "C"
