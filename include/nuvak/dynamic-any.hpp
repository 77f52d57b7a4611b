// The C++17 face of DynamicAny, header-only over the C API: DynAny handles and their interface
// views, typed insert and get chosen at compile time from the C++ type, and ranges over
// components and struct members. A handle is one reference to a node: copying it adds a
// reference, destroying it drops one; clone() of a top-level DynAny makes a new value, of a
// component another component over the same storage.
#ifndef NUVAK_DYNAMIC_ANY_HPP
#define NUVAK_DYNAMIC_ANY_HPP

#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "nuvak/corba.hpp"
#include "nuvak/dynamic-any.h"

namespace nuvak {

class DynAny;

namespace detail {

template <class T> constexpr bool kNoOperation = false;

// The typed operations of one C++ type: insert(obj, v, ev) and get(obj, ev). A type with none
// has no specialisation and does not compile.
template <class T> struct Typed {
  static_assert(kNoOperation<T>, "nuvak: no typed DynAny operation for this C++ type");
};

// Types whose C type is the same or converts without loss.
#define NUVAK_TYPED_SCALAR(cpp, c, op)                                                             \
  template <> struct Typed<cpp> {                                                                  \
    static void insert(DynamicAny_DynAny obj, cpp v, CORBA_Environment *ev)                        \
    {                                                                                              \
      DynamicAny_DynAny_insert_##op(obj, static_cast<c>(v), ev);                                   \
    }                                                                                              \
    static cpp get(DynamicAny_DynAny obj, CORBA_Environment *ev)                                   \
    {                                                                                              \
      return static_cast<cpp>(DynamicAny_DynAny_get_##op(obj, ev));                                \
    }                                                                                              \
  };
NUVAK_TYPED_SCALAR(std::uint8_t, CORBA_octet, octet)
NUVAK_TYPED_SCALAR(char, CORBA_char, char)
NUVAK_TYPED_SCALAR(char16_t, CORBA_wchar, wchar)
NUVAK_TYPED_SCALAR(std::int16_t, CORBA_short, short)
NUVAK_TYPED_SCALAR(std::uint16_t, CORBA_unsigned_short, ushort)
NUVAK_TYPED_SCALAR(std::int32_t, CORBA_long, long)
NUVAK_TYPED_SCALAR(std::uint32_t, CORBA_unsigned_long, ulong)
NUVAK_TYPED_SCALAR(std::int64_t, CORBA_long_long, longlong)
NUVAK_TYPED_SCALAR(std::uint64_t, CORBA_unsigned_long_long, ulonglong)
NUVAK_TYPED_SCALAR(float, CORBA_float, float)
NUVAK_TYPED_SCALAR(double, CORBA_double, double)
NUVAK_TYPED_SCALAR(long double, CORBA_long_double, longdouble)
#undef NUVAK_TYPED_SCALAR

template <> struct Typed<bool> {
  static void insert(DynamicAny_DynAny obj, bool v, CORBA_Environment *ev)
  {
    DynamicAny_DynAny_insert_boolean(obj, v ? CORBA_TRUE : CORBA_FALSE, ev);
  }
  static bool get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    return DynamicAny_DynAny_get_boolean(obj, ev) != CORBA_FALSE;
  }
};

// Strings: a const char * goes in as it is; other forms are refused when they hold a NUL.
template <> struct Typed<const char *> {
  static void insert(DynamicAny_DynAny obj, const char *v, CORBA_Environment *ev)
  {
    DynamicAny_DynAny_insert_string(obj, v, ev);
  }
};
template <> struct Typed<char *> : Typed<const char *> {
};
template <> struct Typed<std::string> {
  static void insert(DynamicAny_DynAny obj, const std::string &v, CORBA_Environment *ev)
  {
    check_no_nul(v);
    DynamicAny_DynAny_insert_string(obj, v.c_str(), ev);
  }
  static std::string get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    OrbPtr<CORBA_char> str(DynamicAny_DynAny_get_string(obj, ev));
    return str ? std::string(str.get()) : std::string();
  }
};
template <> struct Typed<std::string_view> {
  static void insert(DynamicAny_DynAny obj, std::string_view v, CORBA_Environment *ev)
  {
    Typed<std::string>::insert(obj, std::string(v), ev);
  }
};

// Wide strings: char16_t and CORBA_wchar are distinct types of one width, so the text is
// converted character by character.
template <> struct Typed<std::u16string_view> {
  static void insert(DynamicAny_DynAny obj, std::u16string_view v, CORBA_Environment *ev)
  {
    if (v.find(u'\0') != std::u16string_view::npos)
      throw InvalidValue();
    std::vector<CORBA_wchar> buf(v.begin(), v.end());
    buf.push_back(0);
    DynamicAny_DynAny_insert_wstring(obj, buf.data(), ev);
  }
};
template <> struct Typed<const char16_t *> {
  static void insert(DynamicAny_DynAny obj, const char16_t *v, CORBA_Environment *ev)
  {
    if (!v) {
      DynamicAny_DynAny_insert_wstring(obj, nullptr, ev);
      return;
    }
    Typed<std::u16string_view>::insert(obj, v, ev);
  }
};
template <> struct Typed<char16_t *> : Typed<const char16_t *> {
};
template <> struct Typed<std::u16string> {
  static void insert(DynamicAny_DynAny obj, const std::u16string &v, CORBA_Environment *ev)
  {
    Typed<std::u16string_view>::insert(obj, v, ev);
  }
  static std::u16string get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    OrbPtr<CORBA_wchar> str(DynamicAny_DynAny_get_wstring(obj, ev));
    std::u16string result;
    for (const CORBA_wchar *c = str.get(); c && *c; c++)
      result.push_back(static_cast<char16_t>(*c));
    return result;
  }
};

template <> struct Typed<Any> {
  static void insert(DynamicAny_DynAny obj, const Any &v, CORBA_Environment *ev)
  {
    DynamicAny_DynAny_insert_any(obj, v.get(), ev);
  }
  static Any get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    return Any::adopt(DynamicAny_DynAny_get_any(obj, ev));
  }
};
template <> struct Typed<TypeCode> {
  static void insert(DynamicAny_DynAny obj, const TypeCode &v, CORBA_Environment *ev)
  {
    DynamicAny_DynAny_insert_typecode(obj, v.get(), ev);
  }
  static TypeCode get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    return TypeCode::adopt(DynamicAny_DynAny_get_typecode(obj, ev));
  }
};
// Typed<DynAny> follows DynAny's definition.

// Basic-type sequences. Where the element types are the same the vector's buffer is passed as
// it is; otherwise (bool, char16_t) the elements are converted one by one.
template <class Cpp, class C, class Seq,
          void (*Insert)(DynamicAny_DynAny, const Seq *, CORBA_Environment *),
          Seq *(*Get)(DynamicAny_DynAny, CORBA_Environment *)>
struct TypedSequence {
  static void insert(DynamicAny_DynAny obj, const std::vector<Cpp> &v, CORBA_Environment *ev)
  {
    if constexpr (std::is_same_v<Cpp, C>) {
      const auto n = static_cast<CORBA_unsigned_long>(v.size());
      const Seq record{n, n, const_cast<C *>(v.data()), CORBA_FALSE};
      Insert(obj, &record, ev);
    } else {
      std::vector<C> buf(v.begin(), v.end());
      const auto n = static_cast<CORBA_unsigned_long>(buf.size());
      const Seq record{n, n, buf.data(), CORBA_FALSE};
      Insert(obj, &record, ev);
    }
  }
  static std::vector<Cpp> get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    OrbPtr<Seq> record(Get(obj, ev));
    if (!record || !record->_buffer)
      return {};
    const C *first = record->_buffer;
    return std::vector<Cpp>(first, first + record->_length);
  }
};
#define NUVAK_TYPED_SEQUENCE(cpp, c, seq, op)                                                      \
  template <>                                                                                      \
  struct Typed<std::vector<cpp>> : TypedSequence<cpp, c, seq, DynamicAny_DynAny_insert_##op##_seq, \
                                                 DynamicAny_DynAny_get_##op##_seq> {               \
  };
NUVAK_TYPED_SEQUENCE(bool, CORBA_boolean, CORBA_BooleanSeq, boolean)
NUVAK_TYPED_SEQUENCE(std::uint8_t, CORBA_octet, CORBA_OctetSeq, octet)
NUVAK_TYPED_SEQUENCE(char, CORBA_char, CORBA_CharSeq, char)
NUVAK_TYPED_SEQUENCE(char16_t, CORBA_wchar, CORBA_WCharSeq, wchar)
NUVAK_TYPED_SEQUENCE(std::int16_t, CORBA_short, CORBA_ShortSeq, short)
NUVAK_TYPED_SEQUENCE(std::uint16_t, CORBA_unsigned_short, CORBA_UShortSeq, ushort)
NUVAK_TYPED_SEQUENCE(std::int32_t, CORBA_long, CORBA_LongSeq, long)
NUVAK_TYPED_SEQUENCE(std::uint32_t, CORBA_unsigned_long, CORBA_ULongSeq, ulong)
NUVAK_TYPED_SEQUENCE(std::int64_t, CORBA_long_long, CORBA_LongLongSeq, longlong)
NUVAK_TYPED_SEQUENCE(std::uint64_t, CORBA_unsigned_long_long, CORBA_ULongLongSeq, ulonglong)
NUVAK_TYPED_SEQUENCE(float, CORBA_float, CORBA_FloatSeq, float)
NUVAK_TYPED_SEQUENCE(double, CORBA_double, CORBA_DoubleSeq, double)
NUVAK_TYPED_SEQUENCE(long double, CORBA_long_double, CORBA_LongDoubleSeq, longdouble)
#undef NUVAK_TYPED_SEQUENCE

// The anys of a sequence the ORB handed over (transfer full), as Anys.
inline std::vector<Any> take_anys(DynamicAny_AnySeq *anys)
{
  OrbPtr<DynamicAny_AnySeq> seq(anys);
  std::vector<Any> result;
  if (!seq)
    return result;
  result.reserve(seq->_length);
  for (CORBA_unsigned_long i = 0; i < seq->_length; i++)
    result.push_back(Any::borrow(&seq->_buffer[i]));
  return result;
}

// The any records of Anys, borrowed, as the sequence the element setters take; an empty Any is
// refused with BAD_PARAM.
class AnyRecords {
public:
  explicit AnyRecords(const std::vector<Any> &anys)
  {
    buf_.reserve(anys.size());
    for (const Any &a : anys) {
      if (!a)
        raise_system(ex_CORBA_BAD_PARAM);
      buf_.push_back(*a.get());
    }
    const auto n = static_cast<CORBA_unsigned_long>(buf_.size());
    seq_ = DynamicAny_AnySeq{n, n, buf_.data(), CORBA_FALSE};
  }
  const DynamicAny_AnySeq *seq() const noexcept
  {
    return &seq_;
  }

private:
  std::vector<CORBA_any> buf_; // shallow copies: the Anys keep their values
  DynamicAny_AnySeq seq_{};
};

// What an argument of type T is inserted as: arrays and literals decay to their pointer.
template <class T> using InsertKey = std::decay_t<T>;

} // namespace detail

// --- DynAny ---

// A reference to a DynAny node. An empty handle (default-constructed or moved from) holds none;
// calls on it raise BAD_PARAM. A component's handle keeps its whole tree alive, whatever other
// handles go; when the component's storage is dropped (a sequence shrinks, an ancestor's value
// is replaced), calls on it raise OBJECT_NOT_EXIST.
class DynAny {
public:
  DynAny() noexcept = default;
  DynAny(const DynAny &other) noexcept
      : obj_(static_cast<DynamicAny_DynAny>(Nuvak_RootObject_duplicate(other.obj_)))
  {
  }
  DynAny(DynAny &&other) noexcept : obj_(other.release())
  {
  }
  DynAny &operator=(DynAny other) noexcept
  {
    std::swap(obj_, other.obj_);
    return *this;
  }
  ~DynAny()
  {
    Nuvak_RootObject_release(obj_);
  }

  // Takes over the caller's reference.
  static DynAny adopt(DynamicAny_DynAny obj) noexcept
  {
    DynAny result;
    result.obj_ = obj;
    return result;
  }
  // Takes a reference of its own; the caller keeps theirs.
  static DynAny borrow(DynamicAny_DynAny obj) noexcept
  {
    return adopt(static_cast<DynamicAny_DynAny>(Nuvak_RootObject_duplicate(obj)));
  }
  // (transfer none) The C handle, still referenced by this DynAny.
  DynamicAny_DynAny get() const noexcept
  {
    return obj_;
  }
  // (transfer full) Gives up the reference to the caller.
  DynamicAny_DynAny release() noexcept
  {
    return std::exchange(obj_, CORBA_OBJECT_NIL);
  }
  explicit operator bool() const noexcept
  {
    return obj_ != CORBA_OBJECT_NIL;
  }

  // A new DynAny over the default value of the type.
  static DynAny create(const TypeCode &type)
  {
    return adopt(call([&](CORBA_Environment *ev) {
      return DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, type.get(),
                                                                    ev);
    }));
  }
  // A new DynAny over a copy of the any's value.
  static DynAny create(const Any &value)
  {
    return adopt(call([&](CORBA_Environment *ev) {
      return DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, value.get(), ev);
    }));
  }

  TypeCode type() const
  {
    return TypeCode::adopt(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynAny_type(obj_, ev); }));
  }
  // The kind of type(), aliases not followed.
  CORBA_TCKind kind() const
  {
    return type().kind();
  }
  Any to_any() const
  {
    return Any::adopt(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynAny_to_any(obj_, ev); }));
  }
  // Replaces the value by a copy of the any's (TypeMismatch unless the types are equal). On a
  // component it writes in place: the parent and the other views of that storage see it.
  void from_any(const Any &value)
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynAny_from_any(obj_, value.get(), ev); });
  }
  // Replaces the value by a copy of the source's.
  void assign(const DynAny &source)
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynAny_assign(obj_, source.obj_, ev); });
  }
  bool equal(const DynAny &other) const
  {
    return call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynAny_equal(obj_, other.obj_, ev); });
  }
  // A new DynAny: a deep copy of a top-level DynAny, another component over the same storage
  // for a component.
  DynAny clone() const
  {
    return adopt(call([&](CORBA_Environment *ev) { return DynamicAny_DynAny_copy(obj_, ev); }));
  }

  // The value at the current position, of the IDL type that T maps to (TypeMismatch otherwise).
  template <class T> void insert(const T &value)
  {
    call([&](CORBA_Environment *ev) {
      detail::Typed<detail::InsertKey<T>>::insert(obj_, value, ev);
    });
  }
  template <class T> T get() const
  {
    return call([&](CORBA_Environment *ev) { return detail::Typed<T>::get(obj_, ev); });
  }

  // Moves to the component at index; false (and no position) when there is none.
  bool seek(CORBA_long index)
  {
    return call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynAny_seek(obj_, index, ev) != 0; });
  }
  bool next()
  {
    return call([&](CORBA_Environment *ev) { return DynamicAny_DynAny_next(obj_, ev) != 0; });
  }
  void rewind()
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynAny_rewind(obj_, ev); });
  }
  // The number of components.
  CORBA_unsigned_long size() const
  {
    return call([&](CORBA_Environment *ev) { return DynamicAny_DynAny_component_count(obj_, ev); });
  }
  // The component at the current position; empty when there is no current position.
  DynAny current_component() const
  {
    return adopt(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynAny_current_component(obj_, ev); }));
  }

  class ComponentRange;
  // The components in order, each the current_component after a seek to it (so walking the
  // range moves this DynAny's position).
  inline ComponentRange components() const;

  // This DynAny as one of the interface views; TypeMismatch when its type (aliases followed)
  // is not of a kind the view serves.
  template <class View> View as() const
  {
    if (!View::serves(type().unaliased().kind()))
      throw TypeMismatch();
    View view;
    static_cast<DynAny &>(view) = *this;
    return view;
  }

private:
  DynamicAny_DynAny obj_ = CORBA_OBJECT_NIL; // owned reference
};

// An input range over a DynAny's components; its iterators work with range-for and the
// single-pass algorithms of <algorithm>.
class DynAny::ComponentRange {
public:
  class iterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = DynAny;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = DynAny;

    iterator() noexcept = default;
    iterator(DynAny *parent, CORBA_long index) noexcept : parent_(parent), index_(index)
    {
    }
    DynAny operator*() const
    {
      if (!parent_->seek(index_))
        throw InvalidValue(); // the parent lost the component after the range was made
      return parent_->current_component();
    }
    iterator &operator++() noexcept
    {
      index_++;
      return *this;
    }
    iterator operator++(int) noexcept
    {
      iterator before = *this;
      index_++;
      return before;
    }
    friend bool operator==(const iterator &a, const iterator &b) noexcept
    {
      return a.index_ == b.index_;
    }
    friend bool operator!=(const iterator &a, const iterator &b) noexcept
    {
      return a.index_ != b.index_;
    }

  private:
    DynAny *parent_ = nullptr; // not owned: the range's own reference
    CORBA_long index_ = 0;
  };

  explicit ComponentRange(DynAny parent)
      : parent_(std::move(parent)), count_(static_cast<CORBA_long>(parent_.size()))
  {
  }
  ComponentRange(const ComponentRange &) = delete; // iterators point at the range
  ComponentRange &operator=(const ComponentRange &) = delete;
  ComponentRange(ComponentRange &&) = default;

  iterator begin() noexcept
  {
    return iterator(&parent_, 0);
  }
  iterator end() noexcept
  {
    return iterator(&parent_, count_);
  }
  CORBA_unsigned_long size() const noexcept
  {
    return static_cast<CORBA_unsigned_long>(count_);
  }

private:
  DynAny parent_;
  CORBA_long count_;
};

inline DynAny::ComponentRange DynAny::components() const
{
  return ComponentRange(*this);
}

namespace detail {

template <> struct Typed<DynAny> {
  // Inserts the value the DynAny holds.
  static void insert(DynamicAny_DynAny obj, const DynAny &v, CORBA_Environment *ev)
  {
    DynamicAny_DynAny_insert_dyn_any(obj, v.get(), ev);
  }
  // A new top-level DynAny over a copy of the any at the current position.
  static DynAny get(DynamicAny_DynAny obj, CORBA_Environment *ev)
  {
    return DynAny::adopt(DynamicAny_DynAny_get_dyn_any(obj, ev));
  }
};

// The DynAnys of a sequence the ORB handed over (transfer full), as handles of their own.
inline std::vector<DynAny> take_dyn_anys(DynamicAny_DynAnySeq *dyn_anys)
{
  OrbPtr<DynamicAny_DynAnySeq> seq(dyn_anys);
  std::vector<DynAny> result;
  if (!seq)
    return result;
  result.reserve(seq->_length);
  for (CORBA_unsigned_long i = 0; i < seq->_length; i++)
    result.push_back(DynAny::borrow(seq->_buffer[i]));
  return result;
}

// The handles of DynAnys, borrowed, as the sequence the element setters take.
class DynAnyHandles {
public:
  explicit DynAnyHandles(const std::vector<DynAny> &dyn_anys)
  {
    buf_.reserve(dyn_anys.size());
    for (const DynAny &d : dyn_anys)
      buf_.push_back(d.get());
    const auto n = static_cast<CORBA_unsigned_long>(buf_.size());
    seq_ = DynamicAny_DynAnySeq{n, n, buf_.data(), CORBA_FALSE};
  }
  const DynamicAny_DynAnySeq *seq() const noexcept
  {
    return &seq_;
  }

private:
  std::vector<DynamicAny_DynAny> buf_; // the DynAnys keep their references
  DynamicAny_DynAnySeq seq_{};
};

} // namespace detail

// --- Interface views ---
// Each is a DynAny handle whose type is known to be of its kind: made with DynAny::as<View>().

// A struct or exception.
class DynStruct : public DynAny {
public:
  static bool serves(CORBA_TCKind kind) noexcept
  {
    return kind == CORBA_tk_struct || kind == CORBA_tk_except;
  }

  std::string current_member_name() const
  {
    return detail::take_string(call([&](CORBA_Environment *ev) {
      return DynamicAny_DynStruct_current_member_name(get(), ev);
    }));
  }
  CORBA_TCKind current_member_kind() const
  {
    return call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynStruct_current_member_kind(get(), ev); });
  }

  // One member: its name and a component DynAny over its value.
  struct Member {
    std::string name;
    DynAny value;
  };
  // The members in order.
  std::vector<Member> members() const
  {
    detail::OrbPtr<DynamicAny_NameDynAnyPairSeq> seq(call([&](CORBA_Environment *ev) {
      return DynamicAny_DynStruct_get_members_as_dyn_any(get(), ev);
    }));
    std::vector<Member> result;
    if (!seq)
      return result;
    result.reserve(seq->_length);
    for (CORBA_unsigned_long i = 0; i < seq->_length; i++) {
      const DynamicAny_NameDynAnyPair &pair = seq->_buffer[i];
      result.push_back({pair.id ? pair.id : "", DynAny::borrow(pair.value)});
    }
    return result;
  }
  // One member by name and a copy of its value.
  struct NameValue {
    std::string name;
    Any value;
  };
  // Replaces every member by a copy of the value given for it: the members in order, by name
  // (TypeMismatch for another count or name, InvalidValue for a value of another type).
  void set_members(const std::vector<NameValue> &members)
  {
    std::vector<DynamicAny_NameValuePair> buf;
    buf.reserve(members.size());
    for (const NameValue &m : members) {
      detail::check_no_nul(m.name);
      if (!m.value)
        detail::raise_system(ex_CORBA_BAD_PARAM);
      buf.push_back({const_cast<CORBA_char *>(m.name.c_str()), *m.value.get()});
    }
    const auto n = static_cast<CORBA_unsigned_long>(buf.size());
    const DynamicAny_NameValuePairSeq seq{n, n, buf.data(), CORBA_FALSE};
    call([&](CORBA_Environment *ev) { DynamicAny_DynStruct_set_members(get(), &seq, ev); });
  }
  // The same from DynAnys' values, which may be this struct's own members().
  void set_members(const std::vector<Member> &members)
  {
    std::vector<DynamicAny_NameDynAnyPair> buf;
    buf.reserve(members.size());
    for (const Member &m : members) {
      detail::check_no_nul(m.name);
      buf.push_back({const_cast<CORBA_char *>(m.name.c_str()), m.value.get()});
    }
    const auto n = static_cast<CORBA_unsigned_long>(buf.size());
    const DynamicAny_NameDynAnyPairSeq seq{n, n, buf.data(), CORBA_FALSE};
    call([&](CORBA_Environment *ev) {
      DynamicAny_DynStruct_set_members_as_dyn_any(get(), &seq, ev);
    });
  }

private:
  friend class DynAny;
  DynStruct() noexcept = default;
};

class DynSequence : public DynAny {
public:
  static bool serves(CORBA_TCKind kind) noexcept
  {
    return kind == CORBA_tk_sequence;
  }

  CORBA_unsigned_long length() const
  {
    return call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynSequence_get_length(get(), ev); });
  }
  // Grows (with default elements) or shrinks the sequence; InvalidValue past its bound.
  void set_length(CORBA_unsigned_long length)
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynSequence_set_length(get(), length, ev); });
  }
  // Copies of the elements.
  std::vector<Any> elements() const
  {
    return detail::take_anys(call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynSequence_get_elements(get(), ev); }));
  }
  // Replaces the elements by copies of these; the length becomes their number (InvalidValue
  // past the bound).
  void set_elements(const std::vector<Any> &elements)
  {
    detail::AnyRecords records(elements);
    call([&](CORBA_Environment *ev) {
      DynamicAny_DynSequence_set_elements(get(), records.seq(), ev);
    });
  }
  // Components over the elements, in order.
  std::vector<DynAny> element_components() const
  {
    return detail::take_dyn_anys(call([&](CORBA_Environment *ev) {
      return DynamicAny_DynSequence_get_elements_as_dyn_any(get(), ev);
    }));
  }
  // Replaces the elements by copies of these DynAnys' values, which may be this sequence's own
  // element_components(); the length becomes their number.
  void set_elements(const std::vector<DynAny> &elements)
  {
    detail::DynAnyHandles handles(elements);
    call([&](CORBA_Environment *ev) {
      DynamicAny_DynSequence_set_elements_as_dyn_any(get(), handles.seq(), ev);
    });
  }

private:
  friend class DynAny;
  DynSequence() noexcept = default;
};

class DynEnum : public DynAny {
public:
  static bool serves(CORBA_TCKind kind) noexcept
  {
    return kind == CORBA_tk_enum;
  }

  std::string get_as_string() const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynEnum_get_as_string(get(), ev); }));
  }
  void set_as_string(const std::string &name)
  {
    detail::check_no_nul(name);
    call([&](CORBA_Environment *ev) { DynamicAny_DynEnum_set_as_string(get(), name.c_str(), ev); });
  }
  CORBA_unsigned_long get_as_ulong() const
  {
    return call([&](CORBA_Environment *ev) { return DynamicAny_DynEnum_get_as_ulong(get(), ev); });
  }
  void set_as_ulong(CORBA_unsigned_long value)
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynEnum_set_as_ulong(get(), value, ev); });
  }

private:
  friend class DynAny;
  DynEnum() noexcept = default;
};

// A fixed<digits, scale> value as decimal text, as dynamic-any.h's DynFixed operations have it.
class DynFixed : public DynAny {
public:
  static bool serves(CORBA_TCKind kind) noexcept
  {
    return kind == CORBA_tk_fixed;
  }

  // The value in decimal: 123.45, -0.5, 7, 0.
  std::string value() const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynFixed_get_value(get(), ev); }));
  }
  // Sets the value from a fixed literal (123.45, -0.5, 1.5d); false when fraction digits past
  // the scale were dropped. TypeMismatch for no fixed literal, InvalidValue for too many integer
  // digits.
  bool set_value(const std::string &text)
  {
    if (text.find('\0') != std::string::npos) // no literal holds one
      throw TypeMismatch();
    return call([&](CORBA_Environment *ev) {
      return DynamicAny_DynFixed_set_value(get(), text.c_str(), ev) != CORBA_FALSE;
    });
  }

private:
  friend class DynAny;
  DynFixed() noexcept = default;
};

// A union's components are its discriminator (position 0) and, when one is active, its member
// (position 1); the operations below follow dynamic-any.h.
class DynUnion : public DynAny {
public:
  static bool serves(CORBA_TCKind kind) noexcept
  {
    return kind == CORBA_tk_union;
  }

  // A component viewing the discriminator: writing through it changes the member as
  // set_discriminator does, but leaves this union's position where it was.
  DynAny discriminator() const
  {
    return adopt(call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynUnion_get_discriminator(get(), ev); }));
  }
  DynAny get_discriminator() const
  {
    return discriminator();
  }
  // Sets the discriminator to d's value (TypeMismatch unless d's type is equivalent to the
  // discriminator's); another member becomes active with its default value, or none. The
  // position goes to the member, or to the discriminator when none is active.
  void set_discriminator(const DynAny &d)
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynUnion_set_discriminator(get(), d.get(), ev); });
  }
  // The same from a value of the discriminator's C++ type; for an enum discriminator, an
  // enumerator's name or ordinal.
  template <class T, std::enable_if_t<!std::is_base_of_v<DynAny, T>, int> = 0>
  void set_discriminator(const T &value)
  {
    DynAny d = DynAny::create(type().unaliased().discriminator_type());
    if (d.type().unaliased().kind() == CORBA_tk_enum) {
      if constexpr (std::is_convertible_v<const T &, std::string>)
        d.as<DynEnum>().set_as_string(value);
      else if constexpr (std::is_integral_v<T>)
        d.as<DynEnum>().set_as_ulong(static_cast<CORBA_unsigned_long>(value));
      else
        throw TypeMismatch();
    } else {
      d.insert(value);
    }
    set_discriminator(d);
  }
  // A discriminator value no explicit label uses, with the default member active (its value
  // kept when it already was); TypeMismatch when the union has no default member. Position 0.
  void set_to_default_member()
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynUnion_set_to_default_member(get(), ev); });
  }
  // A discriminator value no label uses, with no member active; TypeMismatch when the union has
  // a default member or its labels use every value. Position 0.
  void set_to_no_active_member()
  {
    call([&](CORBA_Environment *ev) { DynamicAny_DynUnion_set_to_no_active_member(get(), ev); });
  }
  bool has_no_active_member() const
  {
    return call([&](CORBA_Environment *ev) {
      return DynamicAny_DynUnion_has_no_active_member(get(), ev) != 0;
    });
  }
  CORBA_TCKind discriminator_kind() const
  {
    return call(
        [&](CORBA_Environment *ev) { return DynamicAny_DynUnion_discriminator_kind(get(), ev); });
  }
  // The active member: a component over it, its name and its kind (aliases not followed);
  // InvalidValue when no member is active.
  DynAny member() const
  {
    return adopt(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynUnion_member(get(), ev); }));
  }
  std::string member_name() const
  {
    return detail::take_string(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynUnion_member_name(get(), ev); }));
  }
  CORBA_TCKind member_kind() const
  {
    return call([&](CORBA_Environment *ev) { return DynamicAny_DynUnion_member_kind(get(), ev); });
  }

private:
  friend class DynAny;
  DynUnion() noexcept = default;
};

class DynArray : public DynAny {
public:
  static bool serves(CORBA_TCKind kind) noexcept
  {
    return kind == CORBA_tk_array;
  }

  // Copies of the elements.
  std::vector<Any> elements() const
  {
    return detail::take_anys(
        call([&](CORBA_Environment *ev) { return DynamicAny_DynArray_get_elements(get(), ev); }));
  }
  // Replaces every element by a copy of these: exactly as many as the array has (InvalidValue
  // otherwise), of types equivalent to the element type (TypeMismatch otherwise).
  void set_elements(const std::vector<Any> &elements)
  {
    detail::AnyRecords records(elements);
    call(
        [&](CORBA_Environment *ev) { DynamicAny_DynArray_set_elements(get(), records.seq(), ev); });
  }
  // Components over the elements, in order.
  std::vector<DynAny> element_components() const
  {
    return detail::take_dyn_anys(call([&](CORBA_Environment *ev) {
      return DynamicAny_DynArray_get_elements_as_dyn_any(get(), ev);
    }));
  }
  // Replaces every element by a copy of these DynAnys' values, which may be this array's own
  // element_components(): exactly as many as the array has, as above.
  void set_elements(const std::vector<DynAny> &elements)
  {
    detail::DynAnyHandles handles(elements);
    call([&](CORBA_Environment *ev) {
      DynamicAny_DynArray_set_elements_as_dyn_any(get(), handles.seq(), ev);
    });
  }

private:
  friend class DynAny;
  DynArray() noexcept = default;
};

} // namespace nuvak

#endif
