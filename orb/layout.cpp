// Layout: the size, alignment, member offsets, ownership flags and depth of every TypeCode,
// computed once when it is made. This file is their only writer; everything else reads them,
// and member i of a struct starts at its offsets[i] wherever a value is walked.
#include <algorithm>
#include <cstdint>

#include "memory/memory.h"
#include "orb/orb.h"

namespace {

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

// How the walks over a value treat a member of type m that owns something.
OrbOwned owned_form(CORBA_TypeCode m)
{
  const CORBA_unsigned_long kind = orb_unalias(m)->rec->kind;
  if (kind == CORBA_tk_string)
    return OrbOwned::kString;
  if (kind == CORBA_tk_objref || kind == CORBA_tk_TypeCode)
    return OrbOwned::kReference;
  return OrbOwned::kOther;
}

// The layout of a recursive type and its private parts, which refer to each other: each part is
// laid out after the parts it holds in place (a sequence's size does not depend on its element),
// and its depth counts a reference back to a part still being walked as one level.
class RecursiveLayout {
public:
  explicit RecursiveLayout(CORBA_TypeCode root) : root_(root)
  {
  }

  bool run(bool *infinite)
  {
    const TypeCodeRecord *r = root_->rec;
    if (!lay(root_, 1))
      return fail(infinite);
    for (CORBA_unsigned_long i = 0; i < r->part_count; i++) {
      if (!lay(r->parts[i], 1))
        return fail(infinite);
    }
    if (!measure(root_, 1))
      return false;
    for (CORBA_unsigned_long i = 0; i < r->part_count; i++) {
      if (!measure(r->parts[i], 1))
        return false;
    }
    return true;
  }

private:
  // What each walk keeps per part: 0 unseen, then walking, then done.
  enum State : uintptr_t { kUnseen, kWalking, kDone };

  bool fail(bool *infinite)
  {
    *infinite = infinite_;
    return false;
  }

  // The subtypes a part has: its members', or its one content type.
  static CORBA_unsigned_long parts_of(const TypeCodeRecord *r)
  {
    return (orb_kind_params(r->kind) & kTcParamMemberTypes) ? r->sub_parts : 1;
  }

  bool in_group(CORBA_TypeCode tc) const
  {
    return tc == root_ || tc->rec->group == root_;
  }

  // Sizes: the parts held in place first; meeting a part again on the way is a type that holds
  // itself in place.
  bool lay(CORBA_TypeCode tc, unsigned level)
  {
    if (!in_group(tc))
      return true;
    if (const uintptr_t *at = sized_.find(tc)) {
      if (*at == kDone)
        return true;
      infinite_ = true;
      return false;
    }
    if (level > kMaxTypeDepth) {
      root_->rec->depth = kMaxTypeDepth + 1;
      return false;
    }
    if (!sized_.put(tc, kWalking))
      return false;
    const TypeCodeRecord *r = tc->rec;
    const bool in_place = r->kind != CORBA_tk_sequence && r->kind != CORBA_tk_value_box;
    const CORBA_unsigned_long n = parts_of(r);
    for (CORBA_unsigned_long i = 0; in_place && i < n; i++) {
      if (!lay(r->subtypes[i], level + 1))
        return false;
    }
    if (!orb_compute_layout(tc) && tc->rec->depth <= kMaxTypeDepth)
      return false;
    return sized_.put(tc, kDone);
  }

  // Depths, once every part is laid out.
  bool measure(CORBA_TypeCode tc, unsigned level)
  {
    if (measured_.find(tc))
      return true;
    if (level > kMaxTypeDepth) {
      root_->rec->depth = kMaxTypeDepth + 1;
      return false;
    }
    if (!measured_.put(tc, kWalking))
      return false;
    TypeCodeRecord *r = tc->rec;
    CORBA_unsigned_long depth = 0;
    const CORBA_unsigned_long n = parts_of(r);
    for (CORBA_unsigned_long i = 0; i < n; i++) {
      CORBA_TypeCode m = r->subtypes[i];
      if (in_group(m)) {
        if (!measure(m, level + 1))
          return false;
        const bool walking = *measured_.find(m) == kWalking;
        depth = std::max<CORBA_unsigned_long>(depth, walking ? 1 : m->rec->depth);
      } else {
        depth = std::max(depth, m->rec->depth);
      }
    }
    if (r->discriminator)
      depth = std::max(depth, r->discriminator->rec->depth);
    r->depth = depth + 1;
    if (r->depth > kMaxTypeDepth) {
      root_->rec->depth = r->depth;
      return false;
    }
    return measured_.put(tc, kDone);
  }

  CORBA_TypeCode root_; // not owned
  OrbPtrMap sized_;
  OrbPtrMap measured_;
  bool infinite_ = false;
};

// Members go where a C compiler puts them; a union is laid out as a struct of its
// discriminator and a C union of its members.
} // namespace

bool orb_compute_recursive_layout(CORBA_TypeCode root, bool *infinite)
{
  *infinite = false;
  RecursiveLayout layout(root);
  return layout.run(infinite);
}

bool orb_compute_layout(CORBA_TypeCode tc)
{
  OrbLayout l{0, 1, 0};
  CORBA_unsigned_long depth = 0;
  const CORBA_TCKind kind = static_cast<CORBA_TCKind>(tc->rec->kind);
  switch (kind) {
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    // The offsets, then the indexes of the members that own something.
    const size_t count = std::max<size_t>(tc->rec->sub_parts, 1);
    if (count > kOwnedIndexMask || count > SIZE_MAX / sizeof(size_t) / 2)
      return false;
    tc->rec->offsets = static_cast<size_t *>(memory_alloc_record(sizeof(size_t) * 2 * count));
    if (!tc->rec->offsets)
      return false;
    size_t off = 0;
    for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts; i++) {
      CORBA_TypeCode m = tc->rec->subtypes[i];
      size_t a = static_cast<size_t>(m->rec->c_align);
      off = round_up(off, a);
      tc->rec->offsets[i] = off;
      off = sat_add(off, m->rec->size);
      l.align = std::max(l.align, a);
      l.flags |= m->rec->flags;
      depth = std::max(depth, m->rec->depth);
      if (m->rec->flags & kTcOwns)
        tc->rec->offsets[tc->rec->sub_parts + tc->rec->owning++] =
            orb_owned_entry(i, owned_form(m));
    }
    l.size = round_up(off, l.align);
    break;
  }
  case CORBA_tk_union: {
    CORBA_TypeCode d = tc->rec->discriminator;
    size_t member_align = 1, member_size = 0;
    for (CORBA_unsigned_long i = 0; i < tc->rec->sub_parts; i++) {
      CORBA_TypeCode m = tc->rec->subtypes[i];
      member_align = std::max(member_align, static_cast<size_t>(m->rec->c_align));
      member_size = std::max(member_size, m->rec->size);
      l.flags |= m->rec->flags;
      depth = std::max(depth, m->rec->depth);
    }
    l.flags |= kTcHoldsUnion;
    tc->rec->offsets = static_cast<size_t *>(memory_alloc_record(sizeof(size_t)));
    if (!tc->rec->offsets)
      return false;
    tc->rec->offsets[0] = round_up(d->rec->size, member_align);
    l.align = std::max(static_cast<size_t>(d->rec->c_align), member_align);
    l.size = round_up(sat_add(tc->rec->offsets[0], member_size), l.align);
    depth = std::max(depth, d->rec->depth);
    break;
  }
  case CORBA_tk_array: {
    CORBA_TypeCode e = tc->rec->subtypes[0];
    l = {sat_mul(e->rec->size, tc->rec->length), static_cast<size_t>(e->rec->c_align),
         tc->rec->length == 0 ? 0 : e->rec->flags}; // no elements: no parts
    depth = e->rec->depth;
    break;
  }
  case CORBA_tk_alias: {
    CORBA_TypeCode c = tc->rec->subtypes[0];
    l = {c->rec->size, static_cast<size_t>(c->rec->c_align), c->rec->flags};
    depth = c->rec->depth;
    break;
  }
  case CORBA_tk_sequence:
  case CORBA_tk_value_box:
    l = orb_primitive_layout(kind);
    depth = tc->rec->subtypes[0]->rec->depth;
    break;
  case CORBA_tk_value: // values of no bytes; the members and the concrete base count in depth
    l = orb_primitive_layout(kind);
    for (CORBA_unsigned_long i = 0; i <= tc->rec->sub_parts; i++)
      depth = std::max(depth, tc->rec->subtypes[i]->rec->depth);
    break;
  case CORBA_tk_fixed:
    l = {static_cast<size_t>(tc->rec->digits / 2 + 1), 1, kTcChecked};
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
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    l = orb_primitive_layout(kind);
    break;
  }
  tc->rec->size = l.size;
  tc->rec->c_align = static_cast<CORBA_short>(l.align);
  // A value of no bytes holds nothing; its type keeps only what its parts are, so that the walks
  // pass it over without a look at its shape. Bigger types drop those bits: their parts of no
  // bytes carry them.
  tc->rec->flags = l.size == 0 ? l.flags & kTcEmptyParts : l.flags & ~kTcEmptyParts;
  tc->rec->depth = depth + 1;
  return tc->rec->depth <= kMaxTypeDepth;
}

extern "C" {

size_t Nuvak_TypeCode_alignment(CORBA_TypeCode tc)
{
  return orb_is_typecode(tc) ? static_cast<size_t>(tc->rec->c_align) : 1;
}

} // extern "C"
