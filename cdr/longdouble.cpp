// The long double's wire form: this ORB holds a long double as a 64-bit double, which travels
// as IEEE 754 binary128. Widening is exact; narrowing rounds to the nearest double, ties to
// even, with infinity beyond the double range. Doubles are handled as their bits throughout.
#include <cstdint>
#include <cstring>

#include "cdr/cdr.h"

namespace {

// The 113-bit significand hi:lo shifted right by k (60 <= k < 128), rounded to nearest, ties
// to even.
uint64_t shift_round(uint64_t hi, uint64_t lo, unsigned k)
{
  uint64_t q, rest_hi, rest_lo;
  if (k < 64) {
    q = hi << (64 - k) | lo >> k;
    rest_hi = 0;
    rest_lo = lo & ((uint64_t{1} << k) - 1);
  } else {
    q = k == 64 ? hi : hi >> (k - 64);
    rest_hi = k == 64 ? 0 : hi & ((uint64_t{1} << (k - 64)) - 1);
    rest_lo = lo;
  }
  // Compare the rest with half of 2^k.
  const uint64_t half_hi = k > 64 ? uint64_t{1} << (k - 65) : 0;
  const uint64_t half_lo = k > 64 ? 0 : uint64_t{1} << (k - 1);
  const bool above = rest_hi > half_hi || (rest_hi == half_hi && rest_lo > half_lo);
  const bool tie = rest_hi == half_hi && rest_lo == half_lo;
  return q + ((above || (tie && (q & 1))) ? 1 : 0);
}

} // namespace

uint64_t cdr_get_binary128(const unsigned char in[16], bool big_endian)
{
  unsigned char b[16];
  memcpy(b, in, 16);
  if (big_endian)
    cdr_swap(b, 16, 1);
  uint64_t lo = 0, hi = 0;
  for (int i = 7; i >= 0; i--) {
    lo = lo << 8 | b[i];
    hi = hi << 8 | b[8 + i];
  }
  const uint64_t sign = hi >> 63;
  const auto e15 = static_cast<int>((hi >> 48) & 0x7fff);
  const uint64_t mid = hi & ((uint64_t{1} << 48) - 1);
  uint64_t bits;
  if (e15 == 0x7fff) { // infinity, or a NaN that keeps the top of its payload and stays a NaN
    uint64_t frac = mid << 4 | lo >> 60;
    if ((mid | lo) != 0 && frac == 0)
      frac = uint64_t{1} << 51;
    bits = uint64_t{0x7ff} << 52 | frac;
  } else if (e15 == 0) { // zero, or a subnormal far below the smallest double
    bits = 0;
  } else {
    const int e = e15 - 16383;
    const uint64_t sig_hi = mid | uint64_t{1} << 48; // the significand with its leading one
    if (e > 1023) {
      bits = uint64_t{0x7ff} << 52;
    } else if (e >= -1022) {
      uint64_t q = shift_round(sig_hi, lo, 60); // 53 bits, or 2^53 after rounding up
      int be = e + 1023;
      if (q >> 53) {
        q >>= 1;
        be++;
      }
      bits = be > 2046 ? uint64_t{0x7ff} << 52
                       : static_cast<uint64_t>(be) << 52 | (q & ((uint64_t{1} << 52) - 1));
    } else {
      // A subnormal double: the value in units of 2^-1074; rounding up may reach the smallest
      // normal, whose bits follow on.
      const int k = -962 - e;
      bits = k >= 114 ? 0 : shift_round(sig_hi, lo, static_cast<unsigned>(k));
    }
  }
  return bits | sign << 63;
}

// The double's sign, exponent and fraction move to binary128's wider fields; a subnormal
// double becomes a normal binary128, NaN payloads keep their top bits.
void cdr_put_binary128(uint64_t bits, bool big_endian, unsigned char out[16])
{
  const uint64_t sign = bits >> 63;
  const auto exp = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t frac = bits & ((uint64_t{1} << 52) - 1);
  uint64_t e15 = 0;
  unsigned shift = 60; // where the fraction's lowest bit lands in the 112-bit field
  if (exp == 0x7ff) {
    e15 = 0x7fff;
  } else if (exp != 0) {
    e15 = static_cast<uint64_t>(exp) + (16383 - 1023);
  } else if (frac != 0) {
    const int top = 63 - __builtin_clzll(frac); // the leading bit becomes the implicit one
    frac &= (uint64_t{1} << top) - 1;
    e15 = static_cast<uint64_t>(top) + (16383 - 1074);
    shift = 112 - static_cast<unsigned>(top);
  }
  const uint64_t lo = shift >= 64 ? 0 : frac << shift;
  const uint64_t mid = shift >= 64 ? frac << (shift - 64) : frac >> (64 - shift);
  const uint64_t hi = (sign << 63) | (e15 << 48) | mid;
  for (int i = 0; i < 8; i++) {
    out[i] = static_cast<unsigned char>(lo >> (8 * i));
    out[8 + i] = static_cast<unsigned char>(hi >> (8 * i));
  }
  if (big_endian)
    cdr_swap(out, 16, 1);
}
