// Values and TypeCodes as text: names, quoting and the text of types. A named type is declared
// in full where the text first uses it and by its name afterwards, so that the text stays as
// small as the type and shared parts are written once; a type whose name another type has
// taken since is declared again, within a bound (kMaxTextRedeclaring). The scope and the rules
// on names that the reader shares live here too.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "text/text.h"

namespace {

const char *const kWords[] = {
    "null",      "void",      "short",    "long",    "unsigned",    "float",     "double",
    "boolean",   "char",      "wchar",    "octet",   "any",         "TypeCode",  "Principal",
    "Object",    "string",    "wstring",  "fixed",   "sequence",    "array",     "struct",
    "exception", "union",     "enum",     "typedef", "valuebox",    "interface", "native",
    "switch",    "case",      "default",  "TRUE",    "FALSE",       "nil",       "nan",
    "inf",       "valuetype", "abstract", "custom",  "truncatable", "local",     "public",
    "private"};
// The words before "switch" begin a type.
constexpr size_t kTypeWords = 28;

bool is_word(const std::string &s, size_t count)
{
  return std::find(kWords, kWords + count, s) != kWords + count;
}

bool is_alpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

} // namespace

void TextWriter::name(const char *s)
{
  if (text_plain_name(s))
    out_ += s;
  else
    quoted(orb_or_empty(s), '"');
}

void TextWriter::quoted(const char *s, char quote)
{
  out_ += quote;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
    const unsigned c = *p;
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c == '\n') {
      out_ += "\\n";
    } else if (c == '\t') {
      out_ += "\\t";
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", c);
      out_ += buf;
    } else {
      out_ += static_cast<char>(c);
    }
  }
  out_ += quote;
}

// Whether the scope already holds this very type under its name: then the name is written.
bool TextWriter::declared(CORBA_TypeCode tc)
{
  CORBA_TypeCode known = scope_.find(orb_or_empty(tc->rec->name));
  if (!known || (known != tc && !orb_tc_compare(known, tc, true, &matches_)))
    return false;
  name(tc->rec->name);
  return true;
}

// "word name" and the id after it.
void TextWriter::header(const char *word, CORBA_TypeCode tc, bool tail)
{
  put(word);
  out_ += ' ';
  name(tc->rec->name);
  id_after(tc, tail);
}

// A repository id is written when it is not the default for the name. At the end of an any's
// type the reader would take a string value for the id, so the writer notes that the default was
// left out there (any() writes it when the value turns out to start with a quote).
void TextWriter::id_after(CORBA_TypeCode tc, bool tail)
{
  const char *id = orb_or_empty(tc->rec->repo_id);
  if (text_default_id(tc->rec->name) != id) {
    out_ += ' ';
    quoted(id, '"');
  } else if (tail) {
    tail_open_ = true;
  }
}

// Before each member or enumerator of a declaration whose header is at level: a space on one line,
// a line of its own one level in when broken into lines.
bool TextWriter::part(unsigned level)
{
  if (indent_ > 0)
    return newline(level + 1);
  out_ += ' ';
  return true;
}

// After the last of n parts: the closing brace, on a line of its own when broken into lines.
bool TextWriter::end_parts(CORBA_unsigned_long n, unsigned level)
{
  if (n > 0 && indent_ > 0) {
    if (!newline(level))
      return false;
  } else if (n > 0) {
    out_ += ' ';
  }
  out_ += '}';
  return room(0);
}

// "type name;" with the member's own array dimensions after its name, in a declaration at level.
bool TextWriter::member(CORBA_TypeCode tc, const char *member_name, unsigned depth, unsigned level)
{
  std::vector<CORBA_unsigned_long> dims;
  for (; tc->rec->kind == CORBA_tk_array; tc = tc->rec->subtypes[0])
    dims.push_back(tc->rec->length);
  if (!type(tc, false, depth + 1, level + 1))
    return false;
  out_ += ' ';
  name(member_name);
  for (CORBA_unsigned_long d : dims) {
    out_ += '[';
    integer(d);
    out_ += ']';
  }
  out_ += ';';
  return room(0);
}

bool TextWriter::labels_and_members(CORBA_TypeCode ut, unsigned depth, unsigned level)
{
  const TypeCodeRecord *r = ut->rec;
  put(" switch (");
  if (!type(r->discriminator, false, depth + 1, level))
    return false;
  put(") {");
  for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
    if (!part(level))
      return false;
    if (static_cast<CORBA_long>(i) == r->default_index) {
      put("default: ");
    } else {
      put("case ");
      if (!value(static_cast<char *>(r->sublabels[i]._value), r->discriminator, depth + 1, 0))
        return false;
      put(": ");
    }
    if (!member(r->subtypes[i], r->subnames[i], depth, level))
      return false;
  }
  return end_parts(r->sub_parts, level);
}

// The outermost type() of a text measures the text of types, against which the text that
// declares a named type again is bounded.
bool TextWriter::type(CORBA_TypeCode tc, bool tail, unsigned depth, unsigned level)
{
  if (type_from_ != kNowhere)
    return type_text(tc, tail, depth, level);
  type_from_ = out_.size();
  const bool ok = type_text(tc, tail, depth, level);
  types_done_ += out_.size() - type_from_;
  type_from_ = kNowhere;
  return ok;
}

// Whether the text declaring types again (in the outermost such declaration being written and
// before it) is more than kMaxTextRedeclaring times the rest of the text of types.
bool TextWriter::redeclared_too_much() const
{
  const uint64_t again = again_done_ + (out_.size() - again_from_);
  const uint64_t types = types_done_ + (out_.size() - type_from_);
  return again > kMaxTextRedeclaring * (types - again);
}

bool TextWriter::type_text(CORBA_TypeCode tc, bool tail, unsigned depth, unsigned level)
{
  if (depth > kMaxTextDepth)
    return fail(ex_CORBA_BAD_PARAM);
  const TypeCodeRecord *r = tc->rec;
  if (r->kind > CORBA_tk_local_interface) // a placeholder no enclosing type has bound
    return fail(ex_CORBA_BAD_TYPECODE);
  if (orb_kind_params(r->kind) & kTcParamId) {
    if (declared(tc))
      return true;
    // Inside its own declaration, with its name taken by a type declared there since: the text
    // has no way to refer to it.
    if ((r->recursion & kTcCyclic) &&
        std::find(declaring_.begin(), declaring_.end(), r) != declaring_.end())
      return fail(ex_CORBA_IMP_LIMIT);
    // Written in full before: the name has stood for another type since.
    if (!written_.insert(tc).second && again_from_ == kNowhere) {
      again_from_ = out_.size();
      const bool ok = declaration(tc, tail, depth, level);
      again_done_ += out_.size() - again_from_;
      again_from_ = kNowhere;
      return ok;
    }
  }
  return declaration(tc, tail, depth, level);
}

// A type in full: a named one is declared by it. A struct, union or exception is declared from
// its header on, so that a recursive one's name stands for itself inside its own declaration.
bool TextWriter::declaration(CORBA_TypeCode tc, bool tail, unsigned depth, unsigned level)
{
  const TypeCodeRecord *r = tc->rec;
  if (orb_kind_params(r->kind) & kTcParamMemberTypes) {
    scope_.declare(orb_or_empty(r->name), tc);
    if (r->recursion & kTcCyclic)
      declaring_.push_back(r);
  }
  switch (static_cast<CORBA_TCKind>(r->kind)) {
  case CORBA_tk_null:
    put("null");
    return room(0);
  case CORBA_tk_void:
    put("void");
    return room(0);
  case CORBA_tk_short:
    put("short");
    return room(0);
  case CORBA_tk_long:
    put("long");
    return room(0);
  case CORBA_tk_ushort:
    put("unsigned short");
    return room(0);
  case CORBA_tk_ulong:
    put("unsigned long");
    return room(0);
  case CORBA_tk_float:
    put("float");
    return room(0);
  case CORBA_tk_double:
    put("double");
    return room(0);
  case CORBA_tk_boolean:
    put("boolean");
    return room(0);
  case CORBA_tk_char:
    put("char");
    return room(0);
  case CORBA_tk_octet:
    put("octet");
    return room(0);
  case CORBA_tk_any:
    put("any");
    return room(0);
  case CORBA_tk_TypeCode:
    put("TypeCode");
    return room(0);
  case CORBA_tk_Principal:
    put("Principal");
    return room(0);
  case CORBA_tk_longlong:
    put("long long");
    return room(0);
  case CORBA_tk_ulonglong:
    put("unsigned long long");
    return room(0);
  case CORBA_tk_longdouble:
    put("long double");
    return room(0);
  case CORBA_tk_wchar:
    put("wchar");
    return room(0);
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    put(r->kind == CORBA_tk_string ? "string" : "wstring");
    if (r->length) {
      out_ += '<';
      integer(r->length);
      out_ += '>';
    }
    return room(0);
  case CORBA_tk_fixed:
    put("fixed<");
    integer(r->digits);
    put(", ");
    integer(r->scale);
    out_ += '>';
    return room(0);
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    put(r->kind == CORBA_tk_sequence ? "sequence<" : "array<");
    if (!type(r->subtypes[0], false, depth + 1, level))
      return false;
    if (r->kind == CORBA_tk_array || r->length) {
      put(", ");
      integer(r->length);
    }
    out_ += '>';
    return room(0);
  case CORBA_tk_objref:
    if (strcmp(orb_or_empty(r->repo_id), "IDL:omg.org/CORBA/Object:1.0") == 0 &&
        strcmp(orb_or_empty(r->name), "Object") == 0) {
      put("Object");
      return room(0);
    }
    header("interface", tc, tail);
    break;
  case CORBA_tk_native:
    header("native", tc, tail);
    break;
  case CORBA_tk_value: {
    // [abstract|custom|truncatable] valuetype NAME [ID] [: BASE] { public T m; private T n; }
    static const char *const kModifiers[] = {"valuetype", "custom valuetype", "abstract valuetype",
                                             "truncatable valuetype"};
    header(kModifiers[r->type_modifier & 3], tc, false);
    const CORBA_TypeCode base = r->subtypes[r->sub_parts];
    if (base->rec->kind != CORBA_tk_null) {
      put(" : ");
      if (!type(base, false, depth + 1, level))
        return false;
    }
    put(" {");
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
      if (!part(level))
        return false;
      put(r->visibilities[i] == CORBA_PUBLIC_MEMBER ? "public " : "private ");
      if (!member(r->subtypes[i], r->subnames[i], depth, level))
        return false;
    }
    if (!end_parts(r->sub_parts, level))
      return false;
    break;
  }
  case CORBA_tk_abstract_interface:
    header("abstract interface", tc, tail);
    break;
  case CORBA_tk_local_interface:
    header("local interface", tc, tail);
    break;
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
    put(r->kind == CORBA_tk_alias ? "typedef " : "valuebox ");
    if (!type(r->subtypes[0], false, depth + 1, level))
      return false;
    out_ += ' ';
    name(r->name);
    id_after(tc, tail);
    break;
  case CORBA_tk_enum:
    header("enum", tc, false);
    put(" {");
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
      if (i > 0)
        out_ += ',';
      if (!part(level))
        return false;
      name(r->subnames[i]);
    }
    if (!end_parts(r->sub_parts, level))
      return false;
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except:
    header(r->kind == CORBA_tk_struct ? "struct" : "exception", tc, false);
    put(" {");
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
      if (!part(level) || !member(r->subtypes[i], r->subnames[i], depth, level))
        return false;
    }
    if (!end_parts(r->sub_parts, level))
      return false;
    break;
  case CORBA_tk_union:
    header("union", tc, false);
    if (!labels_and_members(tc, depth, level))
      return false;
    break;
  }
  if ((r->recursion & kTcCyclic) && (orb_kind_params(r->kind) & kTcParamMemberTypes))
    declaring_.pop_back();
  scope_.declare(orb_or_empty(tc->rec->name), tc);
  return room(0);
}

CORBA_char *TextWriter::result(bool ok, CORBA_Environment *ev)
{
  if (!ok) {
    CORBA_exception_set_system(ev, failure_, CORBA_COMPLETED_NO);
    return nullptr;
  }
  CORBA_char *s = CORBA_string_alloc(static_cast<CORBA_unsigned_long>(out_.size()));
  if (!s) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
  memcpy(s, out_.data(), out_.size());
  return s;
}

TextScope::~TextScope()
{
  for (auto &entry : types_)
    Nuvak_RootObject_release(entry.second);
}

CORBA_TypeCode TextScope::find(const std::string &name) const
{
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : it->second;
}

void TextScope::declare(const std::string &name, CORBA_TypeCode tc)
{
  Nuvak_RootObject_duplicate(tc);
  auto [it, fresh] = types_.emplace(name, tc);
  if (!fresh) {
    Nuvak_RootObject_release(it->second);
    it->second = tc;
  }
}

bool text_plain_name(const char *name)
{
  if (!name || !is_alpha(*name))
    return false;
  for (const char *p = name; *p; p++) {
    if (!is_alpha(*p) && !(*p >= '0' && *p <= '9'))
      return false;
  }
  return !is_word(name, sizeof kWords / sizeof kWords[0]);
}

bool text_type_word(const std::string &word)
{
  return is_word(word, kTypeWords);
}

std::string text_default_id(const char *name)
{
  return std::string("IDL:") + orb_or_empty(name) + ":1.0";
}

bool text_declare(TextScope &scope, CORBA_TypeCode tc)
{
  try {
    TextWriter p(scope, 0);
    return p.type(tc, false, 1, 0);
  } catch (const std::exception &) {
    return false;
  }
}

extern "C" {

CORBA_char *Nuvak_TypeCode_to_string(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!orb_is_typecode(tc)) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    TextScope scope;
    TextWriter p(scope, 0);
    const bool ok = p.type(tc, false, 1, 0);
    return p.result(ok, ev);
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

} // extern "C"
