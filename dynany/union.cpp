// DynUnion: the union queries the module answers (the discriminator's kind, the
// member name and kind, whether a member is active) and the operations it does not implement,
// which read nothing, change nothing and say so.
#include "dynany/dynany-private.h"

namespace {

// The operations that are not implemented: they read nothing, change nothing, and say so.
void dynany_not_implemented(const char *function, int line, CORBA_Environment *ev)
{
  dynany_log(G_LOG_LEVEL_CRITICAL, "file %s: line %d (%s): assertion failed: (%s)", __FILE_NAME__,
             line, function, "!\"Not yet implemented\"");
  dynany_raise_system(ev, ex_CORBA_NO_IMPLEMENT);
}

} // namespace

extern "C" {

DynamicAny_DynAny DynamicAny_DynUnion_get_discriminator(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_get_discriminator", __LINE__, ev);
  return CORBA_OBJECT_NIL;
}

void DynamicAny_DynUnion_set_discriminator(DynamicAny_DynUnion, DynamicAny_DynAny,
                                           CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_set_discriminator", __LINE__, ev);
}

void DynamicAny_DynUnion_set_to_default_member(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_set_to_default_member", __LINE__, ev);
}

void DynamicAny_DynUnion_set_to_no_active_member(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_set_to_no_active_member", __LINE__, ev);
}

CORBA_boolean DynamicAny_DynUnion_has_no_active_member(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  return node && node->pos == 0;
}

CORBA_TCKind DynamicAny_DynUnion_discriminator_kind(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_union, ev))
    return CORBA_tk_null;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (!ut->rec->discriminator) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_tk_null;
  }
  return static_cast<CORBA_TCKind>(ut->rec->discriminator->rec->kind);
}

DynamicAny_DynAny DynamicAny_DynUnion_member(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_member", __LINE__, ev);
  return CORBA_OBJECT_NIL;
}

DynamicAny_FieldName DynamicAny_DynUnion_member_name(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->rec->sub_parts ||
      !ut->rec->subnames) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return dynany_copy_name(ut->rec->subnames[node->pos], ev);
}

CORBA_TCKind DynamicAny_DynUnion_member_kind(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  return dynany_member_kind(obj, CORBA_tk_union, ev);
}

} // extern "C"
