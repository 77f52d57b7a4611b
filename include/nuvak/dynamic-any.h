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
// A handle is released with CORBA_Object_release.
typedef CORBA_Object DynamicAny_DynAny;
typedef CORBA_Object DynamicAny_DynEnum;
typedef CORBA_Object DynamicAny_DynStruct;
typedef CORBA_Object DynamicAny_DynUnion;
typedef CORBA_Object DynamicAny_DynSequence;
typedef CORBA_Object DynamicAny_DynArray;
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
// value when _value is null). BAD_PARAM for a null any or type; NO_MEMORY. The factory is not
// read.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any(
    DynamicAny_DynAnyFactory factory, const CORBA_any *value, CORBA_Environment *ev);
// (transfer full) A new DynAny over the default value of the type. BAD_PARAM; NO_MEMORY.
NUVAK_API DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(
    DynamicAny_DynAnyFactory factory, CORBA_TypeCode type, CORBA_Environment *ev);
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
// Replaces the value by a deep copy of the any's (TypeMismatch unless the types are equal).
// Components are invalidated; a component becomes a top-level DynAny of its own.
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
// BAD_PARAM for a null string.
NUVAK_API void DynamicAny_DynAny_insert_string(DynamicAny_DynAny obj, const CORBA_char *value,
                                               CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_typecode(DynamicAny_DynAny obj, CORBA_TypeCode value,
                                                 CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynAny_insert_reference(DynamicAny_DynAny obj, CORBA_Object value,
                                                  CORBA_Environment *ev);
// BAD_PARAM for a null any.
NUVAK_API void DynamicAny_DynAny_insert_any(DynamicAny_DynAny obj, const CORBA_any *value,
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

// --- DynStruct ---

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
NUVAK_API void DynamicAny_DynSequence_set_elements(DynamicAny_DynSequence obj,
                                                   const DynamicAny_AnySeq *value,
                                                   CORBA_Environment *ev);
// (transfer full) (nullable) The elements as component DynAnys over them.
NUVAK_API DynamicAny_DynAnySeq *
DynamicAny_DynSequence_get_elements_as_dyn_any(DynamicAny_DynSequence obj, CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynSequence_set_elements_as_dyn_any(DynamicAny_DynSequence obj,
                                                              const DynamicAny_DynAnySeq *value,
                                                              CORBA_Environment *ev);

// --- DynUnion ---
// get_discriminator, set_discriminator, set_to_default_member, set_to_no_active_member and
// member are not implemented: they raise NO_IMPLEMENT and change nothing.

NUVAK_API DynamicAny_DynAny DynamicAny_DynUnion_get_discriminator(DynamicAny_DynUnion obj,
                                                                  CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynUnion_set_discriminator(DynamicAny_DynUnion obj, DynamicAny_DynAny d,
                                                     CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynUnion_set_to_default_member(DynamicAny_DynUnion obj,
                                                         CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynUnion_set_to_no_active_member(DynamicAny_DynUnion obj,
                                                           CORBA_Environment *ev);
NUVAK_API CORBA_boolean DynamicAny_DynUnion_has_no_active_member(DynamicAny_DynUnion obj,
                                                                 CORBA_Environment *ev);
NUVAK_API CORBA_TCKind DynamicAny_DynUnion_discriminator_kind(DynamicAny_DynUnion obj,
                                                              CORBA_Environment *ev);
NUVAK_API DynamicAny_DynAny DynamicAny_DynUnion_member(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev);
NUVAK_API DynamicAny_FieldName DynamicAny_DynUnion_member_name(DynamicAny_DynUnion obj,
                                                               CORBA_Environment *ev);
NUVAK_API CORBA_TCKind DynamicAny_DynUnion_member_kind(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev);

// --- DynArray ---
// Not implemented: they raise NO_IMPLEMENT and change nothing.

NUVAK_API DynamicAny_AnySeq *DynamicAny_DynArray_get_elements(DynamicAny_DynArray obj,
                                                              CORBA_Environment *ev);
NUVAK_API void DynamicAny_DynArray_set_elements(DynamicAny_DynArray obj,
                                                const DynamicAny_AnySeq *value,
                                                CORBA_Environment *ev);

#ifdef __cplusplus
}
#endif

#endif
