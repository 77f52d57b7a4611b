// DynAny objects and the tree of component nodes: the factory, creation and its failures, the
// children lists and index_in_parent, invalidation and release in either order, the entry guard
// on dead handles, and the two invariant checks that stop the process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "dynany/dynany-private.h"
#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

// C layout of the value that triple_tc describes. Tests cast a DynAny's _value to it and take
// member offsets from it, so the members here and in triple_tc must keep the same order and types.
struct Triple {
  CORBA_long a;
  CORBA_long b;
  CORBA_long c;
};

TcRef triple_tc()
{
  return make_struct("Triple", {{"a", TC_CORBA_long}, {"b", TC_CORBA_long}, {"c", TC_CORBA_long}});
}

// C layout of the "LS" struct type the tests build. The string member matters: it is a pointer, so
// only a deep copy keeps two values independent.
struct LongString {
  CORBA_long l;
  CORBA_string s;
};

// --- Factory ---

class DynAnyFactory : public DynTest {};

// Each of the three calls has exactly one thing wrong: no any, an any without a type, no TypeCode.
// The environment is reset between them because an exception left in ev would satisfy the next
// check on its own.
TEST_F(DynAnyFactory, ArgumentErrorsGiveNilAndAllocateNothing)
{
  EXPECT_EQ(CORBA_OBJECT_NIL,
            DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, nullptr, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);

  // The value pointer is real, so the missing type is the only reason left for the refusal.
  CORBA_long v = 5;
  CORBA_any untyped = {nullptr, &v, CORBA_FALSE};
  EXPECT_EQ(CORBA_OBJECT_NIL,
            DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, &untyped, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);

  EXPECT_EQ(CORBA_OBJECT_NIL,
            DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, nullptr, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

TEST_F(DynAnyFactory, AnyWithoutValueGivesTheDefault)
{
  TcRef tc = make_struct("LS", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
  // A missing value is no argument error as long as the type is there, unlike the any without a
  // type above.
  CORBA_any empty = {tc, nullptr, CORBA_TRUE};
  ObjRef d = dyn_from_any(&empty);
  ASSERT_TRUE(d);
  // The getters read the member at the DynAny's current position, so no component is needed:
  // position 0 is the long, and after the seek to 1 the same handle yields the string.
  EXPECT_EQ(0, DynamicAny_DynAny_get_long(d, &ev));
  EXPECT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
  OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ("", s.get());
}

// The DynAny holds a copy of its own: the caller's any may change or go, whatever its _release
// says, and releasing the DynAny leaves the caller's any alone.
TEST_F(DynAnyFactory, DynAnyNeverRefersToTheCallersAny)
{
  TcRef tc = make_struct("LS", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
  LongString value = {5, orb_string("five")};
  // The any has to hold its own copy of the string, because value.s is freed next while the any's
  // string is still edited further down.
  OrbPtr<CORBA_any> caller = any_of(tc, value);
  CORBA_free(value.s);
  caller->_release = CORBA_FALSE; // not looked at

  ObjRef d = dyn_from_any(caller.get());
  ASSERT_TRUE(d);
  DynAnyNode *n = node_of(d);
  // Different blocks prove only that the outer struct was copied. That the string was copied too
  // shows when the caller's characters are changed below.
  EXPECT_NE(caller->_value, n->any->_value);
  EXPECT_EQ(CORBA_TRUE, n->any->_release);
  EXPECT_EQ(nullptr, n->parent);
  EXPECT_EQ(0, n->index_in_parent);

  // Changes both the block and the characters behind its string pointer. A DynAny sharing the
  // block would read 6 below, and one sharing only the string would read "Five".
  auto *cv = static_cast<LongString *>(caller->_value);
  cv->l = 6;
  cv->s[0] = 'F';
  // Ownership is given back before the any is freed, since an any with _release false does not
  // free its value.
  caller->_release = CORBA_TRUE;
  caller.reset();

  EXPECT_EQ(5, DynamicAny_DynAny_get_long(d, &ev));
  DynamicAny_DynAny_next(d, &ev);
  OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ("five", s.get());

  OrbPtr<CORBA_any> kept = any_of(tc, LongString{7, const_cast<CORBA_char *>("seven")});
  ObjRef d2 = dyn_from_any(kept.get());
  // Had d2 shared kept's storage, this release would have freed it, and the two reads that follow
  // would touch dead memory.
  d2.reset();
  EXPECT_EQ(7, static_cast<LongString *>(kept->_value)->l);
  EXPECT_STREQ("seven", static_cast<LongString *>(kept->_value)->s);
}

TEST_F(DynAnyFactory, FactoryFromInitialReferencesCreates)
{
  CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, nullptr, &ev);
  // The other tests pass a nil factory to the creators; here the same calls run through the
  // factory object the ORB hands out.
  ObjRef factory(CORBA_ORB_resolve_initial_references(orb, "DynAnyFactory", &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(factory);

  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(factory, TC_CORBA_long, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // The 12 goes the whole way round: written into d, copied out by to_any, and read back from a
  // second DynAny made from that any.
  DynamicAny_DynAny_insert_long(d, 12, &ev);
  OrbPtr<CORBA_any> any(DynamicAny_DynAny_to_any(d, &ev));
  ObjRef d2(DynamicAny_DynAnyFactory_create_dyn_any(factory, any.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(12, DynamicAny_DynAny_get_long(d2, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(DynAnyFactory, NewDynAnyStandsAtZero)
{
  TcRef triple = triple_tc();
  TcRef seq = make_sequence(0, TC_CORBA_long);
  // The sequence starts empty and the long and the string have no components, so the starting
  // position 0 does not promise that a component exists there.
  for (CORBA_TypeCode tc : {TC_CORBA_long, triple.get(), seq.get(), TC_CORBA_string}) {
    SCOPED_TRACE(tc->rec->kind);
    ObjRef d = dyn(tc);
    ASSERT_TRUE(d);
    EXPECT_EQ(0, node_of(d)->pos);
    // Components are made only when asked for, so a new node has an empty list even when its type
    // has members.
    EXPECT_EQ(nullptr, node_of(d)->children);
  }
}

TEST_F(DynAnyFactory, VoidTypeCodeWarnsAndStillGivesADynAny)
{
  // The warning is the only sign of the unhandled type: the environment stays clear and the handle
  // is not nil, so a caller cannot tell from either.
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, TC_void, &ev));
  EXPECT_TRUE(take_exact(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
  EXPECT_NO_EXCEPTION(ev);
  ASSERT_TRUE(d);
  EXPECT_EQ(0, node_of(d)->pos);
}

// The batch creators make what create_dyn_any and to_any make, one per element and in order.
TEST_F(DynAnyFactory, BatchCreatorsWorkElementByElement)
{
  TcRef ls = make_struct("LS", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
  OrbPtr<CORBA_any> a = any_of(TC_CORBA_long, CORBA_long{1});
  OrbPtr<CORBA_any> b = any_string("two");
  OrbPtr<CORBA_any> c = any_of(ls, LongString{3, const_cast<CORBA_char *>("three")});
  // These are shallow copies of the three any structs, so the values still belong to a, b and c.
  // The sequence's _release is false for the same reason.
  CORBA_any anys[3] = {*a, *b, *c};
  // The fields are maximum, length, buffer and release. The maximum of 0 is no obstacle, since the
  // batch call goes by the length of 3.
  DynamicAny_AnySeq in{0, 3, anys, CORBA_FALSE};

  OrbPtr<DynamicAny_DynAnySeq> made(
      DynamicAny_DynAnyFactory_create_multiple_dyn_anys(CORBA_OBJECT_NIL, &in, CORBA_TRUE, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(3u, made->_length);
  for (CORBA_unsigned_long i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    // Each result is a top-level DynAny with storage of its own, not a view on the input and not a
    // child of another result.
    EXPECT_EQ(nullptr, node_of(made->_buffer[i])->parent);
    EXPECT_NE(anys[i]._value, node_of(made->_buffer[i])->any->_value);
  }

  // And back: a top-level DynAny and a component, as to_any gives them.
  ObjRef member = component_at(made->_buffer[2], 1);
  // Both handles are borrowed from made and member. The second is the string member of element 2,
  // so its any must hold just "three" and not the whole struct.
  CORBA_Object handles[2] = {made->_buffer[0], member};
  DynamicAny_DynAnySeq dyns{0, 2, handles, CORBA_FALSE};
  OrbPtr<DynamicAny_AnySeq> back(
      DynamicAny_DynAnyFactory_create_multiple_anys(CORBA_OBJECT_NIL, &dyns, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(2u, back->_length);
  EXPECT_TRUE(Nuvak_any_equivalent(&back->_buffer[0], a.get(), &ev));
  OrbPtr<CORBA_any> three = any_string("three");
  EXPECT_TRUE(Nuvak_any_equivalent(&back->_buffer[1], three.get(), &ev));

  ObjRef same(DynamicAny_DynAnyFactory_create_dyn_any_without_truncation(nullptr, c.get(), &ev));
  EXPECT_TRUE(DynamicAny_DynAny_equal(same, made->_buffer[2], &ev));

  // Zero elements with a null buffer is valid input and gives a real sequence of length 0, not a
  // null result. The null buffer is refused only when the length claims elements.
  DynamicAny_AnySeq none{0, 0, nullptr, CORBA_FALSE};
  OrbPtr<DynamicAny_DynAnySeq> empty(
      DynamicAny_DynAnyFactory_create_multiple_dyn_anys(nullptr, &none, CORBA_FALSE, &ev));
  ASSERT_TRUE(empty);
  EXPECT_EQ(0u, empty->_length);
  EXPECT_EQ(nullptr, empty->_buffer);
  EXPECT_NO_EXCEPTION(ev);
}

// All or nothing: the last element fails, its exception stands, and what the earlier elements
// made is gone again (the TypeCode's references show it; the leak checkers see the rest).
TEST_F(DynAnyFactory, BatchFailingAtTheLastElementLeavesNothing)
{
  TcRef ls = make_struct("LS", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
  OrbPtr<CORBA_any> good = any_of(ls, LongString{3, const_cast<CORBA_char *>("three")});
  // Taken once good exists, so the count already includes the references good holds and any rise
  // afterwards comes from the failed batch.
  const CORBA_long refs = ref_count(ls.get());
  // The first two elements are valid and only the third lacks a type, so two DynAnys have been
  // made and must be undone when the error comes.
  CORBA_any anys[3] = {*good, *good, {nullptr, nullptr, CORBA_FALSE}};
  DynamicAny_AnySeq in{0, 3, anys, CORBA_FALSE};
  EXPECT_EQ(nullptr,
            DynamicAny_DynAnyFactory_create_multiple_dyn_anys(nullptr, &in, CORBA_FALSE, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(refs, ref_count(ls.get()));

  ObjRef d = dyn_from_any(good.get());
  ObjRef gone = component_at(d, 1);
  DynamicAny_DynAny_from_any(d, good.get(), &ev); // invalidates gone
  // Counted again because d now holds references of its own. The old baseline would not fit the
  // checks in the loop.
  const CORBA_long with_d = ref_count(ls.get());
  // The last handle fails in two ways, as a component whose view is gone and as nil, and each must
  // surface with its own exception. In both rounds d stands twice before it, so finished anys have
  // to be given back.
  for (auto [last, raised] :
       {std::pair<CORBA_Object, const char *>{gone, ex_CORBA_OBJECT_NOT_EXIST},
        {CORBA_OBJECT_NIL, ex_CORBA_BAD_PARAM}}) {
    CORBA_Object handles[3] = {d, d, last};
    DynamicAny_DynAnySeq dyns{0, 3, handles, CORBA_FALSE};
    EXPECT_EQ(nullptr, DynamicAny_DynAnyFactory_create_multiple_anys(nullptr, &dyns, &ev));
    EXPECT_RAISED(ev, raised);
    reset_env(ev);
    EXPECT_EQ(with_d, ref_count(ls.get()));
  }

  // A sequence that claims elements but has no buffer is refused by both.
  DynamicAny_AnySeq no_anys{0, 2, nullptr, CORBA_FALSE};
  EXPECT_EQ(nullptr,
            DynamicAny_DynAnyFactory_create_multiple_dyn_anys(nullptr, &no_anys, CORBA_FALSE, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynAnySeq no_dyns{0, 2, nullptr, CORBA_FALSE};
  EXPECT_EQ(nullptr, DynamicAny_DynAnyFactory_create_multiple_anys(nullptr, &no_dyns, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// --- The component tree ---

class DynAnyTree : public DynTest {
protected:
  // Declared before top_ because members are initialised in order of declaration and top_ is built
  // from it.
  TcRef tc_ = triple_tc();
  ObjRef top_ = dyn(tc_);
};

// Creation order is 0, 2, 1, 1, and the list must read 1, 1, 2, 0: it is sorted by age and not by
// position. Asking twice for position 1 gives two separate nodes with the same index and the same
// address.
TEST_F(DynAnyTree, ChildrenNewestFirstWithTheParentsPosition)
{
  ObjRef c0 = component_at(top_, 0);
  ObjRef c2 = component_at(top_, 2);
  ObjRef c1 = component_at(top_, 1);
  ObjRef again = component_at(top_, 1);

  EXPECT_THAT(children_of(top_),
              ::testing::ElementsAre(node_of(again), node_of(c1), node_of(c2), node_of(c0)));
  // Each component's value pointer must equal this base plus the member's offset. It points into
  // the parent's block, which is why its any has _release false: only the parent may free that
  // storage.
  auto *base = static_cast<char *>(node_of(top_)->any->_value);
  struct Expect {
    CORBA_Object c;
    CORBA_long index;
    size_t offset;
  };
  for (const Expect &e :
       {Expect{c0, 0, offsetof(Triple, a)}, Expect{c2, 2, offsetof(Triple, c)},
        Expect{c1, 1, offsetof(Triple, b)}, Expect{again, 1, offsetof(Triple, b)}}) {
    DynAnyNode *n = node_of(e.c);
    EXPECT_EQ(e.index, n->index_in_parent);
    EXPECT_EQ(node_of(top_), n->parent);
    EXPECT_EQ(0, n->pos);
    EXPECT_EQ(CORBA_FALSE, n->any->_release);
    EXPECT_EQ(base + e.offset, n->any->_value);
  }

  // c2 was made second and stands in the middle of the list, yet the write must land in member c,
  // because the address was fixed when the component was made.
  DynamicAny_DynAny_insert_long(c2, 33, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(33, static_cast<Triple *>(node_of(top_)->any->_value)->c);
}

// A tree three levels deep below the top: Outer holds Mid and y, Mid holds Inner and z, Inner
// holds x and w. There is a handle for each node except w, for which no component is made.
class DynAnyDeepTree : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    TcRef inner = make_struct("Inner", {{"x", TC_CORBA_long}, {"w", TC_CORBA_long}});
    TcRef mid = make_struct("Mid", {{"i", inner}, {"z", TC_CORBA_long}});
    tc_ = make_struct("Outer", {{"m", mid}, {"y", TC_CORBA_long}});
    top_ = dyn(tc_);
    mid_ = component_at(top_, 0);
    inner_ = component_at(mid_, 0);
    x_ = component_at(inner_, 0);
    z_ = component_at(mid_, 1);
    y_ = component_at(top_, 1);
  }

  // Leaves top_ out, because the invalidation under test spares the node it is called on.
  std::vector<CORBA_Object> components() const
  {
    return {mid_, inner_, x_, z_, y_};
  }

  TcRef tc_;
  ObjRef top_, mid_, inner_, x_, z_, y_;
};

TEST_F(DynAnyDeepTree, InvalidationEmptiesTheWholeSubtree)
{
  // With false as the second argument only what lies below the node is invalidated. The walk has
  // to go through mid_ and inner_ to reach x_, which is no direct child of top_.
  dynany_invalidate(node_of(top_), false);

  EXPECT_EQ(nullptr, node_of(top_)->children);
  for (CORBA_Object c : components())
    EXPECT_TRUE(invalidated(c));

  // The node itself stays valid and can grow new components.
  DynamicAny_DynAny_seek(top_, 1, &ev);
  // Written through top_ itself at position 1, which is y. The new component then reads 4 because
  // it views the same storage.
  DynamicAny_DynAny_insert_long(top_, 4, &ev);
  ASSERT_NO_EXCEPTION(ev);
  ObjRef fresh = component_at(top_, 1);
  EXPECT_EQ(4, DynamicAny_DynAny_get_long(fresh, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// --- A handle keeps its tree ---

// The handles of DynAnyDeepTree by index, and the leaves among them with the value each holds.
enum Handle { kTop, kMid, kInner, kX, kZ, kY, kHandles };
// Every row names all six handles exactly once, so the last step of each test releases whatever
// still holds the tree.
struct ReleaseRow {
  const char *name;
  std::vector<Handle> order; // the order the handles are released in
};
PRINT_ROW_BY_NAME(ReleaseRow)

const ReleaseRow kReleaseRows[] = {
    {"TopFirst", {kTop, kMid, kInner, kX, kZ, kY}},
    {"TopThenLeavesBeforeMiddle", {kTop, kX, kZ, kY, kInner, kMid}},
    {"LeavesFirst", {kX, kZ, kY, kInner, kMid, kTop}},
    {"MiddleFirst", {kMid, kTop, kX, kInner, kY, kZ}},
    {"InnerThenTop", {kInner, kTop, kMid, kZ, kY, kX}},
    {"MiddlesThenTopLast", {kInner, kMid, kZ, kX, kY, kTop}},
};

class DynAnyHandleLifetime : public DynTestP<ReleaseRow> {};

// After each release every handle still held reads what was written through it, and a write
// through a leaf reaches the top-level value while the top is held; the tree's memory goes with
// the last handle (the leak checkers watch).
TEST_P(DynAnyHandleLifetime, HeldComponentsStayValidWhateverTheOrder)
{
  TcRef inner = make_struct("Inner", {{"x", TC_CORBA_long}, {"w", TC_CORBA_long}});
  TcRef mid = make_struct("Mid", {{"i", inner}, {"z", TC_CORBA_long}});
  TcRef outer = make_struct("Outer", {{"m", mid}, {"y", TC_CORBA_long}});
  ObjRef h[kHandles];
  h[kTop] = dyn(outer);
  h[kMid] = component_at(h[kTop], 0);
  h[kInner] = component_at(h[kMid], 0);
  h[kX] = component_at(h[kInner], 0);
  h[kZ] = component_at(h[kMid], 1);
  h[kY] = component_at(h[kTop], 1);
  struct Outer {
    CORBA_long x, w, z, y;
  };
  CORBA_long value = 0;
  for (Handle released : GetParam().order) {
    SCOPED_TRACE(released);
    h[released].reset();
    // The numbers differ by round and by leaf. With kX, kZ and kY being 3, 4 and 5, the first
    // round writes 13, 14 and 15 and the second 23, 24 and 25, so a stale value or a write to the
    // wrong member shows.
    value += 10;
    for (Handle leaf : {kX, kZ, kY}) {
      if (!h[leaf])
        continue;
      DynamicAny_DynAny_insert_long(h[leaf], value + leaf, &ev);
      EXPECT_EQ(value + leaf, DynamicAny_DynAny_get_long(h[leaf], &ev));
      EXPECT_NO_EXCEPTION(ev);
      // Clears a failure of this leaf so that it is not reported again for the next one.
      reset_env(ev);
    }
    for (Handle middle : {kMid, kInner}) {
      if (h[middle]) {
        // Mid has i and z, Inner has x and w, so both count 2. The call also proves that a middle
        // handle still works after the top's handle has gone.
        EXPECT_EQ(2u, DynamicAny_DynAny_component_count(h[middle], &ev));
      }
    }
    EXPECT_NO_EXCEPTION(ev);
    if (h[kTop]) {
      const auto *v = reinterpret_cast<const Outer *>(value_of(h[kTop]));
      // A leaf already released was not written in this round and its member keeps an older
      // number, so only held leaves are compared.
      EXPECT_TRUE(!h[kX] || v->x == value + kX);
      EXPECT_TRUE(!h[kZ] || v->z == value + kZ);
      EXPECT_TRUE(!h[kY] || v->y == value + kY);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, DynAnyHandleLifetime, ::testing::ValuesIn(kReleaseRows),
                         RowName());

// A component whose ancestors' handles went still loses its view when the storage goes: here
// the middle's storage is replaced through the top, there a sequence drops the element under
// an intermediate nobody holds.
TEST_F(DynAnyDeepTree, HeldComponentsStillGoWithTheirStorage)
{
  // x_ and z_ now hang below nodes that no handle refers to, and invalidation must still find them
  // through the tree.
  mid_.reset();
  inner_.reset();
  OrbPtr<CORBA_any> whole = to_any(top_);
  // The new value equals the old one, but from_any still replaces the storage, so every component
  // goes, y_ included.
  DynamicAny_DynAny_from_any(top_, whole.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(invalidated(x_));
  EXPECT_TRUE(invalidated(z_));
  EXPECT_TRUE(invalidated(y_));

  TcRef seq = make_sequence(0, tc_);
  ObjRef s = dyn(seq);
  DynamicAny_DynSequence_set_length(s, 2, &ev);
  ASSERT_TRUE(DynamicAny_DynAny_seek(s, 1, &ev));
  // The temporary handle on element 1 ends with this statement, while m, the element's Mid, keeps
  // the node above it in place.
  ObjRef m = component_at(component(s), 0);
  ObjRef leaf = component_at(component_at(m, 0), 1);
  // The path is element 0, then its Mid, then z. It serves as the counterpart to leaf, which is w
  // inside element 1.
  ObjRef kept = component_at(component_at(component_at(s, 0), 0), 1);
  m.reset(); // the element and its member go unheld; the leaf holds them
  DynamicAny_DynAny_insert_long(leaf, 5, &ev);
  ASSERT_NO_EXCEPTION(ev);
  // Shrinking from 2 to 1 drops element 1 only: leaf lies inside it and must go, kept lies in
  // element 0 and must stay.
  DynamicAny_DynSequence_set_length(s, 1, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(invalidated(leaf));
  EXPECT_FALSE(invalidated(kept));
  // Only kept holds the sequence now, and through it the nodes between. Reading and writing must
  // go on as before.
  s.reset();
  DynamicAny_DynAny_insert_long(kept, 6, &ev);
  EXPECT_EQ(6, DynamicAny_DynAny_get_long(kept, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(DynAnyTree, DestroyLeavesTheDynAnyUsable)
{
  ObjRef c = component_at(top_, 1);
  DynamicAny_DynAny_destroy(top_, &ev);
  DynamicAny_DynAny_destroy(c, &ev);
  // Neither a nil handle nor a null environment may be touched by destroy.
  DynamicAny_DynAny_destroy(CORBA_OBJECT_NIL, nullptr);
  EXPECT_NO_EXCEPTION(ev);
  // Still 1 although destroy was called and c exists: destroy gives up no reference, and a
  // component's hold on its tree does not show in the parent's count.
  EXPECT_EQ(1, ref_count(top_.get()));
  // component_at left top_ at position 1, so the read through top_ sees the member c writes.
  DynamicAny_DynAny_insert_long(c, 9, &ev);
  EXPECT_EQ(9, DynamicAny_DynAny_get_long(top_, &ev));
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_THAT(children_of(top_), ::testing::ElementsAre(node_of(c)));
}

TEST_F(DynAnyTree, ReleaseCallbackWithNullOnlyLogs)
{
  DynamicAny_DynAny_release_fn(nullptr);
  ASSERT_EQ(1u, seen_.size());
  EXPECT_EQ(G_LOG_LEVEL_CRITICAL, seen_[0].first);
  // Matched by pattern because the message carries a line number of node.cpp, which shifts
  // whenever that file is edited.
  EXPECT_THAT(seen_[0].second,
              ::testing::MatchesRegex("file node\\.cpp: line [0-9]+ "
                                      "\\(DynamicAny_DynAny_release_fn\\): assertion `robj != "
                                      "NULL' failed"));
  seen_.clear();
}

// --- The entry guard on handles that are not live DynAnys ---

// The tests every interface's table of operations runs (see DynAnyEntryGuard); this file
// instantiates them over the operations of DynAny itself.
TEST_P(DynAnyEntryGuard, InvalidatedHandleRaisesObjectNotExist)
{
  // The two handles died in different ways, one by its sequence element being dropped and one by
  // its parent's value being replaced. The guard must treat both alike.
  for (CORBA_Object h : {dropped_.get(), replaced_.get()}) {
    SCOPED_TRACE(h == dropped_.get() ? "element dropped" : "parent's value replaced");
    expect_refused(h, ex_CORBA_OBJECT_NOT_EXIST);
    // seek, next and rewind would change the position, so an unmoved 0 shows that the guard runs
    // before the operation does any work.
    EXPECT_EQ(0, pos_of(h)) << "the position of a dead handle moved";
  }
}

TEST_P(DynAnyEntryGuard, NullHandleRaisesBadParam)
{
  expect_refused(CORBA_OBJECT_NIL, ex_CORBA_BAD_PARAM);
}

TEST_P(DynAnyEntryGuard, ForeignObjectRaisesBadParam)
{
  // A TypeCode is a real object of another kind behind the same handle type, so a test for nil
  // alone would let it through. Constants and run-time TypeCodes are both tried.
  for (CORBA_TypeCode foreign : {tc_.get(), TC_CORBA_long}) {
    SCOPED_TRACE(foreign == TC_CORBA_long ? "TypeCode constant" : "TypeCode made at run time");
    expect_refused(reinterpret_cast<CORBA_Object>(foreign), ex_CORBA_BAD_PARAM);
  }
}

CORBA_any *long_any()
{
  // Static storage, so the pointer stays valid for every call that uses it. Callers share this any
  // and must neither free nor change it.
  static CORBA_long v = 3;
  static CORBA_any any = {TC_CORBA_long, &v, CORBA_FALSE};
  return &any;
}

// Each row wraps one call with d as the handle under test and otherwise usable arguments. Long,
// string and any operations run on the same handles, which cannot match all those types, so the
// guard's exception has to come before any type mismatch. The seventeen rows times the three tests
// above give 51 cases.
const Operation kDynAnyOperations[] = {
    {"type", OPERATION(DynamicAny_DynAny_type(d, ev))},
    {"to_any", OPERATION(DynamicAny_DynAny_to_any(d, ev))},
    {"copy", OPERATION(DynamicAny_DynAny_copy(d, ev))},
    {"equal", OPERATION(DynamicAny_DynAny_equal(d, partner, ev))},
    {"from_any", OPERATION(DynamicAny_DynAny_from_any(d, long_any(), ev))},
    {"assign", OPERATION(DynamicAny_DynAny_assign(d, partner, ev))},
    {"seek", OPERATION(DynamicAny_DynAny_seek(d, 0, ev))},
    {"next", OPERATION(DynamicAny_DynAny_next(d, ev))},
    {"rewind", OPERATION(DynamicAny_DynAny_rewind(d, ev))},
    {"component_count", OPERATION(DynamicAny_DynAny_component_count(d, ev))},
    {"current_component", OPERATION(DynamicAny_DynAny_current_component(d, ev))},
    {"insert_long", OPERATION(DynamicAny_DynAny_insert_long(d, 1, ev))},
    {"get_long", OPERATION(DynamicAny_DynAny_get_long(d, ev))},
    {"insert_string", OPERATION(DynamicAny_DynAny_insert_string(d, "x", ev))},
    {"get_string", OPERATION(DynamicAny_DynAny_get_string(d, ev))},
    {"insert_any", OPERATION(DynamicAny_DynAny_insert_any(d, long_any(), ev))},
    {"get_any", OPERATION(DynamicAny_DynAny_get_any(d, ev))},
};

INSTANTIATE_TEST_SUITE_P(Operations, DynAnyEntryGuard, ::testing::ValuesIn(kDynAnyOperations),
                         RowName());

// --- Running out of memory while creating ---

enum class Create { FromTypeCode, FromAny, CopyTopLevel, CurrentComponent, CopyComponent };

// A row picks a creator and the allocation that fails: FromAny_2 lets two typed allocations
// through and fails the third.
struct NoMemoryRow {
  const char *name;
  Create what;
  long allowed; // typed allocations that still succeed
};

// Stating q as an octet sequence is enough for the layout, because sequence structs differ only in
// the type their buffer points to.
struct LongSeqString {
  CORBA_long l;
  CORBA_sequence_octet q; // of longs
  CORBA_string s;
};

// Makes gtest show the row's name in failure output in place of the struct's raw bytes.
void PrintTo(const NoMemoryRow &row, std::ostream *os)
{
  *os << row.name;
}

class DynAnyCreateNoMemory : public DynTestP<NoMemoryRow> {
protected:
  // Everything is built here before any limit on allocations is set, so a failure in the test body
  // can only come from create(). The elements live on the stack, so any_ must have its own copy by
  // the time this returns.
  void SetUp() override
  {
    DynTestP<NoMemoryRow>::SetUp();
    seq_ = make_sequence(0, TC_CORBA_long);
    tc_ = make_struct("LQS", {{"l", TC_CORBA_long}, {"q", seq_}, {"s", TC_CORBA_string}});
    CORBA_long elems[3] = {1, 2, 3};
    LongSeqString v = {4,
                       {3, 3, reinterpret_cast<CORBA_octet *>(elems), CORBA_FALSE},
                       const_cast<CORBA_char *>("four")};
    any_ = any_of(tc_, v);
    top_ = dyn_from_any(any_.get());
    // Also leaves top_ at position 1, the sequence member. That is where the CurrentComponent rows
    // make their component and what the test later expects the position to be.
    component_ = component_at(top_, 1);
  }
  void TearDown() override
  {
    // Lifts the limit even if a test ended early, and does so first, so that the base class's
    // clean-up is not run short of memory.
    memory_fail_allocations_after(-1);
    DynTestP<NoMemoryRow>::TearDown();
  }

  // Runs the row's creator. The test calls it twice, first under the limit and then without it, so
  // both calls take the same path.
  CORBA_Object create()
  {
    switch (GetParam().what) {
    case Create::FromTypeCode:
      return DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, tc_, &ev);
    case Create::FromAny:
      return DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, any_.get(), &ev);
    case Create::CopyTopLevel:
      return DynamicAny_DynAny_copy(top_, &ev);
    case Create::CurrentComponent:
      return DynamicAny_DynAny_current_component(top_, &ev);
    case Create::CopyComponent:
      return DynamicAny_DynAny_copy(component_, &ev);
    }
    return CORBA_OBJECT_NIL;
  }

  TcRef seq_, tc_;
  OrbPtr<CORBA_any> any_;
  ObjRef top_, component_;
};

TEST_P(DynAnyCreateNoMemory, RaisesAndLeavesNothingBehind)
{
  // The node pointers are kept in order, so a half-made component left on the parent's list would
  // show up in the comparison.
  const std::vector<DynAnyNode *> children = children_of(top_);
  const CORBA_long tc_refs = ref_count(tc_.get());
  const CORBA_long seq_refs = ref_count(seq_.get());

  // The limit covers create() alone, since the checks around it may allocate as well.
  memory_fail_allocations_after(GetParam().allowed);
  CORBA_Object made = create();
  memory_fail_allocations_after(-1);

  EXPECT_EQ(CORBA_OBJECT_NIL, made);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  reset_env(ev);
  // Releasing nil does nothing. It matters only if creation succeeded against expectation, when
  // the object would otherwise leak and spoil the counts below.
  CORBA_Object_release(made, nullptr);
  EXPECT_EQ(children, children_of(top_));
  EXPECT_EQ(tc_refs, ref_count(tc_.get()));
  EXPECT_EQ(seq_refs, ref_count(seq_.get()));

  // What stood before is intact and creation works again.
  EXPECT_EQ(1, node_of(top_)->pos);
  // The same call succeeds without the limit, which shows that the allocation failure alone caused
  // the exception.
  ObjRef again(create());
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_TRUE(again);
  OrbPtr<CORBA_any> now(DynamicAny_DynAny_to_any(top_, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(now.get(), any_.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// A row must stay below the number of typed allocations its creator makes. FromAny_2, for
// instance, needs at least three; if the creator got by with two, it would succeed and the row
// would fail.
INSTANTIATE_TEST_SUITE_P(
    Creators, DynAnyCreateNoMemory,
    ::testing::Values(NoMemoryRow{"FromTypeCode_0", Create::FromTypeCode, 0},
                      NoMemoryRow{"FromTypeCode_1", Create::FromTypeCode, 1},
                      NoMemoryRow{"FromAny_0", Create::FromAny, 0},
                      NoMemoryRow{"FromAny_1", Create::FromAny, 1},
                      NoMemoryRow{"FromAny_2", Create::FromAny, 2},
                      NoMemoryRow{"CopyTopLevel_0", Create::CopyTopLevel, 0},
                      NoMemoryRow{"CopyTopLevel_1", Create::CopyTopLevel, 1},
                      NoMemoryRow{"CopyTopLevel_2", Create::CopyTopLevel, 2},
                      NoMemoryRow{"CurrentComponent_0", Create::CurrentComponent, 0},
                      NoMemoryRow{"CopyComponent_0", Create::CopyComponent, 0}),
    RowName());

TEST(DynAnyDefaultNoMemory, NewDefaultGivesNull)
{
  TcRef tc = make_struct("LS", {{"l", TC_CORBA_long}, {"s", TC_CORBA_string}});
  memory_fail_allocations_after(0);
  // This function takes no environment, so a null result is the only way it can report the failed
  // allocation.
  void *block = Nuvak_dynany_new_default(tc);
  memory_fail_allocations_after(-1);
  EXPECT_EQ(nullptr, block);
  CORBA_free(block);
}

// --- Invariant checks: error-level messages, which end the process ---

// No log capture here: the message must reach stderr for the death test to see it.
class DynAnyNodeDeathTest : public EnvTest {};

TEST_F(DynAnyNodeDeathTest, ComponentWithoutValue)
{
  TcRef tc = triple_tc();
  ObjRef parent = dyn(tc);
  // The call runs in a child process, so only the child dies. The parent node in this process
  // never goes through dynany_create and its list stays empty.
  EXPECT_DEATH(dynany_create(TC_CORBA_long, nullptr, node_of(parent), &ev),
               "file node\\.cpp: line [0-9]+ \\(dynany_create\\): assertion failed: "
               "\\(value\\)");
  EXPECT_EQ(nullptr, node_of(parent)->children);
}

TEST_F(DynAnyNodeDeathTest, DetachingAComponentThatOwnsItsValue)
{
  TcRef tc = triple_tc();
  ObjRef parent = dyn(tc);
  ObjRef c = component_at(parent, 1);
  // The flag is set inside the death statement so that only the child process sees it. A component
  // borrows its parent's storage, so one marked as owner breaks the rule the assertion guards.
  // Here the flag stays false and normal clean-up follows.
  EXPECT_DEATH(
      {
        node_of(c)->any->_release = CORBA_TRUE;
        dynany_invalidate(node_of(c), true);
      },
      "file node\\.cpp: line [0-9]+ \\(dynany_invalidate\\): assertion failed: "
      "\\(!d->any->_release\\)");
  EXPECT_EQ(CORBA_FALSE, node_of(c)->any->_release);
}

} // namespace
