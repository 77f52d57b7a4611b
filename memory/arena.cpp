// Arenas: the small blocks one call makes for one result, carved in order from a malloc chunk
// while the call's MemoryGroup lives on its thread. The whole rule: an arena counts its live
// blocks, plus a bias while it is carved; whoever brings the count to zero (the last block's
// free, from any thread, or the group's close) frees the arena. Freed blocks are poisoned for ASan.
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "memory/arena.h"
#include "orb/orb.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define NUVAK_RUNNING_ON_VALGRIND RUNNING_ON_VALGRIND
#else
#define NUVAK_RUNNING_ON_VALGRIND 0
#endif

namespace {

#if defined(NUVAK_ASAN) || defined(__SANITIZE_THREAD__)
constexpr bool kMapArenas = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kMapArenas = false;
#else
constexpr bool kMapArenas = true;
#endif
#else
constexpr bool kMapArenas = true;
#endif

struct Arena {
  std::atomic<CORBA_unsigned_long> live; // blocks not yet freed, plus kCarving while carved
  CORBA_unsigned_long bytes;             // the chunk's size, this header included
  CORBA_unsigned_long mapped;            // a mapping of its own (see map_arena), else malloc's
  // Owned: one reference held for all the blocks of this type (flagged kArenaTypeHeld), so
  // that making and freeing them changes no count (with the batched frees, W5 25 % faster); null
  // until the first typed block. TypeCodes own no arena memory, so the arena never holds a type
  // that holds it.
  CORBA_TypeCode type;
};
constexpr size_t kArenaRoom = 32; // blocks start this far in, keeping malloc's alignment
static_assert(sizeof(Arena) <= kArenaRoom, "the arena header fits");
// The carving thread counts its blocks alone; closing trades the bias for that count at once.
constexpr CORBA_unsigned_long kCarving = 1u << 30;
constexpr size_t kFirstArenaBytes = 4096;
constexpr size_t kMaxArenaBytes = 65536;
// A group that goes on making arenas takes them as huge-page mappings of its own once it has
// had this much from malloc: fresh memory then costs one fault per 2 MiB instead of one per
// page, and the mapping goes back to the system with its last block (W9 5.1 -> 2.1 ms).
constexpr size_t kMallocBytesBeforeMaps = size_t{256} << 10;
constexpr size_t kMappedArenaBytes = size_t{2} << 20;
static_assert(kMappedArenaBytes / 16 < kCarving, "the bias exceeds any arena's blocks");
// A group's first few blocks come from malloc: a call that makes only a few (a DynAny over a
// small value) gains nothing from an arena, and should not hold a chunk for them.
constexpr unsigned kBlocksBeforeArena = 8;

} // namespace

[[gnu::tls_model("initial-exec")]] __thread MemoryOpenGroup memory_open_group;
[[gnu::tls_model("initial-exec")]] __thread MemoryPendingFrees memory_pending_frees;

namespace {

// A zero-filled mapping of kMappedArenaBytes on a boundary of as many, asked for huge pages; null
// when none can be had. The sanitizers and valgrind see only malloc's memory.
Arena *map_arena()
{
  if (!kMapArenas)
    return nullptr;
  const size_t len = kMappedArenaBytes;
  void *got = mmap(nullptr, 2 * len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED)
    return nullptr;
  char *p = static_cast<char *>(got);
  char *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + len - 1) & ~(len - 1));
  if (start != p)
    munmap(p, static_cast<size_t>(start - p));
  if (start + len != p + 2 * len)
    munmap(start + len, static_cast<size_t>(p + 2 * len - (start + len)));
  madvise(start, len, MADV_HUGEPAGE);
  return reinterpret_cast<Arena *>(start);
}

// A thread keeps one dead malloc arena for its next group, so that a call that makes a group
// each time (members as DynAnys) takes no allocator call for it: W6 10 % faster. The spare is
// poisoned for ASan while kept, and goes when the thread ends; frees made later in the exit
// pass straight through.
struct SpareArena {
  Arena *arena = nullptr;
  bool armed = false;  // this thread's exit hook is registered
  bool closed = false; // and has run
};
ORB_THREAD_LOCAL SpareArena spare;

struct SpareArenaHook {
  SpareArenaHook()
  {
    spare.armed = true;
  }
  ~SpareArenaHook()
  {
    spare.closed = true;
    if (Arena *arena = spare.arena) {
      spare.arena = nullptr;
      ASAN_UNPOISON_MEMORY_REGION(arena, kArenaRoom);
      ASAN_UNPOISON_MEMORY_REGION(arena, arena->bytes);
      free(arena);
    }
  }
};
// Constructed on a thread when it first makes an arena, which registers its destructor.
ORB_THREAD_LOCAL SpareArenaHook spare_hook;

// The thread's spare when it holds at least bytes, taken out; null otherwise.
Arena *spare_take(size_t bytes)
{
  Arena *arena = spare.arena;
  if (!arena)
    return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(arena, kArenaRoom);
  if (arena->bytes < bytes) {
    ASAN_POISON_MEMORY_REGION(arena, kArenaRoom);
    return nullptr;
  }
  spare.arena = nullptr;
  return arena;
}

void arena_drop(Arena *arena, CORBA_unsigned_long n)
{
  if (arena->live.fetch_sub(n, std::memory_order_acq_rel) != n)
    return;
  memory_release_type(arena->type);
  arena->type = nullptr;
  if (arena->mapped) {
    munmap(arena, arena->bytes);
    return;
  }
  if (!spare.arena && spare.armed && !spare.closed) {
    ASAN_POISON_MEMORY_REGION(arena, arena->bytes);
    spare.arena = arena;
    return;
  }
  ASAN_UNPOISON_MEMORY_REGION(arena, arena->bytes);
  free(arena);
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
  g.limit = 0;
  g.type = nullptr;
  g.carved = 0;
}

[[gnu::noinline]] bool arena_start(MemoryOpenGroup &g, size_t n)
{
  arena_close(g);
  // Under valgrind every block is malloc's own, so that each is checked on its own.
  if (NUVAK_RUNNING_ON_VALGRIND)
    return false;
  size_t bytes = g.next_bytes ? g.next_bytes : kFirstArenaBytes;
  g.next_bytes = bytes < kMaxArenaBytes ? 2 * bytes : kMaxArenaBytes;
  if (bytes < kArenaRoom + n)
    bytes = kArenaRoom + n;
  Arena *arena = g.malloced >= kMallocBytesBeforeMaps ? map_arena() : nullptr;
  const bool mapped = arena != nullptr;
  if (mapped) {
    bytes = kMappedArenaBytes;
  } else {
    if (!spare.armed) {
      SpareArenaHook *hook = &spare_hook; // reaching it registers its destructor
      asm volatile("" : : "r"(hook));
    }
    arena = spare_take(bytes);
    if (arena)
      bytes = arena->bytes;
    else
      arena = static_cast<Arena *>(malloc(bytes));
    if (!arena)
      return false;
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

void *memory_arena_carve(size_t n, CORBA_unsigned_long blocks, CORBA_TypeCode tc,
                         CORBA_unsigned_long *where)
{
  MemoryOpenGroup &g = memory_open_group;
  if (g.depth == 0 || n > kMaxArenaBlock * blocks ||
      (!g.arena && (g.asked += blocks) <= kBlocksBeforeArena))
    return nullptr;
  if (g.used + n > g.limit) {
    if (!arena_start(g, n))
      return nullptr;
  }
  Arena *arena = arena_at(g.arena);
  char *block = g.arena + g.used;
  *where = static_cast<CORBA_unsigned_long>(g.used);
  // Constants are never counted: the arena holds the first type that is.
  if (tc && !arena->type && __atomic_load_n(&tc->parent.refs, __ATOMIC_RELAXED) >= 0)
    g.type = arena->type = static_cast<CORBA_TypeCode>(orb_duplicate(tc));
  if (tc && arena->type == tc)
    *where |= kArenaTypeHeld;
  g.used += n;
  g.carved += blocks;
  ASAN_UNPOISON_MEMORY_REGION(block, n);
  return block;
}

void memory_arena_free(void *block, size_t n, CORBA_unsigned_long where)
{
  ASAN_POISON_MEMORY_REGION(block, n);
  char *arena = static_cast<char *>(block) - (where & ~15u);
  MemoryPendingFrees &p = memory_pending_frees;
  if (p.depth == 0) {
    arena_drop(arena_at(arena), 1);
  } else if (p.arena == arena) {
    p.n++;
  } else {
    if (p.arena)
      arena_drop(arena_at(p.arena), p.n);
    p.arena = arena;
    p.n = 1;
  }
}

void memory_free_begin()
{
  memory_pending_frees.depth++;
}

void memory_release_counted_type(CORBA_TypeCode tc)
{
  MemoryPendingFrees &p = memory_pending_frees;
  if (p.depth == 0) {
    orb_release_refs(tc, 1);
  } else if (p.type == tc) {
    p.type_n++;
  } else {
    CORBA_TypeCode old = p.type;
    const CORBA_long n = p.type_n;
    p.type = tc;
    p.type_n = 1;
    orb_release_refs(old, n);
  }
}

void memory_free_end()
{
  MemoryPendingFrees &p = memory_pending_frees;
  if (p.depth > 1) {
    p.depth--;
    return;
  }
  // What the updates free may batch more (a TypeCode's labels), so they run until none waits.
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

MemoryGroup::MemoryGroup()
{
  memory_open_group.depth++;
}

MemoryGroup::MemoryGroup(size_t bytes)
{
  MemoryOpenGroup &g = memory_open_group;
  if (g.depth++ == 0) {
    const size_t want = kArenaRoom + bytes;
    g.next_bytes = want < kFirstArenaBytes ? kFirstArenaBytes
                                           : (want > kMaxArenaBytes ? kMaxArenaBytes : want);
    g.asked = kBlocksBeforeArena;
  }
}

MemoryGroup::~MemoryGroup()
{
  MemoryOpenGroup &g = memory_open_group;
  if (--g.depth == 0) {
    arena_close(g);
    g.asked = 0;
    g.next_bytes = kFirstArenaBytes;
    g.malloced = 0;
  }
}

bool memory_group_open()
{
  return memory_open_group.depth != 0;
}

size_t memory_group_bytes(size_t n)
{
  return orb_block_room(n);
}
