// Storage that components view. A component's value points into storage that other nodes of
// the tree may view too; when storage is freed or moved, every node of the tree (not only this
// node's components) that views it is invalidated or re-pointed. Only this file re-points a
// node's value or replaces its any record.
#include <cstring>
#include <vector>

#include "dynany/dynany-private.h"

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

// Every valid node below root, root included.
std::vector<DynAnyNode *> dynany_tree_nodes(DynAnyNode *root)
{
  std::vector<DynAnyNode *> nodes{root};
  for (size_t i = 0; i < nodes.size(); i++) {
    for (DynAnyNode *c = nodes[i]->children; c; c = c->next_sibling)
      nodes.push_back(c);
  }
  return nodes;
}

// Collects the sequence buffers that the value at the cursor holds, to any depth: the storage
// that goes when the value is released.
void dynany_collect_buffers(char **pos, CORBA_TypeCode tc, std::vector<DynAnyRange> &out)
{
  CORBA_TypeCode ut = broker_unalias(tc);
  char *val = broker_cursor_align(pos, ut);
  if ((ut->rec->flags & kTcOwns) && ut->rec->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_sequence: {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
      CORBA_TypeCode elem = ut->rec->subtypes[0];
      if (seq->_buffer) {
        char *e = reinterpret_cast<char *>(seq->_buffer);
        out.push_back({e, elem->rec->size * seq->_length});
        // Elements that own nothing hold no storage of their own to look into.
        for (CORBA_unsigned_long i = 0; (elem->rec->flags & kTcOwns) && i < seq->_length; i++)
          dynany_collect_buffers(&e, elem, out);
      }
      break;
    }
    case CORBA_tk_struct:
    case CORBA_tk_except: {
      for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
        char *member = broker_member_at(ut, val, i);
        dynany_collect_buffers(&member, ut->rec->subtypes[i], out);
      }
      break;
    }
    case CORBA_tk_union: {
      CORBA_long sel = broker_union_selected(ut, val);
      char *member = broker_union_member(ut, val);
      if (sel >= 0)
        dynany_collect_buffers(&member, ut->rec->subtypes[sel], out);
      break;
    }
    case CORBA_tk_array: {
      // An array that owns something has elements that do: there are at most as many of them
      // as fit in memory.
      char *elem = val;
      for (CORBA_unsigned_long i = 0; i < ut->rec->length; i++)
        dynany_collect_buffers(&elem, ut->rec->subtypes[0], out);
      break;
    }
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
    case CORBA_tk_any: // no node ever views inside an any's value
    case CORBA_tk_TypeCode:
    case CORBA_tk_Principal:
    case CORBA_tk_objref:
    case CORBA_tk_enum:
    case CORBA_tk_string:
    case CORBA_tk_alias:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_longdouble:
    case CORBA_tk_wchar:
    case CORBA_tk_wstring:
    case CORBA_tk_fixed:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      break;
    }
  }
  broker_cursor_finish(pos, val, ut);
}

// Invalidates every node of node's tree whose view lies in freed storage.
void dynany_invalidate_views(DynAnyNode *node, const std::vector<DynAnyRange> &freed)
{
  if (freed.empty())
    return;
  for (DynAnyNode *n : dynany_tree_nodes(dynany_tree_root(node))) {
    if (!n->any || !n->parent)
      continue;
    const char *v = static_cast<const char *>(n->any->_value);
    for (const DynAnyRange &r : freed) {
      if (dynany_in_range(v, r)) {
        dynany_invalidate(n, true, true);
        break;
      }
    }
  }
}

} // namespace

bool dynany_tree_has_views(DynAnyNode *node)
{
  return dynany_tree_root(node)->children != nullptr;
}

std::vector<DynAnyRange> dynany_buffers_of(DynAnyNode *node, char *start, CORBA_TypeCode tc,
                                           size_t n)
{
  std::vector<DynAnyRange> out;
  if ((broker_unalias(tc)->rec->flags & kTcOwns) && dynany_tree_has_views(node)) {
    for (size_t i = 0; i < n; i++)
      dynany_collect_buffers(&start, tc, out);
  }
  return out;
}

void dynany_replace_any(DynAnyNode *node, CORBA_any *fresh)
{
  dynany_invalidate(node, true, true);
  node->any = fresh;
  node->ut = broker_unalias(fresh->_type);
}

void dynany_replace_values(DynAnyNode *node, char *dest, CORBA_TypeCode tc, size_t n, void *fresh)
{
  std::vector<DynAnyRange> freed = dynany_buffers_of(node, dest, tc, n);
  char *old = dest;
  for (size_t i = 0; i < n; i++)
    broker_free_value(&old, tc);
  memcpy(dest, fresh, tc->rec->size * n);
  broker_free_shallow(fresh);
  dynany_invalidate_views(node, freed);
}

// After the buffer of a sequence moved or shrank, re-points every node of the tree that viewed
// a kept element and invalidates those that viewed a dropped one or storage it held.
void dynany_fix_element_views(DynAnyNode *node, const DynAnyRange &old_elements, size_t kept_bytes,
                              char *new_buffer, const std::vector<DynAnyRange> &freed)
{
  for (DynAnyNode *n : dynany_tree_nodes(dynany_tree_root(node))) {
    if (!n->any || !n->parent)
      continue;
    char *v = static_cast<char *>(n->any->_value);
    if (dynany_in_range(v, old_elements)) {
      size_t offset = static_cast<size_t>(v - old_elements.start);
      if (offset < kept_bytes || (kept_bytes == 0 && old_elements.bytes == 0 && new_buffer))
        n->any->_value = new_buffer + offset;
      else
        dynany_invalidate(n, true, true);
      continue;
    }
    for (const DynAnyRange &r : freed) {
      if (dynany_in_range(v, r)) {
        dynany_invalidate(n, true, true);
        break;
      }
    }
  }
}
