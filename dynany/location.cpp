// Where the current position lies and what it holds: the current type, the type and kind
// checks, and the value location that every typed and component operation starts from. The
// placing itself is dynany_place (in the private header, with its general case here), one walk
// that all of them share.
#include <cstring>

#include "dynany/dynany-private.h"

// The kinds the inline locator leaves to this one; struct and sequence again for the positions
// it does not take.
DynAnyPlace dynany_place_general(DynAnyNode *node)
{
  char *val = static_cast<char *>(node->any->_value);
  const CORBA_long pos = node->pos;
  const auto at = static_cast<CORBA_unsigned_long>(pos);
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (ut->rec->kind > kLastHandledKind)
    return {nullptr, nullptr};
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    if (pos < 0)
      return {nullptr, nullptr};
    if (at < ut->rec->sub_parts)
      return {ut->rec->subtypes[at], val ? orb_member_at(ut, val, at) : nullptr};
    return {nullptr, val && ut->rec->sub_parts == 0 ? val : nullptr};
  case CORBA_tk_union: {
    // Position 0 is the discriminator, at the value's start; 1 the active member, if any.
    if (pos == 0)
      return {ut->rec->discriminator, val};
    const CORBA_long sel = pos == 1 && val ? orb_union_selected(ut, val) : -1;
    if (sel < 0)
      return {nullptr, nullptr};
    return {ut->rec->subtypes[sel], orb_union_member(ut, val)};
  }
  case CORBA_tk_sequence: {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    CORBA_TypeCode elem = ut->rec->subtypes[0];
    if (pos < 0 || !seq || at >= seq->_length || !seq->_buffer)
      return {elem, nullptr};
    return {elem, reinterpret_cast<char *>(seq->_buffer) + size_t{at} * elem->rec->size};
  }
  case CORBA_tk_array: {
    // A new DynAny stands at 0 even when the array has no elements: there is nothing there.
    CORBA_TypeCode elem = ut->rec->subtypes[0];
    if (pos < 0 || !val || at >= ut->rec->length)
      return {elem, nullptr};
    return {elem, val + size_t{at} * elem->rec->size};
  }
  case CORBA_tk_alias: // never the unaliased type
    return {nullptr, nullptr};
  ORB_CASE_LEAF_KINDS:
    break;
  }
  // Through an alias a value is found only at a position, as for the constructed kinds.
  if (pos < 0 && node->any->_type != ut)
    return {ut, nullptr};
  return {ut, val};
}

namespace {

// The messages of a position where no value lies, as the module has always logged them.
void dynany_log_no_value(DynAnyNode *node)
{
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (orb_kind_is_primitive(ut->rec->kind) || node->pos < 0)
    return;
  const int kind = static_cast<int>(node->any->_type->rec->kind);
  if (ut->rec->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_WARNING, "Unknown kind '%d'", kind);
  } else if (ut->rec->kind == CORBA_tk_sequence) {
    auto *seq = static_cast<CORBA_sequence_octet *>(node->any->_value);
    if (!seq || static_cast<CORBA_unsigned_long>(node->pos) >= seq->_length)
      dynany_log(G_LOG_LEVEL_WARNING, "Serious internal sequence related error %p %d >= %d",
                 static_cast<void *>(seq), seq ? static_cast<int>(seq->_length) : -1, node->pos);
  }
}

} // namespace

CORBA_TypeCode dynany_get_cur_type(DynAnyNode *node)
{
  CORBA_TypeCode type = dynany_place(node).type;
  if (!type) {
    CORBA_TypeCode ut = dynany_unaliased_type(node);
    if (ut->rec->kind > kLastHandledKind)
      dynany_log(G_LOG_LEVEL_WARNING, "Unknown kind '%d'", static_cast<int>(ut->rec->kind));
  }
  return type;
}

int dynany_type_mismatch(DynAnyNode *node, CORBA_TypeCode expected, CORBA_Environment *ev)
{
  CORBA_TypeCode cur = dynany_get_cur_type(node);
  if (cur) {
    // The same TypeCode is equal to itself: the usual case needs no call.
    CORBA_boolean equal = cur == expected || CORBA_TypeCode_equal(cur, expected, ev);
    if (dynany_raised(ev))
      return 1;
    if (equal)
      return 0;
  }
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return 1;
}

CORBA_TypeCode dynany_current_of_kind(DynAnyNode *node, CORBA_TCKind kind, CORBA_Environment *ev)
{
  CORBA_TypeCode cur = dynany_get_cur_type(node);
  if (cur && cur->rec->kind == static_cast<CORBA_unsigned_long>(kind))
    return dynany_raised(ev) ? nullptr : cur;
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return nullptr;
}

int dynany_kind_mismatch(DynAnyNode *node, CORBA_TCKind kind, CORBA_Environment *ev)
{
  if (dynany_unaliased_type(node)->rec->kind == static_cast<CORBA_unsigned_long>(kind))
    return 0;
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return 1;
}

char *dynany_get_value(DynAnyNode *node, CORBA_Environment *ev)
{
  char *loc = dynany_place(node).val;
  if (!loc) {
    dynany_log_no_value(node);
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
  }
  return loc;
}

char *dynany_typed_location_slow(DynAnyNode *node, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (dynany_type_mismatch(node, tc, ev))
    return nullptr;
  return dynany_get_value(node, ev);
}

void dynany_get(DynAnyNode *node, void *dest, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  char *loc = dynany_get_value(node, ev);
  if (!loc)
    return;
  char *d = static_cast<char *>(dest);
  if (!orb_copy_value(&loc, &d, tc))
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
}

void dynany_insert(DynAnyNode *node, CORBA_TypeCode tc, const void *src, CORBA_Environment *ev)
{
  char *loc = dynany_get_value(node, ev);
  if (!loc)
    return;
  char *s = static_cast<char *>(const_cast<void *>(src));
  if (!(tc->rec->flags & kTcOwns)) {
    memcpy(loc, s, tc->rec->size);
    return;
  }
  // Copy first, then release the old value: src may be what the location holds, and the old
  // value may hold the last reference to this very tree, which is held until the write.
  alignas(16) char fresh[sizeof(CORBA_any)] = {};
  static_assert(sizeof(fresh) >= sizeof(void *), "room for every owning primitive");
  char *d = fresh;
  if (tc->rec->size > sizeof(fresh) || !orb_copy_value(&s, &d, tc)) {
    d = fresh;
    memory_free_value(&d, tc);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  DynAnyTreeHold hold(node);
  char *old = loc;
  memory_free_value(&old, tc);
  memcpy(loc, fresh, tc->rec->size);
}

DynAnyRefusal dynany_refusal(OrbValueFault fault)
{
  switch (fault) {
  case OrbValueFault::kNone:
    return DynAnyRefusal::kNone;
  case OrbValueFault::kForeignType:
    return DynAnyRefusal::kBadParam;
  case OrbValueFault::kTooDeep:
  case OrbValueFault::kOverBound:
  case OrbValueFault::kNoBuffer:
  case OrbValueFault::kBadFixed:
    break;
  }
  return DynAnyRefusal::kInvalidValue;
}

DynAnyRefusal dynany_any_refusal(const CORBA_any *any, CORBA_TypeCode tc, OrbNesting at)
{
  if (any->_type && !orb_is_typecode(any->_type))
    return DynAnyRefusal::kBadParam;
  if (!any->_type || (!any->_value && tc->rec->size != 0) ||
      !CORBA_TypeCode_equal(tc, any->_type, nullptr))
    return DynAnyRefusal::kInvalidValue;
  if (!any->_value)
    return DynAnyRefusal::kNone;
  return dynany_refusal(orb_check_value(static_cast<char *>(any->_value), any->_type, at));
}

bool dynany_raise_refusal(DynAnyRefusal refusal, CORBA_Environment *ev)
{
  switch (refusal) {
  case DynAnyRefusal::kNone:
    return false;
  case DynAnyRefusal::kBadParam:
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return true;
  case DynAnyRefusal::kInvalidValue:
    break;
  }
  dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
  return true;
}

bool dynany_dynany_holds(DynamicAny_DynAny d, CORBA_TypeCode tc, OrbNesting at)
{
  DynAnyNode *n = dynany_valid_arg(d);
  return n && (n->any->_value || tc->rec->size == 0) &&
         CORBA_TypeCode_equal(n->any->_type, tc, nullptr) &&
         (!n->any->_value || orb_check_value(static_cast<char *>(n->any->_value), n->any->_type,
                                             at) == OrbValueFault::kNone);
}

CORBA_TCKind dynany_member_kind(CORBA_Object obj, CORBA_TCKind kind, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, kind, ev))
    return CORBA_tk_null;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->rec->sub_parts ||
      !ut->rec->subtypes[node->pos]) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_tk_null;
  }
  return static_cast<CORBA_TCKind>(ut->rec->subtypes[node->pos]->rec->kind);
}
