// The arithmetic of IDL constant expressions and the check of a value against its declared
// type: integers exactly in 64 bits and a sign, floating values in long double, fixed-point
// values exactly as decimal digits. Nothing here reads tokens; idl/parse.cpp calls in.
#include <algorithm>
#include <cmath>
#include <limits>

#include "idl/tree.h"

namespace {

// Evaluates operators on constant values and fits values to a declared type. binary chooses by
// kind: fixed-point operands go to fixed_binary, floating ones are worked out in long double, and
// the rest is integer arithmetic on a sign and a 64-bit magnitude. fixed_binary works on strings
// of decimal digits with a scale, through the add, subtract and divide helpers, and
// fixed_normalize brings its results to one form. coerce checks a value against the type behind
// its aliases. A refusal throws IdlFailure with the place, so callers get no error value to test.
[[noreturn]] void fail(const IdlPlace &place, std::string message)
{
  throw IdlFailure{place, std::move(message)};
}

// --- Fixed-point values ---
// Exact decimal arithmetic on digit strings: the values of fixed-point constants have at most 31
// digits, and their products at most 62 before the check.

constexpr size_t kMaxFixedDigits = 31;

// Leading zeros of the integer part and trailing zeros of the fraction go; zero is "0", positive.
void fixed_normalize(IdlValue &v)
{
  // Zeros within the fraction stay, so s keeps at least scale digits: 0.50 goes from "050" to "5"
  // with scale 1, but 0.05 keeps "05" with scale 2.
  size_t lead = 0;
  while (lead + v.scale < v.s.size() && v.s[lead] == '0')
    lead++;
  v.s.erase(0, lead);
  while (v.scale > 0 && !v.s.empty() && v.s.back() == '0') {
    v.s.pop_back();
    v.scale--;
  }
  // A zero may have lost all its digits by now. Giving it one unsigned form lets later code test
  // for zero by comparing with "0".
  if (v.s.find_first_not_of('0') == std::string::npos) {
    v.s = "0";
    v.scale = 0;
    v.neg = false;
  }
}

std::string fixed_add_digits(const std::string &a, const std::string &b)
{
  // Both strings must have one length. The extra leading digit takes the last carry, so "95" and
  // "07" give "102".
  std::string out(a.size() + 1, '0');
  int carry = 0;
  for (size_t i = a.size(); i-- > 0;) {
    const int d = (a[i] - '0') + (b[i] - '0') + carry;
    out[i + 1] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  out[0] = static_cast<char>('0' + carry);
  return out;
}

// a - b for a >= b, both of one length.
std::string fixed_sub_digits(const std::string &a, const std::string &b)
{
  std::string out(a.size(), '0');
  int borrow = 0;
  for (size_t i = a.size(); i-- > 0;) {
    // d lies between -10 and 9, so adding 10 before the remainder gives the digit, and borrow
    // passes on the rest: "102" less "007" gives "095", leading zero kept.
    const int d = (a[i] - '0') - (b[i] - '0') - borrow;
    borrow = d < 0;
    out[i] = static_cast<char>('0' + (d + 10) % 10);
  }
  return out;
}

// Whether the digits a (no leading zeros but for "0") are at least b's.
bool fixed_at_least(const std::string &a, const std::string &b)
{
  // Without leading zeros the longer string is the larger number; at equal length, character order
  // is number order.
  return a.size() != b.size() ? a.size() > b.size() : a >= b;
}

// a / b in whole digits, truncated; a and b without leading zeros, b not zero.
std::string fixed_divide_digits(const std::string &a, const std::string &b)
{
  std::string quotient, rem;
  for (char c : a) {
    if (rem == "0")
      rem.clear();
    rem += c;
    int count = 0;
    // The remainder is below b before a digit is appended, so count stays at 9 or less. A zero b
    // would keep this loop running forever. For 75 / 6, 7 gives 1 and leaves 1, then 15 gives 2
    // and leaves 3: "12".
    while (fixed_at_least(rem, b)) {
      std::string sub = b;
      sub.insert(0, rem.size() - sub.size(), '0');
      rem = fixed_sub_digits(rem, sub);
      const size_t lead = rem.find_first_not_of('0');
      rem = lead == std::string::npos ? "0" : rem.substr(lead);
      count++;
    }
    quotient += static_cast<char>('0' + count);
  }
  return quotient;
}

IdlValue fixed_binary(const std::string &op, const IdlValue &x, const IdlValue &y,
                      const IdlPlace &at);

static bool is_int(const IdlValue &v)
{
  return v.kind == IdlValue::kInt;
}
static bool is_num(const IdlValue &v)
{
  return v.kind == IdlValue::kInt || v.kind == IdlValue::kFloat;
}
static long double as_float(const IdlValue &v)
{
  if (v.kind == IdlValue::kFloat)
    return v.f;
  const auto m = static_cast<long double>(v.mag);
  return v.neg ? -m : m;
}
static IdlValue int_of(bool neg, uint64_t mag)
{
  IdlValue v;
  v.kind = IdlValue::kInt;
  // Zero is made positive, so a set neg means a value below zero. Operator ~ relies on this when
  // it takes 1 from the magnitude.
  v.neg = neg && mag != 0;
  v.mag = mag;
  return v;
}
// Two's complement bits of an integer value, for the bitwise operators.
uint64_t bits(const IdlValue &v, const IdlPlace &at)
{
  // A value below -2^63 has no two's complement form in 64 bits, while a positive one may use all
  // of them.
  if (v.neg && v.mag > (uint64_t{1} << 63))
    fail(at, "integer constant out of range");
  return v.neg ? 0 - v.mag : v.mag;
}
IdlValue from_bits(uint64_t b, bool signed_result)
{
  // With a negative operand the top bit is read as a sign: -2 | 1 sets all bits and gives -1.
  // Without one the same bits stay 2^64 - 1.
  if (signed_result && (b >> 63))
    return int_of(true, 0 - b);
  return int_of(false, b);
}

IdlValue binary(const std::string &op, const IdlValue &a, const IdlValue &b, const IdlPlace &at)
{
  if (a.kind == IdlValue::kFixed || b.kind == IdlValue::kFixed)
    return fixed_binary(op, a, b, at);
  if (!is_num(a) || !is_num(b))
    fail(at, "operator " + op + " needs numbers");
  if (op == "|" || op == "^" || op == "&" || op == "<<" || op == ">>" || op == "%") {
    if (!is_int(a) || !is_int(b))
      fail(at, "operator " + op + " needs integers");
  }
  if (a.kind == IdlValue::kFloat || b.kind == IdlValue::kFloat) {
    const long double x = as_float(a), y = as_float(b);
    IdlValue r;
    r.kind = IdlValue::kFloat;
    if (op == "+")
      r.f = x + y;
    else if (op == "-")
      r.f = x - y;
    else if (op == "*")
      r.f = x * y;
    else {
      if (y == 0)
        fail(at, "division by zero");
      r.f = x / y;
    }
    if (!std::isfinite(static_cast<double>(r.f)))
      fail(at, "floating constant out of range");
    return r;
  }
  const bool signed_result = a.neg || b.neg;
  if (op == "|" || op == "^" || op == "&") {
    const uint64_t x = bits(a, at), y = bits(b, at);
    return from_bits(op == "|" ? x | y : op == "^" ? x ^ y : x & y, signed_result);
  }
  if (op == "<<" || op == ">>") {
    if (b.neg || b.mag >= 64)
      fail(at, "shift count must be from 0 to 63");
    // A negative value rounds down, as in an arithmetic shift: -5 >> 1 has magnitude ((5 - 1) >>
    // 1) + 1 = 3, so it gives -3.
    if (op == ">>")
      return a.neg ? int_of(true, ((a.mag - 1) >> b.mag) + 1) : int_of(false, a.mag >> b.mag);
    if (a.neg)
      fail(at, "left shift of a negative value");
    // The bits pushed out must be zero: 3 << 63 fails because 3 >> 1 is 1. A count of 0 skips the
    // test, as shifting 64 bits by 64 is undefined.
    if (b.mag && (a.mag >> (64 - b.mag)))
      fail(at, "integer constant out of range");
    return int_of(false, a.mag << b.mag);
  }
  if (op == "+" || op == "-") {
    // Subtraction is addition with b's sign turned. With unlike signs the smaller magnitude is
    // taken from the larger, whose sign wins: 5 - 8 gives -3.
    const bool bneg = op == "-" ? !b.neg : b.neg;
    if (a.neg == bneg) {
      uint64_t sum;
      // Only the magnitude is bounded here. A result below -2^63 passes and is refused later, by
      // bits or by coerce to an integer type.
      if (__builtin_add_overflow(a.mag, b.mag, &sum))
        fail(at, "integer constant out of range");
      return int_of(a.neg, sum);
    }
    return a.mag >= b.mag ? int_of(a.neg, a.mag - b.mag) : int_of(bneg, b.mag - a.mag);
  }
  if (op == "*") {
    uint64_t prod;
    if (__builtin_mul_overflow(a.mag, b.mag, &prod))
      fail(at, "integer constant out of range");
    return int_of(a.neg != b.neg, prod);
  }
  if (b.mag == 0)
    fail(at, "division by zero");
  // Division truncates towards zero and the remainder takes the dividend's sign: -7 / 2 is -3 and
  // -7 % 2 is -1.
  if (op == "/")
    return int_of(a.neg != b.neg, a.mag / b.mag);
  return int_of(a.neg, a.mag % b.mag);
}

IdlValue as_fixed(const IdlValue &v, const IdlPlace &at)
{
  if (v.kind == IdlValue::kFixed)
    return v;
  if (v.kind != IdlValue::kInt)
    fail(at, "a fixed-point expression takes fixed-point and integer operands");
  IdlValue f;
  f.kind = IdlValue::kFixed;
  f.neg = v.neg;
  f.s = std::to_string(v.mag);
  return f;
}

IdlValue fixed_binary(const std::string &op, const IdlValue &x, const IdlValue &y,
                      const IdlPlace &at)
{
  IdlValue a = as_fixed(x, at), b = as_fixed(y, at);
  IdlValue r;
  r.kind = IdlValue::kFixed;
  if (op == "+" || op == "-") {
    // Aligned to one scale and one length, then added or subtracted as magnitudes.
    const uint32_t scale = std::max(a.scale, b.scale);
    // 1.5 + 0.25 becomes "150" and "025" at scale 2, whose sum "0175" is 1.75. The equal length is
    // also what lets a.s >= b.s compare as numbers.
    a.s.append(scale - a.scale, '0');
    b.s.append(scale - b.scale, '0');
    const size_t len = std::max(a.s.size(), b.s.size());
    a.s.insert(0, len - a.s.size(), '0');
    b.s.insert(0, len - b.s.size(), '0');
    const bool bneg = op == "-" ? !b.neg : b.neg;
    r.scale = scale;
    if (a.neg == bneg) {
      r.s = fixed_add_digits(a.s, b.s);
      r.neg = a.neg;
    } else if (a.s >= b.s) {
      r.s = fixed_sub_digits(a.s, b.s);
      r.neg = a.neg;
    } else {
      r.s = fixed_sub_digits(b.s, a.s);
      r.neg = bneg;
    }
  } else if (op == "*") {
    // Column sums are gathered first and the carries moved left afterwards. 1.2 * 0.5 gives the
    // columns 0, 5, 10, then "060" at scale 2, which is 0.6.
    std::vector<int> prod(a.s.size() + b.s.size(), 0);
    for (size_t i = a.s.size(); i-- > 0;)
      for (size_t j = b.s.size(); j-- > 0;)
        prod[i + j + 1] += (a.s[i] - '0') * (b.s[j] - '0');
    for (size_t k = prod.size(); k-- > 1;) {
      prod[k - 1] += prod[k] / 10;
      prod[k] %= 10;
    }
    for (int d : prod)
      r.s += static_cast<char>('0' + d);
    r.scale = a.scale + b.scale;
    r.neg = a.neg != b.neg;
  } else if (op == "/") {
    // A value's digits may start with zeros of its fraction (0.05 is "05"); the long division
    // takes them without.
    for (IdlValue *v : {&a, &b}) {
      const size_t lead = v->s.find_first_not_of('0');
      v->s = lead == std::string::npos ? "0" : v->s.substr(lead);
    }
    if (b.s == "0")
      fail(at, "division by zero");
    // Digits enough past the point that 31 significant ones are kept after the truncation.
    const uint32_t extra = 2 * kMaxFixedDigits;
    // The zeros for b.scale cancel b's point, and the extra ones become digits after the point,
    // counted in the scale: 1 / 8 is 10^62 / 8 at scale 62, which normalizes to 0.125.
    r.s = fixed_divide_digits(a.s + std::string(b.scale + extra, '0'), b.s);
    r.scale = a.scale + extra;
    r.neg = a.neg != b.neg;
  } else {
    fail(at, "operator " + op + " does not apply to fixed-point values");
  }
  fixed_normalize(r);
  // A result of more than 31 digits keeps 31, the digits after the point truncated; one whose
  // integer part is longer does not fit.
  if (r.s.size() > kMaxFixedDigits) {
    // 2 / 3 arrives with 62 digits, all sixes; 31 are dropped and the last one kept stays 6, not
    // rounded to 7. The cut can leave zeros at the end, hence the second normalizing.
    const size_t drop = r.s.size() - kMaxFixedDigits;
    if (drop > r.scale)
      fail(at, "fixed-point constant of more than 31 digits");
    r.s.resize(kMaxFixedDigits);
    r.scale -= static_cast<uint32_t>(drop);
    fixed_normalize(r);
  }
  return r;
}

uint32_t utf8_code(const std::string &s, const IdlPlace &at)
{
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  uint32_t code = 0;
  size_t len = 0;
  // An empty text reads the string's terminating zero, gets length 1 and fails the size test
  // below. E2 82 AC gives 0x20AC; a four-byte form leaves len at 0 and is refused.
  if (p[0] < 0x80) {
    code = p[0];
    len = 1;
  } else if ((p[0] & 0xE0) == 0xC0 && s.size() >= 2) {
    code = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    len = 2;
  } else if ((p[0] & 0xF0) == 0xE0 && s.size() >= 3) {
    code = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    len = 3;
  }
  if (len == 0 || len != s.size() || code > 0xFFFF)
    fail(at, "a wide character literal holds one character of 16 bits");
  return code;
}

// The value as the declared type holds it, or a failure naming why it does not fit.
IdlValue coerce(IdlValue v, const IdlType *type, const IdlPlace &at)
{
  const IdlType *t = idl_resolve_alias(type);
  switch (t->kind) {
  case IdlTypeKind::kString:
  case IdlTypeKind::kWString: {
    const bool wide = t->kind == IdlTypeKind::kWString;
    if (v.kind != (wide ? IdlValue::kWString : IdlValue::kString))
      fail(at, wide ? "expected a wide string constant" : "expected a string constant");
    if (v.s.find('\0') != std::string::npos)
      fail(at, wide ? "a wide string constant holds no NUL" : "a string constant holds no NUL");
    if (t->bound && v.s.size() > t->bound)
      fail(at, "string constant longer than its bound");
    return v;
  }
  case IdlTypeKind::kFixed: {
    if (v.kind != IdlValue::kFixed && v.kind != IdlValue::kInt)
      fail(at, "expected a fixed-point constant");
    IdlValue f = as_fixed(v, at);
    if (f.s.size() > kMaxFixedDigits)
      fail(at, "fixed-point constant of more than 31 digits");
    if (t->digits == 0) // fixed alone: the type the value gives
      return f;
    // Surplus digits are refused, not rounded away: 1.25 does not fit a scale of 1.
    if (f.scale > static_cast<uint32_t>(t->scale))
      fail(at, "fixed-point constant with more digits after the point than its type");
    // 123.4 has three digits before the point and fits fixed<5,2>, but 1234.5 has four and fails.
    // Zero is stored as "0", which would count as one such digit, so it is let past this test.
    if (f.s != "0" && f.s.size() - f.scale > static_cast<size_t>(t->digits - t->scale))
      fail(at, "fixed-point constant out of range of its type");
    return f;
  }
  case IdlTypeKind::kNamed:
    if (t->decl->kind == IdlDeclKind::kEnum) {
      if (v.kind != IdlValue::kEnum || v.enum_type != t->decl)
        fail(at, "expected an enumerator of " + t->decl->scoped);
      return v;
    }
    fail(at, "no constant of this type");
  case IdlTypeKind::kSequence:
  case IdlTypeKind::kArray:
    fail(at, "no constant of this type");
  case IdlTypeKind::kBasic:
    break;
  }
  if (v.kind == IdlValue::kFixed)
    fail(at, "fixed-point constants are not supported yet");
  switch (t->basic) {
  case CORBA_tk_boolean:
    if (v.kind != IdlValue::kBool)
      fail(at, "expected TRUE or FALSE");
    return v;
  case CORBA_tk_char:
    if (v.kind != IdlValue::kChar)
      fail(at, "expected a character constant");
    return v;
  case CORBA_tk_wchar:
    if (v.kind != IdlValue::kWChar)
      fail(at, "expected a wide character constant");
    return v;
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_longdouble: {
    if (!is_num(v))
      fail(at, "expected a floating constant");
    IdlValue r;
    r.kind = IdlValue::kFloat;
    r.f = as_float(v);
    // A long double is held to the range of double, the same limit that binary sets on its
    // floating results.
    const long double max = t->basic == CORBA_tk_float ? std::numeric_limits<float>::max()
                                                       : std::numeric_limits<double>::max();
    if (r.f > max || r.f < -max)
      fail(at, "floating constant out of range of its type");
    return r;
  }
  default:
    break;
  }
  if (!is_int(v))
    fail(at, "expected an integer constant");
  // A max_neg left at 0 refuses negative values for the unsigned types. For short, the magnitude
  // 0x8000 passes with a sign, as -32768, and fails without one.
  uint64_t max_pos = 0, max_neg = 0;
  switch (t->basic) {
  case CORBA_tk_short:
    max_pos = 0x7FFF;
    max_neg = 0x8000;
    break;
  case CORBA_tk_ushort:
    max_pos = 0xFFFF;
    break;
  case CORBA_tk_long:
    max_pos = 0x7FFFFFFF;
    max_neg = 0x80000000u;
    break;
  case CORBA_tk_ulong:
    max_pos = 0xFFFFFFFFu;
    break;
  case CORBA_tk_longlong:
    max_pos = 0x7FFFFFFFFFFFFFFFull;
    max_neg = 0x8000000000000000ull;
    break;
  case CORBA_tk_ulonglong:
    max_pos = ~uint64_t{0};
    break;
  case CORBA_tk_octet:
    max_pos = 0xFF;
    break;
  default:
    fail(at, "no constant of this type");
  }
  if (v.neg ? v.mag > max_neg : v.mag > max_pos)
    fail(at, "integer constant out of range of its type");
  return v;
}

} // namespace

IdlValue idl_const_binary(const std::string &op, const IdlValue &a, const IdlValue &b,
                          const IdlPlace &at)
{
  return binary(op, a, b, at);
}

IdlValue idl_const_coerce(const IdlValue &v, const IdlType *type, const IdlPlace &at)
{
  return coerce(v, type, at);
}

uint32_t idl_utf8_code(const std::string &s, const IdlPlace &at)
{
  return utf8_code(s, at);
}

IdlValue idl_fixed_literal(const std::string &text, const IdlPlace &at)
{
  IdlValue v;
  v.kind = IdlValue::kFixed;
  const size_t point = text.find('.');
  // text must hold digits and at most one point, since no character is checked here. "0.050" gives
  // "0050" at scale 3 and normalizes to "05" at scale 2. The limit is tested after that, so
  // needless zeros do not count.
  v.s = text;
  if (point != std::string::npos) {
    v.s.erase(point, 1);
    v.scale = static_cast<uint32_t>(text.size() - point - 1);
  }
  fixed_normalize(v);
  if (v.s.size() > kMaxFixedDigits)
    fail(at, "fixed-point literal of more than 31 digits");
  return v;
}

IdlValue idl_const_unary(const std::string &op, const IdlValue &value, const IdlType *target,
                         const IdlPlace &at)
{
  IdlValue v = value;
  if (v.kind == IdlValue::kFixed) {
    if (op == "~")
      fail(at, "operator ~ does not apply to fixed-point values");
    if (op == "-" && v.s != "0")
      v.neg = !v.neg;
    return v;
  }
  if (op == "+") {
    if (!is_num(v))
      fail(at, "unary + needs a number");
    return v;
  }
  if (op == "-") {
    if (v.kind == IdlValue::kFloat) {
      v.f = -v.f;
      return v;
    }
    if (!is_int(v))
      fail(at, "unary - needs a number");
    return int_of(!v.neg, v.mag);
  }
  if (!is_int(v))
    fail(at, "operator ~ needs an integer");
  // ~x is -x - 1, or the complement within an unsigned target type.
  if (target && target->kind == IdlTypeKind::kBasic && !v.neg) {
    // For an octet target ~5 is 250, the low 8 bits of the complement. Other targets get width 0
    // and go on to the signed result, -6.
    const int width = target->basic == CORBA_tk_ushort      ? 16
                      : target->basic == CORBA_tk_ulong     ? 32
                      : target->basic == CORBA_tk_ulonglong ? 64
                      : target->basic == CORBA_tk_octet     ? 8
                                                            : 0;
    if (width) {
      // Shifting a 64-bit value by 64 is undefined, so the full mask is written out on its own.
      const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
      return int_of(false, ~v.mag & mask);
    }
  }
  // Adding 1 to the largest magnitude would wrap to 0.
  if (!v.neg && v.mag == ~uint64_t{0})
    fail(at, "integer constant out of range");
  return v.neg ? int_of(false, v.mag - 1) : int_of(true, v.mag + 1);
}
