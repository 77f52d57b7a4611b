// The IDL parser's constant expressions, evaluated as they are read against the type they are for.
#include <cmath>
#include <cstdlib>

#include "idl/parse.h"

// Evaluates a constant expression while reading it, without building a tree. This entry point sets
// target_, which unary() passes on, so it has to be called before expr_or() starts on a new
// expression. Control then descends through the binary levels to unary() and primary(), and values
// come back up. The result is not converted to the target: const_decl() and union_body() do that
// themselves.
IdlValue IdlParser::const_expr(IdlDecl *scope, const IdlType *target)
{
  target_ = target ? idl_resolve_alias(target) : nullptr;
  return expr_or(scope, 0);
}

IdlValue IdlParser::expr_or(IdlDecl *scope, int level)
{
  // Weakest operators first. Both operands are read one level tighter, so in 1 + 2 * 3 the right
  // side of '+' is already 6. The loop in each level groups to the left: 10 - 4 - 3 is 6 - 3.
  // Shorter rows are filled with null, hence the test of op.
  static const char *const kLevels[][3] = {{"|"},        {"^"},      {"&"},
                                           {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"}};
  if (level == 6)
    return unary(scope);
  IdlValue v = expr_or(scope, level + 1);
  for (;;) {
    const IdlToken &tok = peek();
    if (tok.kind != IdlTok::kPunct)
      return v;
    bool matched = false;
    // Inside a template's angle brackets '>>' closes two of them, as in C++.
    if (template_depth_ > 0 && tok.text == ">>")
      return v;
    for (const char *op : kLevels[level]) {
      if (op && tok.text == op) {
        const IdlPlace at = tok.place;
        const std::string o = tok.text;
        next();
        IdlValue rhs = expr_or(scope, level + 1);
        v = idl_const_binary(o, v, rhs, at);
        matched = true;
        break;
      }
    }
    if (!matched)
      return v;
  }
}

IdlValue IdlParser::unary(IdlDecl *scope)
{
  const IdlToken &tok = peek();
  const IdlPlace at = tok.place;
  if (tok.kind == IdlTok::kPunct && (tok.text == "-" || tok.text == "+" || tok.text == "~")) {
    const std::string op = tok.text;
    next();
    // Counts the recursion of signs and, in primary(), of parentheses. The count is not restored
    // on failure, as the exception ends the expression.
    if (++expr_nesting_ > kMaxNesting)
      fail(at, "expression nested too deeply");
    IdlValue v = unary(scope);
    expr_nesting_--;
    return idl_const_unary(op, v, target_, at);
  }
  return primary(scope);
}

IdlValue IdlParser::primary(IdlDecl *scope)
{
  const IdlToken &tok = peek();
  const IdlPlace at = tok.place;
  IdlValue v;
  switch (tok.kind) {
  case IdlTok::kInt: {
    next();
    const std::string &text = tok.text;
    uint64_t mag = 0;
    int base = 10;
    size_t k = 0;
    // 0x1F is hexadecimal, 017 is octal and gives 15, and a lone 0 stays decimal.
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      base = 16;
      k = 2;
      if (text.size() == 2)
        fail(at, "bad number \"" + text + "\"");
    } else if (text.size() > 1 && text[0] == '0') {
      base = 8;
      k = 1;
    }
    for (; k < text.size(); k++) {
      const char ch = text[k];
      // Setting bit 0x20 folds upper case to lower, so 'F' and 'f' both give 15. In 08 the digit 8
      // reaches the base and is refused.
      const int digit = ch <= '9' ? ch - '0' : (ch | 0x20) - 'a' + 10;
      if (digit >= base)
        fail(at, "bad number \"" + text + "\"");
      // mag has no sign, so literals up to 18446744073709551615 fit. A minus is applied later by
      // unary(), which lets -9223372036854775808 be read.
      if (__builtin_mul_overflow(mag, static_cast<uint64_t>(base), &mag) ||
          __builtin_add_overflow(mag, static_cast<uint64_t>(digit), &mag))
        fail(at, "integer literal out of range");
    }
    v.mag = mag;
    return v;
  }
  case IdlTok::kFloat:
    next();
    v.kind = IdlValue::kFloat;
    v.f = std::strtold(tok.text.c_str(), nullptr);
    // Tested as a double, so 1e400 is refused even where long double could hold it.
    if (!std::isfinite(static_cast<double>(v.f)))
      fail(at, "floating literal out of range");
    return v;
  case IdlTok::kFixed:
    next();
    return idl_fixed_literal(tok.text, at);
  case IdlTok::kChar:
    next();
    if (tok.text.size() != 1)
      fail(at, "a character literal holds one character");
    v.kind = IdlValue::kChar;
    // Through unsigned char, byte 0xE9 becomes 233 and not a negative number widened to 64 bits.
    v.mag = static_cast<unsigned char>(tok.text[0]);
    return v;
  case IdlTok::kWChar:
    next();
    v.kind = IdlValue::kWChar;
    v.mag = idl_utf8_code(tok.text, at);
    return v;
  case IdlTok::kString:
  case IdlTok::kWString: {
    next();
    v.kind = tok.kind == IdlTok::kString ? IdlValue::kString : IdlValue::kWString;
    v.s = tok.text;
    // Adjacent literals are one string.
    while (peek().kind == tok.kind) {
      v.s += peek().text;
      next();
    }
    return v;
  }
  case IdlTok::kPunct:
    if (tok.text == "::")
      return named_constant(scope);
    if (tok.text == "(") {
      next();
      if (++expr_nesting_ > kMaxNesting)
        fail(at, "expression nested too deeply");
      // Parentheses hide the surrounding angle brackets, so in sequence<long, (8 >> 1)> the '>>'
      // is a shift and the bound is 4.
      const int saved = template_depth_;
      template_depth_ = 0;
      v = expr_or(scope, 0);
      template_depth_ = saved;
      expr_nesting_--;
      expect(")");
      return v;
    }
    break;
  case IdlTok::kIdent:
    if (tok.text == "TRUE" || tok.text == "FALSE") {
      next();
      v.kind = IdlValue::kBool;
      v.mag = tok.text == "TRUE";
      return v;
    }
    return named_constant(scope);
  default:
    break;
  }
  expected("a constant expression");
}

IdlValue IdlParser::named_constant(IdlDecl *scope)
{
  std::string text;
  IdlPlace where;
  IdlDecl *d = scoped_name(scope, &text, &where);
  if (d->kind == IdlDeclKind::kConst)
    return d->value;
  if (d->kind == IdlDeclKind::kEnumerator) {
    IdlValue v;
    v.kind = IdlValue::kEnum;
    v.mag = d->ordinal;
    // The ordinal alone would not tell which enum the value belongs to.
    v.enum_type = d->enum_of;
    return v;
  }
  fail(where, "'" + text + "' is not a constant");
}
