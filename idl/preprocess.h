// What the preprocessor's files share (private to idl/): the limits on what macros and includes
// may give, the character tests, the cursor over a text and the preprocessor itself, whose
// members idl/preprocess.cpp, idl/lex.cpp and idl/directive.cpp define.
#ifndef NUVAK_IDL_PREPROCESS_H
#define NUVAK_IDL_PREPROCESS_H

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "idl/idl.h"

namespace idlpp {

constexpr int kMaxIncludeDepth = 64;
constexpr int kMaxMacroDepth = 64;
// Macros may give more tokens than their uses take bytes, but not without bound: at most this
// many per byte read.
constexpr uint64_t kTokensPerByte = 64; // 64 bits, that no product wraps on 32-bit machines
// Nor may they be expanded without bound, macros that give nothing included: each expansion
// counts its body's bytes, at most this many per byte read.
constexpr uint64_t kExpansionBytesPerByte = 1024;
// Includes may read a file again, at most this many bytes per byte of the distinct files read.
constexpr uint64_t kIncludedBytesPerByte = 64;

inline bool is_ident_start(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool is_ident_char(char c)
{
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
inline bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}
inline bool is_hex(char c)
{
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline int hex_value(char c)
{
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

inline void append_utf8(std::string &out, uint32_t code)
{
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

inline std::string folder_of(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// A cursor over one text: a file, or a macro's body read at the place it is used.
struct Cursor {
  const std::string *text;
  size_t pos = 0;
  uint32_t line = 1;
  size_t line_start = 0;
  uint32_t file = 0;

  bool done() const
  {
    return pos >= text->size();
  }
  char peek(size_t ahead = 0) const
  {
    return pos + ahead < text->size() ? (*text)[pos + ahead] : '\0';
  }
  IdlPlace place() const
  {
    return {file, line, static_cast<uint32_t>(pos - line_start + 1)};
  }
  void newline()
  {
    line++;
    line_start = pos;
  }
};

// An operand of a conditional's expression.
struct PpValue {
  long long v = 0;
};

class Preprocessor {
public:
  Preprocessor(std::vector<IdlFile> &files, const IdlOptions &options,
               std::vector<IdlToken> &tokens)
      : files_(files), options_(options), out_(tokens)
  {
    for (const auto &d : options.defines) {
      if (d.second.first)
        macros_[d.first] = d.second.second;
      else
        macros_.erase(d.first);
    }
  }

  void run()
  {
    bytes_read_ = files_[0].text.size();
    run_file(0, 0);
  }

private:
  struct Conditional {
    bool active; // the lines now read are kept
    bool taken;  // a branch of it was kept
    bool outer;  // the lines around it are kept
    bool seen_else;
    IdlPlace place;
  };

  [[noreturn]] void fail(const IdlPlace &place, std::string message)
  {
    throw IdlFailure{place, std::move(message)};
  }

  void emit(IdlTok kind, const IdlPlace &place, std::string text)
  {
    check_tokens(out_.size(), place);
    out_.push_back(IdlToken{kind, place, std::move(text)});
  }
  void check_tokens(size_t count, const IdlPlace &place)
  {
    if (count >= 1024 + kTokensPerByte * bytes_read_)
      fail(place, "macros give too many tokens");
  }
  void charge_expansion(const std::string &body, const IdlPlace &place)
  {
    expanded_bytes_ += body.size() + 1;
    if (expanded_bytes_ > 65536 + kExpansionBytesPerByte * bytes_read_)
      fail(place, "macros expand too many times");
  }

  void run_file(uint32_t index, int depth);

  void skip_block_comment(Cursor &c);

  // Reads one token at the cursor into the output, expanding macros. At a macro's body, place
  // is where the macro was used, and expanding the names being expanded is refused.
  void lex_token(Cursor &c, int macro_depth, const IdlPlace *use_place);

  void lex_number(Cursor &c, const IdlPlace &place);

  // A character or string literal, its escapes decoded.
  void lex_quoted(Cursor &c, const IdlPlace &place, bool wide);

  // The directive's line from after its '#', continuation lines joined and comments removed;
  // the cursor is left at the newline that ends it.
  std::string directive_line(Cursor &c);

  static void skip_spaces(const std::string &s, size_t &i)
  {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
      i++;
  }
  static std::string read_word(const std::string &s, size_t &i)
  {
    const size_t start = i;
    while (i < s.size() && is_ident_char(s[i]))
      i++;
    return s.substr(start, i - start);
  }

  void directive(Cursor &c, std::vector<Conditional> &conds, int depth);

  void include(const std::string &arg, const IdlPlace &at, uint32_t from, int depth);

  // --- Conditional expressions ---

  struct PpToken {
    char kind; // 'n' number, 'i' identifier, 'p' punctuation, 'e' end
    std::string text;
    long long value = 0;
  };

  // The expression's tokens, with defined(NAME) and macros replaced.
  void pp_tokens(const std::string &text, const IdlPlace &at, std::vector<PpToken> &out, int level);

  long long evaluate(const std::string &text, const IdlPlace &at);

  static int precedence(const std::string &op);

  long long pp_conditional(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int nest);

  long long pp_binary(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int min, int nest);

  long long pp_unary(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int nest);

  std::vector<IdlFile> &files_;
  const IdlOptions &options_;
  std::vector<IdlToken> &out_;
  std::unordered_map<std::string, std::string> macros_;
  std::unordered_set<std::string> expanding_;
  std::unordered_map<std::string, std::string> cache_; // included files by path
  size_t bytes_read_ = 0;       // the first file and each file included, once per path
  uint64_t included_bytes_ = 0; // every include's file, each time it is included
  uint64_t expanded_bytes_ = 0; // the bodies of every expansion so far, see kExpansionBytesPerByte
};

} // namespace idlpp

#endif // NUVAK_IDL_PREPROCESS_H
