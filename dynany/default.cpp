// Default values: what a new DynAny, a lengthened sequence and a new element hold, written by
// a visitor of the walk over kinds. It writes value memory only and makes no nodes.
#include <cstring>

#include "dynany/dynany-private.h"
#include "orb/walk.h"

namespace {

// Writes the default of every part: zeros, empty strings and sequences, anys and TypeCodes of
// tk_null, and a union's member 0. A default holds no sequence elements and no any values, so
// it nests no deeper than its type.
class Defaults : public OrbWalk<Defaults, char *> {
public:
  static OrbStep enter(char *, CORBA_TypeCode ut)
  {
    if (ut->rec->kind > kLastHandledKind) {
      dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
      return OrbStep::kDone;
    }
    if (ut->rec->size == 0 && orb_kind_is_constructed(ut->rec->kind)) {
      // A struct or array of no bytes has nothing to write, however many parts its type has (a
      // struct of structs of nulls can stand for billions): it is passed over at once, with one
      // warning for all the parts that cannot be written.
      if (ut->rec->flags & kTcEmptyParts)
        dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
      return OrbStep::kDone;
    }
    return OrbStep::kWalk;
  }
  static bool leaf(char *at, CORBA_TypeCode ut)
  {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_null:
      break;
    case CORBA_tk_void:
    case CORBA_tk_Principal:
      dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
      break;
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
      memset(at, 0, ut->rec->size);
      break;
    case CORBA_tk_fixed:
      orb_fixed_zero(at, ut);
      break;
    case CORBA_tk_TypeCode:
      *reinterpret_cast<CORBA_Object *>(at) =
          CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(&TC_null_struct), nullptr);
      break;
    case CORBA_tk_string: {
      CORBA_char *s = CORBA_string_dup("");
      *reinterpret_cast<CORBA_char **>(at) = s;
      return s != nullptr;
    }
    case CORBA_tk_wstring: {
      CORBA_wchar *s = CORBA_wstring_alloc(0);
      *reinterpret_cast<CORBA_wchar **>(at) = s;
      return s != nullptr;
    }
    case CORBA_tk_value: // past kLastHandledKind: passed over in enter()
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
    ORB_CASE_WALKED_KINDS:
      break;
    }
    return true;
  }
  // The discriminator value that selects member 0: its label, or for a default member a value
  // no other label uses, so that copy and free later read member 0 as what it is.
  OrbStep union_begin(char *at, CORBA_TypeCode ut)
  {
    orb_write_discriminator(ut, at, ut->rec->label_values[0]);
    return walk_part(orb_union_member(ut, at), ut->rec->subtypes[0]) ? OrbStep::kDone
                                                                     : OrbStep::kFail;
  }
  static OrbStep sequence(char *at, CORBA_TypeCode ut, char **, CORBA_unsigned_long *)
  {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(at);
    seq->_maximum = ut->rec->length;
    seq->_length = 0;
    seq->_buffer = nullptr;
    seq->_release = CORBA_TRUE;
    return OrbStep::kDone;
  }
  static OrbStep any_type(char *at, AnyFrame &, CORBA_TypeCode *)
  {
    auto *any = reinterpret_cast<CORBA_any *>(at);
    any->_type = reinterpret_cast<CORBA_TypeCode>(
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(&TC_null_struct), nullptr));
    any->_value = nullptr;
    any->_release = CORBA_TRUE;
    return OrbStep::kDone;
  }
  static OrbStep any_value(char *, AnyFrame &, CORBA_TypeCode, char **)
  {
    return OrbStep::kDone;
  }
  // Never met: a default nests no deeper than its type, which is within the limits.
  static bool too_deep(char *, CORBA_TypeCode, const AnyFrame *)
  {
    return false;
  }
};

} // namespace

bool dynany_init_default(char **pos, CORBA_TypeCode tc)
{
  char *val = orb_cursor_align(pos, tc);
  Defaults defaults;
  const bool ok = defaults.walk(val, tc);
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
