// Faults found by trying to break the library as a new user would: values that hold the last
// reference to their own DynAny, foreign objects passed as TypeCodes, anys nested to the limit,
// values beyond their type's bound, and what happens when each kind of allocation fails.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// Makes every allocation of the library after the next n fail while it lives.
class FailAllocations {
public:
  explicit FailAllocations(long n)
  {
    memory_fail_allocations_after(n);
  }
  ~FailAllocations()
  {
    memory_fail_allocations_after(-1);
  }
  FailAllocations(const FailAllocations &) = delete;
  FailAllocations &operator=(const FailAllocations &) = delete;
};

bool raised(const CORBA_Environment &ev)
{
  return ev._major != CORBA_NO_EXCEPTION;
}

ObjRef dyn_of_type(CORBA_TypeCode tc)
{
  Env ev;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, tc, ev));
  EXPECT_NO_EXCEPTION(ev);
  return d;
}

ObjRef dyn_of_any(const CORBA_any *any)
{
  Env ev;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any, ev));
  EXPECT_NO_EXCEPTION(ev);
  return d;
}

// The component at pos; d is left standing there.
ObjRef component(CORBA_Object d, CORBA_long pos)
{
  Env ev;
  DynamicAny_DynAny_seek(d, pos, ev);
  ObjRef c(DynamicAny_DynAny_current_component(d, ev));
  EXPECT_NO_EXCEPTION(ev);
  return c;
}

OrbPtr<CORBA_any> value_of(CORBA_Object d)
{
  Env ev;
  OrbPtr<CORBA_any> a(DynamicAny_DynAny_to_any(d, ev));
  EXPECT_NO_EXCEPTION(ev);
  return a;
}

bool same_value(const CORBA_any *a, const CORBA_any *b)
{
  Env ev;
  return a && b && Nuvak_any_equivalent(a, b, ev);
}

NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

// --- A value that holds the last reference to its own DynAny ---

// Outer { Inner in; } with Inner { Object o; any a; sequence<Object> s; }: a DynAny over Outer,
// the component over `in` and one over each member of it.
struct SelfHeld {
  TcRef objects = make_sequence(0, TC_CORBA_Object);
  TcRef inner = make_struct("Inner", {{"o", TC_CORBA_Object}, {"a", TC_CORBA_any}, {"s", objects}});
  TcRef outer = make_struct("Outer", {{"in", inner}});
  ObjRef root = dyn_of_type(outer);
  ObjRef in = component(root, 0);
  ObjRef o = component(in, 0);
  ObjRef a = component(in, 1);
  ObjRef s = component(in, 2);
};

enum class Slot { kObject, kAny, kSequence };

struct SelfHeldRow {
  const char *name;
  Slot slot; // where the value keeps the top-level DynAny
  // The operation that drops what the slot held.
  std::function<void(SelfHeld &, CORBA_Environment *)> drop;
};
PRINT_ROW_BY_NAME(SelfHeldRow)

const SelfHeldRow kSelfHeldRows[] = {
    {"insert_reference", Slot::kObject,
     [](SelfHeld &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_reference(w.o, CORBA_OBJECT_NIL, ev);
     }},
    {"insert_any", Slot::kAny,
     [](SelfHeld &w, CORBA_Environment *ev) {
       OrbPtr<CORBA_any> five = any_of(TC_CORBA_long, CORBA_long{5});
       DynamicAny_DynAny_insert_any(w.a, five.get(), ev);
     }},
    {"set_length", Slot::kSequence,
     [](SelfHeld &w, CORBA_Environment *ev) { DynamicAny_DynSequence_set_length(w.s, 0, ev); }},
    {"set_elements", Slot::kSequence,
     [](SelfHeld &w, CORBA_Environment *ev) {
       CORBA_Object nil = CORBA_OBJECT_NIL;
       OrbPtr<CORBA_any> none = any_of(TC_CORBA_Object, nil);
       DynamicAny_AnySeq elements{1, 1, none.get(), CORBA_FALSE};
       DynamicAny_DynSequence_set_elements(w.s, &elements, ev);
     }},
    {"set_elements_as_dyn_any", Slot::kSequence,
     [](SelfHeld &w, CORBA_Environment *ev) {
       ObjRef none = dyn_of_type(TC_CORBA_Object);
       CORBA_Object buffer[1] = {none.get()};
       DynamicAny_DynAnySeq elements{1, 1, buffer, CORBA_FALSE};
       DynamicAny_DynSequence_set_elements_as_dyn_any(w.s, &elements, ev);
     }},
    {"set_members", Slot::kObject,
     [](SelfHeld &w, CORBA_Environment *ev) {
       ObjRef fresh = dyn_of_type(w.inner);
       OrbPtr<DynamicAny_NameValuePairSeq> members(DynamicAny_DynStruct_get_members(fresh, ev));
       DynamicAny_DynStruct_set_members(w.in, members.get(), ev);
     }},
    {"set_members_as_dyn_any", Slot::kAny,
     [](SelfHeld &w, CORBA_Environment *ev) {
       ObjRef fresh = dyn_of_type(w.inner);
       OrbPtr<DynamicAny_NameDynAnyPairSeq> members(
           DynamicAny_DynStruct_get_members_as_dyn_any(fresh, ev));
       DynamicAny_DynStruct_set_members_as_dyn_any(w.in, members.get(), ev);
     }},
};

class SelfHeldTree : public DynTestP<SelfHeldRow> {};

// The top-level DynAny lives on only through its own value; the operation releases it while it
// runs. It must finish on memory that is still there (AddressSanitizer and valgrind watch). The
// components still held keep the tree, which goes with the last of them (the leak checkers
// watch that).
TEST_P(SelfHeldTree, OperationOutlivesTheLastReference)
{
  const SelfHeldRow &row = GetParam();
  SelfHeld w;
  CORBA_Object root = w.root.get();
  switch (row.slot) {
  case Slot::kObject:
    DynamicAny_DynAny_insert_reference(w.o, root, &ev);
    break;
  case Slot::kAny: {
    OrbPtr<CORBA_any> holder = any_of(TC_CORBA_Object, root);
    DynamicAny_DynAny_insert_any(w.a, holder.get(), &ev);
    break;
  }
  case Slot::kSequence:
    DynamicAny_DynSequence_set_length(w.s, 1, &ev);
    DynamicAny_DynAny_insert_reference(w.s, root, &ev);
    break;
  }
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(2, ref_count(root));
  w.root.reset();

  row.drop(w, &ev);
  EXPECT_NO_EXCEPTION(ev);
  reset_env(ev);
  EXPECT_EQ(3u, DynamicAny_DynAny_component_count(w.in, &ev));
  EXPECT_NO_EXCEPTION(ev) << "a held component keeps its tree";
}

INSTANTIATE_TEST_SUITE_P(Operations, SelfHeldTree, ::testing::ValuesIn(kSelfHeldRows), RowName());

// --- Foreign objects where a TypeCode is expected ---

struct ForeignWorld {
  CORBA_Object foreign;
  TcRef longs = make_sequence(0, TC_CORBA_long);
  TcRef point = make_struct("Point", {{"l", TC_CORBA_long}});
  ObjRef d_long = dyn_of_type(TC_CORBA_long);
  ObjRef d_any = dyn_of_type(TC_CORBA_any);
  ObjRef d_tc = dyn_of_type(TC_CORBA_TypeCode);
  ObjRef d_seq = dyn_of_type(longs);
  ObjRef d_struct = dyn_of_type(point);
  CORBA_long seven = 7;
  CORBA_any foreign_any{};
  CORBA_any long_any{TC_CORBA_long, &seven, CORBA_FALSE};

  explicit ForeignWorld(CORBA_Object f) : foreign(f)
  {
    foreign_any = {as_tc(), &seven, CORBA_FALSE};
    Env ev;
    DynamicAny_DynSequence_set_length(d_seq, 1, ev);
    EXPECT_NO_EXCEPTION(ev);
  }
  CORBA_TypeCode as_tc() const
  {
    return reinterpret_cast<CORBA_TypeCode>(foreign);
  }
  std::vector<CORBA_Object> dyns() const
  {
    return {d_long, d_any, d_tc, d_seq, d_struct};
  }
};

struct ForeignRow {
  const char *name;
  const char *raises; // null: the call takes no environment
  // Makes the call; true when its result is the zero of its type.
  std::function<bool(ForeignWorld &, CORBA_Environment *)> call;
};
PRINT_ROW_BY_NAME(ForeignRow)

const ForeignRow kForeignRows[] = {
    {"create_dyn_any_from_type_code", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, w.as_tc(), ev));
       return !d;
     }},
    {"create_dyn_any", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, &w.foreign_any, ev));
       return !d;
     }},
    {"create_dyn_any_of_an_any_inside", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       CORBA_any outer{TC_CORBA_any, &w.foreign_any, CORBA_FALSE};
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, &outer, ev));
       return !d;
     }},
    {"new_default", nullptr,
     [](ForeignWorld &w, CORBA_Environment *) {
       OrbPtr<void> v(Nuvak_dynany_new_default(w.as_tc()));
       return !v;
     }},
    {"from_any", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_from_any(w.d_long, &w.foreign_any, ev);
       return true;
     }},
    {"insert_any", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_any(w.d_any, &w.foreign_any, ev);
       return true;
     }},
    {"insert_any_of_an_any_inside", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       CORBA_any outer{TC_CORBA_any, &w.foreign_any, CORBA_FALSE};
       DynamicAny_DynAny_insert_any(w.d_any, &outer, ev);
       return true;
     }},
    {"insert_typecode", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_typecode(w.d_tc, w.as_tc(), ev);
       return true;
     }},
    {"set_elements", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       DynamicAny_AnySeq elements{1, 1, &w.foreign_any, CORBA_FALSE};
       DynamicAny_DynSequence_set_elements(w.d_seq, &elements, ev);
       return true;
     }},
    {"set_members", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       DynamicAny_NameValuePair pair{const_cast<CORBA_char *>("l"), w.foreign_any};
       DynamicAny_NameValuePairSeq members{1, 1, &pair, CORBA_FALSE};
       DynamicAny_DynStruct_set_members(w.d_struct, &members, ev);
       return true;
     }},
    {"create_struct_tc", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       CORBA_StructMember m{const_cast<CORBA_char *>("m"), w.as_tc(), nullptr};
       CORBA_StructMemberSeq members{1, 1, &m, CORBA_FALSE};
       TcRef tc(CORBA_ORB_create_struct_tc(nullptr, "IDL:test/S:1.0", "S", &members, ev));
       return !tc;
     }},
    {"create_sequence_tc", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       TcRef tc(CORBA_ORB_create_sequence_tc(nullptr, 0, w.as_tc(), ev));
       return !tc;
     }},
    {"create_alias_tc", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       TcRef tc(CORBA_ORB_create_alias_tc(nullptr, "IDL:test/A:1.0", "A", w.as_tc(), ev));
       return !tc;
     }},
    {"create_union_tc_discriminator", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       CORBA_UnionMember m{const_cast<CORBA_char *>("m"), w.long_any, TC_CORBA_long, nullptr};
       CORBA_UnionMemberSeq members{1, 1, &m, CORBA_FALSE};
       TcRef tc(CORBA_ORB_create_union_tc(nullptr, "IDL:test/U:1.0", "U", w.as_tc(), &members, ev));
       return !tc;
     }},
    {"create_union_tc_label", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       CORBA_UnionMember m{const_cast<CORBA_char *>("m"), w.foreign_any, TC_CORBA_long, nullptr};
       CORBA_UnionMemberSeq members{1, 1, &m, CORBA_FALSE};
       TcRef tc(
           CORBA_ORB_create_union_tc(nullptr, "IDL:test/U:1.0", "U", TC_CORBA_long, &members, ev));
       return !tc;
     }},
    {"TypeCode_kind", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       return CORBA_TypeCode_kind(w.as_tc(), ev) == CORBA_tk_null;
     }},
    {"TypeCode_equal", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       return !CORBA_TypeCode_equal(TC_CORBA_long, w.as_tc(), ev);
     }},
    {"any_equivalent", ex_CORBA_BAD_PARAM,
     [](ForeignWorld &w, CORBA_Environment *ev) {
       return !Nuvak_any_equivalent(&w.long_any, &w.foreign_any, ev);
     }},
};

class ForeignTypeCode : public DynTestP<ForeignRow> {};

// The DynAny factory and a DynAny, each passed where a TypeCode belongs: refused with
// BAD_PARAM, nothing made and nothing changed, never read as a TypeCode (AddressSanitizer sees
// a read past the object).
TEST_P(ForeignTypeCode, IsRefusedWhereverATypeCodeComesIn)
{
  const ForeignRow &row = GetParam();
  ObjRef a_dynany = dyn_of_type(TC_CORBA_long);
  Env orb_ev;
  CORBA_Object factory = CORBA_ORB_resolve_initial_references(
      CORBA_ORB_init(nullptr, nullptr, nullptr, orb_ev), "DynAnyFactory", orb_ev);
  ASSERT_NO_EXCEPTION(orb_ev);
  for (CORBA_Object foreign : {factory, a_dynany.get()}) {
    SCOPED_TRACE(foreign == factory ? "the factory" : "a DynAny");
    ForeignWorld w(foreign);
    std::vector<OrbPtr<CORBA_any>> before;
    for (CORBA_Object d : w.dyns())
      before.push_back(value_of(d));
    Env env;
    EXPECT_TRUE(row.call(w, env)) << "a result although the TypeCode is refused";
    if (row.raises) {
      EXPECT_RAISED(env, row.raises);
    } else {
      EXPECT_NO_EXCEPTION(env);
    }
    for (size_t i = 0; i < before.size(); i++)
      EXPECT_TRUE(same_value(before[i].get(), value_of(w.dyns()[i]).get())) << "DynAny " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ForeignTypeCode, ::testing::ValuesIn(kForeignRows), RowName());

// --- Anys nested to the limit ---

// levels any records, each holding the next; the innermost holds a long.
OrbPtr<CORBA_any> any_chain(size_t levels)
{
  auto *inner = static_cast<CORBA_long *>(Nuvak_alloc_by_tc(TC_CORBA_long));
  *inner = 7;
  void *value = inner;
  CORBA_TypeCode type = TC_CORBA_long;
  for (size_t i = 0; i < levels; i++) {
    auto *any = static_cast<CORBA_any *>(Nuvak_alloc_by_tc(TC_CORBA_any));
    any->_type = type;
    any->_value = value;
    any->_release = CORBA_TRUE;
    value = any;
    type = TC_CORBA_any;
  }
  return orb_ptr<CORBA_any>(value);
}

class DynAnyNesting : public DynTest {};

// A DynAny over the deepest chain the limit allows can be handed back by every path; one level
// more is refused where it comes in, never reported as NO_MEMORY later.
TEST_F(DynAnyNesting, OneLimitForEveryPath)
{
  OrbPtr<CORBA_any> deepest = any_chain(kMaxAnyNesting);
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, deepest.get(), &ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(same_value(out.get(), deepest.get()));
  ObjRef copy(DynamicAny_DynAny_copy(d, &ev));
  EXPECT_TRUE(DynamicAny_DynAny_equal(d, copy, &ev));
  OrbPtr<CORBA_any> inside(DynamicAny_DynAny_get_any(d, &ev));
  DynamicAny_DynAny_from_any(d, deepest.get(), &ev);
  DynamicAny_DynAny_assign(copy, d, &ev);
  out.reset(DynamicAny_DynAny_to_any(copy, &ev));
  ASSERT_NO_EXCEPTION(ev);

  OrbPtr<CORBA_any> too_deep = any_chain(kMaxAnyNesting + 1);
  ObjRef refused(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, too_deep.get(), &ev));
  EXPECT_FALSE(refused);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynAny_from_any(d, too_deep.get(), &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_TRUE(same_value(value_of(d).get(), deepest.get()));
}

// An any put inside a value is one level below the DynAny's own: the deepest it may be is one
// less, whether it comes through insert_any or as a member.
TEST_F(DynAnyNesting, AnysPutInsideAValueCountTheLevelAbove)
{
  TcRef holder = make_struct("Holder", {{"a", TC_CORBA_any}});
  for (bool as_member : {false, true}) {
    SCOPED_TRACE(as_member ? "set_members" : "insert_any");
    ObjRef d = as_member ? dyn_of_type(holder) : dyn_of_type(TC_CORBA_any);
    for (unsigned levels : {kMaxAnyNesting - 1, kMaxAnyNesting}) {
      SCOPED_TRACE(levels);
      OrbPtr<CORBA_any> chain = any_chain(levels);
      if (as_member) {
        DynamicAny_NameValuePair pair{const_cast<CORBA_char *>("a"),
                                      {TC_CORBA_any, chain.get(), CORBA_FALSE}};
        DynamicAny_NameValuePairSeq members{1, 1, &pair, CORBA_FALSE};
        DynamicAny_DynStruct_set_members(d, &members, &ev);
      } else {
        DynamicAny_DynAny_insert_any(d, chain.get(), &ev);
      }
      if (levels < kMaxAnyNesting) {
        ASSERT_NO_EXCEPTION(ev);
        OrbPtr<CORBA_any> out(DynamicAny_DynAny_to_any(d, &ev));
        EXPECT_NO_EXCEPTION(ev);
      } else {
        EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
      }
      reset_env(ev);
    }
  }
}

// --- Sequences of elements of size 0 ---

class ZeroSizeElements : public DynTest {};

TEST_F(ZeroSizeElements, NullBufferKeepsItsLength)
{
  TcRef empty = make_struct("Empty", {});
  TcRef seq_tc = make_sequence(0, empty);
  CORBA_sequence_octet five{0, 5, nullptr, CORBA_FALSE};

  OrbPtr<CORBA_sequence_octet> copy =
      orb_ptr<CORBA_sequence_octet>(Nuvak_copy_value(&five, seq_tc));
  ASSERT_TRUE(copy);
  EXPECT_EQ(5u, copy->_length);

  CORBA_any any{seq_tc, &five, CORBA_FALSE};
  ObjRef d = dyn_of_any(&any);
  EXPECT_EQ(5u, DynamicAny_DynSequence_get_length(d, &ev));
  EXPECT_EQ(5u, DynamicAny_DynAny_component_count(d, &ev));
  OrbPtr<CORBA_any> out = value_of(d);
  EXPECT_EQ(5u, static_cast<CORBA_sequence_octet *>(out->_value)->_length);
  EXPECT_TRUE(same_value(out.get(), &any));
  ObjRef last = component(d, 4);
  EXPECT_TRUE(last);
  EXPECT_NO_EXCEPTION(ev);
}

// --- Values beyond their type's bound, and malformed sequences ---

struct BoundWorld {
  TcRef bounded = make_sequence(3, TC_CORBA_long);
  TcRef holder = make_struct("Bounded", {{"q", bounded}});
  TcRef of_bounded = make_sequence(0, bounded);
  TcRef longs = make_sequence(0, TC_CORBA_long);
  CORBA_long five_longs[5] = {1, 2, 3, 4, 5};
  LongSeq five{0, 5, five_longs, CORBA_FALSE};
  LongSeq no_buffer{0, 2, nullptr, CORBA_FALSE};
  CORBA_any five_any{bounded, &five, CORBA_FALSE};
};

struct BoundRow {
  const char *name;
  const char *raises;
  std::function<void(BoundWorld &, CORBA_Environment *)> call;
};
PRINT_ROW_BY_NAME(BoundRow)

const BoundRow kBoundRows[] = {
    {"create_dyn_any", ex_CORBA_BAD_PARAM,
     [](BoundWorld &w, CORBA_Environment *ev) {
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, &w.five_any, ev));
       EXPECT_FALSE(d);
     }},
    {"create_dyn_any_member", ex_CORBA_BAD_PARAM,
     [](BoundWorld &w, CORBA_Environment *ev) {
       CORBA_any any{w.holder, &w.five, CORBA_FALSE};
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, &any, ev));
       EXPECT_FALSE(d);
     }},
    {"create_dyn_any_elements_without_buffer", ex_CORBA_BAD_PARAM,
     [](BoundWorld &w, CORBA_Environment *ev) {
       CORBA_any any{w.longs, &w.no_buffer, CORBA_FALSE};
       ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, &any, ev));
       EXPECT_FALSE(d);
     }},
    {"from_any", ex_DynamicAny_DynAny_InvalidValue,
     [](BoundWorld &w, CORBA_Environment *ev) {
       ObjRef d = dyn_of_type(w.bounded);
       DynamicAny_DynAny_from_any(d, &w.five_any, ev);
       EXPECT_EQ(0u, static_cast<LongSeq *>(value_of(d)->_value)->_length);
     }},
    {"insert_any", ex_DynamicAny_DynAny_InvalidValue,
     [](BoundWorld &w, CORBA_Environment *ev) {
       ObjRef d = dyn_of_type(TC_CORBA_any);
       DynamicAny_DynAny_insert_any(d, &w.five_any, ev);
     }},
    {"set_members", ex_DynamicAny_DynAny_InvalidValue,
     [](BoundWorld &w, CORBA_Environment *ev) {
       ObjRef d = dyn_of_type(w.holder);
       DynamicAny_NameValuePair pair{const_cast<CORBA_char *>("q"), w.five_any};
       DynamicAny_NameValuePairSeq members{1, 1, &pair, CORBA_FALSE};
       DynamicAny_DynStruct_set_members(d, &members, ev);
     }},
    {"set_elements", ex_DynamicAny_DynAny_InvalidValue,
     [](BoundWorld &w, CORBA_Environment *ev) {
       ObjRef d = dyn_of_type(w.of_bounded);
       DynamicAny_DynSequence_set_length(d, 1, ev);
       DynamicAny_AnySeq elements{1, 1, &w.five_any, CORBA_FALSE};
       DynamicAny_DynSequence_set_elements(d, &elements, ev);
     }},
};

class SequenceBound : public DynTestP<BoundRow> {};

// Every entry refuses what set_length would refuse to make.
TEST_P(SequenceBound, ValueBeyondItIsRefusedWhereItComesIn)
{
  BoundWorld w;
  GetParam().call(w, &ev);
  EXPECT_RAISED(ev, GetParam().raises);
}

INSTANTIATE_TEST_SUITE_P(Entries, SequenceBound, ::testing::ValuesIn(kBoundRows), RowName());

class BoundedSequence : public DynTest {};

TEST_F(BoundedSequence, ValueAtTheBoundIsTaken)
{
  BoundWorld w;
  w.five._length = 3;
  ObjRef d = dyn_of_any(&w.five_any);
  EXPECT_EQ(3u, DynamicAny_DynSequence_get_length(d, &ev));
  DynamicAny_DynSequence_set_length(d, 4, &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

// --- Allocations that fail ---

class SetLengthNoMemory : public DynTest {};

// The elements a set_length adds get default values, strings among them: when one of those
// cannot be made, set_length raises NO_MEMORY and changes nothing.
TEST_F(SetLengthNoMemory, FailedDefaultFillChangesNothing)
{
  TcRef strings = make_sequence(0, TC_CORBA_string);
  const CORBA_char *first = "first";
  CORBA_sequence_octet one{0, 1, reinterpret_cast<CORBA_octet *>(&first), CORBA_FALSE};
  CORBA_any any{strings, &one, CORBA_FALSE};
  int failures = 0;
  bool done = false;
  for (long n = 0; n < 100 && !done; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    ObjRef d = dyn_of_any(&any);
    ObjRef elem = component(d, 0);
    Env env;
    {
      FailAllocations fail(n);
      DynamicAny_DynSequence_set_length(d, 4, env);
    }
    if (raised(env.raw())) {
      failures++;
      EXPECT_RAISED(env, ex_CORBA_NO_MEMORY);
      EXPECT_EQ(1u, DynamicAny_DynSequence_get_length(d, &ev));
      EXPECT_TRUE(same_value(value_of(d).get(), &any));
      OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(elem, &ev));
      EXPECT_STREQ("first", s.get());
      ASSERT_NO_EXCEPTION(ev);
      continue;
    }
    done = true;
    for (CORBA_long i = 1; i < 4; i++) {
      DynamicAny_DynAny_seek(d, i, &ev);
      OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(d, &ev));
      EXPECT_STREQ("", s.get());
    }
    EXPECT_NO_EXCEPTION(ev);
  }
  EXPECT_TRUE(done);
  EXPECT_GE(failures, 4) << "the buffer and each of the three new strings should have failed";
}

struct AsDynAnyRow {
  const char *name;
  std::function<CORBA_sequence_octet *(CORBA_Object, CORBA_Environment *)> call;
  CORBA_long component; // where the DynAny stands for the call
};
PRINT_ROW_BY_NAME(AsDynAnyRow)

class AsDynAnyGetter : public DynTestP<AsDynAnyRow> {};

// Each allocation the getter makes (names, components, the sequence) fails in turn: it then
// raises NO_MEMORY and hands back nothing, every component made so far released.
TEST_P(AsDynAnyGetter, FailedAllocationGivesNothing)
{
  TcRef names = make_sequence(0, TC_CORBA_string);
  TcRef type = make_struct("Named", {{"first", TC_CORBA_long}, {"second", names}});
  ObjRef d = dyn_of_type(type);
  ObjRef seq = component(d, 1);
  DynamicAny_DynSequence_set_length(seq, 2, &ev);
  ASSERT_NO_EXCEPTION(ev);
  CORBA_Object target = GetParam().component == 0 ? d.get() : seq.get();
  int failures = 0;
  bool done = false;
  for (long n = 0; n < 100 && !done; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    Env env;
    OrbPtr<CORBA_sequence_octet> got;
    {
      FailAllocations fail(n);
      got.reset(GetParam().call(target, env));
    }
    if (raised(env.raw())) {
      failures++;
      EXPECT_RAISED(env, ex_CORBA_NO_MEMORY);
      EXPECT_FALSE(got) << "a result after raising";
      continue;
    }
    done = true;
    ASSERT_TRUE(got);
    EXPECT_EQ(2u, got->_length);
  }
  EXPECT_TRUE(done);
  EXPECT_GE(failures, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Getters, AsDynAnyGetter,
    ::testing::Values(AsDynAnyRow{"get_members_as_dyn_any",
                                  [](CORBA_Object h, CORBA_Environment *ev) {
                                    return reinterpret_cast<CORBA_sequence_octet *>(
                                        DynamicAny_DynStruct_get_members_as_dyn_any(h, ev));
                                  },
                                  0},
                      AsDynAnyRow{"get_elements_as_dyn_any",
                                  [](CORBA_Object h, CORBA_Environment *ev) {
                                    return reinterpret_cast<CORBA_sequence_octet *>(
                                        DynamicAny_DynSequence_get_elements_as_dyn_any(h, ev));
                                  },
                                  1}),
    RowName());

struct NameRow {
  const char *name;
  TcRef (*type)();
  // d is a DynAny over a default value of the type.
  CORBA_char *(*call)(CORBA_Object d, CORBA_TypeCode tc, CORBA_Environment *ev);
};
PRINT_ROW_BY_NAME(NameRow)

class NameCopy : public DynTestP<NameRow> {};

// Operations that hand out a name copy it; when the copy cannot be made they raise NO_MEMORY
// rather than return null as if all went well.
TEST_P(NameCopy, FailedCopyRaisesNoMemory)
{
  TcRef tc = GetParam().type();
  ObjRef d = dyn_of_type(tc);
  Env env;
  CORBA_char *got;
  {
    FailAllocations fail(0);
    got = GetParam().call(d, tc, env);
  }
  EXPECT_EQ(nullptr, got);
  CORBA_free(got);
  EXPECT_RAISED(env, ex_CORBA_NO_MEMORY);
}

TcRef color_tc()
{
  return make_enum("Color", {"red", "green"});
}

INSTANTIATE_TEST_SUITE_P(
    Getters, NameCopy,
    ::testing::Values(NameRow{"DynEnum_get_as_string", color_tc,
                              [](CORBA_Object d, CORBA_TypeCode, CORBA_Environment *ev) {
                                return DynamicAny_DynEnum_get_as_string(d, ev);
                              }},
                      NameRow{"DynStruct_current_member_name",
                              [] {
                                return make_struct("S", {{"m", TC_CORBA_long}});
                              },
                              [](CORBA_Object d, CORBA_TypeCode, CORBA_Environment *ev) {
                                return DynamicAny_DynStruct_current_member_name(d, ev);
                              }},
                      NameRow{"DynUnion_member_name",
                              [] {
                                return make_union("U", TC_CORBA_long, {{"n", 1, TC_CORBA_long}});
                              },
                              [](CORBA_Object d, CORBA_TypeCode, CORBA_Environment *ev) {
                                return DynamicAny_DynUnion_member_name(d, ev);
                              }},
                      NameRow{"TypeCode_id", color_tc,
                              [](CORBA_Object, CORBA_TypeCode tc, CORBA_Environment *ev) {
                                return CORBA_TypeCode_id(tc, ev);
                              }},
                      NameRow{"TypeCode_name", color_tc,
                              [](CORBA_Object, CORBA_TypeCode tc, CORBA_Environment *ev) {
                                return CORBA_TypeCode_name(tc, ev);
                              }},
                      NameRow{"TypeCode_member_name", color_tc,
                              [](CORBA_Object, CORBA_TypeCode tc, CORBA_Environment *ev) {
                                return CORBA_TypeCode_member_name(tc, 1, ev);
                              }}),
    RowName());

// With no memory at all, raising still names the exception (a caller may strcmp the id at
// once) and a system exception still carries its value.
TEST(RaiseWithoutMemory, EnvironmentAlwaysNamesItsException)
{
  Env ev;
  FailAllocations fail(0);
  CORBA_exception_set_system(ev, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_MAYBE);
  ASSERT_RAISED(ev, ex_CORBA_BAD_PARAM);
  auto *sys = static_cast<CORBA_SystemException *>(CORBA_exception_value(ev));
  ASSERT_NE(nullptr, sys);
  EXPECT_EQ(CORBA_COMPLETED_MAYBE, sys->completed);

  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_DynamicAny_DynAny_TypeMismatch, nullptr);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  EXPECT_EQ(CORBA_USER_EXCEPTION, ev.raw()._major);

  // An id of the caller's own cannot be copied: what the caller learns is that memory ran out.
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, "IDL:test/Custom:1.0", nullptr);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  EXPECT_EQ(CORBA_SYSTEM_EXCEPTION, ev.raw()._major);
  ASSERT_NE(nullptr, CORBA_exception_value(ev));
  EXPECT_EQ(CORBA_COMPLETED_NO,
            static_cast<CORBA_SystemException *>(CORBA_exception_value(ev))->completed);
  ev.clear();
  EXPECT_NO_EXCEPTION(ev);
}

struct CreatorRow {
  const char *name;
  std::function<CORBA_TypeCode(CORBA_Environment *)> create;
};
PRINT_ROW_BY_NAME(CreatorRow)

// Arguments for the creators, made before any allocation fails.
struct CreatorArgs {
  CORBA_StructMember fields[2] = {{const_cast<CORBA_char *>("l"), TC_CORBA_long, nullptr},
                                  {const_cast<CORBA_char *>("s"), TC_CORBA_string, nullptr}};
  CORBA_StructMemberSeq struct_members{2, 2, fields, CORBA_FALSE};
  CORBA_Identifier names[2] = {const_cast<CORBA_char *>("red"), const_cast<CORBA_char *>("green")};
  CORBA_EnumMemberSeq enum_members{2, 2, names, CORBA_FALSE};
  UnionMembers cases{TC_CORBA_long, {{"n", 1, TC_CORBA_long}, {"s", kDefault, TC_CORBA_string}}};
};

CreatorArgs &creator_args()
{
  static CreatorArgs args;
  return args;
}

class TypeCodeCreation : public DynTestP<CreatorRow> {};

// Each allocation of a creator fails in turn: it raises NO_MEMORY, returns nil and leaks
// nothing, until it has what it needs.
TEST_P(TypeCodeCreation, EveryFailedAllocationIsNoMemory)
{
  int failures = 0;
  bool done = false;
  for (long n = 0; n < 100 && !done; n++) {
    SCOPED_TRACE("allocations allowed: " + std::to_string(n));
    Env env;
    TcRef tc;
    {
      FailAllocations fail(n);
      tc = TcRef(GetParam().create(env));
    }
    if (raised(env.raw())) {
      failures++;
      EXPECT_RAISED(env, ex_CORBA_NO_MEMORY);
      EXPECT_FALSE(tc);
      continue;
    }
    done = true;
    EXPECT_TRUE(tc);
  }
  EXPECT_TRUE(done);
  EXPECT_GT(failures, 0) << "no allocation of the creator was made to fail";
}

INSTANTIATE_TEST_SUITE_P(
    Creators, TypeCodeCreation,
    ::testing::Values(
        CreatorRow{"struct",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_struct_tc(nullptr, "IDL:test/S:1.0", "S",
                                                       &creator_args().struct_members, ev);
                   }},
        CreatorRow{"exception",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_exception_tc(nullptr, "IDL:test/E:1.0", "E",
                                                          &creator_args().struct_members, ev);
                   }},
        CreatorRow{"union",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_union_tc(nullptr, "IDL:test/U:1.0", "U", TC_CORBA_long,
                                                      creator_args().cases.seq(), ev);
                   }},
        CreatorRow{"enum",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_enum_tc(nullptr, "IDL:test/C:1.0", "C",
                                                     &creator_args().enum_members, ev);
                   }},
        CreatorRow{"alias",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_alias_tc(nullptr, "IDL:test/A:1.0", "A", TC_CORBA_long,
                                                      ev);
                   }},
        CreatorRow{"sequence",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_sequence_tc(nullptr, 3, TC_CORBA_long, ev);
                   }},
        CreatorRow{"array",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_array_tc(nullptr, 3, TC_CORBA_long, ev);
                   }},
        CreatorRow{
            "string",
            [](CORBA_Environment *ev) { return CORBA_ORB_create_string_tc(nullptr, 5, ev); }},
        CreatorRow{
            "fixed",
            [](CORBA_Environment *ev) { return CORBA_ORB_create_fixed_tc(nullptr, 5, 2, ev); }},
        CreatorRow{"interface",
                   [](CORBA_Environment *ev) {
                     return CORBA_ORB_create_interface_tc(nullptr, "IDL:test/I:1.0", "I", ev);
                   }}),
    RowName());

// --- Union labels ---

// A union over disc whose members are labelled with the given values, plus a default member
// when with_default is set.
TcRef union_over(CORBA_TypeCode disc, const std::vector<CORBA_long_long> &labels, bool with_default,
                 CORBA_Environment *ev)
{
  std::vector<CORBA_long_long> storage(labels.size() + 1);
  std::vector<CORBA_UnionMember> members;
  for (size_t i = 0; i < labels.size(); i++) {
    store_integer(disc, &storage[i], labels[i]);
    members.push_back(
        {const_cast<CORBA_char *>("m"), {disc, &storage[i], CORBA_FALSE}, TC_CORBA_long, nullptr});
  }
  CORBA_octet zero = 0;
  if (with_default)
    members.push_back({const_cast<CORBA_char *>("d"),
                       {TC_CORBA_octet, &zero, CORBA_FALSE},
                       TC_CORBA_string,
                       nullptr});
  CORBA_UnionMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                           static_cast<CORBA_unsigned_long>(members.size()), members.data(),
                           CORBA_FALSE};
  return TcRef(CORBA_ORB_create_union_tc(nullptr, "IDL:test/U:1.0", "U", disc, &seq, ev));
}

std::vector<CORBA_long_long> from_zero(CORBA_long_long n)
{
  std::vector<CORBA_long_long> v;
  for (CORBA_long_long i = 0; i < n; i++)
    v.push_back(i);
  return v;
}

class UnionLabels : public DynTest {};

// A discriminator that labels every value from 0 up still has negative values for its default
// member, which must select it.
TEST_F(UnionLabels, DefaultMemberMayTakeANegativeDiscriminator)
{
  TcRef u = union_over(TC_CORBA_char, from_zero(128), true, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(128, CORBA_TypeCode_default_index(u, &ev));
  ObjRef d = dyn_of_type(u);
  OrbPtr<CORBA_any> value = value_of(d);
  auto *disc = static_cast<CORBA_char *>(value->_value);
  // The default value selects member 0 (label 0); with -1 the default member is selected, and
  // a copy takes its string along.
  EXPECT_EQ(0, *disc);
  struct CharUnion {
    CORBA_char d;
    CORBA_char *s;
  } v{-1, orb_string("default")};
  OrbPtr<CharUnion> copy = orb_ptr<CharUnion>(Nuvak_copy_value(&v, u));
  ASSERT_TRUE(copy);
  EXPECT_NE(v.s, copy->s);
  EXPECT_STREQ("default", copy->s);
  CORBA_free(v.s);
}

struct LabelRow {
  const char *name;
  CORBA_TypeCode (*disc)();
  std::vector<CORBA_long_long> labels;
  bool with_default;
};
PRINT_ROW_BY_NAME(LabelRow)

class UnionLabelRefused : public DynTestP<LabelRow> {};

TEST_P(UnionLabelRefused, RaisesBadParam)
{
  CORBA_TypeCode disc = GetParam().disc();
  TcRef u = union_over(disc, GetParam().labels, GetParam().with_default, &ev);
  EXPECT_FALSE(u);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

CORBA_TypeCode three_colors()
{
  static TcRef tc = make_enum("Three", {"a", "b", "c"});
  return tc;
}

INSTANTIATE_TEST_SUITE_P(
    Labels, UnionLabelRefused,
    ::testing::Values(
        LabelRow{"EnumOrdinalPastTheEnumerators", three_colors, {0, 7}, false},
        LabelRow{"BooleanByteTwo", [] { return TC_CORBA_boolean; }, {2}, false},
        LabelRow{"EveryEnumeratorAndADefault", three_colors, {0, 1, 2}, true},
        LabelRow{"BothBooleansAndADefault", [] { return TC_CORBA_boolean; }, {0, 1}, true}),
    RowName());

// --- The TypeCode constants ---

struct ConstantRow {
  const char *name;
  CORBA_TypeCode constant;
  std::function<TcRef()> build;
};
PRINT_ROW_BY_NAME(ConstantRow)

class TypeCodeConstant : public ::testing::TestWithParam<ConstantRow> {};

// A constant's cached layout facts are those the creators compute for an equal TypeCode.
TEST_P(TypeCodeConstant, LayoutFactsMatchTheCreators)
{
  TcRef built = GetParam().build();
  Env ev;
  ASSERT_TRUE(CORBA_TypeCode_equal(GetParam().constant, built, ev));
  const TypeCodeRecord *c = GetParam().constant->rec, *b = built->rec;
  EXPECT_EQ(b->depth, c->depth);
  EXPECT_EQ(b->size, c->size);
  EXPECT_EQ(b->c_align, c->c_align);
  EXPECT_EQ(b->flags, c->flags);
  if (c->kind == CORBA_tk_struct || c->kind == CORBA_tk_except) {
    ASSERT_EQ(b->owning, c->owning);
    for (CORBA_unsigned_long k = 0; k < c->owning; k++)
      EXPECT_EQ(b->offsets[b->sub_parts + k], c->offsets[c->sub_parts + k])
          << "owning member " << k;
  }
}

TcRef name_value_pair()
{
  return make_struct("NameValuePair", {{"id", TC_CORBA_string}, {"value", TC_CORBA_any}},
                     "IDL:omg.org/DynamicAny/NameValuePair:1.0");
}

TcRef name_dynany_pair()
{
  TcRef dynany = make_interface("DynAny", "IDL:omg.org/DynamicAny/DynAny:1.0");
  return make_struct("NameDynAnyPair", {{"id", TC_CORBA_string}, {"value", dynany}},
                     "IDL:omg.org/DynamicAny/NameDynAnyPair:1.0");
}

INSTANTIATE_TEST_SUITE_P(
    Constants, TypeCodeConstant,
    ::testing::Values(ConstantRow{"string", TC_CORBA_string, [] { return make_string_tc(0); }},
                      ConstantRow{
                          "Object", TC_CORBA_Object,
                          [] { return make_interface("Object", "IDL:omg.org/CORBA/Object:1.0"); }},
                      ConstantRow{"NameValuePair", TC_DynamicAny_NameValuePair, name_value_pair},
                      ConstantRow{"NameDynAnyPair", TC_DynamicAny_NameDynAnyPair, name_dynany_pair},
                      ConstantRow{"NameValuePairSeq", TC_CORBA_sequence_DynamicAny_NameValuePair,
                                  [] { return make_sequence(0, name_value_pair()); }},
                      ConstantRow{"NameDynAnyPairSeq", TC_CORBA_sequence_DynamicAny_NameDynAnyPair,
                                  [] { return make_sequence(0, name_dynany_pair()); }},
                      ConstantRow{"AnySeq", TC_CORBA_sequence_CORBA_any,
                                  [] { return make_sequence(0, TC_CORBA_any); }},
                      ConstantRow{"ObjectSeq", TC_CORBA_sequence_CORBA_Object,
                                  [] { return make_sequence(0, TC_CORBA_Object); }},
                      ConstantRow{"ParseError", TC_Nuvak_ParseError,
                                  [] {
                                    return make_except("ParseError",
                                                       {{"offset", TC_CORBA_unsigned_long},
                                                        {"message", TC_CORBA_string}},
                                                       "IDL:nuvak/ParseError:1.0");
                                  }}),
    RowName());

// --- Large blocks ---

// What glibc's allocator has handed out and not been given back, in bytes.
size_t malloc_in_use()
{
  struct mallinfo2 mi = mallinfo2();
  return mi.uordblks + mi.hblkhd;
}

// A freed value goes back to the allocator at once, however large: the library keeps nothing
// its caller freed. (The sanitizers bring allocators of their own, which glibc's figures do
// not see; the check means something in the plain builds.)
TEST(LargeBlocks, FreedValuesGoBackToTheAllocator)
{
  for (size_t bytes : {size_t{256} << 10, size_t{4} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(bytes);
    const size_t before = malloc_in_use();
    void *block = Nuvak_alloc_tcval(TC_CORBA_octet, bytes);
    ASSERT_NE(nullptr, block);
    memset(block, 1, bytes);
    Nuvak_free(block);
    EXPECT_EQ(before, malloc_in_use());
  }
}

// Whether the mapping that holds addr is advised to take huge pages: "hg" among its VmFlags in
// /proc/self/smaps.
bool advised_huge_pages(const void *addr)
{
  FILE *f = fopen("/proc/self/smaps", "r");
  if (!f)
    return false;
  const auto at = reinterpret_cast<uintptr_t>(addr);
  bool inside = false, advised = false;
  char line[512];
  while (fgets(line, sizeof line, f)) {
    uintptr_t start = 0, end = 0;
    char after = 0;
    if (sscanf(line, "%" SCNxPTR "-%" SCNxPTR "%c", &start, &end, &after) == 3 && after == ' ')
      inside = at >= start && at < end;
    else if (inside && strncmp(line, "VmFlags:", 8) == 0)
      advised = strstr(line, " hg") != nullptr;
  }
  fclose(f);
  return advised;
}

// The library gives no advice on memory malloc owns: the large blocks it hands out, fresh or
// grown, lie in mappings as malloc left them, so the caller's later allocations there behave
// as the caller set them. (The check is first shown to see advice where the system takes it.)
TEST(LargeBlocks, MallocMemoryIsGivenNoAdvice)
{
  const size_t probe_bytes = size_t{4} << 20;
  void *probe =
      mmap(nullptr, probe_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(probe, MAP_FAILED);
  const bool system_takes_advice = madvise(probe, probe_bytes, MADV_HUGEPAGE) == 0;
  const bool seen = advised_huge_pages(probe);
  munmap(probe, probe_bytes);
  if (!system_takes_advice)
    GTEST_SKIP() << "the system takes no huge-page advice";
  ASSERT_TRUE(seen) << "the check does not read the advice";

  for (size_t bytes : {size_t{3} << 20, size_t{40} << 20}) {
    SCOPED_TRACE(bytes);
    void *block = Nuvak_alloc_tcval(TC_CORBA_octet, bytes);
    ASSERT_NE(nullptr, block);
    memset(block, 1, bytes);
    EXPECT_FALSE(advised_huge_pages(block));
    EXPECT_FALSE(advised_huge_pages(static_cast<char *>(block) + bytes - 1));
    Nuvak_free(block);
  }
  void *grown = memory_grow_values(Nuvak_alloc_tcval(TC_CORBA_long, 1000), 3000000);
  ASSERT_NE(nullptr, grown);
  EXPECT_FALSE(advised_huge_pages(grown));
  Nuvak_free(grown);
}

// A block of values that grows from small to past a huge page and on keeps its values and gets
// zeroed room; freed, it leaves nothing behind.
TEST(LargeBlocks, GrowingBlockKeepsItsValues)
{
  {
    const size_t before = malloc_in_use();
    auto *longs = static_cast<CORBA_long *>(Nuvak_alloc_tcval(TC_CORBA_long, 1000));
    ASSERT_NE(nullptr, longs);
    longs[0] = 11;
    longs[999] = 12;
    size_t n = 1000;
    for (size_t grow : {size_t{700000}, size_t{1500000}, size_t{3000000}}) {
      SCOPED_TRACE(grow);
      void *grown = memory_grow_values(longs, grow);
      ASSERT_NE(nullptr, grown);
      longs = static_cast<CORBA_long *>(grown);
      EXPECT_EQ(11, longs[0]);
      EXPECT_EQ(12, longs[999]);
      EXPECT_EQ(0, longs[n]);
      EXPECT_EQ(0, longs[grow - 1]);
      longs[grow - 1] = 13;
      if (n > 1000) {
        EXPECT_EQ(13, longs[n - 1]);
      }
      n = grow;
    }
    Nuvak_free(longs);
    // Nothing of it stays; what earlier cases in the same process left may go meanwhile.
    EXPECT_LE(malloc_in_use(), before);
  }
}

// Round trips of a value past a huge page (a DynAny made over it, its to_any, both freed) reuse
// their memory: after the first, none faults pages in again. Freed together, the DynAny's copy
// and the value handed out must not make malloc give its memory back to the system each time.
// (Sanitizer builds and valgrind take large blocks from their own allocators, and on 32-bit
// systems malloc maps every block this large afresh.)
TEST(LargeBlocks, RoundTripsReuseTheirMemory)
{
  if (have_asan() || have_tsan() || on_valgrind())
    GTEST_SKIP() << "large blocks come from the checker's allocator";
  if (sizeof(void *) < 8)
    GTEST_SKIP() << "malloc maps large blocks afresh on 32-bit systems";
  Env ev;
  TcRef longs = make_sequence(0, TC_CORBA_long);
  OrbPtr<CORBA_any> large;
  {
    ObjRef made = dyn_of_type(longs);
    DynamicAny_DynSequence_set_length(made, 1000000, ev);
    ASSERT_NO_EXCEPTION(ev);
    large = value_of(made);
  }
  auto round_trip = [&] {
    ObjRef d = dyn_of_any(large.get());
    OrbPtr<CORBA_any> out = value_of(d);
    ASSERT_EQ(1000000u, static_cast<LongSeq *>(out->_value)->_length);
  };
  for (int i = 0; i < 3; i++)
    round_trip();
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  for (int i = 0; i < 20; i++)
    round_trip();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  // A fresh 4 MB block takes two faults even on huge pages; twenty round trips would take 40.
  EXPECT_LT(after.ru_minflt - before.ru_minflt, 10);
}

// A sequence that grows past a huge page and on: its elements and the component over its first
// element move along, whether the buffer moves into a mapping, grows one or shrinks inside it.
// The DynAny starts small, or over a copy of a value past a huge page, whose buffer comes from
// malloc and moves into a mapping when it first grows; either way no large block is left
// behind (the small blocks the thread's caches keep are allowed).
TEST(LargeBlocks, GrowingSequenceKeepsItsElementsAndViews)
{
  Env ev;
  TcRef longs = make_sequence(0, TC_CORBA_long);
  for (CORBA_unsigned_long start : {1u, 700000u}) {
    SCOPED_TRACE(start);
    const size_t before = malloc_in_use();
    {
      ObjRef d;
      {
        ObjRef made = dyn_of_type(longs);
        DynamicAny_DynSequence_set_length(made, start, ev);
        DynamicAny_DynAny_insert_long(made, 42, ev);
        ASSERT_NO_EXCEPTION(ev);
        OrbPtr<CORBA_any> large = value_of(made);
        d = start == 1 ? std::move(made) : dyn_of_any(large.get());
      }
      ObjRef first = component(d, 0);
      for (CORBA_unsigned_long n : {1500000u, 3000000u, 10u}) {
        SCOPED_TRACE(n);
        DynamicAny_DynSequence_set_length(d, n, ev);
        ASSERT_NO_EXCEPTION(ev);
        DynamicAny_DynAny_seek(d, static_cast<CORBA_long>(n - 1), ev);
        EXPECT_EQ(0, DynamicAny_DynAny_get_long(d, ev));
        DynamicAny_DynAny_insert_long(d, 7, ev);
        EXPECT_EQ(42, DynamicAny_DynAny_get_long(first, ev));
        ASSERT_NO_EXCEPTION(ev);
      }
      OrbPtr<CORBA_any> out = value_of(d);
      auto *seq = static_cast<LongSeq *>(out->_value);
      EXPECT_EQ(10u, seq->_length);
      EXPECT_EQ(42, seq->_buffer[0]);
      EXPECT_EQ(7, seq->_buffer[9]);
    }
    EXPECT_LT(malloc_in_use(), before + 64 * 1024);
  }
}

} // namespace
