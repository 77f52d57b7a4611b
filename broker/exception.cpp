// Exceptions raised into environments. Raising replaces what the environment held, freeing
// it; a null environment is tolerated everywhere. Raising never needs memory to name its
// exception: the ids the library raises, and the values of system exceptions raised when
// memory ran out, are static records that free leaves alone.
#include <cstdint>
#include <cstring>

#include "broker/broker.h"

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
  if (!is_static(ev->_id, static_ids))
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
      static_cast<CORBA_SystemException *>(broker_alloc_plain(sizeof(CORBA_SystemException), true));
  if (value) {
    value->minor = 0;
    value->completed = completed;
  } else if (static_cast<unsigned>(completed) <= CORBA_COMPLETED_MAYBE) {
    value = &static_values[completed];
  }
  CORBA_exception_set(ev, CORBA_SYSTEM_EXCEPTION, except_repos_id, value);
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
