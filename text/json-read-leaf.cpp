// The JSON reader's events for leaves: null, booleans, numbers read exact or correctly rounded,
// strings, enumerators and an any's type, stored into the target; and the parse that drives the
// reader, in this file so that these events inline into the parser.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "memory/memory.h"
#include "text/json-reader.h"
#include "text/text.h"

namespace json_read {

namespace {

// Decodes one code point of well-formed UTF-8 (the parser checks the encoding) at p.
unsigned utf8_decode(const unsigned char *&p)
{
  const unsigned c = *p++;
  if (c < 0x80)
    return c;
  if (c < 0xe0) {
    const unsigned v = (c & 0x1f) << 6 | (p[0] & 0x3f);
    p += 1;
    return v;
  }
  if (c < 0xf0) {
    const unsigned v = (c & 0x0f) << 12 | (p[0] & 0x3f) << 6 | (p[1] & 0x3f);
    p += 2;
    return v;
  }
  const unsigned v = (c & 0x07) << 18 | (p[0] & 0x3f) << 12 | (p[1] & 0x3f) << 6 | (p[2] & 0x3f);
  p += 3;
  return v;
}

} // namespace

bool JsonReader::Null()
{
  mark(4);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  const CORBA_unsigned_long k = ut->rec->kind;
  const bool holds_nothing = ut->rec->size == 0 && !orb_kind_is_constructed(k);
  // Zero-filled memory already holds the null string, reference or TypeCode and the empty any.
  if (!holds_nothing && k != CORBA_tk_string && k != CORBA_tk_wstring && k != CORBA_tk_TypeCode &&
      k != CORBA_tk_objref && k != CORBA_tk_any)
    return fail(expected(ut));
  return done();
}

bool JsonReader::Bool(bool b)
{
  mark(b ? 4 : 5);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text || t.tc->rec->kind != CORBA_tk_boolean)
    return fail(t.type_text ? "expected a string holding a type" : expected(t.tc));
  store<CORBA_boolean>(t.val, b ? 1 : 0);
  return done();
}

template <typename T> bool JsonReader::integer(char *val, bool negative, uint64_t magnitude)
{
  using U = std::make_unsigned_t<T>;
  const uint64_t most = negative ? (std::numeric_limits<T>::is_signed
                                        ? static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1
                                        : 0)
                                 : static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (magnitude > most)
    return fail("integer out of range");
  const U m = static_cast<U>(magnitude);
  store(val, static_cast<T>(negative ? static_cast<U>(0 - m) : m));
  return true;
}

size_t JsonReader::number_length() const
{
  const char *p = in_.text() + at_, *q = p;
  while ((*q >= '0' && *q <= '9') || *q == '-' || *q == '+' || *q == '.' || *q == 'e' || *q == 'E')
    q++;
  return static_cast<size_t>(q - p);
}

// The number's value at s (which the parser found well-formed) when its digits and its power of
// ten are both exact in T, which makes the one division correctly rounded; false for other
// numbers: an exponent, too many digits, or a zero (whose sign from_chars keeps).
template <typename T> bool exact_number(const char *s, T &out)
{
#if FLT_EVAL_METHOD != 0
  // Arithmetic in a wider format would round twice.
  (void)s;
  (void)out;
  return false;
#endif
  // Up to this many digits are exact, and so is ten to the power of as many.
  constexpr int kMostDigits = sizeof(T) == 4 ? 7 : 15;
  static constexpr T kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = *s == '-';
  const char *p = s + negative;
  uint64_t digits = 0;
  int count = 0, fraction = 0;
  for (; static_cast<unsigned>(*p - '0') < 10; p++, count++)
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (*p == '.') {
    const char *q = ++p;
    for (; static_cast<unsigned>(*p - '0') < 10; p++)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    fraction = static_cast<int>(p - q);
    count += fraction;
  }
  if (count > kMostDigits || *p == 'e' || *p == 'E' || digits == 0)
    return false;
  const T v = static_cast<T>(digits) / kPowers[fraction];
  out = negative ? -v : v;
  return true;
}

template <typename T> bool JsonReader::floating(char *val)
{
  T v{};
  const char *s = in_.text() + at_;
  if (exact_number(s, v)) {
    store(val, v);
    return true;
  }
  const char *end = s + number_length();
  auto r = std::from_chars(s, end, v);
  if (r.ec == std::errc::result_out_of_range && r.ptr == end)
    return fail("number out of range");
  if (r.ptr != end || r.ec != std::errc())
    return fail("expected a number");
  store(val, v);
  return true;
}

// An integer given for a floating kind: exact in T up to its digits, read from the text past
// them (and for a zero, whose sign only the text keeps).
template <typename T> bool JsonReader::floating(char *val, bool negative, uint64_t magnitude)
{
  if (magnitude == 0 || magnitude > uint64_t{1} << std::numeric_limits<T>::digits)
    return floating<T>(val);
  const T v = static_cast<T>(magnitude);
  store(val, negative ? -v : v);
  return true;
}

bool JsonReader::integer_event(bool negative, uint64_t magnitude)
{
  mark();
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  bool ok = false;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_short:
    ok = integer<CORBA_short>(t.val, negative, magnitude);
    break;
  case CORBA_tk_long:
    ok = integer<CORBA_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_ushort:
    ok = integer<CORBA_unsigned_short>(t.val, negative, magnitude);
    break;
  case CORBA_tk_ulong:
  case CORBA_tk_enum: // an ordinal, as an ordinal past the enumerators is written
    ok = integer<CORBA_unsigned_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_longlong:
    ok = integer<CORBA_long_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_ulonglong:
    ok = integer<CORBA_unsigned_long_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_octet:
  case CORBA_tk_boolean: // a byte other than 0 or 1, as it is written
    ok = integer<CORBA_octet>(t.val, negative, magnitude);
    break;
  case CORBA_tk_float:
    ok = floating<CORBA_float>(t.val, negative, magnitude);
    break;
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
    ok = floating<CORBA_double>(t.val, negative, magnitude);
    break;
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_char:
  case CORBA_tk_wchar:
  case CORBA_tk_string:
  case CORBA_tk_wstring:
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref:
  case CORBA_tk_fixed:
  case CORBA_tk_any:
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return fail(expected(ut));
  }
  return ok && done();
}

// Whether the parser's own double for the number at at_ is the correctly rounded one: it reads
// a number of at most 15 digits and no exponent as its digits, exact, over an exact power of
// ten, which one division rounds once.
bool JsonReader::parser_double_exact() const
{
#if FLT_EVAL_METHOD != 0
  return false; // arithmetic in a wider format would round twice
#endif
  const char *p = in_.text() + at_;
  p += *p == '-';
  int digits = 0;
  for (; static_cast<unsigned>(*p - '0') < 10 || *p == '.'; p++)
    digits += *p != '.';
  return digits <= 15 && *p != 'e' && *p != 'E';
}

// A number with a fraction or an exponent, or an integer past what 64 bits hold; d is the
// parser's reading of it.
bool JsonReader::number_event(double d)
{
  mark();
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  const CORBA_unsigned_long k = ut->rec->kind;
  if (k == CORBA_tk_float)
    return floating<CORBA_float>(t.val) && done();
  if (k == CORBA_tk_double || k == CORBA_tk_longdouble) {
    if (!parser_double_exact())
      return floating<CORBA_double>(t.val) && done();
    store(t.val, d);
    return done();
  }
  const bool integer_kind = (k >= CORBA_tk_short && k <= CORBA_tk_ulong) ||
                            k == CORBA_tk_longlong || k == CORBA_tk_ulonglong ||
                            k == CORBA_tk_octet || k == CORBA_tk_enum || k == CORBA_tk_boolean;
  if (!integer_kind)
    return fail(expected(ut));
  const char *text = in_.text() + at_;
  const size_t n = number_length();
  const bool integral = std::find_if(text, text + n, [](char c) {
                          return c == '.' || c == 'e' || c == 'E';
                        }) == text + n;
  return fail(integral ? "integer out of range" : "expected an integer, not a fraction");
}

// A string or wide string within its bound; one longer raises BAD_PARAM.
bool JsonReader::text(char *val, CORBA_TypeCode ut, const char *s, size_t n)
{
  void *str = nullptr;
  if (ut->rec->kind == CORBA_tk_string) {
    if (ut->rec->length && n > ut->rec->length)
      return fail_system(ex_CORBA_BAD_PARAM);
    if (n >= kMaxBlockBytes)
      return out_of_memory();
    // An ORB string, as CORBA_string_alloc makes one, without filling what is copied over.
    auto *c = static_cast<CORBA_char *>(memory_alloc_plain(n + 1, false));
    if (c) {
      memcpy(c, s, n);
      c[n] = 0;
    }
    str = c;
  } else {
    // UTF-8 to UTF-16: at most one unit per byte, counted first.
    size_t units = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n; p < end;)
      units += utf8_decode(p) >= 0x10000 ? 2 : 1;
    if (ut->rec->length && units > ut->rec->length)
      return fail_system(ex_CORBA_BAD_PARAM);
    if (units >= kMaxBlockBytes / sizeof(CORBA_wchar))
      return out_of_memory();
    CORBA_wchar *w = CORBA_wstring_alloc(static_cast<CORBA_unsigned_long>(units));
    if (w) {
      size_t i = 0;
      for (const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n; p < end;) {
        const unsigned c = utf8_decode(p);
        if (c >= 0x10000) {
          w[i++] = static_cast<CORBA_wchar>(0xd800 + ((c - 0x10000) >> 10));
          w[i++] = static_cast<CORBA_wchar>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
          w[i++] = static_cast<CORBA_wchar>(c);
        }
      }
    }
    str = w;
  }
  if (!str)
    return out_of_memory();
  memcpy(val, &str, sizeof str);
  return true;
}

bool JsonReader::enumerator(char *val, CORBA_TypeCode ut, const char *s, size_t n)
{
  auto it = enumerators_.find(ut);
  if (it == enumerators_.end()) {
    std::unordered_map<std::string, CORBA_unsigned_long> names;
    for (CORBA_unsigned_long i = ut->rec->sub_parts; i-- > 0;)
      names[orb_or_empty(ut->rec->subnames[i])] = i;
    it = enumerators_.emplace(ut, std::move(names)).first;
  }
  auto found = it->second.find(std::string(s, n));
  if (found == it->second.end())
    return fail("no such enumerator");
  store(val, found->second);
  return true;
}

// An any's "type": its text, read as the text form reads it.
bool JsonReader::type_text(const char *s)
{
  Frame &f = stack_.back();
  TextReader reader(s);
  TextTcPtr tc = reader.type(1);
  if (tc && !reader.at_end())
    reader.fail(reader.offset(), "text after the type");
  if (!tc || reader.failed()) {
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    reader.raise(&ev);
    const auto *err = static_cast<const Nuvak_ParseError *>(ev._value);
    const bool parse_error = ev._id && strcmp(ev._id, ex_Nuvak_ParseError) == 0 && err;
    std::string message = parse_error ? std::string("bad type text: ") + err->message + " at " +
                                            std::to_string(err->offset) + " in it"
                                      : std::string();
    CORBA_exception_free(&ev);
    return parse_error ? fail(message) : out_of_memory();
  }
  auto *any = reinterpret_cast<CORBA_any *>(f.val);
  any->_type = tc.release();
  any->_release = CORBA_TRUE;
  f.ut = any->_type;
  return true;
}

bool JsonReader::String(const char *s, rapidjson::SizeType n, bool)
{
  mark();
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  // The parser checks escapes but not the bytes between them, and lets an escaped low surrogate
  // without a high one through as its three bytes: both are checked here, with NULs.
  for (const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n; p < end;) {
    if (end - p >= 8) {
      // Eight bytes at once when none is below 0x20 or above 0x7f: the subtraction borrows into
      // a byte's top bit only from a byte below 0x20, which is then flagged itself.
      uint64_t w;
      memcpy(&w, p, sizeof w);
      constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
      if (((w | (w - 0x20 * kOnes)) & kTops) == 0) {
        p += 8;
        continue;
      }
    }
    if (ORB_LIKELY(*p >= 0x20 && *p < 0x80)) {
      p++;
      continue;
    }
    if (*p == 0 &&
        (t.type_text || (t.tc->rec->kind != CORBA_tk_char && t.tc->rec->kind != CORBA_tk_wchar)))
      return fail("a string cannot hold NUL");
    if (*p < 0x80) {
      p++;
      continue;
    }
    const size_t len = text_utf8_sequence(p, *p, static_cast<size_t>(end - p));
    if (len == 0)
      return fail(p[0] == 0xed && end - p >= 2 && p[1] >= 0xa0 ? "a lone surrogate"
                                                               : "bytes that are not UTF-8");
    p += len;
  }
  if (t.type_text)
    return type_text(s) && done();
  CORBA_TypeCode ut = t.tc;
  const TypeCodeRecord *r = ut->rec;
  switch (static_cast<CORBA_TCKind>(r->kind)) {
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_longdouble: {
    const std::string word(s, n);
    double v;
    if (word == "NaN")
      v = std::numeric_limits<double>::quiet_NaN();
    else if (word == "Infinity")
      v = std::numeric_limits<double>::infinity();
    else if (word == "-Infinity")
      v = -std::numeric_limits<double>::infinity();
    else
      return fail("expected a number, or \"NaN\", \"Infinity\" or \"-Infinity\"");
    if (r->kind == CORBA_tk_float)
      store(t.val, static_cast<CORBA_float>(v));
    else
      store(t.val, v);
    return done();
  }
  case CORBA_tk_char:
    if (n != 1)
      return fail(expected(ut));
    store(t.val, s[0]);
    return done();
  case CORBA_tk_wchar: {
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned c = n > 0 ? utf8_decode(p) : 0x10000;
    if (c >= 0x10000 || p != reinterpret_cast<const unsigned char *>(s) + n)
      return fail(expected(ut));
    store(t.val, static_cast<CORBA_wchar>(c));
    return done();
  }
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return text(t.val, ut, s, n) && done();
  case CORBA_tk_TypeCode: {
    TextReader reader(s);
    TextTcPtr tc = reader.type(t.depth + 1);
    if (tc && !reader.at_end())
      reader.fail(reader.offset(), "text after the type");
    if (!tc || reader.failed())
      return fail("bad type text");
    store(t.val, tc.release());
    return done();
  }
  case CORBA_tk_enum:
    return enumerator(t.val, ut, s, n) && done();
  case CORBA_tk_fixed:
    if (orb_fixed_read(s, n, ut, t.val, OrbFixedMode::kValue) != OrbFixedRead::kExact)
      return fail(expected(ut));
    return done();
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_octet:
  case CORBA_tk_boolean:
  case CORBA_tk_objref:
  case CORBA_tk_any:
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    break;
  }
  return fail(expected(ut));
}

// The parser's own recursion is bounded by what the type lets through: a bracket the type has
// no place for stops it.
constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag;

bool parse(JsonReader &reader, JsonStream &in)
{
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> parser;
  const rapidjson::ParseResult r = parser.Parse<kParseFlags>(in, reader);
  if (!r && !reader.failed())
    reader.syntax(r.Offset(), rapidjson::GetParseError_En(r.Code()));
  return !reader.failed();
}

} // namespace json_read
