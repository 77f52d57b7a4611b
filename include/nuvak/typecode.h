// TypeCodes: the kinds, the member records the creators take, the TypeCode constants, and
// the ORB's operations that create TypeCodes and query them. Plain C99; failures travel in the
// CORBA_Environment. Included by nuvak/corba.h.
#ifndef NUVAK_TYPECODE_H
#define NUVAK_TYPECODE_H

#include "nuvak/corba.h"

#ifdef __cplusplus
extern "C" {
#endif

// --- Kinds ---

typedef enum {
  CORBA_tk_null = 0,
  CORBA_tk_void = 1,
  CORBA_tk_short = 2,
  CORBA_tk_long = 3,
  CORBA_tk_ushort = 4,
  CORBA_tk_ulong = 5,
  CORBA_tk_float = 6,
  CORBA_tk_double = 7,
  CORBA_tk_boolean = 8,
  CORBA_tk_char = 9,
  CORBA_tk_octet = 10,
  CORBA_tk_any = 11,
  CORBA_tk_TypeCode = 12,
  CORBA_tk_Principal = 13,
  CORBA_tk_objref = 14,
  CORBA_tk_struct = 15,
  CORBA_tk_union = 16,
  CORBA_tk_enum = 17,
  CORBA_tk_string = 18,
  CORBA_tk_sequence = 19,
  CORBA_tk_array = 20,
  CORBA_tk_alias = 21,
  CORBA_tk_except = 22,
  CORBA_tk_longlong = 23,
  CORBA_tk_ulonglong = 24,
  CORBA_tk_longdouble = 25,
  CORBA_tk_wchar = 26,
  CORBA_tk_wstring = 27,
  CORBA_tk_fixed = 28,
  CORBA_tk_value = 29,
  CORBA_tk_value_box = 30,
  CORBA_tk_native = 31,
  CORBA_tk_abstract_interface = 32,
  CORBA_tk_local_interface = 33
} CORBA_TCKind;

// --- Member records ---

typedef struct CORBA_StructMember {
  CORBA_Identifier name; // may be null: an absent name
  CORBA_TypeCode type;
  CORBA_Object type_def; // not read
} CORBA_StructMember;
NUVAK_DECLARE_SEQUENCE(CORBA_StructMemberSeq, CORBA_StructMember);

// A union member; a label that is the octet 0 marks the default member.
typedef struct CORBA_UnionMember {
  CORBA_Identifier name;
  CORBA_any label;
  CORBA_TypeCode type;
  CORBA_Object type_def; // not read
} CORBA_UnionMember;
NUVAK_DECLARE_SEQUENCE(CORBA_UnionMemberSeq, CORBA_UnionMember);
NUVAK_DECLARE_SEQUENCE(CORBA_EnumMemberSeq, CORBA_Identifier);

// A valuetype's state member: its name, type and whether it is public.
typedef CORBA_short CORBA_Visibility;
#define CORBA_PRIVATE_MEMBER ((CORBA_Visibility)0)
#define CORBA_PUBLIC_MEMBER ((CORBA_Visibility)1)
typedef struct CORBA_ValueMember {
  CORBA_Identifier name;
  CORBA_TypeCode type;
  CORBA_Object type_def; // not read
  CORBA_Visibility access;
} CORBA_ValueMember;
NUVAK_DECLARE_SEQUENCE(CORBA_ValueMemberSeq, CORBA_ValueMember);
// What kind of valuetype a tk_value TypeCode describes.
typedef CORBA_short CORBA_ValueModifier;
#define CORBA_VM_NONE ((CORBA_ValueModifier)0)
#define CORBA_VM_CUSTOM ((CORBA_ValueModifier)1)
#define CORBA_VM_ABSTRACT ((CORBA_ValueModifier)2)
#define CORBA_VM_TRUNCATABLE ((CORBA_ValueModifier)3)

// --- TypeCode constants ---
// Owned by the ORB core and never freed: duplicate and release do nothing to them.

#define NUVAK_TC(name) extern NUVAK_DATA struct CORBA_TypeCode_struct name##_struct;

NUVAK_TC(TC_null)
NUVAK_TC(TC_void)
NUVAK_TC(TC_CORBA_short)
NUVAK_TC(TC_CORBA_long)
NUVAK_TC(TC_CORBA_unsigned_short)
NUVAK_TC(TC_CORBA_unsigned_long)
NUVAK_TC(TC_CORBA_float)
NUVAK_TC(TC_CORBA_double)
NUVAK_TC(TC_CORBA_boolean)
NUVAK_TC(TC_CORBA_char)
NUVAK_TC(TC_CORBA_octet)
NUVAK_TC(TC_CORBA_any)
NUVAK_TC(TC_CORBA_TypeCode)
NUVAK_TC(TC_CORBA_Principal)
NUVAK_TC(TC_CORBA_Object)
NUVAK_TC(TC_CORBA_string)
NUVAK_TC(TC_CORBA_long_long)
NUVAK_TC(TC_CORBA_unsigned_long_long)
NUVAK_TC(TC_CORBA_long_double)
NUVAK_TC(TC_CORBA_wchar)
NUVAK_TC(TC_CORBA_wstring)
NUVAK_TC(TC_DynamicAny_NameValuePair)
NUVAK_TC(TC_DynamicAny_NameDynAnyPair)
NUVAK_TC(TC_CORBA_sequence_DynamicAny_NameValuePair)
NUVAK_TC(TC_CORBA_sequence_DynamicAny_NameDynAnyPair)
NUVAK_TC(TC_CORBA_sequence_CORBA_any)
NUVAK_TC(TC_CORBA_sequence_CORBA_Object)
NUVAK_TC(TC_CORBA_BooleanSeq)
NUVAK_TC(TC_CORBA_OctetSeq)
NUVAK_TC(TC_CORBA_CharSeq)
NUVAK_TC(TC_CORBA_WCharSeq)
NUVAK_TC(TC_CORBA_ShortSeq)
NUVAK_TC(TC_CORBA_UShortSeq)
NUVAK_TC(TC_CORBA_LongSeq)
NUVAK_TC(TC_CORBA_ULongSeq)
NUVAK_TC(TC_CORBA_LongLongSeq)
NUVAK_TC(TC_CORBA_ULongLongSeq)
NUVAK_TC(TC_CORBA_FloatSeq)
NUVAK_TC(TC_CORBA_DoubleSeq)
NUVAK_TC(TC_CORBA_LongDoubleSeq)
NUVAK_TC(TC_Nuvak_ParseError)
#undef NUVAK_TC

#define TC_null (&TC_null_struct)
#define TC_void (&TC_void_struct)
#define TC_CORBA_short (&TC_CORBA_short_struct)
#define TC_CORBA_long (&TC_CORBA_long_struct)
#define TC_CORBA_unsigned_short (&TC_CORBA_unsigned_short_struct)
#define TC_CORBA_unsigned_long (&TC_CORBA_unsigned_long_struct)
#define TC_CORBA_float (&TC_CORBA_float_struct)
#define TC_CORBA_double (&TC_CORBA_double_struct)
#define TC_CORBA_boolean (&TC_CORBA_boolean_struct)
#define TC_CORBA_char (&TC_CORBA_char_struct)
#define TC_CORBA_octet (&TC_CORBA_octet_struct)
#define TC_CORBA_any (&TC_CORBA_any_struct)
#define TC_CORBA_TypeCode (&TC_CORBA_TypeCode_struct)
#define TC_CORBA_Principal (&TC_CORBA_Principal_struct)
#define TC_CORBA_Object (&TC_CORBA_Object_struct)
#define TC_CORBA_string (&TC_CORBA_string_struct)
#define TC_CORBA_long_long (&TC_CORBA_long_long_struct)
#define TC_CORBA_unsigned_long_long (&TC_CORBA_unsigned_long_long_struct)
#define TC_CORBA_long_double (&TC_CORBA_long_double_struct)
#define TC_CORBA_wchar (&TC_CORBA_wchar_struct)
#define TC_CORBA_wstring (&TC_CORBA_wstring_struct)
#define TC_DynamicAny_NameValuePair (&TC_DynamicAny_NameValuePair_struct)
#define TC_DynamicAny_NameDynAnyPair (&TC_DynamicAny_NameDynAnyPair_struct)
#define TC_CORBA_sequence_DynamicAny_NameValuePair                                                 \
  (&TC_CORBA_sequence_DynamicAny_NameValuePair_struct)
#define TC_CORBA_sequence_DynamicAny_NameDynAnyPair                                                \
  (&TC_CORBA_sequence_DynamicAny_NameDynAnyPair_struct)
#define TC_CORBA_sequence_CORBA_any (&TC_CORBA_sequence_CORBA_any_struct)
#define TC_CORBA_sequence_CORBA_Object (&TC_CORBA_sequence_CORBA_Object_struct)
#define TC_CORBA_BooleanSeq (&TC_CORBA_BooleanSeq_struct)
#define TC_CORBA_OctetSeq (&TC_CORBA_OctetSeq_struct)
#define TC_CORBA_CharSeq (&TC_CORBA_CharSeq_struct)
#define TC_CORBA_WCharSeq (&TC_CORBA_WCharSeq_struct)
#define TC_CORBA_ShortSeq (&TC_CORBA_ShortSeq_struct)
#define TC_CORBA_UShortSeq (&TC_CORBA_UShortSeq_struct)
#define TC_CORBA_LongSeq (&TC_CORBA_LongSeq_struct)
#define TC_CORBA_ULongSeq (&TC_CORBA_ULongSeq_struct)
#define TC_CORBA_LongLongSeq (&TC_CORBA_LongLongSeq_struct)
#define TC_CORBA_ULongLongSeq (&TC_CORBA_ULongLongSeq_struct)
#define TC_CORBA_FloatSeq (&TC_CORBA_FloatSeq_struct)
#define TC_CORBA_DoubleSeq (&TC_CORBA_DoubleSeq_struct)
#define TC_CORBA_LongDoubleSeq (&TC_CORBA_LongDoubleSeq_struct)
#define TC_Nuvak_ParseError (&TC_Nuvak_ParseError_struct)

// --- TypeCode creation ---
// Each returns a new reference (transfer full) or nil after raising. The ORB argument may be nil.
// Arguments are copied. Bad arguments (null id, name, member list or member type, a union
// label that is not of the discriminator's type, duplicate labels) raise BAD_PARAM; a type tree
// nested too deeply, or a union discriminator that cannot discriminate, raises BAD_TYPECODE.

NUVAK_API CORBA_TypeCode CORBA_ORB_create_struct_tc(CORBA_ORB orb, const CORBA_char *id,
                                                    const CORBA_char *name,
                                                    const CORBA_StructMemberSeq *members,
                                                    CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_exception_tc(CORBA_ORB orb, const CORBA_char *id,
                                                       const CORBA_char *name,
                                                       const CORBA_StructMemberSeq *members,
                                                       CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_union_tc(CORBA_ORB orb, const CORBA_char *id,
                                                   const CORBA_char *name,
                                                   CORBA_TypeCode discriminator_type,
                                                   const CORBA_UnionMemberSeq *members,
                                                   CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_enum_tc(CORBA_ORB orb, const CORBA_char *id,
                                                  const CORBA_char *name,
                                                  const CORBA_EnumMemberSeq *members,
                                                  CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_alias_tc(CORBA_ORB orb, const CORBA_char *id,
                                                   const CORBA_char *name,
                                                   CORBA_TypeCode original_type,
                                                   CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_sequence_tc(CORBA_ORB orb, CORBA_unsigned_long bound,
                                                      CORBA_TypeCode element_type,
                                                      CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_array_tc(CORBA_ORB orb, CORBA_unsigned_long length,
                                                   CORBA_TypeCode element_type,
                                                   CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_string_tc(CORBA_ORB orb, CORBA_unsigned_long bound,
                                                    CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_wstring_tc(CORBA_ORB orb, CORBA_unsigned_long bound,
                                                     CORBA_Environment *ev);
// fixed<digits, scale>: 1 to 31 digits, a scale from 0 to digits (BAD_PARAM otherwise). Its values
// are digits / 2 + 1 octets of packed decimal as CDR carries them (the sign, 0xc or 0xd, in the
// last half-octet); the default is zero.
NUVAK_API CORBA_TypeCode CORBA_ORB_create_fixed_tc(CORBA_ORB orb, CORBA_unsigned_short digits,
                                                   CORBA_short scale, CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_interface_tc(CORBA_ORB orb, const CORBA_char *id,
                                                       const CORBA_char *name,
                                                       CORBA_Environment *ev);
// A valuetype: its modifier, its concrete base (nil or TC_null for none) and its state members.
// Values of it are not supported (values of no bytes, IMP_LIMIT on the wire). A modifier other
// than the four, or an access other than the two, raises BAD_PARAM.
NUVAK_API CORBA_TypeCode CORBA_ORB_create_value_tc(
    CORBA_ORB orb, const CORBA_char *id, const CORBA_char *name, CORBA_ValueModifier type_modifier,
    CORBA_TypeCode concrete_base, const CORBA_ValueMemberSeq *members, CORBA_Environment *ev);
// Abstract and local interfaces: references no wire carries here, as values of no bytes.
NUVAK_API CORBA_TypeCode CORBA_ORB_create_abstract_interface_tc(CORBA_ORB orb, const CORBA_char *id,
                                                                const CORBA_char *name,
                                                                CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_local_interface_tc(CORBA_ORB orb, const CORBA_char *id,
                                                             const CORBA_char *name,
                                                             CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_value_box_tc(CORBA_ORB orb, const CORBA_char *id,
                                                       const CORBA_char *name,
                                                       CORBA_TypeCode boxed_type,
                                                       CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_ORB_create_native_tc(CORBA_ORB orb, const CORBA_char *id,
                                                    const CORBA_char *name, CORBA_Environment *ev);
// (transfer full) A placeholder for a recursive type: it may stand as a member, element or
// content type, at any depth, inside the struct, union or exception later made with this id,
// which then holds itself in its place; from then on the placeholder refers to that type and
// answers as it. A placeholder no such type binds, or a type that would hold itself with no
// sequence between (of infinite size), raises BAD_TYPECODE where it is used.
NUVAK_API CORBA_TypeCode CORBA_ORB_create_recursive_tc(CORBA_ORB orb, const CORBA_char *id,
                                                       CORBA_Environment *ev);

// --- TypeCode queries ---
// They read the TypeCode as it is (aliases are not followed). A query that does not apply to
// the kind raises BadKind, an index out of range raises Bounds, a null TypeCode BAD_PARAM, a
// recursive placeholder no enclosing type has bound BAD_TYPECODE. A TypeCode handed out by a
// query on a recursive type keeps the whole type alive while it is held.
// Strings, TypeCodes and anys returned are new (transfer full).

NUVAK_API CORBA_TCKind CORBA_TypeCode_kind(CORBA_TypeCode tc, CORBA_Environment *ev);
// Standard equality: kinds, ids, names, members, labels and bounds all alike.
NUVAK_API CORBA_boolean CORBA_TypeCode_equal(CORBA_TypeCode tc, CORBA_TypeCode other,
                                             CORBA_Environment *ev);
// Equality of structure: aliases are followed, ids and names ignored.
NUVAK_API CORBA_boolean CORBA_TypeCode_equivalent(CORBA_TypeCode tc, CORBA_TypeCode other,
                                                  CORBA_Environment *ev);
NUVAK_API CORBA_RepositoryId CORBA_TypeCode_id(CORBA_TypeCode tc, CORBA_Environment *ev);
NUVAK_API CORBA_Identifier CORBA_TypeCode_name(CORBA_TypeCode tc, CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_long CORBA_TypeCode_member_count(CORBA_TypeCode tc, CORBA_Environment *ev);
NUVAK_API CORBA_Identifier CORBA_TypeCode_member_name(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                                      CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_TypeCode_member_type(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                                    CORBA_Environment *ev);
NUVAK_API CORBA_any *CORBA_TypeCode_member_label(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                                 CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_TypeCode_discriminator_type(CORBA_TypeCode tc,
                                                           CORBA_Environment *ev);
NUVAK_API CORBA_long CORBA_TypeCode_default_index(CORBA_TypeCode tc, CORBA_Environment *ev);
NUVAK_API CORBA_unsigned_long CORBA_TypeCode_length(CORBA_TypeCode tc, CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_TypeCode_content_type(CORBA_TypeCode tc, CORBA_Environment *ev);
// A valuetype's modifier, concrete base (TC_null for none) and members' visibility.
NUVAK_API CORBA_ValueModifier CORBA_TypeCode_type_modifier(CORBA_TypeCode tc,
                                                           CORBA_Environment *ev);
NUVAK_API CORBA_TypeCode CORBA_TypeCode_concrete_base_type(CORBA_TypeCode tc,
                                                           CORBA_Environment *ev);
NUVAK_API CORBA_Visibility CORBA_TypeCode_member_visibility(CORBA_TypeCode tc,
                                                            CORBA_unsigned_long index,
                                                            CORBA_Environment *ev);

#ifdef __cplusplus
}
#endif

#endif
