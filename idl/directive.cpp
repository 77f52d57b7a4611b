// The IDL preprocessor's directives: #define and #undef of object-like macros, the
// conditionals with their integer expressions, #include (read by idl/preprocess.cpp), #pragma
// passed on as a token, and the line of each directive with continuations joined.
#include <cstdlib>
#include <cstring>

#include "idl/preprocess.h"

namespace idlpp {

// The directive's line from after its '#', continuation lines joined and comments removed;
// the cursor is left at the newline that ends it.
std::string Preprocessor::directive_line(Cursor &c)
{
  std::string line;
  while (!c.done() && c.peek() != '\n') {
    const char ch = c.peek();
    // The backslash and line end are dropped with nothing in their place, so a word cut in two by
    // them is whole again.
    if (ch == '\\' && (c.peek(1) == '\n' || (c.peek(1) == '\r' && c.peek(2) == '\n'))) {
      c.pos += c.peek(1) == '\r' ? 3 : 2;
      c.newline();
      continue;
    }
    if (ch == '/' && c.peek(1) == '/') {
      while (!c.done() && c.peek() != '\n')
        c.pos++;
      break;
    }
    if (ch == '/' && c.peek(1) == '*') {
      skip_block_comment(c);
      line += ' ';
      continue;
    }
    if (ch == '"') {
      // Quoted texts are kept whole.
      line += ch;
      c.pos++;
      while (!c.done() && c.peek() != '"' && c.peek() != '\n') {
        // The byte after a backslash is copied with it, so an escaped quote does not end the
        // quoted text.
        if (c.peek() == '\\' && c.peek(1) != '\n') {
          line += c.peek();
          c.pos++;
        }
        line += c.peek();
        c.pos++;
      }
      if (c.peek() == '"') {
        line += '"';
        c.pos++;
      }
      continue;
    }
    // A carriage return before the newline becomes a space here, which directive() then trims off
    // the end.
    line += ch == '\r' || ch == '\t' ? ' ' : ch;
    c.pos++;
  }
  return line;
}

void Preprocessor::directive(Cursor &c, std::vector<Conditional> &conds, int depth)
{
  // Taken before directive_line moves the cursor, so errors point at the '#' even when the
  // directive spans several lines.
  const IdlPlace at = c.place();
  c.pos++; // '#'
  std::string line = directive_line(c);
  size_t i = 0;
  skip_spaces(line, i);
  const std::string name = read_word(line, i);
  skip_spaces(line, i);
  std::string rest = line.substr(i);
  while (!rest.empty() && rest.back() == ' ')
    rest.pop_back();
  // An entry is active only while the one around it is, so the innermost answers for the whole
  // stack.
  const bool active = conds.empty() || conds.back().active;

  // In skipped text the condition is not evaluated, but an entry is still pushed; otherwise its
  // #endif would close an outer conditional.
  if (name == "if" || name == "ifdef" || name == "ifndef") {
    bool value = false;
    if (active) {
      if (name == "if") {
        value = evaluate(rest, at) != 0;
      } else {
        size_t j = 0;
        const std::string macro = read_word(rest, j);
        if (macro.empty())
          fail(at, "#" + name + " without a macro name");
        value = macros_.count(macro) != 0;
        if (name == "ifndef")
          value = !value;
      }
    }
    // For #if 0, #elif 1, #else in active text, active and taken start false and outer true. The
    // #elif sets the first two, and the #else then finds a branch taken and stays inactive.
    conds.push_back({active && value, active && value, active, false, at});
    return;
  }
  if (name == "elif") {
    if (conds.empty() || conds.back().seen_else)
      fail(at, "#elif without its #if");
    Conditional &cond = conds.back();
    // The expression is evaluated last, so one that follows a taken branch or stands in skipped
    // text cannot fail.
    if (cond.outer && !cond.taken && evaluate(rest, at) != 0) {
      cond.active = true;
      cond.taken = true;
    } else {
      cond.active = false;
    }
    return;
  }
  if (name == "else") {
    if (conds.empty() || conds.back().seen_else)
      fail(at, "#else without its #if");
    Conditional &cond = conds.back();
    // From here on a second #else or a late #elif is refused.
    cond.seen_else = true;
    cond.active = cond.outer && !cond.taken;
    cond.taken = true;
    return;
  }
  if (name == "endif") {
    if (conds.empty())
      fail(at, "#endif without its #if");
    conds.pop_back();
    return;
  }
  // Conditionals are followed even in skipped text to keep the nesting right; everything below,
  // unknown directives included, is ignored there.
  if (!active)
    return;
  if (name.empty() && rest.empty())
    return;
  if (name == "define") {
    size_t j = 0;
    const std::string macro = read_word(rest, j);
    if (macro.empty() || is_digit(macro[0]))
      fail(at, "#define without a macro name");
    // The parenthesis must touch the name to count: #define A (1) has a space first, so its body
    // is (1).
    if (j < rest.size() && rest[j] == '(')
      fail(at, "function-like macros are not supported (#define " + macro + "(...))");
    skip_spaces(rest, j);
    // A second definition replaces the first without an error. The body is kept as text and split
    // into tokens at each use.
    macros_[macro] = rest.substr(j);
    return;
  }
  if (name == "undef") {
    size_t j = 0;
    const std::string macro = read_word(rest, j);
    if (macro.empty())
      fail(at, "#undef without a macro name");
    macros_.erase(macro);
    return;
  }
  if (name == "include") {
    include(rest, at, c.file, depth);
    return;
  }
  if (name == "pragma") {
    emit(IdlTok::kPragma, at, rest);
    return;
  }
  if (name == "error")
    fail(at, "#error " + rest);
  // Accepted without effect; #line does not change the places that errors give.
  if (name == "warning" || name == "line" || name == "ident")
    return;
  if (!name.empty() && is_digit(name[0]))
    return; // a line marker, as preprocessed files carry them
  fail(at, "unknown directive #" + name);
}

// The expression's tokens, with defined(NAME) and macros replaced.
void Preprocessor::pp_tokens(const std::string &text, const IdlPlace &at, std::vector<PpToken> &out,
                             int level)
{
  if (level > kMaxMacroDepth)
    fail(at, "macros nested too deeply");
  size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (ch == ' ' || ch == '\t') {
      i++;
      continue;
    }
    if (is_ident_start(ch)) {
      std::string word = read_word(text, i);
      // Handled before the macro lookup, so that the operand is tested by name and not replaced by
      // its body.
      if (word == "defined") {
        skip_spaces(text, i);
        const bool paren = i < text.size() && text[i] == '(';
        if (paren)
          i++;
        skip_spaces(text, i);
        const std::string macro = read_word(text, i);
        skip_spaces(text, i);
        // The test itself steps past the ')', once it has checked that text is left.
        if (macro.empty() || (paren && (i >= text.size() || text[i++] != ')')))
          fail(at, "bad defined() in #if");
        check_tokens(out.size(), at);
        out.push_back({'n', macro, macros_.count(macro) ? 1 : 0});
        continue;
      }
      auto macro = macros_.find(word);
      // A name met inside its own expansion counts as 0, which ends the recursion: with #define A
      // A+1, #if A becomes 0+1.
      if (macro != macros_.end() && !expanding_.count(word)) {
        charge_expansion(macro->second, at);
        expanding_.insert(word);
        // The body's tokens join the list ungrouped: with #define N 1+2, N*3 is 1+2*3, which gives
        // 7.
        pp_tokens(macro->second, at, out, level + 1);
        expanding_.erase(word);
        continue;
      }
      check_tokens(out.size(), at);
      out.push_back({'n', word, 0}); // a name no macro gives is 0
      continue;
    }
    if (is_digit(ch)) {
      const size_t start = i;
      // Letters are taken along with digits, so 12ab is refused whole instead of splitting into a
      // number and a name.
      while (i < text.size() && (is_ident_char(text[i])))
        i++;
      std::string num = text.substr(start, i - start);
      while (!num.empty() && std::strchr("uUlL", num.back()))
        num.pop_back();
      char *end = nullptr;
      // strtoull reports a value past 64 bits through errno, which it does not clear itself. Base
      // 0 reads 0x10 as 16 and 010 as 8.
      errno = 0;
      const unsigned long long v = std::strtoull(num.c_str(), &end, 0);
      if (num.empty() || *end != '\0' || errno != 0)
        fail(at, "bad number in #if: " + text.substr(start, i - start));
      check_tokens(out.size(), at);
      // Values above the signed range wrap: 0xFFFFFFFFFFFFFFFF becomes -1.
      out.push_back({'n', num, static_cast<long long>(v)});
      continue;
    }
    // Pairs are tried first, or <= would split into '<' and a lone '=', which is refused.
    static const char *const kOps[] = {"&&", "||", "==", "!=", "<=", ">=", "<<", ">>"};
    bool matched = false;
    for (const char *op : kOps) {
      if (text.compare(i, 2, op) == 0) {
        check_tokens(out.size(), at);
        out.push_back({'p', op, 0});
        i += 2;
        matched = true;
        break;
      }
    }
    if (matched)
      continue;
    if (std::strchr("+-*/%~!&|^<>()?:", ch)) {
      check_tokens(out.size(), at);
      out.push_back({'p', std::string(1, ch), 0});
      i++;
      continue;
    }
    fail(at, std::string("unexpected '") + ch + "' in #if");
  }
}

long long Preprocessor::evaluate(const std::string &text, const IdlPlace &at)
{
  std::vector<PpToken> toks;
  pp_tokens(text, at, toks, 0);
  // The end marker is never stepped over, so the parsing methods can read t[i] without checking
  // the size.
  toks.push_back({'e', "", 0});
  size_t i = 0;
  if (toks.size() == 1)
    fail(at, "#if without an expression");
  const long long v = pp_conditional(toks, i, at, 0);
  // Tokens left after a full expression, as in #if 1 2, are an error.
  if (toks[i].kind != 'e')
    fail(at, "unexpected '" + toks[i].text + "' in #if");
  return v;
}

int Preprocessor::precedence(const std::string &op)
{
  static const char *const kLevels[][4] = {
      {"||"},       {"&&"},     {"|"},          {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="},
      {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
  // Level 1 binds loosest and 10 tightest: "||" gives 1, "+" 9 and "*" 10. Short rows are padded
  // with nulls, hence the test of o; 0 means no binary operator.
  for (int level = 0; level < 10; level++)
    for (const char *o : kLevels[level])
      if (o && op == o)
        return level + 1;
  return 0;
}

long long Preprocessor::pp_conditional(std::vector<PpToken> &t, size_t &i, const IdlPlace &at,
                                       int nest)
{
  const long long cond = pp_binary(t, i, at, 1, nest);
  if (t[i].kind == 'p' && t[i].text == "?") {
    i++;
    const long long a = pp_conditional(t, i, at, nest + 1);
    if (!(t[i].kind == 'p' && t[i].text == ":"))
      fail(at, "expected ':' in #if");
    i++;
    // Both branches are parsed whatever the condition, since i must pass them. Recursing here
    // groups a?b:c?d:e as a?b:(c?d:e).
    const long long b = pp_conditional(t, i, at, nest + 1);
    return cond ? a : b;
  }
  return cond;
}

long long Preprocessor::pp_binary(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int min,
                                  int nest)
{
  long long lhs = pp_unary(t, i, at, nest);
  for (;;) {
    if (t[i].kind != 'p')
      return lhs;
    const std::string op = t[i].text;
    const int prec = precedence(op);
    if (prec == 0 || prec < min)
      return lhs;
    i++;
    // Asking for a higher level on the right makes equal operators group from the left: in 8-3-2
    // the right side stops at 3, giving 5, then 3. In 1+2*3 it takes 2*3 first.
    const long long rhs = pp_binary(t, i, at, prec + 1, nest);
    // Adding, subtracting, multiplying and shifting left use unsigned copies, as signed overflow
    // is undefined in C++. Shift counts are masked to 0..63.
    const auto ul = static_cast<unsigned long long>(lhs);
    const auto ur = static_cast<unsigned long long>(rhs);
    if (op == "||")
      lhs = lhs || rhs;
    else if (op == "&&")
      lhs = lhs && rhs;
    else if (op == "|")
      lhs = lhs | rhs;
    else if (op == "^")
      lhs = lhs ^ rhs;
    else if (op == "&")
      lhs = lhs & rhs;
    else if (op == "==")
      lhs = lhs == rhs;
    else if (op == "!=")
      lhs = lhs != rhs;
    else if (op == "<")
      lhs = lhs < rhs;
    else if (op == ">")
      lhs = lhs > rhs;
    else if (op == "<=")
      lhs = lhs <= rhs;
    else if (op == ">=")
      lhs = lhs >= rhs;
    else if (op == "<<")
      lhs = static_cast<long long>(ul << (ur & 63));
    else if (op == ">>")
      lhs = lhs >> (ur & 63);
    else if (op == "+")
      lhs = static_cast<long long>(ul + ur);
    else if (op == "-")
      lhs = static_cast<long long>(ul - ur);
    else if (op == "*")
      lhs = static_cast<long long>(ul * ur);
    else {
      if (rhs == 0)
        fail(at, "division by zero in #if");
      // The lowest value divided by -1 does not fit and would be undefined, so the quotient is
      // made by unsigned negation and the remainder is 0.
      if (rhs == -1)
        lhs = op == "/" ? static_cast<long long>(0 - ul) : 0;
      else
        lhs = op == "/" ? lhs / rhs : lhs % rhs;
    }
  }
}

long long Preprocessor::pp_unary(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int nest)
{
  // Parentheses, unary operators and ?: each add a level, so this bounds the recursion on the
  // stack.
  if (nest > 256)
    fail(at, "#if expression nested too deeply");
  const PpToken tok = t[i];
  if (tok.kind == 'n') {
    i++;
    return tok.value;
  }
  if (tok.kind == 'p') {
    i++;
    if (tok.text == "(") {
      const long long v = pp_conditional(t, i, at, nest + 1);
      if (!(t[i].kind == 'p' && t[i].text == ")"))
        fail(at, "expected ')' in #if");
      i++;
      return v;
    }
    // The operand is read by pp_unary, not pp_binary, so -2+3 is (-2)+3.
    const long long v = pp_unary(t, i, at, nest + 1);
    if (tok.text == "!")
      return !v;
    if (tok.text == "~")
      return ~v;
    if (tok.text == "-")
      return static_cast<long long>(0 - static_cast<unsigned long long>(v));
    if (tok.text == "+")
      return v;
  }
  // Reached at the end marker, or for a symbol that is no unary operator. fail must not return, as
  // there is no value to give.
  fail(at, tok.kind == 'e' ? "#if expression cut short" : "unexpected '" + tok.text + "' in #if");
}

} // namespace idlpp
