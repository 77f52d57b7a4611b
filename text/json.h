// What the JSON writer and reader share: the one rule on which bytes are UTF-8.
#ifndef NUVAK_TEXT_JSON_H
#define NUVAK_TEXT_JSON_H

#include <cstddef>

// The length of the well-formed UTF-8 sequence at p (lead byte c, at least 0x80) within the
// avail bytes there, or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
inline size_t text_utf8_sequence(const unsigned char *p, unsigned c, size_t avail)
{
  const auto cont = [p](size_t i) { return (p[i] & 0xc0) == 0x80; };
  if (c >= 0xc2 && c <= 0xdf)
    return avail >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const unsigned lo = c == 0xe0 ? 0xa0 : 0x80, hi = c == 0xed ? 0x9f : 0xbf;
    return avail >= 3 && p[1] >= lo && p[1] <= hi && cont(2) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const unsigned lo = c == 0xf0 ? 0x90 : 0x80, hi = c == 0xf4 ? 0x8f : 0xbf;
    return avail >= 4 && p[1] >= lo && p[1] <= hi && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

#endif
