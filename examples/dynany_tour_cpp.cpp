// The tour of examples/dynany_tour.c through the C++ interface: a type built at run time, a value
// filled through DynAny and printed as text, changed through its components (an array element, a
// union's member), put on the wire as CDR and read back, and a value read from text. Handles free
// themselves and failures arrive as exceptions, so there is nothing to check or release by hand.
// Each step prints a line naming the source line it starts at.
#include <cstdio>

#include "nuvak/dynamic-any.hpp"

using namespace nuvak;

// Starts a step: its output follows this line, which names the source line the step starts at.
#define STEP(what) std::printf("\n[dynany_tour_cpp.cpp:%d] %s\n", __LINE__, what)

static void set_line(DynAny line, const char *item, std::int32_t qty, double price)
{
  line.rewind();
  line.insert(item);
  line.next();
  line.insert(qty);
  line.next();
  line.insert(price);
}

int main()
{
  STEP("A type built at run time, as text:");
  TypeCode line_tc =
      tc::struct_("IDL:shop/Line:1.0", "Line",
                  {{"item", tc::string()}, {"qty", tc::long_()}, {"price", tc::double_()}});
  TypeCode status_tc = tc::enum_("IDL:shop/Status:1.0", "Status", {"NEW", "PAID", "SHIPPED"});
  TypeCode payment_tc = tc::union_("IDL:shop/Payment:1.0", "Payment", tc::long_(),
                                   {{1, "card", tc::string()}, {2, "cash", tc::double_()}});
  TypeCode order_tc = tc::struct_("IDL:shop/Order:1.0", "Order",
                                  {{"customer", tc::string()},
                                   {"status", status_tc},
                                   {"lines", tc::array(line_tc, 2)},
                                   {"payment", payment_tc}});
  std::printf("%s\n", to_string(order_tc).c_str());

  STEP("The value, filled through DynAny and printed as text (indented):");
  DynAny order = DynAny::create(order_tc);
  order.insert("Ada");
  order.seek(1);
  DynEnum status = order.current_component().as<DynEnum>();
  status.set_as_string("PAID");
  order.seek(2);
  DynArray lines = order.current_component().as<DynArray>();
  set_line(*lines.components().begin(), "teapot", 1, 24.5);
  lines.seek(1);
  DynStruct line = lines.current_component().as<DynStruct>();
  set_line(line, "cups", 6, 3.25);
  order.seek(3);
  DynUnion payment = order.current_component().as<DynUnion>();
  payment.set_discriminator(std::int32_t{1});
  payment.member().insert("4111-1111");
  std::printf("%s\n", to_string(order.to_any(), 2).c_str());

  STEP("After lines[1].qty = 4, status = SHIPPED and the payment switched to cash:");
  line.members()[1].value.insert(std::int32_t{4}); // the components write into the order
  status.set_as_ulong(2);
  payment.set_discriminator(std::int32_t{2});
  payment.member().insert(22.0);
  std::printf("the union's member is now %s\nstatus: %s\n", payment.member_name().c_str(),
              status.get_as_string().c_str());
  std::printf("lines[1] and payment, printed from their components on one line:\n%s\n%s\n",
              to_string(line.to_any()).c_str(), to_string(payment.to_any()).c_str());

  STEP("Encoded as a CDR encapsulation, then decoded:");
  Any value = order.to_any();
  std::vector<std::uint8_t> bytes = cdr::encode(value);
  std::printf("%zu octets; the decoded any is %s\n", bytes.size(),
              cdr::decode(bytes) == value ? "equal to the value" : "DIFFERENT");

  STEP("The same bytes cut short by 5 octets are refused, with where and why:");
  bytes.resize(bytes.size() - 5);
  try {
    cdr::decode(bytes);
  } catch (const SystemException &e) {
    std::printf("%s at offset %u: %s\n", e.id().c_str(), e.minor(), e.detail().c_str());
  }

  STEP("A value read from text, printed back on one line:");
  Any parsed = any_from_string(order_tc, "{ customer: \"Grace\", status: NEW, lines: [{ item: "
                                         "\"kettle\", qty: 1, price: 31.5 }, { item: \"\", qty: "
                                         "0, price: 0 }], payment: { _d: 2, cash: 31.5 } }");
  std::printf("%s\n", to_string(parsed).c_str());
}
