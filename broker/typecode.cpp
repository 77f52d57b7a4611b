// TypeCode construction, with the argument checks of every creator, destruction, union labels
// and the queries. A TypeCode is complete when its creator returns it and never changes
// afterwards, which is what lets threads share it.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "broker/broker.h"

namespace {

void typecode_destroy(Nuvak_RootObject obj);

// Creators and queries report system exceptions through here as not completed. A null ev is
// accepted and nothing is recorded.
void raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

// A made TypeCode: its handle and its record in one allocation.
struct TypeCodeBlock {
  // Must stay the first member: typecode_destroy casts the handle pointer back to the block in
  // order to free it.
  CORBA_TypeCode_struct handle;
  TypeCodeRecord rec;
};

// Makes a TypeCode of the given kind with no members or content. The creator fills in the record
// and then passes it to finish_tc, which gives out the first counted reference. There is no null
// check because g_new0 ends the program when memory runs out.
CORBA_TypeCode new_tc(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name)
{
  // The zero fill matters beyond this function: destroying a half-built TypeCode relies on unset
  // arrays and slots being null.
  TypeCodeBlock *block = g_new0(TypeCodeBlock, 1);
  CORBA_TypeCode tc = &block->handle;
  Nuvak_RootObject_init(&tc->parent, &broker_typecode_if);
  tc->rec = &block->rec;
  tc->rec->kind = kind;
  tc->rec->c_align = 1;
  tc->rec->repo_id = g_strdup(id ? id : "");
  tc->rec->name = g_strdup(name ? name : "");
  // 0 is a valid member index, so having no default member needs a negative value.
  tc->rec->default_index = -1;
  return tc;
}

// Adds a reference and returns the same TypeCode. It is used for types a record keeps as well as
// for types handed to callers, who each release their own.
CORBA_TypeCode dup_tc(CORBA_TypeCode tc)
{
  return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
}

// Hands out the caller's reference once the layout is known, or frees a refused TypeCode.
CORBA_TypeCode finish_tc(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // Layout is computed last because it depends on the members, content and length the creator has
  // just stored.
  if (!broker_compute_layout(tc)) {
    // A new TypeCode carries no reference of its own, so one is taken for the release to drop.
    // That runs typecode_destroy, which also gives back the member types and names collected so
    // far.
    Nuvak_RootObject_duplicate(tc);
    Nuvak_RootObject_release(tc);
    raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return nullptr;
  }
  return dup_tc(tc);
}

// Accepts a sequence that is empty or has a buffer. A null sequence pointer is refused, so callers
// may read _length afterwards.
template <typename Seq> bool seq_ok(const Seq *s)
{
  return s && (s->_length == 0 || s->_buffer);
}

// Structs and exceptions differ only in kind. An empty member list is allowed, and a null member
// name is kept as null, which the name query turns into an empty string.
CORBA_TypeCode create_struct_like(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                  const CORBA_StructMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !seq_ok(members)) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  // All member types are checked before anything is allocated, so a refusal here has nothing to
  // undo.
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    if (!members->_buffer[i].type) {
      raise_system(ev, ex_CORBA_BAD_PARAM);
      return nullptr;
    }
  }
  CORBA_TypeCode tc = new_tc(kind, id, name);
  tc->rec->sub_parts = members->_length;
  // At least one slot is allocated because g_new0 returns null for a count of 0, and the arrays
  // should exist even for an empty struct.
  tc->rec->subtypes = g_new0(CORBA_TypeCode, std::max<CORBA_unsigned_long>(members->_length, 1));
  tc->rec->subnames = g_new0(CORBA_char *, std::max<CORBA_unsigned_long>(members->_length, 1));
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    tc->rec->subtypes[i] = dup_tc(members->_buffer[i].type);
    tc->rec->subnames[i] = g_strdup(members->_buffer[i].name);
  }
  return finish_tc(tc, ev);
}

// Serves the kinds built around one content type: aliases, sequences, arrays and value boxes.
// Kinds without an id or name pass empty strings, since null is refused. The length is a bound for
// sequences, an element count for arrays and 0 for the rest.
CORBA_TypeCode create_with_content(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                   CORBA_unsigned_long length, CORBA_TypeCode content,
                                   CORBA_Environment *ev)
{
  if (!content || !id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(kind, id, name);
  tc->rec->length = length;
  tc->rec->subtypes = g_new0(CORBA_TypeCode, 1);
  // The record holds its own reference to the content, so the caller remains free to release the
  // type it passed in.
  tc->rec->subtypes[0] = dup_tc(content);
  return finish_tc(tc, ev);
}

// How many values from 0 up a discriminator of this kind can hold, 0 when it cannot
// discriminate at all.
CORBA_unsigned_long_long discriminator_range(CORBA_TypeCode ut)
{
  // Only values from 0 up are counted because find_default_label searches upwards from 0. A short
  // therefore gives 32768, for 0 to 32767, although it can also hold negative labels.
  switch (ut->rec->kind) {
  case CORBA_tk_boolean:
    return 2;
  case CORBA_tk_char:
    return 128;
  case CORBA_tk_short:
    return 32768;
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return 65536;
  case CORBA_tk_long:
    return CORBA_unsigned_long_long{1} << 31;
  case CORBA_tk_ulong:
    return CORBA_unsigned_long_long{1} << 32;
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
    // Kept to what a signed 64-bit label can hold, as label_values stores every label that way.
    return INT64_MAX;
  case CORBA_tk_enum:
    // An enum without members has a range of 0 and is refused as a discriminator like any
    // unsuitable kind.
    return ut->rec->sub_parts;
  default:
    return 0;
  }
}

bool is_default_label(const CORBA_any *label)
{
  // An octet cannot be a discriminator, since discriminator_range gives 0 for it, so this marker
  // is never confused with an ordinary label.
  return label->_type && broker_unalias(label->_type)->rec->kind == CORBA_tk_octet &&
         label->_value && *static_cast<const CORBA_octet *>(label->_value) == 0;
}

// The arguments of create_union_tc that can be judged before anything is made; raises
// BAD_PARAM or BAD_TYPECODE otherwise.
bool union_args_ok(const CORBA_char *id, const CORBA_char *name, CORBA_TypeCode discriminator_type,
                   const CORBA_UnionMemberSeq *members, CORBA_Environment *ev)
{
  // A union needs at least one member, so the arrays made afterwards always have a nonzero count.
  if (!id || !name || !discriminator_type || !seq_ok(members) || members->_length == 0) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  // Aliases are looked through first, so a typedef of a long discriminates just as a long does.
  if (discriminator_range(broker_unalias(discriminator_type)) == 0) {
    raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return false;
  }
  return true;
}

// Takes each member's type, name and label; the default member is the one labelled with the
// octet 0, and no two other labels are equal. False when a member or label is refused.
bool collect_union_members(CORBA_TypeCode tc, CORBA_TypeCode dut,
                           const CORBA_UnionMemberSeq *members)
{
  // Relies on sub_parts, the discriminator and the arrays having been set up by the creator. On a
  // refusal it leaves what it has stored in place, and destroying the TypeCode cleans it up.
  TypeCodeRecord *r = tc->rec;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    const CORBA_UnionMember &m = members->_buffer[i];
    if (!m.type)
      return false;
    r->subtypes[i] = dup_tc(m.type);
    r->subnames[i] = g_strdup(m.name);
    if (is_default_label(&m.label)) {
      // A second default label refuses the whole union.
      if (r->default_index >= 0)
        return false;
      r->default_index = static_cast<CORBA_long>(i);
    } else if (!m.label._type || !m.label._value || !broker_tc_compare(m.label._type, dut, false)) {
      return false;
    } else {
      r->label_values[i] = broker_read_discriminator(tc, static_cast<char *>(m.label._value));
      // Compares with the earlier labels only, as later ones make the same comparison when their
      // turn comes. The default member is skipped because its entry is still the initial 0: with
      // the default first and a label 0 second, the two would otherwise look equal.
      for (CORBA_unsigned_long j = 0; j < i; j++) {
        if (static_cast<CORBA_long>(j) != r->default_index &&
            r->label_values[j] == r->label_values[i])
          return false;
      }
    }
    // The label is kept as given, octet 0 included, for the member label query. label_values holds
    // the number used for selecting.
    if (!broker_copy_any(&r->sublabels[i], &m.label))
      return false;
  }
  return true;
}

// The default member's discriminator: the first value from 0 that no label uses (there is one
// among the first n, unless the discriminator's range is exhausted). False when there is none.
bool find_default_label(TypeCodeRecord *r, CORBA_unsigned_long_long range)
{
  // Runs after all labels are collected. With labels 0, 1 and 3 plus a default, n is 4 and the
  // search stops at 2. A boolean union that labels both 0 and 1 has nothing left for a default, so
  // the creator refuses it.
  const CORBA_unsigned_long n = r->sub_parts;
  for (CORBA_unsigned_long_long v = 0; v < range && v <= n; v++) {
    bool used = false;
    for (CORBA_unsigned_long j = 0; j < n && !used; j++)
      used = static_cast<CORBA_long>(j) != r->default_index &&
             r->label_values[j] == static_cast<CORBA_long_long>(v);
    if (!used) {
      r->label_values[r->default_index] = static_cast<CORBA_long_long>(v);
      return true;
    }
  }
  return false;
}

// Members have a type each; sequences, arrays, aliases and boxes one content type.
CORBA_unsigned_long subtype_count(CORBA_TypeCode tc)
{
  // An enum's sub_parts counts names, and it has no subtypes array to go with them.
  if (tc->rec->kind == CORBA_tk_enum)
    return 0;
  // An empty struct also gives 1, for the spare slot it was allocated, which is null.
  return tc->rec->sub_parts ? tc->rec->sub_parts : (tc->rec->subtypes ? 1 : 0);
}

// Runs when the last reference is dropped, and also on unions abandoned halfway through
// collection. Each loop therefore tests that its array exists, and slots not yet filled are null
// or zeroed.
void typecode_destroy(Nuvak_RootObject obj)
{
  CORBA_TypeCode tc = reinterpret_cast<CORBA_TypeCode>(obj);
  for (CORBA_unsigned_long i = 0; tc->rec->subtypes && i < subtype_count(tc); i++)
    Nuvak_RootObject_release(tc->rec->subtypes[i]);
  for (CORBA_unsigned_long i = 0; tc->rec->subnames && i < tc->rec->sub_parts; i++)
    g_free(tc->rec->subnames[i]);
  for (CORBA_unsigned_long i = 0; tc->rec->sublabels && i < tc->rec->sub_parts; i++)
    broker_free_any_contents(&tc->rec->sublabels[i]);
  // Null for every kind but unions.
  Nuvak_RootObject_release(tc->rec->discriminator);
  g_free(tc->rec->subtypes);
  g_free(tc->rec->subnames);
  g_free(tc->rec->sublabels);
  g_free(tc->rec->label_values);
  g_free(tc->rec->offsets);
  g_free(tc->rec->repo_id);
  g_free(tc->rec->name);
  // Must come last: rec points into this same block, so every field of the record has to be read
  // before this.
  g_free(reinterpret_cast<TypeCodeBlock *>(tc));
}

// Common gate of the queries. A null tc raises BAD_PARAM, and a kind without the requested
// parameter raises the user exception BadKind. On false the caller returns its fallback value and
// the environment tells why.
bool query_ok(CORBA_TypeCode tc, CORBA_Environment *ev, bool applies)
{
  if (!tc) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  if (!applies) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_BadKind, nullptr);
    return false;
  }
  return true;
}

// Whether tc is a TypeCode whose kind has the parameter.
bool has_param(CORBA_TypeCode tc, CORBA_unsigned_long param)
{
  // Tolerates null because callers evaluate it as an argument, before query_ok has had the chance
  // to refuse a null tc.
  return tc && (broker_kind_params(tc->rec->kind) & param) != 0;
}

// Called only after query_ok has passed, since it reads the record. With three members, indexes 0
// to 2 are accepted and 3 raises Bounds.
bool index_ok(CORBA_TypeCode tc, CORBA_unsigned_long index, CORBA_Environment *ev)
{
  if (index >= tc->rec->sub_parts) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_Bounds, nullptr);
    return false;
  }
  return true;
}

} // namespace

// new_tc attaches this to each TypeCode it makes, which is how a release finds typecode_destroy.
const Nuvak_RootObject_Interface broker_typecode_if = {2, typecode_destroy};

// The single table of which parameters a kind carries, as a set of bits. The queries test it
// through has_param, so a bit set here must match what the creators store for that kind: claiming
// content, for example, makes the content query read subtypes[0].
CORBA_unsigned_long broker_kind_params(CORBA_unsigned_long kind)
{
  // Takes a plain number, so values beyond the last kind are answered before the cast to the enum.
  // They have no parameters.
  if (kind > CORBA_tk_local_interface)
    return 0;
  switch (static_cast<CORBA_TCKind>(kind)) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes;
  case CORBA_tk_union:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes | kTcParamLabels;
  case CORBA_tk_enum:
    return kTcParamId | kTcParamMembers;
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
    return kTcParamId | kTcParamContent;
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return kTcParamLength | kTcParamContent;
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return kTcParamLength;
  case CORBA_tk_objref:
  case CORBA_tk_value:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return kTcParamId;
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
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_fixed:
    break;
  }
  return 0;
}

// --- Unions ---

CORBA_long_long broker_read_discriminator(CORBA_TypeCode ut, const char *val)
{
  // Widens every discriminator to one signed 64-bit form, so labels and live values can be
  // compared directly. An unsigned long long above the signed maximum comes out negative, but
  // label and value do so alike and still match.
  CORBA_TypeCode d = broker_unalias(ut->rec->discriminator);
  switch (d->rec->kind) {
  case CORBA_tk_boolean:
    return *reinterpret_cast<const CORBA_boolean *>(val);
  case CORBA_tk_char:
    return *reinterpret_cast<const CORBA_char *>(val);
  case CORBA_tk_short:
    return *reinterpret_cast<const CORBA_short *>(val);
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return *reinterpret_cast<const CORBA_unsigned_short *>(val);
  case CORBA_tk_long:
    return *reinterpret_cast<const CORBA_long *>(val);
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    return *reinterpret_cast<const CORBA_unsigned_long *>(val);
  default: // long long and unsigned long long: only these are left after creation's checks
    return *reinterpret_cast<const CORBA_long_long *>(val);
  }
}

// Counterpart of broker_read_discriminator, writing at the same widths. Signed and unsigned kinds
// share a store because the low bits are the same: -1 written to a short is stored as 0xFFFF and
// reads back as -1.
void broker_write_discriminator(CORBA_TypeCode ut, char *val, CORBA_long_long v)
{
  CORBA_TypeCode d = broker_unalias(ut->rec->discriminator);
  switch (d->rec->kind) {
  case CORBA_tk_boolean:
  case CORBA_tk_char:
    *reinterpret_cast<CORBA_octet *>(val) = static_cast<CORBA_octet>(v);
    break;
  case CORBA_tk_short:
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    *reinterpret_cast<CORBA_unsigned_short *>(val) = static_cast<CORBA_unsigned_short>(v);
    break;
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    *reinterpret_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v);
    break;
  default:
    *reinterpret_cast<CORBA_long_long *>(val) = v;
    break;
  }
}

// label_values[default_index] holds a value no other label uses, so the first match is the
// member, and the default member's entry is the discriminator that selects it.
CORBA_long broker_union_selected(CORBA_TypeCode ut, const char *val)
{
  // Take labels 1 and 2 and a default third, whose entry is 0. Discriminator 2 gives index 1, and
  // 0 matches the default's entry and gives 2. A 7 matches nothing and falls through to
  // default_index, again 2. Without a default the result would be -1, which callers must test
  // before using it as an index.
  CORBA_long_long d = broker_read_discriminator(ut, val);
  for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
    if (ut->rec->label_values[i] == d)
      return static_cast<CORBA_long>(i);
  }
  return ut->rec->default_index;
}

extern "C" {

CORBA_TypeCode CORBA_ORB_create_struct_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                          const CORBA_StructMemberSeq *members,
                                          CORBA_Environment *ev)
{
  return create_struct_like(CORBA_tk_struct, id, name, members, ev);
}

CORBA_TypeCode CORBA_ORB_create_exception_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name,
                                             const CORBA_StructMemberSeq *members,
                                             CORBA_Environment *ev)
{
  return create_struct_like(CORBA_tk_except, id, name, members, ev);
}

CORBA_TypeCode CORBA_ORB_create_union_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                         CORBA_TypeCode discriminator_type,
                                         const CORBA_UnionMemberSeq *members, CORBA_Environment *ev)
{
  if (!union_args_ok(id, name, discriminator_type, members, ev))
    return nullptr;
  // Labels are compared with the unaliased type, while the record keeps the discriminator as it
  // was passed, so the query returns the alias.
  CORBA_TypeCode dut = broker_unalias(discriminator_type);
  CORBA_TypeCode tc = new_tc(CORBA_tk_union, id, name);
  TypeCodeRecord *r = tc->rec;
  const CORBA_unsigned_long n = members->_length;
  r->sub_parts = n;
  // Must be set before collect_union_members, which reads each label through the record's
  // discriminator.
  r->discriminator = dup_tc(discriminator_type);
  r->subtypes = g_new0(CORBA_TypeCode, n);
  r->subnames = g_new0(CORBA_char *, n);
  r->sublabels = g_new0(CORBA_any, n);
  r->label_values = g_new0(CORBA_long_long, n);
  // The default's value can be searched for only once every other label is known, so the order of
  // these two calls matters. Either refusal raises BAD_PARAM, and the release destroys what was
  // gathered.
  if (!collect_union_members(tc, dut, members) ||
      (r->default_index >= 0 && !find_default_label(r, discriminator_range(dut)))) {
    Nuvak_RootObject_duplicate(tc);
    Nuvak_RootObject_release(tc);
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_enum_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                        const CORBA_EnumMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !seq_ok(members)) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_enum, id, name);
  // An enum stores names only. This count is also its range as a discriminator.
  tc->rec->sub_parts = members->_length;
  tc->rec->subnames = g_new0(CORBA_char *, std::max<CORBA_unsigned_long>(members->_length, 1));
  for (CORBA_unsigned_long i = 0; i < members->_length; i++)
    tc->rec->subnames[i] = g_strdup(members->_buffer[i]);
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_alias_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                         CORBA_TypeCode original_type, CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_alias, id, name, 0, original_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_sequence_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                            CORBA_TypeCode element_type, CORBA_Environment *ev)
{
  // A bound of 0 makes the sequence unbounded.
  return create_with_content(CORBA_tk_sequence, "", "", bound, element_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_array_tc(CORBA_ORB, CORBA_unsigned_long length,
                                         CORBA_TypeCode element_type, CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_array, "", "", length, element_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_string_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                          CORBA_Environment *ev)
{
  CORBA_TypeCode tc = new_tc(CORBA_tk_string, "", "");
  tc->rec->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_wstring_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                           CORBA_Environment *ev)
{
  CORBA_TypeCode tc = new_tc(CORBA_tk_wstring, "", "");
  tc->rec->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_fixed_tc(CORBA_ORB, CORBA_unsigned_short digits, CORBA_short scale,
                                         CORBA_Environment *ev)
{
  // The digits test comes first, which keeps the cast to a signed short from turning negative.
  // Five digits with scale 2 pass, while scale 6 or -1 is refused.
  if (digits > 31 || scale > static_cast<CORBA_short>(digits) || scale < 0) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_fixed, "", "");
  tc->rec->digits = digits;
  tc->rec->scale = scale;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_interface_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name, CORBA_Environment *ev)
{
  if (!id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  // new_tc cannot return null, so its result goes straight to finish_tc.
  return finish_tc(new_tc(CORBA_tk_objref, id, name), ev);
}

CORBA_TypeCode CORBA_ORB_create_value_box_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name, CORBA_TypeCode boxed_type,
                                             CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_value_box, id, name, 0, boxed_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_native_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                          CORBA_Environment *ev)
{
  if (!id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(new_tc(CORBA_tk_native, id, name), ev);
}

CORBA_TCKind CORBA_TypeCode_kind(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // Every TypeCode has a kind, so only a null tc is refused. The kind is reported as stored: an
  // alias answers alias, not the type behind it.
  if (!query_ok(tc, ev, true))
    return CORBA_tk_null;
  return static_cast<CORBA_TCKind>(tc->rec->kind);
}

CORBA_RepositoryId CORBA_TypeCode_id(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamId)))
    return nullptr;
  // The string is a copy that belongs to the caller, so it stays valid after the TypeCode is
  // released.
  return CORBA_string_dup(broker_or_empty(tc->rec->repo_id));
}

CORBA_Identifier CORBA_TypeCode_name(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamId)))
    return nullptr;
  return CORBA_string_dup(broker_or_empty(tc->rec->name));
}

CORBA_unsigned_long CORBA_TypeCode_member_count(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamMembers)))
    return 0;
  return tc->rec->sub_parts;
}

CORBA_Identifier CORBA_TypeCode_member_name(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                            CORBA_Environment *ev)
{
  // The kind is tested before the index, so a kind without members raises BadKind and not Bounds,
  // and a null tc never reaches index_ok.
  if (!query_ok(tc, ev, has_param(tc, kTcParamMembers)) || !index_ok(tc, index, ev))
    return nullptr;
  return CORBA_string_dup(broker_or_empty(tc->rec->subnames[index]));
}

CORBA_TypeCode CORBA_TypeCode_member_type(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                          CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamMemberTypes)) || !index_ok(tc, index, ev))
    return nullptr;
  // The caller gets its own reference and must release it.
  return dup_tc(tc->rec->subtypes[index]);
}

CORBA_any *CORBA_TypeCode_member_label(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                       CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)) || !index_ok(tc, index, ev))
    return nullptr;
  CORBA_any *label = CORBA_any__alloc();
  // A copy that ran short of memory may be partly filled, so it is freed before NO_MEMORY is
  // raised.
  if (!label || !broker_copy_any(label, &tc->rec->sublabels[index])) {
    Nuvak_free(label);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return label;
}

CORBA_TypeCode CORBA_TypeCode_discriminator_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)))
    return nullptr;
  return dup_tc(tc->rec->discriminator);
}

CORBA_long CORBA_TypeCode_default_index(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)))
    return 0;
  // Gives -1 for a union without a default member. The 0 returned on refusal is also a valid
  // index, so callers have to look at the environment to tell them apart.
  return tc->rec->default_index;
}

CORBA_unsigned_long CORBA_TypeCode_length(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLength)))
    return 0;
  // A bound for strings and sequences, where 0 means unbounded in the sequence check, and the
  // element count for arrays.
  return tc->rec->length;
}

CORBA_TypeCode CORBA_TypeCode_content_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamContent)))
    return nullptr;
  // Slot 0 is always filled for these kinds, because create_with_content refuses a null content
  // type.
  return dup_tc(tc->rec->subtypes[0]);
}

} // extern "C"
