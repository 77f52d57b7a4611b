// nuvak-cdr: CDR encapsulations on the command line. `print` turns files of encapsulated anys (or
// values, given their type) into text, one line each or indented; `encode` turns a type and a value
// written as text into an encapsulation on standard output; `types` prints the types of IDL files.
// A type may be named from IDL files read with --idl. Written against the public C API alone, as
// any user program would be. Exit status: 0 done, 1 bad data, 2 bad usage.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nuvak/corba.h"
#include "nuvak/idl.h"

enum { kExitOk = 0, kExitBadData = 1, kExitBadUsage = 2 };

static const char kUsage[] =
    "usage: nuvak-cdr [IDL-OPTIONS] print [--value TYPE-TEXT] [--json] [--indent N] [-h] FILE...\n"
    "       nuvak-cdr [IDL-OPTIONS] encode [--value] [--json] TYPE-TEXT VALUE-TEXT\n"
    "       nuvak-cdr [IDL-OPTIONS] types IDL-FILE...\n"
    "       nuvak-cdr --help\n"
    "\n"
    "IDL-OPTIONS (before the command or among its options):\n"
    "  --idl FILE          read the types of an IDL file (repeatable); a TYPE-TEXT may then be\n"
    "                      a scoped name (::CosNaming::Name) or a repository id of its types\n"
    "  -I DIR              add DIR to the folders #include searches\n"
    "  -D NAME[=VALUE]     define a macro for the IDL files\n"
    "\n"
    "print   decodes each FILE, a CDR encapsulation of an any (its TypeCode, then its value),\n"
    "        and prints the any as text, one line per file, in the order given. A FILE of -\n"
    "        is standard input. With --value TYPE-TEXT each FILE holds a value alone, of the\n"
    "        type TYPE-TEXT gives (as in `struct Point { double x; double y; }`).\n"
    "        With more than one FILE each output line starts with the FILE's name and a\n"
    "        colon; -h (--no-filename) leaves the names out. --indent N breaks each value\n"
    "        and its type into lines, N spaces per level.\n"
    "types   prints every type the IDL-FILEs declare in the text form, one per line, in the\n"
    "        order declared (the types of the files they include too).\n"
    "encode  writes to standard output the encapsulation of the value VALUE-TEXT of type\n"
    "        TYPE-TEXT (`long` `42`, or `sequence<string>` `[\"a\", \"b\"]`), in the\n"
    "        machine's byte order; with --value, the value alone without its TypeCode.\n"
    "--json  the value as JSON instead of text: print writes {\"type\": ..., \"value\": ...}\n"
    "        for an encapsulated any and the value alone with --value (--indent N, N > 0,\n"
    "        breaks it into lines, two spaces per level); encode reads VALUE-TEXT as the JSON\n"
    "        of a value of TYPE-TEXT.\n"
    "\n"
    "Errors go to standard error and name the input, the byte offset, the exception and\n"
    "why, in a few words:\n"
    "  nuvak-cdr: FILE: offset N: IDL:omg.org/CORBA/MARSHAL:1.0: cut short\n"
    "MARSHAL is bad data, N the offset (from the first octet) at which decoding stopped;\n"
    "IMP_LIMIT a kind this ORB cannot represent. For a text that does not read, N counts\n"
    "bytes into the text. encode refuses, with MARSHAL, a value\n"
    "no peer could read back (a boolean other than 0 or 1, say). print goes on with the\n"
    "next FILE after one that fails. Options may stand anywhere before a --; a VALUE-TEXT\n"
    "may begin with a single - (-5, -inf).\n"
    "The text of one FILE is at most 256 MiB; a longer one is IMP_LIMIT, with no offset.\n"
    "\n"
    "Exit status: 0 when every input was read, 1 for bad data (bytes that do not decode, a\n"
    "text that does not read, a file that cannot be read; output that cannot be written),\n"
    "2 for bad usage (an unknown command or option, a missing argument).\n";

// Says what is wrong with the command line (a printf format and its arguments) and how to learn
// the usage.
static int usage_error(const char *fmt, ...)
{
  va_list args;
  fputs("nuvak-cdr: ", stderr);
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputs("\nTry 'nuvak-cdr --help'.\n", stderr);
  return kExitBadUsage;
}

// Flushes standard output and reports, once, a write to it that failed (a full disk, a closed
// pipe): status stands when everything was written.
static int finish_output(int status)
{
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fprintf(stderr, "nuvak-cdr: standard output: %s\n",
            errno != 0 ? strerror(errno) : "write error");
    return kExitBadData;
  }
  return status;
}

// What a command's options said.
enum { kMaxIdlOptions = 256 };

struct Options {
  const char *value_type; // print --value TYPE-TEXT: each FILE holds a value of that type
  const char *idl_files[kMaxIdlOptions]; // --idl FILE, in order
  int idl_count;
  char *cpp[kMaxIdlOptions + 1]; // -IDIR, -DNAME[=VALUE] as the front end takes them (malloc'd)
  int cpp_count;
  int value_only;       // encode --value: the value without its TypeCode
  int help;             // --help
  int no_filename;      // print -h, --no-filename: no FILE names before the lines
  unsigned long indent; // print --indent N: N spaces per level (0: one line)
  int json;             // --json: values as JSON
};

// Reads a --indent count: digits alone, at most 1024 (the library bounds the text anyway).
static int parse_indent(const char *text, unsigned long *indent)
{
  char *end;
  if (text[0] < '0' || text[0] > '9')
    return 0;
  errno = 0;
  *indent = strtoul(text, &end, 10);
  return *end == '\0' && errno == 0 && *indent <= 1024;
}

// Takes an IDL option at argv[*i] (--idl FILE, -I DIR, -D NAME[=VALUE], the value joined or
// apart). Returns 1 when it was one, 0 when not, -1 after a usage error (status in *status).
static int idl_option(int argc, char **argv, int *i, struct Options *opt, int *status)
{
  const char *arg = argv[*i];
  const int is_idl = strcmp(arg, "--idl") == 0;
  const int is_cpp = strncmp(arg, "-I", 2) == 0 || strncmp(arg, "-D", 2) == 0;
  if (!is_idl && !is_cpp)
    return 0;
  const char *value = is_cpp && arg[2] != '\0' ? arg + 2 : NULL;
  if (value == NULL) {
    if (++*i == argc) {
      *status = usage_error("%s needs %s", arg,
                            is_idl          ? "a FILE"
                            : arg[1] == 'I' ? "a DIR"
                                            : "a NAME");
      return -1;
    }
    value = argv[*i];
  }
  if (opt->idl_count == kMaxIdlOptions || opt->cpp_count == kMaxIdlOptions) {
    *status = usage_error("%s", "too many IDL options");
    return -1;
  }
  if (is_idl) {
    opt->idl_files[opt->idl_count++] = value;
    return 1;
  }
  char *joined = malloc(strlen(value) + 3);
  if (joined == NULL) {
    *status = usage_error("%s", "out of memory");
    return -1;
  }
  joined[0] = '-';
  joined[1] = arg[1];
  strcpy(joined + 2, value);
  opt->cpp[opt->cpp_count++] = joined;
  opt->cpp[opt->cpp_count] = NULL;
  return 1;
}

// Sorts a command's arguments in place: the operands move to the front of argv, in order, and
// their count goes to *operands. Options may stand before, between or after the operands, up to
// a "--". An argument that begins with '-' is an option, except "-" alone (standard input) and,
// where encode takes its VALUE-TEXT, one with a single '-' (a negative number, -inf, -nan).
// Returns kExitOk, or kExitBadUsage after saying what is wrong.
static int parse_options(const char *command, int argc, char **argv, struct Options *opt,
                         int *operands)
{
  const int encode = strcmp(command, "encode") == 0;
  int n = 0, options_end = 0;
  for (int i = 0; i < argc; i++) {
    const char *arg = argv[i];
    const int option =
        !options_end && arg[0] == '-' && arg[1] != '\0' && !(encode && n == 1 && arg[1] != '-');
    int status = kExitOk;
    if (option) {
      const int taken = idl_option(argc, argv, &i, opt, &status);
      if (taken < 0)
        return status;
      if (taken > 0)
        continue;
    }
    if (!option) {
      argv[n++] = argv[i];
    } else if (strcmp(arg, "--") == 0) {
      options_end = 1;
    } else if (strcmp(arg, "--help") == 0) {
      opt->help = 1;
    } else if (!encode && (strcmp(arg, "-h") == 0 || strcmp(arg, "--no-filename") == 0)) {
      opt->no_filename = 1;
    } else if (!encode && strcmp(arg, "--indent") == 0) {
      if (++i == argc || !parse_indent(argv[i], &opt->indent))
        return usage_error("print: %s needs a number of spaces, 0 to 1024", "--indent");
    } else if (strcmp(arg, "--json") == 0) {
      opt->json = 1;
    } else if (strcmp(arg, "--value") != 0) {
      return usage_error("%s: unknown option '%s'", command, arg);
    } else if (encode) {
      opt->value_only = 1;
    } else if (++i == argc) {
      return usage_error("print: %s needs a TYPE-TEXT", "--value");
    } else {
      opt->value_type = argv[i];
    }
  }
  *operands = n;
  return kExitOk;
}

// Reports the exception ev holds, for the input called what, and clears it. A decoder's MARSHAL
// and IMP_LIMIT carry the byte offset as their minor code (decoded says it came from one); a
// ParseError its offset and reason.
// The reason the library gives (Nuvak_exception_detail), if any, ends the line.
static int report(const char *what, int decoded, CORBA_Environment *ev)
{
  const char *id = CORBA_exception_id(ev);
  void *value = CORBA_exception_value(ev);
  const char *detail = Nuvak_exception_detail(ev);
  const char *sep = detail != NULL ? ": " : "";
  if (detail == NULL)
    detail = "";
  if (decoded && ev->_major == CORBA_SYSTEM_EXCEPTION && value != NULL &&
      (strcmp(id, ex_CORBA_MARSHAL) == 0 || strcmp(id, ex_CORBA_IMP_LIMIT) == 0)) {
    fprintf(stderr, "nuvak-cdr: %s: offset %lu: %s%s%s\n", what,
            (unsigned long)((CORBA_SystemException *)value)->minor, id, sep, detail);
  } else if (ev->_major == CORBA_USER_EXCEPTION && value != NULL &&
             strcmp(id, ex_Nuvak_ParseError) == 0) {
    const Nuvak_ParseError *pe = (const Nuvak_ParseError *)value;
    fprintf(stderr, "nuvak-cdr: %s: offset %lu: %s%s%s\n", what, (unsigned long)pe->offset, id, sep,
            detail);
  } else {
    fprintf(stderr, "nuvak-cdr: %s: %s%s%s\n", what, id != NULL ? id : "unknown exception", sep,
            detail);
  }
  CORBA_exception_free(ev);
  return kExitBadData;
}

// Reads all of f into *data (malloc'd; free it). Returns 0, or errno's value on failure.
static int read_all(FILE *f, unsigned char **data, size_t *length)
{
  size_t cap = 4096, len = 0;
  unsigned char *buf = malloc(cap);
  *data = NULL;
  *length = 0;
  if (buf == NULL)
    return ENOMEM;
  for (;;) {
    len += fread(buf + len, 1, cap - len, f);
    if (ferror(f)) {
      int err = errno != 0 ? errno : EIO;
      free(buf);
      return err;
    }
    if (len < cap)
      break;
    unsigned char *grown = cap <= (size_t)-1 / 2 ? realloc(buf, cap * 2) : NULL;
    if (grown == NULL) {
      free(buf);
      return ENOMEM;
    }
    buf = grown;
    cap *= 2;
  }
  *data = buf;
  *length = len;
  return 0;
}

// Writes text, each of its lines led by "label:" unless label is null.
static void put_lines(const char *label, const char *text)
{
  for (;;) {
    const char *end = strchr(text, '\n');
    if (label != NULL)
      printf("%s:", label);
    if (end == NULL) {
      puts(text);
      return;
    }
    fwrite(text, 1, (size_t)(end - text) + 1, stdout);
    text = end + 1;
  }
}

// Decodes one input and prints its text, on one line or indent spaces per level, its lines led
// by the input's name when named is set; tc null for an encapsulated any. json: the flags of its
// JSON, or -1 for the text form.
static int print_one(const char *path, CORBA_TypeCode tc, int named, unsigned long indent,
                     long json, CORBA_Environment *ev)
{
  int from_stdin = strcmp(path, "-") == 0;
  const char *what = from_stdin ? "standard input" : path;
  FILE *f = from_stdin ? stdin : fopen(path, "rb");
  if (f == NULL) {
    fprintf(stderr, "nuvak-cdr: %s: %s\n", what, strerror(errno));
    return kExitBadData;
  }
  unsigned char *bytes;
  size_t length;
  errno = 0;
  int err = read_all(f, &bytes, &length);
  if (!from_stdin)
    fclose(f);
  if (err == 0 && length > (CORBA_unsigned_long)-1) {
    free(bytes);
    err = EFBIG;
  }
  if (err != 0) {
    fprintf(stderr, "nuvak-cdr: %s: %s\n", what, strerror(err));
    return kExitBadData;
  }

  CORBA_sequence_octet data = {(CORBA_unsigned_long)length, (CORBA_unsigned_long)length, bytes,
                               CORBA_FALSE};
  CORBA_any *any = tc != NULL ? Nuvak_cdr_decode_value(&data, tc, ev) : Nuvak_cdr_decode(&data, ev);
  free(bytes);
  if (ev->_major != CORBA_NO_EXCEPTION)
    return report(what, 1, ev);
  CORBA_char *text = json >= 0 ? Nuvak_any_to_json(any, (CORBA_unsigned_long)json, ev)
                               : Nuvak_any_to_string_indented(any, (CORBA_unsigned_long)indent, ev);
  CORBA_free(any);
  if (ev->_major != CORBA_NO_EXCEPTION)
    return report(what, 0, ev);
  put_lines(named ? what : NULL, text);
  CORBA_free(text);
  return kExitOk;
}

// The repositories of the --idl files, in order.
struct Idl {
  Nuvak_IDL_Repository repos[kMaxIdlOptions];
  int count;
};

static void free_idl(struct Idl *idl)
{
  for (int i = 0; i < idl->count; i++)
    Nuvak_IDL_free(idl->repos[i]);
  idl->count = 0;
}

// Reports an IDL file's error: its place and message.
static int report_idl(const char *what, CORBA_Environment *ev)
{
  const char *id = CORBA_exception_id(ev);
  const Nuvak_IDLError *err = (const Nuvak_IDLError *)CORBA_exception_value(ev);
  if (id != NULL && strcmp(id, ex_Nuvak_IDLError) == 0 && err != NULL) {
    fprintf(stderr, "nuvak-cdr: %s:%lu:%lu: %s\n", err->file, (unsigned long)err->line,
            (unsigned long)err->column, err->message);
    CORBA_exception_free(ev);
    return kExitBadData;
  }
  return report(what, 0, ev);
}

static int load_idl(const struct Options *opt, struct Idl *idl, CORBA_Environment *ev)
{
  for (int i = 0; i < opt->idl_count; i++) {
    idl->repos[idl->count] =
        Nuvak_IDL_parse_file(opt->idl_files[i], (const char *const *)opt->cpp, ev);
    if (ev->_major != CORBA_NO_EXCEPTION)
      return report_idl(opt->idl_files[i], ev);
    idl->count++;
  }
  return kExitOk;
}

// The TypeCode a TYPE-TEXT gives: a type of the IDL files by scoped name or repository id, or
// else the text form of a type. Null after raising.
static CORBA_TypeCode type_of(const struct Idl *idl, const char *text, CORBA_Environment *ev)
{
  for (int i = 0; i < idl->count; i++) {
    CORBA_TypeCode tc = Nuvak_IDL_lookup(idl->repos[i], text, ev);
    if (ev->_major == CORBA_NO_EXCEPTION)
      return tc;
    // A name the files declare whose TypeCode cannot be made is that error, not a text.
    if (strcmp(CORBA_exception_id(ev), ex_CORBA_BAD_PARAM) != 0)
      return NULL;
    CORBA_exception_free(ev);
  }
  return Nuvak_TypeCode_from_string(text, ev);
}

// argv: the IDL-FILEs alone.
static int run_types(int argc, char **argv, const struct Options *opt, CORBA_Environment *ev)
{
  if (argc == 0)
    return usage_error("types: %s", "no IDL-FILE given");
  int status = kExitOk;
  for (int i = 0; i < argc; i++) {
    Nuvak_IDL_Repository repo = Nuvak_IDL_parse_file(argv[i], (const char *const *)opt->cpp, ev);
    if (ev->_major != CORBA_NO_EXCEPTION) {
      status = report_idl(argv[i], ev);
      continue;
    }
    CORBA_sequence_string *ids = Nuvak_IDL_type_ids(repo, ev);
    for (CORBA_unsigned_long k = 0; ids != NULL && k < ids->_length; k++) {
      CORBA_TypeCode tc = Nuvak_IDL_lookup(repo, ids->_buffer[k], ev);
      CORBA_char *text = tc != NULL ? Nuvak_TypeCode_to_string(tc, ev) : NULL;
      CORBA_Object_release((CORBA_Object)tc, NULL);
      if (ev->_major != CORBA_NO_EXCEPTION) {
        status = report(ids->_buffer[k], 0, ev);
        continue;
      }
      puts(text);
      CORBA_free(text);
    }
    if (ids == NULL)
      status = report(argv[i], 0, ev);
    CORBA_free(ids);
    Nuvak_IDL_free(repo);
  }
  return status;
}

// argv: the FILEs alone.
static int run_print(int argc, char **argv, const struct Options *opt, const struct Idl *idl,
                     long json, CORBA_Environment *ev)
{
  const char *type_text = opt->value_type;
  if (argc == 0)
    return usage_error("print: %s", "no FILE given (- reads standard input)");

  CORBA_TypeCode tc = NULL;
  if (type_text != NULL) {
    tc = type_of(idl, type_text, ev);
    if (ev->_major != CORBA_NO_EXCEPTION)
      return report("TYPE-TEXT", 0, ev);
  }
  int status = kExitOk;
  for (int i = 0; i < argc; i++) {
    if (print_one(argv[i], tc, argc > 1 && !opt->no_filename, opt->indent, json, ev) != kExitOk)
      status = kExitBadData;
  }
  CORBA_Object_release((CORBA_Object)tc, ev);
  return status;
}

// argv: TYPE-TEXT and VALUE-TEXT alone.
static int run_encode(int argc, char **argv, const struct Idl *idl, int value_only, int json,
                      CORBA_Environment *ev)
{
  if (argc != 2)
    return usage_error("encode: %s", "needs a TYPE-TEXT and a VALUE-TEXT");

  CORBA_TypeCode tc = type_of(idl, argv[0], ev);
  if (ev->_major != CORBA_NO_EXCEPTION)
    return report("TYPE-TEXT", 0, ev);
  CORBA_any *any =
      json ? Nuvak_any_from_json(tc, argv[1], ev) : Nuvak_any_from_string(tc, argv[1], ev);
  CORBA_Object_release((CORBA_Object)tc, ev);
  if (ev->_major != CORBA_NO_EXCEPTION)
    return report("VALUE-TEXT", 0, ev);
  CORBA_sequence_octet *bytes =
      value_only ? Nuvak_cdr_encode_value(any, ev) : Nuvak_cdr_encode(any, ev);
  CORBA_free(any);
  if (ev->_major != CORBA_NO_EXCEPTION)
    return report("encode", 0, ev);
  fwrite(bytes->_buffer, 1, bytes->_length, stdout); // a failed write is reported at the flush
  CORBA_free(bytes);
  return kExitOk;
}

int main(int argc, char **argv)
{
  static struct Options opt;
  int operands = 0;
  // IDL options may come before the command.
  int first = 1;
  for (; first < argc; first++) {
    int status = kExitOk;
    const int taken = idl_option(argc, argv, &first, &opt, &status);
    if (taken < 0)
      return status;
    if (taken == 0)
      break;
  }
  if (first >= argc)
    return usage_error("%s", "no command given");
  const char *command = argv[first];
  argc -= first - 1;
  argv += first - 1;
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
    opt.help = 1;
  } else if (strcmp(command, "print") != 0 && strcmp(command, "encode") != 0 &&
             strcmp(command, "types") != 0) {
    return usage_error("unknown command '%s'", command);
  } else {
    int status = parse_options(command, argc - 2, argv + 2, &opt, &operands);
    if (status != kExitOk)
      return status;
  }
  if (opt.help) {
    fputs(kUsage, stdout);
    return finish_output(kExitOk);
  }

  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  // JSON is broken into lines (two spaces per level) when --indent asks for any.
  const long json = !opt.json ? -1L
                              : (long)((opt.indent > 0 ? NUVAK_JSON_INDENT : 0u) |
                                       (opt.value_type == NULL ? NUVAK_JSON_WITH_TYPE : 0u));
  static struct Idl idl;
  int status = strcmp(command, "types") == 0 ? run_types(operands, argv + 2, &opt, &ev)
                                             : load_idl(&opt, &idl, &ev);
  if (status == kExitOk && strcmp(command, "print") == 0)
    status = run_print(operands, argv + 2, &opt, &idl, json, &ev);
  else if (status == kExitOk && strcmp(command, "encode") == 0)
    status = run_encode(operands, argv + 2, &idl, opt.value_only, opt.json, &ev);
  free_idl(&idl);
  for (int i = 0; i < opt.cpp_count; i++)
    free(opt.cpp[i]);
  return finish_output(status);
}
