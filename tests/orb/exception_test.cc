// Exceptions in environments: raising, replacing, reading and freeing them, system exception
// values, environments that are null, and the repository IDs callers compare against.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nuvak/corba.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// The one place the literal repository IDs are written out.
TEST(ExceptionIds, LiteralRepositoryIds)
{
  EXPECT_STREQ(ex_CORBA_BAD_PARAM, "IDL:omg.org/CORBA/BAD_PARAM:1.0");
  EXPECT_STREQ(ex_CORBA_OBJECT_NOT_EXIST, "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0");
  EXPECT_STREQ(ex_CORBA_NO_MEMORY, "IDL:omg.org/CORBA/NO_MEMORY:1.0");
  EXPECT_STREQ(ex_CORBA_NO_IMPLEMENT, "IDL:omg.org/CORBA/NO_IMPLEMENT:1.0");
  EXPECT_STREQ(ex_CORBA_BAD_TYPECODE, "IDL:omg.org/CORBA/BAD_TYPECODE:1.0");
  EXPECT_STREQ(ex_CORBA_MARSHAL, "IDL:omg.org/CORBA/MARSHAL:1.0");
  EXPECT_STREQ(ex_CORBA_IMP_LIMIT, "IDL:omg.org/CORBA/IMP_LIMIT:1.0");
  EXPECT_STREQ(ex_CORBA_TypeCode_BadKind, "IDL:omg.org/CORBA/TypeCode/BadKind:1.0");
  EXPECT_STREQ(ex_CORBA_TypeCode_Bounds, "IDL:omg.org/CORBA/TypeCode/Bounds:1.0");
  EXPECT_STREQ(ex_CORBA_ORB_InvalidName, "IDL:omg.org/CORBA/ORB/InvalidName:1.0");
  EXPECT_STREQ(ex_DynamicAny_DynAny_TypeMismatch, "IDL:omg.org/DynamicAny/DynAny/TypeMismatch:1.0");
  EXPECT_STREQ(ex_DynamicAny_DynAny_InvalidValue, "IDL:omg.org/DynamicAny/DynAny/InvalidValue:1.0");
}

// What the ORB itself raises carries those ids, and the right major: BAD_PARAM is a system
// exception, the TypeCode and ORB exceptions are user exceptions.
TEST(ExceptionIds, RaisedByTheOrb)
{
  Env env;
  CORBA_TypeCode_member_count(nullptr, env);
  EXPECT_STREQ(CORBA_exception_id(env), "IDL:omg.org/CORBA/BAD_PARAM:1.0");
  EXPECT_EQ(env.raw()._major, CORBA_SYSTEM_EXCEPTION);
  env.clear();
  CORBA_TypeCode_member_count(TC_CORBA_long, env);
  EXPECT_STREQ(CORBA_exception_id(env), "IDL:omg.org/CORBA/TypeCode/BadKind:1.0");
  EXPECT_EQ(env.raw()._major, CORBA_USER_EXCEPTION);
  env.clear();
  CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, nullptr, env);
  ObjRef none(CORBA_ORB_resolve_initial_references(orb, "NoSuchService", env));
  EXPECT_STREQ(CORBA_exception_id(env), "IDL:omg.org/CORBA/ORB/InvalidName:1.0");
  EXPECT_EQ(env.raw()._major, CORBA_USER_EXCEPTION);
  EXPECT_FALSE(none);
}

class Exception : public DynTest {};

struct Failure {
  CORBA_string reason;
  CORBA_Object culprit;
};

// An exception value in ORB memory that owns a string and an object reference, so that freeing
// it shows (through *destroyed and LSan) whether it was freed at all.
void *new_failure_value(CORBA_TypeCode tc, int *destroyed)
{
  auto *val = static_cast<Failure *>(Nuvak_alloc_by_tc(tc));
  if (val != nullptr) {
    val->reason = orb_string("broken");
    val->culprit = new_test_object(destroyed).release();
  }
  return val;
}

TcRef failure_tc()
{
  return make_except("Failure", {{"reason", TC_CORBA_string}, {"culprit", TC_CORBA_Object}});
}

TEST_F(Exception, SetRecordsIdAndTakesOverValue)
{
  int destroyed = 0;
  TcRef tc = failure_tc();
  void *val = new_failure_value(tc, &destroyed);
  ASSERT_NE(val, nullptr);
  char id[] = "IDL:test/Failure:1.0";
  CORBA_exception_set(&ev, CORBA_USER_EXCEPTION, id, val);
  std::memset(id, 'X', sizeof id - 1); // the id was copied
  EXPECT_EQ(ev._major, CORBA_USER_EXCEPTION);
  EXPECT_STREQ(CORBA_exception_id(&ev), "IDL:test/Failure:1.0");
  EXPECT_EQ(CORBA_exception_value(&ev), val);
  EXPECT_STREQ(static_cast<Failure *>(CORBA_exception_value(&ev))->reason, "broken");
  CORBA_exception_free(&ev);
  EXPECT_EQ(destroyed, 1);
}

// Raising again frees what the environment held first.
TEST_F(Exception, SetReplacesThePreviousException)
{
  int destroyed = 0;
  TcRef tc = failure_tc();
  CORBA_exception_set(&ev, CORBA_USER_EXCEPTION, "IDL:test/Failure:1.0",
                      new_failure_value(tc, &destroyed));
  CORBA_exception_set_system(&ev, ex_CORBA_NO_MEMORY, CORBA_COMPLETED_MAYBE);
  EXPECT_EQ(destroyed, 1);
  EXPECT_RAISED(ev, ex_CORBA_NO_MEMORY);
  EXPECT_EQ(ev._major, CORBA_SYSTEM_EXCEPTION);

  CORBA_exception_set(&ev, CORBA_USER_EXCEPTION, ex_DynamicAny_DynAny_TypeMismatch, nullptr);
  EXPECT_RAISED(ev, ex_DynamicAny_DynAny_TypeMismatch);
  EXPECT_EQ(ev._major, CORBA_USER_EXCEPTION);
  EXPECT_EQ(CORBA_exception_value(&ev), nullptr);
}

struct CompletionRow {
  const char *name;
  CORBA_completion_status completed;
};
PRINT_ROW_BY_NAME(CompletionRow)

class ExceptionSystem : public DynTestP<CompletionRow> {};

TEST_P(ExceptionSystem, ValueHoldsMinorZeroAndCompletion)
{
  CORBA_exception_set_system(&ev, ex_CORBA_BAD_PARAM, GetParam().completed);
  EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
  EXPECT_EQ(ev._major, CORBA_SYSTEM_EXCEPTION);
  auto *sys = static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev));
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->minor, 0u);
  EXPECT_EQ(sys->completed, GetParam().completed);
}

INSTANTIATE_TEST_SUITE_P(Completion, ExceptionSystem,
                         ::testing::Values(CompletionRow{"no", CORBA_COMPLETED_NO},
                                           CompletionRow{"yes", CORBA_COMPLETED_YES},
                                           CompletionRow{"maybe", CORBA_COMPLETED_MAYBE}),
                         RowName());

// Exceptions the ORB raises itself are system exceptions that did not complete.
TEST_F(Exception, OrbRaisesWithCompletedNo)
{
  CORBA_TypeCode_id(nullptr, &ev);
  ASSERT_RAISED(ev, ex_CORBA_BAD_PARAM);
  auto *sys = static_cast<CORBA_SystemException *>(CORBA_exception_value(&ev));
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->completed, CORBA_COMPLETED_NO);
}

TEST_F(Exception, FreeClearsTheEnvironment)
{
  CORBA_exception_set_system(&ev, ex_CORBA_OBJECT_NOT_EXIST, CORBA_COMPLETED_NO);
  CORBA_exception_free(&ev);
  EXPECT_EQ(ev._major, CORBA_NO_EXCEPTION);
  EXPECT_EQ(ev._id, nullptr);
  EXPECT_EQ(ev._value, nullptr);
  EXPECT_EQ(CORBA_exception_value(&ev), nullptr);
  CORBA_exception_free(&ev); // twice is harmless
  EXPECT_NO_EXCEPTION(ev);
}

// Init is for records that were never initialised: it must not read or free what they hold.
TEST_F(Exception, InitOverwritesGarbageWithoutFreeing)
{
  CORBA_Environment fresh;
  std::memset(&fresh, 0x5a, sizeof fresh);
  CORBA_exception_init(&fresh);
  EXPECT_NO_EXCEPTION(fresh);
}

// A null environment: raising frees the value and does nothing else; the readers give null.
TEST_F(Exception, NullEnvironmentIsTolerated)
{
  int destroyed = 0;
  TcRef tc = failure_tc();
  CORBA_exception_set(nullptr, CORBA_USER_EXCEPTION, "IDL:test/Failure:1.0",
                      new_failure_value(tc, &destroyed));
  EXPECT_EQ(destroyed, 1);
  CORBA_exception_set_system(nullptr, ex_CORBA_BAD_PARAM, CORBA_COMPLETED_NO);
  CORBA_exception_free(nullptr);
  CORBA_exception_init(nullptr);
  EXPECT_EQ(CORBA_exception_id(nullptr), nullptr);
  EXPECT_EQ(CORBA_exception_value(nullptr), nullptr);
}

TEST_F(Exception, ReadersOfAnEmptyEnvironmentGiveNull)
{
  EXPECT_EQ(CORBA_exception_id(&ev), nullptr);
  EXPECT_EQ(CORBA_exception_value(&ev), nullptr);
}

} // namespace
