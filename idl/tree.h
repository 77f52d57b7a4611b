// The declarations the IDL parser builds, private to idl/: constant values, types as IDL writes
// them, and the declarations with their scopes. The parser (idl/parse.cpp) makes them; the
// constant arithmetic (idl/const.cpp) computes values; only the builder (idl/build.cpp,
// idl/typecode.cpp) turns them into TypeCodes, constants and operation records. Each throws
// IdlFailure at an error.
#ifndef NUVAK_IDL_TREE_H
#define NUVAK_IDL_TREE_H

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "idl/idl.h"

// How deeply scopes, types and expressions may nest: the walks over them recurse.
constexpr int kMaxNesting = 200;

// --- Constant values ---

struct IdlValue {
  enum Kind { kInt, kFloat, kBool, kChar, kWChar, kString, kWString, kEnum, kFixed } kind = kInt;
  bool neg = false;   // kInt: the value is -mag
  uint64_t mag = 0;   // kInt magnitude; kChar, kWChar, kBool, kEnum: the code, truth or ordinal
  long double f = 0;  // kFloat
  std::string s;      // kString (bytes), kWString (UTF-8), kFixed (its digits, no point)
  uint32_t scale = 0; // kFixed: how many of the digits follow the point
  const struct IdlDecl *enum_type = nullptr;
};

// --- Types and declarations ---

enum class IdlTypeKind { kBasic, kString, kWString, kSequence, kFixed, kArray, kNamed };

struct IdlDecl;
struct IdlType {
  IdlTypeKind kind = IdlTypeKind::kBasic;
  CORBA_TCKind basic = CORBA_tk_null; // kBasic; tk_objref for Object
  uint32_t bound = 0;
  IdlType *elem = nullptr;
  std::vector<uint32_t> dims;
  IdlDecl *decl = nullptr;
  IdlPlace place; // kNamed: where the name stands, for errors of the type it names
  CORBA_unsigned_short digits = 0;
  CORBA_short scale = 0;
  bool value_base = false;
};

enum class IdlDeclKind {
  kModule,
  kStruct,
  kUnion,
  kEnum,
  kEnumerator,
  kAlias,
  kException,
  kConst,
  kInterface,
  kValue,
  kValueBox,
  kNative,
};

struct IdlOpParam {
  std::string name;
  CORBA_ParameterMode mode = CORBA_PARAM_IN;
  IdlType *type = nullptr;
};
struct IdlOp {
  std::string name;
  bool oneway = false;
  IdlType *result = nullptr; // null: void
  std::vector<IdlOpParam> params;
  std::vector<IdlDecl *> raises;
  std::vector<std::string> contexts;
};
struct IdlCase {
  std::vector<IdlValue> labels;
  bool is_default = false;
  std::string name;
  IdlType *type = nullptr;
};

struct IdlDecl {
  IdlDeclKind kind = IdlDeclKind::kModule;
  std::string name;
  IdlDecl *scope = nullptr;
  uint32_t depth = 0; // scopes above it: 0 for the global scope's own
  IdlPlace place;
  bool defined = true; // false while only forward-declared
  // The repository id: the prefix in force where it was declared and the depth of the scope
  // that prefix was set in; #pragma ID / typeid and #pragma version / typeprefix change it.
  std::string prefix;
  uint32_t prefix_depth = 0;
  std::string version = "1.0";
  std::string explicit_id;
  bool has_typeprefix = false;
  std::string typeprefix;
  std::string id; // computed once parsing ends
  std::string scoped;

  std::unordered_map<std::string, IdlDecl *> names;    // what the scope declares
  std::unordered_map<std::string, std::string> folded; // its names in lower case
  std::vector<std::pair<std::string, IdlType *>> members;
  std::unordered_set<std::string> member_names; // of members, cases or operations: no repeats
  IdlType *disc = nullptr;
  std::vector<IdlCase> cases;
  std::vector<std::string> enumerators;
  IdlDecl *enum_of = nullptr;
  uint32_t ordinal = 0;
  IdlType *type = nullptr; // alias target, const type, boxed type
  IdlValue value;
  bool abstract = false;
  bool local = false;
  CORBA_ValueModifier modifier = CORBA_VM_NONE;
  std::vector<CORBA_Visibility> access; // a valuetype's members
  std::vector<IdlDecl *> bases;
  std::vector<IdlOp> operations;

  CORBA_TypeCode tc = nullptr; // owned reference once built
  int32_t open_at = -1;        // while its TypeCode is being made: its place among those open
  std::string unsupported;     // why no TypeCode can be made
};

// The type an alias stands for, through any number of aliases.
inline const IdlType *idl_resolve_alias(const IdlType *t)
{
  for (int n = 0; t->kind == IdlTypeKind::kNamed && t->decl->kind == IdlDeclKind::kAlias; n++) {
    if (n > kMaxNesting)
      break;
    t = t->decl->type;
  }
  return t;
}

// --- Constant arithmetic (idl/const.cpp) ---

// a OP b for the binary operators | ^ & << >> + - * / %.
IdlValue idl_const_binary(const std::string &op, const IdlValue &a, const IdlValue &b,
                          const IdlPlace &at);
// OP v for the unary operators - + ~; target is the type the expression is for (its width makes
// ~ of an unsigned type the complement within it), or null.
IdlValue idl_const_unary(const std::string &op, const IdlValue &v, const IdlType *target,
                         const IdlPlace &at);
// The value as the declared type holds it, or a failure naming why it does not fit.
IdlValue idl_const_coerce(const IdlValue &v, const IdlType *type, const IdlPlace &at);
// A fixed-point literal's digits and point ("12.50"), normalised.
IdlValue idl_fixed_literal(const std::string &text, const IdlPlace &at);
// The one character of 16 bits a wide character literal's UTF-8 holds.
uint32_t idl_utf8_code(const std::string &s, const IdlPlace &at);

// --- The builder (idl/build.cpp) ---

// Fills the repository from the declarations of the global scope, in declaration order;
// ids_budget is how many bytes their repository ids may take in all.
void idl_build(IdlDecl &root, const std::vector<IdlDecl *> &order, uint64_t ids_budget,
               Nuvak_IDL_Repository_struct &repo);

#endif
