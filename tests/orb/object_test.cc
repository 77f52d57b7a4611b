// Root objects: reference counting, the destroy callback at the last release, static objects,
// nil handling, the ORB and its initial references.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "nuvak/corba.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

// File-wide because the destroy callback is a plain function with no way to reach the fixture.
int g_destroyed = 0;

// Only counts: the objects that use it live on the test's stack, so there is nothing to free.
void count_destroy(Nuvak_RootObject)
{
  ++g_destroyed;
}

constexpr Nuvak_RootObject_Interface kCounting = {1, count_destroy};

class RootObject : public DynTest {
protected:
  void SetUp() override
  {
    DynTest::SetUp();
    // The counter outlives each test, so a count left by an earlier one would spoil the checks
    // here.
    g_destroyed = 0;
  }
};

TEST_F(RootObject, DestroyRunsOnceAtTheLastRelease)
{
  Nuvak_RootObject_struct obj;
  Nuvak_RootObject_init(&obj, &kCounting);
  EXPECT_EQ(obj.interface, &kCounting);
  // Init leaves the count at 0, so the creator takes its own reference next. The count then runs
  // 0, 1, 2, back to 1 with no callback, and the last release runs it once.
  EXPECT_EQ(ref_count(&obj), 0);
  EXPECT_EQ(Nuvak_RootObject_duplicate(&obj), &obj); // the creator's reference
  EXPECT_EQ(CORBA_Object_duplicate(&obj, &ev), &obj);
  EXPECT_EQ(ref_count(&obj), 2);
  CORBA_Object_release(&obj, &ev);
  EXPECT_EQ(g_destroyed, 0);
  Nuvak_RootObject_release(&obj);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(RootObject, StaticObjectsAreLeftAlone)
{
  Nuvak_RootObject_struct obj;
  Nuvak_RootObject_init(&obj, &kCounting);
  // A count of -1 marks a static object, which duplicate and release must not change. Each round
  // releases once more than it duplicates, so a count that moved would end at -4 after three
  // rounds.
  obj.refs = -1;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Nuvak_RootObject_duplicate(&obj), &obj);
    Nuvak_RootObject_release(&obj);
    Nuvak_RootObject_release(&obj);
  }
  EXPECT_EQ(ref_count(&obj), -1);
  EXPECT_EQ(g_destroyed, 0);
}

TEST_F(RootObject, NilIsIgnored)
{
  EXPECT_EQ(Nuvak_RootObject_duplicate(nullptr), nullptr);
  Nuvak_RootObject_release(nullptr);
  EXPECT_EQ(CORBA_Object_duplicate(CORBA_OBJECT_NIL, &ev), CORBA_OBJECT_NIL);
  CORBA_Object_release(CORBA_OBJECT_NIL, &ev);
  // Releasing nil must also work without an environment.
  CORBA_Object_release(CORBA_OBJECT_NIL, nullptr);
  EXPECT_TRUE(CORBA_Object_is_nil(CORBA_OBJECT_NIL, &ev));
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(RootObject, IsNil)
{
  int destroyed = 0;
  ObjRef obj = new_test_object(&destroyed);
  EXPECT_FALSE(CORBA_Object_is_nil(obj, &ev));
  EXPECT_FALSE(CORBA_Object_is_nil(reinterpret_cast<CORBA_Object>(TC_CORBA_long), &ev));
  EXPECT_NO_EXCEPTION(ev);
}

// References may be taken and dropped on several threads at once; no update is lost.
TEST_F(RootObject, CountsAreKeptAcrossThreads)
{
  TcRef tc = make_struct("Shared", {{"a", TC_CORBA_long}});
  // Compared with the final count, so the test needn't know how many references a new TypeCode
  // starts with.
  CORBA_long before = ref_count(tc.get());
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&tc] {
      for (int i = 0; i < kRounds; i++) {
        // The threads pass null rather than share the fixture's environment. Each round takes two
        // references and drops two, so any net change means a lost update.
        CORBA_Object a = CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(tc.get()), nullptr);
        CORBA_Object b = CORBA_Object_duplicate(a, nullptr);
        CORBA_Object_release(a, nullptr);
        CORBA_Object_release(b, nullptr);
      }
    });
  // The count is read only once every thread has finished.
  for (auto &th : threads)
    th.join();
  EXPECT_EQ(ref_count(tc.get()), before);
}

// --- The ORB ---

TEST_F(RootObject, OrbIsOneStaticObject)
{
  CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, "any-id", &ev);
  ASSERT_NO_EXCEPTION(ev);
  ASSERT_NE(orb, CORBA_OBJECT_NIL);
  int argc = 1;
  char arg0[] = "prog";
  char *argv[] = {arg0, nullptr};
  EXPECT_EQ(CORBA_ORB_init(&argc, argv, nullptr, &ev), orb);
  EXPECT_EQ(argc, 1);
  // Two releases match the two init calls so far; a counted ORB could be gone before the third.
  CORBA_Object_release(orb, &ev);
  CORBA_Object_release(orb, &ev);
  EXPECT_EQ(CORBA_ORB_init(nullptr, nullptr, nullptr, &ev), orb);
  EXPECT_NO_EXCEPTION(ev);
}

TEST_F(RootObject, InitialReferences)
{
  CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, nullptr, &ev);
  ObjRef factory(CORBA_ORB_resolve_initial_references(orb, "DynAnyFactory", &ev));
  EXPECT_NO_EXCEPTION(ev);
  EXPECT_TRUE(factory);

  // The lower-case name shows that lookup is case-sensitive.
  for (const char *name : {"RootPOA", "dynanyfactory", ""}) {
    SCOPED_TRACE(name);
    ObjRef none(CORBA_ORB_resolve_initial_references(orb, name, &ev));
    EXPECT_RAISED(ev, ex_CORBA_ORB_InvalidName);
    EXPECT_FALSE(none);
    // Cleared so that the next name can't pass on this exception.
    reset_env(ev);
  }
  ObjRef none(CORBA_ORB_resolve_initial_references(orb, nullptr, &ev));
  // Any exception will do here, unlike for the names above.
  EXPECT_NE(ev._major, CORBA_NO_EXCEPTION) << "a null name must raise";
  EXPECT_FALSE(none);
}

} // namespace
