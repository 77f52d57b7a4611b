// Writes every TypeCode the peer's IDL compiler generated for one IDL file as a CDR
// encapsulation, one line each: the C++ name of the constant, then the encapsulation in hex.
// Built by regenerate.sh against stubs of that file; the constants come in as TC_LIST, a macro of
// X(index, "C++ name", "linker symbol") entries, and are reached by their symbols, since the
// peer's library carries headers of the same name for some of the files.
#include <cstdio>
#include <omniORB4/CORBA.h>

// The constants, declared by symbol.
#define X(k, name, symbol) extern const CORBA::TypeCode_ptr tc_##k __asm__(symbol);
TC_LIST
#undef X

int main(int argc, char **argv)
{
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  struct Entry {
    const char *name;
    CORBA::TypeCode_ptr tc;
  };
#define X(k, name, symbol) {name, tc_##k},
  const Entry entries[] = {TC_LIST};
#undef X
  for (const Entry &e : entries) {
    // An encapsulation stream starts with its byte-order octet.
    cdrEncapsulationStream s;
    CORBA::TypeCode::marshalTypeCode(e.tc, s);
    const auto *bytes = static_cast<const unsigned char *>(s.bufPtr());
    std::printf("%s ", e.name);
    for (CORBA::ULong i = 0; i < s.bufSize(); i++)
      std::printf("%02x", bytes[i]);
    std::printf("\n");
  }
  orb->destroy();
  return 0;
}
