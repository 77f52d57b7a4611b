// TypeCode construction, with the argument checks of every creator. A TypeCode is complete when
// its creator returns it and never changes afterwards, which is what lets threads share it; the
// one exception is a placeholder of create_recursive_tc, which refers to its enclosing type once
// that is made (orb/recursive.cpp binds it). The union labels are orb/union-labels.cpp's, the
// queries orb/typecode-query.cpp's.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"
#include "orb/typecode.h"

// Frees a TypeCode that nobody holds yet, however much of it was filled in.
void orb_discard_tc(CORBA_TypeCode tc)
{
  // A new TypeCode counts no references, so there is none to drop yet. Taking one and giving it
  // back makes this the last release, and the ordinary release path does the freeing.
  Nuvak_RootObject_duplicate(tc);
  Nuvak_RootObject_release(tc);
}

// A new TypeCode with no references yet; null when memory ran out.
// kind is a CORBA_TCKind or kTcPlaceholderKind.
CORBA_TypeCode orb_new_tc(CORBA_unsigned_long kind, const CORBA_char *id, const CORBA_char *name)
{
  // Until Nuvak_RootObject_init has run there is no object to release, so a failure here just
  // returns null. After it, a failure has to go through orb_discard_tc.
  auto *block = static_cast<TypeCodeBlock *>(memory_alloc_record(sizeof(TypeCodeBlock)));
  if (!block)
    return nullptr;
  CORBA_TypeCode tc = &block->handle;
  Nuvak_RootObject_init(&tc->parent, &orb_typecode_if);
  // The handle starts out on the record in its own block. Readers go through tc->rec rather than
  // the block, since a bound placeholder shows another type's record.
  tc->rec = &block->rec;
  tc->rec->kind = kind;
  tc->rec->c_align = 1;
  // Zero would name the first member as the default. The label code tests default_index >= 0, so
  // -1 stands for a type without a default member.
  tc->rec->default_index = -1;
  block->bound = nullptr;
  // A null id or name is stored as an empty string, so creators that must refuse null have to test
  // for it before they call this.
  if (!memory_dup_name(id ? id : "", &tc->rec->repo_id) ||
      !memory_dup_name(name ? name : "", &tc->rec->name)) {
    orb_discard_tc(tc);
    return nullptr;
  }
  return tc;
}

namespace {

// Frees a TypeCode that could not be completed and raises why.
CORBA_TypeCode refuse_tc(CORBA_TypeCode tc, const char *id, CORBA_Environment *ev)
{
  // tc is null when orb_new_tc itself failed. Then there is nothing to free and only the exception
  // is left to raise.
  if (tc)
    orb_discard_tc(tc);
  orb_raise_system(ev, id);
  return nullptr;
}

// Hands out the caller's reference once the layout is known, or frees a refused TypeCode.
CORBA_TypeCode finish_tc(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // Null is accepted here so that creators can pass the result of orb_new_tc straight in, and
  // running out of memory is raised in one place.
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  // From here the order matters: recursion is noted from the parts, then placeholders that mean
  // this type are bound, and only then is the layout computed. All of it happens before the caller
  // gets a reference, so no one sees a half-made type.
  orb_note_recursion(tc);
  if (const char *refused = orb_bind_recursion(tc))
    return refuse_tc(tc, refused, ev);
  // A record that already has its parts is not laid out again. When the layout fails, the depth
  // tells the reason: beyond kMaxTypeDepth the type itself is refused, otherwise memory ran out.
  // The depth is read while the arguments are evaluated, before refuse_tc frees the record.
  if (!tc->rec->parts && !orb_compute_layout(tc))
    return refuse_tc(
        tc, tc->rec->depth > kMaxTypeDepth ? ex_CORBA_BAD_TYPECODE : ex_CORBA_NO_MEMORY, ev);
  // This is the first reference to the new TypeCode, and it belongs to the caller.
  return orb_dup_tc(tc);
}

// Structs and exceptions are built alike and differ only in kind. All arguments are checked before
// anything is allocated, so a bad parameter leaves nothing to free. After that, every failure goes
// through refuse_tc, which frees the partly filled TypeCode.
CORBA_TypeCode create_struct_like(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                  const CORBA_StructMemberSeq *members, CORBA_Environment *ev)
{
  // An empty member list passes, even with a null buffer; a list with a length but no buffer does
  // not.
  if (!id || !name || !orb_seq_ok(members)) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    if (!orb_is_typecode(members->_buffer[i].type)) {
      orb_raise_system(ev, ex_CORBA_BAD_PARAM);
      return nullptr;
    }
  }
  CORBA_TypeCode tc = orb_new_tc(kind, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  TypeCodeRecord *r = tc->rec;
  r->subtypes = orb_new_array<CORBA_TypeCode>(members->_length);
  r->subnames = orb_new_array<CORBA_char *>(members->_length);
  // One entry more than there are names: name i takes the bytes from entry i up to entry i + 1,
  // its terminator included. Entry 0 stays zero from the allocation. For members "x" and "len" the
  // entries are 0, 2 and 6.
  r->subname_ends = orb_new_array<size_t>(size_t{members->_length} + 1);
  if (!r->subtypes || !r->subnames || !r->subname_ends)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  // The count is set once all arrays exist and before any is filled. If a copy fails midway, the
  // slots it covers are either filled or still zero.
  r->sub_parts = members->_length;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    r->subtypes[i] = orb_dup_tc(members->_buffer[i].type);
    if (!memory_dup_name(members->_buffer[i].name, &r->subnames[i]))
      return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
    // Names are copied out on every member access: measured once, here.
    r->subname_ends[i + 1] = r->subname_ends[i] + strlen(orb_or_empty(r->subnames[i])) + 1;
  }
  return finish_tc(tc, ev);
}

// Builds the kinds that wrap exactly one other type. length is a sequence's bound or an array's
// element count, and aliases and value boxes pass 0. Sequences and arrays have no id or name and
// pass empty strings, because null is refused here.
CORBA_TypeCode create_with_content(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                   CORBA_unsigned_long length, CORBA_TypeCode content,
                                   CORBA_Environment *ev)
{
  if (!orb_is_typecode(content) || !id || !name) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = orb_new_tc(kind, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->length = length;
  // A single content type still gets an array, so that readers find it as subtypes[0]. sub_parts
  // stays 0 for these kinds, and orb_subtype_count derives the 1 from the kind.
  tc->rec->subtypes = orb_new_array<CORBA_TypeCode>(1);
  if (!tc->rec->subtypes)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->subtypes[0] = orb_dup_tc(content);
  return finish_tc(tc, ev);
}

} // namespace

// Members have a type each; sequences, arrays, aliases and boxes one content type.
CORBA_unsigned_long orb_subtype_count(CORBA_TypeCode tc)
{
  // This covers kinds without subtypes and also a TypeCode whose creator failed before the array
  // was allocated.
  if (!tc->rec->subtypes)
    return 0;
  // A value type must be tested first, because it also has kTcParamMemberTypes and would otherwise
  // lose its base from the count. With three members the answer is 4.
  if (tc->rec->kind == CORBA_tk_value)
    return tc->rec->sub_parts + 1; // the concrete base after the members
  const CORBA_unsigned_long params = orb_kind_params(tc->rec->kind);
  if (params & kTcParamMemberTypes)
    return tc->rec->sub_parts;
  return (params & kTcParamContent) ? 1 : 0;
}

// Tells, as a set of flags, which parameters a kind has, so that callers can ask about a property
// instead of listing kinds. It must agree with what the creators fill in.
CORBA_unsigned_long orb_kind_params(CORBA_unsigned_long kind)
{
  // Only numbers up to the last enumerator are cast to CORBA_TCKind below; a larger one has no
  // parameters.
  if (kind > CORBA_tk_local_interface)
    return 0;
  switch (static_cast<CORBA_TCKind>(kind)) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes;
  case CORBA_tk_union:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes | kTcParamLabels;
  case CORBA_tk_enum:
    // Enum members are bare names, so kTcParamMemberTypes is left out and orb_subtype_count never
    // counts them as types.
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
  case CORBA_tk_value:
    // These are the flags of a struct. The concrete base has no flag of its own and is added by
    // orb_subtype_count.
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes;
  case CORBA_tk_objref:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return kTcParamId;
  // The remaining kinds are spelled out instead of falling under a default, so a compiler that
  // warns about unhandled enumerators can point at a newly added kind.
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
  // A fixed type does carry digits and scale in its record, but no flag here reports them.
  case CORBA_tk_fixed:
    break;
  }
  return 0;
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
  // orb_union_args_ok has already raised the exception when it answers false.
  if (!orb_union_args_ok(id, name, discriminator_type, members, ev))
    return nullptr;
  // Checks work on the unaliased discriminator, while the record keeps the type as the caller gave
  // it, alias included. dut is only borrowed and takes no reference.
  CORBA_TypeCode dut = orb_unalias(discriminator_type);
  CORBA_TypeCode tc = orb_new_tc(CORBA_tk_union, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  TypeCodeRecord *r = tc->rec;
  const CORBA_unsigned_long n = members->_length;
  // This must be set before the members are collected: orb_read_discriminator looks up the
  // record's discriminator to decode each label.
  r->discriminator = orb_dup_tc(discriminator_type);
  r->subtypes = orb_new_array<CORBA_TypeCode>(n);
  r->subnames = orb_new_array<CORBA_char *>(n);
  r->sublabels = orb_new_array<CORBA_any>(n);
  // Holds each label as an integer beside its any in sublabels; sorting and selection work on
  // these integers.
  r->label_values = orb_new_array<CORBA_long_long>(n);
  if (!r->subtypes || !r->subnames || !r->sublabels || !r->label_values)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  r->sub_parts = n;
  // Each step feeds the next: collecting fills label_values and finds the default member, indexing
  // sorts the labels, and the search for a default value relies on that order. The first refusal
  // skips the rest.
  const char *refused = orb_collect_union_members(tc, dut, members);
  if (!refused)
    refused = orb_index_union_labels(r);
  // A default member needs at least one value left over for it. A boolean union that labels both
  // TRUE and FALSE and also has a default is refused here.
  if (!refused && r->default_index >= 0 && !orb_find_default_label(r, orb_discriminator_range(dut)))
    refused = ex_CORBA_BAD_PARAM;
  if (refused)
    return refuse_tc(tc, refused, ev);
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_enum_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                        const CORBA_EnumMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !orb_seq_ok(members)) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = orb_new_tc(CORBA_tk_enum, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->subnames = orb_new_array<CORBA_char *>(members->_length);
  if (!tc->rec->subnames)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  // For an enum this count also sets the range of its values as a discriminator: three names allow
  // 0 to 2. An enum without names can be created, but orb_union_args_ok refuses it as a
  // discriminator.
  tc->rec->sub_parts = members->_length;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    if (!memory_dup_name(members->_buffer[i], &tc->rec->subnames[i]))
      return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  }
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
  // A bound of 0 means an unbounded sequence, as in IDL.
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
  CORBA_TypeCode tc = orb_new_tc(CORBA_tk_string, "", "");
  // A null tc is not reported here, since finish_tc raises NO_MEMORY for it.
  if (tc)
    tc->rec->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_wstring_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                           CORBA_Environment *ev)
{
  CORBA_TypeCode tc = orb_new_tc(CORBA_tk_wstring, "", "");
  if (tc)
    tc->rec->length = bound;
  return finish_tc(tc, ev);
}

// The test of digits comes first, so the cast to a signed short only sees 1 to 31. Five digits
// with scale 2, up to 999.99, are accepted; two digits with scale 5 are refused.
CORBA_TypeCode CORBA_ORB_create_fixed_tc(CORBA_ORB, CORBA_unsigned_short digits, CORBA_short scale,
                                         CORBA_Environment *ev)
{
  // At least one digit and a scale within them, as IDL writes fixed types.
  if (digits == 0 || digits > 31 || scale > static_cast<CORBA_short>(digits) || scale < 0) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = orb_new_tc(CORBA_tk_fixed, "", "");
  if (tc) {
    tc->rec->digits = digits;
    tc->rec->scale = scale;
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_interface_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name, CORBA_Environment *ev)
{
  // The test has to be here, because orb_new_tc would quietly turn a null into an empty string.
  if (!id || !name) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(orb_new_tc(CORBA_tk_objref, id, name), ev);
}

CORBA_TypeCode CORBA_ORB_create_value_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                         CORBA_ValueModifier type_modifier,
                                         CORBA_TypeCode concrete_base,
                                         const CORBA_ValueMemberSeq *members, CORBA_Environment *ev)
{
  // The tests run left to right and stop at the first failure, and the loop below runs only while
  // ok holds. So members is not read unless orb_seq_ok has accepted it.
  bool ok = id && name && orb_seq_ok(members) && type_modifier >= CORBA_VM_NONE &&
            type_modifier <= CORBA_VM_TRUNCATABLE &&
            (!concrete_base || orb_is_typecode(concrete_base));
  for (CORBA_unsigned_long i = 0; ok && i < members->_length; i++)
    ok = orb_is_typecode(members->_buffer[i].type) &&
         (members->_buffer[i].access == CORBA_PRIVATE_MEMBER ||
          members->_buffer[i].access == CORBA_PUBLIC_MEMBER);
  if (!ok) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = orb_new_tc(CORBA_tk_value, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  TypeCodeRecord *r = tc->rec;
  const CORBA_unsigned_long n = members->_length;
  // The extra slot is for the concrete base. The sum is made in size_t, so that where size_t is
  // wider than the length, the largest length does not wrap to 0.
  r->subtypes = orb_new_array<CORBA_TypeCode>(size_t{n} + 1);
  r->subnames = orb_new_array<CORBA_char *>(n);
  r->visibilities = orb_new_array<CORBA_short>(n);
  if (!r->subtypes || !r->subnames || !r->visibilities)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  r->sub_parts = n;
  r->type_modifier = type_modifier;
  // The base sits behind the last member, at index n, which keeps member i at index i. Without a
  // base the slot holds TC_null, so it still names a type.
  r->subtypes[n] = orb_dup_tc(concrete_base ? concrete_base : TC_null);
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    r->subtypes[i] = orb_dup_tc(members->_buffer[i].type);
    r->visibilities[i] = members->_buffer[i].access;
    if (!memory_dup_name(members->_buffer[i].name, &r->subnames[i]))
      return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_abstract_interface_tc(CORBA_ORB, const CORBA_char *id,
                                                      const CORBA_char *name, CORBA_Environment *ev)
{
  if (!id || !name) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(orb_new_tc(CORBA_tk_abstract_interface, id, name), ev);
}

CORBA_TypeCode CORBA_ORB_create_local_interface_tc(CORBA_ORB, const CORBA_char *id,
                                                   const CORBA_char *name, CORBA_Environment *ev)
{
  if (!id || !name) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(orb_new_tc(CORBA_tk_local_interface, id, name), ev);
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
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(orb_new_tc(CORBA_tk_native, id, name), ev);
}

CORBA_TypeCode CORBA_ORB_create_recursive_tc(CORBA_ORB, const CORBA_char *id, CORBA_Environment *ev)
{
  if (!id) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = orb_new_tc(kTcPlaceholderKind, id, "");
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  // The placeholder skips finish_tc, as it has no parts to bind or lay out, so its recursion state
  // and depth are set by hand.
  tc->rec->recursion = kTcOpen;
  tc->rec->depth = 1;
  // The caller owns this reference, just as with the other creators.
  return orb_dup_tc(tc);
}

} // extern "C"
