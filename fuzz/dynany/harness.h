// What the parts of the DynamicAny fuzz harness share: the exceptions each operation may raise
// and the check of an environment, the input reader, helpers over the public API, and the
// session with the templates every checked call goes through. The byte format the input is read in
// belongs to the session's readers (session.cc, typecodes.cc) and to the order in which the
// operation files draw their arguments; the seed corpus in fuzz/corpus/dynany/ depends on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/common/input.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"

namespace dynany_fuzz {

// --- Exceptions each operation may raise ---

enum : unsigned {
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

constexpr unsigned kGuard = kBP | kONE;
constexpr unsigned kTyped = kGuard | kTM | kIV | kNM;

extern const char *g_op; // the call being checked, for the abort message
extern bool g_trace;     // DYNANY_FUZZ_TRACE set: every checked call is printed

[[noreturn]] void violation(const char *what, const char *detail = "");

#define CHECK(cond, what)                                                                          \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      violation(what, #cond);                                                                      \
  } while (0)

// Checks what a call left in ev against the allowed set; returns whether it raised.
bool check_env(const CORBA_Environment &ev, unsigned allowed);

// --- Input ---

using fuzzgen::Input;

// --- Helpers over the public API (run without fault injection) ---

std::string describe(CORBA_TypeCode tc); // a TypeCode as text, for tracing
CORBA_TypeCode unalias(CORBA_TypeCode tc);
CORBA_any *snapshot(CORBA_Object h); // (transfer full) h's value as an any, or null
bool equivalent(const CORBA_any *a, const CORBA_any *b);
CORBA_TypeCode type_of(CORBA_Object h); // (transfer full) h's type, or null
void release_tc(CORBA_TypeCode tc);
int kind_of(CORBA_Object h);         // the unaliased kind of h's type, or -1
bool has_null_value(CORBA_Object h); // h is valid and has no value memory
CORBA_unsigned_long count_of(CORBA_Object h);
// (transfer full) A new any record over type tc (a new reference) and value val (taken over).
CORBA_any *any_over(CORBA_TypeCode tc, void *val);
// (transfer full) h's members as pairs, or null.
DynamicAny_NameValuePairSeq *members_of(CORBA_Object h);
// (transfer full) h's elements as anys, or null; *too_many tells whether there are more than
// memory can hold as anys (a sequence of size-0 elements may be of any length).
DynamicAny_AnySeq *elements_of(CORBA_Object h, bool *too_many = nullptr);

// Runs f(ev) with a fresh environment, drops whatever it raised and returns its result.
template <class F> auto quietly(F &&f)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  auto result = f(&ev);
  CORBA_exception_free(&ev);
  return result;
}

// Whether v is the zero of its type, bit for bit: what a call that raised must return.
template <class T> bool is_zero(const T &v)
{
  const T zero{};
  return memcmp(&v, &zero, sizeof(T)) == 0;
}

// How a round trip compares what a getter gave with what the setter was given: scalars,
// TypeCodes and references bit for bit, strings and anys by content.
template <class T> bool agrees(T got, T want)
{
  return memcmp(&got, &want, sizeof(T)) == 0;
}
bool agrees(const CORBA_char *got, const CORBA_char *want);
bool agrees(const CORBA_wchar *got, const CORBA_wchar *want);
bool agrees(const CORBA_any *got, const CORBA_any *want);

// Drops what a getter gave: scalars own nothing.
template <class T> void drop(T)
{
}
void drop(CORBA_char *s);
void drop(CORBA_wchar *s);
void drop(CORBA_any *a);
void drop(CORBA_TypeCode tc);
void drop(CORBA_Object obj);

// Keeps a parameter out of template argument deduction, so that the argument converts to it.
template <class T> struct Plain {
  using type = T;
};

// The list a list setter is given: over items, or (no_buffer) a length of at least one without
// a buffer, or (no_list) none at all. seq and items must outlive the call.
template <class Seq, class T>
const Seq *list_arg(Seq *seq, std::vector<T> &items, bool no_buffer, bool no_list)
{
  seq->_maximum = seq->_length = static_cast<CORBA_unsigned_long>(items.size());
  seq->_buffer = no_buffer ? nullptr : items.data();
  if (no_buffer && seq->_length == 0)
    seq->_length = 1;
  seq->_release = CORBA_FALSE;
  return no_list ? nullptr : seq;
}

// The DynAny an element of a DynAny list stands for.
inline CORBA_Object &dyn_any_of(CORBA_Object &obj)
{
  return obj;
}
inline CORBA_Object &dyn_any_of(DynamicAny_NameDynAnyPair &pair)
{
  return pair.value;
}

// (transfer full, each) The values of the DynAnys in items as they are now, null where one
// has none: what a setter given those DynAnys must write.
template <class T> std::vector<CORBA_any *> snapshots(std::vector<T> &items)
{
  std::vector<CORBA_any *> values;
  for (T &item : items)
    values.push_back(snapshot(dyn_any_of(item)));
  return values;
}

// --- The session: TypeCodes, handles and calls of one input ---

constexpr int kMaxDepth = 4;
constexpr size_t kMaxPool = 24;
constexpr int kMaxCalls = 100;

class Session {
public:
  Session(const uint8_t *data, size_t size) : in_(data, size)
  {
  }
  ~Session();
  void run();

private:
  // TypeCodes (typecodes.cc)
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

  // Handles (session.cc)
  CORBA_Object pick();
  void add(CORBA_Object obj);
  void touch_all();
  void populate(CORBA_Object h, int depth);
  CORBA_Object current_component(CORBA_Object h);
  CORBA_Object component_at(CORBA_Object h, CORBA_long i);

  // Arguments (session.cc)
  CORBA_any *make_any(CORBA_Object like);
  CORBA_Object make_reference();
  CORBA_TypeCode make_typecode_value();
  CORBA_long make_position();
  CORBA_unsigned_long make_length(CORBA_Object h);

  // Calls
  template <class F>
  bool call(const char *name, unsigned allowed, CORBA_Object target, bool mutates, F &&f);
  bool apply(const char *name, unsigned allowed, CORBA_Object h, bool mutates,
             void (*op)(CORBA_Object, CORBA_Environment *));
  template <class A>
  bool apply(const char *name, unsigned allowed, CORBA_Object h, bool mutates,
             void (*op)(CORBA_Object, A, CORBA_Environment *), typename Plain<A>::type arg);
  template <class In, class Out>
  void round_trip(const char *name, unsigned allowed, CORBA_Object h,
                  void (*set)(CORBA_Object, In, CORBA_Environment *),
                  Out (*get)(CORBA_Object, CORBA_Environment *), typename Plain<In>::type v);
  template <class T>
  void get_round(const char *name, CORBA_Object h, T (*get)(CORBA_Object, CORBA_Environment *));
  template <class T>
  bool fetch(const char *name, unsigned allowed, CORBA_Object h,
             T (*get)(CORBA_Object, CORBA_Environment *), T *got);
  template <class Seq>
  void take_dyn_anys(const char *name, unsigned allowed, CORBA_Object h,
                     Seq *(*get)(CORBA_Object, CORBA_Environment *));
  void arm();
  void disarm();
  void step();

  // Operations on any DynAny (value_ops.cc)
  void op_factory(unsigned which);
  void op_whole(unsigned which);
  void op_insert(unsigned which);
  void op_get(unsigned which);
  void op_iterate(unsigned which);

  // Operations of the constructed types (constructed_ops.cc, sequence_ops.cc)
  void op_enum(unsigned which);
  void op_struct(unsigned which);
  void op_sequence(unsigned which);
  void op_union(unsigned which);
  void op_bulk(unsigned which);
  void set_members(CORBA_Object h);
  void set_members_as_dyn_any(CORBA_Object h);
  void set_elements(CORBA_Object h);
  void set_elements_as_dyn_any(CORBA_Object h);
  template <class T> void mix_in_pool(std::vector<T> &items);
  void finish_list_set(const std::vector<CORBA_any *> &anys, void *orb);

  // The pool itself (session.cc)
  void op_handles(unsigned which);

  Input in_;
  std::vector<CORBA_TypeCode> owned_tcs_; // one reference each
  std::vector<CORBA_TypeCode> tcs_;       // the generated TypeCodes (borrowed from owned_tcs_)
  std::vector<CORBA_Object> pool_;        // one reference each (nil holds none)
  bool faults_ = false;                   // this input makes allocations fail
  long fault_after_ = -1;                 // for the current call
};

// Runs one library call under the checks every call gets: f(ev) makes the call and returns
// whether its result is the zero of its type. When the call raised, or when it changes no value,
// the target's value must be what it was before. Returns whether the call raised.
template <class F>
bool Session::call(const char *name, unsigned allowed, CORBA_Object target, bool mutates, F &&f)
{
  g_op = name;
  if (g_trace)
    fprintf(stderr, "call %s on %p\n", name, static_cast<void *>(target));
  CORBA_any *before = target ? snapshot(target) : nullptr;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  arm();
  const bool zero = f(&ev);
  disarm();
  if (g_trace)
    fprintf(stderr, "  -> %s (faults after %ld)\n", ev._id ? ev._id : "ok", fault_after_);
  const bool raised = check_env(ev, allowed);
  if (raised && !zero && !(allowed & kPartial))
    violation("raised but returned a non-zero result", ev._id);
  if (before && (raised || !mutates)) {
    CORBA_any *after = snapshot(target);
    CHECK(after != nullptr, "the target became unusable");
    CHECK(equivalent(before, after), "the value changed");
    CORBA_free(after);
  }
  CORBA_free(before);
  CORBA_exception_free(&ev);
  g_op = name;
  return raised;
}

// Runs an operation of h that takes one argument and returns nothing under call(); returns
// whether it raised.
template <class A>
bool Session::apply(const char *name, unsigned allowed, CORBA_Object h, bool mutates,
                    void (*op)(CORBA_Object, A, CORBA_Environment *), typename Plain<A>::type arg)
{
  return call(name, allowed, h, mutates, [&](CORBA_Environment *ev) {
    op(h, arg, ev);
    return true;
  });
}

// Sets v through a setter of h under call(); when that succeeded, the matching getter must not
// raise and must give v back.
template <class In, class Out>
void Session::round_trip(const char *name, unsigned allowed, CORBA_Object h,
                         void (*set)(CORBA_Object, In, CORBA_Environment *),
                         Out (*get)(CORBA_Object, CORBA_Environment *), typename Plain<In>::type v)
{
  if (apply(name, allowed, h, true, set, v))
    return;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  Out got = get(h, &ev);
  CHECK(ev._major == CORBA_NO_EXCEPTION, "the get after a successful set raised");
  CHECK(agrees(got, v), "the get after a successful set gave another value");
  drop(got);
}

// Runs a getter of h under call() and leaves its result in *got, also when it raised (the zero
// of T then, but for the getters that may return part of a result). Returns whether it raised.
template <class T>
bool Session::fetch(const char *name, unsigned allowed, CORBA_Object h,
                    T (*get)(CORBA_Object, CORBA_Environment *), T *got)
{
  return call(name, allowed, h, false, [&](CORBA_Environment *ev) {
    *got = get(h, ev);
    return is_zero(*got);
  });
}

// Replaces about one in four of the DynAnys in items by a handle of the pool: nil, foreign,
// invalidated, of another type, or a component of the target itself.
template <class T> void Session::mix_in_pool(std::vector<T> &items)
{
  for (T &item : items) {
    if (in_.below(4) == 0)
      dyn_any_of(item) = pick();
  }
}

// Takes a list of DynAnys from h (a call that did not raise must give one unless h has no
// value), and puts some of them into the pool.
template <class Seq>
void Session::take_dyn_anys(const char *name, unsigned allowed, CORBA_Object h,
                            Seq *(*get)(CORBA_Object, CORBA_Environment *))
{
  Seq *got = nullptr;
  if (!fetch(name, allowed | kNM | kPartial, h, get, &got))
    CHECK(got || has_null_value(h), "the list getter gave nothing");
  for (CORBA_unsigned_long i = 0; got && i < got->_length; i++) {
    if (in_.flag())
      add(CORBA_Object_duplicate(dyn_any_of(got->_buffer[i]), nullptr));
  }
  CORBA_free(got);
}

} // namespace dynany_fuzz
