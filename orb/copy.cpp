// Deep copy of values laid out by TypeCode, and of any records, as a visitor of the walk over
// values. A value's bytes move in one block copy; the walk then visits only the parts that own
// something and gives each its own copy. A copy cut short by lack of memory clears what it could
// not copy, so it still frees cleanly and never shares anything with its source.
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"

namespace {

// The walk of a copy, over the copy's memory, whose bytes are the source's: each part that owns
// something still points at the source's, and is given a copy of its own in place. Parts that
// own nothing are passed over. After a failure the walk goes on, clearing each part it has not
// copied, so that the copy never shares anything with its source.
class Copy : public OrbWalk<Copy, char *> {
public:
  static constexpr bool kOwningMembersOnly = true;
  struct AnyFrame {
    const void *source; // not owned: the source's value
    void *value;        // owned until set in the record: its copy
  };

  bool ok() const
  {
    return ok_;
  }

  OrbStep enter(char *at, CORBA_TypeCode ut)
  {
    if (!(ut->rec->flags & kTcOwns))
      return OrbStep::kDone;
    if (ORB_UNLIKELY(!ok_)) {
      clear(at, ut);
      return OrbStep::kDone;
    }
    return OrbStep::kWalk;
  }
  bool leaf(char *at, CORBA_TypeCode ut)
  {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_string:
      return owned_string(at);
    case CORBA_tk_wstring: {
      auto *slot = reinterpret_cast<CORBA_wchar **>(at);
      const CORBA_wchar *s = *slot;
      *slot = CORBA_wstring_dup(s);
      ok_ = *slot || !s;
      return true;
    }
    case CORBA_tk_TypeCode:
    case CORBA_tk_objref:
      return owned_reference(at);
    ORB_CASE_PLAIN_LEAF_KINDS:
    ORB_CASE_WALKED_KINDS:
      break;
    }
    return true;
  }
  bool owned_string(char *m)
  {
    auto *slot = reinterpret_cast<CORBA_char **>(m);
    const CORBA_char *s = *slot;
    if (ORB_UNLIKELY(!ok_)) {
      *slot = nullptr;
      return true;
    }
    *slot = CORBA_string_dup(s);
    ok_ = *slot || !s;
    return true;
  }
  bool owned_reference(char *m)
  {
    auto *slot = reinterpret_cast<void **>(m);
    *slot = ORB_UNLIKELY(!ok_) ? nullptr : orb_duplicate(*slot);
    return true;
  }

  // Elements of size 0 have no bytes to copy, so they may come without a buffer: the copy
  // still gets one, and keeps the length.
  OrbStep sequence(char *at, CORBA_TypeCode ut, char **items, CORBA_unsigned_long *n)
  {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(at);
    const CORBA_sequence_octet src = *seq;
    CORBA_TypeCode elem = orb_unalias(ut->rec->subtypes[0]);
    seq->_maximum = ut->rec->length;
    seq->_length = 0;
    seq->_buffer = nullptr;
    seq->_release = CORBA_TRUE;
    if (src._length == 0 || (!src._buffer && elem->rec->size != 0))
      return OrbStep::kDone;
    char *buf = static_cast<char *>(memory_alloc_values(ut->rec->subtypes[0], src._length, false));
    if (!buf) {
      ok_ = false;
      return OrbStep::kDone;
    }
    if (elem->rec->size == 0) {
      seq->_buffer = reinterpret_cast<CORBA_octet *>(buf);
      seq->_length = src._length;
      return OrbStep::kDone;
    }
    memcpy(buf, src._buffer, elem->rec->size * src._length);
    unwalked_ = buf;
    unwalked_bytes_ = elem->rec->size * src._length;
    *items = buf;
    *n = src._length;
    return OrbStep::kWalk;
  }
  bool sequence_end(char *at, CORBA_TypeCode, char *items, CORBA_unsigned_long n)
  {
    auto *seq = reinterpret_cast<CORBA_sequence_octet *>(at);
    seq->_buffer = reinterpret_cast<CORBA_octet *>(items);
    seq->_length = n;
    return true;
  }
  OrbStep elements(char *, CORBA_TypeCode eu, CORBA_unsigned_long)
  {
    unwalked_ = nullptr;
    return eu->rec->flags & kTcOwns ? OrbStep::kWalk : OrbStep::kDone;
  }

  OrbStep any_type(char *at, AnyFrame &frame, CORBA_TypeCode *type)
  {
    auto *any = reinterpret_cast<CORBA_any *>(at);
    CORBA_TypeCode tc = any->_type;
    frame.source = any->_value;
    any->_type = nullptr;
    any->_value = nullptr;
    any->_release = CORBA_TRUE;
    if (!tc)
      return OrbStep::kDone;
    if (!orb_is_typecode(tc)) {
      ok_ = false;
      return OrbStep::kDone;
    }
    any->_type = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
    if (!frame.source)
      return OrbStep::kDone;
    *type = tc;
    return OrbStep::kWalk;
  }
  // One block copy of the value's bytes; the walk then copies what they own.
  OrbStep any_value(char *, AnyFrame &frame, CORBA_TypeCode type, char **inner)
  {
    frame.value = memory_alloc_values(type, 1, false);
    if (!frame.value) {
      ok_ = false;
      return OrbStep::kDone;
    }
    const size_t size = orb_unalias(type)->rec->size;
    if (size != 0) // a value of size 0 may come without memory at all
      memcpy(frame.value, frame.source, size);
    *inner = static_cast<char *>(frame.value);
    return OrbStep::kWalk;
  }
  bool any_end(char *at, AnyFrame &frame, bool)
  {
    if (!frame.value)
      return true;
    if (ok_)
      reinterpret_cast<CORBA_any *>(at)->_value = frame.value;
    else
      Nuvak_free(frame.value);
    return true;
  }
  // Anys can hold anys to any depth: a value nested deeper than the limits cannot be copied, as
  // if memory had run out, rather than exhausting the stack.
  bool too_deep(char *at, CORBA_TypeCode tc, const AnyFrame *any)
  {
    ok_ = false;
    if (!any)
      clear(at, orb_unalias(tc));
    if (unwalked_) { // the elements of a sequence too deep to walk: what they point at is not
                     // theirs
      memset(unwalked_, 0, unwalked_bytes_);
      Nuvak_free(unwalked_);
      unwalked_ = nullptr;
    }
    return true;
  }

private:
  // Leaves a value that holds nothing: what an unfinished copy puts where it could not copy.
  static void clear(char *at, CORBA_TypeCode ut)
  {
    memset(at, 0, ut->rec->size);
  }

  bool ok_ = true;
  // The buffer sequence() made for elements the walk has not yet stepped into, the source's
  // bytes in it: owned until then.
  char *unwalked_ = nullptr;
  size_t unwalked_bytes_ = 0;
};

} // namespace

bool orb_copy_any(CORBA_any *dest, const CORBA_any *src)
{
  *dest = *src;
  Copy copy;
  copy.walk_any(reinterpret_cast<char *>(dest));
  return copy.ok();
}

// One block copy of the value's bytes, then the walk over what it owns.
bool orb_copy_value(char **src, char **dst, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *from = orb_cursor_align(src, ut);
  char *to = orb_cursor_align(dst, ut);
  orb_cursor_finish(src, from, ut);
  orb_cursor_finish(dst, to, ut);
  if (ut->rec->size == 0) // a value of size 0 may come without memory at all
    return true;
  memcpy(to, from, ut->rec->size);
  if (!(ut->rec->flags & kTcOwns))
    return true;
  Copy copy;
  copy.walk(to, ut);
  return copy.ok();
}

extern "C" {

void Nuvak_copy_value_core(const void **src, void **dest, CORBA_TypeCode tc)
{
  if (!src || !dest || !*src || !*dest || !orb_is_typecode(tc))
    return;
  orb_copy_value(reinterpret_cast<char **>(const_cast<void **>(src)),
                 reinterpret_cast<char **>(dest), tc);
}

void *Nuvak_copy_value(const void *value, CORBA_TypeCode tc)
{
  if (!value || !orb_is_typecode(tc))
    return nullptr;
  void *copy = memory_alloc_values(tc, 1, false);
  if (!copy)
    return nullptr;
  char *s = static_cast<char *>(const_cast<void *>(value));
  char *d = static_cast<char *>(copy);
  if (!orb_copy_value(&s, &d, tc)) {
    Nuvak_free(copy);
    return nullptr;
  }
  return copy;
}

void CORBA_any__copy(CORBA_any *dest, const CORBA_any *src)
{
  if (!dest || !src)
    return;
  CORBA_any fresh{};
  if (!orb_copy_any(&fresh, src)) {
    memory_free_any_contents(&fresh);
    fresh._value = nullptr;
  }
  memory_free_any_contents(dest);
  *dest = fresh;
}

} // extern "C"
