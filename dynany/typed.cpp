// The typed family: insert_<type> and get_<type> for every basic type, strings, the any (also
// as a DynAny) and the TypeCode. The exported functions are one-line wrappers over the
// templates: one pair for values of a fixed type, which make the type check and find the
// location in one step, and one for strings, whose type may carry any bound.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "dynany/dynany-private.h"

namespace {

void dynany_insert_checked(CORBA_Object obj, CORBA_TypeCode tc, const void *src, bool arg_ok,
                           CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, false, arg_ok);
  if (node && !dynany_type_mismatch(node, tc, ev))
    dynany_insert(node, tc, src, ev);
}

// Where a number of type T lies when the position is a struct member or a sequence element of
// exactly tc, on a valid DynAny and with no exception pending; null sends the operation down its
// general path, which raises what the other cases call for. It makes no call, and a sequence
// element's size is T's, so that the commonest steps cost a few loads.
template <typename T>
[[gnu::always_inline]] inline char *dynany_number_at(CORBA_Object obj, CORBA_TypeCode tc,
                                                     CORBA_Environment *ev)
{
  if (ORB_UNLIKELY(!obj) || ORB_UNLIKELY(obj->interface != &dynany_if) ||
      ORB_UNLIKELY(dynany_raised(ev)))
    return nullptr;
  DynAnyNode *node = dynany_node_of(obj);
  const CORBA_any *any = node->any;
  if (ORB_UNLIKELY(!any))
    return nullptr;
  char *val = static_cast<char *>(any->_value);
  const TypeCodeRecord *rec = node->urec;
  // Widened with its sign, a position of -1 lies past every bound: one test covers both.
  const auto at = static_cast<uint64_t>(int64_t{node->pos});
  if (ORB_UNLIKELY(!val))
    return nullptr;
  if (rec->kind == CORBA_tk_struct) {
    if (ORB_UNLIKELY(at >= rec->sub_parts) || ORB_UNLIKELY(rec->subtypes[at] != tc))
      return nullptr;
    return val + rec->offsets[at];
  }
  if (ORB_LIKELY(rec->kind == CORBA_tk_sequence)) {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    if (ORB_UNLIKELY(rec->subtypes[0] != tc) || ORB_UNLIKELY(at >= seq->_length) ||
        ORB_UNLIKELY(!seq->_buffer))
      return nullptr;
    return reinterpret_cast<char *>(seq->_buffer) + at * sizeof(T);
  }
  return nullptr;
}

// Numbers own nothing, so their copy step is a fixed-width move; strings, TypeCodes and
// references go through the copy and release walk.
template <typename T>
[[gnu::noinline]] void dynany_insert_prim_general(CORBA_Object obj, CORBA_TypeCode tc, T value,
                                                  CORBA_Environment *ev)
{
  if constexpr (std::is_arithmetic_v<T>) {
    DynAnyNode *node = dynany_guard(obj, ev, false);
    if (!node)
      return;
    char *loc = dynany_typed_location(node, tc, ev);
    if (!loc)
      return;
    // A union's discriminator chooses its member: writing it goes through the union.
    if (DynAnyNode *owner = dynany_discriminator_owner(node, loc))
      dynany_union_write_discriminator(owner, &value, ev);
    else
      memcpy(loc, &value, sizeof value);
  } else {
    dynany_insert_checked(obj, tc, &value, true, ev);
  }
}

template <typename T>
void dynany_insert_prim(CORBA_Object obj, CORBA_TypeCode tc, T value, CORBA_Environment *ev)
{
  if constexpr (std::is_arithmetic_v<T>) {
    char *loc = dynany_number_at<T>(obj, tc, ev);
    if (ORB_LIKELY(loc)) {
      memcpy(loc, &value, sizeof value);
      return;
    }
  }
  dynany_insert_prim_general(obj, tc, value, ev);
}

template <typename T>
[[gnu::noinline]] T dynany_get_prim_general(CORBA_Object obj, CORBA_TypeCode tc,
                                            CORBA_Environment *ev)
{
  T value{};
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node)
    return value;
  if constexpr (std::is_arithmetic_v<T>) {
    if (const char *loc = dynany_typed_location(node, tc, ev))
      memcpy(&value, loc, sizeof value);
  } else if (!dynany_type_mismatch(node, tc, ev)) {
    dynany_get(node, &value, tc, ev);
  }
  return value;
}

template <typename T> T dynany_get_prim(CORBA_Object obj, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if constexpr (std::is_arithmetic_v<T>) {
    const char *loc = dynany_number_at<T>(obj, tc, ev);
    if (ORB_LIKELY(loc)) {
      T value;
      memcpy(&value, loc, sizeof value);
      return value;
    }
  }
  return dynany_get_prim_general<T>(obj, tc, ev);
}

// Whether the string of C fits in bound characters; only bound + 1 of them are looked at.
template <typename C> bool dynany_text_fits(const C *text, CORBA_unsigned_long bound)
{
  CORBA_unsigned_long n = 0;
  while (n <= bound && text[n])
    n++;
  return n <= bound;
}

// Strings and wide strings: the current type is of the operation's kind whatever its bound; a
// string longer than a bound is refused before anything is written.
template <typename C>
void dynany_insert_text(CORBA_Object obj, CORBA_TCKind kind, const C *value, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, false, value != nullptr);
  if (!node)
    return;
  CORBA_TypeCode cur = dynany_current_of_kind(node, kind, ev);
  if (!cur)
    return;
  if (cur->rec->length != 0 && !dynany_text_fits(value, cur->rec->length)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  dynany_insert(node, cur, &value, ev);
}

template <typename C> C *dynany_get_text(CORBA_Object obj, CORBA_TCKind kind, CORBA_Environment *ev)
{
  C *value = nullptr;
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node)
    return value;
  if (CORBA_TypeCode cur = dynany_current_of_kind(node, kind, ev))
    dynany_get(node, &value, cur, ev); // value stays null when it raises
  return value;
}

} // namespace

extern "C" {

void DynamicAny_DynAny_insert_boolean(DynamicAny_DynAny obj, CORBA_boolean value,
                                      CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_boolean_struct, value, ev);
}
void DynamicAny_DynAny_insert_octet(DynamicAny_DynAny obj, CORBA_octet value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_octet_struct, value, ev);
}
void DynamicAny_DynAny_insert_char(DynamicAny_DynAny obj, CORBA_char value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_char_struct, value, ev);
}
void DynamicAny_DynAny_insert_short(DynamicAny_DynAny obj, CORBA_short value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_short_struct, value, ev);
}
void DynamicAny_DynAny_insert_ushort(DynamicAny_DynAny obj, CORBA_unsigned_short value,
                                     CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_unsigned_short_struct, value, ev);
}
void DynamicAny_DynAny_insert_wchar(DynamicAny_DynAny obj, CORBA_wchar value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_wchar_struct, value, ev);
}
void DynamicAny_DynAny_insert_long(DynamicAny_DynAny obj, CORBA_long value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_ulong(DynamicAny_DynAny obj, CORBA_unsigned_long value,
                                    CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_unsigned_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_float(DynamicAny_DynAny obj, CORBA_float value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_float_struct, value, ev);
}
void DynamicAny_DynAny_insert_double(DynamicAny_DynAny obj, CORBA_double value,
                                     CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_double_struct, value, ev);
}
void DynamicAny_DynAny_insert_longdouble(DynamicAny_DynAny obj, CORBA_long_double value,
                                         CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_long_double_struct, value, ev);
}
void DynamicAny_DynAny_insert_longlong(DynamicAny_DynAny obj, CORBA_long_long value,
                                       CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_long_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_ulonglong(DynamicAny_DynAny obj, CORBA_unsigned_long_long value,
                                        CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_unsigned_long_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_string(DynamicAny_DynAny obj, const CORBA_char *value,
                                     CORBA_Environment *ev)
{
  dynany_insert_text(obj, CORBA_tk_string, value, ev);
}
void DynamicAny_DynAny_insert_wstring(DynamicAny_DynAny obj, const CORBA_wchar *value,
                                      CORBA_Environment *ev)
{
  dynany_insert_text(obj, CORBA_tk_wstring, value, ev);
}
void DynamicAny_DynAny_insert_typecode(DynamicAny_DynAny obj, CORBA_TypeCode value,
                                       CORBA_Environment *ev)
{
  dynany_insert_checked(obj, &TC_CORBA_TypeCode_struct, &value, !value || orb_is_typecode(value),
                        ev);
}
void DynamicAny_DynAny_insert_reference(DynamicAny_DynAny obj, CORBA_Object value,
                                        CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_Object_struct, value, ev);
}
void DynamicAny_DynAny_insert_any(DynamicAny_DynAny obj, const CORBA_any *value,
                                  CORBA_Environment *ev)
{
  DynAnyNode *node =
      dynany_guard(obj, ev, false, value && (!value->_type || orb_is_typecode(value->_type)));
  if (!node || dynany_type_mismatch(node, &TC_CORBA_any_struct, ev))
    return;
  // The any becomes one of the anys inside the DynAny's value.
  if (!dynany_raise_refusal(dynany_refusal(orb_check_any(value, dynany_value_nesting(node))), ev))
    dynany_insert(node, &TC_CORBA_any_struct, value, ev);
}
// The source's own any record is the value inserted: copied before the old value goes, so the
// source may be the DynAny itself or lie anywhere in its tree. Inside this DynAny's value it
// stands deeper than on its own, so it is checked like any other any put in.
void DynamicAny_DynAny_insert_dyn_any(DynamicAny_DynAny obj, DynamicAny_DynAny value,
                                      CORBA_Environment *ev)
{
  DynAnyNode *src = dynany_valid_arg(value);
  DynAnyNode *node = dynany_guard(obj, ev, false, src != nullptr);
  if (!node || dynany_type_mismatch(node, &TC_CORBA_any_struct, ev))
    return;
  if (!dynany_raise_refusal(dynany_refusal(orb_check_any(src->any, dynany_value_nesting(node))),
                            ev))
    dynany_insert(node, &TC_CORBA_any_struct, src->any, ev);
}

CORBA_boolean DynamicAny_DynAny_get_boolean(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_boolean>(obj, &TC_CORBA_boolean_struct, ev);
}
CORBA_octet DynamicAny_DynAny_get_octet(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_octet>(obj, &TC_CORBA_octet_struct, ev);
}
CORBA_char DynamicAny_DynAny_get_char(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_char>(obj, &TC_CORBA_char_struct, ev);
}
CORBA_short DynamicAny_DynAny_get_short(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_short>(obj, &TC_CORBA_short_struct, ev);
}
CORBA_unsigned_short DynamicAny_DynAny_get_ushort(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_unsigned_short>(obj, &TC_CORBA_unsigned_short_struct, ev);
}
CORBA_wchar DynamicAny_DynAny_get_wchar(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_wchar>(obj, &TC_CORBA_wchar_struct, ev);
}
CORBA_long DynamicAny_DynAny_get_long(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_long>(obj, &TC_CORBA_long_struct, ev);
}
CORBA_unsigned_long DynamicAny_DynAny_get_ulong(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_unsigned_long>(obj, &TC_CORBA_unsigned_long_struct, ev);
}
CORBA_float DynamicAny_DynAny_get_float(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_float>(obj, &TC_CORBA_float_struct, ev);
}
CORBA_double DynamicAny_DynAny_get_double(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_double>(obj, &TC_CORBA_double_struct, ev);
}
CORBA_long_double DynamicAny_DynAny_get_longdouble(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_long_double>(obj, &TC_CORBA_long_double_struct, ev);
}
CORBA_long_long DynamicAny_DynAny_get_longlong(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_long_long>(obj, &TC_CORBA_long_long_struct, ev);
}
CORBA_unsigned_long_long DynamicAny_DynAny_get_ulonglong(DynamicAny_DynAny obj,
                                                         CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_unsigned_long_long>(obj, &TC_CORBA_unsigned_long_long_struct, ev);
}
CORBA_char *DynamicAny_DynAny_get_string(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_text<CORBA_char>(obj, CORBA_tk_string, ev);
}
CORBA_wchar *DynamicAny_DynAny_get_wstring(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_text<CORBA_wchar>(obj, CORBA_tk_wstring, ev);
}
CORBA_TypeCode DynamicAny_DynAny_get_typecode(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_TypeCode>(obj, &TC_CORBA_TypeCode_struct, ev);
}
CORBA_Object DynamicAny_DynAny_get_reference(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_Object>(obj, &TC_CORBA_Object_struct, ev);
}

CORBA_any *DynamicAny_DynAny_get_any(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node || dynany_type_mismatch(node, &TC_CORBA_any_struct, ev))
    return nullptr;
  auto *stored = reinterpret_cast<CORBA_any *>(dynany_get_value(node, ev));
  if (!stored)
    return nullptr;
  CORBA_any *result = CORBA_any__alloc();
  if (!result || !orb_copy_any(result, stored)) {
    Nuvak_free(result);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return result;
}

DynamicAny_DynAny DynamicAny_DynAny_get_dyn_any(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node)
    return CORBA_OBJECT_NIL;
  auto *stored =
      reinterpret_cast<CORBA_any *>(dynany_typed_location(node, &TC_CORBA_any_struct, ev));
  if (!stored)
    return CORBA_OBJECT_NIL;
  return dynany_create(stored->_type, stored->_value, nullptr, ev);
}

} // extern "C"
