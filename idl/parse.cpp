// The IDL parser: recursive descent over the preprocessor's tokens into a tree of
// declarations with their scopes, then the repository: repository ids by the prefix rules,
// TypeCodes, constant values and operation records. Only this file builds TypeCodes from IDL.
// Types that the ORB core cannot make yet (value types, recursion through forward
// declarations) are kept with the reason, raised when they are asked for.
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "idl/idl.h"
#include "memory/memory.h"
#include "orb/orb.h"

namespace {

constexpr int kMaxNesting = 200;

// --- Constant values ---

struct ConstVal {
  enum Kind { kInt, kFloat, kBool, kChar, kWChar, kString, kWString, kEnum, kFixed } kind = kInt;
  bool neg = false;   // kInt: the value is -mag
  uint64_t mag = 0;   // kInt magnitude; kChar, kWChar, kBool, kEnum: the code, truth or ordinal
  long double f = 0;  // kFloat
  std::string s;      // kString (bytes), kWString (UTF-8), kFixed (its digits, no point)
  uint32_t scale = 0; // kFixed: how many of the digits follow the point
  const struct Decl *enum_type = nullptr;
};

// --- Fixed-point values ---
// Exact decimal arithmetic on digit strings: the values of fixed-point constants have at most 31
// digits, and their products at most 62 before the check.

constexpr size_t kMaxFixedDigits = 31;

// Leading zeros of the integer part and trailing zeros of the fraction go; zero is "0", positive.
void fixed_normalize(ConstVal &v)
{
  size_t lead = 0;
  while (lead + v.scale < v.s.size() && v.s[lead] == '0')
    lead++;
  v.s.erase(0, lead);
  while (v.scale > 0 && !v.s.empty() && v.s.back() == '0') {
    v.s.pop_back();
    v.scale--;
  }
  if (v.s.find_first_not_of('0') == std::string::npos) {
    v.s = "0";
    v.scale = 0;
    v.neg = false;
  }
}

std::string fixed_add_digits(const std::string &a, const std::string &b)
{
  std::string out(a.size() + 1, '0');
  int carry = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const int d = (a[i] - '0') + (b[i] - '0') + carry;
    out[i + 1] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  out[0] = static_cast<char>('0' + carry);
  return out;
}

// a - b for a >= b, both of one length.
std::string fixed_sub_digits(const std::string &a, const std::string &b)
{
  std::string out(a.size(), '0');
  int borrow = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const int d = (a[i] - '0') - (b[i] - '0') - borrow;
    borrow = d < 0;
    out[i] = static_cast<char>('0' + (d + 10) % 10);
  }
  return out;
}

// Whether the digits a (no leading zeros but for "0") are at least b's.
bool fixed_at_least(const std::string &a, const std::string &b)
{
  return a.size() != b.size() ? a.size() > b.size() : a >= b;
}

// a / b in whole digits, truncated; a and b without leading zeros, b not zero.
std::string fixed_divide_digits(const std::string &a, const std::string &b)
{
  std::string quotient, rem;
  for (char c : a) {
    if (rem == "0")
      rem.clear();
    rem += c;
    int count = 0;
    while (fixed_at_least(rem, b)) {
      std::string sub = b;
      sub.insert(0, rem.size() - sub.size(), '0');
      rem = fixed_sub_digits(rem, sub);
      const size_t lead = rem.find_first_not_of('0');
      rem = lead == std::string::npos ? "0" : rem.substr(lead);
      count++;
    }
    quotient += static_cast<char>('0' + count);
  }
  return quotient;
}

// --- Types and declarations ---

enum class TypeKind { kBasic, kString, kWString, kSequence, kFixed, kArray, kNamed };

struct Decl;
struct Type {
  TypeKind kind = TypeKind::kBasic;
  CORBA_TCKind basic = CORBA_tk_null; // kBasic; tk_objref for Object
  uint32_t bound = 0;
  Type *elem = nullptr;
  std::vector<uint32_t> dims;
  Decl *decl = nullptr;
  CORBA_unsigned_short digits = 0;
  CORBA_short scale = 0;
  bool value_base = false;
};

enum class DeclKind {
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

struct Param {
  std::string name;
  CORBA_ParameterMode mode = CORBA_PARAM_IN;
  Type *type = nullptr;
};
struct Operation {
  std::string name;
  bool oneway = false;
  Type *result = nullptr; // null: void
  std::vector<Param> params;
  std::vector<Decl *> raises;
  std::vector<std::string> contexts;
};
struct UnionCase {
  std::vector<ConstVal> labels;
  bool is_default = false;
  std::string name;
  Type *type = nullptr;
};

struct Decl {
  DeclKind kind = DeclKind::kModule;
  std::string name;
  Decl *scope = nullptr;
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

  std::unordered_map<std::string, Decl *> names;       // what the scope declares
  std::unordered_map<std::string, std::string> folded; // its names in lower case
  std::vector<std::pair<std::string, Type *>> members;
  Type *disc = nullptr;
  std::vector<UnionCase> cases;
  std::vector<std::string> enumerators;
  Decl *enum_of = nullptr;
  uint32_t ordinal = 0;
  Type *type = nullptr; // alias target, const type, boxed type
  ConstVal value;
  bool abstract = false;
  bool local = false;
  CORBA_ValueModifier modifier = CORBA_VM_NONE;
  std::vector<CORBA_Visibility> access; // a valuetype's members
  std::vector<Decl *> bases;
  std::vector<Operation> operations;

  CORBA_TypeCode tc = nullptr; // owned reference once built
  bool building = false;
  std::string unsupported; // why no TypeCode can be made
};

struct PrefixState {
  std::string prefix;
  uint32_t depth;
};

class Parser {
public:
  Parser(const std::vector<IdlToken> &tokens, Nuvak_IDL_Repository_struct &repo)
      : t_(tokens), repo_(repo)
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
    finish();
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

  Decl *new_decl(DeclKind kind, const std::string &name, Decl *scope, const IdlPlace &place)
  {
    decls_.push_back(std::make_unique<Decl>());
    Decl *d = decls_.back().get();
    d->kind = kind;
    d->name = name;
    d->scope = scope;
    d->depth = scope->depth + 1;
    d->place = place;
    d->prefix = prefixes_.back().prefix;
    d->prefix_depth = prefixes_.back().depth;
    d->scoped = scope == &root_ ? name : scope->scoped + "::" + name;
    return d;
  }

  // Declares a name in a scope; a forward declaration and its definition share one record.
  Decl *declare(DeclKind kind, const std::string &name, Decl *scope, const IdlPlace &place,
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
      Decl *d = new_decl(kind, name, scope, place);
      d->defined = !forward;
      scope->names[name] = d;
      order_.push_back(d);
      return d;
    }
    Decl *d = found->second;
    if (d->kind == kind && kind == DeclKind::kModule)
      return d;
    if (d->kind == kind && (forward || !d->defined) &&
        (kind == DeclKind::kInterface || kind == DeclKind::kStruct || kind == DeclKind::kUnion ||
         kind == DeclKind::kValue)) {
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

  Decl *find_in(Decl *scope, const std::string &name, int depth = 0)
  {
    if (depth > kMaxNesting)
      return nullptr;
    auto found = scope->names.find(name);
    if (found != scope->names.end())
      return found->second;
    for (Decl *base : scope->bases)
      if (Decl *d = find_in(base, name, depth + 1))
        return d;
    return nullptr;
  }

  // A scoped name: ::A::B, A::B or A, resolved from the scope outwards.
  Decl *scoped_name(Decl *scope, std::string *text = nullptr, IdlPlace *where = nullptr)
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
    Decl *d = nullptr;
    if (absolute) {
      d = find_in(&root_, parts[0]);
    } else {
      for (Decl *s = scope; s && !d; s = s->scope)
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
      Decl *d = lookup_text(name, tok.place);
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

  Decl *lookup_text(const std::string &name, const IdlPlace &place)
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
    Decl *d = nullptr;
    if (absolute)
      d = find_in(&root_, parts[0]);
    else
      for (Decl *s = current_; s && !d; s = s->scope)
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
    Decl *saved;
    ScopeGuard(Parser &parser, Decl *scope) : p(parser), saved(parser.current_)
    {
      if (++p.nesting_ > kMaxNesting)
        p.fail(parser.peek().place, "declarations nested too deeply");
      p.current_ = scope;
      p.scope_depth_++;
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

  void definition(Decl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace place = tok.place;
    if (tok.kind != IdlTok::kIdent)
      expected("a definition");
    const std::string w = tok.text;
    if (w == "module") {
      next();
      const std::string name = identifier();
      Decl *m = declare(DeclKind::kModule, name, scope, place, false);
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
  void export_decl(Decl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace place = tok.place;
    const std::string w = tok.text;
    if (tok.kind != IdlTok::kIdent)
      expected("a declaration");
    if (w == "typedef") {
      next();
      Type *type = type_spec(scope);
      declarators(scope, type, DeclKind::kAlias);
    } else if (w == "struct" || w == "union" || w == "enum") {
      constructed(scope);
    } else if (w == "exception") {
      next();
      const std::string name = identifier();
      Decl *d = declare(DeclKind::kException, name, scope, place, false);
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
      declare(DeclKind::kNative, identifier(), scope, place, false);
    } else if (w == "typeid" || w == "typeprefix") {
      next();
      Decl *d = scoped_name(scope);
      const IdlToken &lit = next();
      if (lit.kind != IdlTok::kString)
        fail(lit.place, w + " expects a string literal");
      if (w == "typeid") {
        d->explicit_id = lit.text;
      } else {
        d->has_typeprefix = true;
        d->typeprefix = lit.text;
      }
    } else if (scope->kind == DeclKind::kInterface || scope->kind == DeclKind::kValue) {
      if (!interface_member(scope))
        expected("a declaration");
      return; // the member read its ';'
    } else {
      expected("a definition");
    }
    expect(";");
  }

  void constructed(Decl *scope)
  {
    const IdlToken &tok = next();
    const IdlPlace place = tok.place;
    const std::string w = tok.text;
    const std::string name = identifier();
    if (w == "struct") {
      if (is_punct(";")) {
        declare(DeclKind::kStruct, name, scope, place, true);
        return;
      }
      Decl *d = declare(DeclKind::kStruct, name, scope, place, false);
      expect("{");
      ScopeGuard guard(*this, d);
      while (!accept("}"))
        member(d, d);
    } else if (w == "union") {
      if (is_punct(";")) {
        declare(DeclKind::kUnion, name, scope, place, true);
        return;
      }
      Decl *d = declare(DeclKind::kUnion, name, scope, place, false);
      union_body(d);
    } else {
      Decl *d = declare(DeclKind::kEnum, name, scope, place, false);
      expect("{");
      do {
        const IdlPlace at = peek().place;
        const std::string e = identifier();
        // Enumerators are declared in the scope that holds the enum.
        Decl *en = declare(DeclKind::kEnumerator, e, scope, at, false);
        en->enum_of = d;
        en->ordinal = static_cast<uint32_t>(d->enumerators.size());
        d->enumerators.push_back(e);
      } while (accept(","));
      expect("}");
    }
  }

  void member(Decl *owner, Decl *scope)
  {
    Type *type = type_spec(scope);
    do {
      const IdlPlace at = peek().place;
      std::string name = identifier();
      Type *t = array_dims(scope, type);
      for (const auto &m : owner->members)
        if (m.first == name)
          fail(at, "member '" + name + "' is declared twice");
      owner->members.emplace_back(name, t);
    } while (accept(","));
    expect(";");
  }

  // typedef declarators: NAME [dims], ...
  void declarators(Decl *scope, Type *type, DeclKind kind)
  {
    do {
      const IdlPlace at = peek().place;
      const std::string name = identifier();
      Decl *d = declare(kind, name, scope, at, false);
      d->type = array_dims(scope, type);
    } while (accept(","));
  }

  Type *array_dims(Decl *scope, Type *type)
  {
    if (!is_punct("["))
      return type;
    Type *a = new_type(TypeKind::kArray);
    a->elem = type;
    while (accept("[")) {
      a->dims.push_back(positive_bound(scope));
      expect("]");
    }
    return a;
  }

  uint32_t positive_bound(Decl *scope)
  {
    const IdlPlace at = peek().place;
    ConstVal v = const_expr(scope);
    if (v.kind != ConstVal::kInt || v.neg || v.mag == 0 || v.mag > 0xFFFFFFFFu)
      fail(at, "a bound must be a positive integer of at most 32 bits");
    return static_cast<uint32_t>(v.mag);
  }

  void union_body(Decl *d)
  {
    if (!accept_word("switch"))
      expected("'switch'");
    expect("(");
    const IdlPlace at = peek().place;
    d->disc = type_spec(d->scope);
    const Type *dt = resolve_alias(d->disc);
    bool ok = false;
    if (dt->kind == TypeKind::kBasic) {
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
    } else if (dt->kind == TypeKind::kNamed && dt->decl->kind == DeclKind::kEnum) {
      ok = true;
    }
    if (!ok)
      fail(at, "a union discriminator must be an integer, char, wchar, boolean or enum");
    expect(")");
    expect("{");
    ScopeGuard guard(*this, d);
    bool seen_default = false;
    while (!accept("}")) {
      UnionCase c;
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
          c.labels.push_back(coerce(const_expr(d, d->disc), d->disc, label_at));
        }
        expect(":");
      }
      c.type = type_spec(d);
      const IdlPlace name_at = peek().place;
      c.name = identifier();
      c.type = array_dims(d, c.type);
      for (const auto &other : d->cases)
        if (other.name == c.name)
          fail(name_at, "member '" + c.name + "' is declared twice");
      expect(";");
      d->cases.push_back(std::move(c));
    }
  }

  void const_decl(Decl *scope)
  {
    next(); // const
    Type *type = const_type(scope);
    const IdlPlace at = peek().place;
    const std::string name = identifier();
    expect("=");
    const IdlPlace value_at = peek().place;
    ConstVal v = const_expr(scope, type);
    Decl *d = declare(DeclKind::kConst, name, scope, at, false);
    d->type = type;
    d->value = coerce(v, type, value_at);
    if (type->kind == TypeKind::kFixed && type->digits == 0) {
      // fixed alone takes the digits and scale of its value.
      Type *t = new_type(TypeKind::kFixed);
      t->digits = static_cast<CORBA_unsigned_short>(d->value.s.size());
      t->scale = static_cast<CORBA_short>(d->value.scale);
      d->type = t;
    }
  }

  Type *const_type(Decl *scope)
  {
    const IdlPlace at = peek().place;
    bare_fixed_ = true;
    Type *t = type_spec(scope);
    bare_fixed_ = false;
    const Type *u = resolve_alias(t);
    if (u->kind == TypeKind::kString || u->kind == TypeKind::kWString ||
        u->kind == TypeKind::kFixed ||
        (u->kind == TypeKind::kNamed && u->decl->kind == DeclKind::kEnum))
      return t;
    if (u->kind == TypeKind::kBasic && u->basic != CORBA_tk_any && u->basic != CORBA_tk_objref &&
        u->basic != CORBA_tk_TypeCode && !u->value_base)
      return t;
    fail(at, "a constant must be of an integer, floating, character, string, boolean, octet, "
             "enum or fixed type");
  }

  // --- Interfaces and values ---

  void interface_or_value(Decl *scope)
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
      Decl *d = declare(DeclKind::kInterface, name, scope, place, true);
      d->abstract = abstract;
      d->local = local;
      return;
    }
    Decl *d = declare(DeclKind::kInterface, name, scope, place, false);
    d->abstract = abstract;
    d->local = local;
    if (accept(":")) {
      do {
        IdlPlace at;
        Decl *base = scoped_name(scope, nullptr, &at);
        if (base->kind != DeclKind::kInterface)
          fail(at, "'" + base->scoped + "' is not an interface");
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

  void value_decl(Decl *scope, const IdlPlace &place, bool abstract, bool custom)
  {
    const std::string name = identifier();
    if (accept(";")) {
      declare(DeclKind::kValue, name, scope, place, true)->abstract = abstract;
      return;
    }
    if (!abstract && !custom && !is_punct(":") && !is_punct("{") && !is_word("supports")) {
      // A value box: valuetype NAME TYPE;
      Decl *d = declare(DeclKind::kValueBox, name, scope, place, false);
      d->type = type_spec(scope);
      expect(";");
      return;
    }
    Decl *d = declare(DeclKind::kValue, name, scope, place, false);
    d->abstract = abstract;
    d->modifier = abstract ? CORBA_VM_ABSTRACT : custom ? CORBA_VM_CUSTOM : CORBA_VM_NONE;
    if (accept(":")) {
      if (accept_word("truncatable"))
        d->modifier = CORBA_VM_TRUNCATABLE;
      do {
        IdlPlace at;
        Decl *base = scoped_name(scope, nullptr, &at);
        if (base->kind != DeclKind::kValue)
          fail(at, "'" + base->scoped + "' is not a valuetype");
        d->bases.push_back(base);
      } while (accept(","));
    }
    if (accept_word("supports")) {
      do {
        IdlPlace at;
        Decl *base = scoped_name(scope, nullptr, &at);
        if (base->kind != DeclKind::kInterface)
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

  void raises_list(Decl *scope, std::vector<Decl *> *out = nullptr)
  {
    expect("(");
    do {
      IdlPlace at;
      Decl *e = scoped_name(scope, nullptr, &at);
      if (e->kind != DeclKind::kException)
        fail(at, "'" + e->scoped + "' is not an exception");
      if (out)
        out->push_back(e);
    } while (accept(","));
    expect(")");
  }

  // An attribute or an operation; false when neither starts here.
  bool interface_member(Decl *iface)
  {
    const IdlPlace place = peek().place;
    bool readonly = accept_word("readonly");
    if (accept_word("attribute")) {
      Type *type = param_type(iface);
      std::vector<std::pair<std::string, IdlPlace>> names;
      do {
        const IdlPlace at = peek().place;
        names.emplace_back(identifier(), at);
      } while (accept(","));
      std::vector<Decl *> get_raises, set_raises;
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
        Operation get;
        get.name = "_get_" + n.first;
        get.result = type;
        get.raises = get_raises;
        add_operation(iface, std::move(get), n.second);
        if (!readonly) {
          Operation set;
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
    Operation op;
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
        Param p;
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
    for (const Param &p : op.params)
      if (op.oneway && p.mode != CORBA_PARAM_IN)
        fail(at, "a oneway operation takes only in parameters");
    expect(";");
    (void)place;
    add_operation(iface, std::move(op), at);
    return true;
  }

  void add_operation(Decl *iface, Operation op, const IdlPlace &at)
  {
    for (const Operation &other : iface->operations)
      if (other.name == op.name)
        fail(at, "operation '" + op.name + "' is declared twice");
    iface->operations.push_back(std::move(op));
  }

  Type *param_type(Decl *scope)
  {
    const IdlPlace at = peek().place;
    if (is_word("sequence") || is_word("fixed"))
      fail(at, "an anonymous type here needs a typedef");
    return type_spec(scope);
  }

  // --- Types ---

  Type *new_type(TypeKind kind)
  {
    types_.push_back(std::make_unique<Type>());
    Type *t = types_.back().get();
    t->kind = kind;
    return t;
  }
  Type *basic(CORBA_TCKind kind)
  {
    Type *t = new_type(TypeKind::kBasic);
    t->basic = kind;
    return t;
  }

  Type *type_spec(Decl *scope)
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
      const size_t save = i_;
      constructed(scope);
      const IdlToken &name_tok = t_[save + 1];
      Decl *d = find_in(scope, name_tok.text[0] == '_' ? name_tok.text.substr(1) : name_tok.text);
      Type *t = new_type(TypeKind::kNamed);
      t->decl = d;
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
      Type *t = basic(CORBA_tk_value);
      t->value_base = true;
      return t;
    }
    if (w == "string" || w == "wstring") {
      Type *t = new_type(w == "string" ? TypeKind::kString : TypeKind::kWString);
      if (accept("<")) {
        template_depth_++;
        t->bound = positive_bound(scope);
        template_depth_--;
        expect_close_angle();
      }
      return t;
    }
    if (w == "sequence") {
      Type *t = new_type(TypeKind::kSequence);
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
      Type *t = new_type(TypeKind::kFixed);
      if (!accept("<")) {
        if (!bare_fixed_)
          fail(at, "fixed needs its digits and scale here: fixed<D, S>");
        return t; // fixed alone: the type of a fixed-point constant
      }
      const IdlPlace dat = peek().place;
      template_depth_++;
      ConstVal d = const_expr(scope);
      expect(",");
      ConstVal s = const_expr(scope);
      template_depth_--;
      expect_close_angle();
      if (d.kind != ConstVal::kInt || d.neg || d.mag < 1 || d.mag > 31 ||
          s.kind != ConstVal::kInt || s.neg || s.mag > d.mag)
        fail(dat, "fixed<D,S> needs 1 <= D <= 31 and 0 <= S <= D");
      t->digits = static_cast<CORBA_unsigned_short>(d.mag);
      t->scale = static_cast<CORBA_short>(s.mag);
      return t;
    }
    i_--; // an identifier: a named type
    return named_type(scope);
  }

  Type *named_type(Decl *scope)
  {
    std::string text;
    IdlPlace at;
    Decl *d = scoped_name(scope, &text, &at);
    if (d == &typecode_marker_)
      return basic(CORBA_tk_TypeCode);
    switch (d->kind) {
    case DeclKind::kStruct:
    case DeclKind::kUnion:
    case DeclKind::kEnum:
    case DeclKind::kAlias:
    case DeclKind::kInterface:
    case DeclKind::kValue:
    case DeclKind::kValueBox:
    case DeclKind::kNative:
      break;
    case DeclKind::kModule:
    case DeclKind::kEnumerator:
    case DeclKind::kException:
    case DeclKind::kConst:
      fail(at, "'" + text + "' is not a type");
    }
    Type *t = new_type(TypeKind::kNamed);
    t->decl = d;
    return t;
  }

  const Type *resolve_alias(const Type *t)
  {
    for (int n = 0; t->kind == TypeKind::kNamed && t->decl->kind == DeclKind::kAlias; n++) {
      if (n > kMaxNesting)
        break;
      t = t->decl->type;
    }
    return t;
  }

  // --- Constant expressions ---

  ConstVal const_expr(Decl *scope, const Type *target = nullptr)
  {
    target_ = target ? resolve_alias(target) : nullptr;
    return expr_or(scope, 0);
  }

  static bool is_int(const ConstVal &v)
  {
    return v.kind == ConstVal::kInt;
  }
  static bool is_num(const ConstVal &v)
  {
    return v.kind == ConstVal::kInt || v.kind == ConstVal::kFloat;
  }
  static long double as_float(const ConstVal &v)
  {
    if (v.kind == ConstVal::kFloat)
      return v.f;
    const auto m = static_cast<long double>(v.mag);
    return v.neg ? -m : m;
  }
  static ConstVal int_of(bool neg, uint64_t mag)
  {
    ConstVal v;
    v.kind = ConstVal::kInt;
    v.neg = neg && mag != 0;
    v.mag = mag;
    return v;
  }
  // Two's complement bits of an integer value, for the bitwise operators.
  uint64_t bits(const ConstVal &v, const IdlPlace &at)
  {
    if (v.neg && v.mag > (uint64_t{1} << 63))
      fail(at, "integer constant out of range");
    return v.neg ? 0 - v.mag : v.mag;
  }
  ConstVal from_bits(uint64_t b, bool signed_result)
  {
    if (signed_result && (b >> 63))
      return int_of(true, 0 - b);
    return int_of(false, b);
  }

  ConstVal binary(const std::string &op, const ConstVal &a, const ConstVal &b, const IdlPlace &at)
  {
    if (a.kind == ConstVal::kFixed || b.kind == ConstVal::kFixed)
      return fixed_binary(op, a, b, at);
    if (!is_num(a) || !is_num(b))
      fail(at, "operator " + op + " needs numbers");
    if (op == "|" || op == "^" || op == "&" || op == "<<" || op == ">>" || op == "%") {
      if (!is_int(a) || !is_int(b))
        fail(at, "operator " + op + " needs integers");
    }
    if (a.kind == ConstVal::kFloat || b.kind == ConstVal::kFloat) {
      const long double x = as_float(a), y = as_float(b);
      ConstVal r;
      r.kind = ConstVal::kFloat;
      if (op == "+")
        r.f = x + y;
      else if (op == "-")
        r.f = x - y;
      else if (op == "*")
        r.f = x * y;
      else {
        if (y == 0)
          fail(at, "division by zero");
        r.f = x / y;
      }
      if (!std::isfinite(static_cast<double>(r.f)))
        fail(at, "floating constant out of range");
      return r;
    }
    const bool signed_result = a.neg || b.neg;
    if (op == "|" || op == "^" || op == "&") {
      const uint64_t x = bits(a, at), y = bits(b, at);
      return from_bits(op == "|" ? x | y : op == "^" ? x ^ y : x & y, signed_result);
    }
    if (op == "<<" || op == ">>") {
      if (b.neg || b.mag >= 64)
        fail(at, "shift count must be from 0 to 63");
      if (op == ">>")
        return a.neg ? int_of(true, ((a.mag - 1) >> b.mag) + 1) : int_of(false, a.mag >> b.mag);
      if (a.neg)
        fail(at, "left shift of a negative value");
      if (b.mag && (a.mag >> (64 - b.mag)))
        fail(at, "integer constant out of range");
      return int_of(false, a.mag << b.mag);
    }
    if (op == "+" || op == "-") {
      const bool bneg = op == "-" ? !b.neg : b.neg;
      if (a.neg == bneg) {
        uint64_t sum;
        if (__builtin_add_overflow(a.mag, b.mag, &sum))
          fail(at, "integer constant out of range");
        return int_of(a.neg, sum);
      }
      return a.mag >= b.mag ? int_of(a.neg, a.mag - b.mag) : int_of(bneg, b.mag - a.mag);
    }
    if (op == "*") {
      uint64_t prod;
      if (__builtin_mul_overflow(a.mag, b.mag, &prod))
        fail(at, "integer constant out of range");
      return int_of(a.neg != b.neg, prod);
    }
    if (b.mag == 0)
      fail(at, "division by zero");
    if (op == "/")
      return int_of(a.neg != b.neg, a.mag / b.mag);
    return int_of(a.neg, a.mag % b.mag);
  }

  ConstVal as_fixed(const ConstVal &v, const IdlPlace &at)
  {
    if (v.kind == ConstVal::kFixed)
      return v;
    if (v.kind != ConstVal::kInt)
      fail(at, "a fixed-point expression takes fixed-point and integer operands");
    ConstVal f;
    f.kind = ConstVal::kFixed;
    f.neg = v.neg;
    f.s = std::to_string(v.mag);
    return f;
  }

  ConstVal fixed_binary(const std::string &op, const ConstVal &x, const ConstVal &y,
                        const IdlPlace &at)
  {
    ConstVal a = as_fixed(x, at), b = as_fixed(y, at);
    ConstVal r;
    r.kind = ConstVal::kFixed;
    if (op == "+" || op == "-") {
      // Aligned to one scale and one length, then added or subtracted as magnitudes.
      const uint32_t scale = std::max(a.scale, b.scale);
      a.s.append(scale - a.scale, '0');
      b.s.append(scale - b.scale, '0');
      const size_t len = std::max(a.s.size(), b.s.size());
      a.s.insert(0, len - a.s.size(), '0');
      b.s.insert(0, len - b.s.size(), '0');
      const bool bneg = op == "-" ? !b.neg : b.neg;
      r.scale = scale;
      if (a.neg == bneg) {
        r.s = fixed_add_digits(a.s, b.s);
        r.neg = a.neg;
      } else if (a.s >= b.s) {
        r.s = fixed_sub_digits(a.s, b.s);
        r.neg = a.neg;
      } else {
        r.s = fixed_sub_digits(b.s, a.s);
        r.neg = bneg;
      }
    } else if (op == "*") {
      std::vector<int> prod(a.s.size() + b.s.size(), 0);
      for (size_t i = a.s.size(); i-- > 0;)
        for (size_t j = b.s.size(); j-- > 0;)
          prod[i + j + 1] += (a.s[i] - '0') * (b.s[j] - '0');
      for (size_t k = prod.size(); k-- > 1;) {
        prod[k - 1] += prod[k] / 10;
        prod[k] %= 10;
      }
      for (int d : prod)
        r.s += static_cast<char>('0' + d);
      r.scale = a.scale + b.scale;
      r.neg = a.neg != b.neg;
    } else if (op == "/") {
      if (b.s == "0")
        fail(at, "division by zero");
      // Digits enough past the point that 31 significant ones are kept after the truncation.
      const uint32_t extra = 2 * kMaxFixedDigits;
      r.s = fixed_divide_digits(a.s + std::string(b.scale + extra, '0'), b.s);
      r.scale = a.scale + extra;
      r.neg = a.neg != b.neg;
    } else {
      fail(at, "operator " + op + " does not apply to fixed-point values");
    }
    fixed_normalize(r);
    // A result of more than 31 digits keeps 31, the digits after the point truncated; one whose
    // integer part is longer does not fit.
    if (r.s.size() > kMaxFixedDigits) {
      const size_t drop = r.s.size() - kMaxFixedDigits;
      if (drop > r.scale)
        fail(at, "fixed-point constant of more than 31 digits");
      r.s.resize(kMaxFixedDigits);
      r.scale -= static_cast<uint32_t>(drop);
      fixed_normalize(r);
    }
    return r;
  }

  ConstVal expr_or(Decl *scope, int level)
  {
    static const char *const kLevels[][3] = {{"|"},        {"^"},      {"&"},
                                             {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
    if (level == 6)
      return unary(scope);
    ConstVal v = expr_or(scope, level + 1);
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
          ConstVal rhs = expr_or(scope, level + 1);
          v = binary(o, v, rhs, at);
          matched = true;
          break;
        }
      }
      if (!matched)
        return v;
    }
  }

  ConstVal unary(Decl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace at = tok.place;
    if (tok.kind == IdlTok::kPunct && (tok.text == "-" || tok.text == "+" || tok.text == "~")) {
      const std::string op = tok.text;
      next();
      if (++expr_nesting_ > kMaxNesting)
        fail(at, "expression nested too deeply");
      ConstVal v = unary(scope);
      expr_nesting_--;
      if (v.kind == ConstVal::kFixed) {
        if (op == "~")
          fail(at, "operator ~ does not apply to fixed-point values");
        if (op == "-" && v.s != "0")
          v.neg = !v.neg;
        return v;
      }
      if (op == "+") {
        if (!is_num(v))
          fail(at, "unary + needs a number");
        return v;
      }
      if (op == "-") {
        if (v.kind == ConstVal::kFloat) {
          v.f = -v.f;
          return v;
        }
        if (!is_int(v))
          fail(at, "unary - needs a number");
        return int_of(!v.neg, v.mag);
      }
      if (!is_int(v))
        fail(at, "operator ~ needs an integer");
      // ~x is -x - 1, or the complement within an unsigned target type.
      if (target_ && target_->kind == TypeKind::kBasic && !v.neg) {
        const int width = target_->basic == CORBA_tk_ushort      ? 16
                          : target_->basic == CORBA_tk_ulong     ? 32
                          : target_->basic == CORBA_tk_ulonglong ? 64
                          : target_->basic == CORBA_tk_octet     ? 8
                                                                 : 0;
        if (width) {
          const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
          return int_of(false, ~v.mag & mask);
        }
      }
      return v.neg ? int_of(false, v.mag - 1) : int_of(true, v.mag + 1);
    }
    return primary(scope);
  }

  ConstVal primary(Decl *scope)
  {
    const IdlToken &tok = peek();
    const IdlPlace at = tok.place;
    ConstVal v;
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
      return int_of(false, mag);
    }
    case IdlTok::kFloat:
      next();
      v.kind = ConstVal::kFloat;
      v.f = std::strtold(tok.text.c_str(), nullptr);
      if (!std::isfinite(static_cast<double>(v.f)))
        fail(at, "floating literal out of range");
      return v;
    case IdlTok::kFixed: {
      next();
      v.kind = ConstVal::kFixed;
      const size_t point = tok.text.find('.');
      v.s = tok.text;
      if (point != std::string::npos) {
        v.s.erase(point, 1);
        v.scale = static_cast<uint32_t>(tok.text.size() - point - 1);
      }
      fixed_normalize(v);
      if (v.s.size() > kMaxFixedDigits)
        fail(at, "fixed-point literal of more than 31 digits");
      return v;
    }
    case IdlTok::kChar:
      next();
      if (tok.text.size() != 1)
        fail(at, "a character literal holds one character");
      v.kind = ConstVal::kChar;
      v.mag = static_cast<unsigned char>(tok.text[0]);
      return v;
    case IdlTok::kWChar:
      next();
      v.kind = ConstVal::kWChar;
      v.mag = utf8_code(tok.text, at);
      return v;
    case IdlTok::kString:
    case IdlTok::kWString: {
      next();
      v.kind = tok.kind == IdlTok::kString ? ConstVal::kString : ConstVal::kWString;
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
        v.kind = ConstVal::kBool;
        v.mag = tok.text == "TRUE";
        return v;
      }
      return named_constant(scope);
    default:
      break;
    }
    expected("a constant expression");
  }

  ConstVal named_constant(Decl *scope)
  {
    std::string text;
    IdlPlace where;
    Decl *d = scoped_name(scope, &text, &where);
    if (d->kind == DeclKind::kConst)
      return d->value;
    if (d->kind == DeclKind::kEnumerator) {
      ConstVal v;
      v.kind = ConstVal::kEnum;
      v.mag = d->ordinal;
      v.enum_type = d->enum_of;
      return v;
    }
    fail(where, "'" + text + "' is not a constant");
  }

  uint32_t utf8_code(const std::string &s, const IdlPlace &at)
  {
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    uint32_t code = 0;
    size_t len = 0;
    if (p[0] < 0x80) {
      code = p[0];
      len = 1;
    } else if ((p[0] & 0xE0) == 0xC0 && s.size() >= 2) {
      code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
      len = 2;
    } else if ((p[0] & 0xF0) == 0xE0 && s.size() >= 3) {
      code = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      len = 3;
    }
    if (len == 0 || len != s.size() || code > 0xFFFF)
      fail(at, "a wide character literal holds one character of 16 bits");
    return code;
  }

  // The value as the declared type holds it, or a failure naming why it does not fit.
  ConstVal coerce(ConstVal v, const Type *type, const IdlPlace &at)
  {
    const Type *t = resolve_alias(type);
    switch (t->kind) {
    case TypeKind::kString:
    case TypeKind::kWString: {
      const bool wide = t->kind == TypeKind::kWString;
      if (v.kind != (wide ? ConstVal::kWString : ConstVal::kString))
        fail(at, wide ? "expected a wide string constant" : "expected a string constant");
      if (!wide && v.s.find('\0') != std::string::npos)
        fail(at, "a string constant holds no NUL");
      if (t->bound && v.s.size() > t->bound)
        fail(at, "string constant longer than its bound");
      return v;
    }
    case TypeKind::kFixed: {
      if (v.kind != ConstVal::kFixed && v.kind != ConstVal::kInt)
        fail(at, "expected a fixed-point constant");
      ConstVal f = as_fixed(v, at);
      if (f.s.size() > kMaxFixedDigits)
        fail(at, "fixed-point constant of more than 31 digits");
      if (t->digits == 0) // fixed alone: the type the value gives
        return f;
      if (f.scale > static_cast<uint32_t>(t->scale))
        fail(at, "fixed-point constant with more digits after the point than its type");
      if (f.s != "0" && f.s.size() - f.scale > static_cast<size_t>(t->digits - t->scale))
        fail(at, "fixed-point constant out of range of its type");
      return f;
    }
    case TypeKind::kNamed:
      if (t->decl->kind == DeclKind::kEnum) {
        if (v.kind != ConstVal::kEnum || v.enum_type != t->decl)
          fail(at, "expected an enumerator of " + t->decl->scoped);
        return v;
      }
      fail(at, "no constant of this type");
    case TypeKind::kSequence:
    case TypeKind::kArray:
      fail(at, "no constant of this type");
    case TypeKind::kBasic:
      break;
    }
    if (v.kind == ConstVal::kFixed)
      fail(at, "fixed-point constants are not supported yet");
    switch (t->basic) {
    case CORBA_tk_boolean:
      if (v.kind != ConstVal::kBool)
        fail(at, "expected TRUE or FALSE");
      return v;
    case CORBA_tk_char:
      if (v.kind != ConstVal::kChar)
        fail(at, "expected a character constant");
      return v;
    case CORBA_tk_wchar:
      if (v.kind != ConstVal::kWChar)
        fail(at, "expected a wide character constant");
      return v;
    case CORBA_tk_float:
    case CORBA_tk_double:
    case CORBA_tk_longdouble: {
      if (!is_num(v))
        fail(at, "expected a floating constant");
      ConstVal r;
      r.kind = ConstVal::kFloat;
      r.f = as_float(v);
      const long double max = t->basic == CORBA_tk_float ? std::numeric_limits<float>::max()
                                                         : std::numeric_limits<double>::max();
      if (r.f > max || r.f < -max)
        fail(at, "floating constant out of range of its type");
      return r;
    }
    default:
      break;
    }
    if (!is_int(v))
      fail(at, "expected an integer constant");
    uint64_t max_pos = 0, max_neg = 0;
    switch (t->basic) {
    case CORBA_tk_short:
      max_pos = 0x7FFF;
      max_neg = 0x8000;
      break;
    case CORBA_tk_ushort:
      max_pos = 0xFFFF;
      break;
    case CORBA_tk_long:
      max_pos = 0x7FFFFFFF;
      max_neg = 0x80000000u;
      break;
    case CORBA_tk_ulong:
      max_pos = 0xFFFFFFFFu;
      break;
    case CORBA_tk_longlong:
      max_pos = 0x7FFFFFFFFFFFFFFFull;
      max_neg = 0x8000000000000000ull;
      break;
    case CORBA_tk_ulonglong:
      max_pos = ~uint64_t{0};
      break;
    case CORBA_tk_octet:
      max_pos = 0xFF;
      break;
    default:
      fail(at, "no constant of this type");
    }
    if (v.neg ? v.mag > max_neg : v.mag > max_pos)
      fail(at, "integer constant out of range of its type");
    return v;
  }

  // --- The repository ---

  std::string repository_id(const Decl *d)
  {
    if (!d->explicit_id.empty())
      return d->explicit_id;
    std::vector<const Decl *> chain;
    for (const Decl *s = d; s && s != &root_; s = s->scope)
      chain.insert(chain.begin(), s);
    std::string prefix = d->prefix;
    size_t from = d->prefix_depth;
    // A typeprefix of an enclosing scope set nearer than the prefix pragma wins.
    for (size_t k = chain.size(); k-- > 0;) {
      const Decl *s = chain[k];
      if (s != d && s->has_typeprefix && k + 1 > d->prefix_depth) {
        prefix = s->typeprefix;
        from = k;
        break;
      }
    }
    std::string id = "IDL:";
    if (!prefix.empty())
      id += prefix + "/";
    for (size_t k = std::min(from, chain.size() - 1); k < chain.size(); k++)
      id += chain[k]->name + (k + 1 < chain.size() ? "/" : "");
    return id + ":" + d->version;
  }

  struct TcHold {
    CORBA_TypeCode tc = nullptr;
    ~TcHold()
    {
      if (tc)
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
    }
  };

  [[noreturn]] void unsupported(const Decl *d, const std::string &why)
  {
    throw Unsupported{d, why};
  }
  struct Unsupported {
    const Decl *d;
    std::string why;
  };

  CORBA_TypeCode checked(CORBA_TypeCode tc, CORBA_Environment &ev, const Decl *d)
  {
    if (ev._major != CORBA_NO_EXCEPTION) {
      const std::string id = ev._id ? ev._id : "";
      CORBA_exception_free(&ev);
      if (id == ex_CORBA_NO_MEMORY)
        throw std::bad_alloc();
      fail(d->place, "the TypeCode of '" + d->scoped + "' is refused (" + id + ")");
    }
    return tc;
  }

  // A new reference to the type's TypeCode.
  CORBA_TypeCode type_tc(const Type *t, int depth = 0)
  {
    if (depth > kMaxNesting)
      throw IdlFailure{{}, "types nested too deeply"};
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    switch (t->kind) {
    case TypeKind::kBasic:
      if (t->value_base) {
        CORBA_ValueMemberSeq none = {0, 0, nullptr, CORBA_FALSE};
        return checked(CORBA_ORB_create_value_tc(nullptr, "IDL:omg.org/CORBA/ValueBase:1.0",
                                                 "ValueBase", CORBA_VM_NONE, nullptr, &none, &ev),
                       ev, &root_);
      }
      return static_cast<CORBA_TypeCode>(orb_duplicate(basic_tc(t->basic)));
    case TypeKind::kString:
    case TypeKind::kWString:
      if (!t->bound)
        return t->kind == TypeKind::kString ? TC_CORBA_string : TC_CORBA_wstring;
      return checked(t->kind == TypeKind::kString
                         ? CORBA_ORB_create_string_tc(nullptr, t->bound, &ev)
                         : CORBA_ORB_create_wstring_tc(nullptr, t->bound, &ev),
                     ev, &root_);
    case TypeKind::kFixed:
      return checked(CORBA_ORB_create_fixed_tc(nullptr, t->digits, t->scale, &ev), ev, &root_);
    case TypeKind::kSequence: {
      TcHold elem{type_tc(t->elem, depth + 1)};
      return checked(CORBA_ORB_create_sequence_tc(nullptr, t->bound, elem.tc, &ev), ev, &root_);
    }
    case TypeKind::kArray: {
      TcHold inner{type_tc(t->elem, depth + 1)};
      for (size_t k = t->dims.size(); k-- > 0;) {
        CORBA_TypeCode a =
            checked(CORBA_ORB_create_array_tc(nullptr, t->dims[k], inner.tc, &ev), ev, &root_);
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(inner.tc), nullptr);
        inner.tc = a;
      }
      CORBA_TypeCode out = inner.tc;
      inner.tc = nullptr;
      return out;
    }
    case TypeKind::kNamed:
      return static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(t->decl, depth + 1)));
    }
    return nullptr;
  }

  static CORBA_TypeCode basic_tc(CORBA_TCKind kind)
  {
    switch (kind) {
    case CORBA_tk_short:
      return TC_CORBA_short;
    case CORBA_tk_long:
      return TC_CORBA_long;
    case CORBA_tk_ushort:
      return TC_CORBA_unsigned_short;
    case CORBA_tk_ulong:
      return TC_CORBA_unsigned_long;
    case CORBA_tk_float:
      return TC_CORBA_float;
    case CORBA_tk_double:
      return TC_CORBA_double;
    case CORBA_tk_boolean:
      return TC_CORBA_boolean;
    case CORBA_tk_char:
      return TC_CORBA_char;
    case CORBA_tk_octet:
      return TC_CORBA_octet;
    case CORBA_tk_any:
      return TC_CORBA_any;
    case CORBA_tk_TypeCode:
      return TC_CORBA_TypeCode;
    case CORBA_tk_objref:
      return TC_CORBA_Object;
    case CORBA_tk_longlong:
      return TC_CORBA_long_long;
    case CORBA_tk_ulonglong:
      return TC_CORBA_unsigned_long_long;
    case CORBA_tk_longdouble:
      return TC_CORBA_long_double;
    case CORBA_tk_wchar:
      return TC_CORBA_wchar;
    default:
      return TC_void;
    }
  }

  // The label as an any of the discriminator's type; the caller frees its value.
  void label_any(const ConstVal &v, CORBA_TypeCode disc, CORBA_any &label)
  {
    label._type = disc;
    label._release = CORBA_FALSE;
    label._value = Nuvak_alloc_by_tc(disc);
    if (!label._value)
      throw std::bad_alloc();
    write_integer(orb_unalias(disc), label._value, v);
  }

  // An integer, character, boolean or enumerator value into memory of its type.
  static void write_integer(CORBA_TypeCode ut, void *val, const ConstVal &v)
  {
    const auto sval =
        v.neg ? static_cast<CORBA_long_long>(0 - v.mag) : static_cast<CORBA_long_long>(v.mag);
    switch (CORBA_TypeCode_kind(ut, nullptr)) {
    case CORBA_tk_short:
      *static_cast<CORBA_short *>(val) = static_cast<CORBA_short>(sval);
      break;
    case CORBA_tk_long:
      *static_cast<CORBA_long *>(val) = static_cast<CORBA_long>(sval);
      break;
    case CORBA_tk_ushort:
      *static_cast<CORBA_unsigned_short *>(val) = static_cast<CORBA_unsigned_short>(v.mag);
      break;
    case CORBA_tk_ulong:
      *static_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v.mag);
      break;
    case CORBA_tk_longlong:
      *static_cast<CORBA_long_long *>(val) = sval;
      break;
    case CORBA_tk_ulonglong:
      *static_cast<CORBA_unsigned_long_long *>(val) = v.mag;
      break;
    case CORBA_tk_octet:
      *static_cast<CORBA_octet *>(val) = static_cast<CORBA_octet>(v.mag);
      break;
    case CORBA_tk_boolean:
      *static_cast<CORBA_boolean *>(val) = v.mag ? 1 : 0;
      break;
    case CORBA_tk_char:
      *static_cast<CORBA_char *>(val) = static_cast<CORBA_char>(v.mag);
      break;
    case CORBA_tk_wchar:
      *static_cast<CORBA_wchar *>(val) = static_cast<CORBA_wchar>(v.mag);
      break;
    case CORBA_tk_enum:
      *static_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v.mag);
      break;
    case CORBA_tk_null:
    case CORBA_tk_void:
    case CORBA_tk_float:
    case CORBA_tk_double:
    case CORBA_tk_any:
    case CORBA_tk_TypeCode:
    case CORBA_tk_Principal:
    case CORBA_tk_objref:
    case CORBA_tk_struct:
    case CORBA_tk_union:
    case CORBA_tk_string:
    case CORBA_tk_sequence:
    case CORBA_tk_array:
    case CORBA_tk_alias:
    case CORBA_tk_except:
    case CORBA_tk_longdouble:
    case CORBA_tk_wstring:
    case CORBA_tk_fixed:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      break;
    }
  }

  // The declaration's TypeCode, built once (not a new reference).
  CORBA_TypeCode decl_tc(Decl *d, int depth)
  {
    if (d->tc)
      return d->tc;
    if (!d->unsupported.empty())
      throw Unsupported{d, d->unsupported};
    if (d->building)
      throw Unsupported{d, "recursive types through forward declarations are not supported yet"};
    if (!d->defined)
      throw IdlFailure{d->place, "'" + d->scoped + "' is forward-declared but never defined"};
    if (depth > kMaxNesting)
      throw IdlFailure{d->place, "types nested too deeply"};
    d->building = true;
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    const char *id = d->id.c_str();
    const char *name = d->name.c_str();
    CORBA_TypeCode tc = nullptr;
    try {
      switch (d->kind) {
      case DeclKind::kStruct:
      case DeclKind::kException: {
        std::vector<TcHold> holds(d->members.size());
        std::vector<CORBA_StructMember> members(d->members.size());
        for (size_t k = 0; k < d->members.size(); k++) {
          holds[k].tc = type_tc(d->members[k].second, depth);
          members[k] = {const_cast<CORBA_char *>(d->members[k].first.c_str()), holds[k].tc,
                        nullptr};
        }
        CORBA_StructMemberSeq seq = {static_cast<CORBA_unsigned_long>(members.size()),
                                     static_cast<CORBA_unsigned_long>(members.size()),
                                     members.data(), CORBA_FALSE};
        tc = checked(d->kind == DeclKind::kStruct
                         ? CORBA_ORB_create_struct_tc(nullptr, id, name, &seq, &ev)
                         : CORBA_ORB_create_exception_tc(nullptr, id, name, &seq, &ev),
                     ev, d);
        break;
      }
      case DeclKind::kUnion: {
        // The discriminator's TypeCode is that of the type an alias stands for, as other ORBs
        // give it.
        TcHold disc{type_tc(resolve_alias(d->disc), depth)};
        std::vector<TcHold> holds;
        std::vector<CORBA_UnionMember> members;
        struct LabelFree {
          std::vector<CORBA_UnionMember> *m;
          ~LabelFree()
          {
            for (auto &u : *m)
              if (u.label._value && u.label._type != TC_CORBA_octet)
                Nuvak_free(u.label._value);
          }
        } label_free{&members};
        holds.reserve(d->cases.size() * 2 + 1);
        static CORBA_octet zero = 0;
        for (const UnionCase &c : d->cases) {
          holds.emplace_back();
          holds.back().tc = type_tc(c.type, depth);
          for (const ConstVal &v : c.labels) {
            CORBA_UnionMember m{
                const_cast<CORBA_char *>(c.name.c_str()), {}, holds.back().tc, nullptr};
            m.label._value = nullptr;
            members.push_back(m);
            label_any(v, disc.tc, members.back().label);
          }
          if (c.is_default) {
            CORBA_UnionMember m{const_cast<CORBA_char *>(c.name.c_str()),
                                {TC_CORBA_octet, &zero, CORBA_FALSE},
                                holds.back().tc,
                                nullptr};
            members.push_back(m);
          }
        }
        CORBA_UnionMemberSeq seq = {static_cast<CORBA_unsigned_long>(members.size()),
                                    static_cast<CORBA_unsigned_long>(members.size()),
                                    members.data(), CORBA_FALSE};
        tc = checked(CORBA_ORB_create_union_tc(nullptr, id, name, disc.tc, &seq, &ev), ev, d);
        break;
      }
      case DeclKind::kEnum: {
        std::vector<CORBA_char *> names;
        for (const std::string &e : d->enumerators)
          names.push_back(const_cast<CORBA_char *>(e.c_str()));
        CORBA_EnumMemberSeq seq = {static_cast<CORBA_unsigned_long>(names.size()),
                                   static_cast<CORBA_unsigned_long>(names.size()), names.data(),
                                   CORBA_FALSE};
        tc = checked(CORBA_ORB_create_enum_tc(nullptr, id, name, &seq, &ev), ev, d);
        break;
      }
      case DeclKind::kAlias: {
        TcHold content{type_tc(d->type, depth)};
        tc = checked(CORBA_ORB_create_alias_tc(nullptr, id, name, content.tc, &ev), ev, d);
        break;
      }
      case DeclKind::kInterface:
        tc = checked(d->local      ? CORBA_ORB_create_local_interface_tc(nullptr, id, name, &ev)
                     : d->abstract ? CORBA_ORB_create_abstract_interface_tc(nullptr, id, name, &ev)
                                   : CORBA_ORB_create_interface_tc(nullptr, id, name, &ev),
                     ev, d);
        break;
      case DeclKind::kValueBox: {
        TcHold content{type_tc(d->type, depth)};
        tc = checked(CORBA_ORB_create_value_box_tc(nullptr, id, name, content.tc, &ev), ev, d);
        break;
      }
      case DeclKind::kNative:
        tc = checked(CORBA_ORB_create_native_tc(nullptr, id, name, &ev), ev, d);
        break;
      case DeclKind::kValue: {
        // The concrete base is the first base when it is not abstract.
        TcHold base;
        if (!d->bases.empty() && !d->bases[0]->abstract)
          base.tc = static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(d->bases[0], depth + 1)));
        std::vector<TcHold> holds(d->members.size());
        std::vector<CORBA_ValueMember> members(d->members.size());
        for (size_t k = 0; k < d->members.size(); k++) {
          holds[k].tc = type_tc(d->members[k].second, depth);
          members[k] = {const_cast<CORBA_char *>(d->members[k].first.c_str()), holds[k].tc, nullptr,
                        d->access[k]};
        }
        CORBA_ValueMemberSeq seq = {static_cast<CORBA_unsigned_long>(members.size()),
                                    static_cast<CORBA_unsigned_long>(members.size()),
                                    members.data(), CORBA_FALSE};
        tc = checked(CORBA_ORB_create_value_tc(nullptr, id, name, d->modifier, base.tc, &seq, &ev),
                     ev, d);
        break;
      }
      case DeclKind::kModule:
      case DeclKind::kEnumerator:
      case DeclKind::kConst:
        throw IdlFailure{d->place, "'" + d->scoped + "' is not a type"};
      }
    } catch (...) {
      d->building = false;
      throw;
    }
    d->building = false;
    d->tc = tc;
    return tc;
  }

  static bool is_named_type(DeclKind k)
  {
    switch (k) {
    case DeclKind::kStruct:
    case DeclKind::kUnion:
    case DeclKind::kEnum:
    case DeclKind::kAlias:
    case DeclKind::kException:
    case DeclKind::kInterface:
    case DeclKind::kValue:
    case DeclKind::kValueBox:
    case DeclKind::kNative:
      return true;
    case DeclKind::kModule:
    case DeclKind::kEnumerator:
    case DeclKind::kConst:
      return false;
    }
    return false;
  }

  // A fixed-point value as values of its type hold it, packed decimal as CDR carries it: two
  // digits an octet, the type's digits (a zero first when they are even in number), then the
  // sign, 0xC or 0xD. The value fits the type (coerce checked it).
  static void write_fixed(const Type *t, CORBA_octet *val, const ConstVal &v)
  {
    const size_t digits = t->digits;
    const size_t scale = static_cast<size_t>(t->scale);
    std::string all = v.s + std::string(scale - v.scale, '0');
    all.insert(0, digits - std::min(digits, all.size()), '0');
    std::string nibbles = (digits % 2 == 0 ? "0" : "") + all;
    const size_t bytes = digits / 2 + 1;
    for (size_t k = 0; k < bytes; k++) {
      const int hi = nibbles[2 * k] - '0';
      const int lo = 2 * k + 1 < nibbles.size() ? nibbles[2 * k + 1] - '0' : (v.neg ? 0xD : 0xC);
      val[k] = static_cast<CORBA_octet>(hi << 4 | lo);
    }
  }

  CORBA_any *constant_any(const Decl *d)
  {
    CORBA_TypeCode tc = type_tc(d->type);
    CORBA_any *any = CORBA_any__alloc();
    if (!any) {
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
      throw std::bad_alloc();
    }
    any->_type = tc;
    any->_release = CORBA_TRUE;
    any->_value = Nuvak_alloc_by_tc(tc);
    if (!any->_value) {
      CORBA_free(any);
      throw std::bad_alloc();
    }
    CORBA_TypeCode ut = orb_unalias(tc);
    void *val = any->_value;
    const ConstVal &v = d->value;
    switch (CORBA_TypeCode_kind(ut, nullptr)) {
    case CORBA_tk_short:
    case CORBA_tk_long:
    case CORBA_tk_ushort:
    case CORBA_tk_ulong:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_octet:
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_wchar:
    case CORBA_tk_enum:
      write_integer(ut, val, v);
      break;
    case CORBA_tk_float:
      *static_cast<CORBA_float *>(val) = static_cast<CORBA_float>(v.f);
      break;
    case CORBA_tk_double:
      *static_cast<CORBA_double *>(val) = static_cast<CORBA_double>(v.f);
      break;
    case CORBA_tk_longdouble:
      *static_cast<CORBA_long_double *>(val) = static_cast<CORBA_long_double>(v.f);
      break;
    case CORBA_tk_string: {
      CORBA_char *s = CORBA_string_dup(v.s.c_str());
      if (!s) {
        CORBA_free(any);
        throw std::bad_alloc();
      }
      *static_cast<CORBA_char **>(val) = s;
      break;
    }
    case CORBA_tk_wstring: {
      std::vector<CORBA_wchar> units;
      for (size_t k = 0; k < v.s.size();) {
        const auto c0 = static_cast<unsigned char>(v.s[k]);
        size_t len = c0 < 0x80 ? 1 : (c0 & 0xE0) == 0xC0 ? 2 : 3;
        units.push_back(static_cast<CORBA_wchar>(utf8_code(v.s.substr(k, len), d->place)));
        k += len;
      }
      CORBA_wchar *w = CORBA_wstring_alloc(static_cast<CORBA_unsigned_long>(units.size()));
      if (!w) {
        CORBA_free(any);
        throw std::bad_alloc();
      }
      for (size_t k = 0; k < units.size(); k++)
        w[k] = units[k];
      *static_cast<CORBA_wchar **>(val) = w;
      break;
    }
    case CORBA_tk_null:
    case CORBA_tk_void:
    case CORBA_tk_any:
    case CORBA_tk_TypeCode:
    case CORBA_tk_Principal:
    case CORBA_tk_objref:
    case CORBA_tk_struct:
    case CORBA_tk_union:
    case CORBA_tk_sequence:
    case CORBA_tk_array:
    case CORBA_tk_alias:
    case CORBA_tk_fixed:
      write_fixed(resolve_alias(d->type), static_cast<CORBA_octet *>(val), v);
      break;
    case CORBA_tk_except:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      CORBA_free(any);
      throw IdlFailure{d->place, "no constant of this type"};
    }
    return any;
  }

  void finish()
  {
    for (Decl *d : order_)
      d->id = repository_id(d);
    for (Decl *d : order_) {
      if (d->kind == DeclKind::kConst) {
        IdlConstant c;
        c.scoped = d->scoped;
        c.id = d->id;
        c.value = constant_any(d);
        repo_.constants.push_back(std::move(c));
        repo_.constant_index[d->scoped] = repo_.constants.size() - 1;
        repo_.constant_index[d->id] = repo_.constants.size() - 1;
        continue;
      }
      if (!is_named_type(d->kind))
        continue;
      IdlNamedType entry;
      entry.scoped = d->scoped;
      entry.id = d->id;
      try {
        if (!d->defined && (d->kind == DeclKind::kStruct || d->kind == DeclKind::kUnion ||
                            d->kind == DeclKind::kValue))
          throw IdlFailure{d->place, "'" + d->scoped + "' is forward-declared but never defined"};
        if (!d->defined) {
          // A forward interface never defined still names an object reference.
          d->defined = true;
        }
        entry.tc = static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(d, 0)));
      } catch (const Unsupported &u) {
        entry.unsupported = u.why;
      }
      repo_.types.push_back(std::move(entry));
      repo_.type_index[d->scoped] = repo_.types.size() - 1;
      repo_.type_index[d->id] = repo_.types.size() - 1;
      if (d->kind == DeclKind::kInterface)
        interface_info(d);
    }
  }

  void collect_operations(const Decl *iface, std::vector<const Operation *> &out,
                          std::vector<const Decl *> &seen, int depth)
  {
    if (depth > kMaxNesting)
      return;
    for (const Decl *s : seen)
      if (s == iface)
        return;
    seen.push_back(iface);
    for (const Operation &op : iface->operations)
      out.push_back(&op);
    for (const Decl *base : iface->bases)
      collect_operations(base, out, seen, depth + 1);
  }

  void interface_info(const Decl *d)
  {
    IdlInterfaceInfo info;
    info.scoped = d->scoped;
    info.id = d->id;
    std::vector<const Operation *> ops;
    std::vector<const Decl *> seen;
    collect_operations(d, ops, seen, 0);
    for (const Operation *op : ops) {
      IdlOperationInfo rec;
      rec.name = op->name;
      rec.oneway = op->oneway;
      try {
        rec.result = op->result ? type_tc(op->result) : TC_void;
        for (const Param &p : op->params)
          rec.params.push_back({p.name, p.mode, type_tc(p.type)});
        for (const Decl *e : op->raises)
          rec.raises.push_back(
              static_cast<CORBA_TypeCode>(orb_duplicate(decl_tc(const_cast<Decl *>(e), 0))));
      } catch (const Unsupported &u) {
        rec.unsupported = u.why;
      }
      rec.contexts = op->contexts;
      info.operations.push_back(std::move(rec));
    }
    repo_.interfaces.push_back(std::move(info));
    repo_.interface_index[d->scoped] = repo_.interfaces.size() - 1;
    repo_.interface_index[d->id] = repo_.interfaces.size() - 1;
  }

  const std::vector<IdlToken> &t_;
  size_t i_ = 0;
  Nuvak_IDL_Repository_struct &repo_;
  Decl root_;
  Decl typecode_marker_;
  Decl *current_ = &root_;
  uint32_t scope_depth_ = 0;
  int nesting_ = 0;
  int expr_nesting_ = 0;
  int type_nesting_ = 0;
  bool bare_fixed_ = false; // a const's type is read: fixed may stand alone
  int template_depth_ = 0;  // angle brackets open around the expression being read
  const Type *target_ = nullptr;
  std::vector<PrefixState> prefixes_;
  std::vector<std::unique_ptr<Decl>> decls_;
  std::vector<std::unique_ptr<Type>> types_;
  std::vector<Decl *> order_;
};

} // namespace

void idl_parse(const std::vector<IdlToken> &tokens, Nuvak_IDL_Repository_struct &repo)
{
  Parser(tokens, repo).run();
}
