// The checks every call of the harness gets: which exception ids it knows, what a raised
// environment must hold, and the helpers that read a DynAny's value, type and component count
// through the public API to compare before and after. None of them reads the input or runs
// with allocations failing.
#include <cstdlib>

#include "harness.h"

namespace dynany_fuzz {

const char *g_op = "setup";
bool g_trace = false;

namespace {

// One row ties a bit of the allowed set to the repository id text and to the major that must come
// with it. check_env finds the row by its id and then tests the other two fields.
struct ExceptionId {
  unsigned bit;
  const char *id;
  CORBA_exception_type major;
};

const ExceptionId kExceptionIds[] = {
    {kTM, ex_DynamicAny_DynAny_TypeMismatch, CORBA_USER_EXCEPTION},
    {kIV, ex_DynamicAny_DynAny_InvalidValue, CORBA_USER_EXCEPTION},
    {kBP, ex_CORBA_BAD_PARAM, CORBA_SYSTEM_EXCEPTION},
    {kONE, ex_CORBA_OBJECT_NOT_EXIST, CORBA_SYSTEM_EXCEPTION},
    {kNM, ex_CORBA_NO_MEMORY, CORBA_SYSTEM_EXCEPTION},
    {kNI, ex_CORBA_NO_IMPLEMENT, CORBA_SYSTEM_EXCEPTION},
};

} // namespace

void violation(const char *what, const char *detail)
{
  // The detail is printed after a colon only when it is not empty: with g_op "setup", what "no
  // type" and detail "" the line ends in "setup: no type". The pointer is read before printing, so
  // it must not be null.
  fprintf(stderr, "dynany_fuzz: %s: %s%s%s\n", g_op, what, *detail ? ": " : "", detail);
  abort();
}

// The environment is only read here and stays the caller's to free. An id that matches no row ends
// in violation, so an exception an operation starts to raise needs a row and a bit first.
bool check_env(const CORBA_Environment &ev, unsigned allowed)
{
  if (ev._major == CORBA_NO_EXCEPTION) {
    CHECK(ev._id == nullptr && ev._value == nullptr, "no exception, but the environment is set");
    CHECK(!(allowed & kMustRaise), "an operation that is not implemented did not raise");
    return false;
  }
  CHECK(ev._id != nullptr, "raised without a repository id");
  for (const ExceptionId &e : kExceptionIds) {
    if (strcmp(ev._id, e.id) != 0)
      continue;
    if (!(allowed & e.bit))
      violation("raised an exception the operation may not raise", ev._id);
    CHECK(ev._major == e.major, "wrong exception major");
    if (e.major == CORBA_SYSTEM_EXCEPTION) {
      CHECK(ev._value != nullptr, "system exception without a value");
      const auto *sys = static_cast<const CORBA_SystemException *>(ev._value);
      // COMPLETED_NO means the operation had no effect, which fits the rule that a raising call
      // leaves the value as it was.
      CHECK(sys->completed == CORBA_COMPLETED_NO, "system exception not COMPLETED_NO");
    }
    return true;
  }
  violation("raised an unknown exception", ev._id);
}

// --- Helpers over the public API ---

CORBA_any *snapshot(CORBA_Object h)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_any *a = DynamicAny_DynAny_to_any(h, &ev);
  // A result and an exception must exclude each other: an any with an exception fails here, and so
  // does null without one.
  CHECK((a != nullptr) == (ev._major == CORBA_NO_EXCEPTION), "to_any result and exception");
  CORBA_exception_free(&ev);
  return a;
}

bool equivalent(const CORBA_any *a, const CORBA_any *b)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  bool same = Nuvak_any_equivalent(a, b, &ev);
  CHECK(ev._major == CORBA_NO_EXCEPTION, "Nuvak_any_equivalent raised");
  // Nothing has to be freed, because the check above left only the case without an exception.
  return same;
}

CORBA_TypeCode type_of(CORBA_Object h)
{
  return quietly([&](CORBA_Environment *ev) { return DynamicAny_DynAny_type(h, ev); });
}

void release_tc(CORBA_TypeCode tc)
{
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

int kind_of(CORBA_Object h)
{
  CORBA_TypeCode tc = type_of(h);
  // The unaliased TypeCode is borrowed from tc, so its kind must be read before release_tc drops
  // the reference.
  int kind = tc ? static_cast<int>(unalias(tc)->rec->kind) : -1;
  release_tc(tc);
  return kind;
}

bool has_null_value(CORBA_Object h)
{
  CORBA_any *a = snapshot(h);
  // A null snapshot means that the handle gave no any at all; only an any whose _value is null
  // counts as a null value.
  bool null_value = a && !a->_value;
  CORBA_free(a);
  return null_value;
}

CORBA_unsigned_long count_of(CORBA_Object h)
{
  return quietly([&](CORBA_Environment *ev) { return DynamicAny_DynAny_component_count(h, ev); });
}

CORBA_any *any_over(CORBA_TypeCode tc, void *val)
{
  CORBA_any *a = CORBA_any__alloc();
  // The any gets a reference of its own, so the caller still has to release tc.
  a->_type = reinterpret_cast<CORBA_TypeCode>(
      CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(tc), nullptr));
  a->_value = val;
  a->_release = CORBA_TRUE;
  return a;
}

DynamicAny_NameValuePairSeq *members_of(CORBA_Object h)
{
  return quietly([&](CORBA_Environment *ev) { return DynamicAny_DynStruct_get_members(h, ev); });
}

DynamicAny_AnySeq *elements_of(CORBA_Object h, bool *too_many)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  DynamicAny_AnySeq *seq = DynamicAny_DynSequence_get_elements(h, &ev);
  // The id must be compared before CORBA_exception_free clears the environment.
  if (too_many)
    *too_many = ev._id && strcmp(ev._id, ex_CORBA_NO_MEMORY) == 0;
  CORBA_exception_free(&ev);
  return seq;
}

// --- Round trips ---

// A null argument is never given back: the setter must have refused it.
bool agrees(const CORBA_char *got, const CORBA_char *want)
{
  return got && want && strcmp(got, want) == 0;
}

bool agrees(const CORBA_any *got, const CORBA_any *want)
{
  return got && want && equivalent(got, want);
}

// The overloads let templated code drop a result by its type: strings and anys go to CORBA_free,
// TypeCodes and object references give back one reference.
void drop(CORBA_char *s)
{
  CORBA_free(s);
}

void drop(CORBA_wchar *s)
{
  CORBA_free(s);
}

void drop(CORBA_any *a)
{
  CORBA_free(a);
}

void drop(CORBA_TypeCode tc)
{
  release_tc(tc);
}

void drop(CORBA_Object obj)
{
  CORBA_Object_release(obj, nullptr);
}

} // namespace dynany_fuzz
