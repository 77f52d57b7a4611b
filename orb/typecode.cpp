// TypeCode construction, with the argument checks of every creator, destruction, union labels
// and the queries. A TypeCode is complete when its creator returns it and never changes
// afterwards, which is what lets threads share it; the one exception is a placeholder of
// create_recursive_tc, which refers to its enclosing type once that is made.
//
// A recursive type owns its parts: when a struct, union or exception is made around placeholders
// of its own id, it copies every part that reaches one into private parts, in which the
// placeholder is the new type itself. The parts' references are counted on that type, so a
// part a caller holds keeps the whole type alive and the cycle holds no reference: the type goes
// with the last reference to it or to any of its parts.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"

namespace {

void typecode_destroy(Nuvak_RootObject obj);
CORBA_unsigned_long subtype_count(CORBA_TypeCode tc);

void raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

// A made TypeCode: its handle and its record in one allocation.
struct TypeCodeBlock {
  CORBA_TypeCode_struct handle;
  TypeCodeRecord rec;   // the handle's record, but for a bound placeholder, which shows its type's
  CORBA_TypeCode bound; // owned: the type a placeholder refers to once bound; else null
};

TypeCodeBlock *block_of(CORBA_TypeCode tc)
{
  return reinterpret_cast<TypeCodeBlock *>(tc);
}

// Frees a TypeCode that nobody holds yet, however much of it was filled in.
void discard_tc(CORBA_TypeCode tc)
{
  Nuvak_RootObject_duplicate(tc);
  Nuvak_RootObject_release(tc);
}

// A new TypeCode with no references yet; null when memory ran out.
// kind is a CORBA_TCKind or kTcPlaceholderKind.
CORBA_TypeCode new_tc(CORBA_unsigned_long kind, const CORBA_char *id, const CORBA_char *name)
{
  auto *block = static_cast<TypeCodeBlock *>(memory_alloc_record(sizeof(TypeCodeBlock)));
  if (!block)
    return nullptr;
  CORBA_TypeCode tc = &block->handle;
  Nuvak_RootObject_init(&tc->parent, &orb_typecode_if);
  tc->rec = &block->rec;
  tc->rec->kind = kind;
  tc->rec->c_align = 1;
  tc->rec->default_index = -1;
  block->bound = nullptr;
  if (!memory_dup_name(id ? id : "", &tc->rec->repo_id) ||
      !memory_dup_name(name ? name : "", &tc->rec->name)) {
    discard_tc(tc);
    return nullptr;
  }
  return tc;
}

// A zero-filled array of n records (room for one when n is 0); null when memory ran out.
template <typename T> T *new_array(size_t n)
{
  // T is a pointer type for the arrays of TypeCodes and names: their size is the point.
  constexpr size_t bytes = sizeof(T); // NOLINT(bugprone-sizeof-expression)
  const size_t count = std::max<size_t>(n, 1);
  if (count > SIZE_MAX / bytes)
    return nullptr;
  return static_cast<T *>(memory_alloc_record(bytes * count));
}

CORBA_TypeCode dup_tc(CORBA_TypeCode tc)
{
  return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
}

// Frees a TypeCode that could not be completed and raises why.
CORBA_TypeCode refuse_tc(CORBA_TypeCode tc, const char *id, CORBA_Environment *ev)
{
  if (tc)
    discard_tc(tc);
  raise_system(ev, id);
  return nullptr;
}

const char *bind_recursion(CORBA_TypeCode tc);
void note_recursion(CORBA_TypeCode tc);

// Hands out the caller's reference once the layout is known, or frees a refused TypeCode.
CORBA_TypeCode finish_tc(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  note_recursion(tc);
  if (const char *refused = bind_recursion(tc))
    return refuse_tc(tc, refused, ev);
  if (!tc->rec->parts && !orb_compute_layout(tc))
    return refuse_tc(
        tc, tc->rec->depth > kMaxTypeDepth ? ex_CORBA_BAD_TYPECODE : ex_CORBA_NO_MEMORY, ev);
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
    if (!orb_is_typecode(members->_buffer[i].type)) {
      raise_system(ev, ex_CORBA_BAD_PARAM);
      return nullptr;
    }
  }
  CORBA_TypeCode tc = new_tc(kind, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  TypeCodeRecord *r = tc->rec;
  r->subtypes = new_array<CORBA_TypeCode>(members->_length);
  r->subnames = new_array<CORBA_char *>(members->_length);
  r->subname_ends = new_array<size_t>(size_t{members->_length} + 1);
  if (!r->subtypes || !r->subnames || !r->subname_ends)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  r->sub_parts = members->_length;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    r->subtypes[i] = dup_tc(members->_buffer[i].type);
    if (!memory_dup_name(members->_buffer[i].name, &r->subnames[i]))
      return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
    // Names are copied out on every member access: measured once, here.
    r->subname_ends[i + 1] = r->subname_ends[i] + strlen(orb_or_empty(r->subnames[i])) + 1;
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode create_with_content(CORBA_TCKind kind, const CORBA_char *id, const CORBA_char *name,
                                   CORBA_unsigned_long length, CORBA_TypeCode content,
                                   CORBA_Environment *ev)
{
  if (!orb_is_typecode(content) || !id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(kind, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->length = length;
  tc->rec->subtypes = new_array<CORBA_TypeCode>(1);
  if (!tc->rec->subtypes)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->subtypes[0] = dup_tc(content);
  return finish_tc(tc, ev);
}

// The values a discriminator of this kind can take, as orb_read_discriminator gives them;
// none (max below min) when the kind cannot discriminate. An unsigned long long above the
// largest long long reads as a negative number, but no search needs one.
struct DiscriminatorRange {
  CORBA_long_long min;
  CORBA_long_long max;
};

DiscriminatorRange discriminator_range(CORBA_TypeCode ut)
{
  switch (ut->rec->kind) {
  case CORBA_tk_boolean:
    return {0, 1};
  case CORBA_tk_char:
    return {INT8_MIN, INT8_MAX};
  case CORBA_tk_short:
    return {INT16_MIN, INT16_MAX};
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return {0, UINT16_MAX};
  case CORBA_tk_long:
    return {INT32_MIN, INT32_MAX};
  case CORBA_tk_ulong:
    return {0, UINT32_MAX};
  case CORBA_tk_longlong:
    return {INT64_MIN, INT64_MAX};
  case CORBA_tk_ulonglong:
    return {0, INT64_MAX};
  case CORBA_tk_enum:
    return {0, CORBA_long_long{ut->rec->sub_parts} - 1};
  default:
    return {0, -1};
  }
}

// Whether a discriminator can hold v: the bytes of a boolean or an enum can say more than its
// values, those of the other kinds cannot.
bool label_fits(CORBA_TypeCode dut, CORBA_long_long v)
{
  if (dut->rec->kind != CORBA_tk_boolean && dut->rec->kind != CORBA_tk_enum)
    return true;
  const DiscriminatorRange range = discriminator_range(dut);
  return v >= range.min && v <= range.max;
}

bool is_default_label(const CORBA_any *label)
{
  return orb_is_typecode(label->_type) && orb_unalias(label->_type)->rec->kind == CORBA_tk_octet &&
         label->_value && *static_cast<const CORBA_octet *>(label->_value) == 0;
}

// The arguments of create_union_tc that can be judged before anything is made; raises
// BAD_PARAM or BAD_TYPECODE otherwise.
bool union_args_ok(const CORBA_char *id, const CORBA_char *name, CORBA_TypeCode discriminator_type,
                   const CORBA_UnionMemberSeq *members, CORBA_Environment *ev)
{
  if (!id || !name || !orb_is_typecode(discriminator_type) || !seq_ok(members) ||
      members->_length == 0) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  const DiscriminatorRange range = discriminator_range(orb_unalias(discriminator_type));
  if (range.max < range.min) {
    raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return false;
  }
  return true;
}

// A copy of a label whose value is a block of its own, never in an arena (see
// memory_alloc_values_alone). A label is a value of the discriminator's type, or the default's
// octet: it owns nothing, so its bytes are the whole copy. False when memory ran out.
bool copy_label(CORBA_any *dest, const CORBA_any *src)
{
  dest->_type = dup_tc(src->_type);
  dest->_release = CORBA_TRUE;
  dest->_value = memory_alloc_values_alone(src->_type, 1);
  if (!dest->_value)
    return false;
  memcpy(dest->_value, src->_value, src->_type->rec->size);
  return true;
}

// Takes each member's type, name and label; the default member is the one labelled with the
// octet 0. Null when all are taken, else the id of the exception to raise: BAD_PARAM for a
// member or label refused, NO_MEMORY.
const char *collect_union_members(CORBA_TypeCode tc, CORBA_TypeCode dut,
                                  const CORBA_UnionMemberSeq *members)
{
  TypeCodeRecord *r = tc->rec;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    const CORBA_UnionMember &m = members->_buffer[i];
    if (!orb_is_typecode(m.type))
      return ex_CORBA_BAD_PARAM;
    r->subtypes[i] = dup_tc(m.type);
    if (!memory_dup_name(m.name, &r->subnames[i]))
      return ex_CORBA_NO_MEMORY;
    if (is_default_label(&m.label)) {
      if (r->default_index >= 0)
        return ex_CORBA_BAD_PARAM;
      r->default_index = static_cast<CORBA_long>(i);
    } else if (!orb_is_typecode(m.label._type) || !m.label._value ||
               !orb_tc_compare(m.label._type, dut, false)) {
      return ex_CORBA_BAD_PARAM;
    } else {
      r->label_values[i] = orb_read_discriminator(tc, static_cast<char *>(m.label._value));
      if (!label_fits(dut, r->label_values[i]))
        return ex_CORBA_BAD_PARAM;
    }
    if (!copy_label(&r->sublabels[i], &m.label))
      return ex_CORBA_NO_MEMORY;
  }
  return nullptr;
}

// The entries of a union's label_index.
CORBA_unsigned_long label_count(const TypeCodeRecord *r)
{
  return r->sub_parts - (r->default_index >= 0 ? 1 : 0);
}

// Sorts the labels of every member but the default one into label_index, so that selecting
// a member is a binary search. Null when done, else the id of the exception to raise:
// BAD_PARAM when two labels are equal, NO_MEMORY.
const char *index_union_labels(TypeCodeRecord *r)
{
  r->label_index = new_array<UnionLabel>(label_count(r));
  if (!r->label_index)
    return ex_CORBA_NO_MEMORY;
  UnionLabel *out = r->label_index;
  for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
    if (static_cast<CORBA_long>(i) != r->default_index)
      *out++ = {r->label_values[i], i};
  }
  std::sort(r->label_index, out,
            [](const UnionLabel &a, const UnionLabel &b) { return a.value < b.value; });
  const auto same = [](const UnionLabel &a, const UnionLabel &b) { return a.value == b.value; };
  return std::adjacent_find(r->label_index, out, same) != out ? ex_CORBA_BAD_PARAM : nullptr;
}

// The first entry of the label index whose value is not below v.
const UnionLabel *first_label_from(const TypeCodeRecord *r, CORBA_long_long v)
{
  return std::lower_bound(
      r->label_index, r->label_index + label_count(r), v,
      [](const UnionLabel &label, CORBA_long_long value) { return label.value < value; });
}

// The default member's discriminator: a value no label uses, the first from 0 up, else the
// first from -1 down; the labels are sorted and unique, so each search walks the run of labels
// next to 0. False when the discriminator's range is exhausted.
bool find_default_label(TypeCodeRecord *r, DiscriminatorRange range)
{
  const UnionLabel *begin = r->label_index;
  const UnionLabel *end = r->label_index + label_count(r);
  const UnionLabel *zero = first_label_from(r, 0);
  CORBA_long_long v = 0;
  for (const UnionLabel *p = zero; p != end && p->value == v; p++)
    v++;
  if (v <= range.max) {
    r->label_values[r->default_index] = v;
    return true;
  }
  v = -1;
  for (const UnionLabel *p = zero; p != begin && p[-1].value == v; p--)
    v--;
  if (v >= range.min) {
    r->label_values[r->default_index] = v;
    return true;
  }
  return false;
}

// Members have a type each; sequences, arrays, aliases and boxes one content type.
CORBA_unsigned_long subtype_count(CORBA_TypeCode tc)
{
  if (!tc->rec->subtypes)
    return 0;
  if (tc->rec->kind == CORBA_tk_value)
    return tc->rec->sub_parts + 1; // the concrete base after the members
  const CORBA_unsigned_long params = orb_kind_params(tc->rec->kind);
  if (params & kTcParamMemberTypes)
    return tc->rec->sub_parts;
  return (params & kTcParamContent) ? 1 : 0;
}

// Whether a part of this kind holds its content in place: its layout is the content's.
bool holds_in_place(CORBA_unsigned_long kind)
{
  return kind != CORBA_tk_sequence && kind != CORBA_tk_value_box;
}

// What a new TypeCode says about recursion, from its parts: it is open while a part is, and
// unsized when laid out with an unbound placeholder (or an unsized part) in place.
void note_recursion(CORBA_TypeCode tc)
{
  TypeCodeRecord *r = tc->rec;
  for (CORBA_unsigned_long i = 0; r->subtypes && i < subtype_count(tc); i++) {
    const TypeCodeRecord *m = r->subtypes[i]->rec;
    r->recursion |= m->recursion & (kTcOpen | kTcUnsized);
    if (m->kind == kTcPlaceholderKind && holds_in_place(r->kind))
      r->recursion |= kTcUnsized;
  }
}

// Whether a placeholder is still unbound and stands for the type of this id.
bool placeholder_for(CORBA_TypeCode tc, const char *id)
{
  return tc->rec->kind == kTcPlaceholderKind && strcmp(tc->rec->repo_id, id) == 0;
}

// Whether tc reaches an unbound placeholder of the id (of any id when null): a walk over the open
// parts only, each once. False too when memory ran out (*no_memory set).
bool reaches_placeholder(CORBA_TypeCode tc, const char *id, OrbPtrMap &seen, bool *no_memory)
{
  if (!(tc->rec->recursion & kTcOpen))
    return false;
  if (tc->rec->kind == kTcPlaceholderKind)
    return !id || strcmp(tc->rec->repo_id, id) == 0;
  if (seen.find(tc->rec))
    return false;
  if (!seen.put(tc->rec, 0)) {
    *no_memory = true;
    return false;
  }
  for (CORBA_unsigned_long i = 0; tc->rec->subtypes && i < subtype_count(tc); i++) {
    if (reaches_placeholder(tc->rec->subtypes[i], id, seen, no_memory))
      return true;
  }
  return false;
}

// Copies the open parts of a type being made around placeholders of its own id into private
// parts of it, in which each such placeholder is the type itself.
class RecursionBinder {
public:
  explicit RecursionBinder(CORBA_TypeCode root) : root_(root)
  {
  }

  // The type to hold in place of part: a counted reference to a shared part, or an uncounted
  // one to the root or a private part. Null when memory ran out.
  CORBA_TypeCode close(CORBA_TypeCode part)
  {
    if (!(part->rec->recursion & kTcOpen))
      return dup_tc(part);
    if (part->rec->kind == kTcPlaceholderKind) {
      if (!placeholder_for(part, root_->rec->repo_id))
        return dup_tc(part);
      return placeholders_.put(part, 0) ? root_ : nullptr;
    }
    if (uintptr_t *known = copies_.find(part->rec))
      return reinterpret_cast<CORBA_TypeCode>(*known);
    CORBA_TypeCode copy = copy_part(part);
    if (!copy)
      return nullptr;
    for (CORBA_unsigned_long i = 0; i < subtype_count(part); i++) {
      if (!(copy->rec->subtypes[i] = close(part->rec->subtypes[i])))
        return nullptr;
    }
    return copy;
  }

  // Binds the caller's placeholders that stood for the root: each refers to it from now on.
  void bind_placeholders()
  {
    for (size_t i = 0; i < placeholders_.capacity(); i++) {
      auto p = static_cast<CORBA_TypeCode>(const_cast<void *>(placeholders_.key_at(i)));
      if (!p)
        continue;
      TypeCodeBlock *block = block_of(p);
      if (block->bound)
        continue;
      block->bound = dup_tc(root_);
      __atomic_store_n(&p->rec, root_->rec, __ATOMIC_RELEASE);
    }
  }

private:
  // A private part of the root with the parameters of part and no subtypes yet.
  CORBA_TypeCode copy_part(CORBA_TypeCode part)
  {
    const TypeCodeRecord *from = part->rec;
    CORBA_TypeCode copy = new_tc(from->kind, from->repo_id, from->name);
    if (!copy)
      return nullptr;
    TypeCodeRecord *r = copy->rec;
    TypeCodeRecord *root = root_->rec;
    auto *grown = static_cast<CORBA_TypeCode *>(
        g_try_realloc(root->parts, sizeof(CORBA_TypeCode) * (root->part_count + 1)));
    if (!grown) {
      discard_tc(copy);
      return nullptr;
    }
    root->parts = grown;
    root->parts[root->part_count++] = copy;
    copy->parent.refs = kTcCountedOnGroup;
    r->group = root_;
    if (!copies_.put(part->rec, reinterpret_cast<uintptr_t>(copy)))
      return nullptr;
    r->length = from->length;
    r->default_index = from->default_index;
    r->digits = from->digits;
    r->scale = from->scale;
    r->type_modifier = from->type_modifier;
    const CORBA_unsigned_long n = from->sub_parts;
    const CORBA_unsigned_long types = subtype_count(part);
    if (types && !(r->subtypes = new_array<CORBA_TypeCode>(types)))
      return nullptr;
    if (from->subnames) {
      if (!(r->subnames = new_array<CORBA_char *>(n)))
        return nullptr;
      r->sub_parts = n;
      for (CORBA_unsigned_long i = 0; i < n; i++) {
        if (!memory_dup_name(from->subnames[i], &r->subnames[i]))
          return nullptr;
      }
    }
    if (from->subname_ends) {
      if (!(r->subname_ends = new_array<size_t>(size_t{n} + 1)))
        return nullptr;
      memcpy(r->subname_ends, from->subname_ends, sizeof(size_t) * (size_t{n} + 1));
    }
    if (from->visibilities) {
      if (!(r->visibilities = new_array<CORBA_short>(n)))
        return nullptr;
      memcpy(r->visibilities, from->visibilities, sizeof(CORBA_short) * n);
    }
    if (from->kind == CORBA_tk_union) {
      r->discriminator = dup_tc(from->discriminator);
      if (!(r->sublabels = new_array<CORBA_any>(n)) ||
          !(r->label_values = new_array<CORBA_long_long>(n)) ||
          !(r->label_index = new_array<UnionLabel>(n)))
        return nullptr;
      memcpy(r->label_values, from->label_values, sizeof(CORBA_long_long) * n);
      memcpy(r->label_index, from->label_index, sizeof(UnionLabel) * label_count(from));
      for (CORBA_unsigned_long i = 0; i < n; i++) {
        if (!copy_label(&r->sublabels[i], &from->sublabels[i]))
          return nullptr;
      }
    }
    return copy;
  }

  CORBA_TypeCode root_;    // not owned: the type being made
  OrbPtrMap copies_;       // each copied record's copy
  OrbPtrMap placeholders_; // the caller's placeholders the root stands for
};

// What the parts of a recursive type say about recursion: every one is on its cycles; all are
// open or unsized when one is.
void note_group_recursion(CORBA_TypeCode root)
{
  TypeCodeRecord *r = root->rec;
  CORBA_unsigned_long bits = 0;
  const auto collect = [&bits, root](CORBA_TypeCode t) {
    for (CORBA_unsigned_long i = 0; t->rec->subtypes && i < subtype_count(t); i++) {
      CORBA_TypeCode m = t->rec->subtypes[i];
      if (m == root || m->rec->group == root)
        continue;
      bits |= m->rec->recursion & (kTcOpen | kTcUnsized);
      if (m->rec->kind == kTcPlaceholderKind && holds_in_place(t->rec->kind))
        bits |= kTcUnsized;
    }
  };
  collect(root);
  for (CORBA_unsigned_long i = 0; i < r->part_count; i++)
    collect(r->parts[i]);
  r->recursion = bits | kTcCyclic;
  for (CORBA_unsigned_long i = 0; i < r->part_count; i++)
    r->parts[i]->rec->recursion = bits | kTcCyclic;
}

// Binds the placeholders of the new struct, union or exception's id that its parts reach, and
// lays out the recursive type that results. Null when done (or when there is nothing to bind),
// else the exception to raise: BAD_TYPECODE for a type that would hold itself in place or nest
// too deeply, NO_MEMORY.
const char *bind_recursion(CORBA_TypeCode tc)
{
  TypeCodeRecord *r = tc->rec;
  if (!(r->recursion & kTcOpen) || (orb_kind_params(r->kind) & kTcParamMemberTypes) == 0)
    return nullptr;
  bool no_memory = false;
  bool found = false;
  {
    OrbPtrMap seen;
    for (CORBA_unsigned_long i = 0; i < r->sub_parts && !found && !no_memory; i++)
      found = reaches_placeholder(r->subtypes[i], r->repo_id, seen, &no_memory);
  }
  if (no_memory)
    return ex_CORBA_NO_MEMORY;
  if (!found)
    return nullptr;
  RecursionBinder binder(tc);
  for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
    CORBA_TypeCode held = r->subtypes[i];
    r->subtypes[i] = binder.close(held);
    Nuvak_RootObject_release(held);
    if (!r->subtypes[i])
      return ex_CORBA_NO_MEMORY;
  }
  note_group_recursion(tc);
  bool infinite = false;
  if (!orb_compute_recursive_layout(tc, &infinite))
    return infinite || r->depth > kMaxTypeDepth ? ex_CORBA_BAD_TYPECODE : ex_CORBA_NO_MEMORY;
  binder.bind_placeholders();
  return nullptr;
}

// Frees a record's contents (a handle's own record: a bound placeholder shows another's).
void free_record(TypeCodeRecord *r, CORBA_unsigned_long subtypes)
{
  for (CORBA_unsigned_long i = 0; r->subtypes && i < subtypes; i++)
    Nuvak_RootObject_release(r->subtypes[i]);
  for (CORBA_unsigned_long i = 0; r->subnames && i < r->sub_parts; i++)
    g_free(r->subnames[i]);
  for (CORBA_unsigned_long i = 0; r->sublabels && i < r->sub_parts; i++)
    memory_free_any_contents(&r->sublabels[i]);
  Nuvak_RootObject_release(r->discriminator);
  g_free(r->subtypes);
  g_free(r->subnames);
  g_free(r->subname_ends);
  g_free(r->sublabels);
  g_free(r->label_values);
  g_free(r->label_index);
  g_free(r->visibilities);
  g_free(r->offsets);
  g_free(r->repo_id);
  g_free(r->name);
}

// Drops the references of a recursive type, or of one of its parts, to the type and its parts:
// they are not counted, and the parts may go in any order.
void drop_group_refs(CORBA_TypeCode root, CORBA_TypeCode tc)
{
  TypeCodeRecord *r = tc->rec;
  for (CORBA_unsigned_long i = 0; r->subtypes && i < subtype_count(tc); i++) {
    CORBA_TypeCode m = r->subtypes[i];
    if (m && (m == root || m->rec->group == root))
      r->subtypes[i] = nullptr;
  }
}

// A recursive type's parts go with it, once every reference among them is dropped while all are
// still there.
void typecode_destroy(Nuvak_RootObject obj)
{
  CORBA_TypeCode tc = reinterpret_cast<CORBA_TypeCode>(obj);
  TypeCodeBlock *block = block_of(tc);
  TypeCodeRecord *r = &block->rec;
  tc->rec = r;
  Nuvak_RootObject_release(block->bound);
  if (r->part_count) {
    drop_group_refs(tc, tc);
    for (CORBA_unsigned_long i = 0; i < r->part_count; i++)
      drop_group_refs(tc, r->parts[i]);
  }
  free_record(r, subtype_count(tc));
  for (CORBA_unsigned_long i = 0; i < r->part_count; i++) {
    CORBA_TypeCode part = r->parts[i];
    free_record(part->rec, subtype_count(part));
    g_free(block_of(part));
  }
  g_free(r->parts);
  g_free(block);
}

bool query_ok(CORBA_TypeCode tc, CORBA_Environment *ev, bool applies)
{
  if (!orb_is_typecode(tc)) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  if (tc->rec->kind == kTcPlaceholderKind) { // no enclosing type has bound it
    raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return false;
  }
  if (!applies) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_BadKind, nullptr);
    return false;
  }
  return true;
}

// Whether tc is a TypeCode whose kind has the parameter.
bool has_param(CORBA_TypeCode tc, CORBA_unsigned_long param)
{
  return orb_is_typecode(tc) && (orb_kind_params(tc->rec->kind) & param) != 0;
}

// A copy of a name for the caller, or null with NO_MEMORY raised.
CORBA_char *copy_name(const CORBA_char *s, CORBA_Environment *ev)
{
  CORBA_char *copy = CORBA_string_dup(orb_or_empty(s));
  if (!copy)
    raise_system(ev, ex_CORBA_NO_MEMORY);
  return copy;
}

bool index_ok(CORBA_TypeCode tc, CORBA_unsigned_long index, CORBA_Environment *ev)
{
  if (index >= tc->rec->sub_parts) {
    CORBA_exception_set(ev, CORBA_USER_EXCEPTION, ex_CORBA_TypeCode_Bounds, nullptr);
    return false;
  }
  return true;
}

} // namespace

const Nuvak_RootObject_Interface orb_typecode_if = {2, typecode_destroy};

CORBA_unsigned_long orb_kind_params(CORBA_unsigned_long kind)
{
  if (kind > CORBA_tk_local_interface)
    return 0;
  switch (static_cast<CORBA_TCKind>(kind)) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes;
  case CORBA_tk_union:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes | kTcParamLabels;
  case CORBA_tk_enum:
    return kTcParamId | kTcParamMembers;
  case CORBA_tk_alias:
  case CORBA_tk_value_box:
    return kTcParamId | kTcParamContent;
  case CORBA_tk_sequence:
  case CORBA_tk_array:
    return kTcParamLength | kTcParamContent;
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    return kTcParamLength;
  case CORBA_tk_value:
    return kTcParamId | kTcParamMembers | kTcParamMemberTypes;
  case CORBA_tk_objref:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    return kTcParamId;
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
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_fixed:
    break;
  }
  return 0;
}

// A type still marked open may have been completed since: its placeholders bound by the type
// made around them. One laid out around a placeholder stays unusable.
bool orb_tc_unbound_parts(CORBA_TypeCode tc)
{
  if (tc->rec->recursion & kTcUnsized)
    return true;
  OrbPtrMap seen;
  bool no_memory = false;
  return reaches_placeholder(tc, nullptr, seen, &no_memory) || no_memory;
}

// --- Unions ---

CORBA_long_long orb_read_discriminator(CORBA_TypeCode ut, const char *val)
{
  CORBA_TypeCode d = orb_unalias(ut->rec->discriminator);
  switch (d->rec->kind) {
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

void orb_write_discriminator(CORBA_TypeCode ut, char *val, CORBA_long_long v)
{
  CORBA_TypeCode d = orb_unalias(ut->rec->discriminator);
  switch (d->rec->kind) {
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

// Labels not in the index select the default member, if there is one.
CORBA_long orb_union_selected(CORBA_TypeCode ut, const char *val)
{
  const CORBA_long_long d = orb_read_discriminator(ut, val);
  const TypeCodeRecord *r = ut->rec;
  const UnionLabel *found = first_label_from(r, d);
  if (found != r->label_index + label_count(r) && found->value == d)
    return static_cast<CORBA_long>(found->member);
  return r->default_index;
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
  if (!union_args_ok(id, name, discriminator_type, members, ev))
    return nullptr;
  CORBA_TypeCode dut = orb_unalias(discriminator_type);
  CORBA_TypeCode tc = new_tc(CORBA_tk_union, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  TypeCodeRecord *r = tc->rec;
  const CORBA_unsigned_long n = members->_length;
  r->discriminator = dup_tc(discriminator_type);
  r->subtypes = new_array<CORBA_TypeCode>(n);
  r->subnames = new_array<CORBA_char *>(n);
  r->sublabels = new_array<CORBA_any>(n);
  r->label_values = new_array<CORBA_long_long>(n);
  if (!r->subtypes || !r->subnames || !r->sublabels || !r->label_values)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  r->sub_parts = n;
  const char *refused = collect_union_members(tc, dut, members);
  if (!refused)
    refused = index_union_labels(r);
  if (!refused && r->default_index >= 0 && !find_default_label(r, discriminator_range(dut)))
    refused = ex_CORBA_BAD_PARAM;
  if (refused)
    return refuse_tc(tc, refused, ev);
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
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->subnames = new_array<CORBA_char *>(members->_length);
  if (!tc->rec->subnames)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->sub_parts = members->_length;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    if (!memory_dup_name(members->_buffer[i], &tc->rec->subnames[i]))
      return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  }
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
  if (tc)
    tc->rec->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_wstring_tc(CORBA_ORB, CORBA_unsigned_long bound,
                                           CORBA_Environment *ev)
{
  CORBA_TypeCode tc = new_tc(CORBA_tk_wstring, "", "");
  if (tc)
    tc->rec->length = bound;
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_fixed_tc(CORBA_ORB, CORBA_unsigned_short digits, CORBA_short scale,
                                         CORBA_Environment *ev)
{
  // At least one digit and a scale within them, as IDL writes fixed types.
  if (digits == 0 || digits > 31 || scale > static_cast<CORBA_short>(digits) || scale < 0) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_fixed, "", "");
  if (tc) {
    tc->rec->digits = digits;
    tc->rec->scale = scale;
  }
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

CORBA_TypeCode CORBA_ORB_create_value_tc(CORBA_ORB, const CORBA_char *id, const CORBA_char *name,
                                         CORBA_ValueModifier type_modifier,
                                         CORBA_TypeCode concrete_base,
                                         const CORBA_ValueMemberSeq *members, CORBA_Environment *ev)
{
  bool ok = id && name && seq_ok(members) && type_modifier >= CORBA_VM_NONE &&
            type_modifier <= CORBA_VM_TRUNCATABLE &&
            (!concrete_base || orb_is_typecode(concrete_base));
  for (CORBA_unsigned_long i = 0; ok && i < members->_length; i++)
    ok = orb_is_typecode(members->_buffer[i].type) &&
         (members->_buffer[i].access == CORBA_PRIVATE_MEMBER ||
          members->_buffer[i].access == CORBA_PUBLIC_MEMBER);
  if (!ok) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(CORBA_tk_value, id, name);
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  TypeCodeRecord *r = tc->rec;
  const CORBA_unsigned_long n = members->_length;
  r->subtypes = new_array<CORBA_TypeCode>(size_t{n} + 1);
  r->subnames = new_array<CORBA_char *>(n);
  r->visibilities = new_array<CORBA_short>(n);
  if (!r->subtypes || !r->subnames || !r->visibilities)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  r->sub_parts = n;
  r->type_modifier = type_modifier;
  r->subtypes[n] = dup_tc(concrete_base ? concrete_base : TC_null);
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    r->subtypes[i] = dup_tc(members->_buffer[i].type);
    r->visibilities[i] = members->_buffer[i].access;
    if (!memory_dup_name(members->_buffer[i].name, &r->subnames[i]))
      return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  }
  return finish_tc(tc, ev);
}

CORBA_TypeCode CORBA_ORB_create_abstract_interface_tc(CORBA_ORB, const CORBA_char *id,
                                                      const CORBA_char *name, CORBA_Environment *ev)
{
  if (!id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(new_tc(CORBA_tk_abstract_interface, id, name), ev);
}

CORBA_TypeCode CORBA_ORB_create_local_interface_tc(CORBA_ORB, const CORBA_char *id,
                                                   const CORBA_char *name, CORBA_Environment *ev)
{
  if (!id || !name) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  return finish_tc(new_tc(CORBA_tk_local_interface, id, name), ev);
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

CORBA_TypeCode CORBA_ORB_create_recursive_tc(CORBA_ORB, const CORBA_char *id, CORBA_Environment *ev)
{
  if (!id) {
    raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  CORBA_TypeCode tc = new_tc(kTcPlaceholderKind, id, "");
  if (!tc)
    return refuse_tc(tc, ex_CORBA_NO_MEMORY, ev);
  tc->rec->recursion = kTcOpen;
  tc->rec->depth = 1;
  return dup_tc(tc);
}

CORBA_TCKind CORBA_TypeCode_kind(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, true))
    return CORBA_tk_null;
  return static_cast<CORBA_TCKind>(tc->rec->kind);
}

CORBA_RepositoryId CORBA_TypeCode_id(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamId)))
    return nullptr;
  return copy_name(tc->rec->repo_id, ev);
}

CORBA_Identifier CORBA_TypeCode_name(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamId)))
    return nullptr;
  return copy_name(tc->rec->name, ev);
}

CORBA_unsigned_long CORBA_TypeCode_member_count(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamMembers)))
    return 0;
  return tc->rec->sub_parts;
}

CORBA_Identifier CORBA_TypeCode_member_name(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                            CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamMembers)) || !index_ok(tc, index, ev))
    return nullptr;
  return copy_name(tc->rec->subnames[index], ev);
}

CORBA_TypeCode CORBA_TypeCode_member_type(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                          CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamMemberTypes)) || !index_ok(tc, index, ev))
    return nullptr;
  return dup_tc(tc->rec->subtypes[index]);
}

CORBA_any *CORBA_TypeCode_member_label(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                       CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)) || !index_ok(tc, index, ev))
    return nullptr;
  CORBA_any *label = CORBA_any__alloc();
  if (!label || !orb_copy_any(label, &tc->rec->sublabels[index])) {
    Nuvak_free(label);
    raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return label;
}

CORBA_TypeCode CORBA_TypeCode_discriminator_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)))
    return nullptr;
  return dup_tc(tc->rec->discriminator);
}

CORBA_long CORBA_TypeCode_default_index(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLabels)))
    return 0;
  return tc->rec->default_index;
}

CORBA_unsigned_long CORBA_TypeCode_length(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamLength)))
    return 0;
  return tc->rec->length;
}

CORBA_TypeCode CORBA_TypeCode_content_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, has_param(tc, kTcParamContent)))
    return nullptr;
  return dup_tc(tc->rec->subtypes[0]);
}

CORBA_ValueModifier CORBA_TypeCode_type_modifier(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, orb_is_typecode(tc) && tc->rec->kind == CORBA_tk_value))
    return 0;
  return tc->rec->type_modifier;
}

CORBA_TypeCode CORBA_TypeCode_concrete_base_type(CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, orb_is_typecode(tc) && tc->rec->kind == CORBA_tk_value))
    return nullptr;
  return dup_tc(tc->rec->subtypes[tc->rec->sub_parts]);
}

CORBA_Visibility CORBA_TypeCode_member_visibility(CORBA_TypeCode tc, CORBA_unsigned_long index,
                                                  CORBA_Environment *ev)
{
  if (!query_ok(tc, ev, orb_is_typecode(tc) && tc->rec->kind == CORBA_tk_value) ||
      !index_ok(tc, index, ev))
    return 0;
  return tc->rec->visibilities[index];
}

} // extern "C"
