// Exceptions raised into environments. Raising replaces what the environment held, freeing
// it; a null environment is tolerated everywhere. Raising never needs memory to name its
// exception: the ids the library raises, and the values of system exceptions raised when
// memory ran out, are static records that free leaves alone.
#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "nuvak/idl.h"
#include "orb/orb.h"

namespace {

// The ids the ORB and the DynAny module raise. An environment that raises one of them points
// here instead of at a copy.
CORBA_char static_ids[][64] = {
    ex_CORBA_NO_MEMORY,
    ex_CORBA_BAD_PARAM,
    ex_CORBA_OBJECT_NOT_EXIST,
    ex_CORBA_NO_IMPLEMENT,
    ex_CORBA_BAD_TYPECODE,
    ex_CORBA_TypeCode_BadKind,
    ex_CORBA_TypeCode_Bounds,
    ex_CORBA_ORB_InvalidName,
    ex_DynamicAny_DynAny_TypeMismatch,
    ex_DynamicAny_DynAny_InvalidValue,
    ex_Nuvak_ParseError,
};
constexpr size_t kNoMemoryId = 0;

// System exception values for when none can be allocated, one per completion status.
CORBA_SystemException static_values[] = {
    {0, CORBA_COMPLETED_YES}, {0, CORBA_COMPLETED_NO}, {0, CORBA_COMPLETED_MAYBE}};

// A system exception's id with its reason, one per OrbReason in its order: an environment
// raised with a reason points its id at the record, so that the reason needs no memory and the
// exception's value stays the plain system exception record.
struct ReasonRecord {
  CORBA_char id[40]; // first: the environment's _id points here
  const char *detail;
};
ReasonRecord reasons[] = {
    {ex_CORBA_MARSHAL, "cut short"},
    {ex_CORBA_MARSHAL, "bytes left after the value"},
    {ex_CORBA_MARSHAL, "a byte-order octet other than 0 or 1"},
    {ex_CORBA_MARSHAL, "an encapsulation length of 0 or past the end"},
    {ex_CORBA_MARSHAL, "a length or count past the end of the input"},
    {ex_CORBA_MARSHAL, "a string without its terminating NUL"},
    {ex_CORBA_MARSHAL, "a NUL inside a string"},
    {ex_CORBA_MARSHAL, "a length past the bound"},
    {ex_CORBA_MARSHAL, "a boolean other than 0 or 1"},
    {ex_CORBA_MARSHAL, "an enum ordinal past its enumerators"},
    {ex_CORBA_MARSHAL, "a wchar whose length octet is not 2"},
    {ex_CORBA_MARSHAL, "a wide string of an odd number of octets"},
    {ex_CORBA_MARSHAL, "a bad TypeCode kind"},
    {ex_CORBA_MARSHAL, "an indirection that points nowhere"},
    {ex_CORBA_MARSHAL, "TypeCodes nested too deeply"},
    {ex_CORBA_MARSHAL, "anys nested too deeply"},
    {ex_CORBA_MARSHAL, "a TypeCode whose parameters are refused"},
    {ex_CORBA_MARSHAL, "a default index past the members"},
    {ex_CORBA_MARSHAL, "a discriminator type no label can have"},
    {ex_CORBA_MARSHAL, "a length no encapsulation can hold"},
    {ex_CORBA_MARSHAL, "a fixed value with a bad digit or sign"},
    {ex_CORBA_IMP_LIMIT, "a value larger than the input can hold"},
    {ex_CORBA_IMP_LIMIT, "a kind of TypeCode this ORB cannot hold"},
    {ex_CORBA_IMP_LIMIT, "a kind of value this ORB cannot carry"},
    {ex_CORBA_IMP_LIMIT, "a non-nil object reference"},
    {ex_CORBA_IMP_LIMIT, "anys nested too deeply"},
    {ex_CORBA_IMP_LIMIT, "a value nested too deeply"},
    {ex_CORBA_BAD_TYPECODE, "a recursive TypeCode no enclosing type has bound"},
    {ex_CORBA_NO_MEMORY, "out of memory"},
    {ex_CORBA_BAD_PARAM, "a value or buffer missing"},
    {ex_CORBA_BAD_PARAM, "no such name in the IDL repository"},
};
static_assert(sizeof reasons / sizeof reasons[0] == static_cast<size_t>(OrbReason::kCount),
              "one reason record per OrbReason");

template <typename T, size_t N> bool is_static(const void *p, T (&records)[N])
{
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto first = reinterpret_cast<uintptr_t>(&records[0]);
  return at >= first && at < first + sizeof records;
}

CORBA_char *static_id(const CORBA_char *id)
{
  for (CORBA_char *known : static_ids) {
    if (strcmp(known, id) == 0)
      return known;
  }
  return nullptr;
}

} // namespace

extern "C" {

void CORBA_exception_init(CORBA_Environment *ev)
{
  if (!ev)
    return;
  ev->_major = CORBA_NO_EXCEPTION;
  ev->_id = nullptr;
  ev->_value = nullptr;
}

void CORBA_exception_free(CORBA_Environment *ev)
{
  if (!ev)
    return;
  if (!is_static(ev->_id, static_ids) && !is_static(ev->_id, reasons))
    Nuvak_free(ev->_id);
  if (!is_static(ev->_value, static_values))
    Nuvak_free(ev->_value);
  CORBA_exception_init(ev);
}

void CORBA_exception_set(CORBA_Environment *ev, CORBA_exception_type major,
                         const CORBA_char *except_repos_id, void *value)
{
  if (!ev || major == CORBA_NO_EXCEPTION) {
    if (!is_static(value, static_values))
      Nuvak_free(value);
    CORBA_exception_free(ev);
    return;
  }
  const CORBA_char *given = except_repos_id ? except_repos_id : "";
  CORBA_char *id = static_id(given);
  if (!id)
    id = CORBA_string_dup(given);
  CORBA_exception_free(ev);
  if (!id) {
    // No memory to name the exception: what the caller gets is that memory ran out.
    if (!is_static(value, static_values))
      Nuvak_free(value);
    major = CORBA_SYSTEM_EXCEPTION;
    id = static_ids[kNoMemoryId];
    value = &static_values[CORBA_COMPLETED_NO];
  }
  ev->_major = major;
  ev->_id = id;
  ev->_value = value;
}

void CORBA_exception_set_system(CORBA_Environment *ev, const CORBA_char *except_repos_id,
                                CORBA_completion_status completed)
{
  if (!ev)
    return;
  auto *value =
      static_cast<CORBA_SystemException *>(memory_alloc_plain(sizeof(CORBA_SystemException), true));
  if (value) {
    value->minor = 0;
    value->completed = completed;
  } else if (static_cast<unsigned>(completed) <= CORBA_COMPLETED_MAYBE) {
    value = &static_values[completed];
  }
  CORBA_exception_set(ev, CORBA_SYSTEM_EXCEPTION, except_repos_id, value);
}

const char *Nuvak_exception_detail(const CORBA_Environment *ev)
{
  if (!ev || ev->_major == CORBA_NO_EXCEPTION || !ev->_id)
    return nullptr;
  if (is_static(ev->_id, reasons)) {
    const auto at = reinterpret_cast<uintptr_t>(ev->_id) - reinterpret_cast<uintptr_t>(reasons);
    return reasons[at / sizeof(ReasonRecord)].detail;
  }
  if (ev->_major == CORBA_USER_EXCEPTION && ev->_value && strcmp(ev->_id, ex_Nuvak_ParseError) == 0)
    return static_cast<const Nuvak_ParseError *>(ev->_value)->message;
  if (ev->_major == CORBA_USER_EXCEPTION && ev->_value && strcmp(ev->_id, ex_Nuvak_IDLError) == 0)
    return static_cast<const Nuvak_IDLError *>(ev->_value)->message;
  return nullptr;
}

CORBA_char *CORBA_exception_id(CORBA_Environment *ev)
{
  return ev && ev->_major != CORBA_NO_EXCEPTION ? ev->_id : nullptr;
}

void *CORBA_exception_value(CORBA_Environment *ev)
{
  return ev && ev->_major != CORBA_NO_EXCEPTION ? ev->_value : nullptr;
}

} // extern "C"

void orb_raise_reason(CORBA_Environment *ev, OrbReason reason, CORBA_unsigned_long minor)
{
  if (!ev)
    return;
  ReasonRecord &record = reasons[static_cast<size_t>(reason)];
  auto *value =
      static_cast<CORBA_SystemException *>(memory_alloc_plain(sizeof(CORBA_SystemException), true));
  if (value) {
    value->minor = minor;
    value->completed = CORBA_COMPLETED_NO;
  } else if (reason == OrbReason::kNoMemory) {
    value = &static_values[CORBA_COMPLETED_NO];
  } else { // no memory for the value: what the caller gets is that memory ran out
    CORBA_exception_set(ev, CORBA_SYSTEM_EXCEPTION, ex_CORBA_NO_MEMORY,
                        &static_values[CORBA_COMPLETED_NO]);
    return;
  }
  CORBA_exception_free(ev);
  ev->_major = CORBA_SYSTEM_EXCEPTION;
  ev->_id = record.id;
  ev->_value = value;
}
