// Fixtures every test file shares: an environment that is freed whatever the test does, checks on
// raised exceptions that print the id actually raised, capture of GLib log messages (an unclaimed
// message fails the test), and RAII holders for ORB memory and object references.
//
// Typical use:
//   class DynStruct : public DynTest {};           // ev + log capture
//   TEST_F(DynStruct, Foo) {
//     CORBA_ORB_create_struct_tc(nullptr, nullptr, "S", &members, &ev);
//     EXPECT_RAISED(ev, ex_CORBA_BAD_PARAM);
//     reset_env(ev);                              // before the next step that may raise
//     EXPECT_TRUE(take(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
//   }
#ifndef NUVAK_TESTS_SUPPORT_SUPPORT_H
#define NUVAK_TESTS_SUPPORT_SUPPORT_H

#include <glib.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "nuvak/corba.h"

// Whether this is a 32-bit build (ILP32), where sizes past 4 GiB do not fit in size_t.
#if UINTPTR_MAX == 0xffffffffu
constexpr bool kIlp32 = true;
#else
constexpr bool kIlp32 = false;
#endif

// --- Environments ---

// An environment for code outside a fixture: initialised on construction, freed on destruction.
// It converts to CORBA_Environment *, so it is passed as `env` rather than `&ev`.
class Env {
public:
  Env()
  {
    CORBA_exception_init(&ev_);
  }
  ~Env()
  {
    CORBA_exception_free(&ev_);
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

  operator CORBA_Environment *()
  {
    return &ev_;
  }
  CORBA_Environment *get()
  {
    return &ev_;
  }
  CORBA_Environment &raw()
  {
    return ev_;
  }
  // Frees whatever was raised, so the next step starts clean.
  void clear()
  {
    CORBA_exception_free(&ev_);
  }

private:
  CORBA_Environment ev_;
};

// Frees what was raised into ev and leaves it with no exception (use between steps of a test).
void reset_env(CORBA_Environment &ev);
void reset_env(Env &ev);

// A readable name for what ev holds: the raised id, "no exception", or a note on a broken record.
std::string describe_env(const CORBA_Environment &ev);

// The predicate-formatters behind the macros below; they accept a CORBA_Environment or an Env.
::testing::AssertionResult raised_format(const char *ev_expr, const char *id_expr,
                                         const CORBA_Environment &ev, const char *id);
::testing::AssertionResult raised_format(const char *ev_expr, const char *id_expr, Env &ev,
                                         const char *id);
::testing::AssertionResult no_exception_format(const char *ev_expr, const CORBA_Environment &ev);
::testing::AssertionResult no_exception_format(const char *ev_expr, Env &ev);

// ev holds a raised exception whose id is id (compare with the ex_ constants). ev is left as it
// is: call reset_env before the next step that may raise.
#define EXPECT_RAISED(ev, id) EXPECT_PRED_FORMAT2(raised_format, ev, id)
#define ASSERT_RAISED(ev, id) ASSERT_PRED_FORMAT2(raised_format, ev, id)
// ev holds no exception (and its id and value are null).
#define EXPECT_NO_EXCEPTION(ev) EXPECT_PRED_FORMAT1(no_exception_format, ev)
#define ASSERT_NO_EXCEPTION(ev) ASSERT_PRED_FORMAT1(no_exception_format, ev)

// A gtest fixture holding a fresh environment for each test, freed after it.
class EnvTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    CORBA_exception_init(&ev);
  }
  void TearDown() override
  {
    CORBA_exception_free(&ev);
  }

  CORBA_Environment ev;
};

// --- Log capture ---

// Records every message logged with no domain, at every level, while the test runs. A test claims
// the messages it expects with take(); whatever is left when the test ends fails it. A derived
// fixture that overrides SetUp or TearDown must call these.
class LogCapture : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // Erases the first recorded message at level lv (the level bits, without G_LOG_FLAG_FATAL or
  // G_LOG_FLAG_RECURSION) whose text contains needle; false when there is none.
  bool take(GLogLevelFlags lv, const char *needle);
  // The same for a message that is text in full: for the texts the module's messages must keep
  // word for word.
  bool take_exact(GLogLevelFlags lv, const std::string &text);
  // How many recorded messages at level lv contain needle (they stay recorded).
  size_t count(GLogLevelFlags lv, const char *needle) const;
  // Erases the first critical message that is, in full, the assertion message of the source
  // file file_name, "file <file_name>: line N (<function>): assertion failed: (<expr>)" with
  // any line number; false when there is none.
  bool take_assertion(const char *file_name, const char *function, const char *expr);

  guint id_ = 0;
  std::vector<std::pair<GLogLevelFlags, std::string>> seen_;
};

// The fixture most tests want: log capture plus a fresh environment `ev`.
class DynTest : public LogCapture {
protected:
  void SetUp() override
  {
    LogCapture::SetUp();
    CORBA_exception_init(&ev);
  }
  void TearDown() override
  {
    CORBA_exception_free(&ev);
    LogCapture::TearDown();
  }

  CORBA_Environment ev;
};

// DynTest for TEST_P tables: GetParam() gives the row.
template <class Row> class DynTestP : public DynTest, public ::testing::WithParamInterface<Row> {
};

// Names table rows by their `name` member, for INSTANTIATE_TEST_SUITE_P's fourth argument.
struct RowName {
  template <class Row> std::string operator()(const ::testing::TestParamInfo<Row> &info) const
  {
    return info.param.name;
  }
};

// Makes googletest print a table row as its name instead of its bytes. Put it in the namespace
// of the row type, after the type: PRINT_ROW_BY_NAME(CopyRow)
#define PRINT_ROW_BY_NAME(Row)                                                                     \
  [[maybe_unused]] inline void PrintTo(const Row &row, std::ostream *os)                           \
  {                                                                                                \
    *os << row.name;                                                                               \
  }

// --- ORB memory ---

struct OrbFree {
  void operator()(void *mem) const
  {
    CORBA_free(mem);
  }
};
// Memory from the ORB's allocators (values, strings, any records), freed with CORBA_free.
template <class T> using OrbPtr = std::unique_ptr<T, OrbFree>;

// Takes over ORB memory returned as void * (Nuvak_alloc_by_tc, Nuvak_copy_value, ...).
template <class T> OrbPtr<T> orb_ptr(void *mem)
{
  return OrbPtr<T>(static_cast<T *>(mem));
}

// --- Object references ---

// Holds one reference to an ORB object or TypeCode and releases it with CORBA_Object_release.
// Copying duplicates the reference. Converts to the pointer type, so it is passed to the C API
// as it is.
template <class P> class Ref {
public:
  Ref() = default;
  // Takes over a reference the caller owns (the result of a (transfer full) call).
  explicit Ref(P obj) : obj_(obj)
  {
  }
  // A new reference to obj, which the caller keeps.
  static Ref dup(P obj)
  {
    return Ref(
        reinterpret_cast<P>(CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(obj), nullptr)));
  }
  Ref(const Ref &other) : obj_(dup(other.obj_).release())
  {
  }
  Ref(Ref &&other) noexcept : obj_(other.release())
  {
  }
  Ref &operator=(Ref other) noexcept
  {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~Ref()
  {
    reset();
  }

  P get() const
  {
    return obj_;
  }
  operator P() const
  {
    return obj_;
  }
  P operator->() const
  {
    return obj_;
  }
  explicit operator bool() const
  {
    return obj_ != nullptr;
  }
  // Hands the reference over to the caller.
  P release()
  {
    return std::exchange(obj_, nullptr);
  }
  void reset(P obj = nullptr)
  {
    if (obj_ != nullptr)
      CORBA_Object_release(reinterpret_cast<CORBA_Object>(obj_), nullptr);
    obj_ = obj;
  }

private:
  P obj_ = nullptr;
};

using TcRef = Ref<CORBA_TypeCode>;
using ObjRef = Ref<CORBA_Object>;

// The reference count of an object's header (negative for static objects).
inline CORBA_long ref_count(const void *obj)
{
  return __atomic_load_n(&static_cast<const Nuvak_RootObject_struct *>(obj)->refs,
                         __ATOMIC_SEQ_CST);
}

// A plain ORB object for tests that need object references in values: it counts how often it was
// destroyed into *destroyed (which must outlive it). Returns the creator's one reference.
ObjRef new_test_object(int *destroyed);

// --- Anys ---

// A new any holding a new reference to tc and a deep copy of the value at value (_release set);
// a null value gives an any with no value.
OrbPtr<CORBA_any> any_with(CORBA_TypeCode tc, const void *value);

// A new any holding a copy of v as a value of tc (whose layout must be that of T; pass strings
// through any_string, since a literal's T is an array).
template <class T> OrbPtr<CORBA_any> any_of(CORBA_TypeCode tc, const T &v)
{
  return any_with(tc, &v);
}

// A new any holding a copy of the string s (tk_string).
OrbPtr<CORBA_any> any_string(const char *s);

// A new ORB string / wide string holding a copy of s.
CORBA_char *orb_string(const char *s);
CORBA_wchar *orb_wstring(const char16_t *s);
// Wide string contents as UTF-16, for comparisons in failure messages.
std::u16string wide(const CORBA_wchar *s);

// --- Values as text ---

// The printer's text of an any or a TypeCode, for failure messages (a note on what was raised
// when the printer refuses).
std::string any_text(const CORBA_any *any);
std::string tc_text(CORBA_TypeCode tc);

::testing::AssertionResult any_equivalent_format(const char *a_expr, const char *b_expr,
                                                 const CORBA_any *a, const CORBA_any *b);
// The anys hold equivalent types and equal values; a failure prints both as text.
#define EXPECT_ANY_EQUIVALENT(a, b) EXPECT_PRED_FORMAT2(any_equivalent_format, a, b)

// --- Checker probes ---

// Whether this binary was built with AddressSanitizer.
bool have_asan();
// Whether this binary was built with ThreadSanitizer.
bool have_tsan();
// Whether this process runs under valgrind.
bool on_valgrind();

#endif
