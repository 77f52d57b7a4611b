// Recursive TypeCodes: placeholders of create_recursive_tc, their binding into the parts a
// struct, union or exception made around them owns, and the release of such a group.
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
#include "orb/typecode.h"

namespace {

// Whether a part of this kind holds its content in place: its layout is the content's.
bool holds_in_place(CORBA_unsigned_long kind)
{
  return kind != CORBA_tk_sequence && kind != CORBA_tk_value_box;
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
  for (CORBA_unsigned_long i = 0; tc->rec->subtypes && i < orb_subtype_count(tc); i++) {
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
      return orb_dup_tc(part);
    if (part->rec->kind == kTcPlaceholderKind) {
      if (!placeholder_for(part, root_->rec->repo_id))
        return orb_dup_tc(part);
      return placeholders_.put(part, 0) ? root_ : nullptr;
    }
    if (uintptr_t *known = copies_.find(part->rec))
      return reinterpret_cast<CORBA_TypeCode>(*known);
    CORBA_TypeCode copy = copy_part(part);
    if (!copy)
      return nullptr;
    for (CORBA_unsigned_long i = 0; i < orb_subtype_count(part); i++) {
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
      TypeCodeBlock *block = orb_block_of(p);
      if (block->bound)
        continue;
      block->bound = orb_dup_tc(root_);
      __atomic_store_n(&p->rec, root_->rec, __ATOMIC_RELEASE);
    }
  }

private:
  // A private part of the root with the parameters of part and no subtypes yet.
  CORBA_TypeCode copy_part(CORBA_TypeCode part)
  {
    const TypeCodeRecord *from = part->rec;
    CORBA_TypeCode copy = orb_new_tc(from->kind, from->repo_id, from->name);
    if (!copy)
      return nullptr;
    TypeCodeRecord *r = copy->rec;
    TypeCodeRecord *root = root_->rec;
    auto *grown = static_cast<CORBA_TypeCode *>(
        g_try_realloc(root->parts, sizeof(CORBA_TypeCode) * (root->part_count + 1)));
    if (!grown) {
      orb_discard_tc(copy);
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
    const CORBA_unsigned_long types = orb_subtype_count(part);
    if (types && !(r->subtypes = orb_new_array<CORBA_TypeCode>(types)))
      return nullptr;
    if (from->subnames) {
      if (!(r->subnames = orb_new_array<CORBA_char *>(n)))
        return nullptr;
      r->sub_parts = n;
      for (CORBA_unsigned_long i = 0; i < n; i++) {
        if (!memory_dup_name(from->subnames[i], &r->subnames[i]))
          return nullptr;
      }
    }
    if (from->subname_ends) {
      if (!(r->subname_ends = orb_new_array<size_t>(size_t{n} + 1)))
        return nullptr;
      memcpy(r->subname_ends, from->subname_ends, sizeof(size_t) * (size_t{n} + 1));
    }
    if (from->visibilities) {
      if (!(r->visibilities = orb_new_array<CORBA_short>(n)))
        return nullptr;
      memcpy(r->visibilities, from->visibilities, sizeof(CORBA_short) * n);
    }
    if (from->kind == CORBA_tk_union) {
      r->discriminator = orb_dup_tc(from->discriminator);
      if (!(r->sublabels = orb_new_array<CORBA_any>(n)) ||
          !(r->label_values = orb_new_array<CORBA_long_long>(n)) ||
          !(r->label_index = orb_new_array<UnionLabel>(n)))
        return nullptr;
      memcpy(r->label_values, from->label_values, sizeof(CORBA_long_long) * n);
      memcpy(r->label_index, from->label_index, sizeof(UnionLabel) * orb_label_count(from));
      for (CORBA_unsigned_long i = 0; i < n; i++) {
        if (!orb_copy_label(&r->sublabels[i], &from->sublabels[i]))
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
    for (CORBA_unsigned_long i = 0; t->rec->subtypes && i < orb_subtype_count(t); i++) {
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

} // namespace

// What a new TypeCode says about recursion, from its parts: it is open while a part is, and
// unsized when laid out with an unbound placeholder (or an unsized part) in place.
void orb_note_recursion(CORBA_TypeCode tc)
{
  TypeCodeRecord *r = tc->rec;
  for (CORBA_unsigned_long i = 0; r->subtypes && i < orb_subtype_count(tc); i++) {
    const TypeCodeRecord *m = r->subtypes[i]->rec;
    r->recursion |= m->recursion & (kTcOpen | kTcUnsized);
    if (m->kind == kTcPlaceholderKind && holds_in_place(r->kind))
      r->recursion |= kTcUnsized;
  }
}

// Binds the placeholders of the new struct, union or exception's id that its parts reach, and
// lays out the recursive type that results. Null when done (or when there is nothing to bind),
// else the exception to raise: BAD_TYPECODE for a type that would hold itself in place or nest
// too deeply, NO_MEMORY.
const char *orb_bind_recursion(CORBA_TypeCode tc)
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

namespace {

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
  for (CORBA_unsigned_long i = 0; r->subtypes && i < orb_subtype_count(tc); i++) {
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
  TypeCodeBlock *block = orb_block_of(tc);
  TypeCodeRecord *r = &block->rec;
  tc->rec = r;
  Nuvak_RootObject_release(block->bound);
  if (r->part_count) {
    drop_group_refs(tc, tc);
    for (CORBA_unsigned_long i = 0; i < r->part_count; i++)
      drop_group_refs(tc, r->parts[i]);
  }
  free_record(r, orb_subtype_count(tc));
  for (CORBA_unsigned_long i = 0; i < r->part_count; i++) {
    CORBA_TypeCode part = r->parts[i];
    free_record(part->rec, orb_subtype_count(part));
    g_free(orb_block_of(part));
  }
  g_free(r->parts);
  g_free(block);
}

} // namespace

const Nuvak_RootObject_Interface orb_typecode_if = {2, typecode_destroy};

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
