// What the files of memory/ share, and no other room includes: the block header's room, the
// arena a block is carved from and given back to, the bracket a free runs in, and the walk over
// what values hold.
#ifndef NUVAK_MEMORY_INTERNAL_H
#define NUVAK_MEMORY_INTERNAL_H

#include "memory/memory.h"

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
// room bytes for one block of type tc (null: plain), carved from the thread's open group; *where
// gets its offset in its arena, with kArenaTypeHeld when the arena holds tc's reference for it.
// Null when no group is open or the block should not share an arena.
void *memory_arena_carve(size_t room, CORBA_TypeCode tc, CORBA_unsigned_long *where);
// Gives back a block carved so; the arena goes with its last block.
void memory_arena_give_back(void *block, size_t room, CORBA_unsigned_long where);
// Bracket a free: the arena blocks it gives back and the type references it lets go of (through
// memory_release_type) are counted and applied in one update per arena and per type.
void memory_free_begin();
void memory_free_end();
void memory_release_type(CORBA_TypeCode tc);

// Releases what the n values of unaliased type ut at val hold.
void memory_free_values(char *val, CORBA_TypeCode ut, size_t n);
// Sets _release in the any records of n zero-filled values of tc, as a new block needs.
void memory_mark_owned_values(void *start, CORBA_TypeCode tc, size_t n);

#endif
