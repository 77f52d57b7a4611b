// What the files of memory/ share, and no other room includes: the block header's room, the
// arena a block is carved from and given back to, the bracket a free runs in, and the walk over
// what values hold.
#ifndef NUVAK_MEMORY_INTERNAL_H
#define NUVAK_MEMORY_INTERNAL_H

#include <sanitizer/asan_interface.h>

#include "memory/memory.h"
#include "orb/orb.h"

// Values start this far into a block, after its header, keeping malloc's alignment.
constexpr size_t kBlockHeaderRoom = 16;
// The room a block of n value bytes takes in an arena, header included, in whole 16-byte steps.
constexpr size_t memory_block_room(size_t n)
{
  return (kBlockHeaderRoom + n + 15) & ~size_t{15};
}
// Set in a block's arena offset (a multiple of 16) when its arena holds its type's reference.
constexpr CORBA_unsigned_long kArenaTypeHeld = 8;
// Whether a MemoryGroup lives on this thread.
bool memory_group_open();
// The thread's open group and the counts of a free under way (see arena.cpp), read here by the
// common cases of carving a block and giving one back, which then make no call.
struct MemoryOpenGroup {
  unsigned depth;
  unsigned asked;      // blocks asked for before the group's first arena
  char *arena;         // being carved, or null
  CORBA_TypeCode type; // the type the arena holds a reference to, or null
  size_t used, limit, next_bytes, malloced;
  CORBA_unsigned_long carved; // blocks carved from the arena
};
struct MemoryPendingFrees {
  unsigned depth;
  char *arena; // the arena whose blocks given back are counted in n
  CORBA_unsigned_long n;
  CORBA_TypeCode type; // the type whose references let go of are counted in type_n
  CORBA_long type_n;
};
[[gnu::tls_model("initial-exec")]] extern __thread MemoryOpenGroup memory_open_group;
[[gnu::tls_model("initial-exec")]] extern __thread MemoryPendingFrees memory_pending_frees;
constexpr size_t kMaxArenaBlock = 1024; // larger blocks are malloc's

void *memory_arena_carve_more(size_t room, CORBA_unsigned_long blocks, CORBA_TypeCode tc,
                              CORBA_unsigned_long *where);
void memory_arena_give_back_more(void *block, size_t room, CORBA_unsigned_long where);
void memory_release_counted_type(CORBA_TypeCode tc);
void memory_free_flush();

// room bytes for `blocks` blocks in a row of type tc (null: plain), carved from the thread's open
// group; *where gets the first one's offset in its arena, with kArenaTypeHeld when the arena
// holds tc's reference for them. Null when no group is open or they should not share an arena.
inline void *memory_arena_carve(size_t room, CORBA_unsigned_long blocks, CORBA_TypeCode tc,
                                CORBA_unsigned_long *where)
{
  MemoryOpenGroup &g = memory_open_group;
  const bool held = tc && tc == g.type;
  if (ORB_UNLIKELY(g.used + room > g.limit || room > kMaxArenaBlock * blocks ||
                   (tc && !held && orb_tc_counted(tc))))
    return memory_arena_carve_more(room, blocks, tc, where);
  char *block = g.arena + g.used;
  *where = static_cast<CORBA_unsigned_long>(g.used) | (held ? kArenaTypeHeld : 0);
  g.used += room;
  g.carved += blocks;
  ASAN_UNPOISON_MEMORY_REGION(block, room);
  return block;
}
// Gives back a block carved so; the arena goes with its last block.
inline void memory_arena_give_back(void *block, size_t room, CORBA_unsigned_long where)
{
  MemoryPendingFrees &p = memory_pending_frees;
  if (ORB_UNLIKELY(p.depth == 0 || p.arena != static_cast<char *>(block) - (where & ~15u)))
    return memory_arena_give_back_more(block, room, where);
  ASAN_POISON_MEMORY_REGION(block, room);
  p.n++;
}
// Bracket a free: the arena blocks it gives back and the type references it lets go of (through
// memory_release_type) are counted and applied in one update per arena and per type.
inline void memory_free_begin()
{
  memory_pending_frees.depth++;
}
inline void memory_free_end()
{
  if (memory_pending_frees.depth-- == 1)
    memory_free_flush();
}
inline void memory_release_type(CORBA_TypeCode tc)
{
  if (tc && orb_tc_counted(tc))
    memory_release_counted_type(tc);
}

// The type of a block's values (null for a plain block), and in *count how many it has room for.
CORBA_TypeCode memory_block_type(const void *mem, size_t *count);
// Releases what the n values of unaliased type ut at val hold.
void memory_free_values(char *val, CORBA_TypeCode ut, size_t n);
// Sets _release in the any records of n zero-filled values of tc, as a new block needs.
void memory_mark_owned_values(void *start, CORBA_TypeCode tc, size_t n);

#endif
