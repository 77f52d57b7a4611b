// Checks on values handed in by callers, made where they come in and before anything copies
// them: every TypeCode in a value is a TypeCode, anys nest no deeper than kMaxAnyNesting and the
// value no deeper than kMaxValueDepth, sequences keep to their bound and have a buffer for
// their elements, and fixed values are packed decimal. Values the library made pass by
// construction, so only the entry points ask.
#include "orb/orb.h"

namespace {

OrbValueFault check_elements(char *val, CORBA_TypeCode elem, size_t n, OrbNesting at)
{
  if (!(elem->rec->flags & kTcChecked))
    return OrbValueFault::kNone;
  char *pos = val;
  for (size_t i = 0; i < n; i++) {
    char *start = orb_cursor_align(&pos, elem);
    OrbValueFault fault = orb_check_value(start, elem, at);
    if (fault != OrbValueFault::kNone)
      return fault;
    orb_cursor_finish(&pos, start, elem);
  }
  return OrbValueFault::kNone;
}

} // namespace

OrbValueFault orb_check_any(const CORBA_any *any, OrbNesting at)
{
  if (!any->_type)
    return OrbValueFault::kNone;
  if (!orb_is_typecode(any->_type))
    return OrbValueFault::kForeignType;
  if (!orb_any_nests(any))
    return OrbValueFault::kNone;
  if (!orb_nest_any(&at, any->_type))
    return OrbValueFault::kTooDeep;
  return orb_check_value(static_cast<char *>(any->_value), any->_type, at);
}

OrbValueFault orb_check_value(char *val, CORBA_TypeCode tc, OrbNesting at)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  if (!(ut->rec->flags & kTcChecked) || ut->rec->kind > kLastHandledKind)
    return OrbValueFault::kNone;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_any:
    return orb_check_any(reinterpret_cast<const CORBA_any *>(val), at);
  case CORBA_tk_TypeCode: {
    CORBA_TypeCode held = *reinterpret_cast<CORBA_TypeCode *>(val);
    return !held || orb_is_typecode(held) ? OrbValueFault::kNone : OrbValueFault::kForeignType;
  }
  case CORBA_tk_sequence: {
    const auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(val);
    CORBA_TypeCode elem = ut->rec->subtypes[0];
    if (ut->rec->length != 0 && seq->_length > ut->rec->length)
      return OrbValueFault::kOverBound;
    if (seq->_length != 0 && !seq->_buffer && elem->rec->size != 0)
      return OrbValueFault::kNoBuffer;
    if (seq->_length != 0 && !orb_nest_recursion(&at, ut))
      return OrbValueFault::kTooDeep;
    return check_elements(reinterpret_cast<char *>(seq->_buffer), elem, seq->_length, at);
  }
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      OrbValueFault fault = orb_check_value(orb_member_at(ut, val, i), ut->rec->subtypes[i], at);
      if (fault != OrbValueFault::kNone)
        return fault;
    }
    return OrbValueFault::kNone;
  case CORBA_tk_union: {
    CORBA_long sel = orb_union_selected(ut, val);
    if (sel < 0)
      return OrbValueFault::kNone;
    return orb_check_value(orb_union_member(ut, val), ut->rec->subtypes[sel], at);
  }
  case CORBA_tk_array:
    return check_elements(val, ut->rec->subtypes[0], ut->rec->length, at);
  case CORBA_tk_fixed:
    return orb_fixed_valid(val, ut) ? OrbValueFault::kNone : OrbValueFault::kBadFixed;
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
  case CORBA_tk_objref:
  case CORBA_tk_enum:
  case CORBA_tk_string:
  case CORBA_tk_alias: // never the unaliased type
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_wstring:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  return OrbValueFault::kNone;
}

const char *orb_value_refusal(const CORBA_any *any, const char *too_deep, const char *over_bound)
{
  switch (orb_check_any(any, {0, 0})) {
  case OrbValueFault::kNone:
    return nullptr;
  case OrbValueFault::kForeignType:
  case OrbValueFault::kNoBuffer:
  case OrbValueFault::kBadFixed:
    break;
  case OrbValueFault::kTooDeep:
    return too_deep;
  case OrbValueFault::kOverBound:
    return over_bound;
  }
  return ex_CORBA_BAD_PARAM;
}
