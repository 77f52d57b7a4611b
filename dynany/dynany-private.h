// The DynamicAny module's private state and the helpers its files share. A DynAny object is a
// root-object header and a node; nodes form a tree in which components view their parent's
// value memory in place. The sections below follow the module's files.
#ifndef NUVAK_DYNANY_PRIVATE_H
#define NUVAK_DYNANY_PRIVATE_H

#include <glib.h>

#include "memory/memory.h"
#include "nuvak/dynamic-any.h"
#include "orb/orb.h"

// --- node.cpp: records, handles, messages ---

// The private state of one DynAny. The components created over a node's value form a list
// threaded through the components themselves (newest first), so that adding and removing one
// costs no allocation and no search; the list holds no references.
struct DynAnyNode {
  CORBA_any *any;             // owned; null once invalidated. A component's _value is a view
                              // into its parent's value (_release false)
  CORBA_long pos;             // current position; -1 for none
  CORBA_long index_in_parent; // the parent's pos when this component was made
  DynAnyNode *children;       // not owned: the newest component, or null
  DynAnyNode *parent;         // not owned; null for a top-level or invalidated node. A node
                              // with components stays after its last handle goes, until the
                              // last of them goes: a handle keeps its whole tree alive
  DynAnyNode *next_sibling;   // not owned: the next older component of the same parent
  DynAnyNode *prev_sibling;   // not owned: the next newer one
  CORBA_TypeCode ut;          // not owned: any->_type with its aliases followed
  const TypeCodeRecord *urec; // ut->rec, kept beside it so that placing a value loads less
};

// A DynAny's object header; its node follows at kNodeOffset in the same allocation.
struct DynAnyObject {
  struct Nuvak_RootObject_struct parent;
};

constexpr size_t dynany_round_up(size_t n)
{
  return (n + 15) & ~size_t{15};
}

// The object, its node and its first any record are one allocation, at these offsets.
constexpr size_t kNodeOffset = dynany_round_up(sizeof(DynAnyObject));
constexpr size_t kAnyOffset = kNodeOffset + dynany_round_up(sizeof(DynAnyNode));
constexpr size_t kDynAnyRecordBytes = kAnyOffset + kEmbeddedAnyBytes;

extern "C" const Nuvak_RootObject_Interface dynany_if;

// Logs through GLib with no domain; the texts are the module's own.
void dynany_log(GLogLevelFlags level, const char *format, ...) G_GNUC_PRINTF(2, 3);

// The message of a failed internal check, naming the source file that made it.
#define DYNANY_ASSERT_MESSAGE(level, function, expr)                                               \
  dynany_log(level, "file %s: line %d (%s): assertion failed: (%s)", __FILE_NAME__, __LINE__,      \
             function, expr)

inline void dynany_raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

inline void dynany_raise_user(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set(ev, CORBA_USER_EXCEPTION, id, nullptr);
}

inline bool dynany_raised(const CORBA_Environment *ev)
{
  return ev && ev->_major != CORBA_NO_EXCEPTION;
}

inline const char *dynany_name_or_empty(const char *name)
{
  return name ? name : "";
}

// (transfer full) A copy of a member or enumerator name (absent: empty), or null with
// NO_MEMORY raised.
inline CORBA_char *dynany_copy_name(const char *name, CORBA_Environment *ev)
{
  CORBA_char *copy = CORBA_string_dup(dynany_name_or_empty(name));
  if (!copy)
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
  return copy;
}

// The node sits at a fixed offset in its object's allocation: finding it needs no load.
inline DynAnyNode *dynany_node_of(CORBA_Object obj)
{
  return reinterpret_cast<DynAnyNode *>(reinterpret_cast<char *>(obj) + kNodeOffset);
}

inline bool dynany_is_dynany(CORBA_Object obj)
{
  return obj && obj->interface == &dynany_if;
}

// The entry guard: a null or foreign handle raises BAD_PARAM, an invalidated one
// OBJECT_NOT_EXIST. arg_ok is the test of a pointer argument, made right after the handle's.
inline DynAnyNode *dynany_guard(CORBA_Object obj, CORBA_Environment *ev, bool need_type = true,
                                bool arg_ok = true)
{
  if (ORB_UNLIKELY(!obj) || ORB_UNLIKELY(obj->interface != &dynany_if) || ORB_UNLIKELY(!arg_ok)) {
    dynany_raise_system(ev, ex_CORBA_BAD_PARAM);
    return nullptr;
  }
  DynAnyNode *node = dynany_node_of(obj);
  if (ORB_UNLIKELY(!node->any) || ORB_UNLIKELY(need_type && !node->any->_type)) {
    dynany_raise_system(ev, ex_CORBA_OBJECT_NOT_EXIST);
    return nullptr;
  }
  return node;
}

// A DynAny given as an argument: valid, with a type; null otherwise.
inline DynAnyNode *dynany_valid_arg(CORBA_Object obj)
{
  if (!dynany_is_dynany(obj))
    return nullptr;
  DynAnyNode *node = dynany_node_of(obj);
  return node->any && node->any->_type ? node : nullptr;
}

inline CORBA_TypeCode dynany_unaliased_type(DynAnyNode *node)
{
  return node->ut;
}

// The value a valid DynAny argument holds.
inline void *dynany_value_of(DynamicAny_DynAny d)
{
  return dynany_node_of(d)->any->_value;
}

// (transfer full) A new DynAny over type: a component viewing value when parent is given,
// otherwise a top-level DynAny over a copy of value (or a default value when value is null).
DynamicAny_DynAny dynany_create(CORBA_TypeCode type, void *value, DynAnyNode *parent,
                                CORBA_Environment *ev);
// Records for n components made together, into records (inside a group they share its
// arena). False, with none made, when memory ran out.
bool dynany_alloc_components(size_t n, void **records);

// The object, its node and its first any record are one allocation: creating and releasing a
// DynAny costs one allocator call, and the three sit side by side in memory. This sets all but
// the node's links and index, which its creators set.
[[gnu::always_inline]] inline DynAnyNode *dynany_init_record(DynAnyObject *obj, CORBA_TypeCode type,
                                                             void *value, CORBA_boolean release)
{
  auto *node = reinterpret_cast<DynAnyNode *>(reinterpret_cast<char *>(obj) + kNodeOffset);
  node->any = memory_embed_any(reinterpret_cast<char *>(obj) + kAnyOffset,
                               static_cast<CORBA_TypeCode>(orb_duplicate(type)), value, release);
  node->pos = 0;
  node->children = nullptr;
  node->ut = orb_unalias(type);
  node->urec = node->ut->rec;
  obj->parent.interface = &dynany_if;
  // The caller's one reference; nobody else can see the object yet, so no atomic update.
  obj->parent.refs = 1;
  return node;
}

// (transfer full) A new component of parent over type, viewing value (which must be valid), in a
// record from dynany_alloc_components. It goes at the head of its parent's list.
inline DynamicAny_DynAny dynany_init_component(void *record, CORBA_TypeCode type, void *value,
                                               DynAnyNode *parent)
{
  auto *obj = static_cast<DynAnyObject *>(record);
  DynAnyNode *node = dynany_init_record(obj, type, value, CORBA_FALSE);
  node->index_in_parent = parent->pos;
  node->parent = parent;
  node->prev_sibling = nullptr;
  node->next_sibling = parent->children;
  if (parent->children)
    parent->children->prev_sibling = node;
  parent->children = node;
  return &obj->parent;
}
// Components made together are made in runs of at most this many.
constexpr size_t kDynAnyRun = 32;
// Invalidates the node's components, to any depth, and with invalidate_self the node itself
// (detached from its parent, its any record freed: a top-level node's value goes with it, a
// component's viewed storage stays). Nodes that no handle holds any more are freed on the way,
// and so is a parent that no handle holds once it has no components left.
void dynany_invalidate(DynAnyNode *node, bool invalidate_self);

// Holds a reference to a node while it lives; since a node keeps its parents, the whole chain up
// to the top-level DynAny stays too. An operation that releases values holds one: a value can
// hold the last reference to its own DynAny, and the tree must outlive the operation.
class DynAnyTreeHold {
public:
  explicit DynAnyTreeHold(DynAnyNode *node);
  ~DynAnyTreeHold();
  DynAnyTreeHold(const DynAnyTreeHold &) = delete;
  DynAnyTreeHold &operator=(const DynAnyTreeHold &) = delete;

private:
  Nuvak_RootObject held_; // one reference
};

// --- views.cpp: storage that components view ---

// A stretch of value memory: a sequence buffer, or the elements of one.
struct DynAnyRange {
  char *start;
  size_t bytes;
};

// Where the nodes that could view node's storage are, besides the chain of its parents: in
// node's own subtree when every node on that chain is its parent's one component (the common
// case), else anywhere in the tree (the top-level node is returned). Null when no node can view
// it. Ask before releasing anything: a release can change the tree.
DynAnyNode *dynany_view_scope(DynAnyNode *node);
// Replaces the node's whole any record by fresh (taken over): every component is invalidated,
// the old record and its value are freed.
void dynany_replace_any(DynAnyNode *node, CORBA_any *fresh);
// Replaces n consecutive values of tc at dest, inside node's value, by the values in fresh (a
// block of n values, taken over): what the old values held is released and the nodes that
// viewed it are invalidated.
void dynany_replace_values(DynAnyNode *node, char *dest, CORBA_TypeCode tc, size_t n, void *fresh);
// After the elements of a sequence moved from old_elements to new_buffer, of which kept_bytes
// were kept, re-points every node in scope that viewed a kept element and invalidates those
// that viewed a dropped one (and with them whatever viewed storage it held).
void dynany_fix_element_views(DynAnyNode *scope, const DynAnyRange &old_elements, size_t kept_bytes,
                              char *new_buffer);

// A new block of n values of tc, zero-filled and then filled by fill(block); null when memory
// ran out (nothing is left allocated then).
template <typename Fill> void *dynany_fill_values(CORBA_TypeCode tc, size_t n, Fill fill)
{
  void *fresh = memory_alloc_values(tc, n, true);
  if (fresh && !fill(static_cast<char *>(fresh))) {
    Nuvak_free(fresh);
    return nullptr;
  }
  return fresh;
}

// --- default.cpp: default values ---

// Writes the default value of tc at the cursor and moves it past; false when memory ran out
// (what was written can still be freed).
bool dynany_init_default(char **pos, CORBA_TypeCode tc);
// (transfer full) New memory holding the default value of tc, or null.
void *dynany_any_new_default(CORBA_TypeCode tc);

// --- location.cpp: current type, type checks, value location ---

// The type of the value at the current position (borrowed), or null.
CORBA_TypeCode dynany_get_cur_type(DynAnyNode *node);
// 0 when the current type equals expected; otherwise 1 with an exception raised.
int dynany_type_mismatch(DynAnyNode *node, CORBA_TypeCode expected, CORBA_Environment *ev);
// The current type when it is of kind kind itself, whatever its parameters (a string of any
// bound; an alias is not followed); otherwise null with TypeMismatch raised. An exception
// already in the environment ends the operation, as in dynany_type_mismatch.
CORBA_TypeCode dynany_current_of_kind(DynAnyNode *node, CORBA_TCKind kind, CORBA_Environment *ev);
// 0 when the node's unaliased kind is kind; otherwise 1 with TypeMismatch raised.
int dynany_kind_mismatch(DynAnyNode *node, CORBA_TCKind kind, CORBA_Environment *ev);
// The kind of the member at the current position of a DynAny of the given kind (a struct or a
// union): TypeMismatch for another kind, InvalidValue at no member.
CORBA_TCKind dynany_member_kind(CORBA_Object obj, CORBA_TCKind kind, CORBA_Environment *ev);
// Where the value at the current position lies, or null with InvalidValue raised.
char *dynany_get_value(DynAnyNode *node, CORBA_Environment *ev);
// The general steps of dynany_typed_location, with their messages.
char *dynany_typed_location_slow(DynAnyNode *node, CORBA_TypeCode tc, CORBA_Environment *ev);

// The type and the place of the value at the current position, found in one walk over the
// node's unaliased type: type is null where the position names no component of a known type,
// val null where no value lies there. It logs and raises nothing; the operations above do.
struct DynAnyPlace {
  CORBA_TypeCode type;
  char *val;
};

// The locator's general case: every kind, through the jump table.
DynAnyPlace dynany_place_general(DynAnyNode *node);

[[gnu::always_inline]] inline DynAnyPlace dynany_place(DynAnyNode *node)
{
  const TypeCodeRecord *rec = node->urec;
  char *val = static_cast<char *>(node->any->_value);
  const CORBA_long pos = node->pos;
  const auto at = static_cast<CORBA_unsigned_long>(pos);
  // The common kinds first, inline: a member of a struct, an element of a sequence.
  if (rec->kind == CORBA_tk_struct && pos >= 0 && at < rec->sub_parts && val)
    return {rec->subtypes[at], val + rec->offsets[at]};
  if (rec->kind == CORBA_tk_sequence && val) {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
    CORBA_TypeCode elem = rec->subtypes[0];
    if (pos >= 0 && at < seq->_length && seq->_buffer)
      return {elem, reinterpret_cast<char *>(seq->_buffer) + size_t{at} * elem->rec->size};
  }
  return dynany_place_general(node);
}

// Where the value at the current position lies when its type is tc, or null with
// TypeMismatch or InvalidValue raised: the type check and the location in one step. An
// exception already in the environment still ends the operation, as the type comparison of
// the general steps would find it.
inline char *dynany_typed_location(DynAnyNode *node, CORBA_TypeCode tc, CORBA_Environment *ev)
{
  DynAnyPlace place = dynany_place(node);
  if (place.type == tc && place.val)
    return dynany_raised(ev) ? nullptr : place.val;
  return dynany_typed_location_slow(node, tc, ev);
}
// Deep copy of the value at the current position into dest (zero-filled).
void dynany_get(DynAnyNode *node, void *dest, CORBA_TypeCode tc, CORBA_Environment *ev);
// Deep copy of the value at src over the value at the current position, releasing the old one.
void dynany_insert(DynAnyNode *node, CORBA_TypeCode tc, const void *src, CORBA_Environment *ev);
// Where the anys in a DynAny's value stand, for every node of its tree: below the top node's
// own any record (one any, and its type's depth), and in a recursive value as deep as the walks
// count it (orb_nest_recursion): each sequence of a recursive type on the way, the node's own
// included, counts its depth again.
inline OrbNesting dynany_value_nesting(const DynAnyNode *node)
{
  unsigned recursion = 0;
  for (;; node = node->parent) {
    const TypeCodeRecord *r = node->urec;
    if (ORB_UNLIKELY(r && (r->recursion & kTcCyclic) && r->kind == CORBA_tk_sequence))
      recursion += r->depth;
    if (!node->parent)
      break;
  }
  return {1, node->any->_type->rec->depth, recursion};
}
// What a value or any handed in is refused with: BAD_PARAM for a TypeCode in it that is none,
// InvalidValue for everything else the checks refuse.
enum class DynAnyRefusal { kNone, kBadParam, kInvalidValue };
DynAnyRefusal dynany_refusal(OrbValueFault fault);
// Whether an any handed in can stand for a value of tc inside a DynAny's value: InvalidValue
// for another type, a missing value or a value the checks refuse.
// at: where the value will stand (dynany_value_nesting).
DynAnyRefusal dynany_any_refusal(const CORBA_any *any, CORBA_TypeCode tc, OrbNesting at);
// Raises the refusal; false when there is none.
bool dynany_raise_refusal(DynAnyRefusal refusal, CORBA_Environment *ev);
// A DynAny given as an argument is valid and holds a value of tc that may stand at at.
bool dynany_dynany_holds(DynamicAny_DynAny d, CORBA_TypeCode tc, OrbNesting at);
// The refusal of a value handed in for a value of tc, whether it comes as an any or as a DynAny.
inline DynAnyRefusal dynany_arg_refusal(const CORBA_any &any, CORBA_TypeCode tc, OrbNesting at)
{
  return dynany_any_refusal(&any, tc, at);
}
inline DynAnyRefusal dynany_arg_refusal(DynamicAny_DynAny d, CORBA_TypeCode tc, OrbNesting at)
{
  return dynany_dynany_holds(d, tc, at) ? DynAnyRefusal::kNone : DynAnyRefusal::kInvalidValue;
}

// --- iteration.cpp: the one writer of a node's position ---

// Keeps the position valid after a sequence went from old to len elements: a sequence that
// had none stands at its first new element, one that lost the current element at none.
void dynany_follow_length(DynAnyNode *node, CORBA_unsigned_long old, CORBA_unsigned_long len);
// Puts the position where replacing every component leaves it: at the first of len
// components, or at none when there are none.
void dynany_rewind_components(DynAnyNode *node, CORBA_unsigned_long len);

// Where a change of a union's discriminator leaves its position: at the member when one is
// active (else at the discriminator), at the discriminator, or where it was (unless it named a
// member that is gone).
enum class DynAnyUnionPos { kMember, kDiscriminator, kKept };
void dynany_place_union(DynAnyNode *node, DynAnyUnionPos where);

// --- union.cpp: the one place that changes which member a union value holds ---

// Gives the union node's value the discriminator v (as orb_read_discriminator reads one).
// When v selects another member, the old member's storage is released, the nodes that viewed it
// are invalidated and the new member takes its default value. False, with nothing changed, when
// memory ran out (NO_MEMORY) or the union holds no value memory (InvalidValue).
bool dynany_union_switch(DynAnyNode *node, CORBA_long_long v, DynAnyUnionPos where,
                         CORBA_Environment *ev);
// A write of the discriminator value at src (of the discriminator's type) into the union node,
// made through a typed insert at position 0 or through a component viewing the discriminator:
// as dynany_union_switch, with the position kept.
void dynany_union_write_discriminator(DynAnyNode *node, const void *src, CORBA_Environment *ev);
// The union node whose discriminator lies at loc, the place a write at node's current position
// goes: node itself (at position 0) or the parent whose discriminator node views; else null.
inline DynAnyNode *dynany_discriminator_owner(DynAnyNode *node, const char *loc)
{
  if (!loc)
    return nullptr;
  if (node->urec->kind == CORBA_tk_union && loc == node->any->_value)
    return node;
  DynAnyNode *parent = node->parent;
  if (parent && parent->urec->kind == CORBA_tk_union && loc == parent->any->_value)
    return parent;
  return nullptr;
}

// --- sequence.cpp: the one writer of a sequence record's length and buffer ---

// Whether a sequence of this type, held in this record, may have n elements: the TypeCode's
// bound limits every length, and so does the record's _maximum when it is set.
bool dynany_sequence_length_ok(CORBA_TypeCode seq_ut, const CORBA_sequence_octet *seq,
                               CORBA_unsigned_long n);
// Gives the sequence record n elements. False when memory ran out: the record then holds the
// value it held, though its buffer may have moved.
bool dynany_sequence_realloc_to(CORBA_sequence_octet *seq, CORBA_TypeCode seq_ut,
                                CORBA_unsigned_long n);
// Replaces the whole value of the node, a sequence whose elements own nothing, by the n
// elements at src: past the bound InvalidValue; a new length as set_length makes it, with the
// components over moved or dropped elements repaired or invalidated. False, with nothing
// changed, after raising.
bool dynany_sequence_assign_plain(DynAnyNode *node, const void *src, CORBA_unsigned_long n,
                                  CORBA_Environment *ev);

// --- sequence.cpp: the element transfers DynSequence and DynArray share ---

// (transfer full) The n elements of type elem at first as anys holding copies (default values
// when first is null), or null with NO_MEMORY raised.
DynamicAny_AnySeq *dynany_elements_as_anys(CORBA_TypeCode elem, const char *first,
                                           CORBA_unsigned_long n, CORBA_Environment *ev);
// (transfer full) New components of node over the n elements of type elem at first, or null
// with NO_MEMORY raised.
DynamicAny_DynAnySeq *dynany_elements_as_dyn_anys(DynAnyNode *node, CORBA_TypeCode elem,
                                                  char *first, CORBA_unsigned_long n,
                                                  CORBA_Environment *ev);
// A new block of n values of elem, value i a copy of the value at source_at(i); null when memory
// ran out. Every copy is taken before the caller releases anything, since a source may view the
// storage about to be replaced.
template <typename SourceAt>
void *dynany_copy_elements(CORBA_TypeCode elem, size_t n, SourceAt source_at)
{
  return dynany_fill_values(elem, n, [&](char *block) {
    char *d = block;
    for (size_t i = 0; i < n; i++) {
      char *s = static_cast<char *>(source_at(i));
      if (!orb_copy_value(&s, &d, elem))
        return false;
    }
    return true;
  });
}

#endif
