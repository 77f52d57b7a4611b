// What the other rooms may use of value memory: blocks of values and plain blocks, growing,
// resetting and freeing them, any records kept inside other records, the blocks one call makes
// together, and the test hooks that fail allocations. Only memory/ touches a block's header.
#ifndef NUVAK_MEMORY_MEMORY_H
#define NUVAK_MEMORY_MEMORY_H

#include <cstddef>

#include "nuvak/corba.h"

// A block for n values of tc, zero-filled when zeroed (any records in it then own what is put
// in them); null when it cannot be had.
void *memory_alloc_values(CORBA_TypeCode tc, size_t n, bool zeroed);
// n values of tc, not zero-filled, in a malloc block of their own whatever group is open: the
// values a TypeCode owns (its labels). TypeCodes never own arena memory, so no arena can hold a
// TypeCode that holds the arena. Null when it cannot be had.
void *memory_alloc_values_alone(CORBA_TypeCode tc, size_t n);
// A plain block of n bytes (strings, exception values); null when it cannot be had.
void *memory_alloc_plain(size_t n, bool zeroed);
// n plain blocks of `bytes` each, into out; false, with none made, when they cannot all be had.
bool memory_alloc_plain_blocks(size_t bytes, size_t n, void **out);
// Gives a block of values room for n of them (n not below its count), moving it when it must:
// the values keep their bytes, the new room is empty. Null, with the block unchanged, when the
// room cannot be had.
void *memory_grow_values(void *mem, size_t n);
// The number of values the block has room for.
size_t memory_block_count(const void *mem);
// Frees a block without releasing what its values hold: they were moved elsewhere bytewise.
void memory_free_shallow(void *mem);
// Turns n values at start into empty ones, as a zero-filled allocation would give them.
void memory_reset_values(void *start, CORBA_TypeCode tc, size_t n);
// Releases what one value holds (strings, references, buffers, any values); the value's own
// bytes stay where they are.
void memory_free_value(char **pos, CORBA_TypeCode tc);

// Room for an any record that lives inside another record (a DynAny's own any): it is freed
// like any other any record, but its memory stays with its owner. The record made takes over the
// type reference given.
constexpr size_t kEmbeddedAnyBytes = 16 + sizeof(CORBA_any);
CORBA_any *memory_embed_any(void *storage, CORBA_TypeCode type, void *value, CORBA_boolean release);
// Releases what an inline any record holds and leaves it empty.
void memory_free_any_contents(CORBA_any *any);
// Frees an any record, embedded in another record (only its contents go) or a block of its own.
void memory_free_any_record(CORBA_any *any);
// Frees the any record any, as memory_free_any_record does, and then the block mem without what
// its values hold: a record that holds its any (a DynAny's), in one free.
void memory_free_holder(void *mem, CORBA_any *any);

// A copy of member i's name of struct or exception ut, empty for a member without one; null
// when memory ran out.
CORBA_char *memory_member_name_dup(CORBA_TypeCode ut, CORBA_unsigned_long i);
// Copies of the names of members first to first + n - 1 of ut into out; false, with none made,
// when memory ran out.
bool memory_member_names_dup(CORBA_TypeCode ut, CORBA_unsigned_long first, size_t n,
                             CORBA_char **out);
// n zero-filled bytes for the records a TypeCode owns (freed with g_free, never value memory);
// null when they cannot be had.
void *memory_alloc_record(size_t n);
// A copy of s in such a record (null stays null); false when memory ran out.
bool memory_dup_name(const char *s, CORBA_char **out);

// While one lives on a thread, the small blocks the thread makes for one result share arenas:
// an operation that makes many blocks for its caller in one go holds one. Every block stays
// freeable on its own, from any thread, and an arena goes with its last block. A call that
// knows what it will make passes about how many bytes of arena its blocks take (the sum of
// memory_group_bytes over them): they then share an arena from the first block on.
class MemoryGroup {
public:
  explicit MemoryGroup(size_t bytes = 0);
  ~MemoryGroup();
  MemoryGroup(const MemoryGroup &) = delete;
  MemoryGroup &operator=(const MemoryGroup &) = delete;
};
// The arena room a block of n value bytes takes inside a group.
size_t memory_group_bytes(size_t n);

// Test hook: every allocation after the next n fails (n < 0: none fail).
void memory_fail_allocations_after(long n);
// Whether the hook lets the next allocation happen (always, unless a test set a limit). Every
// allocation the library makes asks it first, so that every failure path can be tested.
bool memory_allocation_allowed();
// Test hook: with always set, growing blocks always move (what happens whenever the allocator
// has no room behind the block), so that tests can count on it.
void memory_move_blocks_on_growth(bool always);

#endif
