// DynUnion: the discriminator (position 0) and the active member (position 1) as components,
// the operations that change the discriminator, and the queries. Only this file changes which
// member a union value holds: it releases the old member, invalidates the nodes that viewed it
// and gives the new one its default value.
#include <cstdint>
#include <cstring>
#include <optional>

#include "dynany/dynany-private.h"

namespace {

// The order in which set_to_default_member and set_to_no_active_member try discriminator
// values: signed integers from just above their minimum up (the minimum last), every other kind
// from 0 up, a char as the octet it is. Rank i is the i-th value tried; count is how many values
// the discriminator can take (saturated for the 64-bit kinds).
struct DynAnyLabelOrder {
  enum class From { kAboveMin, kZero, kOctet } from;
  CORBA_long_long min;
  uint64_t count;

  uint64_t rank(CORBA_long_long v) const
  {
    switch (from) {
    case From::kAboveMin:
      return v == min ? count - 1
                      : static_cast<uint64_t>(v) - static_cast<uint64_t>(min) - uint64_t{1};
    case From::kZero:
      return static_cast<uint64_t>(v);
    case From::kOctet:
      break;
    }
    return static_cast<uint8_t>(v);
  }

  CORBA_long_long value(uint64_t r) const
  {
    switch (from) {
    case From::kAboveMin:
      return r == count - 1 ? min
                            : static_cast<CORBA_long_long>(static_cast<uint64_t>(min) + 1 + r);
    case From::kZero:
      return static_cast<CORBA_long_long>(r);
    case From::kOctet:
      break;
    }
    return static_cast<int8_t>(static_cast<uint8_t>(r));
  }
};

DynAnyLabelOrder dynany_label_order(CORBA_TypeCode ut)
{
  using From = DynAnyLabelOrder::From;
  CORBA_TypeCode dut = orb_unalias(ut->rec->discriminator);
  if (dut->rec->kind > kLastHandledKind)
    return {From::kZero, 0, 0};
  switch (static_cast<CORBA_TCKind>(dut->rec->kind)) {
  case CORBA_tk_short:
    return {From::kAboveMin, INT16_MIN, uint64_t{1} << 16};
  case CORBA_tk_long:
    return {From::kAboveMin, INT32_MIN, uint64_t{1} << 32};
  case CORBA_tk_longlong:
    return {From::kAboveMin, INT64_MIN, UINT64_MAX};
  case CORBA_tk_char:
    return {From::kOctet, 0, 256};
  case CORBA_tk_boolean:
    return {From::kZero, 0, 2};
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return {From::kZero, 0, uint64_t{1} << 16};
  case CORBA_tk_ulong:
    return {From::kZero, 0, uint64_t{1} << 32};
  case CORBA_tk_ulonglong:
    return {From::kZero, 0, UINT64_MAX};
  case CORBA_tk_enum:
    return {From::kZero, 0, dut->rec->sub_parts};
  // No other kind discriminates a union that exists.
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_octet:
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_objref:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_string:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_except:
  case CORBA_tk_longdouble:
  case CORBA_tk_wstring:
  case CORBA_tk_fixed:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  return {From::kZero, 0, 0};
}

enum class DynAnyLabelSearch { kFound, kNone, kNoMemory };

// The first discriminator value, in the order above, that no explicit label uses. Of the first
// n + 1 values tried (n labels) one is free unless the discriminator's values run out, so the
// search marks those ranks only: its cost follows the number of labels.
DynAnyLabelSearch dynany_unused_label(CORBA_TypeCode ut, CORBA_long_long *out)
{
  const TypeCodeRecord *r = ut->rec;
  const DynAnyLabelOrder order = dynany_label_order(ut);
  const uint64_t tried = order.count < uint64_t{r->sub_parts} + 1 ? order.count : r->sub_parts + 1;
  constexpr uint64_t kLocal = 64;
  bool local[kLocal] = {};
  bool *used = local;
  if (tried > kLocal) {
    used = static_cast<bool *>(memory_alloc_plain(static_cast<size_t>(tried), true));
    if (!used)
      return DynAnyLabelSearch::kNoMemory;
  }
  for (CORBA_unsigned_long j = 0; j < r->sub_parts; j++) {
    const uint64_t rank = order.rank(r->label_values[j]);
    if (static_cast<CORBA_long>(j) != r->default_index && rank < tried)
      used[rank] = true;
  }
  uint64_t free_rank = 0;
  while (free_rank < tried && used[free_rank])
    free_rank++;
  if (used != local)
    Nuvak_free(used);
  if (free_rank == tried)
    return DynAnyLabelSearch::kNone;
  *out = order.value(free_rank);
  return DynAnyLabelSearch::kFound;
}

// The member a discriminator value v would select, by the one selection rule.
CORBA_long dynany_selects(CORBA_TypeCode ut, CORBA_long_long v)
{
  alignas(8) char probe[sizeof(CORBA_long_long)] = {};
  orb_write_discriminator(ut, probe, v);
  return orb_union_selected(ut, probe);
}

// Releases the active member old of node's union value and invalidates every node that viewed
// it or storage it held.
void dynany_release_member(DynAnyNode *node, CORBA_long old)
{
  CORBA_TypeCode ut = node->ut;
  char *member = orb_union_member(ut, static_cast<char *>(node->any->_value));
  CORBA_TypeCode mtc = ut->rec->subtypes[old];
  DynAnyNode *scope = dynany_view_scope(node);
  if (orb_unalias(mtc)->rec->flags & kTcOwns) {
    char *pos = member;
    memory_free_value(&pos, mtc);
  }
  if (scope)
    dynany_fix_element_views(scope, DynAnyRange{member, ut->rec->size - ut->rec->offsets[0]}, 0,
                             nullptr);
}

} // namespace

// The new member's default is made before anything is released, so that running out of memory
// changes nothing. The old member may hold the last reference to this very tree, which is held
// until the position is set.
bool dynany_union_switch(DynAnyNode *node, CORBA_long_long v, DynAnyUnionPos where,
                         CORBA_Environment *ev)
{
  CORBA_TypeCode ut = node->ut;
  char *val = static_cast<char *>(node->any->_value);
  if (!val) { // from_any left the union without value memory: there is no discriminator
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return false;
  }
  const CORBA_long old = orb_union_selected(ut, val);
  const CORBA_long now = dynany_selects(ut, v);
  if (now != old) {
    char *member = orb_union_member(ut, val);
    CORBA_TypeCode ntc = now >= 0 ? ut->rec->subtypes[now] : nullptr;
    void *fresh = nullptr;
    if (ntc && (orb_unalias(ntc)->rec->flags & kTcOwns)) {
      fresh = dynany_fill_values(ntc, 1, [ntc](char *block) {
        char *pos = block;
        return dynany_init_default(&pos, ntc);
      });
      if (!fresh) {
        dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
        return false;
      }
    }
    std::optional<DynAnyTreeHold> hold;
    if (old >= 0) {
      if (orb_unalias(ut->rec->subtypes[old])->rec->flags & kTcOwns)
        hold.emplace(node);
      dynany_release_member(node, old);
    }
    memset(member, 0, ut->rec->size - ut->rec->offsets[0]);
    orb_write_discriminator(ut, val, v);
    if (fresh) {
      memcpy(member, fresh, ntc->rec->size);
      memory_free_shallow(fresh);
    } else if (ntc) {
      char *pos = member;
      dynany_init_default(&pos, ntc); // owns nothing: cannot run out of memory
    }
    dynany_place_union(node, where);
    return true;
  }
  orb_write_discriminator(ut, val, v);
  dynany_place_union(node, where);
  return true;
}

void dynany_union_write_discriminator(DynAnyNode *node, const void *src, CORBA_Environment *ev)
{
  dynany_union_switch(node, orb_read_discriminator(node->ut, static_cast<const char *>(src)),
                      DynAnyUnionPos::kKept, ev);
}

namespace {

// The entry steps of every DynUnion operation: the guard, then TypeMismatch for another kind.
DynAnyNode *dynany_union_guard(CORBA_Object obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_union, ev))
    return nullptr;
  return node;
}

// The guard of the operations that read or write the value: a union DynAny that from_any left
// without value memory has no discriminator to read (InvalidValue).
DynAnyNode *dynany_union_value_guard(CORBA_Object obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_guard(obj, ev);
  if (node && !node->any->_value) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return node;
}

CORBA_long dynany_active_member(DynAnyNode *node)
{
  return orb_union_selected(node->ut, static_cast<char *>(node->any->_value));
}

// The active member of a union node, or -1 with InvalidValue raised.
CORBA_long dynany_active_or_raise(DynAnyNode *node, CORBA_Environment *ev)
{
  const CORBA_long sel = dynany_active_member(node);
  if (sel < 0)
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
  return sel;
}

// set_to_default_member and set_to_no_active_member: a discriminator value no explicit label
// uses, with the default member (when there is one) active.
void dynany_set_unused_label(CORBA_Object obj, bool want_default, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_value_guard(obj, ev);
  if (!node)
    return;
  CORBA_TypeCode ut = node->ut;
  if ((ut->rec->default_index >= 0) != want_default) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  }
  CORBA_long_long v = 0;
  switch (dynany_unused_label(ut, &v)) {
  case DynAnyLabelSearch::kFound:
    dynany_union_switch(node, v, DynAnyUnionPos::kDiscriminator, ev);
    return;
  case DynAnyLabelSearch::kNone:
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  case DynAnyLabelSearch::kNoMemory:
    break;
  }
  dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
}

} // namespace

extern "C" {

DynamicAny_DynAny DynamicAny_DynUnion_get_discriminator(DynamicAny_DynUnion obj,
                                                        CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_value_guard(obj, ev);
  if (!node)
    return CORBA_OBJECT_NIL;
  return dynany_create(node->ut->rec->discriminator, node->any->_value, node, ev);
}

void DynamicAny_DynUnion_set_discriminator(DynamicAny_DynUnion obj, DynamicAny_DynAny d,
                                           CORBA_Environment *ev)
{
  DynAnyNode *src = dynany_valid_arg(d);
  DynAnyNode *node = dynany_guard(obj, ev, true, src != nullptr);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_union, ev))
    return;
  CORBA_TypeCode disc = node->ut->rec->discriminator;
  CORBA_boolean same =
      src->any->_type == disc || CORBA_TypeCode_equivalent(src->any->_type, disc, ev);
  if (dynany_raised(ev))
    return;
  if (!same || !src->any->_value) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  }
  // Read before anything changes: d may view this very discriminator.
  const CORBA_long_long v =
      orb_read_discriminator(node->ut, static_cast<const char *>(src->any->_value));
  dynany_union_switch(node, v, DynAnyUnionPos::kMember, ev);
}

void DynamicAny_DynUnion_set_to_default_member(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  dynany_set_unused_label(obj, true, ev);
}

void DynamicAny_DynUnion_set_to_no_active_member(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  dynany_set_unused_label(obj, false, ev);
}

CORBA_boolean DynamicAny_DynUnion_has_no_active_member(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_value_guard(obj, ev);
  return node && dynany_active_member(node) < 0;
}

CORBA_TCKind DynamicAny_DynUnion_discriminator_kind(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_guard(obj, ev);
  if (!node)
    return CORBA_tk_null;
  return static_cast<CORBA_TCKind>(node->ut->rec->discriminator->rec->kind);
}

DynamicAny_DynAny DynamicAny_DynUnion_member(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_value_guard(obj, ev);
  if (!node)
    return CORBA_OBJECT_NIL;
  const CORBA_long sel = dynany_active_or_raise(node, ev);
  if (sel < 0)
    return CORBA_OBJECT_NIL;
  return dynany_create(node->ut->rec->subtypes[sel],
                       orb_union_member(node->ut, static_cast<char *>(node->any->_value)), node,
                       ev);
}

DynamicAny_FieldName DynamicAny_DynUnion_member_name(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_value_guard(obj, ev);
  if (!node)
    return nullptr;
  const CORBA_long sel = dynany_active_or_raise(node, ev);
  if (sel < 0)
    return nullptr;
  return dynany_copy_name(node->ut->rec->subnames ? node->ut->rec->subnames[sel] : nullptr, ev);
}

CORBA_TCKind DynamicAny_DynUnion_member_kind(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_union_value_guard(obj, ev);
  if (!node)
    return CORBA_tk_null;
  const CORBA_long sel = dynany_active_or_raise(node, ev);
  if (sel < 0)
    return CORBA_tk_null;
  return static_cast<CORBA_TCKind>(node->ut->rec->subtypes[sel]->rec->kind);
}

} // extern "C"
