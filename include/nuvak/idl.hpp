// The C++17 face of the IDL front end, header-only over nuvak/idl.h: a repository that owns what
// it parsed, look-ups that give owning TypeCode and Any handles, operation records as plain
// structs, and IdlError thrown with the place the IDL went wrong.
#ifndef NUVAK_IDL_HPP
#define NUVAK_IDL_HPP

#include <string>
#include <utility>
#include <vector>

#include "nuvak/corba.hpp"
#include "nuvak/idl.h"

namespace nuvak {

// IDL that does not parse (ex_Nuvak_IDLError): the file, line and column, and why.
class IdlError : public UserException {
public:
  IdlError(std::string file, CORBA_unsigned_long line, CORBA_unsigned_long column,
           std::string message)
      : UserException(ex_Nuvak_IDLError), file_(std::move(file)), message_(std::move(message)),
        line_(line), column_(column)
  {
  }
  const std::string &file() const noexcept
  {
    return file_;
  }
  CORBA_unsigned_long line() const noexcept
  {
    return line_;
  }
  CORBA_unsigned_long column() const noexcept
  {
    return column_;
  }
  const std::string &message() const noexcept
  {
    return message_;
  }

private:
  std::string file_;
  std::string message_;
  CORBA_unsigned_long line_;
  CORBA_unsigned_long column_;
};

// An operation as requests and replies carry it (see Nuvak_IDL_Operation).
struct IdlParameter {
  std::string name;
  CORBA_ParameterMode mode;
  TypeCode type;
};
struct IdlOperation {
  std::string name;
  bool oneway = false;
  TypeCode result;
  std::vector<IdlParameter> parameters;
  std::vector<TypeCode> exceptions;
  std::vector<std::string> contexts;
};

// The declarations of IDL files; movable, not copyable. Options are as Nuvak_IDL_parse_file
// takes them ("-IDIR", "-DNAME[=VALUE]", "-UNAME").
class IdlRepository {
public:
  static IdlRepository parse_file(const std::string &path,
                                  const std::vector<std::string> &options = {})
  {
    return IdlRepository(
        parse([&](const char *const *opts,
                  CORBA_Environment *ev) { return Nuvak_IDL_parse_file(path.c_str(), opts, ev); },
              options));
  }
  static IdlRepository parse_string(const std::string &text, const std::string &name = "<string>",
                                    const std::vector<std::string> &options = {})
  {
    return IdlRepository(parse(
        [&](const char *const *opts, CORBA_Environment *ev) {
          return Nuvak_IDL_parse_string(text.c_str(), name.c_str(), opts, ev);
        },
        options));
  }

  IdlRepository(IdlRepository &&other) noexcept : repo_(std::exchange(other.repo_, nullptr))
  {
  }
  IdlRepository &operator=(IdlRepository &&other) noexcept
  {
    std::swap(repo_, other.repo_);
    return *this;
  }
  IdlRepository(const IdlRepository &) = delete;
  IdlRepository &operator=(const IdlRepository &) = delete;
  ~IdlRepository()
  {
    Nuvak_IDL_free(repo_);
  }

  // By scoped name or repository id.
  TypeCode lookup(const std::string &name) const
  {
    return TypeCode::adopt(
        call([&](CORBA_Environment *ev) { return Nuvak_IDL_lookup(repo_, name.c_str(), ev); }));
  }
  std::vector<std::string> type_ids() const
  {
    detail::OrbPtr<CORBA_sequence_string> ids(
        call([&](CORBA_Environment *ev) { return Nuvak_IDL_type_ids(repo_, ev); }));
    return std::vector<std::string>(ids->_buffer, ids->_buffer + ids->_length);
  }
  Any constant(const std::string &name) const
  {
    return Any::adopt(
        call([&](CORBA_Environment *ev) { return Nuvak_IDL_constant(repo_, name.c_str(), ev); }));
  }
  IdlOperation operation(const std::string &interface_name, const std::string &name) const
  {
    detail::OrbPtr<Nuvak_IDL_Operation> op(call([&](CORBA_Environment *ev) {
      return Nuvak_IDL_operation(repo_, interface_name.c_str(), name.c_str(), ev);
    }));
    IdlOperation out;
    out.name = op->name;
    out.oneway = op->oneway != 0;
    out.result = TypeCode::borrow(op->result);
    for (CORBA_unsigned_long i = 0; i < op->parameters._length; i++) {
      const Nuvak_IDL_Parameter &p = op->parameters._buffer[i];
      out.parameters.push_back({p.name, p.mode, TypeCode::borrow(p.type)});
    }
    for (CORBA_unsigned_long i = 0; i < op->exceptions._length; i++)
      out.exceptions.push_back(TypeCode::borrow(op->exceptions._buffer[i]));
    for (CORBA_unsigned_long i = 0; i < op->contexts._length; i++)
      out.contexts.emplace_back(op->contexts._buffer[i]);
    return out;
  }

  // (transfer none) The C handle, owned by this repository.
  Nuvak_IDL_Repository get() const noexcept
  {
    return repo_;
  }

private:
  explicit IdlRepository(Nuvak_IDL_Repository repo) noexcept : repo_(repo)
  {
  }

  // Runs a parse with the options as a NULL-terminated list; an IDLError is thrown as IdlError.
  template <class F>
  static Nuvak_IDL_Repository parse(F &&f, const std::vector<std::string> &options)
  {
    std::vector<const char *> opts;
    for (const std::string &o : options)
      opts.push_back(o.c_str());
    opts.push_back(nullptr);
    detail::Env env;
    Nuvak_IDL_Repository repo = f(opts.data(), env.get());
    CORBA_Environment *ev = env.get();
    if (ev->_major == CORBA_USER_EXCEPTION && ev->_id &&
        std::strcmp(ev->_id, ex_Nuvak_IDLError) == 0 && ev->_value) {
      const auto *err = static_cast<const Nuvak_IDLError *>(ev->_value);
      IdlError error(err->file ? err->file : "", err->line, err->column,
                     err->message ? err->message : "");
      throw error;
    }
    env.check();
    return repo;
  }

  Nuvak_IDL_Repository repo_ = nullptr;
};

} // namespace nuvak

#endif
