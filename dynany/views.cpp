// Storage that components view. A component's value points into storage that other nodes of
// the tree may view too; when storage is freed or moved, every node of the tree (not only this
// node's components) that views it is invalidated or re-pointed. Only this file re-points a
// node's value or replaces its any record. Its walks follow the tree's links and allocate
// nothing, so repairing views cannot fail.
#include <cstring>

#include "dynany/dynany-private.h"

// A component always views storage inside its parent's value: a member or element in place,
// or an element in a buffer the parent's sequence holds. So whatever views storage that a
// value holds lies below a node that views that value.

namespace {

bool dynany_in_range(const char *p, const DynAnyRange &r)
{
  return p >= r.start && (p < r.start + r.bytes || (r.bytes == 0 && p == r.start));
}

DynAnyNode *dynany_tree_root(DynAnyNode *node)
{
  while (node->parent)
    node = node->parent;
  return node;
}

// The node after n in a walk over top and the nodes below it, parents before their components;
// with skip_below, n's own components are passed over. Null when the walk is done. The next
// node is found before n is invalidated, which leaves the nodes beside and above it as they were.
DynAnyNode *dynany_walk_next(DynAnyNode *n, DynAnyNode *top, bool skip_below)
{
  if (!skip_below && n->children)
    return n->children;
  for (; n != top; n = n->parent) {
    if (n->next_sibling)
      return n->next_sibling;
  }
  return nullptr;
}

char *dynany_view_of(DynAnyNode *n)
{
  return static_cast<char *>(n->any->_value);
}

} // namespace

DynAnyNode *dynany_view_scope(DynAnyNode *node)
{
  for (DynAnyNode *n = node; n->parent; n = n->parent) {
    if (n->prev_sibling || n->next_sibling)
      return dynany_tree_root(n);
  }
  return node->children ? node : nullptr;
}

void dynany_replace_any(DynAnyNode *node, CORBA_any *fresh)
{
  dynany_invalidate(node, true);
  node->any = fresh;
  node->ut = orb_unalias(fresh->_type);
  node->urec = node->ut->rec;
}

// The old values may hold the last reference to this very tree, so it is held until the
// views are repaired. A sequence record among the replaced values held a buffer that is gone
// now: every node over such a record loses its components (and their components, to any
// depth). A union among them may hold another member now: the components over its member go,
// those over its discriminator stay. Nodes over the replaced values themselves view the new
// ones. Values that hold neither buffers nor unions leave every view as it was: no walk then.
void dynany_replace_values(DynAnyNode *node, char *dest, CORBA_TypeCode tc, size_t n, void *fresh)
{
  DynAnyTreeHold hold(node);
  const CORBA_unsigned_long flags = orb_unalias(tc)->rec->flags;
  const bool holds_buffers = (flags & kTcOwns) != 0;
  DynAnyNode *scope = flags & (kTcOwns | kTcHoldsUnion) ? dynany_view_scope(node) : nullptr;
  char *old = dest;
  for (size_t i = 0; holds_buffers && i < n; i++)
    memory_free_value(&old, tc);
  memcpy(dest, fresh, tc->rec->size * n);
  memory_free_shallow(fresh);
  const DynAnyRange replaced{dest, tc->rec->size * n};
  for (DynAnyNode *v = scope; v;) {
    const bool in =
        v->children && replaced.bytes != 0 && dynany_in_range(dynany_view_of(v), replaced);
    const CORBA_unsigned_long kind = v->ut->rec->kind;
    char *member = kind == CORBA_tk_union ? orb_union_member(v->ut, dynany_view_of(v)) : nullptr;
    bool gone = in && kind == CORBA_tk_sequence;
    bool keeps_some = false;
    for (DynAnyNode *c = in && member ? v->children : nullptr; c; c = c->next_sibling)
      keeps_some = keeps_some || dynany_view_of(c) < member;
    if (in && member && !keeps_some)
      gone = true;
    if (in && member && keeps_some) {
      // v keeps a component, so it stays whatever holds it.
      for (DynAnyNode *c = v->children, *next; c; c = next) {
        next = c->next_sibling;
        if (dynany_view_of(c) >= member)
          dynany_invalidate(c, true);
      }
    }
    DynAnyNode *next = dynany_walk_next(v, scope, gone);
    if (gone)
      dynany_invalidate(v, false);
    v = next;
  }
}

void dynany_fix_element_views(DynAnyNode *scope, const DynAnyRange &old_elements, size_t kept_bytes,
                              char *new_buffer)
{
  for (DynAnyNode *n = scope; n;) {
    bool dropped = false;
    if (n->parent && dynany_in_range(dynany_view_of(n), old_elements)) {
      size_t offset = static_cast<size_t>(dynany_view_of(n) - old_elements.start);
      if (offset < kept_bytes || (kept_bytes == 0 && old_elements.bytes == 0 && new_buffer))
        n->any->_value = new_buffer + offset;
      else
        dropped = true;
    }
    DynAnyNode *next = dynany_walk_next(n, scope, dropped);
    if (dropped)
      dynany_invalidate(n, true);
    n = next;
  }
}
