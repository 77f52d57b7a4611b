// Operations on values laid out by TypeCode: allocation, deep copy and free, strings and anys,
// and the text, JSON and CDR forms of values. Plain C99; failures travel in the
// CORBA_Environment. Included by nuvak/corba.h.
#ifndef NUVAK_VALUES_H
#define NUVAK_VALUES_H

#include "nuvak/corba.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Value memory ---
// Blocks from these allocators carry what their free needs, so Nuvak_free (CORBA_free) of any
// of them frees everything the values in it hold, to any depth. Allocation failure, or a size
// that cannot be had, gives null; nothing aborts.

// Size in bytes of one value of the type (SIZE_MAX when no value of it could be held).
NUVAK_API size_t Nuvak_gather_alloc_info(CORBA_TypeCode tc);
// Alignment in bytes of one value of the type as a struct member (1 for a null TypeCode).
NUVAK_API size_t Nuvak_TypeCode_alignment(CORBA_TypeCode tc);
// (transfer full) Zero-filled memory for one value of the type; any records in it own what is
// later put in them (_release set).
NUVAK_API void *Nuvak_alloc_by_tc(CORBA_TypeCode tc);
// (transfer full) Zero-filled memory for n consecutive values (n = 0 included). Any records in
// it own what is later put in them (_release set).
NUVAK_API void *Nuvak_alloc_tcval(CORBA_TypeCode tc, size_t n);
// Deep copy of one value from *src to *dest, which must be large enough; what dest held is
// overwritten, not released.
// Both cursors are aligned to the type first and left at start plus size.
NUVAK_API void Nuvak_copy_value_core(const void **src, void **dest, CORBA_TypeCode tc);
// A value nests too deeply when anys nest in it more than 128 deep (the outermost any counting
// as the first; an any whose value takes no bytes is no level), or when it is more than 512
// levels deep: a value's depth is its type's (each struct, union, sequence, array, exception or
// alias one level more than its parts, a basic type one, at most 64), and each any in it whose
// value takes bytes adds its own type's depth to the whole depth of the value holding it,
// wherever in it the any stands; a value of a recursive type may be 1,024 levels deep when each
// sequence of the recursive type it goes into counts its depth again (the 512 then bound the
// rest). No call of the ORB builds such a value; every call that walks one
// refuses it. (transfer full) New memory holding a deep copy of one value; null on failure (memory
// ran out, or a value nested too deeply).
NUVAK_API void *Nuvak_copy_value(const void *value, CORBA_TypeCode tc);
// Frees a block from the ORB's allocators and what its values hold. Null is ignored.
NUVAK_API void Nuvak_free(void *mem);
// The same as Nuvak_free; used on the path of a last release.
NUVAK_API void Nuvak_free_T(void *mem);
NUVAK_API void CORBA_free(void *mem);
// (transfer full) A zero-filled record of the sequence type (_release false: set it when the
// record is to own the buffer put in it).
NUVAK_API void *Nuvak_small_alloc(CORBA_TypeCode seq_tc);
// (transfer full) A zero-filled buffer for n elements of the sequence type.
NUVAK_API void *Nuvak_small_allocbuf(CORBA_TypeCode seq_tc, CORBA_unsigned_long n);
// Whether two anys hold equivalent types and equal values. Values nested too deeply (see
// Nuvak_copy_value), which no call of the ORB builds, raise BAD_PARAM.
NUVAK_API CORBA_boolean Nuvak_any_equivalent(const CORBA_any *a, const CORBA_any *b,
                                             CORBA_Environment *ev);

// (transfer full) Strings in ORB memory; freed with CORBA_free. Null is duplicated as null.
NUVAK_API CORBA_char *CORBA_string_dup(const CORBA_char *str);
// (transfer full) Room for len characters and the terminator, zero-filled.
NUVAK_API CORBA_char *CORBA_string_alloc(CORBA_unsigned_long len);
NUVAK_API CORBA_wchar *CORBA_wstring_alloc(CORBA_unsigned_long len);
NUVAK_API CORBA_wchar *CORBA_wstring_dup(const CORBA_wchar *str);
// (transfer full) A new empty any record: no type, no value, _release set.
NUVAK_API CORBA_any *CORBA_any__alloc(void); // NOLINT(bugprone-reserved-identifier)
// Deep copy of src's type and value into dest, which then owns the value (_release set). What
// dest held before is released. When memory runs out, or src is nested too deeply (see
// Nuvak_copy_value), dest is left empty.
NUVAK_API void CORBA_any__copy(CORBA_any *dest, // NOLINT(bugprone-reserved-identifier)
                               const CORBA_any *src);

// --- Values and TypeCodes as text ---
// Types are written as IDL: `struct Line { struct Point { double x; double y; } a; Point b; }`.
// A named type is declared in full where the text first uses it and by its name afterwards; a
// repository id is written after the name unless it is "IDL:<name>:1.0". Values are literals led
// by their type: `long 42`, `sequence<string> ["a", "b"]`, `Point { x: 1, y: 2 }`. The readers
// accept exactly what the printers write; the README gives the grammar. Results are new
// (transfer full): strings and anys are freed with CORBA_free, TypeCodes released.

// The text of a type. A null TypeCode, or a handle that is no TypeCode, raises BAD_PARAM.
NUVAK_API CORBA_char *Nuvak_TypeCode_to_string(CORBA_TypeCode tc, CORBA_Environment *ev);
// The type the text describes, CORBA_TypeCode_equal to the one printed. Bad text raises
// ParseError (ex_Nuvak_ParseError, with a Nuvak_ParseError value); null text BAD_PARAM.
NUVAK_API CORBA_TypeCode Nuvak_TypeCode_from_string(const CORBA_char *text, CORBA_Environment *ev);
// The any's type and value on one line. Floating values are written in the shortest form that
// reads back to the same bits (a NaN as nan or -nan, with its payload unless it is the default
// quiet NaN: nan(0x1)), strings as printable ASCII with escapes.
// A null any raises BAD_PARAM; so do values nested too deeply, which no call builds, and
// values holding, at any depth, a handle that is no TypeCode or a sequence longer than its bound
// or with elements but no buffer (elements that take no bytes need none).
NUVAK_API CORBA_char *Nuvak_any_to_string(const CORBA_any *value, CORBA_Environment *ev);
// The same text broken into lines, indent spaces per level (0 gives the one-line form): the
// type's structs, exceptions, unions and enums one member, case or enumerator per line, and the
// value's structs, unions, sequences and arrays one part per line.
NUVAK_API CORBA_char *Nuvak_any_to_string_indented(const CORBA_any *value,
                                                   CORBA_unsigned_long indent,
                                                   CORBA_Environment *ev);
// A new any holding the value the text gives. With tc, the text may leave out the type (a type
// it gives must be equivalent to tc) and the any has type tc; without, the text must give it.
// Bad text raises ParseError and allocates nothing, a value nested too deeply included (the
// result is the outermost any; ParseError names where the any too deep begins); null text, or a
// tc that is no TypeCode, raises BAD_PARAM.
NUVAK_API CORBA_any *Nuvak_any_from_string(CORBA_TypeCode tc, const CORBA_char *text,
                                           CORBA_Environment *ev);

// --- Values as JSON ---
// Values in the form other programs read (RFC 8259, UTF-8), one form per kind as the README's
// table gives it: structs and exceptions as objects of their members in order, unions as
// {"$discriminator": d, "<member>": v}, sequences and arrays as arrays, enums by name, numbers
// written exactly (NaN and the infinities as "NaN", "Infinity", "-Infinity"), strings and chars
// as strings, TypeCodes as their text form, anys as {"type": "<type text>", "value": v}, nil
// references and values of no parts as null.

// Flags of Nuvak_any_to_json: the text broken into lines, two spaces per level; the value
// wrapped with its type, as an any is written.
#define NUVAK_JSON_INDENT 1u
#define NUVAK_JSON_WITH_TYPE 2u

// (transfer full) The any's value as JSON, or with NUVAK_JSON_WITH_TYPE the wrapped form of the
// any (null for an any without a type). Bytes of a string or char that are not UTF-8 and wide
// strings holding a lone surrogate raise DATA_CONVERSION; a non-nil object reference IMP_LIMIT, as
// does a text past 256 MiB; a null any, unknown flags, a value missing without the wrapped form
// and what Nuvak_any_to_string refuses raise BAD_PARAM.
NUVAK_API CORBA_char *Nuvak_any_to_json(const CORBA_any *value, CORBA_unsigned_long flags,
                                        CORBA_Environment *ev);
// A new any of type tc holding the value the JSON gives; with a nil tc the JSON is the wrapped
// form, which gives the type. Objects may give members in any order; unknown and missing
// members are refused, and a union's member alone is enough when its name selects the
// discriminator (one label, not the default). Bad JSON, and a value that does not fit the
// type, raise ParseError with the byte offset of the JSON value and a message naming where it
// stands (`items[3].price`); a string longer than its bound raises BAD_PARAM, as do null text
// and a tc that is no TypeCode. Nothing is left allocated after a failure.
NUVAK_API CORBA_any *Nuvak_any_from_json(CORBA_TypeCode tc, const CORBA_char *json,
                                         CORBA_Environment *ev);

// --- CDR encapsulations ---
// The form in which CORBA peers exchange values: an octet giving the byte order (0 big-endian,
// 1 little-endian), then the data, each primitive aligned to its size from that first octet.
// Encoding writes the machine's byte order; decoding reads either.

// (transfer full) An encapsulation of the any as a request carries one: its TypeCode, then its
// value. Raises BAD_PARAM for a null any, a value that is missing or a handle in it (at any
// depth) that is no TypeCode or a fixed value that is no packed decimal, MARSHAL for a value no
// peer could read back (a boolean other than 0 or 1, an enum ordinal past its enumerators, a
// bound exceeded), IMP_LIMIT for values of kinds this ORB cannot represent on the wire (value
// types and boxes, Principal, native, non-nil object references) and for values nested too
// deeply, which no call builds; then returns null.
NUVAK_API CORBA_sequence_octet *Nuvak_cdr_encode(const CORBA_any *value, CORBA_Environment *ev);
// (transfer full) The same for the value alone, without its TypeCode.
NUVAK_API CORBA_sequence_octet *Nuvak_cdr_encode_value(const CORBA_any *value,
                                                       CORBA_Environment *ev);
// (transfer full) A new any holding the TypeCode and value of an encapsulation made as
// Nuvak_cdr_encode makes them. Bad data raises MARSHAL, whose minor code is the offset (from
// the first octet) of the primitive at which decoding stopped; kinds this ORB cannot represent
// raise IMP_LIMIT (minor code likewise); a value nested too deeply (see Nuvak_copy_value)
// raises MARSHAL at the start of the first any too deep; a null argument, or a tc that is no
// TypeCode, raises BAD_PARAM. Nothing is left allocated after a failure, which returns null.
NUVAK_API CORBA_any *Nuvak_cdr_decode(const CORBA_sequence_octet *data, CORBA_Environment *ev);
// (transfer full) A new any of type tc holding the value of an encapsulation of a value alone,
// as Nuvak_cdr_encode_value makes them; failures as for Nuvak_cdr_decode.
NUVAK_API CORBA_any *Nuvak_cdr_decode_value(const CORBA_sequence_octet *data, CORBA_TypeCode tc,
                                            CORBA_Environment *ev);

#ifdef __cplusplus
}
#endif

#endif
