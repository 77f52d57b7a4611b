// Exceptions raised into environments. Raising replaces what the environment held, freeing
// it; a null environment is tolerated everywhere.
#include "broker/broker.h"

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
  Nuvak_free(ev->_id);
  Nuvak_free(ev->_value);
  CORBA_exception_init(ev);
}

void CORBA_exception_set(CORBA_Environment *ev, CORBA_exception_type major,
                         const CORBA_char *except_repos_id, void *value)
{
  if (!ev) {
    Nuvak_free(value);
    return;
  }
  CORBA_char *id = CORBA_string_dup(except_repos_id ? except_repos_id : "");
  CORBA_exception_free(ev);
  if (major == CORBA_NO_EXCEPTION) {
    Nuvak_free(id);
    Nuvak_free(value);
    return;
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
