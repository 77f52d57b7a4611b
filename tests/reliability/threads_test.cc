// DynAny trees on several threads at once. Each tree is used by one thread at a time; what the
// trees share is TypeCodes: runtime ones made once and duplicated and released on every thread,
// and the ORB's constants. Run under ThreadSanitizer (the tsan preset) these must show no race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

namespace {

NUVAK_DECLARE_SEQUENCE(DoubleSeq, CORBA_double);

constexpr int kThreads = 6;
constexpr int kRounds = 400; // about 40 operations each

// Counts GLib messages from any thread; the operations below log nothing.
std::atomic<int> g_messages{0};

void count_message(const gchar *, GLogLevelFlags, const gchar *, gpointer)
{
  g_messages.fetch_add(1);
}

class Threads : public ::testing::Test {
protected:
  void SetUp() override
  {
    g_messages = 0;
    handler_ = g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
                                 count_message, nullptr);
  }
  void TearDown() override
  {
    g_log_remove_handler(nullptr, handler_);
    EXPECT_EQ(g_messages.load(), 0) << "messages were logged";
  }

  guint handler_ = 0;
};

// The TypeCodes every thread shares.
struct SharedTypes {
  TcRef doubles = make_sequence(0, TC_CORBA_double);
  TcRef color = make_enum("Color", {"red", "green", "blue"});
  TcRef name = make_alias("Name", TC_CORBA_string);
  TcRef inner = make_struct("Inner", {{"a", TC_CORBA_short}, {"t", TC_CORBA_TypeCode}});
  TcRef record = make_struct("Record", {{"id", TC_CORBA_long},
                                        {"name", name},
                                        {"values", doubles},
                                        {"color", color},
                                        {"extra", TC_CORBA_any},
                                        {"inner", inner}});
  TcRef records = make_sequence(0, record);

  std::vector<CORBA_TypeCode> all() const
  {
    return {doubles, color, name, inner, record, records};
  }
};

// Failures seen on a thread, reported by the main thread.
struct Tally {
  int failures = 0;
  std::string first;
  void check(bool ok, const std::string &what)
  {
    if (!ok && failures++ == 0)
      first = what;
  }
};

CORBA_Object component(CORBA_Object d, Env &ev)
{
  return DynamicAny_DynAny_current_component(d, ev);
}

// Fills a Record DynAny the long way: through the iteration operations and components.
void fill(const SharedTypes &t, CORBA_Object d, int id, Tally &tally)
{
  Env ev;
  DynamicAny_DynAny_rewind(d, ev);
  DynamicAny_DynAny_insert_long(d, id, ev);
  DynamicAny_DynAny_next(d, ev);
  std::string text = "record " + std::to_string(id);
  ObjRef name(component(d, ev)); // of the alias type: a string inside
  DynamicAny_DynAny_insert_string(name, text.c_str(), ev);
  DynamicAny_DynAny_next(d, ev);
  ObjRef values(component(d, ev));
  DynamicAny_DynSequence_set_length(values, 1 + id % 4, ev);
  OrbPtr<DynamicAny_DynAnySeq> elems(DynamicAny_DynSequence_get_elements_as_dyn_any(values, ev));
  for (CORBA_unsigned_long i = 0; elems && i < elems->_length; i++)
    DynamicAny_DynAny_insert_double(elems->_buffer[i], id + 0.5 * i, ev);
  DynamicAny_DynAny_next(d, ev);
  ObjRef color(component(d, ev));
  DynamicAny_DynEnum_set_as_ulong(color, static_cast<CORBA_unsigned_long>(id % 3), ev);
  DynamicAny_DynAny_next(d, ev);
  OrbPtr<CORBA_any> extra = any_of(TC_CORBA_long, static_cast<CORBA_long>(-id));
  DynamicAny_DynAny_insert_any(d, extra.get(), ev);
  DynamicAny_DynAny_next(d, ev);
  ObjRef inner(component(d, ev));
  DynamicAny_DynAny_insert_short(inner, static_cast<CORBA_short>(id), ev);
  DynamicAny_DynAny_next(inner, ev);
  DynamicAny_DynAny_insert_typecode(inner, id % 2 ? t.color.get() : TC_CORBA_string, ev);
  tally.check(ev.raw()._major == CORBA_NO_EXCEPTION, "fill raised " + describe_env(ev.raw()));
}

// Reads back what fill wrote, through get_members.
void verify(const SharedTypes &t, CORBA_Object d, int id, Tally &tally)
{
  Env ev;
  OrbPtr<DynamicAny_NameValuePairSeq> m(DynamicAny_DynStruct_get_members(d, ev));
  if (!m || m->_length != 6) {
    tally.check(false, "get_members " + describe_env(ev.raw()));
    return;
  }
  const DynamicAny_NameValuePair *p = m->_buffer;
  tally.check(strcmp(p[0].id, "id") == 0 && *static_cast<CORBA_long *>(p[0].value._value) == id,
              "member id");
  const std::string text = "record " + std::to_string(id);
  tally.check(*static_cast<CORBA_char **>(p[1].value._value) == text, "member name");
  auto *values = static_cast<DoubleSeq *>(p[2].value._value);
  tally.check(values->_length == static_cast<CORBA_unsigned_long>(1 + id % 4), "member values");
  for (CORBA_unsigned_long i = 0; i < values->_length; i++)
    tally.check(values->_buffer[i] == id + 0.5 * i, "a double");
  tally.check(*static_cast<CORBA_unsigned_long *>(p[3].value._value) ==
                  static_cast<CORBA_unsigned_long>(id % 3),
              "member color");
  auto *extra = static_cast<CORBA_any *>(p[4].value._value);
  tally.check(extra->_type == TC_CORBA_long && *static_cast<CORBA_long *>(extra->_value) == -id,
              "member extra");
  struct Inner {
    CORBA_short a;
    CORBA_TypeCode t;
  };
  auto *inner = static_cast<Inner *>(p[5].value._value);
  tally.check(inner->a == static_cast<CORBA_short>(id) &&
                  inner->t == (id % 2 ? t.color.get() : TC_CORBA_string),
              "member inner");
}

// One thread's work: trees of its own over the shared TypeCodes, whole-value operations between
// them, a sequence of records grown and shrunk, and references to the shared TypeCodes taken and
// dropped all along.
void work(const SharedTypes &t, int thread, std::shared_future<void> go, Tally &tally)
{
  go.wait(); // all threads start together
  for (int round = 0; round < kRounds; round++) {
    const int id = thread * 1000 + round;
    Env ev;
    std::vector<TcRef> refs;
    for (CORBA_TypeCode tc : t.all())
      refs.push_back(TcRef::dup(tc));

    ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, t.record, ev));
    fill(t, d, id, tally);
    verify(t, d, id, tally);

    // Whole values: a second tree from an any of the first, a copy, an assignment.
    OrbPtr<CORBA_any> a(DynamicAny_DynAny_to_any(d, ev));
    ObjRef e(DynamicAny_DynAnyFactory_create_dyn_any(nullptr, a.get(), ev));
    tally.check(DynamicAny_DynAny_equal(d, e, ev), "equal after create_dyn_any");
    ObjRef c(DynamicAny_DynAny_copy(d, ev));
    DynamicAny_DynAny_insert_long(c, -1, ev);
    tally.check(!DynamicAny_DynAny_equal(d, c, ev), "the copy is independent");
    DynamicAny_DynAny_assign(c, e, ev);
    tally.check(DynamicAny_DynAny_equal(c, d, ev), "equal after assign");

    // A sequence of records: grow it, fill the last one through a component, shrink it.
    ObjRef s(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, t.records, ev));
    DynamicAny_DynSequence_set_length(s, 3, ev);
    DynamicAny_DynAny_seek(s, 2, ev);
    ObjRef last(DynamicAny_DynAny_current_component(s, ev));
    DynamicAny_DynAny_from_any(last, a.get(), ev); // writes element 2 in place
    DynamicAny_DynAny_seek(s, 1, ev);
    ObjRef second(DynamicAny_DynAny_current_component(s, ev));
    fill(t, second, id, tally);
    OrbPtr<DynamicAny_AnySeq> elems(DynamicAny_DynSequence_get_elements(s, ev));
    tally.check(elems && elems->_length == 3 &&
                    Nuvak_any_equivalent(&elems->_buffer[1], a.get(), ev) &&
                    Nuvak_any_equivalent(&elems->_buffer[2], a.get(), ev),
                "elements 1 and 2");
    tally.check(DynamicAny_DynAny_equal(last, d, ev), "the component over element 2");
    DynamicAny_DynSequence_set_length(s, 1, ev);
    tally.check(DynamicAny_DynSequence_get_length(s, ev) == 1, "shrunk");

    // The TypeCodes as values and as handles.
    CORBA_TypeCode type = DynamicAny_DynAny_type(d, ev);
    tally.check(type == t.record.get(), "type");
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(type), ev);
    tally.check(ev.raw()._major == CORBA_NO_EXCEPTION, "raised " + describe_env(ev.raw()));
  }
}

TEST_F(Threads, SeparateTreesShareTypeCodes)
{
  SharedTypes t;
  std::vector<CORBA_long> counts;
  for (CORBA_TypeCode tc : t.all())
    counts.push_back(ref_count(tc));

  std::vector<Tally> tallies(kThreads);
  std::promise<void> start;
  std::shared_future<void> go = start.get_future().share();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++)
    threads.emplace_back(work, std::cref(t), i, go, std::ref(tallies[i]));
  start.set_value();
  for (std::thread &th : threads)
    th.join();

  for (int i = 0; i < kThreads; i++)
    EXPECT_EQ(tallies[i].failures, 0) << "thread " << i << ": first failure: " << tallies[i].first;
  // Every reference the threads took was dropped again.
  std::vector<CORBA_TypeCode> all = t.all();
  for (size_t i = 0; i < all.size(); i++)
    EXPECT_EQ(ref_count(all[i]), counts[i]) << "TypeCode " << i;
}

// A tree handed from one thread to the next, each using it only after the previous one let go
// (the hand-over through a future orders their accesses).
TEST_F(Threads, TreeHandedOverBetweenThreads)
{
  SharedTypes t;
  Env ev;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, t.record, ev));
  ObjRef member; // a component created on one thread, used and released on another
  std::vector<Tally> tallies(kThreads);
  std::promise<void> start;
  std::shared_future<void> ready = start.get_future().share();
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; i++) {
    std::promise<void> done;
    std::shared_future<void> next = done.get_future().share();
    threads.emplace_back([&, i, ready, done = std::move(done)]() mutable {
      ready.wait();
      fill(t, d, i, tallies[i]);
      verify(t, d, i, tallies[i]);
      Env local;
      member.reset(DynamicAny_DynAny_current_component(d, local)); // drops the previous one
      DynamicAny_DynAny_insert_short(member, static_cast<CORBA_short>(i), local);
      tallies[i].check(local.raw()._major == CORBA_NO_EXCEPTION, describe_env(local.raw()));
      done.set_value();
    });
    ready = next;
  }
  start.set_value();
  for (std::thread &th : threads)
    th.join();
  for (int i = 0; i < kThreads; i++)
    EXPECT_EQ(tallies[i].failures, 0) << "thread " << i << ": first failure: " << tallies[i].first;
  member.reset();
}

} // namespace
