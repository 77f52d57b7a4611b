// The IDL lexer: one token at a cursor, macros expanded where names are met, numbers and
// character and string literals with their escapes decoded into the tokens the parser reads.
#include <cstdlib>
#include <cstring>

#include "idl/preprocess.h"

namespace idlpp {

// Reads one token at the cursor into the output, expanding macros. At a macro's body, place
// is where the macro was used, and expanding the names being expanded is refused.
void Preprocessor::lex_token(Cursor &c, int macro_depth, const IdlPlace *use_place)
{
  const IdlPlace place = use_place ? *use_place : c.place();
  const char ch = c.peek();
  // Tested before names, or the L would be read as an identifier.
  if ((ch == 'L') && (c.peek(1) == '\'' || c.peek(1) == '"')) {
    c.pos++;
    lex_quoted(c, place, true);
    return;
  }
  if (is_ident_start(ch)) {
    const size_t start = c.pos;
    while (!c.done() && is_ident_char(c.peek()))
      c.pos++;
    std::string name = c.text->substr(start, c.pos - start);
    auto macro = macros_.find(name);
    // A name already being expanded falls through to a plain identifier: with #define A A B, using
    // A emits A and B.
    if (macro != macros_.end() && !expanding_.count(name)) {
      if (macro_depth >= kMaxMacroDepth)
        fail(place, "macros nested too deeply");
      charge_expansion(macro->second, place);
      expanding_.insert(name);
      Cursor body;
      // The cursor reads the map's own string, so this entry must stay in macros_ until the body
      // is done.
      body.text = &macro->second;
      body.file = c.file;
      while (!body.done()) {
        const char b = body.peek();
        // Blanks are skipped here because lex_token expects to stand on a token and would refuse a
        // space.
        if (b == ' ' || b == '\t' || b == '\r' || b == '\n') {
          body.pos++;
          continue;
        }
        // Nested macros hand the same place down, so their tokens all point at the outermost use.
        lex_token(body, macro_depth + 1, &place);
      }
      expanding_.erase(name);
      return;
    }
    emit(IdlTok::kIdent, place, std::move(name));
    return;
  }
  if (is_digit(ch) || (ch == '.' && is_digit(c.peek(1)))) {
    lex_number(c, place);
    return;
  }
  if (ch == '\'' || ch == '"') {
    lex_quoted(c, place, false);
    return;
  }
  static const char *const kPairs[] = {"::", "<<", ">>", "&&", "||", "==", "!=", "<=", ">="};
  // Pairs win over single characters, so sequence<sequence<long>> ends in one ">>" token.
  for (const char *p : kPairs) {
    if (ch == p[0] && c.peek(1) == p[1]) {
      c.pos += 2;
      emit(IdlTok::kPunct, place, p);
      return;
    }
  }
  // strchr also finds the terminating zero, so a zero byte is ruled out first and ends in the
  // error below.
  if (ch != '\0' && std::strchr(";{}()[]<>,=:+-*/%~!&|^?", ch)) {
    c.pos++;
    emit(IdlTok::kPunct, place, std::string(1, ch));
    return;
  }
  // Unsigned, so that a byte past 0x7F prints as two hex digits, such as 0xE9, and fits the
  // buffer.
  const unsigned char u = static_cast<unsigned char>(ch);
  char shown[8];
  std::snprintf(shown, sizeof shown, u >= 0x21 && u < 0x7F ? "'%c'" : "0x%02X", u);
  fail(place, std::string("unexpected character ") + shown);
}

void Preprocessor::lex_number(Cursor &c, const IdlPlace &place)
{
  const size_t start = c.pos;
  bool floating = false;
  // Hexadecimal is read apart because d and e are digits there: 0x1d must not become a fixed-point
  // literal.
  if (c.peek() == '0' && (c.peek(1) == 'x' || c.peek(1) == 'X')) {
    c.pos += 2;
    while (is_hex(c.peek()))
      c.pos++;
  } else {
    while (is_digit(c.peek()))
      c.pos++;
    if (c.peek() == '.') {
      floating = true;
      c.pos++;
      while (is_digit(c.peek()))
        c.pos++;
    }
    // 12.50d gives a fixed token with the text 12.50.
    if (c.peek() == 'd' || c.peek() == 'D') {
      std::string digits = c.text->substr(start, c.pos - start);
      c.pos++;
      emit(IdlTok::kFixed, place, std::move(digits));
      return;
    }
    if (c.peek() == 'e' || c.peek() == 'E') {
      const size_t save = c.pos;
      c.pos++;
      if (c.peek() == '+' || c.peek() == '-')
        c.pos++;
      if (is_digit(c.peek())) {
        floating = true;
        while (is_digit(c.peek()))
          c.pos++;
      } else {
        // An exponent without digits is given back, and the check below then refuses the number:
        // 1e fails as a bad number.
        c.pos = save;
      }
    }
  }
  // Integer suffixes, as C headers shared with IDL write them, are read and dropped.
  std::string text = c.text->substr(start, c.pos - start);
  // The text was cut before the suffix, so 10UL gives 10. A floating literal takes no suffix, and
  // 1.5L is refused.
  while (!floating && (c.peek() == 'u' || c.peek() == 'U' || c.peek() == 'l' || c.peek() == 'L'))
    c.pos++;
  if (is_ident_char(c.peek()))
    fail(place, "bad number \"" + text + c.peek() + "\"");
  emit(floating ? IdlTok::kFloat : IdlTok::kInt, place, std::move(text));
}

// A character or string literal, its escapes decoded.
void Preprocessor::lex_quoted(Cursor &c, const IdlPlace &place, bool wide)
{
  const char quote = c.peek();
  c.pos++;
  std::string value;
  for (;;) {
    if (c.done() || c.peek() == '\n')
      fail(place, quote == '"' ? "string without its closing quote"
                               : "character literal without its closing quote");
    char ch = c.peek();
    if (ch == quote) {
      c.pos++;
      break;
    }
    c.pos++;
    // Bytes outside escapes are copied as they stand, in wide literals too.
    if (ch != '\\') {
      value += ch;
      continue;
    }
    const char e = c.peek();
    c.pos++;
    uint32_t code = 0;
    switch (e) {
    case 'n':
      code = '\n';
      break;
    case 't':
      code = '\t';
      break;
    case 'v':
      code = '\v';
      break;
    case 'b':
      code = '\b';
      break;
    case 'r':
      code = '\r';
      break;
    case 'f':
      code = '\f';
      break;
    case 'a':
      code = '\a';
      break;
    case '\\':
    case '?':
    case '\'':
    case '"':
      code = static_cast<unsigned char>(e);
      break;
    case 'x': {
      int n = 0;
      // At most two digits are taken, so \x414 is the character 0x41 followed by the digit 4.
      while (n < 2 && is_hex(c.peek())) {
        code = code * 16 + hex_value(c.peek());
        c.pos++;
        n++;
      }
      if (n == 0)
        fail(place, "\\x without hexadecimal digits");
      break;
    }
    case 'u': {
      int n = 0;
      while (n < 4 && is_hex(c.peek())) {
        code = code * 16 + hex_value(c.peek());
        c.pos++;
        n++;
      }
      // Up to four digits can exceed one byte, which a narrow literal could not hold.
      if (n == 0 || !wide)
        fail(place, "\\u outside a wide literal");
      break;
    }
    default:
      if (e >= '0' && e <= '7') {
        code = e - '0';
        // Up to three octal digits: \101 gives 1, 8, then 65. Three digits can reach 511, hence
        // the check; \400 is 256 and is refused.
        for (int n = 1; n < 3 && c.peek() >= '0' && c.peek() <= '7'; n++) {
          code = code * 8 + (c.peek() - '0');
          c.pos++;
        }
        if (code > 0xFF)
          fail(place, "octal escape past 255");
        break;
      }
      fail(place, std::string("unknown escape \\") + e);
    }
    // A wide escape is stored as UTF-8, so \xE9 takes two bytes there but one in a narrow literal.
    if (wide)
      append_utf8(value, code);
    else
      value += static_cast<char>(code);
  }
  if (quote == '\'') {
    // An empty string is allowed, but a character literal must hold something.
    if (value.empty())
      fail(place, "empty character literal");
    emit(wide ? IdlTok::kWChar : IdlTok::kChar, place, std::move(value));
  } else {
    emit(wide ? IdlTok::kWString : IdlTok::kString, place, std::move(value));
  }
}

} // namespace idlpp
