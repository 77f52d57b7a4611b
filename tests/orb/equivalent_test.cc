// Nuvak_any_equivalent: equivalent types and equal values, for every kind of value. Values are
// compared member by member: padding, room after the last member and the storage of union
// members the discriminator does not select carry garbage here and must not matter.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "nuvak/corba.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

NUVAK_DECLARE_SEQUENCE(LongSeq, CORBA_long);
NUVAK_DECLARE_SEQUENCE(StringSeq, CORBA_string);

struct CharLong {
  CORBA_char c;
  CORBA_long l;
};
struct Named {
  CORBA_string name;
  CORBA_double weight;
};
// union switch (long) { case 1: long n; case 2: string s; default: long d; }
struct Choice {
  CORBA_long d;
  union {
    CORBA_long n;
    CORBA_string s;
  } u;
};

TcRef tc_char_long(const char *name = "CharLong")
{
  return make_struct(name, {{"c", TC_CORBA_char}, {"l", TC_CORBA_long}});
}
TcRef tc_named()
{
  return make_struct("Named", {{"name", TC_CORBA_string}, {"weight", TC_CORBA_double}});
}
TcRef tc_choice()
{
  return make_union(
      "Choice", TC_CORBA_long,
      {{"n", 1, TC_CORBA_long}, {"s", 2, TC_CORBA_string}, {"d", kDefault, TC_CORBA_long}});
}

// union switch (long) { case 2: string s; case 1: long n; }: no default, string first.
TcRef tc_choice_no_default()
{
  return make_union("Sparse", TC_CORBA_long, {{"s", 2, TC_CORBA_string}, {"n", 1, TC_CORBA_long}});
}

using AnyMaker = std::function<OrbPtr<CORBA_any>()>;

template <class T> AnyMaker of(CORBA_TypeCode tc, T v)
{
  return [tc, v] { return any_of(tc, v); };
}
AnyMaker str(const char *s)
{
  return [s] { return any_string(s); };
}

// An any owning a block of tc whose every byte starts as fill; set() then writes the members.
AnyMaker filled(std::function<TcRef()> make, unsigned char fill, std::function<void(void *)> set)
{
  return [=] {
    TcRef tc = make();
    OrbPtr<CORBA_any> any(CORBA_any__alloc());
    void *val = Nuvak_alloc_by_tc(tc);
    std::memset(val, fill, Nuvak_gather_alloc_info(tc));
    set(val);
    any->_type = TcRef::dup(tc).release();
    any->_value = val;
    any->_release = CORBA_TRUE;
    return any;
  };
}

AnyMaker char_long(CORBA_char c, CORBA_long l, unsigned char fill = 0,
                   const char *name = "CharLong")
{
  return filled([name] { return tc_char_long(name); }, fill,
                [c, l](void *v) {
                  static_cast<CharLong *>(v)->c = c;
                  static_cast<CharLong *>(v)->l = l;
                });
}

AnyMaker choice(CORBA_long d, CORBA_long n, const char *s, unsigned char fill)
{
  return filled(tc_choice, fill, [d, n, s](void *v) {
    auto *u = static_cast<Choice *>(v);
    u->d = d;
    if (s != nullptr)
      u->u.s = orb_string(s);
    else
      u->u.n = n;
  });
}

// A value of tc_choice_no_default whose discriminator selects no member, the member storage
// holding garbage.
AnyMaker no_member(CORBA_long d, unsigned char fill)
{
  return filled(tc_choice_no_default, fill, [d](void *v) { static_cast<Choice *>(v)->d = d; });
}

AnyMaker longs(std::vector<CORBA_long> items, CORBA_unsigned_long maximum = 0)
{
  return [=] {
    TcRef tc = make_sequence(0, TC_CORBA_long);
    LongSeq seq = {maximum != 0 ? maximum : static_cast<CORBA_unsigned_long>(items.size()),
                   static_cast<CORBA_unsigned_long>(items.size()),
                   const_cast<CORBA_long *>(items.data()), CORBA_FALSE};
    if (items.empty())
      seq._buffer = nullptr;
    return any_with(tc, &seq);
  };
}

AnyMaker strings(std::vector<const char *> items)
{
  return [=] {
    TcRef tc = make_sequence(0, TC_CORBA_string);
    StringSeq seq = {static_cast<CORBA_unsigned_long>(items.size()),
                     static_cast<CORBA_unsigned_long>(items.size()),
                     const_cast<CORBA_string *>(items.data()), CORBA_FALSE};
    return any_with(tc, &seq);
  };
}

AnyMaker array3(CORBA_long a, CORBA_long b, CORBA_long c)
{
  return [=] {
    TcRef tc = make_array(3, TC_CORBA_long);
    CORBA_long v[3] = {a, b, c};
    return any_with(tc, v);
  };
}

AnyMaker nested(AnyMaker inner)
{
  return [=] {
    OrbPtr<CORBA_any> in = inner();
    return any_with(TC_CORBA_any, in.get());
  };
}

AnyMaker aliased(AnyMaker inner)
{
  return [=] {
    OrbPtr<CORBA_any> any = inner();
    TcRef alias = make_alias("Alias", any->_type);
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(any->_type), nullptr);
    any->_type = alias.release();
    return any;
  };
}

AnyMaker typecode(std::function<TcRef()> make)
{
  return [=] {
    TcRef tc = make();
    return any_of(TC_CORBA_TypeCode, tc.get());
  };
}

struct EquivRow {
  const char *name;
  AnyMaker a;
  AnyMaker b;
  bool expected;
};
PRINT_ROW_BY_NAME(EquivRow)

class AnyEquivalent : public DynTestP<EquivRow> {};

TEST_P(AnyEquivalent, BothWays)
{
  OrbPtr<CORBA_any> a = GetParam().a();
  OrbPtr<CORBA_any> b = GetParam().b();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(Nuvak_any_equivalent(a.get(), b.get(), &ev), GetParam().expected);
  EXPECT_EQ(Nuvak_any_equivalent(b.get(), a.get(), &ev), GetParam().expected);
  EXPECT_TRUE(Nuvak_any_equivalent(a.get(), a.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, AnyEquivalent,
    ::testing::Values(
        EquivRow{"long_equal", of<CORBA_long>(TC_CORBA_long, 5), of<CORBA_long>(TC_CORBA_long, 5),
                 true},
        EquivRow{"long_differs", of<CORBA_long>(TC_CORBA_long, 5),
                 of<CORBA_long>(TC_CORBA_long, -5), false},
        EquivRow{"long_vs_ulong_same_bits", of<CORBA_long>(TC_CORBA_long, 5),
                 of<CORBA_unsigned_long>(TC_CORBA_unsigned_long, 5), false},
        EquivRow{"alias_of_long_vs_long", aliased(of<CORBA_long>(TC_CORBA_long, 9)),
                 of<CORBA_long>(TC_CORBA_long, 9), true},
        EquivRow{"short_differs", of<CORBA_short>(TC_CORBA_short, 1),
                 of<CORBA_short>(TC_CORBA_short, 2), false},
        EquivRow{"ushort_equal", of<CORBA_unsigned_short>(TC_CORBA_unsigned_short, 65535),
                 of<CORBA_unsigned_short>(TC_CORBA_unsigned_short, 65535), true},
        EquivRow{"longlong_high_bits_differ", of<CORBA_long_long>(TC_CORBA_long_long, 1ll << 40),
                 of<CORBA_long_long>(TC_CORBA_long_long, 1ll << 41), false},
        EquivRow{"ulonglong_equal",
                 of<CORBA_unsigned_long_long>(TC_CORBA_unsigned_long_long, ~0ull),
                 of<CORBA_unsigned_long_long>(TC_CORBA_unsigned_long_long, ~0ull), true},
        EquivRow{"double_equal", of<CORBA_double>(TC_CORBA_double, 1.5),
                 of<CORBA_double>(TC_CORBA_double, 1.5), true},
        EquivRow{"double_differs", of<CORBA_double>(TC_CORBA_double, 1.5),
                 of<CORBA_double>(TC_CORBA_double, 1.25), false},
        EquivRow{"float_differs", of<CORBA_float>(TC_CORBA_float, 0.5f),
                 of<CORBA_float>(TC_CORBA_float, 0.25f), false},
        EquivRow{"longdouble_equal", of<CORBA_long_double>(TC_CORBA_long_double, -2.0),
                 of<CORBA_long_double>(TC_CORBA_long_double, -2.0), true},
        EquivRow{"boolean_differs", of<CORBA_boolean>(TC_CORBA_boolean, CORBA_TRUE),
                 of<CORBA_boolean>(TC_CORBA_boolean, CORBA_FALSE), false},
        EquivRow{"char_differs", of<CORBA_char>(TC_CORBA_char, 'a'),
                 of<CORBA_char>(TC_CORBA_char, 'b'), false},
        EquivRow{"octet_equal", of<CORBA_octet>(TC_CORBA_octet, 200),
                 of<CORBA_octet>(TC_CORBA_octet, 200), true},
        EquivRow{"wchar_differs", of<CORBA_wchar>(TC_CORBA_wchar, 0x100),
                 of<CORBA_wchar>(TC_CORBA_wchar, 0x101), false},
        EquivRow{"enum_ordinals_differ",
                 [] {
                   return any_of<CORBA_unsigned_long>(make_enum("E", {"a", "b"}), 0);
                 },
                 [] {
                   return any_of<CORBA_unsigned_long>(make_enum("E", {"a", "b"}), 1);
                 },
                 false},
        EquivRow{"null_type_no_value", [] { return any_with(TC_null, nullptr); },
                 [] { return any_with(TC_null, nullptr); }, true}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Strings, AnyEquivalent,
    ::testing::Values(EquivRow{"same_text_other_storage", str("abc"), str("abc"), true},
                      EquivRow{"text_differs", str("abc"), str("abd"), false},
                      EquivRow{"prefix", str("ab"), str("abc"), false},
                      EquivRow{"empty", str(""), str(""), true},
                      EquivRow{"wide_equal",
                               [] {
                                 OrbPtr<CORBA_wchar> w(orb_wstring(u"\u00e9t\u00e9"));
                                 return any_of(TC_CORBA_wstring, w.get());
                               },
                               [] {
                                 OrbPtr<CORBA_wchar> w(orb_wstring(u"\u00e9t\u00e9"));
                                 return any_of(TC_CORBA_wstring, w.get());
                               },
                               true},
                      EquivRow{"wide_differs",
                               [] {
                                 OrbPtr<CORBA_wchar> w(orb_wstring(u"ab"));
                                 return any_of(TC_CORBA_wstring, w.get());
                               },
                               [] {
                                 OrbPtr<CORBA_wchar> w(orb_wstring(u"aB"));
                                 return any_of(TC_CORBA_wstring, w.get());
                               },
                               false}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Structs, AnyEquivalent,
    ::testing::Values(EquivRow{"equal", char_long('a', 1), char_long('a', 1), true},
                      EquivRow{"last_member_differs", char_long('a', 1), char_long('a', 2), false},
                      EquivRow{"first_member_differs", char_long('a', 1), char_long('b', 1), false},
                      EquivRow{"padding_differs", char_long('a', 1, 0x00), char_long('a', 1, 0xee),
                               true},
                      EquivRow{"type_names_differ", char_long('a', 1, 0, "CharLong"),
                               char_long('a', 1, 0, "Other"), true},
                      EquivRow{"string_member_differs",
                               [] {
                                 Named n = {const_cast<CORBA_char *>("x"), 1.0};
                                 return any_with(tc_named(), &n);
                               },
                               [] {
                                 Named n = {const_cast<CORBA_char *>("y"), 1.0};
                                 return any_with(tc_named(), &n);
                               },
                               false},
                      EquivRow{"string_member_equal",
                               [] {
                                 Named n = {const_cast<CORBA_char *>("x"), 1.0};
                                 return any_with(tc_named(), &n);
                               },
                               [] {
                                 Named n = {const_cast<CORBA_char *>("x"), 1.0};
                                 return any_with(tc_named(), &n);
                               },
                               true},
                      EquivRow{"struct_vs_equivalent_alias", aliased(char_long('q', 7)),
                               char_long('q', 7), true}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Sequences, AnyEquivalent,
    ::testing::Values(EquivRow{"equal", longs({1, 2, 3}), longs({1, 2, 3}), true},
                      EquivRow{"lengths_differ", longs({1, 2, 3}), longs({1, 2}), false},
                      EquivRow{"empty_vs_one", longs({}), longs({0}), false},
                      EquivRow{"both_empty", longs({}), longs({}), true},
                      EquivRow{"last_element_differs", longs({1, 2, 3}), longs({1, 2, 4}), false},
                      EquivRow{"maximum_does_not_matter", longs({1, 2}, 2), longs({1, 2}, 40),
                               true},
                      EquivRow{"strings_equal", strings({"a", "bc"}), strings({"a", "bc"}), true},
                      EquivRow{"strings_differ", strings({"a", "bc"}), strings({"a", "bd"}), false},
                      EquivRow{"arrays_equal", array3(1, 2, 3), array3(1, 2, 3), true},
                      EquivRow{"arrays_last_differs", array3(1, 2, 3), array3(1, 2, 0), false}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    Unions, AnyEquivalent,
    ::testing::Values(
        EquivRow{"same_label_equal", choice(1, 7, nullptr, 0), choice(1, 7, nullptr, 0), true},
        EquivRow{"same_label_member_differs", choice(1, 7, nullptr, 0), choice(1, 8, nullptr, 0),
                 false},
        // The long member covers only part of the member storage; the rest does not count.
        EquivRow{"unselected_bytes_differ", choice(1, 7, nullptr, 0x00),
                 choice(1, 7, nullptr, 0x5c), true},
        EquivRow{"discriminators_differ", choice(1, 7, nullptr, 0), choice(5, 7, nullptr, 0),
                 false},
        EquivRow{"both_default_discriminators_differ", choice(5, 7, nullptr, 0),
                 choice(6, 7, nullptr, 0), false},
        EquivRow{"both_default_equal", choice(5, 7, nullptr, 0x11), choice(5, 7, nullptr, 0x22),
                 true},
        EquivRow{"string_member_equal", choice(2, 0, "s", 0), choice(2, 0, "s", 0x33), true},
        EquivRow{"string_member_differs", choice(2, 0, "s", 0), choice(2, 0, "t", 0), false},
        EquivRow{"no_member_selected", no_member(7, 0x41), no_member(7, 0x42), true},
        EquivRow{"no_member_discriminators_differ", no_member(7, 0x41), no_member(8, 0x41), false}),
    RowName());

INSTANTIATE_TEST_SUITE_P(
    AnysAndReferences, AnyEquivalent,
    ::testing::Values(EquivRow{"nested_equal", nested(of<CORBA_long>(TC_CORBA_long, 1)),
                               nested(of<CORBA_long>(TC_CORBA_long, 1)), true},
                      EquivRow{"nested_values_differ", nested(of<CORBA_long>(TC_CORBA_long, 1)),
                               nested(of<CORBA_long>(TC_CORBA_long, 2)), false},
                      EquivRow{"nested_types_differ", nested(of<CORBA_long>(TC_CORBA_long, 1)),
                               nested(of<CORBA_unsigned_long>(TC_CORBA_unsigned_long, 1)), false},
                      EquivRow{"twice_nested_strings", nested(nested(str("deep"))),
                               nested(nested(str("deep"))), true},
                      EquivRow{"twice_nested_strings_differ", nested(nested(str("deep"))),
                               nested(nested(str("Deep"))), false},
                      EquivRow{"any_vs_its_content", nested(of<CORBA_long>(TC_CORBA_long, 1)),
                               of<CORBA_long>(TC_CORBA_long, 1), false},
                      EquivRow{"typecodes_equal", typecode([] { return tc_char_long(); }),
                               typecode([] { return tc_char_long(); }), true},
                      EquivRow{"typecodes_differ",
                               typecode([] { return TcRef::dup(TC_CORBA_long); }),
                               typecode([] { return TcRef::dup(TC_CORBA_short); }), false},
                      EquivRow{"nil_references", of<CORBA_Object>(TC_CORBA_Object, nullptr),
                               of<CORBA_Object>(TC_CORBA_Object, nullptr), true}),
    RowName());

class AnyEquivalentObjects : public DynTest {};

TEST_F(AnyEquivalentObjects, SameObjectOnlyIsEqual)
{
  int destroyed = 0;
  ObjRef one = new_test_object(&destroyed);
  ObjRef two = new_test_object(&destroyed);
  OrbPtr<CORBA_any> a = any_of(TC_CORBA_Object, one.get());
  OrbPtr<CORBA_any> a2 = any_of(TC_CORBA_Object, one.get());
  OrbPtr<CORBA_any> b = any_of(TC_CORBA_Object, two.get());
  OrbPtr<CORBA_any> nil = any_of(TC_CORBA_Object, CORBA_OBJECT_NIL);
  EXPECT_TRUE(Nuvak_any_equivalent(a.get(), a2.get(), &ev));
  EXPECT_FALSE(Nuvak_any_equivalent(a.get(), b.get(), &ev));
  EXPECT_FALSE(Nuvak_any_equivalent(a.get(), nil.get(), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(AnyEquivalentObjects, NullAnyRaisesBadParam)
{
  OrbPtr<CORBA_any> a = any_of<CORBA_long>(TC_CORBA_long, 1);
  EXPECT_FALSE(Nuvak_any_equivalent(nullptr, a.get(), &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  reset_env(ev);
  EXPECT_FALSE(Nuvak_any_equivalent(a.get(), nullptr, &ev));
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
}

} // namespace
