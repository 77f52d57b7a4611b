// Values from JSON text: the JSON reader and Nuvak_any_from_json. A SAX parser hands over the
// text's tokens; they are stored straight into zero-filled ORB memory as they come, each owned
// pointer set once what it points to is complete, so that whatever was built when reading stops
// frees cleanly. Each container being read is a frame on a stack of its own; the parser recurses
// into a bracket only when the type has a place for it, so the type, not the input, bounds how
// deep its calls nest. Errors name the byte offset of the JSON value and its path.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory/memory.h"
#include "text/json.h"
#include "text/text.h"

namespace {

// The parser's own checks on itself become an exception that the entry point catches, never an
// abort.
struct JsonAssertion : std::exception {
  const char *what() const noexcept override
  {
    return "JSON parser assertion";
  }
};

} // namespace

#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : throw JsonAssertion())
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace {
class JsonStream;
}
// The parser may work on a copy of the stream, as on its own in-place stream.
template <> struct rapidjson::StreamTraits<JsonStream> {
  enum { copyOptimization = 1 };
};

namespace {

// The parser's stack, through malloc; memory running out throws, and the entry point raises
// NO_MEMORY.
struct JsonAllocator {
  [[maybe_unused]] static const bool kNeedFree = true;
  void *Malloc(size_t size)
  {
    if (size == 0)
      return nullptr;
    void *p = std::malloc(size);
    if (!p)
      throw std::bad_alloc();
    return p;
  }
  void *Realloc(void *orig, size_t, size_t size)
  {
    if (size == 0) {
      std::free(orig);
      return nullptr;
    }
    void *p = std::realloc(orig, size);
    if (!p)
      throw std::bad_alloc();
    return p;
  }
  static void Free(void *p)
  {
    std::free(p);
  }
};

// The text as the parser reads it in place, except that each string decodes into a buffer of
// the reader's instead of over the text, which stays the caller's: the buffer holds one string at
// a time, since the reader takes each as it comes.
class JsonStream {
public:
  using Ch = char;

  JsonStream(const char *text, char *strings) : src_(text), head_(text), strings_(strings)
  {
  }
  const char *text() const
  {
    return head_;
  }
  // Reading.
  char Peek() const
  {
    return *src_;
  }
  char Take()
  {
    return *src_++;
  }
  size_t Tell() const
  {
    return static_cast<size_t>(src_ - head_);
  }
  // Writing a decoded string.
  char *PutBegin()
  {
    return dst_ = strings_;
  }
  void Put(char c)
  {
    *dst_++ = c;
  }
  size_t PutEnd(char *begin) const
  {
    return static_cast<size_t>(dst_ - begin);
  }
  void Flush()
  {
  }

private:
  const char *src_;
  const char *head_;
  char *strings_;
  char *dst_ = nullptr;
};

struct OrbFree {
  void operator()(void *mem) const
  {
    Nuvak_free(mem);
  }
};

template <typename T> void store(char *val, T v)
{
  memcpy(val, &v, sizeof(T)); // NOLINT(bugprone-sizeof-expression): T may be a pointer
}

// The JSON form a kind's values take, for the message when another is given.
const char *expected(CORBA_TypeCode ut)
{
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_objref:
    return "expected null";
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_octet:
    return "expected an integer";
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
    return "expected a number";
  case CORBA_tk_boolean:
    return "expected true or false";
  case CORBA_tk_char:
  case CORBA_tk_wchar:
    return "expected a string of one character";
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return "expected a string";
  case CORBA_tk_TypeCode:
    return "expected a string holding a type";
  case CORBA_tk_enum:
    return "expected an enumerator's name";
  case CORBA_tk_fixed:
    return "expected a string of a fixed-point number that fits its type";
  case CORBA_tk_any:
    return "expected an object with \"type\" and \"value\", or null";
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
    return "expected an object";
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return "expected an array";
  }
  return "a type whose values cannot be read";
}

// Decodes one code point of well-formed UTF-8 (the parser checks the encoding) at p.
unsigned utf8_decode(const unsigned char *&p)
{
  const unsigned c = *p++;
  if (c < 0x80)
    return c;
  if (c < 0xe0) {
    const unsigned v = (c & 0x1f) << 6 | (p[0] & 0x3f);
    p += 1;
    return v;
  }
  if (c < 0xf0) {
    const unsigned v = (c & 0x0f) << 12 | (p[0] & 0x3f) << 6 | (p[1] & 0x3f);
    p += 2;
    return v;
  }
  const unsigned v = (c & 0x07) << 18 | (p[0] & 0x3f) << 12 | (p[1] & 0x3f) << 6 | (p[2] & 0x3f);
  p += 3;
  return v;
}

// A member of a struct or exception as the reader wants it at hand: its name, where it lies and
// its type unaliased.
struct Member {
  const char *name;
  size_t len;
  size_t offset;
  CORBA_TypeCode ut;
};

class JsonReader {
public:
  using Ch = char;

  JsonReader(JsonStream &in, OrbNesting at) : in_(in), nesting_(at)
  {
  }

  // Where the root value goes: a value of tc at val (an any record, for TC_CORBA_any).
  void root(CORBA_TypeCode tc, char *val)
  {
    next_ = {orb_unalias(tc), val, 1};
  }

  // The parser's events.
  bool Null();
  bool Bool(bool b);
  // Integers come exact, as their sign and magnitude; other numbers as a double, which
  // floating kinds read again from the text, correctly rounded.
  bool Int(int v)
  {
    return integer_event(v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  }
  bool Uint(unsigned v)
  {
    return integer_event(false, v);
  }
  bool Int64(int64_t v)
  {
    return integer_event(v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  }
  bool Uint64(uint64_t v)
  {
    return integer_event(false, v);
  }
  bool Double(double d)
  {
    return number_event(d);
  }
  bool RawNumber(const char *, rapidjson::SizeType, bool)
  {
    return false; // numbers do not come as text
  }
  bool String(const char *s, rapidjson::SizeType n, bool copy);
  // Out of line, so that the parser's recursive frames stay small.
  [[gnu::noinline]] bool StartObject();
  bool Key(const char *s, rapidjson::SizeType n, bool copy);
  [[gnu::noinline]] bool EndObject(rapidjson::SizeType);
  [[gnu::noinline]] bool StartArray();
  [[gnu::noinline]] bool EndArray(rapidjson::SizeType);

  bool failed() const
  {
    return failed_;
  }
  // A syntax error the parser found.
  void syntax(size_t offset, const char *message)
  {
    if (!failed_)
      fail_at(offset, message);
  }
  // Raises what stopped the reading: ParseError, or the system exception.
  void raise(CORBA_Environment *ev) const;

private:
  // Where the next value goes.
  struct Target {
    CORBA_TypeCode tc; // unaliased
    char *val;
    unsigned depth;
    bool type_text = false; // an any's "type": the text of its type
  };
  enum class Kind : unsigned char { kStruct, kUnion, kSequence, kArray, kAny };
  struct Frame {
    Frame(Kind k, CORBA_TypeCode t, char *v, size_t at, unsigned d)
        : kind(k), ut(t), val(v), start(at), depth(d)
    {
    }
    Kind kind;
    CORBA_TypeCode ut; // unaliased; an any's: null until its type is read
    char *val;         // the value; an any's record
    size_t start;      // where its JSON begins
    unsigned depth;
    CORBA_unsigned_long n = 0; // elements, or members given
    CORBA_long cur = 0;        // the member being read (-1: the discriminator); any: 1 "value"
    size_t room = 0;           // sequence: elements the buffer has room for
    // struct: which members were given: while they come in order (in_order) the first n, else
    // a bit each for up to 64 members, else flags in seen_ from this index
    uint64_t seen = 0;
    bool in_order = true;
    char *pos = nullptr; // array: where the next element goes
    OrbNesting outer{};  // any, sequence: the nesting around it, restored when it ends
    // Unions: which parts were given; sel the member chosen; whether the member alone leaves
    // the discriminator open; a discriminator given after the member, before it is checked.
    bool disc_given = false, member_given = false, open = false, disc_late = false;
    CORBA_long sel = -1;
    alignas(8) char disc[8] = {};
    // sequence and array: the element type as given and unaliased; struct: its members
    CORBA_TypeCode elem = nullptr, ue = nullptr;
    const struct Member *members = nullptr;
  };

  // Failures are rare: kept out of line, they leave the handlers small.
  [[gnu::cold, gnu::noinline]] bool fail_at(size_t offset, const std::string &message);
  [[gnu::cold, gnu::noinline]] bool fail_at(size_t offset, const char *message)
  {
    return fail_at(offset, std::string(message));
  }
  // A failure of the object or array itself (a key, a part missing): its own path.
  template <typename Message> bool fail_here(size_t offset, const Message &message)
  {
    whole_ = true;
    return fail_at(offset, message);
  }
  template <typename Message> bool fail(const Message &message)
  {
    return fail_at(at_, message);
  }
  // Where the token being handled begins. The parser calls the handler after it has moved past
  // a bracket or the literals null, true and false, and reads strings and numbers through a
  // copy of the stream, which it moves past them only afterwards.
  void mark(size_t back = 0)
  {
    at_ = in_.Tell() - back;
  }
  bool fail_system(const char *id)
  {
    if (!failed_) {
      failed_ = true;
      system_ = id;
    }
    return false;
  }
  bool out_of_memory()
  {
    return fail_system(ex_CORBA_NO_MEMORY);
  }
  std::string path() const;
  // The target of the value that begins (allocating a sequence's next element), or null after a
  // failure. A key or the root leaves it in next_, where it stays until the value is done or
  // opens a frame.
  const Target *begin()
  {
    if (ORB_LIKELY(next_.tc != nullptr) &&
        ORB_LIKELY(next_.depth <= kMaxTextDepth + nesting_.recursion))
      return &next_;
    return begin_slow();
  }
  const Target *begin_slow();
  const Target *refuse(const char *message)
  {
    fail(message);
    return nullptr;
  }
  // After a value is complete, in the frame that holds it: only a union's discriminator has
  // more to do.
  bool end_value()
  {
    next_.tc = nullptr;
    next_.type_text = false;
    return ORB_LIKELY(!discriminator_) || discriminator_read();
  }
  bool discriminator_read();
  Frame &push(Kind kind, CORBA_TypeCode ut, char *val, unsigned depth)
  {
    if (ORB_UNLIKELY(stack_.size() == stack_.capacity()))
      stack_.reserve(stack_.empty() ? 16 : 2 * stack_.size());
    stack_.emplace_back(kind, ut, val, at_, depth);
    next_ = {nullptr, nullptr, 0};
    return stack_.back();
  }
  bool seen(const Frame &f, CORBA_unsigned_long k) const
  {
    if (f.in_order)
      return k < f.n;
    return f.ut->rec->sub_parts <= 64 ? (f.seen >> k & 1) != 0 : seen_[f.seen + k] != 0;
  }
  void set_seen(Frame &f, CORBA_unsigned_long k)
  {
    if (f.ut->rec->sub_parts <= 64)
      f.seen |= uint64_t{1} << k;
    else
      seen_[f.seen + k] = 1;
  }
  bool done()
  {
    return end_value();
  }
  bool integer_event(bool negative, uint64_t magnitude);
  bool number_event(double d);
  bool parser_double_exact() const;
  template <typename T> bool integer(char *val, bool negative, uint64_t magnitude);
  template <typename T> bool floating(char *val);
  template <typename T> bool floating(char *val, bool negative, uint64_t magnitude);
  // The length of the number's text, which starts at at_.
  size_t number_length() const;
  bool text(char *val, CORBA_TypeCode ut, const char *s, size_t n);
  bool type_text(const char *s);
  bool enumerator(char *val, CORBA_TypeCode ut, const char *s, size_t n);
  bool struct_key(Frame &f, const char *s, size_t n);
  // The members of struct or exception ut, made once per type.
  const Member *members(CORBA_TypeCode ut);
  bool union_key(Frame &f, const char *s, size_t n);
  bool any_key(Frame &f, const char *s, size_t n);
  bool union_end(Frame &f);

  JsonStream &in_;
  // The anys around the value being read and the depth they and the recursive sequences
  // entered give it, as every walk counts them.
  OrbNesting nesting_;
  Target next_{nullptr, nullptr, 0};
  bool discriminator_ = false; // the value being read is a union's discriminator
  std::vector<Frame> stack_;
  std::vector<char> seen_;
  size_t at_ = 0;      // where the token being handled begins
  bool whole_ = false; // the failure is the innermost container's own
  bool failed_ = false;
  const char *system_ = nullptr;
  size_t fail_offset_ = 0;
  std::string message_;
  // Per enum: enumerator names to ordinals (the first of each spelling).
  std::unordered_map<CORBA_TypeCode, std::unordered_map<std::string, CORBA_unsigned_long>>
      enumerators_;
  // Per struct: its members; the last type asked for, at once.
  std::unordered_map<CORBA_TypeCode, std::vector<Member>> tables_;
  CORBA_TypeCode last_table_tc_ = nullptr;
  const Member *last_table_ = nullptr;
  // Per struct of many members: member names to their indexes in order.
  std::unordered_map<CORBA_TypeCode,
                     std::unordered_map<std::string, std::vector<CORBA_unsigned_long>>>
      members_;
};

bool JsonReader::fail_at(size_t offset, const std::string &message)
{
  if (!failed_) {
    failed_ = true;
    fail_offset_ = offset;
    const std::string where = path();
    message_ = where.empty() ? message : message + " at " + where;
  }
  return false;
}

// The path of the value being read: members by name, elements by index, an any's value as
// "value": items[3].price.
std::string JsonReader::path() const
{
  std::string out;
  const size_t frames = stack_.size() - (whole_ && !stack_.empty() ? 1 : 0);
  for (size_t i = 0; i < frames; i++) {
    const Frame &f = stack_[i];
    switch (f.kind) {
    case Kind::kStruct:
    case Kind::kUnion:
      if (f.kind == Kind::kUnion && f.cur < 0) {
        out += out.empty() ? "$discriminator" : ".$discriminator";
      } else if (f.n > 0 || f.member_given) {
        if (!out.empty())
          out += '.';
        out += orb_or_empty(f.ut->rec->subnames[f.cur]);
      }
      break;
    case Kind::kSequence:
    case Kind::kArray:
      if (f.n > 0)
        out += '[' + std::to_string(f.n - 1) + ']';
      break;
    case Kind::kAny:
      out += out.empty() ? "" : ".";
      out += f.cur == 1 ? "value" : "type";
      break;
    }
  }
  return out;
}

void JsonReader::raise(CORBA_Environment *ev) const
{
  if (system_) {
    CORBA_exception_set_system(ev, system_, CORBA_COMPLETED_NO);
    return;
  }
  auto *err = static_cast<Nuvak_ParseError *>(memory_alloc_values(TC_Nuvak_ParseError, 1, true));
  if (err) {
    err->offset = static_cast<CORBA_unsigned_long>(fail_offset_);
    err->message = CORBA_string_dup(message_.c_str());
  }
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_Nuvak_ParseError, err);
}

const JsonReader::Target *JsonReader::begin_slow()
{
  Target &t = next_;
  if (stack_.empty() ||
      (stack_.back().kind != Kind::kSequence && stack_.back().kind != Kind::kArray)) {
    if (t.depth > kMaxTextDepth + nesting_.recursion)
      return refuse("JSON nested too deeply");
    if (t.tc == nullptr && !t.type_text)
      return refuse("a value where none can stand");
    return &t;
  }
  Frame &f = stack_.back();
  CORBA_TypeCode elem = f.elem, ue = f.ue;
  if (f.kind == Kind::kArray) {
    if (f.n == f.ut->rec->length) {
      f.n++; // named in the path
      return refuse("more elements than the array's length");
    }
    char *slot = orb_cursor_align(&f.pos, ue);
    orb_cursor_finish(&f.pos, slot, ue);
    f.n++;
    t = {ue, slot, f.depth + 1};
  } else {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(f.val);
    if (f.ut->rec->length && f.n == f.ut->rec->length) {
      f.n++;
      return refuse("more elements than the sequence's bound");
    }
    // The elements of a sequence of a recursive type count its depth again.
    if (f.n == 0 && !orb_nest_recursion(&nesting_, f.ut))
      return refuse("a value nested too deeply");
    if (ORB_UNLIKELY(f.n == f.room)) {
      const size_t room = f.room ? 2 * f.room : 16;
      void *grown = seq->_buffer ? memory_grow_values(seq->_buffer, room)
                                 : memory_alloc_values(elem, room, true);
      if (!grown) {
        out_of_memory();
        return nullptr;
      }
      seq->_buffer = static_cast<CORBA_octet *>(grown);
      f.room = room;
    }
    // The length counts the element being read, which is empty until then, so that the
    // sequence frees cleanly at every step.
    seq->_length = f.n + 1;
    t = {ue, reinterpret_cast<char *>(seq->_buffer) + ue->rec->size * f.n, f.depth + 1};
    f.n++;
  }
  if (t.depth > kMaxTextDepth + nesting_.recursion)
    return refuse("JSON nested too deeply");
  return &t;
}

bool JsonReader::discriminator_read()
{
  discriminator_ = false;
  Frame &f = stack_.back();
  // A discriminator: it chooses the member, or, given after the member, must choose that one.
  CORBA_TypeCode ut = f.ut;
  if (!f.disc_late) {
    f.sel = orb_union_selected(ut, f.val);
    f.disc_given = true;
    return true;
  }
  const CORBA_long sel = orb_union_selected(ut, f.disc);
  const char *had = orb_or_empty(ut->rec->subnames[f.sel]);
  if (sel < 0 || strcmp(orb_or_empty(ut->rec->subnames[sel]), had) != 0 ||
      !orb_tc_compare(ut->rec->subtypes[sel], ut->rec->subtypes[f.sel], true))
    return fail_at(at_, std::string("the discriminator does not select member ") + had);
  memcpy(f.val, f.disc, orb_unalias(ut->rec->discriminator)->rec->size);
  f.sel = sel;
  f.disc_given = true;
  f.disc_late = false;
  return true;
}

bool JsonReader::Null()
{
  mark(4);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  const CORBA_unsigned_long k = ut->rec->kind;
  const bool holds_nothing = ut->rec->size == 0 && !orb_kind_is_constructed(k);
  // Zero-filled memory already holds the null string, reference or TypeCode and the empty any.
  if (!holds_nothing && k != CORBA_tk_string && k != CORBA_tk_wstring && k != CORBA_tk_TypeCode &&
      k != CORBA_tk_objref && k != CORBA_tk_any)
    return fail(expected(ut));
  return done();
}

bool JsonReader::Bool(bool b)
{
  mark(b ? 4 : 5);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text || t.tc->rec->kind != CORBA_tk_boolean)
    return fail(t.type_text ? "expected a string holding a type" : expected(t.tc));
  store<CORBA_boolean>(t.val, b ? 1 : 0);
  return done();
}

template <typename T> bool JsonReader::integer(char *val, bool negative, uint64_t magnitude)
{
  using U = std::make_unsigned_t<T>;
  const uint64_t most = negative ? (std::numeric_limits<T>::is_signed
                                        ? static_cast<uint64_t>(std::numeric_limits<T>::max()) + 1
                                        : 0)
                                 : static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (magnitude > most)
    return fail("integer out of range");
  const U m = static_cast<U>(magnitude);
  store(val, static_cast<T>(negative ? static_cast<U>(0 - m) : m));
  return true;
}

size_t JsonReader::number_length() const
{
  const char *p = in_.text() + at_, *q = p;
  while ((*q >= '0' && *q <= '9') || *q == '-' || *q == '+' || *q == '.' || *q == 'e' || *q == 'E')
    q++;
  return static_cast<size_t>(q - p);
}

// The number's value at s (which the parser found well-formed) when its digits and its power of
// ten are both exact in T, which makes the one division correctly rounded; false for other
// numbers: an exponent, too many digits, or a zero (whose sign from_chars keeps).
template <typename T> bool exact_number(const char *s, T &out)
{
#if FLT_EVAL_METHOD != 0
  // Arithmetic in a wider format would round twice.
  (void)s;
  (void)out;
  return false;
#endif
  // Up to this many digits are exact, and so is ten to the power of as many.
  constexpr int kMostDigits = sizeof(T) == 4 ? 7 : 15;
  static constexpr T kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const bool negative = *s == '-';
  const char *p = s + negative;
  uint64_t digits = 0;
  int count = 0, fraction = 0;
  for (; static_cast<unsigned>(*p - '0') < 10; p++, count++)
    digits = digits * 10 + static_cast<unsigned>(*p - '0');
  if (*p == '.') {
    const char *q = ++p;
    for (; static_cast<unsigned>(*p - '0') < 10; p++)
      digits = digits * 10 + static_cast<unsigned>(*p - '0');
    fraction = static_cast<int>(p - q);
    count += fraction;
  }
  if (count > kMostDigits || *p == 'e' || *p == 'E' || digits == 0)
    return false;
  const T v = static_cast<T>(digits) / kPowers[fraction];
  out = negative ? -v : v;
  return true;
}

template <typename T> bool JsonReader::floating(char *val)
{
  T v{};
  const char *s = in_.text() + at_;
  if (exact_number(s, v)) {
    store(val, v);
    return true;
  }
  const char *end = s + number_length();
  auto r = std::from_chars(s, end, v);
  if (r.ec == std::errc::result_out_of_range && r.ptr == end)
    return fail("number out of range");
  if (r.ptr != end || r.ec != std::errc())
    return fail("expected a number");
  store(val, v);
  return true;
}

// An integer given for a floating kind: exact in T up to its digits, read from the text past
// them (and for a zero, whose sign only the text keeps).
template <typename T> bool JsonReader::floating(char *val, bool negative, uint64_t magnitude)
{
  if (magnitude == 0 || magnitude > uint64_t{1} << std::numeric_limits<T>::digits)
    return floating<T>(val);
  const T v = static_cast<T>(magnitude);
  store(val, negative ? -v : v);
  return true;
}

bool JsonReader::integer_event(bool negative, uint64_t magnitude)
{
  mark();
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  bool ok = false;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_short:
    ok = integer<CORBA_short>(t.val, negative, magnitude);
    break;
  case CORBA_tk_long:
    ok = integer<CORBA_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_ushort:
    ok = integer<CORBA_unsigned_short>(t.val, negative, magnitude);
    break;
  case CORBA_tk_ulong:
  case CORBA_tk_enum: // an ordinal, as an ordinal past the enumerators is written
    ok = integer<CORBA_unsigned_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_longlong:
    ok = integer<CORBA_long_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_ulonglong:
    ok = integer<CORBA_unsigned_long_long>(t.val, negative, magnitude);
    break;
  case CORBA_tk_octet:
  case CORBA_tk_boolean: // a byte other than 0 or 1, as it is written
    ok = integer<CORBA_octet>(t.val, negative, magnitude);
    break;
  case CORBA_tk_float:
    ok = floating<CORBA_float>(t.val, negative, magnitude);
    break;
  case CORBA_tk_double:
  case CORBA_tk_longdouble:
    ok = floating<CORBA_double>(t.val, negative, magnitude);
    break;
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_char:
  case CORBA_tk_wchar:
  case CORBA_tk_string:
  case CORBA_tk_wstring:
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref:
  case CORBA_tk_fixed:
  case CORBA_tk_any:
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return fail(expected(ut));
  }
  return ok && done();
}

// Whether the parser's own double for the number at at_ is the correctly rounded one: it reads
// a number of at most 15 digits and no exponent as its digits, exact, over an exact power of
// ten, which one division rounds once.
bool JsonReader::parser_double_exact() const
{
#if FLT_EVAL_METHOD != 0
  return false; // arithmetic in a wider format would round twice
#endif
  const char *p = in_.text() + at_;
  p += *p == '-';
  int digits = 0;
  for (; static_cast<unsigned>(*p - '0') < 10 || *p == '.'; p++)
    digits += *p != '.';
  return digits <= 15 && *p != 'e' && *p != 'E';
}

// A number with a fraction or an exponent, or an integer past what 64 bits hold; d is the
// parser's reading of it.
bool JsonReader::number_event(double d)
{
  mark();
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  const CORBA_unsigned_long k = ut->rec->kind;
  if (k == CORBA_tk_float)
    return floating<CORBA_float>(t.val) && done();
  if (k == CORBA_tk_double || k == CORBA_tk_longdouble) {
    if (!parser_double_exact())
      return floating<CORBA_double>(t.val) && done();
    store(t.val, d);
    return done();
  }
  const bool integer_kind = (k >= CORBA_tk_short && k <= CORBA_tk_ulong) ||
                            k == CORBA_tk_longlong || k == CORBA_tk_ulonglong ||
                            k == CORBA_tk_octet || k == CORBA_tk_enum || k == CORBA_tk_boolean;
  if (!integer_kind)
    return fail(expected(ut));
  const char *text = in_.text() + at_;
  const size_t n = number_length();
  const bool integral = std::find_if(text, text + n, [](char c) {
                          return c == '.' || c == 'e' || c == 'E';
                        }) == text + n;
  return fail(integral ? "integer out of range" : "expected an integer, not a fraction");
}

// A string or wide string within its bound; one longer raises BAD_PARAM.
bool JsonReader::text(char *val, CORBA_TypeCode ut, const char *s, size_t n)
{
  void *str = nullptr;
  if (ut->rec->kind == CORBA_tk_string) {
    if (ut->rec->length && n > ut->rec->length)
      return fail_system(ex_CORBA_BAD_PARAM);
    if (n >= kMaxBlockBytes)
      return out_of_memory();
    // An ORB string, as CORBA_string_alloc makes one, without filling what is copied over.
    auto *c = static_cast<CORBA_char *>(memory_alloc_plain(n + 1, false));
    if (c) {
      memcpy(c, s, n);
      c[n] = 0;
    }
    str = c;
  } else {
    // UTF-8 to UTF-16: at most one unit per byte, counted first.
    size_t units = 0;
    for (const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n; p < end;)
      units += utf8_decode(p) >= 0x10000 ? 2 : 1;
    if (ut->rec->length && units > ut->rec->length)
      return fail_system(ex_CORBA_BAD_PARAM);
    if (units >= kMaxBlockBytes / sizeof(CORBA_wchar))
      return out_of_memory();
    CORBA_wchar *w = CORBA_wstring_alloc(static_cast<CORBA_unsigned_long>(units));
    if (w) {
      size_t i = 0;
      for (const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n; p < end;) {
        const unsigned c = utf8_decode(p);
        if (c >= 0x10000) {
          w[i++] = static_cast<CORBA_wchar>(0xd800 + ((c - 0x10000) >> 10));
          w[i++] = static_cast<CORBA_wchar>(0xdc00 + ((c - 0x10000) & 0x3ff));
        } else {
          w[i++] = static_cast<CORBA_wchar>(c);
        }
      }
    }
    str = w;
  }
  if (!str)
    return out_of_memory();
  memcpy(val, &str, sizeof str);
  return true;
}

bool JsonReader::enumerator(char *val, CORBA_TypeCode ut, const char *s, size_t n)
{
  auto it = enumerators_.find(ut);
  if (it == enumerators_.end()) {
    std::unordered_map<std::string, CORBA_unsigned_long> names;
    for (CORBA_unsigned_long i = ut->rec->sub_parts; i-- > 0;)
      names[orb_or_empty(ut->rec->subnames[i])] = i;
    it = enumerators_.emplace(ut, std::move(names)).first;
  }
  auto found = it->second.find(std::string(s, n));
  if (found == it->second.end())
    return fail("no such enumerator");
  store(val, found->second);
  return true;
}

// An any's "type": its text, read as the text form reads it.
bool JsonReader::type_text(const char *s)
{
  Frame &f = stack_.back();
  TextReader reader(s);
  TextTcPtr tc = reader.type(1);
  if (tc && !reader.at_end())
    reader.fail(reader.offset(), "text after the type");
  if (!tc || reader.failed()) {
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    reader.raise(&ev);
    const auto *err = static_cast<const Nuvak_ParseError *>(ev._value);
    const bool parse_error = ev._id && strcmp(ev._id, ex_Nuvak_ParseError) == 0 && err;
    std::string message = parse_error ? std::string("bad type text: ") + err->message + " at " +
                                            std::to_string(err->offset) + " in it"
                                      : std::string();
    CORBA_exception_free(&ev);
    return parse_error ? fail(message) : out_of_memory();
  }
  auto *any = reinterpret_cast<CORBA_any *>(f.val);
  any->_type = tc.release();
  any->_release = CORBA_TRUE;
  f.ut = any->_type;
  return true;
}

bool JsonReader::String(const char *s, rapidjson::SizeType n, bool)
{
  mark();
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  // The parser checks escapes but not the bytes between them, and lets an escaped low surrogate
  // without a high one through as its three bytes: both are checked here, with NULs.
  for (const auto *p = reinterpret_cast<const unsigned char *>(s), *end = p + n; p < end;) {
    if (end - p >= 8) {
      // Eight bytes at once when none is below 0x20 or above 0x7f: the subtraction borrows into
      // a byte's top bit only from a byte below 0x20, which is then flagged itself.
      uint64_t w;
      memcpy(&w, p, sizeof w);
      constexpr uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
      if (((w | (w - 0x20 * kOnes)) & kTops) == 0) {
        p += 8;
        continue;
      }
    }
    if (ORB_LIKELY(*p >= 0x20 && *p < 0x80)) {
      p++;
      continue;
    }
    if (*p == 0 &&
        (t.type_text || (t.tc->rec->kind != CORBA_tk_char && t.tc->rec->kind != CORBA_tk_wchar)))
      return fail("a string cannot hold NUL");
    if (*p < 0x80) {
      p++;
      continue;
    }
    const size_t len = text_utf8_sequence(p, *p, static_cast<size_t>(end - p));
    if (len == 0)
      return fail(p[0] == 0xed && end - p >= 2 && p[1] >= 0xa0 ? "a lone surrogate"
                                                               : "bytes that are not UTF-8");
    p += len;
  }
  if (t.type_text)
    return type_text(s) && done();
  CORBA_TypeCode ut = t.tc;
  const TypeCodeRecord *r = ut->rec;
  switch (static_cast<CORBA_TCKind>(r->kind)) {
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_longdouble: {
    const std::string word(s, n);
    double v;
    if (word == "NaN")
      v = std::numeric_limits<double>::quiet_NaN();
    else if (word == "Infinity")
      v = std::numeric_limits<double>::infinity();
    else if (word == "-Infinity")
      v = -std::numeric_limits<double>::infinity();
    else
      return fail("expected a number, or \"NaN\", \"Infinity\" or \"-Infinity\"");
    if (r->kind == CORBA_tk_float)
      store(t.val, static_cast<CORBA_float>(v));
    else
      store(t.val, v);
    return done();
  }
  case CORBA_tk_char:
    if (n != 1)
      return fail(expected(ut));
    store(t.val, s[0]);
    return done();
  case CORBA_tk_wchar: {
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned c = n > 0 ? utf8_decode(p) : 0x10000;
    if (c >= 0x10000 || p != reinterpret_cast<const unsigned char *>(s) + n)
      return fail(expected(ut));
    store(t.val, static_cast<CORBA_wchar>(c));
    return done();
  }
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return text(t.val, ut, s, n) && done();
  case CORBA_tk_TypeCode: {
    TextReader reader(s);
    TextTcPtr tc = reader.type(t.depth + 1);
    if (tc && !reader.at_end())
      reader.fail(reader.offset(), "text after the type");
    if (!tc || reader.failed())
      return fail("bad type text");
    store(t.val, tc.release());
    return done();
  }
  case CORBA_tk_enum:
    return enumerator(t.val, ut, s, n) && done();
  case CORBA_tk_fixed:
    if (orb_fixed_read(s, n, ut, t.val, OrbFixedMode::kValue) != OrbFixedRead::kExact)
      return fail(expected(ut));
    return done();
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
  case CORBA_tk_alias:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_octet:
  case CORBA_tk_boolean:
  case CORBA_tk_objref:
  case CORBA_tk_any:
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    break;
  }
  return fail(expected(ut));
}

bool JsonReader::StartObject()
{
  mark(1);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  const CORBA_unsigned_long k = ut->rec->kind;
  if (k == CORBA_tk_struct || k == CORBA_tk_except) {
    const Member *table = members(ut);
    if (!table)
      return out_of_memory();
    Frame &f = push(Kind::kStruct, ut, t.val, t.depth);
    f.members = table;
    if (ut->rec->sub_parts > 64) {
      f.seen = seen_.size();
      seen_.resize(seen_.size() + ut->rec->sub_parts);
    }
  } else if (k == CORBA_tk_union) {
    push(Kind::kUnion, ut, t.val, t.depth);
  } else if (k == CORBA_tk_any) {
    reinterpret_cast<CORBA_any *>(t.val)->_release = CORBA_TRUE;
    push(Kind::kAny, nullptr, t.val, t.depth).cur = 0;
  } else {
    return fail(expected(ut));
  }
  return true;
}

const Member *JsonReader::members(CORBA_TypeCode ut)
{
  if (ut == last_table_tc_)
    return last_table_;
  auto it = tables_.find(ut);
  if (it == tables_.end()) {
    const TypeCodeRecord *r = ut->rec;
    std::vector<Member> table(r->sub_parts + 1); // never empty: its data is never null
    for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++) {
      const char *name = orb_or_empty(r->subnames[k]);
      table[k] = {name, strlen(name), r->offsets[k], orb_unalias(r->subtypes[k])};
    }
    it = tables_.emplace(ut, std::move(table)).first;
  }
  last_table_tc_ = ut;
  last_table_ = it->second.data();
  return last_table_;
}

bool JsonReader::struct_key(Frame &f, const char *s, size_t n)
{
  const TypeCodeRecord *r = f.ut->rec;
  CORBA_unsigned_long i = f.n;
  // Members given in order are found at once; others through the names.
  const auto at = [&](CORBA_unsigned_long k) {
    const Member &m = f.members[k];
    if (m.len != n)
      return false;
    for (size_t c = 0; c < n; c++) { // names are short: no call for them
      if (m.name[c] != s[c])
        return false;
    }
    return true;
  };
  if (ORB_UNLIKELY(!f.in_order) || i >= r->sub_parts || !at(i)) {
    if (f.in_order) {
      // From here on each member given is recorded.
      f.in_order = false;
      for (CORBA_unsigned_long k = 0; k < f.n; k++)
        set_seen(f, k);
    }
    i = r->sub_parts;
    bool twice = false;
    if (r->sub_parts <= 8) {
      for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++) {
        if (at(k)) {
          twice = true;
          if (!seen(f, k)) {
            i = k;
            break;
          }
        }
      }
    } else {
      auto it = members_.find(f.ut);
      if (it == members_.end()) {
        std::unordered_map<std::string, std::vector<CORBA_unsigned_long>> names;
        for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++)
          names[orb_or_empty(r->subnames[k])].push_back(k);
        it = members_.emplace(f.ut, std::move(names)).first;
      }
      auto found = it->second.find(std::string(s, n));
      if (found != it->second.end()) {
        twice = true;
        for (CORBA_unsigned_long k : found->second) {
          if (!seen(f, k)) {
            i = k;
            break;
          }
        }
      }
    }
    if (i == r->sub_parts)
      return fail_here(at_, std::string(twice ? "member given twice: " : "no such member: ") +
                                std::string(s, n));
  }
  if (!f.in_order)
    set_seen(f, i);
  f.n++;
  f.cur = static_cast<CORBA_long>(i);
  const Member &m = f.members[i];
  next_ = {m.ut, f.val + m.offset, f.depth + 1};
  return true;
}

bool JsonReader::union_key(Frame &f, const char *s, size_t n)
{
  const TypeCodeRecord *r = f.ut->rec;
  const size_t at = at_;
  if (n == 14 && memcmp(s, "$discriminator", 14) == 0) {
    if (f.disc_given || f.disc_late)
      return fail_here(at, "\"$discriminator\" given twice");
    f.cur = -1;
    discriminator_ = true;
    f.disc_late = f.member_given;
    next_ = {orb_unalias(r->discriminator), f.member_given ? f.disc : f.val, f.depth + 1};
    return true;
  }
  const std::string name(s, n);
  if (f.member_given)
    return fail_here(at, "more than one member of a union: " + name);
  CORBA_long sel = f.sel;
  if (f.disc_given) {
    if (sel < 0)
      return fail_here(at, "the discriminator selects no member, not " + name);
    if (name != orb_or_empty(r->subnames[sel]))
      return fail_here(at, std::string("the discriminator selects member ") +
                               orb_or_empty(r->subnames[sel]) + ", not " + name);
  } else {
    // The member alone: its label becomes the discriminator, which is settled when the member
    // has one label and is not the default one (else "$discriminator" must follow).
    CORBA_unsigned_long count = 0;
    for (CORBA_unsigned_long k = 0; k < r->sub_parts; k++) {
      if (name == orb_or_empty(r->subnames[k])) {
        if (count++ == 0)
          sel = static_cast<CORBA_long>(k);
        if (static_cast<CORBA_long>(k) == r->default_index)
          f.open = true;
      }
    }
    if (count == 0)
      return fail_here(at, "no such member: " + name);
    f.open = f.open || count > 1;
    orb_write_discriminator(f.ut, f.val, r->label_values[sel]);
    f.sel = sel;
  }
  f.member_given = true;
  f.cur = sel;
  next_ = {orb_unalias(r->subtypes[sel]), orb_union_member(f.ut, f.val), f.depth + 1};
  return true;
}

bool JsonReader::any_key(Frame &f, const char *s, size_t n)
{
  const size_t at = at_;
  auto *any = reinterpret_cast<CORBA_any *>(f.val);
  if (n == 4 && memcmp(s, "type", 4) == 0) {
    if (f.ut)
      return fail_here(at, "\"type\" given twice");
    f.cur = 0;
    next_ = {nullptr, nullptr, 1, true};
    return true;
  }
  if (n == 5 && memcmp(s, "value", 5) == 0) {
    if (!f.ut)
      return fail_here(at, "an any's \"type\" must come before its \"value\"");
    if (f.cur == 1)
      return fail_here(at, "\"value\" given twice");
    f.cur = 1;
    f.outer = nesting_;
    if (any->_type->rec->size != 0 && !orb_nest_any(&nesting_, any->_type))
      return fail_here(at, "anys nested too deeply");
    any->_value = memory_alloc_values(any->_type, 1, true);
    if (!any->_value)
      return out_of_memory();
    // The value inside an any counts its JSON depth afresh: nesting_ bounds the whole.
    next_ = {orb_unalias(any->_type), static_cast<char *>(any->_value), 1};
    return true;
  }
  return fail_here(at, "no such member of an any: " + std::string(s, n));
}

bool JsonReader::Key(const char *s, rapidjson::SizeType n, bool)
{
  mark();
  Frame &f = stack_.back();
  bool ok = false;
  switch (f.kind) {
  case Kind::kStruct:
    ok = struct_key(f, s, n);
    break;
  case Kind::kUnion:
    ok = union_key(f, s, n);
    break;
  case Kind::kAny:
    ok = any_key(f, s, n);
    break;
  case Kind::kSequence:
  case Kind::kArray:
    break;
  }
  return ok;
}

bool JsonReader::union_end(Frame &f)
{
  const TypeCodeRecord *r = f.ut->rec;
  if (!f.disc_given && !f.member_given)
    return fail_here(f.start, "missing \"$discriminator\"");
  if (!f.disc_given && f.open)
    return fail_here(f.start, std::string("the member alone does not select the discriminator: ") +
                                  orb_or_empty(r->subnames[f.sel]));
  if (!f.member_given && f.sel >= 0)
    return fail_here(f.start, std::string("missing member ") + orb_or_empty(r->subnames[f.sel]));
  return true;
}

bool JsonReader::EndObject(rapidjson::SizeType)
{
  mark(1);
  Frame &f = stack_.back();
  switch (f.kind) {
  case Kind::kStruct: {
    const TypeCodeRecord *r = f.ut->rec;
    if (f.n < r->sub_parts) {
      for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
        if (!seen(f, i))
          return fail_here(f.start, std::string("missing member ") + orb_or_empty(r->subnames[i]));
      }
    }
    if (r->sub_parts > 64)
      seen_.resize(f.seen);
    break;
  }
  case Kind::kUnion:
    if (!union_end(f))
      return false;
    break;
  case Kind::kAny:
    if (!f.ut)
      return fail_here(f.start, "missing \"type\"");
    if (f.cur == 1)
      nesting_ = f.outer;
    break;
  case Kind::kSequence:
  case Kind::kArray:
    break;
  }
  stack_.pop_back();
  return done();
}

bool JsonReader::StartArray()
{
  mark(1);
  const Target *target = begin();
  if (!target)
    return false;
  const Target &t = *target;
  if (t.type_text)
    return fail("expected a string holding a type");
  CORBA_TypeCode ut = t.tc;
  if (ut->rec->kind == CORBA_tk_array) {
    char *val = t.val;
    Frame &f = push(Kind::kArray, ut, val, t.depth);
    f.pos = val;
    f.elem = ut->rec->subtypes[0];
    f.ue = orb_unalias(f.elem);
  } else if (ut->rec->kind == CORBA_tk_sequence) {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(t.val);
    Frame &f = push(Kind::kSequence, ut, t.val, t.depth);
    f.outer = nesting_;
    f.elem = ut->rec->subtypes[0];
    f.ue = orb_unalias(f.elem);
    seq->_maximum = ut->rec->length;
    seq->_release = CORBA_TRUE;
  } else {
    return fail(expected(ut));
  }
  return true;
}

bool JsonReader::EndArray(rapidjson::SizeType)
{
  mark(1);
  Frame &f = stack_.back();
  if (f.kind == Kind::kArray && f.n != f.ut->rec->length)
    return fail_here(at_, "fewer elements than the array's length");
  if (f.kind == Kind::kSequence)
    nesting_ = f.outer;
  stack_.pop_back();
  return done();
}

// The parser's own recursion is bounded by what the type lets through: a bracket the type has
// no place for stops it.
constexpr unsigned kParseFlags = rapidjson::kParseInsituFlag;

// Reads the JSON into the root target; false after a failure, which reader holds.
bool parse(JsonReader &reader, JsonStream &in)
{
  rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, JsonAllocator> parser;
  const rapidjson::ParseResult r = parser.Parse<kParseFlags>(in, reader);
  if (!r && !reader.failed())
    reader.syntax(r.Offset(), rapidjson::GetParseError_En(r.Code()));
  return !reader.failed();
}

} // namespace

extern "C" {

CORBA_any *Nuvak_any_from_json(CORBA_TypeCode tc, const CORBA_char *json, CORBA_Environment *ev)
{
  if (!json || (tc && !orb_is_typecode(tc))) {
    CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
    return nullptr;
  }
  try {
    MemoryGroup group; // the blocks of the value read share slabs
    std::unique_ptr<CORBA_any, OrbFree> result(CORBA_any__alloc());
    if (!result) {
      CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
      return nullptr;
    }
    // No string decodes longer than it is written.
    std::unique_ptr<char[]> strings(new char[strlen(json) + 1]);
    JsonStream in(json, strings.get());
    // With tc the result is the outermost any: what the JSON gives lies inside it.
    JsonReader reader(in, tc ? OrbNesting{1, tc->rec->depth} : OrbNesting{0, 0});
    if (tc) {
      std::unique_ptr<void, OrbFree> block(memory_alloc_values(tc, 1, true));
      if (!block) {
        CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
        return nullptr;
      }
      reader.root(tc, static_cast<char *>(block.get()));
      if (parse(reader, in)) {
        result->_value = block.release();
        result->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
        result->_release = CORBA_TRUE;
      }
    } else {
      reader.root(TC_CORBA_any, reinterpret_cast<char *>(result.get()));
      parse(reader, in);
    }
    if (reader.failed()) {
      result.reset();
      reader.raise(ev);
      return nullptr;
    }
    return result.release();
  } catch (const std::bad_alloc &) {
    CORBA_exception_set_system(ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_NO);
    return nullptr;
  } catch (const std::exception &) {
    CORBA_exception_set_system(ev, ex_CORBA_INTERNAL, CORBA_COMPLETED_NO);
    return nullptr;
  }
}

} // extern "C"
