// OMG IDL read at run time: a program hands IDL files (or a text) to the front end and gets a
// repository of the TypeCodes, constants and operations they declare, to decode values and
// request bodies that carry no TypeCode. Plain C99; failures travel in the CORBA_Environment.
// A repository is immutable once parsed and may be read from any thread; parses may run at once.
#ifndef NUVAK_IDL_H
#define NUVAK_IDL_H

#include "nuvak/corba.h"

#ifdef __cplusplus
extern "C" {
#endif

// A parsed set of IDL declarations; freed with Nuvak_IDL_free.
typedef struct Nuvak_IDL_Repository_struct *Nuvak_IDL_Repository;

NUVAK_DECLARE_SEQUENCE(CORBA_sequence_string, CORBA_char *);
NUVAK_DECLARE_SEQUENCE(CORBA_sequence_TypeCode, CORBA_TypeCode);

#define ex_Nuvak_IDLError "IDL:nuvak/IDLError:1.0"

// The value of an IDLError (TypeCode TC_Nuvak_IDLError): where in the IDL the front end
// stopped and why. The message names the include chain when the place is in an included file.
// The environment owns it and frees it with the exception.
typedef struct Nuvak_IDLError {
  CORBA_char *file;           // owned: the file as it was named (the text's name for a string)
  CORBA_unsigned_long line;   // from 1
  CORBA_unsigned_long column; // from 1, in bytes
  CORBA_char *message;        // owned
} Nuvak_IDLError;

// How a parameter passes (TypeCode TC_CORBA_ParameterMode, an enum).
typedef CORBA_unsigned_long CORBA_ParameterMode;
#define CORBA_PARAM_IN ((CORBA_ParameterMode)0)
#define CORBA_PARAM_OUT ((CORBA_ParameterMode)1)
#define CORBA_PARAM_INOUT ((CORBA_ParameterMode)2)

// One parameter of an operation (TypeCode TC_Nuvak_IDL_Parameter).
typedef struct Nuvak_IDL_Parameter {
  CORBA_char *name; // owned
  CORBA_ParameterMode mode;
  CORBA_TypeCode type; // owned reference
} Nuvak_IDL_Parameter;
NUVAK_DECLARE_SEQUENCE(Nuvak_IDL_ParameterSeq, Nuvak_IDL_Parameter);

// What a request or reply of one operation carries (TypeCode TC_Nuvak_IDL_Operation): its name
// as GIOP gives it (an attribute's `_get_NAME` / `_set_NAME`), whether it is oneway, the result
// type (TC_void for none), the parameters in order, the TypeCodes of the user exceptions it may
// raise and the context names it sends. CORBA_free frees the record and all it holds.
typedef struct Nuvak_IDL_Operation {
  CORBA_char *name; // owned
  CORBA_boolean oneway;
  CORBA_TypeCode result; // owned reference
  Nuvak_IDL_ParameterSeq parameters;
  CORBA_sequence_TypeCode exceptions;
  CORBA_sequence_string contexts;
} Nuvak_IDL_Operation;

#define NUVAK_TC(name) extern NUVAK_DATA struct CORBA_TypeCode_struct name##_struct;
NUVAK_TC(TC_Nuvak_IDLError)
NUVAK_TC(TC_CORBA_ParameterMode)
NUVAK_TC(TC_Nuvak_IDL_Parameter)
NUVAK_TC(TC_Nuvak_IDL_Operation)
#undef NUVAK_TC
#define TC_Nuvak_IDLError (&TC_Nuvak_IDLError_struct)
#define TC_CORBA_ParameterMode (&TC_CORBA_ParameterMode_struct)
#define TC_Nuvak_IDL_Parameter (&TC_Nuvak_IDL_Parameter_struct)
#define TC_Nuvak_IDL_Operation (&TC_Nuvak_IDL_Operation_struct)

// Options are a NULL-terminated list of compiler-style options, or NULL: "-IDIR" adds an
// include folder (searched in order, after the including file's own folder for "..."
// includes), "-DNAME" or "-DNAME=VALUE" defines a macro, "-UNAME" undefines one; anything else
// raises BAD_PARAM. No macro is predefined.

// (transfer full) The declarations of the file and what it includes. Bad IDL, and a file or
// include that cannot be read, raise IDLError (ex_Nuvak_IDLError) naming the place; a null
// path BAD_PARAM. Nothing is left allocated after a failure, which returns null.
NUVAK_API Nuvak_IDL_Repository Nuvak_IDL_parse_file(const char *path, const char *const *options,
                                                    CORBA_Environment *ev);
// (transfer full) The same for IDL held in memory; name is the file name errors give (null:
// "<string>") and its folder is where "..." includes are looked for first.
NUVAK_API Nuvak_IDL_Repository Nuvak_IDL_parse_string(const char *text, const char *name,
                                                      const char *const *options,
                                                      CORBA_Environment *ev);
// Frees a repository; TypeCodes taken from it stay valid. Null is ignored.
NUVAK_API void Nuvak_IDL_free(Nuvak_IDL_Repository repo);

// (transfer full) The TypeCode of a named type, by scoped name ("::CosNaming::Name", the leading
// "::" optional) or repository id ("IDL:omg.org/CosNaming/Name:1.0"); interfaces, valuetypes
// and exceptions included. An unknown name raises BAD_PARAM, with the name in its detail.
NUVAK_API CORBA_TypeCode Nuvak_IDL_lookup(Nuvak_IDL_Repository repo, const char *name,
                                          CORBA_Environment *ev);
// (transfer full) The repository id of every named type, in declaration order.
NUVAK_API CORBA_sequence_string *Nuvak_IDL_type_ids(Nuvak_IDL_Repository repo,
                                                    CORBA_Environment *ev);
// (transfer full) The value of a constant, by scoped name or repository id, in an any of the
// constant's type. An unknown name raises BAD_PARAM.
NUVAK_API CORBA_any *Nuvak_IDL_constant(Nuvak_IDL_Repository repo, const char *name,
                                        CORBA_Environment *ev);
// (transfer full) The record of an operation of an interface (by scoped name or repository id),
// inherited ones included; an attribute gives "_get_NAME" and, unless readonly, "_set_NAME".
// Freed with CORBA_free. An unknown interface or operation raises BAD_PARAM.
NUVAK_API Nuvak_IDL_Operation *Nuvak_IDL_operation(Nuvak_IDL_Repository repo,
                                                   const char *interface_name,
                                                   const char *operation_name,
                                                   CORBA_Environment *ev);

#ifdef __cplusplus
}
#endif

#endif
