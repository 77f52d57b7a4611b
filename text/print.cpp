// Values and TypeCodes as text: the text of values, led by their type, as a visitor of the walk
// over values. Literals are printable ASCII and read back to the same bytes; lists break into
// indented lines when asked. This file and print-type.cpp are the writer; parse.cpp reads
// exactly what they write.
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <unordered_set>

#include "text/text.h"

namespace {

size_t wide_length(const CORBA_wchar *s)
{
  size_t n = 0;
  while (s[n])
    n++;
  return n;
}

// Where the elements of size 0 of a sequence without a buffer are read from: nothing is.
char no_bytes[1];

template <typename T> T load(const char *val)
{
  T v;
  memcpy(&v, val, sizeof v);
  return v;
}

size_t sat_add(size_t a, size_t b)
{
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

size_t sat_mul(size_t a, size_t b)
{
  return b != 0 && a > SIZE_MAX / b ? SIZE_MAX : a * b;
}

} // namespace

void TextWriter::wide(const CORBA_wchar *s, size_t n, char quote)
{
  out_ += 'L';
  out_ += quote;
  for (size_t i = 0; i < n; i++) {
    const unsigned c = s[i];
    if (c == static_cast<unsigned char>(quote) || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
    } else if (c == '\n') {
      out_ += "\\n";
    } else if (c == '\t') {
      out_ += "\\t";
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out_ += buf;
    } else {
      out_ += static_cast<char>(c);
    }
  }
  out_ += quote;
}

// The shortest text that reads back to the same bits. A NaN is written by its sign, and by its
// payload in hexadecimal unless it is the default quiet NaN: nan, -nan(0x1).
template <typename T> void TextWriter::floating(const char *val)
{
  using F = TextFloatBits<T>;
  typename F::Bits bits;
  memcpy(&bits, val, sizeof bits);
  const typename F::Bits payload = bits & F::kFractionMask;
  if ((bits & F::kExponent) == F::kExponent && payload != 0) {
    put(bits & F::kSign ? "-nan" : "nan");
    if (payload != F::kQuiet) {
      char buf[24];
      snprintf(buf, sizeof buf, "(0x%llx)", static_cast<unsigned long long>(payload));
      out_ += buf;
    }
    return;
  }
  const T v = load<T>(val);
  if (std::isinf(v)) {
    put(v < 0 ? "-inf" : "inf");
  } else {
    char buf[64];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
}

// A line break and the indentation of the level; the text's limit stops a huge indent.
bool TextWriter::newline(unsigned level)
{
  const CORBA_unsigned_long_long spaces = CORBA_unsigned_long_long{indent_} * level;
  if (spaces >= kMaxTextBytes || !room(static_cast<size_t>(spaces) + 1))
    return fail(ex_CORBA_IMP_LIMIT);
  out_ += '\n';
  out_.append(static_cast<size_t>(spaces), ' ');
  return true;
}

// Starts item i of a braced or bracketed list: a comma after the one before, then a new line
// at the next level, or a space.
bool TextWriter::item(CORBA_unsigned_long i, unsigned level, bool spaced)
{
  if (i > 0)
    out_ += ',';
  if (indent_ > 0)
    return newline(level + 1);
  if (i > 0 || spaced)
    out_ += ' ';
  return true;
}

bool TextWriter::close(CORBA_unsigned_long n, unsigned level, bool spaced, char c)
{
  if (n > 0 && indent_ > 0) {
    if (!newline(level))
      return false;
  } else if (n > 0 && spaced) {
    out_ += ' ';
  }
  out_ += c;
  return room(0);
}

void TextWriter::enumerator(CORBA_TypeCode ut, CORBA_unsigned_long v)
{
  auto it = by_name_.find(ut);
  if (it == by_name_.end()) {
    std::vector<bool> plain(ut->rec->sub_parts);
    std::unordered_set<std::string> seen;
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
      const char *n = ut->rec->subnames[i];
      plain[i] = text_plain_name(n) && seen.insert(n).second;
    }
    it = by_name_.emplace(ut, std::move(plain)).first;
  }
  if (v < ut->rec->sub_parts && it->second[v]) {
    put(ut->rec->subnames[v]);
    return;
  }
  name(ut->rec->name);
  out_ += '(';
  integer(v);
  out_ += ')';
}

// The text of n items of one text in a list, as value() writes the elements of a sequence or an
// array: the brackets, after each item but the last a comma, then a line break one level down
// for each item or a space between them, and a line break before the closing bracket.
TextWriter::EmptyText TextWriter::empty_list(CORBA_unsigned_long n, const EmptyText &elem) const
{
  EmptyText t{2, 0, 0};
  if (n == 0)
    return t;
  t.chars = sat_add(t.chars, sat_add(sat_mul(n, elem.chars), sat_mul(n - 1, indent_ ? 1 : 2)));
  if (indent_) {
    t.breaks = sat_add(sat_mul(n, sat_add(elem.breaks, 1)), 1);
    t.deep = sat_mul(n, sat_add(sat_add(elem.deep, elem.breaks), 1));
  }
  return t;
}

// Measured once per type and call: a type shared many times over is measured once.
const TextWriter::EmptyText &TextWriter::empty_text(CORBA_TypeCode ut)
{
  auto known = empty_.find(ut);
  if (known != empty_.end())
    return known->second;
  const TypeCodeRecord *r = ut->rec;
  EmptyText t{2, 0, 0}; // "()", the value of every kind of no bytes that has no parts
  if (r->kind == CORBA_tk_struct || r->kind == CORBA_tk_except) {
    // Braces; each member's name, ": " and text; between members a comma; before each member a
    // line break one level down or a space, and one more before the closing brace.
    const size_t n = r->sub_parts;
    t.chars = sat_add(t.chars, n == 0 ? 0 : (n - 1) + (indent_ ? 0 : n + 1));
    if (indent_ && n > 0)
      t.breaks = 1;
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
      const size_t at = out_.size();
      name(r->subnames[i]);
      const size_t name_chars = out_.size() - at;
      out_.resize(at);
      const EmptyText &m = empty_text(orb_unalias(r->subtypes[i]));
      t.chars = sat_add(t.chars, sat_add(name_chars + 2, m.chars));
      if (indent_) {
        t.breaks = sat_add(t.breaks, sat_add(m.breaks, 1));
        t.deep = sat_add(t.deep, sat_add(sat_add(m.deep, m.breaks), 1));
      }
    }
  } else if (r->kind == CORBA_tk_array) {
    t = empty_list(r->length, empty_text(orb_unalias(r->subtypes[0])));
  }
  return empty_.emplace(ut, t).first->second;
}

size_t TextWriter::empty_length(const EmptyText &t, unsigned level) const
{
  const size_t line = sat_add(sat_mul(indent_, level), 1);
  return sat_add(t.chars, sat_add(sat_mul(t.breaks, line), sat_mul(indent_, t.deep)));
}

// Elements of no bytes, n > 0 of them: the list is measured and refused before any of it is
// written when it would be too long; every item after the second is a copy of the second.
bool TextWriter::empty_elements(char *pos, CORBA_TypeCode elem, CORBA_unsigned_long n)
{
  const unsigned at = level();
  const size_t length = empty_length(empty_list(n, empty_text(elem)), at);
  if (!room(length))
    return false;
  out_.reserve(out_.size() + length);
  const size_t start = out_.size();
  const bool outer = inside_empty_;
  inside_empty_ = true;
  out_ += '[';
  size_t second = 0;
  bool ok = true;
  for (CORBA_unsigned_long i = 0; i < n && i < 2 && ok; i++) {
    second = out_.size();
    ok = item(i, at, false) && walk_part(pos, elem);
  }
  inside_empty_ = outer;
  if (!ok)
    return false;
  if (n > 2) {
    // Doubling copies: the room is reserved, so the text copied from stays where it is.
    const size_t span = out_.size() - second;
    for (size_t left = n - 2; left > 0;) {
      const size_t copies = std::min(left, (out_.size() - second) / span);
      out_.append(out_.data() + second, copies * span);
      left -= copies;
    }
  }
  if (!close(n, at, false, ']'))
    return false;
  g_assert(out_.size() - start == length);
  return true;
}

// A value of tc, its text depth and level given.
bool TextWriter::value(char *val, CORBA_TypeCode tc, unsigned depth, unsigned level)
{
  if (depth > kMaxTextDepth)
    return fail(ex_CORBA_BAD_PARAM);
  const int depth_bias = depth_bias_, level_bias = level_bias_;
  depth_bias_ = static_cast<int>(depth) - static_cast<int>(this->depth());
  level_bias_ = static_cast<int>(level) - static_cast<int>(this->depth());
  const bool ok = walk(val, tc);
  depth_bias_ = depth_bias;
  level_bias_ = level_bias;
  return ok;
}

// A struct or an array of no bytes: measured, then written without another measure inside.
OrbStep TextWriter::enter(char *val, CORBA_TypeCode ut)
{
  if (ut->rec->size != 0 || !orb_kind_is_constructed(ut->rec->kind) || inside_empty_)
    return OrbStep::kWalk;
  const size_t length = empty_length(empty_text(ut), level());
  if (!room(length))
    return OrbStep::kFail;
  const size_t start = out_.size();
  inside_empty_ = true;
  const bool ok = walk(val, ut);
  inside_empty_ = false;
  g_assert(!ok || out_.size() - start == length);
  return ok ? OrbStep::kDone : OrbStep::kFail;
}

bool TextWriter::leaf(char *val, CORBA_TypeCode ut)
{
  const TypeCodeRecord *r = ut->rec;
  switch (static_cast<CORBA_TCKind>(r->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    put("()"); // values of these kinds hold nothing
    break;
  case CORBA_tk_short:
    integer(load<CORBA_short>(val));
    break;
  case CORBA_tk_long:
    integer(load<CORBA_long>(val));
    break;
  case CORBA_tk_ushort:
    integer(load<CORBA_unsigned_short>(val));
    break;
  case CORBA_tk_ulong:
    integer(load<CORBA_unsigned_long>(val));
    break;
  case CORBA_tk_longlong:
    integer(load<CORBA_long_long>(val));
    break;
  case CORBA_tk_ulonglong:
    integer(load<CORBA_unsigned_long_long>(val));
    break;
  case CORBA_tk_octet:
    integer(unsigned{load<CORBA_octet>(val)});
    break;
  case CORBA_tk_float:
    floating<CORBA_float>(val);
    break;
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
    floating<CORBA_double>(val);
    break;
  case CORBA_tk_boolean: {
    const CORBA_boolean b = load<CORBA_boolean>(val);
    if (b <= 1)
      put(b ? "TRUE" : "FALSE");
    else
      integer(unsigned{b});
    break;
  }
  case CORBA_tk_char: {
    const char s[2] = {load<CORBA_char>(val), 0};
    if (s[0] == 0)
      put("'\\x00'");
    else
      quoted(s, '\'');
    break;
  }
  case CORBA_tk_wchar: {
    const CORBA_wchar c = load<CORBA_wchar>(val);
    wide(&c, 1, '\'');
    break;
  }
  case CORBA_tk_string:
  case CORBA_tk_wstring:
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref: {
    void *p = load<void *>(val);
    if (!p)
      put("nil"); // zero-filled memory holds no string or reference
    else if (r->kind == CORBA_tk_string)
      quoted(static_cast<const char *>(p), '"');
    else if (r->kind == CORBA_tk_wstring)
      wide(static_cast<const CORBA_wchar *>(p), wide_length(static_cast<const CORBA_wchar *>(p)),
           '"');
    else if (r->kind == CORBA_tk_TypeCode)
      return type(static_cast<CORBA_TypeCode>(p), false, text_depth() + 1, level());
    else
      put("<object>");
    break;
  }
  case CORBA_tk_enum:
    enumerator(ut, load<CORBA_unsigned_long>(val));
    break;
  case CORBA_tk_fixed: {
    char text[kOrbFixedTextMax];
    out_.append(text, orb_fixed_format(val, ut, text));
    break;
  }
  ORB_CASE_WALKED_KINDS:
    break;
  }
  return room(0);
}

OrbStep TextWriter::struct_begin(char *, CORBA_TypeCode)
{
  out_ += '{';
  return OrbStep::kWalk;
}

OrbStep TextWriter::member(char *, CORBA_TypeCode ut, CORBA_unsigned_long i)
{
  if (!item(i, level(), true))
    return OrbStep::kFail;
  name(ut->rec->subnames[i]);
  put(": ");
  return OrbStep::kWalk;
}

bool TextWriter::struct_end(char *, CORBA_TypeCode ut)
{
  return close(ut->rec->sub_parts, level(), true, '}');
}

OrbStep TextWriter::union_begin(char *, CORBA_TypeCode)
{
  out_ += '{';
  if (!item(0, level(), true))
    return OrbStep::kFail;
  put("_d: ");
  return OrbStep::kWalk;
}

OrbStep TextWriter::union_member(char *, CORBA_TypeCode ut, CORBA_long sel)
{
  if (!item(1, level(), true))
    return OrbStep::kFail;
  name(ut->rec->subnames[sel]);
  put(": ");
  return OrbStep::kWalk;
}

bool TextWriter::union_end(char *, CORBA_TypeCode, CORBA_long)
{
  return close(1, level(), true, '}');
}

// The length is the value: elements of size 0 may come without a buffer, as copy and check take
// them (a buffer missing for any other elements was refused on entry).
OrbStep TextWriter::sequence(char *val, CORBA_TypeCode, char **items, CORBA_unsigned_long *n)
{
  auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
  *n = seq->_length;
  *items = seq->_buffer ? reinterpret_cast<char *>(seq->_buffer) : no_bytes;
  return OrbStep::kWalk;
}

OrbStep TextWriter::elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n)
{
  if (n > 0 && eu->rec->size == 0)
    return empty_elements(items, eu, n) ? OrbStep::kDone : OrbStep::kFail;
  out_ += '[';
  return OrbStep::kWalk;
}

bool TextWriter::element(char *, CORBA_unsigned_long i)
{
  return item(i, level(), false);
}

bool TextWriter::elements_end(char *, CORBA_TypeCode, CORBA_unsigned_long n)
{
  return close(n, level(), false, ']');
}

// "type value", "type nil" for an any without value memory, "nil" for one without a type.
// The text inside an any counts its depth afresh: the walk's nesting bounds the anys and the
// value's depth.
bool TextWriter::any(const CORBA_any *a, unsigned level)
{
  const int level_bias = level_bias_;
  level_bias_ = static_cast<int>(level) - static_cast<int>(depth());
  const bool ok = walk_any(reinterpret_cast<char *>(const_cast<CORBA_any *>(a)));
  level_bias_ = level_bias;
  return ok;
}

OrbStep TextWriter::any_type(char *val, AnyFrame &frame, CORBA_TypeCode *out)
{
  const auto *a = reinterpret_cast<const CORBA_any *>(val);
  if (!a->_type) {
    put("nil");
    return room(0) ? OrbStep::kDone : OrbStep::kFail;
  }
  tail_open_ = false;
  if (!type(a->_type, true, 1, level()))
    return OrbStep::kFail;
  frame.open = tail_open_;
  frame.tail = out_.size();
  out_ += ' ';
  if (!a->_value && a->_type->rec->size != 0) {
    put("nil");
    return room(0) ? OrbStep::kDone : OrbStep::kFail;
  }
  *out = a->_type;
  return OrbStep::kWalk;
}

OrbStep TextWriter::any_value(char *val, AnyFrame &frame, CORBA_TypeCode, char **inner)
{
  frame.depth_bias = depth_bias_;
  depth_bias_ = 1 - static_cast<int>(depth());
  *inner = static_cast<char *>(reinterpret_cast<const CORBA_any *>(val)->_value);
  return OrbStep::kWalk;
}

bool TextWriter::any_end(char *val, AnyFrame &frame, bool ok)
{
  depth_bias_ = frame.depth_bias;
  if (!ok)
    return false;
  if (frame.open && out_[frame.tail + 1] == '"') {
    // A string right after the declaration would read as its id: write the id before it.
    const auto *a = reinterpret_cast<const CORBA_any *>(val);
    std::string text = out_.substr(frame.tail);
    out_.resize(frame.tail);
    out_ += ' ';
    quoted(orb_or_empty(a->_type->rec->repo_id), '"');
    out_ += text;
  }
  return room(0);
}

// Built by hand: no path makes such a value.
bool TextWriter::too_deep(char *, CORBA_TypeCode, const AnyFrame *)
{
  return fail(ex_CORBA_BAD_PARAM);
}

extern "C" {

CORBA_char *Nuvak_any_to_string_indented(const CORBA_any *value, CORBA_unsigned_long indent,
                                         CORBA_Environment *ev)
{
  if (!value) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  if (const char *refusal = orb_value_refusal(value, ex_CORBA_BAD_PARAM, ex_CORBA_BAD_PARAM)) {
    CORBA_exception_set_system(ev, refusal, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    TextScope scope;
    TextWriter p(scope, indent);
    const bool ok = p.any(value, 0);
    return p.result(ok, ev);
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

CORBA_char *Nuvak_any_to_string(const CORBA_any *value, CORBA_Environment *ev)
{
  return Nuvak_any_to_string_indented(value, 0, ev);
}

} // extern "C"
