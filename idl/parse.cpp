// The IDL parser: recursive descent over the preprocessor's tokens into the tree of
// declarations with their scopes (idl/tree.h), with pragmas, typeid and typeprefix applied
// where they stand and constant expressions evaluated as they are read; idl/build.cpp then
// makes the repository of it.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_set>

#include "idl/tree.h"

namespace {

struct PrefixState {
  std::string prefix;
  uint32_t depth;
};

class Parser {
public:
  Parser(const std::vector<IdlToken> &tokens, size_t input_bytes, Nuvak_IDL_Repository_struct &repo)
      : t_(tokens), input_bytes_(input_bytes), repo_(repo)
  {
    root_.depth = 0;
    prefixes_.push_back({"", 0});
  }
  ~Parser()
  {
    for (auto &d : decls_)
      if (d->tc)
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(d->tc), nullptr);
  }

  void run()
  {
    while (!at_end())
      definition(&root_);
    idl_build(root_, order_, idl_names_budget(input_bytes_) - names_bytes_, repo_);
  }

private:
  // --- Tokens ---

  const IdlToken &cur() const
  {
    return t_[i_];
  }
  bool at_end()
  {
    skip_markers();
    return cur().kind == IdlTok::kEnd;
  }
  // Pragmas and include boundaries act where they stand, between declarations.
  void skip_markers()
  {
    for (;;) {
      const IdlToken &tok = t_[i_];
      if (tok.kind == IdlTok::kPragma) {
        pragma(tok);
      } else if (tok.kind == IdlTok::kFileEnter) {
        prefixes_.push_back({"", scope_depth_});
      } else if (tok.kind == IdlTok::kFileExit) {
        if (prefixes_.size() > 1)
          prefixes_.pop_back();
      } else {
        return;
      }
      i_++;
    }
  }
  const IdlToken &peek()
  {
    skip_markers();
    return cur();
  }
  const IdlToken &next()
  {
    skip_markers();
    const IdlToken &tok = t_[i_];
    if (tok.kind != IdlTok::kEnd)
      i_++;
    return tok;
  }
  bool is_punct(const char *p)
  {
    const IdlToken &tok = peek();
    return tok.kind == IdlTok::kPunct && tok.text == p;
  }
  bool is_word(const char *w)
  {
    const IdlToken &tok = peek();
    return tok.kind == IdlTok::kIdent && tok.text == w;
  }
  bool accept(const char *p)
  {
    if (is_punct(p)) {
      next();
      return true;
    }
    return false;
  }
  bool accept_word(const char *w)
  {
    if (is_word(w)) {
      next();
      return true;
    }
    return false;
  }
  static std::string shown(const IdlToken &tok)
  {
    switch (tok.kind) {
    case IdlTok::kEnd:
      return "the end of the input";
    case IdlTok::kString:
    case IdlTok::kWString:
      return "a string";
    case IdlTok::kChar:
    case IdlTok::kWChar:
      return "a character literal";
    default:
      return "'" + tok.text + "'";
    }
  }
  [[noreturn]] void fail(const IdlPlace &place, std::string message)
  {
    throw IdlFailure{place, std::move(message)};
  }
  [[noreturn]] void expected(const char *what)
  {
    const IdlToken &tok = peek();
    fail(tok.place, std::string("expected ") + what + ", found " + shown(tok));
  }
  void expect(const char *p)
  {
    if (!accept(p))
      expected((std::string("'") + p + "'").c_str());
  }
  // A closing '>' of a template type; a '>>' closes two.
  void expect_close_angle()
  {
    skip_markers();
    if (cur().kind == IdlTok::kPunct && cur().text == ">>") {
      const_cast<IdlToken &>(cur()).text = ">"; // the second half stays for the outer type
      return;
    }
    expect(">");
  }

  static bool is_keyword(const std::string &w)
  {
    static const char *const kWords[] = {
        "abstract",   "any",       "attribute",  "boolean",     "case",      "char",
        "const",      "context",   "custom",     "default",     "double",    "enum",
        "exception",  "factory",   "FALSE",      "fixed",       "float",     "in",
        "inout",      "interface", "local",      "long",        "module",    "native",
        "Object",     "octet",     "oneway",     "out",         "private",   "public",
        "raises",     "readonly",  "sequence",   "short",       "string",    "struct",
        "supports",   "switch",    "TRUE",       "truncatable", "typedef",   "typeid",
        "typeprefix", "unsigned",  "union",      "ValueBase",   "valuetype", "void",
        "wchar",      "wstring",   "getraises",  "setraises",   "component", "home",
        "eventtype",  "import",    "uses",       "provides",    "emits",     "publishes",
        "consumes",   "manages",   "primarykey", "finder",      "multiple"};
    for (const char *k : kWords)
      if (w == k)
        return true;
    return false;
  }

  std::string identifier()
  {
    const IdlToken &tok = peek();
    if (tok.kind != IdlTok::kIdent || is_keyword(tok.text))
      expected("an identifier");
    next();
    // An escaped identifier (_name) stands for the name without its underscore.
    return tok.text[0] == '_' ? tok.text.substr(1) : tok.text;
  }

  // --- Scopes ---

  IdlDecl *new_decl(IdlDeclKind kind, const std::string &name, IdlDecl *scope,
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
  void charge_names(size_t bytes, const IdlPlace &place)
  {
    names_bytes_ += bytes;
    if (names_bytes_ > idl_names_budget(input_bytes_))
      fail(place, "names and prefixes too long for the IDL they come from");
  }

  // Declares a name in a scope; a forward declaration and its definition share one record.
  IdlDecl *declare(IdlDeclKind kind, const std::string &name, IdlDecl *scope, const IdlPlace &place,
                   bool forward)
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
  IdlDecl *find_in(IdlDecl *scope, const std::string &name)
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
  IdlDecl *scoped_name(IdlDecl *scope, std::string *text = nullptr, IdlPlace *where = nullptr)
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
  std::string identifier_or_builtin()
  {
    const IdlToken &tok = peek();
    if (tok.kind == IdlTok::kIdent && tok.text == "TypeCode") {
      next();
      return tok.text;
    }
    return identifier();
  }

  // --- Pragmas ---

  void pragma(const IdlToken &tok)
  {
    const std::string &text = tok.text;
    size_t i = 0;
    auto word = [&]() {
      while (i < text.size() && text[i] == ' ')
        i++;
      const size_t start = i;
      while (i < text.size() && text[i] != ' ')
        i++;
      return text.substr(start, i - start);
    };
    auto quoted = [&](std::string &out) {
      while (i < text.size() && text[i] == ' ')
        i++;
      if (i >= text.size() || text[i] != '"')
        return false;
      const size_t end = text.find('"', i + 1);
      if (end == std::string::npos)
        return false;
      out = text.substr(i + 1, end - i - 1);
      i = end + 1;
      return true;
    };
    const std::string kind = word();
    if (kind == "prefix") {
      std::string prefix;
      if (!quoted(prefix))
        fail(tok.place, "#pragma prefix expects a quoted prefix");
      prefixes_.back() = {prefix, scope_depth_};
    } else if (kind == "ID" || kind == "version") {
      const std::string name = word();
      IdlDecl *d = lookup_text(name, tok.place);
      if (kind == "ID") {
        std::string id;
        if (!quoted(id) || id.empty())
          fail(tok.place, "#pragma ID expects a quoted repository id");
        d->explicit_id = id;
      } else {
        const std::string version = word();
        const size_t dot = version.find('.');
        if (dot == std::string::npos || dot == 0 || dot + 1 == version.size() ||
            version.find_first_not_of("0123456789.") != std::string::npos)
          fail(tok.place, "#pragma version expects MAJOR.MINOR");
        d->version = version;
      }
    }
    // Other pragmas belong to other compilers and are passed over.
  }

  IdlDecl *lookup_text(const std::string &name, const IdlPlace &place)
  {
    std::vector<std::string> parts;
    bool absolute = name.rfind("::", 0) == 0;
    size_t start = absolute ? 2 : 0;
    for (;;) {
      const size_t sep = name.find("::", start);
      parts.push_back(name.substr(start, sep == std::string::npos ? sep : sep - start));
      if (sep == std::string::npos)
        break;
      start = sep + 2;
    }
    IdlDecl *d = nullptr;
    if (absolute)
      d = find_in(&root_, parts[0]);
    else
      for (IdlDecl *s = current_; s && !d; s = s->scope)
        d = find_in(s, parts[0]);
    for (size_t k = 1; d && k < parts.size(); k++)
      d = find_in(d, parts[k]);
    if (!d || d == &typecode_marker_)
      fail(place, "'" + name + "' is not declared");
    return d;
  }

  // --- Definitions ---

  struct ScopeGuard {
    Parser &p;
    IdlDecl *saved;
    ScopeGuard(Parser &parser, IdlDecl *scope) : p(parser), saved(parser.current_)
    {
      if (++p.nesting_ > kMaxNesting)
        p.fail(parser.peek().place, "declarations nested too deeply");
      p.current_ = scope;
      p.scope_depth_++;
      p.charge_names(p.prefixes_.back().prefix.size(), parser.cur().place);
      p.prefixes_.push_back(p.prefixes_.back());
    }
    ~ScopeGuard()
    {
      p.current_ = saved;
      p.scope_depth_--;
      p.nesting_--;
      p.prefixes_.pop_back();
    }
  };

  void definition(IdlDecl *scope)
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
          if (at_end())
            expected("'}'");
          definition(m);
        }
      }
      expect("}");
      expect(";");
      return;
    }
    if (w == "component" || w == "home" || w == "eventtype" || w == "porttype" ||
        w == "connector" || w == "import")
      fail(place, "'" + w + "' declarations are not supported (components and homes)");
    if (w == "abstract" || w == "local" || w == "interface" || w == "valuetype" || w == "custom") {
      interface_or_value(scope);
      return;
    }
    export_decl(scope);
  }

  // A declaration that may stand in a module or an interface.
  void export_decl(IdlDecl *scope)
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
    expect(";");
  }

  // Returns the declaration, so that a type written where it is used names it.
  IdlDecl *constructed(IdlDecl *scope)
  {
    const IdlToken &tok = next();
    const IdlPlace place = tok.place;
    const std::string w = tok.text;
    const std::string name = identifier();
    if (w == "struct") {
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
    IdlDecl *d = declare(IdlDeclKind::kEnum, name, scope, place, false);
    expect("{");
    do {
      const IdlPlace at = peek().place;
      const std::string e = identifier();
      // Enumerators are declared in the scope that holds the enum.
      IdlDecl *en = declare(IdlDeclKind::kEnumerator, e, scope, at, false);
      en->enum_of = d;
      en->ordinal = static_cast<uint32_t>(d->enumerators.size());
      d->enumerators.push_back(e);
    } while (accept(","));
    expect("}");
    return d;
  }

  void member(IdlDecl *owner, IdlDecl *scope)
  {
    IdlType *type = type_spec(scope);
    do {
      const IdlPlace at = peek().place;
      std::string name = identifier();
      IdlType *t = array_dims(scope, type);
      if (!owner->member_names.insert(name).second)
        fail(at, "member '" + name + "' is declared twice");
      owner->members.emplace_back(name, t);
    } while (accept(","));
    expect(";");
  }

  // typedef declarators: NAME [dims], ...
  void declarators(IdlDecl *scope, IdlType *type, IdlDeclKind kind)
  {
    do {
      const IdlPlace at = peek().place;
      const std::string name = identifier();
      IdlDecl *d = declare(kind, name, scope, at, false);
      d->type = array_dims(scope, type);
    } while (accept(","));
  }

  IdlType *array_dims(IdlDecl *scope, IdlType *type)
  {
    if (!is_punct("["))
      return type;
    IdlType *a = new_type(IdlTypeKind::kArray);
    a->elem = type;
    while (accept("[")) {
      a->dims.push_back(positive_bound(scope));
      expect("]");
    }
    return a;
  }

  uint32_t positive_bound(IdlDecl *scope)
  {
    const IdlPlace at = peek().place;
    IdlValue v = const_expr(scope);
    if (v.kind != IdlValue::kInt || v.neg || v.mag == 0 || v.mag > 0xFFFFFFFFu)
      fail(at, "a bound must be a positive integer of at most 32 bits");
    return static_cast<uint32_t>(v.mag);
  }

  void union_body(IdlDecl *d)
  {
    if (!accept_word("switch"))
      expected("'switch'");
    expect("(");
    const IdlPlace at = peek().place;
    d->disc = type_spec(d->scope);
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

  void const_decl(IdlDecl *scope)
  {
    next(); // const
    IdlType *type = const_type(scope);
    const IdlPlace at = peek().place;
    const std::string name = identifier();
    expect("=");
    const IdlPlace value_at = peek().place;
    IdlValue v = const_expr(scope, type);
    IdlDecl *d = declare(IdlDeclKind::kConst, name, scope, at, false);
    d->type = type;
    d->value = idl_const_coerce(v, type, value_at);
    if (type->kind == IdlTypeKind::kFixed && type->digits == 0) {
      // fixed alone takes the digits and scale of its value.
      IdlType *t = new_type(IdlTypeKind::kFixed);
      t->digits = static_cast<CORBA_unsigned_short>(d->value.s.size());
      t->scale = static_cast<CORBA_short>(d->value.scale);
      d->type = t;
    }
  }

  IdlType *const_type(IdlDecl *scope)
  {
    const IdlPlace at = peek().place;
    bare_fixed_ = true;
    IdlType *t = type_spec(scope);
    bare_fixed_ = false;
    const IdlType *u = idl_resolve_alias(t);
    if (u->kind == IdlTypeKind::kString || u->kind == IdlTypeKind::kWString ||
        u->kind == IdlTypeKind::kFixed ||
        (u->kind == IdlTypeKind::kNamed && u->decl->kind == IdlDeclKind::kEnum))
      return t;
    if (u->kind == IdlTypeKind::kBasic && u->basic != CORBA_tk_any && u->basic != CORBA_tk_objref &&
        u->basic != CORBA_tk_TypeCode && !u->value_base)
      return t;
    fail(at, "a constant must be of an integer, floating, character, string, boolean, octet, "
             "enum or fixed type");
  }

  // --- Interfaces and values ---

  void interface_or_value(IdlDecl *scope)
  {
    const IdlPlace place = peek().place;
    bool abstract = accept_word("abstract");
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
        if (base == d)
          fail(at, "'" + base->scoped + "' inherits from itself");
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

  void value_decl(IdlDecl *scope, const IdlPlace &place, bool abstract, bool custom)
  {
    const std::string name = identifier();
    if (accept(";")) {
      declare(IdlDeclKind::kValue, name, scope, place, true)->abstract = abstract;
      return;
    }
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
        const bool is_public = is_word("public");
        if (accept_word("public") || accept_word("private")) {
          member(d, d);
          d->access.resize(d->members.size(),
                           is_public ? CORBA_PUBLIC_MEMBER : CORBA_PRIVATE_MEMBER);
        } else if (accept_word("factory")) {
          identifier();
          expect("(");
          if (!accept(")")) {
            do {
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

  void raises_list(IdlDecl *scope, std::vector<IdlDecl *> *out = nullptr)
  {
    expect("(");
    do {
      IdlPlace at;
      IdlDecl *e = scoped_name(scope, nullptr, &at);
      if (e->kind != IdlDeclKind::kException)
        fail(at, "'" + e->scoped + "' is not an exception");
      if (out)
        out->push_back(e);
    } while (accept(","));
    expect(")");
  }

  // An attribute or an operation; false when neither starts here.
  bool interface_member(IdlDecl *iface)
  {
    const IdlPlace place = peek().place;
    bool readonly = accept_word("readonly");
    if (accept_word("attribute")) {
      IdlType *type = param_type(iface);
      std::vector<std::pair<std::string, IdlPlace>> names;
      do {
        const IdlPlace at = peek().place;
        names.emplace_back(identifier(), at);
      } while (accept(","));
      std::vector<IdlDecl *> get_raises, set_raises;
      if (readonly && accept_word("raises")) {
        raises_list(iface, &get_raises);
      } else {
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
    if (op.oneway && (op.result || !op.raises.empty()))
      fail(at, "a oneway operation returns nothing and raises nothing");
    for (const IdlOpParam &p : op.params)
      if (op.oneway && p.mode != CORBA_PARAM_IN)
        fail(at, "a oneway operation takes only in parameters");
    expect(";");
    (void)place;
    add_operation(iface, std::move(op), at);
    return true;
  }

  void add_operation(IdlDecl *iface, IdlOp op, const IdlPlace &at)
  {
    if (!iface->member_names.insert(op.name).second)
      fail(at, "operation '" + op.name + "' is declared twice");
    iface->operations.push_back(std::move(op));
  }

  IdlType *param_type(IdlDecl *scope)
  {
    const IdlPlace at = peek().place;
    if (is_word("sequence") || is_word("fixed"))
      fail(at, "an anonymous type here needs a typedef");
    return type_spec(scope);
  }

  // --- Types ---

  IdlType *new_type(IdlTypeKind kind)
  {
    types_.push_back(std::make_unique<IdlType>());
    IdlType *t = types_.back().get();
    t->kind = kind;
    return t;
  }
  IdlType *basic(CORBA_TCKind kind)
  {
    IdlType *t = new_type(IdlTypeKind::kBasic);
    t->basic = kind;
    return t;
  }

  IdlType *type_spec(IdlDecl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace at = tok.place;
    if (type_nesting_ > kMaxNesting)
      fail(at, "types nested too deeply");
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
    static const std::pair<const char *, CORBA_TCKind> kBasics[] = {
        {"short", CORBA_tk_short},    {"float", CORBA_tk_float},
        {"double", CORBA_tk_double},  {"boolean", CORBA_tk_boolean},
        {"char", CORBA_tk_char},      {"wchar", CORBA_tk_wchar},
        {"octet", CORBA_tk_octet},    {"any", CORBA_tk_any},
        {"Object", CORBA_tk_objref},  {"void", CORBA_tk_void},
        {"int8", CORBA_tk_octet},     {"uint8", CORBA_tk_octet},
        {"int16", CORBA_tk_short},    {"uint16", CORBA_tk_ushort},
        {"int32", CORBA_tk_long},     {"uint32", CORBA_tk_ulong},
        {"int64", CORBA_tk_longlong}, {"uint64", CORBA_tk_ulonglong}};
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
      const IdlPlace dat = peek().place;
      template_depth_++;
      IdlValue d = const_expr(scope);
      expect(",");
      IdlValue s = const_expr(scope);
      template_depth_--;
      expect_close_angle();
      if (d.kind != IdlValue::kInt || d.neg || d.mag < 1 || d.mag > 31 ||
          s.kind != IdlValue::kInt || s.neg || s.mag > d.mag)
        fail(dat, "fixed<D,S> needs 1 <= D <= 31 and 0 <= S <= D");
      t->digits = static_cast<CORBA_unsigned_short>(d.mag);
      t->scale = static_cast<CORBA_short>(s.mag);
      return t;
    }
    i_--; // an identifier: a named type
    return named_type(scope);
  }

  IdlType *named_type(IdlDecl *scope)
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
    IdlType *t = new_type(IdlTypeKind::kNamed);
    t->decl = d;
    t->place = at;
    return t;
  }

  // --- Constant expressions ---

  IdlValue const_expr(IdlDecl *scope, const IdlType *target = nullptr)
  {
    target_ = target ? idl_resolve_alias(target) : nullptr;
    return expr_or(scope, 0);
  }

  IdlValue expr_or(IdlDecl *scope, int level)
  {
    static const char *const kLevels[][3] = {{"|"},        {"^"},      {"&"},
                                             {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == 6)
      return unary(scope);
    IdlValue v = expr_or(scope, level + 1);
    for (;;) {
      const IdlToken &tok = peek();
      if (tok.kind != IdlTok::kPunct)
        return v;
      bool matched = false;
      // Inside a template's angle brackets '>>' closes two of them, as in C++.
      if (template_depth_ > 0 && tok.text == ">>")
        return v;
      for (const char *op : kLevels[level]) {
        if (op && tok.text == op) {
          const IdlPlace at = tok.place;
          const std::string o = tok.text;
          next();
          IdlValue rhs = expr_or(scope, level + 1);
          v = idl_const_binary(o, v, rhs, at);
          matched = true;
          break;
        }
      }
      if (!matched)
        return v;
    }
  }

  IdlValue unary(IdlDecl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace at = tok.place;
    if (tok.kind == IdlTok::kPunct && (tok.text == "-" || tok.text == "+" || tok.text == "~")) {
      const std::string op = tok.text;
      next();
      if (++expr_nesting_ > kMaxNesting)
        fail(at, "expression nested too deeply");
      IdlValue v = unary(scope);
      expr_nesting_--;
      return idl_const_unary(op, v, target_, at);
    }
    return primary(scope);
  }

  IdlValue primary(IdlDecl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace at = tok.place;
    IdlValue v;
    switch (tok.kind) {
    case IdlTok::kInt: {
      next();
      const std::string &text = tok.text;
      uint64_t mag = 0;
      int base = 10;
      size_t k = 0;
      if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        k = 2;
        if (text.size() == 2)
          fail(at, "bad number \"" + text + "\"");
      } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        k = 1;
      }
      for (; k < text.size(); k++) {
        const char ch = text[k];
        const int digit = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
        if (digit >= base)
          fail(at, "bad number \"" + text + "\"");
        if (__builtin_mul_overflow(mag, static_cast<uint64_t>(base), &mag) ||
            __builtin_add_overflow(mag, static_cast<uint64_t>(digit), &mag))
          fail(at, "integer literal out of range");
      }
      v.mag = mag;
      return v;
    }
    case IdlTok::kFloat:
      next();
      v.kind = IdlValue::kFloat;
      v.f = std::strtold(tok.text.c_str(), nullptr);
      if (!std::isfinite(static_cast<double>(v.f)))
        fail(at, "floating literal out of range");
      return v;
    case IdlTok::kFixed:
      next();
      return idl_fixed_literal(tok.text, at);
    case IdlTok::kChar:
      next();
      if (tok.text.size() != 1)
        fail(at, "a character literal holds one character");
      v.kind = IdlValue::kChar;
      v.mag = static_cast<unsigned char>(tok.text[0]);
      return v;
    case IdlTok::kWChar:
      next();
      v.kind = IdlValue::kWChar;
      v.mag = idl_utf8_code(tok.text, at);
      return v;
    case IdlTok::kString:
    case IdlTok::kWString: {
      next();
      v.kind = tok.kind == IdlTok::kString ? IdlValue::kString : IdlValue::kWString;
      v.s = tok.text;
      // Adjacent literals are one string.
      while (peek().kind == tok.kind) {
        v.s += peek().text;
        next();
      }
      return v;
    }
    case IdlTok::kPunct:
      if (tok.text == "::")
        return named_constant(scope);
      if (tok.text == "(") {
        next();
        if (++expr_nesting_ > kMaxNesting)
          fail(at, "expression nested too deeply");
        const int saved = template_depth_;
        template_depth_ = 0;
        v = expr_or(scope, 0);
        template_depth_ = saved;
        expr_nesting_--;
        expect(")");
        return v;
      }
      break;
    case IdlTok::kIdent:
      if (tok.text == "TRUE" || tok.text == "FALSE") {
        next();
        v.kind = IdlValue::kBool;
        v.mag = tok.text == "TRUE";
        return v;
      }
      return named_constant(scope);
    default:
      break;
    }
    expected("a constant expression");
  }

  IdlValue named_constant(IdlDecl *scope)
  {
    std::string text;
    IdlPlace where;
    IdlDecl *d = scoped_name(scope, &text, &where);
    if (d->kind == IdlDeclKind::kConst)
      return d->value;
    if (d->kind == IdlDeclKind::kEnumerator) {
      IdlValue v;
      v.kind = IdlValue::kEnum;
      v.mag = d->ordinal;
      v.enum_type = d->enum_of;
      return v;
    }
    fail(where, "'" + text + "' is not a constant");
  }

  const std::vector<IdlToken> &t_;
  size_t i_ = 0;
  size_t input_bytes_;
  uint64_t names_bytes_ = 0; // of every declaration's scoped name and prefix
  Nuvak_IDL_Repository_struct &repo_;
  IdlDecl root_;
  IdlDecl typecode_marker_;
  IdlDecl *current_ = &root_;
  uint32_t scope_depth_ = 0;
  int nesting_ = 0;
  int expr_nesting_ = 0;
  int type_nesting_ = 0;
  bool bare_fixed_ = false; // a const's type is read: fixed may stand alone
  int template_depth_ = 0;  // angle brackets open around the expression being read
  const IdlType *target_ = nullptr;
  std::vector<PrefixState> prefixes_;
  std::vector<std::unique_ptr<IdlDecl>> decls_;
  std::vector<std::unique_ptr<IdlType>> types_;
  std::vector<IdlDecl *> order_;
};

} // namespace

void idl_parse(const std::vector<IdlToken> &tokens, size_t input_bytes,
               Nuvak_IDL_Repository_struct &repo)
{
  Parser(tokens, input_bytes, repo).run();
}
