// Default values: what a new DynAny, a lengthened sequence and a new element hold. It writes
// value memory only and makes no nodes.
#include <cstring>

#include "dynany/dynany-private.h"

namespace {

// The discriminator value that selects member 0: its label, or for a default member a value
// no other label uses, so that copy and free later read member 0 as what it is.
void dynany_init_default_union(char *val, CORBA_TypeCode ut)
{
  orb_write_discriminator(ut, val, ut->rec->label_values[0]);
}

} // namespace

bool dynany_init_default(char **pos, CORBA_TypeCode tc)
{
  const size_t size = Nuvak_gather_alloc_info(tc);
  char *val = orb_cursor_align(pos, tc);
  if (tc->rec->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
    return true;
  }
  if (tc->rec->size == 0 && orb_kind_is_constructed(tc->rec->kind)) {
    // A struct or array of no bytes has nothing to write, however many parts its type has (a
    // struct of structs of nulls can stand for billions): it is passed over at once, with one
    // warning for all the parts that cannot be written.
    if (tc->rec->flags & kTcEmptyParts)
      dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
    orb_cursor_finish(pos, val, tc);
    return true;
  }
  bool ok = true;
  switch (static_cast<CORBA_TCKind>(tc->rec->kind)) {
  case CORBA_tk_null:
    return true;
  case CORBA_tk_void:
  case CORBA_tk_Principal:
    dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
    return true;
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_octet:
  case CORBA_tk_objref:
  case CORBA_tk_enum:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
    memset(val, 0, size);
    break;
  case CORBA_tk_fixed:
    orb_fixed_zero(val, tc);
    break;
  case CORBA_tk_any: {
    auto *any = reinterpret_cast<CORBA_any *>(val);
    any->_type = reinterpret_cast<CORBA_TypeCode>(
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(&TC_null_struct), nullptr));
    any->_value = nullptr;
    any->_release = CORBA_TRUE;
    break;
  }
  case CORBA_tk_TypeCode:
    *reinterpret_cast<CORBA_Object *>(val) =
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(&TC_null_struct), nullptr);
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts && ok; i++) {
      char *member = orb_member_at(tc, val, i);
      ok = dynany_init_default(&member, tc->rec->subtypes[i]);
    }
    break;
  }
  case CORBA_tk_union: {
    dynany_init_default_union(val, tc);
    char *member = orb_union_member(tc, val);
    ok = dynany_init_default(&member, tc->rec->subtypes[0]);
    break;
  }
  case CORBA_tk_string: {
    CORBA_char *s = CORBA_string_dup("");
    *reinterpret_cast<CORBA_char **>(val) = s;
    ok = s != nullptr;
    break;
  }
  case CORBA_tk_sequence: {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    seq->_maximum = tc->rec->length;
    seq->_length = 0;
    seq->_buffer = nullptr;
    seq->_release = CORBA_TRUE;
    break;
  }
  case CORBA_tk_array: {
    char *elem = val;
    const CORBA_unsigned_long n = tc->rec->length;
    for (CORBA_unsigned_long i = 0; i < n && ok; i++)
      ok = dynany_init_default(&elem, tc->rec->subtypes[0]);
    break;
  }
  case CORBA_tk_alias:
    return dynany_init_default(pos, tc->rec->subtypes[0]);
  case CORBA_tk_wstring: {
    CORBA_wchar *s = CORBA_wstring_alloc(0);
    *reinterpret_cast<CORBA_wchar **>(val) = s;
    ok = s != nullptr;
    break;
  }
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  orb_cursor_finish(pos, val, tc);
  return ok;
}

void *dynany_any_new_default(CORBA_TypeCode tc)
{
  if (!orb_is_typecode(tc))
    return nullptr;
  void *block = Nuvak_alloc_by_tc(tc);
  if (!block)
    return nullptr;
  char *pos = static_cast<char *>(block);
  if (!dynany_init_default(&pos, tc)) {
    Nuvak_free(block);
    return nullptr;
  }
  return block;
}

void *Nuvak_dynany_new_default(CORBA_TypeCode type)
{
  return dynany_any_new_default(type);
}
