// Helpers the DynAny tests share: DynAnys made through the factory and the iteration
// operations, a look at the node records behind a handle, invalidated handles, and the tables
// that run every operation of an interface on a DynAny it must refuse.
#ifndef NUVAK_TESTS_DYNANY_NODE_HELPERS_H
#define NUVAK_TESTS_DYNANY_NODE_HELPERS_H

#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dynany/dynany-private.h"
#include "nuvak/dynamic-any.h"
#include "support/support.h"
#include "support/tc_builders.h"

// --- Making DynAnys ---

// A new top-level DynAny over the default value of tc.
inline ObjRef dyn(CORBA_TypeCode tc)
{
  Env env;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, tc, env));
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(d);
  return d;
}

// A new top-level DynAny over a copy of the any's value.
inline ObjRef dyn_from_any(const CORBA_any *any)
{
  Env env;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, any, env));
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(d);
  return d;
}

// A new top-level DynAny over a deep copy of the value of tc at value.
inline ObjRef dyn_from(CORBA_TypeCode tc, const void *value)
{
  OrbPtr<CORBA_any> any = any_with(tc, value);
  return dyn_from_any(any.get());
}

// A new component over the value at the current position of d.
inline ObjRef component(CORBA_Object d)
{
  Env env;
  ObjRef c(DynamicAny_DynAny_current_component(d, env));
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(c);
  return c;
}

// A new component over the value at position pos of d, which is left standing there.
inline ObjRef component_at(CORBA_Object d, CORBA_long pos)
{
  Env env;
  EXPECT_TRUE(DynamicAny_DynAny_seek(d, pos, env));
  EXPECT_NO_EXCEPTION(env);
  return component(d);
}

// --- The node behind a handle ---

// The node behind a DynAny handle (borrowed; lives as long as the object).
inline DynAnyNode *node_of(CORBA_Object h)
{
  return dynany_node_of(h);
}

// The value memory the DynAny views (borrowed; null once invalidated).
inline char *value_of(CORBA_Object h)
{
  return static_cast<char *>(node_of(h)->any->_value);
}

inline CORBA_long pos_of(CORBA_Object h)
{
  return node_of(h)->pos;
}

// The node's children list, newest first.
inline std::vector<DynAnyNode *> children_of(CORBA_Object h)
{
  std::vector<DynAnyNode *> out;
  for (DynAnyNode *c = node_of(h)->children; c; c = c->next_sibling)
    out.push_back(c);
  return out;
}

// An invalidated node: no any record, no parent, no components.
inline bool invalidated(CORBA_Object h)
{
  DynAnyNode *n = node_of(h);
  return n->any == nullptr && n->parent == nullptr && n->children == nullptr;
}

// --- Reading through the API ---

// The whole value through to_any (a new any; the position plays no part).
inline OrbPtr<CORBA_any> to_any(CORBA_Object d)
{
  Env env;
  OrbPtr<CORBA_any> a(DynamicAny_DynAny_to_any(d, env));
  EXPECT_NO_EXCEPTION(env);
  return a;
}

// A string result the caller owns, as text ("(null)" for none); the string is freed.
inline std::string text_of(CORBA_char *s)
{
  OrbPtr<CORBA_char> owned(s);
  return s ? std::string(s) : std::string("(null)");
}

inline CORBA_long long_at(CORBA_Object d)
{
  Env env;
  CORBA_long v = DynamicAny_DynAny_get_long(d, env);
  EXPECT_NO_EXCEPTION(env);
  return v;
}

// d has been invalidated as a caller sees it: a guarded operation raises OBJECT_NOT_EXIST.
inline ::testing::AssertionResult gone(CORBA_Object d)
{
  Env env;
  TcRef t(DynamicAny_DynAny_type(d, env));
  return raised_format("env", "ex_CORBA_OBJECT_NOT_EXIST", env, ex_CORBA_OBJECT_NOT_EXIST);
}

// An invalidated DynAny of type tc: the component over the one element of a sequence that is
// then emptied.
inline ObjRef dead_component(CORBA_TypeCode tc)
{
  TcRef seq = make_sequence(0, tc);
  ObjRef s = dyn(seq);
  Env env;
  DynamicAny_DynSequence_set_length(s, 1, env);
  ObjRef c = component(s);
  DynamicAny_DynSequence_set_length(s, 0, env);
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(invalidated(c));
  return c;
}

// --- Fixtures ---

// DynTest for DynAnys of every kind, with exact checks on what they log. Making the default
// value of a kind the module does not handle logs a warning, which dyn_of_any_kind claims.
class AnyKindTest : public DynTest {
protected:
  ObjRef dyn_of_any_kind(CORBA_TypeCode tc)
  {
    ObjRef d = dyn(tc);
    if (unaliased(tc)->rec->kind > CORBA_tk_fixed) {
      EXPECT_TRUE(take_exact(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
    }
    return d;
  }
  // The messages logged so far are exactly these, in this order; they are claimed.
  void expect_log(const std::vector<std::pair<GLogLevelFlags, std::string>> &want)
  {
    EXPECT_EQ(want, seen_);
    seen_.clear();
  }
};

// The alias depths the alias tables run over: the type itself (row plain), an alias of it and
// an alias of that.
struct AliasDepth {
  const char *name;
  int depth;
};
PRINT_ROW_BY_NAME(AliasDepth)

inline std::vector<AliasDepth> alias_depths(const char *plain)
{
  return {{plain, 0}, {"Alias", 1}, {"AliasOfAlias", 2}};
}

// Which of an interface's twin setters a row runs: the one taking values as anys, or the one
// taking DynAnys.
struct SetterForm {
  const char *name;
  bool as_dyn_any;
};
PRINT_ROW_BY_NAME(SetterForm)

// The value half of a pair: an any viewing the value (not owned), or the DynAny itself.
inline CORBA_any pair_value(CORBA_TypeCode tc, void *value)
{
  return {tc, value, CORBA_FALSE};
}
inline CORBA_Object pair_value(CORBA_Object d)
{
  return d;
}

// Name/value or name/DynAny pairs over values or handles the test keeps, as the sequence the
// struct setters take. add(id, ...) gives the rest of the pair: a TypeCode and a value, or a
// DynAny.
template <class Pair, class Seq> class Pairs {
public:
  template <class... Rest> void add(const char *id, Rest... rest)
  {
    buf_.push_back(Pair{const_cast<CORBA_char *>(id), pair_value(rest...)});
  }
  // null_buffer: a sequence of the same length with no buffer.
  const Seq *seq(bool null_buffer = false)
  {
    auto n = static_cast<CORBA_unsigned_long>(buf_.size());
    seq_ = {n, n, null_buffer || buf_.empty() ? nullptr : buf_.data(), CORBA_FALSE};
    return &seq_;
  }

private:
  std::vector<Pair> buf_;
  Seq seq_{};
};
using ValuePairs = Pairs<DynamicAny_NameValuePair, DynamicAny_NameValuePairSeq>;
using DynPairs = Pairs<DynamicAny_NameDynAnyPair, DynamicAny_NameDynAnyPairSeq>;

// --- Tables of operations ---

// One operation of a DynAny interface, for the tables that run each operation of an interface
// on a DynAny it must refuse. call runs it on d with fixed arguments (partner: the second
// DynAny of the operations that take one) and gives back its result as a number, see
// operation_result. A refusal returns 0, or mismatch_result where it refuses d's kind.
struct Operation {
  const char *name;
  CORBA_unsigned_long_long (*call)(CORBA_Object d, CORBA_Object partner, CORBA_Environment *ev);
  CORBA_unsigned_long_long mismatch_result = 0;
};
PRINT_ROW_BY_NAME(Operation)

// What run returns, as a number: nothing is 0; a pointer is 1 or 0, and what it points to is
// freed (an object reference or TypeCode released).
template <class Run> CORBA_unsigned_long_long operation_result(Run run)
{
  using Result = decltype(run());
  if constexpr (std::is_void_v<Result>) {
    run();
    return 0;
  } else if constexpr (std::is_same_v<Result, CORBA_Object> ||
                       std::is_same_v<Result, CORBA_TypeCode>) {
    Result r = run();
    CORBA_Object_release(reinterpret_cast<CORBA_Object>(r), nullptr);
    return r != nullptr;
  } else if constexpr (std::is_pointer_v<Result>) {
    Result r = run();
    CORBA_free(r);
    return r != nullptr;
  } else {
    return static_cast<CORBA_unsigned_long_long>(run());
  }
}

// The call of an Operation row: expr runs the operation on d (with partner) into ev.
#define OPERATION(expr)                                                                            \
  [](CORBA_Object d, CORBA_Object partner, CORBA_Environment *ev) {                                \
    static_cast<void>(d);                                                                          \
    static_cast<void>(partner);                                                                    \
    static_cast<void>(ev);                                                                         \
    return operation_result([&] { return expr; });                                                 \
  }

// The entry guard every operation runs first: a handle that is not a live DynAny is refused
// before anything else is looked at. The tests are in lifecycle_test.cc; each interface's test
// file instantiates them over its table of operations.
class DynAnyEntryGuard : public DynTestP<Operation> {
protected:
  void SetUp() override
  {
    DynTestP<Operation>::SetUp();
    tc_ = make_struct("LL", {{"a", TC_CORBA_long}, {"b", TC_CORBA_long}});
    dropped_ = dead_component(TC_CORBA_long);
    ObjRef other = dyn(tc_);
    replaced_ = component(other);
    OrbPtr<CORBA_any> whole = to_any(other);
    DynamicAny_DynAny_from_any(other, whole.get(), &ev);
    ASSERT_NO_EXCEPTION(ev);
    ASSERT_TRUE(invalidated(replaced_));
    partner_ = dyn(TC_CORBA_long);
  }

  // The row's operation on h returns 0 and raises id, and leaves the partner alone.
  void expect_refused(CORBA_Object h, const char *id)
  {
    EXPECT_EQ(0u, GetParam().call(h, partner_, &ev));
    EXPECT_RAISED(ev, id);
    reset_env(ev);
    EXPECT_EQ(0, DynamicAny_DynAny_get_long(partner_, nullptr)) << "the partner was changed";
  }

  TcRef tc_;
  ObjRef dropped_;  // a component whose element a shrinking sequence dropped
  ObjRef replaced_; // a component whose parent's value was replaced
  ObjRef partner_;  // a DynAny of type long holding 0
};

// Runs op on a DynAny over the default value of each of the types: each one refuses it with
// TypeMismatch, returns op.mismatch_result and keeps its value.
inline void
expect_refused_for_kind(const Operation &op,
                        std::initializer_list<std::pair<const char *, CORBA_TypeCode>> types)
{
  for (const auto &type : types) {
    SCOPED_TRACE(type.first);
    ObjRef d = dyn(type.second);
    ObjRef partner = dyn(TC_CORBA_long);
    Env env;
    ObjRef before(DynamicAny_DynAny_copy(d, env));
    ASSERT_NO_EXCEPTION(env);
    EXPECT_EQ(op.mismatch_result, op.call(d, partner, env));
    EXPECT_RAISED(env, ex_DynamicAny_DynAny_TypeMismatch);
    env.clear();
    EXPECT_TRUE(DynamicAny_DynAny_equal(d, before, env));
    EXPECT_NO_EXCEPTION(env);
  }
}

#endif
