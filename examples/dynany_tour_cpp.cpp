// The tour of examples/dynany_tour.c through the C++ interface: handles free themselves and
// failures arrive as exceptions, so there is nothing to check or release by hand.
#include <cstdio>

#include "nuvak/dynamic-any.hpp"

using namespace nuvak;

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
  TypeCode line_tc =
      tc::struct_("IDL:shop/Line:1.0", "Line",
                  {{"item", tc::string()}, {"qty", tc::long_()}, {"price", tc::double_()}});
  TypeCode status_tc = tc::enum_("IDL:shop/Status:1.0", "Status", {"NEW", "PAID", "SHIPPED"});
  TypeCode order_tc = tc::struct_(
      "IDL:shop/Order:1.0", "Order",
      {{"customer", tc::string()}, {"status", status_tc}, {"lines", tc::sequence(line_tc)}});
  auto size = [](const TypeCode &t) { return Nuvak_gather_alloc_info(t.get()); };
  auto align = [](const TypeCode &t) { return Nuvak_TypeCode_alignment(t.get()); };
  std::printf("%s\nOrder: %zu bytes, aligned to %zu; Line: %zu bytes, aligned to %zu\n",
              order_tc.to_string().c_str(), size(order_tc), align(order_tc), size(line_tc),
              align(line_tc));
  for (CORBA_unsigned_long i = 0; i < order_tc.member_count(); i++)
    std::printf("  member %s: %zu bytes, aligned to %zu\n", order_tc.member_name(i).c_str(),
                size(order_tc.member_type(i)), align(order_tc.member_type(i)));

  DynAny order = DynAny::create(order_tc);
  order.insert("Ada");
  order.seek(1);
  DynEnum status = order.current_component().as<DynEnum>();
  status.set_as_string("PAID");
  order.seek(2);
  DynSequence lines = order.current_component().as<DynSequence>();
  lines.set_length(2);
  set_line(*lines.components().begin(), "teapot", 1, 24.5);
  set_line(*++lines.components().begin(), "cups", 6, 3.25);
  std::printf("\nThe order, as text:\n%s\n", order.to_any().to_string(2).c_str());

  DynAny copy = order.clone();
  DynAny again = DynAny::create(order.to_any());
  std::printf("\ncopy equal: %d, from its any equal: %d\n", copy.equal(order), again.equal(order));

  lines.seek(0);
  lines.current_component().as<DynStruct>().members()[1].value.insert(std::int32_t{2});
  lines.set_length(3);
  lines.seek(2);
  set_line(lines.current_component(), "saucers", 6, 2.75);
  status.set_as_ulong(2);
  std::printf("\nBefore the edits (the copy):\n%s\n", copy.to_any().to_string(2).c_str());
  std::printf("\nAfter the edits:\n%s\n", order.to_any().to_string(2).c_str());
  std::printf("\ncopy equal now: %d\n", copy.equal(order));

  Any parsed = Any::from_string(order_tc, "{ customer: \"Grace\", status: SHIPPED, lines: [{ item: "
                                          "\"kettle\", qty: 1, price: 31.5 }] }");
  std::printf("\nRead from text:\n%s\n", DynAny::create(parsed).to_any().to_string(2).c_str());
}
