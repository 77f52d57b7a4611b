// Values and TypeCodes as text: the text of values, led by their type. Literals are printable
// ASCII and read back to the same bytes; lists break into indented lines when asked. This file
// and print-type.cpp are the writer; parse.cpp reads exactly what they write.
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
bool TextWriter::empty_elements(char *pos, CORBA_TypeCode elem, CORBA_unsigned_long n,
                                unsigned depth, unsigned level)
{
  const size_t length = empty_length(empty_list(n, empty_text(orb_unalias(elem))), level);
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
    ok = item(i, level, false) && value(pos, elem, depth + 1, level + 1);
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
  if (!close(n, level, false, ']'))
    return false;
  g_assert(out_.size() - start == length);
  return true;
}

bool TextWriter::value(char *val, CORBA_TypeCode tc, unsigned depth, unsigned level)
{
  if (depth > kMaxTextDepth)
    return fail(ex_CORBA_BAD_PARAM);
  CORBA_TypeCode ut = orb_unalias(tc);
  const TypeCodeRecord *r = ut->rec;
  if (r->size == 0 && orb_kind_is_constructed(r->kind) && !inside_empty_) {
    // A struct or an array of no bytes: measured, then written without another measure inside.
    const size_t length = empty_length(empty_text(ut), level);
    if (!room(length))
      return false;
    const size_t start = out_.size();
    inside_empty_ = true;
    const bool ok = value(val, tc, depth, level);
    inside_empty_ = false;
    g_assert(!ok || out_.size() - start == length);
    return ok;
  }
  switch (static_cast<CORBA_TCKind>(r->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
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
      return type(static_cast<CORBA_TypeCode>(p), false, depth + 1, level);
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
  case CORBA_tk_any:
    return any(reinterpret_cast<const CORBA_any *>(val), level);
  case CORBA_tk_struct:
  case CORBA_tk_except:
    out_ += '{';
    for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
      if (!item(i, level, true))
        return false;
      name(r->subnames[i]);
      put(": ");
      if (!value(orb_member_at(ut, val, i), r->subtypes[i], depth + 1, level + 1))
        return false;
    }
    return close(r->sub_parts, level, true, '}');
  case CORBA_tk_union: {
    const CORBA_long sel = orb_union_selected(ut, val);
    out_ += '{';
    if (!item(0, level, true))
      return false;
    put("_d: ");
    if (!value(val, r->discriminator, depth + 1, level + 1))
      return false;
    if (sel >= 0) {
      if (!item(1, level, true))
        return false;
      name(r->subnames[sel]);
      put(": ");
      if (!value(orb_union_member(ut, val), r->subtypes[sel], depth + 1, level + 1))
        return false;
    }
    return close(1, level, true, '}');
  }
  case CORBA_tk_sequence:
  case CORBA_tk_array: {
    CORBA_TypeCode elem = r->subtypes[0];
    CORBA_unsigned_long n = r->length;
    char *pos = val;
    if (r->kind == CORBA_tk_sequence) {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
      // The length is the value: elements of size 0 may come without a buffer, as copy and
      // check take them (a buffer missing for any other elements was refused on entry).
      n = seq->_length;
      pos = seq->_buffer ? reinterpret_cast<char *>(seq->_buffer) : no_bytes;
    }
    if (n > 0 && orb_unalias(elem)->rec->size == 0)
      return empty_elements(pos, elem, n, depth, level);
    const OrbNesting outer = nesting_;
    if (n > 0 && !orb_nest_recursion(&nesting_, ut))
      return fail(ex_CORBA_BAD_PARAM); // built by hand: no path makes such a value
    out_ += '[';
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      if (!item(i, level, false))
        return false;
      char *start = orb_cursor_align(&pos, orb_unalias(elem));
      if (!value(start, elem, depth + 1, level + 1))
        return false;
      orb_cursor_finish(&pos, start, orb_unalias(elem));
    }
    nesting_ = outer;
    return close(n, level, false, ']');
  }
  }
  return room(0);
}

// "type value", "type nil" for an any without value memory, "nil" for one without a type.
// The text inside an any counts its depth afresh: nesting_ bounds the anys and the value's depth.
bool TextWriter::any(const CORBA_any *a, unsigned level)
{
  if (!a->_type) {
    put("nil");
    return room(0);
  }
  tail_open_ = false;
  if (!type(a->_type, true, 1, level))
    return false;
  const bool open = tail_open_;
  const size_t tail = out_.size();
  out_ += ' ';
  if (!a->_value && a->_type->rec->size != 0) {
    put("nil");
    return room(0);
  }
  const OrbNesting outer = nesting_;
  if (orb_any_nests(a) && !orb_nest_any(&nesting_, a->_type))
    return fail(ex_CORBA_BAD_PARAM); // built by hand: no path makes such a value
  const bool ok = value(static_cast<char *>(a->_value), a->_type, 1, level);
  nesting_ = outer;
  if (!ok)
    return false;
  if (open && out_[tail + 1] == '"') {
    // A string right after the declaration would read as its id: write the id before it.
    std::string text = out_.substr(tail);
    out_.resize(tail);
    out_ += ' ';
    quoted(orb_or_empty(a->_type->rec->repo_id), '"');
    out_ += text;
  }
  return room(0);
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
