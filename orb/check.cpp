// Checks on values handed in by callers, made where they come in and before anything copies
// them: every TypeCode in a value is a TypeCode, anys nest no deeper than kMaxAnyNesting and the
// value no deeper than kMaxValueDepth, sequences keep to their bound and have a buffer for
// their elements, and fixed values are packed decimal. Values the library made pass by
// construction, so only the entry points ask.
// A visitor of the walk over values.
#include "orb/orb.h"

namespace {

// The walk of the checks: it looks only into the parts that hold something to check, and stops
// at the first fault.
class Check : public OrbWalk<Check, char *> {
public:
  explicit Check(OrbNesting at) : OrbWalk(at)
  {
  }
  OrbValueFault fault() const
  {
    return fault_;
  }

  OrbStep enter(char *, CORBA_TypeCode ut)
  {
    return ut->rec->flags & kTcChecked ? OrbStep::kWalk : OrbStep::kDone;
  }
  bool leaf(char *at, CORBA_TypeCode ut)
  {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_TypeCode: {
      CORBA_TypeCode held = *reinterpret_cast<CORBA_TypeCode *>(at);
      return !held || orb_is_typecode(held) || refuse(OrbValueFault::kForeignType);
    }
    case CORBA_tk_fixed:
      return orb_fixed_valid(at, ut) || refuse(OrbValueFault::kBadFixed);
    case CORBA_tk_string:
    case CORBA_tk_wstring:
    case CORBA_tk_objref:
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
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_longdouble:
    case CORBA_tk_wchar:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
    ORB_CASE_WALKED_KINDS:
      break;
    }
    return true;
  }
  OrbStep sequence(char *at, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n)
  {
    const auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(at);
    if (ut->rec->length != 0 && seq->_length > ut->rec->length)
      return fail(OrbValueFault::kOverBound);
    if (seq->_length != 0 && !seq->_buffer && ut->rec->subtypes[0]->rec->size != 0)
      return fail(OrbValueFault::kNoBuffer);
    *items = reinterpret_cast<char *>(seq->_buffer);
    *n = seq->_length;
    return OrbStep::kWalk;
  }
  OrbStep elements(char *, CORBA_TypeCode eu, CORBA_unsigned_long)
  {
    return eu->rec->flags & kTcChecked ? OrbStep::kWalk : OrbStep::kDone;
  }
  OrbStep any_type(char *at, AnyFrame &, CORBA_TypeCode *type)
  {
    const auto *any = reinterpret_cast<const CORBA_any *>(at);
    if (!any->_type)
      return OrbStep::kDone;
    if (!orb_is_typecode(any->_type))
      return fail(OrbValueFault::kForeignType);
    if (!orb_any_nests(any))
      return OrbStep::kDone;
    *type = any->_type;
    return OrbStep::kWalk;
  }
  OrbStep any_value(char *at, AnyFrame &, CORBA_TypeCode, char **inner)
  {
    *inner = static_cast<char *>(reinterpret_cast<const CORBA_any *>(at)->_value);
    return OrbStep::kWalk;
  }
  bool too_deep(char *, CORBA_TypeCode, const AnyFrame *)
  {
    return refuse(OrbValueFault::kTooDeep);
  }

private:
  bool refuse(OrbValueFault fault)
  {
    fault_ = fault;
    return false;
  }
  OrbStep fail(OrbValueFault fault)
  {
    fault_ = fault;
    return OrbStep::kFail;
  }

  OrbValueFault fault_ = OrbValueFault::kNone;
};

} // namespace

OrbValueFault orb_check_any(const CORBA_any *any, OrbNesting at)
{
  Check check(at);
  check.walk_any(reinterpret_cast<char *>(const_cast<CORBA_any *>(any)));
  return check.fault();
}

OrbValueFault orb_check_value(char *val, CORBA_TypeCode tc, OrbNesting at)
{
  Check check(at);
  check.walk(val, tc);
  return check.fault();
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
