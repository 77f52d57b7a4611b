// The JSON reader's declaration, which its files share: the reader over RapidJSON's SAX events,
// its stream and the parser's allocator, with the small events that run for every token defined
// in the class, so that they inline into the parser. The parser hands over the text's tokens;
// they are stored straight into zero-filled ORB memory as they come, each owned pointer set once
// what it points to is complete, so that whatever was built when reading stops frees cleanly.
// Each container being read is a frame on a stack of its own; the parser recurses into a bracket
// only when the type has a place for it, so the type, not the input, bounds how deep its calls
// nest.
#ifndef NUVAK_TEXT_JSON_READER_H
#define NUVAK_TEXT_JSON_READER_H

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "memory/memory.h"
#include "text/json.h"
#include "text/text.h"

namespace json_read {

// The parser's own checks on itself become an exception that the entry point catches, never an
// abort.
struct JsonAssertion : std::exception {
  const char *what() const noexcept override
  {
    return "JSON parser assertion";
  }
};

} // namespace json_read

#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : throw json_read::JsonAssertion())
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace json_read {
class JsonStream;
}
// The parser may work on a copy of the stream, as on its own in-place stream.
template <> struct rapidjson::StreamTraits<json_read::JsonStream> {
  enum { copyOptimization = 1 };
};

namespace json_read {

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
const char *expected(CORBA_TypeCode ut);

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

// Reads the JSON into the root target; false after a failure, which reader holds.
bool parse(JsonReader &reader, JsonStream &in);

} // namespace json_read

#endif
