// DynSequence: a sequence's length and its elements as anys or DynAnys, and the element
// transfers that DynArray shares. Only this file changes a sequence record's _length or
// _buffer; components over moved or dropped elements are then repaired through the views file.
#include <algorithm>
#include <cstring>

#include "dynany/dynany-private.h"

bool dynany_sequence_length_ok(CORBA_TypeCode seq_ut, const CORBA_sequence_octet *seq,
                               CORBA_unsigned_long n)
{
  return (seq_ut->rec->length == 0 || n <= seq_ut->rec->length) &&
         (seq->_maximum == 0 || n <= seq->_maximum);
}

bool dynany_sequence_realloc_to(CORBA_sequence_octet *seq, CORBA_TypeCode seq_ut,
                                CORBA_unsigned_long n)
{
  CORBA_TypeCode elem = seq_ut->rec->subtypes[0];
  const size_t esize = elem->rec->size;
  const CORBA_unsigned_long old = seq->_length;
  char *buf = reinterpret_cast<char *>(seq->_buffer);
  const bool owned = buf && seq->_release;
  const bool elem_owns = (elem->rec->flags & kTcOwns) != 0;
  if (n <= old && owned) {
    // Shrinking in place: the dropped elements release what they hold and become spare room.
    char *pos = buf + esize * n;
    for (CORBA_unsigned_long i = n; elem_owns && i < old; i++)
      memory_free_value(&pos, elem);
    memory_reset_values(buf + esize * n, elem, old - n);
    seq->_length = n;
    return true;
  }
  const size_t room = owned ? memory_block_count(buf) : 0;
  if (n > room) {
    // Growth keeps spare room so that lengthening one element at a time stays linear; the
    // room never exceeds the bound.
    size_t want = room + room / 2 > n ? room + room / 2 : n;
    const CORBA_unsigned_long bound = seq_ut->rec->length;
    if (bound != 0 && want > bound)
      want = bound > n ? bound : n;
    if (seq->_maximum != 0 && want > seq->_maximum)
      want = seq->_maximum > n ? seq->_maximum : n;
    // An owned buffer grows where it is, or moves bytewise: what its elements hold (strings,
    // nested buffers) stays put either way. It only grows here, since shrinking stays in place.
    auto room_for = [&](size_t count) {
      return static_cast<char *>(owned ? memory_grow_values(buf, count)
                                       : memory_alloc_values(elem, count, true));
    };
    char *fresh = room_for(want);
    if (!fresh && want > n)
      fresh = room_for(n);
    if (!fresh)
      return false;
    const CORBA_unsigned_long keep = old < n ? old : n;
    if (!owned && buf) {
      char *s = buf, *d = fresh;
      for (CORBA_unsigned_long i = 0; i < keep; i++) {
        if (!orb_copy_value(&s, &d, elem)) {
          Nuvak_free(fresh);
          return false;
        }
      }
    }
    buf = fresh;
    seq->_buffer = reinterpret_cast<CORBA_octet *>(fresh);
    seq->_release = CORBA_TRUE;
  }
  // New elements get default values; elements of size 0 write nothing, so one stands for all.
  // When a default cannot be made, the new elements go again and the length stays: the buffer
  // may have moved, but the value is what it was.
  char *pos = buf + esize * old;
  const CORBA_unsigned_long fill_end = esize == 0 && n > old ? old + 1 : n;
  for (CORBA_unsigned_long i = old; i < fill_end; i++) {
    if (!dynany_init_default(&pos, elem)) {
      char *made = buf + esize * old;
      for (CORBA_unsigned_long k = old; elem_owns && k <= i; k++)
        memory_free_value(&made, elem);
      memory_reset_values(buf + esize * old, elem, fill_end - old);
      return false;
    }
  }
  seq->_length = n;
  return true;
}

namespace {

// Gives the sequence record of node's value len elements, its bound already checked: the one
// length change that set_length and the bulk inserts share. Components over kept elements are
// re-pointed, those over dropped ones invalidated. False, with NO_MEMORY raised, when no buffer
// could be had (the views are repaired all the same: a shrink may have happened).
bool dynany_sequence_resize(DynAnyNode *node, CORBA_sequence_octet *seq, CORBA_unsigned_long len,
                            CORBA_Environment *ev)
{
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  const CORBA_unsigned_long old = seq->_length;
  // Dropped elements may hold the last reference to this very tree.
  DynAnyTreeHold hold(node);
  DynAnyNode *scope = dynany_view_scope(node);
  char *old_buffer = reinterpret_cast<char *>(seq->_buffer);
  const size_t esize = ut->rec->subtypes[0]->rec->size;
  const bool done = dynany_sequence_realloc_to(seq, ut, len);
  const CORBA_unsigned_long now = seq->_length;
  char *new_buffer = reinterpret_cast<char *>(seq->_buffer);
  if (scope && old_buffer && (new_buffer != old_buffer || now < old))
    dynany_fix_element_views(scope, {old_buffer, esize * old}, esize * (old < now ? old : now),
                             new_buffer);
  if (!done) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return false;
  }
  for (DynAnyNode *child = node->children, *next; len < old && child; child = next) {
    next = child->next_sibling;
    if (static_cast<CORBA_unsigned_long>(child->index_in_parent) >= len)
      dynany_invalidate(child, true);
  }
  return true;
}

} // namespace

bool dynany_sequence_assign_plain(DynAnyNode *node, const void *src, CORBA_unsigned_long n,
                                  CORBA_Environment *ev)
{
  auto *seq = static_cast<CORBA_sequence_octet *>(node->any->_value);
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (!dynany_sequence_length_ok(ut, seq, n)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return false;
  }
  if (n != seq->_length && !dynany_sequence_resize(node, seq, n, ev))
    return false;
  if (n != 0)
    memcpy(seq->_buffer, src, ut->rec->subtypes[0]->rec->size * n);
  return true;
}

DynamicAny_AnySeq *dynany_elements_as_anys(CORBA_TypeCode elem, const char *first,
                                           CORBA_unsigned_long n, CORBA_Environment *ev)
{
  MemoryGroup group; // the elements' blocks share arenas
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
  if (ok) {
    // The buffer's size bounds n well below the count's range.
    orb_duplicate_refs(elem, static_cast<CORBA_long>(n));
    for (CORBA_unsigned_long i = 0; i < n; i++)
      buf[i]._type = elem;
  }
  for (CORBA_unsigned_long i = 0; ok && i < n; i++) {
    buf[i]._value = first ? Nuvak_copy_value(first + size_t{i} * elem->rec->size, elem)
                          : dynany_any_new_default(elem);
    ok = buf[i]._value != nullptr;
  }
  if (!ok) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  return seq;
}

DynamicAny_DynAnySeq *dynany_elements_as_dyn_anys(DynAnyNode *node, CORBA_TypeCode elem,
                                                  char *first, CORBA_unsigned_long n,
                                                  CORBA_Environment *ev)
{
  MemoryGroup group; // the components' records share arenas
  auto *seq = static_cast<DynamicAny_DynAnySeq *>(
      Nuvak_small_alloc(&TC_CORBA_sequence_CORBA_Object_struct));
  // Every element is set below; a call that fails part way clears those it did not reach
  // before the free, so the buffer takes no zero fill.
  auto *buf =
      seq ? static_cast<CORBA_Object *>(memory_alloc_values(TC_CORBA_Object, n, false)) : nullptr;
  if (!buf) {
    Nuvak_free(seq);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  seq->_buffer = buf;
  seq->_release = CORBA_TRUE;
  seq->_length = n;
  // The records are made a run at a time, each run's together.
  for (CORBA_unsigned_long start = 0; start < n; start += kDynAnyRun) {
    const size_t m = n - start < kDynAnyRun ? n - start : kDynAnyRun;
    void *records[kDynAnyRun];
    if (!dynany_alloc_components(m, records)) {
      std::fill(buf + start, buf + n, CORBA_OBJECT_NIL);
      Nuvak_free(seq); // releases the components made so far
      dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
      return nullptr;
    }
    for (size_t k = 0; k < m; k++) {
      const size_t i = start + k;
      buf[i] = dynany_init_component(records[k], elem, first + i * elem->rec->size, node);
    }
  }
  return seq;
}

namespace {

// Whether the first m elements handed in are values of elem: a missing buffer or a refused
// value raises InvalidValue (or what the value's check raises).
template <typename Seq>
bool dynany_elements_ok(const Seq *value, CORBA_unsigned_long m, CORBA_TypeCode elem, OrbNesting at,
                        CORBA_Environment *ev)
{
  for (CORBA_unsigned_long i = 0; i < m; i++) {
    if (dynany_raise_refusal(value->_buffer ? dynany_arg_refusal(value->_buffer[i], elem, at)
                                            : DynAnyRefusal::kInvalidValue,
                             ev))
      return false;
  }
  return true;
}

// What get_length answers for a DynAny that is not a sequence.
constexpr CORBA_unsigned_long kNoLength = 0xFFFFFFFFu;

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
  if (dynany_kind_mismatch(view->node, CORBA_tk_sequence, ev)) {
    *mismatch = true;
    return false;
  }
  view->seq = static_cast<CORBA_sequence_octet *>(view->node->any->_value);
  view->elem = dynany_unaliased_type(view->node)->rec->subtypes[0];
  if (!view->seq) {
    *mismatch = true;
    return false;
  }
  return true;
}

char *dynany_element(const DynSequenceView &v, size_t i)
{
  return reinterpret_cast<char *>(v.seq->_buffer) + v.elem->rec->size * i;
}

// Replaces the whole sequence by the n values in fresh (a block of n elements, taken over; null
// when n is 0): the length becomes n, as set_length makes it, and the components of the sequence
// go. False, with NO_MEMORY raised and nothing changed, when the new length could not be had.
bool dynany_sequence_replace_all(const DynSequenceView &v, CORBA_unsigned_long n, void *fresh,
                                 CORBA_Environment *ev)
{
  const CORBA_unsigned_long old = v.seq->_length;
  if (n != old && !dynany_sequence_resize(v.node, v.seq, n, ev)) {
    Nuvak_free(fresh);
    return false;
  }
  dynany_invalidate(v.node, false);
  if (n != 0)
    dynany_replace_values(v.node, dynany_element(v, 0), v.elem, n, fresh);
  dynany_follow_length(v.node, old, n);
  return true;
}

// The opening of both element setters: the new length must be one the sequence may have
// (InvalidValue), and every element handed in a value of the element type.
template <typename Seq>
bool dynany_sequence_setter_ok(const DynSequenceView &v, const Seq *value, CORBA_Environment *ev)
{
  if (!dynany_sequence_length_ok(dynany_unaliased_type(v.node), v.seq, value->_length)) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return false;
  }
  return dynany_elements_ok(value, value->_length, v.elem, dynany_value_nesting(v.node), ev);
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
  if (len == old)
    return;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  // New elements of a recursive type nest one level deeper than the sequence itself.
  const OrbNesting at = dynany_value_nesting(node);
  const bool too_deep = old == 0 && (ut->rec->recursion & kTcCyclic) &&
                        at.depth + at.recursion > kMaxRecursiveValueDepth;
  if (!dynany_sequence_length_ok(ut, v.seq, len) || too_deep) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  if (dynany_sequence_resize(node, v.seq, len, ev))
    dynany_follow_length(node, old, len);
}

DynamicAny_AnySeq *DynamicAny_DynSequence_get_elements(DynamicAny_DynSequence obj,
                                                       CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, true, &v, &mismatch))
    return nullptr;
  return dynany_elements_as_anys(v.elem, reinterpret_cast<char *>(v.seq->_buffer), v.seq->_length,
                                 ev);
}

void DynamicAny_DynSequence_set_elements(DynamicAny_DynSequence obj, const DynamicAny_AnySeq *value,
                                         CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, value != nullptr, &v, &mismatch) ||
      !dynany_sequence_setter_ok(v, value, ev))
    return;
  const CORBA_unsigned_long n = value->_length;
  void *fresh = nullptr;
  if (n != 0 && !(fresh = dynany_copy_elements(
                      v.elem, n, [value](size_t i) { return value->_buffer[i]._value; }))) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  dynany_sequence_replace_all(v, n, fresh, ev);
}

DynamicAny_DynAnySeq *DynamicAny_DynSequence_get_elements_as_dyn_any(DynamicAny_DynSequence obj,
                                                                     CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, true, &v, &mismatch))
    return nullptr;
  return dynany_elements_as_dyn_anys(v.node, v.elem, reinterpret_cast<char *>(v.seq->_buffer),
                                     v.seq->_buffer ? v.seq->_length : 0, ev);
}

void DynamicAny_DynSequence_set_elements_as_dyn_any(DynamicAny_DynSequence obj,
                                                    const DynamicAny_DynAnySeq *value,
                                                    CORBA_Environment *ev)
{
  DynSequenceView v;
  bool mismatch;
  if (!dynany_sequence_open(obj, ev, value != nullptr, &v, &mismatch) ||
      !dynany_sequence_setter_ok(v, value, ev))
    return;
  const CORBA_unsigned_long n = value->_length;
  void *fresh = nullptr;
  if (n != 0 && !(fresh = dynany_copy_elements(v.elem, n, [value](size_t i) {
                    return dynany_value_of(value->_buffer[i]);
                  }))) {
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return;
  }
  dynany_sequence_replace_all(v, n, fresh, ev);
}

} // extern "C"
