// DynEnum: an enum value read and written by enumerator name or ordinal.
#include <cstring>

#include "dynany/dynany-private.h"

namespace {

// An enum that discriminates a union chooses its member: writing it goes through the union.
void dynany_write_ordinal(DynAnyNode *node, CORBA_unsigned_long ordinal, CORBA_Environment *ev)
{
  auto *loc = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev));
  if (!loc)
    return;
  if (DynAnyNode *owner = dynany_discriminator_owner(node, reinterpret_cast<char *>(loc)))
    dynany_union_write_discriminator(owner, &ordinal, ev);
  else
    *loc = ordinal;
}

} // namespace

extern "C" {

CORBA_char *DynamicAny_DynEnum_get_as_string(DynamicAny_DynEnum obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return nullptr;
  CORBA_TypeCode tc = dynany_unaliased_type(node);
  auto *i = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev));
  if (!i)
    return nullptr;
  if (*i >= tc->rec->sub_parts) {
    DYNANY_ASSERT_MESSAGE(G_LOG_LEVEL_CRITICAL, "DynamicAny_DynEnum_get_as_string",
                          "*i < tc->sub_parts");
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return dynany_copy_name(tc->rec->subnames[*i], ev);
}

void DynamicAny_DynEnum_set_as_string(DynamicAny_DynEnum obj, const CORBA_char *value,
                                      CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, value != nullptr);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return;
  CORBA_TypeCode tc = dynany_unaliased_type(node);
  CORBA_unsigned_long i = 0;
  while (i < tc->rec->sub_parts && strcmp(dynany_name_or_empty(tc->rec->subnames[i]), value) != 0)
    i++;
  if (i == tc->rec->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  dynany_write_ordinal(node, i, ev);
}

CORBA_unsigned_long DynamicAny_DynEnum_get_as_ulong(DynamicAny_DynEnum obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return 0;
  auto *loc = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev));
  return loc ? *loc : 0;
}

void DynamicAny_DynEnum_set_as_ulong(DynamicAny_DynEnum obj, CORBA_unsigned_long value,
                                     CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return;
  if (value >= dynany_unaliased_type(node)->rec->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  dynany_write_ordinal(node, value, ev);
}

} // extern "C"
