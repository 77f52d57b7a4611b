// Bad input to every exported DynamicAny operation: a null handle, an invalidated handle, a
// foreign handle (a TypeCode), and a null pointer for each pointer argument. Each must raise the
// exception the operation names for it, return the zero of its result type and change nothing.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// What the three kinds of bad handle raise.
enum class HandleCheck {
  kGuarded,  // null and foreign: BAD_PARAM; invalidated: OBJECT_NOT_EXIST
  kNotImpl,  // NO_IMPLEMENT whatever is passed
  kNotRead,  // the handle is not read: nothing is raised (the factory, destroy)
  kNoHandle, // the operation takes no handle
};

// The arguments of one call: the handle under test, whether the pointer argument is null, and
// the second DynAny (assign's source, equal's other, set_discriminator's discriminator).
struct Args {
  // When the pointer argument or the second DynAny is under test, this is the world's valid struct
  // DynAny, so the handle cannot be what raises.
  CORBA_Object h;
  bool null_ptr;
  // Filled with the valid DynAny unless it is itself under test, so that in a row such as assign
  // an exception for a bad handle cannot come from this argument.
  CORBA_Object second;
};

// Makes the call with valid values for every argument but those in Args, frees what it returns,
// and says whether the result was the zero of its type.
using Call = std::function<bool(const Args &, CORBA_Environment *)>;

// Rows are aggregates filled by position, so a new field or a changed order must be carried
// through the macros below as well as the rows written out by hand.
struct Row {
  const char *name;
  HandleCheck handle;
  // An empty string is a third case: there is a pointer argument, but null raises nothing.
  // HandlesAndPointers turns "" into a null expectation before calling check, as for
  // Nuvak_dynany_new_default.
  const char *null_ptr_raises; // null: the operation has no pointer argument
  // What a null, an invalidated and a foreign second DynAny raise (null: no second DynAny).
  const char *second_null;
  // Read only when second_null is set. It is kept apart from second_null because operations differ
  // here: an invalidated second DynAny raises BAD_PARAM from assign but OBJECT_NOT_EXIST from
  // equal.
  const char *second_invalid;
  const char *second_foreign;
  // An operation without a result returns true here, so the zero test in check passes for it and
  // only the exception counts.
  Call call;
};

// The values every call may use: a struct DynAny with components, an invalidated component of
// it, and valid arguments.
struct World {
  // The member types must be declared before the struct type that uses them, since members are
  // initialised in declaration order.
  TcRef elem_seq = make_sequence(0, TC_CORBA_long);
  TcRef color = make_enum("Color", {"red", "green"});
  TcRef type = make_struct("World", {{"l", TC_CORBA_long},
                                     {"s", TC_CORBA_string},
                                     {"q", elem_seq},
                                     {"e", color},
                                     {"a", TC_CORBA_any}});
  // The handle that is expected to stay valid. It is a struct, so calls for enums, sequences,
  // unions and arrays get a DynAny of another kind. Their rows expect BAD_PARAM for a bad pointer
  // or second DynAny even so, which pins that test ahead of any complaint about the kind.
  ObjRef dyn;
  ObjRef component; // invalidated
  OrbPtr<CORBA_any> value;
  OrbPtr<DynamicAny_NameValuePairSeq> members;
  OrbPtr<DynamicAny_NameDynAnyPairSeq> members_as_dyn_any;
  // A non-null pointer to a sequence of length 0: a valid record to pass, with no elements that
  // could raise something of their own.
  DynamicAny_AnySeq no_anys{0, 0, nullptr, CORBA_FALSE};
  DynamicAny_DynAnySeq no_dynanys{0, 0, nullptr, CORBA_FALSE};
  CORBA_any value_buf[1] = {};
  // The buffer is a member of the same World and the release flag is false, so freeing the
  // sequence's contents is not the sequence's business. The pointer refers into this object, which
  // must therefore stay in place while the sequence is used.
  DynamicAny_AnySeq values{0, 1, value_buf, CORBA_FALSE}; // the value, borrowed
  CORBA_Object dyn_buf[1] = {};
  DynamicAny_DynAnySeq dyns{0, 1, dyn_buf, CORBA_FALSE}; // dyn, borrowed

  // The order of the steps matters: the component is taken before from_any, which invalidates it,
  // and the value before from_any too, which needs it as its source.
  World()
  {
    Env ev;
    dyn = ObjRef(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, type, ev));
    // A new struct DynAny stands at its first component, so 42 goes into "l". The seek to 1 then
    // selects "s" for the string.
    DynamicAny_DynAny_insert_long(dyn, 42, ev);
    DynamicAny_DynAny_seek(dyn, 1, ev);
    DynamicAny_DynAny_insert_string(dyn, "text", ev);
    // An insert leaves the current position where it was, so this is the string component at
    // position 1.
    component = ObjRef(DynamicAny_DynAny_current_component(dyn, ev));
    value.reset(DynamicAny_DynAny_to_any(dyn, ev));
    // The value put back is the one just read, so dyn still holds 42 and "text" and can be
    // compared with value afterwards.
    DynamicAny_DynAny_from_any(dyn, value.get(), ev); // invalidates component
    // Both member lists are read after from_any, so that call cannot invalidate the DynAnys in the
    // second one. They come from dyn itself, so their names and types fit it when they are passed
    // to the set operations.
    members.reset(DynamicAny_DynStruct_get_members(dyn, ev));
    members_as_dyn_any.reset(DynamicAny_DynStruct_get_members_as_dyn_any(dyn, ev));
    // A plain structure copy that shares the type and data pointers of value; it owns nothing and
    // is usable as long as value lives.
    value_buf[0] = *value;
    dyn_buf[0] = dyn;
    EXPECT_NO_EXCEPTION(ev);
  }
  // A real object reference of the wrong kind, so an operation has to tell it from a DynAny by
  // more than a null test. The reference is borrowed, and callers must not release it; check
  // compares its count before and after the call.
  CORBA_Object foreign() const
  {
    return reinterpret_cast<CORBA_Object>(type.get());
  }
};

// The calls in kRows are built during static initialisation, before a World exists, and capture
// nothing. They reach the current one through this pointer at the time they run, and it is null
// between tests.
World *world; // set while a row runs

// T{} is value-initialised: 0 for the integer types, 0.0 for the floating ones and CORBA_FALSE for
// a boolean.
template <class T> bool zero(T v)
{
  return v == T{};
}

// Frees an ORB result and says whether there was none.
template <class T> bool none(T *p)
{
  // Freed whatever the outcome, so a row that wrongly returns memory fails on its result without
  // leaking as well.
  CORBA_free(p);
  return p == nullptr;
}

// Also used where an object is the right result: create_dyn_any with a null factory handle makes a
// DynAny, which is released here. The false returned then is ignored by check, as nothing was
// expected to be raised.
bool no_object(CORBA_Object obj)
{
  CORBA_Object_release(obj, nullptr);
  return obj == nullptr;
}

// The expression may use a and ev. One containing a top-level comma must be in parentheses, as in
// the insert rows, or the preprocessor would split it into further macro arguments.
#define GUARDED(NAME, EXPR)                                                                        \
  Row                                                                                              \
  {                                                                                                \
#NAME, HandleCheck::kGuarded, nullptr, nullptr, nullptr, nullptr,                              \
        [](const Args &a, CORBA_Environment *ev) { return EXPR; }                                  \
  }

// The name is pasted into both the row and the function: INSERT(ushort, 2) makes the row
// "insert_ushort", which calls DynamicAny_DynAny_insert_ushort. The comma operator discards the
// missing result and yields true.
#define INSERT(NAME, VALUE)                                                                        \
  GUARDED(insert_##NAME, (DynamicAny_DynAny_insert_##NAME(a.h, VALUE, ev), true))

#define GET(NAME) GUARDED(get_##NAME, zero(DynamicAny_DynAny_get_##NAME(a.h, ev)))

// RELEASE must fit the result type: none for memory, no_object for object references and
// no_typecode for TypeCodes. Each gives the result back and says whether it was null.
#define GET_OWNED(NAME, RELEASE) GUARDED(get_##NAME, RELEASE(DynamicAny_DynAny_get_##NAME(a.h, ev)))

// A basic-type sequence pair: an empty record is a valid argument for the insert.
#define SEQ_PAIR(NAME, SEQ)                                                                        \
  Row{"insert_" #NAME "_seq",                                                                      \
      HandleCheck::kGuarded,                                                                       \
      kBP,                                                                                         \
      nullptr,                                                                                     \
      nullptr,                                                                                     \
      nullptr,                                                                                     \
      [](const Args &a, CORBA_Environment *ev) {                                                   \
        const CORBA_##SEQ##Seq empty{0, 0, nullptr, CORBA_FALSE};                                  \
        DynamicAny_DynAny_insert_##NAME##_seq(a.h, a.null_ptr ? nullptr : &empty, ev);             \
        return true;                                                                               \
      }},                                                                                          \
      GET_OWNED(NAME##_seq, none)

#define NOT_IMPL(NAME, EXPR, PTR)                                                                  \
  Row                                                                                              \
  {                                                                                                \
#NAME, HandleCheck::kNotImpl, PTR, nullptr, nullptr, nullptr,                                  \
        [](const Args &a, CORBA_Environment *ev) { return EXPR; }                                  \
  }

// A TypeCode is a reference-counted pseudo-object, so it is given back through the object release
// rather than through CORBA_free.
bool no_typecode(CORBA_TypeCode tc)
{
  return no_object(reinterpret_cast<CORBA_Object>(tc));
}

// Copied into kRows, so it has to be defined above the table: within one source file,
// initialisation follows the order of definition.
const char *const kBP = ex_CORBA_BAD_PARAM;
const char *const kNI = ex_CORBA_NO_IMPLEMENT;
const char *const kONE = ex_CORBA_OBJECT_NOT_EXIST;

// Each row becomes a test of its own. Except for what Args replaces, a call passes valid values,
// so that an exception can be put down to the argument under test.
const Row kRows[] = {
    // Factory and default values: the factory handle is not read.
    {"create_dyn_any", HandleCheck::kNotRead, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       return no_object(DynamicAny_DynAnyFactory_create_dyn_any(
           a.h, a.null_ptr ? nullptr : world->value.get(), ev));
     }},
    {"create_dyn_any_from_type_code", HandleCheck::kNotRead, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       return no_object(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(
           a.h, a.null_ptr ? nullptr : world->type.get(), ev));
     }},
    {"Nuvak_dynany_new_default", HandleCheck::kNoHandle, "", nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *) {
       // The operation has no environment to raise in, so its null result is the sole sign of
       // refusal. That is why check demands a zero result for kNoHandle although no exception is
       // expected.
       return none(Nuvak_dynany_new_default(a.null_ptr ? nullptr : world->type.get()));
     }},
    {"create_dyn_any_without_truncation", HandleCheck::kNotRead, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       return no_object(DynamicAny_DynAnyFactory_create_dyn_any_without_truncation(
           a.h, a.null_ptr ? nullptr : world->value.get(), ev));
     }},
    {"create_multiple_dyn_anys", HandleCheck::kNotRead, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       // One element is passed rather than an empty sequence, so the calls with bad factory
       // handles create a real DynAny.
       return none(DynamicAny_DynAnyFactory_create_multiple_dyn_anys(
           a.h, a.null_ptr ? nullptr : &world->values, CORBA_FALSE, ev));
     }},
    {"create_multiple_anys", HandleCheck::kNotRead, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       return none(DynamicAny_DynAnyFactory_create_multiple_anys(
           a.h, a.null_ptr ? nullptr : &world->dyns, ev));
     }},
    {"destroy", HandleCheck::kNotRead, nullptr, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       // Called with a null, an invalidated and a foreign handle, never with the valid one. For
       // the foreign handle, the reference count compared in check shows that destroy did not
       // release the TypeCode.
       DynamicAny_DynAny_destroy(a.h, ev);
       return true;
     }},

    // Whole value.
    GUARDED(type, no_typecode(DynamicAny_DynAny_type(a.h, ev))),
    {"from_any", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynAny_from_any(a.h, a.null_ptr ? nullptr : world->value.get(), ev);
       return true;
     }},
    {"assign", HandleCheck::kGuarded, nullptr, kBP, kBP, kBP,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynAny_assign(a.h, a.second, ev);
       return true;
     }},
    GUARDED(to_any, none(DynamicAny_DynAny_to_any(a.h, ev))),
    {"equal", HandleCheck::kGuarded, nullptr, kBP, kONE, kBP,
     [](const Args &a, CORBA_Environment *ev) {
       // Negated because CORBA_FALSE is the zero that must come back after raising.
       return !DynamicAny_DynAny_equal(a.h, a.second, ev);
     }},
    GUARDED(copy, no_object(DynamicAny_DynAny_copy(a.h, ev))),

    // Typed insert and get.
    INSERT(boolean, CORBA_TRUE),
    INSERT(octet, 7),
    INSERT(char, 'c'),
    INSERT(short, -2),
    INSERT(ushort, 2),
    INSERT(wchar, 0x263a),
    INSERT(long, 7),
    INSERT(ulong, 7u),
    INSERT(float, 1.5f),
    INSERT(double, 2.5),
    INSERT(longdouble, 3.5),
    INSERT(longlong, -7),
    INSERT(ulonglong, 7u),
    {"insert_string", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_string(a.h, a.null_ptr ? nullptr : "x", ev);
       return true;
     }},
    {"insert_wstring", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       // Written as an array because CORBA_wchar need not be the compiler's wchar_t, so a wide
       // string literal might not convert.
       static const CORBA_wchar text[] = {'w', 0};
       DynamicAny_DynAny_insert_wstring(a.h, a.null_ptr ? nullptr : text, ev);
       return true;
     }},
    INSERT(typecode, TC_CORBA_long),
    INSERT(reference, CORBA_OBJECT_NIL),
    {"insert_any", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_any(a.h, a.null_ptr ? nullptr : world->value.get(), ev);
       return true;
     }},
    {"insert_dyn_any", HandleCheck::kGuarded, nullptr, kBP, kBP, kBP,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynAny_insert_dyn_any(a.h, a.second, ev);
       return true;
     }},
    GET(boolean),
    GET(octet),
    GET(char),
    GET(short),
    GET(ushort),
    GET(wchar),
    GET(long),
    GET(ulong),
    GET(float),
    GET(double),
    GET(longdouble),
    GET(longlong),
    GET(ulonglong),
    GET_OWNED(string, none),
    GET_OWNED(wstring, none),
    GET_OWNED(typecode, no_typecode),
    GET_OWNED(reference, no_object),
    GET_OWNED(any, none),
    GET_OWNED(dyn_any, no_object),

    // Basic-type sequences.
    SEQ_PAIR(boolean, Boolean),
    SEQ_PAIR(octet, Octet),
    SEQ_PAIR(char, Char),
    SEQ_PAIR(wchar, WChar),
    SEQ_PAIR(short, Short),
    SEQ_PAIR(ushort, UShort),
    SEQ_PAIR(long, Long),
    SEQ_PAIR(ulong, ULong),
    SEQ_PAIR(longlong, LongLong),
    SEQ_PAIR(ulonglong, ULongLong),
    SEQ_PAIR(float, Float),
    SEQ_PAIR(double, Double),
    SEQ_PAIR(longdouble, LongDouble),

    // Iteration.
    GUARDED(seek, !DynamicAny_DynAny_seek(a.h, 0, ev)),
    GUARDED(component_count, zero(DynamicAny_DynAny_component_count(a.h, ev))),
    GUARDED(current_component, no_object(DynamicAny_DynAny_current_component(a.h, ev))),
    GUARDED(next, !DynamicAny_DynAny_next(a.h, ev)),
    GUARDED(rewind, (DynamicAny_DynAny_rewind(a.h, ev), true)),

    // DynEnum.
    GUARDED(DynEnum_get_as_string, none(DynamicAny_DynEnum_get_as_string(a.h, ev))),
    {"DynEnum_set_as_string", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       // Here the valid handle is the struct DynAny, so the BAD_PARAM expected for a null name has
       // to come before any test that the handle is an enum.
       DynamicAny_DynEnum_set_as_string(a.h, a.null_ptr ? nullptr : "green", ev);
       return true;
     }},
    GUARDED(DynEnum_get_as_ulong, zero(DynamicAny_DynEnum_get_as_ulong(a.h, ev))),
    GUARDED(DynEnum_set_as_ulong, (DynamicAny_DynEnum_set_as_ulong(a.h, 1, ev), true)),

    // DynStruct.
    GUARDED(DynStruct_current_member_name, none(DynamicAny_DynStruct_current_member_name(a.h, ev))),
    GUARDED(DynStruct_current_member_kind, zero(DynamicAny_DynStruct_current_member_kind(a.h, ev))),
    GUARDED(DynStruct_get_members, none(DynamicAny_DynStruct_get_members(a.h, ev))),
    {"DynStruct_set_members", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynStruct_set_members(a.h, a.null_ptr ? nullptr : world->members.get(), ev);
       return true;
     }},
    GUARDED(DynStruct_get_members_as_dyn_any,
            none(DynamicAny_DynStruct_get_members_as_dyn_any(a.h, ev))),
    {"DynStruct_set_members_as_dyn_any", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynStruct_set_members_as_dyn_any(
           a.h, a.null_ptr ? nullptr : world->members_as_dyn_any.get(), ev);
       return true;
     }},

    // DynSequence.
    GUARDED(DynSequence_get_length, zero(DynamicAny_DynSequence_get_length(a.h, ev))),
    GUARDED(DynSequence_set_length, (DynamicAny_DynSequence_set_length(a.h, 3, ev), true)),
    GUARDED(DynSequence_get_elements, none(DynamicAny_DynSequence_get_elements(a.h, ev))),
    {"DynSequence_set_elements", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynSequence_set_elements(a.h, a.null_ptr ? nullptr : &world->no_anys, ev);
       return true;
     }},
    GUARDED(DynSequence_get_elements_as_dyn_any,
            none(DynamicAny_DynSequence_get_elements_as_dyn_any(a.h, ev))),
    {"DynSequence_set_elements_as_dyn_any", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynSequence_set_elements_as_dyn_any(
           a.h, a.null_ptr ? nullptr : &world->no_dynanys, ev);
       return true;
     }},

    // DynUnion and DynArray.
    GUARDED(DynUnion_get_discriminator, no_object(DynamicAny_DynUnion_get_discriminator(a.h, ev))),
    {"DynUnion_set_discriminator", HandleCheck::kGuarded, nullptr, kBP, kBP, kBP,
     [](const Args &a, CORBA_Environment *ev) {
       // With the valid handle, a struct and not a union, a bad discriminator must still raise
       // BAD_PARAM: the second DynAny is looked at before the kind of the first.
       DynamicAny_DynUnion_set_discriminator(a.h, a.second, ev);
       return true;
     }},
    GUARDED(DynUnion_set_to_default_member,
            (DynamicAny_DynUnion_set_to_default_member(a.h, ev), true)),
    GUARDED(DynUnion_set_to_no_active_member,
            (DynamicAny_DynUnion_set_to_no_active_member(a.h, ev), true)),
    GUARDED(DynUnion_has_no_active_member, !DynamicAny_DynUnion_has_no_active_member(a.h, ev)),
    GUARDED(DynUnion_discriminator_kind, zero(DynamicAny_DynUnion_discriminator_kind(a.h, ev))),
    GUARDED(DynUnion_member, no_object(DynamicAny_DynUnion_member(a.h, ev))),
    GUARDED(DynUnion_member_name, none(DynamicAny_DynUnion_member_name(a.h, ev))),
    GUARDED(DynUnion_member_kind, zero(DynamicAny_DynUnion_member_kind(a.h, ev))),
    GUARDED(DynArray_get_elements, none(DynamicAny_DynArray_get_elements(a.h, ev))),
    {"DynArray_set_elements", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynArray_set_elements(a.h, a.null_ptr ? nullptr : &world->no_anys, ev);
       return true;
     }},
    GUARDED(DynArray_get_elements_as_dyn_any,
            none(DynamicAny_DynArray_get_elements_as_dyn_any(a.h, ev))),
    {"DynArray_set_elements_as_dyn_any", HandleCheck::kGuarded, kBP, nullptr, nullptr, nullptr,
     [](const Args &a, CORBA_Environment *ev) {
       DynamicAny_DynArray_set_elements_as_dyn_any(a.h, a.null_ptr ? nullptr : &world->no_dynanys,
                                                   ev);
       return true;
     }},
};

// A new World is built for each row, so what one operation does to its DynAny cannot reach the
// next row.
class BadInput : public DynTestP<Row> {
protected:
  void SetUp() override
  {
    DynTestP<Row>::SetUp();
    // Built after the base class has set up and destroyed before it tears down, so the base's
    // set-up and tear-down enclose the life of all objects the World owns.
    world_ = std::make_unique<World>();
    world = world_.get();
  }
  void TearDown() override
  {
    // Cleared before the World is destroyed, so the global never points at a dead object.
    world = nullptr;
    world_.reset();
    DynTestP<Row>::TearDown();
  }

  // Makes the call and checks what it raised (nothing when expected is null), that the result
  // is zero after raising, that the world's value and the foreign TypeCode are unchanged, and
  // claims the message an operation that is not implemented logs.
  void check(const char *what, const Args &args, const char *expected)
  {
    // Several calls of one row go through the same lines below; the trace tells in a failure
    // message which bad argument was being tried.
    SCOPED_TRACE(what);
    const Row &row = GetParam();
    Env before_ev;
    OrbPtr<CORBA_any> before(DynamicAny_DynAny_to_any(world->dyn, before_ev));
    // An ASSERT leaves this function only; HandlesAndPointers goes on with the next kind of bad
    // argument.
    ASSERT_TRUE(before);
    // Counted after the first snapshot is made, because that any may hold a reference to the type
    // for as long as it lives.
    const CORBA_long type_refs = ref_count(world->type.get());

    Env env;
    // The row has already freed or released its result when it returns, so a count that differs
    // below means the operation itself kept or dropped a reference.
    const bool is_zero = row.call(args, env);
    if (expected) {
      EXPECT_RAISED(env, expected);
      EXPECT_TRUE(is_zero) << "a non-zero result after raising";
    } else {
      EXPECT_NO_EXCEPTION(env);
      // Other rows that raise nothing may return a real result: create_dyn_any ignores a bad
      // factory handle and still delivers an object. A zero is therefore not demanded of them.
      if (row.handle == HandleCheck::kNoHandle) {
        EXPECT_TRUE(is_zero) << "a result for a null argument";
      }
    }
    if (row.handle == HandleCheck::kNotImpl) {
      EXPECT_TRUE(take_assertion("union.cpp", ("DynamicAny_" + std::string(row.name)).c_str(),
                                 "!\"Not yet implemented\""));
    }

    // Must stay ahead of the second snapshot, whose own reference to the type could raise the
    // count and hide or fake a difference.
    EXPECT_EQ(ref_count(world->type.get()), type_refs);
    Env after_ev;
    OrbPtr<CORBA_any> after(DynamicAny_DynAny_to_any(world->dyn, after_ev));
    ASSERT_TRUE(after);
    // Compares type and contents, not addresses, since the two snapshots are separate anys.
    EXPECT_TRUE(Nuvak_any_equivalent(before.get(), after.get(), after_ev)) << "the value changed";
  }

  std::unique_ptr<World> world_;
};

TEST_P(BadInput, HandlesAndPointers)
{
  const Row &row = GetParam();
  // Null stands for "nothing is raised", and it stays so for rows whose handle is not read.
  const char *on_null = nullptr, *on_invalid = nullptr, *on_foreign = nullptr;
  switch (row.handle) {
  case HandleCheck::kGuarded:
    on_null = on_foreign = ex_CORBA_BAD_PARAM;
    on_invalid = ex_CORBA_OBJECT_NOT_EXIST;
    break;
  case HandleCheck::kNotImpl:
    on_null = on_invalid = on_foreign = ex_CORBA_NO_IMPLEMENT;
    break;
  case HandleCheck::kNotRead:
  case HandleCheck::kNoHandle:
    break;
  }
  // All three handles are borrowed from the World, which releases what it owns when the test is
  // torn down.
  CORBA_Object valid = world->dyn;
  CORBA_Object invalid = world->component;
  CORBA_Object foreign = world->foreign();

  if (row.handle != HandleCheck::kNoHandle) {
    // A guarded row with neither a pointer argument nor a second DynAny, such as component_count,
    // gets just these three calls. One like from_any gets three more for its pointer.
    check("null handle", {nullptr, false, valid}, on_null);
    check("invalidated handle", {invalid, false, valid}, on_invalid);
    check("foreign handle", {foreign, false, valid}, on_foreign);
  }
  if (row.null_ptr_raises) {
    // The pointer test comes first, or right after the test for a null handle: an invalidated
    // handle with a null pointer is refused for the pointer.
    const char *raises = *row.null_ptr_raises ? row.null_ptr_raises : nullptr;
    check("null pointer", {valid, true, valid}, raises);
    if (row.handle != HandleCheck::kNoHandle) {
      // If a null pointer raises nothing, the handle decides. For from_any both arguments lead to
      // BAD_PARAM here, so this call cannot tell which test came first; the next one can.
      check("null handle and null pointer", {nullptr, true, valid}, raises ? raises : on_null);
      // This pair shows the order: from_any must raise BAD_PARAM for the pointer, where the handle
      // alone would give OBJECT_NOT_EXIST.
      check("invalidated handle and null pointer", {invalid, true, valid},
            raises ? raises : on_invalid);
    }
  }
  if (row.second_null) {
    // The first handle is valid in these three calls, so the exception has to come from the second
    // DynAny.
    check("null second DynAny", {valid, false, nullptr}, row.second_null);
    check("invalidated second DynAny", {valid, false, invalid}, row.second_invalid);
    check("foreign second DynAny", {valid, false, foreign}, row.second_foreign);
  }
}

// googletest finds this by argument-dependent lookup, so it must be in the namespace of Row.
// Without it, a failure would show the parameter as raw bytes.
void PrintTo(const Row &row, std::ostream *os)
{
  *os << row.name;
}

// The suite takes its parameters straight from the table, so a new operation needs a row and no
// further registration.
INSTANTIATE_TEST_SUITE_P(EveryOperation, BadInput, ::testing::ValuesIn(kRows), RowName());

// These tests make their own World and leave the global pointer null, so the calls in kRows cannot
// be used from here.
class BadInputOrder : public DynTest {};

// from_any tests its any, also its type, before it looks at the handle.
TEST_F(BadInputOrder, FromAnyTestsTheAnyBeforeTheHandle)
{
  World w;
  // The any itself is not null, so it passes the pointer test and gets as far as the test of its
  // type.
  CORBA_any typeless{nullptr, nullptr, CORBA_FALSE};
  // The invalidated component is the telling case: BAD_PARAM instead of OBJECT_NOT_EXIST means the
  // any was tested first. With the valid handle, the any is the only thing left to refuse.
  for (CORBA_Object h : {CORBA_Object{nullptr}, w.component.get(), w.foreign(), w.dyn.get()}) {
    DynamicAny_DynAny_from_any(h, &typeless, &ev);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    // Without the reset, the exception from the typeless any would still be there and could
    // satisfy the check for the null any.
    reset_env(ev);
    DynamicAny_DynAny_from_any(h, nullptr, &ev);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    reset_env(ev);
  }
  // After eight refused calls, two of them on the valid handle, dyn must still hold the 42 and
  // "text" it was given at the start.
  OrbPtr<CORBA_any> now(DynamicAny_DynAny_to_any(w.dyn, &ev));
  EXPECT_TRUE(Nuvak_any_equivalent(now.get(), w.value.get(), &ev));
}

// The factory refuses an any without a type, whatever the factory handle.
TEST_F(BadInputOrder, CreateDynAnyRefusesAnAnyWithoutType)
{
  World w;
  CORBA_any typeless{nullptr, nullptr, CORBA_FALSE};
  // None of these is a factory. As the factory handle is not read, the invalidated one must give
  // BAD_PARAM for the any, not OBJECT_NOT_EXIST for itself.
  for (CORBA_Object f : {CORBA_Object{nullptr}, w.component.get(), w.foreign()}) {
    // The result is compared and not released, since a refusal leaves no object to give back.
    EXPECT_EQ(DynamicAny_DynAnyFactory_create_dyn_any(f, &typeless, &ev), nullptr);
    EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
    reset_env(ev);
  }
}

} // namespace
