// The C++ handles: what copying, moving, adopting, borrowing and releasing do to references and
// values, that nothing is left behind when an exception stops a build halfway, and that C and
// C++ code can hand handles to each other.
#include <gtest/gtest.h>

#include <stdexcept>

#include "nuvak/dynamic-any.hpp"
#include "tests/support/support.h"

namespace {

using nuvak::Any;
using nuvak::DynAny;
using nuvak::TypeCode;
namespace tc = nuvak::tc;

class CppHandles : public LogCapture {
protected:
  TypeCode point_ =
      tc::struct_("IDL:demo/Point:1.0", "Point", {{"x", tc::long_()}, {"y", tc::long_()}});
};

TEST_F(CppHandles, TypeCodeCopyDuplicatesMoveStealsDestructionReleases)
{
  const CORBA_long base = ref_count(point_.get());
  {
    TypeCode copy = point_;
    EXPECT_EQ(copy.get(), point_.get());
    EXPECT_EQ(base + 1, ref_count(point_.get()));
    TypeCode moved = std::move(copy);
    EXPECT_FALSE(copy);
    EXPECT_EQ(moved.get(), point_.get());
    EXPECT_EQ(base + 1, ref_count(point_.get()));
    moved = point_; // self-same target: still one reference for moved
    EXPECT_EQ(base + 1, ref_count(point_.get()));
  }
  EXPECT_EQ(base, ref_count(point_.get()));
}

TEST_F(CppHandles, MovedFromHandlesAreEmptyAndRaiseBadParam)
{
  TypeCode t = point_;
  TypeCode t2 = std::move(t);
  Any a = DynAny::create(point_).to_any();
  Any a2 = std::move(a);
  DynAny d = DynAny::create(point_);
  DynAny d2 = std::move(d);
  EXPECT_FALSE(t);
  EXPECT_FALSE(a);
  EXPECT_FALSE(d);
  EXPECT_EQ(CORBA_tk_null, a.kind());
  try {
    (void)t.kind();
    FAIL() << "kind() of an empty TypeCode did not throw";
  } catch (const nuvak::SystemException &e) {
    EXPECT_EQ(ex_CORBA_BAD_PARAM, e.id());
  }
  EXPECT_THROW((void)d.get<std::int32_t>(), nuvak::SystemException);
  EXPECT_THROW(d.seek(0), nuvak::SystemException);
  // Moved-from handles can be assigned again.
  d = std::move(d2);
  d.insert(std::int32_t{5});
  EXPECT_EQ(5, d.get<std::int32_t>());
}

TEST_F(CppHandles, AnyCopyIsDeepMoveSteals)
{
  DynAny d = DynAny::create(point_);
  d.insert(std::int32_t{1});
  Any a = d.to_any();
  Any copy = a;
  ASSERT_NE(a.get(), copy.get());
  EXPECT_NE(a.get()->_value, copy.get()->_value);
  EXPECT_TRUE(a == copy);
  d.insert(std::int32_t{2});
  d.from_any(copy); // the DynAny's value is its own: a and copy stay as they were
  EXPECT_EQ(1, d.get<std::int32_t>());

  const CORBA_any *record = a.get();
  Any moved = std::move(a);
  EXPECT_EQ(record, moved.get());
  copy = moved;
  EXPECT_TRUE(copy == moved);
  Any &same = copy;
  copy = same; // self-assignment keeps the value
  EXPECT_TRUE(copy == moved);
}

// Move assignment lets go of what the target held at once and leaves the source empty, for
// every handle: the reference count of point_, which only the target's old value holds, shows it.
TEST_F(CppHandles, MoveAssignmentFreesTheTargetsOldValueAndEmptiesTheSource)
{
  const CORBA_long base = ref_count(point_.get());
  auto expect_bad_param = [](auto &&use) {
    try {
      use();
      ADD_FAILURE() << "a moved-from handle was used without BAD_PARAM";
    } catch (const nuvak::SystemException &e) {
      EXPECT_EQ(ex_CORBA_BAD_PARAM, e.id());
    }
  };
  {
    DynAny holder = DynAny::create(tc::typecode());
    holder.insert(point_);
    Any a = holder.to_any(); // a TypeCode value: holds a reference to point_
    holder = DynAny();
    Any b = DynAny::create(tc::long_()).to_any();
    const CORBA_any *b_record = b.get();
    ASSERT_LT(base, ref_count(point_.get()));
    a = std::move(b);
    EXPECT_EQ(base, ref_count(point_.get()));
    EXPECT_EQ(b_record, a.get());
    EXPECT_FALSE(b);
    expect_bad_param([&] { (void)b.equivalent(a); });
  }
  {
    TypeCode t = point_;
    TypeCode other = tc::long_();
    t = std::move(other);
    EXPECT_EQ(base, ref_count(point_.get()));
    EXPECT_EQ(CORBA_tk_long, t.kind());
    EXPECT_FALSE(other);
    expect_bad_param([&] { (void)other.kind(); });
  }
  {
    DynAny d = DynAny::create(point_);
    DynAny other = DynAny::create(tc::long_());
    d = std::move(other);
    EXPECT_EQ(base, ref_count(point_.get()));
    EXPECT_FALSE(other);
    expect_bad_param([&] { (void)other.get<std::int32_t>(); });
  }
  {
    nuvak::DynStruct s = DynAny::create(point_).as<nuvak::DynStruct>();
    nuvak::DynStruct other =
        DynAny::create(tc::struct_("IDL:E:1.0", "E", {})).as<nuvak::DynStruct>();
    s = std::move(other);
    EXPECT_EQ(base, ref_count(point_.get()));
    EXPECT_FALSE(other);
    expect_bad_param([&] { (void)other.members(); });
  }
}

TEST_F(CppHandles, DynAnyCopySharesTheNodeCloneCopiesTheValue)
{
  DynAny d = DynAny::create(point_);
  DynAny same = d;
  DynAny clone = d.clone();
  EXPECT_EQ(d.get(), same.get());
  EXPECT_NE(d.get(), clone.get());
  same.insert(std::int32_t{7});
  EXPECT_EQ(7, d.get<std::int32_t>());
  EXPECT_EQ(0, clone.get<std::int32_t>());
  EXPECT_FALSE(d.equal(clone));
}

// A component keeps working after the user's handle on its tree goes; releasing never destroys
// what another handle still refers to.
TEST_F(CppHandles, ReleasingTheTreeHandleKeepsComponentsOthersHold)
{
  DynAny component;
  {
    DynAny top = DynAny::create(point_);
    DynAny keep = top;
    top.seek(1);
    component = top.current_component();
    component.insert(std::int32_t{9});
    top = DynAny();
    EXPECT_EQ(9, component.get<std::int32_t>());
    keep.seek(1);
    EXPECT_EQ(9, keep.get<std::int32_t>());
  }
}

TEST_F(CppHandles, AdoptBorrowGetAndReleaseMixWithCCode)
{
  Env ev;
  CORBA_TypeCode c_tc = CORBA_ORB_create_sequence_tc(nullptr, 0, TC_CORBA_long, ev);
  ASSERT_NO_EXCEPTION(*ev.get());
  {
    TypeCode borrowed = TypeCode::borrow(c_tc);
    EXPECT_EQ(2, ref_count(c_tc));
  }
  EXPECT_EQ(1, ref_count(c_tc));
  TypeCode adopted = TypeCode::adopt(c_tc); // the C code's reference is now the handle's

  DynamicAny_DynAny c_dyn =
      DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, adopted.get(), ev);
  ASSERT_NO_EXCEPTION(*ev.get());
  DynAny borrowed = DynAny::borrow(c_dyn);
  EXPECT_EQ(2, ref_count(c_dyn));
  borrowed.insert(std::vector<std::int32_t>{1, 2, 3});
  EXPECT_EQ(3u, DynamicAny_DynSequence_get_length(c_dyn, ev));
  CORBA_Object_release(c_dyn, ev); // the C reference goes; the C++ one stays

  DynamicAny_DynAny handed_back = borrowed.release();
  EXPECT_FALSE(borrowed);
  EXPECT_EQ(1, ref_count(handed_back));
  DynAny again = DynAny::adopt(handed_back);
  EXPECT_EQ(3u, again.size());

  CORBA_any *c_any = DynamicAny_DynAny_to_any(again.get(), ev);
  ASSERT_NO_EXCEPTION(*ev.get());
  Any copy = Any::borrow(c_any); // a deep copy: the C record stays the caller's
  EXPECT_NE(c_any, copy.get());
  Any owned = Any::adopt(c_any);
  EXPECT_TRUE(owned == copy);
  CORBA_free(owned.release()); // handed back to C, freed there
  EXPECT_FALSE(owned);

  // A C call mixed in through nuvak::call raises as the interface's own calls do.
  EXPECT_THROW(nuvak::call([&](CORBA_Environment *e) {
                 return CORBA_ORB_resolve_initial_references(nullptr, "NoSuchService", e);
               }),
               nuvak::InvalidName);
}

// An exception thrown while a value is half built leaves no reference and no memory behind
// (ASan and valgrind check the memory; the reference counts are checked here).
TEST_F(CppHandles, NothingLeaksWhenABuildStopsHalfway)
{
  TypeCode line = tc::struct_("IDL:demo/Line:1.0", "Line", {{"a", point_}, {"b", point_}});
  const CORBA_long point_refs = ref_count(point_.get());
  const CORBA_long line_refs = ref_count(line.get());
  auto build = [&] {
    DynAny d = DynAny::create(line);
    for (DynAny member : d.components()) {
      member.insert(std::int32_t{1});
      Any part = member.to_any();
      TypeCode t = part.type();
      member.insert(std::string("not a long")); // throws TypeMismatch here
    }
  };
  EXPECT_THROW(build(), nuvak::TypeMismatch);
  auto build_type = [&] {
    return tc::struct_("IDL:demo/Bad:1.0", "Bad",
                       {{"p", point_}, {"q", tc::sequence(point_)}, {"r", TypeCode()}});
  };
  EXPECT_THROW(build_type(), nuvak::SystemException);
  auto stop_in_user_code = [&] {
    DynAny d = DynAny::create(line);
    Any a = d.to_any();
    TypeCode t = a.type();
    throw std::runtime_error("stop");
  };
  EXPECT_THROW(stop_in_user_code(), std::runtime_error);
  EXPECT_EQ(point_refs, ref_count(point_.get()));
  EXPECT_EQ(line_refs, ref_count(line.get()));
}

} // namespace
