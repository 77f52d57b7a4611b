// Value blocks: every block the ORB hands out is a header (its TypeCode, how many values, where
// its memory lies) and then its values, so that one free releases everything they hold, to any
// depth. A block is malloc's, or lies in an arena (see arena.cpp), or inside another record; this
// file alone touches the header.
#include <glib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory/arena.h"
#include "orb/orb.h"

namespace {

struct BlockHeader {
  CORBA_TypeCode tc;         // owned reference; null for a plain block (a string)
  CORBA_unsigned_long count; // values in the block (bytes, for a plain block)
  // kFromMalloc, kEmbedded, or the header's offset in its arena (a multiple of 16), with
  // kArenaTypeHeld when the arena holds tc's reference for the block
  CORBA_unsigned_long where;
};
static_assert(sizeof(BlockHeader) <= kBlockHeaderRoom, "the header fits before the values");
static_assert(kEmbeddedAnyBytes == kBlockHeaderRoom + sizeof(CORBA_any), "an embedded any's room");
constexpr CORBA_unsigned_long kFromMalloc = 0;
// Inside another record: a free releases what its values hold and leaves the memory alone.
constexpr CORBA_unsigned_long kEmbedded = 1;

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

size_t block_bytes(const BlockHeader *h)
{
  return kBlockHeaderRoom + (h->tc ? h->tc->rec->size * h->count : size_t{h->count});
}

// malloc gives the top of its heap back to the system once it holds more than twice the largest
// block malloc had mapped: a DynAny's copy of a large value and the value handed out from it,
// both freed, would reach that each round trip and fault every page in again (W1 23 times
// slower). A large block made outside a group (one handed out, not a DynAny's or a decoder's)
// is therefore asked for 2 MiB longer than it needs, which keeps such a pair below that mark.
size_t large_block_pad(size_t bytes)
{
  constexpr size_t kLarge = size_t{2} << 20;
  return bytes >= kLarge && !memory_group_open() ? kLarge : 0;
}

// A block for count values of tc (plain when tc is null) of `bytes` in all; from the thread's
// open group unless alone. Null when it cannot be had.
void *new_block(CORBA_TypeCode tc, size_t count, size_t bytes, bool zeroed, bool alone)
{
  if (bytes > kMaxBlockBytes || count > UINT32_MAX || !memory_allocation_allowed())
    return nullptr;
  CORBA_unsigned_long where = kFromMalloc;
  const size_t room = orb_block_room(bytes);
  void *raw =
      alone || room > kMaxArenaBlock ? nullptr : memory_arena_carve_fast(room, 1, tc, &where);
  if (raw && zeroed)
    memset(raw, 0, kBlockHeaderRoom + bytes);
  if (!raw) {
    const size_t asked = kBlockHeaderRoom + bytes + large_block_pad(bytes);
    raw = zeroed ? calloc(1, asked) : malloc(asked);
  }
  if (!raw)
    return nullptr;
  auto *h = static_cast<BlockHeader *>(raw);
  h->tc = tc;
  if (tc && !(where & kArenaTypeHeld))
    orb_duplicate(tc);
  h->count = static_cast<CORBA_unsigned_long>(count);
  h->where = where;
  return values_of(h);
}

// Gives the block's memory back; its values hold nothing any more and its type is let go after.
void free_block_memory(BlockHeader *h)
{
  if (h->where == kFromMalloc)
    free(h);
  else if (h->where != kEmbedded)
    memory_arena_free_one(h, orb_block_room(block_bytes(h) - kBlockHeaderRoom), h->where);
}

[[gnu::noinline]] void release_block_general(BlockHeader *h)
{
  CORBA_TypeCode tc = h->where == kEmbedded || (h->where & kArenaTypeHeld) ? nullptr : h->tc;
  free_block_memory(h);
  memory_release_type(tc);
}

// The common case makes no call: a plain arena block, or one whose type its arena holds, freed
// while a free under way counts the frees of its arena.
[[gnu::always_inline]] inline void release_block(BlockHeader *h)
{
  const CORBA_unsigned_long where = h->where;
  const MemoryPendingFrees &p = memory_pending_frees;
  if (ORB_LIKELY(where > kEmbedded && (!h->tc || (where & kArenaTypeHeld)) && p.depth != 0 &&
                 p.arena == reinterpret_cast<char *>(h) - (where & ~15u))) {
    ASAN_POISON_MEMORY_REGION(h, orb_block_room(block_bytes(h) - kBlockHeaderRoom));
    memory_pending_frees.n++;
    return;
  }
  release_block_general(h);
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
  if (!orb_is_typecode(tc))
    return nullptr;
  const size_t size = tc->rec->size;
  if (size != 0 && n > kMaxBlockBytes / size)
    return nullptr;
  void *mem = new_block(tc, n, size * n, zeroed, false);
  if (mem && zeroed)
    memory_mark_owned_values(mem, tc, n);
  return mem;
}

void *memory_alloc_values_alone(CORBA_TypeCode tc, size_t n)
{
  if (!orb_is_typecode(tc))
    return nullptr;
  const size_t size = tc->rec->size;
  if (size != 0 && n > kMaxBlockBytes / size)
    return nullptr;
  return new_block(tc, n, size * n, false, true);
}

void *memory_alloc_plain(size_t n, bool zeroed)
{
  return new_block(nullptr, n, n, zeroed, false);
}

namespace {

// Makes n plain blocks, the k-th of size(k) bytes, into out; false, with none made, when they
// cannot all be had. Unless a test limits allocations, they are carved together when a group is
// open: one look at the group for the lot.
template <typename Size> bool alloc_plain_run(size_t n, Size size, void **out)
{
  constexpr size_t kMostInRun = 64;
  if (allocations_left.load(std::memory_order_relaxed) < 0 && n > 1 && n <= kMostInRun) {
    CORBA_unsigned_long sizes[kMostInRun];
    size_t total = 0;
    for (size_t k = 0; k < n; k++) {
      sizes[k] = static_cast<CORBA_unsigned_long>(size(k));
      total += orb_block_room(sizes[k]);
    }
    CORBA_unsigned_long at;
    if (char *run = static_cast<char *>(
            memory_arena_carve_fast(total, static_cast<CORBA_unsigned_long>(n), nullptr, &at))) {
      for (size_t k = 0; k < n; k++) {
        auto *h = reinterpret_cast<BlockHeader *>(run);
        h->tc = nullptr;
        h->count = sizes[k];
        h->where = at;
        out[k] = values_of(h);
        run += orb_block_room(sizes[k]);
        at += static_cast<CORBA_unsigned_long>(orb_block_room(sizes[k]));
      }
      return true;
    }
  }
  for (size_t k = 0; k < n; k++) {
    out[k] = memory_alloc_plain(size(k), false);
    if (!out[k]) {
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
  if (n >= 8 && n <= 16)
    copy_ends(uint64_t{});
  else if (n >= 4 && n < 8)
    copy_ends(uint32_t{});
  else if (n >= 2 && n < 4)
    copy_ends(uint16_t{});
  else if (n == 1)
    *to = *from;
  else if (n > 16)
    memcpy(to, from, n);
}

// The bytes of member i's name, its terminator included.
inline size_t name_bytes(CORBA_TypeCode ut, size_t i)
{
  // Made TypeCodes know their names' lengths; the built-in ones are measured.
  const size_t *ends = ut->rec->subname_ends;
  return ends ? ends[i + 1] - ends[i] : strlen(orb_or_empty(ut->rec->subnames[i])) + 1;
}

} // namespace

bool memory_alloc_plain_blocks(size_t bytes, size_t n, void **out)
{
  return alloc_plain_run(
      n, [bytes](size_t) { return bytes; }, out);
}

void *memory_grow_values(void *mem, size_t n)
{
  BlockHeader *h = header_of(mem);
  CORBA_TypeCode tc = h->tc;
  const size_t old = h->count;
  if (!tc || h->where == kEmbedded || n < old || n > UINT32_MAX ||
      (tc->rec->size != 0 && n > kMaxBlockBytes / tc->rec->size) || !memory_allocation_allowed())
    return nullptr;
  const size_t size = tc->rec->size;
  BlockHeader *grown;
  if (h->where == kFromMalloc && !moves_on_growth.load(std::memory_order_relaxed)) {
    grown = static_cast<BlockHeader *>(realloc(h, kBlockHeaderRoom + size * n));
  } else {
    // An arena block leaves its arena for a block of its own, taking its type reference along.
    grown = static_cast<BlockHeader *>(malloc(kBlockHeaderRoom + size * n));
    if (grown) {
      if (h->where & kArenaTypeHeld)
        orb_duplicate(tc);
      memcpy(grown, h, kBlockHeaderRoom + size * old);
      free_block_memory(h);
    }
  }
  if (!grown)
    return nullptr;
  grown->where = kFromMalloc;
  grown->count = static_cast<CORBA_unsigned_long>(n);
  char *added = values_of(grown) + size * old;
  memset(added, 0, size * (n - old));
  memory_mark_owned_values(added, tc, n - old);
  return values_of(grown);
}

size_t memory_block_count(const void *mem)
{
  return header_of(mem)->count;
}

void memory_free_shallow(void *mem)
{
  if (mem)
    release_block(header_of(mem));
}

CORBA_any *memory_embed_any(void *storage, CORBA_TypeCode type, void *value, CORBA_boolean release)
{
  auto *h = static_cast<BlockHeader *>(storage);
  h->tc = &TC_CORBA_any_struct;
  h->count = 1;
  h->where = kEmbedded;
  auto *any = reinterpret_cast<CORBA_any *>(values_of(h));
  any->_type = type;
  any->_value = value;
  any->_release = release;
  return any;
}

void memory_free_any_record(CORBA_any *any)
{
  if (!any)
    return;
  if (header_of(any)->where == kEmbedded)
    memory_free_any_contents(any);
  else
    Nuvak_free(any);
}

void memory_free_holder(void *mem, CORBA_any *any)
{
  // The common case, a component's record: its embedded any views its parent's value and names
  // a constant type, so there is nothing to release but the record itself.
  CORBA_TypeCode type = any ? any->_type : nullptr;
  if (!any || header_of(any)->where != kEmbedded || (any->_release && any->_value) ||
      (type && __atomic_load_n(&type->parent.refs, __ATOMIC_RELAXED) >= 0))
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
  auto size = [ut, first](size_t k) { return name_bytes(ut, first + k); };
  if (!alloc_plain_run(n, size, reinterpret_cast<void **>(out)))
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
  *out = static_cast<CORBA_char *>(memory_alloc_record(n));
  if (*out)
    memcpy(*out, s, n);
  return *out != nullptr;
}

extern "C" {

size_t Nuvak_gather_alloc_info(CORBA_TypeCode tc)
{
  return orb_is_typecode(tc) ? tc->rec->size : 0;
}

void *Nuvak_alloc_by_tc(CORBA_TypeCode tc)
{
  return memory_alloc_values(tc, 1, true);
}

void *Nuvak_alloc_tcval(CORBA_TypeCode tc, size_t n)
{
  return memory_alloc_values(tc, n, true);
}

void Nuvak_free(void *mem)
{
  if (!mem)
    return;
  BlockHeader *h = header_of(mem);
  if (!h->tc || !(h->tc->rec->flags & kTcOwns)) {
    if (h->where != kEmbedded)
      release_block(h);
    return;
  }
  memory_free_begin();
  memory_free_values(values_of(h), orb_unalias(h->tc), h->count);
  if (h->where != kEmbedded)
    release_block(h);
  memory_free_end();
}

void Nuvak_free_T(void *mem)
{
  Nuvak_free(mem);
}

void CORBA_free(void *mem)
{
  Nuvak_free(mem);
}

void *Nuvak_small_alloc(CORBA_TypeCode seq_tc)
{
  return memory_alloc_values(seq_tc, 1, true);
}

void *Nuvak_small_allocbuf(CORBA_TypeCode seq_tc, CORBA_unsigned_long n)
{
  if (!orb_is_typecode(seq_tc) || orb_unalias(seq_tc)->rec->kind != CORBA_tk_sequence)
    return nullptr;
  return memory_alloc_values(orb_unalias(seq_tc)->rec->subtypes[0], n, true);
}

CORBA_char *CORBA_string_alloc(CORBA_unsigned_long len)
{
  if (len >= kMaxBlockBytes)
    return nullptr;
  return static_cast<CORBA_char *>(memory_alloc_plain(size_t{len} + 1, true));
}

CORBA_char *CORBA_string_dup(const CORBA_char *str)
{
  if (!str)
    return nullptr;
  const size_t n = strlen(str) + 1;
  auto *copy = static_cast<CORBA_char *>(memory_alloc_plain(n, false));
  if (copy)
    memcpy(copy, str, n);
  return copy;
}

CORBA_wchar *CORBA_wstring_alloc(CORBA_unsigned_long len)
{
  if (len >= kMaxBlockBytes / sizeof(CORBA_wchar))
    return nullptr;
  return static_cast<CORBA_wchar *>(
      memory_alloc_plain((size_t{len} + 1) * sizeof(CORBA_wchar), true));
}

CORBA_wchar *CORBA_wstring_dup(const CORBA_wchar *str)
{
  if (!str)
    return nullptr;
  size_t n = 0;
  while (str[n])
    n++;
  const size_t bytes = (n + 1) * sizeof(CORBA_wchar);
  auto *copy = static_cast<CORBA_wchar *>(memory_alloc_plain(bytes, false));
  if (copy)
    memcpy(copy, str, bytes);
  return copy;
}

CORBA_any *CORBA_any__alloc(void)
{
  return static_cast<CORBA_any *>(memory_alloc_values(&TC_CORBA_any_struct, 1, true));
}

} // extern "C"
