// TypeCodes: the constants, construction with argument checks, the layout facts every TypeCode
// carries from birth (size, alignment, member offsets, what its values hold), union labels,
// queries and comparison. Layout is computed here and only here; everything else reads it.
#include <glib.h>

#include <algorithm>
#include <cstring>

#include "broker/broker.h"
#include "nuvak/dynamic-any.h"

namespace {

constexpr CORBA_long kTypeCodeTag = 2;

void typecode_destroy(Nuvak_RootObject obj);

constexpr Nuvak_RootObject_Interface kTypeCodeIf = {kTypeCodeTag, typecode_destroy};

// --- Constants ---

constexpr CORBA_TypeCode_struct constant_tc(CORBA_TCKind kind, size_t size, size_t align,
                                            CORBA_unsigned_long flags, const char *id,
                                            const char *name)
{
  CORBA_TypeCode_struct tc{};
  tc.parent.interface = &kTypeCodeIf;
  tc.parent.refs = -1;
  tc.kind = kind;
  tc.c_align = static_cast<CORBA_short>(align);
  tc.size = size;
  tc.flags = flags;
  tc.repo_id = const_cast<CORBA_char *>(id);
  tc.name = const_cast<CORBA_char *>(name);
  tc.default_index = -1;
  tc.depth = 1;
  return tc;
}

template <typename T>
constexpr CORBA_TypeCode_struct basic_tc(CORBA_TCKind kind, CORBA_unsigned_long flags,
                                         const char *name)
{
  return constant_tc(kind, sizeof(T), alignof(T), flags, "", name);
}

// The alignment a type gets as a struct member; on i386 doubles and long longs get 4.
template <typename T> struct AlignProbe {
  char c;
  T t;
};
template <typename T> constexpr size_t kMemberAlign = offsetof(AlignProbe<T>, t);

template <typename T> constexpr CORBA_TypeCode_struct number_tc(CORBA_TCKind kind, const char *name)
{
  return constant_tc(kind, sizeof(T), kMemberAlign<T>, 0, "", name);
}

// A struct constant over a C record of exactly these members.
constexpr CORBA_TypeCode_struct struct_tc(const char *id, const char *name, size_t size,
                                          size_t align, CORBA_unsigned_long n,
                                          CORBA_TypeCode *types, CORBA_char **names,
                                          size_t *offsets, CORBA_unsigned_long flags)
{
  CORBA_TypeCode_struct tc = constant_tc(CORBA_tk_struct, size, align, flags, id, name);
  tc.sub_parts = n;
  tc.subtypes = types;
  tc.subnames = names;
  tc.offsets = offsets;
  tc.depth = 3;
  return tc;
}

constexpr CORBA_TypeCode_struct sequence_tc(CORBA_TypeCode *elem, CORBA_unsigned_long depth)
{
  CORBA_TypeCode_struct tc = constant_tc(CORBA_tk_sequence, sizeof(CORBA_sequence_octet),
                                         kMemberAlign<CORBA_sequence_octet>, kTcOwns, "", "");
  tc.subtypes = elem;
  tc.depth = depth;
  return tc;
}

char kIdName[] = "id";
char kValueName[] = "value";

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_null_struct = constant_tc(CORBA_tk_null, 0, 1, 0, "", "null");
CORBA_TypeCode_struct TC_void_struct = constant_tc(CORBA_tk_void, 0, 1, 0, "", "void");
CORBA_TypeCode_struct TC_CORBA_short_struct = number_tc<CORBA_short>(CORBA_tk_short, "short");
CORBA_TypeCode_struct TC_CORBA_long_struct = number_tc<CORBA_long>(CORBA_tk_long, "long");
CORBA_TypeCode_struct TC_CORBA_unsigned_short_struct =
    number_tc<CORBA_unsigned_short>(CORBA_tk_ushort, "unsigned short");
CORBA_TypeCode_struct TC_CORBA_unsigned_long_struct =
    number_tc<CORBA_unsigned_long>(CORBA_tk_ulong, "unsigned long");
CORBA_TypeCode_struct TC_CORBA_float_struct = number_tc<CORBA_float>(CORBA_tk_float, "float");
CORBA_TypeCode_struct TC_CORBA_double_struct = number_tc<CORBA_double>(CORBA_tk_double, "double");
CORBA_TypeCode_struct TC_CORBA_boolean_struct =
    number_tc<CORBA_boolean>(CORBA_tk_boolean, "boolean");
CORBA_TypeCode_struct TC_CORBA_char_struct = number_tc<CORBA_char>(CORBA_tk_char, "char");
CORBA_TypeCode_struct TC_CORBA_octet_struct = number_tc<CORBA_octet>(CORBA_tk_octet, "octet");
CORBA_TypeCode_struct TC_CORBA_any_struct = constant_tc(
    CORBA_tk_any, sizeof(CORBA_any), kMemberAlign<CORBA_any>, kTcOwns | kTcHoldsAny, "", "any");
CORBA_TypeCode_struct TC_CORBA_TypeCode_struct =
    constant_tc(CORBA_tk_TypeCode, sizeof(CORBA_TypeCode), kMemberAlign<CORBA_TypeCode>, kTcOwns,
                "", "TypeCode");
CORBA_TypeCode_struct TC_CORBA_Principal_struct =
    constant_tc(CORBA_tk_Principal, 0, 1, 0, "", "Principal");
CORBA_TypeCode_struct TC_CORBA_Object_struct =
    constant_tc(CORBA_tk_objref, sizeof(CORBA_Object), kMemberAlign<CORBA_Object>, kTcOwns,
                "IDL:omg.org/CORBA/Object:1.0", "Object");
CORBA_TypeCode_struct TC_CORBA_string_struct = constant_tc(
    CORBA_tk_string, sizeof(CORBA_char *), kMemberAlign<CORBA_char *>, kTcOwns, "", "string");
CORBA_TypeCode_struct TC_CORBA_long_long_struct =
    number_tc<CORBA_long_long>(CORBA_tk_longlong, "long long");
CORBA_TypeCode_struct TC_CORBA_unsigned_long_long_struct =
    number_tc<CORBA_unsigned_long_long>(CORBA_tk_ulonglong, "unsigned long long");
CORBA_TypeCode_struct TC_CORBA_long_double_struct =
    number_tc<CORBA_long_double>(CORBA_tk_longdouble, "long double");
CORBA_TypeCode_struct TC_CORBA_wchar_struct = number_tc<CORBA_wchar>(CORBA_tk_wchar, "wchar");
CORBA_TypeCode_struct TC_CORBA_wstring_struct = constant_tc(
    CORBA_tk_wstring, sizeof(CORBA_wchar *), kMemberAlign<CORBA_wchar *>, kTcOwns, "", "wstring");

} // extern "C"

namespace {

CORBA_TypeCode_struct dynany_objref_tc =
    constant_tc(CORBA_tk_objref, sizeof(CORBA_Object), kMemberAlign<CORBA_Object>, kTcOwns,
                "IDL:omg.org/DynamicAny/DynAny:1.0", "DynAny");

CORBA_TypeCode nvp_types[] = {&TC_CORBA_string_struct, &TC_CORBA_any_struct};
CORBA_TypeCode ndp_types[] = {&TC_CORBA_string_struct, &dynany_objref_tc};
CORBA_char *pair_names[] = {kIdName, kValueName};
size_t nvp_offsets[] = {offsetof(DynamicAny_NameValuePair, id),
                        offsetof(DynamicAny_NameValuePair, value)};
size_t ndp_offsets[] = {offsetof(DynamicAny_NameDynAnyPair, id),
                        offsetof(DynamicAny_NameDynAnyPair, value)};

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_DynamicAny_NameValuePair_struct =
    struct_tc("IDL:omg.org/DynamicAny/NameValuePair:1.0", "NameValuePair",
              sizeof(DynamicAny_NameValuePair), kMemberAlign<DynamicAny_NameValuePair>, 2,
              nvp_types, pair_names, nvp_offsets, kTcOwns | kTcHoldsAny);
CORBA_TypeCode_struct TC_DynamicAny_NameDynAnyPair_struct =
    struct_tc("IDL:omg.org/DynamicAny/NameDynAnyPair:1.0", "NameDynAnyPair",
              sizeof(DynamicAny_NameDynAnyPair), kMemberAlign<DynamicAny_NameDynAnyPair>, 2,
              ndp_types, pair_names, ndp_offsets, kTcOwns);

} // extern "C"

namespace {

CORBA_TypeCode nvp_seq_elem[] = {&TC_DynamicAny_NameValuePair_struct};
CORBA_TypeCode ndp_seq_elem[] = {&TC_DynamicAny_NameDynAnyPair_struct};
CORBA_TypeCode any_seq_elem[] = {&TC_CORBA_any_struct};
CORBA_TypeCode obj_seq_elem[] = {&TC_CORBA_Object_struct};

} // namespace

extern "C" {

CORBA_TypeCode_struct TC_CORBA_sequence_DynamicAny_NameValuePair_struct =
    sequence_tc(nvp_seq_elem, 4);
CORBA_TypeCode_struct TC_CORBA_sequence_DynamicAny_NameDynAnyPair_struct =
    sequence_tc(ndp_seq_elem, 4);
CORBA_TypeCode_struct TC_CORBA_sequence_CORBA_any_struct = sequence_tc(any_seq_elem, 2);
CORBA_TypeCode_struct TC_CORBA_sequence_CORBA_Object_struct = sequence_tc(obj_seq_elem, 2);

} // extern "C"

namespace {

// --- Layout ---

size_t sat_add(size_t a, size_t b)
{
  return a > SIZE_MAX - b ? SIZE_MAX : a + b;
}

size_t sat_mul(size_t a, size_t b)
{
  return (b != 0 && a > SIZE_MAX / b) ? SIZE_MAX : a * b;
}

size_t round_up(size_t n, size_t align)
{
  if (n == SIZE_MAX)
    return SIZE_MAX;
  size_t r = sat_add(n, align - 1);
  return r == SIZE_MAX ? SIZE_MAX : r & ~(align - 1);
}

struct Layout {
  size_t size = 0;
  size_t align = 1;
  CORBA_unsigned_long flags = 0;
};

Layout primitive_layout(CORBA_TCKind kind)
{
  switch (kind) {
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_Principal:
    return {};
  case CORBA_tk_short:
    return {TC_CORBA_short_struct.size, kMemberAlign<CORBA_short>, 0};
  case CORBA_tk_long:
    return {TC_CORBA_long_struct.size, kMemberAlign<CORBA_long>, 0};
  case CORBA_tk_ushort:
    return {TC_CORBA_unsigned_short_struct.size, kMemberAlign<CORBA_unsigned_short>, 0};
  case CORBA_tk_ulong:
    return {TC_CORBA_unsigned_long_struct.size, kMemberAlign<CORBA_unsigned_long>, 0};
  case CORBA_tk_float:
    return {TC_CORBA_float_struct.size, kMemberAlign<CORBA_float>, 0};
  case CORBA_tk_double:
    return {TC_CORBA_double_struct.size, kMemberAlign<CORBA_double>, 0};
  case CORBA_tk_boolean:
    return {TC_CORBA_boolean_struct.size, kMemberAlign<CORBA_boolean>, 0};
  case CORBA_tk_char:
    return {TC_CORBA_char_struct.size, kMemberAlign<CORBA_char>, 0};
  case CORBA_tk_octet:
    return {TC_CORBA_octet_struct.size, kMemberAlign<CORBA_octet>, 0};
  case CORBA_tk_any:
    return {sizeof(CORBA_any), kMemberAlign<CORBA_any>, kTcOwns | kTcHoldsAny};
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref:
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return {sizeof(void *), kMemberAlign<void *>, kTcOwns};
  case CORBA_tk_enum:
    return {sizeof(CORBA_unsigned_long), kMemberAlign<CORBA_unsigned_long>, 0};
  case CORBA_tk_longlong:
    return {sizeof(CORBA_long_long), kMemberAlign<CORBA_long_long>, 0};
  case CORBA_tk_ulonglong:
    return {sizeof(CORBA_unsigned_long_long), kMemberAlign<CORBA_unsigned_long_long>, 0};
  case CORBA_tk_longdouble:
    return {sizeof(CORBA_long_double), kMemberAlign<CORBA_long_double>, 0};
  case CORBA_tk_wchar:
    return {sizeof(CORBA_wchar), kMemberAlign<CORBA_wchar>, 0};
  case CORBA_tk_sequence:
    return {sizeof(CORBA_sequence_octet), kMemberAlign<CORBA_sequence_octet>, kTcOwns};
  case CORBA_tk_fixed:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_array:
  case CORBA_tk_alias:
  case CORBA_tk_except:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  return {};
}

// Fills size, c_align, flags, offsets and depth from the kind and the (already complete)
// subtypes. Members go where a C compiler puts them; a union is laid out as a struct of its
// discriminator and a C union of its members.
bool compute_layout(CORBA_TypeCode tc)
{
  Layout l;
  CORBA_unsigned_long depth = 0;
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(tc->kind);
  switch (kind) {
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    tc->offsets = g_new0(size_t, std::max<CORBA_unsigned_long>(tc->sub_parts, 1));
    size_t off = 0;
    for (CORBA_unsigned_long i = 0; i < tc->sub_parts; i++) {
      CORBA_TypeCode m = tc->subtypes[i];
      size_t a = static_cast<size_t>(m->c_align);
      off = round_up(off, a);
      tc->offsets[i] = off;
      off = sat_add(off, m->size);
      l.align = std::max(l.align, a);
      l.flags |= m->flags;
      depth = std::max(depth, m->depth);
    }
    l.size = round_up(off, l.align);
    break;
  }
  case CORBA_tk_union: {
    CORBA_TypeCode d = tc->discriminator;
    size_t member_align = 1, member_size = 0;
    for (CORBA_unsigned_long i = 0; i < tc->sub_parts; i++) {
      CORBA_TypeCode m = tc->subtypes[i];
      member_align = std::max(member_align, static_cast<size_t>(m->c_align));
      member_size = std::max(member_size, m->size);
      l.flags |= m->flags;
      depth = std::max(depth, m->depth);
    }
    tc->offsets = g_new0(size_t, 1);
    tc->offsets[0] = round_up(d->size, member_align);
    l.align = std::max(static_cast<size_t>(d->c_align), member_align);
    l.size = round_up(sat_add(tc->offsets[0], member_size), l.align);
    depth = std::max(depth, d->depth);
    break;
  }
  case CORBA_tk_array: {
    CORBA_TypeCode e = tc->subtypes[0];
    l = {sat_mul(e->size, tc->length), static_cast<size_t>(e->c_align), e->flags};
    depth = e->depth;
    break;
  }
  case CORBA_tk_alias: {
    CORBA_TypeCode c = tc->subtypes[0];
    l = {c->size, static_cast<size_t>(c->c_align), c->flags};
    depth = c->depth;
    break;
  }
  case CORBA_tk_sequence:
    l = primitive_layout(kind);
    depth = tc->subtypes[0]->depth;
    break;
  case CORBA_tk_value_box:
    depth = tc->subtypes[0]->depth;
    break;
  case CORBA_tk_fixed:
    l = {static_cast<size_t>(tc->digits / 2 + 1), 1, 0};
    break;
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_octet:
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_objref:
  case CORBA_tk_enum:
  case CORBA_tk_string:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_wstring:
  case CORBA_tk_value:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    l = primitive_layout(kind);
    break;
  }
  tc->size = l.size;
  tc->c_align = static_cast<CORBA_short>(l.align);
  tc->flags = l.size == 0 ? 0 : l.flags; // a value of no bytes (an empty array) holds nothing
  tc->depth = depth + 1;
  return tc->depth <= kMaxTypeDepth;
}

// --- Construction ---

void raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

CORBA_TypeCode new_tc(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name)
{
  CORBA_TypeCode tc = g_new0(CORBA_TypeCode_struct, 1);
  Nuvak_RootObject_init(&tc->parent, &kTypeCodeIf);
  tc->kind = kind;
  tc->c_align = 1;
  tc->repo_id = g_strdup(id ? id : "");
  tc->name = g_strdup(name ? name : "");
  tc->default_index = -1;
  return tc;
}

CORBA_TypeCode dup_tc(CORBA_TypeCode tc)
{
  return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
}

// Hands out the caller's reference once the layout is known, or frees a refused TypeCode.
CORBA_TypeCode finish_tc(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!compute_layout(tc)) {
    Nuvak_RootObject_duplicate(tc);
    Nuvak_RootObject_release(tc);
    raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return nullptr;
  }
  return dup_tc(tc);
}

template <typename Seq> bool seq_ok(const Seq *s)
{
  return s && (s->_length == 0 || s->_buffer);
}

CORBA_TypeCode create_struct_like(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                  const CORBA_StructMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !seq_ok(members)) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    if (!members->_buffer[i].type) {
      raise_system(ev, ex_CORBA_BAD_PARAM);
      return nullptr;
    }
  }
  CORBA_TypeCode tc = new_tc(kind, id, name);
  tc->sub_parts = members->_length;
  tc->subtypes = g_new0(CORBA_TypeCode, std::max<CORBA_unsigned_long>(members->_length, 1));
  tc->subnames = g_new0(CORBA_char *, std::max<CORBA_unsigned_long>(members->_length, 1));
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    tc->subtypes[i] = dup_tc(members->_buffer[i].type);
    tc->subnames[i] = g_strdup(members->_buffer[i].name);
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode create_with_content(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                   CORBA_unsigned_long length, CORBA_TypeCode content,
                                   CORBA_Environment *ev)
{
  if (!content || !id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(kind, id, name);
  tc->length = length;
  tc->subtypes = g_new0(CORBA_TypeCode, 1);
  tc->subtypes[0] = dup_tc(content);
  return finish_tc(tc, ev);
}

// How many values from 0 up a discriminator of this kind can hold, 0 when it cannot
// discriminate at all.
CORBA_unsigned_long_long discriminator_range(CORBA_TypeCode ut)
{
  switch (ut->kind) {
  case CORBA_tk_boolean:
    return 2;
  case CORBA_tk_char:
    return 128;
  case CORBA_tk_short:
    return 32768;
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return 65536;
  case CORBA_tk_long:
    return CORBA_unsigned_long_long{1} << 31;
  case CORBA_tk_ulong:
    return CORBA_unsigned_long_long{1} << 32;
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
    return INT64_MAX;
  case CORBA_tk_enum:
    return ut->sub_parts;
  default:
    return 0;
  }
}

bool is_default_label(const CORBA_any *label)
{
  return label->_type && broker_unalias(label->_type)->kind == CORBA_tk_octet && label->_value &&
         *static_cast<const CORBA_octet *>(label->_value) == 0;
}

// Members have a type each; sequences, arrays, aliases and boxes one content type.
CORBA_unsigned_long subtype_count(CORBA_TypeCode tc)
{
  if (tc->kind == CORBA_tk_enum)
    return 0;
  return tc->sub_parts ? tc->sub_parts : (tc->subtypes ? 1 : 0);
}

void typecode_destroy(Nuvak_RootObject obj)
{
  CORBA_TypeCode tc = reinterpret_cast<CORBA_TypeCode>(obj);
  for (CORBA_unsigned_long i = 0; tc->subtypes && i < subtype_count(tc); i++)
    Nuvak_RootObject_release(tc->subtypes[i]);
  for (CORBA_unsigned_long i = 0; tc->subnames && i < tc->sub_parts; i++)
    g_free(tc->subnames[i]);
  for (CORBA_unsigned_long i = 0; tc->sublabels && i < tc->sub_parts; i++)
    broker_free_any_contents(&tc->sublabels[i]);
  Nuvak_RootObject_release(tc->discriminator);
  g_free(tc->subtypes);
  g_free(tc->subnames);
  g_free(tc->sublabels);
  g_free(tc->label_values);
  g_free(tc->offsets);
  g_free(tc->repo_id);
  g_free(tc->name);
  g_free(tc);
}

// --- Queries ---

bool query_ok(CORBA_TypeCode tc, CORBA_Environment *ev, bool applies)
{
  if (!tc) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  if (!applies) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_BadKind, nullptr);
    return false;
  }
  return true;
}

bool has_members(CORBA_TypeCode tc)
{
  return tc->kind == CORBA_tk_struct || tc->kind == CORBA_tk_except || tc->kind == CORBA_tk_union ||
         tc->kind == CORBA_tk_enum;
}

bool has_id(CORBA_TypeCode tc)
{
  switch (tc->kind) {
  case CORBA_tk_objref:
  case CORBA_tk_struct:
  case CORBA_tk_union:
  case CORBA_tk_enum:
  case CORBA_tk_alias:
  case CORBA_tk_except:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return true;
  default:
    return false;
  }
}

bool index_ok(CORBA_TypeCode tc, CORBA_unsigned_long index, CORBA_Environment *ev)
{
  if (index >= tc->sub_parts) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_Bounds, nullptr);
    return false;
  }
  return true;
}

const char *or_empty(const char *s)
{
  return s ? s : "";
}

} // namespace

// --- Unions ---

CORBA_long_long broker_read_discriminator(CORBA_TypeCode ut, const char *val)
{
  CORBA_TypeCode d = broker_unalias(ut->discriminator);
  switch (d->kind) {
  case CORBA_tk_boolean:
    return *reinterpret_cast<const CORBA_boolean *>(val);
  case CORBA_tk_char:
    return *reinterpret_cast<const CORBA_char *>(val);
  case CORBA_tk_short:
    return *reinterpret_cast<const CORBA_short *>(val);
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return *reinterpret_cast<const CORBA_unsigned_short *>(val);
  case CORBA_tk_long:
    return *reinterpret_cast<const CORBA_long *>(val);
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    return *reinterpret_cast<const CORBA_unsigned_long *>(val);
  default: // long long and unsigned long long: only these are left after creation's checks
    return *reinterpret_cast<const CORBA_long_long *>(val);
  }
}

void broker_write_discriminator(CORBA_TypeCode ut, char *val, CORBA_long_long v)
{
  CORBA_TypeCode d = broker_unalias(ut->discriminator);
  switch (d->kind) {
  case CORBA_tk_boolean:
  case CORBA_tk_char:
    *reinterpret_cast<CORBA_octet *>(val) = static_cast<CORBA_octet>(v);
    break;
  case CORBA_tk_short:
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    *reinterpret_cast<CORBA_unsigned_short *>(val) = static_cast<CORBA_unsigned_short>(v);
    break;
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    *reinterpret_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v);
    break;
  default:
    *reinterpret_cast<CORBA_long_long *>(val) = v;
    break;
  }
}

// label_values[default_index] holds a value no other label uses, so the first match is the
// member, and the default member's entry is the discriminator that selects it.
CORBA_long broker_union_selected(CORBA_TypeCode ut, const char *val)
{
  CORBA_long_long d = broker_read_discriminator(ut, val);
  for (CORBA_unsigned_long i = 0; i < ut->sub_parts; i++) {
    if (ut->label_values[i] == d)
      return static_cast<CORBA_long>(i);
  }
  return ut->default_index;
}

bool broker_tc_compare(CORBA_TypeCode a, CORBA_TypeCode b, bool strict)
{
  if (!strict) {
    a = broker_unalias(a);
    b = broker_unalias(b);
  }
  if (a == b)
    return true;
  if (a->kind != b->kind || a->length != b->length || a->sub_parts != b->sub_parts)
    return false;
  if (strict && has_id(a) &&
      (strcmp(or_empty(a->repo_id), or_empty(b->repo_id)) != 0 ||
       strcmp(or_empty(a->name), or_empty(b->name)) != 0))
    return false;
  if (strict && has_members(a)) {
    for (CORBA_unsigned_long i = 0; i < a->sub_parts; i++) {
      if (strcmp(or_empty(a->subnames[i]), or_empty(b->subnames[i])) != 0)
        return false;
    }
  }
  if (a->kind > kLastHandledKind) {
    if (a->kind == CORBA_tk_value_box)
      return broker_tc_compare(a->subtypes[0], b->subtypes[0], strict);
    return true;
  }
  switch (static_cast<CORBA_TCKind>(a->kind)) {
  case CORBA_tk_union:
    if (a->default_index != b->default_index ||
        !broker_tc_compare(a->discriminator, b->discriminator, strict))
      return false;
    for (CORBA_unsigned_long i = 0; i < a->sub_parts; i++) {
      if (static_cast<CORBA_long>(i) != a->default_index &&
          a->label_values[i] != b->label_values[i])
        return false;
    }
    [[fallthrough]];
  case CORBA_tk_struct:
  case CORBA_tk_except:
    for (CORBA_unsigned_long i = 0; i < a->sub_parts; i++) {
      if (!broker_tc_compare(a->subtypes[i], b->subtypes[i], strict))
        return false;
    }
    return true;
  case CORBA_tk_sequence:
  case CORBA_tk_array:
  case CORBA_tk_alias:
    return broker_tc_compare(a->subtypes[0], b->subtypes[0], strict);
  case CORBA_tk_fixed:
    return a->digits == b->digits && a->scale == b->scale;
  case CORBA_tk_null:
  case CORBA_tk_void:
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_octet:
  case CORBA_tk_any:
  case CORBA_tk_TypeCode:
  case CORBA_tk_Principal:
  case CORBA_tk_objref:
  case CORBA_tk_enum:
  case CORBA_tk_string:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_wstring:
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return true;
  }
  return true;
}

extern "C" {

CORBA_TypeCode CORBA_ORB_create_struct_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                          const CORBA_StructMemberSeq *members,
                                          CORBA_Environment *ev)
{
  return create_struct_like(CORBA_tk_struct, id, name, members, ev);
}

CORBA_TypeCode CORBA_ORB_create_exception_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name,
                                             const CORBA_StructMemberSeq *members,
                                             CORBA_Environment *ev)
{
  return create_struct_like(CORBA_tk_except, id, name, members, ev);
}

CORBA_TypeCode CORBA_ORB_create_union_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                         CORBA_TypeCode discriminator_type,
                                         const CORBA_UnionMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !discriminator_type || !seq_ok(members) || members->_length == 0) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode dut = broker_unalias(discriminator_type);
  CORBA_unsigned_long_long range = discriminator_range(dut);
  if (range == 0) {
    raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_union, id, name);
  const CORBA_unsigned_long n = members->_length;
  tc->sub_parts = n;
  tc->discriminator = dup_tc(discriminator_type);
  tc->subtypes = g_new0(CORBA_TypeCode, n);
  tc->subnames = g_new0(CORBA_char *, n);
  tc->sublabels = g_new0(CORBA_any, n);
  tc->label_values = g_new0(CORBA_long_long, n);
  bool ok = true;
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    const CORBA_UnionMember &m = members->_buffer[i];
    if (!m.type) {
      ok = false;
      break;
    }
    tc->subtypes[i] = dup_tc(m.type);
    tc->subnames[i] = g_strdup(m.name);
    if (is_default_label(&m.label)) {
      if (tc->default_index >= 0) {
        ok = false;
        break;
      }
      tc->default_index = static_cast<CORBA_long>(i);
    } else if (!m.label._type || !m.label._value || !broker_tc_compare(m.label._type, dut, false)) {
      ok = false;
      break;
    } else {
      tc->label_values[i] = broker_read_discriminator(tc, static_cast<char *>(m.label._value));
      for (CORBA_unsigned_long j = 0; j < i; j++) {
        if (static_cast<CORBA_long>(j) != tc->default_index &&
            tc->label_values[j] == tc->label_values[i])
          ok = false;
      }
    }
    ok = ok && broker_copy_any(&tc->sublabels[i], &m.label);
    if (!ok)
      break;
  }
  if (ok && tc->default_index >= 0) {
    // The default member's discriminator: the first value from 0 that no label uses (there is
    // one among the first n, unless the discriminator's range is exhausted).
    ok = false;
    for (CORBA_unsigned_long_long v = 0; v < range && v <= n && !ok; v++) {
      ok = true;
      for (CORBA_unsigned_long j = 0; j < n; j++) {
        if (static_cast<CORBA_long>(j) != tc->default_index &&
            tc->label_values[j] == static_cast<CORBA_long_long>(v))
          ok = false;
      }
      if (ok)
        tc->label_values[tc->default_index] = static_cast<CORBA_long_long>(v);
    }
  }
  if (!ok) {
    Nuvak_RootObject_duplicate(tc);
    Nuvak_RootObject_release(tc);
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_enum_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                        const CORBA_EnumMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !seq_ok(members)) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_enum, id, name);
  tc->sub_parts = members->_length;
  tc->subnames = g_new0(CORBA_char *, std::max<CORBA_unsigned_long>(members->_length, 1));
  for (CORBA_unsigned_long i = 0; i < members->_length; i++)
    tc->subnames[i] = g_strdup(members->_buffer[i]);
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_alias_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                         CORBA_TypeCode original_type, CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_alias, id, name, 0, original_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_sequence_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                            CORBA_TypeCode element_type, CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_sequence, "", "", bound, element_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_array_tc(CORBA_ORB, CORBA_unsigned_long length,
                                         CORBA_TypeCode element_type, CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_array, "", "", length, element_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_string_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                          CORBA_Environment *ev)
{
  CORBA_TypeCode tc = new_tc(CORBA_tk_string, "", "");
  tc->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_wstring_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                           CORBA_Environment *ev)
{
  CORBA_TypeCode tc = new_tc(CORBA_tk_wstring, "", "");
  tc->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_fixed_tc(CORBA_ORB, CORBA_unsigned_short digits, CORBA_short scale,
                                         CORBA_Environment *ev)
{
  if (digits > 31 || scale > static_cast<CORBA_short>(digits) || scale < 0) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_fixed, "", "");
  tc->digits = digits;
  tc->scale = scale;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_interface_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name, CORBA_Environment *ev)
{
  if (!id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(new_tc(CORBA_tk_objref, id, name), ev);
}

CORBA_TypeCode CORBA_ORB_create_value_box_tc(CORBA_ORB, const CORBA_char *id,
                                             const CORBA_char *name, CORBA_TypeCode boxed_type,
                                             CORBA_Environment *ev)
{
  return create_with_content(CORBA_tk_value_box, id, name, 0, boxed_type, ev);
}

CORBA_TypeCode CORBA_ORB_create_native_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                          CORBA_Environment *ev)
{
  if (!id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(new_tc(CORBA_tk_native, id, name), ev);
}

CORBA_TCKind CORBA_TypeCode_kind(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, true))
    return CORBA_tk_null;
  return static_cast<CORBA_TCKind>(tc->kind);
}

CORBA_boolean CORBA_TypeCode_equal(CORBA_TypeCode tc, CORBA_TypeCode other, CORBA_Environment *ev)
{
  if (tc == other && tc)
    return CORBA_TRUE;
  if (!tc || !other) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_FALSE;
  }
  return broker_tc_compare(tc, other, true);
}

CORBA_boolean CORBA_TypeCode_equivalent(CORBA_TypeCode tc, CORBA_TypeCode other,
                                        CORBA_Environment *ev)
{
  if (!tc || !other) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_FALSE;
  }
  return broker_tc_compare(tc, other, false);
}

CORBA_RepositoryId CORBA_TypeCode_id(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && has_id(tc)))
    return nullptr;
  return CORBA_string_dup(or_empty(tc->repo_id));
}

CORBA_Identifier CORBA_TypeCode_name(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && has_id(tc)))
    return nullptr;
  return CORBA_string_dup(or_empty(tc->name));
}

CORBA_unsigned_long CORBA_TypeCode_member_count(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && has_members(tc)))
    return 0;
  return tc->sub_parts;
}

CORBA_Identifier CORBA_TypeCode_member_name(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                            CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && has_members(tc)) || !index_ok(tc, index, ev))
    return nullptr;
  return CORBA_string_dup(or_empty(tc->subnames[index]));
}

CORBA_TypeCode CORBA_TypeCode_member_type(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                          CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && has_members(tc) && tc->kind != CORBA_tk_enum) ||
      !index_ok(tc, index, ev))
    return nullptr;
  return dup_tc(tc->subtypes[index]);
}

CORBA_any *CORBA_TypeCode_member_label(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                       CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && tc->kind == CORBA_tk_union) || !index_ok(tc, index, ev))
    return nullptr;
  CORBA_any *label = CORBA_any__alloc();
  if (!label || !broker_copy_any(label, &tc->sublabels[index])) {
    Nuvak_free(label);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return label;
}

CORBA_TypeCode CORBA_TypeCode_discriminator_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && tc->kind == CORBA_tk_union))
    return nullptr;
  return dup_tc(tc->discriminator);
}

CORBA_long CORBA_TypeCode_default_index(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, tc && tc->kind == CORBA_tk_union))
    return 0;
  return tc->default_index;
}

CORBA_unsigned_long CORBA_TypeCode_length(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev,
                tc && (tc->kind == CORBA_tk_string || tc->kind == CORBA_tk_wstring ||
                       tc->kind == CORBA_tk_sequence || tc->kind == CORBA_tk_array)))
    return 0;
  return tc->length;
}

CORBA_TypeCode CORBA_TypeCode_content_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev,
                tc && (tc->kind == CORBA_tk_sequence || tc->kind == CORBA_tk_array ||
                       tc->kind == CORBA_tk_alias || tc->kind == CORBA_tk_value_box)))
    return nullptr;
  return dup_tc(tc->subtypes[0]);
}

} // extern "C"
