/* A program built against an installed nuvak, the way a user of the package builds one. It is
   built as PIE and as non-PIE: a TypeCode constant it names must be the very one the library
   uses, whichever way the executable refers to it. */
#include <nuvak/dynamic-any.h>

#include <stdio.h>

/* Generated from the installed headers: the address of every public function and constant. */
extern void *const consumer_public_names[];
extern const unsigned long consumer_public_name_count;

/* A constant in a static initialiser. */
static const CORBA_TypeCode kLong = TC_CORBA_long;

static int fail(const char *what, CORBA_Environment *ev)
{
  fprintf(stderr, "consumer: %s (%s)\n", what,
          ev->_major != CORBA_NO_EXCEPTION ? CORBA_exception_id(ev) : "no exception");
  CORBA_exception_free(ev);
  return 1;
}

int main(void)
{
  CORBA_Environment ev;
  CORBA_StructMember fields[2];
  CORBA_StructMemberSeq members;
  CORBA_TypeCode point, member;
  DynamicAny_DynAny dyn;
  void *value;
  unsigned long i;

  CORBA_exception_init(&ev);
  for (i = 0; i < consumer_public_name_count; i++) {
    if (consumer_public_names[i] == NULL)
      return fail("a public name has no address", &ev);
  }

  fields[0].name = "x";
  fields[0].type = kLong;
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
  if (ev._major != CORBA_NO_EXCEPTION || point == NULL)
    return fail("create_struct_tc failed", &ev);

  /* The library hands back the program's own constant, and knows it for what it is. */
  member = CORBA_TypeCode_member_type(point, 0, &ev);
  if (ev._major != CORBA_NO_EXCEPTION || member != TC_CORBA_long)
    return fail("member 0 is not TC_CORBA_long", &ev);
  CORBA_Object_release((CORBA_Object)member, &ev);
  /* A constant the library names in its own data is the program's constant too. */
  member = CORBA_TypeCode_content_type(TC_CORBA_sequence_CORBA_any, &ev);
  if (ev._major != CORBA_NO_EXCEPTION || member != TC_CORBA_any)
    return fail("the library's TC_CORBA_any is not the program's", &ev);
  if (CORBA_TypeCode_kind(TC_CORBA_long, &ev) != CORBA_tk_long ||
      Nuvak_gather_alloc_info(TC_CORBA_long) != sizeof(CORBA_long) ||
      !CORBA_TypeCode_equal(kLong, TC_CORBA_long, &ev))
    return fail("TC_CORBA_long is not read as long", &ev);
  dyn = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, point, &ev);
  DynamicAny_DynAny_insert_long(dyn, 7, &ev);
  if (ev._major != CORBA_NO_EXCEPTION || DynamicAny_DynAny_get_long(dyn, &ev) != 7)
    return fail("insert_long into a member of TC_CORBA_long failed", &ev);
  CORBA_Object_release(dyn, &ev);

  value = Nuvak_alloc_by_tc(point);
  if (value == NULL)
    return fail("Nuvak_alloc_by_tc gave null", &ev);
  CORBA_free(value);
  CORBA_Object_release((CORBA_Object)point, &ev);
  CORBA_exception_free(&ev);

  puts("OK");
  return 0;
}
