// What the text printer and the text parser share: the names a text has declared, the words it
// keeps for itself and how deeply it may nest. The parser reads exactly what the printer writes,
// so every rule about names lives here once.
// Private to text/: the other rooms reach the text form only through its exported calls.
#ifndef NUVAK_TEXT_TEXT_H
#define NUVAK_TEXT_TEXT_H

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orb/orb.h"

// Text nested deeper than this inside one any (each type and each value counts one level) is
// neither printed nor read, so neither walk can exhaust the stack. An any's type and value count
// afresh, and anys nest as deeply as kMaxAnyNesting and kMaxValueDepth allow: no value that
// another path builds is too deep for text.
constexpr unsigned kMaxTextDepth = 512;
// The text depth of a walk at walk depth `depth` with the given bias: the levels that a recursive
// value counts again (at.recursion) are left out, so that a recursive value's text is bounded
// by kMaxRecursiveValueDepth as its other forms are.
inline unsigned orb_text_depth(unsigned depth, int bias, const OrbNesting &at)
{
  const long d = static_cast<long>(depth) + bias - static_cast<long>(at.recursion);
  return d < 1 ? 1u : static_cast<unsigned>(d);
}
// The most text one call writes: a longer text raises IMP_LIMIT. Values of no bytes can stand
// for billions of parts (a sequence of 2^32 - 1 nulls takes 28 octets of CDR), so their text is
// measured first and refused before it is written.
constexpr size_t kMaxTextBytes = size_t{256} << 20;
// A name stands for its latest declaration, so a type whose parts of one name alternate is
// declared afresh each time the text returns to a part it wrote before, and shared parts can
// make that text grow as a power of the type's size. The text that declares a named type again
// may be at most this many times the rest of the text of types (which writes each named type in
// full once, in proportion to the type); past that the print raises IMP_LIMIT.
constexpr size_t kMaxTextRedeclaring = 16;

// The named types a text has declared so far. A name stands for its latest full declaration,
// so two different types of one name can both be written. Holds a reference to each type.
class TextScope {
public:
  TextScope() = default;
  TextScope(const TextScope &) = delete;
  TextScope &operator=(const TextScope &) = delete;
  ~TextScope();

  // (transfer none) The type the name stands for, or null.
  CORBA_TypeCode find(const std::string &name) const;
  void declare(const std::string &name, CORBA_TypeCode tc);

private:
  std::unordered_map<std::string, CORBA_TypeCode> types_;
};

// Whether a name can stand in the text as it is: an identifier that is not one of its words.
// Other names are written as quoted strings.
bool text_plain_name(const char *name);
// Whether the word begins a type (a basic type's name or a declaration's keyword).
bool text_type_word(const std::string &word);
// The repository id of a named type whose text gives none: "IDL:<name>:1.0".
std::string text_default_id(const char *name);
// Declares in the scope the named types of tc, as printing it would. False when memory ran out.
bool text_declare(TextScope &scope, CORBA_TypeCode tc);

// --- Writing ---

// The bits of a float or a double, as the text writes and reads NaNs: a NaN's payload is its
// fraction, and the default quiet NaN (the fraction's top bit alone) is the one written without
// it. NaNs are moved as bits, never as floating values, which could quiet a signalling one.
template <typename T> struct TextFloatBits {
  using Bits = std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>;
  static_assert(sizeof(Bits) == sizeof(T), "IEEE single or double");
  static constexpr int kFraction = std::numeric_limits<T>::digits - 1;
  static constexpr Bits kFractionMask = (Bits{1} << kFraction) - 1;
  static constexpr Bits kSign = Bits{1} << (sizeof(Bits) * 8 - 1);
  static constexpr Bits kExponent = ~kSign & ~kFractionMask;
  static constexpr Bits kQuiet = Bits{1} << (kFraction - 1);
};

// Writes types and values as text into one string, values as a visitor of the walk over values.
// Each step returns false once the text cannot be had (nested too deeply, or too long); failure()
// then names the exception to raise.
class TextWriter : private OrbWalk<TextWriter, char *> {
public:
  TextWriter(TextScope &scope, CORBA_unsigned_long indent) : scope_(scope), indent_(indent)
  {
  }

  // tail: the type is an any's, with the value after it. level: the indentation of the line the
  // type starts on, which its members' lines go one past.
  bool type(CORBA_TypeCode tc, bool tail, unsigned depth, unsigned level);
  bool value(char *val, CORBA_TypeCode tc, unsigned depth, unsigned level);
  bool any(const CORBA_any *any, unsigned level);
  // (transfer full) The text as an ORB string when ok, else null after raising.
  CORBA_char *result(bool ok, CORBA_Environment *ev);

private:
  bool fail(const char *id)
  {
    failure_ = id;
    return false;
  }
  bool room(size_t more)
  {
    return (out_.size() < kMaxTextBytes && more < kMaxTextBytes - out_.size() &&
            (again_from_ == kNowhere || !redeclared_too_much())) ||
           fail(ex_CORBA_IMP_LIMIT);
  }
  void put(const char *s)
  {
    out_ += s;
  }
  template <typename T> void integer(T v)
  {
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  // print-type.cpp: names, quoting and types.
  bool type_text(CORBA_TypeCode tc, bool tail, unsigned depth, unsigned level);
  bool declaration(CORBA_TypeCode tc, bool tail, unsigned depth, unsigned level);
  bool redeclared_too_much() const;
  void name(const char *s);
  void quoted(const char *s, char quote);
  bool declared(CORBA_TypeCode tc);
  void header(const char *word, CORBA_TypeCode tc, bool tail);
  void id_after(CORBA_TypeCode tc, bool tail);
  bool member(CORBA_TypeCode tc, const char *member_name, unsigned depth, unsigned level);
  bool labels_and_members(CORBA_TypeCode ut, unsigned depth, unsigned level);
  bool part(unsigned level);
  bool end_parts(CORBA_unsigned_long n, unsigned level);
  // print.cpp: values.
  void wide(const CORBA_wchar *s, size_t n, char quote);
  template <typename T> void floating(const char *val);
  bool newline(unsigned level);
  bool item(CORBA_unsigned_long i, unsigned level, bool spaced);
  bool close(CORBA_unsigned_long n, unsigned level, bool spaced, char c);
  void enumerator(CORBA_TypeCode ut, CORBA_unsigned_long v);
  // The text of a value of no bytes, as value() writes it at some level: `chars` characters and
  // `breaks` line breaks, each a newline and indent_ spaces per level it sits at, `deep` the sum
  // of how many levels below the value's own each break sits. Counts saturate at SIZE_MAX.
  struct EmptyText {
    size_t chars;
    size_t breaks;
    size_t deep;
  };
  const EmptyText &empty_text(CORBA_TypeCode ut);
  EmptyText empty_list(CORBA_unsigned_long n, const EmptyText &elem) const;
  size_t empty_length(const EmptyText &t, unsigned level) const;
  bool empty_elements(char *pos, CORBA_TypeCode elem, CORBA_unsigned_long n);

  // The walk's hooks (print.cpp). A value's text depth counts afresh inside each any; its level
  // is its indentation. Both follow the walk's depth, from where the value being written began.
  friend class OrbWalk<TextWriter, char *>;
  struct AnyFrame {
    bool open;      // the any's type ended with a declaration's name and no id
    size_t tail;    // where the text after the any's type begins
    int depth_bias; // the text depth's bias outside the any
  };
  // The levels a recursive value counts again are bounded by kMaxRecursiveValueDepth, not here.
  unsigned text_depth() const
  {
    return orb_text_depth(depth(), depth_bias_, nesting_);
  }
  unsigned level() const
  {
    return static_cast<unsigned>(static_cast<int>(depth()) + level_bias_);
  }
  // The hooks that write text are out of line, so that the walk's recursive frames stay small.
  OrbStep enter(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] bool leaf(char *val, CORBA_TypeCode ut);
  OrbStep struct_begin(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep member(char *val, CORBA_TypeCode ut, CORBA_unsigned_long i);
  [[gnu::noinline]] bool struct_end(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep union_begin(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep union_member(char *val, CORBA_TypeCode ut, CORBA_long sel);
  [[gnu::noinline]] bool union_end(char *val, CORBA_TypeCode ut, CORBA_long sel);
  OrbStep sequence(char *val, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n);
  [[gnu::noinline]] OrbStep elements(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n);
  [[gnu::noinline]] bool element(char *items, CORBA_unsigned_long i);
  [[gnu::noinline]] bool elements_end(char *items, CORBA_TypeCode eu, CORBA_unsigned_long n);
  OrbStep any_type(char *val, AnyFrame &frame, CORBA_TypeCode *out);
  OrbStep any_value(char *val, AnyFrame &frame, CORBA_TypeCode tc, char **inner);
  bool any_end(char *val, AnyFrame &frame, bool ok);
  bool too_deep(char *val, CORBA_TypeCode tc, const AnyFrame *any);

  TextScope &scope_;
  const CORBA_unsigned_long indent_;
  std::string out_;
  const char *failure_ = nullptr;
  int depth_bias_ = 0;     // text depth - walk depth
  int level_bias_ = 0;     // level - walk depth
  bool tail_open_ = false; // an any's type ended with a declaration's name and no id
  // Per enum: which enumerators can be written by name (a plain name, first of its spelling).
  std::unordered_map<CORBA_TypeCode, std::vector<bool>> by_name_;
  // Per type of no bytes: the text of its values (print.cpp).
  std::unordered_map<CORBA_TypeCode, EmptyText> empty_;
  bool inside_empty_ = false; // writing a value of no bytes whose length was measured
  // The types found equal to the one a name stands for.
  OrbTcMatches matches_;
  // What bounds the text that declares named types again: the named types written in full so
  // far; the text of finished types and where the type being written began; the text of
  // finished declarations of a type written before, and where the outermost one being written
  // began (kNowhere when none is).
  static constexpr size_t kNowhere = SIZE_MAX;
  std::unordered_set<CORBA_TypeCode> written_;
  // The records of the recursive types whose declarations are being written: one met again
  // while its name stands for another type cannot be written.
  std::vector<const TypeCodeRecord *> declaring_;
  size_t types_done_ = 0;
  size_t type_from_ = kNowhere;
  size_t again_done_ = 0;
  size_t again_from_ = kNowhere;
};

// --- Reading ---

struct TextTcRelease {
  void operator()(CORBA_TypeCode tc) const
  {
    Nuvak_RootObject_release(tc);
  }
};
// One owned TypeCode reference.
using TextTcPtr = std::unique_ptr<CORBA_TypeCode_struct, TextTcRelease>;

// Reads text front to back, one token ahead, values as a visitor of the walk over values. The
// first failure is kept (where reading stopped and why) and every later step gives up at once;
// what was built so far is the caller's to free.
class TextReader : private OrbWalk<TextReader, char *> {
public:
  // at: where the text's value stands (below an any of the given type, when one is given).
  explicit TextReader(const char *text, OrbNesting at = {0, 0}) : OrbWalk(at), text_(text)
  {
    advance();
  }

  // A type: null after a failure.
  TextTcPtr type(unsigned depth);
  // A value of tc into zero-filled memory at val; it stays a value that can be freed.
  bool value(char *val, CORBA_TypeCode tc, unsigned depth);
  // A type and a value of it, or nil, into an empty any record.
  bool any(CORBA_any *any);
  // The value after an any's type, which the record takes over; at is where the any's text
  // starts, named when it nests deeper than kMaxAnyNesting or kMaxValueDepth allow.
  bool any_value(CORBA_any *any, TextTcPtr type, size_t at);

  bool at_end() const
  {
    return tok_.kind == Kind::End;
  }
  // Passes over a ';' ending a type, as IDL pasted in ends it.
  void skip_semicolon()
  {
    if (is_punct(';'))
      advance();
  }
  // Whether the next token is a word that begins a type.
  bool at_type() const
  {
    return tok_.kind == Kind::Ident && text_type_word(tok_.text);
  }
  size_t offset() const
  {
    return tok_.offset;
  }
  bool failed() const
  {
    return failed_;
  }
  bool fail(size_t offset, std::string message);
  // The same for a fixed message, out of line so that a recursive frame builds no string.
  [[gnu::noinline, gnu::cold]] bool fail(size_t offset, const char *message);
  bool out_of_memory();
  // Raises what stopped the reading: ParseError, or NO_MEMORY.
  void raise(CORBA_Environment *ev) const;

  TextScope scope;

private:
  enum class Kind { End, Ident, Number, String, Char, WString, WChar, Punct };
  struct Token {
    Kind kind = Kind::End;
    size_t offset = 0;
    std::string text;               // a word or a number as written; a literal's bytes
    std::vector<CORBA_wchar> units; // a wide literal's units
    char punct = 0;
  };

  // Lexing (lex.cpp).
  void advance();
  bool literal(char quote, bool wide);
  bool is_punct(char c) const
  {
    return tok_.kind == Kind::Punct && tok_.punct == c;
  }
  bool is_word(const char *word) const
  {
    return tok_.kind == Kind::Ident && tok_.text == word;
  }
  bool expect(char c);
  bool expect_word(const char *word);
  bool name(std::string &out);
  bool unsigned_number(CORBA_unsigned_long &out);
  template <typename T> bool integer(char *val);
  template <typename T> bool floating(char *val);
  template <typename T> bool nan(char *val, bool negative);
  bool text_value(char *val, CORBA_TypeCode ut);
  bool character(char *val, bool wide);
  bool fixed(char *val, CORBA_TypeCode ut);

  // Types (parse-type.cpp).
  struct Member;
  bool declare_self(const std::string &n, const std::string &id, size_t at);
  TextTcPtr declared_or_basic(const std::string &word, size_t at);
  void header(std::string &name, std::string &id);
  bool member(std::vector<Member> &members, unsigned depth, bool several = true);
  bool scope_separator() const;
  TextTcPtr struct_like(bool exception, unsigned depth);
  TextTcPtr union_type(unsigned depth);
  TextTcPtr value_type(const std::string &modifier, unsigned depth);
  TextTcPtr enum_type();
  TextTcPtr bounded(const std::string &word);
  TextTcPtr made(CORBA_TypeCode tc, CORBA_Environment *ev, size_t at, const char *what);

  // Values (parse.cpp).
  bool enumerator(char *val, CORBA_TypeCode ut);
  bool read_elements(char *val, CORBA_TypeCode ut);
  bool takes_nil(CORBA_any *any);

  // The walk's hooks (parse.cpp). A value's text depth counts afresh inside each any, as the
  // writer's does.
  friend class OrbWalk<TextReader, char *>;
  struct AnyFrame {
    size_t at;      // where the any's text starts: named when it nests too deeply
    int depth_bias; // the text depth's bias outside the any
  };
  // The levels a recursive value counts again are bounded by kMaxRecursiveValueDepth, not here.
  unsigned text_depth() const
  {
    return orb_text_depth(depth(), depth_bias_, nesting_);
  }
  OrbStep enter(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] bool leaf(char *val, CORBA_TypeCode ut);
  OrbStep struct_begin(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep member(char *val, CORBA_TypeCode ut, CORBA_unsigned_long i);
  bool struct_end(char *val, CORBA_TypeCode ut);
  OrbStep union_begin(char *val, CORBA_TypeCode ut);
  [[gnu::noinline]] OrbStep union_member(char *val, CORBA_TypeCode ut, CORBA_long sel);
  bool union_end(char *val, CORBA_TypeCode ut, CORBA_long sel);
  OrbStep sequence(char *val, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n);
  OrbStep array(char *val, CORBA_TypeCode ut);
  OrbStep any_type(char *val, AnyFrame &frame, CORBA_TypeCode *out);
  OrbStep any_value(char *val, AnyFrame &frame, CORBA_TypeCode tc, char **inner);
  bool any_end(char *val, AnyFrame &frame, bool ok);
  bool too_deep(char *val, CORBA_TypeCode tc, const AnyFrame *any);

  const char *text_;
  int depth_bias_ = 0; // text depth - walk depth
  size_t pos_ = 0;
  Token tok_;
  bool failed_ = false;
  bool no_memory_ = false;
  size_t fail_offset_ = 0;
  std::string message_;
  // Per enum: enumerator names to ordinals (the first of each spelling).
  std::unordered_map<CORBA_TypeCode, std::unordered_map<std::string, CORBA_unsigned_long>>
      enumerators_;
};

#endif
