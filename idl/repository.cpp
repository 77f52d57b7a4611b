// The front end's public functions: options, reading the first file, the parse into a
// repository and the look-ups that hand out copies of what it holds. Every C++ exception of
// the front end stops here: an IdlFailure becomes an IDLError, running out of memory NO_MEMORY.
#include <cstring>
#include <new>

#include "idl/idl.h"
#include "memory/memory.h"
#include "orb/orb.h"

namespace {

// Wraps the IDL front end for C callers. Both parse functions put the main text in files[0] and
// share one path: options, preprocessing, parsing, then a repository the caller owns and frees.
// The look-ups find an index by name and return a duplicate or a filled record, so a result does
// not depend on the repository staying alive. Failures come back as null with an exception set in
// ev.
void release_tc(CORBA_TypeCode tc)
{
  if (tc)
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
}

void raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

// The record passes to ev at the end and is not freed here after that. If the record or one of its
// strings cannot be allocated, ev gets NO_MEMORY and the IDL error itself is lost.
void raise_idl_error(CORBA_Environment *ev, const std::vector<IdlFile> &files,
                     const IdlFailure &failure)
{
  auto *err = static_cast<Nuvak_IDLError *>(Nuvak_alloc_by_tc(TC_Nuvak_IDLError));
  if (!err) {
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  // A place may carry an index outside the table; the name is then left empty.
  const std::string file =
      failure.place.file < files.size() ? files[failure.place.file].name : std::string();
  const std::string message = failure.message + idl_describe_chain(files, failure.place);
  err->file = CORBA_string_dup(file.c_str());
  err->line = failure.place.line;
  err->column = failure.place.column;
  err->message = CORBA_string_dup(message.c_str());
  if (!err->file || !err->message) {
    CORBA_free(err);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_Nuvak_IDLError, err);
}

// A null list counts as empty, and a null entry ends it. The value must be joined to its letter:
// "-I" followed by a separate "dir" is refused, which parse reports as BAD_PARAM.
bool read_options(const char *const *options, IdlOptions &out)
{
  for (const char *const *o = options; o && *o; o++) {
    const char *opt = *o;
    if (std::strncmp(opt, "-I", 2) == 0 && opt[2]) {
      out.include_dirs.emplace_back(opt + 2);
    } else if (std::strncmp(opt, "-D", 2) == 0 && opt[2] && opt[2] != '=') {
      // Split at the first '=': -DA=B=C defines A as "B=C", -DA= defines it as nothing and -DA as
      // "1".
      const char *eq = std::strchr(opt + 2, '=');
      if (eq)
        out.defines.push_back({std::string(opt + 2, eq), {true, std::string(eq + 1)}});
      else
        out.defines.push_back({std::string(opt + 2), {true, "1"}});
    } else if (std::strncmp(opt, "-U", 2) == 0 && opt[2]) {
      // Kept in the same list as the defines because the preprocessor applies them in order: -DA
      // -UA leaves A undefined, -UA -DA leaves it defined.
      out.defines.push_back({std::string(opt + 2), {false, std::string()}});
    } else {
      return false;
    }
  }
  return true;
}

Nuvak_IDL_Repository parse(std::vector<IdlFile> &files, const char *const *options,
                           CORBA_Environment *ev)
{
  // Held by a unique_ptr so that a parse failing halfway destroys the repository, and with it the
  // TypeCodes already stored there. Only success releases it to the caller.
  std::unique_ptr<Nuvak_IDL_Repository_struct> repo;
  try {
    IdlOptions opts;
    if (!read_options(options, opts)) {
      raise_system(ev, ex_CORBA_BAD_PARAM);
      return nullptr;
    }
    std::vector<IdlToken> tokens;
    idl_preprocess(files, opts, tokens);
    tokens.push_back(IdlToken{IdlTok::kEnd, {0, 0, 0}, std::string()});
    // The end is placed after the last token of the first file.
    for (size_t k = tokens.size() - 1; k-- > 0;) {
      // Tokens of included files have another file index, but a kFileExit carries the place of its
      // #include, which may be in file 0, so it is skipped by kind. With 4 tokens the first k
      // tested is 2, the one just before the end token.
      if (tokens[k].place.file == 0 && tokens[k].kind != IdlTok::kFileExit) {
        tokens.back().place = tokens[k].place;
        break;
      }
    }
    if (tokens.size() == 1)
      tokens.back().place = {0, 1, 1};
    repo.reset(new Nuvak_IDL_Repository_struct());
    // The preprocessor has added an entry to files for each #include it followed, so a file
    // included twice counts twice here.
    size_t input_bytes = 0;
    for (const IdlFile &file : files)
      input_bytes += file.text.size();
    idl_parse(tokens, input_bytes, *repo);
    return repo.release();
  } catch (const IdlFailure &failure) {
    // files was passed by reference and now holds the included files too, which the error needs
    // for its file name and include chain.
    raise_idl_error(ev, files, failure);
  } catch (const std::bad_alloc &) {
    raise_system(ev, ex_CORBA_NO_MEMORY);
  } catch (...) {
    raise_system(ev, ex_CORBA_INTERNAL);
  }
  return nullptr;
}

// "x/y/a.idl" gives "x/y", "/a.idl" gives "/" and "a.idl" gives ".".
std::string folder_of(const std::string &path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The entry of a name: a repository id, or a scoped name with or without its leading "::" (an
// id given by #pragma ID or typeid may itself start with "::").
template <typename Map> const size_t *find_entry(const Map &index, const char *name)
{
  if (!name)
    return nullptr;
  auto found = index.find(name);
  // The name is tried as given first, then "::M::S" is tried as "M::S". name[1] is read only after
  // a ':', so the test never goes past the end of the string.
  if (found == index.end() && name[0] == ':' && name[1] == ':')
    found = index.find(name + 2);
  return found == index.end() ? nullptr : &found->second;
}

// The operation of the interface at index at: its own, then its bases' depth first, each base
// once; null when there is none.
const IdlOperationInfo *find_operation(const Nuvak_IDL_Repository_struct &repo, size_t at,
                                       const char *name, CORBA_Environment *ev)
{
  try {
    std::vector<bool> seen(repo.interfaces.size());
    std::vector<size_t> stack{at};
    while (!stack.empty()) {
      const size_t i = stack.back();
      stack.pop_back();
      // An interface can be reached by several paths. With D : B, C and both of these derived from
      // A, the order is D, B, A, C, and the second A is dropped here.
      if (seen[i])
        continue;
      seen[i] = true;
      for (const IdlOperationInfo &o : repo.interfaces[i].operations)
        if (o.name == name)
          return &o;
      const std::vector<size_t> &bases = repo.interfaces[i].bases;
      // Pushed in reverse so that the first base is on top of the stack and is searched, with its
      // own bases, before the second.
      stack.insert(stack.end(), bases.rbegin(), bases.rend());
    }
  } catch (const std::bad_alloc &) {
    // Null is also the answer for an operation not found, so the caller must look at ev to tell
    // the two apart.
    raise_system(ev, ex_CORBA_NO_MEMORY);
  }
  return nullptr;
}

} // namespace

// The repository owns one reference to each TypeCode stored in it, and its constants' values. A
// type for which no TypeCode could be made has a null tc, which release_tc passes over.
Nuvak_IDL_Repository_struct::~Nuvak_IDL_Repository_struct()
{
  for (IdlNamedType &t : types)
    release_tc(t.tc);
  for (IdlConstant &c : constants)
    CORBA_free(c.value);
  for (IdlInterfaceInfo &i : interfaces) {
    for (IdlOperationInfo &op : i.operations) {
      release_tc(op.result);
      for (IdlParam &p : op.params)
        release_tc(p.type);
      for (CORBA_TypeCode tc : op.raises)
        release_tc(tc);
    }
  }
}

extern "C" {

Nuvak_IDL_Repository Nuvak_IDL_parse_file(const char *path, const char *const *options,
                                          CORBA_Environment *ev)
{
  if (!path) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  std::vector<IdlFile> files;
  try {
    files.emplace_back();
    files[0].name = path;
    files[0].folder = folder_of(path);
    // The main file may be a pipe or a device, so regular_only is false; included files must be
    // regular ones.
    if (!idl_read_file(path, false, files[0].text)) {
      // The name was set before the read, so file index 0 already gives the path; line and column
      // 0 mean no position in the text.
      raise_idl_error(ev, files,
                      IdlFailure{{0, 0, 0}, "cannot open file \"" + std::string(path) + "\""});
      return nullptr;
    }
  } catch (const std::bad_alloc &) {
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return parse(files, options, ev);
}

Nuvak_IDL_Repository Nuvak_IDL_parse_string(const char *text, const char *name,
                                            const char *const *options, CORBA_Environment *ev)
{
  if (!text) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  std::vector<IdlFile> files;
  try {
    files.emplace_back();
    files[0].name = name ? name : "<string>";
    // The name also decides where #include "FILE" looks first: "idl/a.idl" makes it "idl". Without
    // a name, "<string>" has no slash and the folder is ".".
    files[0].folder = folder_of(files[0].name);
    files[0].text = text;
  } catch (const std::bad_alloc &) {
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return parse(files, options, ev);
}

// Null is accepted, as delete ignores it. Results of earlier look-ups stay with the caller, who
// still has to free them.
void Nuvak_IDL_free(Nuvak_IDL_Repository repo)
{
  delete repo;
}

// The caller gets a reference of its own to release. A null repository or name is reported like an
// unknown one, as kNoSuchName.
CORBA_TypeCode Nuvak_IDL_lookup(Nuvak_IDL_Repository repo, const char *name, CORBA_Environment *ev)
{
  const size_t *at = repo ? find_entry(repo->type_index, name) : nullptr;
  if (!at) {
    orb_raise_reason(ev, OrbReason::kNoSuchName, 0);
    return nullptr;
  }
  const IdlNamedType &t = repo->types[*at];
  // The name is known, but its type has no TypeCode, hence a different reason from the one above.
  if (!t.tc) {
    orb_raise_reason(ev, OrbReason::kUnsupportedTypeCode, 0);
    return nullptr;
  }
  return static_cast<CORBA_TypeCode>(orb_duplicate(t.tc));
}

CORBA_sequence_string *Nuvak_IDL_type_ids(Nuvak_IDL_Repository repo, CORBA_Environment *ev)
{
  if (!repo) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode seq_tc = idl_string_sequence_tc();
  auto *seq = static_cast<CORBA_sequence_string *>(Nuvak_alloc_by_tc(seq_tc));
  const auto n = static_cast<CORBA_unsigned_long>(repo->types.size());
  // With no types the sequence is returned without a buffer, which is a valid empty result; only a
  // missing buffer with n above 0 is an error.
  if (seq && n) {
    seq->_buffer = static_cast<CORBA_char **>(Nuvak_small_allocbuf(seq_tc, n));
    if (seq->_buffer) {
      seq->_maximum = n;
      seq->_release = CORBA_TRUE;
    }
  }
  if (!seq || (n && !seq->_buffer)) {
    CORBA_free(seq);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  // _length grows with the strings stored, so that freeing the sequence after a failed copy covers
  // just the entries filled so far.
  for (CORBA_unsigned_long k = 0; k < n; k++) {
    seq->_buffer[k] = CORBA_string_dup(repo->types[k].id.c_str());
    if (!seq->_buffer[k]) {
      seq->_length = k;
      CORBA_free(seq);
      raise_system(ev, ex_CORBA_NO_MEMORY);
      return nullptr;
    }
    seq->_length = k + 1;
  }
  return seq;
}

CORBA_any *Nuvak_IDL_constant(Nuvak_IDL_Repository repo, const char *name, CORBA_Environment *ev)
{
  const size_t *at = repo ? find_entry(repo->constant_index, name) : nullptr;
  if (!at) {
    orb_raise_reason(ev, OrbReason::kNoSuchName, 0);
    return nullptr;
  }
  CORBA_any *copy = CORBA_any__alloc();
  if (copy)
    CORBA_any__copy(copy, repo->constants[*at].value);
  // The copy's outcome is read from its _type: still null after the copy means that it failed.
  if (!copy || !copy->_type) {
    CORBA_free(copy);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return copy;
}

Nuvak_IDL_Operation *Nuvak_IDL_operation(Nuvak_IDL_Repository repo, const char *interface_name,
                                         const char *operation_name, CORBA_Environment *ev)
{
  const size_t *at = repo ? find_entry(repo->interface_index, interface_name) : nullptr;
  const IdlOperationInfo *op = nullptr;
  if (at && operation_name) {
    op = find_operation(*repo, *at, operation_name, ev);
    // Tells running out of memory from not finding the operation. The test reads ev directly, so
    // callers must pass a non-null ev with no exception set.
    if (ev->_major != CORBA_NO_EXCEPTION)
      return nullptr;
  }
  if (!op) {
    orb_raise_reason(ev, OrbReason::kNoSuchName, 0);
    return nullptr;
  }
  // One type without a TypeCode in the signature refuses the whole operation rather than returning
  // a partial record.
  if (!op->unsupported.empty()) {
    orb_raise_reason(ev, OrbReason::kUnsupportedTypeCode, 0);
    return nullptr;
  }
  // The record is filled in place; CORBA_free of it frees what was set so far.
  auto *rec = static_cast<Nuvak_IDL_Operation *>(Nuvak_alloc_by_tc(TC_Nuvak_IDL_Operation));
  bool ok = rec != nullptr;
  const auto np = static_cast<CORBA_unsigned_long>(op->params.size());
  const auto ne = static_cast<CORBA_unsigned_long>(op->raises.size());
  const auto nc = static_cast<CORBA_unsigned_long>(op->contexts.size());
  if (ok) {
    rec->name = CORBA_string_dup(op->name.c_str());
    rec->oneway = op->oneway;
    rec->result = static_cast<CORBA_TypeCode>(orb_duplicate(op->result));
    ok = rec->name != nullptr;
  }
  CORBA_TypeCode ut = ok ? orb_unalias(TC_Nuvak_IDL_Operation) : nullptr;
  if (ok && np) {
    // 3 here and 4 below are the positions, from 0, of parameters and exceptions in the record's
    // IDL definition; reordering its members means changing them. member_type returns a reference
    // of ours, released once the buffer is allocated and before the result is tested, so failure
    // does not leak it.
    CORBA_TypeCode seq_tc = CORBA_TypeCode_member_type(ut, 3, nullptr);
    rec->parameters._buffer = static_cast<Nuvak_IDL_Parameter *>(Nuvak_small_allocbuf(seq_tc, np));
    release_tc(seq_tc);
    ok = rec->parameters._buffer != nullptr;
    if (ok) {
      rec->parameters._maximum = np;
      rec->parameters._release = CORBA_TRUE;
      for (CORBA_unsigned_long k = 0; ok && k < np; k++) {
        Nuvak_IDL_Parameter &p = rec->parameters._buffer[k];
        p.name = CORBA_string_dup(op->params[k].name.c_str());
        p.mode = op->params[k].mode;
        p.type = static_cast<CORBA_TypeCode>(orb_duplicate(op->params[k].type));
        // Counted before the name is checked: an entry whose name failed already holds a TypeCode
        // reference, which freeing the record must release.
        rec->parameters._length = k + 1;
        ok = p.name != nullptr;
      }
    }
  }
  if (ok && ne) {
    CORBA_TypeCode seq_tc = CORBA_TypeCode_member_type(ut, 4, nullptr);
    rec->exceptions._buffer = static_cast<CORBA_TypeCode *>(Nuvak_small_allocbuf(seq_tc, ne));
    release_tc(seq_tc);
    ok = rec->exceptions._buffer != nullptr;
    if (ok) {
      rec->exceptions._maximum = ne;
      rec->exceptions._release = CORBA_TRUE;
      for (CORBA_unsigned_long k = 0; k < ne; k++)
        rec->exceptions._buffer[k] = static_cast<CORBA_TypeCode>(orb_duplicate(op->raises[k]));
      rec->exceptions._length = ne;
    }
  }
  if (ok && nc) {
    // Unlike the two sequence TypeCodes above, this one is not released after use.
    CORBA_TypeCode seq_tc = idl_string_sequence_tc();
    rec->contexts._buffer = static_cast<CORBA_char **>(Nuvak_small_allocbuf(seq_tc, nc));
    ok = rec->contexts._buffer != nullptr;
    if (ok) {
      rec->contexts._maximum = nc;
      rec->contexts._release = CORBA_TRUE;
      for (CORBA_unsigned_long k = 0; ok && k < nc; k++) {
        rec->contexts._buffer[k] = CORBA_string_dup(op->contexts[k].c_str());
        rec->contexts._length = k + 1;
        ok = rec->contexts._buffer[k] != nullptr;
      }
    }
  }
  // All the steps above meet here through ok, which turns false only when an allocation fails, so
  // NO_MEMORY is the one exception to raise.
  if (!ok) {
    CORBA_free(rec);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return rec;
}

} // extern "C"
