// The IDL parser's type specifications: basic, template and named types as IDL writes them.
#include "idl/parse.h"

// Turns the tokens of one IDL type into IdlType nodes. types_ owns the nodes and the code passes
// raw pointers to them, which stay valid as the vector grows because it holds unique_ptrs.
// type_spec picks the form by the first word, calls itself for a sequence's element and leaves
// names to named_type, which looks them up from the given scope.
IdlType *IdlParser::new_type(IdlTypeKind kind)
{
  types_.push_back(std::make_unique<IdlType>());
  IdlType *t = types_.back().get();
  t->kind = kind;
  return t;
}
IdlType *IdlParser::basic(CORBA_TCKind kind)
{
  IdlType *t = new_type(IdlTypeKind::kBasic);
  t->basic = kind;
  return t;
}

IdlType *IdlParser::type_spec(IdlDecl *scope)
{
  const IdlToken &tok = peek();
  const IdlPlace at = tok.place;
  // Tested before the count goes up, so a type is refused only when more than kMaxNesting are
  // already open. The limit keeps a long run of sequence<sequence<... from exhausting the stack.
  if (type_nesting_ > kMaxNesting)
    fail(at, "types nested too deeply");
  // The destructor lowers the count on a return and on an exception alike.
  struct Nest {
    int &n;
    explicit Nest(int &count) : n(count)
    {
      n++;
    }
    ~Nest()
    {
      n--;
    }
  } nest(type_nesting_);
  if (tok.kind == IdlTok::kPunct && tok.text == "::")
    return named_type(scope);
  if (tok.kind != IdlTok::kIdent)
    expected("a type");
  const std::string w = tok.text;
  if (w == "struct" || w == "union" || w == "enum") {
    // A type declared where it is used: struct S { ... } m;
    IdlType *t = new_type(IdlTypeKind::kNamed);
    t->decl = constructed(scope);
    return t;
  }
  // Read before it is known to be a keyword; a plain name is given back by the i_-- at the end.
  next();
  if (w == "unsigned") {
    if (accept_word("short"))
      return basic(CORBA_tk_ushort);
    if (!accept_word("long"))
      expected("'short' or 'long'");
    return basic(accept_word("long") ? CORBA_tk_ulonglong : CORBA_tk_ulong);
  }
  if (w == "long") {
    if (accept_word("long"))
      return basic(CORBA_tk_longlong);
    if (accept_word("double"))
      return basic(CORBA_tk_longdouble);
    return basic(CORBA_tk_long);
  }
  // void is listed to get its own error instead of a name look-up. int8 and uint8 both become
  // octet, so nothing later can tell them apart.
  static const std::pair<const char *, CORBA_TCKind> kBasics[] = {
      {"short", CORBA_tk_short},     {"float", CORBA_tk_float},    {"double", CORBA_tk_double},
      {"boolean", CORBA_tk_boolean}, {"char", CORBA_tk_char},      {"wchar", CORBA_tk_wchar},
      {"octet", CORBA_tk_octet},     {"any", CORBA_tk_any},        {"Object", CORBA_tk_objref},
      {"void", CORBA_tk_void},       {"int8", CORBA_tk_octet},     {"uint8", CORBA_tk_octet},
      {"int16", CORBA_tk_short},     {"uint16", CORBA_tk_ushort},  {"int32", CORBA_tk_long},
      {"uint32", CORBA_tk_ulong},    {"int64", CORBA_tk_longlong}, {"uint64", CORBA_tk_ulonglong}};
  for (const auto &b : kBasics) {
    if (w == b.first) {
      if (b.second == CORBA_tk_void)
        fail(at, "void is only an operation's result");
      return basic(b.second);
    }
  }
  if (w == "ValueBase") {
    IdlType *t = basic(CORBA_tk_value);
    t->value_base = true;
    return t;
  }
  if (w == "string" || w == "wstring") {
    IdlType *t = new_type(w == "string" ? IdlTypeKind::kString : IdlTypeKind::kWString);
    if (accept("<")) {
      template_depth_++;
      t->bound = positive_bound(scope);
      template_depth_--;
      expect_close_angle();
    }
    return t;
  }
  if (w == "sequence") {
    IdlType *t = new_type(IdlTypeKind::kSequence);
    expect("<");
    // The element reads its own closing angle first: in sequence<sequence<long>, 4> the inner call
    // ends after its >, and 4 becomes the outer bound.
    t->elem = type_spec(scope);
    template_depth_++;
    if (accept(","))
      t->bound = positive_bound(scope);
    template_depth_--;
    expect_close_angle();
    return t;
  }
  if (w == "fixed") {
    IdlType *t = new_type(IdlTypeKind::kFixed);
    if (!accept("<")) {
      if (!bare_fixed_)
        fail(at, "fixed needs its digits and scale here: fixed<D, S>");
      return t; // fixed alone: the type of a fixed-point constant
    }
    // Kept so that a range error points at D, not at the word fixed.
    const IdlPlace dat = peek().place;
    template_depth_++;
    IdlValue d = const_expr(scope);
    expect(",");
    IdlValue s = const_expr(scope);
    template_depth_--;
    expect_close_angle();
    // mag also carries character codes and truth values, so the kind is tested first. fixed<5,2>
    // passes and fixed<2,5> fails, as 5 > 2; with D at most 31 both casts below fit.
    if (d.kind != IdlValue::kInt || d.neg || d.mag < 1 || d.mag > 31 || s.kind != IdlValue::kInt ||
        s.neg || s.mag > d.mag)
      fail(dat, "fixed<D,S> needs 1 <= D <= 31 and 0 <= S <= D");
    t->digits = static_cast<CORBA_unsigned_short>(d.mag);
    t->scale = static_cast<CORBA_short>(s.mag);
    return t;
  }
  i_--; // an identifier: a named type
  return named_type(scope);
}

IdlType *IdlParser::named_type(IdlDecl *scope)
{
  std::string text;
  IdlPlace at;
  IdlDecl *d = scoped_name(scope, &text, &at);
  if (d == &typecode_marker_)
    return basic(CORBA_tk_TypeCode);
  switch (d->kind) {
  case IdlDeclKind::kStruct:
  case IdlDeclKind::kUnion:
  case IdlDeclKind::kEnum:
  case IdlDeclKind::kAlias:
  case IdlDeclKind::kInterface:
  case IdlDeclKind::kValue:
  case IdlDeclKind::kValueBox:
  case IdlDeclKind::kNative:
    break;
  case IdlDeclKind::kModule:
  case IdlDeclKind::kEnumerator:
  case IdlDeclKind::kException:
  case IdlDeclKind::kConst:
    fail(at, "'" + text + "' is not a type");
  }
  // An alias is not followed here: the node names the alias itself, and idl_resolve_alias walks on
  // to its target.
  IdlType *t = new_type(IdlTypeKind::kNamed);
  t->decl = d;
  t->place = at;
  return t;
}
