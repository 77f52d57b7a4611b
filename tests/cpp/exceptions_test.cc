// Failures of the C++ interface: each exception class comes from a real failing call, carries
// the raised repository id (and for system exceptions the minor code and completion status), and
// the environment is freed on the way (ASan and valgrind would see it otherwise).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "nuvak/dynamic-any.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::DynAny;
using nuvak::TypeCode;
namespace tc = nuvak::tc;

// Runs calls that fail and checks the C++ exception that comes out. A table pairs each call with
// its exact class and repository id, and one parameterized test runs every row. Two separate tests
// follow: one keeps a sequence's component after the sequence has shrunk, the other checks which
// base classes catch the exceptions. The point type built here has two members, which the rows for
// a wrong narrowing and an index past the end rely on.
TypeCode point_tc()
{
  return tc::struct_("IDL:demo/Point:1.0", "Point", {{"x", tc::long_()}, {"y", tc::long_()}});
}

struct ThrowRow {
  const char *name;
  // Stored, not run, when the suite is instantiated; the test body calls it inside its `try`.
  std::function<void()> call;
  std::function<bool(const std::exception &)> is_class; // the exact class expected
  // Compared with `what()` and with the `id()` of whichever base class the exception has.
  const char *id;
};
PRINT_ROW_BY_NAME(ThrowRow)

template <class E> std::function<bool(const std::exception &)> exactly()
{
  // `typeid` on a reference to a polymorphic object gives its dynamic type, so a base class or a
  // sibling does not pass. A `catch` clause alone would also accept derived classes.
  return [](const std::exception &e) { return typeid(e) == typeid(E); };
}

// `WithParamInterface` adds the row parameter to a fixture that already has its test base through
// `LogCapture`.
class CppThrows : public LogCapture, public ::testing::WithParamInterface<ThrowRow> {};

TEST_P(CppThrows, RaisesItsClassWithTheRepositoryId)
{
  const ThrowRow &row = GetParam();
  try {
    row.call();
    // Returns from the test, since without an exception there is nothing to inspect.
    FAIL() << "no exception";
  } catch (const std::exception &e) {
    EXPECT_TRUE(row.is_class(e)) << typeid(e).name();
    EXPECT_STREQ(row.id, e.what());
    // The pointer form of `dynamic_cast` gives null for another branch of the hierarchy, so the
    // block is skipped instead of throwing `std::bad_cast`.
    if (auto *user = dynamic_cast<const nuvak::UserException *>(&e)) {
      EXPECT_EQ(row.id, user->id());
    }
    if (auto *sys = dynamic_cast<const nuvak::SystemException *>(&e)) {
      EXPECT_EQ(row.id, sys->id());
      // Holds for the rows below, whose system exceptions are BAD_PARAM. A new row whose exception
      // carries a minor code, as a MARSHAL from decoding does, would fail here.
      EXPECT_EQ(0u, sys->minor());
    }
  }
}

// Several rows sit just past a limit: "abc" has three characters for a bound of 2, and member 2 of
// the point follows members 0 and 1. The NUL row passes the length 3 explicitly, because the
// literal alone would be cut to "a". The wrong-type rows show that no conversion is made: a long
// is not read as a 16-bit integer, nor an octet stored in a boolean.
INSTANTIATE_TEST_SUITE_P(
    Calls, CppThrows,
    ::testing::Values(ThrowRow{"TypeMismatchFromGetOfTheWrongType",
                               [] { (void)DynAny::create(tc::long_()).get<std::int16_t>(); },
                               exactly<nuvak::TypeMismatch>(), ex_DynamicAny_DynAny_TypeMismatch},
                      ThrowRow{"TypeMismatchFromInsertOfTheWrongType",
                               [] { DynAny::create(tc::boolean()).insert(std::uint8_t{1}); },
                               exactly<nuvak::TypeMismatch>(), ex_DynamicAny_DynAny_TypeMismatch},
                      ThrowRow{"TypeMismatchFromANarrowingOfTheWrongKind",
                               [] { (void)DynAny::create(point_tc()).as<nuvak::DynSequence>(); },
                               exactly<nuvak::TypeMismatch>(), ex_DynamicAny_DynAny_TypeMismatch},
                      ThrowRow{"InvalidValueFromAStringPastItsBound",
                               [] { DynAny::create(tc::string(2)).insert("abc"); },
                               exactly<nuvak::InvalidValue>(), ex_DynamicAny_DynAny_InvalidValue},
                      ThrowRow{"InvalidValueFromAStringHoldingANul",
                               [] { DynAny::create(tc::string()).insert(std::string("a\0b", 3)); },
                               exactly<nuvak::InvalidValue>(), ex_DynamicAny_DynAny_InvalidValue},
                      ThrowRow{"BadKindFromAQueryTheKindLacks",
                               [] { (void)tc::long_().member_count(); }, exactly<nuvak::BadKind>(),
                               ex_CORBA_TypeCode_BadKind},
                      ThrowRow{"BoundsFromAMemberPastTheEnd",
                               [] { (void)point_tc().member_name(2); }, exactly<nuvak::Bounds>(),
                               ex_CORBA_TypeCode_Bounds},
                      ThrowRow{"InvalidNameFromAnUnknownService",
                               [] {
                                 // `nuvak::call` supplies the environment for a plain C function
                                 // and turns the exception left in it into the matching C++ class.
                                 nuvak::call([](CORBA_Environment *ev) {
                                   return CORBA_ORB_resolve_initial_references(nullptr, "Nope", ev);
                                 });
                               },
                               exactly<nuvak::InvalidName>(), ex_CORBA_ORB_InvalidName},
                      ThrowRow{"ParseErrorFromTextThatDoesNotRead",
                               [] { (void)TypeCode::from_string("struct {"); },
                               exactly<nuvak::ParseError>(), ex_Nuvak_ParseError},
                      ThrowRow{"SystemExceptionFromAnEmptyHandle", [] { (void)DynAny().size(); },
                               exactly<nuvak::SystemException>(), ex_CORBA_BAD_PARAM},
                      ThrowRow{"SystemExceptionFromABadCreatorArgument",
                               [] {
                                 (void)tc::struct_("IDL:demo/S:1.0", "S", {{"x", TypeCode()}});
                               },
                               exactly<nuvak::SystemException>(), ex_CORBA_BAD_PARAM}),
    RowName());

// A component taken from a sequence refers to the sequence's storage, so it stops being usable
// once its element is dropped, even though the handle still exists.
TEST(CppSystemException, ComponentOverDroppedStorageRaisesObjectNotExist)
{
  nuvak::DynSequence seq = DynAny::create(tc::sequence(tc::long_())).as<nuvak::DynSequence>();
  seq.set_length(2);
  // Index 1 is the second of the two elements, the one that the shorter length removes.
  seq.seek(1);
  DynAny element = seq.current_component();
  // Succeeds while the element exists, which ties the later failure to the shrinking alone.
  element.insert(std::int32_t{4});
  // Length 1 keeps index 0 and drops the element that the handle refers to.
  seq.set_length(1);
  try {
    (void)element.get<std::int32_t>();
    FAIL() << "no exception";
  } catch (const nuvak::SystemException &e) {
    EXPECT_EQ(ex_CORBA_OBJECT_NOT_EXIST, e.id());
    EXPECT_STREQ(ex_CORBA_OBJECT_NOT_EXIST, e.what());
    EXPECT_EQ(CORBA_COMPLETED_NO, e.completed());
  }
}

// The classes catch as the hierarchy says, and std::exception catches them all.
TEST(CppUserException, DerivesFromUserExceptionAndStdException)
{
  // `EXPECT_THROW` accepts derived classes, so the TypeMismatch raised here passes as a
  // UserException.
  EXPECT_THROW((void)DynAny::create(tc::long_()).get<std::string>(), nuvak::UserException);
  EXPECT_THROW((void)tc::long_().length(), nuvak::UserException);
  EXPECT_THROW((void)DynAny().type(), std::exception);
  static_assert(std::is_base_of_v<std::exception, nuvak::SystemException>);
  // User and system exceptions are separate branches, so a handler for `UserException` lets system
  // exceptions through. Both assertions are settled at compile time.
  static_assert(!std::is_base_of_v<nuvak::UserException, nuvak::SystemException>);
}

} // namespace
