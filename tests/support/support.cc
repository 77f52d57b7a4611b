// Environments, log capture, test objects and checker probes shared by every test file.
#include "support/support.h"

#include <glib.h>

#include <cctype>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro for this, while Clang answers through __has_feature. The nested #if keeps
// the __has_feature(...) call off a line that a compiler without it would have to parse.
#define NUVAK_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVAK_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define NUVAK_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NUVAK_TEST_TSAN 1
#endif
#endif
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
// RUNNING_ON_VALGRIND asks at run time, so one binary can answer differently from run to run.
#define NUVAK_TEST_ON_VALGRIND RUNNING_ON_VALGRIND
#else
#define NUVAK_TEST_ON_VALGRIND 0
#endif

// --- Environments ---

void reset_env(CORBA_Environment &ev)
{
  CORBA_exception_free(&ev);
}

void reset_env(Env &ev)
{
  ev.clear();
}

std::string describe_env(const CORBA_Environment &ev)
{
  switch (ev._major) {
  case CORBA_NO_EXCEPTION:
    // Nothing is raised, yet a leftover id or value fails EXPECT_NO_EXCEPTION, and this text tells
    // why.
    if (ev._id != nullptr || ev._value != nullptr)
      return "no exception, but _id or _value left set";
    return "no exception";
  case CORBA_USER_EXCEPTION:
  case CORBA_SYSTEM_EXCEPTION: {
    std::string kind = ev._major == CORBA_USER_EXCEPTION ? "user exception " : "system exception ";
    return kind + (ev._id != nullptr ? ev._id : "(null id)");
  }
  }
  // Placed after the switch to catch a _major outside the three known values, such as one in an
  // uninitialised environment.
  return "a broken environment (_major " + std::to_string(static_cast<int>(ev._major)) + ")";
}

::testing::AssertionResult raised_format(const char *ev_expr, const char *id_expr,
                                         const CORBA_Environment &ev, const char *id)
{
  CORBA_Environment *mut = const_cast<CORBA_Environment *>(&ev);
  const char *got = ev._major != CORBA_NO_EXCEPTION ? CORBA_exception_id(mut) : nullptr;
  // A null expected id fails even when something was raised without an id.
  if (got != nullptr && id != nullptr && std::strcmp(got, id) == 0)
    return ::testing::AssertionSuccess();
  (void)id_expr; // the id itself says more than the expression, which is usually a macro
  return ::testing::AssertionFailure()
         << ev_expr << " should hold " << (id != nullptr ? id : "(null id)")
         << "\n  but holds: " << describe_env(ev);
}

::testing::AssertionResult raised_format(const char *ev_expr, const char *id_expr, Env &ev,
                                         const char *id)
{
  return raised_format(ev_expr, id_expr, ev.raw(), id);
}

::testing::AssertionResult no_exception_format(const char *ev_expr, const CORBA_Environment &ev)
{
  if (ev._major == CORBA_NO_EXCEPTION && ev._id == nullptr && ev._value == nullptr)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << ev_expr << " should hold no exception\n  but holds: " << describe_env(ev);
}

::testing::AssertionResult no_exception_format(const char *ev_expr, Env &ev)
{
  return no_exception_format(ev_expr, ev.raw());
}

// --- Log capture ---

namespace {

// Keeps the level and drops the fatal and recursion flags, so that a recorded message compares
// equal to the plain level a test asks for.
constexpr GLogLevelFlags kLevelBits = GLogLevelFlags(G_LOG_LEVEL_MASK);

const char *level_name(GLogLevelFlags lv)
{
  switch (lv) {
  case G_LOG_LEVEL_ERROR:
    return "error";
  case G_LOG_LEVEL_CRITICAL:
    return "critical";
  case G_LOG_LEVEL_WARNING:
    return "warning";
  case G_LOG_LEVEL_MESSAGE:
    return "message";
  case G_LOG_LEVEL_INFO:
    return "info";
  case G_LOG_LEVEL_DEBUG:
    return "debug";
  default:
    return "other";
  }
}

// GLib calls this for each message. self is the fixture's seen_, and the text is copied because
// message belongs to the caller.
void record_log(const gchar *, GLogLevelFlags lv, const gchar *message, gpointer self)
{
  auto *seen = static_cast<std::vector<std::pair<GLogLevelFlags, std::string>> *>(self);
  seen->emplace_back(GLogLevelFlags(lv & kLevelBits), message != nullptr ? message : "");
}

} // namespace

void LogCapture::SetUp()
{
  // GLib passes a fatal message to a handler whose mask includes G_LOG_FLAG_FATAL, so the flag is
  // added to the levels. The null domain limits it to messages logged without one.
  id_ = g_log_set_handler(nullptr, GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL), record_log,
                          &seen_);
}

void LogCapture::TearDown()
{
  // The handler writes to seen_ through a pointer, so it is removed before the loop walks the
  // vector and before the fixture is destroyed.
  g_log_remove_handler(nullptr, id_);
  id_ = 0;
  for (auto &e : seen_)
    ADD_FAILURE() << "unclaimed log message at level " << level_name(e.first) << ": " << e.second;
  seen_.clear();
}

// One call claims one message: a text logged twice takes two calls, or the second copy fails the
// test in TearDown(). The return right after erase matters, since erase invalidates the iterator.
bool LogCapture::take(GLogLevelFlags lv, const char *needle)
{
  GLogLevelFlags want = GLogLevelFlags(lv & kLevelBits);
  for (auto it = seen_.begin(); it != seen_.end(); ++it) {
    if (it->first == want && it->second.find(needle) != std::string::npos) {
      seen_.erase(it);
      return true;
    }
  }
  return false;
}

bool LogCapture::take_exact(GLogLevelFlags lv, const std::string &text)
{
  GLogLevelFlags want = GLogLevelFlags(lv & kLevelBits);
  for (auto it = seen_.begin(); it != seen_.end(); ++it) {
    if (it->first == want && it->second == text) {
      seen_.erase(it);
      return true;
    }
  }
  return false;
}

size_t LogCapture::count(GLogLevelFlags lv, const char *needle) const
{
  GLogLevelFlags want = GLogLevelFlags(lv & kLevelBits);
  size_t n = 0;
  for (auto &e : seen_)
    if (e.first == want && e.second.find(needle) != std::string::npos)
      n++;
  return n;
}

namespace {

// Whether msg is "file <file_name>: line N (<function>): assertion failed: (<expr>)".
bool is_assertion(const std::string &msg, const char *file_name, const char *function,
                  const char *expr)
{
  const std::string head = std::string("file ") + file_name + ": line ";
  const std::string tail = std::string(" (") + function + "): assertion failed: (" + expr + ")";
  // Asking for more than head and tail together leaves room for at least one digit between them.
  if (msg.compare(0, head.size(), head) != 0 || msg.size() <= head.size() + tail.size())
    return false;
  size_t i = head.size();
  size_t digits = 0;
  while (i < msg.size() && std::isdigit(static_cast<unsigned char>(msg[i]))) {
    i++;
    digits++;
  }
  return digits > 0 && msg.compare(i, std::string::npos, tail) == 0;
}

} // namespace

bool LogCapture::take_assertion(const char *file_name, const char *function, const char *expr)
{
  for (auto it = seen_.begin(); it != seen_.end(); ++it) {
    if (it->first == G_LOG_LEVEL_CRITICAL && is_assertion(it->second, file_name, function, expr)) {
      seen_.erase(it);
      return true;
    }
  }
  return false;
}

// --- Test objects ---

namespace {

// header must stay first: the ORB is given a pointer to it, and destroy_test_object casts that
// pointer back to the whole object.
struct TestObject {
  Nuvak_RootObject_struct header;
  int *destroyed; // not owned
};

void destroy_test_object(Nuvak_RootObject obj)
{
  auto *self = reinterpret_cast<TestObject *>(obj);
  // Counted before g_free, after which self can't be read.
  ++*self->destroyed;
  g_free(self);
}

constexpr Nuvak_RootObject_Interface kTestObjectInterface = {0x7e57, destroy_test_object};

} // namespace

ObjRef new_test_object(int *destroyed)
{
  auto *self = static_cast<TestObject *>(g_malloc0(sizeof(TestObject)));
  self->destroyed = destroyed;
  Nuvak_RootObject_init(&self->header, &kTestObjectInterface);
  // The duplicate is the creator's reference. ObjRef takes it over without adding another, so
  // dropping the returned holder can destroy the object.
  return ObjRef(static_cast<CORBA_Object>(Nuvak_RootObject_duplicate(&self->header)));
}

// --- Anys ---

OrbPtr<CORBA_any> any_with(CORBA_TypeCode tc, const void *value)
{
  OrbPtr<CORBA_any> any(CORBA_any__alloc());
  if (!any)
    return any;
  any->_type = reinterpret_cast<CORBA_TypeCode>(
      CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(tc), nullptr));
  any->_value = value != nullptr ? Nuvak_copy_value(value, tc) : nullptr;
  any->_release = CORBA_TRUE;
  return any;
}

OrbPtr<CORBA_any> any_string(const char *s)
{
  // A string value is the pointer itself, so the copy needs the address of s, not s.
  return any_with(TC_CORBA_string, &s);
}

CORBA_char *orb_string(const char *s)
{
  return CORBA_string_dup(s);
}

CORBA_wchar *orb_wstring(const char16_t *s)
{
  size_t n = std::char_traits<char16_t>::length(s);
  CORBA_wchar *w = CORBA_wstring_alloc(static_cast<CORBA_unsigned_long>(n));
  if (w != nullptr)
    for (size_t i = 0; i < n; i++)
      w[i] = static_cast<CORBA_wchar>(s[i]);
  return w;
}

std::u16string wide(const CORBA_wchar *s)
{
  std::u16string out;
  // A null pointer gets a text of its own, so a failure message tells it apart from an empty
  // string.
  if (s == nullptr)
    return u"(null)";
  for (; *s != 0; s++)
    out.push_back(static_cast<char16_t>(*s));
  return out;
}

// --- Values as text ---

namespace {

std::string text_or_note(CORBA_char *text, CORBA_Environment &ev)
{
  // out must be built before the two frees: it copies text, and describe_env reads the id that ev
  // still holds.
  std::string out = text != nullptr ? text : "(not printed: " + describe_env(ev) + ")";
  CORBA_free(text);
  CORBA_exception_free(&ev);
  return out;
}

} // namespace

std::string any_text(const CORBA_any *any)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  // ev goes in by reference, so text_or_note sees what the printer raised although both are
  // arguments of one call.
  return text_or_note(Nuvak_any_to_string(any, &ev), ev);
}

std::string tc_text(CORBA_TypeCode tc)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  return text_or_note(Nuvak_TypeCode_to_string(tc, &ev), ev);
}

::testing::AssertionResult any_equivalent_format(const char *a_expr, const char *b_expr,
                                                 const CORBA_any *a, const CORBA_any *b)
{
  // Two null anys count as different: both sides must be non-null before the comparison runs.
  if (a != nullptr && b != nullptr && Nuvak_any_equivalent(a, b, nullptr))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << a_expr << " and " << b_expr << " differ\n  " << a_expr << ": " << any_text(a) << "\n  "
         << b_expr << ": " << any_text(b);
}

// --- Checker probes ---

bool have_asan()
{
#ifdef NUVAK_TEST_ASAN
  return true;
#else
  return false;
#endif
}

bool have_tsan()
{
#ifdef NUVAK_TEST_TSAN
  return true;
#else
  return false;
#endif
}

bool on_valgrind()
{
  // Evaluated on each call, unlike the two probes above, which are settled at build time.
  return NUVAK_TEST_ON_VALGRIND != 0;
}
