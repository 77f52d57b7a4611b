/* Built as strict C99 (-std=c99 -pedantic-errors -Werror) and linked against libnuvak.so: the
 * public headers must compile on their own in plain C, and what they declare must be there in
 * the shared library. */
#include <nuvak/corba.h>
#include <nuvak/dynamic-any.h>
#include <nuvak/idl.h>

#include <stdio.h>
#include <string.h>

/* Exercises the public C API from plain C in three passes: idl() parses a small module and looks
   things up in it, records() fills in public structs by hand, and calls() makes calls into the
   shared library. Each condition goes through check(), which reports a failure on stderr and adds
   to the shared counter below instead of stopping, so one run shows every failed check it reaches.
   main() turns the counter into the exit status. idl() and calls() each keep one environment for
   all their calls, so it must be clear of exceptions again before a later check expects success. */
static int failures = 0;

static void check(int ok, const char *what)
{
  /* Returns normally even on failure, so code after a failed check still runs; checks that follow
     a pointer test it first in the same condition. */
  if (!ok) {
    fprintf(stderr, "headers_c99: FAILED: %s\n", what);
    ++failures;
  }
}

/* Records the public types declare, filled in as C code would. */
static void records(void)
{
  CORBA_long value = 7;
  /* Borrows value from the stack: with _release false the record does not own what it points at. */
  CORBA_any any = {TC_CORBA_long, &value, CORBA_FALSE};
  CORBA_sequence_octet octets = {0, 0, NULL, CORBA_FALSE};
  CORBA_StructMember member = {"x", TC_CORBA_long, CORBA_OBJECT_NIL};
  CORBA_StructMemberSeq members = {1, 1, &member, CORBA_FALSE};
  DynamicAny_NameValuePair pair = {NULL, {NULL, NULL, CORBA_FALSE}};
  DynamicAny_NameDynAnyPairSeq dyn_pairs = {0, 0, NULL, CORBA_FALSE};
  CORBA_double doubles[2] = {0.5, 1.5};
  /* The records are initialised by position, so the field order of the public structs is under
     test too: here 2 must land in the length and doubles in the buffer. */
  CORBA_DoubleSeq double_seq = {0, 2, doubles, CORBA_FALSE};
  CORBA_sequence_unsigned_long_long wide_seq = {0, 0, NULL, CORBA_FALSE};
  CORBA_SystemException sys = {0u, CORBA_COMPLETED_NO};
  CORBA_TCKind kind = CORBA_tk_struct;

  check(*(CORBA_long *)any._value == 7, "an any record points at its value");
  check(octets._length == 0 && members._buffer[0].type == TC_CORBA_long,
        "sequence records hold their buffers");
  check(pair.value._type == NULL && dyn_pairs._buffer == NULL, "pair records start empty");
  check(double_seq._buffer[1] == 1.5 && wide_seq._length == 0,
        "the basic-type sequences are sequence records");
  /* Compared with a literal 15, since comparing the enumerator with itself would prove nothing
     about its number. */
  check(sys.completed == CORBA_COMPLETED_NO && kind == 15, "enums keep their numbering");
  check(sizeof(CORBA_long) == 4 && sizeof(CORBA_long_long) == 8 && sizeof(CORBA_wchar) == 2,
        "basic types have their fixed widths");
  check(strcmp(ex_CORBA_BAD_PARAM, "IDL:omg.org/CORBA/BAD_PARAM:1.0") == 0,
        "exception ids are string literals");
}

/* A few calls through the shared library, across the ORB core and DynamicAny. */
static void calls(void)
{
  CORBA_Environment ev;
  CORBA_TypeCode tc = TC_CORBA_long;
  DynamicAny_DynAny dyn;

  /* ev is uninitialised stack memory until this call, so it has to come before any call that is
     given ev. */
  CORBA_exception_init(&ev);
  check(ev._major == CORBA_NO_EXCEPTION && ev._id == NULL && ev._value == NULL,
        "CORBA_exception_init clears the environment");

  check(CORBA_TypeCode_kind(tc, &ev) == CORBA_tk_long && ev._major == CORBA_NO_EXCEPTION,
        "TC_CORBA_long is a tk_long");
  check(Nuvak_gather_alloc_info(TC_CORBA_double) == sizeof(CORBA_double),
        "a double takes sizeof(CORBA_double)");

  dyn = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, tc, &ev);
  check(ev._major == CORBA_NO_EXCEPTION && dyn != CORBA_OBJECT_NIL, "a DynAny over a long");
  DynamicAny_DynAny_insert_long(dyn, -42, &ev);
  check(DynamicAny_DynAny_get_long(dyn, &ev) == -42 && ev._major == CORBA_NO_EXCEPTION,
        "the DynAny gives back what was inserted");
  /* dyn is reused for three DynAnys in turn; each is released before the variable is overwritten,
     or its reference would be lost. */
  CORBA_Object_release(dyn, &ev);

  check(CORBA_TypeCode_kind(TC_CORBA_LongSeq, &ev) == CORBA_tk_alias,
        "TC_CORBA_LongSeq is an alias");
  dyn = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, TC_CORBA_LongSeq,
                                                               &ev);
  {
    CORBA_long values[3] = {1, -2, 3};
    /* The input stays the caller's stack array (_release false), while the sequence read back is a
       separate allocation that the caller frees. */
    CORBA_LongSeq in = {0, 3, values, CORBA_FALSE};
    CORBA_LongSeq *out;
    DynamicAny_DynAny_insert_long_seq(dyn, &in, &ev);
    out = DynamicAny_DynAny_get_long_seq(dyn, &ev);
    check(ev._major == CORBA_NO_EXCEPTION && out && out->_length == 3 && out->_buffer[1] == -2,
          "a sequence of longs goes in and comes out whole");
    CORBA_free(out);
  }
  CORBA_Object_release(dyn, &ev);

  dyn = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, TC_CORBA_wstring,
                                                               &ev);
  {
    /* 0x263a does not fit in one byte, so a wide string narrowed on the way would show; back[2]
       checks the terminator. */
    const CORBA_wchar text[] = {'w', 0x263a, 0};
    CORBA_wchar *back;
    DynamicAny_DynAny_insert_wstring(dyn, text, &ev);
    back = DynamicAny_DynAny_get_wstring(dyn, &ev);
    check(ev._major == CORBA_NO_EXCEPTION && back && back[1] == 0x263a && back[2] == 0,
          "a wide string goes in and comes out");
    CORBA_free(back);
  }
  CORBA_Object_release(dyn, &ev);

  CORBA_exception_set_system(&ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
  check(ev._major == CORBA_SYSTEM_EXCEPTION &&
            strcmp(CORBA_exception_id(&ev), ex_CORBA_BAD_PARAM) == 0,
        "a raised system exception reports its id");
  CORBA_exception_free(&ev);
  check(ev._major == CORBA_NO_EXCEPTION, "CORBA_exception_free clears the exception");
}

/* The IDL front end from C: a repository, a look-up and an operation record freed whole. */
static void idl(void)
{
  CORBA_Environment ev;
  /* The list ends at NULL. The option defines BOUND as 4, which the source below uses as its
     sequence bound. */
  const char *options[] = {"-DBOUND=4", NULL};
  Nuvak_IDL_Repository repo;
  CORBA_TypeCode tc;
  Nuvak_IDL_Operation *op;
  CORBA_exception_init(&ev);
  repo = Nuvak_IDL_parse_string(
      "module M { typedef sequence<long, BOUND> S; interface I { S get(in long n); }; };", "m.idl",
      options, &ev);
  check(ev._major == CORBA_NO_EXCEPTION && repo != NULL, "Nuvak_IDL_parse_string");
  tc = Nuvak_IDL_lookup(repo, "::M::S", &ev);
  check(tc != NULL && CORBA_TypeCode_kind(tc, &ev) == CORBA_tk_alias, "Nuvak_IDL_lookup");
  op = Nuvak_IDL_operation(repo, "M::I", "get", &ev);
  check(op != NULL && op->parameters._length == 1 &&
            op->parameters._buffer[0].mode == CORBA_PARAM_IN,
        "Nuvak_IDL_operation");
  CORBA_free(op);
  CORBA_Object_release((CORBA_Object)tc, &ev);
  Nuvak_IDL_free(repo);
  /* A struct without a name cannot parse, so there is no repository to free. The error record
     belongs to ev, so its line is read before CORBA_exception_free. */
  Nuvak_IDL_parse_string("struct;", NULL, NULL, &ev);
  check(ev._major == CORBA_USER_EXCEPTION && strcmp(ev._id, ex_Nuvak_IDLError) == 0 &&
            ((Nuvak_IDLError *)ev._value)->line == 1,
        "Nuvak_IDLError");
  CORBA_exception_free(&ev);
}

int main(void)
{
  idl();
  records();
  calls();
  if (failures != 0)
    return 1;
  puts("headers_c99: OK");
  return 0;
}
