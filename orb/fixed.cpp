// Fixed-point values: the packed decimal they are held in (as CDR carries them), checked, written
// as decimal text and read back from it. This file alone looks at a fixed value's half-octets;
// every other walk moves and compares the octets whole.
#include <cstring>

#include "orb/orb.h"

namespace {

constexpr unsigned kPlus = 0xc;
constexpr unsigned kMinus = 0xd;

// Half-octet i of the value, counting from the first octet's high half.
unsigned nibble(const unsigned char *val, size_t i)
{
  return i % 2 == 0 ? val[i / 2] >> 4 : val[i / 2] & 15u;
}

void set_nibble(unsigned char *val, size_t i, unsigned v)
{
  if (i % 2 == 0)
    val[i / 2] = static_cast<unsigned char>((val[i / 2] & 0x0f) | v << 4);
  else
    val[i / 2] = static_cast<unsigned char>((val[i / 2] & 0xf0) | v);
}

// Where the digits start: after the zero half-octet that pads an even number of digits.
size_t first_digit(CORBA_TypeCode ut)
{
  return 2 * ut->rec->size - 1 - ut->rec->digits;
}

bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hex_value(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// 0x and two hexadecimal digits per octet: the form older texts wrote fixed values in.
OrbFixedRead read_octets(const char *s, size_t n, CORBA_TypeCode ut, char *val)
{
  const size_t size = ut->rec->size;
  unsigned char octets[16] = {};
  if (n != 2 + 2 * size || size > sizeof octets)
    return OrbFixedRead::kNotLiteral;
  for (size_t i = 0; i < size; i++) {
    const int hi = hex_value(s[2 + 2 * i]), lo = hex_value(s[3 + 2 * i]);
    if (hi < 0 || lo < 0)
      return OrbFixedRead::kNotLiteral;
    octets[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  if (!orb_fixed_valid(octets, ut))
    return OrbFixedRead::kNotLiteral;
  memcpy(val, octets, size);
  return OrbFixedRead::kExact;
}

} // namespace

bool orb_fixed_valid(const void *val, CORBA_TypeCode ut)
{
  const auto *p = static_cast<const unsigned char *>(val);
  const size_t last = 2 * ut->rec->size - 1;
  const size_t first = first_digit(ut);
  for (size_t i = 0; i < first; i++) {
    if (nibble(p, i) != 0)
      return false;
  }
  for (size_t i = first; i < last; i++) {
    if (nibble(p, i) > 9)
      return false;
  }
  const unsigned sign = nibble(p, last);
  return sign == kPlus || sign == kMinus;
}

void orb_fixed_zero(char *val, CORBA_TypeCode ut)
{
  memset(val, 0, ut->rec->size);
  set_nibble(reinterpret_cast<unsigned char *>(val), 2 * ut->rec->size - 1, kPlus);
}

size_t orb_fixed_format(const char *val, CORBA_TypeCode ut, char *out)
{
  const auto *p = reinterpret_cast<const unsigned char *>(val);
  const size_t last = 2 * ut->rec->size - 1;
  const size_t point = last - static_cast<size_t>(ut->rec->scale); // the first fraction digit
  size_t n = 0;
  if (nibble(p, last) == kMinus)
    out[n++] = '-';
  size_t i = first_digit(ut);
  while (i < point && nibble(p, i) == 0)
    i++;
  if (i == point)
    out[n++] = '0';
  for (; i < point; i++)
    out[n++] = static_cast<char>('0' + nibble(p, i) % 10);
  size_t end = last;
  while (end > point && nibble(p, end - 1) == 0)
    end--;
  if (end > point) {
    out[n++] = '.';
    for (i = point; i < end; i++)
      out[n++] = static_cast<char>('0' + nibble(p, i) % 10);
  }
  out[n] = '\0';
  return n;
}

OrbFixedRead orb_fixed_read(const char *s, size_t n, CORBA_TypeCode ut, char *val,
                            OrbFixedMode mode)
{
  if (mode == OrbFixedMode::kValue && n >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    return read_octets(s, n, ut, val);
  const char *p = s, *end = s + n;
  if (mode == OrbFixedMode::kDynFixed) {
    while (p < end && is_blank(*p))
      p++;
    while (end > p && is_blank(end[-1]))
      end--;
  }
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+'))
    negative = *p++ == '-';
  if (end > p && (end[-1] == 'd' || end[-1] == 'D'))
    end--;
  const char *int_start = p;
  while (p < end && *p >= '0' && *p <= '9')
    p++;
  const char *int_end = p;
  const char *frac_start = p, *frac_end = p;
  if (p < end && *p == '.') {
    frac_start = ++p;
    while (p < end && *p >= '0' && *p <= '9')
      p++;
    frac_end = p;
  }
  if (p != end || (int_end == int_start && frac_end == frac_start))
    return OrbFixedRead::kNotLiteral;

  // Leading zeros of the integer part and trailing zeros of the fraction are no digits lost.
  while (int_start < int_end && *int_start == '0')
    int_start++;
  const auto scale = static_cast<size_t>(ut->rec->scale);
  if (static_cast<size_t>(int_end - int_start) > ut->rec->digits - scale)
    return OrbFixedRead::kTooLarge;
  while (frac_end > frac_start && frac_end[-1] == '0')
    frac_end--;
  const bool truncated = static_cast<size_t>(frac_end - frac_start) > scale;
  if (truncated)
    frac_end = frac_start + scale;

  unsigned char octets[16] = {};
  const size_t last = 2 * ut->rec->size - 1;
  const size_t point = last - scale;
  bool zero = true;
  size_t at = point - static_cast<size_t>(int_end - int_start);
  for (const char *d = int_start; d < int_end; d++, at++) {
    set_nibble(octets, at, static_cast<unsigned>(*d - '0'));
    zero = zero && *d == '0';
  }
  at = point;
  for (const char *d = frac_start; d < frac_end; d++, at++) {
    set_nibble(octets, at, static_cast<unsigned>(*d - '0'));
    zero = zero && *d == '0';
  }
  // A DynFixed's zero is positive whatever sign its text has; a text keeps its sign, so that a
  // negative zero read from CDR prints and reads back the same.
  const bool minus = negative && !(zero && mode == OrbFixedMode::kDynFixed);
  set_nibble(octets, last, minus ? kMinus : kPlus);
  memcpy(val, octets, ut->rec->size);
  return truncated ? OrbFixedRead::kTruncated : OrbFixedRead::kExact;
}
