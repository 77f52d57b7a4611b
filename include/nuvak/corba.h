// The ORB core's public contract: basic types, root objects, exceptions and the
// CORBA_Environment, the any and sequence records, the ORB and object references. Plain C99;
// every function is safe to call with bad input and reports failures through the
// CORBA_Environment it is given. It includes the rest of the core: TypeCodes
// (nuvak/typecode.h) and the operations on values (nuvak/values.h).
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

// --- TypeCode handles ---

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
// the others in nuvak/typecode.h (aliases of unbounded sequences).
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

// --- The ORB ---

// (transfer none) The one ORB. Arguments are not read.
NUVAK_API CORBA_ORB CORBA_ORB_init(int *argc, char **argv, const char *orb_id,
                                   CORBA_Environment *ev);
// (transfer full) The object registered under a name: "DynAnyFactory". Other names raise
// InvalidName and return nil.
NUVAK_API CORBA_Object CORBA_ORB_resolve_initial_references(CORBA_ORB orb, const CORBA_char *name,
                                                            CORBA_Environment *ev);

// --- Objects ---

// (transfer full) A new reference to an object or TypeCode; nil stays nil. ev may be null.
NUVAK_API CORBA_Object CORBA_Object_duplicate(CORBA_Object obj, CORBA_Environment *ev);
// Drops a reference; nil is ignored. ev may be null.
NUVAK_API void CORBA_Object_release(CORBA_Object obj, CORBA_Environment *ev);
NUVAK_API CORBA_boolean CORBA_Object_is_nil(CORBA_Object obj, CORBA_Environment *ev);

#ifdef __cplusplus
}
#endif

// The rest of the core, after all of the above, so that each of them may stand first.
#include "nuvak/typecode.h"
#include "nuvak/values.h"

#endif
