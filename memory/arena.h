// The thread's open group and its waiting frees, for the block allocator alone: the common cases
// of carving a block and of freeing one run inline from here (W5 and W6 make and free a call per
// block otherwise); arena.cpp takes every other case.
#ifndef NUVAK_MEMORY_ARENA_H
#define NUVAK_MEMORY_ARENA_H

#include "memory/memory.h"
#include "orb/orb.h"

#if defined(__SANITIZE_ADDRESS__)
#define NUVAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVAK_ASAN 1
#endif
#endif
#ifdef NUVAK_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

// The open group of this thread: a few words, trivially destructible.
struct MemoryOpenGroup {
  unsigned depth;
  unsigned asked;      // blocks asked for before the first arena
  char *arena;         // the arena being carved, or null
  size_t used;         // bytes of it carved, a multiple of 16
  size_t limit;        // its size, or 0 while there is none
  CORBA_TypeCode type; // the type it holds a reference to for its blocks, or null
  CORBA_unsigned_long carved;
  size_t next_bytes;
  size_t malloced; // arena bytes taken from malloc in this group
};
// Constant-initialized (zero): arena.cpp starts next_bytes where it reads 0.
[[gnu::tls_model("initial-exec")]] extern __thread MemoryOpenGroup memory_open_group;

// While a free is under way on this thread, the blocks it gives back to one arena, and the
// references it lets go of one TypeCode, are counted here and applied in one update each: when
// another arena or type comes up, or when the outermost free ends.
struct MemoryPendingFrees {
  unsigned depth;
  char *arena;
  CORBA_unsigned_long n;
  CORBA_TypeCode type;
  CORBA_long type_n;
};
[[gnu::tls_model("initial-exec")]] extern __thread MemoryPendingFrees memory_pending_frees;

// memory_arena_carve, with no call when the blocks fit in the arena being carved and are plain,
// of the arena's type, or of a constant one (never counted, so never held).
inline void *memory_arena_carve_fast(size_t n, CORBA_unsigned_long blocks, CORBA_TypeCode tc,
                                     CORBA_unsigned_long *where)
{
  MemoryOpenGroup &g = memory_open_group;
  const bool held = tc && tc == g.type;
  if (ORB_LIKELY(g.used + n <= g.limit && n <= kMaxArenaBlock * blocks &&
                 (!tc || held || __atomic_load_n(&tc->parent.refs, __ATOMIC_RELAXED) < 0))) {
    char *block = g.arena + g.used;
    *where = static_cast<CORBA_unsigned_long>(g.used) | (held ? kArenaTypeHeld : 0);
    g.used += n;
    g.carved += blocks;
    ASAN_UNPOISON_MEMORY_REGION(block, n);
    return block;
  }
  return memory_arena_carve(n, blocks, tc, where);
}

// memory_arena_free, with no call when a free under way counts the frees of the block's arena.
inline void memory_arena_free_one(void *block, size_t n, CORBA_unsigned_long where)
{
  MemoryPendingFrees &p = memory_pending_frees;
  if (ORB_LIKELY(p.depth != 0 && p.arena == static_cast<char *>(block) - (where & ~15u))) {
    ASAN_POISON_MEMORY_REGION(block, n);
    p.n++;
    return;
  }
  memory_arena_free(block, n, where);
}

#endif
