/* A program built against an installed nuvak, the way a user of the package builds one. */
#include <nuvak/corba.h>

#include <stdio.h>

int main(void)
{
  CORBA_Environment ev;
  CORBA_StructMember fields[2];
  CORBA_StructMemberSeq members;
  CORBA_TypeCode point;
  void *value;

  CORBA_exception_init(&ev);
  fields[0].name = "x";
  fields[0].type = TC_CORBA_long;
  fields[0].type_def = CORBA_OBJECT_NIL;
  fields[1].name = "label";
  fields[1].type = TC_CORBA_string;
  fields[1].type_def = CORBA_OBJECT_NIL;
  members._maximum = 2;
  members._length = 2;
  members._buffer = fields;
  members._release = CORBA_FALSE;

  point = CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, "IDL:consumer/Point:1.0", "Point", &members,
                                     &ev);
  if (ev._major != CORBA_NO_EXCEPTION || point == NULL) {
    fprintf(stderr, "consumer: create_struct_tc raised %s\n",
            ev._major != CORBA_NO_EXCEPTION ? CORBA_exception_id(&ev) : "nothing");
    CORBA_exception_free(&ev);
    return 1;
  }

  value = Nuvak_alloc_by_tc(point);
  if (value == NULL) {
    fprintf(stderr, "consumer: Nuvak_alloc_by_tc gave null\n");
    CORBA_Object_release((CORBA_Object)point, &ev);
    return 1;
  }
  CORBA_free(value);
  CORBA_Object_release((CORBA_Object)point, &ev);
  CORBA_exception_free(&ev);

  puts("OK");
  return 0;
}
