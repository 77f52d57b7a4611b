// Checks on values handed in by callers, made where they come in and before anything copies
// them: every TypeCode in a value is a TypeCode, anys nest no deeper than kMaxAnyNesting and the
// value no deeper than kMaxValueDepth, and sequences keep to their bound and have a buffer for
// their elements. Values the library made pass by construction, so only the entry points ask.
#include "broker/broker.h"

namespace {

// Walks n elements laid out one after another, for both sequences and arrays, and returns the
// first fault found. Each element starts from the same nesting count, so siblings do not add to
// each other's depth.
BrokerValueFault check_elements(char *val, CORBA_TypeCode elem, size_t n, BrokerNesting at)
{
  // Without this flag nothing inside an element can be refused, so a long run of plain elements
  // costs one test instead of a walk.
  if (!(elem->rec->flags & kTcChecked))
    return BrokerValueFault::kNone;
  char *pos = val;
  for (size_t i = 0; i < n; i++) {
    char *start = broker_cursor_align(&pos, elem);
    BrokerValueFault fault = broker_check_value(start, elem, at);
    if (fault != BrokerValueFault::kNone)
      return fault;
    broker_cursor_finish(&pos, start, elem);
  }
  return BrokerValueFault::kNone;
}

} // namespace

// Calls back and forth with broker_check_value, which sends every any it meets here. An any
// without a type passes whatever its value pointer holds.
BrokerValueFault broker_check_any(const CORBA_any *any, BrokerNesting at)
{
  if (!any->_type)
    return BrokerValueFault::kNone;
  // Has to precede the calls below, which take the type as a real TypeCode.
  if (!broker_is_typecode(any->_type))
    return BrokerValueFault::kForeignType;
  if (!broker_any_nests(any))
    return BrokerValueFault::kNone;
  // The count is raised in this call's own copy of at, so it holds for this any's contents and not
  // for what follows the any in its parent.
  if (!broker_nest_any(&at, any->_type))
    return BrokerValueFault::kTooDeep;
  return broker_check_value(static_cast<char *>(any->_value), any->_type, at);
}

BrokerValueFault broker_check_value(char *val, CORBA_TypeCode tc, BrokerNesting at)
{
  CORBA_TypeCode ut = broker_unalias(tc);
  // Kinds above kLastHandledKind are let through here, which also keeps the cast in the switch
  // within the enum.
  if (!(ut->rec->flags & kTcChecked) || ut->rec->kind > kLastHandledKind)
    return BrokerValueFault::kNone;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_any:
    return broker_check_any(reinterpret_cast<const CORBA_any *>(val), at);
  case CORBA_tk_TypeCode: {
    CORBA_TypeCode held = *reinterpret_cast<CORBA_TypeCode *>(val);
    return !held || broker_is_typecode(held) ? BrokerValueFault::kNone
                                             : BrokerValueFault::kForeignType;
  }
  case CORBA_tk_sequence: {
    // Only the header fields are read through the octet sequence type; elements are stepped over
    // by their own TypeCode.
    const auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(val);
    CORBA_TypeCode elem = ut->rec->subtypes[0];
    // A length of 0 in the type means no bound. With a bound of 3, three elements pass and four
    // are refused.
    if (ut->rec->length != 0 && seq->_length > ut->rec->length)
      return BrokerValueFault::kOverBound;
    // Elements of size 0 occupy no storage, so a missing buffer is accepted for them.
    if (seq->_length != 0 && !seq->_buffer && elem->rec->size != 0)
      return BrokerValueFault::kNoBuffer;
    return check_elements(reinterpret_cast<char *>(seq->_buffer), elem, seq->_length, at);
  }
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      BrokerValueFault fault =
          broker_check_value(broker_member_at(ut, val, i), ut->rec->subtypes[i], at);
      if (fault != BrokerValueFault::kNone)
        return fault;
    }
    return BrokerValueFault::kNone;
  case CORBA_tk_union: {
    // A negative index means the discriminator selects no member, which leaves nothing to check.
    CORBA_long sel = broker_union_selected(ut, val);
    if (sel < 0)
      return BrokerValueFault::kNone;
    return broker_check_value(broker_union_member(ut, val), ut->rec->subtypes[sel], at);
  }
  case CORBA_tk_array:
    // Array elements lie inline at val and their number comes from the type, so neither bound nor
    // buffer needs a test.
    return check_elements(val, ut->rec->subtypes[0], ut->rec->length, at);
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
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  return BrokerValueFault::kNone;
}

const char *broker_value_refusal(const CORBA_any *any, const char *too_deep, const char *over_bound)
{
  // Starts the nesting count at zero. A null result means the value is accepted; otherwise it is
  // an exception id, chosen by the caller for depth and bound, and BAD_PARAM for the other two
  // faults.
  switch (broker_check_any(any, {0, 0})) {
  case BrokerValueFault::kNone:
    return nullptr;
  case BrokerValueFault::kForeignType:
  case BrokerValueFault::kNoBuffer:
    break;
  case BrokerValueFault::kTooDeep:
    return too_deep;
  case BrokerValueFault::kOverBound:
    return over_bound;
  }
  return ex_CORBA_BAD_PARAM;
}
