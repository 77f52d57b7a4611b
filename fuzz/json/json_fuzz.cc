// Coverage-guided fuzzing of the JSON reader. The first line of the input, when it reads as a
// type in the text form, is the type the rest is read as; otherwise the rest is the wrapped form,
// which gives its own type. Arbitrary text must give an any or a ParseError with its value (or
// BAD_PARAM for a string over its bound), never a crash, leak or hang; a value that was read must
// write as JSON (compact, and indented with its type), read back to an equivalent any and write
// to the same text again. Any violation aborts.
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
    fprintf(stderr, "json: %s\n  text: %s\n", what, text.c_str());
    abort();
  }
}

bool raised(const CORBA_Environment &ev, const char *id)
{
  return ev._id && strcmp(ev._id, id) == 0;
}

// A failed read holds a ParseError with its value, BAD_PARAM for a string past its bound, or
// NO_MEMORY for a value too large to hold; returns whether the read failed.
bool read_failed(CORBA_Environment &ev, const std::string &text)
{
  if (ev._major == CORBA_NO_EXCEPTION)
    return false;
  if (ev._major == CORBA_SYSTEM_EXCEPTION &&
      (raised(ev, ex_CORBA_NO_MEMORY) || raised(ev, ex_CORBA_BAD_PARAM))) {
    CORBA_exception_free(&ev);
    return true;
  }
  check(ev._major == CORBA_USER_EXCEPTION && raised(ev, ex_Nuvak_ParseError),
        "reading raised something other than ParseError", text);
  auto *err = static_cast<Nuvak_ParseError *>(ev._value);
  check(err && err->message && err->offset <= text.size(), "a ParseError without its value", text);
  CORBA_exception_free(&ev);
  return true;
}

// The any's JSON; a text past the length limit may be refused with IMP_LIMIT, a value nested
// deeper than the form goes with BAD_PARAM.
bool written(const CORBA_any *any, CORBA_unsigned_long flags, std::string &out,
             const std::string &text)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_char *s = Nuvak_any_to_json(any, flags, &ev);
  if (!s) {
    check(ev._major == CORBA_SYSTEM_EXCEPTION &&
              (raised(ev, ex_CORBA_IMP_LIMIT) || raised(ev, ex_CORBA_BAD_PARAM)),
          "a value that was read does not write", text);
    CORBA_exception_free(&ev);
    return false;
  }
  out = s;
  CORBA_free(s);
  return true;
}

void round_trip(const CORBA_any *any, CORBA_unsigned_long flags, const std::string &text)
{
  std::string first, again;
  if (!written(any, flags, first, text))
    return;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_any *back = flags & NUVAK_JSON_WITH_TYPE
                        ? Nuvak_any_from_json(nullptr, first.c_str(), &ev)
                        : Nuvak_any_from_json(any->_type, first.c_str(), &ev);
  check(!read_failed(ev, first) && back, "written JSON does not read back", first);
  check(back->_type == any->_type ||
            (back->_type && any->_type && CORBA_TypeCode_equal(back->_type, any->_type, &ev)),
        "the type reads back changed", first);
  // NaNs are written without sign or payload: only their text must stay.
  if (first.find("\"NaN\"") == std::string::npos)
    check(Nuvak_any_equivalent(back, any, &ev), "the value reads back changed", first);
  check(written(back, flags, again, first) && again == first, "writing is not stable", first);
  CORBA_free(back);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  setenv("G_SLICE", "always-malloc", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  const std::string input(reinterpret_cast<const char *>(data),
                          strnlen(reinterpret_cast<const char *>(data), size));
  const size_t newline = input.find('\n');
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_TypeCode tc = nullptr;
  std::string text = input;
  if (newline != std::string::npos) {
    tc = Nuvak_TypeCode_from_string(input.substr(0, newline).c_str(), &ev);
    if (ev._major != CORBA_NO_EXCEPTION) {
      CORBA_exception_free(&ev);
      tc = nullptr;
    } else {
      text = input.substr(newline + 1);
    }
  }
  CORBA_any *any = Nuvak_any_from_json(tc, text.c_str(), &ev);
  if (read_failed(ev, text)) {
    check(any == nullptr, "a failed read returned an any", text);
  } else {
    check(any && (!tc || any->_type == tc), "a read without exception returned no any", text);
    if (any->_type) {
      round_trip(any, 0, text);
      round_trip(any, NUVAK_JSON_INDENT | NUVAK_JSON_WITH_TYPE, text);
    }
    CORBA_free(any);
  }
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
  return 0;
}
