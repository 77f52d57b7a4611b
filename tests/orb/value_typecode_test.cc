// Valuetype TypeCodes: made with their modifier, concrete base and members' visibility, queried,
// compared on all of them, and carried through CDR (a TypeCode value) and the text form. Values
// of them hold no bytes and stay refused on the wire.
#include <gtest/gtest.h>

#include <string>

#include "support/support.h"

namespace {

// Fixture whose value() builds the valuetype TypeCodes the tests work on. They share one member
// list, x and s, so two of them differ only in the arguments that a test varies. A test owns what
// value() returns and hands it to release().
class ValueTypeCode : public EnvTest {
protected:
  // The repository id comes from the name, so "V" gives "IDL:V:1.0". The access argument applies
  // to x only; s stays public, which lets one TypeCode show two visibilities.
  CORBA_TypeCode value(const char *name, CORBA_ValueModifier vm, CORBA_TypeCode base,
                       CORBA_Visibility access)
  {
    // This array lives on the stack and the sequence below does not own it, while the tests go on
    // using the TypeCode after both are gone.
    CORBA_ValueMember members[] = {
        {const_cast<CORBA_char *>("x"), TC_CORBA_long, CORBA_OBJECT_NIL, access},
        {const_cast<CORBA_char *>("s"), TC_CORBA_string, CORBA_OBJECT_NIL, CORBA_PUBLIC_MEMBER}};
    CORBA_ValueMemberSeq seq = {2, 2, members, CORBA_FALSE};
    return CORBA_ORB_create_value_tc(
        CORBA_OBJECT_NIL, ("IDL:" + std::string(name) + ":1.0").c_str(), name, vm, base, &seq, &ev);
  }
  static void release(CORBA_TypeCode tc)
  {
    CORBA_Object_release((CORBA_Object)tc, nullptr);
  }
};

TEST_F(ValueTypeCode, AnswersItsQueries)
{
  CORBA_TypeCode base = value("B", CORBA_VM_NONE, nullptr, CORBA_PUBLIC_MEMBER);
  CORBA_TypeCode tc = value("V", CORBA_VM_TRUNCATABLE, base, CORBA_PRIVATE_MEMBER);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_EQ(CORBA_TypeCode_kind(tc, &ev), CORBA_tk_value);
  EXPECT_EQ(CORBA_TypeCode_type_modifier(tc, &ev), CORBA_VM_TRUNCATABLE);
  EXPECT_EQ(CORBA_TypeCode_member_count(tc, &ev), 2u);
  EXPECT_EQ(CORBA_TypeCode_member_visibility(tc, 0, &ev), CORBA_PRIVATE_MEMBER);
  EXPECT_EQ(CORBA_TypeCode_member_visibility(tc, 1, &ev), CORBA_PUBLIC_MEMBER);
  CORBA_TypeCode got = CORBA_TypeCode_concrete_base_type(tc, &ev);
  // The very same TypeCode comes back, not merely an equal one. The query gives the caller a
  // reference of its own, so it is released here and base again at the end.
  EXPECT_EQ(got, base);
  release(got);
  got = CORBA_TypeCode_concrete_base_type(base, &ev);
  // A valuetype made with a null base answers TC_null, not a null pointer.
  EXPECT_EQ(got, TC_null);
  EXPECT_EQ(Nuvak_gather_alloc_info(tc), 0u);
  // With two members the valid indexes are 0 and 1, so 2 is the first one out of bounds.
  EXPECT_EQ(CORBA_TypeCode_member_visibility(tc, 2, &ev), 0);
  EXPECT_RAISED(ev, ex_CORBA_TypeCode_Bounds);
  CORBA_exception_free(&ev);
  EXPECT_EQ(CORBA_TypeCode_type_modifier(TC_CORBA_long, &ev), 0);
  EXPECT_RAISED(ev, ex_CORBA_TypeCode_BadKind);
  CORBA_exception_free(&ev);
  release(tc);
  release(base);
}

TEST_F(ValueTypeCode, RefusesBadArguments)
{
  // The modifiers run from 0 to 3, so 4 is the first value past them.
  EXPECT_EQ(value("V", 4, nullptr, CORBA_PUBLIC_MEMBER), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  CORBA_exception_free(&ev);
  // Visibility is 0 or 1, so 2 is refused in the same way.
  EXPECT_EQ(value("V", CORBA_VM_NONE, nullptr, 2), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

TEST_F(ValueTypeCode, EqualOnlyWithTheSameModifierBaseAndVisibility)
{
  CORBA_TypeCode base = value("B", CORBA_VM_NONE, nullptr, CORBA_PUBLIC_MEMBER);
  // Each variant below changes one argument of a, so an inequality can come from that difference
  // alone.
  CORBA_TypeCode a = value("V", CORBA_VM_NONE, base, CORBA_PUBLIC_MEMBER);
  CORBA_TypeCode same = value("V", CORBA_VM_NONE, base, CORBA_PUBLIC_MEMBER);
  CORBA_TypeCode other_access = value("V", CORBA_VM_NONE, base, CORBA_PRIVATE_MEMBER);
  CORBA_TypeCode other_modifier = value("V", CORBA_VM_CUSTOM, base, CORBA_PUBLIC_MEMBER);
  CORBA_TypeCode no_base = value("V", CORBA_VM_NONE, nullptr, CORBA_PUBLIC_MEMBER);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(a, same, &ev));
  EXPECT_FALSE(CORBA_TypeCode_equal(a, other_access, &ev));
  EXPECT_FALSE(CORBA_TypeCode_equal(a, other_modifier, &ev));
  EXPECT_FALSE(CORBA_TypeCode_equal(a, no_base, &ev));
  for (CORBA_TypeCode tc : {base, a, same, other_access, other_modifier, no_base})
    release(tc);
}

TEST_F(ValueTypeCode, TravelsThroughCdrAndTextAsATypeCode)
{
  CORBA_TypeCode base = value("B", CORBA_VM_ABSTRACT, nullptr, CORBA_PUBLIC_MEMBER);
  CORBA_TypeCode tc = value("V", CORBA_VM_NONE, base, CORBA_PRIVATE_MEMBER);
  // The any holds a TypeCode as its value, so _value is the address of the variable tc. The any
  // does not own it.
  CORBA_any any = {TC_CORBA_TypeCode, &tc, CORBA_FALSE};
  CORBA_sequence_octet *bytes = Nuvak_cdr_encode(&any, &ev);
  ASSERT_NO_EXCEPTION(ev);
  CORBA_any *back = Nuvak_cdr_decode(bytes, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(*static_cast<CORBA_TypeCode *>(back->_value), tc, &ev));

  CORBA_char *text = Nuvak_TypeCode_to_string(tc, &ev);
  // The base is written out in full with its own members and modifier, so the text can be read
  // back without any other definition.
  EXPECT_STREQ(text, "valuetype V : abstract valuetype B { public long x; public string s; } { "
                     "private long x; public string s; }");
  CORBA_TypeCode read = Nuvak_TypeCode_from_string(text, &ev);
  ASSERT_NO_EXCEPTION(ev);
  EXPECT_TRUE(CORBA_TypeCode_equal(read, tc, &ev));

  // A value of it holds nothing and no wire carries it.
  CORBA_any empty = {tc, nullptr, CORBA_FALSE};
  EXPECT_EQ(Nuvak_cdr_encode_value(&empty, &ev), nullptr);
  EXPECT_RAISED(ev, ex_CORBA_IMP_LIMIT);
  release(read);
  CORBA_free(text);
  CORBA_free(back);
  CORBA_free(bytes);
  release(tc);
  release(base);
}

} // namespace
