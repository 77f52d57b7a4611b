// Operations of DynSequence: length, elements as anys and as DynAnys, and the element lists
// set_elements and set_elements_as_dyn_any are given (taken from a sequence or the pool, then
// made short, long or mismatched). Lengths come from make_length: around the bound, huge, or
// too large to allocate.
#include "harness.h"

namespace dynany_fuzz {

namespace {

// The first elements of got must be equivalent to want's; returns whether they are.
bool elements_match(const DynamicAny_AnySeq *got, const CORBA_any *const *want, size_t n)
{
  const size_t m = got->_length < n ? got->_length : n;
  for (size_t i = 0; i < m; i++) {
    if (!want[i] || !equivalent(&got->_buffer[i], want[i]))
      return false;
  }
  return true;
}

// After a list setter of h that did not raise: h's first elements are the n values given (n is
// 0 for a list without a buffer: only a call that examined no element may then succeed).
void expect_elements(CORBA_Object h, bool had_list, const CORBA_any *const *want, size_t n)
{
  bool too_many = false;
  DynamicAny_AnySeq *got = elements_of(h, &too_many);
  CHECK(got || too_many || has_null_value(h), "no elements after the set");
  if (!got)
    return;
  CHECK(had_list, "a set given no list did not raise");
  CHECK(elements_match(got, want, n), "the set wrote other values");
  CORBA_free(got);
}

} // namespace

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
      anys.push_back(make_any(pick()));
      elems.push_back(*anys.back());
    }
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
  DynamicAny_AnySeq seq;
  const DynamicAny_AnySeq *arg = list_arg(&seq, elems, variant == 5, variant == 6);
  std::vector<const CORBA_any *> want;
  for (const CORBA_any &a : elems)
    want.push_back(&a);
  if (!apply("DynSequence_set_elements", kGuard | kTM | kIV | kNM, h, true,
             DynamicAny_DynSequence_set_elements, arg))
    expect_elements(h, arg != nullptr, want.data(), seq._buffer ? want.size() : 0);
  finish_list_set(anys, orb);
}

void Session::set_elements_as_dyn_any(CORBA_Object h)
{
  // DynAnys from a sequence's elements or from the pool, some replaced by other handles.
  CORBA_Object from = in_.flag() ? h : pick();
  DynamicAny_DynAnySeq *orb = quietly([&](CORBA_Environment *ev) {
    return DynamicAny_DynSequence_get_elements_as_dyn_any(from, ev);
  });
  std::vector<CORBA_Object> elems;
  if (orb)
    elems.assign(orb->_buffer, orb->_buffer + orb->_length);
  else
    for (unsigned n = in_.below(4); n > 0; n--)
      elems.push_back(pick());
  mix_in_pool(elems);
  const unsigned variant = in_.below(6);
  if (variant == 1 && !elems.empty())
    elems.pop_back();
  else if (variant == 2)
    elems.push_back(pick());
  DynamicAny_DynAnySeq seq;
  const DynamicAny_DynAnySeq *arg = list_arg(&seq, elems, variant == 4, variant == 5);
  std::vector<CORBA_any *> want = snapshots(elems);
  if (!apply("DynSequence_set_elements_as_dyn_any", kGuard | kTM | kIV | kNM, h, true,
             DynamicAny_DynSequence_set_elements_as_dyn_any, arg))
    expect_elements(h, arg != nullptr, want.data(), seq._buffer ? want.size() : 0);
  finish_list_set(want, orb);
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
          return n == 0 || n == 4294967295u;
        }))
      CHECK(n == count_of(h) || (n == 4294967295u && has_null_value(h)),
            "get_length differs from component_count");
    break;
  }
  case 1: {
    const CORBA_unsigned_long n = make_length(h);
    if (!apply("DynSequence_set_length", kSeq | kIV | kNM, h, true,
               DynamicAny_DynSequence_set_length, n)) {
      CORBA_Environment ev;
      CORBA_exception_init(&ev);
      CORBA_unsigned_long got = DynamicAny_DynSequence_get_length(h, &ev);
      CHECK(ev._major == CORBA_NO_EXCEPTION, "get_length after set_length raised");
      CHECK(got == n || (got == 4294967295u && has_null_value(h)), "set_length did not take");
    }
    touch_all();
    break;
  }
  case 2: {
    DynamicAny_AnySeq *got = nullptr;
    if (!fetch("DynSequence_get_elements", kSeq | kNM, h, DynamicAny_DynSequence_get_elements,
               &got)) {
      CHECK(got || has_null_value(h), "get_elements gave nothing");
      if (got) {
        DynamicAny_AnySeq *again = elements_of(h);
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
  case 4:
    take_dyn_anys("DynSequence_get_elements_as_dyn_any", kSeq, h,
                  DynamicAny_DynSequence_get_elements_as_dyn_any);
    break;
  default:
    set_elements_as_dyn_any(h);
    break;
  }
}

} // namespace dynany_fuzz
