// Value blocks: every block the ORB hands out is a header (its TypeCode, how many values, where
// its memory lies) and then its values, so that one free releases everything they hold. A block
// is malloc's, or carved from an arena (arena.cpp), or inside another record; this file alone
// reads and writes the header.
#include <glib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory/internal.h"
#include "orb/orb.h"

namespace {

struct BlockHeader {
  CORBA_TypeCode tc;         // owned reference, unless the arena holds it; null: a plain block
  CORBA_unsigned_long count; // values in the block (bytes, for a plain block)
  // kFromMalloc, kEmbedded, or the header's offset in its arena (with kArenaTypeHeld)
  CORBA_unsigned_long where;
};
static_assert(sizeof(BlockHeader) <= kBlockHeaderRoom, "the header fits before the values");
static_assert(kEmbeddedAnyBytes == kBlockHeaderRoom + sizeof(CORBA_any), "an embedded any's room");
constexpr CORBA_unsigned_long kFromMalloc = 0;
constexpr CORBA_unsigned_long kEmbedded = 1; // a free releases what it holds, not its memory

// Test hooks: allocations still allowed to succeed (negative: no limit); growth always moves.
std::atomic<long> allocations_left{-1};
std::atomic<bool> moves_on_growth{false};

BlockHeader *header_of(const void *mem)
{
  return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(mem)) -
                                         kBlockHeaderRoom);
}

char *values_of(BlockHeader *h)
{
  return reinterpret_cast<char *>(h) + kBlockHeaderRoom;
}

size_t value_bytes(const BlockHeader *h)
{
  return h->tc ? h->tc->rec->size * h->count : size_t{h->count};
}

// A block for count values of tc (plain when tc is null) of `bytes` in all; from the thread's
// open group unless alone. Null when it cannot be had.
void *new_block(CORBA_TypeCode tc, size_t count, size_t bytes, bool zeroed, bool alone)
{
  if (bytes > kMaxBlockBytes || count > UINT32_MAX || !memory_allocation_allowed())
    return nullptr;
  CORBA_unsigned_long where = kFromMalloc;
  void *raw = alone ? nullptr : memory_arena_carve(memory_block_room(bytes), 1, tc, &where);
  if (raw && zeroed)
    memset(raw, 0, kBlockHeaderRoom + bytes);
  if (!raw) {
    // malloc gives the top of its heap back once it holds more than twice the largest block it
    // mapped: a DynAny's copy of a large value and the value handed out from it, both freed,
    // would reach that each round trip and fault every page in again. A large block made
    // outside a group (one handed out) is asked 2 MiB longer, which keeps such a pair below it.
    constexpr size_t kLarge = size_t{2} << 20;
    const size_t asked =
        kBlockHeaderRoom + bytes + (bytes >= kLarge && !memory_group_open() ? kLarge : 0);
    if (!(raw = zeroed ? calloc(1, asked) : malloc(asked)))
      return nullptr;
  }
  auto *h = static_cast<BlockHeader *>(raw);
  h->tc = tc && !(where & kArenaTypeHeld) ? static_cast<CORBA_TypeCode>(orb_duplicate(tc)) : tc;
  h->count = static_cast<CORBA_unsigned_long>(count);
  h->where = where;
  return values_of(h);
}

// Gives the block's memory back and lets its type go; its values hold nothing any more.
[[gnu::always_inline]] inline void release_block(BlockHeader *h)
{
  const CORBA_unsigned_long where = h->where;
  if (where == kEmbedded)
    return;
  CORBA_TypeCode tc = where & kArenaTypeHeld ? nullptr : h->tc;
  if (where == kFromMalloc)
    free(h);
  else
    memory_arena_give_back(h, memory_block_room(value_bytes(h)), where);
  memory_release_type(tc);
}

} // namespace

bool memory_allocation_allowed()
{
  long left = allocations_left.load(std::memory_order_relaxed);
  if (left < 0)
    return true;
  while (left > 0 && !allocations_left.compare_exchange_weak(left, left - 1))
    ;
  return left > 0;
}

void memory_fail_allocations_after(long n)
{
  allocations_left.store(n);
}

void memory_move_blocks_on_growth(bool always)
{
  moves_on_growth.store(always);
}

void *memory_alloc_values(CORBA_TypeCode tc, size_t n, bool zeroed)
{
  if (!orb_is_typecode(tc) || (tc->rec->size != 0 && n > kMaxBlockBytes / tc->rec->size))
    return nullptr;
  void *mem = new_block(tc, n, tc->rec->size * n, zeroed, false);
  if (mem && zeroed)
    memory_mark_owned_values(mem, tc, n);
  return mem;
}

void *memory_alloc_values_alone(CORBA_TypeCode tc, size_t n)
{
  const bool fits =
      orb_is_typecode(tc) && (tc->rec->size == 0 || n <= kMaxBlockBytes / tc->rec->size);
  return fits ? new_block(tc, n, tc->rec->size * n, false, true) : nullptr;
}

void *memory_alloc_plain(size_t n, bool zeroed)
{
  return new_block(nullptr, n, n, zeroed, false);
}

namespace {

// n plain blocks, the k-th of bytes(k), into out; false, with none made, when they cannot all be
// had. Unless a test limits allocations, they are carved as one run when a group is open.
template <typename Bytes> bool plain_blocks(size_t n, Bytes bytes, void **out)
{
  size_t total = 0;
  for (size_t k = 0; k < n; k++)
    total += memory_block_room(bytes(k));
  CORBA_unsigned_long at = 0;
  char *run = n > 1 && allocations_left.load(std::memory_order_relaxed) < 0
                  ? static_cast<char *>(memory_arena_carve(total, n, nullptr, &at))
                  : nullptr;
  for (size_t k = 0; k < n; k++) {
    if (run) {
      auto *h = reinterpret_cast<BlockHeader *>(run);
      *h = {nullptr, static_cast<CORBA_unsigned_long>(bytes(k)), at};
      out[k] = values_of(h);
      run += memory_block_room(bytes(k));
      at += static_cast<CORBA_unsigned_long>(memory_block_room(bytes(k)));
    } else if (!(out[k] = memory_alloc_plain(bytes(k), false))) {
      while (k > 0)
        memory_free_shallow(out[--k]);
      return false;
    }
  }
  return true;
}

// Copies n bytes, as memcpy does, without a call for the few bytes of a name: two overlapping
// loads and stores cover any n up to twice their width.
inline void copy_short(char *to, const char *from, size_t n)
{
  auto copy_ends = [to, from, n](auto word) {
    decltype(word) head, tail;
    memcpy(&head, from, sizeof head);
    memcpy(&tail, from + n - sizeof tail, sizeof tail);
    memcpy(to, &head, sizeof head);
    memcpy(to + n - sizeof tail, &tail, sizeof tail);
  };
  if (n > 16)
    memcpy(to, from, n);
  else if (n >= 8)
    copy_ends(uint64_t{});
  else if (n >= 4)
    copy_ends(uint32_t{});
  else if (n >= 2)
    copy_ends(uint16_t{});
  else if (n == 1)
    *to = *from;
}

} // namespace

bool memory_alloc_plain_blocks(size_t bytes, size_t n, void **out)
{
  return plain_blocks(
      n, [bytes](size_t) { return bytes; }, out);
}

void *memory_grow_values(void *mem, size_t n)
{
  BlockHeader *h = header_of(mem);
  CORBA_TypeCode tc = h->tc;
  const size_t old = h->count, size = tc ? tc->rec->size : 0;
  if (!tc || h->where == kEmbedded || n < old || n > UINT32_MAX ||
      (size != 0 && n > kMaxBlockBytes / size) || !memory_allocation_allowed())
    return nullptr;
  BlockHeader *grown;
  if (h->where == kFromMalloc && !moves_on_growth.load(std::memory_order_relaxed)) {
    grown = static_cast<BlockHeader *>(realloc(h, kBlockHeaderRoom + size * n));
  } else if ((grown = static_cast<BlockHeader *>(malloc(kBlockHeaderRoom + size * n)))) {
    // The block moves out of its arena, or to new memory, taking a type reference along.
    memcpy(grown, h, kBlockHeaderRoom + size * old);
    orb_duplicate(tc);
    release_block(h);
  }
  if (!grown)
    return nullptr;
  grown->where = kFromMalloc;
  grown->count = static_cast<CORBA_unsigned_long>(n);
  memset(values_of(grown) + size * old, 0, size * (n - old));
  memory_mark_owned_values(values_of(grown) + size * old, tc, n - old);
  return values_of(grown);
}

size_t memory_block_count(const void *mem)
{
  return header_of(mem)->count;
}

CORBA_TypeCode memory_block_type(const void *mem, size_t *count)
{
  const BlockHeader *h = header_of(mem);
  *count = h->count;
  return h->tc;
}

void memory_free_shallow(void *mem)
{
  if (mem)
    release_block(header_of(mem));
}

CORBA_any *memory_embed_any(void *storage, CORBA_TypeCode type, void *value, CORBA_boolean release)
{
  auto *h = static_cast<BlockHeader *>(storage);
  *h = {&TC_CORBA_any_struct, 1, kEmbedded};
  auto *any = reinterpret_cast<CORBA_any *>(values_of(h));
  *any = {type, value, release};
  return any;
}

void memory_free_any_record(CORBA_any *any)
{
  if (any && header_of(any)->where == kEmbedded)
    memory_free_any_contents(any);
  else
    Nuvak_free(any);
}

void memory_free_holder(void *mem, CORBA_any *any)
{
  // The common case, a component's record: its any views its parent's value and names a
  // constant type, so nothing but the record itself is released.
  if (!any || any->_release || (any->_type && orb_tc_counted(any->_type)) ||
      header_of(any)->where != kEmbedded)
    memory_free_any_record(any);
  memory_free_shallow(mem);
}

CORBA_char *memory_member_name_dup(CORBA_TypeCode ut, CORBA_unsigned_long i)
{
  CORBA_char *name;
  return memory_member_names_dup(ut, i, 1, &name) ? name : nullptr;
}

bool memory_member_names_dup(CORBA_TypeCode ut, CORBA_unsigned_long first, size_t n,
                             CORBA_char **out)
{
  // Made TypeCodes know their names' lengths; the built-in ones are measured.
  const size_t *ends = ut->rec->subname_ends;
  auto bytes = [ut, ends, first](size_t k) {
    return ends ? ends[first + k + 1] - ends[first + k]
                : strlen(orb_or_empty(ut->rec->subnames[first + k])) + 1;
  };
  if (!plain_blocks(n, bytes, reinterpret_cast<void **>(out)))
    return false;
  for (size_t k = 0; k < n; k++)
    copy_short(out[k], orb_or_empty(ut->rec->subnames[first + k]), header_of(out[k])->count);
  return true;
}

void *memory_alloc_record(size_t n)
{
  return memory_allocation_allowed() ? g_try_malloc0(n) : nullptr;
}

bool memory_dup_name(const char *s, CORBA_char **out)
{
  *out = nullptr;
  if (!s)
    return true;
  const size_t n = strlen(s) + 1;
  if ((*out = static_cast<CORBA_char *>(memory_alloc_record(n))))
    memcpy(*out, s, n);
  return *out != nullptr;
}

namespace {

// Frees a block whose values own something: the walk, then the block, in the free's bracket.
// Kept out of Nuvak_free, so that the common frees (strings) save no registers for it.
[[gnu::noinline]] void free_walked(BlockHeader *h)
{
  memory_free_begin();
  memory_free_values(values_of(h), orb_unalias(h->tc), h->count);
  release_block(h);
  memory_free_end();
}

} // namespace

extern "C" void Nuvak_free(void *mem)
{
  if (!mem)
    return;
  BlockHeader *h = header_of(mem);
  if (!h->tc || !(h->tc->rec->flags & kTcOwns))
    return release_block(h); // nothing to walk: a string, or values that own nothing
  free_walked(h);
}
