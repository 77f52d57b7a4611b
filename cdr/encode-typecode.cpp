// The CDR encoder's TypeCodes, in the standard form: the kind, then simple parameters inline and
// complex ones in an encapsulation of their own. It alone keeps the list of TypeCodes written in
// the current outermost one, whose repeats become indirections.
#include "cdr/cdr.h"

// An outermost TypeCode (of an any, or a TypeCode value): indirections point only within it,
// so that each can be read on its own.
void CdrWriter::put_typecode(CORBA_TypeCode tc)
{
  // clear() costs every bucket a large TypeCode left behind, once per any that follows.
  if (written_.bucket_count() > 64)
    written_ = {};
  else
    written_.clear();
  put_tc(tc);
}

void CdrWriter::put_id_and_name(CORBA_TypeCode tc)
{
  put_string(orb_or_empty(tc->rec->repo_id));
  put_string(orb_or_empty(tc->rec->name));
}

void CdrWriter::put_members(CORBA_TypeCode tc, bool with_types)
{
  put_ulong(tc->rec->sub_parts);
  for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts && ok_; i++) {
    put_string(orb_or_empty(tc->rec->subnames[i]));
    if (with_types)
      put_tc(tc->rec->subtypes[i]);
  }
}

// A label is a value of the discriminator's type; the default member's is its zero.
void CdrWriter::put_union_params(CORBA_TypeCode tc)
{
  const TypeCodeRecord *r = tc->rec;
  put_tc(r->discriminator);
  put(r->default_index < 0 ? CORBA_long{-1} : r->default_index);
  put_ulong(r->sub_parts);
  alignas(8) char label[8];
  for (CORBA_unsigned_long i = 0; i < r->sub_parts && ok_; i++) {
    const bool is_default = static_cast<CORBA_long>(i) == r->default_index;
    orb_write_discriminator(tc, label, is_default ? 0 : r->label_values[i]);
    char *pos = label;
    put_value(&pos, r->discriminator);
    put_string(orb_or_empty(r->subnames[i]));
    put_tc(r->subtypes[i]);
  }
}

// A valuetype's modifier, concrete base (tk_null for none) and members with their visibility.
void CdrWriter::put_value_params(CORBA_TypeCode tc)
{
  const TypeCodeRecord *r = tc->rec;
  put(r->type_modifier);
  put_tc(r->subtypes[r->sub_parts]);
  put_ulong(r->sub_parts);
  for (CORBA_unsigned_long i = 0; i < r->sub_parts && ok_; i++) {
    put_string(orb_or_empty(r->subnames[i]));
    put_tc(r->subtypes[i]);
    put(r->visibilities[i]);
  }
}

void CdrWriter::put_tc(CORBA_TypeCode tc)
{
  if (!tc) { // a TypeCode slot that was never set holds no type
    put_ulong(CORBA_tk_null);
    return;
  }
  if (tc->rec->kind > CORBA_tk_local_interface) { // a placeholder no enclosing type has bound
    fail(OrbReason::kRecursiveTypeCode);
    return;
  }
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(tc->rec->kind);
  const bool has_params = orb_kind_params(kind) & ~kTcParamLength;
  if (has_params) {
    // A recursive type's reference to itself is the type: an indirection to where it starts.
    auto seen = written_.find(tc->rec);
    if (seen != written_.end()) {
      put_ulong(kCdrIndirection);
      put(static_cast<CORBA_long>(static_cast<long long>(seen->second) -
                                  static_cast<long long>(used_)));
      return;
    }
  }
  put_ulong(kind);
  if (!ok_)
    return;
  if (has_params)
    written_.emplace(tc->rec, used_ - 4);
  const size_t outer_base = base_;
  switch (kind) {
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
    return;
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    put_ulong(tc->rec->length);
    return;
  case CORBA_tk_fixed:
    put(tc->rec->digits);
    put(tc->rec->scale);
    return;
  case CORBA_tk_value:
  case CORBA_tk_objref:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
  case CORBA_tk_enum:
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    break;
  }
  const size_t length_at = begin_encapsulation();
  if (kind == CORBA_tk_sequence || kind == CORBA_tk_array) {
    put_tc(tc->rec->subtypes[0]);
    put_ulong(tc->rec->length);
  } else {
    put_id_and_name(tc);
    if (kind == CORBA_tk_struct || kind == CORBA_tk_except)
      put_members(tc, true);
    else if (kind == CORBA_tk_enum)
      put_members(tc, false);
    else if (kind == CORBA_tk_union)
      put_union_params(tc);
    else if (kind == CORBA_tk_alias || kind == CORBA_tk_value_box)
      put_tc(tc->rec->subtypes[0]);
    else if (kind == CORBA_tk_value)
      put_value_params(tc);
  }
  end_encapsulation(length_at, outer_base);
}
