// The IDL parser's interfaces and valuetypes: their headers, bases and members, with attributes
// and operations.
#include "idl/parse.h"

// Reads the header of an interface or valuetype, declares it, then reads its body inside a
// ScopeGuard. Valuetypes branch off to value_decl(). Body entries go through export_decl(), which
// comes back to interface_member() for whatever is not a type, constant or similar. Attributes are
// turned into accessor operations, so both attributes and operations end in add_operation(), where
// duplicate names are caught.
void IdlParser::interface_or_value(IdlDecl *scope)
{
  const IdlPlace place = peek().place;
  bool abstract = accept_word("abstract");
  // At most one of the three words is taken, so "abstract custom valuetype" stops at custom with
  // an error.
  bool local = !abstract && accept_word("local");
  bool custom = !abstract && !local && accept_word("custom");
  if (accept_word("valuetype")) {
    value_decl(scope, place, abstract, custom);
    return;
  }
  if (custom)
    expected("'valuetype'");
  if (!accept_word("interface"))
    expected("'interface' or 'valuetype'");
  const std::string name = identifier();
  if (accept(";")) {
    IdlDecl *d = declare(IdlDeclKind::kInterface, name, scope, place, true);
    d->abstract = abstract;
    d->local = local;
    return;
  }
  IdlDecl *d = declare(IdlDeclKind::kInterface, name, scope, place, false);
  d->abstract = abstract;
  d->local = local;
  if (accept(":")) {
    do {
      IdlPlace at;
      IdlDecl *base = scoped_name(scope, nullptr, &at);
      if (base->kind != IdlDeclKind::kInterface)
        fail(at, "'" + base->scoped + "' is not an interface");
      // The interface is already declared here, so its own name can be found as a base; this has
      // to be tested apart from the next check.
      if (base == d)
        fail(at, "'" + base->scoped + "' inherits from itself");
      // A forward declaration has no body to inherit, so the base must be defined earlier in the
      // input.
      if (!base->defined)
        fail(at, "interface '" + base->scoped + "' is only forward-declared");
      d->bases.push_back(base);
    } while (accept(","));
  }
  expect("{");
  {
    ScopeGuard guard(*this, d);
    while (!accept("}")) {
      if (at_end())
        expected("'}'");
      export_decl(d);
    }
  }
  expect(";");
}

void IdlParser::value_decl(IdlDecl *scope, const IdlPlace &place, bool abstract, bool custom)
{
  const std::string name = identifier();
  if (accept(";")) {
    declare(IdlDeclKind::kValue, name, scope, place, true)->abstract = abstract;
    return;
  }
  // A box is recognised by elimination: in "valuetype Box long;" no modifier came before, and long
  // is none of the tokens that continue an ordinary valuetype.
  if (!abstract && !custom && !is_punct(":") && !is_punct("{") && !is_word("supports")) {
    // A value box: valuetype NAME TYPE;
    IdlDecl *d = declare(IdlDeclKind::kValueBox, name, scope, place, false);
    d->type = type_spec(scope);
    expect(";");
    return;
  }
  IdlDecl *d = declare(IdlDeclKind::kValue, name, scope, place, false);
  d->abstract = abstract;
  d->modifier = abstract ? CORBA_VM_ABSTRACT : custom ? CORBA_VM_CUSTOM : CORBA_VM_NONE;
  if (accept(":")) {
    if (accept_word("truncatable"))
      d->modifier = CORBA_VM_TRUNCATABLE;
    do {
      IdlPlace at;
      IdlDecl *base = scoped_name(scope, nullptr, &at);
      if (base->kind != IdlDeclKind::kValue)
        fail(at, "'" + base->scoped + "' is not a valuetype");
      if (base == d)
        fail(at, "'" + base->scoped + "' inherits from itself");
      d->bases.push_back(base);
    } while (accept(","));
  }
  if (accept_word("supports")) {
    do {
      IdlPlace at;
      IdlDecl *base = scoped_name(scope, nullptr, &at);
      if (base->kind != IdlDeclKind::kInterface)
        fail(at, "'" + base->scoped + "' is not an interface");
    } while (accept(","));
  }
  expect("{");
  {
    ScopeGuard guard(*this, d);
    while (!accept("}")) {
      if (at_end())
        expected("'}'");
      // Must be noted before the word is consumed on the next line.
      const bool is_public = is_word("public");
      if (accept_word("public") || accept_word("private")) {
        member(d, d);
        // access runs parallel to members. resize() fills only the new slots: after "public long
        // a, b;" there are two public entries, and "private short c;" adds a third, private one
        // and leaves the first two alone.
        d->access.resize(d->members.size(), is_public ? CORBA_PUBLIC_MEMBER : CORBA_PRIVATE_MEMBER);
      } else if (accept_word("factory")) {
        identifier();
        expect("(");
        if (!accept(")")) {
          do {
            // Factory parameters can only be in, and a factory has no result type before its name.
            if (!accept_word("in"))
              expected("'in'");
            type_spec(d);
            identifier();
          } while (accept(","));
          expect(")");
        }
        if (accept_word("raises"))
          raises_list(d);
        expect(";");
      } else {
        export_decl(d);
      }
    }
  }
  expect(";");
}

void IdlParser::raises_list(IdlDecl *scope, std::vector<IdlDecl *> *out)
{
  expect("(");
  do {
    IdlPlace at;
    IdlDecl *e = scoped_name(scope, nullptr, &at);
    if (e->kind != IdlDeclKind::kException)
      fail(at, "'" + e->scoped + "' is not an exception");
    // A factory passes no list; its exceptions are still checked.
    if (out)
      out->push_back(e);
  } while (accept(","));
  expect(")");
}

// An attribute or an operation; false when neither starts here.
bool IdlParser::interface_member(IdlDecl *iface)
{
  const IdlPlace place = peek().place;
  bool readonly = accept_word("readonly");
  if (accept_word("attribute")) {
    IdlType *type = param_type(iface);
    // Names are gathered first because the raises clauses follow the last name but apply to each
    // one. "attribute long a, b getraises(E);" gives _get_a, _set_a, _get_b and _set_b, with both
    // getters raising E.
    std::vector<std::pair<std::string, IdlPlace>> names;
    do {
      const IdlPlace at = peek().place;
      names.emplace_back(identifier(), at);
    } while (accept(","));
    std::vector<IdlDecl *> get_raises, set_raises;
    if (readonly && accept_word("raises")) {
      raises_list(iface, &get_raises);
    } else {
      // Two rounds let getraises and setraises come in either order; setraises is not taken for a
      // readonly attribute.
      for (int k = 0; k < 2; k++) {
        if (accept_word("getraises"))
          raises_list(iface, &get_raises);
        else if (!readonly && accept_word("setraises"))
          raises_list(iface, &set_raises);
      }
    }
    for (const auto &n : names) {
      IdlOp get;
      get.name = "_get_" + n.first;
      get.result = type;
      get.raises = get_raises;
      add_operation(iface, std::move(get), n.second);
      if (!readonly) {
        IdlOp set;
        set.name = "_set_" + n.first;
        set.params.push_back({"value", CORBA_PARAM_IN, type});
        set.raises = set_raises;
        add_operation(iface, std::move(set), n.second);
      }
    }
    expect(";");
    return true;
  }
  if (readonly)
    expected("'attribute'");
  IdlOp op;
  op.oneway = accept_word("oneway");
  // result is left unset for void, which the oneway check below relies on.
  if (!accept_word("void"))
    op.result = param_type(iface);
  else if (peek().kind != IdlTok::kIdent)
    expected("an identifier");
  const IdlPlace at = peek().place;
  op.name = identifier();
  expect("(");
  if (!accept(")")) {
    do {
      IdlOpParam p;
      if (accept_word("in"))
        p.mode = CORBA_PARAM_IN;
      else if (accept_word("out"))
        p.mode = CORBA_PARAM_OUT;
      else if (accept_word("inout"))
        p.mode = CORBA_PARAM_INOUT;
      else
        expected("'in', 'out' or 'inout'");
      p.type = param_type(iface);
      p.name = identifier();
      op.params.push_back(std::move(p));
    } while (accept(","));
    expect(")");
  }
  if (accept_word("raises"))
    raises_list(iface, &op.raises);
  if (accept_word("context")) {
    expect("(");
    do {
      const IdlToken &lit = next();
      if (lit.kind != IdlTok::kString)
        fail(lit.place, "a context name is a string literal");
      op.contexts.push_back(lit.text);
    } while (accept(","));
    expect(")");
  }
  // A oneway call gets no reply that could carry a result, an exception or an out value. The test
  // waits until here because the raises list comes after the parameters.
  if (op.oneway && (op.result || !op.raises.empty()))
    fail(at, "a oneway operation returns nothing and raises nothing");
  for (const IdlOpParam &p : op.params)
    if (op.oneway && p.mode != CORBA_PARAM_IN)
      fail(at, "a oneway operation takes only in parameters");
  // Read here, which is why export_decl() returns at once after a member.
  expect(";");
  (void)place;
  add_operation(iface, std::move(op), at);
  return true;
}

void IdlParser::add_operation(IdlDecl *iface, IdlOp op, const IdlPlace &at)
{
  // One name allows one operation, so there is no overloading by parameters. An attribute declared
  // twice fails here too, on its _get_ name. Only names in this declaration are compared, not
  // those of its bases.
  if (!iface->member_names.insert(op.name).second)
    fail(at, "operation '" + op.name + "' is declared twice");
  iface->operations.push_back(std::move(op));
}

IdlType *IdlParser::param_type(IdlDecl *scope)
{
  const IdlPlace at = peek().place;
  // Only the first word is tested: "in sequence<long> s" is refused, while a typedef of the same
  // sequence passes as a name.
  if (is_word("sequence") || is_word("fixed"))
    fail(at, "an anonymous type here needs a typedef");
  return type_spec(scope);
}
