// What the JSON side shares within text/: the one rule on which bytes are UTF-8, which the writer
// and the reader both hold to, and the writer's text with its numbers, inline, and strings.
#ifndef NUVAK_TEXT_JSON_H
#define NUVAK_TEXT_JSON_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "text/text.h"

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

// The text being written: a growing block whose appends are inline, each one compare on its
// short path. Running out of memory throws, and the entry point raises NO_MEMORY.
class JsonText {
public:
  JsonText() = default;
  JsonText(const JsonText &) = delete;
  JsonText &operator=(const JsonText &) = delete;
  ~JsonText()
  {
    std::free(base_);
  }
  size_t size() const
  {
    return static_cast<size_t>(pos_ - base_);
  }
  const char *data() const
  {
    return base_;
  }
  // Whether n more bytes keep the text within the text form's limit.
  bool room(size_t n) const
  {
    return size() < kMaxTextBytes && n < kMaxTextBytes - size();
  }
  // Room for n more bytes, so that the next n bytes go in without a check.
  void reserve(size_t n)
  {
    if (ORB_UNLIKELY(static_cast<size_t>(end_ - pos_) < n))
      grow(n);
  }
  void put(char c)
  {
    *pos_++ = c;
  }
  void put(const char *s, size_t n)
  {
    memcpy(pos_, s, n);
    pos_ += n;
  }
  char *&pos()
  {
    return pos_;
  }
  JsonText &operator+=(char c)
  {
    reserve(1);
    put(c);
    return *this;
  }
  JsonText &operator+=(const char *s)
  {
    return append(s, strlen(s));
  }
  JsonText &append(const char *s, size_t n)
  {
    reserve(n);
    put(s, n);
    return *this;
  }
  JsonText &append(size_t n, char c)
  {
    reserve(n);
    memset(pos_, c, n);
    pos_ += n;
    return *this;
  }
  // Bytes [from, from + n) of the text itself, appended; from + n must not pass its end.
  void append_own(size_t from, size_t n)
  {
    reserve(n);
    memcpy(pos_, base_ + from, n);
    pos_ += n;
  }

private:
  void grow(size_t n)
  {
    const size_t used = size();
    size_t cap = std::max<size_t>(4096, 2 * static_cast<size_t>(end_ - base_));
    if (cap - used < n)
      cap = used + n;
    void *p = std::realloc(base_, cap);
    if (!p)
      throw std::bad_alloc();
    base_ = static_cast<char *>(p);
    pos_ = base_ + used;
    end_ = base_ + cap;
  }

  char *base_ = nullptr;
  char *pos_ = nullptr;
  char *end_ = nullptr;
};

// Eighths, as the decimal fraction each one is.
inline constexpr const char *kJsonEighths[] = {"",   ".125", ".25", ".375",
                                               ".5", ".625", ".75", ".875"};

// An integer as a JSON number.
template <typename T> inline void json_integer(JsonText &out, T v)
{
  out.reserve(24);
  out.pos() = std::to_chars(out.pos(), out.pos() + 24, v).ptr;
}

// A float or double as a JSON number, exact; NaN and the infinities as strings.
template <typename T> inline void json_floating(JsonText &out, T v)
{
  const T eighths = v * 8;
  if (sizeof(T) == 8 && v != 0 && v > -1e5 && v < 1e5 && eighths == std::trunc(eighths)) {
    // A double of this size that is a whole number of eighths: its decimal digits are the
    // shortest that read back, and shorter than its scientific form.
    const auto n = static_cast<int64_t>(eighths);
    const uint64_t m = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    out.reserve(32);
    if (n < 0)
      out.put('-');
    out.pos() = std::to_chars(out.pos(), out.pos() + 24, m >> 3).ptr;
    const char *f = kJsonEighths[m & 7];
    out.put(f, strlen(f));
    return;
  }
  if (std::isnan(v)) {
    out += "\"NaN\"";
  } else if (std::isinf(v)) {
    out += v < 0 ? "\"-Infinity\"" : "\"Infinity\"";
  } else {
    out.reserve(64);
    out.pos() = std::to_chars(out.pos(), out.pos() + 64, v).ptr;
  }
}

// n bytes of UTF-8 as a JSON string: null when written, else the id of the exception to raise
// (DATA_CONVERSION for bytes that are not UTF-8, IMP_LIMIT past the text's limit).
const char *json_string(JsonText &out, const char *s, size_t n);
// UTF-16 units as a JSON string of UTF-8: null when written, else the id of the exception to
// raise (DATA_CONVERSION for a lone surrogate, IMP_LIMIT past the text's limit).
const char *json_wide(JsonText &out, const CORBA_wchar *s, size_t n);

#endif
