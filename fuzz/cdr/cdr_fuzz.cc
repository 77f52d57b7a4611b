// Coverage-guided fuzzing of the CDR decoders. Each input is read as an encapsulated any
// (Nuvak_cdr_decode) and as the value alone of each type in a fixed table (the types of the
// seed corpus, which holds encapsulations another ORB wrote, and a few more). Every call must
// give an any and no exception, or MARSHAL or IMP_LIMIT with a minor code inside the input and
// nothing allocated; what decodes must encode again, decode to an equal value and encode to the
// same bytes. Violations abort; sanitizer reports, leaks, hangs and large allocations fail too.
#include <glib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "nuvak/corba.h"

namespace {

// Does not return, so code after a check may rely on its condition, and callers have nothing to
// free before calling it.
[[noreturn]] void violation(const char *what, const char *detail = "")
{
  fprintf(stderr, "cdr_fuzz: %s%s%s\n", what, *detail ? ": " : "", detail);
  abort();
}

// what describes the failure, not the rule; the text of cond is printed after it. The do/while
// makes the macro one statement, so it can stand in an unbraced if.
#define CHECK(cond, what)                                                                          \
  do {                                                                                             \
    if (!(cond))                                                                                   \
      violation(what, #cond);                                                                      \
  } while (0)

// One reference each, held for the whole process (never destroyed, so that the leak check at
// exit still sees them).
std::vector<CORBA_TypeCode> &g_types = *new std::vector<CORBA_TypeCode>;

// The creators are called without an environment, so a refused type shows only as a null result;
// the check turns that into an abort instead of a null entry, which decode_and_check would take
// for an encapsulated any. The table holds the reference, so callers may nest the result in
// further types without releasing it.
CORBA_TypeCode keep(CORBA_TypeCode tc)
{
  CHECK(tc != nullptr, "a table TypeCode could not be made");
  g_types.push_back(tc);
  return tc;
}

CORBA_TypeCode make_struct(const char *name, std::vector<CORBA_StructMember> members,
                           bool exception = false)
{
  // The sequence borrows the vector's storage (release flag 0), which lives until the creator has
  // returned.
  CORBA_StructMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                            static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
  return keep(exception
                  ? CORBA_ORB_create_exception_tc(nullptr, "IDL:fuzz/X:1.0", name, &seq, nullptr)
                  : CORBA_ORB_create_struct_tc(nullptr, "IDL:fuzz/S:1.0", name, &seq, nullptr));
}

// A union over disc whose labels are the given integers (stored as disc's width), the last
// member being the default when with_default is set.
template <class Label>
CORBA_TypeCode make_union(CORBA_TypeCode disc, std::vector<Label> labels,
                          std::vector<CORBA_TypeCode> types, bool with_default)
{
  static const CORBA_octet zero = 0;
  std::vector<CORBA_UnionMember> members(types.size());
  for (size_t i = 0; i < types.size(); i++) {
    // A default member is marked by an octet label of value 0, whatever the discriminator's type.
    // With labels {1, 2, 3, 0} and four types, i == 3 is the default and the last 0 in labels is a
    // filler that is not read.
    const bool is_default = with_default && i + 1 == types.size();
    // The label points straight into labels, so Label must have the in-memory size of the
    // discriminator; an enum therefore takes CORBA_unsigned_long.
    members[i] = {const_cast<CORBA_char *>("m"),
                  {is_default ? TC_CORBA_octet : disc,
                   is_default ? const_cast<CORBA_octet *>(&zero) : static_cast<void *>(&labels[i]),
                   CORBA_FALSE},
                  types[i],
                  nullptr};
  }
  CORBA_UnionMemberSeq seq{static_cast<CORBA_unsigned_long>(members.size()),
                           static_cast<CORBA_unsigned_long>(members.size()), members.data(), 0};
  return keep(CORBA_ORB_create_union_tc(nullptr, "IDL:fuzz/U:1.0", "U", disc, &seq, nullptr));
}

// Parts such as color and point are made before the types that contain them, and are table entries
// in their own right.
void make_types()
{
  CORBA_Identifier colors[] = {const_cast<CORBA_char *>("red"), const_cast<CORBA_char *>("green"),
                               const_cast<CORBA_char *>("blue")};
  CORBA_EnumMemberSeq color_seq{3, 3, colors, 0};
  CORBA_TypeCode color =
      keep(CORBA_ORB_create_enum_tc(nullptr, "IDL:fuzz/Color:1.0", "Color", &color_seq, nullptr));
  CORBA_TypeCode point = make_struct("Point", {{const_cast<CORBA_char *>("x"), TC_CORBA_long, 0},
                                               {const_cast<CORBA_char *>("y"), TC_CORBA_long, 0}});
  // The members alternate in alignment to exercise padding: counted from a multiple of 8, o is at
  // 0, p at 4 to 11 and d at 16. The string then leaves h at an offset that depends on its length.
  make_struct("Nested", {{const_cast<CORBA_char *>("o"), TC_CORBA_octet, 0},
                         {const_cast<CORBA_char *>("p"), point, 0},
                         {const_cast<CORBA_char *>("d"), TC_CORBA_double, 0},
                         {const_cast<CORBA_char *>("s"), TC_CORBA_string, 0},
                         {const_cast<CORBA_char *>("h"), TC_CORBA_short, 0}});
  make_struct("Line", {{const_cast<CORBA_char *>("a"), point, 0},
                       {const_cast<CORBA_char *>("b"), point, 0}});
  make_struct("Oops",
              {{const_cast<CORBA_char *>("code"), TC_CORBA_long, 0},
               {const_cast<CORBA_char *>("why"), TC_CORBA_string, 0}},
              true);
  CORBA_TypeCode empty = make_struct("Empty", {});
  // An element of this sequence takes no octets, so the input left over sets no limit on the
  // length it can claim.
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, empty, nullptr));
  // A bound of 0 means unbounded; this one allows at most 4 elements.
  keep(CORBA_ORB_create_sequence_tc(nullptr, 4, TC_CORBA_long, nullptr));
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, point, nullptr));
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, TC_CORBA_string, nullptr));
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, TC_CORBA_octet, nullptr));
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, TC_CORBA_boolean, nullptr));
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, color, nullptr));
  keep(CORBA_ORB_create_sequence_tc(nullptr, 0, TC_CORBA_any, nullptr));
  // Two rows of three shorts: 6 elements in 12 octets, with no length on the wire.
  CORBA_TypeCode row = keep(CORBA_ORB_create_array_tc(nullptr, 3, TC_CORBA_short, nullptr));
  keep(CORBA_ORB_create_array_tc(nullptr, 2, row, nullptr));
  CORBA_TypeCode alias1 =
      keep(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/A1:1.0", "A1", TC_CORBA_long, nullptr));
  // An alias of an alias, so reaching the long takes two steps.
  keep(CORBA_ORB_create_alias_tc(nullptr, "IDL:fuzz/A2:1.0", "A2", alias1, nullptr));
  make_union<CORBA_long>(TC_CORBA_long, {1, 2, 3, 0},
                         {TC_CORBA_long, TC_CORBA_string, TC_CORBA_string, TC_CORBA_double}, true);
  // The enumerator blue (2) has no label and there is no default, so it selects no member.
  make_union<CORBA_unsigned_long>(color, {0, 1}, {TC_CORBA_long, TC_CORBA_string}, false);
  make_union<CORBA_char>(TC_CORBA_char, {'a', 'b', 0},
                         {TC_CORBA_long, TC_CORBA_short, TC_CORBA_octet}, true);
  make_union<CORBA_boolean>(TC_CORBA_boolean, {1}, {TC_CORBA_long}, false);
  // Both boolean values have a label here, whereas the union before leaves false without a member.
  make_union<CORBA_boolean>(TC_CORBA_boolean, {1, 0}, {TC_CORBA_long, TC_CORBA_short}, false);
  make_union<CORBA_wchar>(TC_CORBA_wchar, {'a', 0}, {TC_CORBA_wstring, TC_CORBA_long_double}, true);
  keep(CORBA_ORB_create_string_tc(nullptr, 8, nullptr));
  keep(CORBA_ORB_create_wstring_tc(nullptr, 2, nullptr));
  // Five digits, two of them after the point: with the sign that is six half-octets, or 3 octets.
  keep(CORBA_ORB_create_fixed_tc(nullptr, 5, 2, nullptr));
  keep(CORBA_ORB_create_interface_tc(nullptr, "IDL:omg.org/CORBA/Object:1.0", "", nullptr));
  for (CORBA_TypeCode tc : {TC_null,
                            TC_void,
                            TC_CORBA_short,
                            TC_CORBA_unsigned_short,
                            TC_CORBA_long,
                            TC_CORBA_unsigned_long,
                            TC_CORBA_long_long,
                            TC_CORBA_unsigned_long_long,
                            TC_CORBA_float,
                            TC_CORBA_double,
                            TC_CORBA_long_double,
                            TC_CORBA_boolean,
                            TC_CORBA_char,
                            TC_CORBA_octet,
                            TC_CORBA_wchar,
                            TC_CORBA_string,
                            TC_CORBA_wstring,
                            TC_CORBA_any,
                            TC_CORBA_TypeCode,
                            TC_CORBA_Principal,
                            TC_CORBA_Object,
                            TC_DynamicAny_NameValuePair})
    g_types.push_back(tc);
}

// A call that raised must have raised MARSHAL or IMP_LIMIT, saying where in the input.
void check_failure(const CORBA_Environment &ev, const CORBA_any *got, size_t size)
{
  CHECK(got == nullptr, "a decode raised and returned an any");
  // Checked before the strcmp and the cast below, which need _id and _value to be set.
  CHECK(ev._major == CORBA_SYSTEM_EXCEPTION && ev._id && ev._value, "a decode raised oddly");
  if (strcmp(ev._id, ex_CORBA_MARSHAL) != 0 && strcmp(ev._id, ex_CORBA_IMP_LIMIT) != 0)
    violation("a decode raised another exception than MARSHAL or IMP_LIMIT", ev._id);
  const auto *sys = static_cast<const CORBA_SystemException *>(ev._value);
  CHECK(sys->completed == CORBA_COMPLETED_NO, "not COMPLETED_NO");
  // Allows a little past the end: for a 5-octet input, minor codes up to 21 pass.
  CHECK(sys->minor <= size + 16, "the minor code is no offset near the input");
}

// What decoded encodes again, to an equal value, and then to the same bytes.
void check_round_trip(const CORBA_any *got, bool with_type)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  // The encoder and the decoder below must be chosen by the same flag: with_type carries the
  // TypeCode in the bytes, while the value form needs got->_type handed back to it.
  auto encode = with_type ? Nuvak_cdr_encode : Nuvak_cdr_encode_value;
  CORBA_sequence_octet *enc = encode(got, &ev);
  if (ev._major != CORBA_NO_EXCEPTION)
    violation("a decoded value does not encode", ev._id);
  CORBA_any *again =
      with_type ? Nuvak_cdr_decode(enc, &ev) : Nuvak_cdr_decode_value(enc, got->_type, &ev);
  if (ev._major != CORBA_NO_EXCEPTION)
    violation("an encoding does not decode", ev._id);
  CHECK(Nuvak_any_equivalent(got, again, &ev), "the value changed on its way round");
  CHECK(ev._major == CORBA_NO_EXCEPTION, "Nuvak_any_equivalent raised");
  CORBA_sequence_octet *enc2 = encode(again, &ev);
  CHECK(ev._major == CORBA_NO_EXCEPTION && enc2, "the value read back does not encode");
  // The two encodings are compared with each other and not with the fuzz input, which may differ,
  // for example in byte order.
  CHECK(enc2->_length == enc->_length && memcmp(enc2->_buffer, enc->_buffer, enc->_length) == 0,
        "one value, two encodings");
  CORBA_free(enc2);
  CORBA_free(again);
  CORBA_free(enc);
}

// A null tc reads the input as an encapsulated any that brings its own type; otherwise the input
// is the value of tc alone.
void decode_and_check(const CORBA_sequence_octet *in, CORBA_TypeCode tc)
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_any *got = tc ? Nuvak_cdr_decode_value(in, tc, &ev) : Nuvak_cdr_decode(in, &ev);
  if (ev._major != CORBA_NO_EXCEPTION) {
    check_failure(ev, got, in->_length);
  } else {
    CHECK(got && got->_type, "a decode returned no any without raising");
    check_round_trip(got, tc == nullptr);
  }
  CORBA_free(got);
  // Freed only now because check_failure reads the exception's id and value.
  CORBA_exception_free(&ev);
}

void log_handler(const gchar *, GLogLevelFlags, const gchar *message, gpointer)
{
  violation("the decoders log nothing", message ? message : "");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  // Asks GLib's slice allocator to use plain malloc, so that the sanitizers can see each block.
  // The last argument 0 keeps a setting already in the environment.
  setenv("G_SLICE", "always-malloc", 0);
  // Installed before the table is built, so a message logged while making the types aborts as
  // well.
  g_log_set_default_handler(log_handler, nullptr);
  make_types();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  // The sequence length is 32 bits wide, and the cast below would cut a larger size short.
  if (size > UINT32_MAX)
    return 0;
  // Borrows the fuzzer's buffer without copying it: the const_cast only satisfies the field's
  // type, and the false release flag keeps ownership with the caller.
  CORBA_sequence_octet in{static_cast<CORBA_unsigned_long>(size),
                          static_cast<CORBA_unsigned_long>(size), const_cast<uint8_t *>(data),
                          CORBA_FALSE};
  decode_and_check(&in, nullptr);
  // One input costs a decode for each table entry, so every type added to make_types slows each
  // run.
  for (CORBA_TypeCode tc : g_types)
    decode_and_check(&in, tc);
  return 0;
}
