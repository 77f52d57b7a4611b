// Coverage-guided fuzzing of the TypeCode reader. Arbitrary text must give a TypeCode or a
// ParseError with its value, never a crash, leak or hang; a TypeCode that was read must print,
// read back to an equal TypeCode and print to the same text again. Any violation aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nuvak/corba.h"

namespace {

void check(bool ok, const char *what, const std::string &text)
{
  if (!ok) {
    fprintf(stderr, "typecode_text: %s\n  text: %s\n", what, text.c_str());
    abort();
  }
}

// A failed read holds a ParseError with its value; returns whether the read failed.
bool parse_failed(CORBA_Environment &ev, const std::string &text)
{
  if (ev._major == CORBA_NO_EXCEPTION)
    return false;
  check(ev._major == CORBA_USER_EXCEPTION && strcmp(ev._id, ex_Nuvak_ParseError) == 0,
        "reading raised something other than ParseError", text);
  auto *err = static_cast<Nuvak_ParseError *>(ev._value);
  check(err && err->message && err->offset <= text.size(), "a ParseError without its value", text);
  CORBA_exception_free(&ev);
  return true;
}

std::string printed(CORBA_TypeCode tc, const std::string &text)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_char *s = Nuvak_TypeCode_to_string(tc, &ev);
  check(s && ev._major == CORBA_NO_EXCEPTION, "a TypeCode that was read does not print", text);
  std::string out = s;
  CORBA_free(s);
  return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("G_SLICE", "always-malloc", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string text(reinterpret_cast<const char *>(data),
                         strnlen(reinterpret_cast<const char *>(data), size));
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = Nuvak_TypeCode_from_string(text.c_str(), &ev);
  if (parse_failed(ev, text)) {
    check(tc == nullptr, "a failed read returned a TypeCode", text);
    return 0;
  }
  check(tc != nullptr, "a read without exception returned no TypeCode", text);
  const std::string first = printed(tc, text);
  CORBA_TypeCode back = Nuvak_TypeCode_from_string(first.c_str(), &ev);
  check(!parse_failed(ev, first) && back, "printed text does not read back", first);
  check(CORBA_TypeCode_equal(tc, back, &ev), "printed text reads back to another type", first);
  check(printed(back, first) == first, "printing is not stable", first);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(back), nullptr);
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
  return 0;
}
