// Root objects and their reference counts, the ORB and its initial references. Counts change
// atomically so that objects such as TypeCodes can be shared between threads; static objects
// (a negative count) are never counted or destroyed.
#include <cstring>

#include "orb/orb.h"

namespace {

constexpr CORBA_long kOrbTag = 3;
constexpr CORBA_long kFactoryTag = 4;

void static_destroy(Nuvak_RootObject)
{
}

constexpr Nuvak_RootObject_Interface kOrbIf = {kOrbTag, static_destroy};
constexpr Nuvak_RootObject_Interface kFactoryIf = {kFactoryTag, static_destroy};

Nuvak_RootObject_struct the_orb = {&kOrbIf, -1};
// The DynAny factory: its operations never read it, so one static object serves every caller.
Nuvak_RootObject_struct the_dynany_factory = {&kFactoryIf, -1};

} // namespace

void orb_duplicate_refs(void *obj, CORBA_long n)
{
  auto *o = static_cast<Nuvak_RootObject>(obj);
  if (!o || n <= 0)
    return;
  const CORBA_long refs = __atomic_load_n(&o->refs, __ATOMIC_RELAXED);
  if (refs >= 0)
    __atomic_fetch_add(&o->refs, n, __ATOMIC_RELAXED);
  else if (refs == kTcCountedOnGroup)
    orb_duplicate_refs(static_cast<CORBA_TypeCode>(obj)->rec->group, n);
}

void orb_release_group_refs(CORBA_TypeCode part, CORBA_long n)
{
  orb_release_refs(part->rec->group, n);
}

extern "C" {

void Nuvak_RootObject_init(Nuvak_RootObject obj, const Nuvak_RootObject_Interface *iface)
{
  if (!obj)
    return;
  obj->interface = iface;
  obj->refs = 0;
}

void *Nuvak_RootObject_duplicate(void *obj)
{
  return orb_duplicate(obj);
}

void Nuvak_RootObject_release(void *obj)
{
  orb_release_refs(obj, 1);
}

CORBA_Object CORBA_Object_duplicate(CORBA_Object obj, CORBA_Environment *)
{
  return static_cast<CORBA_Object>(Nuvak_RootObject_duplicate(obj));
}

void CORBA_Object_release(CORBA_Object obj, CORBA_Environment *)
{
  Nuvak_RootObject_release(obj);
}

CORBA_boolean CORBA_Object_is_nil(CORBA_Object obj, CORBA_Environment *)
{
  return obj == CORBA_OBJECT_NIL;
}

CORBA_ORB CORBA_ORB_init(int *, char **, const char *, CORBA_Environment *)
{
  return &the_orb;
}

CORBA_Object CORBA_ORB_resolve_initial_references(CORBA_ORB, const CORBA_char *name,
                                                  CORBA_Environment *ev)
{
  if (name && strcmp(name, "DynAnyFactory") == 0)
    return &the_dynany_factory;
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_ORB_InvalidName, nullptr);
  return CORBA_OBJECT_NIL;
}

} // extern "C"
