// The CORBA_TypeCode_* queries of a TypeCode's kind and parameters, with the checks every one
// makes of the TypeCode and the index it is given.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"
#include "orb/typecode.h"

namespace {

// Checks run in a fixed order, and the first failure decides the exception: BAD_PARAM for
// something that is not a TypeCode, BAD_TYPECODE for an unbound placeholder, then the user
// exception BadKind when applies is false. Callers work out applies before this runs, so that
// expression must itself cope with a bad tc.
bool query_ok(CORBA_TypeCode tc, CORBA_Environment *ev, bool applies)
{
  if (!orb_is_typecode(tc)) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  // Tested ahead of applies, so a placeholder gives BAD_TYPECODE whichever parameter was asked
  // for. Once bound, its rec is the enclosing type's record, and queries answer as that type does.
  if (tc->rec->kind == kTcPlaceholderKind) { // no enclosing type has bound it
    orb_raise_system(ev, ex_CORBA_BAD_TYPECODE);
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
  // The orb_is_typecode test is repeated here because this is evaluated as an argument of
  // query_ok, before that function has checked tc; rec must not be read first.
  return orb_is_typecode(tc) && (orb_kind_params(tc->rec->kind) & param) != 0;
}

// A copy of a name for the caller, or null with NO_MEMORY raised.
CORBA_char *copy_name(const CORBA_char *s, CORBA_Environment *ev)
{
  // A member name in the record may be null, so it goes through orb_or_empty before being
  // duplicated.
  CORBA_char *copy = CORBA_string_dup(orb_or_empty(s));
  if (!copy)
    orb_raise_system(ev, ex_CORBA_NO_MEMORY);
  return copy;
}

// Reads rec unchecked, so it may only follow a successful query_ok; callers rely on short-circuit
// evaluation for that. With sub_parts 3, indexes 0 to 2 pass and 3 raises Bounds; with 0, every
// index does.
bool index_ok(CORBA_TypeCode tc, CORBA_unsigned_long index, CORBA_Environment *ev)
{
  if (index >= tc->rec->sub_parts) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_Bounds, nullptr);
    return false;
  }
  return true;
}

} // namespace

extern "C" {

CORBA_TCKind CORBA_TypeCode_kind(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // Passing true leaves BadKind out, as every kind can be asked for. The tk_null returned on
  // failure is also a real kind, so only ev tells them apart.
  if (!query_ok(tc, ev, true))
    return CORBA_tk_null;
  return static_cast<CORBA_TCKind>(tc->rec->kind);
}

CORBA_RepositoryId CORBA_TypeCode_id(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamId)))
    return nullptr;
  return copy_name(tc->rec->repo_id, ev);
}

CORBA_Identifier CORBA_TypeCode_name(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamId)))
    return nullptr;
  return copy_name(tc->rec->name, ev);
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
  if (!query_ok(tc, ev, has_param(tc, kTcParamMembers)) || !index_ok(tc, index, ev))
    return nullptr;
  return copy_name(tc->rec->subnames[index], ev);
}

CORBA_TypeCode CORBA_TypeCode_member_type(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                          CORBA_Environment *ev)
{
  // Asks for member types, not just members: sub_parts also counts an enum's enumerators, which
  // have no types.
  if (!query_ok(tc, ev, has_param(tc, kTcParamMemberTypes)) || !index_ok(tc, index, ev))
    return nullptr;
  // The caller gets its own reference. For a private part of a recursive type it is counted on the
  // group, so holding the member keeps the whole type alive.
  return orb_dup_tc(tc->rec->subtypes[index]);
}

CORBA_any *CORBA_TypeCode_member_label(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                       CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)) || !index_ok(tc, index, ev))
    return nullptr;
  CORBA_any *label = CORBA_any__alloc();
  // Either failure ends in NO_MEMORY, and a partly copied label is released, never returned.
  if (!label || !orb_copy_any(label, &tc->rec->sublabels[index])) {
    Nuvak_free(label);
    orb_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return label;
}

CORBA_TypeCode CORBA_TypeCode_discriminator_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)))
    return nullptr;
  return orb_dup_tc(tc->rec->discriminator);
}

CORBA_long CORBA_TypeCode_default_index(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // The 0 returned on failure could also be a valid member index; a union without a default member
  // gives -1.
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)))
    return 0;
  return tc->rec->default_index;
}

CORBA_unsigned_long CORBA_TypeCode_length(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLength)))
    return 0;
  return tc->rec->length;
}

CORBA_TypeCode CORBA_TypeCode_content_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamContent)))
    return nullptr;
  return orb_dup_tc(tc->rec->subtypes[0]);
}

CORBA_ValueModifier CORBA_TypeCode_type_modifier(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, orb_is_typecode(tc) && tc->rec->kind == CORBA_tk_value))
    return 0;
  return tc->rec->type_modifier;
}

CORBA_TypeCode CORBA_TypeCode_concrete_base_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, orb_is_typecode(tc) && tc->rec->kind == CORBA_tk_value))
    return nullptr;
  // The base sits just past the members: with 2 members, subtypes[0] and [1] are theirs and [2] is
  // the base. Without a base the entry is TC_null, not a null pointer.
  return orb_dup_tc(tc->rec->subtypes[tc->rec->sub_parts]);
}

CORBA_Visibility CORBA_TypeCode_member_visibility(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                                  CORBA_Environment *ev)
{
  // The array has one entry per member, so the bound on sub_parts fits it.
  if (!query_ok(tc, ev, orb_is_typecode(tc) && tc->rec->kind == CORBA_tk_value) ||
      !index_ok(tc, index, ev))
    return 0;
  return tc->rec->visibilities[index];
}

} // extern "C"
