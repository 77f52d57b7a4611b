// Deep copy of values laid out by TypeCode, and of any records. Values that hold no pointers
// move in one block copy; the walk is only for values that own something. Copies write into
// zero-filled memory and set each owned pointer once its target is complete, so a copy cut
// short by lack of memory still frees cleanly.
#include <cstring>

#include "broker/broker.h"

namespace {

// Fills in every field of dst without freeing what was there, so dst must not own anything yet.
// False means memory ran out, and dst may then hold part of the elements.
bool copy_sequence(const CORBA_sequence_octet *src, CORBA_sequence_octet *dst,
                   CORBA_TypeCode seq_ut)
{
  CORBA_TypeCode elem = seq_ut->subtypes[0];
  dst->_maximum = seq_ut->length;
  dst->_length = 0;
  dst->_buffer = nullptr;
  dst->_release = CORBA_TRUE;
  // An empty source, or one without a buffer, gives a valid empty sequence rather than a failure.
  if (src->_length == 0 || !src->_buffer)
    return true;
  const bool owns = (broker_unalias(elem)->flags & kTcOwns) != 0;
  void *buf = broker_alloc_values(elem, src->_length, owns);
  if (!buf)
    return false;
  bool ok = true;
  if (!owns) {
    memcpy(buf, src->_buffer, elem->size * src->_length);
  } else {
    char *from = reinterpret_cast<char *>(src->_buffer);
    char *to = static_cast<char *>(buf);
    // broker_copy_value moves both cursors on to the next element, and the loop stops at the first
    // element that fails.
    for (CORBA_unsigned_long i = 0; i < src->_length && ok; i++)
      ok = broker_copy_value(&from, &to, elem);
  }
  // The buffer is attached even when an element failed, so that freeing dst reaches the elements
  // already copied. The later ones are still zero and own nothing.
  dst->_buffer = static_cast<CORBA_octet *>(buf);
  dst->_length = src->_length;
  return ok;
}

} // namespace

// Expects a zeroed dest, since the early returns leave _type or _value unwritten. On failure dest
// keeps its reference to the type, and the caller has to free the contents.
bool broker_copy_any(CORBA_any *dest, const CORBA_any *src)
{
  dest->_release = CORBA_TRUE;
  if (!src->_type)
    return true;
  dest->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(src->_type));
  if (!src->_value)
    return true;
  dest->_value = Nuvak_copy_value(src->_value, src->_type);
  return dest->_value != nullptr;
}

// Copies one value and moves both cursors past it, also when the copy fails. The target is
// overwritten without being freed first. Containers recurse with cursors of their own, so the
// caller's pair moves once per whole value.
bool broker_copy_value(char **src, char **dst, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = broker_unalias(tc);
  char *from = broker_cursor_align(src, ut);
  char *to = broker_cursor_align(dst, ut);
  bool ok = true;
  if (!(ut->flags & kTcOwns)) {
    memcpy(to, from, ut->size);
  } else if (ut->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->kind)) {
    case CORBA_tk_string: {
      const CORBA_char *s = *reinterpret_cast<CORBA_char **>(from);
      CORBA_char *copy = CORBA_string_dup(s);
      // A null string copies to null and counts as success; a null copy of a non-null string means
      // memory ran out.
      ok = copy || !s;
      *reinterpret_cast<CORBA_char **>(to) = copy;
      break;
    }
    case CORBA_tk_wstring: {
      const CORBA_wchar *s = *reinterpret_cast<CORBA_wchar **>(from);
      CORBA_wchar *copy = CORBA_wstring_dup(s);
      ok = copy || !s;
      *reinterpret_cast<CORBA_wchar **>(to) = copy;
      break;
    }
    // These are shared: the copy takes another reference to the same object.
    case CORBA_tk_TypeCode:
    case CORBA_tk_objref:
      *reinterpret_cast<void **>(to) = Nuvak_RootObject_duplicate(*reinterpret_cast<void **>(from));
      break;
    case CORBA_tk_any:
      ok = broker_copy_any(reinterpret_cast<CORBA_any *>(to), reinterpret_cast<CORBA_any *>(from));
      break;
    case CORBA_tk_sequence:
      ok = copy_sequence(reinterpret_cast<CORBA_sequence_octet *>(from),
                         reinterpret_cast<CORBA_sequence_octet *>(to), ut);
      break;
    case CORBA_tk_struct:
    case CORBA_tk_except: {
      // Members are aligned and stepped over by the recursive calls, so s and d stay in step
      // without any offsets being read.
      char *s = from, *d = to;
      for (CORBA_unsigned_long i = 0; i < ut->sub_parts && ok; i++)
        ok = broker_copy_value(&s, &d, ut->subtypes[i]);
      break;
    }
    case CORBA_tk_union: {
      // The discriminator is copied on its own, because it is the whole copy when no member is
      // selected.
      memcpy(to, from, ut->discriminator->size);
      CORBA_long sel = broker_union_selected(ut, from);
      char *s = broker_union_member(ut, from), *d = broker_union_member(ut, to);
      if (sel >= 0)
        ok = broker_copy_value(&s, &d, ut->subtypes[sel]);
      break;
    }
    case CORBA_tk_array: {
      char *s = from, *d = to;
      for (CORBA_unsigned_long i = 0; i < ut->length && ok; i++)
        ok = broker_copy_value(&s, &d, ut->subtypes[0]);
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
      memcpy(to, from, ut->size);
      break;
    }
  }
  broker_cursor_finish(src, from, ut);
  broker_cursor_finish(dst, to, ut);
  return ok;
}

extern "C" {

// Both arguments are cursors that end up past the value, so repeated calls copy consecutive
// values. A null at either level makes the call do nothing.
void Nuvak_copy_value_core(const void **src, void **dest, CORBA_TypeCode tc)
{
  if (!src || !dest || !*src || !*dest || !tc)
    return;
  broker_copy_value(reinterpret_cast<char **>(const_cast<void **>(src)),
                    reinterpret_cast<char **>(dest), tc);
}

// Gives the caller a new allocation to release with Nuvak_free, or null when an argument is null
// or memory runs out.
void *Nuvak_copy_value(const void *value, CORBA_TypeCode tc)
{
  if (!value || !tc)
    return nullptr;
  const bool owns = (broker_unalias(tc)->flags & kTcOwns) != 0;
  void *copy = broker_alloc_values(tc, 1, owns);
  if (!copy)
    return nullptr;
  // The copy moves s and d, so copy itself is kept apart as the pointer to return or free.
  char *s = static_cast<char *>(const_cast<void *>(value));
  char *d = static_cast<char *>(copy);
  if (!broker_copy_value(&s, &d, tc)) {
    Nuvak_free(copy);
    return nullptr;
  }
  return copy;
}

void CORBA_any__copy(CORBA_any *dest, const CORBA_any *src)
{
  if (!dest || !src)
    return;
  // The new contents are built before the old ones are freed, so src may be dest itself or lie
  // inside it.
  CORBA_any fresh{};
  if (!broker_copy_any(&fresh, src)) {
    broker_free_any_contents(&fresh);
    fresh._value = nullptr;
  }
  broker_free_any_contents(dest);
  *dest = fresh;
}

} // extern "C"
