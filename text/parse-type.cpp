// The text reader's types: basic type names, declarations (struct, exception, union, enum,
// typedef, valuebox, interface, native) and references to names the text declared before. Every
// TypeCode is made through the ORB's own creators, so text can only give types they accept.
#include <cstring>
#include <unordered_set>

#include "text/text.h"

// Reads IDL-like text into TypeCodes by recursive descent, one token ahead. type() looks at the
// first word and hands over to a method for each construct, which calls type() again, one level
// deeper, for the types inside it. Member lists are gathered in local vectors, passed to an ORB
// creator as borrowed sequences, and the result goes through made(), which owns it or reports the
// failure. The methods share the current token, the failed_ flag and the scope of declared names.
// A declaration enters that scope once it is complete, so later text can refer to it by name.
struct TextReader::Member {
  std::string name;
  TextTcPtr type;
  bool is_default = false;   // union cases only
  // Eight bytes hold the widest kind can_discriminate admits, a long long. A narrower
  // discriminator fills just the first bytes and the rest stay zero.
  CORBA_long_long label = 0; // union cases only: the label's bytes, as the discriminator holds it
};

namespace {

struct Basic {
  const char *word;
  CORBA_TypeCode tc;
};

// Words that depend on what follows them are not listed: long and unsigned are handled in
// declared_or_basic, string, wstring and fixed in bounded.
const Basic kBasic[] = {{"null", TC_null},
                        {"void", TC_void},
                        {"short", TC_CORBA_short},
                        {"float", TC_CORBA_float},
                        {"double", TC_CORBA_double},
                        {"boolean", TC_CORBA_boolean},
                        {"char", TC_CORBA_char},
                        {"wchar", TC_CORBA_wchar},
                        {"octet", TC_CORBA_octet},
                        {"any", TC_CORBA_any},
                        {"TypeCode", TC_CORBA_TypeCode},
                        {"Principal", TC_CORBA_Principal},
                        {"Object", TC_CORBA_Object}};

// Takes a new reference, so that shared constants and types found in the scope can be returned and
// released exactly like newly created ones.
TextTcPtr dup(CORBA_TypeCode tc)
{
  return TextTcPtr(static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc)));
}

// The kinds the ORB accepts as a union's discriminator.
bool can_discriminate(CORBA_TypeCode tc)
{
  // Aliases are stripped first, so a typedef of long or of an enum can discriminate as well.
  const CORBA_unsigned_long k = orb_unalias(tc)->rec->kind;
  return k == CORBA_tk_boolean || k == CORBA_tk_char || k == CORBA_tk_short ||
         k == CORBA_tk_ushort || k == CORBA_tk_wchar || k == CORBA_tk_long || k == CORBA_tk_ulong ||
         k == CORBA_tk_longlong || k == CORBA_tk_ulonglong || k == CORBA_tk_enum;
}

} // namespace

// Takes over what a creator returned, or turns the exception it raised into a ParseError at the
// declaration (NO_MEMORY stays what it is).
TextTcPtr TextReader::made(CORBA_TypeCode tc, CORBA_Environment *ev, size_t at, const char *what)
{
  // Ownership is taken before anything else, so the reference is released on every path that does
  // not return it.
  TextTcPtr result(tc);
  // The exception's id has to be compared here, before CORBA_exception_free below releases what ev
  // holds. BAD_TYPECODE is reported as nesting that is too deep, other failures with the caller's
  // own message.
  const bool deep =
      ev->_major != CORBA_NO_EXCEPTION && ev->_id && strcmp(ev->_id, ex_CORBA_BAD_TYPECODE) == 0;
  const bool failed = ev->_major != CORBA_NO_EXCEPTION;
  const bool no_memory = failed && ev->_id && strcmp(ev->_id, ex_CORBA_NO_MEMORY) == 0;
  CORBA_exception_free(ev);
  // A null result without an exception also counts as a failure and falls through to the report.
  if (!failed && result)
    return result;
  if (no_memory)
    out_of_memory();
  else
    fail(at, deep ? "type nested too deeply" : what);
  return nullptr;
}

// The name and the repository id after a declaration's keyword (the default id when none).
void TextReader::header(std::string &n, std::string &id)
{
  // Nothing is returned to tell of a failure, so callers look at failed_ before they hand the name
  // and id to a creator or go on to the body.
  if (!name(n))
    return;
  id = text_default_id(n.c_str());
  if (tok_.kind == Kind::String) {
    // The creators take the id as a C string, so an embedded NUL would silently cut it short.
    if (tok_.text.find('\0') != std::string::npos) {
      fail(tok_.offset, "a repository id cannot hold NUL");
      return;
    }
    id = tok_.text;
    advance();
  }
}

// "type name[dims], name[dims]...;": array dimensions after a name wrap the type, the first
// outermost; several names (not in a union's case) are members of the same type.
bool TextReader::member(std::vector<Member> &members, unsigned depth, bool several)
{
  TextTcPtr base = type(depth + 1);
  if (!base)
    return false;
  for (;;) {
    Member m;
    // Every name starts from its own reference to the base type, because dimensions may replace
    // m.type: in "long a[2], b;" only a becomes an array.
    m.type = dup(base.get());
    if (!name(m.name))
      return false;
    std::vector<CORBA_unsigned_long> dims;
    while (is_punct('[')) {
      advance();
      CORBA_unsigned_long n = 0;
      if (!unsigned_number(n) || !expect(']'))
        return false;
      dims.push_back(n);
    }
    // Wrapping runs from the last dimension to the first. For a[2][3], dims is {2, 3}: i = 1 makes
    // an array of 3 elements, then i = 0 makes an array of 2 of those. Testing before the
    // decrement ends the loop at 0 without the unsigned index wrapping into the body.
    for (size_t i = dims.size(); i-- > 0;) {
      const size_t at = tok_.offset;
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      m.type = made(CORBA_ORB_create_array_tc(nullptr, dims[i], m.type.get(), &ev), &ev, at,
                    "bad array");
      if (!m.type)
        return false;
    }
    members.push_back(std::move(m));
    // When several is false a comma is left unread, and the expect(';') below rejects it.
    if (!several || !is_punct(','))
      break;
    advance();
  }
  return expect(';');
}

// Whether the token is the first ':' of a "::" that scopes a name.
bool TextReader::scope_separator() const
{
  // The second colon is looked up in the raw text, without consuming a token. It must follow
  // directly, so a single ':' before a base type or after a case label is not mistaken for a
  // scope.
  return is_punct(':') && text_[tok_.offset + 1] == ':';
}

// Inside its own declaration a struct, union or exception's name stands for the type itself: a
// placeholder the type binds when it is made.
bool TextReader::declare_self(const std::string &n, const std::string &id, size_t at)
{
  // This is where a failed header stops struct_like and union_type, before an empty name could be
  // declared.
  if (failed_)
    return false;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  TextTcPtr self = made(CORBA_ORB_create_recursive_tc(nullptr, id.c_str(), &ev), &ev, at, "bad id");
  if (!self)
    return false;
  scope.declare(n, self.get());
  return true;
}

TextTcPtr TextReader::struct_like(bool exception, unsigned depth)
{
  const size_t at = tok_.offset;
  std::string n, id;
  header(n, id);
  // The name must be in scope before the members are read: in "struct Node { sequence<Node> next;
  // };" the inner Node finds the placeholder. type() declares the finished type under the same
  // name afterwards.
  if (!declare_self(n, id, at))
    return nullptr;
  std::vector<Member> members;
  if (!expect('{'))
    return nullptr;
  while (!failed_ && !is_punct('}')) {
    if (!member(members, depth))
      return nullptr;
  }
  if (!expect('}'))
    return nullptr;
  // The entries borrow name and type pointers from members, so the list is built only after the
  // last member is added. Growing members later could move the strings and leave the pointers
  // dangling.
  std::vector<CORBA_StructMember> list;
  for (Member &m : members)
    list.push_back({const_cast<CORBA_char *>(m.name.c_str()), m.type.get(), nullptr});
  const auto count = static_cast<CORBA_unsigned_long>(list.size());
  // CORBA_FALSE keeps the sequence from owning the buffer, which belongs to the vector.
  CORBA_StructMemberSeq seq{count, count, list.data(), CORBA_FALSE};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = exception
                          ? CORBA_ORB_create_exception_tc(nullptr, id.c_str(), n.c_str(), &seq, &ev)
                          : CORBA_ORB_create_struct_tc(nullptr, id.c_str(), n.c_str(), &seq, &ev);
  return made(tc, &ev, at, "bad struct");
}

// [modifier] valuetype NAME [ID] [: BASE] { (public | private) type NAME[N]*, ...; ... }
TextTcPtr TextReader::value_type(const std::string &modifier, unsigned depth)
{
  // For a plain valuetype the keyword itself arrives as the modifier and is already consumed. It
  // matches none of the modifier words below and so gives CORBA_VM_NONE.
  if (modifier != "valuetype")
    advance(); // the word valuetype after its modifier
  const size_t at = tok_.offset;
  std::string n, id;
  header(n, id);
  TextTcPtr base;
  if (is_punct(':')) {
    advance();
    if (!(base = type(depth + 1)))
      return nullptr;
  }
  if (!expect('{'))
    return nullptr;
  std::vector<Member> members;
  std::vector<CORBA_Visibility> access;
  while (!failed_ && !is_punct('}')) {
    const bool is_public = is_word("public");
    if (!is_public && !is_word("private")) {
      fail(tok_.offset, "expected public or private");
      return nullptr;
    }
    advance();
    if (!member(members, depth))
      return nullptr;
    // resize fills only the new entries, which keeps access parallel to members. After "public
    // long a, b; private short c;" it holds public, public, private.
    access.resize(members.size(), is_public ? CORBA_PUBLIC_MEMBER : CORBA_PRIVATE_MEMBER);
  }
  if (!expect('}'))
    return nullptr;
  std::vector<CORBA_ValueMember> list;
  for (size_t i = 0; i < members.size(); i++)
    list.push_back({const_cast<CORBA_char *>(members[i].name.c_str()), members[i].type.get(),
                    nullptr, access[i]});
  const auto count = static_cast<CORBA_unsigned_long>(list.size());
  CORBA_ValueMemberSeq seq{count, count, list.data(), CORBA_FALSE};
  const CORBA_ValueModifier vm = modifier == "custom"        ? CORBA_VM_CUSTOM
                                 : modifier == "abstract"    ? CORBA_VM_ABSTRACT
                                 : modifier == "truncatable" ? CORBA_VM_TRUNCATABLE
                                                             : CORBA_VM_NONE;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  return made(CORBA_ORB_create_value_tc(nullptr, id.c_str(), n.c_str(), vm, base.get(), &seq, &ev),
              &ev, at, "bad valuetype");
}

TextTcPtr TextReader::union_type(unsigned depth)
{
  const size_t at = tok_.offset;
  std::string n, id;
  header(n, id);
  if (!declare_self(n, id, at) || !expect_word("switch") || !expect('('))
    return nullptr;
  const size_t disc_at = tok_.offset;
  TextTcPtr disc = type(depth + 1);
  if (!disc || !expect(')'))
    return nullptr;
  // Checked before any label is read, because value() writes a label straight into the eight bytes
  // of Member::label, and other kinds might not fit or might leave an owned pointer there.
  if (!can_discriminate(disc.get())) {
    fail(disc_at, "not a discriminator type");
    return nullptr;
  }
  if (!expect('{'))
    return nullptr;
  std::vector<Member> members;
  // Spans the whole union, not one run of labels. A second default is caught here, while repeated
  // values are left for the creator to reject.
  bool seen_default = false;
  while (!failed_ && !is_punct('}')) {
    std::vector<Member> labels;
    while (!failed_ && (is_word("case") || is_word("default"))) {
      Member label;
      label.is_default = is_word("default");
      if (label.is_default && seen_default) {
        fail(tok_.offset, "a second default case");
        return nullptr;
      }
      seen_default = seen_default || label.is_default;
      advance();
      // The label is read as an ordinary value of the discriminator's type, so an enum label may
      // be an enumerator's name. A default has no value and keeps label 0.
      if (!label.is_default &&
          !value(reinterpret_cast<char *>(&label.label), disc.get(), depth + 1))
        return nullptr;
      if (!expect(':'))
        return nullptr;
      labels.push_back(std::move(label));
    }
    if (labels.empty()) {
      fail(tok_.offset, "expected case or default");
      return nullptr;
    }
    // An index rather than a reference, since the emplace_back below may move the vector's
    // storage.
    const size_t first = members.size();
    if (!member(members, depth, false))
      return nullptr;
    // A TypeCode holds one member per label, so a case with several labels is repeated. "case 1:
    // case 2: long x;" gives two members named x, labelled 1 and 2. The first label goes to the
    // member just read, the others to copies with their own type reference.
    for (size_t i = 0; i < labels.size(); i++) {
      Member &m = i == 0 ? members[first] : members.emplace_back();
      if (i > 0) {
        m.name = members[first].name;
        m.type = dup(members[first].type.get());
      }
      m.is_default = labels[i].is_default;
      m.label = labels[i].label;
    }
  }
  if (members.empty()) {
    fail(tok_.offset, "a union needs at least one case");
    return nullptr;
  }
  if (!expect('}'))
    return nullptr;
  // A CORBA union TypeCode marks its default case with a label that is a zero octet, whatever the
  // discriminator's type.
  static const CORBA_octet kDefaultLabel = 0;
  std::vector<CORBA_UnionMember> list;
  // Iterates by reference because each label's any points into its Member, which must stay in
  // place until the creator returns.
  for (Member &m : members) {
    CORBA_UnionMember u{const_cast<CORBA_char *>(m.name.c_str()), {}, m.type.get(), nullptr};
    u.label = m.is_default ? CORBA_any{TC_CORBA_octet, const_cast<CORBA_octet *>(&kDefaultLabel),
                                       CORBA_FALSE}
                           : CORBA_any{disc.get(), &m.label, CORBA_FALSE};
    list.push_back(u);
  }
  const auto count = static_cast<CORBA_unsigned_long>(list.size());
  CORBA_UnionMemberSeq seq{count, count, list.data(), CORBA_FALSE};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  return made(CORBA_ORB_create_union_tc(nullptr, id.c_str(), n.c_str(), disc.get(), &seq, &ev), &ev,
              at, "case labels collide: a label repeats, or leaves no value for default");
}

TextTcPtr TextReader::enum_type()
{
  const size_t at = tok_.offset;
  std::string n, id;
  header(n, id);
  std::vector<std::string> names;
  if (!expect('{'))
    return nullptr;
  while (!failed_ && !is_punct('}')) {
    // The comma is read before every name but the first, so a trailing one, as in "{A, }", fails
    // when name() meets the brace.
    if (!names.empty() && !expect(','))
      return nullptr;
    names.emplace_back();
    if (!name(names.back()))
      return nullptr;
  }
  if (!expect('}'))
    return nullptr;
  std::vector<CORBA_Identifier> list;
  // Pointers are taken only now that names has stopped growing, since a short string may keep its
  // characters inside the object that moves.
  for (std::string &s : names)
    list.push_back(const_cast<CORBA_char *>(s.c_str()));
  const auto count = static_cast<CORBA_unsigned_long>(list.size());
  CORBA_EnumMemberSeq seq{count, count, list.data(), CORBA_FALSE};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  return made(CORBA_ORB_create_enum_tc(nullptr, id.c_str(), n.c_str(), &seq, &ev), &ev, at,
              "bad enum");
}

// string<N>, wstring<N> and fixed<digits, scale>; a string without a bound is the constant.
TextTcPtr TextReader::bounded(const std::string &word)
{
  const size_t at = tok_.offset;
  CORBA_unsigned_long a = 0, b = 0;
  const bool is_fixed = word == "fixed";
  if (!is_fixed && !is_punct('<'))
    return dup(word == "string" ? TC_CORBA_string : TC_CORBA_wstring);
  if (!expect('<'))
    return nullptr;
  // Both numbers' positions are kept so that the range error points at the wrong one: fixed<40, 2>
  // at 40, fixed<3, 4> at 4.
  const size_t a_at = tok_.offset;
  if (!unsigned_number(a))
    return nullptr;
  if (is_fixed && !expect(','))
    return nullptr;
  const size_t b_at = tok_.offset;
  if ((is_fixed && !unsigned_number(b)) || !expect('>'))
    return nullptr;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  if (is_fixed) {
    // The limits are tested before the casts below, which therefore cannot lose bits.
    if (a == 0 || a > 31 || b > a) {
      fail(a == 0 || a > 31 ? a_at : b_at, "fixed takes 1 to 31 digits and a scale no larger");
      return nullptr;
    }
    return made(CORBA_ORB_create_fixed_tc(nullptr, static_cast<CORBA_unsigned_short>(a),
                                          static_cast<CORBA_short>(b), &ev),
                &ev, at, "bad fixed");
  }
  // An explicit bound of 0 means unbounded, so string<0> gives the same constant as string.
  if (a == 0)
    return dup(word == "string" ? TC_CORBA_string : TC_CORBA_wstring);
  return made(word == "string" ? CORBA_ORB_create_string_tc(nullptr, a, &ev)
                               : CORBA_ORB_create_wstring_tc(nullptr, a, &ev),
              &ev, at, "bad bound");
}

// A basic type's name ("long" and "unsigned" read the words that may follow them), or a name
// the text declared.
TextTcPtr TextReader::declared_or_basic(const std::string &word, size_t at)
{
  for (const Basic &b : kBasic) {
    if (word == b.word)
      return dup(b.tc);
  }
  // The first word is already consumed. For "unsigned long long" the first long is skipped below
  // and the second selects the 64-bit type; for "long long" the token at hand is already the
  // second long.
  if (word == "long" || word == "unsigned") {
    const bool is_unsigned = word == "unsigned";
    if (is_unsigned && !is_word("long") && !is_word("short")) {
      fail(tok_.offset, "expected short or long after unsigned");
      return nullptr;
    }
    if (is_unsigned && is_word("short")) {
      advance();
      return dup(TC_CORBA_unsigned_short);
    }
    if (is_unsigned)
      advance();
    if (is_word("long")) {
      advance();
      return dup(is_unsigned ? TC_CORBA_unsigned_long_long : TC_CORBA_long_long);
    }
    if (!is_unsigned && is_word("double")) {
      advance();
      return dup(TC_CORBA_long_double);
    }
    return dup(is_unsigned ? TC_CORBA_unsigned_long : TC_CORBA_long);
  }
  // A scoped name, as IDL writes it (Geometry::Point), stands for the type its last name declared.
  std::string last = word;
  // Each ':' is a token of its own, hence two advances. Qualifiers are dropped without being
  // looked up, so A::Point and B::Point both find whatever Point the scope holds.
  while (scope_separator()) {
    advance();
    advance();
    if (tok_.kind != Kind::Ident) {
      fail(tok_.offset, "expected a name after ::");
      return nullptr;
    }
    last = tok_.text;
    advance();
  }
  CORBA_TypeCode known = text_plain_name(last.c_str()) ? scope.find(last) : nullptr;
  if (!known) {
    fail(at, "unknown type name");
    return nullptr;
  }
  return dup(known);
}

TextTcPtr TextReader::type(unsigned depth)
{
  const size_t at = tok_.offset;
  // Every nested type adds one level, which bounds the recursion: sequence<sequence<long>> read
  // from depth 1 reaches depth 3 at long.
  if (depth > kMaxTextDepth) {
    fail(at, "text nested too deeply");
    return nullptr;
  }
  // A quoted name goes straight to the scope, so a declared type can be reached even if its name
  // is also a keyword or a basic type.
  if (tok_.kind == Kind::String) {
    std::string n = tok_.text;
    advance();
    CORBA_TypeCode known = scope.find(n);
    if (!known) {
      fail(at, "unknown type name");
      return nullptr;
    }
    return dup(known);
  }
  if (scope_separator()) { // ::Geometry::Point
    advance();
    advance();
  }
  if (tok_.kind != Kind::Ident) {
    fail(at, "expected a type");
    return nullptr;
  }
  // Copied because advance() replaces the token; from here on the branches test the word that
  // follows.
  const std::string word = tok_.text;
  advance();
  TextTcPtr tc;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  if (word == "string" || word == "wstring" || word == "fixed") {
    return bounded(word);
  } else if (word == "sequence" || word == "array") {
    const bool is_array = word == "array";
    // Stays 0 for a sequence without a bound, which read_elements takes as no limit.
    CORBA_unsigned_long n = 0;
    if (!expect('<'))
      return nullptr;
    TextTcPtr elem = type(depth + 1);
    // A sequence's comma always comes with its bound.
    const bool has_bound = is_array || is_punct(',');
    if (!elem || (has_bound && !expect(',')) || (has_bound && !unsigned_number(n)))
      return nullptr;
    if (!expect('>'))
      return nullptr;
    return made(is_array ? CORBA_ORB_create_array_tc(nullptr, n, elem.get(), &ev)
                         : CORBA_ORB_create_sequence_tc(nullptr, n, elem.get(), &ev),
                &ev, at, "bad sequence or array");
  } else if (word == "struct" || word == "exception") {
    tc = struct_like(word == "exception", depth);
  } else if (word == "union") {
    tc = union_type(depth);
  } else if (word == "enum") {
    tc = enum_type();
  } else if (word == "typedef" || word == "valuebox") {
    // The content comes before the name, as in "typedef long Count;", and the name is not in scope
    // while the content is read.
    TextTcPtr content = type(depth + 1);
    std::string n, id;
    if (!content)
      return nullptr;
    header(n, id);
    if (failed_)
      return nullptr;
    tc = made(
        word == "typedef"
            ? CORBA_ORB_create_alias_tc(nullptr, id.c_str(), n.c_str(), content.get(), &ev)
            : CORBA_ORB_create_value_box_tc(nullptr, id.c_str(), n.c_str(), content.get(), &ev),
        &ev, at, "bad typedef");
  } else if (word == "valuetype" ||
             ((word == "abstract" || word == "custom" || word == "truncatable") &&
              is_word("valuetype"))) {
    tc = value_type(word, depth);
  } else if (word == "interface" || word == "native" || word == "local" || word == "abstract") {
    // These words are keywords only when interface follows. Otherwise local or abstract is looked
    // up as an ordinary declared name, as the final branch does for custom and truncatable.
    if (word == "local" || word == "abstract") {
      if (!is_word("interface"))
        return declared_or_basic(word, at);
      advance();
    }
    std::string n, id;
    header(n, id);
    if (failed_)
      return nullptr;
    tc = made(word == "interface"
                  ? CORBA_ORB_create_interface_tc(nullptr, id.c_str(), n.c_str(), &ev)
              : word == "native" ? CORBA_ORB_create_native_tc(nullptr, id.c_str(), n.c_str(), &ev)
              : word == "local"
                  ? CORBA_ORB_create_local_interface_tc(nullptr, id.c_str(), n.c_str(), &ev)
                  : CORBA_ORB_create_abstract_interface_tc(nullptr, id.c_str(), n.c_str(), &ev),
              &ev, at, "bad declaration");
  } else {
    return declared_or_basic(word, at);
  }
  if (failed_ || !tc)
    return nullptr;
  // Only the declaring branches arrive here; the others have returned. The name is read back from
  // the finished type, and for a struct, exception or union later references should find this type
  // instead of the placeholder.
  scope.declare(tc->rec->name, tc.get());
  return tc;
}
