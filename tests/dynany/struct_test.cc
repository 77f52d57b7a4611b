// DynStruct: the member at the current position, all members as name/value and name/DynAny
// pairs, and replacing all members from such pairs, with the component DynAnys the replacement
// leaves valid or invalidates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/support.h"
#include "support/tc_builders.h"

#include "node_helpers.h"

namespace {

using Dyn = ObjRef;

// LongSeq is the C record of a sequence of longs, with the fields _maximum, _length, _buffer and
// _release that long_seq fills by position below.
NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);

// C forms of the struct types below.
struct CharLong {
  // Tests cast any values and value_of pointers straight to CharLong, so the fields must keep the
  // order and types of the members in char_long_tc. The compiler's padding between c and l is part
  // of that agreement.
  CORBA_char c;
  CORBA_long l;
};
struct StrSeq {
  // A string member is stored as a pointer, while the sequence member is a whole record embedded
  // in the struct. Replacing q therefore frees its element buffer, but the record stays at the
  // same address.
  CORBA_string s;
  LongSeq q;
};
struct Outer {
  // StrSeq is nested by value, so a component over `in` refers to storage inside the Outer value
  // and not to a block of its own.
  CORBA_long tag;
  StrSeq in;
};
struct SeqPair {
  // Two members of one type, so their values can be exchanged without a type mismatch.
  LongSeq q;
  LongSeq r;
};

// Builds a new TypeCode on each call and hands the reference to the caller's TcRef. The member
// names and types must stay in step with struct CharLong.
TcRef char_long_tc()
{
  return make_struct("CharLong", {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
}

// Copies the elements out, so the result can still be compared after q is freed. A record with a
// null buffer and length 0 gives an empty vector.
std::vector<CORBA_long> longs_of(const LongSeq &q)
{
  return std::vector<CORBA_long>(q._buffer, q._buffer + q._length);
}

// A sequence record over caller storage (not owned).
LongSeq long_seq(std::vector<CORBA_long> &v)
{
  // The record points into v, so v must outlive it and must not be resized while it is in use. An
  // empty vector gives {0, 0, null, false}.
  auto n = static_cast<CORBA_unsigned_long>(v.size());
  return LongSeq{n, n, v.empty() ? nullptr : v.data(), CORBA_FALSE};
}

// Holds the TypeCodes the tests share, rebuilt for each test. char_long_dyn and char_long_of are
// the way in and out for plain CharLong values, so a test can check the whole struct without
// moving the position.
class DynStruct : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    char_long = char_long_tc();
    long_seq_tc = make_sequence(0, TC_CORBA_long);
    str_seq = make_struct("StrSeq", {{"s", TC_CORBA_string}, {"q", long_seq_tc}});
  }

  Dyn char_long_dyn(CORBA_char c, CORBA_long l)
  {
    // v dies on return, so the tests rely on the DynAny having its own copy of the value.
    CharLong v{c, l};
    return dyn_from(char_long, &v);
  }

  // The whole value, through to_any (the position plays no part).
  CharLong char_long_of(CORBA_Object d)
  {
    OrbPtr<CORBA_any> a = to_any(d);
    // The struct is copied out before the any is released at the end of the scope. If there is no
    // any or no value, {'?', -999} comes back: no test expects it, so the comparison fails without
    // a null pointer being read.
    return a && a->_value ? *static_cast<CharLong *>(a->_value) : CharLong{'?', -999};
  }

  TcRef char_long, long_seq_tc, str_seq;
};

// A macro and not a function, so a failure is reported at the line of the test that used it. d is
// evaluated once, and the trailing underscores keep got_ from hiding a variable named in the
// arguments.
#define EXPECT_CHAR_LONG(d, c_, l_)                                                                \
  do {                                                                                             \
    CharLong got_ = char_long_of(d);                                                               \
    EXPECT_EQ(got_.c, c_);                                                                         \
    EXPECT_EQ(got_.l, l_);                                                                         \
  } while (0)

// --- Aliases ---

class DynStructAlias : public DynStruct, public ::testing::WithParamInterface<AliasDepth> {};

// The steps share one DynAny and each starts from the value the last one left: {'a', 1}, then
// {'x', 5} by set_members, {'x', 7} through a component, and {'q', 9} by set_members_as_dyn_any.
// Reordering them changes the expected values.
TEST_P(DynStructAlias, AllSixWorkAsOnTheStruct)
{
  TcRef tc = alias_chain(char_long, GetParam().depth);
  CharLong init{'a', 1};
  Dyn d = dyn_from(tc, &init);

  OrbPtr<CORBA_char> name(DynamicAny_DynStruct_current_member_name(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ(name.get(), "c");
  EXPECT_EQ(DynamicAny_DynStruct_current_member_kind(d, &ev), CORBA_tk_char);

  OrbPtr<DynamicAny_NameValuePairSeq> members(DynamicAny_DynStruct_get_members(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(members, nullptr);
  ASSERT_EQ(members->_length, 2u);
  EXPECT_STREQ(members->_buffer[0].id, "c");
  // TypeCodes are compared by pointer: the pair must carry the member's own TypeCode, not an equal
  // one built for the call.
  EXPECT_EQ(members->_buffer[0].value._type, TC_CORBA_char);
  EXPECT_EQ(*static_cast<CORBA_char *>(members->_buffer[0].value._value), 'a');
  EXPECT_STREQ(members->_buffer[1].id, "l");
  EXPECT_EQ(members->_buffer[1].value._type, TC_CORBA_long);
  EXPECT_EQ(*static_cast<CORBA_long *>(members->_buffer[1].value._value), 1);

  CORBA_char x = 'x';
  CORBA_long five = 5;
  ValuePairs pairs;
  pairs.add("c", TC_CORBA_char, &x);
  pairs.add("l", TC_CORBA_long, &five);
  DynamicAny_DynStruct_set_members(d, pairs.seq(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_CHAR_LONG(d, 'x', 5);

  OrbPtr<DynamicAny_NameDynAnyPairSeq> dyns(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(dyns, nullptr);
  ASSERT_EQ(dyns->_length, 2u);
  EXPECT_STREQ(dyns->_buffer[1].id, "l");
  // The component refers to d's storage, so this insert changes d with no setter call, and d then
  // reads {'x', 7}.
  DynamicAny_DynAny_insert_long(dyns->_buffer[1].value, 7, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_CHAR_LONG(d, 'x', 7);

  // src is an independent struct, so its components are foreign to d. Both are checked afterwards:
  // d must have taken copies, and src must still hold {'q', 9}.
  Dyn src = char_long_dyn('q', 9);
  OrbPtr<DynamicAny_NameDynAnyPairSeq> src_pairs(
      DynamicAny_DynStruct_get_members_as_dyn_any(src, &ev));
  DynamicAny_DynStruct_set_members_as_dyn_any(d, src_pairs.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_CHAR_LONG(d, 'q', 9);
  EXPECT_CHAR_LONG(src, 'q', 9);
}

INSTANTIATE_TEST_SUITE_P(Depths, DynStructAlias, ::testing::ValuesIn(alias_depths("Struct")),
                         RowName());

// --- Every operation, on DynAnys it must refuse ---

// The setters' arguments are CharLong's own members {'x', 5}: only d can be refused.
void set_char_long_members(CORBA_Object d, CORBA_Environment *ev)
{
  CORBA_char x = 'x';
  CORBA_long five = 5;
  ValuePairs values;
  values.add("c", TC_CORBA_char, &x);
  values.add("l", TC_CORBA_long, &five);
  DynamicAny_DynStruct_set_members(d, values.seq(), ev);
}
// Adapts the DynAny setter to the (d, ev) form of the operation table. The pairs come from a
// temporary struct whose TypeCode is built here, separate from the one d was made with.
void set_char_long_members_as_dyn_any(CORBA_Object d, CORBA_Environment *ev)
{
  TcRef tc = char_long_tc();
  CharLong v{'x', 5};
  Dyn src = dyn_from(tc, &v);
  // The preparation reports into an environment of its own, so that ev carries nothing but the
  // outcome of the call on d.
  Env env;
  OrbPtr<DynamicAny_NameDynAnyPairSeq> dyns(DynamicAny_DynStruct_get_members_as_dyn_any(src, env));
  EXPECT_NO_EXCEPTION(env);
  DynamicAny_DynStruct_set_members_as_dyn_any(d, dyns.get(), ev);
}

// One table feeds two suites: DynAnyEntryGuard and DynStructOperation. The getters are called
// directly, while the setters go through the helpers above, because they need arguments as well as
// d.
const Operation kStructOperations[] = {
    {"current_member_name", OPERATION(DynamicAny_DynStruct_current_member_name(d, ev))},
    {"current_member_kind", OPERATION(DynamicAny_DynStruct_current_member_kind(d, ev))},
    {"get_members", OPERATION(DynamicAny_DynStruct_get_members(d, ev))},
    {"get_members_as_dyn_any", OPERATION(DynamicAny_DynStruct_get_members_as_dyn_any(d, ev))},
    {"set_members", OPERATION(set_char_long_members(d, ev))},
    {"set_members_as_dyn_any", OPERATION(set_char_long_members_as_dyn_any(d, ev))},
};

// The guard suite is parameterised by operation, so instantiating it with the table runs its tests
// for the DynStruct operations too.
INSTANTIATE_TEST_SUITE_P(DynStruct, DynAnyEntryGuard, ::testing::ValuesIn(kStructOperations),
                         RowName());

class DynStructOperation : public DynTestP<Operation> {};

TEST_P(DynStructOperation, OtherKindsRaiseTypeMismatch)
{
  TcRef st = char_long_tc();
  TcRef seq = make_sequence(0, st);
  // A near miss on purpose: the union has members with CharLong's names and types, and the
  // sequence above has CharLong elements. Neither may be taken for a struct, so the check has to
  // look at the kind itself.
  TcRef u = make_union("U", TC_CORBA_long, {{"c", 1, TC_CORBA_char}, {"l", 2, TC_CORBA_long}});
  expect_refused_for_kind(GetParam(),
                          {{"Long", TC_CORBA_long}, {"SequenceOfStructs", seq}, {"Union", u}});
}

// An exception has members laid out as a struct's: every DynStruct operation serves it.
TEST_F(DynStruct, ExceptionsServeAsStructs)
{
  TcRef except = make_except("CharLongError", {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
  TcRef alias = make_alias("Error", except);
  for (CORBA_TypeCode tc : {except.get(), alias.get()}) {
    // Names the failing round, since both TypeCodes go through the same assertions.
    SCOPED_TRACE(tc == except.get() ? "exception" : "alias of an exception");
    const CharLong start{'a', 1};
    Dyn d = dyn_from(tc, &start);
    // Moves to member 1 so that the name and kind are not those of the starting position.
    ASSERT_TRUE(DynamicAny_DynAny_seek(d, 1, &ev));
    EXPECT_EQ("l", text_of(DynamicAny_DynStruct_current_member_name(d, &ev)));
    EXPECT_EQ(CORBA_tk_long, DynamicAny_DynStruct_current_member_kind(d, &ev));

    OrbPtr<DynamicAny_NameValuePairSeq> members(DynamicAny_DynStruct_get_members(d, &ev));
    ASSERT_NO_EXCEPTION(ev);
    ASSERT_EQ(2u, members->_length);
    *static_cast<CORBA_long *>(members->_buffer[1].value._value) = 7;
    // The 7 was written into the returned copy, so it reaches d through this call. The value goes
    // from {'a', 1} to {'a', 7}.
    DynamicAny_DynStruct_set_members(d, members.get(), &ev);
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_EQ(7, reinterpret_cast<CharLong *>(value_of(d))->l);

    OrbPtr<DynamicAny_NameDynAnyPairSeq> views(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
    ASSERT_NO_EXCEPTION(ev);
    // This edit needs no setter, because views holds components over d's storage: the value
    // becomes {'z', 7} at once.
    DynamicAny_DynAny_insert_char(views->_buffer[0].value, 'z', &ev);
    EXPECT_EQ('z', reinterpret_cast<CharLong *>(value_of(d))->c);
    // The sources are d's own components. Their values are read before they are invalidated, so d
    // keeps {'z', 7} while the handles in views go dead.
    DynamicAny_DynStruct_set_members_as_dyn_any(d, views.get(), &ev);
    EXPECT_NO_EXCEPTION(ev);
    EXPECT_TRUE(invalidated(views->_buffer[0].value));
    EXPECT_EQ(7, reinterpret_cast<CharLong *>(value_of(d))->l);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DynStructOperation, ::testing::ValuesIn(kStructOperations),
                         RowName());

// --- Arguments ---

TEST_F(DynStruct, NullSequenceRaisesBadParamAndKeepsComponents)
{
  Dyn d = char_long_dyn('a', 1);
  // A component over member 0, held to show that a refused null argument invalidates nothing.
  Dyn c(DynamicAny_DynAny_current_component(d, &ev));
  DynamicAny_DynStruct_set_members(d, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  // Both setters raise the same exception here. Without the reset, the second check would pass on
  // the exception left by the first call.
  reset_env(ev);
  DynamicAny_DynStruct_set_members_as_dyn_any(d, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_FALSE(gone(c));
  EXPECT_CHAR_LONG(d, 'a', 1);

  // The sequence pointer is tested right after the handle, before the node.
  Dyn dead = dead_component(char_long);
  // The handle is live but what it refers to has been invalidated, so two complaints are possible
  // and BAD_PARAM tells which is made first.
  DynamicAny_DynStruct_set_members(dead, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  DynamicAny_DynStruct_set_members_as_dyn_any(dead, nullptr, &ev);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

// --- The current member ---

TEST_F(DynStruct, CurrentMemberFollowsThePosition)
{
  // The position starts at member 0, which is why the first name is \"c\" before any seek.
  Dyn d = dyn(char_long);
  OrbPtr<CORBA_char> first(DynamicAny_DynStruct_current_member_name(d, &ev));
  EXPECT_STREQ(first.get(), "c");
  EXPECT_EQ(DynamicAny_DynStruct_current_member_kind(d, &ev), CORBA_tk_char);
  ASSERT_TRUE(DynamicAny_DynAny_next(d, &ev));
  OrbPtr<CORBA_char> second(DynamicAny_DynStruct_current_member_name(d, &ev));
  EXPECT_STREQ(second.get(), "l");
  EXPECT_EQ(DynamicAny_DynStruct_current_member_kind(d, &ev), CORBA_tk_long);
  ASSERT_NO_EXCEPTION(ev);

  EXPECT_FALSE(DynamicAny_DynAny_seek(d, 2, &ev)); // leaves the position at -1
  // With no current member, the failure shows in both the return value and the exception: a null
  // name here and tk_null for the kind below. The reset between the calls keeps the second check
  // from seeing the first exception.
  EXPECT_EQ(DynamicAny_DynStruct_current_member_name(d, &ev), nullptr);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynStruct_current_member_kind(d, &ev), CORBA_tk_null);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_InvalidValue);
}

TEST_F(DynStruct, MemberOfAliasTypeReportsTkAlias)
{
  TcRef count = make_alias("Count", TC_CORBA_long);
  TcRef tc = make_struct("Counted", {{"n", count}});
  Dyn d = dyn(tc);
  // The kind is that of the member's declared type, with the alias left in place. This differs
  // from an alias around the struct itself, which the operations look through.
  EXPECT_EQ(DynamicAny_DynStruct_current_member_kind(d, &ev), CORBA_tk_alias);
  EXPECT_NO_EXCEPTION(ev);
}

// Names longer than the call plans for fill more than one slab; each name and component stays
// the caller's, and a name taken out outlives the rest.
TEST_F(DynStruct, MembersAsDynAnyWithLongNamesSpanSlabs)
{
  // The names run from 202 characters (\"m0\" plus 200) to 204 (\"m299\" plus 200), about 61 KB in
  // all with their terminators.
  constexpr CORBA_unsigned_long kMembers = 300;
  std::vector<std::string> names;
  std::vector<CORBA_StructMember> list(kMembers);
  for (CORBA_unsigned_long i = 0; i < kMembers; i++)
    names.push_back("m" + std::to_string(i) + std::string(200, 'x'));
  // A second loop, because push_back may move the strings while names grows. The pointers are
  // taken once it has its final size.
  for (CORBA_unsigned_long i = 0; i < kMembers; i++) {
    list[i] = {};
    list[i].name = names[i].data();
    list[i].type = TC_CORBA_long;
  }
  // The sequence borrows list, which in turn borrows the text in names. Nothing here is released
  // through it.
  CORBA_StructMemberSeq members{kMembers, kMembers, list.data(), CORBA_FALSE};
  TcRef tc(CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, "IDL:LongNames:1.0", "LongNames", &members,
                                      &ev));
  ASSERT_NO_EXCEPTION(ev);
  Dyn d = dyn(tc);
  // Marks the last member, index 299, so that a shift between names and components across slabs
  // would show at the far end.
  DynamicAny_DynAny_seek(d, kMembers - 1, &ev);
  DynamicAny_DynAny_insert_long(d, 42, &ev);
  OrbPtr<DynamicAny_NameDynAnyPairSeq> pairs(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(pairs->_length, kMembers);
  for (CORBA_unsigned_long i = 0; i < kMembers; i++)
    ASSERT_STREQ(pairs->_buffer[i].id, names[i].c_str()) << i;
  EXPECT_EQ(DynamicAny_DynAny_get_long(pairs->_buffer[kMembers - 1].value, &ev), 42);
  CORBA_char *kept = pairs->_buffer[kMembers - 1].id;
  // Clearing the slot takes the name out of the sequence, so the reset below does not free it.
  // From here kept belongs to the test and needs its own CORBA_free.
  pairs->_buffer[kMembers - 1].id = nullptr;
  pairs.reset();
  EXPECT_STREQ(kept, names.back().c_str());
  CORBA_free(kept);
}

// Names of every short length, across more members than one run of components makes, each
// paired with its own member; a built-in struct TypeCode, whose names carry no lengths, too.
TEST_F(DynStruct, MembersAsDynAnyPairEachNameWithItsMember)
{
  // More than two rounds of the 20 name lengths made below: two full rounds and five names of a
  // third.
  constexpr CORBA_unsigned_long kMembers = 45;
  std::vector<std::string> names;
  std::vector<CORBA_StructMember> list(kMembers);
  // Length and letter together make each name unique: i = 0 gives \"a\", 19 gives twenty a's, 20
  // gives \"b\" and 44 gives \"ccccc\".
  for (CORBA_unsigned_long i = 0; i < kMembers; i++)
    names.push_back(std::string(1 + i % 20, static_cast<char>('a' + i / 20)));
  // Taking these pointers while names still grew would leave them dangling: a short std::string
  // usually keeps its characters inside the object, and they move with it when the vector
  // reallocates.
  for (CORBA_unsigned_long i = 0; i < kMembers; i++) {
    list[i] = {};
    list[i].name = names[i].data();
    list[i].type = TC_CORBA_long;
  }
  CORBA_StructMemberSeq members{kMembers, kMembers, list.data(), CORBA_FALSE};
  TcRef tc(
      CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, "IDL:Lengths:1.0", "Lengths", &members, &ev));
  ASSERT_NO_EXCEPTION(ev);
  Dyn d = dyn(tc);
  for (CORBA_unsigned_long i = 0; i < kMembers; i++) {
    DynamicAny_DynAny_seek(d, static_cast<CORBA_long>(i), &ev);
    // The value identifies the member: member 44 holds 308, so a component paired with a
    // neighbour's name is off by 7.
    DynamicAny_DynAny_insert_long(d, static_cast<CORBA_long>(7 * i), &ev);
  }
  OrbPtr<DynamicAny_NameDynAnyPairSeq> pairs(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(pairs->_length, kMembers);
  for (CORBA_unsigned_long i = 0; i < kMembers; i++) {
    EXPECT_STREQ(pairs->_buffer[i].id, names[i].c_str()) << i;
    EXPECT_EQ(long_at(pairs->_buffer[i].value), static_cast<CORBA_long>(7 * i)) << i;
  }

  // The any borrows members._length, which is 45, simply as a long that stays alive. The test
  // reads back the id, not this value.
  DynamicAny_NameValuePair nvp{const_cast<CORBA_char *>("nvp"),
                               {TC_CORBA_long, &members._length, CORBA_FALSE}};
  Dyn built_in = dyn_from(TC_DynamicAny_NameValuePair, &nvp);
  OrbPtr<DynamicAny_NameDynAnyPairSeq> fixed(
      DynamicAny_DynStruct_get_members_as_dyn_any(built_in, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(fixed->_length, 2u);
  EXPECT_STREQ(fixed->_buffer[0].id, "id");
  EXPECT_STREQ(fixed->_buffer[1].id, "value");
  // The string handed back belongs to the caller, hence the OrbPtr.
  OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(fixed->_buffer[0].value, &ev));
  EXPECT_STREQ(s.get(), "nvp");
}

TEST_F(DynStruct, AbsentMemberNameIsTheEmptyName)
{
  // The null name is given to the second member, so the first still shows that ordinary names are
  // matched next to it.
  TcRef tc = make_struct("Anon", {{"a", TC_CORBA_long}, {nullptr, TC_CORBA_long}});
  Dyn d = dyn(tc);
  DynamicAny_DynAny_seek(d, 1, &ev);
  OrbPtr<CORBA_char> name(DynamicAny_DynStruct_current_member_name(d, &ev));
  EXPECT_STREQ(name.get(), "");
  OrbPtr<DynamicAny_NameValuePairSeq> members(DynamicAny_DynStruct_get_members(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(members->_length, 2u);
  EXPECT_STREQ(members->_buffer[1].id, "");
  OrbPtr<DynamicAny_NameDynAnyPairSeq> dyns(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_STREQ(dyns->_buffer[1].id, "");

  CORBA_long one = 1, two = 2;
  // On input, an empty id and a null id both match the member without a name.
  const char *accepted[] = {"", nullptr};
  for (const char *id : accepted) {
    ValuePairs pairs;
    pairs.add("a", TC_CORBA_long, &one);
    pairs.add(id, TC_CORBA_long, &two);
    DynamicAny_DynStruct_set_members(d, pairs.seq(), &ev);
    EXPECT_NO_EXCEPTION(ev);
    // Gives each accepted call a value of its own: 2 is stored under the empty id and 3 under the
    // null id. The variable is 4 by the time of the refused call.
    two++;
  }
  ValuePairs named;
  named.add("a", TC_CORBA_long, &one);
  named.add("b", TC_CORBA_long, &two);
  DynamicAny_DynStruct_set_members(d, named.seq(), &ev);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  // 3 comes from the last accepted call. The refused one carried 4, so none of its pairs was
  // stored.
  EXPECT_EQ(long_at(d), 3);
}

// --- Getting members ---

TEST_F(DynStruct, GetMembersGivesIndependentDeepCopies)
{
  std::vector<CORBA_long> q = {1, 2};
  StrSeq init{const_cast<CORBA_char *>("old"), long_seq(q)};
  Dyn d = dyn_from(str_seq, &init);
  // A plain pointer, because this copy is freed in the middle of the test while the second one is
  // still in use.
  DynamicAny_NameValuePairSeq *first = DynamicAny_DynStruct_get_members(d, &ev);
  OrbPtr<DynamicAny_NameValuePairSeq> second(DynamicAny_DynStruct_get_members(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->_release);
  // The value is a copy, but its TypeCode is the struct's own member type, compared by pointer.
  EXPECT_EQ(second->_buffer[1].value._type, long_seq_tc.get());

  // Change the DynAny, then scribble over and free the first copy.
  DynamicAny_DynAny_insert_string(d, "new", &ev);
  DynamicAny_DynAny_seek(d, 1, &ev);
  Dyn qd(DynamicAny_DynAny_current_component(d, &ev));
  // Growing q from 2 to 5 elements changes the DynAny's record. A copy that shared it would no
  // longer read {1, 2}.
  DynamicAny_DynSequence_set_length(qd, 5, &ev);
  ASSERT_NO_EXCEPTION(ev);
  auto *s1 = static_cast<CORBA_char **>(first->_buffer[0].value._value);
  auto *q1 = static_cast<LongSeq *>(first->_buffer[1].value._value);
  EXPECT_STREQ(*s1, "old");
  EXPECT_EQ(longs_of(*q1), (std::vector<CORBA_long>{1, 2}));
  // Overwrites exactly the three characters of \"old\" and leaves the terminator, so the string
  // stays valid for CORBA_free.
  std::memset(*s1, '#', 3);
  q1->_buffer[0] = -1;
  // Frees the sequence together with the names, the string and the elements inside it. Storage
  // shared with the second copy would show up in the checks below.
  CORBA_free(first);

  EXPECT_STREQ(second->_buffer[0].id, "s");
  EXPECT_STREQ(*static_cast<CORBA_char **>(second->_buffer[0].value._value), "old");
  EXPECT_STREQ(second->_buffer[1].id, "q");
  EXPECT_EQ(longs_of(*static_cast<LongSeq *>(second->_buffer[1].value._value)),
            (std::vector<CORBA_long>{1, 2}));
}

TEST_F(DynStruct, DynAnyPairsEditTheMembersInPlace)
{
  Dyn d = char_long_dyn('a', 1);
  OrbPtr<DynamicAny_NameDynAnyPairSeq> dyns(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(dyns->_length, 2u);
  EXPECT_STREQ(dyns->_buffer[0].id, "c");
  EXPECT_STREQ(dyns->_buffer[1].id, "l");
  // No setter follows: the edit must be visible to get_members because the component has no value
  // of its own.
  DynamicAny_DynAny_insert_long(dyns->_buffer[1].value, 42, &ev);
  ASSERT_NO_EXCEPTION(ev);

  OrbPtr<DynamicAny_NameValuePairSeq> members(DynamicAny_DynStruct_get_members(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(*static_cast<CORBA_char *>(members->_buffer[0].value._value), 'a');
  EXPECT_EQ(*static_cast<CORBA_long *>(members->_buffer[1].value._value), 42);

  // Each call hands out new components over the same storage.
  OrbPtr<DynamicAny_NameDynAnyPairSeq> again(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_NE(again->_buffer[1].value, dyns->_buffer[1].value);
  EXPECT_EQ(long_at(again->_buffer[1].value), 42);
  EXPECT_EQ(long_at(dyns->_buffer[1].value), 42);
}

// --- Refused and accepted pairs, for both setters ---

// Faults a pair can carry; they combine.
enum Fault : unsigned {
  // The values are separate bits, so one pair can carry two faults: kName | kWrongType is 3 and
  // passes both tests in the setter loops.
  kNone = 0,
  kName = 1,      // an id that names no member
  kWrongType = 2, // a value of another type (short)
  kNoType = 4,    // no TypeCode (set_members) or a nil DynAny (set_members_as_dyn_any)
  kNoValue = 8,   // a TypeCode without a value, or an invalidated DynAny
};

// One case for both setters. The expected exception is shared, while the effect on an existing
// component differs and is worked out in expect_outcome.
struct SetterRow {
  const char *name;
  CORBA_unsigned_long count; // the struct has 2 members
  bool swapped;              // the right pairs, in the other order
  bool null_buffer;
  unsigned fault0, fault1; // applied to pair 0 and pair 1
  const char *raised;      // null: accepted
};
PRINT_ROW_BY_NAME(SetterRow)

// Each test starts from a CharLong DynAny holding {'a', 1} with one component over member 0,
// and offers {'x', 5} (or a faulty version of it).
class DynStructSetter : public DynStruct, public ::testing::WithParamInterface<SetterRow> {
protected:
  void SetUp() override
  {
    DynStruct::SetUp();
    d = char_long_dyn('a', 1);
    // Taken before the setter runs, at position 0, so it views the char 'a'. Whether it survives
    // tells when the setter invalidates components.
    comp = Dyn(DynamicAny_DynAny_current_component(d, &ev));
    ASSERT_NO_EXCEPTION(ev);
  }

  // A pair in neutral form: SetMembers turns it into a name and any, SetMembersAsDynAny into a
  // name and DynAny. value points at a fixture field, which outlives the setter call.
  struct Entry {
    const char *id;
    CORBA_TypeCode tc;
    void *value;
    unsigned faults;
  };

  std::vector<Entry> entries()
  {
    const SetterRow &row = GetParam();
    // The third entry matches no member and is used when count is 3.
    std::vector<Entry> all = {{"c", TC_CORBA_char, &x, row.fault0},
                              {"l", TC_CORBA_long, &five, row.fault1},
                              {"extra", TC_CORBA_long, &five, kNone}};
    // The swap comes before the resize because it needs both entries, whatever count is. The
    // faults move with their entry.
    if (row.swapped)
      std::swap(all[0], all[1]);
    // Keeps the first count entries: 1 leaves \"c\" alone, 2 drops \"extra\" and 3 keeps all.
    all.resize(row.count);
    return all;
  }

  // invalidates_first: the setter invalidates the components before examining the pairs.
  void expect_outcome(bool invalidates_first)
  {
    const SetterRow &row = GetParam();
    if (row.raised == nullptr) {
      EXPECT_NO_EXCEPTION(ev);
      EXPECT_CHAR_LONG(d, 'x', 5);
      EXPECT_TRUE(gone(comp));
      return;
    }
    EXPECT_RAISED(ev, row.raised);
    reset_env(ev);
    // A refused setter is all or nothing: even when pair 0 was good and pair 1 faulty, the 'x' of
    // pair 0 must not have reached d.
    EXPECT_CHAR_LONG(d, 'a', 1);
    // A wrong count is refused before any component is invalidated, so comp dies on refusal just
    // when the count is 2 and the setter invalidates first. With set_members, a wrong type in pair
    // 1 leaves {'a', 1} but comp is gone; with one pair too few, comp still reads 'a'.
    if (invalidates_first && row.count == 2) {
      EXPECT_TRUE(gone(comp));
    } else {
      EXPECT_FALSE(gone(comp));
      EXPECT_EQ(DynamicAny_DynAny_get_char(comp, &ev), 'a');
    }
  }

  Dyn d, comp;
  CORBA_char x = 'x';
  CORBA_long five = 5;
  CORBA_short three = 3;
};

TEST_P(DynStructSetter, SetMembers)
{
  ValuePairs pairs;
  for (Entry e : entries()) {
    if (e.faults & kName)
      e.id = "zz";
    if (e.faults & kWrongType) {
      e.tc = TC_CORBA_short;
      e.value = &three;
    }
    // The value pointer is kept here and the TypeCode is kept in the next case, so each fault
    // leaves one half of the any missing.
    if (e.faults & kNoType)
      e.tc = nullptr;
    if (e.faults & kNoValue)
      e.value = nullptr;
    pairs.add(e.id, e.tc, e.value);
  }
  DynamicAny_DynStruct_set_members(d, pairs.seq(GetParam().null_buffer), &ev);
  // set_members passes the count check, invalidates the components and then examines the pairs, so
  // a refusal can still cost the caller comp.
  expect_outcome(true);
}

TEST_P(DynStructSetter, SetMembersAsDynAny)
{
  Dyn char_src = dyn_from(TC_CORBA_char, &x), long_src = dyn_from(TC_CORBA_long, &five);
  Dyn short_src = dyn_from(TC_CORBA_short, &three), dead = dead_component(TC_CORBA_char);
  // Without this, the kNoValue rows could pass a live source and show nothing.
  ASSERT_TRUE(gone(dead));
  DynPairs pairs;
  for (Entry e : entries()) {
    // One source per type is enough: \"extra\" has a long TypeCode and shares long_src with \"l\".
    CORBA_Object src = e.tc == TC_CORBA_char ? char_src.get() : long_src.get();
    if (e.faults & kName)
      e.id = "zz";
    if (e.faults & kWrongType)
      src = short_src;
    // Later tests override earlier ones, so a nil or dead source wins over the wrong type if
    // faults are combined.
    if (e.faults & kNoType)
      src = CORBA_OBJECT_NIL;
    if (e.faults & kNoValue)
      src = dead;
    pairs.add(e.id, src);
  }
  DynamicAny_DynStruct_set_members_as_dyn_any(d, pairs.seq(GetParam().null_buffer), &ev);
  // Here the pairs are examined before anything is invalidated, so comp survives each refused row.
  expect_outcome(false);
  reset_env(ev);
  EXPECT_EQ(DynamicAny_DynAny_get_char(char_src, &ev), 'x'); // sources are only read
  EXPECT_EQ(long_at(long_src), 5);
}

const char *const kTypeMismatch = ex_DynamicAny_DynAny_TypeMismatch;
const char *const kInvalidValue = ex_DynamicAny_DynAny_InvalidValue;

// In the rows that show an order of checks, the two candidate faults raise different exceptions,
// so the one raised tells which check ran first. EarlierPairFirst has a wrong type in pair 0
// (InvalidValue) and a wrong name in pair 1 (TypeMismatch); InvalidValue means that pair 0 was
// finished first.
INSTANTIATE_TEST_SUITE_P(
    Cases, DynStructSetter,
    ::testing::Values(
        SetterRow{"RightPairs", 2, false, false, kNone, kNone, nullptr},
        SetterRow{"TooFewPairs", 1, false, false, kNone, kNone, kTypeMismatch},
        SetterRow{"TooManyPairs", 3, false, false, kNone, kNone, kTypeMismatch},
        SetterRow{"OtherOrder", 2, true, false, kNone, kNone, kTypeMismatch},
        SetterRow{"WrongName", 2, false, false, kNone, kName, kTypeMismatch},
        SetterRow{"WrongType", 2, false, false, kNone, kWrongType, kInvalidValue},
        SetterRow{"NoType", 2, false, false, kNone, kNoType, kInvalidValue},
        SetterRow{"NoValue", 2, false, false, kNone, kNoValue, kInvalidValue},
        // Pair 0 has a wrong name and a wrong type: the name is looked at first.
        SetterRow{"NameBeforeType", 2, false, false, kName | kWrongType, kNone, kTypeMismatch},
        // Pair 0's type is refused before pair 1's name is looked at.
        SetterRow{"EarlierPairFirst", 2, false, false, kWrongType, kName, kInvalidValue},
        // A count mismatch is found before any pair is looked at.
        SetterRow{"CountBeforePairs", 1, false, false, kWrongType, kNone, kTypeMismatch},
        SetterRow{"NullBuffer", 2, false, true, kNone, kNone, kInvalidValue}),
    RowName());

// --- What replacing the members releases ---

class DynStructReplace : public DynStruct, public ::testing::WithParamInterface<SetterForm> {};

// Outer { long tag; StrSeq in } with in = { "old", [1, 2, 3] }. C views `in`; C2 is a second
// component over the same storage (C's sibling) with a component over in.q and one over its
// element 2. Replacing C's members frees the old string and the old element buffer: C's own
// components go, C2 and its view of the sequence record stay and read the new value, and the
// view of the old element is invalidated instead of left dangling.
TEST_P(DynStructReplace, ReleasesOldValuesAndTheViewsIntoThem)
{
  TcRef outer_tc = make_struct("Outer", {{"tag", TC_CORBA_long}, {"in", str_seq}});
  std::vector<CORBA_long> old_q = {1, 2, 3};
  Outer init{1, {const_cast<CORBA_char *>("old"), long_seq(old_q)}};
  Dyn t = dyn_from(outer_tc, &init);
  DynamicAny_DynAny_seek(t, 1, &ev);
  Dyn c(DynamicAny_DynAny_current_component(t, &ev));
  // c's own component over the string member, at position 0.
  Dyn cs(DynamicAny_DynAny_current_component(c, &ev));
  // Copying a component gives another component over the same storage, not a separate value. The
  // reads through q2 after the replacement depend on this.
  Dyn c2(DynamicAny_DynAny_copy(c, &ev));
  DynamicAny_DynAny_seek(c2, 1, &ev);
  Dyn q2(DynamicAny_DynAny_current_component(c2, &ev));
  DynamicAny_DynAny_seek(q2, 2, &ev);
  // Element 2 is the last of three. The new sequence has two elements, so neither the old buffer
  // nor this index exists afterwards.
  Dyn e2(DynamicAny_DynAny_current_component(q2, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(long_at(e2), 3);

  std::vector<CORBA_long> new_q = {4, 5};
  LongSeq new_rec = long_seq(new_q);
  // A string value is passed as the address of a char pointer, so the pointer needs a variable of
  // its own.
  CORBA_char *new_s = const_cast<CORBA_char *>("new");
  if (GetParam().as_dyn_any) {
    // The source DynAnys and the pairs go out of scope with this block, so the later checks also
    // show that c does not depend on them.
    Dyn s_src = dyn_from(TC_CORBA_string, &new_s);
    Dyn q_src = dyn_from(long_seq_tc, &new_rec);
    DynPairs pairs;
    pairs.add("s", s_src);
    pairs.add("q", q_src);
    DynamicAny_DynStruct_set_members_as_dyn_any(c, pairs.seq(), &ev);
  } else {
    ValuePairs pairs;
    pairs.add("s", TC_CORBA_string, &new_s);
    pairs.add("q", long_seq_tc, &new_rec);
    DynamicAny_DynStruct_set_members(c, pairs.seq(), &ev);
  }
  ASSERT_NO_EXCEPTION(ev);

  EXPECT_FALSE(gone(c));
  EXPECT_TRUE(gone(cs));
  EXPECT_FALSE(gone(c2));
  // q2 views the sequence record, which lies inside the Outer value and is overwritten in place.
  // e2 views the element buffer, which the replacement frees, so the two fare differently.
  EXPECT_FALSE(gone(q2));
  EXPECT_TRUE(gone(e2));
  EXPECT_EQ(DynamicAny_DynSequence_get_length(q2, &ev), 2u);
  OrbPtr<DynamicAny_AnySeq> elems(DynamicAny_DynSequence_get_elements(q2, &ev));
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_EQ(elems->_length, 2u);
  EXPECT_EQ(*static_cast<CORBA_long *>(elems->_buffer[1]._value), 5);

  OrbPtr<CORBA_any> whole = to_any(t);
  const auto *v = static_cast<const Outer *>(whole->_value);
  // tag lies beside the replaced member and must be untouched by a setter on `in`.
  EXPECT_EQ(v->tag, 1);
  EXPECT_STREQ(v->in.s, "new");
  EXPECT_EQ(longs_of(v->in.q), new_q);
  EXPECT_NE(v->in.q._buffer, new_q.data());
}

INSTANTIATE_TEST_SUITE_P(Setters, DynStructReplace,
                         ::testing::Values(SetterForm{"SetMembers", false},
                                           SetterForm{"SetMembersAsDynAny", true}),
                         RowName());

// --- DynAny pairs handed back to their own struct ---

TEST_F(DynStruct, SetMembersAsDynAnyTakesBackItsOwnPairs)
{
  std::vector<CORBA_long> q = {1, 2, 3};
  StrSeq init{const_cast<CORBA_char *>("one"), long_seq(q)};
  Dyn d = dyn_from(str_seq, &init);
  Dyn before(DynamicAny_DynAny_copy(d, &ev));
  OrbPtr<DynamicAny_NameDynAnyPairSeq> pairs(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);

  // The pairs view the very values being replaced, so the new members have to be copied from them
  // before the old string and buffer are freed.
  DynamicAny_DynStruct_set_members_as_dyn_any(d, pairs.get(), &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(DynamicAny_DynAny_equal(d, before, &ev));
  // pairs still owns the handles, so they can be queried even though what they viewed has been
  // invalidated.
  EXPECT_TRUE(gone(pairs->_buffer[0].value));
  EXPECT_TRUE(gone(pairs->_buffer[1].value));
}

// Every source is copied before any old member is released: swapping two sequence members
// through the struct's own components reads no freed buffer.
TEST_F(DynStruct, SetMembersAsDynAnySwapsThroughOwnComponents)
{
  TcRef tc = make_struct("SeqPair", {{"q", long_seq_tc}, {"r", long_seq_tc}});
  // Different lengths, 2 and 3, so a record that mixed one member's length with the other's buffer
  // would be noticed.
  std::vector<CORBA_long> q = {1, 2}, r = {7, 8, 9};
  SeqPair init{long_seq(q), long_seq(r)};
  Dyn d = dyn_from(tc, &init);
  OrbPtr<DynamicAny_NameDynAnyPairSeq> own(DynamicAny_DynStruct_get_members_as_dyn_any(d, &ev));
  ASSERT_NO_EXCEPTION(ev);
  // One level deeper: a component over element 0 of r, whose buffer is released by the swap.
  Dyn r_elem(DynamicAny_DynAny_current_component(own->_buffer[1].value, &ev));
  ASSERT_EQ(long_at(r_elem), 7);

  DynPairs swapped;
  // The names stay in the struct's order, as the setter requires, and the components are crossed.
  // The result is q = {7, 8, 9} and r = {1, 2}.
  swapped.add("q", own->_buffer[1].value);
  swapped.add("r", own->_buffer[0].value);
  DynamicAny_DynStruct_set_members_as_dyn_any(d, swapped.seq(), &ev);
  ASSERT_NO_EXCEPTION(ev);

  OrbPtr<CORBA_any> whole = to_any(d);
  const auto *v = static_cast<const SeqPair *>(whole->_value);
  EXPECT_EQ(longs_of(v->q), r);
  EXPECT_EQ(longs_of(v->r), q);
  EXPECT_TRUE(gone(own->_buffer[0].value));
  EXPECT_TRUE(gone(own->_buffer[1].value));
  EXPECT_TRUE(gone(r_elem));
}

} // namespace
