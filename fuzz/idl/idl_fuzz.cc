// Coverage-guided fuzzing of the IDL front end. Arbitrary text must give a repository or an
// IDLError with its value (file, line, column and message), never a crash, leak or hang; every
// type of a repository must print as text. Inputs that include files are passed over, so that
// the fuzzer reads nothing from the machine. Any violation aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nuvak/idl.h"

namespace {

void check(bool ok, const char *what, const std::string &text)
{
  if (!ok) {
    fprintf(stderr, "idl: %s\n  text: %s\n", what, text.c_str());
    abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos || text.find("include") != std::string::npos)
    return 0;
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  const char *options[] = {"-DFUZZ=1", nullptr};
  Nuvak_IDL_Repository repo = Nuvak_IDL_parse_string(text.c_str(), "fuzz.idl", options, &ev);
  if (!repo) {
    check(ev._major == CORBA_USER_EXCEPTION && strcmp(ev._id, ex_Nuvak_IDLError) == 0,
          "a failed parse raised something other than IDLError", text);
    auto *err = static_cast<Nuvak_IDLError *>(ev._value);
    check(err && err->file && err->message && err->line > 0, "an IDLError without its place", text);
    CORBA_exception_free(&ev);
    return 0;
  }
  CORBA_sequence_string *ids = Nuvak_IDL_type_ids(repo, &ev);
  check(ids != nullptr, "no type ids", text);
  for (CORBA_unsigned_long i = 0; i < ids->_length; i++) {
    CORBA_TypeCode tc = Nuvak_IDL_lookup(repo, ids->_buffer[i], &ev);
    if (!tc) {
      check(strcmp(ev._id, ex_CORBA_IMP_LIMIT) == 0, "a declared type that is not there", text);
      CORBA_exception_free(&ev);
      continue;
    }
    CORBA_char *printed = Nuvak_TypeCode_to_string(tc, &ev);
    check(printed != nullptr, "a type that does not print", text);
    CORBA_free(printed);
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), &ev);
  }
  CORBA_free(ids);
  Nuvak_IDL_free(repo);
  return 0;
}
