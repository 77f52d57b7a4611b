/* A tour of nuvak, what a program that meets types only at run time does with it: build a type,
 * fill a value of it through DynAny, print it as text, change it through its components (an
 * array element, a union's member), put it on the wire as CDR and read it back, and read a value
 * written by hand. Each step prints a line naming the source line it comes from. */
#include <stdio.h>
#include <stdlib.h>

#include "nuvak/corba.h"
#include "nuvak/dynamic-any.h"

static void check(CORBA_Environment *ev, const char *what)
{
  if (ev->_major != CORBA_NO_EXCEPTION) {
    const char *detail = Nuvak_exception_detail(ev);
    fprintf(stderr, "%s raised %s%s%s\n", what, CORBA_exception_id(ev), detail ? ": " : "",
            detail ? detail : "");
    exit(1);
  }
}

/* Starts a step: its output follows this line, which names the source line the step starts at. */
#define STEP(what) printf("\n[dynany_tour.c:%d] %s\n", __LINE__, what)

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

/* Prints a value on one line. */
static void print_line(DynamicAny_DynAny d, CORBA_Environment *ev)
{
  CORBA_any *any = DynamicAny_DynAny_to_any(d, ev);
  CORBA_char *text = Nuvak_any_to_string(any, ev);
  check(ev, "print_line");
  printf("%s\n", text);
  CORBA_free(text);
  CORBA_free(any);
}

/* Fills a struct Line through its members, in order. */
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

/* The component at position i of d (a new reference). */
static DynamicAny_DynAny component(DynamicAny_DynAny d, CORBA_long i, CORBA_Environment *ev)
{
  DynamicAny_DynAny c;
  DynamicAny_DynAny_seek(d, i, ev);
  c = DynamicAny_DynAny_current_component(d, ev);
  check(ev, "component");
  return c;
}

int main(void)
{
  CORBA_Environment ev;
  CORBA_TypeCode line_tc, lines_tc, status_tc, payment_tc, order_tc;
  DynamicAny_DynAny order, status, lines, line, payment, member;
  CORBA_sequence_octet *bytes;
  CORBA_any *as_any, *back;
  CORBA_char *text;

  CORBA_exception_init(&ev);
  STEP("A type built at run time, as text:");
  /* struct Line { string item; long qty; double price; };
   * enum Status { NEW, PAID, SHIPPED };
   * union Payment switch (long) { case 1: string card; case 2: double cash; };
   * struct Order { string customer; Status status; Line lines[2]; Payment payment; }; */
  {
    CORBA_StructMember line_members[3] = {{"item", TC_CORBA_string, CORBA_OBJECT_NIL},
                                          {"qty", TC_CORBA_long, CORBA_OBJECT_NIL},
                                          {"price", TC_CORBA_double, CORBA_OBJECT_NIL}};
    CORBA_StructMemberSeq line_seq = {3, 3, line_members, CORBA_FALSE};
    CORBA_Identifier status_names[3] = {"NEW", "PAID", "SHIPPED"};
    CORBA_EnumMemberSeq status_seq = {3, 3, status_names, CORBA_FALSE};
    CORBA_long card = 1, cash = 2;
    CORBA_UnionMember payment_members[2] = {
        {"card", {TC_CORBA_long, &card, CORBA_FALSE}, TC_CORBA_string, CORBA_OBJECT_NIL},
        {"cash", {TC_CORBA_long, &cash, CORBA_FALSE}, TC_CORBA_double, CORBA_OBJECT_NIL}};
    CORBA_UnionMemberSeq payment_seq = {2, 2, payment_members, CORBA_FALSE};
    CORBA_StructMember order_members[4] = {{"customer", TC_CORBA_string, CORBA_OBJECT_NIL},
                                           {"status", NULL, CORBA_OBJECT_NIL},
                                           {"lines", NULL, CORBA_OBJECT_NIL},
                                           {"payment", NULL, CORBA_OBJECT_NIL}};
    CORBA_StructMemberSeq order_seq = {4, 4, order_members, CORBA_FALSE};

    line_tc = CORBA_ORB_create_struct_tc(NULL, "IDL:shop/Line:1.0", "Line", &line_seq, &ev);
    lines_tc = CORBA_ORB_create_array_tc(NULL, 2, line_tc, &ev);
    status_tc = CORBA_ORB_create_enum_tc(NULL, "IDL:shop/Status:1.0", "Status", &status_seq, &ev);
    payment_tc = CORBA_ORB_create_union_tc(NULL, "IDL:shop/Payment:1.0", "Payment", TC_CORBA_long,
                                           &payment_seq, &ev);
    order_members[1].type = status_tc;
    order_members[2].type = lines_tc;
    order_members[3].type = payment_tc;
    order_tc = CORBA_ORB_create_struct_tc(NULL, "IDL:shop/Order:1.0", "Order", &order_seq, &ev);
    check(&ev, "create TypeCodes");
  }
  text = Nuvak_TypeCode_to_string(order_tc, &ev);
  check(&ev, "TypeCode_to_string");
  printf("%s\n", text);
  CORBA_free(text);

  STEP("The value, filled through DynAny and printed as text (indented):");
  /* Fill an order: members in turn, the enum, the array's elements and the union through the
   * components that view them. */
  order = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(NULL, order_tc, &ev);
  DynamicAny_DynAny_insert_string(order, "Ada", &ev);
  status = component(order, 1, &ev);
  DynamicAny_DynEnum_set_as_string(status, "PAID", &ev);
  lines = component(order, 2, &ev);
  line = component(lines, 0, &ev);
  set_line(line, "teapot", 1, 24.5, &ev);
  CORBA_Object_release(line, &ev);
  line = component(lines, 1, &ev);
  set_line(line, "cups", 6, 3.25, &ev);
  payment = component(order, 3, &ev);
  DynamicAny_DynAny_insert_long(payment, 1, &ev); /* position 0: the discriminator selects card */
  member = DynamicAny_DynUnion_member(payment, &ev);
  DynamicAny_DynAny_insert_string(member, "4111-1111", &ev);
  CORBA_Object_release(member, &ev);
  check(&ev, "fill the order");
  print_value(order, &ev);

  STEP("After lines[1].qty = 4, status = SHIPPED and the payment switched to cash:");
  /* Change it through components: they write into the order's own value. */
  DynamicAny_DynAny_seek(line, 1, &ev);
  DynamicAny_DynAny_insert_long(line, 4, &ev); /* lines[1].qty */
  DynamicAny_DynEnum_set_as_ulong(status, 2, &ev);
  DynamicAny_DynAny_seek(payment, 0, &ev);
  DynamicAny_DynAny_insert_long(payment, 2, &ev); /* switches the union to cash */
  member = DynamicAny_DynUnion_member(payment, &ev);
  DynamicAny_DynAny_insert_double(member, 22.0, &ev);
  check(&ev, "edit through components");
  text = DynamicAny_DynUnion_member_name(payment, &ev);
  check(&ev, "member_name");
  printf("the union's member is now %s\n", text);
  CORBA_free(text);
  CORBA_Object_release(member, &ev);
  text = DynamicAny_DynEnum_get_as_string(status, &ev);
  check(&ev, "get_as_string");
  printf("status: %s\n", text);
  CORBA_free(text);
  printf("lines[1] and payment, printed from their components on one line:\n");
  print_line(line, &ev);
  print_line(payment, &ev);

  STEP("Encoded as a CDR encapsulation, then decoded:");
  /* On the wire and back. */
  as_any = DynamicAny_DynAny_to_any(order, &ev);
  bytes = Nuvak_cdr_encode(as_any, &ev);
  check(&ev, "cdr_encode");
  back = Nuvak_cdr_decode(bytes, &ev);
  check(&ev, "cdr_decode");
  printf("%lu octets; the decoded any is %s\n", (unsigned long)bytes->_length,
         Nuvak_any_equivalent(as_any, back, &ev) ? "equal to the value" : "DIFFERENT");
  CORBA_free(back);

  STEP("The same bytes cut short by 5 octets are refused, with where and why:");
  bytes->_length -= 5;
  back = Nuvak_cdr_decode(bytes, &ev);
  printf("%s at offset %lu: %s\n", CORBA_exception_id(&ev),
         (unsigned long)((CORBA_SystemException *)CORBA_exception_value(&ev))->minor,
         Nuvak_exception_detail(&ev));
  CORBA_exception_free(&ev);
  CORBA_free(back);
  CORBA_free(bytes);
  CORBA_free(as_any);

  STEP("A value read from text, printed back on one line:");
  /* A value written by hand, of the type the program knows (so the text leaves the type out). */
  as_any = Nuvak_any_from_string(order_tc,
                                 "{ customer: \"Grace\", status: NEW, lines: [{ item: \"kettle\", "
                                 "qty: 1, price: 31.5 }, { item: \"\", qty: 0, price: 0 }], "
                                 "payment: { _d: 2, cash: 31.5 } }",
                                 &ev);
  check(&ev, "any_from_string");
  text = Nuvak_any_to_string(as_any, &ev);
  check(&ev, "any_to_string");
  printf("%s\n", text);
  CORBA_free(text);
  CORBA_free(as_any);

  CORBA_Object_release(payment, &ev);
  CORBA_Object_release(line, &ev);
  CORBA_Object_release(lines, &ev);
  CORBA_Object_release(status, &ev);
  CORBA_Object_release(order, &ev);
  CORBA_Object_release((CORBA_Object)order_tc, &ev);
  CORBA_Object_release((CORBA_Object)payment_tc, &ev);
  CORBA_Object_release((CORBA_Object)status_tc, &ev);
  CORBA_Object_release((CORBA_Object)lines_tc, &ev);
  CORBA_Object_release((CORBA_Object)line_tc, &ev);
  check(&ev, "release");
  return 0;
}
