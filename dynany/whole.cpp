// Whole-value operations: the type, from_any and assign, to_any, equal and copy. They read or
// replace a DynAny's value as one: a top-level DynAny's any record is replaced, a component's
// value is written in place in its parent's. Replacing goes through the views file, which
// invalidates the components of the old value.
#include "dynany/dynany-private.h"

namespace {

// from_any on a component: its value lies in its parent's, so the new value is written there in
// place, where the parent and every other view of that storage see it. The component's own
// components go, as they do for a top-level DynAny, and so do those that viewed storage the old
// value held.
void dynany_write_through(DynAnyNode *node, const CORBA_any *value, CORBA_Environment *ev)
{
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (!value->_value && ut->rec->size != 0) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  // A union's discriminator is written as set_discriminator writes it, so the member follows.
  if (DynAnyNode *owner =
          dynany_discriminator_owner(node->parent, static_cast<char *>(node->any->_value))) {
    dynany_union_write_discriminator(owner, value->_value, ev);
    return;
  }
  void *fresh = dynany_fill_values(ut, 1, [value, ut](char *block) {
    char *s = static_cast<char *>(value->_value);
    char *d = block;
    return !s || orb_copy_value(&s, &d, ut);
  });
  if (!fresh) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  dynany_invalidate(node, false);
  dynany_replace_values(node, static_cast<char *>(node->any->_value), ut, 1, fresh);
}

} // namespace

extern "C" {

CORBA_TypeCode DynamicAny_DynAny_type(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return nullptr;
  return reinterpret_cast<CORBA_TypeCode>(
      CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(node->any->_type), ev));
}

void DynamicAny_DynAny_from_any(DynamicAny_DynAny obj, const CORBA_any *value,
                                CORBA_Environment *ev)
{
  if (!value || !orb_is_typecode(value->_type)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return;
  }
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return;
  CORBA_boolean equal = CORBA_TypeCode_equal(node->any->_type, value->_type, ev);
  if (dynany_raised(ev))
    return;
  if (!equal) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  }
  // The value takes the place of the DynAny's: its anys stand where the anys of that value stand.
  if (value->_value && dynany_raise_refusal(dynany_refusal(orb_check_value(
                                                static_cast<char *>(value->_value), value->_type,
                                                dynany_value_nesting(node))),
                                            ev))
    return;
  // The copy comes first: value may belong to the value about to be freed (assign from the
  // target itself or from one of its components).
  if (node->parent) {
    dynany_write_through(node, value, ev);
    return;
  }
  CORBA_any *fresh = CORBA_any__alloc();
  if (!fresh || !orb_copy_any(fresh, value)) {
    Nuvak_free(fresh);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  dynany_replace_any(node, fresh);
}

void DynamicAny_DynAny_assign(DynamicAny_DynAny obj, DynamicAny_DynAny source,
                              CORBA_Environment *ev)
{
  if (!dynany_is_dynany(obj)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return;
  }
  DynAnyNode *src = dynany_valid_arg(source);
  if (!src) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return;
  }
  DynamicAny_DynAny_from_any(obj, src->any, ev);
}

CORBA_any *DynamicAny_DynAny_to_any(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return nullptr;
  CORBA_any *result = CORBA_any__alloc();
  if (!result || !orb_copy_any(result, node->any)) {
    Nuvak_free(result);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return result;
}

CORBA_boolean DynamicAny_DynAny_equal(DynamicAny_DynAny obj, DynamicAny_DynAny other,
                                      CORBA_Environment *ev)
{
  if (!dynany_is_dynany(obj) || !dynany_is_dynany(other)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_FALSE;
  }
  DynAnyNode *a = dynany_node_of(obj);
  DynAnyNode *b = dynany_node_of(other);
  if (!a || !a->any || !b || !b->any) {
    dynany_raise_system(ev, ex_CORBA_OBJECT_NOT_EXIST);
    return CORBA_FALSE;
  }
  return Nuvak_any_equivalent(a->any, b->any, ev);
}

DynamicAny_DynAny DynamicAny_DynAny_copy(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node)
    return CORBA_OBJECT_NIL;
  return dynany_create(node->any->_type, node->any->_value, node->parent, ev);
}

} // extern "C"
