// Walking values through the C++ interface: components and members as ranges, narrowing to the
// interface views (aliases followed), and the views' own operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::DynAny;
using nuvak::TypeCode;
namespace tc = nuvak::tc;

// Members are initialized in the order they are declared, so color_ must stay above person_, whose
// "eyes" member is built from it.
class CppWalk : public LogCapture {
protected:
  TypeCode color_ = tc::enum_("IDL:demo/Color:1.0", "Color", {"RED", "GREEN", "BLUE"});
  TypeCode person_ = tc::struct_("IDL:demo/Person:1.0", "Person",
                                 {{"age", tc::long_()}, {"name", tc::string()}, {"eyes", color_}});
};

TEST_F(CppWalk, ComponentsWorkWithRangeForAndAlgorithms)
{
  DynAny seq = DynAny::create(tc::sequence(tc::long_()));
  seq.insert(std::vector<std::int32_t>{4, 5, 6, 7});
  std::int32_t sum = 0;
  for (DynAny element : seq.components())
    sum += element.get<std::int32_t>();
  EXPECT_EQ(22, sum);

  // Kept in a variable so that the algorithms' iterators and the end compared below all come from
  // one range.
  auto range = seq.components();
  EXPECT_EQ(4u, range.size());
  auto odd = std::count_if(range.begin(), range.end(),
                           [](const DynAny &e) { return e.get<std::int32_t>() % 2 != 0; });
  // Of 4, 5, 6 and 7, the odd ones are 5 and 7.
  EXPECT_EQ(2, odd);
  auto six = std::find_if(range.begin(), range.end(),
                          [](const DynAny &e) { return e.get<std::int32_t>() == 6; });
  ASSERT_NE(range.end(), six);
  (*six).insert(std::int32_t{60}); // a component edits its parent's value in place
  EXPECT_EQ((std::vector<std::int32_t>{4, 5, 60, 7}), seq.get<std::vector<std::int32_t>>());

  DynAny scalar = DynAny::create(tc::long_());
  // A value without components gives an empty range and no exception, so generic walks need no
  // check of the kind first.
  EXPECT_EQ(0u, scalar.components().size());
  EXPECT_TRUE(scalar.components().begin() == scalar.components().end());
}

TEST_F(CppWalk, StructMembersBindByName)
{
  DynAny person = DynAny::create(person_);
  // A new struct is positioned at its first member, so this sets age. The insert does not move the
  // position: next() is needed to reach name.
  person.insert(std::int32_t{36});
  person.next();
  person.insert("Ada");
  std::vector<std::string> names;
  // Each value is a handle on the member inside person, so setting the enum through it changes
  // person even though the binding is const.
  for (const auto &[name, value] : person.as<nuvak::DynStruct>().members()) {
    names.push_back(name);
    if (name == "eyes")
      value.as<nuvak::DynEnum>().set_as_string("BLUE");
  }
  EXPECT_EQ((std::vector<std::string>{"age", "name", "eyes"}), names);
  // Fetched anew to show that the values, BLUE (ordinal 2) included, were stored in person and not
  // just in the loop's handles.
  auto members = person.as<nuvak::DynStruct>().members();
  EXPECT_EQ(36, members[0].value.get<std::int32_t>());
  EXPECT_EQ("Ada", members[1].value.get<std::string>());
  EXPECT_EQ(2u, members[2].value.as<nuvak::DynEnum>().get_as_ulong());

  nuvak::DynStruct s = person.as<nuvak::DynStruct>();
  // Positions count from 0, so 1 is name. The two calls below describe the member at the current
  // position.
  s.seek(1);
  EXPECT_EQ("name", s.current_member_name());
  EXPECT_EQ(CORBA_tk_string, s.current_member_kind());
}

TEST_F(CppWalk, NarrowingFollowsAliasesAndChecksTheKind)
{
  TypeCode alias = tc::alias("IDL:demo/Longs:1.0", "Longs", tc::sequence(tc::long_()));
  DynAny d = DynAny::create(alias);
  EXPECT_EQ(CORBA_tk_alias, d.kind());
  nuvak::DynSequence seq = d.as<nuvak::DynSequence>();
  EXPECT_EQ(d.get(), seq.get()); // the same node, one more reference
  // Both handles refer to one node, so a length set through seq shows at once in d.size().
  seq.set_length(3);
  EXPECT_EQ(3u, d.size());
  seq.set_length(1);
  EXPECT_EQ(1u, seq.length());

  // The alias stands for a sequence, and a view of another kind is refused with TypeMismatch
  // instead of yielding an empty handle.
  EXPECT_THROW((void)d.as<nuvak::DynStruct>(), nuvak::TypeMismatch);
  EXPECT_THROW((void)d.as<nuvak::DynEnum>(), nuvak::TypeMismatch);
  EXPECT_THROW((void)DynAny::create(person_).as<nuvak::DynUnion>(), nuvak::TypeMismatch);
  EXPECT_NO_THROW((void)DynAny::create(tc::array(tc::long_(), 2)).as<nuvak::DynArray>());
  // An exception type has named members as a struct does, and DynStruct is the view for both.
  TypeCode error = tc::except("IDL:demo/Oops:1.0", "Oops", {{"code", tc::long_()}});
  EXPECT_NO_THROW((void)DynAny::create(error).as<nuvak::DynStruct>());
}

TEST_F(CppWalk, FixedValueAsDecimalText)
{
  TypeCode price = tc::fixed(7, 2);
  DynAny d = DynAny::create(tc::struct_("IDL:Item:1.0", "Item", {{"price", price}}));
  // The fixed value sits inside a struct so that the text of the whole struct, checked below,
  // shows that writes through the view reach the parent.
  nuvak::DynFixed f = (*d.components().begin()).as<nuvak::DynFixed>();
  EXPECT_EQ("0", f.value());
  // fixed<7, 2> leaves 7 - 2 = 5 digits before the point, so this value uses all seven digits.
  // True means that no digit was lost.
  EXPECT_TRUE(f.set_value("-12345.67"));
  // False still stores the value: 1.999 has three fraction digits, the scale keeps two, and 1.99
  // remains. The trailing d of a fixed literal is accepted.
  EXPECT_FALSE(f.set_value("1.999d")); // a digit dropped, not rounded
  EXPECT_EQ("1.99", f.value());
  EXPECT_EQ("struct Item { fixed<7, 2> price; } { price: 1.99 }", d.to_any().to_string());
  // Six digits before the point do not fit in five. Losing those would change the magnitude, so
  // this throws where extra fraction digits are merely dropped.
  EXPECT_THROW(f.set_value("123456.7"), nuvak::InvalidValue);
  // Text that is no fixed literal, such as one with an exponent, raises TypeMismatch, while a
  // literal that is too large raises InvalidValue.
  EXPECT_THROW(f.set_value("1.5e2"), nuvak::TypeMismatch);
  // The explicit length of 2 keeps the NUL in the string. Read as a C string the text would be a
  // valid "1", so the wrapper must look at the full length.
  EXPECT_THROW(f.set_value(std::string("1\0", 2)), nuvak::TypeMismatch);
  // None of the three refused texts changed the value.
  EXPECT_EQ("1.99", f.value());
  EXPECT_THROW((void)d.as<nuvak::DynFixed>(), nuvak::TypeMismatch);
  EXPECT_THROW(tc::fixed(0, 0), nuvak::SystemException);
}

TEST_F(CppWalk, SequenceElementsAsAnys)
{
  nuvak::DynSequence seq = DynAny::create(tc::sequence(color_)).as<nuvak::DynSequence>();
  DynAny green = DynAny::create(color_);
  green.as<nuvak::DynEnum>().set_as_string("GREEN");
  seq.set_elements({green.to_any(), green.to_any()}); // the length follows
  std::vector<Any> elements = seq.elements();
  ASSERT_EQ(2u, elements.size());
  EXPECT_TRUE(elements[1] == green.to_any());
  EXPECT_THROW(seq.set_elements({Any()}), nuvak::SystemException);
  EXPECT_THROW(seq.set_elements({DynAny::create(tc::long_()).to_any()}), nuvak::InvalidValue);
  // The refused calls left the two elements in place.
  EXPECT_EQ(2u, seq.length());
}

TEST_F(CppWalk, ArrayElementsGoInExactly)
{
  nuvak::DynArray arr = DynAny::create(tc::array(tc::long_(), 2)).as<nuvak::DynArray>();
  DynAny seven = DynAny::create(tc::long_());
  seven.insert(std::int32_t{7});
  arr.set_elements({seven.to_any(), seven.to_any()});
  std::vector<Any> elements = arr.elements();
  ASSERT_EQ(2u, elements.size());
  EXPECT_TRUE(elements[0] == seven.to_any());
  // An array's length belongs to its type, so one value for two elements is refused, where a
  // sequence would take the new length.
  EXPECT_THROW(arr.set_elements({seven.to_any()}), nuvak::InvalidValue);
  EXPECT_THROW(arr.set_elements({seven.to_any(), DynAny::create(color_).to_any()}),
               nuvak::TypeMismatch);
  EXPECT_EQ(7, (*arr.components().begin()).get<std::int32_t>());
}

// The element components view the elements in place; the setters from DynAnys copy their
// values first, so an array's own components may be handed back in another order (they go
// then, as the components of replaced elements do).
TEST_F(CppWalk, ElementComponentsAndSettersFromDynAnys)
{
  nuvak::DynArray arr = DynAny::create(tc::array(tc::long_(), 2)).as<nuvak::DynArray>();
  std::vector<DynAny> parts = arr.element_components();
  ASSERT_EQ(2u, parts.size());
  parts[0].insert(std::int32_t{1});
  parts[1].insert(std::int32_t{2});
  // The refused call replaces nothing, so the handles in parts are still usable on the next line.
  EXPECT_THROW(arr.set_elements(std::vector<DynAny>{parts[0]}), nuvak::InvalidValue);
  // The array holds 1, 2 and is given its own components swapped, so it must end as 2, 1. Writing
  // in place without copying first would give 2, 2.
  arr.set_elements(std::vector<DynAny>{parts[1], parts[0]});
  // The old components were destroyed with the elements they viewed. A handle kept across
  // set_elements raises an exception, so callers must fetch the components again.
  EXPECT_THROW((void)parts[0].get<std::int32_t>(), nuvak::SystemException);
  std::vector<DynAny> now = arr.element_components();
  EXPECT_EQ(2, now[0].get<std::int32_t>());
  EXPECT_EQ(1, now[1].get<std::int32_t>());

  nuvak::DynSequence seq = DynAny::create(tc::sequence(tc::long_())).as<nuvak::DynSequence>();
  // The array's values 2, 1 are copied over, so element 1 of the sequence is 1.
  seq.set_elements(arr.element_components()); // the length follows
  EXPECT_EQ(2u, seq.length());
  EXPECT_EQ(1, seq.element_components()[1].get<std::int32_t>());
}

TEST_F(CppWalk, StructSetMembersFromValuesAndFromDynAnys)
{
  nuvak::DynStruct p = DynAny::create(person_).as<nuvak::DynStruct>();
  DynAny age = DynAny::create(tc::long_());
  age.insert(std::int32_t{30});
  DynAny name = DynAny::create(tc::string());
  name.insert("Ada");
  DynAny eyes = DynAny::create(color_);
  p.set_members({{"age", age.to_any()}, {"name", name.to_any()}, {"eyes", eyes.to_any()}});
  EXPECT_EQ("Ada", p.members()[1].value.get<std::string>());
  // All three members must be given; a list with only age is refused.
  EXPECT_THROW(p.set_members({{"age", age.to_any()}}), nuvak::TypeMismatch);

  // These handles view p's own members, so the edit below already changes p before set_members
  // takes the same values back. Name must come through unharmed.
  std::vector<nuvak::DynStruct::Member> own = p.members();
  own[0].value.insert(std::int32_t{31});
  p.set_members(own);
  EXPECT_EQ(31, p.members()[0].value.get<std::int32_t>());
  EXPECT_EQ("Ada", p.members()[1].value.get<std::string>());
}

// A leaf found through components keeps its tree alive after every other handle went, and a
// whole member replaced through its component reaches the parent.
TEST_F(CppWalk, LeafOutlivesTheHandlesOnItsWay)
{
  TypeCode people = tc::sequence(person_);
  DynAny leaf;
  DynAny keep;
  {
    DynAny top = DynAny::create(people);
    top.as<nuvak::DynSequence>().set_length(2);
    keep = top.clone(); // another tree: the leaf's writes must not reach it
    top.seek(1);
    DynAny person = top.current_component();
    person.seek(1);
    // The leaf is the name of the second person, two levels below the sequence. The handles top
    // and person end with this block, and leaf alone must then hold the tree.
    leaf = person.current_component();
  }
  leaf.insert("Grace");
  EXPECT_EQ("Grace", leaf.get<std::string>());

  DynAny top = DynAny::create(people);
  top.as<nuvak::DynSequence>().set_length(1);
  DynAny member = *top.components().begin();
  // This replaces the whole person with a copy of the clone's first element. The member handle
  // stays valid, and the name written through it next must show up when read from top.
  member.from_any(keep.as<nuvak::DynSequence>().elements()[0]);
  member.seek(1);
  member.insert("Ada");
  EXPECT_EQ(
      "Ada",
      (*top.components().begin()).as<nuvak::DynStruct>().members()[1].value.get<std::string>());
}

TEST_F(CppWalk, UnionView)
{
  // Labels 0 and 2 with no default member leave other discriminator values, such as 1, without an
  // active member.
  TypeCode u = tc::union_("IDL:demo/U:1.0", "U", tc::long_(),
                          {{0, "num", tc::long_()}, {2, "text", tc::string()}});
  nuvak::DynUnion d = DynAny::create(u).as<nuvak::DynUnion>();
  // A new union starts with its first member active: discriminator 0, member num.
  EXPECT_EQ(CORBA_tk_long, d.discriminator_kind());
  EXPECT_EQ("num", d.member_name());
  EXPECT_EQ(CORBA_tk_long, d.member_kind());
  EXPECT_FALSE(d.has_no_active_member());
  d.member().insert(std::int32_t{7});
  EXPECT_EQ(0, d.discriminator().get<std::int32_t>());

  // Label 2 switches the active member to text, and the 7 held by num is gone.
  d.set_discriminator(std::int32_t{2});
  EXPECT_EQ("text", d.member_name());
  EXPECT_EQ(CORBA_tk_string, d.member_kind());
  d.member().insert(std::string("two"));
  EXPECT_EQ("two", d.member().get<std::string>());

  DynAny zero = DynAny::create(tc::long_());
  d.set_discriminator(zero);
  EXPECT_EQ(0, d.member().get<std::int32_t>()) << "a new member has its default value";
  // The discriminator's type must match exactly: a short is not widened to long.
  EXPECT_THROW(d.set_discriminator(DynAny::create(tc::short_())), nuvak::TypeMismatch);
  // This union declares no default member to switch to.
  EXPECT_THROW(d.set_to_default_member(), nuvak::TypeMismatch);

  d.set_to_no_active_member();
  EXPECT_TRUE(d.has_no_active_member());
  // Only the discriminator is left as a component.
  EXPECT_EQ(1u, d.size());
  EXPECT_THROW((void)d.member(), nuvak::InvalidValue);
  EXPECT_THROW((void)d.member_name(), nuvak::InvalidValue);
}

TEST_F(CppWalk, UnionWithEnumDiscriminatorAndDefault)
{
  // The last argument is the index of the default member, so "other" is the default and its label
  // 0 does not compete with that of "red".
  TypeCode u = tc::union_("IDL:demo/V:1.0", "V", color_,
                          {{0, "red", tc::long_()}, {0, "other", tc::string()}}, 1);
  nuvak::DynUnion d = DynAny::create(u).as<nuvak::DynUnion>();
  // BLUE has no label of its own, so it selects the default member. An enum discriminator can be
  // set by name, or by ordinal as below, where 0 is RED.
  d.set_discriminator(std::string("BLUE"));
  EXPECT_EQ("other", d.member_name());
  d.set_discriminator(0u);
  EXPECT_EQ("red", d.member_name());
  d.set_to_default_member();
  EXPECT_EQ("other", d.member_name());
  // With a default member every discriminator value selects some member, so the union cannot be
  // left without one.
  EXPECT_THROW(d.set_to_no_active_member(), nuvak::TypeMismatch);
}

// components() walks a union: the discriminator, then the active member.
TEST_F(CppWalk, ComponentsWalkUnions)
{
  TypeCode u = tc::union_("IDL:demo/W:1.0", "W", tc::long_(),
                          {{1, "num", tc::long_()}, {2, "who", person_}});
  DynAny seq = DynAny::create(tc::sequence(u));
  seq.as<nuvak::DynSequence>().set_length(2);
  seq.seek(1);
  // Only the second element is switched to who; the first keeps its initial member, num.
  seq.current_component().as<nuvak::DynUnion>().set_discriminator(std::int32_t{2});
  std::vector<CORBA_TCKind> kinds;
  for (DynAny element : seq.components())
    for (DynAny part : element.components())
      kinds.push_back(part.type().kind());
  // Element 0 gives long, long and element 1 gives long, struct. The inner loop goes down one
  // level only, so the person's own members do not appear.
  EXPECT_EQ(
      (std::vector<CORBA_TCKind>{CORBA_tk_long, CORBA_tk_long, CORBA_tk_long, CORBA_tk_struct}),
      kinds);
}

} // namespace
