// The DynamicAny module: DynAny objects over values of run-time types, the tree of component
// DynAnys that view their parent's value in place, and every DynAny interface operation. It
// alone guards the tree's invariant: no valid node views storage that was freed or moved.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "dynany/dynany-private.h"

namespace {

// Carries out the operations on DynAny handles: an operation checks the handle, finds the value at
// the node's current position from its TypeCode, and reads, copies or overwrites that memory. A
// top-level node owns its value while a component points into its parent's, so the nodes of one
// tree share storage. Code that replaces owned storage therefore copies the new values first,
// notes which buffers will go, frees them, and then invalidates the nodes that viewed them. An
// invalidated node keeps its object but loses its any record, which later calls report as
// OBJECT_NOT_EXIST.
constexpr const char *kSourceName = "dynany.cpp";
// What get_length returns when the DynAny is no sequence or has no sequence record; a refused
// handle gives 0 instead.
constexpr CORBA_unsigned_long kNoLength = 0xFFFFFFFFu;

// --- Messages and exceptions ---

void dynany_log(GLogLevelFlags level, const char *format, ...) G_GNUC_PRINTF(2, 3);

// The null first argument of g_logv is the log domain. GLib treats G_LOG_LEVEL_ERROR as fatal, so
// a message at that level does not return to the caller.
void dynany_log(GLogLevelFlags level, const char *format, ...)
{
  va_list args;
  va_start(args, format);
  g_logv(nullptr, level, format, args);
  va_end(args);
}

// Stays a macro because __LINE__ must expand where the check stands; inside a function it would
// name one fixed line.
#define DYNANY_ASSERT_MESSAGE(level, function, expr)                                               \
  dynany_log(level, "file %s: line %d (%s): assertion failed: (%s)", kSourceName, __LINE__,        \
             function, expr)

// COMPLETED_NO tells the caller that the operation did not complete, so this belongs on paths that
// leave the value as it was.
void dynany_raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

// The null last argument means that the exception carries no body: TypeMismatch and InvalidValue
// are told apart by their id alone.
void dynany_raise_user(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, id, nullptr);
}

// A null environment counts as no exception. After a call such as CORBA_TypeCode_equal the code
// then has only the returned boolean to go by.
bool dynany_raised(const CORBA_Environment *ev)
{
  return ev && ev->_major != CORBA_NO_EXCEPTION;
}

// Names in a TypeCode may be missing. Mapping null to an empty string lets strcmp and
// CORBA_string_dup run without a test, and makes a missing name equal to an empty one.
const char *dynany_name_or_empty(const char *name)
{
  return name ? name : "";
}

// --- Handles ---

DynAnyNode *dynany_node_of(CORBA_Object obj)
{
  // Casts without a check, so the handle has to pass dynany_is_dynany first; on a foreign object
  // this would read unrelated memory as a node pointer.
  return reinterpret_cast<DynAnyObject *>(obj)->node;
}

bool dynany_is_dynany(CORBA_Object obj)
{
  // The address of the interface table serves as the type tag, so one pointer comparison tells a
  // DynAny from other objects. An invalidated DynAny still passes.
  return obj && obj->interface == &dynany_if;
}

// The entry guard: a null or foreign handle raises BAD_PARAM, an invalidated one
// OBJECT_NOT_EXIST. arg_ok is the test of a pointer argument, made right after the handle's.
DynAnyNode *dynany_guard(CORBA_Object obj, CORBA_Environment *ev, bool need_type = true,
                         bool arg_ok = true)
{
  // The interface is compared before the node is fetched, because only a DynAny has a node to
  // fetch. The argument's test shares this branch, so a bad argument raises BAD_PARAM even on an
  // invalidated handle.
  if (!dynany_is_dynany(obj) || !arg_ok) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  DynAnyNode *node = dynany_node_of(obj);
  // Invalidation leaves node->any null, which is how a component whose storage went is recognised.
  // With need_type false a record without a type passes too, and the caller has to cope with a
  // null _type.
  if (!node || !node->any || (need_type && !node->any->_type)) {
    dynany_raise_system(ev, ex_CORBA_OBJECT_NOT_EXIST);
    return nullptr;
  }
  return node;
}

// A DynAny given as an argument: valid, with a type.
DynAnyNode *dynany_valid_arg(CORBA_Object obj)
{
  // Raises nothing, unlike dynany_guard: the callers pick the exception, BAD_PARAM in assign and
  // InvalidValue in the setters that take DynAnys.
  if (!dynany_is_dynany(obj))
    return nullptr;
  DynAnyNode *node = dynany_node_of(obj);
  return node && node->any && node->any->_type ? node : nullptr;
}

CORBA_TypeCode dynany_unaliased_type(DynAnyNode *node)
{
  // Cached whenever the any record is set, in dynany_create and in from_any. Code that gives a
  // node another any must refresh ut as well, or the kind checks would go by the former type.
  return node->ut;
}

// --- Views ---
// A component's value points into storage that other nodes of the tree may view too. When
// storage is freed or moved, every node of the tree (not only this node's components) that
// views it is invalidated or re-pointed.

struct DynAnyRange {
  char *start;
  // Counted from start, so start + bytes is the first address outside. It is 0 for elements of
  // size 0 and for an empty sequence, a case dynany_in_range treats apart.
  size_t bytes;
};

bool dynany_in_range(const char *p, const DynAnyRange &r)
{
  // With start at 1000 and 16 bytes, 1000 to 1015 match and 1016 does not. A range of 0 bytes
  // matches its start alone, since a component over an element of size 0 points exactly there.
  return p >= r.start && (p < r.start + r.bytes || (r.bytes == 0 && p == r.start));
}

DynAnyNode *dynany_tree_root(DynAnyNode *node)
{
  // Searches begin at the top because views are not confined to one branch: two components made at
  // the same position are siblings over the same bytes, each with components of its own.
  while (node->parent)
    node = node->parent;
  return node;
}

// Every valid node below root, root included.
std::vector<DynAnyNode *> dynany_tree_nodes(DynAnyNode *root)
{
  // The vector is both the result and the work queue: components found are appended and visited
  // later in the same loop, so no recursion is needed. It is indexed because push_back may move
  // its storage. The result is a snapshot, so callers can unlink nodes while going through it.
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
  // Moves the cursor past the value whatever its kind, so that callers step through members and
  // elements by calling again with the same cursor.
  CORBA_TypeCode ut = broker_unalias(tc);
  char *val = broker_cursor_align(pos, ut);
  // A type that owns nothing holds no buffers, so its value is skipped whole; the cursor still
  // moves past it below.
  if ((ut->flags & kTcOwns) && ut->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->kind)) {
    case CORBA_tk_sequence: {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
      CORBA_TypeCode elem = ut->subtypes[0];
      if (seq->_buffer) {
        char *e = reinterpret_cast<char *>(seq->_buffer);
        // The range covers the used length, not spare room. The elements are searched through a
        // cursor of their own: for a sequence of two sequences the outer buffer is recorded first,
        // then those of the inner ones that have a buffer.
        out.push_back({e, elem->size * seq->_length});
        // Elements that own nothing hold no storage of their own to look into.
        for (CORBA_unsigned_long i = 0; (elem->flags & kTcOwns) && i < seq->_length; i++)
          dynany_collect_buffers(&e, elem, out);
      }
      break;
    }
    case CORBA_tk_struct:
    case CORBA_tk_except: {
      char *member = val;
      for (CORBA_unsigned_long i = 0; i < ut->sub_parts; i++)
        dynany_collect_buffers(&member, ut->subtypes[i], out);
      break;
    }
    case CORBA_tk_union: {
      CORBA_long sel = broker_union_selected(ut, val);
      char *member = broker_union_member(ut, val);
      // A negative selection means that the discriminator matches no member, so there is no member
      // storage to look into.
      if (sel >= 0)
        dynany_collect_buffers(&member, ut->subtypes[sel], out);
      break;
    }
    case CORBA_tk_array: {
      // An array that owns something has elements that do: there are at most as many of them
      // as fit in memory.
      char *elem = val;
      for (CORBA_unsigned_long i = 0; i < ut->length; i++)
        dynany_collect_buffers(&elem, ut->subtypes[0], out);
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

// Whether any node besides the chain from the root to node could view node's storage; when
// not, nothing needs collecting.
bool dynany_tree_has_views(DynAnyNode *node)
{
  // Looks only at the top node: if that has no components, node is itself the top and nothing in
  // the tree is a view.
  return dynany_tree_root(node)->children != nullptr;
}

// Collects the buffers held by n consecutive values of tc at start, if any node could view them.
std::vector<DynAnyRange> dynany_buffers_of(DynAnyNode *node, char *start, CORBA_TypeCode tc,
                                           size_t n)
{
  // Has to run before the values are released, since the buffer addresses are read out of their
  // records. An empty result means that nothing can be viewing what goes.
  std::vector<DynAnyRange> out;
  if ((broker_unalias(tc)->flags & kTcOwns) && dynany_tree_has_views(node)) {
    for (size_t i = 0; i < n; i++)
      dynany_collect_buffers(&start, tc, out);
  }
  return out;
}

// Invalidates every node of node's tree whose view lies in freed storage.
void dynany_invalidate_views(DynAnyNode *node, const std::vector<DynAnyRange> &freed)
{
  if (freed.empty())
    return;
  // The freed ranges are only compared with addresses here, not read. A node invalidated earlier
  // in the loop together with its parent is still in the snapshot; its null any skips it. The top
  // node has no parent and owns its value, so it is passed over.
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

// --- Default values ---

// The discriminator value that selects member 0: its label, or for a default member a value
// no other label uses, so that copy and free later read member 0 as what it is.
void dynany_init_default_union(char *val, CORBA_TypeCode ut)
{
  broker_write_discriminator(ut, val, ut->label_values[0]);
}

} // namespace

// Recurses along the TypeCode, writing each part at the cursor, so that members and elements land
// one after another at their aligned places. A kind that is not handled logs a warning and counts
// as success with nothing written; false stands for lack of memory alone.
bool dynany_init_default(char **pos, CORBA_TypeCode tc)
{
  const size_t size = Nuvak_gather_alloc_info(tc);
  char *val = broker_cursor_align(pos, tc);
  if (tc->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
    return true;
  }
  bool ok = true;
  switch (static_cast<CORBA_TCKind>(tc->kind)) {
  case CORBA_tk_null:
    return true;
  case CORBA_tk_void:
  case CORBA_tk_Principal:
    dynany_log(G_LOG_LEVEL_WARNING, "Unhandled typecode");
    return true;
  case CORBA_tk_short:
  case CORBA_tk_long:
  case CORBA_tk_ushort:
  case CORBA_tk_ulong:
  case CORBA_tk_float:
  case CORBA_tk_double:
  case CORBA_tk_boolean:
  case CORBA_tk_char:
  case CORBA_tk_octet:
  case CORBA_tk_objref:
  case CORBA_tk_enum:
  case CORBA_tk_longlong:
  case CORBA_tk_ulonglong:
  case CORBA_tk_longdouble:
  case CORBA_tk_wchar:
  case CORBA_tk_fixed:
    memset(val, 0, size);
    break;
  case CORBA_tk_any: {
    auto *any = reinterpret_cast<CORBA_any *>(val);
    // The type is a duplicated reference to the static null TypeCode, so releasing this any later
    // gives back a reference that was really taken.
    any->_type = reinterpret_cast<CORBA_TypeCode>(
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(&TC_null_struct), nullptr));
    any->_value = nullptr;
    any->_release = CORBA_TRUE;
    break;
  }
  case CORBA_tk_TypeCode:
    *reinterpret_cast<CORBA_Object *>(val) =
        CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(&TC_null_struct), nullptr);
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    char *member = val;
    // Stops at the first part that fails, and ok carries the failure out through the enclosing
    // levels to the caller, which frees the block.
    for (CORBA_unsigned_long i = 0; i < tc->sub_parts && ok; i++)
      ok = dynany_init_default(&member, tc->subtypes[i]);
    break;
  }
  case CORBA_tk_union: {
    dynany_init_default_union(val, tc);
    char *member = broker_union_member(tc, val);
    ok = dynany_init_default(&member, tc->subtypes[0]);
    break;
  }
  case CORBA_tk_string: {
    // The default is an allocated empty string, not a null pointer, so it can fail for lack of
    // memory. The result is stored before it is tested, which leaves null in the value on failure.
    CORBA_char *s = CORBA_string_dup("");
    *reinterpret_cast<CORBA_char **>(val) = s;
    ok = s != nullptr;
    break;
  }
  case CORBA_tk_sequence: {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    // _maximum takes the bound from the type, and set_length later checks against it, with 0
    // standing for no bound. There is no buffer yet: the first lengthening allocates one.
    seq->_maximum = tc->length;
    seq->_length = 0;
    seq->_buffer = nullptr;
    seq->_release = CORBA_TRUE;
    break;
  }
  case CORBA_tk_array: {
    // Elements of size 0 write nothing: one stands for all (a huge array of them stays cheap).
    char *elem = val;
    // For an array of 1000000 elements of tk_null, size is 0 and n becomes 1, so a single call is
    // made. An array of length 0 keeps n at 0 and writes nothing.
    CORBA_unsigned_long n = size == 0 && tc->length > 0 ? 1 : tc->length;
    for (CORBA_unsigned_long i = 0; i < n && ok; i++)
      ok = dynany_init_default(&elem, tc->subtypes[0]);
    break;
  }
  case CORBA_tk_alias:
    // The call for the target type has already moved the cursor, which is why this returns before
    // the finish step below.
    return dynany_init_default(pos, tc->subtypes[0]);
  case CORBA_tk_wstring: {
    CORBA_wchar *s = CORBA_wstring_alloc(0);
    *reinterpret_cast<CORBA_wchar **>(val) = s;
    ok = s != nullptr;
    break;
  }
  case CORBA_tk_value:
  case CORBA_tk_value_box:
  case CORBA_tk_native:
  case CORBA_tk_abstract_interface:
  case CORBA_tk_local_interface:
    break;
  }
  broker_cursor_finish(pos, val, tc);
  return ok;
}

void *dynany_any_new_default(CORBA_TypeCode tc)
{
  if (!tc)
    return nullptr;
  void *block = Nuvak_alloc_by_tc(tc);
  if (!block)
    return nullptr;
  // The cursor is a separate variable because the call moves it; block must keep the start address
  // for the free or the return.
  char *pos = static_cast<char *>(block);
  if (!dynany_init_default(&pos, tc)) {
    Nuvak_free(block);
    return nullptr;
  }
  return block;
}

// --- Objects and nodes ---

namespace {

// Puts a new component at the head of its parent's list.
void dynany_link_child(DynAnyNode *parent, DynAnyNode *child)
{
  // Inserting at the head touches only the old head, however many components there are. The links
  // take no reference in either direction, so the release function has to undo them.
  child->parent = parent;
  child->prev_sibling = nullptr;
  child->next_sibling = parent->children;
  if (parent->children)
    parent->children->prev_sibling = child;
  parent->children = child;
}

// Takes a component out of its parent's list and leaves it without a parent.
void dynany_unlink_child(DynAnyNode *child)
{
  // Only the head of the list has no newer sibling, so a null prev_sibling means that the parent's
  // children pointer has to move on. The node must have a parent here; both callers test that
  // first.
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

constexpr size_t dynany_round_up(size_t n)
{
  // Rounds up to a multiple of 16: 1 and 16 give 16, 17 gives 32. The node and the any record thus
  // start at multiples of 16 from the object's beginning.
  return (n + 15) & ~size_t{15};
}

constexpr size_t kNodeOffset = dynany_round_up(sizeof(DynAnyObject));
constexpr size_t kAnyOffset = kNodeOffset + dynany_round_up(sizeof(DynAnyNode));
constexpr size_t kDynAnyRecordBytes = kAnyOffset + kEmbeddedAnyBytes;

} // namespace

extern "C" {

void DynamicAny_DynAny_release_fn(Nuvak_RootObject robj);

// The address of this table is also the tag that dynany_is_dynany compares, so DynAny objects must
// be set up with this very instance.
const Nuvak_RootObject_Interface dynany_if = {1, DynamicAny_DynAny_release_fn};

} // extern "C"

DynamicAny_DynAny dynany_create(CORBA_TypeCode type, void *value, DynAnyNode *parent,
                                CORBA_Environment *ev)
{
  if (!type) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_OBJECT_NIL;
  }
  // A component without storage is a mistake of the calling code. The ERROR level is fatal in
  // GLib, so the steps below can rely on value being set when parent is.
  if (parent && !value)
    DYNANY_ASSERT_MESSAGE(G_LOG_LEVEL_ERROR, "dynany_create", "value");
  // The object, its node and its first any record are one allocation: creating and releasing
  // a DynAny costs one allocator call, and the three sit side by side in memory. Every field is
  // set below.
  auto *obj = broker_allocation_allowed()
                  ? static_cast<DynAnyObject *>(g_try_malloc(kDynAnyRecordBytes))
                  : nullptr;
  // g_try_malloc returns null where g_malloc would end the process, so a shortage reaches the
  // caller as an exception.
  if (!obj) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return CORBA_OBJECT_NIL;
  }
  auto *node = reinterpret_cast<DynAnyNode *>(reinterpret_cast<char *>(obj) + kNodeOffset);
  node->pos = 0;
  node->parent = nullptr;
  node->children = nullptr;
  node->index_in_parent = 0;
  node->next_sibling = nullptr;
  node->prev_sibling = nullptr;
  Nuvak_RootObject_init(&obj->parent, &dynany_if);
  CORBA_any *any = broker_embed_any(reinterpret_cast<char *>(obj) + kAnyOffset);
  void *val = nullptr;
  // Only a top-level node gets memory of its own. This is the last step that can fail, and it
  // comes before the type is duplicated and before a component is linked, so freeing obj is all
  // the undoing needed.
  if (!parent) {
    val = value ? Nuvak_copy_value(value, type) : dynany_any_new_default(type);
    if (!val) {
      g_free(obj);
      dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
      return CORBA_OBJECT_NIL;
    }
  }
  any->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(type));
  if (parent) {
    node->index_in_parent = parent->pos;
    dynany_link_child(parent, node);
    // The record must not own what it points to: with _release true, dropping the component would
    // free part of its parent's value. dynany_disown checks this.
    any->_release = CORBA_FALSE;
    any->_value = value;
  } else {
    any->_release = CORBA_TRUE;
    any->_value = val;
  }
  node->any = any;
  node->ut = broker_unalias(type);
  obj->node = node;
  // The caller's one reference; nobody else can see the object yet, so no atomic update.
  obj->parent.refs = 1;
  return &obj->parent;
}

namespace {

// Detaches a valid node from its parent and frees its any record: a top-level node's value goes
// with it, a component's viewed storage stays.
void dynany_disown(DynAnyNode *node, bool use_plain_free)
{
  // A component leaves its parent's list before its record goes, so the parent no longer reaches
  // an invalidated node. The list pointers are cleared too, and a later release finds nothing to
  // unlink.
  if (node->parent) {
    dynany_unlink_child(node);
    if (node->any->_release)
      DYNANY_ASSERT_MESSAGE(G_LOG_LEVEL_ERROR, "dynany_invalidate", "!d->any->_release");
  }
  if (use_plain_free)
    Nuvak_free(node->any);
  else
    Nuvak_free_T(node->any);
  // The null marks the node as invalidated. The node's own memory stays, since handles to it may
  // still exist; it goes with the object in the release function.
  node->any = nullptr;
}

} // namespace

// Components go newest first, each disowned before its own components, to any depth. The walk
// keeps its own stack: a chain of components can be deeper than the call stack allows.
void dynany_invalidate(DynAnyNode *node, bool invalidate_self, bool use_plain_free)
{
  // This cuts the node off from its parent but leaves its own components attached; the loop below
  // takes those.
  if (invalidate_self)
    dynany_disown(node, use_plain_free);
  if (!node->children)
    return;
  std::vector<DynAnyNode *> pending{node};
  while (!pending.empty()) {
    DynAnyNode *n = pending.back();
    if (!n->children) {
      pending.pop_back();
      continue;
    }
    // With components B (newer) and A, the order is B, whatever lies below B, then A. Disowning a
    // child unlinks it, so n->children has moved on when n comes to the top again, and the loop
    // ends once no links are left.
    DynAnyNode *child = n->children;
    dynany_disown(child, use_plain_free);
    pending.push_back(child);
  }
}

extern "C" {

// Components are detached and invalidated here, not freed: their handles belong to others, and
// operations through them raise OBJECT_NOT_EXIST from then on.
void DynamicAny_DynAny_release_fn(Nuvak_RootObject robj)
{
  if (!robj) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "file %s: line %d (%s): assertion `%s' failed", kSourceName,
               __LINE__, "DynamicAny_DynAny_release_fn", "robj != NULL");
    return;
  }
  auto *obj = reinterpret_cast<DynAnyObject *>(robj);
  DynAnyNode *node = obj->node;
  if (node) {
    // Without this the parent's list would keep a pointer into freed memory. An invalidated node
    // has no parent any more and skips the step.
    if (node->parent) {
      dynany_unlink_child(node);
    }
    // The components go before the value they view, which is freed with the any record just below.
    dynany_invalidate(node, false, false);
    if (node->any) {
      Nuvak_free_T(node->any);
      node->any = nullptr;
    }
  }
  g_free(obj); // the node and the first any record live in the same allocation
}

DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any(DynamicAny_DynAnyFactory,
                                                          const CORBA_any *value,
                                                          CORBA_Environment *ev)
{
  if (!value) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_OBJECT_NIL;
  }
  // A null _type inside the any is refused by dynany_create with BAD_PARAM, and a null _value
  // produces the default value of the type. The DynAny gets its own copy, so the caller keeps its
  // any.
  return dynany_create(value->_type, value->_value, nullptr, ev);
}

DynamicAny_DynAny DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(DynamicAny_DynAnyFactory,
                                                                         CORBA_TypeCode type,
                                                                         CORBA_Environment *ev)
{
  if (!type) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_OBJECT_NIL;
  }
  return dynany_create(type, nullptr, nullptr, ev);
}

void *Nuvak_dynany_new_default(CORBA_TypeCode type)
{
  return dynany_any_new_default(type);
}

// Changes nothing: the node's storage goes when the object's release function runs.
void DynamicAny_DynAny_destroy(DynamicAny_DynAny, CORBA_Environment *)
{
}

// --- Whole value ---

CORBA_TypeCode DynamicAny_DynAny_type(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return nullptr;
  // Hands out a reference of its own, which the caller has to release; the node keeps the one it
  // holds.
  return reinterpret_cast<CORBA_TypeCode>(
      CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(node->any->_type), ev));
}

void DynamicAny_DynAny_from_any(DynamicAny_DynAny obj, const CORBA_any *value,
                                CORBA_Environment *ev)
{
  if (!value || !value->_type) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return;
  }
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return;
  CORBA_boolean equal = CORBA_TypeCode_equal(node->any->_type, value->_type, ev);
  if (dynany_raised(ev))
    return;
  if (!equal) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  }
  // The copy comes first: value may belong to the value about to be freed (assign from the
  // target itself or from one of its components).
  CORBA_any *fresh = CORBA_any__alloc();
  if (!fresh || !broker_copy_any(fresh, value)) {
    Nuvak_free(fresh);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  // Reached only once the copy exists, so a lack of memory above leaves the old value and the
  // components as they were. The components have to go because they view the value that is freed
  // here.
  dynany_invalidate(node, true, true);
  node->any = fresh;
  // Equal types need not be the same TypeCode object, and the old record gave up its reference, so
  // the cached type is taken anew from the fresh record.
  node->ut = broker_unalias(fresh->_type);
}

void DynamicAny_DynAny_assign(DynamicAny_DynAny obj, DynamicAny_DynAny source,
                              CORBA_Environment *ev)
{
  if (!dynany_is_dynany(obj)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return;
  }
  // An invalidated source gives BAD_PARAM, whereas an invalidated target gives OBJECT_NOT_EXIST
  // from from_any.
  DynAnyNode *src = dynany_valid_arg(source);
  if (!src) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return;
  }
  // Assigning a DynAny to itself works, because from_any makes its copy before it frees the old
  // record.
  DynamicAny_DynAny_from_any(obj, src->any, ev);
}

CORBA_any *DynamicAny_DynAny_to_any(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return nullptr;
  // The result is an independent copy that the caller frees; later changes of the DynAny do not
  // show in it.
  CORBA_any *result = CORBA_any__alloc();
  if (!result || !broker_copy_any(result, node->any)) {
    Nuvak_free(result);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return result;
}

CORBA_boolean DynamicAny_DynAny_equal(DynamicAny_DynAny obj, DynamicAny_DynAny other,
                                      CORBA_Environment *ev)
{
  if (!dynany_is_dynany(obj) || !dynany_is_dynany(other)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return CORBA_FALSE;
  }
  DynAnyNode *a = dynany_node_of(obj);
  DynAnyNode *b = dynany_node_of(other);
  if (!a || !a->any || !b || !b->any) {
    dynany_raise_system(ev, ex_CORBA_OBJECT_NOT_EXIST);
    return CORBA_FALSE;
  }
  return Nuvak_any_equivalent(a->any, b->any, ev);
}

DynamicAny_DynAny DynamicAny_DynAny_copy(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  // With need_type false a record without a type gets past the guard and is then turned away by
  // dynany_create, with BAD_PARAM instead of OBJECT_NOT_EXIST.
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node)
    return CORBA_OBJECT_NIL;
  return dynany_create(node->any->_type, node->any->_value, node->parent, ev);
}

} // extern "C"

// --- Position typing and value location ---

CORBA_TypeCode dynany_get_cur_type(DynAnyNode *node)
{
  // Starts from the declared type and steps through aliases until another kind is met. Null means
  // that no type could be named for the position; dynany_type_mismatch turns that into
  // TypeMismatch.
  CORBA_TypeCode tc = node->any->_type;
  for (;;) {
    if (tc->kind > kLastHandledKind) {
      dynany_log(G_LOG_LEVEL_WARNING, "Unknown kind '%d'", static_cast<int>(tc->kind));
      return nullptr;
    }
    switch (static_cast<CORBA_TCKind>(tc->kind)) {
    case CORBA_tk_struct:
    case CORBA_tk_except:
      if (node->pos >= 0 && static_cast<CORBA_unsigned_long>(node->pos) < tc->sub_parts)
        return tc->subtypes[node->pos];
      return nullptr;
    case CORBA_tk_union:
      if (node->pos == 0)
        return tc->discriminator;
      dynany_log(G_LOG_LEVEL_WARNING, "Union body type checking unimplemented");
      return nullptr;
    case CORBA_tk_sequence:
    case CORBA_tk_array:
      // The elements share one type, so the position plays no part here. Whether an element lies
      // there is settled in dynany_get_value.
      return tc->subtypes[0];
    case CORBA_tk_alias:
      tc = tc->subtypes[0];
      continue;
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
    case CORBA_tk_fixed:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      // A value without components is its own current value, so its type is returned whatever the
      // position.
      return tc;
    }
    return tc;
  }
}

int dynany_type_mismatch(DynAnyNode *node, CORBA_TypeCode expected, CORBA_Environment *ev)
{
  CORBA_TypeCode cur = dynany_get_cur_type(node);
  if (cur) {
    // The same TypeCode is equal to itself: the usual case needs no call.
    CORBA_boolean equal = cur == expected || CORBA_TypeCode_equal(cur, expected, ev);
    // This also catches an exception that was in ev before the call: the operation ends without a
    // TypeMismatch being raised over it.
    if (dynany_raised(ev))
      return 1;
    if (equal)
      return 0;
  }
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return 1;
}

int dynany_kind_mismatch(DynAnyNode *node, CORBA_TCKind kind, CORBA_Environment *ev)
{
  // Compares the type with its aliases followed, so an alias of an enum is accepted by the DynEnum
  // operations.
  if (dynany_unaliased_type(node)->kind == static_cast<CORBA_unsigned_long>(kind))
    return 0;
  dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
  return 1;
}

char *dynany_get_value(DynAnyNode *node, CORBA_Environment *ev)
{
  CORBA_TypeCode tc = node->any->_type;
  char *val = static_cast<char *>(node->any->_value);
  const CORBA_long pos = node->pos;
  char *loc = nullptr;
  for (;;) {
    // Basic values are found before the position is looked at, so they stay readable after next or
    // seek has left pos at -1.
    if (broker_kind_is_primitive(tc->kind)) {
      loc = val;
      break;
    }
    if (pos < 0) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return nullptr;
    }
    if (tc->kind > kLastHandledKind) {
      dynany_log(G_LOG_LEVEL_WARNING, "Unknown kind '%d'",
                 static_cast<int>(node->any->_type->kind));
      break;
    }
    if (tc->kind == CORBA_tk_alias) {
      // An alias has the layout of its target, so only the type changes and val stays where it is.
      tc = tc->subtypes[0];
      continue;
    }
    if (tc->kind == CORBA_tk_struct || tc->kind == CORBA_tk_except) {
      // Member offsets are part of the TypeCode's layout, computed once when it was made.
      if (val && tc->sub_parts == 0)
        loc = val;
      else if (val && static_cast<CORBA_unsigned_long>(pos) < tc->sub_parts)
        loc = val + tc->offsets[pos];
    } else if (tc->kind == CORBA_tk_union) {
      dynany_log(G_LOG_LEVEL_WARNING, "Can't get some complex types yet");
      dynany_log(G_LOG_LEVEL_WARNING, "Unknown kind '%d'",
                 static_cast<int>(node->any->_type->kind));
    } else if (tc->kind == CORBA_tk_sequence) {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
      // val is the sequence record, not its elements: with elements of 8 bytes, position 3 lies 24
      // bytes into _buffer. A null _buffer leaves loc null and ends in InvalidValue below.
      if (seq && static_cast<CORBA_unsigned_long>(pos) < seq->_length) {
        if (seq->_buffer)
          loc = reinterpret_cast<char *>(seq->_buffer) + size_t(pos) * tc->subtypes[0]->size;
      } else {
        dynany_log(G_LOG_LEVEL_WARNING, "Serious internal sequence related error %p %d >= %d",
                   static_cast<void *>(seq), seq ? static_cast<int>(seq->_length) : -1, pos);
      }
    } else if (tc->kind == CORBA_tk_array) {
      // A new DynAny stands at 0 even when the array has no elements: there is nothing there.
      if (val && static_cast<CORBA_unsigned_long>(pos) < tc->length)
        loc = val + size_t(pos) * tc->subtypes[0]->size;
    }
    break;
  }
  // The branches above leave loc null when nothing lies at the position, and this one place raises
  // for them; a negative position has already raised on its own.
  if (!loc)
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
  return loc;
}

void dynany_get(DynAnyNode *node, void *dest, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  char *loc = dynany_get_value(node, ev);
  if (!loc)
    return;
  // The copy moves both cursors, so d stands in for dest. Since tc alone decides how many bytes
  // are written, the caller must have compared it with the current type first.
  char *d = static_cast<char *>(dest);
  if (!broker_copy_value(&loc, &d, tc))
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
}

void dynany_insert(DynAnyNode *node, CORBA_TypeCode tc, const void *src, CORBA_Environment *ev)
{
  char *loc = dynany_get_value(node, ev);
  if (!loc)
    return;
  char *s = static_cast<char *>(const_cast<void *>(src));
  // A type that owns nothing needs neither a deep copy nor a release, so its bytes are simply
  // overwritten.
  if (!(tc->flags & kTcOwns)) {
    memcpy(loc, s, tc->size);
    return;
  }
  // Copy first, then release the old value: src may be what the location holds.
  alignas(16) char fresh[sizeof(CORBA_any)] = {};
  static_assert(sizeof(fresh) >= sizeof(void *), "room for every owning primitive");
  char *d = fresh;
  // On failure the location still holds its old value. fresh started as zeros, so what a copy that
  // stopped halfway did not reach is zero when the partial copy is released; d is set back first
  // because the copy moved it.
  if (tc->size > sizeof(fresh) || !broker_copy_value(&s, &d, tc)) {
    d = fresh;
    broker_free_value(&d, tc);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  char *old = loc;
  broker_free_value(&old, tc);
  // Ownership moves along with the bytes, so fresh is not released. No view needs repair: the
  // owning types that come here are strings, TypeCodes, references and anys, and no node views
  // what those hold.
  memcpy(loc, fresh, tc->size);
}

namespace {

// --- Typed insert and get ---

void dynany_insert_checked(CORBA_Object obj, CORBA_TypeCode tc, const void *src, bool arg_ok,
                           CORBA_Environment *ev)
{
  // Handle and argument, then type, then location: the first test that fails decides the
  // exception, and nothing is written unless they pass.
  DynAnyNode *node = dynany_guard(obj, ev, false, arg_ok);
  if (node && !dynany_type_mismatch(node, tc, ev))
    dynany_insert(node, tc, src, ev);
}

// The usual cases of the type check and the location in one step: a value of exactly the
// constant's TypeCode, or a struct member, sequence element or array element of it. Null when
// the case is another one; the general steps then decide, with their messages.
char *dynany_direct_location(DynAnyNode *node, CORBA_TypeCode tc)
{
  // Compares TypeCode addresses, not contents. A miss proves nothing: an equal type held in
  // another object, or one behind an alias, is left to the general steps.
  CORBA_TypeCode own = node->any->_type;
  char *val = static_cast<char *>(node->any->_value);
  const CORBA_long pos = node->pos;
  // A node over exactly tc needs no position, so pos is ignored for it. If its value is null the
  // result is null too, and the general steps raise the exception.
  if (own == tc || !val || pos < 0)
    return own == tc ? val : nullptr;
  switch (own->kind) {
  case CORBA_tk_struct:
  case CORBA_tk_except:
    if (static_cast<CORBA_unsigned_long>(pos) < own->sub_parts && own->subtypes[pos] == tc)
      return val + own->offsets[pos];
    return nullptr;
  case CORBA_tk_sequence: {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    if (own->subtypes[0] == tc && static_cast<CORBA_unsigned_long>(pos) < seq->_length &&
        seq->_buffer)
      return reinterpret_cast<char *>(seq->_buffer) + size_t(pos) * tc->size;
    return nullptr;
  }
  case CORBA_tk_array:
    if (own->subtypes[0] == tc && static_cast<CORBA_unsigned_long>(pos) < own->length)
      return val + size_t(pos) * tc->size;
    return nullptr;
  default:
    return nullptr;
  }
}

// The location of a value of the constant's type for a typed operation, or null with the
// exception raised. The direct case behaves as the general steps would: an exception already
// in the environment still ends the operation, as the type comparison's check finds it.
char *dynany_typed_location(DynAnyNode *node, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  if (char *loc = dynany_direct_location(node, tc))
    return dynany_raised(ev) ? nullptr : loc;
  // The order settles the exception: a wrong type is reported as TypeMismatch before a missing
  // value is reported as InvalidValue.
  if (dynany_type_mismatch(node, tc, ev))
    return nullptr;
  return dynany_get_value(node, ev);
}

// Numbers own nothing, so their copy step is a fixed-width move; strings, TypeCodes and
// references go through the copy and release walk.
template <typename T>
void dynany_insert_prim(CORBA_Object obj, CORBA_TypeCode tc, T value, CORBA_Environment *ev)
{
  // The number of bytes comes from T, not from the TypeCode, so a caller must pair T with the
  // constant of the same type, as CORBA_short with TC_CORBA_short_struct.
  if constexpr (std::is_arithmetic_v<T>) {
    DynAnyNode *node = dynany_guard(obj, ev, false);
    if (!node)
      return;
    if (char *loc = dynany_typed_location(node, tc, ev))
      memcpy(loc, &value, sizeof value);
  } else {
    dynany_insert_checked(obj, tc, &value, true, ev);
  }
}

template <typename T> T dynany_get_prim(CORBA_Object obj, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  // Starts as zero, so a refused handle, a wrong type or a missing value returns 0 or null with
  // the exception raised. The deep copy for strings, TypeCodes and references relies on it as
  // well, as it writes into zero-filled memory.
  T value{};
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node)
    return value;
  if constexpr (std::is_arithmetic_v<T>) {
    if (const char *loc = dynany_typed_location(node, tc, ev))
      memcpy(&value, loc, sizeof value);
  } else if (!dynany_type_mismatch(node, tc, ev)) {
    dynany_get(node, &value, tc, ev);
  }
  return value;
}

} // namespace

extern "C" {

void DynamicAny_DynAny_insert_boolean(DynamicAny_DynAny obj, CORBA_boolean value,
                                      CORBA_Environment *ev)
{
  // The inserts write at the current position and leave it where it is; a caller filling a struct
  // has to call next between them.
  dynany_insert_prim(obj, &TC_CORBA_boolean_struct, value, ev);
}
void DynamicAny_DynAny_insert_octet(DynamicAny_DynAny obj, CORBA_octet value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_octet_struct, value, ev);
}
void DynamicAny_DynAny_insert_char(DynamicAny_DynAny obj, CORBA_char value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_char_struct, value, ev);
}
void DynamicAny_DynAny_insert_short(DynamicAny_DynAny obj, CORBA_short value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_short_struct, value, ev);
}
void DynamicAny_DynAny_insert_ushort(DynamicAny_DynAny obj, CORBA_unsigned_short value,
                                     CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_unsigned_short_struct, value, ev);
}
void DynamicAny_DynAny_insert_wchar(DynamicAny_DynAny obj, CORBA_wchar value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_wchar_struct, value, ev);
}
void DynamicAny_DynAny_insert_long(DynamicAny_DynAny obj, CORBA_long value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_ulong(DynamicAny_DynAny obj, CORBA_unsigned_long value,
                                    CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_unsigned_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_float(DynamicAny_DynAny obj, CORBA_float value, CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_float_struct, value, ev);
}
void DynamicAny_DynAny_insert_double(DynamicAny_DynAny obj, CORBA_double value,
                                     CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_double_struct, value, ev);
}
void DynamicAny_DynAny_insert_longdouble(DynamicAny_DynAny obj, CORBA_long_double value,
                                         CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_long_double_struct, value, ev);
}
void DynamicAny_DynAny_insert_longlong(DynamicAny_DynAny obj, CORBA_long_long value,
                                       CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_long_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_ulonglong(DynamicAny_DynAny obj, CORBA_unsigned_long_long value,
                                        CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_unsigned_long_long_struct, value, ev);
}
void DynamicAny_DynAny_insert_string(DynamicAny_DynAny obj, const CORBA_char *value,
                                     CORBA_Environment *ev)
{
  // In value memory a string is a pointer, so the address of the parameter is passed, not the
  // text. A null string is refused by the guard with BAD_PARAM.
  dynany_insert_checked(obj, &TC_CORBA_string_struct, &value, value != nullptr, ev);
}
void DynamicAny_DynAny_insert_typecode(DynamicAny_DynAny obj, CORBA_TypeCode value,
                                       CORBA_Environment *ev)
{
  // Goes through the copy walk, so the DynAny holds a reference of its own and the caller keeps
  // the one it passed in.
  dynany_insert_prim(obj, &TC_CORBA_TypeCode_struct, value, ev);
}
void DynamicAny_DynAny_insert_reference(DynamicAny_DynAny obj, CORBA_Object value,
                                        CORBA_Environment *ev)
{
  dynany_insert_prim(obj, &TC_CORBA_Object_struct, value, ev);
}
void DynamicAny_DynAny_insert_any(DynamicAny_DynAny obj, const CORBA_any *value,
                                  CORBA_Environment *ev)
{
  // The any record itself is the value, so the pointer is passed as it stands, where insert_string
  // passes the address of its pointer.
  dynany_insert_checked(obj, &TC_CORBA_any_struct, value, value != nullptr, ev);
}

CORBA_boolean DynamicAny_DynAny_get_boolean(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  // For the number getters 0 is both a valid value and the result of a failure, so only the
  // environment tells the two apart.
  return dynany_get_prim<CORBA_boolean>(obj, &TC_CORBA_boolean_struct, ev);
}
CORBA_octet DynamicAny_DynAny_get_octet(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_octet>(obj, &TC_CORBA_octet_struct, ev);
}
CORBA_char DynamicAny_DynAny_get_char(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_char>(obj, &TC_CORBA_char_struct, ev);
}
CORBA_short DynamicAny_DynAny_get_short(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_short>(obj, &TC_CORBA_short_struct, ev);
}
CORBA_unsigned_short DynamicAny_DynAny_get_ushort(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_unsigned_short>(obj, &TC_CORBA_unsigned_short_struct, ev);
}
CORBA_wchar DynamicAny_DynAny_get_wchar(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_wchar>(obj, &TC_CORBA_wchar_struct, ev);
}
CORBA_long DynamicAny_DynAny_get_long(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_long>(obj, &TC_CORBA_long_struct, ev);
}
CORBA_unsigned_long DynamicAny_DynAny_get_ulong(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_unsigned_long>(obj, &TC_CORBA_unsigned_long_struct, ev);
}
CORBA_float DynamicAny_DynAny_get_float(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_float>(obj, &TC_CORBA_float_struct, ev);
}
CORBA_double DynamicAny_DynAny_get_double(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_double>(obj, &TC_CORBA_double_struct, ev);
}
CORBA_long_double DynamicAny_DynAny_get_longdouble(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_long_double>(obj, &TC_CORBA_long_double_struct, ev);
}
CORBA_long_long DynamicAny_DynAny_get_longlong(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_long_long>(obj, &TC_CORBA_long_long_struct, ev);
}
CORBA_unsigned_long_long DynamicAny_DynAny_get_ulonglong(DynamicAny_DynAny obj,
                                                         CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_unsigned_long_long>(obj, &TC_CORBA_unsigned_long_long_struct, ev);
}
CORBA_char *DynamicAny_DynAny_get_string(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  // The result is a copy that the caller has to free, null on failure. The wide string, TypeCode
  // and reference getters below hand over ownership in the same way.
  return dynany_get_prim<CORBA_char *>(obj, &TC_CORBA_string_struct, ev);
}
CORBA_wchar *DynamicAny_DynAny_get_wstring(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_wchar *>(obj, &TC_CORBA_wstring_struct, ev);
}
CORBA_TypeCode DynamicAny_DynAny_get_typecode(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_TypeCode>(obj, &TC_CORBA_TypeCode_struct, ev);
}
CORBA_Object DynamicAny_DynAny_get_reference(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_prim<CORBA_Object>(obj, &TC_CORBA_Object_struct, ev);
}

CORBA_any *DynamicAny_DynAny_get_any(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, false);
  if (!node || dynany_type_mismatch(node, &TC_CORBA_any_struct, ev))
    return nullptr;
  // stored points into the DynAny's own memory and would go stale when the value is replaced, so
  // the caller is given a copy instead.
  auto *stored = reinterpret_cast<CORBA_any *>(dynany_get_value(node, ev));
  if (!stored)
    return nullptr;
  CORBA_any *result = CORBA_any__alloc();
  if (!result || !broker_copy_any(result, stored)) {
    Nuvak_free(result);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return result;
}

// --- Iteration ---

} // extern "C"

namespace {

// Moves a valid node to component index: true when the index names a component; otherwise
// the position becomes -1.
bool dynany_seek(DynAnyNode *node, CORBA_long index)
{
  // Goes by the type with aliases followed. An index that names nothing does not leave the old
  // position standing: pos becomes -1, and no component is current until a later seek succeeds.
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  bool accepted = false;
  if (ut->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "Unknown kind '%d'", static_cast<int>(ut->kind));
  } else if (ut->kind == CORBA_tk_struct || ut->kind == CORBA_tk_except) {
    accepted = index >= 0 && static_cast<CORBA_unsigned_long>(index) < ut->sub_parts;
  } else if (ut->kind == CORBA_tk_union) {
    // Two places are accepted: 0, where dynany_get_cur_type finds the discriminator, and 1.
    accepted = index == 0 || index == 1;
  } else if (ut->kind == CORBA_tk_sequence) {
    auto *seq = static_cast<CORBA_sequence_octet *>(node->any->_value);
    // The limit is read from the record, not from the type, so the accepted range follows
    // set_length. An empty sequence accepts no index.
    accepted = seq && index >= 0 && static_cast<CORBA_unsigned_long>(index) < seq->_length;
  } else if (ut->kind == CORBA_tk_array) {
    accepted = index >= 0 && static_cast<CORBA_unsigned_long>(index) < ut->length;
  } else {
    node->pos = -1;
    // There is nothing to stand on, so -1 is the one index that succeeds: on a long, index 0 gives
    // false and -1 gives true.
    return index == -1;
  }
  node->pos = accepted ? index : -1;
  return accepted;
}

} // namespace

extern "C" {

CORBA_boolean DynamicAny_DynAny_seek(DynamicAny_DynAny obj, CORBA_long index, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  // False covers two cases: a refused handle, with the exception raised, and an index that names
  // no component, without one.
  return node && dynany_seek(node, index);
}

CORBA_unsigned_long DynamicAny_DynAny_component_count(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  // A result of 0 may mean a refused handle, an empty value or a value without components; the
  // environment tells the first from the others. The position is neither used nor changed.
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return 0;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (ut->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "Unknown kind '%d'", static_cast<int>(ut->kind));
    return 0;
  }
  if (ut->kind == CORBA_tk_struct || ut->kind == CORBA_tk_except)
    return ut->sub_parts;
  if (ut->kind == CORBA_tk_union) {
    dynany_log(G_LOG_LEVEL_WARNING, "Can't count complex types yet");
    return 0;
  }
  if (ut->kind == CORBA_tk_sequence) {
    auto *seq = static_cast<CORBA_sequence_octet *>(node->any->_value);
    if (!seq) {
      dynany_log(G_LOG_LEVEL_WARNING, "Wierd");
      return 0;
    }
    return seq->_length;
  }
  if (ut->kind == CORBA_tk_array)
    return ut->length;
  return 0; // a value without components
}

DynamicAny_DynAny DynamicAny_DynAny_current_component(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  // Having no current component is an ordinary answer here: nil without an exception, unlike a
  // position at which no value can be found.
  if (!node || node->pos < 0)
    return CORBA_OBJECT_NIL;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (ut->kind == CORBA_tk_enum || (ut->kind == CORBA_tk_except && ut->sub_parts == 0)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return CORBA_OBJECT_NIL;
  }
  if (ut->kind > kLastHandledKind) {
    dynany_log(G_LOG_LEVEL_CRITICAL, "Unknown kind '%d'", static_cast<int>(node->any->_type->kind));
    return CORBA_OBJECT_NIL;
  }
  char *loc = dynany_get_value(node, ev);
  CORBA_TypeCode cur = dynany_get_cur_type(node);
  if (!loc)
    return CORBA_OBJECT_NIL;
  // Each call makes a further node over the same address, so a write through one shows in the
  // others and in this DynAny.
  return dynany_create(cur, loc, node, ev);
}

CORBA_boolean DynamicAny_DynAny_next(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return CORBA_FALSE;
  // No component lies past the largest position; -2 is rejected like any other index.
  return dynany_seek(node, node->pos == INT32_MAX ? -2 : node->pos + 1);
}

void DynamicAny_DynAny_rewind(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  // The result of the seek is dropped: on an empty sequence it fails, and the position is then -1.
  DynamicAny_DynAny_seek(obj, 0, ev);
}

// --- DynEnum ---

CORBA_char *DynamicAny_DynEnum_get_as_string(DynamicAny_DynEnum obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return nullptr;
  CORBA_TypeCode tc = dynany_unaliased_type(node);
  auto *i = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev));
  if (!i)
    return nullptr;
  // Keeps subnames from being read past its end: with 3 enumerators, 0 to 2 pass and 3 raises
  // InvalidValue.
  if (*i >= tc->sub_parts) {
    DYNANY_ASSERT_MESSAGE(G_LOG_LEVEL_CRITICAL, "DynamicAny_DynEnum_get_as_string",
                          "*i < tc->sub_parts");
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  // The name belongs to the TypeCode, so the caller is given a copy to free.
  return CORBA_string_dup(dynany_name_or_empty(tc->subnames[*i]));
}

void DynamicAny_DynEnum_set_as_string(DynamicAny_DynEnum obj, const CORBA_char *value,
                                      CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, value != nullptr);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return;
  CORBA_TypeCode tc = dynany_unaliased_type(node);
  CORBA_unsigned_long i = 0;
  // Searches in the order of declaration, so the first of two equal names wins, and i equal to
  // sub_parts afterwards means that none matched. The value is written only after a match.
  while (i < tc->sub_parts && strcmp(dynany_name_or_empty(tc->subnames[i]), value) != 0)
    i++;
  if (i == tc->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  if (auto *loc = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev)))
    *loc = i;
}

CORBA_unsigned_long DynamicAny_DynEnum_get_as_ulong(DynamicAny_DynEnum obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return 0;
  auto *loc = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev));
  // 0 is also the number of the first enumerator, so a failure shows only in the environment.
  return loc ? *loc : 0;
}

void DynamicAny_DynEnum_set_as_ulong(DynamicAny_DynEnum obj, CORBA_unsigned_long value,
                                     CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_enum, ev))
    return;
  // Enumerators are numbered from 0, so sub_parts is the first number refused. The test comes
  // before the write, and a refused number leaves the old value in place.
  if (value >= dynany_unaliased_type(node)->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  if (auto *loc = reinterpret_cast<CORBA_unsigned_long *>(dynany_get_value(node, ev)))
    *loc = value;
}

} // extern "C"

// --- DynStruct and DynSequence setters ---

namespace {

// Replaces n consecutive values of tc at dest by what fill copies into zero-filled memory of
// the same shape. Every copy is taken before anything is released (a source may view dest);
// then what the old values held is released and the nodes that viewed it are invalidated.
// False when memory ran out; nothing has changed then.
template <typename Fill>
bool dynany_replace_values(DynAnyNode *node, char *dest, CORBA_TypeCode tc, size_t n, Fill fill)
{
  // Zero-filled so that a fill that stops halfway leaves zeros, not stray pointers, in the block
  // that is then freed.
  void *fresh = broker_alloc_values(tc, n, true);
  if (!fresh)
    return false;
  if (!fill(static_cast<char *>(fresh))) {
    Nuvak_free(fresh);
    return false;
  }
  // Must come before the release loop: the buffer addresses are read out of the old records, whose
  // buffers are gone afterwards.
  std::vector<DynAnyRange> freed = dynany_buffers_of(node, dest, tc, n);
  char *old = dest;
  for (size_t i = 0; i < n; i++)
    broker_free_value(&old, tc);
  memcpy(dest, fresh, tc->size * n);
  // The bytes just copied carried ownership over to dest, so only the block itself is freed; a
  // deep release would free what dest now holds.
  broker_free_shallow(fresh);
  // Nodes that view dest itself stay valid, since that memory was overwritten in place. Only those
  // that looked into the buffers of the old values go.
  dynany_invalidate_views(node, freed);
  return true;
}

// Replaces the struct's members, member i by a copy of the value at source_at(i).
template <typename SourceAt>
bool dynany_replace_members(DynAnyNode *node, CORBA_TypeCode ut, SourceAt source_at)
{
  // The struct is handled as one value of ut, so its members change together or not at all, even
  // when a later member's copy fails.
  return dynany_replace_values(node, static_cast<char *>(node->any->_value), ut, 1,
                               [&](char *fresh) {
                                 for (CORBA_unsigned_long i = 0; i < ut->sub_parts; i++) {
                                   char *s = static_cast<char *>(source_at(i));
                                   char *d = fresh + ut->offsets[i];
                                   if (!broker_copy_value(&s, &d, ut->subtypes[i]))
                                     return false;
                                 }
                                 return true;
                               });
}

// Replaces the first n elements, element i by a copy of the value at source_at(i).
template <typename SourceAt>
bool dynany_replace_elements(DynAnyNode *node, char *buffer, CORBA_TypeCode elem, size_t n,
                             SourceAt source_at)
{
  return dynany_replace_values(node, buffer, elem, n, [&](char *fresh) {
    char *d = fresh;
    // d moves on from element to element by itself, while s is set anew each time, because the
    // sources lie in separate values.
    for (size_t i = 0; i < n; i++) {
      char *s = static_cast<char *>(source_at(i));
      if (!broker_copy_value(&s, &d, elem))
        return false;
    }
    return true;
  });
}

void *dynany_value_of(DynamicAny_DynAny d)
{
  // Checks nothing: both callers use it only on handles that dynany_dynany_holds has accepted.
  return dynany_node_of(d)->any->_value;
}

// A given any can stand for a value of tc.
bool dynany_any_holds(const CORBA_any *any, CORBA_TypeCode tc)
{
  // A missing value is allowed only for a type of size 0, where there are no bytes to read;
  // otherwise the copy would start from a null address.
  return any->_type && (any->_value || tc->size == 0) &&
         CORBA_TypeCode_equal(tc, any->_type, nullptr);
}

bool dynany_dynany_holds(DynamicAny_DynAny d, CORBA_TypeCode tc)
{
  // A null, foreign or invalidated handle simply does not hold the value, so the setters report it
  // as InvalidValue, the same as a wrong type.
  DynAnyNode *n = dynany_valid_arg(d);
  return n && (n->any->_value || tc->size == 0) && CORBA_TypeCode_equal(n->any->_type, tc, nullptr);
}

bool dynany_member_name_is(CORBA_TypeCode ut, CORBA_unsigned_long i, const char *id)
{
  // A null name on either side counts as empty, so a pair without a name matches a member without
  // one.
  return strcmp(dynany_name_or_empty(id), dynany_name_or_empty(ut->subnames[i])) == 0;
}

} // namespace

extern "C" {

// --- DynStruct ---

DynamicAny_FieldName DynamicAny_DynStruct_current_member_name(DynamicAny_DynStruct obj,
                                                              CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_struct, ev))
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  // A new DynAny stands at 0, so for a struct without members the second test is the one that
  // refuses; after a failed seek it is the first.
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return CORBA_string_dup(dynany_name_or_empty(ut->subnames[node->pos]));
}

CORBA_TCKind DynamicAny_DynStruct_current_member_kind(DynamicAny_DynStruct obj,
                                                      CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_struct, ev))
    return CORBA_tk_null;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->sub_parts ||
      !ut->subtypes[node->pos]) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_tk_null;
  }
  // Reports the member's declared kind: a member whose type is an alias gives tk_alias, not the
  // kind behind it.
  return static_cast<CORBA_TCKind>(ut->subtypes[node->pos]->kind);
}

DynamicAny_NameValuePairSeq *DynamicAny_DynStruct_get_members(DynamicAny_DynStruct obj,
                                                              CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  // A struct without value memory ends the call with null and no exception, whereas the two tests
  // before it raise one.
  if (!node || dynany_kind_mismatch(node, CORBA_tk_struct, ev) || !node->any->_value)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  auto *seq = static_cast<DynamicAny_NameValuePairSeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_DynamicAny_NameValuePair_struct));
  auto *buf = seq ? static_cast<DynamicAny_NameValuePair *>(Nuvak_small_allocbuf(
                        &TC_CORBA_sequence_DynamicAny_NameValuePair_struct, ut->sub_parts))
                  : nullptr;
  bool ok = buf != nullptr;
  if (seq) {
    seq->_buffer = buf;
    seq->_release = CORBA_TRUE;
    // Set before the entries are filled: if a copy fails halfway, freeing seq has to reach the
    // names and values made so far.
    seq->_length = buf ? ut->sub_parts : 0;
  }
  const char *val = static_cast<const char *>(node->any->_value);
  for (CORBA_unsigned_long i = 0; ok && i < ut->sub_parts; i++) {
    CORBA_TypeCode t = ut->subtypes[i];
    buf[i].id = CORBA_string_dup(dynany_name_or_empty(ut->subnames[i]));
    buf[i].value._type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(t));
    // The values are copies, so changing the returned pairs leaves the struct as it was.
    buf[i].value._value = Nuvak_copy_value(val + ut->offsets[i], t);
    ok = buf[i].id && buf[i].value._value;
  }
  if (!ok) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return seq;
}

void DynamicAny_DynStruct_set_members(DynamicAny_DynStruct obj,
                                      const DynamicAny_NameValuePairSeq *value,
                                      CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, value != nullptr);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_struct, ev) || !node->any->_value)
    return;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  // The list has to give the members in the order of declaration, none left out. A wrong count or
  // name is a TypeMismatch, a value of the wrong type an InvalidValue.
  if (value->_length != ut->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  }
  dynany_invalidate(node, false, true);
  for (CORBA_unsigned_long i = 0; i < value->_length; i++) {
    if (!value->_buffer) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
    const DynamicAny_NameValuePair &pair = value->_buffer[i];
    if (!dynany_member_name_is(ut, i, pair.id)) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
      return;
    }
    if (!dynany_any_holds(&pair.value, ut->subtypes[i])) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
  }
  // Runs only after the whole list has passed, so a bad pair at the end does not leave the members
  // before it already written.
  if (!dynany_replace_members(node, ut,
                              [value](size_t i) { return value->_buffer[i].value._value; }))
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
}

DynamicAny_NameDynAnyPairSeq *DynamicAny_DynStruct_get_members_as_dyn_any(DynamicAny_DynStruct obj,
                                                                          CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_struct, ev) || !node->any->_value)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  auto *seq = static_cast<DynamicAny_NameDynAnyPairSeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_DynamicAny_NameDynAnyPair_struct));
  auto *buf = seq ? static_cast<DynamicAny_NameDynAnyPair *>(Nuvak_small_allocbuf(
                        &TC_CORBA_sequence_DynamicAny_NameDynAnyPair_struct, ut->sub_parts))
                  : nullptr;
  if (!buf) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  seq->_buffer = buf;
  seq->_release = CORBA_TRUE;
  seq->_length = ut->sub_parts;
  char *val = static_cast<char *>(node->any->_value);
  for (CORBA_unsigned_long i = 0; i < ut->sub_parts; i++) {
    buf[i].id = CORBA_string_dup(dynany_name_or_empty(ut->subnames[i]));
    // These are components over the struct's own memory: a write through one changes the struct,
    // in contrast to get_members, which hands out copies.
    buf[i].value = dynany_create(ut->subtypes[i], val + ut->offsets[i], node, ev);
  }
  return seq;
}

void DynamicAny_DynStruct_set_members_as_dyn_any(DynamicAny_DynStruct obj,
                                                 const DynamicAny_NameDynAnyPairSeq *value,
                                                 CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, value != nullptr);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_struct, ev) || !node->any->_value)
    return;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (value->_length != ut->sub_parts) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return;
  }
  for (CORBA_unsigned_long i = 0; i < value->_length; i++) {
    if (!value->_buffer) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
    const DynamicAny_NameDynAnyPair &pair = value->_buffer[i];
    if (!dynany_member_name_is(ut, i, pair.id)) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
      return;
    }
    if (!dynany_dynany_holds(pair.value, ut->subtypes[i])) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
  }
  // The lambda reads the any records of the given DynAnys, so those must still be valid at this
  // point. If memory runs out, neither the struct nor its components have changed.
  if (!dynany_replace_members(
          node, ut, [value](size_t i) { return dynany_value_of(value->_buffer[i].value); })) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  // Comes last because the given DynAnys may be components of this very struct: invalidating them
  // earlier would take away the records that the copies are read from.
  dynany_invalidate(node, false, true);
}

} // extern "C"

// --- DynSequence ---

bool dynany_sequence_realloc_to(CORBA_sequence_octet *seq, CORBA_TypeCode seq_ut,
                                CORBA_unsigned_long n)
{
  CORBA_TypeCode elem = seq_ut->subtypes[0];
  const size_t esize = elem->size;
  const CORBA_unsigned_long old = seq->_length;
  char *buf = reinterpret_cast<char *>(seq->_buffer);
  const bool owned = buf && seq->_release;
  const bool elem_owns = (elem->flags & kTcOwns) != 0;
  // Needs an owned buffer, because the elements of a borrowed one are not this record's to
  // release. Shortening a borrowed buffer to a length above 0 copies the kept elements into a new
  // buffer below.
  if (n <= old && owned) {
    // Shrinking in place: the dropped elements release what they hold and become spare room.
    char *pos = buf + esize * n;
    for (CORBA_unsigned_long i = n; elem_owns && i < old; i++)
      broker_free_value(&pos, elem);
    broker_reset_values(buf + esize * n, elem, old - n);
    seq->_length = n;
    return true;
  }
  // A borrowed buffer counts as no room at all, so a length above 0 leads to a new buffer instead
  // of a write into memory that the record does not own.
  const size_t room = owned ? broker_block_count(buf) : 0;
  if (n > room) {
    // Growth keeps spare room so that lengthening one element at a time stays linear; the
    // room never exceeds the bound.
    size_t want = room + room / 2 > n ? room + room / 2 : n;
    // With room for 8 elements and 9 asked for, want is 12; a _maximum of 10 cuts that to 10. A
    // _maximum of 0 sets no limit.
    if (seq->_maximum != 0 && want > seq->_maximum)
      want = seq->_maximum > n ? seq->_maximum : n;
    // An owned buffer grows where it is, or moves bytewise: what its elements hold (strings,
    // nested buffers) stays put either way. It only grows here, since shrinking stays in place.
    auto room_for = [&](size_t count) {
      return static_cast<char *>(owned ? broker_grow_values(buf, count)
                                       : broker_alloc_values(elem, count, true));
    };
    char *fresh = room_for(want);
    // Spare room is optional: when there is no memory for it, a second try asks for exactly n
    // before giving up.
    if (!fresh && want > n)
      fresh = room_for(n);
    if (!fresh)
      return false;
    const CORBA_unsigned_long keep = old < n ? old : n;
    // The elements of a borrowed buffer still belong to someone else, so they are copied deeply.
    // The record has not been touched yet, so on failure only the new block is freed.
    if (!owned && buf) {
      char *s = buf, *d = fresh;
      for (CORBA_unsigned_long i = 0; i < keep; i++) {
        if (!broker_copy_value(&s, &d, elem)) {
          Nuvak_free(fresh);
          return false;
        }
      }
    }
    buf = fresh;
    seq->_buffer = reinterpret_cast<CORBA_octet *>(fresh);
    // From here on the record owns its buffer, and later calls can shrink or grow it in place.
    seq->_release = CORBA_TRUE;
  }
  // New elements get default values; elements of size 0 write nothing, so one stands for all.
  char *pos = buf + esize * old;
  const CORBA_unsigned_long fill_end = esize == 0 && n > old ? old + 1 : n;
  for (CORBA_unsigned_long i = old; i < fill_end; i++)
    dynany_init_default(&pos, elem);
  seq->_length = n;
  return true;
}

namespace {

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
      // Views keep their offset: when 4 elements of 8 bytes are cut to 2, kept_bytes is 16, so a
      // view at offset 8 moves to new_buffer + 8 and one at offset 24 is invalidated. A view of a
      // member inside a kept element moves along in the same way.
      size_t offset = static_cast<size_t>(v - old_elements.start);
      if (offset < kept_bytes || (kept_bytes == 0 && old_elements.bytes == 0 && new_buffer))
        n->any->_value = new_buffer + offset;
      else
        dynany_invalidate(n, true, true);
      continue;
    }
    // A view outside the old buffer may still lie in a nested buffer that went with a dropped
    // element. The nested buffers of kept elements stay where they are when an owned buffer moves,
    // so views into them need no change.
    for (const DynAnyRange &r : freed) {
      if (dynany_in_range(v, r)) {
        dynany_invalidate(n, true, true);
        break;
      }
    }
  }
}

// What a DynSequence operation works on, filled in by dynany_sequence_open. The pointers are
// borrowed: seq holds only as long as the node keeps its current any record.
struct DynSequenceView {
  DynAnyNode *node;
  CORBA_sequence_octet *seq;
  CORBA_TypeCode elem;
};

// The opening of every DynSequence operation. False when the operation must stop; an
// exception is raised then unless the DynAny has no sequence record.
bool dynany_sequence_open(CORBA_Object obj, CORBA_Environment *ev, bool arg_ok,
                          DynSequenceView *view, bool *mismatch)
{
  *mismatch = false;
  view->node = dynany_guard(obj, ev, true, arg_ok);
  if (!view->node)
    return false;
  // The mismatch flag separates a refused handle from a DynAny that holds no sequence; get_length
  // alone makes use of the difference.
  if (dynany_kind_mismatch(view->node, CORBA_tk_sequence, ev)) {
    *mismatch = true;
    return false;
  }
  view->seq = static_cast<CORBA_sequence_octet *>(view->node->any->_value);
  view->elem = dynany_unaliased_type(view->node)->subtypes[0];
  if (!view->seq) {
    *mismatch = true;
    return false;
  }
  return true;
}

char *dynany_element(const DynSequenceView &v, size_t i)
{
  // Needs a buffer, which the callers test for first. With elements of 12 bytes, element 2 starts
  // 24 bytes in.
  return reinterpret_cast<char *>(v.seq->_buffer) + v.elem->size * i;
}

} // namespace

extern "C" {

CORBA_unsigned_long DynamicAny_DynSequence_get_length(DynamicAny_DynSequence obj,
                                                      CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, true, &v, &mismatch))
    return mismatch ? kNoLength : 0;
  return v.seq->_length;
}

void DynamicAny_DynSequence_set_length(DynamicAny_DynSequence obj, CORBA_unsigned_long len,
                                       CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, true, &v, &mismatch))
    return;
  DynAnyNode *node = v.node;
  const CORBA_unsigned_long old = v.seq->_length;
  // An unchanged length leaves the position and the components alone.
  if (len == old)
    return;
  if (v.seq->_maximum != 0 && len > v.seq->_maximum) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  // Noted now because the reallocation may replace _buffer. Afterwards the old address serves only
  // to work out which views lay in it.
  char *old_buffer = reinterpret_cast<char *>(v.seq->_buffer);
  const size_t esize = v.elem->size;
  std::vector<DynAnyRange> freed;
  // Only shrinking drops elements, and the buffers nested in them have to be noted while the
  // elements still exist.
  if (len < old && old_buffer)
    freed = dynany_buffers_of(node, old_buffer + esize * len, v.elem, old - len);
  if (!dynany_sequence_realloc_to(v.seq, dynany_unaliased_type(node), len)) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  char *new_buffer = reinterpret_cast<char *>(v.seq->_buffer);
  // There is nothing to repair when the buffer stayed in place and no element was dropped, or when
  // the tree has no components.
  if (old_buffer && (new_buffer != old_buffer || len < old) && dynany_tree_has_views(node)) {
    const size_t kept = esize * (old < len ? old : len);
    dynany_fix_element_views(node, {old_buffer, esize * old}, kept, new_buffer, freed);
  }
  if (len > old) {
    // With 2 elements and position -1, growing to 5 puts the position at 2, the first new element.
    // A position other than -1 stays.
    if (node->pos == -1)
      node->pos = static_cast<CORBA_long>(old);
    return;
  }
  for (DynAnyNode *child = node->children, *next; child; child = next) {
    // Read before the child is invalidated, since that clears its sibling links.
    next = child->next_sibling;
    if (static_cast<CORBA_unsigned_long>(child->index_in_parent) >= len)
      dynany_invalidate(child, true, true);
  }
  // Converted to unsigned, a position of -1 is 4294967295, which lies past the new length and so
  // ends as -1 again.
  if (len == 0 || static_cast<CORBA_unsigned_long>(node->pos) >= len)
    node->pos = -1;
}

DynamicAny_AnySeq *DynamicAny_DynSequence_get_elements(DynamicAny_DynSequence obj,
                                                       CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, true, &v, &mismatch))
    return nullptr;
  const CORBA_unsigned_long n = v.seq->_length;
  auto *seq =
      static_cast<DynamicAny_AnySeq *>(Nuvak_small_alloc(&TC_CORBA_sequence_CORBA_any_struct));
  auto *buf =
      seq ? static_cast<CORBA_any *>(Nuvak_small_allocbuf(&TC_CORBA_sequence_CORBA_any_struct, n))
          : nullptr;
  bool ok = buf != nullptr;
  if (seq) {
    seq->_buffer = buf;
    seq->_release = CORBA_TRUE;
    seq->_length = buf ? n : 0;
  }
  for (CORBA_unsigned_long i = 0; ok && i < n; i++) {
    buf[i]._type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(v.elem));
    // A length without a buffer is answered with default values instead of reading through a null
    // pointer.
    buf[i]._value = v.seq->_buffer ? Nuvak_copy_value(dynany_element(v, i), v.elem)
                                   : dynany_any_new_default(v.elem);
    ok = buf[i]._value != nullptr;
  }
  if (!ok) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return seq;
}

void DynamicAny_DynSequence_set_elements(DynamicAny_DynSequence obj, const DynamicAny_AnySeq *value,
                                         CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, value != nullptr, &v, &mismatch))
    return;
  // Only the elements that both sides have are replaced, and the length stays. With 5 held and 3
  // given, the first 3 change; with 3 held and 5 given, the last 2 given are neither checked nor
  // used.
  const CORBA_unsigned_long m = value->_length < v.seq->_length ? value->_length : v.seq->_length;
  for (CORBA_unsigned_long i = 0; i < m; i++) {
    if (!value->_buffer || !dynany_any_holds(&value->_buffer[i], v.elem)) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
  }
  dynany_invalidate(v.node, false, true);
  if (m == 0 || !v.seq->_buffer)
    return;
  // The values are copied as one group, so a lack of memory leaves the elements as they were.
  if (!dynany_replace_elements(v.node, dynany_element(v, 0), v.elem, m,
                               [value](size_t i) { return value->_buffer[i]._value; }))
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
}

DynamicAny_DynAnySeq *DynamicAny_DynSequence_get_elements_as_dyn_any(DynamicAny_DynSequence obj,
                                                                     CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, true, &v, &mismatch))
    return nullptr;
  // Components need memory to view, so without a buffer the result is an empty sequence, where
  // get_elements would hand out default values.
  const CORBA_unsigned_long n = v.seq->_buffer ? v.seq->_length : 0;
  auto *seq = static_cast<DynamicAny_DynAnySeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_CORBA_Object_struct));
  auto *buf = seq ? static_cast<CORBA_Object *>(
                        Nuvak_small_allocbuf(&TC_CORBA_sequence_CORBA_Object_struct, n))
                  : nullptr;
  if (!buf) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  seq->_buffer = buf;
  seq->_release = CORBA_TRUE;
  seq->_length = n;
  // The components view the elements in place, so a write through one of them changes this
  // sequence.
  for (CORBA_unsigned_long i = 0; i < n; i++)
    buf[i] = dynany_create(v.elem, dynany_element(v, i), v.node, ev);
  return seq;
}

void DynamicAny_DynSequence_set_elements_as_dyn_any(DynamicAny_DynSequence obj,
                                                    const DynamicAny_DynAnySeq *value,
                                                    CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, value != nullptr, &v, &mismatch))
    return;
  const CORBA_unsigned_long m = value->_length < v.seq->_length ? value->_length : v.seq->_length;
  for (CORBA_unsigned_long i = 0; i < m; i++) {
    if (!value->_buffer || !dynany_dynany_holds(value->_buffer[i], v.elem)) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
  }
  if (m > 0 && v.seq->_buffer &&
      !dynany_replace_elements(v.node, dynany_element(v, 0), v.elem, m,
                               [value](size_t i) { return dynany_value_of(value->_buffer[i]); })) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  // Comes after the copies because the given DynAnys may be this sequence's own components, whose
  // any records the copies read.
  dynany_invalidate(v.node, false, true);
}

// --- DynUnion and DynArray ---

} // extern "C"

namespace {

// The operations that are not implemented: they read nothing, change nothing, and say so.
void dynany_not_implemented(const char *function, int line, CORBA_Environment *ev)
{
  // The line is handed in by the operation, because __LINE__ taken here would give the same number
  // for them all.
  dynany_log(G_LOG_LEVEL_CRITICAL, "file %s: line %d (%s): assertion failed: (%s)", kSourceName,
             line, function, "!\"Not yet implemented\"");
  dynany_raise_system(ev, ex_CORBA_NO_IMPLEMENT);
}

} // namespace

extern "C" {

DynamicAny_DynAny DynamicAny_DynUnion_get_discriminator(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_get_discriminator", __LINE__, ev);
  return CORBA_OBJECT_NIL;
}

void DynamicAny_DynUnion_set_discriminator(DynamicAny_DynUnion, DynamicAny_DynAny,
                                           CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_set_discriminator", __LINE__, ev);
}

void DynamicAny_DynUnion_set_to_default_member(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_set_to_default_member", __LINE__, ev);
}

void DynamicAny_DynUnion_set_to_no_active_member(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_set_to_no_active_member", __LINE__, ev);
}

CORBA_boolean DynamicAny_DynUnion_has_no_active_member(DynamicAny_DynUnion obj,
                                                       CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  return node && node->pos == 0;
}

CORBA_TCKind DynamicAny_DynUnion_discriminator_kind(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_union, ev))
    return CORBA_tk_null;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (!ut->discriminator) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_tk_null;
  }
  // Comes from the type alone; neither the value nor the position is looked at.
  return static_cast<CORBA_TCKind>(ut->discriminator->kind);
}

DynamicAny_DynAny DynamicAny_DynUnion_member(DynamicAny_DynUnion, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynUnion_member", __LINE__, ev);
  return CORBA_OBJECT_NIL;
}

DynamicAny_FieldName DynamicAny_DynUnion_member_name(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->sub_parts ||
      !ut->subnames) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return CORBA_string_dup(dynany_name_or_empty(ut->subnames[node->pos]));
}

CORBA_TCKind DynamicAny_DynUnion_member_kind(DynamicAny_DynUnion obj, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev);
  if (!node || dynany_kind_mismatch(node, CORBA_tk_union, ev))
    return CORBA_tk_null;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (node->pos < 0 || static_cast<CORBA_unsigned_long>(node->pos) >= ut->sub_parts ||
      !ut->subtypes[node->pos]) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return CORBA_tk_null;
  }
  return static_cast<CORBA_TCKind>(ut->subtypes[node->pos]->kind);
}

DynamicAny_AnySeq *DynamicAny_DynArray_get_elements(DynamicAny_DynArray, CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynArray_get_elements", __LINE__, ev);
  return nullptr;
}

void DynamicAny_DynArray_set_elements(DynamicAny_DynArray, const DynamicAny_AnySeq *,
                                      CORBA_Environment *ev)
{
  dynany_not_implemented("DynamicAny_DynArray_set_elements", __LINE__, ev);
}

} // extern "C"
