// A generic walker over values another ORB wrote: every golden encapsulation in
// tests/data/cdr-golden/ that decodes is walked to every leaf through the components alone
// (component_count, seek, current_component), and rebuilt leaf by leaf into a DynAny made from
// its TypeCode alone: a sequence by its length, a union by set_discriminator and member, a leaf
// by its typed get and insert. The rebuilt value must equal the decoded one.
#include <gtest/gtest.h>
#include <glib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nuvak/dynamic-any.h"
#include "support/support.h"

namespace {

std::vector<std::string> golden_any_files()
{
  const std::string dir = std::string(NUVAK_TEST_DATA_DIR) + "/cdr-golden";
  std::vector<std::string> names;
  GDir *d = g_dir_open(dir.c_str(), 0, nullptr);
  if (!d)
    return names;
  while (const gchar *name = g_dir_read_name(d)) {
    if (g_str_has_suffix(name, ".any.cdr"))
      names.emplace_back(name);
  }
  g_dir_close(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool raised(const CORBA_Environment *ev)
{
  return ev->_major != CORBA_NO_EXCEPTION;
}

// A string result the caller owns, as text; the string is freed.
std::string text_of(CORBA_char *s)
{
  OrbPtr<CORBA_char> owned(s);
  return s ? std::string(s) : std::string();
}

CORBA_TCKind unaliased_kind(DynamicAny_DynAny d, CORBA_Environment *ev)
{
  TcRef tc(DynamicAny_DynAny_type(d, ev));
  CORBA_TCKind kind = CORBA_TypeCode_kind(tc, ev);
  while (kind == CORBA_tk_alias && !raised(ev)) {
    tc = TcRef(CORBA_TypeCode_content_type(tc, ev));
    kind = CORBA_TypeCode_kind(tc, ev);
  }
  return kind;
}

// Walks src and writes what it finds into dst, a DynAny of the same type; path names the place
// in failure messages. Counts the leaves it copies.
class GoldenWalker {
public:
  explicit GoldenWalker(CORBA_Environment *ev) : ev_(ev)
  {
  }

  void walk(DynamicAny_DynAny src, DynamicAny_DynAny dst, const std::string &path)
  {
    SCOPED_TRACE(path);
    const CORBA_TCKind kind = unaliased_kind(src, ev_);
    ASSERT_NO_EXCEPTION(*ev_);
    const CORBA_unsigned_long count = DynamicAny_DynAny_component_count(src, ev_);
    ASSERT_NO_EXCEPTION(*ev_);
    if (kind == CORBA_tk_union) {
      walk_union(src, dst, count, path);
      return;
    }
    if (kind == CORBA_tk_sequence)
      DynamicAny_DynSequence_set_length(dst, count, ev_);
    if (kind == CORBA_tk_struct || kind == CORBA_tk_except || kind == CORBA_tk_sequence ||
        kind == CORBA_tk_array) {
      ASSERT_EQ(DynamicAny_DynAny_component_count(dst, ev_), count);
      for (CORBA_unsigned_long i = 0; i < count; i++) {
        ObjRef s = component_at(src, i);
        ObjRef d = component_at(dst, i);
        ASSERT_TRUE(s && d);
        walk(s, d, path + "/" + std::to_string(i));
      }
      return;
    }
    ASSERT_EQ(count, 0u) << "a leaf";
    copy_leaf(kind, src, dst);
    ASSERT_NO_EXCEPTION(*ev_);
    leaves++;
  }

  int leaves = 0;
  int unions = 0;
  int members = 0;

private:
  ObjRef component_at(DynamicAny_DynAny d, CORBA_unsigned_long i)
  {
    EXPECT_TRUE(DynamicAny_DynAny_seek(d, static_cast<CORBA_long>(i), ev_));
    return ObjRef(DynamicAny_DynAny_current_component(d, ev_));
  }

  // Component 0 is the discriminator, 1 (when there is one) the active member.
  void walk_union(DynamicAny_DynAny src, DynamicAny_DynAny dst, CORBA_unsigned_long count,
                  const std::string &path)
  {
    unions++;
    ASSERT_TRUE(count == 1 || count == 2) << count;
    ObjRef disc = component_at(src, 0);
    DynamicAny_DynUnion_set_discriminator(dst, disc, ev_);
    ASSERT_NO_EXCEPTION(*ev_);
    ASSERT_EQ(DynamicAny_DynAny_component_count(dst, ev_), count);
    ASSERT_EQ(DynamicAny_DynUnion_has_no_active_member(dst, ev_), count == 1);
    if (count == 1)
      return;
    members++;
    ObjRef s = component_at(src, 1);
    ObjRef d(DynamicAny_DynUnion_member(dst, ev_));
    ASSERT_NO_EXCEPTION(*ev_);
    walk(s, d, path + "/" + text_of(DynamicAny_DynUnion_member_name(src, ev_)));
  }

  template <typename Get, typename Insert>
  void copy(Get get, Insert insert, DynamicAny_DynAny src, DynamicAny_DynAny dst)
  {
    auto v = get(src, ev_);
    if (!raised(ev_))
      insert(dst, v, ev_);
  }

  void copy_leaf(CORBA_TCKind kind, DynamicAny_DynAny src, DynamicAny_DynAny dst)
  {
#define NUVAK_COPY(k, name)                                                                        \
  case k:                                                                                          \
    copy(DynamicAny_DynAny_get_##name, DynamicAny_DynAny_insert_##name, src, dst);                 \
    return
    switch (kind) {
      NUVAK_COPY(CORBA_tk_short, short);
      NUVAK_COPY(CORBA_tk_long, long);
      NUVAK_COPY(CORBA_tk_ushort, ushort);
      NUVAK_COPY(CORBA_tk_ulong, ulong);
      NUVAK_COPY(CORBA_tk_float, float);
      NUVAK_COPY(CORBA_tk_double, double);
      NUVAK_COPY(CORBA_tk_boolean, boolean);
      NUVAK_COPY(CORBA_tk_char, char);
      NUVAK_COPY(CORBA_tk_octet, octet);
      NUVAK_COPY(CORBA_tk_longlong, longlong);
      NUVAK_COPY(CORBA_tk_ulonglong, ulonglong);
      NUVAK_COPY(CORBA_tk_longdouble, longdouble);
      NUVAK_COPY(CORBA_tk_wchar, wchar);
#undef NUVAK_COPY
    case CORBA_tk_string: {
      OrbPtr<CORBA_char> s(DynamicAny_DynAny_get_string(src, ev_));
      if (s)
        DynamicAny_DynAny_insert_string(dst, s.get(), ev_);
      return;
    }
    case CORBA_tk_wstring: {
      OrbPtr<CORBA_wchar> s(DynamicAny_DynAny_get_wstring(src, ev_));
      if (s)
        DynamicAny_DynAny_insert_wstring(dst, s.get(), ev_);
      return;
    }
    case CORBA_tk_any: {
      OrbPtr<CORBA_any> a(DynamicAny_DynAny_get_any(src, ev_));
      if (a)
        DynamicAny_DynAny_insert_any(dst, a.get(), ev_);
      return;
    }
    case CORBA_tk_TypeCode: {
      TcRef t(DynamicAny_DynAny_get_typecode(src, ev_));
      if (t)
        DynamicAny_DynAny_insert_typecode(dst, t, ev_);
      return;
    }
    case CORBA_tk_objref:
      // The typed reference access is for the type Object itself; a reference of a named
      // interface is copied whole, through the component.
      DynamicAny_DynAny_assign(dst, src, ev_);
      return;
    case CORBA_tk_enum: {
      const CORBA_unsigned_long v = DynamicAny_DynEnum_get_as_ulong(src, ev_);
      if (!raised(ev_))
        DynamicAny_DynEnum_set_as_ulong(dst, v, ev_);
      return;
    }
    case CORBA_tk_fixed: {
      OrbPtr<CORBA_char> v(DynamicAny_DynFixed_get_value(src, ev_));
      if (!raised(ev_) && !DynamicAny_DynFixed_set_value(dst, v.get(), ev_) && !raised(ev_))
        ADD_FAILURE() << "the digits of " << v.get() << " do not fit their own type";
      return;
    }
    case CORBA_tk_null:
    case CORBA_tk_void:
      return; // no value
    case CORBA_tk_struct:
    case CORBA_tk_union:
    case CORBA_tk_sequence:
    case CORBA_tk_array:
    case CORBA_tk_alias:
    case CORBA_tk_except:
    case CORBA_tk_Principal:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      break;
    }
    ADD_FAILURE() << "no leaf of kind " << kind << " decodes";
  }

  CORBA_Environment *ev_;
};

class GoldenWalk : public DynTest {};

TEST_F(GoldenWalk, EveryDecodedValueIsRebuiltLeafByLeaf)
{
  const std::vector<std::string> files = golden_any_files();
  ASSERT_FALSE(files.empty());
  int walked = 0, unions = 0, members = 0;
  std::vector<std::string> refused;
  for (const std::string &name : files) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(NUVAK_TEST_DATA_DIR) + "/cdr-golden/" + name, std::ios::binary);
    std::vector<CORBA_octet> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    CORBA_sequence_octet data{static_cast<CORBA_unsigned_long>(bytes.size()),
                              static_cast<CORBA_unsigned_long>(bytes.size()), bytes.data(),
                              CORBA_FALSE};
    OrbPtr<CORBA_any> any(Nuvak_cdr_decode(&data, &ev));
    if (ev._major != CORBA_NO_EXCEPTION) {
      refused.push_back(name);
      reset_env(ev);
      continue;
    }
    ObjRef src(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, any.get(), &ev));
    ObjRef dst(
        DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, any->_type, &ev));
    ASSERT_NO_EXCEPTION(ev);
    GoldenWalker walker(&ev);
    walker.walk(src, dst, name);
    ASSERT_NO_EXCEPTION(ev);
    EXPECT_TRUE(DynamicAny_DynAny_equal(src, dst, &ev));
    OrbPtr<CORBA_any> rebuilt(DynamicAny_DynAny_to_any(dst, &ev));
    EXPECT_TRUE(Nuvak_any_equivalent(rebuilt.get(), any.get(), &ev));
    EXPECT_NO_EXCEPTION(ev);
    // Only a void value, which has no default to write, is logged about (any other message
    // fails the test when it ends).
    if (name == "void.any.cdr") {
      EXPECT_TRUE(take(G_LOG_LEVEL_WARNING, "Unhandled typecode"));
      while (take(G_LOG_LEVEL_WARNING, "Unhandled typecode")) {
      }
    }
    walked++;
    unions += walker.unions;
    members += walker.members;
  }
  // Every file is walked, unions with and without an active member among them.
  EXPECT_TRUE(refused.empty()) << refused.front();
  EXPECT_EQ(walked + static_cast<int>(refused.size()), static_cast<int>(files.size()));
  EXPECT_GE(unions, 7);
  EXPECT_GT(unions, members);
  EXPECT_GE(members, 5);
}

} // namespace
