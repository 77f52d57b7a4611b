// TypeCode builders and member lists for tests; see tc_builders.h.
#include "support/tc_builders.h"

#include "orb/orb.h"

#include <cstring>

// A null name contributes nothing and yields "IDL:test/:1.0". The name "Node" yields
// "IDL:test/Node:1.0", which is the id to give make_recursive for a struct built as
// make_struct("Node", ...).
std::string default_id(const char *name)
{
  return std::string("IDL:test/") + (name != nullptr ? name : "") + ":1.0";
}

// Returns a borrowed handle: no reference is added, so the result must not be released and is
// usable only while tc is alive. Null comes back as null.
CORBA_TypeCode unaliased(CORBA_TypeCode tc)
{
  // An alias keeps the type it names as its only needed subtype, so a chain is walked one link at
  // a time until another kind appears.
  while (tc != nullptr && tc->rec->kind == CORBA_tk_alias)
    tc = tc->rec->subtypes[0];
  return tc;
}

// Signed and unsigned kinds of one width share a branch because the stored bits are the same;
// load_integer restores the sign from the kind. Storing -1 as a short or unsigned short writes
// 0xFFFF, which reads back as -1 or 65535. tc must not be null.
void store_integer(CORBA_TypeCode tc, void *val, CORBA_long_long v)
{
  switch (unaliased(tc)->rec->kind) {
  case CORBA_tk_short:
  case CORBA_tk_ushort:
  case CORBA_tk_wchar: {
    auto x = static_cast<CORBA_unsigned_short>(v);
    std::memcpy(val, &x, sizeof x);
    return;
  }
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_enum: {
    auto x = static_cast<CORBA_unsigned_long>(v);
    std::memcpy(val, &x, sizeof x);
    return;
  }
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
    std::memcpy(val, &v, sizeof v);
    return;
  case CORBA_tk_char:
  case CORBA_tk_octet:
  // A boolean is not reduced to 0 or 1: storing 2 leaves the byte 2.
  case CORBA_tk_boolean: {
    auto x = static_cast<CORBA_octet>(v);
    std::memcpy(val, &x, sizeof x);
    return;
  }
  default:
    throw BuilderError("store_integer: not an integer-like kind " +
                       std::to_string(unaliased(tc)->rec->kind));
  }
}

// Each branch reads through the kind's own type, since that type decides how the value widens.
// Unlike store_integer, which copies bytes, this dereferences val directly, so val must be aligned
// for its kind.
CORBA_long_long load_integer(CORBA_TypeCode tc, const void *val)
{
  switch (unaliased(tc)->rec->kind) {
  case CORBA_tk_short:
    return *static_cast<const CORBA_short *>(val);
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return *static_cast<const CORBA_unsigned_short *>(val);
  case CORBA_tk_long:
    return *static_cast<const CORBA_long *>(val);
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    return *static_cast<const CORBA_unsigned_long *>(val);
  case CORBA_tk_longlong:
  // The result has no room for unsigned values past the signed maximum: 18446744073709551615 comes
  // back as -1, and storing -1 writes the same bits again.
  case CORBA_tk_ulonglong:
    return *static_cast<const CORBA_long_long *>(val);
  case CORBA_tk_char:
    return *static_cast<const CORBA_char *>(val);
  case CORBA_tk_octet:
  case CORBA_tk_boolean:
    return *static_cast<const CORBA_octet *>(val);
  default:
    throw BuilderError("load_integer: not an integer-like kind " +
                       std::to_string(unaliased(tc)->rec->kind));
  }
}

// --- Member lists ---

StructMembers::StructMembers(std::initializer_list<MemberSpec> members)
{
  // The names are borrowed, so the strings must outlive this object. The cast only satisfies the
  // non-const field.
  for (const MemberSpec &m : members)
    buf_.push_back({const_cast<CORBA_char *>(m.name), m.type, CORBA_OBJECT_NIL});
  seq_._maximum = seq_._length = static_cast<CORBA_unsigned_long>(buf_.size());
  // Taken after the loop because push_back may move the elements. An empty list becomes length 0
  // with a null buffer.
  seq_._buffer = buf_.empty() ? nullptr : buf_.data();
  // The vector owns the buffer, so the sequence must not claim it.
  seq_._release = CORBA_FALSE;
}

UnionMembers::UnionMembers(CORBA_TypeCode disc, std::initializer_list<UnionCase> cases)
{
  fill(disc, cases);
}

UnionMembers::UnionMembers(CORBA_TypeCode disc, const std::vector<UnionCase> &cases)
{
  fill(disc, cases);
}

// Both constructors come through here. For cases {"n", 1, type} and {"s", kDefault, type} with a
// long discriminator, the labels become a long 1 and an octet 0, each in its own slot.
template <class Cases> void UnionMembers::fill(CORBA_TypeCode disc, const Cases &cases)
{
  // Sized in full before any slot address is taken: growing the vector later would leave the
  // earlier label anys pointing at freed storage.
  labels_.resize(cases.size());
  buf_.reserve(cases.size());
  size_t i = 0;
  for (const UnionCase &c : cases) {
    LabelSlot *slot = &labels_[i++];
    // Clears the whole slot, which gives the default case its octet 0 and leaves no stray bytes
    // beside a narrow label.
    slot->ll = 0;
    CORBA_any label = {nullptr, slot, CORBA_FALSE};
    if (c.is_default) {
      label._type = TC_CORBA_octet;
    } else {
      // A case's own label_type wins over disc, which lets a test build a label that mismatches
      // the discriminator. The chosen type must be non-null and integer-like, or store_integer
      // cannot write it.
      label._type = c.label_type != nullptr ? c.label_type : disc;
      store_integer(label._type, slot, c.label);
    }
    buf_.push_back({const_cast<CORBA_char *>(c.name), label, c.type, CORBA_OBJECT_NIL});
  }
  seq_._maximum = seq_._length = static_cast<CORBA_unsigned_long>(buf_.size());
  seq_._buffer = buf_.empty() ? nullptr : buf_.data();
  seq_._release = CORBA_FALSE;
}

EnumMembers::EnumMembers(std::initializer_list<const char *> names)
{
  for (const char *n : names)
    buf_.push_back(const_cast<CORBA_char *>(n));
  // Null names count too: {"red", "green", nullptr} has length 3.
  seq_._maximum = seq_._length = static_cast<CORBA_unsigned_long>(buf_.size());
  seq_._buffer = buf_.empty() ? nullptr : buf_.data();
  seq_._release = CORBA_FALSE;
}

// --- Builders ---

namespace {

// Turns the outcome of a creation call into a TcRef, or stops the test.
TcRef checked(const char *what, const std::string &about, CORBA_TypeCode tc, Env &env)
{
  // The creation call runs while the arguments are evaluated, and env is a reference, so its
  // outcome is already visible here. A null result without an exception also counts as failure.
  if (env.raw()._major != CORBA_NO_EXCEPTION || tc == nullptr) {
    std::string msg = std::string(what) + "(" + about + ") failed: " + describe_env(env.raw());
    // Drops a handle that came back alongside an exception, since no TcRef will own it.
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(tc), nullptr);
    throw BuilderError(msg);
  }
  return TcRef(tc);
}

// Only null selects the default; an empty id is passed on as given.
std::string id_for(const char *name, const char *id)
{
  return id != nullptr ? std::string(id) : default_id(name);
}

} // namespace

TcRef make_struct(const char *name, std::initializer_list<MemberSpec> members, const char *id)
{
  Env env;
  // The list and rid are named locals because the creation call receives pointers into both.
  StructMembers list(members);
  std::string rid = id_for(name, id);
  return checked("make_struct", name,
                 CORBA_ORB_create_struct_tc(CORBA_OBJECT_NIL, rid.c_str(), name, list.seq(), env),
                 env);
}

TcRef make_except(const char *name, std::initializer_list<MemberSpec> members, const char *id)
{
  Env env;
  StructMembers list(members);
  std::string rid = id_for(name, id);
  return checked(
      "make_except", name,
      CORBA_ORB_create_exception_tc(CORBA_OBJECT_NIL, rid.c_str(), name, list.seq(), env), env);
}

TcRef make_enum(const char *name, std::initializer_list<const char *> names, const char *id)
{
  Env env;
  EnumMembers list(names);
  std::string rid = id_for(name, id);
  return checked("make_enum", name,
                 CORBA_ORB_create_enum_tc(CORBA_OBJECT_NIL, rid.c_str(), name, list.seq(), env),
                 env);
}

TcRef make_alias(const char *name, CORBA_TypeCode original, const char *id)
{
  Env env;
  std::string rid = id_for(name, id);
  return checked("make_alias", name,
                 CORBA_ORB_create_alias_tc(CORBA_OBJECT_NIL, rid.c_str(), name, original, env),
                 env);
}

TcRef make_union(const char *name, CORBA_TypeCode disc, std::initializer_list<UnionCase> cases,
                 const char *id)
{
  Env env;
  // disc is used twice, here to type the labels and below as the union's discriminator. An
  // unsuitable label type therefore throws BuilderError before the ORB is called.
  UnionMembers list(disc, cases);
  std::string rid = id_for(name, id);
  return checked(
      "make_union", name,
      CORBA_ORB_create_union_tc(CORBA_OBJECT_NIL, rid.c_str(), name, disc, list.seq(), env), env);
}

// A bound of 0 means unbounded. With no name to report, the bound identifies the call in a failure
// message.
TcRef make_sequence(CORBA_unsigned_long bound, CORBA_TypeCode elem)
{
  Env env;
  return checked("make_sequence", std::to_string(bound),
                 CORBA_ORB_create_sequence_tc(CORBA_OBJECT_NIL, bound, elem, env), env);
}

// The id is used verbatim, without default_id, and must not be null because it also becomes the
// message text.
TcRef make_recursive(const char *id)
{
  Env env;
  return checked("make_recursive", id, CORBA_ORB_create_recursive_tc(CORBA_OBJECT_NIL, id, env),
                 env);
}

TcRef make_array(CORBA_unsigned_long length, CORBA_TypeCode elem)
{
  Env env;
  return checked("make_array", std::to_string(length),
                 CORBA_ORB_create_array_tc(CORBA_OBJECT_NIL, length, elem, env), env);
}

TcRef make_string_tc(CORBA_unsigned_long bound)
{
  Env env;
  return checked("make_string_tc", std::to_string(bound),
                 CORBA_ORB_create_string_tc(CORBA_OBJECT_NIL, bound, env), env);
}

TcRef make_wstring_tc(CORBA_unsigned_long bound)
{
  Env env;
  return checked("make_wstring_tc", std::to_string(bound),
                 CORBA_ORB_create_wstring_tc(CORBA_OBJECT_NIL, bound, env), env);
}

TcRef make_fixed(CORBA_unsigned_short digits, CORBA_short scale)
{
  Env env;
  return checked("make_fixed", std::to_string(digits) + "," + std::to_string(scale),
                 CORBA_ORB_create_fixed_tc(CORBA_OBJECT_NIL, digits, scale, env), env);
}

TcRef make_interface(const char *name, const char *id)
{
  Env env;
  std::string rid = id_for(name, id);
  return checked("make_interface", name,
                 CORBA_ORB_create_interface_tc(CORBA_OBJECT_NIL, rid.c_str(), name, env), env);
}

TcRef make_native(const char *name, const char *id)
{
  Env env;
  std::string rid = id_for(name, id);
  return checked("make_native", name,
                 CORBA_ORB_create_native_tc(CORBA_OBJECT_NIL, rid.c_str(), name, env), env);
}

TcRef make_value_box(const char *name, CORBA_TypeCode boxed, const char *id)
{
  Env env;
  std::string rid = id_for(name, id);
  return checked("make_value_box", name,
                 CORBA_ORB_create_value_box_tc(CORBA_OBJECT_NIL, rid.c_str(), name, boxed, env),
                 env);
}

TcRef alias_chain(CORBA_TypeCode tc, int depth)
{
  // Takes a reference of its own, so the caller's tc is unaffected when t is reassigned.
  TcRef t = TcRef::dup(tc);
  // Each pass wraps the previous result, so depth 2 gives Alias1 over Alias0 over tc, and
  // unaliased leads back through both. A negative depth acts like 0.
  for (int i = 0; i < depth; i++)
    t = make_alias(("Alias" + std::to_string(i)).c_str(), t);
  return t;
}
