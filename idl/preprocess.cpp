// The IDL preprocessor and lexer in one pass: directives (#include with the search path,
// object-like #define and #undef, the conditionals with integer expressions, #pragma) are
// carried out as the lines come, and the lines left are cut into tokens, each with its file,
// line and column. Written by hand rather than over a C preprocessor library so that it reads
// from memory, keeps no global state (two parses may run at once) and names IDL places itself.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unordered_set>

#include <sys/stat.h>

#include "idl/idl.h"

namespace {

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

bool is_ident_start(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(char c)
{
  return is_ident_start(c) || (c >= '0' && c <= '9');
}
bool is_digit(char c)
{
  return c >= '0' && c <= '9';
}
bool is_hex(char c)
{
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(char c)
{
  return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

void append_utf8(std::string &out, uint32_t code)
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

std::string folder_of(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

} // namespace

bool idl_read_file(const std::string &path, bool regular_only, std::string &out)
{
  // Read in pieces up to the limit: a device or a pipe has no size, and a file of /proc gives
  // more than its size says, so a regular file is refused once it gives more than its size.
  size_t limit = kIdlMaxFileBytes;
  struct stat st;
  if (regular_only) {
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return false;
    limit = std::min(limit, static_cast<size_t>(st.st_size));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  std::string text;
  char piece[65536];
  while (in) {
    in.read(piece, sizeof piece);
    text.append(piece, static_cast<size_t>(in.gcount()));
    if (text.size() > limit)
      return false;
  }
  if (in.bad())
    return false;
  out = std::move(text);
  return true;
}

namespace {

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

  void run_file(uint32_t index, int depth)
  {
    Cursor c;
    c.text = &files_[index].text;
    c.file = index;
    std::vector<Conditional> conds;
    bool line_start = true;
    while (!c.done()) {
      const bool active = conds.empty() || conds.back().active;
      char ch = c.peek();
      if (ch == '\n') {
        c.pos++;
        c.newline();
        line_start = true;
        continue;
      }
      if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\f' || ch == '\v') {
        c.pos++;
        continue;
      }
      if (ch == '/' && c.peek(1) == '/') {
        while (!c.done() && c.peek() != '\n')
          c.pos++;
        continue;
      }
      if (ch == '/' && c.peek(1) == '*') {
        skip_block_comment(c);
        continue;
      }
      if (line_start && ch == '#') {
        directive(c, conds, depth);
        c.text = &files_[index].text; // an include may have moved the file table
        line_start = true;
        continue;
      }
      line_start = false;
      if (!active) {
        if (ch == '"' || ch == '\'') {
          // A quoted text may hold what looks like a comment; it ends at its line's end at most.
          c.pos++;
          while (!c.done() && c.peek() != ch && c.peek() != '\n')
            c.pos += c.peek() == '\\' ? 2 : 1;
          if (c.peek() == ch)
            c.pos++;
        } else {
          c.pos++;
        }
        continue;
      }
      lex_token(c, 0, nullptr);
    }
    if (!conds.empty())
      fail(conds.back().place, "#if without its #endif");
  }

  void skip_block_comment(Cursor &c)
  {
    const IdlPlace at = c.place();
    c.pos += 2;
    for (;;) {
      if (c.done())
        fail(at, "comment without its end");
      if (c.peek() == '*' && c.peek(1) == '/') {
        c.pos += 2;
        return;
      }
      if (c.peek() == '\n') {
        c.pos++;
        c.newline();
      } else {
        c.pos++;
      }
    }
  }

  // Reads one token at the cursor into the output, expanding macros. At a macro's body, place
  // is where the macro was used, and expanding the names being expanded is refused.
  void lex_token(Cursor &c, int macro_depth, const IdlPlace *use_place)
  {
    const IdlPlace place = use_place ? *use_place : c.place();
    const char ch = c.peek();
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
      if (macro != macros_.end() && !expanding_.count(name)) {
        if (macro_depth >= kMaxMacroDepth)
          fail(place, "macros nested too deeply");
        charge_expansion(macro->second, place);
        expanding_.insert(name);
        Cursor body;
        body.text = &macro->second;
        body.file = c.file;
        while (!body.done()) {
          const char b = body.peek();
          if (b == ' ' || b == '\t' || b == '\r' || b == '\n') {
            body.pos++;
            continue;
          }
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
    for (const char *p : kPairs) {
      if (ch == p[0] && c.peek(1) == p[1]) {
        c.pos += 2;
        emit(IdlTok::kPunct, place, p);
        return;
      }
    }
    if (ch != '\0' && std::strchr(";{}()[]<>,=:+-*/%~!&|^?", ch)) {
      c.pos++;
      emit(IdlTok::kPunct, place, std::string(1, ch));
      return;
    }
    const unsigned char u = static_cast<unsigned char>(ch);
    char shown[8];
    std::snprintf(shown, sizeof shown, u >= 0x21 && u < 0x7F ? "'%c'" : "0x%02X", u);
    fail(place, std::string("unexpected character ") + shown);
  }

  void lex_number(Cursor &c, const IdlPlace &place)
  {
    const size_t start = c.pos;
    bool floating = false;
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
          c.pos = save;
        }
      }
    }
    // Integer suffixes, as C headers shared with IDL write them, are read and dropped.
    std::string text = c.text->substr(start, c.pos - start);
    while (!floating && (c.peek() == 'u' || c.peek() == 'U' || c.peek() == 'l' || c.peek() == 'L'))
      c.pos++;
    if (is_ident_char(c.peek()))
      fail(place, "bad number \"" + text + c.peek() + "\"");
    emit(floating ? IdlTok::kFloat : IdlTok::kInt, place, std::move(text));
  }

  // A character or string literal, its escapes decoded.
  void lex_quoted(Cursor &c, const IdlPlace &place, bool wide)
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
        if (n == 0 || !wide)
          fail(place, "\\u outside a wide literal");
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          code = e - '0';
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
      if (wide)
        append_utf8(value, code);
      else
        value += static_cast<char>(code);
    }
    if (quote == '\'') {
      if (value.empty())
        fail(place, "empty character literal");
      emit(wide ? IdlTok::kWChar : IdlTok::kChar, place, std::move(value));
    } else {
      emit(wide ? IdlTok::kWString : IdlTok::kString, place, std::move(value));
    }
  }

  // The directive's line from after its '#', continuation lines joined and comments removed;
  // the cursor is left at the newline that ends it.
  std::string directive_line(Cursor &c)
  {
    std::string line;
    while (!c.done() && c.peek() != '\n') {
      const char ch = c.peek();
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
      line += ch == '\r' || ch == '\t' ? ' ' : ch;
      c.pos++;
    }
    return line;
  }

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

  void directive(Cursor &c, std::vector<Conditional> &conds, int depth)
  {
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
    const bool active = conds.empty() || conds.back().active;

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
      conds.push_back({active && value, active && value, active, false, at});
      return;
    }
    if (name == "elif") {
      if (conds.empty() || conds.back().seen_else)
        fail(at, "#elif without its #if");
      Conditional &cond = conds.back();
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
    if (!active)
      return;
    if (name.empty() && rest.empty())
      return;
    if (name == "define") {
      size_t j = 0;
      const std::string macro = read_word(rest, j);
      if (macro.empty() || is_digit(macro[0]))
        fail(at, "#define without a macro name");
      if (j < rest.size() && rest[j] == '(')
        fail(at, "function-like macros are not supported (#define " + macro + "(...))");
      skip_spaces(rest, j);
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
    if (name == "warning" || name == "line" || name == "ident")
      return;
    if (!name.empty() && is_digit(name[0]))
      return; // a line marker, as preprocessed files carry them
    fail(at, "unknown directive #" + name);
  }

  void include(const std::string &arg, const IdlPlace &at, uint32_t from, int depth)
  {
    if (arg.size() < 2 ||
        !((arg[0] == '"' && arg.back() == '"') || (arg[0] == '<' && arg.back() == '>')))
      fail(at, "#include expects \"FILE\" or <FILE>");
    const std::string name = arg.substr(1, arg.size() - 2);
    if (depth + 1 >= kMaxIncludeDepth)
      fail(at, "includes nested too deeply");
    std::vector<std::string> candidates;
    if (!name.empty() && name[0] == '/') {
      candidates.push_back(name);
    } else {
      if (arg[0] == '"')
        candidates.push_back(files_[from].folder + "/" + name);
      for (const std::string &dir : options_.include_dirs)
        candidates.push_back(dir + "/" + name);
    }
    IdlFile file;
    bool found = false;
    for (const std::string &path : candidates) {
      auto cached = cache_.find(path);
      if (cached != cache_.end()) {
        file.text = cached->second;
        found = true;
      } else if (idl_read_file(path, true, file.text)) {
        bytes_read_ += file.text.size();
        cache_[path] = file.text;
        found = true;
      }
      if (found) {
        file.name = path;
        file.folder = folder_of(path);
        break;
      }
    }
    if (!found)
      fail(at, "cannot open include file \"" + name + "\"");
    file.includer = static_cast<int32_t>(from);
    file.include_line = at.line;
    // A file may be included again and again, each time read anew, but not so often that the
    // includes read far more than the files hold: a file that includes itself twice would
    // otherwise be read 2^64 times.
    included_bytes_ += file.text.size();
    if (included_bytes_ > (1u << 20) + kIncludedBytesPerByte * bytes_read_)
      fail(at, "files included too many times");
    files_.push_back(std::move(file));
    const auto index = static_cast<uint32_t>(files_.size() - 1);
    emit(IdlTok::kFileEnter, {index, 1, 1}, files_[index].name);
    run_file(index, depth + 1);
    emit(IdlTok::kFileExit, at, std::string());
  }

  // --- Conditional expressions ---

  struct PpToken {
    char kind; // 'n' number, 'i' identifier, 'p' punctuation, 'e' end
    std::string text;
    long long value = 0;
  };

  // The expression's tokens, with defined(NAME) and macros replaced.
  void pp_tokens(const std::string &text, const IdlPlace &at, std::vector<PpToken> &out, int level)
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
        if (word == "defined") {
          skip_spaces(text, i);
          const bool paren = i < text.size() && text[i] == '(';
          if (paren)
            i++;
          skip_spaces(text, i);
          const std::string macro = read_word(text, i);
          skip_spaces(text, i);
          if (macro.empty() || (paren && (i >= text.size() || text[i++] != ')')))
            fail(at, "bad defined() in #if");
          check_tokens(out.size(), at);
          out.push_back({'n', macro, macros_.count(macro) ? 1 : 0});
          continue;
        }
        auto macro = macros_.find(word);
        if (macro != macros_.end() && !expanding_.count(word)) {
          charge_expansion(macro->second, at);
          expanding_.insert(word);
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
        while (i < text.size() && (is_ident_char(text[i])))
          i++;
        std::string num = text.substr(start, i - start);
        while (!num.empty() && std::strchr("uUlL", num.back()))
          num.pop_back();
        char *end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(num.c_str(), &end, 0);
        if (num.empty() || *end != '\0' || errno != 0)
          fail(at, "bad number in #if: " + text.substr(start, i - start));
        check_tokens(out.size(), at);
        out.push_back({'n', num, static_cast<long long>(v)});
        continue;
      }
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

  long long evaluate(const std::string &text, const IdlPlace &at)
  {
    std::vector<PpToken> toks;
    pp_tokens(text, at, toks, 0);
    toks.push_back({'e', "", 0});
    size_t i = 0;
    if (toks.size() == 1)
      fail(at, "#if without an expression");
    const long long v = pp_conditional(toks, i, at, 0);
    if (toks[i].kind != 'e')
      fail(at, "unexpected '" + toks[i].text + "' in #if");
    return v;
  }

  static int precedence(const std::string &op)
  {
    static const char *const kLevels[][4] = {{"||"},
                                             {"&&"},
                                             {"|"},
                                             {"^"},
                                             {"&"},
                                             {"==", "!="},
                                             {"<", ">", "<=", ">="},
                                             {"<<", ">>"},
                                             {"+", "-"},
                                             {"*", "/", "%"}};
    for (int level = 0; level < 10; level++)
      for (const char *o : kLevels[level])
        if (o && op == o)
          return level + 1;
    return 0;
  }

  long long pp_conditional(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int nest)
  {
    const long long cond = pp_binary(t, i, at, 1, nest);
    if (t[i].kind == 'p' && t[i].text == "?") {
      i++;
      const long long a = pp_conditional(t, i, at, nest + 1);
      if (!(t[i].kind == 'p' && t[i].text == ":"))
        fail(at, "expected ':' in #if");
      i++;
      const long long b = pp_conditional(t, i, at, nest + 1);
      return cond ? a : b;
    }
    return cond;
  }

  long long pp_binary(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int min, int nest)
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
      const long long rhs = pp_binary(t, i, at, prec + 1, nest);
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
        if (rhs == -1)
          lhs = op == "/" ? static_cast<long long>(0 - ul) : 0;
        else
          lhs = op == "/" ? lhs / rhs : lhs % rhs;
      }
    }
  }

  long long pp_unary(std::vector<PpToken> &t, size_t &i, const IdlPlace &at, int nest)
  {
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
    fail(at, tok.kind == 'e' ? "#if expression cut short" : "unexpected '" + tok.text + "' in #if");
  }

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

} // namespace

void idl_preprocess(std::vector<IdlFile> &files, const IdlOptions &options,
                    std::vector<IdlToken> &tokens)
{
  Preprocessor(files, options, tokens).run();
}

std::string idl_describe_chain(const std::vector<IdlFile> &files, const IdlPlace &place)
{
  std::string chain;
  if (place.file >= files.size())
    return chain;
  // Innermost first: "in file included from A.idl:3, from B.idl:7".
  int32_t at = static_cast<int32_t>(place.file);
  while (files[at].includer >= 0) {
    chain += chain.empty() ? " (in file included from " : ", from ";
    chain += files[files[at].includer].name + ":" + std::to_string(files[at].include_line);
    at = files[at].includer;
  }
  if (!chain.empty())
    chain += ")";
  return chain;
}
