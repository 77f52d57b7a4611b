// The builder of a repository from the parsed declarations (private to idl/): its state and
// members, which idl/build.cpp (repository ids, constants, operation records, the order of the
// whole) and idl/typecode.cpp (TypeCodes, with the placeholders of recursive types) define.
#ifndef NUVAK_IDL_BUILD_H
#define NUVAK_IDL_BUILD_H

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "idl/tree.h"
#include "memory/memory.h"
#include "orb/orb.h"

namespace idlbuild {

class Builder {
public:
  Builder(IdlDecl &root, const std::vector<IdlDecl *> &order, uint64_t ids_budget,
          Nuvak_IDL_Repository_struct &repo)
      : root_(root), order_(order), ids_budget_(ids_budget), repo_(repo)
  {
  }

  void run()
  {
    finish();
  }

private:
  // A declaration whose TypeCode is being made.
  struct Open {
    IdlDecl *d = nullptr;
    CORBA_TypeCode placeholder = nullptr; // owned: made when it is first met again
    size_t indirections = 0;              // indirections_ when it was opened
    std::set<int32_t> refs;               // the open declarations its TypeCode refers to so far
    std::set<int32_t> in_place;           // those of refs it would hold in place
    std::vector<IdlDecl *> dependents;    // kept TypeCodes made on its placeholder
  };
  // A TypeCode made on placeholders of open declarations, kept while they are open.
  struct Kept {
    CORBA_TypeCode tc = nullptr; // owned
    std::set<int32_t> refs;
    std::set<int32_t> in_place;
  };
  // Counts the sequences and value boxes a type is being made inside, while in scope.
  struct Indirection {
    size_t &n;
    explicit Indirection(size_t &count) : n(count)
    {
      n++;
    }
    ~Indirection()
    {
      n--;
    }
  };

  [[noreturn]] void fail(const IdlPlace &place, std::string message)
  {
    throw IdlFailure{place, std::move(message)};
  }

  std::string repository_id(const IdlDecl *d);

  struct TcHold {
    CORBA_TypeCode tc = nullptr;
    ~TcHold()
    {
      if (tc)
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
    }
  };

  [[noreturn]] void unsupported(const IdlDecl *d, const std::string &why)
  {
    throw Unsupported{d, why};
  }
  struct Unsupported {
    const IdlDecl *d;
    std::string why;
  };

  CORBA_TypeCode checked(CORBA_TypeCode tc, CORBA_Environment &ev, const IdlDecl *d);

  // A new reference to the type's TypeCode.
  CORBA_TypeCode type_tc(const IdlType *t, int depth = 0);

  static CORBA_TypeCode basic_tc(CORBA_TCKind kind);

  // The label as an any of the discriminator's type; the caller frees its value.
  void label_any(const IdlValue &v, CORBA_TypeCode disc, CORBA_any &label);

  // An integer, character, boolean or enumerator value into memory of its type.
  static void write_integer(CORBA_TypeCode ut, void *val, const IdlValue &v);

  // The declaration's TypeCode (not a new reference). Made once, but for one that refers to
  // a declaration whose TypeCode is still being made (a recursive type through a forward
  // declaration): that one is made on a placeholder for the open type, kept only while the open
  // types it refers to are, and made again for good once they are complete.
  CORBA_TypeCode decl_tc(IdlDecl *d, int depth, const IdlPlace &use);

  // Where a declaration met while its own TypeCode is being made stands: a placeholder for it,
  // which its making binds.
  CORBA_TypeCode placeholder(IdlDecl *d, const IdlPlace &use);

  // Notes that the TypeCode being made refers here to the open declaration j (through its
  // placeholder or a kept TypeCode made on it), in place when no sequence (or value box) lies
  // between here and the placeholder. With none between the open one and here either, it would
  // hold itself.
  void reach(int32_t j, bool in_place, const IdlPlace &use);

  // Ends the innermost open declaration: its placeholder and the TypeCodes made on it go (the
  // type made around them holds what it needs of them). Gives the open declarations it
  // referred to.
  Kept close_top();

  static void release(CORBA_TypeCode tc);

  CORBA_TypeCode make_tc(IdlDecl *d, int depth);

  static bool is_named_type(IdlDeclKind k);

  // A fixed-point value as values of its type hold it, packed decimal as CDR carries it: two
  // digits an octet, the type's digits (a zero first when they are even in number), then the
  // sign, 0xC or 0xD. The value fits the type (coerce checked it).
  static void write_fixed(const IdlType *t, CORBA_octet *val, const IdlValue &v);

  CORBA_any *constant_any(const IdlDecl *d);

  void finish();

  // The record of each of an interface's own operations.
  void interface_info(const IdlDecl *d);

  IdlDecl &root_;
  const std::vector<IdlDecl *> &order_;
  uint64_t ids_budget_;
  std::unordered_map<const IdlDecl *, size_t> interface_at_; // index in repo_.interfaces
  Nuvak_IDL_Repository_struct &repo_;

  std::vector<Open> open_; // outermost first
  std::unordered_map<const IdlDecl *, Kept> provisional_;
  size_t indirections_ = 0;
};

} // namespace idlbuild

#endif // NUVAK_IDL_BUILD_H
