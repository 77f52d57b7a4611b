// DynAny records and their tree: creation, the component links, invalidation and release, and
// the factory. Only this file allocates or frees DynAny records and edits the parent, child and
// sibling links, but for the setup of a new record, which dynany-private.h keeps inline for the
// calls that make components in a row; every other file reaches nodes through the helpers
// declared for it.
#include <cstdarg>
#include <cstring>

#include "dynany/dynany-private.h"

void dynany_log(GLogLevelFlags level, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  g_logv(nullptr, level, format, args);
  va_end(args);
}

namespace {

// Takes a component out of its parent's list and leaves it without a parent.
void dynany_unlink_child(DynAnyNode *child)
{
  if (child->prev_sibling)
    child->prev_sibling->next_sibling = child->next_sibling;
  else
    child->parent->children = child->next_sibling;
  if (child->next_sibling)
    child->next_sibling->prev_sibling = child->prev_sibling;
  child->next_sibling = nullptr;
  child->prev_sibling = nullptr;
  child->parent = nullptr;
}

} // namespace

extern "C" {

void DynamicAny_DynAny_release_fn(Nuvak_RootObject robj);

const Nuvak_RootObject_Interface dynany_if = {1, DynamicAny_DynAny_release_fn};

} // extern "C"

bool dynany_alloc_components(size_t n, void **records)
{
  return memory_alloc_plain_blocks(kDynAnyRecordBytes, n, records);
}

namespace {

// A component made alone.
DynamicAny_DynAny dynany_create_component(CORBA_TypeCode type, void *value, DynAnyNode *parent,
                                          CORBA_Environment *ev)
{
  void *record = memory_alloc_plain(kDynAnyRecordBytes, false);
  if (ORB_UNLIKELY(!record)) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return CORBA_OBJECT_NIL;
  }
  return dynany_init_component(record, type, value, parent);
}

} // namespace

DynamicAny_DynAny dynany_create(CORBA_TypeCode type, void *value, DynAnyNode *parent,
                                CORBA_Environment *ev)
{
  if (!type) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_OBJECT_NIL;
  }
  if (!parent && orb_tc_unbound(type)) {
    dynany_raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return CORBA_OBJECT_NIL;
  }
  if (parent) {
    if (!value)
      DYNANY_ASSERT_MESSAGE(G_LOG_LEVEL_ERROR, "dynany_create", "value");
    return dynany_create_component(type, value, parent, ev);
  }
  auto *obj = static_cast<DynAnyObject *>(memory_alloc_plain(kDynAnyRecordBytes, false));
  if (!obj) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return CORBA_OBJECT_NIL;
  }
  void *val;
  {
    // The blocks of the copy are made together and share arenas; it is the DynAny's own storage.
    MemoryGroup group;
    val = value ? Nuvak_copy_value(value, type) : dynany_any_new_default(type);
  }
  if (!val) {
    memory_free_shallow(obj);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return CORBA_OBJECT_NIL;
  }
  DynAnyNode *node = dynany_init_record(obj, type, val, CORBA_TRUE);
  node->index_in_parent = 0;
  node->parent = nullptr;
  node->next_sibling = nullptr;
  node->prev_sibling = nullptr;
  return &obj->parent;
}

namespace {

inline Nuvak_RootObject dynany_object_of(DynAnyNode *node)
{
  return reinterpret_cast<Nuvak_RootObject>(reinterpret_cast<char *>(node) - kNodeOffset);
}

// Whether the caller still holds a handle to the node. A node whose last handle went stays
// while it has components, since they view its storage; it goes with the last of them.
inline bool dynany_is_held(DynAnyNode *node)
{
  return __atomic_load_n(&dynany_object_of(node)->refs, __ATOMIC_RELAXED) != 0;
}

// Frees a node's record, with its first any record, which are one allocation.
inline void dynany_free_record(Nuvak_RootObject robj, DynAnyNode *node)
{
  CORBA_any *any = node->any;
  node->any = nullptr;
  memory_free_holder(robj, any);
}

// Frees node, unheld and without components, and then each of its parents that is left unheld
// and without components in turn.
void dynany_free_unheld(DynAnyNode *node)
{
  while (node) {
    DynAnyNode *parent = node->parent;
    if (parent)
      dynany_unlink_child(node);
    dynany_free_record(dynany_object_of(node), node);
    node = parent && !parent->children && !dynany_is_held(parent) ? parent : nullptr;
  }
}

// Detaches a valid node from its parent and frees its any record; an unheld node's whole
// record goes, since nothing can reach it any more. The parent is left as it is.
void dynany_disown(DynAnyNode *node)
{
  if (node->parent) {
    dynany_unlink_child(node);
    if (node->any->_release)
      DYNANY_ASSERT_MESSAGE(G_LOG_LEVEL_ERROR, "dynany_invalidate", "!d->any->_release");
  }
  if (!dynany_is_held(node)) {
    dynany_free_record(dynany_object_of(node), node);
    return;
  }
  Nuvak_free(node->any);
  node->any = nullptr;
}

} // namespace

// Components go deepest first, each disowned once its own components are. The walk follows the
// links instead of keeping a stack: a chain of components can be deeper than the call stack
// allows, and the walk needs no memory, so it cannot fail. Unheld nodes inside the walk are
// freed as it disowns them; above it, an unheld parent left without components goes too.
void dynany_invalidate(DynAnyNode *node, bool invalidate_self)
{
  for (DynAnyNode *n = node;;) {
    if (n->children) {
      n = n->children;
      continue;
    }
    if (n == node)
      break;
    DynAnyNode *parent = n->parent;
    dynany_disown(n);
    n = parent;
  }
  if (!invalidate_self) {
    if (!dynany_is_held(node))
      dynany_free_unheld(node); // it stayed for its components only
    return;
  }
  DynAnyNode *parent = node->parent;
  dynany_disown(node);
  if (parent && !parent->children && !dynany_is_held(parent))
    dynany_free_unheld(parent);
}

DynAnyTreeHold::DynAnyTreeHold(DynAnyNode *node) : held_(dynany_object_of(node))
{
  Nuvak_RootObject_duplicate(held_);
}

DynAnyTreeHold::~DynAnyTreeHold()
{
  Nuvak_RootObject_release(held_);
}

extern "C" {

void DynamicAny_DynAny_release_fn(Nuvak_RootObject robj)
{
  if (!robj) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "file %s: line %d (%s): assertion `%s' failed", __FILE_NAME__,
               __LINE__, "DynamicAny_DynAny_release_fn", "robj != NULL");
    return;
  }
  // Components keep their node, and so their tree, alive: a node with components stays,
  // unheld, until the last of them goes.
  DynAnyNode *node = dynany_node_of(robj);
  if (!node->children)
    dynany_free_unheld(node);
}

DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any(DynamicAny_DynAnyFactory,
                                                          const CORBA_any *value,
                                                          CORBA_Environment *ev)
{
  // The any stands for the DynAny's own any record: it nests no deeper than any value may.
  if (!value || !orb_is_typecode(value->_type) ||
      orb_check_any(value, {0, 0}) != OrbValueFault::kNone) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_OBJECT_NIL;
  }
  return dynany_create(value->_type, value->_value, nullptr, ev);
}

DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(DynamicAny_DynAnyFactory,
                                                                         CORBA_TypeCode type,
                                                                         CORBA_Environment *ev)
{
  if (!orb_is_typecode(type)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_OBJECT_NIL;
  }
  return dynany_create(type, nullptr, nullptr, ev);
}

DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any_without_truncation(
    DynamicAny_DynAnyFactory factory, const CORBA_any *value, CORBA_Environment *ev)
{
  return DynamicAny_DynAnyFactory_create_dyn_any(factory, value, ev);
}

// No value type exists here, so no value is ever truncated and allow_truncate changes nothing.
DynamicAny_DynAnySeq *
DynamicAny_DynAnyFactory_create_multiple_dyn_anys(DynamicAny_DynAnyFactory factory,
                                                  const DynamicAny_AnySeq *values, CORBA_boolean,
                                                  CORBA_Environment *ev)
{
  if (!values || (values->_length != 0 && !values->_buffer)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  const CORBA_unsigned_long n = values->_length;
  auto *out = static_cast<DynamicAny_DynAnySeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_CORBA_Object_struct));
  auto *buf = out && n != 0 ? static_cast<CORBA_Object *>(
                                  Nuvak_small_allocbuf(&TC_CORBA_sequence_CORBA_Object_struct, n))
                            : nullptr;
  if (!out || (n != 0 && !buf)) {
    Nuvak_free(out);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  // Freeing the record releases every DynAny made so far: all or nothing.
  out->_buffer = buf;
  out->_release = CORBA_TRUE;
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    buf[i] = DynamicAny_DynAnyFactory_create_dyn_any(factory, &values->_buffer[i], ev);
    if (!buf[i]) {
      Nuvak_free(out);
      return nullptr;
    }
  }
  out->_length = n;
  return out;
}

DynamicAny_AnySeq *DynamicAny_DynAnyFactory_create_multiple_anys(DynamicAny_DynAnyFactory,
                                                                 const DynamicAny_DynAnySeq *values,
                                                                 CORBA_Environment *ev)
{
  if (!values || (values->_length != 0 && !values->_buffer)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  const CORBA_unsigned_long n = values->_length;
  auto *out =
      static_cast<DynamicAny_AnySeq *>(Nuvak_small_alloc(&TC_CORBA_sequence_CORBA_any_struct));
  auto *buf =
      out && n != 0
          ? static_cast<CORBA_any *>(Nuvak_small_allocbuf(&TC_CORBA_sequence_CORBA_any_struct, n))
          : nullptr;
  if (!out || (n != 0 && !buf)) {
    Nuvak_free(out);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  out->_buffer = buf;
  out->_release = CORBA_TRUE;
  // Each any is what to_any would give, copied straight into the result's buffer.
  for (CORBA_unsigned_long i = 0; i < n; i++) {
    DynAnyNode *node = dynany_guard(values->_buffer[i], ev);
    if (!node || !orb_copy_any(&buf[i], node->any)) {
      if (node)
        dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
      Nuvak_free(out);
      return nullptr;
    }
  }
  out->_length = n;
  return out;
}

void DynamicAny_DynAny_destroy(DynamicAny_DynAny, CORBA_Environment *)
{
}

} // extern "C"
