/* A tour of nuvak: build a nested TypeCode at run time, look at its layout, fill a value through
 * DynAny, print it as text, copy and compare it, hand it out as an any, edit a struct, a sequence
 * and an enum inside it, and read a value written by hand. */
#include <stdio.h>
#include <stdlib.h>

#include "nuvak/corba.h"
#include "nuvak/dynamic-any.h"

static void check(CORBA_Environment *ev, const char *what)
{
  if (ev->_major != CORBA_NO_EXCEPTION) {
    fprintf(stderr, "%s raised %s\n", what, CORBA_exception_id(ev));
    exit(1);
  }
}

/* Prints any value without knowing its type, indented two spaces per level. */
static void print_value(DynamicAny_DynAny d, CORBA_Environment *ev)
{
  CORBA_any *any = DynamicAny_DynAny_to_any(d, ev);
  CORBA_char *text = Nuvak_any_to_string_indented(any, 2, ev);
  check(ev, "print_value");
  printf("%s\n", text);
  CORBA_free(text);
  CORBA_free(any);
}

static void set_line(DynamicAny_DynAny line, const char *item, CORBA_long qty, CORBA_double price,
                     CORBA_Environment *ev)
{
  DynamicAny_DynAny_rewind(line, ev);
  DynamicAny_DynAny_insert_string(line, item, ev);
  DynamicAny_DynAny_next(line, ev);
  DynamicAny_DynAny_insert_long(line, qty, ev);
  DynamicAny_DynAny_next(line, ev);
  DynamicAny_DynAny_insert_double(line, price, ev);
  check(ev, "set_line");
}

int main(void)
{
  CORBA_Environment ev;
  CORBA_ORB orb;
  DynamicAny_DynAnyFactory factory;
  CORBA_TypeCode line_tc, lines_tc, status_tc, order_tc;
  DynamicAny_DynAny order, lines, status, copy, again;
  CORBA_any *as_any;
  void *value, *value_copy;
  CORBA_unsigned_long i;

  CORBA_exception_init(&ev);
  orb = CORBA_ORB_init(NULL, NULL, "", &ev);
  factory = CORBA_ORB_resolve_initial_references(orb, "DynAnyFactory", &ev);
  check(&ev, "resolve_initial_references");

  /* struct Line { string item; long qty; double price; };
   * enum Status { NEW, PAID, SHIPPED };
   * struct Order { string customer; Status status; sequence<Line> lines; }; */
  {
    CORBA_StructMember line_members[3] = {
        {"item", NULL, NULL}, {"qty", NULL, NULL}, {"price", NULL, NULL}};
    CORBA_StructMemberSeq line_seq = {3, 3, line_members, CORBA_FALSE};
    CORBA_Identifier status_names[3] = {"NEW", "PAID", "SHIPPED"};
    CORBA_EnumMemberSeq status_seq = {3, 3, status_names, CORBA_FALSE};
    CORBA_StructMember order_members[3] = {
        {"customer", NULL, NULL}, {"status", NULL, NULL}, {"lines", NULL, NULL}};
    CORBA_StructMemberSeq order_seq = {3, 3, order_members, CORBA_FALSE};

    line_members[0].type = TC_CORBA_string;
    line_members[1].type = TC_CORBA_long;
    line_members[2].type = TC_CORBA_double;
    line_tc = CORBA_ORB_create_struct_tc(orb, "IDL:shop/Line:1.0", "Line", &line_seq, &ev);
    lines_tc = CORBA_ORB_create_sequence_tc(orb, 0, line_tc, &ev);
    status_tc = CORBA_ORB_create_enum_tc(orb, "IDL:shop/Status:1.0", "Status", &status_seq, &ev);
    order_members[0].type = TC_CORBA_string;
    order_members[1].type = status_tc;
    order_members[2].type = lines_tc;
    order_tc = CORBA_ORB_create_struct_tc(orb, "IDL:shop/Order:1.0", "Order", &order_seq, &ev);
    check(&ev, "create TypeCodes");
  }

  {
    CORBA_char *type_text = Nuvak_TypeCode_to_string(order_tc, &ev);
    check(&ev, "TypeCode_to_string");
    printf("%s\n", type_text);
    CORBA_free(type_text);
  }
  printf("Order: %lu bytes, aligned to %lu; Line: %lu bytes, aligned to %lu\n",
         (unsigned long)Nuvak_gather_alloc_info(order_tc),
         (unsigned long)Nuvak_TypeCode_alignment(order_tc),
         (unsigned long)Nuvak_gather_alloc_info(line_tc),
         (unsigned long)Nuvak_TypeCode_alignment(line_tc));
  for (i = 0; i < CORBA_TypeCode_member_count(order_tc, &ev); i++) {
    CORBA_char *member_name = CORBA_TypeCode_member_name(order_tc, i, &ev);
    CORBA_TypeCode member_tc = CORBA_TypeCode_member_type(order_tc, i, &ev);
    check(&ev, "read the members of Order");
    printf("  member %s: %lu bytes, aligned to %lu\n", member_name,
           (unsigned long)Nuvak_gather_alloc_info(member_tc),
           (unsigned long)Nuvak_TypeCode_alignment(member_tc));
    CORBA_free(member_name);
    CORBA_Object_release((CORBA_Object)member_tc, &ev);
  }

  /* The ORB core alone: a default value, a deep copy of it, both freed with one call each. */
  value = Nuvak_dynany_new_default(order_tc);
  value_copy = Nuvak_copy_value(value, order_tc);
  CORBA_free(value);
  CORBA_free(value_copy);

  /* Fill an order through DynAny. */
  order = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(factory, order_tc, &ev);
  DynamicAny_DynAny_insert_string(order, "Ada", &ev);
  DynamicAny_DynAny_seek(order, 1, &ev);
  status = DynamicAny_DynAny_current_component(order, &ev);
  DynamicAny_DynEnum_set_as_string(status, "PAID", &ev);
  DynamicAny_DynAny_seek(order, 2, &ev);
  lines = DynamicAny_DynAny_current_component(order, &ev);
  DynamicAny_DynSequence_set_length(lines, 2, &ev);
  check(&ev, "fill order");
  for (i = 0; i < 2; i++) {
    DynamicAny_DynAny line;
    DynamicAny_DynAny_seek(lines, (CORBA_long)i, &ev);
    line = DynamicAny_DynAny_current_component(lines, &ev);
    set_line(line, i == 0 ? "teapot" : "cups", i == 0 ? 1 : 6, i == 0 ? 24.5 : 3.25, &ev);
    CORBA_Object_release(line, &ev);
  }

  printf("\nThe order, as text:\n");
  print_value(order, &ev);

  /* Copy, compare, and hand it out as an any that a new DynAny is made from. */
  copy = DynamicAny_DynAny_copy(order, &ev);
  as_any = DynamicAny_DynAny_to_any(order, &ev);
  again = DynamicAny_DynAnyFactory_create_dyn_any(factory, as_any, &ev);
  check(&ev, "copy and to_any");
  printf("\ncopy equal: %d, from its any equal: %d\n", DynamicAny_DynAny_equal(order, copy, &ev),
         DynamicAny_DynAny_equal(order, again, &ev));

  /* Edit a struct, a sequence and an enum inside the nested value. */
  {
    DynamicAny_NameDynAnyPairSeq *members;
    DynamicAny_DynAny first;
    DynamicAny_DynAny_seek(lines, 0, &ev);
    first = DynamicAny_DynAny_current_component(lines, &ev);
    members = DynamicAny_DynStruct_get_members_as_dyn_any(first, &ev);
    DynamicAny_DynAny_insert_long(members->_buffer[1].value, 2, &ev);
    CORBA_free(members);
    CORBA_Object_release(first, &ev);
  }
  DynamicAny_DynSequence_set_length(lines, 3, &ev);
  {
    DynamicAny_DynAny line;
    DynamicAny_DynAny_seek(lines, 2, &ev);
    line = DynamicAny_DynAny_current_component(lines, &ev);
    set_line(line, "saucers", 6, 2.75, &ev);
    CORBA_Object_release(line, &ev);
  }
  DynamicAny_DynEnum_set_as_ulong(status, 2, &ev);
  check(&ev, "edit");

  printf("\nBefore the edits (the copy):\n");
  print_value(copy, &ev);
  printf("\nAfter the edits:\n");
  print_value(order, &ev);
  printf("\ncopy equal now: %d\n", DynamicAny_DynAny_equal(order, copy, &ev));

  /* A value written by hand, of the type the program knows (so the text leaves it out). */
  {
    DynamicAny_DynAny typed;
    CORBA_any *parsed = Nuvak_any_from_string(
        order_tc,
        "{ customer: \"Grace\", status: SHIPPED, lines: [{ item: \"kettle\", qty: 1, "
        "price: 31.5 }] }",
        &ev);
    check(&ev, "any_from_string");
    typed = DynamicAny_DynAnyFactory_create_dyn_any(factory, parsed, &ev);
    check(&ev, "create_dyn_any");
    printf("\nRead from text:\n");
    print_value(typed, &ev);
    CORBA_Object_release(typed, &ev);
    CORBA_free(parsed);
  }

  CORBA_free(as_any);
  CORBA_Object_release(again, &ev);
  CORBA_Object_release(copy, &ev);
  CORBA_Object_release(status, &ev);
  CORBA_Object_release(lines, &ev);
  CORBA_Object_release(order, &ev);
  CORBA_Object_release((CORBA_Object)order_tc, &ev);
  CORBA_Object_release((CORBA_Object)status_tc, &ev);
  CORBA_Object_release((CORBA_Object)lines_tc, &ev);
  CORBA_Object_release((CORBA_Object)line_tc, &ev);
  CORBA_Object_release(factory, &ev);
  check(&ev, "release");
  return 0;
}
