// DynFixed: a fixed-point value read and written as decimal text. The digits themselves are the
// ORB core's (orb_fixed_format, orb_fixed_read).
#include <cstring>

#include "dynany/dynany-private.h"

extern "C" {

CORBA_char *DynamicAny_DynFixed_get_value(DynamicAny_DynFixed obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_fixed, ev))
    return nullptr;
  const char *val = dynany_get_value(node, ev);
  if (!val)
    return nullptr;
  char text[kOrbFixedTextMax];
  orb_fixed_format(val, dynany_unaliased_type(node), text);
  return dynany_copy_name(text, ev);
}

CORBA_boolean DynamicAny_DynFixed_set_value(DynamicAny_DynFixed obj, const CORBA_char *value,
                                            CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, value != nullptr);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_fixed, ev))
    return CORBA_FALSE;
  char *val = dynany_get_value(node, ev);
  if (!val)
    return CORBA_FALSE;
  switch (orb_fixed_read(value, strlen(value), dynany_unaliased_type(node), val,
                         OrbFixedMode::kDynFixed)) {
  case OrbFixedRead::kExact:
    return CORBA_TRUE;
  case OrbFixedRead::kTruncated:
    return CORBA_FALSE;
  case OrbFixedRead::kTooLarge:
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_FALSE;
  case OrbFixedRead::kNotLiteral:
    break;
  }
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return CORBA_FALSE;
}

} // extern "C"
