// Coverage-guided fuzzing of the value reader. The first line of the input, when it reads as a
// type, is the type the rest is read as; otherwise the rest must give its own type. Arbitrary
// text must give an any or a ParseError with its value, never a crash, leak or hang; a value
// that was read must print (on one line and indented), read back to an equivalent any of an equal
// type, and print to the same text again. Any violation aborts.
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
    fprintf(stderr, "any_text: %s\n  text: %s\n", what, text.c_str());
    abort();
  }
}

// A failed read holds a ParseError with its value, or NO_MEMORY for a value too large to hold;
// returns whether the read failed.
bool parse_failed(CORBA_Environment &ev, const std::string &text)
{
  if (ev._major == CORBA_NO_EXCEPTION)
    return false;
  if (ev._major == CORBA_SYSTEM_EXCEPTION && strcmp(ev._id, ex_CORBA_NO_MEMORY) == 0) {
    CORBA_exception_free(&ev);
    return true;
  }
  check(ev._major == CORBA_USER_EXCEPTION && strcmp(ev._id, ex_Nuvak_ParseError) == 0,
        "reading raised something other than ParseError", text);
  auto *err = static_cast<Nuvak_ParseError *>(ev._value);
  check(err && err->message && err->offset <= text.size(), "a ParseError without its value", text);
  CORBA_exception_free(&ev);
  return true;
}

// The any's text; values nested deeper than text goes may be refused with BAD_PARAM.
bool printed(const CORBA_any *any, CORBA_unsigned_long indent, std::string &out,
             const std::string &text)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_char *s = Nuvak_any_to_string_indented(any, indent, &ev);
  if (!s) {
    check(ev._major == CORBA_SYSTEM_EXCEPTION && strcmp(ev._id, ex_CORBA_BAD_PARAM) == 0,
          "a value that was read does not print", text);
    CORBA_exception_free(&ev);
    return false;
  }
  out = s;
  CORBA_free(s);
  return true;
}

void round_trip(const CORBA_any *any, CORBA_unsigned_long indent, const std::string &text)
{
  std::string first, again;
  if (!printed(any, indent, first, text))
    return;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_any *back = Nuvak_any_from_string(nullptr, first.c_str(), &ev);
  check(!parse_failed(ev, first) && back, "printed text does not read back", first);
  check(back->_type == any->_type ||
            (back->_type && any->_type && CORBA_TypeCode_equal(back->_type, any->_type, &ev)),
        "the type reads back changed", first);
  check(Nuvak_any_equivalent(back, any, &ev), "the value reads back changed", first);
  check(printed(back, indent, again, first) && again == first, "printing is not stable", first);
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
    if (parse_failed(ev, input))
      tc = nullptr;
    else
      text = input.substr(newline + 1);
  }
  CORBA_any *any = Nuvak_any_from_string(tc, text.c_str(), &ev);
  if (parse_failed(ev, text)) {
    check(any == nullptr, "a failed read returned an any", text);
  } else {
    check(any && (!tc || any->_type == tc), "a read without exception returned no any", text);
    round_trip(any, 0, text);
    round_trip(any, 2, text);
    CORBA_free(any);
  }
  CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
  return 0;
}
