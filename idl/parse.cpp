// The IDL parser's entry and its scopes: declaring names, one record for a forward declaration
// and its definition, and resolving scoped names from a scope outwards and through bases. The
// parser reads the preprocessor's tokens into the tree of declarations (idl/tree.h);
// idl/build.cpp then makes the repository of it.
#include <cctype>
#include <unordered_set>

#include "idl/parse.h"

IdlDecl *IdlParser::new_decl(IdlDeclKind kind, const std::string &name, IdlDecl *scope,
                             const IdlPlace &place)
{
  decls_.push_back(std::make_unique<IdlDecl>());
  IdlDecl *d = decls_.back().get();
  d->kind = kind;
  d->name = name;
  d->scope = scope;
  d->depth = scope->depth + 1;
  d->place = place;
  d->prefix = prefixes_.back().prefix;
  d->prefix_depth = prefixes_.back().depth;
  d->scoped = scope == &root_ ? name : scope->scoped + "::" + name;
  charge_names(d->scoped.size() + d->prefix.size(), place);
  return d;
}
// Each copy of a name or prefix counts against the budget of their bytes.
void IdlParser::charge_names(size_t bytes, const IdlPlace &place)
{
  names_bytes_ += bytes;
  if (names_bytes_ > idl_names_budget(input_bytes_))
    fail(place, "names and prefixes too long for the IDL they come from");
}

// Declares a name in a scope; a forward declaration and its definition share one record.
IdlDecl *IdlParser::declare(IdlDeclKind kind, const std::string &name, IdlDecl *scope,
                            const IdlPlace &place, bool forward)
{
  auto found = scope->names.find(name);
  if (found == scope->names.end()) {
    // Names of one scope differ in more than case.
    std::string folded = name;
    for (char &ch : folded)
      ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto clash = scope->folded.find(folded);
    if (clash != scope->folded.end())
      fail(place, "'" + name + "' clashes with '" + clash->second + "' declared earlier");
    scope->folded[folded] = name;
    IdlDecl *d = new_decl(kind, name, scope, place);
    d->defined = !forward;
    scope->names[name] = d;
    order_.push_back(d);
    return d;
  }
  IdlDecl *d = found->second;
  if (d->kind == kind && kind == IdlDeclKind::kModule)
    return d;
  if (d->kind == kind && (forward || !d->defined) &&
      (kind == IdlDeclKind::kInterface || kind == IdlDeclKind::kStruct ||
       kind == IdlDeclKind::kUnion || kind == IdlDeclKind::kValue)) {
    if (!forward) {
      d->defined = true;
      d->place = place;
      d->prefix = prefixes_.back().prefix;
      d->prefix_depth = prefixes_.back().depth;
    }
    return d;
  }
  fail(place, "'" + name + "' is already declared in this scope");
}

// The declaration of a name in a scope or, for an interface or valuetype, in its bases, depth
// first; a base reached along several paths is searched once.
IdlDecl *IdlParser::find_in(IdlDecl *scope, const std::string &name)
{
  auto found = scope->names.find(name);
  if (found != scope->names.end())
    return found->second;
  if (scope->bases.empty())
    return nullptr;
  std::vector<IdlDecl *> stack(scope->bases.rbegin(), scope->bases.rend());
  std::unordered_set<const IdlDecl *> seen{scope};
  while (!stack.empty()) {
    IdlDecl *s = stack.back();
    stack.pop_back();
    if (!seen.insert(s).second)
      continue;
    found = s->names.find(name);
    if (found != s->names.end())
      return found->second;
    stack.insert(stack.end(), s->bases.rbegin(), s->bases.rend());
  }
  return nullptr;
}

// A scoped name: ::A::B, A::B or A, resolved from the scope outwards.
IdlDecl *IdlParser::scoped_name(IdlDecl *scope, std::string *text, IdlPlace *where)
{
  const IdlPlace place = peek().place;
  if (where)
    *where = place;
  bool absolute = accept("::");
  std::vector<std::string> parts{identifier_or_builtin()};
  while (accept("::"))
    parts.push_back(identifier());
  std::string joined = absolute ? "::" : "";
  for (size_t k = 0; k < parts.size(); k++)
    joined += (k ? "::" : "") + parts[k];
  if (text)
    *text = joined;
  IdlDecl *d = nullptr;
  if (absolute) {
    d = find_in(&root_, parts[0]);
  } else {
    for (IdlDecl *s = scope; s && !d; s = s->scope)
      d = find_in(s, parts[0]);
  }
  for (size_t k = 1; d && k < parts.size(); k++)
    d = find_in(d, parts[k]);
  if (!d) {
    // The ORB's own types named through orb.idl's module.
    if ((parts.size() == 1 || (parts.size() == 2 && parts[0] == "CORBA")) &&
        (parts.back() == "TypeCode"))
      return &typecode_marker_;
    fail(place, "'" + joined + "' is not declared");
  }
  return d;
}
std::string IdlParser::identifier_or_builtin()
{
  const IdlToken &tok = peek();
  if (tok.kind == IdlTok::kIdent && tok.text == "TypeCode") {
    next();
    return tok.text;
  }
  return identifier();
}

void idl_parse(const std::vector<IdlToken> &tokens, size_t input_bytes,
               Nuvak_IDL_Repository_struct &repo)
{
  IdlParser(tokens, input_bytes, repo).run();
}
