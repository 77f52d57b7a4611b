// Iteration: seek, next, rewind, the component count and the current component. Only this file
// moves a node's position once the node exists, including the move that keeps a sequence's
// position valid when its length changes.
#include <cstdint>

#include "dynany/dynany-private.h"

namespace {

// Whether a union node's discriminator selects a member: its components are the discriminator
// and, when one is active, the member. A union without value memory has neither.
bool dynany_union_has_member(DynAnyNode *node)
{
  const char *val = static_cast<const char *>(node->any->_value);
  return val && orb_union_selected(node->ut, val) >= 0;
}

// dynany_seek for the kinds it does not take inline.
bool dynany_seek_general(DynAnyNode *node, CORBA_long index)
{
  const auto at = static_cast<CORBA_unsigned_long>(index);
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  const bool in = index >= 0;
  bool accepted = false;
  if (ut->rec->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "Unknown kind '%d'", static_cast<int>(ut->rec->kind));
    node->pos = -1;
    return false;
  }
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    accepted = in && at < ut->rec->sub_parts;
    break;
  case CORBA_tk_union:
    accepted = node->any->_value && (index == 0 || (index == 1 && dynany_union_has_member(node)));
    break;
  case CORBA_tk_sequence: {
    auto *seq = static_cast<CORBA_sequence_octet *>(node->any->_value);
    accepted = seq && in && at < seq->_length;
    break;
  }
  case CORBA_tk_array:
    accepted = in && at < ut->rec->length;
    break;
  case CORBA_tk_alias: // never the unaliased type
  ORB_CASE_LEAF_KINDS:
    // A value without components stands at no position; seeking -1 is the one accepted move.
    node->pos = -1;
    return index == -1;
  }
  node->pos = accepted ? index : -1;
  return accepted;
}

// Moves a valid node to component index: true when the index names a component; otherwise
// the position becomes -1. Structs and sequences are taken inline, without the jump table, and
// the kind kFirst runs straight through: seek mostly names members, next mostly steps elements.
template <CORBA_TCKind kFirst>
[[gnu::always_inline]] inline bool dynany_seek(DynAnyNode *node, CORBA_long index)
{
  static_assert(kFirst == CORBA_tk_struct || kFirst == CORBA_tk_sequence, "an inline kind");
  const TypeCodeRecord *rec = node->urec;
  const auto *seq = static_cast<const CORBA_sequence_octet *>(node->any->_value);
  CORBA_unsigned_long count;
  if (ORB_LIKELY(rec->kind == kFirst && (kFirst == CORBA_tk_struct || seq)))
    count = kFirst == CORBA_tk_struct ? rec->sub_parts : seq->_length;
  else if (rec->kind == CORBA_tk_struct)
    count = rec->sub_parts;
  else if (rec->kind == CORBA_tk_sequence && seq)
    count = seq->_length;
  else
    return dynany_seek_general(node, index);
  // Widened with its sign, a negative index lies past every count: one test covers both.
  const bool accepted = static_cast<uint64_t>(int64_t{index}) < count;
  node->pos = accepted ? index : -1;
  return accepted;
}

} // namespace

void dynany_follow_length(DynAnyNode *node, CORBA_unsigned_long old, CORBA_unsigned_long len)
{
  if (len > old) {
    if (node->pos == -1)
      node->pos = static_cast<CORBA_long>(old);
  } else if (len == 0 || static_cast<CORBA_unsigned_long>(node->pos) >= len) {
    node->pos = -1;
  }
}

void dynany_rewind_components(DynAnyNode *node, CORBA_unsigned_long len)
{
  node->pos = len > 0 ? 0 : -1;
}

void dynany_place_union(DynAnyNode *node, DynAnyUnionPos where)
{
  const bool member = dynany_union_has_member(node);
  switch (where) {
  case DynAnyUnionPos::kMember:
    node->pos = member ? 1 : 0;
    return;
  case DynAnyUnionPos::kDiscriminator:
    node->pos = 0;
    return;
  case DynAnyUnionPos::kKept:
    break;
  }
  if (node->pos == 1 && !member)
    node->pos = -1;
}

namespace {

// What the entry guard raises for a handle that fails it. Out of line, so that seek and next,
// the steps of a walk, keep no frame of their own.
[[gnu::noinline, gnu::cold]] CORBA_boolean dynany_refuse_handle(CORBA_Object obj,
                                                                CORBA_Environment *ev)
{
  dynany_guard(obj, ev);
  return CORBA_FALSE;
}

} // namespace

extern "C" {

CORBA_boolean DynamicAny_DynAny_seek(DynamicAny_DynAny obj, CORBA_long index, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_valid_arg(obj);
  if (ORB_UNLIKELY(!node))
    return dynany_refuse_handle(obj, ev);
  return dynany_seek<CORBA_tk_struct>(node, index);
}

CORBA_unsigned_long DynamicAny_DynAny_component_count(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return 0;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (ut->rec->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "Unknown kind '%d'", static_cast<int>(ut->rec->kind));
    return 0;
  }
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    return ut->rec->sub_parts;
  case CORBA_tk_union:
    return !node->any->_value ? 0 : dynany_union_has_member(node) ? 2 : 1;
  case CORBA_tk_sequence: {
    auto *seq = static_cast<CORBA_sequence_octet *>(node->any->_value);
    if (!seq) {
      dynany_log(G_LOG_LEVEL_WARNING, "Wierd");
      return 0;
    }
    return seq->_length;
  }
  case CORBA_tk_array:
    return ut->rec->length;
  case CORBA_tk_alias: // never the unaliased type
  ORB_CASE_LEAF_KINDS:
    break;
  }
  return 0; // a value without components
}

DynamicAny_DynAny DynamicAny_DynAny_current_component(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || node->pos < 0)
    return CORBA_OBJECT_NIL;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (ut->rec->kind == CORBA_tk_enum ||
      (ut->rec->kind == CORBA_tk_except && ut->rec->sub_parts == 0)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return CORBA_OBJECT_NIL;
  }
  if (ut->rec->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "Unknown kind '%d'",
               static_cast<int>(node->any->_type->rec->kind));
    return CORBA_OBJECT_NIL;
  }
  char *loc = dynany_get_value(node, ev);
  CORBA_TypeCode cur = dynany_get_cur_type(node);
  if (!loc)
    return CORBA_OBJECT_NIL;
  return dynany_create(cur, loc, node, ev);
}

CORBA_boolean DynamicAny_DynAny_next(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_valid_arg(obj);
  if (ORB_UNLIKELY(!node))
    return dynany_refuse_handle(obj, ev);
  // No component lies past the largest position; -2 is rejected like any other index.
  return dynany_seek<CORBA_tk_sequence>(node, node->pos == INT32_MAX ? -2 : node->pos + 1);
}

void DynamicAny_DynAny_rewind(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynamicAny_DynAny_seek(obj, 0, ev);
}

} // extern "C"
