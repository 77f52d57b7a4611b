// Values as JSON text: the JSON writer, a visitor of the walk over values, and Nuvak_any_to_json.
// Each kind has one form (the README gives the table); numbers are exact, strings are checked to
// be UTF-8. The limits are the text form's: nesting per any, anys per value and the length of
// the text, which values of no bytes can only reach through copies of one element, refused
// before they are made.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "memory/memory.h"
#include "text/json.h"
#include "text/text.h"

namespace {

template <typename T> T load(const char *val)
{
  T v;
  memcpy(&v, val, sizeof v);
  return v;
}

// Where the elements of size 0 of a sequence without a buffer are read from: nothing is.
char no_bytes[1];

// Writes a value as JSON, as a visitor of the walk over values.
class JsonWriter : private OrbWalk<JsonWriter, char *> {
public:
  explicit JsonWriter(bool indent) : indent_(indent)
  {
  }

  // The wrapped form: {"type": "<type text>", "value": v}, "value" left out when the any has no
  // value memory; null for an any without a type.
  bool any(const CORBA_any *a)
  {
    level_bias_ = -static_cast<int>(depth());
    return walk_any(reinterpret_cast<char *>(const_cast<CORBA_any *>(a)));
  }
  // The value of an any with a type and value memory alone, not wrapped: the any is the first
  // level of nesting all the same.
  bool bare(const CORBA_any *a)
  {
    if (orb_any_nests(a) && !orb_nest_any(&nesting_, a->_type))
      return fail(ex_CORBA_BAD_PARAM);
    level_bias_ = -static_cast<int>(depth());
    depth_bias_ = 1 - static_cast<int>(depth());
    return walk(static_cast<char *>(a->_value), a->_type);
  }
  // (transfer full) The text as an ORB string when ok, else null after raising.
  CORBA_char *result(bool ok, CORBA_Environment *ev);

private:
  bool fail(const char *id)
  {
    failure_ = id;
    return false;
  }
  bool room(size_t more)
  {
    return out_.room(more) || fail(ex_CORBA_IMP_LIMIT);
  }
  template <typename T> void integer(T v)
  {
    json_integer(out_, v);
  }
  template <typename T> void floating(const char *val)
  {
    json_floating(out_, load<T>(val));
  }
  bool string(const char *s, size_t n)
  {
    const char *id = json_string(out_, s, n);
    return !id || fail(id);
  }
  bool wide(const CORBA_wchar *s, size_t n)
  {
    const char *id = json_wide(out_, s, n);
    return !id || fail(id);
  }
  void newline(unsigned level);
  void item(CORBA_unsigned_long i, unsigned level);
  bool close(CORBA_unsigned_long n, unsigned level, char c);
  bool key(const char *name, unsigned level, bool first);
  bool empty_elements(char *pos, CORBA_TypeCode elem, CORBA_unsigned_long n);

  // The walk's hooks. A value's level is its indentation and its text depth counts afresh inside
  // each any, as the text form's does; both follow the walk's depth.
  friend class OrbWalk<JsonWriter, char *>;
  struct AnyFrame {
    int level_bias; // the biases outside the any
    int depth_bias;
  };
  unsigned level() const
  {
    return static_cast<unsigned>(static_cast<int>(depth()) + level_bias_);
  }
  // The levels a recursive value counts again are bounded by kMaxRecursiveValueDepth, not here.
  unsigned text_depth() const
  {
    return orb_text_depth(depth(), depth_bias_, nesting_);
  }
  // The hooks that write text are out of line, so that the walk's recursive frames stay small.
  OrbStep enter(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] bool leaf(char *val, CORBA_TypeCode ut);
  OrbStep struct_begin(char *val, CORBA_TypeCode ut);
  OrbStep member(char *val, CORBA_TypeCode ut, CORBA_unsigned_long i);
  [[gnu::noinline]] bool struct_end(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep union_begin(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep union_member(char *val, CORBA_TypeCode ut, CORBA_long sel);
  [[gnu::noinline]] bool union_end(char *val, CORBA_TypeCode ut, CORBA_long sel);
  OrbStep sequence(char *val, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n);
  [[gnu::noinline]] OrbStep elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n);
  [[gnu::noinline]] bool element(char *items, CORBA_unsigned_long i);
  [[gnu::noinline]] bool elements_end(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n);
  OrbStep any_type(char *val, AnyFrame &frame, CORBA_TypeCode *out);
  OrbStep any_value(char *val, AnyFrame &frame, CORBA_TypeCode tc, char **inner);
  bool any_end(char *val, AnyFrame &frame, bool ok);
  bool too_deep(char *val, CORBA_TypeCode tc, const AnyFrame *any);
  // The text of a TypeCode, as a JSON string.
  bool type_text(CORBA_TypeCode tc, unsigned depth);

  // Per enum: which enumerators are the first of their name, and so written by it.
  const std::vector<bool> &by_name(CORBA_TypeCode ut)
  {
    auto it = by_name_.find(ut);
    if (it == by_name_.end()) {
      std::vector<bool> first(ut->rec->sub_parts);
      std::unordered_set<std::string> seen;
      for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++)
        first[i] = seen.insert(orb_or_empty(ut->rec->subnames[i])).second;
      it = by_name_.emplace(ut, std::move(first)).first;
    }
    return it->second;
  }

  // Per struct or exception, in the one-line form: each member's key as written, the comma
  // before it included for all but the first; ends[i] is where key i ends in text.
  struct Keys {
    std::string text;
    std::vector<size_t> ends;
    std::vector<CORBA_TCKind> kinds; // each member's unaliased kind, for the common leaves
    bool ok = true;                  // every name is UTF-8
  };
  // A member of one of the commonest kinds, written without the walk; false when the kind is
  // another, for the walk to write.
  bool plain_member(const char *val, CORBA_TCKind kind, bool &ok);
  const Keys &keys(CORBA_TypeCode ut)
  {
    return ORB_LIKELY(ut == last_keys_type_) ? *last_keys_ : find_keys(ut);
  }
  const Keys &find_keys(CORBA_TypeCode ut);
  size_t empty_text_floor(CORBA_TypeCode ut);

  const bool indent_;
  std::unordered_map<CORBA_TypeCode, std::vector<bool>> by_name_;
  std::unordered_map<CORBA_TypeCode, Keys> keys_;
  std::unordered_map<CORBA_TypeCode, size_t> empty_floors_; // by unaliased type
  CORBA_TypeCode last_keys_type_ = nullptr; // the type whose keys were asked for last
  const Keys *last_keys_ = nullptr;
  JsonText out_;
  const char *failure_ = nullptr;
  int level_bias_ = 0; // level - walk depth
  int depth_bias_ = 0; // text depth - walk depth
};

// A line break and two spaces per level (levels are bounded by the nesting limits).
void JsonWriter::newline(unsigned level)
{
  out_ += '\n';
  out_.append(size_t{2} * level, ' ');
}

inline void JsonWriter::item(CORBA_unsigned_long i, unsigned level)
{
  if (i > 0)
    out_ += ',';
  if (indent_)
    newline(level + 1);
}

inline bool JsonWriter::close(CORBA_unsigned_long n, unsigned level, char c)
{
  if (n > 0 && indent_)
    newline(level);
  out_ += c;
  return room(0);
}

// A member's name and the colon; a name is a string, held to UTF-8 as strings are.
bool JsonWriter::key(const char *name, unsigned level, bool first)
{
  item(first ? 0 : 1, level);
  const char *n = orb_or_empty(name);
  if (!string(n, strlen(n)))
    return false;
  out_ += indent_ ? ": " : ":";
  return true;
}

const JsonWriter::Keys &JsonWriter::find_keys(CORBA_TypeCode ut)
{
  auto it = keys_.find(ut);
  if (it == keys_.end()) {
    Keys k;
    JsonWriter names(false);
    for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts && k.ok; i++) {
      k.ok = names.key(ut->rec->subnames[i], 0, i == 0);
      k.ends.push_back(names.out_.size());
      k.kinds.push_back(static_cast<CORBA_TCKind>(orb_unalias(ut->rec->subtypes[i])->rec->kind));
    }
    k.text.assign(names.out_.data(), names.out_.size());
    it = keys_.emplace(ut, std::move(k)).first;
  }
  last_keys_type_ = ut;
  last_keys_ = &it->second;
  return it->second;
}

// Elements of no bytes, n > 0 of them: all have one text, so the first is written and the rest
// are copies of it, refused before they are made when the text would be too long.
bool JsonWriter::empty_elements(char *pos, CORBA_TypeCode elem, CORBA_unsigned_long n)
{
  const unsigned level = this->level();
  out_ += '[';
  const size_t first = out_.size();
  item(0, level);
  if (!walk_part(pos, elem))
    return false;
  const size_t span = out_.size() - first + 1; // each copy after the first adds a comma
  const size_t copies = n - 1;
  if (copies > 0 && (span > kMaxTextBytes / copies || !room(span * copies)))
    return fail(ex_CORBA_IMP_LIMIT);
  out_.reserve(span * copies + 2 * size_t{level} + 2);
  if (copies > 0) {
    const size_t second = out_.size();
    out_ += ',';
    out_.append_own(first, span - 1);
    // Doubling copies: the room is reserved, so the text copied from stays where it is.
    for (size_t left = copies - 1; left > 0;) {
      const size_t k = std::min(left, (out_.size() - second) / span);
      out_.append_own(second, k * span);
      left -= k;
    }
  }
  return close(n, level, ']');
}

inline bool JsonWriter::plain_member(const char *val, CORBA_TCKind kind, bool &ok)
{
  if (kind == CORBA_tk_long) {
    integer(load<CORBA_long>(val));
  } else if (kind == CORBA_tk_double) {
    floating<CORBA_double>(val);
  } else if (kind == CORBA_tk_string && load<const char *>(val)) {
    const char *p = load<const char *>(val);
    ok = string(p, strlen(p));
  } else if (kind == CORBA_tk_ulong) {
    integer(load<CORBA_unsigned_long>(val));
  } else if (kind == CORBA_tk_longlong) {
    integer(load<CORBA_long_long>(val));
  } else {
    return false;
  }
  return true;
}

// At least how many bytes the JSON of a value of no bytes takes (its one-line form; breaking it
// into lines only adds). Such a type can share its parts many times over, so the count is kept
// per type, and saturates.
size_t JsonWriter::empty_text_floor(CORBA_TypeCode ut)
{
  auto it = empty_floors_.find(ut);
  if (it != empty_floors_.end())
    return it->second;
  const TypeCodeRecord *r = ut->rec;
  size_t n = 4; // null
  if (r->kind == CORBA_tk_struct || r->kind == CORBA_tk_except) {
    n = 2;
    for (CORBA_unsigned_long i = 0; i < r->sub_parts && n < kMaxTextBytes; i++)
      n += strlen(orb_or_empty(r->subnames[i])) + 3 +
           std::min(empty_text_floor(orb_unalias(r->subtypes[i])), kMaxTextBytes);
  } else if (r->kind == CORBA_tk_array) {
    const size_t e = empty_text_floor(orb_unalias(r->subtypes[0]));
    n = r->length != 0 && e > kMaxTextBytes / r->length ? kMaxTextBytes : 2 + e * r->length;
  }
  n = std::min(n, kMaxTextBytes);
  empty_floors_.emplace(ut, n);
  return n;
}

// A value of no bytes can unfold into more text than its type's size says: refused before any
// of it is written when it cannot fit.
OrbStep JsonWriter::enter(char *, CORBA_TypeCode ut)
{
  const TypeCodeRecord *r = ut->rec;
  if (r->size == 0 && orb_kind_is_constructed(r->kind) && !room(empty_text_floor(ut)))
    return OrbStep::kFail;
  return OrbStep::kWalk;
}

bool JsonWriter::type_text(CORBA_TypeCode tc, unsigned depth)
{
  TextScope scope;
  TextWriter text(scope, 0);
  if (!text.type(tc, false, depth, 0))
    return fail(ex_CORBA_BAD_PARAM);
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_char *s = text.result(true, &ev);
  if (!s) {
    CORBA_exception_free(&ev);
    return fail(ex_CORBA_NO_MEMORY);
  }
  const bool ok = string(s, strlen(s));
  CORBA_free(s);
  return ok;
}

bool JsonWriter::leaf(char *val, CORBA_TypeCode ut)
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
    out_ += "null"; // values of these kinds hold nothing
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
    // A byte other than 0 or 1 is written as its number, which reads back to the same byte.
    const CORBA_boolean b = load<CORBA_boolean>(val);
    if (b <= 1)
      out_ += b ? "true" : "false";
    else
      integer(unsigned{b});
    break;
  }
  case CORBA_tk_char:
    return string(val, 1);
  case CORBA_tk_wchar:
    return wide(reinterpret_cast<const CORBA_wchar *>(val), 1);
  case CORBA_tk_string:
  case CORBA_tk_wstring:
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref: {
    void *p = load<void *>(val);
    if (!p) {
      out_ += "null"; // zero-filled memory holds no string or reference
    } else if (r->kind == CORBA_tk_string) {
      return string(static_cast<const char *>(p), strlen(static_cast<const char *>(p)));
    } else if (r->kind == CORBA_tk_wstring) {
      const auto *w = static_cast<const CORBA_wchar *>(p);
      size_t n = 0;
      while (w[n])
        n++;
      return wide(w, n);
    } else if (r->kind == CORBA_tk_TypeCode) {
      return type_text(static_cast<CORBA_TypeCode>(p), text_depth() + 1);
    } else {
      return fail(ex_CORBA_IMP_LIMIT); // only a nil reference has a form without an ORB
    }
    break;
  }
  case CORBA_tk_enum: {
    // An ordinal past the enumerators, or one whose name an earlier enumerator has, is written as
    // its number.
    const CORBA_unsigned_long v = load<CORBA_unsigned_long>(val);
    if (v < r->sub_parts && by_name(ut)[v]) {
      const char *n = orb_or_empty(r->subnames[v]);
      return string(n, strlen(n));
    }
    integer(v);
    break;
  }
  case CORBA_tk_fixed: { // its decimal digits, as a string
    char text[kOrbFixedTextMax];
    const size_t n = orb_fixed_format(val, ut, text);
    out_ += '"';
    out_.append(text, n);
    out_ += '"';
    break;
  }
  ORB_CASE_WALKED_KINDS:
    break;
  }
  return room(0);
}

OrbStep JsonWriter::struct_begin(char *, CORBA_TypeCode ut)
{
  out_ += '{';
  if (!indent_ && !keys(ut).ok) {
    fail(ex_CORBA_DATA_CONVERSION);
    return OrbStep::kFail;
  }
  return OrbStep::kWalk;
}

// In the one-line form each key comes from the struct's keys, and members of the commonest kinds
// are written here without the walk.
OrbStep JsonWriter::member(char *val, CORBA_TypeCode ut, CORBA_unsigned_long i)
{
  if (indent_)
    return key(ut->rec->subnames[i], level(), i == 0) ? OrbStep::kWalk : OrbStep::kFail;
  const Keys &k = keys(ut);
  const size_t from = i == 0 ? 0 : k.ends[i - 1];
  out_.append(k.text.data() + from, k.ends[i] - from);
  bool ok = true;
  if (!plain_member(orb_member_at(ut, val, i), k.kinds[i], ok))
    return OrbStep::kWalk;
  return ok ? OrbStep::kDone : OrbStep::kFail;
}

bool JsonWriter::struct_end(char *, CORBA_TypeCode ut)
{
  return close(ut->rec->sub_parts, level(), '}');
}

OrbStep JsonWriter::union_begin(char *, CORBA_TypeCode)
{
  out_ += '{';
  return key("$discriminator", level(), true) ? OrbStep::kWalk : OrbStep::kFail;
}

OrbStep JsonWriter::union_member(char *, CORBA_TypeCode ut, CORBA_long sel)
{
  return key(ut->rec->subnames[sel], level(), false) ? OrbStep::kWalk : OrbStep::kFail;
}

bool JsonWriter::union_end(char *, CORBA_TypeCode, CORBA_long)
{
  return close(1, level(), '}');
}

OrbStep JsonWriter::sequence(char *val, CORBA_TypeCode, char **items, CORBA_unsigned_long *n)
{
  auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
  *n = seq->_length;
  *items = seq->_buffer ? reinterpret_cast<char *>(seq->_buffer) : no_bytes;
  return OrbStep::kWalk;
}

OrbStep JsonWriter::elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n)
{
  if (n > 0 && eu->rec->size == 0)
    return empty_elements(items, eu, n) ? OrbStep::kDone : OrbStep::kFail;
  out_ += '[';
  return OrbStep::kWalk;
}

bool JsonWriter::element(char *, CORBA_unsigned_long i)
{
  item(i, level());
  return true;
}

bool JsonWriter::elements_end(char *, CORBA_TypeCode, CORBA_unsigned_long n)
{
  return close(n, level(), ']');
}

OrbStep JsonWriter::any_type(char *val, AnyFrame &, CORBA_TypeCode *out)
{
  const auto *a = reinterpret_cast<const CORBA_any *>(val);
  if (!a->_type) {
    out_ += "null";
    return room(0) ? OrbStep::kDone : OrbStep::kFail;
  }
  out_ += '{';
  key("type", level(), true); // a name of ASCII letters cannot fail
  if (!type_text(a->_type, 1))
    return OrbStep::kFail;
  if (!a->_value && a->_type->rec->size != 0)
    return close(1, level(), '}') ? OrbStep::kDone : OrbStep::kFail;
  key("value", level(), false);
  *out = a->_type;
  return OrbStep::kWalk;
}

// The value inside an any stands one level in, and its text depth counts afresh.
OrbStep JsonWriter::any_value(char *val, AnyFrame &frame, CORBA_TypeCode, char **inner)
{
  frame = {level_bias_, depth_bias_};
  level_bias_++;
  depth_bias_ = 1 - static_cast<int>(depth());
  *inner = static_cast<char *>(reinterpret_cast<const CORBA_any *>(val)->_value);
  return OrbStep::kWalk;
}

bool JsonWriter::any_end(char *, AnyFrame &frame, bool ok)
{
  level_bias_ = frame.level_bias;
  depth_bias_ = frame.depth_bias;
  return ok && close(2, level(), '}');
}

// Built by hand: no path makes such a value.
bool JsonWriter::too_deep(char *, CORBA_TypeCode, const AnyFrame *)
{
  return fail(ex_CORBA_BAD_PARAM);
}

CORBA_char *JsonWriter::result(bool ok, CORBA_Environment *ev)
{
  if (!ok) {
    CORBA_exception_set_system(ev, failure_, CORBA_COMPLETED_NO);
    return nullptr;
  }
  // An ORB string, as CORBA_string_alloc makes one, without filling what is copied over.
  auto *s = static_cast<CORBA_char *>(memory_alloc_plain(out_.size() + 1, false));
  if (!s) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
  memcpy(s, out_.data(), out_.size());
  s[out_.size()] = 0;
  return s;
}

} // namespace

extern "C" {

CORBA_char *Nuvak_any_to_json(const CORBA_any *value, CORBA_unsigned_long flags,
                              CORBA_Environment *ev)
{
  if (!value || (flags & ~(NUVAK_JSON_INDENT | NUVAK_JSON_WITH_TYPE)) != 0 ||
      (!(flags & NUVAK_JSON_WITH_TYPE) && value->_type && !value->_value &&
       value->_type->rec->size != 0)) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  if (const char *refusal = orb_value_refusal(value, ex_CORBA_BAD_PARAM, ex_CORBA_BAD_PARAM)) {
    CORBA_exception_set_system(ev, refusal, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    JsonWriter w((flags & NUVAK_JSON_INDENT) != 0);
    // An empty any is null in both forms.
    const bool ok = (flags & NUVAK_JSON_WITH_TYPE) || !value->_type ? w.any(value) : w.bare(value);
    return w.result(ok, ev);
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

} // extern "C"
