// The IDL parser's state and the declarations of its parts, private to idl/: the reading of
// tokens lives here; idl/parse.cpp holds scopes and names, idl/parse_pragma.cpp pragmas,
// idl/parse_decl.cpp definitions, idl/parse_interface.cpp interfaces and values,
// idl/parse_type.cpp types and idl/parse_expr.cpp constant expressions.
#ifndef NUVAK_IDL_PARSE_H
#define NUVAK_IDL_PARSE_H

#include <memory>
#include <string>
#include <vector>

#include "idl/tree.h"

struct IdlPrefixState {
  std::string prefix;
  uint32_t depth;
};

class IdlParser {
public:
  // Only references to the tokens and the repository are kept, so both must outlive the parser.
  // The list has to end with a kEnd token: cur() indexes it unchecked, and next() stops moving
  // only there. The one prefix entry pushed here makes prefixes_.back() valid from the start.
  IdlParser(const std::vector<IdlToken> &tokens, size_t input_bytes,
            Nuvak_IDL_Repository_struct &repo)
      : t_(tokens), input_bytes_(input_bytes), repo_(repo)
  {
    root_.depth = 0;
    prefixes_.push_back({"", 0});
  }
  ~IdlParser()
  {
    // A tc holds a CORBA reference that the declaration's unique_ptr does not know about, so it is
    // released here, before decls_ frees the declarations.
    for (auto &d : decls_)
      if (d->tc)
        CORBA_Object_release(reinterpret_cast<CORBA_Object>(d->tc), nullptr);
  }

  void run()
  {
    while (!at_end())
      definition(&root_);
    // The bytes already charged for names and prefixes come off the budget that the input size
    // gives, so building gets only the rest.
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
    // For sequence<sequence<long, 4>> the inner type turns '>>' into '>' without moving on, and
    // the outer type then consumes that '>'. The change is made in the caller's token list.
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

  // An unescaped keyword is refused, but _interface passes, because the keyword list is compared
  // with the text as written, and it yields interface.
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
                    const IdlPlace &place);
  void charge_names(size_t bytes, const IdlPlace &place);
  IdlDecl *declare(IdlDeclKind kind, const std::string &name, IdlDecl *scope, const IdlPlace &place,
                   bool forward);
  IdlDecl *find_in(IdlDecl *scope, const std::string &name);
  IdlDecl *scoped_name(IdlDecl *scope, std::string *text = nullptr, IdlPlace *where = nullptr);
  std::string identifier_or_builtin();

  // --- Pragmas ---

  void pragma(const IdlToken &tok);
  IdlDecl *lookup_text(const std::string &name, const IdlPlace &place);

  // --- Definitions ---

  struct ScopeGuard {
    IdlParser &p;
    IdlDecl *saved;
    ScopeGuard(IdlParser &parser, IdlDecl *scope) : p(parser), saved(parser.current_)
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

  void definition(IdlDecl *scope);
  void export_decl(IdlDecl *scope);
  IdlDecl *constructed(IdlDecl *scope);
  void member(IdlDecl *owner, IdlDecl *scope);
  void declarators(IdlDecl *scope, IdlType *type, IdlDeclKind kind);
  IdlType *array_dims(IdlDecl *scope, IdlType *type);
  uint32_t positive_bound(IdlDecl *scope);
  void union_body(IdlDecl *d);
  void const_decl(IdlDecl *scope);
  IdlType *const_type(IdlDecl *scope);

  // --- Interfaces and values ---

  void interface_or_value(IdlDecl *scope);
  void value_decl(IdlDecl *scope, const IdlPlace &place, bool abstract, bool custom);
  void raises_list(IdlDecl *scope, std::vector<IdlDecl *> *out = nullptr);
  bool interface_member(IdlDecl *iface);
  void add_operation(IdlDecl *iface, IdlOp op, const IdlPlace &at);
  IdlType *param_type(IdlDecl *scope);

  // --- Types ---

  IdlType *new_type(IdlTypeKind kind);
  IdlType *basic(CORBA_TCKind kind);
  IdlType *type_spec(IdlDecl *scope);
  IdlType *named_type(IdlDecl *scope);

  // --- Constant expressions ---

  IdlValue const_expr(IdlDecl *scope, const IdlType *target = nullptr);
  IdlValue expr_or(IdlDecl *scope, int level);
  IdlValue unary(IdlDecl *scope);
  IdlValue primary(IdlDecl *scope);
  IdlValue named_constant(IdlDecl *scope);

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
  std::vector<IdlPrefixState> prefixes_;
  // Declarations and types are owned here and linked to each other by bare pointers, so an entry
  // must stay until the parser itself goes.
  std::vector<std::unique_ptr<IdlDecl>> decls_;
  std::vector<std::unique_ptr<IdlType>> types_;
  std::vector<IdlDecl *> order_;
};

#endif
