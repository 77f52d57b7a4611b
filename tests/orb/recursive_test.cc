// Recursive TypeCodes: placeholders bound by the struct, union or exception made around them,
// through every path that walks types or values: creation and queries, comparison, text, CDR,
// DynAny, and the depth a recursive value may reach.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cdr/cdr.h"
#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackScale = 4; // the sanitizer's frames are about 2.6 times as large
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr size_t kStackScale = 4;
#else
constexpr size_t kStackScale = 1;
#endif
#else
constexpr size_t kStackScale = 1;
#endif

OrbPtr<CORBA_any> read_text(const char *text, Env &ev)
{
  return OrbPtr<CORBA_any>(Nuvak_any_from_string(nullptr, text, ev));
}

OrbPtr<CORBA_any> copy_any(const CORBA_any *any)
{
  OrbPtr<CORBA_any> copy(CORBA_any__alloc());
  CORBA_any__copy(copy.get(), any);
  return copy;
}

std::string print(const CORBA_any *any, Env &ev)
{
  OrbPtr<CORBA_char> s(Nuvak_any_to_string(any, ev));
  return s ? s.get() : "";
}

std::string print_type(CORBA_TypeCode tc, Env &ev)
{
  OrbPtr<CORBA_char> s(Nuvak_TypeCode_to_string(tc, ev));
  return s ? s.get() : "";
}

// struct Node { string name; sequence<Node> kids; }, made through the C API.
TcRef make_node()
{
  TcRef self = make_recursive("IDL:Node:1.0");
  return make_struct("Node", {{"name", TC_CORBA_string}, {"kids", make_sequence(0, self)}},
                     "IDL:Node:1.0");
}

// Each value of every leaf long or string set: longs to 7, strings to "x"; a union's
// discriminator is left alone.
void edit_leaves(DynamicAny_DynAny d, Env &ev)
{
  TcRef type(DynamicAny_DynAny_type(d, ev));
  while (CORBA_TypeCode_kind(type.get(), ev) == CORBA_tk_alias)
    type = TcRef(CORBA_TypeCode_content_type(type.get(), ev));
  const CORBA_TCKind kind = CORBA_TypeCode_kind(type.get(), ev);
  if (kind == CORBA_tk_long) {
    DynamicAny_DynAny_insert_long(d, 7, ev);
    return;
  }
  if (kind == CORBA_tk_string) {
    DynamicAny_DynAny_insert_string(d, const_cast<CORBA_char *>("x"), ev);
    return;
  }
  if (kind == CORBA_tk_any) {
    OrbPtr<CORBA_any> held(DynamicAny_DynAny_get_any(d, ev));
    if (!held || !held->_type || CORBA_TypeCode_kind(held->_type, ev) == CORBA_tk_null)
      return;
    DynamicAny_DynAny inner = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, held.get(), ev);
    ASSERT_NO_EXCEPTION(ev);
    edit_leaves(inner, ev);
    OrbPtr<CORBA_any> back(DynamicAny_DynAny_to_any(inner, ev));
    DynamicAny_DynAny_insert_any(d, back.get(), ev);
    CORBA_Object_release(inner, ev);
    return;
  }
  const CORBA_unsigned_long n = DynamicAny_DynAny_component_count(d, ev);
  for (CORBA_unsigned_long i = kind == CORBA_tk_union ? 1 : 0; i < n; i++) {
    DynamicAny_DynAny_seek(d, static_cast<CORBA_long>(i), ev);
    DynamicAny_DynAny c = DynamicAny_DynAny_current_component(d, ev);
    ASSERT_NO_EXCEPTION(ev);
    edit_leaves(c, ev);
    CORBA_Object_release(c, ev);
  }
}

struct ShapeRow {
  const char *name;
  const char *text;   // type and value, as the text form prints them
  const char *edited; // the value with its leaves edited (edit_leaves)
};
PRINT_ROW_BY_NAME(ShapeRow)

const ShapeRow kShapes[] = {
    {"StructThroughASequenceOfItself",
     "struct Node { string name; sequence<Node> kids; } { name: \"a\", kids: [{ name: \"b\", "
     "kids: [] }, { name: \"c\", kids: [{ name: \"d\", kids: [] }] }] }",
     "{ name: \"x\", kids: [{ name: \"x\", kids: [] }, { name: \"x\", kids: [{ name: \"x\", kids: "
     "[] }] }] }"},
    {"UnionWithASequenceOfItself",
     "union U switch (long) { case 1: sequence<U> kids; case 2: long v; } { _d: 1, kids: [{ _d: "
     "2, v: 5 }, { _d: 1, kids: [{ _d: 2, v: 6 }] }] }",
     "{ _d: 1, kids: [{ _d: 2, v: 7 }, { _d: 1, kids: [{ _d: 2, v: 7 }] }] }"},
    {"TwoMutuallyRecursiveStructs",
     "struct A { sequence<struct B { sequence<A> as; long x; }> bs; } { bs: [{ as: [{ bs: [{ as: "
     "[], x: 2 }] }], x: 1 }] }",
     "{ bs: [{ as: [{ bs: [{ as: [], x: 7 }] }], x: 7 }] }"},
    {"UsedTwiceInOneValue",
     "struct Pair { struct Node { string name; sequence<Node> kids; } left; Node right; } { left: "
     "{ name: \"l\", kids: [{ name: \"m\", kids: [] }] }, right: { name: \"r\", kids: [] } }",
     "{ left: { name: \"x\", kids: [{ name: \"x\", kids: [] }] }, right: { name: \"x\", kids: [] } "
     "}"},
    {"InsideAnAnyInsideItself",
     "struct T { any a; sequence<T> kids; } { a: T { a: long 3, kids: [{ a: string \"s\", kids: "
     "[] }] }, kids: [] }",
     "{ a: T { a: long 7, kids: [{ a: string \"x\", kids: [] }] }, kids: [] }"},
    // S is shared by R's member and by X's: a part that refers to an earlier part.
    {"PartsSharedInsideTheRecursion",
     "struct R { struct S { sequence<R> r; long n; } s1; struct X { S s; } x; } { s1: { r: [{ s1: "
     "{ r: [], n: 1 }, x: { s: { r: [], n: 2 } } }], n: 3 }, x: { s: { r: [], n: 4 } } }",
     "{ s1: { r: [{ s1: { r: [], n: 7 }, x: { s: { r: [], n: 7 } } }], n: 7 }, x: { s: { r: [], "
     "n: 7 } } }"},
    {"ExceptionThroughAnAliasedSequence",
     "exception E { typedef sequence<E> ESeq more; long code; } { more: [{ more: [], code: 1 }], "
     "code: 2 }",
     "{ more: [{ more: [], code: 7 }], code: 7 }"},
};

class RecursiveShapes : public ::testing::TestWithParam<ShapeRow> {
protected:
  Env ev;
};

// The text reads, prints back the same and reads again to an equal type and value.
TEST_P(RecursiveShapes, TextRoundTrip)
{
  const ShapeRow &row = GetParam();
  OrbPtr<CORBA_any> any = read_text(row.text, ev);
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(nullptr, any);
  EXPECT_EQ(row.text, print(any.get(), ev));
  OrbPtr<CORBA_any> again = read_text(print(any.get(), ev).c_str(), ev);
  ASSERT_NE(nullptr, again);
  EXPECT_TRUE(CORBA_TypeCode_equal(any->_type, again->_type, ev));
  EXPECT_TRUE(Nuvak_any_equivalent(any.get(), again.get(), ev));
  EXPECT_NO_EXCEPTION(ev);
}

// Both byte orders, the any and the value alone; the encoding refers back with indirections.
TEST_P(RecursiveShapes, CdrRoundTripInBothByteOrders)
{
  const ShapeRow &row = GetParam();
  OrbPtr<CORBA_any> any = read_text(row.text, ev);
  ASSERT_NE(nullptr, any);
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    OrbPtr<CORBA_sequence_octet> enc(cdr_encode(any.get(), true, big_endian, ev));
    ASSERT_NO_EXCEPTION(ev);
    OrbPtr<CORBA_any> back(Nuvak_cdr_decode(enc.get(), ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(CORBA_TypeCode_equal(any->_type, back->_type, ev));
    EXPECT_TRUE(Nuvak_any_equivalent(any.get(), back.get(), ev));
    OrbPtr<CORBA_sequence_octet> again(cdr_encode(back.get(), true, big_endian, ev));
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(0, memcmp(enc->_buffer, again->_buffer, enc->_length));
    OrbPtr<CORBA_sequence_octet> value(cdr_encode(any.get(), false, big_endian, ev));
    OrbPtr<CORBA_any> value_back(Nuvak_cdr_decode_value(value.get(), any->_type, ev));
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(Nuvak_any_equivalent(any.get(), value_back.get(), ev));
  }
  EXPECT_NO_EXCEPTION(ev);
}

// A DynAny reaches every leaf through components, edits them, and gives back the edited value;
// a copy of the value compares equal to it and unequal to the original.
TEST_P(RecursiveShapes, DynAnyWalksAndEditsEveryLevel)
{
  const ShapeRow &row = GetParam();
  OrbPtr<CORBA_any> any = read_text(row.text, ev);
  ASSERT_NE(nullptr, any);
  DynamicAny_DynAny d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), ev);
  ASSERT_NO_EXCEPTION(ev);
  edit_leaves(d, ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> edited(DynamicAny_DynAny_to_any(d, ev));
  ASSERT_NO_EXCEPTION(ev);
  const std::string text = print(edited.get(), ev);
  EXPECT_EQ(row.edited, text.substr(text.size() - strlen(row.edited)));
  OrbPtr<CORBA_any> copy = copy_any(edited.get());
  EXPECT_TRUE(Nuvak_any_equivalent(copy.get(), edited.get(), ev));
  EXPECT_FALSE(Nuvak_any_equivalent(copy.get(), any.get(), ev));
  CORBA_Object_release(d, ev);
  // A new DynAny of the type starts with empty sequences.
  DynamicAny_DynAny fresh =
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, any->_type, ev);
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> empty(DynamicAny_DynAny_to_any(fresh, ev));
  EXPECT_NE(std::string::npos, print(empty.get(), ev).find("[]"));
  CORBA_Object_release(fresh, ev);
  EXPECT_NO_EXCEPTION(ev);
}

// Every allocation that making and reading the type and value asks for fails in turn: each
// failure is NO_MEMORY with nothing left behind (the sanitizers and valgrind are the oracle).
TEST_P(RecursiveShapes, EveryAllocationFailureInDecodingIsNoMemory)
{
  const ShapeRow &row = GetParam();
  OrbPtr<CORBA_any> any = read_text(row.text, ev);
  ASSERT_NE(nullptr, any);
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode(any.get(), ev));
  ASSERT_NO_EXCEPTION(ev);
  bool completed = false;
  int failures = 0;
  for (long n = 0; n < 2000 && !completed; n++) {
    Env local;
    memory_fail_allocations_after(n);
    OrbPtr<CORBA_any> back(Nuvak_cdr_decode(enc.get(), local));
    memory_fail_allocations_after(-1);
    if (back) {
      completed = true;
      EXPECT_TRUE(Nuvak_any_equivalent(back.get(), any.get(), local));
    } else {
      failures++;
      EXPECT_RAISED(local, ex_CORBA_NO_MEMORY) << "allocations allowed: " << n;
    }
  }
  EXPECT_TRUE(completed);
  EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RecursiveShapes, ::testing::ValuesIn(kShapes), RowName());

class RecursiveTypeCode : public EnvTest {};

// Made through the C API or read from text, twice: equal by structure, never looping.
TEST_F(RecursiveTypeCode, EqualWhenBuiltTwice)
{
  TcRef a = make_node(), b = make_node();
  Env local;
  OrbPtr<CORBA_any> text =
      read_text("struct Node { string name; sequence<Node> kids; } nil", local);
  ASSERT_NE(nullptr, text);
  EXPECT_TRUE(CORBA_TypeCode_equal(a.get(), b.get(), &ev));
  EXPECT_TRUE(CORBA_TypeCode_equal(a.get(), text->_type, &ev));
  EXPECT_TRUE(CORBA_TypeCode_equivalent(a.get(), text->_type, &ev));
  // Unrolled once more it is still the same type; with another member type it is not.
  TcRef self = make_recursive("IDL:Node:1.0");
  TcRef inner = make_struct("Node", {{"name", TC_CORBA_string}, {"kids", make_sequence(0, self)}},
                            "IDL:Node:1.0");
  TcRef unrolled = make_struct(
      "Node", {{"name", TC_CORBA_string}, {"kids", make_sequence(0, inner)}}, "IDL:Node:1.0");
  EXPECT_TRUE(CORBA_TypeCode_equivalent(a.get(), unrolled.get(), &ev));
  TcRef self2 = make_recursive("IDL:Node:1.0");
  TcRef other =
      make_struct("Node", {{"name", TC_CORBA_wstring}, {"kids", make_sequence(0, self2)}});
  EXPECT_FALSE(CORBA_TypeCode_equal(a.get(), other.get(), &ev));
  EXPECT_FALSE(CORBA_TypeCode_equivalent(a.get(), other.get(), &ev));
  EXPECT_EQ("struct Node { string name; sequence<Node> kids; }", print_type(a.get(), local));
  EXPECT_NO_EXCEPTION(ev);
}

// struct S1 { sequence<struct S2 { ... sequence<S1> k; }> k; }: a cycle through n structs.
TcRef make_cycle(int n, const char *prefix)
{
  const std::string first = std::string("IDL:") + prefix + "1:1.0";
  TcRef inner = make_recursive(first.c_str());
  for (int i = n; i >= 1; i--) {
    const std::string id = std::string("IDL:") + prefix + std::to_string(i) + ":1.0";
    inner = make_struct("S", {{"k", make_sequence(0, inner)}}, id.c_str());
  }
  return inner;
}

void *compare_cycles(void *arg)
{
  auto *out = static_cast<int *>(arg);
  TcRef a = make_cycle(30, "a"), b = make_cycle(31, "b");
  Env ev;
  *out = CORBA_TypeCode_equivalent(a.get(), b.get(), ev) && !CORBA_TypeCode_equal(a, b, ev) &&
         ev.raw()._major == CORBA_NO_EXCEPTION;
  return nullptr;
}

// Cycles of 30 and 31 structs unroll into the same type, which the comparison finds after 930
// pairs, none of them on the stack: it runs on a thread of 64 KiB.
TEST(RecursiveTypeCodeComparison, CoprimeCyclesOnASmallStack)
{
  int same = 0;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackScale * (size_t{64} << 10));
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, &attr, compare_cycles, &same));
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(1, same);
}

// Queries through the placeholder and through the parts answer as the enclosing type, and a
// part a caller holds keeps the whole type alive after every other reference went.
TEST_F(RecursiveTypeCode, PartsAnswerAsTheTypeAndOutliveIt)
{
  TcRef self = make_recursive("IDL:Node:1.0");
  EXPECT_EQ(CORBA_tk_null, CORBA_TypeCode_kind(self.get(), &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_TYPECODE);
  reset_env(ev);
  TcRef self_seq = make_sequence(0, self);
  TcRef node = make_struct("Node", {{"name", TC_CORBA_string}, {"kids", self_seq}}, "IDL:Node:1.0");
  EXPECT_EQ(CORBA_tk_struct, CORBA_TypeCode_kind(self.get(), &ev));
  EXPECT_EQ(2u, CORBA_TypeCode_member_count(self.get(), &ev));
  // The caller's sequence of the placeholder now holds values of the type, and a struct made
  // again from it (of the type, not of itself) is equal to the first, as the peer ORB finds.
  DynamicAny_DynAny of_seq =
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, self_seq.get(), &ev);
  EXPECT_NO_EXCEPTION(ev);
  CORBA_Object_release(of_seq, &ev);
  TcRef again_made =
      make_struct("Node", {{"name", TC_CORBA_string}, {"kids", self_seq}}, "IDL:Node:1.0");
  EXPECT_TRUE(CORBA_TypeCode_equal(again_made.get(), node.get(), &ev));
  self_seq = TcRef();
  again_made = TcRef();
  TcRef kids(CORBA_TypeCode_member_type(node.get(), 1, &ev));
  node = TcRef();
  self = TcRef();
  TcRef elem(CORBA_TypeCode_content_type(kids.get(), &ev));
  OrbPtr<CORBA_char> id(CORBA_TypeCode_id(elem.get(), &ev));
  EXPECT_STREQ("IDL:Node:1.0", id.get());
  TcRef again(CORBA_TypeCode_member_type(elem.get(), 1, &ev));
  EXPECT_TRUE(CORBA_TypeCode_equal(again.get(), kids.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// Values of a part of a recursive type (counted on the type) hold the type as any other value
// holds its own: alone and carved from one call's arena, freed after the caller let go of the
// type, they take it with them and leave nothing (the leak checkers judge).
TEST_F(RecursiveTypeCode, ValuesOfItsPartsHoldTheTypeUntilFreed)
{
  TcRef kids;
  {
    TcRef node = make_node();
    kids = TcRef(CORBA_TypeCode_member_type(node.get(), 1, &ev));
  }
  void *alone = Nuvak_alloc_by_tc(kids.get());
  std::vector<void *> carved;
  {
    MemoryGroup group(memory_group_bytes(64 * sizeof(CORBA_sequence_octet)));
    for (int i = 0; i < 64; i++)
      carved.push_back(Nuvak_alloc_by_tc(kids.get()));
  }
  kids = TcRef();
  ASSERT_NE(nullptr, alone);
  CORBA_free(alone);
  for (void *block : carved) {
    ASSERT_NE(nullptr, block);
    CORBA_free(block);
  }
  EXPECT_NO_EXCEPTION(ev);
}

// The shapes no type may take: a placeholder never bound, a struct holding itself in place
// (directly, through a struct or an array), a union switching on itself.
TEST_F(RecursiveTypeCode, UnboundOrInfiniteRaisesBadTypecode)
{
  TcRef self = make_recursive("IDL:Bad:1.0");
  TcRef seq = make_sequence(0, self);
  TcRef open = make_struct("Open", {{"s", seq}}, "IDL:Open:1.0");
  EXPECT_EQ(CORBA_OBJECT_NIL,
            DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, open.get(), &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_TYPECODE);
  reset_env(ev);
  EXPECT_EQ(nullptr, OrbPtr<CORBA_char>(Nuvak_TypeCode_to_string(open.get(), &ev)));
  EXPECT_RAISED(ev, ex_CORBA_BAD_TYPECODE);
  reset_env(ev);
  CORBA_any unbound{open.get(), nullptr, CORBA_FALSE};
  EXPECT_EQ(nullptr, OrbPtr<CORBA_sequence_octet>(Nuvak_cdr_encode(&unbound, &ev)));
  EXPECT_RAISED(ev, ex_CORBA_BAD_TYPECODE);
  reset_env(ev);

  const std::vector<std::function<CORBA_TypeCode(CORBA_TypeCode)>> infinite = {
      [](CORBA_TypeCode p) { return CORBA_TypeCode(Nuvak_RootObject_duplicate(p)); },
      [](CORBA_TypeCode p) {
        return CORBA_TypeCode(Nuvak_RootObject_duplicate(make_struct("W", {{"p", p}}).get()));
      },
      [](CORBA_TypeCode p) {
        return CORBA_TypeCode(Nuvak_RootObject_duplicate(make_array(2, p).get()));
      },
  };
  for (const auto &wrap : infinite) {
    TcRef p = make_recursive("IDL:Bad:1.0");
    TcRef member(wrap(p.get()));
    CORBA_StructMember m[1] = {{const_cast<CORBA_char *>("m"), member.get(), CORBA_OBJECT_NIL}};
    CORBA_StructMemberSeq ms = {1, 1, m, CORBA_FALSE};
    EXPECT_EQ(nullptr, CORBA_ORB_create_struct_tc(nullptr, "IDL:Bad:1.0", "Bad", &ms, &ev));
    EXPECT_RAISED(ev, ex_CORBA_BAD_TYPECODE);
    reset_env(ev);
  }
  for (const char *text :
       {"union U switch (long) { case 1: U u; } nil",
        // refused after parts that share a part were made
        "struct R { struct S { sequence<R> r; } s1; struct X { S s; R bad; } x; } "
        "nil"}) {
    EXPECT_EQ(nullptr, OrbPtr<CORBA_any>(Nuvak_any_from_string(nullptr, text, &ev)));
    EXPECT_RAISED(ev, ex_Nuvak_ParseError);
    reset_env(ev);
  }
}

// --- Deep values ---

// struct N { sequence<N> k; } nested levels deep, as CDR: each level a length of 1, the last 0.
std::vector<CORBA_octet> deep_value(size_t levels)
{
  std::vector<CORBA_octet> bytes(4 + 4 * (levels + 1), 0);
  bytes[0] = 1; // little-endian
  for (size_t i = 0; i < levels; i++)
    bytes[4 + 4 * i] = 1;
  return bytes;
}

TcRef make_n()
{
  TcRef self = make_recursive("IDL:N:1.0");
  return make_struct("N", {{"k", make_sequence(0, self)}}, "IDL:N:1.0");
}

// struct W { struct S { sequence<W> s; } x; }: the same bytes as N, with three levels of walk
// for each level of recursion that counts only the sequence's depth (2) again, the most stack a
// level of the limit can take.
TcRef make_w()
{
  TcRef self = make_recursive("IDL:W:1.0");
  TcRef s = make_struct("S", {{"s", make_sequence(0, self)}});
  return make_struct("W", {{"x", s.get()}}, "IDL:W:1.0");
}

// The deepest value of N: each level of it counts the depth of N's sequence (2) on top of N's
// own (3), within the value-depth limit. W stops one level sooner than its depth (4) alone would:
// the walks go at most kMaxValueDepth levels past what recursion counts again.
constexpr size_t kDeepestN = (kMaxRecursiveValueDepth - 3) / 2;
constexpr size_t kDeepestW = (kMaxRecursiveValueDepth - 4) / 2 - 1;

struct DeepRun {
  size_t levels;
  bool ok = false;
  std::string raised;
  TcRef (*make)() = make_n;
};

void *decode_deep(void *arg)
{
  auto *run = static_cast<DeepRun *>(arg);
  TcRef n = run->make();
  std::vector<CORBA_octet> bytes = deep_value(run->levels);
  CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                            static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                            CORBA_FALSE};
  Env ev;
  OrbPtr<CORBA_any> any(Nuvak_cdr_decode_value(&data, n.get(), ev));
  run->ok = any != nullptr;
  if (!any) {
    run->raised = CORBA_exception_id(ev);
    run->raised +=
        std::string(": ") + (Nuvak_exception_detail(ev) ? Nuvak_exception_detail(ev) : "");
    return nullptr;
  }
  // Every walk takes it: copy, compare, check, print, encode, JSON both ways, DynAny, free.
  OrbPtr<CORBA_any> copy = copy_any(any.get());
  run->ok = copy && Nuvak_any_equivalent(any.get(), copy.get(), ev);
  OrbPtr<CORBA_char> text(Nuvak_any_to_string(any.get(), ev));
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode_value(any.get(), ev));
  DynamicAny_DynAny d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), ev);
  OrbPtr<CORBA_any> read(text ? Nuvak_any_from_string(any->_type, text.get(), ev) : nullptr);
  OrbPtr<CORBA_char> json(Nuvak_any_to_json(any.get(), 0, ev));
  OrbPtr<CORBA_any> from_json(json ? Nuvak_any_from_json(n.get(), json.get(), ev) : nullptr);
  OrbPtr<CORBA_any> back(d ? DynamicAny_DynAny_to_any(d, ev) : nullptr);
  run->ok = run->ok && text && enc && d && read && json && from_json && back &&
            ev.raw()._major == CORBA_NO_EXCEPTION && enc->_length == bytes.size() &&
            Nuvak_any_equivalent(any.get(), from_json.get(), ev) &&
            Nuvak_any_equivalent(any.get(), back.get(), ev);
  CORBA_Object_release(d, ev);
  return nullptr;
}

DeepRun run_on_thread(size_t levels, size_t stack, TcRef (*make)() = make_n)
{
  DeepRun run{levels, false, "", make};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack);
  pthread_t t;
  EXPECT_EQ(0, pthread_create(&t, &attr, decode_deep, &run));
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
  return run;
}

struct DeepRow {
  const char *name;
  size_t levels;
  bool ok;
};
PRINT_ROW_BY_NAME(DeepRow)

const DeepRow kDeep[] = {
    {"TenLevels", 10, true},
    {"TheLimit", kDeepestN, true},
    {"OnePastTheLimit", kDeepestN + 1, false},
    {"AMillionLevelsFromFourMegabytes", 1000000, false},
};

class DeepRecursiveValues : public ::testing::TestWithParam<DeepRow> {};

// Decoded on a thread of 1 MiB, the stack the value-depth limit is documented for; a value past
// the limit is refused at the limit (IMP_LIMIT), long before the input ends.
TEST_P(DeepRecursiveValues, DecodeToTheLimitAndNoFurther)
{
  const DeepRow &row = GetParam();
  DeepRun run = run_on_thread(row.levels, size_t{1} << 20);
  EXPECT_EQ(row.ok, run.ok) << run.raised;
  if (!row.ok) {
    EXPECT_EQ(std::string(ex_CORBA_IMP_LIMIT) + ": a value nested too deeply", run.raised);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, DeepRecursiveValues, ::testing::ValuesIn(kDeep), RowName());

// A DynAny grows a recursive value to the limit and no further: an empty sequence at the deepest
// level takes no element.
TEST(DeepRecursiveValuesThroughDynAny, GrowToTheLimitAndNoFurther)
{
  Env ev;
  TcRef n = make_n();
  std::vector<CORBA_octet> bytes = deep_value(kDeepestN - 1);
  CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                            static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                            CORBA_FALSE};
  OrbPtr<CORBA_any> any(Nuvak_cdr_decode_value(&data, n.get(), ev));
  ASSERT_NE(nullptr, any);
  DynamicAny_DynAny d = DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), ev);
  // Down to the deepest sequence, each level's N and its sequence k.
  std::vector<DynamicAny_DynAny> path{d};
  for (size_t level = 0;; level++) {
    DynamicAny_DynAny seq = DynamicAny_DynAny_current_component(path.back(), ev);
    path.push_back(seq);
    if (level == kDeepestN - 1)
      break;
    DynamicAny_DynAny elem = DynamicAny_DynAny_current_component(seq, ev);
    ASSERT_NO_EXCEPTION(ev);
    // A component of a recursive member is a DynAny of the enclosing type.
    TcRef type(DynamicAny_DynAny_type(elem, ev));
    ASSERT_TRUE(CORBA_TypeCode_equal(type.get(), n.get(), ev));
    path.push_back(elem);
  }
  DynamicAny_DynSequence_set_length(path.back(), 1, ev); // the limit itself
  ASSERT_NO_EXCEPTION(ev);
  DynamicAny_DynAny last = DynamicAny_DynAny_current_component(path.back(), ev);
  DynamicAny_DynAny below = DynamicAny_DynAny_current_component(last, ev);
  DynamicAny_DynSequence_set_length(below, 1, ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  OrbPtr<CORBA_any> grown(DynamicAny_DynAny_to_any(d, ev));
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode_value(grown.get(), ev));
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_EQ(bytes.size() + 4, enc ? enc->_length : 0);
  CORBA_Object_release(below, ev);
  CORBA_Object_release(last, ev);
  for (DynamicAny_DynAny c : path)
    CORBA_Object_release(c, ev);
}

// The JSON of N holds the deepest value and refuses one level more, as text and CDR do.
TEST(DeepRecursiveValuesAsJson, ReadToTheLimitAndNoFurther)
{
  const auto json = [](size_t levels) {
    std::string v = "{\"k\": []}";
    for (size_t i = 0; i < levels; i++)
      v = "{\"k\": [" + v + "]}";
    return "{\"type\": \"struct N { sequence<N> k; }\", \"value\": " + v + "}";
  };
  Env ev;
  OrbPtr<CORBA_any> deepest(Nuvak_any_from_json(nullptr, json(kDeepestN).c_str(), ev));
  ASSERT_NE(nullptr, deepest) << describe_env(ev.raw());
  OrbPtr<CORBA_char> back(Nuvak_any_to_json(deepest.get(), NUVAK_JSON_WITH_TYPE, ev));
  EXPECT_NE(nullptr, back) << describe_env(ev.raw());
  reset_env(ev);
  EXPECT_EQ(nullptr,
            OrbPtr<CORBA_any>(Nuvak_any_from_json(nullptr, json(kDeepestN + 1).c_str(), ev)));
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  const auto *err = static_cast<const Nuvak_ParseError *>(CORBA_exception_value(ev));
  EXPECT_NE(nullptr, strstr(err->message, "a value nested too deeply")) << err->message;
}

// Anys of a type 10 deep, nested 60 deep, are 600 levels: JSON refuses them as text does.
TEST(DeepValuesAsJson, AnysCountTheirTypesDepth)
{
  std::string type = "any";
  for (int i = 0; i < 9; i++)
    type = "sequence<" + type + ">";
  const std::string open(9, '['), close(9, ']');
  std::string json = "{\"type\": \"long\", \"value\": 1}";
  std::string text = "long 1";
  for (int i = 0; i < 60; i++) {
    json = "{\"type\": \"" + type + "\", \"value\": " + open + json + close + "}";
    text = type + " " + open + text + close;
  }
  Env ev;
  EXPECT_EQ(nullptr, read_text(text.c_str(), ev));
  EXPECT_RAISED(ev, ex_Nuvak_ParseError);
  reset_env(ev);
  EXPECT_EQ(nullptr, OrbPtr<CORBA_any>(Nuvak_any_from_json(nullptr, json.c_str(), ev)));
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  const auto *err = static_cast<const Nuvak_ParseError *>(CORBA_exception_value(ev));
  EXPECT_NE(nullptr, strstr(err->message, "anys nested too deeply")) << err->message;
}

// A value one level past the limit, built by hand around the deepest decoded one: copying it
// fails and leaves nothing allocated (the buffer the elements were copied into included).
TEST(DeepRecursiveValuesBuiltByHand, CopyPastTheLimitFailsCleanly)
{
  Env ev;
  TcRef n = make_n();
  std::vector<CORBA_octet> bytes = deep_value(kDeepestN);
  CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                            static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                            CORBA_FALSE};
  OrbPtr<CORBA_any> deepest(Nuvak_cdr_decode_value(&data, n.get(), ev));
  ASSERT_NE(nullptr, deepest) << describe_env(ev.raw());
  CORBA_TypeCode k = n.get()->rec->subtypes[0];
  const size_t size = n.get()->rec->size;
  OrbPtr<CORBA_any> past(CORBA_any__alloc());
  past->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(n.get()));
  past->_value = Nuvak_alloc_by_tc(n.get());
  past->_release = CORBA_TRUE;
  auto *seq = static_cast<CORBA_sequence_octet *>(past->_value);
  seq->_buffer = static_cast<CORBA_octet *>(Nuvak_small_allocbuf(k, 1));
  seq->_length = seq->_maximum = 1;
  seq->_release = CORBA_TRUE;
  memcpy(seq->_buffer, deepest->_value, size); // moved: the decoded value holds nothing now
  memset(deepest->_value, 0, size);
  OrbPtr<CORBA_any> copy = copy_any(past.get());
  EXPECT_EQ(nullptr, copy->_value);
}

// N nested levels deep as text ("{ k: [{ k: [] }] }") or as JSON ({"k":[{"k":[]}]}).
std::string deep_text(size_t levels, bool json)
{
  const char *open = json ? "{\"k\":[" : "{ k: [";
  std::string s;
  for (size_t i = 0; i < levels; i++)
    s += open;
  s += json ? "{\"k\":[]}" : "{ k: [] }";
  for (size_t i = 0; i < levels; i++)
    s += "]}";
  return s;
}

struct DeepTextRow {
  const char *name;
  size_t levels;
  bool json;
  bool ok;
};
PRINT_ROW_BY_NAME(DeepTextRow)

const DeepTextRow kDeepText[] = {
    {"TextAtTheLimit", kDeepestN, false, true},
    {"TextOnePastTheLimit", kDeepestN + 1, false, false},
    {"TextOfAMillionLevels", 1000000, false, false},
    {"JsonAtTheLimit", kDeepestN, true, true},
    {"JsonOnePastTheLimit", kDeepestN + 1, true, false},
    {"JsonOfAMillionLevels", 1000000, true, false},
};

class DeepRecursiveText : public ::testing::TestWithParam<DeepTextRow> {};

// Reading text and JSON stops at the same limit as decoding, at the sequence that passes it.
TEST_P(DeepRecursiveText, ReadToTheLimitAndNoFurther)
{
  const DeepTextRow &row = GetParam();
  TcRef n = make_n();
  const std::string text = deep_text(row.levels, row.json);
  Env ev;
  OrbPtr<CORBA_any> any(row.json ? Nuvak_any_from_json(n.get(), text.c_str(), ev)
                                 : Nuvak_any_from_string(n.get(), text.c_str(), ev));
  if (row.ok) {
    ASSERT_NE(nullptr, any) << Nuvak_exception_detail(ev);
    return;
  }
  EXPECT_EQ(nullptr, any);
  ASSERT_RAISED(ev, ex_Nuvak_ParseError);
  const auto *err = static_cast<Nuvak_ParseError *>(CORBA_exception_value(ev));
  // At the element one level past the limit (JSON names its path after the message).
  EXPECT_EQ(0, strncmp("a value nested too deeply", err->message, 25)) << err->message;
  const size_t per_level = row.json ? strlen("{\"k\":[") : strlen("{ k: [");
  EXPECT_EQ(per_level * (kDeepestN + 1), err->offset);
}

INSTANTIATE_TEST_SUITE_P(Levels, DeepRecursiveText, ::testing::ValuesIn(kDeepText), RowName());

// struct P { string name; any value; sequence<P> kids; }: the anys and TypeCodes at the bottom of
// a deep recursive value count only their own depth, as they would at the top.
TEST(DeepRecursiveValues, AnysAndTypeCodesAtTheBottom)
{
  TcRef self = make_recursive("IDL:P:1.0");
  TcRef p = make_struct(
      "P", {{"name", TC_CORBA_string}, {"value", TC_CORBA_any}, {"kids", make_sequence(0, self)}},
      "IDL:P:1.0");
  // Each level of P counts kids' depth (2) again on top of P's own (3).
  const size_t levels = (kMaxRecursiveValueDepth - 3) / 2;
  std::string text;
  for (size_t i = 0; i < levels; i++)
    text += "{ name: \"\", value: long 1, kids: [";
  text += "{ name: \"leaf\", value: TypeCode struct S { sequence<long> s; }, kids: [] }";
  for (size_t i = 0; i < levels; i++)
    text += "]}";
  Env ev;
  OrbPtr<CORBA_any> any(Nuvak_any_from_string(p.get(), text.c_str(), ev));
  ASSERT_NE(nullptr, any) << Nuvak_exception_detail(ev);
  OrbPtr<CORBA_char> printed(Nuvak_any_to_string(any.get(), ev));
  OrbPtr<CORBA_char> json(Nuvak_any_to_json(any.get(), 0, ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> from_json(Nuvak_any_from_json(p.get(), json.get(), ev));
  OrbPtr<CORBA_sequence_octet> enc(Nuvak_cdr_encode_value(any.get(), ev));
  ASSERT_NO_EXCEPTION(ev);
  OrbPtr<CORBA_any> decoded(Nuvak_cdr_decode_value(enc.get(), p.get(), ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(Nuvak_any_equivalent(any.get(), from_json.get(), ev));
  EXPECT_TRUE(Nuvak_any_equivalent(any.get(), decoded.get(), ev));
  EXPECT_NE(nullptr, strstr(printed.get(), "TypeCode struct S { sequence<long> s; }"));
}

// N one level past the limit, made by hand below the deepest value decoding makes.
OrbPtr<CORBA_any> past_the_limit(CORBA_TypeCode n)
{
  Env ev;
  std::vector<CORBA_octet> bytes = deep_value(kDeepestN);
  CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                            static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                            CORBA_FALSE};
  OrbPtr<CORBA_any> any(Nuvak_cdr_decode_value(&data, n, ev));
  auto *k = static_cast<CORBA_sequence_octet *>(any->_value); // N's only member
  while (k->_length != 0)
    k = reinterpret_cast<CORBA_sequence_octet *>(k->_buffer);
  k->_buffer = static_cast<CORBA_octet *>(Nuvak_alloc_tcval(n, 1));
  k->_length = 1;
  k->_release = CORBA_TRUE;
  return any;
}

// Every call that walks a value refuses one past the limit.
TEST(DeepRecursiveValues, OnePastTheLimitByHandIsRefusedEverywhere)
{
  Env ev;
  TcRef n = make_n();
  OrbPtr<CORBA_any> any = past_the_limit(n.get()), other = past_the_limit(n.get());
  ASSERT_TRUE(any && other);
  EXPECT_EQ(nullptr, OrbPtr<CORBA_sequence_octet>(Nuvak_cdr_encode_value(any.get(), ev)));
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  reset_env(ev);
  EXPECT_EQ(nullptr, OrbPtr<CORBA_char>(Nuvak_any_to_string(any.get(), ev)));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(nullptr, OrbPtr<CORBA_char>(Nuvak_any_to_json(any.get(), 0, ev)));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_FALSE(Nuvak_any_equivalent(any.get(), other.get(), ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_EQ(nullptr, DynamicAny_DynAnyFactory_create_dyn_any(nullptr, any.get(), ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynAny d =
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, n.get(), ev);
  DynamicAny_DynAny_from_any(d, any.get(), ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  CORBA_Object_release(d, ev);
  OrbPtr<CORBA_any> copy = copy_any(any.get());
  EXPECT_EQ(nullptr, copy->_value); // refused as when memory runs out: left empty
}

// On a thread of 256 KiB every walk takes the deepest value, and a hostile input stops at the
// limit before the stack is spent.
TEST(DeepRecursiveValuesOnASmallStack, Within256KiB)
{
  const size_t stack = kStackScale * (size_t{256} << 10);
  DeepRun deepest = run_on_thread(kDeepestN, stack);
  EXPECT_TRUE(deepest.ok) << deepest.raised;
  DeepRun hostile = run_on_thread(1000000, stack);
  EXPECT_FALSE(hostile.ok);
  EXPECT_EQ(std::string(ex_CORBA_IMP_LIMIT) + ": a value nested too deeply", hostile.raised);
  DeepRun widest = run_on_thread(kDeepestW, stack, make_w);
  EXPECT_TRUE(widest.ok) << widest.raised;
  DeepRun past = run_on_thread(kDeepestW + 1, stack, make_w);
  EXPECT_EQ(std::string(ex_CORBA_IMP_LIMIT) + ": a value nested too deeply", past.raised);
}

// A value of N built by hand far past the limit, freed on the same small stack: the walk stops
// at the limit and the rest is freed in turn, not by recursion.
void *free_hand_built(void *arg)
{
  const size_t levels = *static_cast<size_t *>(arg);
  TcRef n = make_n();
  void *top = Nuvak_alloc_by_tc(n.get());
  auto *seq = static_cast<CORBA_sequence_octet *>(top);
  for (size_t i = 0; i < levels && seq; i++) {
    void *next = Nuvak_alloc_by_tc(n.get()); // a buffer of one N
    *seq = {1, 1, static_cast<CORBA_octet *>(next), CORBA_TRUE};
    seq = static_cast<CORBA_sequence_octet *>(next);
  }
  CORBA_free(top);
  return nullptr;
}

TEST(DeepRecursiveValuesOnASmallStack, FreeingAnyDepthBuiltByHand)
{
  size_t levels = 200000;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStackScale * (size_t{256} << 10));
  pthread_t t;
  ASSERT_EQ(0, pthread_create(&t, &attr, free_hand_built, &levels));
  pthread_join(t, nullptr);
  pthread_attr_destroy(&attr);
}

} // namespace
