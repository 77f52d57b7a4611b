// TypeCode builders for tests. Each make_ function returns an owned TypeCode (a TcRef); member and
// element types are read and copied by the ORB, so temporaries may be passed. A builder whose
// creation call raises stops the test: it throws, and googletest reports the test as failed with
// the id that was raised. Call them only inside a test body or a fixture's SetUp.
//
//   TcRef point = make_struct("Point", {{"x", TC_CORBA_long}, {"label", TC_CORBA_string}});
//   TcRef color = make_enum("Color", {"red", "green", nullptr});  // null: an absent name
//   TcRef u = make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"s", kDefault, str}});
//
// For tests of the creation calls themselves, StructMembers, UnionMembers and EnumMembers build
// the member lists without creating anything (they may hold null types or odd labels).
#ifndef NUVAK_TESTS_SUPPORT_TC_BUILDERS_H
#define NUVAK_TESTS_SUPPORT_TC_BUILDERS_H

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "nuvak/corba.h"
#include "support/support.h"

// Thrown by a builder whose creation call raised.
class BuilderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The repository ID the builders give a named type unless told otherwise: "IDL:test/<name>:1.0".
std::string default_id(const char *name);

// The type reached by following aliases.
CORBA_TypeCode unaliased(CORBA_TypeCode tc);

// Writes v into the integer-like value at val (short, long, long long and their unsigned kinds,
// char, octet, boolean, wchar, enum; aliases followed), truncated to the value's width.
void store_integer(CORBA_TypeCode tc, void *val, CORBA_long_long v);
// Reads such a value back, sign- or zero-extended as its kind says.
CORBA_long_long load_integer(CORBA_TypeCode tc, const void *val);

// --- Member lists ---

struct MemberSpec {
  const char *name; // null: an absent name
  CORBA_TypeCode type;
};

// A CORBA_StructMemberSeq over copies of the given members (the types are not duplicated).
class StructMembers {
public:
  StructMembers(std::initializer_list<MemberSpec> members);
  StructMembers(const StructMembers &) = delete;
  StructMembers &operator=(const StructMembers &) = delete;
  const CORBA_StructMemberSeq *seq() const
  {
    return &seq_;
  }

private:
  std::vector<CORBA_StructMember> buf_;
  CORBA_StructMemberSeq seq_;
};

struct DefaultLabel {};
// Marks a union case as the default member (its label becomes the octet 0).
constexpr DefaultLabel kDefault{};

struct UnionCase {
  // A case with an integer label, stored as a value of label_type (the discriminator type when
  // label_type is null).
  UnionCase(const char *name, CORBA_long_long label, CORBA_TypeCode type,
            CORBA_TypeCode label_type = nullptr)
      : name(name), is_default(false), label(label), type(type), label_type(label_type)
  {
  }
  UnionCase(const char *name, DefaultLabel, CORBA_TypeCode type)
      : name(name), is_default(true), label(0), type(type), label_type(nullptr)
  {
  }

  const char *name;
  bool is_default;
  CORBA_long_long label;
  CORBA_TypeCode type;
  CORBA_TypeCode label_type;
};

// A CORBA_UnionMemberSeq whose labels are anys of the discriminator type (the octet 0 for the
// default member). The label anys point into storage this object owns.
class UnionMembers {
public:
  UnionMembers(CORBA_TypeCode disc, std::initializer_list<UnionCase> cases);
  // The same for a list built at run time (unions of many cases).
  UnionMembers(CORBA_TypeCode disc, const std::vector<UnionCase> &cases);
  UnionMembers(const UnionMembers &) = delete;
  UnionMembers &operator=(const UnionMembers &) = delete;
  const CORBA_UnionMemberSeq *seq() const
  {
    return &seq_;
  }

private:
  template <class Cases> void fill(CORBA_TypeCode disc, const Cases &cases);

  union LabelSlot {
    CORBA_long_long ll;
    CORBA_long l;
    CORBA_short s;
    CORBA_octet o;
  };
  std::vector<LabelSlot> labels_;
  std::vector<CORBA_UnionMember> buf_;
  CORBA_UnionMemberSeq seq_;
};

// A CORBA_EnumMemberSeq over the given names (null entries stay null).
class EnumMembers {
public:
  EnumMembers(std::initializer_list<const char *> names);
  EnumMembers(const EnumMembers &) = delete;
  EnumMembers &operator=(const EnumMembers &) = delete;
  const CORBA_EnumMemberSeq *seq() const
  {
    return &seq_;
  }

private:
  std::vector<CORBA_Identifier> buf_;
  CORBA_EnumMemberSeq seq_;
};

// --- Builders ---
// A null id means default_id(name).

TcRef make_struct(const char *name, std::initializer_list<MemberSpec> members,
                  const char *id = nullptr);
TcRef make_except(const char *name, std::initializer_list<MemberSpec> members,
                  const char *id = nullptr);
TcRef make_enum(const char *name, std::initializer_list<const char *> names,
                const char *id = nullptr);
TcRef make_alias(const char *name, CORBA_TypeCode original, const char *id = nullptr);
TcRef make_union(const char *name, CORBA_TypeCode disc, std::initializer_list<UnionCase> cases,
                 const char *id = nullptr);
TcRef make_sequence(CORBA_unsigned_long bound, CORBA_TypeCode elem);
TcRef make_array(CORBA_unsigned_long length, CORBA_TypeCode elem);
TcRef make_string_tc(CORBA_unsigned_long bound);
TcRef make_wstring_tc(CORBA_unsigned_long bound);
TcRef make_fixed(CORBA_unsigned_short digits, CORBA_short scale);
TcRef make_interface(const char *name, const char *id = nullptr);
// A placeholder for the recursive type of this id (IDL:NAME:1.0 for a name made as above).
TcRef make_recursive(const char *id);
// Kinds past tk_fixed, which the DynAny module does not handle.
TcRef make_native(const char *name, const char *id = nullptr);
TcRef make_value_box(const char *name, CORBA_TypeCode boxed, const char *id = nullptr);

// tc behind depth aliases named Alias0, Alias1, ... (depth 0: a new reference to tc itself).
TcRef alias_chain(CORBA_TypeCode tc, int depth);

#endif
