// The text reader's tokens and scalar literals: words, numbers, quoted strings and characters
// with their escapes, and the ParseError that reports where reading stopped. Nothing here
// allocates value memory except the strings it hands to a value slot.
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "memory/memory.h"
#include "text/text.h"

namespace {

// Splits NUL-terminated text into tokens and turns the current token into a value. advance() skips
// white space, picks the token's kind from its first characters and leaves kind, offset and
// decoded content in tok_. A scalar reader checks tok_, stores the result and advances, so on
// success the following token is already waiting. Failures go through fail(), which keeps the
// first one and makes the token End; from then on advance() does nothing, and raise() turns what
// was kept into an exception.
bool is_alpha(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}

int hex_digit(char c)
{
  if (is_digit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

} // namespace

bool TextReader::fail(size_t offset, std::string message)
{
  // Later failures are often consequences of the first, so they leave its offset and message
  // alone. The result is false in either case, which lets callers return the call directly.
  if (!failed_) {
    failed_ = true;
    fail_offset_ = offset;
    message_ = std::move(message);
  }
  tok_.kind = Kind::End;
  return false;
}

bool TextReader::fail(size_t offset, const char *message)
{
  return fail(offset, std::string(message));
}

bool TextReader::out_of_memory()
{
  // Set only when nothing failed before, so an earlier syntax error is still raised as a
  // ParseError and not as NO_MEMORY.
  if (!failed_)
    no_memory_ = true;
  return fail(tok_.offset, "out of memory");
}

void TextReader::raise(CORBA_Environment *ev) const
{
  if (no_memory_) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return;
  }
  auto *err = static_cast<Nuvak_ParseError *>(memory_alloc_values(TC_Nuvak_ParseError, 1, true));
  if (err) {
    err->offset = static_cast<CORBA_unsigned_long>(fail_offset_);
    err->message = CORBA_string_dup(message_.c_str());
  }
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_Nuvak_ParseError, err);
}

void TextReader::advance()
{
  // The End token that fail() set has to survive further calls, or a caller that goes on would
  // read new tokens after the error.
  if (failed_)
    return;
  while (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')
    pos_++;
  tok_.offset = pos_;
  tok_.text.clear();
  tok_.units.clear();
  const char c = text_[pos_];
  // The second character is looked at only when the first is not NUL, so the lookahead stays
  // inside the text.
  const char next = c ? text_[pos_ + 1] : '\0';
  if (c == 0) {
    // The position stays on the NUL, so advancing again gives End again.
    tok_.kind = Kind::End;
  } else if (c == 'L' && (next == '"' || next == '\'')) {
    // Steps over the L, since literal() expects the position on the opening quote; tok_.offset
    // still points at the L.
    pos_++;
    tok_.kind = next == '"' ? Kind::WString : Kind::WChar;
    literal(next, true);
  } else if (c == '"' || c == '\'') {
    tok_.kind = c == '"' ? Kind::String : Kind::Char;
    literal(c, false);
  } else if (is_alpha(c)) {
    tok_.kind = Kind::Ident;
    while (is_alpha(text_[pos_]) || is_digit(text_[pos_]))
      tok_.text += text_[pos_++];
  } else if (is_digit(c) || ((c == '-' || c == '.') && (is_alpha(next) || is_digit(next)))) {
    // Signs, digits, letters and points, and a sign straight after an exponent's e.
    tok_.kind = Kind::Number;
    // The token is gathered loosely and the scalar readers judge it: 0x1f, 1.5d and -inf each come
    // as one Number. In 1e-5 the minus follows an e and stays in, while 1-2 splits into 1 and -2.
    tok_.text += text_[pos_++];
    for (;;) {
      const char d = text_[pos_];
      const char prev = tok_.text.back();
      if (is_alpha(d) || is_digit(d) || d == '.' ||
          ((d == '-' || d == '+') && (prev == 'e' || prev == 'E')))
        tok_.text += text_[pos_++];
      else
        break;
    }
  } else if (strchr("{}[]<>(),;:", c)) {
    // NUL was handled above; strchr would otherwise have matched it as the terminator of the list.
    tok_.kind = Kind::Punct;
    tok_.punct = c;
    pos_++;
  } else {
    fail(pos_, "unexpected character");
  }
}

// A quoted literal after its opening quote: the bytes (or wide units) it stands for.
bool TextReader::literal(char quote, bool wide)
{
  // An unterminated literal is reported where it begins, since the place where the text runs out
  // says little about which quote was left open.
  const size_t start = tok_.offset;
  pos_++;
  for (;;) {
    const char c = text_[pos_];
    if (c == 0)
      return fail(start, quote == '"' ? "unterminated string" : "unterminated character");
    pos_++;
    if (c == quote)
      return true;
    unsigned unit = static_cast<unsigned char>(c);
    if (c == '\\') {
      const size_t at = pos_ - 1;
      const char e = text_[pos_];
      // A backslash at the very end of the text must not step over the NUL; it is then reported as
      // an unknown escape.
      pos_ += e ? 1 : 0;
      int digits = 0;
      if (e == 'n') {
        unit = '\n';
      } else if (e == 't') {
        unit = '\t';
      } else if (e == '\\' || e == '"' || e == '\'') {
        unit = static_cast<unsigned char>(e);
      } else if (e == 'x') {
        digits = 2;
      } else if (e == 'u' && wide) {
        digits = 4;
      } else {
        return fail(at, "unknown escape");
      }
      if (digits) {
        unit = 0;
        // Exactly two or four digits are taken: \x41 gives 4 * 16 + 1 = 65, and a further digit is
        // an ordinary character. The terminating NUL is no hexadecimal digit, so a cut-off escape
        // stops there.
        for (int i = 0; i < digits; i++) {
          const int h = hex_digit(text_[pos_]);
          if (h < 0)
            return fail(at, "bad escape: expected hexadecimal digits");
          unit = unit * 16 + static_cast<unsigned>(h);
          pos_++;
        }
      }
    } else if (wide && unit > 0x7e) {
      return fail(pos_ - 1, "a wide literal writes non-ASCII characters as \\uNNNN");
    }
    if (wide)
      tok_.units.push_back(static_cast<CORBA_wchar>(unit));
    else
      tok_.text += static_cast<char>(unit);
  }
}

bool TextReader::expect(char c)
{
  if (!is_punct(c))
    return fail(tok_.offset, std::string("expected '") + c + "'");
  advance();
  return true;
}

bool TextReader::expect_word(const char *word)
{
  if (!is_word(word))
    return fail(tok_.offset, std::string("expected ") + word);
  advance();
  return true;
}

// A name: a plain identifier, or any other name as a quoted string.
bool TextReader::name(std::string &out)
{
  // A quoted name with a NUL inside is refused, since it would end early as a C string. An
  // identifier that text_plain_name turns down is accepted only in quotes.
  const bool quoted = tok_.kind == Kind::String && tok_.text.find('\0') == std::string::npos;
  if (!quoted && !(tok_.kind == Kind::Ident && text_plain_name(tok_.text.c_str())))
    return fail(tok_.offset, "expected a name");
  // Copied before advance(), which clears the token's text.
  out = tok_.text;
  advance();
  return true;
}

// A bound, length, ordinal or fixed's digits and scale; one past what an unsigned long holds is
// an error, never a value.
bool TextReader::unsigned_number(CORBA_unsigned_long &out)
{
  const std::string &t = tok_.text;
  const char *end = t.data() + t.size();
  CORBA_unsigned_long v = 0;
  if (tok_.kind != Kind::Number || !is_digit(t[0]))
    return fail(tok_.offset, "expected an unsigned number");
  auto r = std::from_chars(t.data(), end, v);
  // Checked before the range, as from_chars moves past the digits even when they overflow:
  // 4294967296 is out of range, but 4294967296x is not a number at all.
  if (r.ptr != end)
    return fail(tok_.offset, "expected an unsigned number");
  if (r.ec != std::errc())
    return fail(tok_.offset, "number out of range");
  out = v;
  advance();
  return true;
}

template <typename T> bool TextReader::integer(char *val)
{
  const std::string &t = tok_.text;
  const char *end = t.data() + t.size();
  bool ok = false;
  T v = 0;
  // A minus goes through the signed 64-bit type, anything else through the unsigned one, so that
  // the upper half of unsigned long long can be read. Each result is then held to the limits of T
  // before it is narrowed.
  if (tok_.kind == Kind::Number && (is_digit(t[0]) || (t[0] == '-' && t.size() > 1))) {
    if (t[0] == '-') {
      CORBA_long_long n = 0;
      auto r = std::from_chars(t.data(), end, n);
      if (r.ptr == end && r.ec == std::errc::result_out_of_range)
        return fail(tok_.offset, "number out of range");
      ok = r.ptr == end && r.ec == std::errc();
      // For an unsigned T the minimum is 0, so -1 is out of range while -0 reads as 0.
      if (ok && (n < static_cast<CORBA_long_long>(std::numeric_limits<T>::min())))
        return fail(tok_.offset, "number out of range");
      v = static_cast<T>(n);
    } else {
      CORBA_unsigned_long_long n = 0;
      auto r = std::from_chars(t.data(), end, n);
      if (r.ptr == end && r.ec == std::errc::result_out_of_range)
        return fail(tok_.offset, "number out of range");
      ok = r.ptr == end && r.ec == std::errc();
      // For an octet the limit is 255, so 256 fails here instead of wrapping to 0.
      if (ok && n > static_cast<CORBA_unsigned_long_long>(std::numeric_limits<T>::max()))
        return fail(tok_.offset, "number out of range");
      v = static_cast<T>(n);
    }
  }
  if (!ok)
    return fail(tok_.offset, "expected an integer");
  memcpy(val, &v, sizeof v);
  advance();
  return true;
}
// The template's body is visible only in this file, so a type that other files read has to be
// instantiated here or the link fails.
template bool TextReader::integer<CORBA_short>(char *);
template bool TextReader::integer<CORBA_long>(char *);
template bool TextReader::integer<CORBA_unsigned_short>(char *);
template bool TextReader::integer<CORBA_unsigned_long>(char *);
template bool TextReader::integer<CORBA_long_long>(char *);
template bool TextReader::integer<CORBA_unsigned_long_long>(char *);
template bool TextReader::integer<CORBA_octet>(char *);

// A NaN after its word: the default quiet NaN, or the payload given in parentheses.
template <typename T> bool TextReader::nan(char *val, bool negative)
{
  using F = TextFloatBits<T>;
  typename F::Bits payload = F::kQuiet;
  advance();
  if (is_punct('(')) {
    advance();
    // Bound after advance(), so t is the payload's token; the size test demands at least one digit
    // after 0x.
    const std::string &t = tok_.text;
    const char *end = t.data() + t.size();
    std::from_chars_result r{};
    if (tok_.kind != Kind::Number || t.size() < 3 || t[0] != '0' || t[1] != 'x' ||
        (r = std::from_chars(t.data() + 2, end, payload, 16)).ptr != end)
      return fail(tok_.offset, "expected a NaN's payload: 0x and hexadecimal digits");
    // With the exponent bits all set, a zero fraction would mean infinity, and a payload wider
    // than the fraction would spill into the exponent.
    if (r.ec != std::errc() || payload == 0 || payload > F::kFractionMask)
      return fail(tok_.offset, "NaN payload out of range");
    advance();
    if (!expect(')'))
      return false;
  }
  // The value is put together and stored as bits, never as a T, so that the payload arrives
  // unchanged.
  const typename F::Bits bits = (negative ? F::kSign : 0) | F::kExponent | payload;
  memcpy(val, &bits, sizeof bits);
  return true;
}

// A decimal number, inf, or nan with its payload, each with an optional minus.
template <typename T> bool TextReader::floating(char *val)
{
  const std::string &t = tok_.text;
  T v = 0;
  if (tok_.kind == Kind::Ident || tok_.kind == Kind::Number) {
    const bool negative = !t.empty() && t[0] == '-';
    // inf and nan come as identifiers, but -inf and -nan as numbers because of their sign; without
    // the minus one comparison serves both.
    const std::string magnitude = negative ? t.substr(1) : t;
    if (magnitude == "nan") {
      return nan<T>(val, negative);
    } else if (magnitude == "inf") {
      v = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
    } else if (tok_.kind == Kind::Number && !magnitude.empty() &&
               (is_digit(magnitude[0]) || magnitude[0] == '.')) {
      const char *end = t.data() + t.size();
      // Parses t with its minus, which from_chars accepts. Text left over, as in 1.5d, is
      // malformed, while 1e999 is well formed but out of range.
      auto r = std::from_chars(t.data(), end, v);
      if (r.ptr != end || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range))
        return fail(tok_.offset, "expected a floating-point number");
      if (r.ec == std::errc::result_out_of_range)
        return fail(tok_.offset, "number out of range");
    } else {
      return fail(tok_.offset, "expected a floating-point number");
    }
  } else {
    return fail(tok_.offset, "expected a floating-point number");
  }
  memcpy(val, &v, sizeof v);
  advance();
  return true;
}
template bool TextReader::floating<CORBA_float>(char *);
template bool TextReader::floating<CORBA_double>(char *);

// A string or wide string value (or nil, the null that zero-filled memory holds), within the
// type's bound.
bool TextReader::text_value(char *val, CORBA_TypeCode ut)
{
  const bool wide = ut->rec->kind == CORBA_tk_wstring;
  void *str = nullptr;
  if (is_word("nil")) {
    advance();
    memcpy(val, &str, sizeof str);
    return true;
  }
  if (tok_.kind != (wide ? Kind::WString : Kind::String))
    return fail(tok_.offset, wide ? "expected a wide string" : "expected a string");
  const size_t n = wide ? tok_.units.size() : tok_.text.size();
  // A NUL can get in through an escape such as \x00, and it would cut short a string that ends at
  // its first NUL.
  for (size_t i = 0; i < n; i++) {
    if (wide ? tok_.units[i] == 0 : tok_.text[i] == 0)
      return fail(tok_.offset, "a string cannot hold NUL");
  }
  // A length of 0 means unbounded. With a bound of 3, "abc" passes and "abcd" fails; narrow
  // strings count bytes, wide ones units.
  if (ut->rec->length && n > ut->rec->length)
    return fail(tok_.offset, "string longer than its bound");
  // Dividing the limit avoids an overflow in multiplying n. Narrow strings are held to the same
  // count as wide ones.
  if (n >= kMaxBlockBytes / sizeof(CORBA_wchar))
    return out_of_memory();
  const auto len = static_cast<CORBA_unsigned_long>(n);
  if (wide) {
    CORBA_wchar *w = CORBA_wstring_alloc(len);
    if (w && n)
      memcpy(w, tok_.units.data(), n * sizeof(CORBA_wchar));
    str = w;
  } else {
    CORBA_char *s = CORBA_string_alloc(len);
    if (s && n)
      memcpy(s, tok_.text.data(), n);
    str = s;
  }
  if (!str)
    return out_of_memory();
  memcpy(val, &str, sizeof str);
  advance();
  return true;
}

bool TextReader::character(char *val, bool wide)
{
  if (tok_.kind != (wide ? Kind::WChar : Kind::Char))
    return fail(tok_.offset, wide ? "expected a wide character" : "expected a character");
  // Narrow literals count bytes, so a character that takes two bytes in UTF-8 is refused, as are
  // '' and 'ab'.
  if ((wide ? tok_.units.size() : tok_.text.size()) != 1)
    return fail(tok_.offset, "a character literal holds one character");
  if (wide)
    memcpy(val, tok_.units.data(), sizeof(CORBA_wchar));
  else
    *val = tok_.text[0];
  advance();
  return true;
}

// A fixed value: a fixed literal (123.45, -0.5, 1.5d), or 0x and its octets as older texts wrote
// them; every digit must fit the type.
bool TextReader::fixed(char *val, CORBA_TypeCode ut)
{
  const std::string &t = tok_.text;
  // A token that is not a number joins kNotLiteral without being parsed, so both cases share the
  // message after the switch.
  switch (tok_.kind != Kind::Number
              ? OrbFixedRead::kNotLiteral
              : orb_fixed_read(t.data(), t.size(), ut, val, OrbFixedMode::kValue)) {
  case OrbFixedRead::kExact:
    advance();
    return true;
  case OrbFixedRead::kTruncated:
    return fail(tok_.offset, "more fraction digits than the scale of the type");
  case OrbFixedRead::kTooLarge:
    return fail(tok_.offset, "more integer digits than the type holds");
  case OrbFixedRead::kNotLiteral:
    break;
  }
  return fail(tok_.offset, "expected a fixed-point number");
}
