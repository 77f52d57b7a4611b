/* Placeholder example: builds a struct TypeCode at run time and shows how the ORB lays out a
 * value of it. */
#include <nuvak/corba.h>

#include <stdio.h>

int main(void)
{
  CORBA_Environment ev;
  CORBA_StructMember fields[3];
  CORBA_StructMemberSeq members;
  CORBA_TypeCode sample;
  void *value;
  CORBA_unsigned_long i;

  CORBA_exception_init(&ev);
  fields[0].name = "flag";
  fields[0].type = TC_CORBA_boolean;
  fields[1].name = "count";
  fields[1].type = TC_CORBA_long_long;
  fields[2].name = "label";
  fields[2].type = TC_CORBA_string;
  /* The array is on the stack and starts uninitialised, so type_def has to be set in each member
     before the ORB reads it. */
  for (i = 0; i < 3; ++i)
    fields[i].type_def = CORBA_OBJECT_NIL;
  members._maximum = 3;
  members._length = 3;
  members._buffer = fields;
  /* The buffer is the stack array above, so the sequence must not claim ownership of it. */
  members._release = CORBA_FALSE;

  sample =
      CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, "IDL:demo/Sample:1.0", "Sample", &members, &ev);
  if (ev._major != CORBA_NO_EXCEPTION) {
    fprintf(stderr, "create_struct_tc raised %s\n", CORBA_exception_id(&ev));
    CORBA_exception_free(&ev);
    return 1;
  }

  /* With a one-byte flag and 8-byte long long and pointers, flag sits at 0, count at 8 and label
     at 16, which gives 24 bytes aligned to 8. */
  printf("struct Sample: %lu bytes, aligned to %d\n",
         (unsigned long)Nuvak_gather_alloc_info(sample), (int)sample->c_align);
  for (i = 0; i < sample->sub_parts; ++i)
    printf("  %-6s %lu bytes\n", sample->subnames[i],
           (unsigned long)Nuvak_gather_alloc_info(sample->subtypes[i]));

  value = Nuvak_alloc_by_tc(sample);
  if (value == NULL) {
    fprintf(stderr, "Nuvak_alloc_by_tc gave null\n");
    /* The TypeCode already exists here, so this early return has to release it too. */
    CORBA_Object_release((CORBA_Object)sample, &ev);
    return 1;
  }
  CORBA_free(value);
  CORBA_Object_release((CORBA_Object)sample, &ev);
  return 0;
}
