// The ORB core's public contract: basic types, TypeCodes, any and sequence records, root
// objects, exceptions and the value-memory operations (allocation, deep copy, free) that act
// on values laid out by TypeCode. Plain C99; every function is safe to call with bad input and
// reports failures through the CORBA_Environment it is given.
#ifndef NUVAK_CORBA_H
#define NUVAK_CORBA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// NUVAK_API marks the library's functions, NUVAK_DATA its data. A caller built with a compiler
// that knows noplt calls each function through its GOT entry, which the dynamic linker fills
// when the library loads, rather than through a PLT stub: one indirect jump less per call,
// which is much of the cost of the short calls a walk makes in a row.
#if defined(NUVAK_BUILDING_LIBRARY) && defined(__GNUC__)
#define NUVAK_API __attribute__((visibility("default")))
#define NUVAK_DATA __attribute__((visibility("default")))
#else
#if defined(__has_attribute)
#if __has_attribute(noplt)
#define NUVAK_API __attribute__((noplt))
#endif
#endif
#ifndef NUVAK_API
#define NUVAK_API
#endif
#define NUVAK_DATA
#endif

// --- Basic types ---

typedef unsigned char CORBA_boolean;
typedef char CORBA_char;
typedef unsigned char CORBA_octet;
typedef int16_t CORBA_short;
typedef uint16_t CORBA_unsigned_short;
typedef uint16_t CORBA_wchar;
typedef int32_t CORBA_long;
typedef uint32_t CORBA_unsigned_long;
typedef int64_t CORBA_long_long;
typedef uint64_t CORBA_unsigned_long_long;
typedef float CORBA_float;
typedef double CORBA_double;
typedef double CORBA_long_double; // a 64-bit IEEE double on every supported platform
typedef CORBA_char *CORBA_string;
typedef CORBA_wchar *CORBA_wstring;
typedef CORBA_char *CORBA_Identifier;
typedef CORBA_char *CORBA_RepositoryId;

#define CORBA_FALSE ((CORBA_boolean)0)
#define CORBA_TRUE ((CORBA_boolean)1)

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

// --- Root objects ---
// Every ORB object starts with this header. The reference count is kept atomically, so objects
// such as TypeCodes may be shared between threads. Objects whose count is negative are static
// (the TypeCode constants, the ORB, the factory): duplicate and release leave them alone.

typedef struct Nuvak_RootObject_struct *Nuvak_RootObject;

typedef struct Nuvak_RootObject_Interface {
  CORBA_long type_tag;                   // what kind of object this is; the ORB does not read it
  void (*destroy)(Nuvak_RootObject obj); // called once, when the last reference goes
} Nuvak_RootObject_Interface;

struct Nuvak_RootObject_struct {
  const Nuvak_RootObject_Interface *interface; // not owned
  CORBA_long refs;                             // atomic; negative for static objects
};

typedef Nuvak_RootObject CORBA_Object;
typedef CORBA_Object CORBA_ORB;
#define CORBA_OBJECT_NIL ((CORBA_Object)0)

// Sets the header of a new object: its interface, and no references yet (the first duplicate
// gives the creator its reference).
NUVAK_API void Nuvak_RootObject_init(Nuvak_RootObject obj, const Nuvak_RootObject_Interface *iface);
// (transfer full) One more reference; returns obj. Null is returned as null.
NUVAK_API void *Nuvak_RootObject_duplicate(void *obj);
// Drops one reference; at the last one the interface's destroy runs. Null is ignored.
NUVAK_API void Nuvak_RootObject_release(void *obj);

// --- Exceptions ---

typedef enum {
  CORBA_NO_EXCEPTION = 0,
  CORBA_USER_EXCEPTION = 1,
  CORBA_SYSTEM_EXCEPTION = 2
} CORBA_exception_type;

typedef enum {
  CORBA_COMPLETED_YES = 0,
  CORBA_COMPLETED_NO = 1,
  CORBA_COMPLETED_MAYBE = 2
} CORBA_completion_status;

// The value every system exception carries.
typedef struct CORBA_SystemException {
  CORBA_unsigned_long minor;
  CORBA_completion_status completed;
} CORBA_SystemException;

typedef struct CORBA_Environment {
  CORBA_exception_type _major;
  CORBA_char *_id; // owned: the repository ID of the raised exception, null when none
  void *_value;    // owned: the exception value (ORB memory), null when none
} CORBA_Environment;

#define ex_CORBA_BAD_PARAM "IDL:omg.org/CORBA/BAD_PARAM:1.0"
#define ex_CORBA_OBJECT_NOT_EXIST "IDL:omg.org/CORBA/OBJECT_NOT_EXIST:1.0"
#define ex_CORBA_NO_MEMORY "IDL:omg.org/CORBA/NO_MEMORY:1.0"
#define ex_CORBA_NO_IMPLEMENT "IDL:omg.org/CORBA/NO_IMPLEMENT:1.0"
#define ex_CORBA_BAD_TYPECODE "IDL:omg.org/CORBA/BAD_TYPECODE:1.0"
#define ex_CORBA_MARSHAL "IDL:omg.org/CORBA/MARSHAL:1.0"
#define ex_CORBA_IMP_LIMIT "IDL:omg.org/CORBA/IMP_LIMIT:1.0"
#define ex_CORBA_DATA_CONVERSION "IDL:omg.org/CORBA/DATA_CONVERSION:1.0"
#define ex_CORBA_INTERNAL "IDL:omg.org/CORBA/INTERNAL:1.0"
#define ex_CORBA_TypeCode_BadKind "IDL:omg.org/CORBA/TypeCode/BadKind:1.0"
#define ex_CORBA_TypeCode_Bounds "IDL:omg.org/CORBA/TypeCode/Bounds:1.0"
#define ex_CORBA_ORB_InvalidName "IDL:omg.org/CORBA/ORB/InvalidName:1.0"
#define ex_DynamicAny_DynAny_TypeMismatch "IDL:omg.org/DynamicAny/DynAny/TypeMismatch:1.0"
#define ex_DynamicAny_DynAny_InvalidValue "IDL:omg.org/DynamicAny/DynAny/InvalidValue:1.0"
#define ex_Nuvak_ParseError "IDL:nuvak/ParseError:1.0"

// The value of a ParseError (TypeCode TC_Nuvak_ParseError): where reading stopped and why. The
// environment owns it and frees it with the exception.
typedef struct Nuvak_ParseError {
  CORBA_unsigned_long offset; // byte offset into the text
  CORBA_char *message;        // owned: a short description
} Nuvak_ParseError;

// Clears the environment without freeing anything (for a new, uninitialised record).
NUVAK_API void CORBA_exception_init(CORBA_Environment *ev);
// Raises an exception: whatever the environment held is freed first. The id is copied; value
// (ORB memory or null) is taken over. A null environment frees value and does nothing else.
NUVAK_API void CORBA_exception_set(CORBA_Environment *ev, CORBA_exception_type major,
                                   const CORBA_char *except_repos_id, void *value);
// Raises a system exception with minor code 0 and the given completion status.
NUVAK_API void CORBA_exception_set_system(CORBA_Environment *ev, const CORBA_char *except_repos_id,
                                          CORBA_completion_status completed);
// (transfer none) The raised exception's repository ID, valid until the environment changes.
NUVAK_API CORBA_char *CORBA_exception_id(CORBA_Environment *ev);
// (transfer none) The raised exception's value, or null.
NUVAK_API void *CORBA_exception_value(CORBA_Environment *ev);
// Frees what the environment holds and leaves it with no exception.
NUVAK_API void CORBA_exception_free(CORBA_Environment *ev);
// (transfer none) (nullable) Why the raised exception was raised, in a few words, when the
// library says: the reason of a MARSHAL or IMP_LIMIT from the CDR functions ("cut short", "bytes
// left after the value", "a boolean other than 0 or 1", ...), a ParseError's message. Null when
// there is none or no exception is raised. Valid until the environment changes. The exception's
// value is the same record as without a reason.
NUVAK_API const char *Nuvak_exception_detail(const CORBA_Environment *ev);

// --- TypeCodes ---

typedef struct CORBA_TypeCode_struct *CORBA_TypeCode;
typedef struct CORBA_any CORBA_any;

// A TypeCode is an ORB object whose record is private to the ORB: read it through the
// CORBA_TypeCode_* queries. The handle's size is fixed for ever, so programs built against
// one version of this header keep working with later libraries.
struct CORBA_TypeCode_struct;

// --- Records ---

struct CORBA_any {
  CORBA_TypeCode _type; // owned reference
  void *_value;         // ORB memory laid out by _type; owned when _release is set
  CORBA_boolean _release;
};

// NOLINTBEGIN(bugprone-macro-parentheses): elem is a type
// Declares a sequence record type: the form of every tk_sequence value.
#define NUVAK_DECLARE_SEQUENCE(name, elem)                                                         \
  typedef struct name {                                                                            \
    CORBA_unsigned_long _maximum;                                                                  \
    CORBA_unsigned_long _length;                                                                   \
    elem *_buffer;                                                                                 \
    CORBA_boolean _release;                                                                        \
  } name
// NOLINTEND(bugprone-macro-parentheses)

NUVAK_DECLARE_SEQUENCE(CORBA_sequence_octet, CORBA_octet);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_boolean, CORBA_boolean);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_char, CORBA_char);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_wchar, CORBA_wchar);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_short, CORBA_short);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_unsigned_short, CORBA_unsigned_short);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_long, CORBA_long);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_unsigned_long, CORBA_unsigned_long);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_long_long, CORBA_long_long);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_unsigned_long_long, CORBA_unsigned_long_long);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_float, CORBA_float);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_double, CORBA_double);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_long_double, CORBA_long_double);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_CORBA_any, CORBA_any);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_CORBA_Object, CORBA_Object);

// The standard names of the basic-type sequences; their TypeCodes are TC_CORBA_BooleanSeq and
// the others below (aliases of unbounded sequences).
typedef CORBA_sequence_boolean CORBA_BooleanSeq;
typedef CORBA_sequence_octet CORBA_OctetSeq;
typedef CORBA_sequence_char CORBA_CharSeq;
typedef CORBA_sequence_wchar CORBA_WCharSeq;
typedef CORBA_sequence_short CORBA_ShortSeq;
typedef CORBA_sequence_unsigned_short CORBA_UShortSeq;
typedef CORBA_sequence_long CORBA_LongSeq;
typedef CORBA_sequence_unsigned_long CORBA_ULongSeq;
typedef CORBA_sequence_long_long CORBA_LongLongSeq;
typedef CORBA_sequence_unsigned_long_long CORBA_ULongLongSeq;
typedef CORBA_sequence_float CORBA_FloatSeq;
typedef CORBA_sequence_double CORBA_DoubleSeq;
typedef CORBA_sequence_long_double CORBA_LongDoubleSeq;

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

// --- The ORB ---

// (transfer none) The one ORB. Arguments are not read.
NUVAK_API CORBA_ORB CORBA_ORB_init(int *argc, char **argv, const char *orb_id,
                                   CORBA_Environment *ev);
// (transfer full) The object registered under a name: "DynAnyFactory". Other names raise
// InvalidName and return nil.
NUVAK_API CORBA_Object CORBA_ORB_resolve_initial_references(CORBA_ORB orb, const CORBA_char *name,
                                                            CORBA_Environment *ev);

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

// --- Objects ---

// (transfer full) A new reference to an object or TypeCode; nil stays nil. ev may be null.
NUVAK_API CORBA_Object CORBA_Object_duplicate(CORBA_Object obj, CORBA_Environment *ev);
// Drops a reference; nil is ignored. ev may be null.
NUVAK_API void CORBA_Object_release(CORBA_Object obj, CORBA_Environment *ev);
NUVAK_API CORBA_boolean CORBA_Object_is_nil(CORBA_Object obj, CORBA_Environment *ev);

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
