// The strings of the JSON writer: bytes held to UTF-8 and wide strings turned into it, each with
// the escapes JSON asks for and nothing more.
#include "text/json.h"

namespace {

// Both functions below append one quoted string to a JsonText and return null or the id of the
// exception to raise, and both send the bytes JSON escapes through escape(). json_string copies
// bytes that are already UTF-8, checking each longer sequence, while json_wide encodes UTF-16
// units itself. After an error the text written so far stays in out.
const char kHex[] = "0123456789abcdef";

// The bytes a JSON string holds as they are: printable ASCII but the quote and the backslash.
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain()
  {
    for (unsigned c = 0x20; c < 0x80; c++)
      plain[c] = c != '"' && c != '\\';
  }
};
constexpr PlainBytes kPlain;

// An ASCII byte a JSON string escapes, escaped.
void escape(JsonText &out, unsigned c)
{
  switch (c) {
  case '"':
    out += "\\\"";
    return;
  case '\\':
    out += "\\\\";
    return;
  case '\n':
    out += "\\n";
    return;
  case '\t':
    out += "\\t";
    return;
  case '\r':
    out += "\\r";
    return;
  case '\b':
    out += "\\b";
    return;
  case '\f':
    out += "\\f";
    return;
  default: {
    const char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
    out.append(buf, sizeof buf);
  }
  }
}

} // namespace

const char *json_string(JsonText &out, const char *s, size_t n)
{
  if (!out.room(n))
    return ex_CORBA_IMP_LIMIT;
  out.reserve(n + 2);
  out.put('"');
  const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n;
  char *w = out.pos();
  while (p < end) {
    if (ORB_LIKELY(kPlain.plain[*p])) {
      *w++ = static_cast<char>(*p++);
      continue;
    }
    // The loop writes through w, a copy of the position; it goes back before escape(), which may
    // move the block, and is read again afterwards.
    out.pos() = w;
    const unsigned c = *p;
    if (c < 0x80) {
      // Six bytes for the longest escape, the input still unread and the closing quote, so that
      // the copying stays unchecked.
      out.reserve(6 + static_cast<size_t>(end - p) + 1);
      escape(out, c);
      p++;
    } else {
      const size_t len = text_utf8_sequence(p, c, static_cast<size_t>(end - p));
      if (len == 0)
        return ex_CORBA_DATA_CONVERSION;
      out.put(reinterpret_cast<const char *>(p), len);
      p += len;
    }
    w = out.pos();
  }
  out.pos() = w;
  out.put('"');
  return out.room(0) ? nullptr : ex_CORBA_IMP_LIMIT;
}

const char *json_wide(JsonText &out, const CORBA_wchar *s, size_t n)
{
  if (n > kMaxTextBytes || !out.room(n))
    return ex_CORBA_IMP_LIMIT;
  out += '"';
  for (size_t i = 0; i < n; i++) {
    unsigned c = s[i];
    if (c >= 0xd800 && c <= 0xdfff) {
      if (c >= 0xdc00 || i + 1 == n || s[i + 1] < 0xdc00 || s[i + 1] > 0xdfff)
        return ex_CORBA_DATA_CONVERSION;
      // The pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600; ++i consumes the second
      // unit.
      c = 0x10000 + ((c - 0xd800) << 10) + (s[++i] - 0xdc00);
    }
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\')
        escape(out, c);
      else
        out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xc0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xe0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3f));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3f));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  out += '"';
  // The check at the start counted one byte per unit, but escapes and encoding can need more.
  return out.room(0) ? nullptr : ex_CORBA_IMP_LIMIT;
}
