// A C++ program built against an installed nuvak through find_package: it builds a type, fills
// and reads a value through the C++ interface, and sees a failure arrive as an exception.
#include <nuvak/dynamic-any.hpp>

#include <cstdio>

int main()
{
  namespace tc = nuvak::tc;
  try {
    nuvak::TypeCode point =
        tc::struct_("IDL:demo/Point:1.0", "Point", {{"x", tc::long_()}, {"y", tc::string()}});
    nuvak::DynAny dyn = nuvak::DynAny::create(point);
    dyn.insert(std::int32_t{7});
    dyn.next();
    dyn.insert("seven");
    nuvak::DynAny again = nuvak::DynAny::create(dyn.to_any());
    again.seek(1);
    if (!again.equal(dyn) || again.get<std::string>() != "seven")
      return std::fputs("consumer_cpp: the value did not survive\n", stderr), 1;
    try {
      again.insert(1.5);
      return std::fputs("consumer_cpp: a double went into a string\n", stderr), 1;
    } catch (const nuvak::TypeMismatch &) {
    }
  } catch (const std::exception &e) {
    std::fprintf(stderr, "consumer_cpp: %s\n", e.what());
    return 1;
  }
  std::puts("OK");
  return 0;
}
