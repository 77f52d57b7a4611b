// DynArray: an array's elements as anys or DynAnys, read and replaced all at once. An array's
// length is its type's, so every setter takes exactly that many elements; replacing goes through
// the views file, which repairs or invalidates the components of the old elements.
#include "dynany/dynany-private.h"

namespace {

// The node of an array DynAny with a value, and its element type; null with TypeMismatch raised
// for another kind, InvalidValue when the DynAny holds no value.
DynAnyNode *dynany_array_open(CORBA_Object obj, bool arg_ok, CORBA_TypeCode *elem,
                              CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, arg_ok);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_array, ev))
    return nullptr;
  if (!node->any->_value) { // from_any of an any without a value leaves none
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  *elem = dynany_unaliased_type(node)->rec->subtypes[0];
  return node;
}

// Whether a value handed in as an element may stand for one of elem: a type that is not
// equivalent raises TypeMismatch, a missing or refused value InvalidValue (or BAD_PARAM for a
// TypeCode that is none).
bool dynany_array_element_ok(CORBA_TypeCode type, const void *value, CORBA_TypeCode elem,
                             OrbNesting at, CORBA_Environment *ev)
{
  if (type && !orb_is_typecode(type)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  if (!type) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return false;
  }
  if (!CORBA_TypeCode_equivalent(elem, type, nullptr)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return false;
  }
  if (!value && elem->rec->size != 0) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return false;
  }
  return !value ||
         !dynany_raise_refusal(dynany_refusal(orb_check_value(
                                   static_cast<char *>(const_cast<void *>(value)), type, at)),
                               ev);
}

bool dynany_array_element_ok(const CORBA_any &any, CORBA_TypeCode elem, OrbNesting at,
                             CORBA_Environment *ev)
{
  return dynany_array_element_ok(any._type, any._value, elem, at, ev);
}

bool dynany_array_element_ok(DynamicAny_DynAny d, CORBA_TypeCode elem, OrbNesting at,
                             CORBA_Environment *ev)
{
  DynAnyNode *n = dynany_valid_arg(d);
  if (!n) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return false;
  }
  return dynany_array_element_ok(n->any->_type, n->any->_value, elem, at, ev);
}

// Replaces every element of the array by a copy of the value handed in for it: exactly as many
// as the array has (InvalidValue otherwise), each checked before anything changes. The array's
// components go; other views of its elements see the new values.
template <typename Seq, typename ValueAt>
void dynany_array_set(CORBA_Object obj, const Seq *value, ValueAt value_at, CORBA_Environment *ev)
{
  CORBA_TypeCode elem = nullptr;
  DynAnyNode *node = dynany_array_open(obj, value != nullptr, &elem, ev);
  if (!node)
    return;
  const CORBA_unsigned_long n = dynany_unaliased_type(node)->rec->length;
  if (value->_length != n || (n != 0 && !value->_buffer)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  const OrbNesting at = dynany_value_nesting(node);
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    if (!dynany_array_element_ok(value->_buffer[i], elem, at, ev))
      return;
  }
  if (n == 0) {
    dynany_invalidate(node, false);
    return;
  }
  void *fresh = dynany_copy_elements(elem, n, [&](size_t i) { return value_at(i); });
  if (!fresh) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  dynany_invalidate(node, false);
  dynany_replace_values(node, static_cast<char *>(node->any->_value), elem, n, fresh);
}

} // namespace

extern "C" {

DynamicAny_AnySeq *DynamicAny_DynArray_get_elements(DynamicAny_DynArray obj, CORBA_Environment *ev)
{
  CORBA_TypeCode elem = nullptr;
  DynAnyNode *node = dynany_array_open(obj, true, &elem, ev);
  if (!node)
    return nullptr;
  return dynany_elements_as_anys(elem, static_cast<char *>(node->any->_value),
                                 dynany_unaliased_type(node)->rec->length, ev);
}

void DynamicAny_DynArray_set_elements(DynamicAny_DynArray obj, const DynamicAny_AnySeq *value,
                                      CORBA_Environment *ev)
{
  dynany_array_set(
      obj, value, [value](size_t i) { return value->_buffer[i]._value; }, ev);
}

DynamicAny_DynAnySeq *DynamicAny_DynArray_get_elements_as_dyn_any(DynamicAny_DynArray obj,
                                                                  CORBA_Environment *ev)
{
  CORBA_TypeCode elem = nullptr;
  DynAnyNode *node = dynany_array_open(obj, true, &elem, ev);
  if (!node)
    return nullptr;
  return dynany_elements_as_dyn_anys(node, elem, static_cast<char *>(node->any->_value),
                                     dynany_unaliased_type(node)->rec->length, ev);
}

void DynamicAny_DynArray_set_elements_as_dyn_any(DynamicAny_DynArray obj,
                                                 const DynamicAny_DynAnySeq *value,
                                                 CORBA_Environment *ev)
{
  dynany_array_set(
      obj, value, [value](size_t i) { return dynany_value_of(value->_buffer[i]); }, ev);
}

} // extern "C"
