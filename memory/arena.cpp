// Arenas: the small blocks one call makes for one result, carved in order from one chunk while
// the call's MemoryGroup lives on its thread. The whole rule: an arena counts its live blocks,
// plus kCarving while it is carved; whoever brings the count to zero (the last block's free, on
// any thread, or the group's close) frees the arena. Given-back blocks are poisoned for ASan.
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "memory/internal.h"
#include "orb/orb.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define RUNNING_ON_VALGRIND 0
#endif

namespace {

struct Arena {
  std::atomic<CORBA_unsigned_long> live; // blocks not yet given back, plus kCarving
  CORBA_unsigned_long bytes;             // the chunk's size, this header included
  bool mapped;                           // a mapping of its own (map_arena), else malloc's
  // Owned: one reference for every block of this type (flagged kArenaTypeHeld), so that making
  // and freeing them changes no count; the first counted type of the arena's blocks.
  CORBA_TypeCode type;
};
constexpr size_t kArenaRoom = 32; // blocks start this far in
static_assert(sizeof(Arena) <= kArenaRoom, "the arena header fits");
constexpr CORBA_unsigned_long kCarving = 1u << 30;
constexpr size_t kFirstArenaBytes = 4096, kMaxArenaBytes = 65536;
// A call that makes only a few blocks (a DynAny over a small value) takes them from malloc.
constexpr unsigned kBlocksBeforeArena = 8;
// Once a group has had this much from malloc, its next arenas are 2 MiB mappings of its own,
// asked for huge pages: a fresh page then costs one fault per 2 MiB, not one per 4 KiB.
constexpr size_t kMallocBytesBeforeMaps = size_t{256} << 10, kMappedBytes = size_t{2} << 20;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMapArenas = false; // the checkers see only malloc's memory
#else
constexpr bool kMapArenas = true;
#endif

} // namespace

[[gnu::tls_model("initial-exec")]] __thread MemoryOpenGroup memory_open_group;
[[gnu::tls_model("initial-exec")]] __thread MemoryPendingFrees memory_pending_frees;

namespace {

// A thread keeps one dead malloc arena for its next group, so that a call that makes a group
// each time (members as DynAnys) takes no allocator call for it. Its blocks stay poisoned while
// it is kept; it goes when the thread ends, after which the thread keeps none.
struct Spare {
  Arena *arena;
  bool ended;
};
ORB_THREAD_LOCAL Spare spare;
// Constructed when a thread first keeps an arena, which registers its destructor. (It writes
// into spare, not into itself: stores into an object that is being destroyed may be dropped.)
struct SpareOwner {
  ~SpareOwner()
  {
    spare.ended = true;
    if (spare.arena)
      ASAN_UNPOISON_MEMORY_REGION(spare.arena, spare.arena->bytes);
    free(std::exchange(spare.arena, nullptr));
  }
};
ORB_THREAD_LOCAL SpareOwner spare_owner;

void arena_drop(Arena *arena, CORBA_unsigned_long n)
{
  // Giving back every block still live, the caller is the only one who can touch the count: the
  // last drop needs no atomic update (the load still sees every other thread's drops).
  if (arena->live.load(std::memory_order_acquire) != n &&
      arena->live.fetch_sub(n, std::memory_order_acq_rel) != n)
    return;
  CORBA_TypeCode type = arena->type;
  ASAN_UNPOISON_MEMORY_REGION(arena, arena->bytes); // free and munmap take it whole
  if (arena->mapped) {
    munmap(arena, arena->bytes);
  } else if (!spare.arena && !spare.ended) {
    SpareOwner *owner = &spare_owner; // reaching it registers its destructor
    asm volatile("" : : "r"(owner));
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(arena) + kArenaRoom,
                              arena->bytes - kArenaRoom);
    spare.arena = arena;
  } else {
    free(arena);
  }
  memory_release_type(type);
}

Arena *arena_at(char *p)
{
  return reinterpret_cast<Arena *>(p);
}

void arena_close(MemoryOpenGroup &g)
{
  if (g.arena)
    arena_drop(arena_at(g.arena), kCarving - g.carved);
  g.arena = nullptr;
  g.type = nullptr;
  g.used = g.limit = 0;
  g.carved = 0;
}

// A zero-filled mapping of kMappedBytes on a boundary of as many; null when none can be had.
Arena *map_arena()
{
  void *got =
      mmap(nullptr, 2 * kMappedBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED)
    return nullptr;
  char *p = static_cast<char *>(got);
  auto *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + kMappedBytes - 1) &
                                         ~(kMappedBytes - 1));
  if (start != p)
    munmap(p, static_cast<size_t>(start - p));
  munmap(start + kMappedBytes, static_cast<size_t>(p + kMappedBytes - start));
  madvise(start, kMappedBytes, MADV_HUGEPAGE);
  return reinterpret_cast<Arena *>(start);
}

[[gnu::noinline]] bool arena_start(MemoryOpenGroup &g, size_t room)
{
  arena_close(g);
  if (RUNNING_ON_VALGRIND) // every block malloc's own, so that each is checked on its own
    return false;
  Arena *arena = kMapArenas && g.malloced >= kMallocBytesBeforeMaps ? map_arena() : nullptr;
  const bool mapped = arena != nullptr;
  size_t bytes = kMappedBytes;
  if (!mapped) {
    bytes = g.next_bytes < kArenaRoom + room ? kArenaRoom + room : g.next_bytes;
    g.next_bytes = bytes < kMaxArenaBytes ? 2 * bytes : kMaxArenaBytes;
    if (spare.arena && spare.arena->bytes >= bytes) {
      arena = spare.arena;
      spare.arena = nullptr;
      bytes = arena->bytes;
    } else if (!(arena = static_cast<Arena *>(malloc(bytes)))) {
      return false;
    }
    g.malloced += bytes;
  }
  new (&arena->live) std::atomic<CORBA_unsigned_long>(kCarving);
  arena->bytes = static_cast<CORBA_unsigned_long>(bytes);
  arena->mapped = mapped;
  arena->type = nullptr;
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(arena) + kArenaRoom, bytes - kArenaRoom);
  g.arena = reinterpret_cast<char *>(arena);
  g.used = kArenaRoom;
  g.limit = bytes;
  return true;
}

} // namespace

void *memory_arena_carve_more(size_t room, CORBA_unsigned_long blocks, CORBA_TypeCode tc,
                              CORBA_unsigned_long *where)
{
  MemoryOpenGroup &g = memory_open_group;
  if (g.depth == 0 || room > kMaxArenaBlock * blocks)
    return nullptr;
  if (g.used + room > g.limit &&
      ((!g.arena && (g.asked += blocks) <= kBlocksBeforeArena) || !arena_start(g, room)))
    return nullptr;
  // The arena holds the first counted type of its blocks (constants are never counted).
  if (tc && !g.type && orb_tc_counted(tc))
    g.type = arena_at(g.arena)->type = static_cast<CORBA_TypeCode>(orb_duplicate(tc));
  char *block = g.arena + g.used;
  *where = static_cast<CORBA_unsigned_long>(g.used) | (tc && tc == g.type ? kArenaTypeHeld : 0);
  g.used += room;
  g.carved += blocks;
  ASAN_UNPOISON_MEMORY_REGION(block, room);
  return block;
}

void memory_arena_give_back_more(void *block, size_t room, CORBA_unsigned_long where)
{
  ASAN_POISON_MEMORY_REGION(block, room);
  char *arena = static_cast<char *>(block) - (where & ~15u);
  MemoryPendingFrees &p = memory_pending_frees;
  if (p.depth == 0)
    return arena_drop(arena_at(arena), 1);
  char *old = p.arena;
  const CORBA_unsigned_long n = p.n;
  p.arena = arena;
  p.n = 1;
  if (old)
    arena_drop(arena_at(old), n);
}

void memory_release_counted_type(CORBA_TypeCode tc)
{
  MemoryPendingFrees &p = memory_pending_frees;
  if (p.depth == 0)
    return orb_release_refs(tc, 1);
  if (p.type == tc) {
    p.type_n++;
    return;
  }
  // The old type goes once the new one is counted: its release can free more (its labels).
  CORBA_TypeCode old = p.type;
  const CORBA_long n = p.type_n;
  p.type = tc;
  p.type_n = 1;
  orb_release_refs(old, n);
}

void memory_free_flush()
{
  // The depth is back to 0; the updates count what they free again (a TypeCode's labels), so
  // they run under a bracket of their own until none waits.
  MemoryPendingFrees &p = memory_pending_frees;
  p.depth = 1;
  while (p.arena || p.type) {
    if (char *arena = p.arena) {
      p.arena = nullptr;
      arena_drop(arena_at(arena), p.n);
    }
    if (CORBA_TypeCode tc = p.type) {
      p.type = nullptr;
      orb_release_refs(tc, p.type_n);
    }
  }
  p.depth = 0;
}

MemoryGroup::MemoryGroup(size_t bytes)
{
  MemoryOpenGroup &g = memory_open_group;
  if (g.depth++ != 0)
    return;
  const size_t want = kArenaRoom + bytes;
  g.next_bytes =
      want < kFirstArenaBytes ? kFirstArenaBytes : (want > kMaxArenaBytes ? kMaxArenaBytes : want);
  g.asked = bytes ? kBlocksBeforeArena : 0;
  g.malloced = 0;
}

MemoryGroup::~MemoryGroup()
{
  if (--memory_open_group.depth == 0)
    arena_close(memory_open_group);
}

bool memory_group_open()
{
  return memory_open_group.depth != 0;
}

size_t memory_group_bytes(size_t n)
{
  return memory_block_room(n);
}
