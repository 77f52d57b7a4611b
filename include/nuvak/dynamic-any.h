// DynamicAny: build, inspect and change values whose type is known only at run time. A DynAny
// edits one value; a component DynAny edits a piece of its parent's value in place. Every
// operation reports failure through its CORBA_Environment and then returns the zero of its
// result type. A tree of DynAnys (a top-level DynAny and its components) is used by one thread
// at a time; separate trees may be used on separate threads.
#ifndef NUVAK_DYNAMIC_ANY_H
#define NUVAK_DYNAMIC_ANY_H

#include "nuvak/corba.h"

#ifdef __cplusplus
extern "C" {
#endif

// One kind of object serves every interface: each operation checks the kind of the value.
// A handle is released with CORBA_Object_release. Every handle, a component's included, keeps
// the whole tree of its DynAny alive: releasing the others never invalidates a component still
// held. A component is invalidated only when the storage it views goes.
typedef CORBA_Object DynamicAny_DynAny;
typedef CORBA_Object DynamicAny_DynEnum;
typedef CORBA_Object DynamicAny_DynStruct;
typedef CORBA_Object DynamicAny_DynUnion;
typedef CORBA_Object DynamicAny_DynSequence;
typedef CORBA_Object DynamicAny_DynArray;
typedef CORBA_Object DynamicAny_DynFixed;
typedef CORBA_Object DynamicAny_DynAnyFactory;
typedef CORBA_char *DynamicAny_FieldName;

typedef struct DynamicAny_NameValuePair {
  DynamicAny_FieldName id; // owned
  CORBA_any value;         // a copy of the member
} DynamicAny_NameValuePair;

typedef struct DynamicAny_NameDynAnyPair {
  DynamicAny_FieldName id; // owned
  DynamicAny_DynAny value; // owned reference
} DynamicAny_NameDynAnyPair;

NUVAK_DECLARE_SEQUENCE(DynamicAny_NameValuePairSeq, DynamicAny_NameValuePair);
NUVAK_DECLARE_SEQUENCE(DynamicAny_NameDynAnyPairSeq, DynamicAny_NameDynAnyPair);
typedef CORBA_sequence_CORBA_any DynamicAny_AnySeq;
typedef CORBA_sequence_CORBA_Object DynamicAny_DynAnySeq;

// --- Factory and default values ---

// (transfer full) A new DynAny over a deep copy of the any's value (over the type's default
// value when _value is null). BAD_PARAM for a null any or type, or for a value nested too
// deeply (see Nuvak_copy_value; the any given is the outermost); NO_MEMORY. The factory is not
// read.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any(
    DynamicAny_DynAnyFactory factory, const CORBA_any *value, CORBA_Environment *ev);
// (transfer full) A new DynAny over the default value of the type. BAD_PARAM; NO_MEMORY.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(
    DynamicAny_DynAnyFactory factory, CORBA_TypeCode type, CORBA_Environment *ev);
// (transfer full) The same as create_dyn_any: no value here can be truncated.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any_without_truncation(
    DynamicAny_DynAnyFactory factory, const CORBA_any *value, CORBA_Environment *ev);
// (transfer full) (nullable) One new DynAny per any, in order, as create_dyn_any makes them
// (allow_truncate is not read). All or nothing: when one any fails, its exception is raised and
// no DynAny is left. BAD_PARAM for a null sequence, or a null buffer under a non-zero length.
NUVAK_API DynamicAny_DynAnySeq *DynamicAny_DynAnyFactory_create_multiple_dyn_anys(
    DynamicAny_DynAnyFactory factory, const DynamicAny_AnySeq *values, CORBA_boolean allow_truncate,
    CORBA_Environment *ev);
// (transfer full) (nullable) One new any per DynAny, in order, as to_any makes them. All or
// nothing, as above.
NUVAK_API DynamicAny_AnySeq *DynamicAny_DynAnyFactory_create_multiple_anys(
    DynamicAny_DynAnyFactory factory, const DynamicAny_DynAnySeq *values, CORBA_Environment *ev);
// (transfer full) (nullable) New ORB memory holding the default value of the type: zeros,
// empty strings, nil references, the null TypeCode, empty sequences. Null when it cannot be had.
NUVAK_API void *Nuvak_dynany_new_default(CORBA_TypeCode type);

// The destroy function of every DynAny object: the ORB calls it when the last reference is
// released. Callers release DynAnys with CORBA_Object_release and never call it themselves.
NUVAK_API void DynamicAny_DynAny_release_fn(Nuvak_RootObject robj);

// Does nothing: a DynAny goes away when its last reference is released.
NUVAK_API void DynamicAny_DynAny_destroy(DynamicAny_DynAny obj, CORBA_Environment *ev);

// --- Whole value ---

// (transfer full) The DynAny's type.
NUVAK_API CORBA_TypeCode DynamicAny_DynAny_type(DynamicAny_DynAny obj, CORBA_Environment *ev);
// Replaces the value by a deep copy of the any's (TypeMismatch unless the types are equal;
// InvalidValue when the DynAny's value would then nest too deeply, as Nuvak_copy_value says). The
// DynAny's components are invalidated. On a component the value is written in place: the parent and
// every other component over that storage see it, and components over storage the old value held
// (strings, sequence buffers, a union's member) are invalidated. A component needs a value
// (InvalidValue for an any without one).
NUVAK_API void DynamicAny_DynAny_from_any(DynamicAny_DynAny obj, const CORBA_any *value,
                                          CORBA_Environment *ev);
// Replaces the value by a deep copy of the source's, as from_any does.
NUVAK_API void DynamicAny_DynAny_assign(DynamicAny_DynAny obj, DynamicAny_DynAny source,
                                        CORBA_Environment *ev);
// (transfer full) A new any holding a deep copy of the type and value; freed with CORBA_free.
NUVAK_API CORBA_any *DynamicAny_DynAny_to_any(DynamicAny_DynAny obj, CORBA_Environment *ev);
// Whether the two DynAnys hold equivalent types and equal values.
NUVAK_API CORBA_boolean DynamicAny_DynAny_equal(DynamicAny_DynAny obj, DynamicAny_DynAny other,
                                                CORBA_Environment *ev);
// (transfer full) A new DynAny: a deep copy of a top-level DynAny, or another component over
// the same storage for a component.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAny_copy(DynamicAny_DynAny obj, CORBA_Environment *ev);

// --- Typed insert and get ---
// They act on the value at the current position: TypeMismatch when its type is not the
// operation's, InvalidValue when there is none. Inserts copy the argument in and release what
// stood there; gets return a copy (transfer full) or 0 / null after raising.

NUVAK_API void DynamicAny_DynAny_insert_boolean(DynamicAny_DynAny obj, CORBA_boolean value,
                                                CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_octet(DynamicAny_DynAny obj, CORBA_octet value,
                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_char(DynamicAny_DynAny obj, CORBA_char value,
                                             CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_short(DynamicAny_DynAny obj, CORBA_short value,
                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_ushort(DynamicAny_DynAny obj, CORBA_unsigned_short value,
                                               CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_wchar(DynamicAny_DynAny obj, CORBA_wchar value,
                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_long(DynamicAny_DynAny obj, CORBA_long value,
                                             CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_ulong(DynamicAny_DynAny obj, CORBA_unsigned_long value,
                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_float(DynamicAny_DynAny obj, CORBA_float value,
                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_double(DynamicAny_DynAny obj, CORBA_double value,
                                               CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_longdouble(DynamicAny_DynAny obj, CORBA_long_double value,
                                                   CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_longlong(DynamicAny_DynAny obj, CORBA_long_long value,
                                                 CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_ulonglong(DynamicAny_DynAny obj,
                                                  CORBA_unsigned_long_long value,
                                                  CORBA_Environment *ev);
// Strings and wide strings of any bound: InvalidValue, with nothing written, for one longer than
// the bound of the current type; BAD_PARAM for a null string.
NUVAK_API void DynamicAny_DynAny_insert_string(DynamicAny_DynAny obj, const CORBA_char *value,
                                               CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_wstring(DynamicAny_DynAny obj, const CORBA_wchar *value,
                                                CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_typecode(DynamicAny_DynAny obj, CORBA_TypeCode value,
                                                 CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_reference(DynamicAny_DynAny obj, CORBA_Object value,
                                                  CORBA_Environment *ev);
// BAD_PARAM for a null any; InvalidValue when the DynAny's value would then nest too deeply (see
// Nuvak_copy_value: the DynAny's own any is the outermost, and the any put in stands below its
// type). insert_dyn_any and the setters of members and elements refuse the same.
NUVAK_API void DynamicAny_DynAny_insert_any(DynamicAny_DynAny obj, const CORBA_any *value,
                                            CORBA_Environment *ev);
// Inserts the value that the DynAny value holds, as insert_any of its to_any would. BAD_PARAM
// when value is nil, not a DynAny or invalidated. value may be obj itself or one of its
// components.
NUVAK_API void DynamicAny_DynAny_insert_dyn_any(DynamicAny_DynAny obj, DynamicAny_DynAny value,
                                                CORBA_Environment *ev);

NUVAK_API CORBA_boolean DynamicAny_DynAny_get_boolean(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_octet DynamicAny_DynAny_get_octet(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_char DynamicAny_DynAny_get_char(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_short DynamicAny_DynAny_get_short(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_short DynamicAny_DynAny_get_ushort(DynamicAny_DynAny obj,
                                                            CORBA_Environment *ev);
NUVAK_API CORBA_wchar DynamicAny_DynAny_get_wchar(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_long DynamicAny_DynAny_get_long(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_long DynamicAny_DynAny_get_ulong(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);
NUVAK_API CORBA_float DynamicAny_DynAny_get_float(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_double DynamicAny_DynAny_get_double(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_long_double DynamicAny_DynAny_get_longdouble(DynamicAny_DynAny obj,
                                                             CORBA_Environment *ev);
NUVAK_API CORBA_long_long DynamicAny_DynAny_get_longlong(DynamicAny_DynAny obj,
                                                         CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_long_long DynamicAny_DynAny_get_ulonglong(DynamicAny_DynAny obj,
                                                                   CORBA_Environment *ev);
NUVAK_API CORBA_char *DynamicAny_DynAny_get_string(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_wchar *DynamicAny_DynAny_get_wstring(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode DynamicAny_DynAny_get_typecode(DynamicAny_DynAny obj,
                                                        CORBA_Environment *ev);
NUVAK_API CORBA_Object DynamicAny_DynAny_get_reference(DynamicAny_DynAny obj,
                                                       CORBA_Environment *ev);
NUVAK_API CORBA_any *DynamicAny_DynAny_get_any(DynamicAny_DynAny obj, CORBA_Environment *ev);
// (transfer full) A new top-level DynAny over a copy of the any at the current position, as
// create_dyn_any of get_any would make it.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAny_get_dyn_any(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);

// --- Basic-type sequences ---
// They act on the DynAny's whole value, whatever its position, when it is a sequence or an
// array whose elements are of the operation's basic type (aliases followed); otherwise
// TypeMismatch. A get returns a new record holding a copy of the elements (null buffer when
// there are none), freed with CORBA_free. An insert copies the record's elements in, leaving the
// position at the first element (-1 when there is none): into a sequence it replaces the whole
// value (InvalidValue past the bound; components over dropped elements are invalidated), into
// an array it needs the array's length (InvalidValue otherwise). BAD_PARAM for a null record,
// InvalidValue for a null buffer under a non-zero length.

NUVAK_API void DynamicAny_DynAny_insert_boolean_seq(DynamicAny_DynAny obj,
                                                    const CORBA_BooleanSeq *value,
                                                    CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_octet_seq(DynamicAny_DynAny obj,
                                                  const CORBA_OctetSeq *value,
                                                  CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_char_seq(DynamicAny_DynAny obj, const CORBA_CharSeq *value,
                                                 CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_wchar_seq(DynamicAny_DynAny obj,
                                                  const CORBA_WCharSeq *value,
                                                  CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_short_seq(DynamicAny_DynAny obj,
                                                  const CORBA_ShortSeq *value,
                                                  CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_ushort_seq(DynamicAny_DynAny obj,
                                                   const CORBA_UShortSeq *value,
                                                   CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_long_seq(DynamicAny_DynAny obj, const CORBA_LongSeq *value,
                                                 CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_ulong_seq(DynamicAny_DynAny obj,
                                                  const CORBA_ULongSeq *value,
                                                  CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_longlong_seq(DynamicAny_DynAny obj,
                                                     const CORBA_LongLongSeq *value,
                                                     CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_ulonglong_seq(DynamicAny_DynAny obj,
                                                      const CORBA_ULongLongSeq *value,
                                                      CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_float_seq(DynamicAny_DynAny obj,
                                                  const CORBA_FloatSeq *value,
                                                  CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_double_seq(DynamicAny_DynAny obj,
                                                   const CORBA_DoubleSeq *value,
                                                   CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_longdouble_seq(DynamicAny_DynAny obj,
                                                       const CORBA_LongDoubleSeq *value,
                                                       CORBA_Environment *ev);

NUVAK_API CORBA_BooleanSeq *DynamicAny_DynAny_get_boolean_seq(DynamicAny_DynAny obj,
                                                              CORBA_Environment *ev);
NUVAK_API CORBA_OctetSeq *DynamicAny_DynAny_get_octet_seq(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);
NUVAK_API CORBA_CharSeq *DynamicAny_DynAny_get_char_seq(DynamicAny_DynAny obj,
                                                        CORBA_Environment *ev);
NUVAK_API CORBA_WCharSeq *DynamicAny_DynAny_get_wchar_seq(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);
NUVAK_API CORBA_ShortSeq *DynamicAny_DynAny_get_short_seq(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);
NUVAK_API CORBA_UShortSeq *DynamicAny_DynAny_get_ushort_seq(DynamicAny_DynAny obj,
                                                            CORBA_Environment *ev);
NUVAK_API CORBA_LongSeq *DynamicAny_DynAny_get_long_seq(DynamicAny_DynAny obj,
                                                        CORBA_Environment *ev);
NUVAK_API CORBA_ULongSeq *DynamicAny_DynAny_get_ulong_seq(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);
NUVAK_API CORBA_LongLongSeq *DynamicAny_DynAny_get_longlong_seq(DynamicAny_DynAny obj,
                                                                CORBA_Environment *ev);
NUVAK_API CORBA_ULongLongSeq *DynamicAny_DynAny_get_ulonglong_seq(DynamicAny_DynAny obj,
                                                                  CORBA_Environment *ev);
NUVAK_API CORBA_FloatSeq *DynamicAny_DynAny_get_float_seq(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev);
NUVAK_API CORBA_DoubleSeq *DynamicAny_DynAny_get_double_seq(DynamicAny_DynAny obj,
                                                            CORBA_Environment *ev);
NUVAK_API CORBA_LongDoubleSeq *DynamicAny_DynAny_get_longdouble_seq(DynamicAny_DynAny obj,
                                                                    CORBA_Environment *ev);

// --- Iteration ---

// Moves to component index; true when it exists. Otherwise the position becomes -1.
NUVAK_API CORBA_boolean DynamicAny_DynAny_seek(DynamicAny_DynAny obj, CORBA_long index,
                                               CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_long DynamicAny_DynAny_component_count(DynamicAny_DynAny obj,
                                                                CORBA_Environment *ev);
// (transfer full) (nullable) A new component DynAny over the value at the current position;
// nil without an exception when there is no current position.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAny_current_component(DynamicAny_DynAny obj,
                                                                CORBA_Environment *ev);
NUVAK_API CORBA_boolean DynamicAny_DynAny_next(DynamicAny_DynAny obj, CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_rewind(DynamicAny_DynAny obj, CORBA_Environment *ev);

// --- DynEnum ---

// (transfer full) The name of the current enumerator.
NUVAK_API CORBA_char *DynamicAny_DynEnum_get_as_string(DynamicAny_DynEnum obj,
                                                       CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynEnum_set_as_string(DynamicAny_DynEnum obj, const CORBA_char *value,
                                                CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_long DynamicAny_DynEnum_get_as_ulong(DynamicAny_DynEnum obj,
                                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynEnum_set_as_ulong(DynamicAny_DynEnum obj, CORBA_unsigned_long value,
                                               CORBA_Environment *ev);

// --- DynFixed ---
// A fixed<digits, scale> value as decimal text; another kind raises TypeMismatch.

// (transfer full) The value in decimal, with no leading zeros and no trailing zeros in the
// fraction: 123.45, -0.5, 7, 0.
NUVAK_API CORBA_char *DynamicAny_DynFixed_get_value(DynamicAny_DynFixed obj, CORBA_Environment *ev);
// Sets the value from a fixed literal as IDL writes it, blanks around it allowed (123.45, -0.5,
// .5, 1.5d). Fraction digits past the scale are dropped (not rounded), and then it returns
// false; otherwise true. TypeMismatch for a string that is no fixed literal, InvalidValue when
// its integer digits do not fit (the value then stays as it was); BAD_PARAM for a null string.
NUVAK_API CORBA_boolean DynamicAny_DynFixed_set_value(DynamicAny_DynFixed obj,
                                                      const CORBA_char *value,
                                                      CORBA_Environment *ev);

// --- DynStruct ---
// They serve structs and exceptions alike; another kind raises TypeMismatch.

// (transfer full) The name of the member at the current position.
NUVAK_API DynamicAny_FieldName DynamicAny_DynStruct_current_member_name(DynamicAny_DynStruct obj,
                                                                        CORBA_Environment *ev);
NUVAK_API CORBA_TCKind DynamicAny_DynStruct_current_member_kind(DynamicAny_DynStruct obj,
                                                                CORBA_Environment *ev);
// (transfer full) (nullable) The members as names and copies of their values.
NUVAK_API DynamicAny_NameValuePairSeq *DynamicAny_DynStruct_get_members(DynamicAny_DynStruct obj,
                                                                        CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynStruct_set_members(DynamicAny_DynStruct obj,
                                                const DynamicAny_NameValuePairSeq *value,
                                                CORBA_Environment *ev);
// (transfer full) (nullable) The members as names and component DynAnys over them.
NUVAK_API DynamicAny_NameDynAnyPairSeq *
DynamicAny_DynStruct_get_members_as_dyn_any(DynamicAny_DynStruct obj, CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynStruct_set_members_as_dyn_any(
    DynamicAny_DynStruct obj, const DynamicAny_NameDynAnyPairSeq *value, CORBA_Environment *ev);

// --- DynSequence ---

NUVAK_API CORBA_unsigned_long DynamicAny_DynSequence_get_length(DynamicAny_DynSequence obj,
                                                                CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynSequence_set_length(DynamicAny_DynSequence obj,
                                                 CORBA_unsigned_long len, CORBA_Environment *ev);
// (transfer full) (nullable) The elements as anys holding copies.
NUVAK_API DynamicAny_AnySeq *DynamicAny_DynSequence_get_elements(DynamicAny_DynSequence obj,
                                                                 CORBA_Environment *ev);
// Replaces the elements by copies of the anys, each of the element type (InvalidValue
// otherwise); the length becomes their number (InvalidValue past the bound). Nothing changes
// when one is refused. The sequence's components are invalidated; the position stays where it
// still names an element.
NUVAK_API void DynamicAny_DynSequence_set_elements(DynamicAny_DynSequence obj,
                                                   const DynamicAny_AnySeq *value,
                                                   CORBA_Environment *ev);
// (transfer full) (nullable) The elements as component DynAnys over them.
NUVAK_API DynamicAny_DynAnySeq *
DynamicAny_DynSequence_get_elements_as_dyn_any(DynamicAny_DynSequence obj, CORBA_Environment *ev);
// As set_elements, from the values the DynAnys hold, which may be this sequence's components.
NUVAK_API void DynamicAny_DynSequence_set_elements_as_dyn_any(DynamicAny_DynSequence obj,
                                                              const DynamicAny_DynAnySeq *value,
                                                              CORBA_Environment *ev);

// --- DynUnion ---
// A union's components are its discriminator (position 0) and, when the discriminator selects
// one, its active member (position 1): component_count is 2, or 1 with no active member, and
// typed inserts and gets at 0 and 1 act on the discriminator and on the member. Any write of
// the discriminator (set_discriminator, a typed insert at 0, a write through the component from
// get_discriminator) that selects another member releases the old member's storage,
// invalidates every component viewing it and gives the new member its default value; one that
// selects the same member keeps its value. A union value replaced whole (from_any or assign on
// a view of it or of an ancestor, a setter of an ancestor) invalidates the components over its
// member, whatever member the new value holds; those over its discriminator stay and read the
// new one. Every operation raises TypeMismatch on a DynAny that is not a union (aliases
// followed).

// (transfer full) A component viewing the discriminator. Writing through it changes the member
// as set_discriminator does, but leaves the union's position as it is (at 1 with the member
// gone: no position).
NUVAK_API DynamicAny_DynAny DynamicAny_DynUnion_get_discriminator(DynamicAny_DynUnion obj,
                                                                  CORBA_Environment *ev);
// Sets the discriminator to d's value: TypeMismatch unless d's type is equivalent to the
// discriminator type, BAD_PARAM for a d that is no valid DynAny. The position goes to 1 when a
// member is active, else to 0. d may be the union's own discriminator component.
NUVAK_API void DynamicAny_DynUnion_set_discriminator(DynamicAny_DynUnion obj, DynamicAny_DynAny d,
                                                     CORBA_Environment *ev);
// Sets the discriminator to a value no explicit label uses, making the default member active
// (with its default value, or the value it had when it was active already); TypeMismatch when
// the union has no default member. The position goes to 0. The value is the first free one
// counting up from just above the type's minimum for short, long and long long, from 0 for the
// other kinds (a char as the octet it is, an enum by ordinal).
NUVAK_API void DynamicAny_DynUnion_set_to_default_member(DynamicAny_DynUnion obj,
                                                         CORBA_Environment *ev);
// Sets the discriminator to a value no label uses, chosen as by set_to_default_member, so that
// no member is active; TypeMismatch when the union has a default member or its labels use every
// value of the discriminator type. The position goes to 0.
NUVAK_API void DynamicAny_DynUnion_set_to_no_active_member(DynamicAny_DynUnion obj,
                                                           CORBA_Environment *ev);
// Whether the discriminator selects no member.
NUVAK_API CORBA_boolean DynamicAny_DynUnion_has_no_active_member(DynamicAny_DynUnion obj,
                                                                 CORBA_Environment *ev);
// The kind of the discriminator type as declared (an alias is not followed).
NUVAK_API CORBA_TCKind DynamicAny_DynUnion_discriminator_kind(DynamicAny_DynUnion obj,
                                                              CORBA_Environment *ev);
// (transfer full) A component viewing the active member; InvalidValue when none is active.
NUVAK_API DynamicAny_DynAny DynamicAny_DynUnion_member(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev);
// (transfer full) The active member's name (absent: empty); InvalidValue when none is active.
NUVAK_API DynamicAny_FieldName DynamicAny_DynUnion_member_name(DynamicAny_DynUnion obj,
                                                               CORBA_Environment *ev);
// The kind of the active member's type as declared (an alias is not followed); InvalidValue when
// none is active.
NUVAK_API CORBA_TCKind DynamicAny_DynUnion_member_kind(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev);

// --- DynArray ---

// (transfer full) The elements as anys holding copies. TypeMismatch unless the DynAny is an
// array; InvalidValue when it holds no value.
NUVAK_API DynamicAny_AnySeq *DynamicAny_DynArray_get_elements(DynamicAny_DynArray obj,
                                                              CORBA_Environment *ev);
// Replaces every element by a copy of the matching any. Exactly as many anys as the array has
// elements (InvalidValue otherwise), each of a type equivalent to the element type
// (TypeMismatch otherwise); nothing changes when one is refused. The array's components are
// invalidated; other components over its elements see the new values. The position stays.
NUVAK_API void DynamicAny_DynArray_set_elements(DynamicAny_DynArray obj,
                                                const DynamicAny_AnySeq *value,
                                                CORBA_Environment *ev);
// (transfer full) The elements as component DynAnys over them.
NUVAK_API DynamicAny_DynAnySeq *DynamicAny_DynArray_get_elements_as_dyn_any(DynamicAny_DynArray obj,
                                                                            CORBA_Environment *ev);
// As set_elements, from the values the DynAnys hold (a nil or invalidated one: InvalidValue).
// The DynAnys may be components of this array: their values are copied before anything changes.
NUVAK_API void DynamicAny_DynArray_set_elements_as_dyn_any(DynamicAny_DynArray obj,
                                                           const DynamicAny_DynAnySeq *value,
                                                           CORBA_Environment *ev);

#ifdef __cplusplus
}
#endif

#endif
