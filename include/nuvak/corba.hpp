// The C++17 face of the ORB core, header-only over the C API: exceptions thrown from the
// environments the C calls fill, owning handles for TypeCodes and anys, and TypeCode builders.
// Every call that can raise checks its environment and throws; no destructor throws. Nothing here
// allocates or dispatches virtually beyond what the C call itself does, except to build the
// thrown exception.
#ifndef NUVAK_CORBA_HPP
#define NUVAK_CORBA_HPP

#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "nuvak/corba.h"

#if defined(__GNUC__)
#define NUVAK_COLD __attribute__((noinline, cold))
#else
#define NUVAK_COLD
#endif

namespace nuvak {

// --- Exceptions ---

// Every system exception (BAD_PARAM, OBJECT_NOT_EXIST, NO_MEMORY, ...): one class, told apart by
// its repository id.
class SystemException : public std::exception {
public:
  SystemException(std::string id, CORBA_unsigned_long minor, CORBA_completion_status completed,
                  std::string detail = std::string())
      : id_(std::move(id)), detail_(std::move(detail)), minor_(minor), completed_(completed)
  {
  }
  // The repository id, e.g. "IDL:omg.org/CORBA/BAD_PARAM:1.0".
  const std::string &id() const noexcept
  {
    return id_;
  }
  CORBA_unsigned_long minor() const noexcept
  {
    return minor_;
  }
  CORBA_completion_status completed() const noexcept
  {
    return completed_;
  }
  // Why it was raised, in a few words, when the library says (Nuvak_exception_detail: the
  // reason of a MARSHAL from decoding, "cut short", ...); empty otherwise.
  const std::string &detail() const noexcept
  {
    return detail_;
  }
  const char *what() const noexcept override
  {
    return id_.c_str();
  }

private:
  std::string id_;
  std::string detail_;
  CORBA_unsigned_long minor_;
  CORBA_completion_status completed_;
};

// A user exception; the ones the ORB and DynAny raise have classes of their own below, any other
// (such as a text reader's ParseError) is thrown as this class with its id.
class UserException : public std::exception {
public:
  explicit UserException(std::string id) : id_(std::move(id))
  {
  }
  const std::string &id() const noexcept
  {
    return id_;
  }
  const char *what() const noexcept override
  {
    return id_.c_str();
  }

private:
  std::string id_;
};

#define NUVAK_USER_EXCEPTION(cls, repo_id)                                                         \
  class cls : public UserException {                                                               \
  public:                                                                                          \
    cls() : UserException(repo_id)                                                                 \
    {                                                                                              \
    }                                                                                              \
  };
NUVAK_USER_EXCEPTION(TypeMismatch, ex_DynamicAny_DynAny_TypeMismatch)
NUVAK_USER_EXCEPTION(InvalidValue, ex_DynamicAny_DynAny_InvalidValue)
NUVAK_USER_EXCEPTION(BadKind, ex_CORBA_TypeCode_BadKind)
NUVAK_USER_EXCEPTION(Bounds, ex_CORBA_TypeCode_Bounds)
NUVAK_USER_EXCEPTION(InvalidName, ex_CORBA_ORB_InvalidName)
#undef NUVAK_USER_EXCEPTION

// Text that does not read (ex_Nuvak_ParseError): the byte offset into the text where reading
// stopped and a short message saying why.
class ParseError : public UserException {
public:
  ParseError(CORBA_unsigned_long offset, std::string message)
      : UserException(ex_Nuvak_ParseError), message_(std::move(message)), offset_(offset)
  {
  }
  CORBA_unsigned_long offset() const noexcept
  {
    return offset_;
  }
  const std::string &message() const noexcept
  {
    return message_;
  }

private:
  std::string message_;
  CORBA_unsigned_long offset_;
};

namespace detail {

// Throws the exception the environment holds, after freeing the environment. Kept out of line
// and cold so that the checked path is one compare.
[[noreturn]] NUVAK_COLD inline void raise(CORBA_Environment *ev)
{
  struct FreeLater {
    CORBA_Environment *ev;
    ~FreeLater()
    {
      CORBA_exception_free(ev);
    }
  } free_later{ev};
  const char *id = ev->_id ? ev->_id : "";
  if (ev->_major == CORBA_SYSTEM_EXCEPTION) {
    CORBA_unsigned_long minor = 0;
    CORBA_completion_status completed = CORBA_COMPLETED_MAYBE;
    if (const auto *value = static_cast<const CORBA_SystemException *>(ev->_value)) {
      minor = value->minor;
      completed = value->completed;
    }
    const char *detail = Nuvak_exception_detail(ev);
    throw SystemException(id, minor, completed, detail ? detail : "");
  }
  if (std::strcmp(id, ex_DynamicAny_DynAny_TypeMismatch) == 0)
    throw TypeMismatch();
  if (std::strcmp(id, ex_DynamicAny_DynAny_InvalidValue) == 0)
    throw InvalidValue();
  if (std::strcmp(id, ex_CORBA_TypeCode_BadKind) == 0)
    throw BadKind();
  if (std::strcmp(id, ex_CORBA_TypeCode_Bounds) == 0)
    throw Bounds();
  if (std::strcmp(id, ex_CORBA_ORB_InvalidName) == 0)
    throw InvalidName();
  if (std::strcmp(id, ex_Nuvak_ParseError) == 0) {
    const auto *value = static_cast<const Nuvak_ParseError *>(ev->_value);
    throw ParseError(value ? value->offset : 0,
                     value && value->message ? value->message : std::string());
  }
  throw UserException(id);
}

// A system exception raised by this interface itself, for input the C API never sees.
[[noreturn]] NUVAK_COLD inline void raise_system(const char *id)
{
  throw SystemException(id, 0, CORBA_COMPLETED_NO);
}

// One call's environment: check() throws what the call raised. An environment holds something
// only while an exception is raised, so the destructor frees only on the path where check() was
// not reached (the compiler drops it after a passed check).
class Env {
public:
  // The state CORBA_exception_init gives, written here so that no call is made for it.
  Env() noexcept : ev_{CORBA_NO_EXCEPTION, nullptr, nullptr}
  {
  }
  ~Env()
  {
    if (ev_._major != CORBA_NO_EXCEPTION)
      CORBA_exception_free(&ev_);
  }
  Env(const Env &) = delete;
  Env &operator=(const Env &) = delete;

  CORBA_Environment *get() noexcept
  {
    return &ev_;
  }
  void check()
  {
    if (ev_._major != CORBA_NO_EXCEPTION)
      raise(&ev_);
  }

private:
  CORBA_Environment ev_;
};

struct OrbFree {
  void operator()(void *mem) const noexcept
  {
    CORBA_free(mem);
  }
};
template <class T> using OrbPtr = std::unique_ptr<T, OrbFree>;

// A string the ORB handed over (transfer full), as a std::string; null gives "".
inline std::string take_string(CORBA_char *str)
{
  OrbPtr<CORBA_char> owned(str);
  return owned ? std::string(owned.get()) : std::string();
}

// The text of a string argument, refused (InvalidValue) when it holds a NUL, which an ORB
// string cannot.
inline void check_no_nul(std::string_view text)
{
  if (text.find('\0') != std::string_view::npos)
    throw InvalidValue();
}

// A name or repository id for a TypeCode builder, refused with BAD_PARAM (as the creators refuse
// a missing one) when it holds a NUL, which would cut it short.
inline CORBA_char *name_arg(const std::string &name)
{
  if (name.find('\0') != std::string::npos)
    raise_system(ex_CORBA_BAD_PARAM);
  return const_cast<CORBA_char *>(name.c_str());
}

} // namespace detail

// Runs f(ev), a call of the C API, with a fresh environment and throws what it raised; returns
// f's result otherwise. The interface makes every call through it, and so can code that mixes in
// C calls of its own.
template <class F> auto call(F &&f)
{
  detail::Env env;
  if constexpr (std::is_void_v<decltype(f(env.get()))>) {
    f(env.get());
    env.check();
  } else {
    auto result = f(env.get());
    env.check();
    return result;
  }
}

namespace detail {

// A new record holding a deep copy of src's type and value.
inline CORBA_any *copy_any(const CORBA_any *src)
{
  CORBA_any *dest = CORBA_any__alloc();
  if (!dest)
    raise_system(ex_CORBA_NO_MEMORY);
  CORBA_any__copy(dest, src);
  if (src->_type && !dest->_type) {
    CORBA_free(dest);
    raise_system(ex_CORBA_NO_MEMORY);
  }
  return dest;
}

} // namespace detail

// --- TypeCode ---

class Any;

// A reference to a TypeCode: copying duplicates it, destruction releases it. An empty TypeCode
// (default-constructed or moved from) holds none; calls on it raise BAD_PARAM.
class TypeCode {
public:
  TypeCode() noexcept = default;
  TypeCode(const TypeCode &other) noexcept
      : tc_(static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(static_cast<void *>(other.tc_))))
  {
  }
  TypeCode(TypeCode &&other) noexcept : tc_(other.release())
  {
  }
  TypeCode &operator=(TypeCode other) noexcept
  {
    std::swap(tc_, other.tc_);
    return *this;
  }
  ~TypeCode()
  {
    Nuvak_RootObject_release(static_cast<void *>(tc_));
  }

  // Takes over the caller's reference.
  static TypeCode adopt(CORBA_TypeCode tc) noexcept
  {
    TypeCode result;
    result.tc_ = tc;
    return result;
  }
  // Takes a reference of its own; the caller keeps theirs.
  static TypeCode borrow(CORBA_TypeCode tc) noexcept
  {
    return adopt(static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(static_cast<void *>(tc))));
  }
  // (transfer none) The C handle, still owned by this TypeCode.
  CORBA_TypeCode get() const noexcept
  {
    return tc_;
  }
  // (transfer full) Gives up the reference to the caller.
  CORBA_TypeCode release() noexcept
  {
    return std::exchange(tc_, nullptr);
  }
  explicit operator bool() const noexcept
  {
    return tc_ != nullptr;
  }

  CORBA_TCKind kind() const
  {
    return call([&](CORBA_Environment *ev) { return CORBA_TypeCode_kind(tc_, ev); });
  }
  // Standard equality: kinds, ids, names, members, labels and bounds alike.
  bool equal(const TypeCode &other) const
  {
    return call([&](CORBA_Environment *ev) { return CORBA_TypeCode_equal(tc_, other.tc_, ev); });
  }
  // Equality of structure: aliases followed, ids and names ignored.
  bool equivalent(const TypeCode &other) const
  {
    return call(
        [&](CORBA_Environment *ev) { return CORBA_TypeCode_equivalent(tc_, other.tc_, ev); });
  }
  friend bool operator==(const TypeCode &a, const TypeCode &b)
  {
    return a.equal(b);
  }
  friend bool operator!=(const TypeCode &a, const TypeCode &b)
  {
    return !a.equal(b);
  }

  std::string id() const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return CORBA_TypeCode_id(tc_, ev); }));
  }
  std::string name() const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return CORBA_TypeCode_name(tc_, ev); }));
  }
  CORBA_unsigned_long member_count() const
  {
    return call([&](CORBA_Environment *ev) { return CORBA_TypeCode_member_count(tc_, ev); });
  }
  std::string member_name(CORBA_unsigned_long index) const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return CORBA_TypeCode_member_name(tc_, index, ev); }));
  }
  TypeCode member_type(CORBA_unsigned_long index) const
  {
    return adopt(
        call([&](CORBA_Environment *ev) { return CORBA_TypeCode_member_type(tc_, index, ev); }));
  }
  inline Any member_label(CORBA_unsigned_long index) const;
  TypeCode discriminator_type() const
  {
    return adopt(
        call([&](CORBA_Environment *ev) { return CORBA_TypeCode_discriminator_type(tc_, ev); }));
  }
  CORBA_long default_index() const
  {
    return call([&](CORBA_Environment *ev) { return CORBA_TypeCode_default_index(tc_, ev); });
  }
  CORBA_unsigned_long length() const
  {
    return call([&](CORBA_Environment *ev) { return CORBA_TypeCode_length(tc_, ev); });
  }
  TypeCode content_type() const
  {
    return adopt(call([&](CORBA_Environment *ev) { return CORBA_TypeCode_content_type(tc_, ev); }));
  }
  // The type with its aliases followed.
  TypeCode unaliased() const
  {
    TypeCode tc = *this;
    while (tc.kind() == CORBA_tk_alias)
      tc = tc.content_type();
    return tc;
  }

  // The type as IDL text, and back.
  std::string to_string() const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return Nuvak_TypeCode_to_string(tc_, ev); }));
  }
  static TypeCode from_string(const std::string &text)
  {
    detail::check_no_nul(text);
    return adopt(
        call([&](CORBA_Environment *ev) { return Nuvak_TypeCode_from_string(text.c_str(), ev); }));
  }

private:
  CORBA_TypeCode tc_ = nullptr; // owned reference
};

// --- Any ---

// An any record and the value it holds: copying deep-copies, moving steals, destruction frees.
// An empty Any (default-constructed or moved from) holds no record.
class Any {
public:
  Any() noexcept = default;
  Any(const Any &other) : any_(other.any_ ? detail::copy_any(other.any_) : nullptr)
  {
  }
  Any(Any &&other) noexcept : any_(other.release())
  {
  }
  Any &operator=(const Any &other)
  {
    if (this != &other)
      *this = Any(other);
    return *this;
  }
  // Frees the value held and takes other's, leaving other empty.
  Any &operator=(Any &&other) noexcept
  {
    if (this != &other) {
      CORBA_free(any_);
      any_ = other.release();
    }
    return *this;
  }
  ~Any()
  {
    CORBA_free(any_);
  }

  // Takes over a record from the ORB's allocators (CORBA_any__alloc or a call's result).
  static Any adopt(CORBA_any *any) noexcept
  {
    Any result;
    result.any_ = any;
    return result;
  }
  // A deep copy of the caller's record, which stays theirs.
  static Any borrow(const CORBA_any *any)
  {
    return adopt(any ? detail::copy_any(any) : nullptr);
  }
  // (transfer none) The C record, still owned by this Any.
  const CORBA_any *get() const noexcept
  {
    return any_;
  }
  // (transfer full) Gives up the record; the caller frees it with CORBA_free.
  CORBA_any *release() noexcept
  {
    return std::exchange(any_, nullptr);
  }
  explicit operator bool() const noexcept
  {
    return any_ != nullptr;
  }

  // The value's type; empty for an empty Any or a record with no type.
  TypeCode type() const noexcept
  {
    return TypeCode::borrow(any_ ? any_->_type : nullptr);
  }
  // The kind of the value's type; tk_null for an Any with no type.
  CORBA_TCKind kind() const
  {
    return any_ && any_->_type ? type().kind() : CORBA_tk_null;
  }
  // Equivalent types and equal values.
  bool equivalent(const Any &other) const
  {
    return call([&](CORBA_Environment *ev) { return Nuvak_any_equivalent(any_, other.any_, ev); });
  }
  friend bool operator==(const Any &a, const Any &b)
  {
    return a.equivalent(b);
  }
  friend bool operator!=(const Any &a, const Any &b)
  {
    return !a.equivalent(b);
  }

  // The value as text, on one line or indented by indent spaces per level.
  std::string to_string(CORBA_unsigned_long indent = 0) const
  {
    return detail::take_string(call(
        [&](CORBA_Environment *ev) { return Nuvak_any_to_string_indented(any_, indent, ev); }));
  }
  // The value a text gives, which names its type.
  static Any from_string(const std::string &text)
  {
    return from_string(TypeCode(), text);
  }
  // The value of type tc that a text gives; the text may leave the type out.
  static Any from_string(const TypeCode &tc, const std::string &text)
  {
    detail::check_no_nul(text);
    return adopt(call(
        [&](CORBA_Environment *ev) { return Nuvak_any_from_string(tc.get(), text.c_str(), ev); }));
  }

  // The value as JSON; flags: NUVAK_JSON_INDENT, NUVAK_JSON_WITH_TYPE.
  std::string to_json(CORBA_unsigned_long flags = 0) const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return Nuvak_any_to_json(any_, flags, ev); }));
  }
  // The value a JSON text of the wrapped form gives: {"type": "<type text>", "value": ...}.
  static Any from_json(const std::string &json)
  {
    return from_json(TypeCode(), json);
  }
  // The value of type tc that a JSON text gives.
  static Any from_json(const TypeCode &tc, const std::string &json)
  {
    detail::check_no_nul(json);
    return adopt(call(
        [&](CORBA_Environment *ev) { return Nuvak_any_from_json(tc.get(), json.c_str(), ev); }));
  }

private:
  CORBA_any *any_ = nullptr; // owned
};

inline Any TypeCode::member_label(CORBA_unsigned_long index) const
{
  return Any::adopt(
      call([&](CORBA_Environment *ev) { return CORBA_TypeCode_member_label(tc_, index, ev); }));
}

// --- TypeCode builders ---
// Each returns a new TypeCode or throws what the ORB's creator raised (BAD_PARAM for bad
// arguments, BAD_TYPECODE for a tree nested too deeply or a discriminator that cannot
// discriminate). Names and ids are copied; one holding a NUL raises BAD_PARAM.

namespace tc {

inline TypeCode null()
{
  return TypeCode::borrow(TC_null);
}
inline TypeCode void_()
{
  return TypeCode::borrow(TC_void);
}
inline TypeCode boolean()
{
  return TypeCode::borrow(TC_CORBA_boolean);
}
inline TypeCode octet()
{
  return TypeCode::borrow(TC_CORBA_octet);
}
inline TypeCode char_()
{
  return TypeCode::borrow(TC_CORBA_char);
}
inline TypeCode wchar()
{
  return TypeCode::borrow(TC_CORBA_wchar);
}
inline TypeCode short_()
{
  return TypeCode::borrow(TC_CORBA_short);
}
inline TypeCode ushort()
{
  return TypeCode::borrow(TC_CORBA_unsigned_short);
}
inline TypeCode long_()
{
  return TypeCode::borrow(TC_CORBA_long);
}
inline TypeCode ulong()
{
  return TypeCode::borrow(TC_CORBA_unsigned_long);
}
inline TypeCode longlong()
{
  return TypeCode::borrow(TC_CORBA_long_long);
}
inline TypeCode ulonglong()
{
  return TypeCode::borrow(TC_CORBA_unsigned_long_long);
}
inline TypeCode float_()
{
  return TypeCode::borrow(TC_CORBA_float);
}
inline TypeCode double_()
{
  return TypeCode::borrow(TC_CORBA_double);
}
inline TypeCode longdouble()
{
  return TypeCode::borrow(TC_CORBA_long_double);
}
inline TypeCode any()
{
  return TypeCode::borrow(TC_CORBA_any);
}
inline TypeCode typecode()
{
  return TypeCode::borrow(TC_CORBA_TypeCode);
}
inline TypeCode object()
{
  return TypeCode::borrow(TC_CORBA_Object);
}

// Unbounded with no argument; bounded by bound otherwise.
inline TypeCode string(CORBA_unsigned_long bound = 0)
{
  if (bound == 0)
    return TypeCode::borrow(TC_CORBA_string);
  return TypeCode::adopt(
      call([&](CORBA_Environment *ev) { return CORBA_ORB_create_string_tc(nullptr, bound, ev); }));
}
inline TypeCode wstring(CORBA_unsigned_long bound = 0)
{
  if (bound == 0)
    return TypeCode::borrow(TC_CORBA_wstring);
  return TypeCode::adopt(
      call([&](CORBA_Environment *ev) { return CORBA_ORB_create_wstring_tc(nullptr, bound, ev); }));
}
// fixed<digits, scale>: 1 to 31 digits, a scale from 0 to digits (BAD_PARAM otherwise).
inline TypeCode fixed(CORBA_unsigned_short digits, CORBA_short scale)
{
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_fixed_tc(nullptr, digits, scale, ev);
  }));
}
inline TypeCode sequence(const TypeCode &element, CORBA_unsigned_long bound = 0)
{
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_sequence_tc(nullptr, bound, element.get(), ev);
  }));
}
inline TypeCode array(const TypeCode &element, CORBA_unsigned_long length)
{
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_array_tc(nullptr, length, element.get(), ev);
  }));
}
inline TypeCode alias(const std::string &id, const std::string &name, const TypeCode &original)
{
  CORBA_char *id_text = detail::name_arg(id), *name_text = detail::name_arg(name);
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_alias_tc(nullptr, id_text, name_text, original.get(), ev);
  }));
}

// A placeholder for the recursive struct, union or exception of this id, to use inside it:
// tc::struct_(id, "Node", {{"kids", tc::sequence(tc::recursive(id))}}).
inline TypeCode recursive(const std::string &id)
{
  CORBA_char *id_text = detail::name_arg(id);
  return TypeCode::adopt(call(
      [&](CORBA_Environment *ev) { return CORBA_ORB_create_recursive_tc(nullptr, id_text, ev); }));
}

// A member of a struct or exception: {"age", tc::long_()}.
struct Member {
  std::string name;
  TypeCode type;
};

} // namespace tc

namespace detail {

// The C records of struct members; they point into members, which must outlive them.
inline std::vector<CORBA_StructMember> struct_members(const std::vector<tc::Member> &members)
{
  std::vector<CORBA_StructMember> buf;
  buf.reserve(members.size());
  for (const tc::Member &m : members)
    buf.push_back({name_arg(m.name), m.type.get(), CORBA_OBJECT_NIL});
  return buf;
}

} // namespace detail

namespace tc {

inline TypeCode struct_(const std::string &id, const std::string &name,
                        const std::vector<Member> &members)
{
  CORBA_char *id_text = detail::name_arg(id), *name_text = detail::name_arg(name);
  std::vector<CORBA_StructMember> buf = detail::struct_members(members);
  const auto n = static_cast<CORBA_unsigned_long>(buf.size());
  const CORBA_StructMemberSeq seq{n, n, buf.data(), CORBA_FALSE};
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_struct_tc(nullptr, id_text, name_text, &seq, ev);
  }));
}
inline TypeCode except(const std::string &id, const std::string &name,
                       const std::vector<Member> &members)
{
  CORBA_char *id_text = detail::name_arg(id), *name_text = detail::name_arg(name);
  std::vector<CORBA_StructMember> buf = detail::struct_members(members);
  const auto n = static_cast<CORBA_unsigned_long>(buf.size());
  const CORBA_StructMemberSeq seq{n, n, buf.data(), CORBA_FALSE};
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_exception_tc(nullptr, id_text, name_text, &seq, ev);
  }));
}
inline TypeCode enum_(const std::string &id, const std::string &name,
                      const std::vector<std::string> &enumerators)
{
  CORBA_char *id_text = detail::name_arg(id), *name_text = detail::name_arg(name);
  std::vector<CORBA_Identifier> buf;
  buf.reserve(enumerators.size());
  for (const std::string &e : enumerators)
    buf.push_back(detail::name_arg(e));
  const auto n = static_cast<CORBA_unsigned_long>(buf.size());
  const CORBA_EnumMemberSeq seq{n, n, buf.data(), CORBA_FALSE};
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_enum_tc(nullptr, id_text, name_text, &seq, ev);
  }));
}

// A union case label: an integer, read as a value of the discriminator's type (an enumerator's
// ordinal for an enum discriminator), or an Any of that type.
class Label {
public:
  template <class I, class = std::enable_if_t<std::is_integral_v<I>>>
  Label(I value) : integral_(true) // NOLINT(google-explicit-constructor): labels are written bare
  {
    if constexpr (std::is_signed_v<I>) {
      negative_ = value < 0;
      value_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    } else {
      value_ = static_cast<std::uint64_t>(value);
    }
  }
  Label(Any value) : any_(std::move(value)) // NOLINT(google-explicit-constructor)
  {
  }

  // The label as an any of the discriminator's type. BAD_PARAM when an integer label does not
  // fit that type or the type is not one an integer can be.
  Any to_any(const TypeCode &discriminator) const
  {
    if (!integral_)
      return any_;
    const TypeCode ut = discriminator.unaliased();
    const CORBA_TCKind kind = ut.kind();
    nuvak::detail::OrbPtr<void> value(Nuvak_alloc_by_tc(ut.get()));
    if (!value)
      nuvak::detail::raise_system(ex_CORBA_NO_MEMORY);
    bool fits = false;
    switch (kind) {
    case CORBA_tk_short:
      fits = store<CORBA_short>(value.get());
      break;
    case CORBA_tk_ushort:
      fits = store<CORBA_unsigned_short>(value.get());
      break;
    case CORBA_tk_wchar:
      fits = store<CORBA_wchar>(value.get());
      break;
    case CORBA_tk_long:
      fits = store<CORBA_long>(value.get());
      break;
    case CORBA_tk_ulong:
    case CORBA_tk_enum:
      fits = store<CORBA_unsigned_long>(value.get());
      break;
    case CORBA_tk_longlong:
      fits = store<CORBA_long_long>(value.get());
      break;
    case CORBA_tk_ulonglong:
      fits = store<CORBA_unsigned_long_long>(value.get());
      break;
    case CORBA_tk_boolean:
      fits = !negative_ && value_ <= 1 && store<CORBA_boolean>(value.get());
      break;
    case CORBA_tk_char:
      fits = store<CORBA_char>(value.get());
      break;
    default: // no integer is a value of the other kinds
      break;
    }
    if (!fits)
      nuvak::detail::raise_system(ex_CORBA_BAD_PARAM);
    CORBA_any *any = CORBA_any__alloc();
    if (!any)
      nuvak::detail::raise_system(ex_CORBA_NO_MEMORY);
    any->_type = discriminator.get() ? TypeCode(discriminator).release() : nullptr;
    any->_value = value.release();
    any->_release = CORBA_TRUE;
    return Any::adopt(any);
  }

private:
  // Writes the label as a T; false when it does not fit one.
  template <class T> bool store(void *dest) const
  {
    using Limits = std::numeric_limits<T>;
    const bool fits = negative_ ? Limits::is_signed && static_cast<std::int64_t>(value_) >=
                                                           static_cast<std::int64_t>(Limits::min())
                                : value_ <= static_cast<std::uint64_t>(Limits::max());
    if (fits) {
      const T v = static_cast<T>(value_);
      std::memcpy(dest, &v, sizeof v);
    }
    return fits;
  }

  bool integral_ = false;
  bool negative_ = false;
  std::uint64_t value_ = 0; // two's complement of a negative label
  Any any_;
};

// A union case: {1, "a", tc::long_()}.
struct Case {
  Label label;
  std::string name;
  TypeCode type;
};

// The union's cases in order; the case at default_index (none when it is -1) is the default
// member, whatever its label says. BAD_PARAM for an index that names no case.
inline TypeCode union_(const std::string &id, const std::string &name,
                       const TypeCode &discriminator, const std::vector<Case> &cases,
                       CORBA_long default_index = -1)
{
  if (default_index < -1 ||
      (default_index >= 0 && static_cast<size_t>(default_index) >= cases.size()))
    detail::raise_system(ex_CORBA_BAD_PARAM); // a default that names no case
  CORBA_char *id_text = detail::name_arg(id), *name_text = detail::name_arg(name);
  std::vector<Any> labels;
  labels.reserve(cases.size());
  static const CORBA_octet default_label = 0;
  std::vector<CORBA_UnionMember> buf;
  buf.reserve(cases.size());
  for (size_t i = 0; i < cases.size(); i++) {
    CORBA_any label{TC_CORBA_octet, const_cast<CORBA_octet *>(&default_label), CORBA_FALSE};
    if (static_cast<CORBA_long>(i) != default_index) {
      labels.push_back(cases[i].label.to_any(discriminator));
      label = *labels.back().get();
    }
    buf.push_back({detail::name_arg(cases[i].name), label, cases[i].type.get(), CORBA_OBJECT_NIL});
  }
  const auto n = static_cast<CORBA_unsigned_long>(buf.size());
  const CORBA_UnionMemberSeq seq{n, n, buf.data(), CORBA_FALSE};
  return TypeCode::adopt(call([&](CORBA_Environment *ev) {
    return CORBA_ORB_create_union_tc(nullptr, id_text, name_text, discriminator.get(), &seq, ev);
  }));
}

} // namespace tc

// --- CDR encapsulations and text ---
// The CDR and text functions of corba.h over C++ types: bytes in any contiguous container of a
// byte type, std::string for text. Failures throw as everywhere (a decode's MARSHAL with the
// offset as minor() and the reason as detail(), a text's ParseError with offset() and message()).

namespace detail {

// An octet sequence record viewing size bytes at data; the bytes are not copied.
inline CORBA_sequence_octet octet_view(const void *data, std::size_t size)
{
  if (size > std::numeric_limits<CORBA_unsigned_long>::max())
    raise_system(ex_CORBA_IMP_LIMIT); // no encapsulation is this long
  const auto n = static_cast<CORBA_unsigned_long>(size);
  return {n, n, static_cast<CORBA_octet *>(const_cast<void *>(data)), CORBA_FALSE};
}

// The bytes of an encapsulation the ORB handed over, in a vector; the record is freed.
inline std::vector<std::uint8_t> take_octets(CORBA_sequence_octet *seq)
{
  OrbPtr<CORBA_sequence_octet> owned(seq);
  if (!owned || owned->_length == 0)
    return {};
  return std::vector<std::uint8_t>(owned->_buffer, owned->_buffer + owned->_length);
}

// The contiguous containers of bytes the decoders take (std::vector<std::uint8_t>, std::string,
// std::array<char, N>, std::string_view, ...).
template <class Bytes>
using ByteOf =
    std::remove_cv_t<std::remove_reference_t<decltype(*std::data(std::declval<const Bytes &>()))>>;
template <class Bytes>
constexpr bool kIsBytes = sizeof(ByteOf<Bytes>) == 1 && std::is_trivially_copyable_v<ByteOf<Bytes>>;

} // namespace detail

namespace cdr {

// An encapsulation of the any as a request carries one: its TypeCode, then its value.
inline std::vector<std::uint8_t> encode(const Any &value)
{
  return detail::take_octets(
      call([&](CORBA_Environment *ev) { return Nuvak_cdr_encode(value.get(), ev); }));
}
// An encapsulation of the value alone.
inline std::vector<std::uint8_t> encode_value(const Any &value)
{
  return detail::take_octets(
      call([&](CORBA_Environment *ev) { return Nuvak_cdr_encode_value(value.get(), ev); }));
}

// The any an encapsulation made by encode holds.
inline Any decode(const void *data, std::size_t size)
{
  const CORBA_sequence_octet seq = detail::octet_view(data, size);
  return Any::adopt(call([&](CORBA_Environment *ev) { return Nuvak_cdr_decode(&seq, ev); }));
}
template <class Bytes, class = std::enable_if_t<detail::kIsBytes<Bytes>>>
Any decode(const Bytes &bytes)
{
  return decode(std::data(bytes), std::size(bytes));
}

// The value of type tc an encapsulation made by encode_value holds.
inline Any decode_value(const void *data, std::size_t size, const TypeCode &tc)
{
  const CORBA_sequence_octet seq = detail::octet_view(data, size);
  return Any::adopt(
      call([&](CORBA_Environment *ev) { return Nuvak_cdr_decode_value(&seq, tc.get(), ev); }));
}
template <class Bytes, class = std::enable_if_t<detail::kIsBytes<Bytes>>>
Any decode_value(const Bytes &bytes, const TypeCode &tc)
{
  return decode_value(std::data(bytes), std::size(bytes), tc);
}

} // namespace cdr

// The any's type and value as text, on one line or broken into lines indent spaces per level.
inline std::string to_string(const Any &value, CORBA_unsigned_long indent = 0)
{
  return value.to_string(indent);
}
// The type as text.
inline std::string to_string(const TypeCode &type)
{
  return type.to_string();
}
// The any a text gives; the text names its type.
inline Any any_from_string(const std::string &text)
{
  return Any::from_string(text);
}
// The any of type tc a text gives; the text may leave the type out.
inline Any any_from_string(const TypeCode &tc, const std::string &text)
{
  return Any::from_string(tc, text);
}
// The type a text gives.
inline TypeCode type_from_string(const std::string &text)
{
  return TypeCode::from_string(text);
}

} // namespace nuvak

#endif
