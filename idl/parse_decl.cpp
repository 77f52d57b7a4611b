// The IDL parser's definitions: modules, structs, unions, enums, exceptions, typedefs, natives,
// constants, and typeid and typeprefix where they stand, in the scopes they stand in.
#include "idl/parse.h"

// Reads one definition per call, choosing by its first word. Modules recurse into this method,
// interface and value headers go to interface_or_value(), and the rest goes to export_decl(),
// which interface and value bodies call as well. Structs, unions, exceptions and enums are
// declared before their bodies are read, while a constant is declared only after its value.
// Members, typedefs and union cases share array_dims() for the dimensions that follow a name.
void IdlParser::definition(IdlDecl *scope)
{
  const IdlToken &tok = peek();
  const IdlPlace place = tok.place;
  if (tok.kind != IdlTok::kIdent)
    expected("a definition");
  const std::string w = tok.text;
  if (w == "module") {
    next();
    const std::string name = identifier();
    IdlDecl *m = declare(IdlDeclKind::kModule, name, scope, place, false);
    expect("{");
    {
      ScopeGuard guard(*this, m);
      while (!is_punct("}")) {
        // Without this test the nested call would report a missing definition; with it the message
        // is "expected '}', found the end of the input".
        if (at_end())
          expected("'}'");
        definition(m);
      }
    }
    expect("}");
    expect(";");
    return;
  }
  // porttype and connector are not in is_keyword()'s list, so they are refused only here, at the
  // start of a definition, and still pass as identifiers elsewhere.
  if (w == "component" || w == "home" || w == "eventtype" || w == "porttype" || w == "connector" ||
      w == "import")
    fail(place, "'" + w + "' declarations are not supported (components and homes)");
  if (w == "abstract" || w == "local" || w == "interface" || w == "valuetype" || w == "custom") {
    interface_or_value(scope);
    return;
  }
  export_decl(scope);
}

// A declaration that may stand in a module or an interface.
void IdlParser::export_decl(IdlDecl *scope)
{
  const IdlToken &tok = peek();
  const IdlPlace place = tok.place;
  const std::string w = tok.text;
  if (tok.kind != IdlTok::kIdent)
    expected("a declaration");
  if (w == "typedef") {
    next();
    IdlType *type = type_spec(scope);
    declarators(scope, type, IdlDeclKind::kAlias);
  } else if (w == "struct" || w == "union" || w == "enum") {
    constructed(scope);
  } else if (w == "exception") {
    next();
    const std::string name = identifier();
    IdlDecl *d = declare(IdlDeclKind::kException, name, scope, place, false);
    expect("{");
    {
      ScopeGuard guard(*this, d);
      while (!accept("}"))
        member(d, d);
    }
  } else if (w == "const") {
    const_decl(scope);
  } else if (w == "native") {
    next();
    declare(IdlDeclKind::kNative, identifier(), scope, place, false);
  } else if (w == "typeid" || w == "typeprefix") {
    next();
    IdlDecl *d = scoped_name(scope);
    const IdlToken &lit = next();
    if (lit.kind != IdlTok::kString)
      fail(lit.place, w + " expects a string literal");
    if (w == "typeid") {
      d->explicit_id = lit.text;
    } else {
      // The flag records that a typeprefix was given, whatever its text.
      d->has_typeprefix = true;
      d->typeprefix = lit.text;
    }
  } else if (scope->kind == IdlDeclKind::kInterface || scope->kind == IdlDeclKind::kValue) {
    if (!interface_member(scope))
      expected("a declaration");
    return; // the member read its ';'
  } else {
    expected("a definition");
  }
  // The one ';' for all the forms above except interface members. constructed() leaves it unread,
  // also after a forward declaration.
  expect(";");
}

// Returns the declaration, so that a type written where it is used names it.
IdlDecl *IdlParser::constructed(IdlDecl *scope)
{
  const IdlToken &tok = next();
  const IdlPlace place = tok.place;
  const std::string w = tok.text;
  const std::string name = identifier();
  if (w == "struct") {
    // Only looked at, not consumed: a forward declaration's ';' belongs to the caller.
    if (is_punct(";"))
      return declare(IdlDeclKind::kStruct, name, scope, place, true);
    IdlDecl *d = declare(IdlDeclKind::kStruct, name, scope, place, false);
    expect("{");
    ScopeGuard guard(*this, d);
    while (!accept("}"))
      member(d, d);
    return d;
  }
  if (w == "union") {
    if (is_punct(";"))
      return declare(IdlDeclKind::kUnion, name, scope, place, true);
    IdlDecl *d = declare(IdlDeclKind::kUnion, name, scope, place, false);
    union_body(d);
    return d;
  }
  // Any word other than struct and union is taken as enum here, so callers must have checked the
  // word first.
  IdlDecl *d = declare(IdlDeclKind::kEnum, name, scope, place, false);
  expect("{");
  do {
    const IdlPlace at = peek().place;
    const std::string e = identifier();
    // Enumerators are declared in the scope that holds the enum.
    IdlDecl *en = declare(IdlDeclKind::kEnumerator, e, scope, at, false);
    en->enum_of = d;
    // The size is taken before the name is added, so in enum E {A, B} A gets 0 and B gets 1.
    en->ordinal = static_cast<uint32_t>(d->enumerators.size());
    d->enumerators.push_back(e);
  } while (accept(","));
  expect("}");
  return d;
}

void IdlParser::member(IdlDecl *owner, IdlDecl *scope)
{
  IdlType *type = type_spec(scope);
  do {
    const IdlPlace at = peek().place;
    std::string name = identifier();
    // The type is read once and shared, and each name adds its own dimensions: in "long a, b[3]" a
    // is the long itself and b an array of 3 over it.
    IdlType *t = array_dims(scope, type);
    // The set gives the duplicate test, while members keeps the order. In a valuetype
    // add_operation() uses the same set, so a state member and an operation cannot share a name.
    if (!owner->member_names.insert(name).second)
      fail(at, "member '" + name + "' is declared twice");
    owner->members.emplace_back(name, t);
  } while (accept(","));
  expect(";");
}

// typedef declarators: NAME [dims], ...
void IdlParser::declarators(IdlDecl *scope, IdlType *type, IdlDeclKind kind)
{
  do {
    const IdlPlace at = peek().place;
    const std::string name = identifier();
    IdlDecl *d = declare(kind, name, scope, at, false);
    d->type = array_dims(scope, type);
  } while (accept(","));
}

IdlType *IdlParser::array_dims(IdlDecl *scope, IdlType *type)
{
  if (!is_punct("["))
    return type;
  IdlType *a = new_type(IdlTypeKind::kArray);
  // All dimensions go into one array type: x[2][3] has dims {2, 3} over the element type, not an
  // array of arrays.
  a->elem = type;
  while (accept("[")) {
    a->dims.push_back(positive_bound(scope));
    expect("]");
  }
  return a;
}

uint32_t IdlParser::positive_bound(IdlDecl *scope)
{
  const IdlPlace at = peek().place;
  IdlValue v = const_expr(scope);
  // The sign is kept apart from the magnitude, so both are tested. 1 and 4294967295 pass; 0, -1,
  // 4294967296 and a floating value fail.
  if (v.kind != IdlValue::kInt || v.neg || v.mag == 0 || v.mag > 0xFFFFFFFFu)
    fail(at, "a bound must be a positive integer of at most 32 bits");
  return static_cast<uint32_t>(v.mag);
}

void IdlParser::union_body(IdlDecl *d)
{
  if (!accept_word("switch"))
    expected("'switch'");
  expect("(");
  const IdlPlace at = peek().place;
  d->disc = type_spec(d->scope);
  // Aliases are followed for the check only, so a typedef of long or of an enum is accepted and
  // d->disc still names the typedef.
  const IdlType *dt = idl_resolve_alias(d->disc);
  bool ok = false;
  if (dt->kind == IdlTypeKind::kBasic) {
    switch (dt->basic) {
    case CORBA_tk_short:
    case CORBA_tk_long:
    case CORBA_tk_ushort:
    case CORBA_tk_ulong:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_char:
    case CORBA_tk_wchar:
    case CORBA_tk_boolean:
    case CORBA_tk_octet:
      ok = true;
      break;
    default:
      break;
    }
  } else if (dt->kind == IdlTypeKind::kNamed && dt->decl->kind == IdlDeclKind::kEnum) {
    ok = true;
  }
  if (!ok)
    fail(at, "a union discriminator must be an integer, char, wchar, boolean or enum");
  expect(")");
  expect("{");
  ScopeGuard guard(*this, d);
  bool seen_default = false;
  while (!accept("}")) {
    // One case gathers every label in front of its member: "case 1: case 2: long x;" gives a
    // single IdlCase with two labels. Each label is converted to the discriminator's type, and
    // seen_default spans the whole union.
    IdlCase c;
    const IdlPlace case_at = peek().place;
    if (!is_word("case") && !is_word("default"))
      expected("'case' or 'default'");
    while (is_word("case") || is_word("default")) {
      if (accept_word("default")) {
        if (seen_default)
          fail(case_at, "a union has one default at most");
        seen_default = true;
        c.is_default = true;
      } else {
        next();
        const IdlPlace label_at = peek().place;
        c.labels.push_back(idl_const_coerce(const_expr(d, d->disc), d->disc, label_at));
      }
      expect(":");
    }
    c.type = type_spec(d);
    const IdlPlace name_at = peek().place;
    c.name = identifier();
    c.type = array_dims(d, c.type);
    if (!d->member_names.insert(c.name).second)
      fail(name_at, "member '" + c.name + "' is declared twice");
    expect(";");
    d->cases.push_back(std::move(c));
  }
}

void IdlParser::const_decl(IdlDecl *scope)
{
  next(); // const
  IdlType *type = const_type(scope);
  const IdlPlace at = peek().place;
  const std::string name = identifier();
  expect("=");
  const IdlPlace value_at = peek().place;
  // The name is declared after this, so a constant cannot refer to itself in its own value.
  IdlValue v = const_expr(scope, type);
  IdlDecl *d = declare(IdlDeclKind::kConst, name, scope, at, false);
  d->type = type;
  d->value = idl_const_coerce(v, type, value_at);
  // Zero digits mark a fixed written without them. The value must already be converted, since its
  // digit string gives the type: 5 digits with scale 2 make fixed<5,2>.
  if (type->kind == IdlTypeKind::kFixed && type->digits == 0) {
    // fixed alone takes the digits and scale of its value.
    IdlType *t = new_type(IdlTypeKind::kFixed);
    t->digits = static_cast<CORBA_unsigned_short>(d->value.s.size());
    t->scale = static_cast<CORBA_short>(d->value.scale);
    d->type = t;
  }
}

IdlType *IdlParser::const_type(IdlDecl *scope)
{
  const IdlPlace at = peek().place;
  // The flag must hold only while this type is read; left set, it would let a bare fixed through
  // in later types.
  bare_fixed_ = true;
  IdlType *t = type_spec(scope);
  bare_fixed_ = false;
  const IdlType *u = idl_resolve_alias(t);
  if (u->kind == IdlTypeKind::kString || u->kind == IdlTypeKind::kWString ||
      u->kind == IdlTypeKind::kFixed ||
      (u->kind == IdlTypeKind::kNamed && u->decl->kind == IdlDeclKind::kEnum))
    return t;
  // Basic kinds are allowed by exclusion, so a kind newly added to them is accepted as a
  // constant's type unless it is listed here.
  if (u->kind == IdlTypeKind::kBasic && u->basic != CORBA_tk_any && u->basic != CORBA_tk_objref &&
      u->basic != CORBA_tk_TypeCode && !u->value_base)
    return t;
  fail(at, "a constant must be of an integer, floating, character, string, boolean, octet, "
           "enum or fixed type");
}
