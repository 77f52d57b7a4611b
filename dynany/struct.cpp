// DynStruct: a struct or exception value by member, name and kind, and its members as pairs of
// names and anys or DynAnys.
#include <algorithm>
#include <cstring>

#include "dynany/dynany-private.h"

namespace {

// Replaces the struct's members, member i by a copy of the value at source_at(i); false when
// memory ran out (nothing has changed then). Every copy is taken before anything is released,
// since a source may view the struct.
template <typename SourceAt>
bool dynany_replace_members(DynAnyNode *node, CORBA_TypeCode ut, SourceAt source_at)
{
  void *fresh = dynany_fill_values(ut, 1, [&](char *block) {
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      char *s = static_cast<char *>(source_at(i));
      char *d = orb_member_at(ut, block, i);
      if (!orb_copy_value(&s, &d, ut->rec->subtypes[i]))
        return false;
    }
    return true;
  });
  if (!fresh)
    return false;
  dynany_replace_values(node, static_cast<char *>(node->any->_value), ut, 1, fresh);
  return true;
}

// 0 when the node's unaliased kind is a struct or an exception, whose values are laid out alike;
// otherwise 1 with TypeMismatch raised.
int dynany_struct_mismatch(DynAnyNode *node, CORBA_Environment *ev)
{
  const CORBA_unsigned_long kind = node->urec->kind;
  if (kind == CORBA_tk_struct || kind == CORBA_tk_except)
    return 0;
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return 1;
}

bool dynany_member_name_is(CORBA_TypeCode ut, CORBA_unsigned_long i, const char *id)
{
  return strcmp(dynany_name_or_empty(id), dynany_name_or_empty(ut->rec->subnames[i])) == 0;
}

// Whether the pairs name the struct's members in order, each with a value of its type: a wrong
// name raises TypeMismatch, a missing buffer or a refused value InvalidValue (or what the
// value's check raises).
template <typename Pairs>
bool dynany_pairs_ok(const DynAnyNode *node, CORBA_TypeCode ut, const Pairs *value,
                     CORBA_Environment *ev)
{
  const OrbNesting at = dynany_value_nesting(node);
  for (CORBA_unsigned_long i = 0; i < value->_length; i++) {
    if (!value->_buffer) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return false;
    }
    const auto &pair = value->_buffer[i];
    if (!dynany_member_name_is(ut, i, pair.id)) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
      return false;
    }
    if (dynany_raise_refusal(dynany_arg_refusal(pair.value, ut->rec->subtypes[i], at), ev))
      return false;
  }
  return true;
}

// The opening of both member setters: a struct DynAny with a value, and as many pairs as it has
// members (TypeMismatch otherwise); null when the operation must stop.
template <typename Pairs>
DynAnyNode *dynany_setter_open(CORBA_Object obj, const Pairs *value, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, value != nullptr);
  if (!node || dynany_struct_mismatch(node, ev) || !node->any->_value)
    return nullptr;
  if (value->_length != dynany_unaliased_type(node)->rec->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return nullptr;
  }
  return node;
}

} // namespace

extern "C" {

DynamicAny_FieldName DynamicAny_DynStruct_current_member_name(DynamicAny_DynStruct obj,
                                                              CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_struct_mismatch(node, ev))
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->rec->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return dynany_copy_name(ut->rec->subnames[node->pos], ev);
}

CORBA_TCKind DynamicAny_DynStruct_current_member_kind(DynamicAny_DynStruct obj,
                                                      CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_struct_mismatch(node, ev))
    return CORBA_tk_null;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->rec->sub_parts ||
      !ut->rec->subtypes[node->pos]) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_tk_null;
  }
  return static_cast<CORBA_TCKind>(ut->rec->subtypes[node->pos]->rec->kind);
}

DynamicAny_NameValuePairSeq *DynamicAny_DynStruct_get_members(DynamicAny_DynStruct obj,
                                                              CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_struct_mismatch(node, ev) || !node->any->_value)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  auto *seq = static_cast<DynamicAny_NameValuePairSeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_DynamicAny_NameValuePair_struct));
  auto *buf = seq ? static_cast<DynamicAny_NameValuePair *>(Nuvak_small_allocbuf(
                        &TC_CORBA_sequence_DynamicAny_NameValuePair_struct, ut->rec->sub_parts))
                  : nullptr;
  bool ok = buf != nullptr;
  if (seq) {
    seq->_buffer = buf;
    seq->_release = CORBA_TRUE;
    seq->_length = buf ? ut->rec->sub_parts : 0;
  }
  const char *val = static_cast<const char *>(node->any->_value);
  for (CORBA_unsigned_long i = 0; ok && i < ut->rec->sub_parts; i++) {
    CORBA_TypeCode t = ut->rec->subtypes[i];
    buf[i].id = memory_member_name_dup(ut, i);
    buf[i].value._type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(t));
    buf[i].value._value = Nuvak_copy_value(val + ut->rec->offsets[i], t);
    ok = buf[i].id && buf[i].value._value;
  }
  if (!ok) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return seq;
}

void DynamicAny_DynStruct_set_members(DynamicAny_DynStruct obj,
                                      const DynamicAny_NameValuePairSeq *value,
                                      CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_setter_open(obj, value, ev);
  if (!node)
    return;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  dynany_invalidate(node, false);
  if (!dynany_pairs_ok(node, ut, value, ev))
    return;
  if (!dynany_replace_members(node, ut,
                              [value](size_t i) { return value->_buffer[i].value._value; }))
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
}

DynamicAny_NameDynAnyPairSeq *DynamicAny_DynStruct_get_members_as_dyn_any(DynamicAny_DynStruct obj,
                                                                          CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_struct_mismatch(node, ev) || !node->any->_value)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  // The result, its names and the components' records share one arena. Names are counted at a
  // typical length rather than measured for it: longer ones only start another arena.
  constexpr size_t kTypicalNameBytes = 16;
  const size_t n = ut->rec->sub_parts;
  MemoryGroup group(
      memory_group_bytes(sizeof(DynamicAny_NameDynAnyPairSeq)) +
      memory_group_bytes(sizeof(DynamicAny_NameDynAnyPair) * n) +
      n * (memory_group_bytes(kTypicalNameBytes) + memory_group_bytes(kDynAnyRecordBytes)));
  auto *seq = static_cast<DynamicAny_NameDynAnyPairSeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_DynamicAny_NameDynAnyPair_struct));
  // Every pair is set below; a call that fails part way clears those it did not reach before
  // the free, so the buffer takes no zero fill.
  auto *buf = seq ? static_cast<DynamicAny_NameDynAnyPair *>(
                        memory_alloc_values(TC_DynamicAny_NameDynAnyPair, n, false))
                  : nullptr;
  if (!buf) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  seq->_buffer = buf;
  seq->_release = CORBA_TRUE;
  seq->_length = ut->rec->sub_parts;
  char *val = static_cast<char *>(node->any->_value);
  // Read once: the compiler cannot tell that the records written below leave the type as it is.
  CORBA_TypeCode const *subtypes = ut->rec->subtypes;
  const size_t *offsets = ut->rec->offsets;
  // Names and records are made a run at a time, each run's together.
  for (CORBA_unsigned_long first = 0; first < n; first += kDynAnyRun) {
    const size_t m = n - first < kDynAnyRun ? n - first : kDynAnyRun;
    CORBA_char *names[kDynAnyRun];
    void *records[kDynAnyRun];
    const bool named = memory_member_names_dup(ut, first, m, names);
    if (!named || !dynany_alloc_components(m, records)) {
      for (size_t k = 0; named && k < m; k++)
        Nuvak_free(names[k]);
      std::fill(buf + first, buf + n, DynamicAny_NameDynAnyPair{});
      Nuvak_free(seq); // releases the components made so far
      dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
      return nullptr;
    }
    for (size_t k = 0; k < m; k++) {
      const CORBA_unsigned_long i = first + static_cast<CORBA_unsigned_long>(k);
      buf[i].id = names[k];
      buf[i].value = dynany_init_component(records[k], subtypes[i], val + offsets[i], node);
    }
  }
  return seq;
}

void DynamicAny_DynStruct_set_members_as_dyn_any(DynamicAny_DynStruct obj,
                                                 const DynamicAny_NameDynAnyPairSeq *value,
                                                 CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_setter_open(obj, value, ev);
  if (!node)
    return;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (!dynany_pairs_ok(node, ut, value, ev))
    return;
  if (!dynany_replace_members(
          node, ut, [value](size_t i) { return dynany_value_of(value->_buffer[i].value); })) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  dynany_invalidate(node, false);
}

} // extern "C"
