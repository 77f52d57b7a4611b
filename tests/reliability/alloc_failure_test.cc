// Running out of memory: values too large to allocate, and ORB allocations made to fail at every
// point of the operations that allocate. Every failure must be NO_MEMORY, change nothing, leak
// nothing (the sanitizer and valgrind runs check that) and never abort.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Makes the ORB's typed allocations fail after the next n while it lives.
class FailAllocations {
public:
  // The limit is global to the ORB's allocator, not tied to this object. With n = 0 the first
  // allocation already fails.
  explicit FailAllocations(long n)
  {
    memory_fail_allocations_after(n);
  }
  ~FailAllocations()
  {
    // A limit of -1 turns the failures off. It does not bring back an earlier limit, so an inner
    // object would end the failures of an outer one too.
    memory_fail_allocations_after(-1);
  }
  // A copy would have a destructor of its own, which would switch the failures off while the first
  // object still lives.
  FailAllocations(const FailAllocations &) = delete;
  FailAllocations &operator=(const FailAllocations &) = delete;
};

bool raised(Env &ev)
{
  return ev.raw()._major != CORBA_NO_EXCEPTION;
}

// Takes a snapshot of a DynAny's value with an environment of its own. It allocates and expects no
// exception, so it must be called when allocations work.
OrbPtr<CORBA_any> value_of(CORBA_Object d)
{
  Env ev;
  OrbPtr<CORBA_any> a(DynamicAny_DynAny_to_any(d, ev));
  EXPECT_NO_EXCEPTION(ev);
  return a;
}

// A null on either side counts as different, even null against null, so a missing result cannot
// pass as a match.
bool same_value(const CORBA_any *a, const CORBA_any *b)
{
  Env ev;
  return a && b && Nuvak_any_equivalent(a, b, ev);
}

// --- Values too large to allocate ---

class AllocTooLarge : public DynTest {};

TEST_F(AllocTooLarge, ArrayOfTwoGigaLongs)
{
  // 2147483648 longs of 4 bytes are 8 GiB, a size that 32 bits cannot hold. The shifted 1 is
  // unsigned because the result does not fit a signed 32-bit int.
  TcRef huge = make_array(CORBA_unsigned_long{1} << 31, TC_CORBA_long);
  EXPECT_EQ(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, huge, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  // This function has no environment, so null is its only sign of failure.
  EXPECT_EQ(Nuvak_dynany_new_default(huge), nullptr);

  // Inside a struct, and as the element of a sequence that then grows to one element.
  TcRef outer = make_struct("Outer", {{"l", TC_CORBA_long}, {"big", huge}});
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, outer, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  TcRef seq = make_sequence(0, huge);
  reset_env(ev);
  // An empty sequence needs no room for its element type, so creating it succeeds; only the growth
  // to one element has to fail.
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, seq, &ev));
  ASSERT_NO_EXCEPTION(ev);
  DynamicAny_DynSequence_set_length(d, 1, &ev);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynSequence_get_length(d, &ev), 0u);
}

TEST_F(AllocTooLarge, SetLengthOfFourGigaDoublesChangesNothing)
{
  TcRef doubles = make_sequence(0, TC_CORBA_double);
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, doubles, &ev));
  DynamicAny_DynSequence_set_length(d, 2, &ev);
  DynamicAny_DynAny_seek(d, 0, &ev);
  DynamicAny_DynAny_insert_double(d, 1.5, &ev);
  DynamicAny_DynAny_seek(d, 1, &ev);
  DynamicAny_DynAny_insert_double(d, 2.5, &ev);
  // The component is taken while the position is 1, so it stands over the element holding 2.5. The
  // loop uses it to see whether that element is still the same storage.
  ObjRef second(DynamicAny_DynAny_current_component(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> before = value_of(d);

  // At 8 bytes a double, 0x80000000 elements need 17179869184 bytes, which cut to 32 bits is 0. A
  // size computed that narrowly would look small enough to allocate.
  for (CORBA_unsigned_long n : {4294967295u, 4294967294u, 0x80000000u}) {
    SCOPED_TRACE(n);
    DynamicAny_DynSequence_set_length(d, n, &ev);
    EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
    reset_env(ev);
    EXPECT_EQ(DynamicAny_DynSequence_get_length(d, &ev), 2u);
    EXPECT_TRUE(same_value(before.get(), value_of(d).get()));
    // The position and the component over element 1 are as they were.
    EXPECT_EQ(DynamicAny_DynAny_get_double(d, &ev), 2.5);
    // Writing through the component and reading through d shows that the two still share element
    // 1.
    DynamicAny_DynAny_insert_double(second, 3.5, &ev);
    EXPECT_EQ(DynamicAny_DynAny_get_double(d, &ev), 3.5);
    // Puts 2.5 back, so the next length starts from the value that the snapshot holds.
    DynamicAny_DynAny_insert_double(second, 2.5, &ev);
    EXPECT_NO_EXCEPTION(ev);
  }
}

// --- Allocations that fail ---

NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

// A struct with strings, nested sequences and an any, filled; q is the component over its
// sequence member, other a second DynAny of the same type with another value.
struct World {
  // Members are initialised in the order they are declared, and each uses earlier ones: type needs
  // elems, filled() needs type, and q needs d. Reordering them would read members that are not
  // made yet.
  TcRef longs = make_sequence(0, TC_CORBA_long);
  TcRef elem = make_struct("Elem", {{"name", TC_CORBA_string}, {"v", longs}});
  TcRef elems = make_sequence(0, elem);
  TcRef type = make_struct(
      "Top", {{"s", TC_CORBA_string}, {"q", elems}, {"a", TC_CORBA_any}, {"l", TC_CORBA_long}});
  // The two values differ in the string, the number of elements and the last long, so a call that
  // copies other into d cannot pass by doing nothing.
  ObjRef d = filled(3);
  ObjRef other = filled(2);
  // Taking this component leaves d at position 1. Calls that need another member must seek first.
  ObjRef q = member(d, 1);
  ObjRef other_q = member(other, 1);
  // A snapshot of its own, so expected values need no allocation or position change on other.
  OrbPtr<CORBA_any> other_value = value_of(other);
  // The sequence<long> of q's last element (20, 21, 22), through the element's component.
  ObjRef last = member(q, 2);
  ObjRef longs_of_last = member(last, 1);

  // What a call is given (made before allocations fail) and hands back, for the check after it.
  OrbPtr<void> seq_in;
  OrbPtr<CORBA_any> any_out;
  ObjRef obj_out;
  OrbPtr<void> seq_out;

  // Returns the component at index i, and as a side effect leaves h positioned there.
  ObjRef member(CORBA_Object h, CORBA_long i)
  {
    Env ev;
    DynamicAny_DynAny_seek(h, i, ev);
    ObjRef c(DynamicAny_DynAny_current_component(h, ev));
    EXPECT_NO_EXCEPTION(ev);
    return c;
  }

  // Element i gets the name "element i" and i + 1 longs that count up from 10 * i. For n = 3 the
  // last element is "element 2" with 20, 21 and 22.
  ObjRef filled(CORBA_unsigned_long n)
  {
    Env ev;
    ObjRef t(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, type, ev));
    // A new DynAny stands on its first member, so the string goes into s without a seek.
    DynamicAny_DynAny_insert_string(t, ("top " + std::to_string(n)).c_str(), ev);
    ObjRef seq = member(t, 1);
    DynamicAny_DynSequence_set_length(seq, n, ev);
    // These are components over the sequence's elements, so inserting through them fills t itself.
    OrbPtr<DynamicAny_DynAnySeq> es(DynamicAny_DynSequence_get_elements_as_dyn_any(seq, ev));
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      CORBA_Object e = es->_buffer[i];
      DynamicAny_DynAny_insert_string(e, ("element " + std::to_string(i)).c_str(), ev);
      ObjRef v = member(e, 1);
      DynamicAny_DynSequence_set_length(v, i + 1, ev);
      for (CORBA_unsigned_long k = 0; k <= i; k++) {
        DynamicAny_DynAny_seek(v, static_cast<CORBA_long>(k), ev);
        DynamicAny_DynAny_insert_long(v, static_cast<CORBA_long>(10 * i + k), ev);
      }
    }
    // member() left t at position 1, so the any and the long after it each need a seek.
    DynamicAny_DynAny_seek(t, 2, ev);
    OrbPtr<CORBA_any> inner = any_string("inside an any");
    DynamicAny_DynAny_insert_any(t, inner.get(), ev);
    DynamicAny_DynAny_seek(t, 3, ev);
    DynamicAny_DynAny_insert_long(t, static_cast<CORBA_long>(n), ev);
    EXPECT_NO_EXCEPTION(ev);
    return t;
  }
};

// One operation of the table that AllocFailure runs. In each round prepare, if set, comes first,
// then call under failing allocations, then done if call did not raise. The flags say which of the
// common checks do not fit the operation.
struct Row {
  const char *name;
  // The call under test, with allocations failing; true when its result is the zero of its
  // type. It keeps what it returns in the World.
  std::function<bool(World &, CORBA_Environment *)> call;
  // After a call that did not raise: whether it did what it says (allocations work again).
  std::function<bool(World &)> done;
  bool partial = false; // after raising, a result may still be returned (the _as_dyn_any getters)
  // Makes the call's argument while allocations still work.
  std::function<void(World &)> prepare = nullptr;
  bool no_env = false; // the operation reports failure by a null result only
  // Whether the component over the sequence member stays valid after a failure (set_members
  // invalidates the components before it copies), and whether the call allocates at all.
  bool keeps_components = true;
  bool allocates = true;
};

// Hands the result to the World and reports whether it was null. A result returned together with
// an exception is therefore still freed.
template <class T> bool keep_seq(World &w, T *seq)
{
  w.seq_out.reset(seq);
  return seq == nullptr;
}

// Like keep_seq, for an object reference, which is released and not freed as memory.
bool keep_obj(World &w, CORBA_Object obj)
{
  w.obj_out.reset(obj);
  return obj == nullptr;
}

bool keep_any(World &w, CORBA_any *a)
{
  w.any_out.reset(a);
  return a == nullptr;
}

// Whether the DynAny's value is that of other.
bool holds_other(World &w, CORBA_Object d)
{
  return same_value(value_of(d).get(), w.other_value.get());
}

// The rows are filled by position: after done come partial, prepare, no_env, keeps_components and
// allocates. A row that sets a late flag must spell out those before it, so "false, nullptr, true"
// sets no_env.
const Row kRows[] = {
    {"create_dyn_any_from_type_code",
     [](World &w, CORBA_Environment *ev) {
       return keep_obj(w,
                       DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, w.type, ev));
     },
     [](World &w) {
       OrbPtr<CORBA_any> want = any_with(w.type, nullptr);
       // The expected default value comes from the other function that makes defaults, so the two
       // are checked against each other here and again in the Nuvak_dynany_new_default row.
       want->_value = Nuvak_dynany_new_default(w.type);
       return same_value(value_of(w.obj_out).get(), want.get());
     },
     false},
    {"create_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       return keep_obj(w,
                       DynamicAny_DynAnyFactory_create_dyn_any(nullptr, w.other_value.get(), ev));
     },
     [](World &w) { return holds_other(w, w.obj_out); }, false},
    {"Nuvak_dynany_new_default",
     [](World &w, CORBA_Environment *) { return keep_seq(w, Nuvak_dynany_new_default(w.type)); },
     [](World &w) {
       OrbPtr<CORBA_any> got = any_with(w.type, nullptr);
       // Ownership moves from seq_out to the any, so the value is freed once, together with its
       // type.
       got->_value = w.seq_out.release();
       Env ev;
       ObjRef fresh(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, w.type, ev));
       return same_value(got.get(), value_of(fresh).get());
     },
     false, nullptr, true},
    {"to_any",
     [](World &w, CORBA_Environment *ev) { return keep_any(w, DynamicAny_DynAny_to_any(w.d, ev)); },
     [](World &w) { return same_value(w.any_out.get(), value_of(w.d).get()); }, false},
    {"copy",
     [](World &w, CORBA_Environment *ev) { return keep_obj(w, DynamicAny_DynAny_copy(w.d, ev)); },
     [](World &w) { return same_value(value_of(w.obj_out).get(), value_of(w.d).get()); }, false},
    {"from_any",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_from_any(w.d, w.other_value.get(), ev);
       // There is no result to look at, so the call reports zero and only the exception and the
       // unchanged value are checked. The other void operations do the same.
       return true;
     },
     [](World &w) { return holds_other(w, w.d); }, false},
    {"assign",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_assign(w.d, w.other, ev);
       return true;
     },
     [](World &w) { return holds_other(w, w.d); }, false},
    {"get_any",
     [](World &w, CORBA_Environment *ev) {
       // The World leaves d at position 1, and the any is member 2.
       DynamicAny_DynAny_seek(w.d, 2, ev);
       return keep_any(w, DynamicAny_DynAny_get_any(w.d, ev));
     },
     [](World &w) {
       OrbPtr<CORBA_any> want = any_string("inside an any");
       return same_value(w.any_out.get(), want.get());
     },
     false},
    {"insert_any",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_seek(w.d, 2, ev);
       DynamicAny_DynAny_insert_any(w.d, w.other_value.get(), ev);
       return true;
     },
     [](World &w) {
       Env ev;
       // Reads without a seek, since the call left d on the any member.
       OrbPtr<CORBA_any> got(DynamicAny_DynAny_get_any(w.d, ev));
       return same_value(got.get(), w.other_value.get());
     },
     false},
    {"current_component",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_seek(w.d, 1, ev);
       return keep_obj(w, DynamicAny_DynAny_current_component(w.d, ev));
     },
     [](World &w) { return same_value(value_of(w.obj_out).get(), value_of(w.q).get()); }, false},
    {"get_members",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(w, DynamicAny_DynStruct_get_members(w.d, ev));
     },
     [](World &w) {
       auto *m = static_cast<DynamicAny_NameValuePairSeq *>(w.seq_out.get());
       OrbPtr<CORBA_any> q = value_of(w.q);
       // Index 1 is the member q, compared with the component that the World holds over it.
       return m->_length == 4 && same_value(&m->_buffer[1].value, q.get());
     },
     false},
    {"set_members",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynStruct_set_members(
           w.d, static_cast<DynamicAny_NameValuePairSeq *>(w.seq_in.get()), ev);
       return true;
     },
     [](World &w) { return holds_other(w, w.d); }, false,
     [](World &w) {
       Env ev;
       // The argument is taken from other, so after a successful set_members the whole of d must
       // equal other.
       w.seq_in.reset(DynamicAny_DynStruct_get_members(w.other, ev));
     },
     false, false},
    {"get_members_as_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(w, DynamicAny_DynStruct_get_members_as_dyn_any(w.d, ev));
     },
     [](World &w) {
       // Here the pairs hold DynAnys and not anys, so each value has to be turned into an any
       // before comparing.
       auto *m = static_cast<DynamicAny_NameDynAnyPairSeq *>(w.seq_out.get());
       return m->_length == 4 &&
              same_value(value_of(m->_buffer[1].value).get(), value_of(w.q).get());
     },
     true},
    {"set_members_as_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynStruct_set_members_as_dyn_any(
           w.d, static_cast<DynamicAny_NameDynAnyPairSeq *>(w.seq_in.get()), ev);
       return true;
     },
     [](World &w) { return holds_other(w, w.d); }, false,
     [](World &w) {
       Env ev;
       w.seq_in.reset(DynamicAny_DynStruct_get_members_as_dyn_any(w.other, ev));
     }},
    {"get_elements",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(w, DynamicAny_DynSequence_get_elements(w.q, ev));
     },
     [](World &w) {
       auto *e = static_cast<DynamicAny_AnySeq *>(w.seq_out.get());
       // Element 2 is the last of the three that filled(3) made.
       return e->_length == 3 && e->_buffer[2]._value != nullptr;
     },
     false},
    {"set_elements",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynSequence_set_elements(w.q, static_cast<DynamicAny_AnySeq *>(w.seq_in.get()),
                                           ev);
       return true;
     },
     [](World &w) {
       Env ev;
       OrbPtr<DynamicAny_AnySeq> got(DynamicAny_DynSequence_get_elements(w.q, ev));
       OrbPtr<DynamicAny_AnySeq> want(DynamicAny_DynSequence_get_elements(w.other_q, ev));
       // The length falls from 3 to 2, the number of elements in other. Element 1 is compared with
       // a fresh read of other's sequence.
       return got->_length == 2 && same_value(&got->_buffer[1], &want->_buffer[1]);
     },
     false,
     [](World &w) {
       Env ev;
       w.seq_in.reset(DynamicAny_DynSequence_get_elements(w.other_q, ev));
     }},
    {"get_elements_as_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(w, DynamicAny_DynSequence_get_elements_as_dyn_any(w.q, ev));
     },
     [](World &w) { return static_cast<DynamicAny_DynAnySeq *>(w.seq_out.get())->_length == 3; },
     true},
    {"set_elements_as_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynSequence_set_elements_as_dyn_any(
           w.q, static_cast<DynamicAny_DynAnySeq *>(w.seq_in.get()), ev);
       return true;
     },
     [](World &w) {
       Env ev;
       OrbPtr<DynamicAny_AnySeq> got(DynamicAny_DynSequence_get_elements(w.q, ev));
       OrbPtr<DynamicAny_AnySeq> want(DynamicAny_DynSequence_get_elements(w.other_q, ev));
       return got->_length == 2 && same_value(&got->_buffer[0], &want->_buffer[0]);
     },
     false,
     [](World &w) {
       Env ev;
       w.seq_in.reset(DynamicAny_DynSequence_get_elements_as_dyn_any(w.other_q, ev));
     }},
    {"get_long_seq",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(w, DynamicAny_DynAny_get_long_seq(w.longs_of_last, ev));
     },
     [](World &w) {
       auto *got = static_cast<CORBA_LongSeq *>(w.seq_out.get());
       // The World's longs_of_last holds 20, 21 and 22, so the first and last are enough to see
       // the right sequence.
       return got->_length == 3 && got->_buffer[0] == 20 && got->_buffer[2] == 22;
     },
     false},
    {"insert_long_seq", // growing: the buffer must grow
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_long_seq(w.longs_of_last,
                                         static_cast<CORBA_LongSeq *>(w.seq_in.get()), ev);
       return true;
     },
     [](World &w) {
       Env ev;
       OrbPtr<CORBA_LongSeq> got(DynamicAny_DynAny_get_long_seq(w.longs_of_last, ev));
       // The old contents were three longs, so a length of 50 ending in 49 can only come from the
       // inserted sequence.
       return got->_length == 50 && got->_buffer[49] == 49;
     },
     false,
     [](World &w) {
       // The sequence and its buffer come from the ORB's allocator because OrbPtr gives them back
       // to it.
       w.seq_in.reset(Nuvak_small_alloc(TC_CORBA_LongSeq));
       auto *in = static_cast<CORBA_LongSeq *>(w.seq_in.get());
       in->_buffer = static_cast<CORBA_long *>(Nuvak_small_allocbuf(TC_CORBA_LongSeq, 50));
       in->_length = 50;
       // Makes the sequence own its buffer, so freeing seq_in frees both.
       in->_release = CORBA_TRUE;
       for (CORBA_long i = 0; i < 50; i++)
         in->_buffer[i] = i;
     }},
    {"get_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_seek(w.d, 2, ev);
       return keep_obj(w, DynamicAny_DynAny_get_dyn_any(w.d, ev));
     },
     [](World &w) {
       OrbPtr<CORBA_any> want = any_string("inside an any");
       // The result is a DynAny over the contents of the any, so its value is compared with the
       // inner string and not with an any that holds an any.
       return same_value(value_of(w.obj_out).get(), want.get());
     },
     false},
    {"insert_dyn_any",
     [](World &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_seek(w.d, 2, ev);
       DynamicAny_DynAny_insert_dyn_any(w.d, w.other, ev);
       return true;
     },
     [](World &w) {
       Env ev;
       OrbPtr<CORBA_any> got(DynamicAny_DynAny_get_any(w.d, ev));
       return same_value(got.get(), w.other_value.get());
     },
     false},
    {"create_multiple_dyn_anys",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(
           w, DynamicAny_DynAnyFactory_create_multiple_dyn_anys(
                  nullptr, static_cast<DynamicAny_AnySeq *>(w.seq_in.get()), CORBA_FALSE, ev));
     },
     [](World &w) {
       auto *made = static_cast<DynamicAny_DynAnySeq *>(w.seq_out.get());
       // The results must keep the order of the arguments: other first, then d.
       return made->_length == 2 && holds_other(w, made->_buffer[0]) &&
              same_value(value_of(made->_buffer[1]).get(), value_of(w.d).get());
     },
     false,
     [](World &w) {
       Env ev;
       CORBA_Object both[2] = {w.other, w.d};
       // The handles are borrowed from the World, and with release off this sequence does not give
       // them up.
       DynamicAny_DynAnySeq dyns{0, 2, both, CORBA_FALSE};
       w.seq_in.reset(DynamicAny_DynAnyFactory_create_multiple_anys(nullptr, &dyns, ev));
     }},
    {"create_multiple_anys",
     [](World &w, CORBA_Environment *ev) {
       return keep_seq(w, DynamicAny_DynAnyFactory_create_multiple_anys(
                              nullptr, static_cast<DynamicAny_DynAnySeq *>(w.seq_in.get()), ev));
     },
     [](World &w) {
       auto *made = static_cast<DynamicAny_AnySeq *>(w.seq_out.get());
       return made->_length == 2 && same_value(&made->_buffer[0], w.other_value.get()) &&
              same_value(&made->_buffer[1], value_of(w.q).get());
     },
     false,
     [](World &w) {
       w.seq_in.reset(Nuvak_small_alloc(TC_CORBA_sequence_CORBA_Object));
       auto *in = static_cast<DynamicAny_DynAnySeq *>(w.seq_in.get());
       in->_buffer =
           static_cast<CORBA_Object *>(Nuvak_small_allocbuf(TC_CORBA_sequence_CORBA_Object, 2));
       in->_length = 2;
       in->_release = CORBA_TRUE;
       // Freeing the sequence releases the references in it, so it needs its own beside those that
       // the World keeps.
       in->_buffer[0] = CORBA_Object_duplicate(w.other, nullptr);
       in->_buffer[1] = CORBA_Object_duplicate(w.q, nullptr);
     }},
    {"set_length_grow",
     [](World &w, CORBA_Environment *ev) {
       // Grows q from 3 elements to 7, so four default elements have to be made.
       DynamicAny_DynSequence_set_length(w.q, 7, ev);
       return true;
     },
     [](World &w) {
       Env ev;
       return DynamicAny_DynSequence_get_length(w.q, ev) == 7;
     },
     false},
    {"set_length_shrink", // in place: nothing to allocate
     [](World &w, CORBA_Environment *ev) {
       // Shrinks q from 3 to 1. It must succeed even with no allocation allowed, so the row's last
       // flag lifts the demand for at least one failure.
       DynamicAny_DynSequence_set_length(w.q, 1, ev);
       return true;
     },
     [](World &w) {
       Env ev;
       return DynamicAny_DynSequence_get_length(w.q, ev) == 1;
     },
     false, nullptr, false, true, false},
};

// GoogleTest finds this function by the argument's type and prints the name in its messages
// instead of the raw bytes of the row.
void PrintTo(const Row &row, std::ostream *os)
{
  *os << row.name;
}

class AllocFailure : public DynTestP<Row> {};

// Each allocation the call makes fails in turn, until the call gets them all.
TEST_P(AllocFailure, EveryFailureIsNoMemoryAndChangesNothing)
{
  const Row &row = GetParam();
  int failures = 0;
  bool completed = false;
  // Round n lets n allocations through. If a call needs three, rounds 0, 1 and 2 fail and round 3
  // completes. The limit of 1000 stops a call that never completes, and the check after the loop
  // reports it.
  for (long n = 0; n < 1000 && !completed; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    // A new World for each round, so a failure is tested from the same starting state and not on
    // top of earlier ones.
    World w;
    if (row.prepare)
      row.prepare(w);
    // Both snapshots are taken before the call, one of the whole struct and one through the
    // component over its sequence.
    OrbPtr<CORBA_any> before = value_of(w.d);
    OrbPtr<CORBA_any> before_q = value_of(w.q);
    Env env;
    bool zero;
    {
      // The inner scope ends the failures before the checks, which allocate for themselves.
      FailAllocations fail(n);
      zero = row.call(w, env);
    }
    // Without an environment a null result stands for the exception. The round ends here, so the
    // checks on the value below are not made for such a row.
    if (row.no_env && zero) {
      failures++;
      EXPECT_NO_EXCEPTION(env);
      continue;
    }
    if (!raised(env)) {
      EXPECT_TRUE(row.done(w)) << "the call did not do what it says";
      // Ends the loop: the call got all the allocations it asked for.
      completed = true;
      continue;
    }
    failures++;
    EXPECT_RAISED(env, ex_CORBA_NO_MEMORY);
    EXPECT_TRUE(zero || row.partial) << "a result after raising";
    EXPECT_TRUE(same_value(before.get(), value_of(w.d).get())) << "the value changed";
    // When a failed call may have invalidated the components, q must not be used, not even to read
    // it.
    if (row.keeps_components) {
      EXPECT_TRUE(same_value(before_q.get(), value_of(w.q).get())) << "the sequence changed";
    }
  }
  EXPECT_TRUE(completed);
  // Without this a call that never reached the failing allocator would pass with nothing tested.
  if (row.allocates) {
    EXPECT_GT(failures, 0) << "no allocation of the call was made to fail";
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocFailure, ::testing::ValuesIn(kRows), RowName());

// Components are made a run at a time: a failure in a later run must free the pairs and
// elements of the runs before it and leave none of the rest half made.
class AllocFailureWide : public DynTest {};

TEST_F(AllocFailureWide, ComponentsPastTheFirstRun)
{
  static constexpr CORBA_unsigned_long kWide = 40;
  std::vector<std::string> names;
  std::vector<CORBA_StructMember> list(kWide);
  for (CORBA_unsigned_long i = 0; i < kWide; i++)
    names.push_back("member" + std::to_string(i));
  // The pointers are taken in a second loop, once names has stopped growing. A push_back can move
  // the strings, and a short string keeps its characters inside itself, so earlier pointers would
  // dangle.
  for (CORBA_unsigned_long i = 0; i < kWide; i++) {
    list[i] = {};
    list[i].name = names[i].data();
    list[i].type = TC_CORBA_string;
  }
  // The sequence only borrows list and names, so both must stay alive until the TypeCode is made.
  CORBA_StructMemberSeq seq{kWide, kWide, list.data(), CORBA_FALSE};
  TcRef wide(CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, "IDL:Wide:1.0", "Wide", &seq, &ev));
  TcRef strings = make_sequence(0, TC_CORBA_string);
  ObjRef s(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, wide, &ev));
  ObjRef q(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, strings, &ev));
  DynamicAny_DynSequence_set_length(q, kWide, &ev);
  ASSERT_NO_EXCEPTION(ev);

  // Repeats call with one more allocation allowed each time until it succeeds. The length argument
  // reads the size of the result, which lets one loop serve two sequence types.
  auto every_failure = [](auto call, auto length) {
    bool completed = false;
    for (long n = 0; n < 1000 && !completed; n++) {
      SCOPED_TRACE("allocations allowed: " + std::to_string(n));
      Env env;
      // The lambda is run on the spot so that its FailAllocations is gone before the result is
      // checked.
      auto *got = [&] {
        FailAllocations fail(n);
        return call(env.get());
      }();
      // Frees the result at the end of the round. Its components go with it, so the next round has
      // to make them again.
      OrbPtr<void> keep(got);
      if (raised(env)) {
        EXPECT_RAISED(env, ex_CORBA_NO_MEMORY);
        // Stricter than the table, where the rows of these two getters accept a result after
        // raising.
        EXPECT_EQ(got, nullptr);
        continue;
      }
      // A failed ASSERT returns from this lambda only, so the test goes on to the second getter.
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(length(got), kWide);
      completed = true;
    }
    EXPECT_TRUE(completed);
  };
  // Unlike in the table, the same DynAny serves all the rounds, so anything left half made by one
  // failure would be met by the next.
  every_failure(
      [&](CORBA_Environment *e) { return DynamicAny_DynStruct_get_members_as_dyn_any(s, e); },
      [](DynamicAny_NameDynAnyPairSeq *m) { return m->_length; });
  every_failure(
      [&](CORBA_Environment *e) { return DynamicAny_DynSequence_get_elements_as_dyn_any(q, e); },
      [](DynamicAny_DynAnySeq *m) { return m->_length; });
}

// One workload under one failing allocator: after each failure the next operations go on with
// whatever the earlier ones left.
class AllocFailureWorkload : public DynTest {};

TEST_F(AllocFailureWorkload, RaisesOnlyNoMemory)
{
  bool completed = false;
  long runs = 0;
  // A round is one pass through all the steps below, on a World of its own.
  for (long n = 0; n < 5000 && !completed; n++, runs++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    World w;
    int failures = 0;
    {
      // One count runs on through the steps, so a larger n moves the first failure to a later
      // step.
      FailAllocations fail(n);
      // Each step gets a fresh environment, so an exception from one step neither hides nor
      // repeats in the next.
      auto step = [&](const char *what, auto &&call) {
        Env env;
        call(env.get());
        if (raised(env)) {
          failures++;
          EXPECT_RAISED(env, ex_CORBA_NO_MEMORY) << what;
        }
      };
      // Declared after fail and so destroyed before it: made and a are released while allocations
      // still fail.
      ObjRef made;
      step("create", [&](CORBA_Environment *ev) {
        made.reset(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, w.type, ev));
      });
      step("get_members", [&](CORBA_Environment *ev) {
        OrbPtr<DynamicAny_NameValuePairSeq> m(DynamicAny_DynStruct_get_members(w.d, ev));
      });
      step("get_elements", [&](CORBA_Environment *ev) {
        OrbPtr<DynamicAny_AnySeq> e(DynamicAny_DynSequence_get_elements(w.q, ev));
      });
      OrbPtr<CORBA_any> a;
      step("to_any", [&](CORBA_Environment *ev) { a.reset(DynamicAny_DynAny_to_any(w.d, ev)); });
      step("set_length",
           [&](CORBA_Environment *ev) { DynamicAny_DynSequence_set_length(w.q, 5, ev); });
      step("from_any", [&](CORBA_Environment *ev) {
        // If create failed, made is empty and other takes its place, so from_any always has a
        // DynAny to work on.
        DynamicAny_DynAny_from_any(made ? made.get() : w.other.get(), w.other_value.get(), ev);
      });
      step("copy", [&](CORBA_Environment *ev) { ObjRef c(DynamicAny_DynAny_copy(w.q, ev)); });
      // Shrinks from 5, or from 3 if the growth above failed; both must end without any exception
      // but NO_MEMORY.
      step("set_length back",
           [&](CORBA_Environment *ev) { DynamicAny_DynSequence_set_length(w.q, 2, ev); });
    }
    // A step without an exception is not enough: the loop ends only after a round in which no step
    // failed.
    completed = failures == 0;
  }
  EXPECT_TRUE(completed);
  // The last, complete round is counted too, so more than 10 means that at least ten rounds had a
  // failure.
  EXPECT_GT(runs, 10) << "the workload should need many allocations";
}

} // namespace
