// The TypeCode constants of the front end's records: the IDLError exception and the operation
// record with its parts. Each is made once when the library loads, by the ORB's own creators,
// so its layout is the one the ORB computes; its exported handle is static (duplicate and
// release leave it alone) and shares the made TypeCode's record, which is never freed.
#include "idl/idl.h"
#include "orb/orb.h"
#include "orb/record.h"

namespace {

// The made TypeCodes, kept for the life of the program.
CORBA_TypeCode kept[4];

CORBA_TypeCode_struct keep(size_t slot, CORBA_TypeCode tc)
{
  kept[slot] = tc;
  // A made TypeCode always has a record; should memory run out at load, the handle has none and
  // is refused as no TypeCode wherever it is passed.
  return {{tc ? &orb_typecode_if : nullptr, -1}, tc ? tc->rec : nullptr};
}

CORBA_TypeCode_struct make_struct(size_t slot, bool exception, const char *id, const char *name,
                                  std::initializer_list<std::pair<const char *, CORBA_TypeCode>> m)
{
  CORBA_StructMember members[8];
  CORBA_unsigned_long n = 0;
  for (const auto &entry : m)
    members[n++] = {const_cast<CORBA_char *>(entry.first), entry.second, nullptr};
  CORBA_StructMemberSeq seq = {n, n, members, CORBA_FALSE};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = exception ? CORBA_ORB_create_exception_tc(nullptr, id, name, &seq, &ev)
                                : CORBA_ORB_create_struct_tc(nullptr, id, name, &seq, &ev);
  CORBA_exception_free(&ev);
  return keep(slot, tc);
}

CORBA_TypeCode_struct make_mode()
{
  char in[] = "PARAM_IN", out[] = "PARAM_OUT", inout[] = "PARAM_INOUT";
  CORBA_char *names[] = {in, out, inout};
  CORBA_EnumMemberSeq seq = {3, 3, names, CORBA_FALSE};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_enum_tc(nullptr, "IDL:omg.org/CORBA/ParameterMode:1.0",
                                               "ParameterMode", &seq, &ev);
  CORBA_exception_free(&ev);
  return keep(1, tc);
}

CORBA_TypeCode sequence_of(CORBA_TypeCode elem)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_sequence_tc(nullptr, 0, elem, &ev);
  CORBA_exception_free(&ev);
  return tc;
}

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_Nuvak_IDLError_struct = make_struct(0, true, ex_Nuvak_IDLError, "IDLError",
                                                             {{"file", TC_CORBA_string},
                                                              {"line", TC_CORBA_unsigned_long},
                                                              {"column", TC_CORBA_unsigned_long},
                                                              {"message", TC_CORBA_string}});
CORBA_TypeCode_struct TC_CORBA_ParameterMode_struct = make_mode();
CORBA_TypeCode_struct TC_Nuvak_IDL_Parameter_struct = make_struct(
    2, false, "IDL:nuvak/IDL/Parameter:1.0", "Parameter",
    {{"name", TC_CORBA_string}, {"mode", TC_CORBA_ParameterMode}, {"type", TC_CORBA_TypeCode}});

} // extern "C"

namespace {

// The sequences inside the operation record; they live as long as the program.
CORBA_TypeCode parameter_seq = sequence_of(TC_Nuvak_IDL_Parameter);
CORBA_TypeCode typecode_seq = sequence_of(TC_CORBA_TypeCode);
CORBA_TypeCode string_seq = sequence_of(TC_CORBA_string);

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_Nuvak_IDL_Operation_struct =
    make_struct(3, false, "IDL:nuvak/IDL/Operation:1.0", "Operation",
                {{"name", TC_CORBA_string},
                 {"oneway", TC_CORBA_boolean},
                 {"result", TC_CORBA_TypeCode},
                 {"parameters", parameter_seq},
                 {"exceptions", typecode_seq},
                 {"contexts", string_seq}});

} // extern "C"

CORBA_TypeCode idl_string_sequence_tc()
{
  return string_seq;
}
