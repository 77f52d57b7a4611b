// Writes every TypeCode the peer's IDL compiler generated for one IDL file as a CDR
// encapsulation, one line each: the C++ name of the constant, then the encapsulation in hex.
// Built by regenerate.sh against stubs of that file; the constants come in as TC_LIST, a macro of
// X(index, "C++ name", "linker symbol") entries, and are reached by their symbols, since the
// peer's library carries headers of the same name for some of the files.
//
// With --rebuilt, each TypeCode is first made again through the peer's own creators, its
// recursion cut only at a struct, union or valuetype it refers back to as a sequence's element
// (unrolled once more elsewhere): the peer's encoding of a recursive type may point back into an
// alias or sequence still being read, which nuvak's decoder does not take; the type made again
// is written only if the peer finds it equal to the original.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

// The constants, declared by symbol.
#define X(k, name, symbol) extern const CORBA::TypeCode_ptr tc_##k __asm__(symbol);
TC_LIST
#undef X

namespace {

// tc made again, in_sequence when it is a sequence's element (through aliases): there, a
// placeholder for a struct, union or valuetype being made around it (the peer binds no other), and
// elsewhere a new TypeCode of its kind around its parts made again. What is given to the peer's
// creators is never freed: the peer raises BAD_TYPECODE when a type holding a placeholder not yet
// bound goes.
CORBA::TypeCode_ptr rebuild(CORBA::ORB_ptr orb, CORBA::TypeCode_ptr tc,
                            std::vector<std::string> &open, bool in_sequence)
{
  const CORBA::TCKind kind = tc->kind();
  if (kind == CORBA::tk_struct || kind == CORBA::tk_union || kind == CORBA::tk_value ||
      kind == CORBA::tk_except) {
    const std::string id = tc->id();
    for (const std::string &o : open)
      if (in_sequence && o == id)
        return orb->create_recursive_tc(id.c_str());
    open.push_back(id);
    CORBA::TypeCode_ptr made;
    const CORBA::ULong n = tc->member_count();
    if (kind == CORBA::tk_union) {
      CORBA::UnionMemberSeq &members = *new CORBA::UnionMemberSeq(n); // kept: see below
      members.length(n);
      for (CORBA::ULong i = 0; i < n; i++) {
        members[i].name = tc->member_name(i);
        CORBA::Any_var label = tc->member_label(i);
        members[i].label = label.in();
        CORBA::TypeCode_var t = tc->member_type(i);
        members[i].type = rebuild(orb, t, open, false);
      }
      CORBA::TypeCode_var disc = tc->discriminator_type();
      made = orb->create_union_tc(tc->id(), tc->name(), disc, members);
    } else if (kind == CORBA::tk_value) {
      CORBA::ValueMemberSeq &members = *new CORBA::ValueMemberSeq(n); // kept: see below
      members.length(n);
      for (CORBA::ULong i = 0; i < n; i++) {
        members[i].name = tc->member_name(i);
        CORBA::TypeCode_var t = tc->member_type(i);
        members[i].type = rebuild(orb, t, open, false);
        members[i].access = tc->member_visibility(i);
      }
      CORBA::TypeCode_var base = tc->concrete_base_type();
      CORBA::TypeCode_ptr base_made = CORBA::TypeCode::_nil();
      if (!CORBA::is_nil(base))
        base_made = rebuild(orb, base, open, false);
      made = orb->create_value_tc(tc->id(), tc->name(), tc->type_modifier(), base_made, members);
    } else {
      CORBA::StructMemberSeq &members = *new CORBA::StructMemberSeq(n); // kept: see below
      members.length(n);
      for (CORBA::ULong i = 0; i < n; i++) {
        members[i].name = tc->member_name(i);
        CORBA::TypeCode_var t = tc->member_type(i);
        members[i].type = rebuild(orb, t, open, false);
      }
      made = kind == CORBA::tk_struct ? orb->create_struct_tc(tc->id(), tc->name(), members)
                                      : orb->create_exception_tc(tc->id(), tc->name(), members);
    }
    open.pop_back();
    return made;
  }
  if (kind == CORBA::tk_alias || kind == CORBA::tk_sequence || kind == CORBA::tk_array ||
      kind == CORBA::tk_value_box) {
    CORBA::TypeCode_var content = tc->content_type();
    CORBA::TypeCode_ptr inner = rebuild(
        orb, content, open, kind == CORBA::tk_sequence || (kind == CORBA::tk_alias && in_sequence));
    if (kind == CORBA::tk_alias)
      return orb->create_alias_tc(tc->id(), tc->name(), inner);
    if (kind == CORBA::tk_value_box)
      return orb->create_value_box_tc(tc->id(), tc->name(), inner);
    if (kind == CORBA::tk_sequence)
      return orb->create_sequence_tc(tc->length(), inner);
    return orb->create_array_tc(tc->length(), inner);
  }
  return CORBA::TypeCode::_duplicate(tc);
}

} // namespace

int main(int argc, char **argv)
{
  CORBA::ORB_var orb = CORBA::ORB_init(argc, argv);
  const bool rebuilt = argc > 1 && std::strcmp(argv[1], "--rebuilt") == 0;
  struct Entry {
    const char *name;
    CORBA::TypeCode_ptr tc;
  };
#define X(k, name, symbol) {name, tc_##k},
  const Entry entries[] = {TC_LIST};
#undef X
  for (const Entry &e : entries) {
    CORBA::TypeCode_var tc = CORBA::TypeCode::_duplicate(e.tc);
    if (rebuilt) {
      // The peer binds no placeholder for some shapes (a struct nested in the recursive one that
      // refers back to it): its equality then raises, and the type is left out.
      try {
        std::vector<std::string> open;
        CORBA::TypeCode_ptr made = rebuild(orb, e.tc, open, false); // kept, as above
        if (!made->equal(e.tc)) {
          std::fprintf(stderr, "%s: made again, not equal to the original\n", e.name);
          return 1;
        }
        tc = CORBA::TypeCode::_duplicate(made);
      } catch (const CORBA::BAD_TYPECODE &) {
        std::fprintf(stderr, "%s: the peer cannot make it again; left out\n", e.name);
        continue;
      }
    }
    // An encapsulation stream starts with its byte-order octet.
    cdrEncapsulationStream s;
    CORBA::TypeCode::marshalTypeCode(tc, s);
    const auto *bytes = static_cast<const unsigned char *>(s.bufPtr());
    std::printf("%s ", e.name);
    for (CORBA::ULong i = 0; i < s.bufSize(); i++)
      std::printf("%02x", bytes[i]);
    std::printf("\n");
  }
  orb->destroy();
  return 0;
}
