/* Values on the wire: a struct known only at run time goes into a CDR encapsulation, as a peer
 * ORB would receive it, and comes back as a new any; then a damaged copy of the bytes is refused
 * with the offset at which decoding stopped. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvak/corba.h"

static void check(CORBA_Environment *ev, const char *what)
{
  if (ev->_major != CORBA_NO_EXCEPTION) {
    fprintf(stderr, "%s raised %s\n", what, CORBA_exception_id(ev));
    exit(1);
  }
}

/* struct Person { long age; string name; } as C lays it out */
typedef struct {
  CORBA_long age;
  CORBA_char *name;
} Person;

int main(void)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);

  CORBA_StructMember fields[2] = {
      {"age", TC_CORBA_long, CORBA_OBJECT_NIL},
      {"name", TC_CORBA_string, CORBA_OBJECT_NIL},
  };
  CORBA_StructMemberSeq members = {2, 2, fields, CORBA_FALSE};
  CORBA_TypeCode tc =
      CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, "IDL:demo/Person:1.0", "Person", &members, &ev);
  check(&ev, "create_struct_tc");

  Person ada = {36, "Ada"};
  CORBA_any any = {tc, &ada, CORBA_FALSE};
  CORBA_sequence_octet *bytes = Nuvak_cdr_encode(&any, &ev);
  check(&ev, "Nuvak_cdr_encode");
  printf("encapsulation of %u octets, byte order %u\n", (unsigned)bytes->_length,
         (unsigned)bytes->_buffer[0]);

  CORBA_any *back = Nuvak_cdr_decode(bytes, &ev);
  check(&ev, "Nuvak_cdr_decode");
  const Person *p = (const Person *)back->_value;
  printf("decoded: age %d, name %s, equal: %s\n", (int)p->age, p->name,
         Nuvak_any_equivalent(back, &any, &ev) ? "yes" : "no");
  if (p->age != 36 || strcmp(p->name, "Ada") != 0)
    return 1;

  /* Cut the name's terminator off: the decoder refuses the bytes and says where. */
  CORBA_sequence_octet cut = *bytes;
  cut._length -= 1;
  CORBA_any *none = Nuvak_cdr_decode(&cut, &ev);
  if (none != NULL || ev._major == CORBA_NO_EXCEPTION ||
      strcmp(CORBA_exception_id(&ev), ex_CORBA_MARSHAL) != 0)
    return 1;
  printf("truncated: %s at offset %u\n", CORBA_exception_id(&ev),
         (unsigned)((CORBA_SystemException *)CORBA_exception_value(&ev))->minor);
  CORBA_exception_free(&ev);

  CORBA_free(back);
  CORBA_free(bytes);
  CORBA_Object_release((CORBA_Object)tc, &ev);
  return 0;
}
