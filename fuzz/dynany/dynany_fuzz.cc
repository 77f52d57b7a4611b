// Coverage-guided fuzzing of the DynamicAny API. The input builds a few TypeCodes (every kind,
// nesting up to depth 4), a pool of handles (DynAnys from the factory, components, copies, nil,
// a TypeCode passed as a handle, handles the calls themselves invalidate) and then a sequence of
// up to 100 calls with arguments drawn from the input. Every call gets a fresh environment and
// is checked: an exception must be one the operation may raise, a call that raised returns the
// zero of its type and changes no value, a call that did not raise leaves the environment clear
// and did what it says. Any violation aborts, so the fuzzer reports it; sanitizer reports and
// leaks are failures too. Some inputs also make ORB allocations fail inside the call under test.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "broker/broker.h"
#include "nuvak/dynamic-any.h"

namespace {

// --- Exceptions each operation may raise ---

enum : unsigned {
  // The bits are joined into the allowed argument of check_env: kBP | kNM is 4 | 16 = 20, and a
  // raised BAD_PARAM passes because 20 & 4 is not 0. Exceptions end at bit 5 and flags start at
  // bit 8, so the two groups cannot overlap.
  kTM = 1u << 0,  // TypeMismatch
  kIV = 1u << 1,  // InvalidValue
  kBP = 1u << 2,  // BAD_PARAM
  kONE = 1u << 3, // OBJECT_NOT_EXIST
  kNM = 1u << 4,  // NO_MEMORY
  kNI = 1u << 5,  // NO_IMPLEMENT
  // Flags, not exceptions.
  kMustRaise = 1u << 8, // the call always raises (the operations that are not implemented)
  kPartial = 1u << 9,   // a raising call may still return a result (the _as_dyn_any getters)
};

// These two are allowed wherever the handle comes from the pool, since the pool also holds nil, a
// TypeCode posing as a handle and handles that earlier calls invalidated.
constexpr unsigned kGuard = kBP | kONE;

struct ExceptionId {
  unsigned bit;
  const char *id;
  CORBA_exception_type major;
};

// The table is searched by id text, not by position. An exception missing here is reported as
// unknown even if its bit is in the allowed set, so a new kind needs both a bit and a row.
const ExceptionId kExceptionIds[] = {
    {kTM, ex_DynamicAny_DynAny_TypeMismatch, CORBA_USER_EXCEPTION},
    {kIV, ex_DynamicAny_DynAny_InvalidValue, CORBA_USER_EXCEPTION},
    {kBP, ex_CORBA_BAD_PARAM, CORBA_SYSTEM_EXCEPTION},
    {kONE, ex_CORBA_OBJECT_NOT_EXIST, CORBA_SYSTEM_EXCEPTION},
    {kNM, ex_CORBA_NO_MEMORY, CORBA_SYSTEM_EXCEPTION},
    {kNI, ex_CORBA_NO_IMPLEMENT, CORBA_SYSTEM_EXCEPTION},
};

const char *g_op = "setup"; // the call being checked, for the abort message
bool g_trace = false;       // DYNANY_FUZZ_TRACE set: every checked call is printed

// The function never returns, which is what lets check_env end in a call to it without a return
// value. detail is dereferenced to see whether it is empty, so callers pass "" and not null.
[[noreturn]] void violation(const char *what, const char *detail = "")
{
  fprintf(stderr, "dynany_fuzz: %s: %s%s%s\n", g_op, what, *detail ? ": " : "", detail);
  abort();
}

// The text of the condition becomes the detail of the message. The do-while makes the macro one
// statement, so it can stand between an if and its else without braces, as op_iterate uses it.
#define CHECK(cond, what)                                                                          \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      violation(what, #cond);                                                                      \
  } while (0)

// Checks what a call left in ev against the allowed set; returns whether it raised.
bool check_env(const CORBA_Environment &ev, unsigned allowed)
{
  if (ev._major == CORBA_NO_EXCEPTION) {
    // A clear environment means all three fields: a leftover id or value without a major would
    // mislead a caller that tests only one of them.
    CHECK(ev._id == nullptr && ev._value == nullptr, "no exception, but the environment is set");
    // kMustRaise is tested only on this path; once an exception was raised, the id lookup below
    // decides whether it was the right one.
    CHECK(!(allowed & kMustRaise), "an operation that is not implemented did not raise");
    return false;
  }
  CHECK(ev._id != nullptr, "raised without a repository id");
  for (const ExceptionId &e : kExceptionIds) {
    if (strcmp(ev._id, e.id) != 0)
      continue;
    // The id was recognised, so the message can tell a known exception in the wrong place from one
    // that matches no row.
    if (!(allowed & e.bit))
      violation("raised an exception the operation may not raise", ev._id);
    CHECK(ev._major == e.major, "wrong exception major");
    if (e.major == CORBA_SYSTEM_EXCEPTION) {
      CHECK(ev._value != nullptr, "system exception without a value");
      const auto *sys = static_cast<const CORBA_SystemException *>(ev._value);
      // COMPLETED_NO promises the caller that nothing happened. Session::call checks the same
      // promise on the value by comparing snapshots.
      CHECK(sys->completed == CORBA_COMPLETED_NO, "system exception not COMPLETED_NO");
    }
    return true;
  }
  violation("raised an unknown exception", ev._id);
}

// Fatal GLib messages must never be reached; every other message is expected and swallowed.
void log_handler(const gchar *domain, GLogLevelFlags level, const gchar *message, gpointer)
{
  // GLib aborts after a message of this level in any case. Aborting here first prints the domain
  // and text in the harness's own format; lower levels return without output.
  if (level & G_LOG_LEVEL_ERROR) {
    fprintf(stderr, "dynany_fuzz: fatal log message (domain %s): %s\n", domain ? domain : "none",
            message ? message : "");
    abort();
  }
}

// --- Input ---

// Reads the input front to back; past its end every read gives 0.
class Input {
public:
  // The bytes are borrowed, so the buffer must outlive the Input. That holds because the session
  // lives inside one LLVMFuzzerTestOneInput call.
  Input(const uint8_t *data, size_t size) : data_(data), size_(size)
  {
  }
  bool done() const
  {
    return pos_ >= size_;
  }
  uint8_t byte()
  {
    // The position stops at size_, so reading on after the end is allowed and leaves done() true.
    return pos_ < size_ ? data_[pos_++] : 0;
  }
  unsigned below(unsigned n)
  {
    // One byte is used whatever n is, so the result never exceeds 255: byte 250 with n = 6 gives
    // 4. With n = 0 no byte is read, which keeps an empty container from causing a division by
    // zero; the caller must still not index it.
    return n ? byte() % n : 0;
  }
  bool flag()
  {
    return byte() & 1;
  }
  uint32_t u32()
  {
    uint32_t v = 0;
    // The lowest byte comes first: the bytes 01 02 00 00 give 0x0201, which is 513. An input that
    // ends midway leaves the upper bytes 0.
    for (int i = 0; i < 4; i++)
      v |= uint32_t{byte()} << (8 * i);
    return v;
  }
  uint64_t u64()
  {
    return uint64_t{u32()} | uint64_t{u32()} << 32;
  }
  // A short string; it may contain any byte but NUL.
  std::string text()
  {
    std::string s;
    // Up to five characters are made. Setting bit 0x20 turns a 0 byte into a space, so c_str()
    // shows the whole text and strcmp can compare it in full; it also turns 'A' into 'a'.
    for (unsigned n = below(6); n > 0; n--)
      s.push_back(static_cast<char>(byte() | 0x20));
    return s;
  }

private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};

// --- Helpers over the public API (run without fault injection) ---

// A TypeCode as text, for tracing.
std::string describe(CORBA_TypeCode tc)
{
  if (!tc)
    return "null";
  // Each type prints as its kind number followed by its parts, recursively. A sequence of long
  // with bound 5 is "19[5]3", an alias of long is "21>3" and an enum of three names is "17#3".
  std::string s = std::to_string(tc->rec->kind);
  switch (tc->rec->kind) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
  case CORBA_tk_union:
    s += "{";
    // The discriminator comes first, before a colon, and each member is followed by its label. A
    // union over long with a default octet and a string at 2 prints as "16{3:10=default 0,18=2}".
    if (tc->rec->kind == CORBA_tk_union)
      s += describe(tc->rec->discriminator) + ":";
    for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts; i++) {
      s += (i ? "," : "") + describe(tc->rec->subtypes[i]);
      if (tc->rec->kind == CORBA_tk_union)
        s += (static_cast<CORBA_long>(i) == tc->rec->default_index ? "=default " : "=") +
             std::to_string(tc->rec->label_values[i]);
    }
    return s + "}";
  case CORBA_tk_enum:
    return s + "#" + std::to_string(tc->rec->sub_parts);
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return s + "[" + std::to_string(tc->rec->length) + "]" + describe(tc->rec->subtypes[0]);
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
    return s + ">" + describe(tc->rec->subtypes[0]);
  default:
    return s;
  }
}

CORBA_TypeCode unalias(CORBA_TypeCode tc)
{
  // Chains of aliases are followed to the end, and null gives null. The result is borrowed from
  // the TypeCode passed in, so it must not be used after that one is released.
  while (tc && tc->rec->kind == CORBA_tk_alias)
    tc = tc->rec->subtypes[0];
  return tc;
}

// (transfer full) The DynAny's value as an any, or null when the handle has none.
CORBA_any *snapshot(CORBA_Object h)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_any *a = DynamicAny_DynAny_to_any(h, &ev);
  // Exactly one of the two must be there. A raise is not an error here: nil, foreign and
  // invalidated handles end up as null, which callers take as "no value to compare".
  CHECK((a != nullptr) == (ev._major == CORBA_NO_EXCEPTION), "to_any result and exception");
  CORBA_exception_free(&ev);
  return a;
}

bool equivalent(const CORBA_any *a, const CORBA_any *b)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  bool same = Nuvak_any_equivalent(a, b, &ev);
  // Any exception here is fatal because callers pass anys that were just read or built. This also
  // means that ev needs no freeing afterwards.
  CHECK(ev._major == CORBA_NO_EXCEPTION, "Nuvak_any_equivalent raised");
  return same;
}

// (transfer full) The DynAny's type, or null.
CORBA_TypeCode type_of(CORBA_Object h)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = DynamicAny_DynAny_type(h, &ev);
  // The exception is dropped on purpose, since a handle without a type is an ordinary case that
  // callers see as null.
  CORBA_exception_free(&ev);
  return tc;
}

void release_tc(CORBA_TypeCode tc)
{
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

// The unaliased kind of the DynAny's type, or -1 when it has none.
int kind_of(CORBA_Object h)
{
  CORBA_TypeCode tc = type_of(h);
  // The kind must be copied out before release_tc, because unalias returns a TypeCode that only tc
  // keeps alive.
  int kind = tc ? static_cast<int>(unalias(tc)->rec->kind) : -1;
  release_tc(tc);
  return kind;
}

// Whether the DynAny is valid and its value memory is absent (from an any without a value).
bool has_null_value(CORBA_Object h)
{
  CORBA_any *a = snapshot(h);
  // An unusable handle gives a null any and so false. Only a usable one whose any lacks memory
  // gives true, which is the case the checks after a setter have to excuse.
  bool null_value = a && !a->_value;
  CORBA_free(a);
  return null_value;
}

CORBA_unsigned_long count_of(CORBA_Object h)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_unsigned_long n = DynamicAny_DynAny_component_count(h, &ev);
  // The exception is discarded, so callers cannot tell a handle that raised from one without
  // components; both give them nothing to walk through.
  CORBA_exception_free(&ev);
  return n;
}

// (transfer full) A new any record over type tc (a new reference) and value val (taken over).
CORBA_any *any_over(CORBA_TypeCode tc, void *val)
{
  CORBA_any *a = CORBA_any__alloc();
  // The new any holds its own reference, so callers release theirs separately. With _release set,
  // CORBA_free of the any frees the value too, and val must not be freed by anyone else.
  a->_type = reinterpret_cast<CORBA_TypeCode>(
      CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(tc), nullptr));
  a->_value = val;
  a->_release = CORBA_TRUE;
  return a;
}

// --- The session: TypeCodes, handles and calls of one input ---

constexpr int kMaxDepth = 4;
// The limit bounds the work of touch_all, which reads each handle, and makes add replace old
// handles, so that references are also dropped while other handles still view the same storage.
constexpr size_t kMaxPool = 24;
constexpr int kMaxCalls = 100;

// "a" is listed twice to make duplicate names likely, and "" and null give empty and absent names.
// TypeCode creation may accept or refuse such a list, and made handles both outcomes.
const char *const kNames[] = {"a", "b", "c", "", nullptr, "a"};

// One session serves one input: run generates the TypeCodes, fills the pool and makes the calls,
// and the destructor gives back what is still held. The calls share state only through the pool,
// so a handle that one step leaves behind can be the target of the next.
class Session {
public:
  Session(const uint8_t *data, size_t size) : in_(data, size)
  {
  }
  ~Session();
  void run();

private:
  // TypeCodes
  CORBA_TypeCode keep(CORBA_TypeCode tc);
  CORBA_TypeCode made(CORBA_TypeCode tc, CORBA_Environment *ev);
  const char *name();
  CORBA_TypeCode gen_tc(int depth);
  CORBA_TypeCode gen_leaf();
  CORBA_TypeCode gen_enum();
  CORBA_TypeCode gen_struct(int depth, bool exception);
  CORBA_TypeCode gen_union(int depth);
  CORBA_TypeCode gen_discriminator(int depth);
  CORBA_TypeCode pick_tc();

  // Handles
  CORBA_Object pick();
  void add(CORBA_Object obj);
  void touch_all();
  void populate(CORBA_Object h, int depth);

  // Arguments
  CORBA_any *make_any(CORBA_Object like);
  CORBA_Object make_reference();
  CORBA_TypeCode make_typecode_value();
  CORBA_long make_position();
  CORBA_unsigned_long make_length(CORBA_Object h);

  // Calls
  template <class F>
  bool call(const char *name, unsigned allowed, CORBA_Object target, bool mutates, F &&f);
  void arm();
  void disarm();
  void step();
  void op_factory(unsigned which);
  void op_whole(unsigned which);
  void op_insert(unsigned which);
  void op_get(unsigned which);
  void op_iterate(unsigned which);
  void op_enum(unsigned which);
  void op_struct(unsigned which);
  void op_sequence(unsigned which);
  void op_union(unsigned which);
  void op_handles(unsigned which);
  void set_members(CORBA_Object h);
  void set_members_as_dyn_any(CORBA_Object h);
  void set_elements(CORBA_Object h);
  void set_elements_as_dyn_any(CORBA_Object h);

  Input in_;
  // Only TypeCodes made by a creation call are kept here. The built-in TC_ constants are used
  // without a reference and must not be added, or the destructor would release them.
  std::vector<CORBA_TypeCode> owned_tcs_; // one reference each
  std::vector<CORBA_TypeCode> tcs_;       // the generated TypeCodes (borrowed from owned_tcs_)
  std::vector<CORBA_Object> pool_;        // one reference each (nil holds none)
  bool faults_ = false;                   // this input makes allocations fail
  // A negative value means that no fault is requested. step chooses it anew for each operation,
  // and each library call within that operation is armed with the same value.
  long fault_after_ = -1;                 // for the current call
};

Session::~Session()
{
  // Fault injection is global to the process, so it is turned off before the clean-up and cannot
  // reach into the next input.
  broker_fail_allocations_after(-1);
  g_op = "release";
  // Handles go before TypeCodes, so the types in owned_tcs_ are still alive while the DynAnys over
  // them are torn down. The nil slot is passed along as well, as releasing nil does nothing.
  for (CORBA_Object h : pool_)
    CORBA_Object_release(h, nullptr);
  for (CORBA_TypeCode tc : owned_tcs_)
    release_tc(tc);
}

// --- TypeCodes ---

CORBA_TypeCode Session::keep(CORBA_TypeCode tc)
{
  // The reference passes to the session, and what is returned is borrowed. It stays valid until
  // the destructor, so nested types can be used freely while larger ones are built.
  owned_tcs_.push_back(tc);
  return tc;
}

// Checks a TypeCode creation: a TypeCode and no exception, or nil with BAD_PARAM or
// BAD_TYPECODE. A refused TypeCode is replaced by tk_long.
CORBA_TypeCode Session::made(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (ev->_major == CORBA_NO_EXCEPTION) {
    CHECK(tc != nullptr && ev->_id == nullptr, "TypeCode creation returned nil without raising");
    // Only this path takes ownership. The replacement returned at the end is a built-in constant
    // and bypasses keep.
    return keep(tc);
  }
  CHECK(tc == nullptr, "TypeCode creation raised and returned a TypeCode");
  // Odd names, bounds and member types are generated on purpose, so these two refusals are normal.
  // Any other exception is a violation, even NO_MEMORY, because no faults are armed while types
  // are made.
  CHECK(ev->_id && (strcmp(ev->_id, ex_CORBA_BAD_PARAM) == 0 ||
                    strcmp(ev->_id, ex_CORBA_BAD_TYPECODE) == 0),
        "TypeCode creation raised something else than BAD_PARAM or BAD_TYPECODE");
  CORBA_exception_free(ev);
  // Falling back to a valid type keeps the rest of the input useful: a struct with one refused
  // member type is still built, with a long in its place.
  return TC_CORBA_long;
}

const char *Session::name()
{
  return kNames[in_.below(sizeof kNames / sizeof kNames[0])];
}

CORBA_TypeCode Session::gen_enum()
{
  std::vector<CORBA_Identifier> names;
  // There are zero to four names, drawn from kNames with repetition. The empty enum is included
  // because creation has to answer it too.
  for (unsigned n = in_.below(5); n > 0; n--)
    names.push_back(const_cast<CORBA_char *>(name()));
  // The last field is 0, so the sequence does not own its buffer: the array belongs to the vector
  // and the names are static strings. The const_cast above only satisfies the field's type.
  CORBA_EnumMemberSeq seq{static_cast<CORBA_unsigned_long>(names.size()),
                          static_cast<CORBA_unsigned_long>(names.size()), names.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_enum_tc(nullptr, "IDL:fuzz/E:1.0", "E", &seq, &ev);
  return made(tc, &ev);
}

// Every kind that has no components (aliases, constructed kinds and kinds above 28 aside).
CORBA_TypeCode Session::gen_leaf()
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  // The 28 choices fill 0 to 27, and 27 falls to the default. A read past the input's end gives 0,
  // so an exhausted input yields TC_null.
  switch (in_.below(28)) {
  case 0:
    return TC_null;
  case 1:
    return TC_void;
  case 2:
    return TC_CORBA_short;
  case 3:
    return TC_CORBA_long;
  case 4:
    return TC_CORBA_unsigned_short;
  case 5:
    return TC_CORBA_unsigned_long;
  case 6:
    return TC_CORBA_float;
  case 7:
    return TC_CORBA_double;
  case 8:
    return TC_CORBA_boolean;
  case 9:
    return TC_CORBA_char;
  case 10:
    return TC_CORBA_octet;
  case 11:
    return TC_CORBA_any;
  case 12:
    return TC_CORBA_TypeCode;
  case 13:
    return TC_CORBA_Principal;
  case 14:
    return TC_CORBA_Object;
  case 15:
    return made(CORBA_ORB_create_interface_tc(nullptr, "IDL:fuzz/I:1.0", "I", &ev), &ev);
  case 16:
    return gen_enum();
  case 17:
    return TC_CORBA_string;
  case 18:
    // A bound of 0 means an unbounded string in CORBA; bounds 1 to 3 are shorter than some of the
    // texts that Input::text makes, so inserts can exceed them.
    return made(CORBA_ORB_create_string_tc(nullptr, in_.below(4), &ev), &ev);
  case 19:
    return TC_CORBA_long_long;
  case 20:
    return TC_CORBA_unsigned_long_long;
  case 21:
    return TC_CORBA_long_double;
  case 22:
    return TC_CORBA_wchar;
  case 23:
    return TC_CORBA_wstring;
  case 24:
    return made(CORBA_ORB_create_wstring_tc(nullptr, in_.below(4), &ev), &ev);
  case 25: {
    // The digits run from 0 to 33 although CORBA's fixed type holds at most 31.
    CORBA_unsigned_short digits = in_.below(34);
    // Subtracting 1 gives a scale from -1 to 32, so one negative scale is tried and the scale can
    // exceed the digits.
    CORBA_short scale = static_cast<CORBA_short>(in_.below(34)) - 1;
    return made(CORBA_ORB_create_fixed_tc(nullptr, digits, scale, &ev), &ev);
  }
  case 26:
    return made(CORBA_ORB_create_native_tc(nullptr, "IDL:fuzz/N:1.0", "N", &ev), &ev);
  default: {
    // The ORB's own pair and sequence types.
    CORBA_TypeCode orb_types[] = {TC_DynamicAny_NameValuePair,
                                  TC_DynamicAny_NameDynAnyPair,
                                  TC_CORBA_sequence_DynamicAny_NameValuePair,
                                  TC_CORBA_sequence_DynamicAny_NameDynAnyPair,
                                  TC_CORBA_sequence_CORBA_any,
                                  TC_CORBA_sequence_CORBA_Object};
    // These are constants of the library, so no reference is taken and nothing is handed to keep.
    return orb_types[in_.below(6)];
  }
  }
}

CORBA_TypeCode Session::gen_struct(int depth, bool exception)
{
  std::vector<CORBA_StructMember> members;
  // Zero to four members are made. Each one reads its name before its type, and the nested type is
  // only borrowed, since made has already stored any new one in owned_tcs_.
  for (unsigned n = in_.below(5); n > 0; n--)
    members.push_back({const_cast<CORBA_char *>(name()), gen_tc(depth + 1), nullptr});
  CORBA_StructMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                            static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  // Structs and exceptions take the same member list, so a single generator serves both and only
  // the creation call differs.
  CORBA_TypeCode tc = exception
                          ? CORBA_ORB_create_exception_tc(nullptr, "IDL:fuzz/X:1.0", "X", &seq, &ev)
                          : CORBA_ORB_create_struct_tc(nullptr, "IDL:fuzz/S:1.0", "S", &seq, &ev);
  return made(tc, &ev);
}

CORBA_TypeCode Session::gen_discriminator(int depth)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  // Ten of the choices are integer, character, boolean or enum types named directly, and one is an
  // alias of long, which makes the ORB look through aliases. Choice 11 takes any type at all.
  switch (in_.below(13)) {
  case 0:
    return TC_CORBA_boolean;
  case 1:
    return TC_CORBA_char;
  case 2:
    return TC_CORBA_short;
  case 3:
    return TC_CORBA_unsigned_short;
  case 4:
    return TC_CORBA_long;
  case 5:
    return TC_CORBA_unsigned_long;
  case 6:
    return TC_CORBA_long_long;
  case 7:
    return TC_CORBA_unsigned_long_long;
  case 8:
    return TC_CORBA_wchar;
  case 9:
    return gen_enum();
  case 10:
    return made(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/D:1.0", "D", TC_CORBA_long, &ev), &ev);
  case 11:
    return gen_tc(depth + 1); // usually one that cannot discriminate
  default:
    return TC_CORBA_octet;
  }
}

CORBA_TypeCode Session::gen_union(int depth)
{
  CORBA_TypeCode disc = gen_discriminator(depth);
  // At least one member is made, unlike structs and enums, where the list can be empty.
  const unsigned n = 1 + in_.below(4);
  // Both vectors get their full size here. The labels are referred to by address from the members,
  // so labels must not grow or move before the union has been created.
  std::vector<CORBA_UnionMember> members(n);
  std::vector<uint64_t> labels(n); // little-endian: each label's low bytes are its value
  for (unsigned i = 0; i < n; i++) {
    CORBA_UnionMember &m = members[i];
    m.name = const_cast<CORBA_char *>(name());
    m.type = gen_tc(depth + 1);
    m.type_def = nullptr;
    // One byte decides the label: the low three bits choose its sort and the higher bits its
    // value.
    const uint8_t b = in_.byte();
    m.label._value = &labels[i];
    // The value lies in the labels vector, so the any must not try to free it.
    m.label._release = CORBA_FALSE;
    switch (b & 7) {
    case 0: // the default member
      // In CORBA an octet label of value 0 marks the default member. Nothing here prevents two
      // members from getting it, which creation then has to judge.
      m.label._type = TC_CORBA_octet;
      labels[i] = 0;
      break;
    case 1: // a label of another type than the discriminator's
      // Bit 3 chooses float or short and the top four bits give the value: byte 0x29 is a float
      // label holding the raw bits 2. When the discriminator is itself a short, the label does fit
      // it.
      m.label._type = (b & 8) ? TC_CORBA_float : TC_CORBA_short;
      labels[i] = b >> 4;
      break;
    default:
      m.label._type = disc;
      // Values 0 to 4 make duplicate labels likely: byte 0x1B has sort 3 and value 3. A top half
      // of all ones sets each bit instead, which is -1 for a signed discriminator and out of range
      // for a boolean or a small enum.
      labels[i] = (b & 0xF0) == 0xF0 ? UINT64_MAX : (b >> 3) % 5;
      break;
    }
  }
  CORBA_UnionMemberSeq seq{n, n, members.data(), 0};
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = CORBA_ORB_create_union_tc(nullptr, "IDL:fuzz/U:1.0", "U", disc, &seq, &ev);
  return made(tc, &ev);
}

CORBA_TypeCode Session::gen_tc(int depth)
{
  // The choice byte is read even at the depth limit, where it is then ignored.
  const unsigned choice = in_.below(16);
  // Six of sixteen choices end in a leaf, and at depth 4 all of them do. Each nested call passes
  // depth + 1, so the recursion ends; past the input's end the choice is 0, and the open branches
  // close with leaves at once.
  if (depth >= kMaxDepth || choice < 6)
    return gen_leaf();
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  switch (choice) {
  case 6:
  case 7:
    return gen_struct(depth, false);
  case 8:
    return gen_struct(depth, true);
  case 9:
    return gen_union(depth);
  case 10: {
    // Bound 0 stands for an unbounded sequence and is listed twice so that it comes up more often.
    // The small bounds can be passed by the lengths make_length draws.
    static const CORBA_unsigned_long bounds[] = {0, 0, 1, 2, 3, 5};
    CORBA_unsigned_long bound = bounds[in_.below(6)];
    return made(CORBA_ORB_create_sequence_tc(nullptr, bound, gen_tc(depth + 1), &ev), &ev);
  }
  case 11:
    // Lengths run from 0 to 3; the zero-length array is passed on to creation like the others.
    return made(CORBA_ORB_create_array_tc(nullptr, in_.below(4), gen_tc(depth + 1), &ev), &ev);
  case 12:
  case 13: // aliases, and through recursion alias chains
    return made(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/A:1.0", "A", gen_tc(depth + 1), &ev),
                &ev);
  case 14:
    return made(
        CORBA_ORB_create_value_box_tc(nullptr, "IDL:fuzz/B:1.0", "B", gen_tc(depth + 1), &ev), &ev);
  default:
    // A TypeCode made earlier: equal types in several places.
    return tcs_.empty() ? gen_leaf() : tcs_[in_.below(tcs_.size())];
  }
}

CORBA_TypeCode Session::pick_tc()
{
  // tcs_ must not be empty here. run puts at least one type in before any step can ask for one.
  return tcs_[in_.below(tcs_.size())];
}

// --- Handles ---

CORBA_Object Session::pick()
{
  // The handle is borrowed and may be nil or unusable. It can also lose its last reference when
  // add replaces its slot, so code that goes on using it after an add needs a reference of its
  // own.
  return pool_[in_.below(pool_.size())];
}

// Takes over one reference; when the pool is full it replaces a slot other than nil's.
void Session::add(CORBA_Object obj)
{
  // Nil is dropped without reading input, so callers can pass on whatever a raising call left in
  // their variable.
  if (!obj)
    return;
  if (pool_.size() < kMaxPool) {
    pool_.push_back(obj);
    return;
  }
  // Slot 0 holds nil from run on and must stay, so that nil can always be picked. With 24 handles,
  // below(23) gives 0 to 22 and the slot is 1 to 23.
  size_t slot = 1 + in_.below(pool_.size() - 1);
  // Releasing the old handle can destroy a DynAny whose components are still in the pool, a case
  // the later reads of those components then exercise.
  CORBA_Object_release(pool_[slot], nullptr);
  pool_[slot] = obj;
}

// Reads every handle of the pool, so that a handle left viewing freed storage is caught.
void Session::touch_all()
{
  for (CORBA_Object h : pool_) {
    // The snapshot copies the whole value, so each buffer the handle views is read, and a
    // sanitizer can report one that was freed. Unusable handles only raise, and their null any
    // goes to CORBA_free.
    CORBA_any *a = snapshot(h);
    CORBA_free(a);
  }
}

// Gives the value under h some shape: sequences get elements, and components down the tree are
// taken (some kept in the pool), so that later calls meet nested buffers with views into them.
void Session::populate(CORBA_Object h, int depth)
{
  // Depths 0 to 3 are visited, and an exhausted input stops the walk early, before any more calls
  // are made.
  if (depth > 3 || in_.done())
    return;
  // The pool may drop its reference while this runs (add replaces a slot when it is full).
  CORBA_Object held = CORBA_Object_duplicate(h, nullptr);
  if (kind_of(h) == CORBA_tk_sequence) {
    // A length of 1 to 3 gives the sequence elements to descend into. It may exceed a small bound,
    // in which case the call raises and the old length stays.
    const CORBA_unsigned_long n = 1 + in_.below(3);
    call("DynSequence_set_length", kGuard | kTM | kIV | kNM, h, true, [&](CORBA_Environment *ev) {
      // The result is reported as zero because the operation returns nothing, so call has no value
      // to test when it raises.
      DynamicAny_DynSequence_set_length(h, n, ev);
      return true;
    });
  }
  const CORBA_unsigned_long count = count_of(h);
  // Four components are enough to build nested views, and the limit also protects against a
  // sequence whose length was set to a huge number.
  for (CORBA_unsigned_long i = 0; i < count && i < 4; i++) {
    call("seek", kGuard, h, false, [&](CORBA_Environment *ev) {
      return !DynamicAny_DynAny_seek(h, static_cast<CORBA_long>(i), ev);
    });
    CORBA_Object c = nullptr;
    call("current_component", kGuard | kTM | kIV | kNM, h, false, [&](CORBA_Environment *ev) {
      c = DynamicAny_DynAny_current_component(h, ev);
      return c == nullptr;
    });
    // There is no component when the call raised or when the position holds none; the remaining
    // positions are still tried.
    if (!c)
      continue;
    // The child is filled before its fate is decided, so its own components can stay in the pool
    // even if the child is released.
    populate(c, depth + 1);
    if (in_.flag())
      add(c);
    else
      CORBA_Object_release(c, nullptr);
  }
  // This balances the duplicate above and may be the last reference, so h must not be used after
  // it.
  CORBA_Object_release(held, nullptr);
}

// --- Arguments ---

// (transfer full) An any for the call to read: of h's type, of another type, or malformed.
CORBA_any *Session::make_any(CORBA_Object like)
{
  // Choices that cannot deliver, such as a snapshot of nil, break out of the switch and end in the
  // primitive value at the bottom. The result is therefore never null, and callers that want null
  // decide so before calling.
  switch (in_.below(8)) {
  case 0:
  case 1:
    if (CORBA_any *a = snapshot(like))
      return a;
    break;
  case 2:
    if (CORBA_any *a = snapshot(pick()))
      return a;
    break;
  case 3:
    if (CORBA_TypeCode tc = type_of(like)) {
      // Some types have no default value and give null; the primitive value is used for them.
      void *val = Nuvak_dynany_new_default(tc);
      CORBA_any *a = val ? any_over(tc, val) : nullptr;
      release_tc(tc);
      if (a)
        return a;
    }
    break;
  case 4: {
    CORBA_TypeCode tc = pick_tc();
    if (void *val = Nuvak_dynany_new_default(tc))
      return any_over(tc, val);
    break;
  }
  case 5: { // a type but no value
    CORBA_TypeCode tc = type_of(like);
    // tc may be null when the handle has no type, and then a generated type stands in. any_over
    // takes its own reference, so release_tc gives back just the one from type_of.
    CORBA_any *a = any_over(tc ? tc : pick_tc(), nullptr);
    release_tc(tc);
    return a;
  }
  default:
    break;
  }
  // A primitive value.
  switch (in_.below(4)) {
  case 0: {
    auto *v = static_cast<CORBA_long *>(Nuvak_alloc_by_tc(TC_CORBA_long));
    *v = static_cast<CORBA_long>(in_.u32());
    return any_over(TC_CORBA_long, v);
  }
  case 1: {
    // The value of a string any is a pointer to the characters, so the allocated memory holds a
    // char * and the text is duplicated into memory that the any can free.
    auto *v = static_cast<CORBA_char **>(Nuvak_alloc_by_tc(TC_CORBA_string));
    *v = CORBA_string_dup(in_.text().c_str());
    return any_over(TC_CORBA_string, v);
  }
  case 2: {
    auto *v = static_cast<CORBA_double *>(Nuvak_alloc_by_tc(TC_CORBA_double));
    uint64_t bits = in_.u64();
    // Copying the bits reaches values that a conversion from an integer would never give, such as
    // NaN, infinities and negative zero.
    memcpy(v, &bits, sizeof bits);
    return any_over(TC_CORBA_double, v);
  }
  default:
    return any_over(TC_null, nullptr);
  }
}

// Object references that cannot hold a DynAny alive (so no reference cycle is made).
CORBA_Object Session::make_reference()
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, nullptr, &ev);
  switch (in_.below(4)) {
  case 0:
    return CORBA_OBJECT_NIL;
  case 1:
    return orb;
  case 2: {
    CORBA_Object factory = CORBA_ORB_resolve_initial_references(orb, "DynAnyFactory", &ev);
    CHECK(factory != nullptr, "no DynAnyFactory");
    return factory;
  }
  default:
    // A TypeCode is an object in this ORB, as the cast in release_tc shows too, and so can serve
    // as a reference that is no DynAny.
    return reinterpret_cast<CORBA_Object>(pick_tc());
  }
}

CORBA_TypeCode Session::make_typecode_value()
{
  switch (in_.below(4)) {
  case 0:
    return nullptr;
  case 1:
    return TC_null;
  case 2:
    return TC_CORBA_string;
  default:
    return pick_tc();
  }
}

CORBA_long Session::make_position()
{
  // Half of the draws are special values: both ends of the 32-bit range, and the negatives -1 and
  // -2. The other half are 0 to 5, which fall inside or just past a small value: a struct of three
  // members meets both.
  switch (in_.below(8)) {
  case 0:
    return -1;
  case 1:
    return INT32_MAX;
  case 2:
    return INT32_MIN;
  case 3:
    return -2;
  default:
    return static_cast<CORBA_long>(in_.below(6));
  }
}

// A new length for h: small, around the current one, at the bound and above it, or huge.
CORBA_unsigned_long Session::make_length(CORBA_Object h)
{
  CORBA_TypeCode tc = type_of(h);
  CORBA_TypeCode ut = unalias(tc);
  // The bound is copied before tc is released, as ut only borrows from it. It stays 0 for an
  // unbounded sequence and for handles of any other type.
  const CORBA_unsigned_long bound = ut && ut->rec->kind == CORBA_tk_sequence ? ut->rec->length : 0;
  release_tc(tc);
  const CORBA_unsigned_long count = count_of(h);
  switch (in_.below(10)) {
  case 0:
    return bound;
  case 1:
    // For a bound of 5 this is 6, the first length to be refused. Without a bound it is simply
    // length 1.
    return bound + 1;
  case 2:
    return count + 1;
  case 3:
    // The test for 0 avoids wrapping to 4294967295, which would turn "one fewer" into a huge
    // length.
    return count ? count - 1 : 0;
  case 4:
    return 4294967295u;
  case 5: // too many for 2 GiB even for one-byte elements (zero-size ones fit any length)
    return in_.flag() ? 0x80000001u : 0xFFFFFFFEu;
  default:
    return in_.below(6);
  }
}

// --- Calls ---

void Session::arm()
{
  // A negative value leaves the injector alone, which is already off because each arm is followed
  // by a disarm.
  if (fault_after_ >= 0)
    broker_fail_allocations_after(fault_after_);
}

void Session::disarm()
{
  broker_fail_allocations_after(-1);
}

// Runs one library call under the checks every call gets: f(ev) makes the call and returns
// whether its result is the zero of its type. When the call raised, or when it changes no value,
// the target's value must be what it was before. Returns whether the call raised.
template <class F>
bool Session::call(const char *name, unsigned allowed, CORBA_Object target, bool mutates, F &&f)
{
  // The name is set first so that an abort in the snapshots or in the library itself is reported
  // under this call.
  g_op = name;
  if (g_trace)
    fprintf(stderr, "call %s on %p\n", name, static_cast<void *>(target));
  // The snapshot must come before arm, or the harness's own allocations would use up the fault. It
  // is null for nil and unusable handles, and the comparison after the call is then skipped.
  CORBA_any *before = target ? snapshot(target) : nullptr;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  arm();
  // Only the library call runs between arm and disarm. f should therefore do nothing else that
  // allocates through the ORB and should read no input.
  const bool zero = f(&ev);
  disarm();
  if (g_trace)
    fprintf(stderr, "  -> %s (faults after %ld)\n", ev._id ? ev._id : "ok", fault_after_);
  const bool raised = check_env(ev, allowed);
  // Callers rely on this: after a raise their result variable is null and can be passed to
  // CORBA_free or add. The getters marked kPartial are the exception, and their callers must
  // handle a result even then.
  if (raised && !zero && !(allowed & kPartial))
    violation("raised but returned a non-zero result", ev._id);
  // With mutates false the value is compared even after success; with it true, only after a raise.
  // A successful change is left to the caller, which knows the new value to expect.
  if (before && (raised || !mutates)) {
    CORBA_any *after = snapshot(target);
    // The target had a value before the call, so losing it in a call that raised or only reads is
    // a violation as well.
    CHECK(after != nullptr, "the target became unusable");
    CHECK(equivalent(before, after), "the value changed");
    CORBA_free(after);
  }
  CORBA_free(before);
  CORBA_exception_free(&ev);
  g_op = name;
  return raised;
}

// --- Factory, default values, whole value ---

void Session::op_factory(unsigned which)
{
  switch (which) {
  case 0: { // create_dyn_any from an any, or from null
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(pick());
    CORBA_Object d = nullptr;
    // There is no target handle, so call takes no snapshot and only the environment and the result
    // are checked.
    if (!call("create_dyn_any", kBP | kNM, nullptr, false, [&](CORBA_Environment *ev) {
          d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, a, ev);
          return d == nullptr;
        })) {
      CHECK(a != nullptr && d != nullptr, "create_dyn_any succeeded without a DynAny");
      CORBA_any *got = snapshot(d);
      CHECK(got != nullptr, "new DynAny unusable");
      // An any without value memory has nothing to compare with, so for it the new DynAny only has
      // to be usable.
      if (a->_value)
        CHECK(equivalent(got, a), "create_dyn_any holds another value");
      CORBA_free(got);
      add(d);
    }
    // The DynAny was compared and stored before this point, and it must go on working after the
    // source any is freed, which later reads through the pool confirm.
    CORBA_free(a);
    break;
  }
  case 1: { // create_dyn_any_from_type_code
    CORBA_TypeCode tc = in_.below(8) == 0 ? nullptr : pick_tc();
    CORBA_Object d = nullptr;
    if (!call("create_dyn_any_from_type_code", kBP | kNM, nullptr, false,
              [&](CORBA_Environment *ev) {
                d = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, tc, ev);
                return d == nullptr;
              })) {
      CHECK(d != nullptr, "no DynAny");
      CORBA_any *got = snapshot(d);
      CHECK(got != nullptr, "new DynAny unusable");
      // The expected value is built separately through Nuvak_dynany_new_default, with faults off.
      // If that gives none, the comparison is skipped.
      if (void *val = Nuvak_dynany_new_default(tc)) {
        CORBA_any *want = any_over(tc, val);
        CHECK(equivalent(got, want), "not the default value");
        CORBA_free(want);
      }
      CORBA_free(got);
      add(d);
    }
    break;
  }
  case 2: { // Nuvak_dynany_new_default, also of null, and a DynAny over it
    g_op = "Nuvak_dynany_new_default";
    CORBA_TypeCode tc = in_.below(8) == 0 ? nullptr : pick_tc();
    // This function has no environment, so it cannot go through call and is armed by hand. A null
    // result is accepted for a real type, because it may have no default or the allocation may
    // have been made to fail.
    arm();
    void *val = Nuvak_dynany_new_default(tc);
    disarm();
    CHECK(tc || !val, "a default value of no type");
    if (!val)
      break;
    CORBA_any *a = any_over(tc, val);
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    // Faults are off again, so creating a DynAny over a valid default value has no reason to fail,
    // and any exception counts as a violation.
    CORBA_Object d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, a, &ev);
    CHECK(d != nullptr && ev._major == CORBA_NO_EXCEPTION, "no DynAny over a default value");
    add(d);
    CORBA_free(a);
    break;
  }
  default: { // destroy: raises nothing and changes nothing
    CORBA_Object h = pick();
    // An allowed set of 0 makes any exception a violation, even for nil. With mutates false the
    // handle must still give the same value afterwards.
    call("destroy", 0, h, false, [&](CORBA_Environment *ev) {
      DynamicAny_DynAny_destroy(h, ev);
      return true;
    });
    break;
  }
  }
}

void Session::op_whole(unsigned which)
{
  CORBA_Object h = pick();
  switch (which) {
  case 0: {
    CORBA_TypeCode tc = nullptr;
    if (!call("type", kGuard, h, false, [&](CORBA_Environment *ev) {
          tc = DynamicAny_DynAny_type(h, ev);
          return tc == nullptr;
        }))
      CHECK(tc != nullptr, "no type");
    release_tc(tc);
    break;
  }
  case 1: {
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(h);
    if (!call("from_any", kGuard | kTM | kNM, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_from_any(h, a, ev);
          return true;
        })) {
      CORBA_any *got = snapshot(h);
      CHECK(got != nullptr, "from_any left the DynAny unusable");
      // An any without value memory must leave the DynAny without it too: has_null_value would
      // then be true for h.
      CHECK(a->_value ? equivalent(got, a) : !got->_value, "from_any holds another value");
      CORBA_free(got);
    }
    CORBA_free(a);
    // Replacing the value can free buffers that component handles in the pool still view, so each
    // handle is read right away, while the abort message still names this operation.
    touch_all();
    break;
  }
  case 2: {
    CORBA_Object src = pick();
    // The source is recorded before the call because it may be h itself or a component of h, and
    // could look different once h has been written.
    CORBA_any *want = snapshot(src);
    if (!call("assign", kGuard | kTM | kNM, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_assign(h, src, ev);
          return true;
        })) {
      // If the source gave no any, the call should have raised; success without a value to copy is
      // a violation.
      CHECK(want != nullptr, "assign from a source without a value");
      CORBA_any *got = snapshot(h);
      CHECK(got != nullptr && equivalent(got, want), "assign holds another value");
      CORBA_free(got);
    }
    CORBA_free(want);
    touch_all();
    break;
  }
  case 3: {
    CORBA_any *got = nullptr;
    if (!call("to_any", kGuard | kNM, h, false, [&](CORBA_Environment *ev) {
          got = DynamicAny_DynAny_to_any(h, ev);
          return got == nullptr;
        })) {
      CHECK(got != nullptr, "no any");
      CORBA_any *want = snapshot(h);
      CHECK(equivalent(got, want), "to_any gave another value");
      CORBA_free(want);
    }
    CORBA_free(got);
    break;
  }
  case 4: {
    CORBA_Object other = pick();
    CORBA_boolean same = CORBA_FALSE;
    if (!call("equal", kGuard, h, false, [&](CORBA_Environment *ev) {
          same = DynamicAny_DynAny_equal(h, other, ev);
          // False is the zero of this operation, so a raising call may not claim that the two are
          // equal.
          return !same;
        })) {
      CORBA_any *a = snapshot(h), *b = snapshot(other);
      CHECK(a && b, "equal of DynAnys without values");
      // The negations turn a CORBA_boolean into a plain truth value first, so any non-zero answer
      // counts as true.
      CHECK(!same == !equivalent(a, b), "equal disagrees with the values");
      CORBA_free(a);
      CORBA_free(b);
    }
    break;
  }
  default: {
    CORBA_Object c = nullptr;
    if (!call("copy", kGuard | kNM, h, false, [&](CORBA_Environment *ev) {
          c = DynamicAny_DynAny_copy(h, ev);
          return c == nullptr;
        })) {
      CHECK(c != nullptr, "no copy");
      // A DynAny without value memory is copied as a default value.
      CORBA_any *a = snapshot(h), *b = snapshot(c);
      // The values are compared only when the original has memory; otherwise the copy just has to
      // be usable.
      CHECK(a && b && (!a->_value || equivalent(a, b)), "the copy holds another value");
      CORBA_free(a);
      CORBA_free(b);
      // The copy joins the pool and gets changed independently from then on, while later snapshots
      // of the original check that the two share no storage.
      add(c);
    }
    break;
  }
  }
}

// --- Typed insert and get ---

constexpr unsigned kTyped = kGuard | kTM | kIV | kNM;

// The bytes are compared because == would reject a NaN that came back unchanged and would accept
// 0.0 for -0.0.
template <class T> bool same_bits(const T &a, const T &b)
{
  return memcmp(&a, &b, sizeof(T)) == 0;
}

// Inserts one value; when that succeeded, the matching get must give it back.
#define INSERT_PRIM(NAME, TYPE, VALUE)                                                             \
  case __COUNTER__ - base: {                                                                       \
    const TYPE v = static_cast<TYPE>(VALUE);                                                       \
    if (!call("insert_" #NAME, kTyped, h, true, [&](CORBA_Environment *ev) {                       \
          DynamicAny_DynAny_insert_##NAME(h, v, ev);                                               \
          return true;                                                                             \
        })) {                                                                                      \
      g_op = "get_" #NAME " after insert_" #NAME;                                                  \
      CORBA_Environment ev;                                                                        \
      CORBA_exception_init(&ev);                                                                   \
      TYPE got = DynamicAny_DynAny_get_##NAME(h, &ev);                                             \
      CHECK(ev._major == CORBA_NO_EXCEPTION, "get after a successful insert raised");              \
      CHECK(same_bits(got, v), "get after insert gave another value");                             \
    }                                                                                              \
    break;                                                                                         \
  }

void Session::op_insert(unsigned which)
{
  CORBA_Object h = pick();
  // __COUNTER__ grows by one at each use, so the first INSERT_PRIM below sees the value of base
  // and becomes case 0. No other use of the counter may come between this line and the last
  // INSERT_PRIM, or the case numbers shift.
  enum { base = __COUNTER__ + 1 };
  switch (which) {
    // Ten lines make the cases 0 to 9, which is why the hand-written ones start at 10. Values are
    // cast to the target type, so a short made from 0x00012345 becomes 0x2345. Each is read into a
    // constant before the call, so that the getter's result can be compared with it.
    INSERT_PRIM(boolean, CORBA_boolean, in_.byte())
    INSERT_PRIM(octet, CORBA_octet, in_.byte())
    INSERT_PRIM(char, CORBA_char, in_.byte())
    INSERT_PRIM(short, CORBA_short, in_.u32())
    INSERT_PRIM(ushort, CORBA_unsigned_short, in_.u32())
    INSERT_PRIM(wchar, CORBA_wchar, in_.u32())
    INSERT_PRIM(long, CORBA_long, in_.u32())
    INSERT_PRIM(ulong, CORBA_unsigned_long, in_.u32())
    INSERT_PRIM(longlong, CORBA_long_long, in_.u64())
    INSERT_PRIM(ulonglong, CORBA_unsigned_long_long, in_.u64())
  case 10: {
    uint32_t bits = in_.u32();
    CORBA_float v;
    // A float is built from raw bits so that NaNs and denormals are inserted too; same_bits then
    // demands the same pattern back.
    memcpy(&v, &bits, sizeof v);
    if (!call("insert_float", kTyped, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_insert_float(h, v, ev);
          return true;
        })) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_float got = DynamicAny_DynAny_get_float(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION && same_bits(got, v), "get_float after insert_float");
    }
    break;
  }
  case 11:
  case 12: {
    uint64_t bits = in_.u64();
    CORBA_double v;
    memcpy(&v, &bits, sizeof v);
    // Both cases share the code. The value is a double either way, so what get_longdouble returns
    // is compared after conversion to double.
    const bool longdouble = which == 12;
    if (!call(longdouble ? "insert_longdouble" : "insert_double", kTyped, h, true,
              [&](CORBA_Environment *ev) {
                if (longdouble)
                  DynamicAny_DynAny_insert_longdouble(h, v, ev);
                else
                  DynamicAny_DynAny_insert_double(h, v, ev);
                return true;
              })) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_double got = longdouble ? DynamicAny_DynAny_get_longdouble(h, &ev)
                                    : DynamicAny_DynAny_get_double(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION && same_bits(got, v), "get after insert (double)");
    }
    break;
  }
  case 13: {
    // The text is drawn even if null is then passed. It must stay in scope until after the
    // comparison, because s points into it.
    std::string text = in_.text();
    const char *s = in_.below(8) == 0 ? nullptr : text.c_str();
    if (!call("insert_string", kTyped, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_insert_string(h, s, ev);
          return true;
        })) {
      CHECK(s != nullptr, "insert_string(NULL) did not raise");
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_char *got = DynamicAny_DynAny_get_string(h, &ev);
      // text never contains a NUL, so strcmp compares everything that was inserted.
      CHECK(ev._major == CORBA_NO_EXCEPTION && got && strcmp(got, s) == 0,
            "get_string after insert_string");
      CORBA_free(got);
    }
    break;
  }
  case 14: {
    CORBA_TypeCode v = make_typecode_value();
    if (!call("insert_typecode", kTyped, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_insert_typecode(h, v, ev);
          return true;
        })) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_TypeCode got = DynamicAny_DynAny_get_typecode(h, &ev);
      // The very same TypeCode must come back, not just an equal one. The getter hands out a
      // reference of its own, which is then released, while v remains borrowed.
      CHECK(ev._major == CORBA_NO_EXCEPTION && got == v, "get_typecode after insert_typecode");
      release_tc(got);
    }
    break;
  }
  case 15: {
    CORBA_Object v = make_reference();
    if (!call("insert_reference", kTyped, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_insert_reference(h, v, ev);
          return true;
        })) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_Object got = DynamicAny_DynAny_get_reference(h, &ev);
      // Identity is tested here too, and nil must come back as nil if the insert accepted it.
      CHECK(ev._major == CORBA_NO_EXCEPTION && got == v, "get_reference after insert_reference");
      CORBA_Object_release(got, nullptr);
    }
    break;
  }
  default: {
    // The source is any handle of the pool, so an any can end up holding a copy of the value that
    // h belongs to.
    CORBA_any *a = in_.below(8) == 0 ? nullptr : make_any(pick());
    if (!call("insert_any", kTyped, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynAny_insert_any(h, a, ev);
          return true;
        })) {
      CHECK(a != nullptr, "insert_any(NULL) did not raise");
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_any *got = DynamicAny_DynAny_get_any(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION && got, "get_any after insert_any raised");
      // The values are compared and not the pointers, as the getter returns a separate any that is
      // freed below.
      CHECK(equivalent(got, a), "get_any after insert_any gave another value");
      CORBA_free(got);
    }
    CORBA_free(a);
    break;
  }
  }
}

// A raising get must return the zero of its type, so the lambda compares the result with a
// value-initialized one. Whether a successful get returns the right value is checked in op_insert,
// where the expected value is known.
#define GET_PRIM(NAME, TYPE)                                                                       \
  case __COUNTER__ - base:                                                                         \
    call("get_" #NAME, kTyped, h, false, [&](CORBA_Environment *ev) {                              \
      TYPE zero{};                                                                                 \
      TYPE got = DynamicAny_DynAny_get_##NAME(h, ev);                                              \
      return same_bits(got, zero);                                                                 \
    });                                                                                            \
    break;

// Gets whose results are references or memory the caller frees.
#define GET_OWNED(NAME, TYPE, FREE)                                                                \
  case __COUNTER__ - base: {                                                                       \
    TYPE got = nullptr;                                                                            \
    call("get_" #NAME, kTyped, h, false, [&](CORBA_Environment *ev) {                              \
      got = DynamicAny_DynAny_get_##NAME(h, ev);                                                   \
      return got == nullptr;                                                                       \
    });                                                                                            \
    FREE;                                                                                          \
    break;                                                                                         \
  }

void Session::op_get(unsigned which)
{
  CORBA_Object h = pick();
  // As in op_insert, base makes the first macro line case 0. Seventeen lines follow, so get_any
  // falls to the default as number 17, and kFamilies lists 18 operations; adding a line means
  // changing that count.
  enum { base = __COUNTER__ + 1 };
  switch (which) {
    GET_PRIM(boolean, CORBA_boolean)
    GET_PRIM(octet, CORBA_octet)
    GET_PRIM(char, CORBA_char)
    GET_PRIM(short, CORBA_short)
    GET_PRIM(ushort, CORBA_unsigned_short)
    GET_PRIM(wchar, CORBA_wchar)
    GET_PRIM(long, CORBA_long)
    GET_PRIM(ulong, CORBA_unsigned_long)
    GET_PRIM(float, CORBA_float)
    GET_PRIM(double, CORBA_double)
    GET_PRIM(longdouble, CORBA_long_double)
    GET_PRIM(longlong, CORBA_long_long)
    GET_PRIM(ulonglong, CORBA_unsigned_long_long)
    GET_OWNED(string, CORBA_char *, CORBA_free(got))
    GET_OWNED(wstring, CORBA_wchar *, CORBA_free(got))
    GET_OWNED(typecode, CORBA_TypeCode, release_tc(got))
    GET_OWNED(reference, CORBA_Object, CORBA_Object_release(got, nullptr))
  default: {
    // A successful get_any must return an any, even if the one inside is empty.
    CORBA_any *got = nullptr;
    if (!call("get_any", kTyped, h, false, [&](CORBA_Environment *ev) {
          got = DynamicAny_DynAny_get_any(h, ev);
          return got == nullptr;
        }))
      CHECK(got != nullptr, "get_any gave no any");
    CORBA_free(got);
    break;
  }
  }
}

// --- Iteration ---

void Session::op_iterate(unsigned which)
{
  CORBA_Object h = pick();
  switch (which) {
  case 0: {
    // The position is drawn before the call and kept, because what seek may accept depends on it.
    const CORBA_long i = make_position();
    CORBA_boolean ok = CORBA_FALSE;
    if (!call("seek", kGuard, h, false,
              [&](CORBA_Environment *ev) {
                ok = DynamicAny_DynAny_seek(h, i, ev);
                return !ok;
              }) &&
        ok) {
      // The rules apply only when seek returned true. Kinds up to tk_fixed without components may
      // accept only -1; all remaining kinds are measured by component_count, so a struct of two
      // members may accept 0 and 1 but not 2.
      const int kind = kind_of(h);
      if (kind == CORBA_tk_union)
        CHECK(i == 0 || i == 1, "seek accepted a union position other than 0 and 1");
      else if (kind <= static_cast<int>(CORBA_tk_fixed) && kind != CORBA_tk_struct &&
               kind != CORBA_tk_except && kind != CORBA_tk_sequence && kind != CORBA_tk_array)
        CHECK(i == -1, "seek on a value without components");
      else
        CHECK(i >= 0 && static_cast<CORBA_unsigned_long>(i) < count_of(h),
              "seek accepted a position past the components");
    }
    break;
  }
  case 1:
    call("component_count", kGuard, h, false,
         [&](CORBA_Environment *ev) { return DynamicAny_DynAny_component_count(h, ev) == 0; });
    break;
  case 2: {
    CORBA_Object c = nullptr;
    call("current_component", kGuard | kTM | kIV | kNM, h, false, [&](CORBA_Environment *ev) {
      c = DynamicAny_DynAny_current_component(h, ev);
      return c == nullptr;
    });
    // c is null when there was no component or the call raised, and add ignores it then.
    add(c);
    break;
  }
  case 3:
    // False is both the zero of the type and the normal answer at the end of the components, so no
    // further check follows.
    call("next", kGuard, h, false,
         [&](CORBA_Environment *ev) { return !DynamicAny_DynAny_next(h, ev); });
    break;
  case 4:
    call("rewind", kGuard, h, false, [&](CORBA_Environment *ev) {
      DynamicAny_DynAny_rewind(h, ev);
      return true;
    });
    break;
  default: { // a step down the tree: seek to a small position and take the component there
    // Position and component are taken in one step because two separate steps would seldom pick
    // the same handle. The component goes into the pool, so repeating this reaches deeper levels.
    const CORBA_long i = static_cast<CORBA_long>(in_.below(4));
    call("seek", kGuard, h, false,
         [&](CORBA_Environment *ev) { return !DynamicAny_DynAny_seek(h, i, ev); });
    CORBA_Object c = nullptr;
    call("current_component", kGuard | kTM | kIV | kNM, h, false, [&](CORBA_Environment *ev) {
      c = DynamicAny_DynAny_current_component(h, ev);
      return c == nullptr;
    });
    add(c);
    break;
  }
  }
}

// --- DynEnum ---

void Session::op_enum(unsigned which)
{
  CORBA_Object h = pick();
  constexpr unsigned kEnum = kGuard | kTM | kIV;
  switch (which) {
  case 0: {
    CORBA_char *s = nullptr;
    if (!call("DynEnum_get_as_string", kEnum | kNM, h, false, [&](CORBA_Environment *ev) {
          s = DynamicAny_DynEnum_get_as_string(h, ev);
          // Null is the zero result, so a raise may leave no string behind, and success without
          // one is caught by the check below.
          return s == nullptr;
        }))
      CHECK(s != nullptr, "get_as_string gave no string");
    CORBA_free(s);
    break;
  }
  case 1: {
    // A name of the enum (absent ones as ""), another name, or null.
    std::string text = in_.text();
    const char *s = text.c_str();
    CORBA_TypeCode tc = type_of(h);
    CORBA_TypeCode ut = unalias(tc);
    // Null is tried one time in eight. Otherwise an enum with members gets one of its own names
    // half of the time, and everything else gets the random text, which seldom matches a name.
    if (in_.below(8) == 0) {
      s = nullptr;
    } else if (ut && ut->rec->kind == CORBA_tk_enum && ut->rec->sub_parts && in_.flag()) {
      const char *n = ut->rec->subnames[in_.below(ut->rec->sub_parts)];
      // Copying into text matters because the name belongs to the TypeCode that is released just
      // below, before the setter runs.
      text = n ? n : "";
      s = text.c_str();
    }
    release_tc(tc);
    if (!call("DynEnum_set_as_string", kEnum, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynEnum_set_as_string(h, s, ev);
          return true;
        })) {
      CHECK(s != nullptr, "set_as_string(NULL) did not raise");
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_char *got = DynamicAny_DynEnum_get_as_string(h, &ev);
      // Names are compared as text, so this also holds for an enum in which the same name appears
      // twice.
      CHECK(ev._major == CORBA_NO_EXCEPTION && got && strcmp(got, s) == 0,
            "get_as_string after set_as_string");
      CORBA_free(got);
    }
    break;
  }
  case 2:
    call("DynEnum_get_as_ulong", kEnum, h, false,
         [&](CORBA_Environment *ev) { return DynamicAny_DynEnum_get_as_ulong(h, ev) == 0; });
    break;
  default: {
    // gen_enum makes at most four names, so values 0 to 5 cover valid ordinals and the first
    // invalid ones, and the other half are arbitrary 32-bit numbers.
    const CORBA_unsigned_long v = in_.flag() ? in_.below(6) : in_.u32();
    if (!call("DynEnum_set_as_ulong", kEnum, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynEnum_set_as_ulong(h, v, ev);
          return true;
        })) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_unsigned_long got = DynamicAny_DynEnum_get_as_ulong(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION && got == v, "get_as_ulong after set_as_ulong");
    }
    break;
  }
  }
}

// --- DynStruct ---

const char *name_or_empty(const char *s)
{
  return s ? s : "";
}

// The pairs get_members gives must match the value pair by pair; returns whether they did.
bool members_match(const DynamicAny_NameValuePairSeq *got, const DynamicAny_NameValuePairSeq *want)
{
  if (got->_length != want->_length)
    return false;
  for (CORBA_unsigned_long i = 0; i < got->_length; i++) {
    // Null and "" are treated alike, as absent names may be given back in either form. The order
    // of the pairs counts: the same pairs in another order do not match.
    if (strcmp(name_or_empty(got->_buffer[i].id), name_or_empty(want->_buffer[i].id)) != 0 ||
        !equivalent(&got->_buffer[i].value, &want->_buffer[i].value))
      return false;
  }
  return true;
}

DynamicAny_NameValuePairSeq *members_of(CORBA_Object h)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  DynamicAny_NameValuePairSeq *seq = DynamicAny_DynStruct_get_members(h, &ev);
  // The exception is dropped, so a handle that is no struct and one whose value has no memory both
  // give null.
  CORBA_exception_free(&ev);
  return seq;
}

void Session::set_members(CORBA_Object h)
{
  // Pairs from a struct (h itself or another handle), then made short, long or mismatched.
  DynamicAny_NameValuePairSeq *orb = members_of(in_.flag() ? h : pick());
  // The records are copied but not the names and values they point to, which still belong to orb
  // or anys. Those must be freed only after the call and the comparison.
  std::vector<DynamicAny_NameValuePair> pairs;
  if (orb)
    pairs.assign(orb->_buffer, orb->_buffer + orb->_length);
  std::vector<CORBA_any *> anys; // kept until after the call
  DynamicAny_NameValuePairSeq seq{0, 0, nullptr, CORBA_FALSE};
  const DynamicAny_NameValuePairSeq *arg = &seq;
  // Variants 1 to 6 change the pairs, 7 and 8 change the argument around them, and 0 passes them
  // as they came, which gives calls that should succeed a fair share.
  const unsigned variant = in_.below(9);
  // The index is read for each variant, used or not, so the variant does not shift the input that
  // follows.
  const size_t i = pairs.empty() ? 0 : in_.below(pairs.size());
  switch (variant) {
  case 1: // short
    if (!pairs.empty())
      pairs.pop_back();
    break;
  case 2: { // long
    anys.push_back(make_any(pick()));
    pairs.push_back({const_cast<CORBA_char *>(name()), *anys.back()});
    break;
  }
  case 3: // a wrong or absent name
    if (!pairs.empty())
      pairs[i].id = const_cast<CORBA_char *>(in_.flag() ? "zz" : nullptr);
    break;
  case 4: // two pairs swapped
    if (pairs.size() > 1)
      std::swap(pairs[0], pairs[pairs.size() - 1]);
    break;
  case 5: // a value of another type (or the same, by chance)
    if (!pairs.empty()) {
      anys.push_back(make_any(pick()));
      pairs[i].value = *anys.back();
    }
    break;
  case 6: // a value without memory
    // Only the copy in pairs loses its pointer. The memory is still reachable from orb and is
    // freed with it.
    if (!pairs.empty())
      pairs[i].value._value = nullptr;
    break;
  default:
    break;
  }
  seq._length = seq._maximum = static_cast<CORBA_unsigned_long>(pairs.size());
  seq._buffer = pairs.data();
  if (variant == 7) { // no buffer
    // The length is raised to at least 1, because a missing buffer with length 0 would be a valid
    // empty list.
    seq._buffer = nullptr;
    seq._length = seq._length ? seq._length : 1;
  } else if (variant == 8) {
    arg = nullptr;
  }
  if (!call("DynStruct_set_members", kGuard | kTM | kIV | kNM, h, true, [&](CORBA_Environment *ev) {
        DynamicAny_DynStruct_set_members(h, arg, ev);
        return true;
      })) {
    DynamicAny_NameValuePairSeq *got = members_of(h);
    // Without value memory there is nothing to read members from, so null is accepted for such a
    // handle alone.
    CHECK(got || has_null_value(h), "no members after set_members");
    if (got) {
      // Members could be read, so the call accepted its argument. That is wrong for null, and for
      // a missing buffer with a length above 0.
      CHECK(arg && (arg->_buffer || arg->_length == 0), "set_members accepted no pairs");
      CHECK(members_match(got, arg), "set_members wrote other values");
      CORBA_free(got);
    }
  }
  for (CORBA_any *a : anys)
    CORBA_free(a);
  // This comes after the comparison, since the pairs and so arg point into this list.
  CORBA_free(orb);
  touch_all();
}

void Session::set_members_as_dyn_any(CORBA_Object h)
{
  // Pairs from get_members_as_dyn_any of a struct, their DynAnys perhaps replaced by handles of
  // the pool (nil, foreign, invalidated, of another type, components of h).
  CORBA_Object from = in_.flag() ? h : pick();
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  DynamicAny_NameDynAnyPairSeq *orb = DynamicAny_DynStruct_get_members_as_dyn_any(from, &ev);
  CORBA_exception_free(&ev);
  std::vector<DynamicAny_NameDynAnyPair> pairs;
  if (orb)
    pairs.assign(orb->_buffer, orb->_buffer + orb->_length);
  // About a quarter of the handles are replaced by ones from the pool. The pairs only borrow their
  // handles, so overwriting one loses no reference: orb still owns the old one and the pool the
  // new one.
  for (auto &p : pairs) {
    if (in_.below(4) == 0)
      p.value = pick();
  }
  const unsigned variant = in_.below(6);
  if (variant == 1 && !pairs.empty())
    pairs.pop_back();
  else if (variant == 2)
    pairs.push_back({const_cast<CORBA_char *>(name()), pick()});
  else if (variant == 3 && !pairs.empty())
    pairs[0].id = const_cast<CORBA_char *>("zz");
  DynamicAny_NameDynAnyPairSeq seq{static_cast<CORBA_unsigned_long>(pairs.size()),
                                   static_cast<CORBA_unsigned_long>(pairs.size()), pairs.data(),
                                   CORBA_FALSE};
  const DynamicAny_NameDynAnyPairSeq *arg = variant == 5 ? nullptr : &seq;
  if (variant == 4) {
    seq._buffer = nullptr;
    seq._length = seq._length ? seq._length : 1;
  }
  // What the members must be afterwards: the sources' values as they are now.
  std::vector<CORBA_any *> want;
  // Taking the values before the call matters when a source is part of h: writing one member could
  // change what a later source shows.
  for (const auto &p : pairs)
    want.push_back(snapshot(p.value));
  if (!call("DynStruct_set_members_as_dyn_any", kGuard | kTM | kIV | kNM, h, true,
            [&](CORBA_Environment *e) {
              DynamicAny_DynStruct_set_members_as_dyn_any(h, arg, e);
              return true;
            })) {
    DynamicAny_NameValuePairSeq *got = members_of(h);
    CHECK(got || has_null_value(h), "no members after set_members_as_dyn_any");
    if (got) {
      // Here the count is compared with pairs, not with the length in arg, which the variant
      // without a buffer may have changed.
      CHECK(arg && got->_length == pairs.size(), "set_members_as_dyn_any took a wrong count");
      for (CORBA_unsigned_long i = 0; i < got->_length; i++) {
        // A source that gave no any has a null entry, so accepting such a handle is reported like
        // a wrong value.
        CHECK(want[i] && equivalent(&got->_buffer[i].value, want[i]),
              "set_members_as_dyn_any wrote other values");
      }
      CORBA_free(got);
    }
  }
  for (CORBA_any *a : want)
    CORBA_free(a);
  CORBA_free(orb);
  touch_all();
}

void Session::op_struct(unsigned which)
{
  CORBA_Object h = pick();
  constexpr unsigned kStruct = kGuard | kTM;
  switch (which) {
  case 0: {
    CORBA_char *s = nullptr;
    if (!call("DynStruct_current_member_name", kStruct | kIV | kNM, h, false,
              [&](CORBA_Environment *ev) {
                s = DynamicAny_DynStruct_current_member_name(h, ev);
                return s == nullptr;
              }))
      CHECK(s != nullptr, "current_member_name gave no name");
    CORBA_free(s);
    break;
  }
  case 1:
    call("DynStruct_current_member_kind", kStruct | kIV, h, false, [&](CORBA_Environment *ev) {
      // tk_null is the zero of this type and can also be the true kind of a member, so success is
      // not checked any further.
      return DynamicAny_DynStruct_current_member_kind(h, ev) == CORBA_tk_null;
    });
    break;
  case 2: {
    DynamicAny_NameValuePairSeq *got = nullptr;
    if (!call("DynStruct_get_members", kStruct | kNM, h, false, [&](CORBA_Environment *ev) {
          got = DynamicAny_DynStruct_get_members(h, ev);
          return got == nullptr;
        })) {
      CHECK(got || has_null_value(h), "get_members gave nothing");
      if (got) {
        // The list is read a second time and compared in full, which touches each name and value
        // of both copies and shows that reading changes nothing.
        DynamicAny_NameValuePairSeq *again = members_of(h);
        CHECK(again && members_match(got, again), "get_members gave a broken copy");
        CORBA_free(again);
      }
    }
    CORBA_free(got);
    break;
  }
  case 3:
    set_members(h);
    break;
  case 4: {
    DynamicAny_NameDynAnyPairSeq *got = nullptr;
    // kPartial lets a raising call still return a list. Because of that, the loop and the free
    // below run on got whether or not the call raised.
    if (!call("DynStruct_get_members_as_dyn_any", kStruct | kNM | kPartial, h, false,
              [&](CORBA_Environment *ev) {
                got = DynamicAny_DynStruct_get_members_as_dyn_any(h, ev);
                return got == nullptr;
              }))
      CHECK(got || has_null_value(h), "get_members_as_dyn_any gave nothing");
    for (CORBA_unsigned_long i = 0; got && i < got->_length; i++) {
      if (in_.flag())
        add(CORBA_Object_duplicate(got->_buffer[i].value, nullptr));
    }
    CORBA_free(got);
    break;
  }
  default:
    set_members_as_dyn_any(h);
    break;
  }
}

// --- DynSequence ---

// (transfer full) The elements as anys, or null; *too_many tells whether there are more than
// memory can hold as anys (a sequence of size-0 elements may be of any length).
DynamicAny_AnySeq *elements_of(CORBA_Object h, bool *too_many = nullptr)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  DynamicAny_AnySeq *seq = DynamicAny_DynSequence_get_elements(h, &ev);
  // The id is examined before the environment is freed. Only NO_MEMORY is reported this way; other
  // exceptions simply give null.
  if (too_many)
    *too_many = ev._id && strcmp(ev._id, ex_CORBA_NO_MEMORY) == 0;
  CORBA_exception_free(&ev);
  return seq;
}

// The first elements of got must be equivalent to want's; returns whether they are.
bool elements_match(const DynamicAny_AnySeq *got, const CORBA_any *const *want, size_t n)
{
  // Only the common part is compared, and the lengths themselves are not: three elements read back
  // against two wanted compare the first two. With n = 0 the answer is true without a look at got.
  const size_t m = got->_length < n ? got->_length : n;
  for (size_t i = 0; i < m; i++) {
    if (!want[i] || !equivalent(&got->_buffer[i], want[i]))
      return false;
  }
  return true;
}

void Session::set_elements(CORBA_Object h)
{
  // Anys from a sequence's elements, or built from the pool, then made short, long, mismatched.
  DynamicAny_AnySeq *orb = elements_of(in_.flag() ? h : pick());
  std::vector<CORBA_any> elems;
  std::vector<CORBA_any *> anys;
  if (orb)
    elems.assign(orb->_buffer, orb->_buffer + orb->_length);
  else
    for (unsigned n = in_.below(4); n > 0; n--) {
      // Without a source sequence, up to three anys are made from handles of the pool. They are
      // kept in anys because elems holds only shallow copies of them.
      anys.push_back(make_any(pick()));
      elems.push_back(*anys.back());
    }
  // Variant 1 shortens the list, 2 lengthens it, 3 replaces an element, 4 removes a value's
  // memory, 5 the buffer and 6 the whole argument; 0 and 7 leave it alone.
  const unsigned variant = in_.below(8);
  const size_t i = elems.empty() ? 0 : in_.below(elems.size());
  if (variant == 1 && !elems.empty()) {
    elems.pop_back();
  } else if (variant == 2 || (variant == 3 && !elems.empty())) {
    anys.push_back(make_any(pick()));
    if (variant == 2)
      elems.push_back(*anys.back());
    else
      elems[i] = *anys.back();
  } else if (variant == 4 && !elems.empty()) {
    elems[i]._value = nullptr;
  }
  DynamicAny_AnySeq seq{static_cast<CORBA_unsigned_long>(elems.size()),
                        static_cast<CORBA_unsigned_long>(elems.size()), elems.data(), CORBA_FALSE};
  const DynamicAny_AnySeq *arg = variant == 6 ? nullptr : &seq;
  if (variant == 5) {
    seq._buffer = nullptr;
    seq._length = seq._length ? seq._length : 1;
  }
  std::vector<const CORBA_any *> want;
  // These are pointers into elems, so the vector must not change from here on.
  for (const CORBA_any &a : elems)
    want.push_back(&a);
  if (!call("DynSequence_set_elements", kGuard | kTM | kIV | kNM, h, true,
            [&](CORBA_Environment *ev) {
              DynamicAny_DynSequence_set_elements(h, arg, ev);
              return true;
            })) {
    bool too_many = false;
    DynamicAny_AnySeq *got = elements_of(h, &too_many);
    // A sequence of zero-size elements can be too long to be listed as anys even though the setter
    // worked, so running out of memory on reading back is accepted too.
    CHECK(got || too_many || has_null_value(h), "no elements after set_elements");
    if (got) {
      // Without a buffer only a call that examined no element may succeed.
      CHECK(arg != nullptr, "set_elements(NULL) did not raise");
      CHECK(elements_match(got, want.data(), seq._buffer ? want.size() : 0),
            "set_elements wrote other values");
      CORBA_free(got);
    }
  }
  for (CORBA_any *a : anys)
    CORBA_free(a);
  // As in set_members, the lists are freed only now because elems and want point into their
  // memory.
  CORBA_free(orb);
  touch_all();
}

void Session::set_elements_as_dyn_any(CORBA_Object h)
{
  CORBA_Object from = in_.flag() ? h : pick();
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  DynamicAny_DynAnySeq *orb = DynamicAny_DynSequence_get_elements_as_dyn_any(from, &ev);
  CORBA_exception_free(&ev);
  std::vector<CORBA_Object> elems;
  // The handles are borrowed from orb, or from the pool if there is no list. No add happens before
  // the call, so none of them can go away in between.
  if (orb)
    elems.assign(orb->_buffer, orb->_buffer + orb->_length);
  else
    for (unsigned n = in_.below(4); n > 0; n--)
      elems.push_back(pick());
  // Replacing about a quarter of the handles mixes nil, foreign and wrongly typed ones, or
  // components of h itself, into a list that is otherwise valid.
  for (CORBA_Object &e : elems) {
    if (in_.below(4) == 0)
      e = pick();
  }
  const unsigned variant = in_.below(6);
  if (variant == 1 && !elems.empty())
    elems.pop_back();
  else if (variant == 2)
    elems.push_back(pick());
  DynamicAny_DynAnySeq seq{static_cast<CORBA_unsigned_long>(elems.size()),
                           static_cast<CORBA_unsigned_long>(elems.size()), elems.data(),
                           CORBA_FALSE};
  const DynamicAny_DynAnySeq *arg = variant == 5 ? nullptr : &seq;
  if (variant == 4) {
    seq._buffer = nullptr;
    seq._length = seq._length ? seq._length : 1;
  }
  std::vector<CORBA_any *> want;
  // The values are recorded before the call, because elements of h may be among the sources and
  // are overwritten by it.
  for (CORBA_Object e : elems)
    want.push_back(snapshot(e));
  if (!call("DynSequence_set_elements_as_dyn_any", kGuard | kTM | kIV | kNM, h, true,
            [&](CORBA_Environment *e) {
              DynamicAny_DynSequence_set_elements_as_dyn_any(h, arg, e);
              return true;
            })) {
    bool too_many = false;
    DynamicAny_AnySeq *got = elements_of(h, &too_many);
    CHECK(got || too_many || has_null_value(h), "no elements after set_elements_as_dyn_any");
    if (got) {
      CHECK(arg != nullptr, "set_elements_as_dyn_any(NULL) did not raise");
      // Without a buffer there are no expected values, so 0 entries are compared; otherwise each
      // handle's earlier value must be found in its place.
      CHECK(elements_match(got, want.data(), seq._buffer ? want.size() : 0),
            "set_elements_as_dyn_any wrote other values");
      CORBA_free(got);
    }
  }
  for (CORBA_any *a : want)
    CORBA_free(a);
  CORBA_free(orb);
  touch_all();
}

void Session::op_sequence(unsigned which)
{
  CORBA_Object h = pick();
  constexpr unsigned kSeq = kGuard | kTM;
  switch (which) {
  case 0: {
    CORBA_unsigned_long n = 0;
    if (!call("DynSequence_get_length", kSeq, h, false, [&](CORBA_Environment *ev) {
          n = DynamicAny_DynSequence_get_length(h, ev);
          // Both 0 and 4294967295 count as the zero result: the second is what get_length gives
          // when there is no length to report.
          return n == 0 || n == 4294967295u;
        }))
      CHECK(n == count_of(h) || (n == 4294967295u && has_null_value(h)),
            "get_length differs from component_count");
    break;
  }
  case 1: {
    // The length is drawn with faults off and before the call, as make_length itself queries h.
    const CORBA_unsigned_long n = make_length(h);
    if (!call("DynSequence_set_length", kSeq | kIV | kNM, h, true, [&](CORBA_Environment *ev) {
          DynamicAny_DynSequence_set_length(h, n, ev);
          return true;
        })) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_unsigned_long got = DynamicAny_DynSequence_get_length(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION, "get_length after set_length raised");
      // On a DynAny without value memory the setter may succeed and the length still be
      // 4294967295. In all other cases the new length must be exactly n.
      CHECK(got == n || (got == 4294967295u && has_null_value(h)), "set_length did not take");
    }
    // Changing the length can move or free the element buffer that component handles view, so the
    // whole pool is read at once.
    touch_all();
    break;
  }
  case 2: {
    DynamicAny_AnySeq *got = nullptr;
    if (!call("DynSequence_get_elements", kSeq | kNM, h, false, [&](CORBA_Environment *ev) {
          got = DynamicAny_DynSequence_get_elements(h, ev);
          return got == nullptr;
        })) {
      CHECK(got || has_null_value(h), "get_elements gave nothing");
      if (got) {
        DynamicAny_AnySeq *again = elements_of(h);
        // The count has to be compared separately, because elements_match looks only at the part
        // both lists share.
        CHECK(again && again->_length == got->_length, "get_elements gave a wrong count");
        std::vector<const CORBA_any *> want;
        for (CORBA_unsigned_long i = 0; i < again->_length; i++)
          want.push_back(&again->_buffer[i]);
        CHECK(elements_match(got, want.data(), want.size()), "get_elements gave a broken copy");
        CORBA_free(again);
      }
    }
    CORBA_free(got);
    break;
  }
  case 3:
    set_elements(h);
    break;
  case 4: {
    DynamicAny_DynAnySeq *got = nullptr;
    if (!call("DynSequence_get_elements_as_dyn_any", kSeq | kNM | kPartial, h, false,
              [&](CORBA_Environment *ev) {
                got = DynamicAny_DynSequence_get_elements_as_dyn_any(h, ev);
                return got == nullptr;
              }))
      CHECK(got || has_null_value(h), "get_elements_as_dyn_any gave nothing");
    for (CORBA_unsigned_long i = 0; got && i < got->_length; i++) {
      // The flag is read for each element, and add takes over the duplicated reference while got
      // keeps its own.
      if (in_.flag())
        add(CORBA_Object_duplicate(got->_buffer[i], nullptr));
    }
    CORBA_free(got);
    break;
  }
  default:
    set_elements_as_dyn_any(h);
    break;
  }
}

// --- DynUnion and DynArray ---

void Session::op_union(unsigned which)
{
  CORBA_Object h = pick();
  // The set has no guard bits: even nil must lead to NO_IMPLEMENT, so the operation may not look
  // at its handle first. When one of these gets implemented, its set has to change along with it.
  constexpr unsigned kNot = kNI | kMustRaise;
  switch (which) {
  case 0: {
    CORBA_Object d = nullptr;
    call("DynUnion_get_discriminator", kNot, h, false, [&](CORBA_Environment *ev) {
      d = DynamicAny_DynUnion_get_discriminator(h, ev);
      // The call has to raise, and a raise requires a null result, so there is never a handle to
      // add to the pool here.
      return d == nullptr;
    });
    break;
  }
  case 1: {
    CORBA_Object d = pick();
    call("DynUnion_set_discriminator", kNot, h, false, [&](CORBA_Environment *ev) {
      DynamicAny_DynUnion_set_discriminator(h, d, ev);
      return true;
    });
    break;
  }
  case 2:
    call("DynUnion_set_to_default_member", kNot, h, false, [&](CORBA_Environment *ev) {
      DynamicAny_DynUnion_set_to_default_member(h, ev);
      return true;
    });
    break;
  case 3:
    call("DynUnion_set_to_no_active_member", kNot, h, false, [&](CORBA_Environment *ev) {
      DynamicAny_DynUnion_set_to_no_active_member(h, ev);
      return true;
    });
    break;
  case 4:
    // This one answers with a value, so it has no kMustRaise. True without an exception passes,
    // while a raising call must return false.
    call("DynUnion_has_no_active_member", kGuard, h, false,
         [&](CORBA_Environment *ev) { return !DynamicAny_DynUnion_has_no_active_member(h, ev); });
    break;
  case 5:
    call("DynUnion_discriminator_kind", kGuard | kTM | kIV, h, false, [&](CORBA_Environment *ev) {
      return DynamicAny_DynUnion_discriminator_kind(h, ev) == CORBA_tk_null;
    });
    break;
  case 6: {
    CORBA_Object m = nullptr;
    call("DynUnion_member", kNot, h, false, [&](CORBA_Environment *ev) {
      m = DynamicAny_DynUnion_member(h, ev);
      return m == nullptr;
    });
    break;
  }
  case 7: {
    CORBA_char *s = nullptr;
    // The string is the only memory this family returns to the caller here, hence NO_MEMORY in the
    // set and the free below.
    if (!call("DynUnion_member_name", kGuard | kIV | kNM, h, false, [&](CORBA_Environment *ev) {
          s = DynamicAny_DynUnion_member_name(h, ev);
          return s == nullptr;
        }))
      CHECK(s != nullptr, "member_name gave no name");
    CORBA_free(s);
    break;
  }
  case 8:
    call("DynUnion_member_kind", kGuard | kTM | kIV, h, false, [&](CORBA_Environment *ev) {
      return DynamicAny_DynUnion_member_kind(h, ev) == CORBA_tk_null;
    });
    break;
  case 9: {
    DynamicAny_AnySeq *got = nullptr;
    call("DynArray_get_elements", kNot, h, false, [&](CORBA_Environment *ev) {
      got = DynamicAny_DynArray_get_elements(h, ev);
      return got == nullptr;
    });
    break;
  }
  default: {
    // The elements come from another pick, so they seldom belong to h. They are null when that
    // handle is no sequence, and they are freed after the call because arg only borrows them.
    DynamicAny_AnySeq *elems = elements_of(pick());
    const DynamicAny_AnySeq *arg = in_.flag() ? elems : nullptr;
    call("DynArray_set_elements", kNot, h, false, [&](CORBA_Environment *ev) {
      DynamicAny_DynArray_set_elements(h, arg, ev);
      return true;
    });
    CORBA_free(elems);
    break;
  }
  }
}

// --- References ---

void Session::op_handles(unsigned which)
{
  switch (which) {
  case 0: { // release one reference (never nil's slot)
    // The pool shrinks with each release and can end up with nil alone; there is then nothing to
    // release, and below(0) would pick a slot that does not exist.
    if (pool_.size() < 2)
      break;
    g_op = "CORBA_Object_release";
    size_t slot = 1 + in_.below(pool_.size() - 1);
    CORBA_Object_release(pool_[slot], nullptr);
    // The entry must go together with its reference, or the pool would hold a dangling handle.
    // Components of a released DynAny may still be in the pool, and touch_all checks that they
    // stay readable.
    pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(slot));
    touch_all();
    break;
  }
  case 1: // a second reference to a handle
    // Two slots with the same handle let one of them be released while the other is still used.
    // For nil the duplicate is nil and add drops it.
    add(CORBA_Object_duplicate(pick(), nullptr));
    break;
  case 2:
    g_op = "touch";
    touch_all();
    break;
  case 3:
    populate(pick(), 0);
    break;
  default: // the release callback refuses null
    g_op = "DynamicAny_DynAny_release_fn";
    DynamicAny_DynAny_release_fn(nullptr);
    break;
  }
}

// --- One input ---

void Session::step()
{
  // Families of operations, by how many operations each holds.
  struct Family {
    void (Session::*op)(unsigned);
    unsigned count;
  };
  // Each count must equal the number of cases in its function, the default included: a smaller one
  // hides operations, and a larger one makes the default more frequent. New families go in here
  // with their own count.
  static const Family kFamilies[] = {
      {&Session::op_factory, 4}, {&Session::op_whole, 6},    {&Session::op_insert, 17},
      {&Session::op_get, 18},    {&Session::op_iterate, 6},  {&Session::op_enum, 4},
      {&Session::op_struct, 6},  {&Session::op_sequence, 6}, {&Session::op_union, 11},
      {&Session::op_handles, 5},
  };
  unsigned total = 0;
  for (const Family &f : kFamilies)
    total += f.count;
  // The counts add up to 83, which one byte can cover; a total above 256 would leave the last
  // operations out of reach.
  unsigned which = in_.below(total);
  fault_after_ = -1;
  if (faults_) {
    const uint8_t k = in_.byte();
    // In inputs with faults, 32 of the 256 byte values arm the injector, with a value from 0 to
    // 31. The rest of the calls run normally, so the handles still reach interesting states.
    if (k < 32)
      fault_after_ = k;
  }
  for (const Family &f : kFamilies) {
    // The number is reduced by each family it skips: 12 becomes 8 after the factory's 4 and then 2
    // after the 6 of op_whole, so op_insert runs case 2, insert_char.
    if (which < f.count) {
      (this->*f.op)(which);
      return;
    }
    which -= f.count;
  }
}

void Session::run()
{
  // One byte sets both options: 8 is divisible by 4, so faults are on, and 8 % 3 = 2 gives three
  // TypeCodes. A header of 0 gives faults and one type.
  const uint8_t header = in_.byte();
  faults_ = (header & 3) == 0;
  for (unsigned n = 1 + header % 3; n > 0; n--)
    tcs_.push_back(gen_tc(0));
  if (g_trace) {
    fprintf(stderr, "faults %d\n", faults_);
    for (CORBA_TypeCode tc : tcs_)
      fprintf(stderr, "type %s\n", describe(tc).c_str());
  }

  // The pool: nil, a TypeCode passed as a handle, a DynAny for each TypeCode.
  pool_.push_back(CORBA_OBJECT_NIL);
  // The reference is duplicated since the pool releases each of its entries, while tcs_ only
  // borrows.
  pool_.push_back(CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(tcs_[0]), nullptr));
  for (CORBA_TypeCode tc : tcs_) {
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    g_op = "initial create_dyn_any_from_type_code";
    CORBA_Object d = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, tc, &ev);
    // check_env is called directly, as there is no target and faults are not armed yet. A type may
    // still be refused with NO_MEMORY; d is then null and the pool gets no handle for it.
    if (!check_env(ev, kNM))
      CHECK(d != nullptr, "no DynAny");
    CORBA_exception_free(&ev);
    add(d);
  }

  // A step that starts on the last bytes still finishes, with 0 for each missing one. The cap
  // keeps a long input from running for too long.
  for (int i = 0; i < kMaxCalls && !in_.done(); i++)
    step();
  g_op = "final touch";
  // This last read comes while all references are still held, so damage done by the final step is
  // found before the destructor releases anything.
  touch_all();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // With this setting GLib's slices come from malloc, so a sanitizer can see each one. It must be
  // set before GLib allocates its first slice, and the 0 keeps a value already in the environment.
  setenv("G_SLICE", "always-malloc", 0);
  g_trace = getenv("DYNANY_FUZZ_TRACE") != nullptr;
  g_log_set_default_handler(log_handler, nullptr);
  // The default handler covers domains without a handler of their own. This second one is for
  // messages without a domain, and the fatal and recursion flags must be in the mask or such
  // messages would bypass it.
  g_log_set_handler(nullptr,
                    GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                    log_handler, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  {
    // The inner block ends the session before "idle" is set, so a failure during the destructor's
    // releases is still reported as "release".
    Session s(data, size);
    s.run();
  }
  g_op = "idle";
  return 0;
}
