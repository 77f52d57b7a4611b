// The IDL front end, private to idl/: the tokens the preprocessor hands the parser, the error
// that stops either, and the repository behind the public handle. Nothing outside idl/
// includes this file; only idl/ reads IDL, and only idl/repository.cpp hands out what a
// repository holds. The front end keeps no state outside the call that parses, so parses may
// run at once; it throws IdlFailure and std::bad_alloc, caught at each entry point.
#ifndef NUVAK_IDL_IDL_H
#define NUVAK_IDL_IDL_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "nuvak/idl.h"

// --- Errors ---

// Where a token stands: an index into the file table, and its line and column from 1.
struct IdlPlace {
  uint32_t file = 0;
  uint32_t line = 0;
  uint32_t column = 0;
};

// What stops a parse; turned into an IDLError at the entry point.
struct IdlFailure {
  IdlPlace place;
  std::string message;
};

// A file read, or the text given: its name as errors give it, and where it was included from.
struct IdlFile {
  std::string name;
  std::string folder; // where "..." includes from it are looked for first
  std::string text;
  int32_t includer = -1; // index of the including file, -1 for the first
  uint32_t include_line = 0;
};

// --- Tokens ---

enum class IdlTok : unsigned char {
  kEnd,
  kIdent,
  kInt,     // text: the literal as written
  kFloat,   // text: the literal as written
  kFixed,   // text: the digits and point, without the d/D
  kChar,    // text: the byte
  kWChar,   // text: the character's code in UTF-8
  kString,  // text: the bytes, escapes decoded (adjacent literals joined)
  kWString, // text: UTF-8
  kPunct,   // text: one of ; { } ( ) [ ] < > , = : :: + - * / % ~ ! & | ^ << >>
  kPragma,  // text: what follows #pragma, on one line
  kFileEnter,
  kFileExit,
};

struct IdlToken {
  IdlTok kind = IdlTok::kEnd;
  IdlPlace place;
  std::string text;
};

// Compiler-style options, read by idl_read_options.
struct IdlOptions {
  std::vector<std::string> include_dirs;
  // In order: a name with (true, value) defines it, with (false, "") undefines it.
  std::vector<std::pair<std::string, std::pair<bool, std::string>>> defines;
};

// --- The preprocessor (idl/preprocess.cpp) ---

// The most a file read may hold.
constexpr size_t kIdlMaxFileBytes = size_t{256} << 20;
// Reads a whole file of at most kIdlMaxFileBytes into out; false when it cannot be read, is
// larger, or (regular_only) is no regular file.
bool idl_read_file(const std::string &path, bool regular_only, std::string &out);

// Reads files[0] (already loaded) and all it includes, appending files to the table, and gives
// the tokens after the directives, with #pragma lines and include boundaries as tokens.
void idl_preprocess(std::vector<IdlFile> &files, const IdlOptions &options,
                    std::vector<IdlToken> &tokens);

// The text of a failure's place with the include chain, for the IDLError message.
std::string idl_describe_chain(const std::vector<IdlFile> &files, const IdlPlace &place);

// --- The repository (idl/parse.cpp builds it) ---

// A named type's entry: its scoped name (without leading ::), id and TypeCode (owned).
struct IdlNamedType {
  std::string scoped;
  std::string id;
  CORBA_TypeCode tc = nullptr; // owned reference; null when unsupported says why
  std::string unsupported;
};
struct IdlConstant {
  std::string scoped;
  std::string id;
  CORBA_any *value = nullptr; // owned
};
struct IdlParam {
  std::string name;
  CORBA_ParameterMode mode = CORBA_PARAM_IN;
  CORBA_TypeCode type = nullptr; // owned reference
};
struct IdlOperationInfo {
  std::string name;
  bool oneway = false;
  CORBA_TypeCode result = nullptr; // owned reference
  std::vector<IdlParam> params;
  std::vector<CORBA_TypeCode> raises; // owned references
  std::vector<std::string> contexts;
  std::string unsupported; // why no record can be given; empty when one can
};
struct IdlInterfaceInfo {
  std::string scoped;
  std::string id;
  std::vector<IdlOperationInfo> operations; // its own
  // Indices in the repository's interfaces of its direct bases, in order: an operation is looked
  // for in its own, then in its bases' depth first, each base once, so that no interface holds
  // a copy of every operation it inherits.
  std::vector<size_t> bases;
};

struct Nuvak_IDL_Repository_struct {
  std::vector<IdlNamedType> types;
  std::vector<IdlConstant> constants;
  std::vector<IdlInterfaceInfo> interfaces;
  std::unordered_map<std::string, size_t> type_index;      // scoped name and id
  std::unordered_map<std::string, size_t> constant_index;  // scoped name and id
  std::unordered_map<std::string, size_t> interface_index; // scoped name and id
  ~Nuvak_IDL_Repository_struct();
};

// Parses the tokens into the repository; throws IdlFailure at the first error.
// input_bytes is what the preprocessor read (idl_names_budget).
void idl_parse(const std::vector<IdlToken> &tokens, size_t input_bytes,
               Nuvak_IDL_Repository_struct &repo);

// The scoped names, prefixes and repository ids that declarations may hold in all, in bytes: in
// proportion to the IDL read, though a long prefix or a deep scope is written once and repeated
// in the name or id of each declaration under it.
inline uint64_t idl_names_budget(size_t input_bytes)
{
  return (uint64_t{1} << 20) + 64 * uint64_t{input_bytes};
}

// sequence<string>, the TypeCode of the list Nuvak_IDL_type_ids hands out (idl/constants.cpp).
CORBA_TypeCode idl_string_sequence_tc();

#endif
