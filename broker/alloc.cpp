// Value memory: every block the ORB hands out starts with a header naming its TypeCode and
// how many values it holds (or nothing, for plain blocks such as strings), so that one free
// releases everything the values hold, to any depth. This file alone touches that header.
#include <glib.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "broker/broker.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define NUVAK_RUNNING_ON_VALGRIND RUNNING_ON_VALGRIND
#else
#define NUVAK_RUNNING_ON_VALGRIND 0
#define VALGRIND_CREATE_MEMPOOL(pool, rz, zeroed)
#define VALGRIND_DESTROY_MEMPOOL(pool)
#define VALGRIND_MEMPOOL_ALLOC(pool, addr, size)
#define VALGRIND_MEMPOOL_FREE(pool, addr)
#define VALGRIND_MAKE_MEM_NOACCESS(addr, size)
#endif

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

namespace {

struct BlockHeader {
  CORBA_TypeCode tc;         // owned reference; null for a plain block
  CORBA_unsigned_long count; // values in the block (bytes, for a plain block)
  CORBA_unsigned_long flags; // kBlockEmbedded, kBlockMapped
};
// Values start this far into the block, so they keep the allocator's alignment.
constexpr size_t kHeaderRoom = 16;
static_assert(sizeof(BlockHeader) <= kHeaderRoom, "the header fits before the values");
static_assert(kEmbeddedAnyBytes == kHeaderRoom + sizeof(CORBA_any), "an embedded any's room");

// The block lives inside another record: free releases what its values hold but leaves the
// memory to its owner.
constexpr CORBA_unsigned_long kBlockEmbedded = 1u;
// The block is a mapping of its own (see map_block), given back with munmap.
constexpr CORBA_unsigned_long kBlockMapped = 2u;
// The block lies in a slab shared by the blocks of one call (see Slab); the bits from
// kSlabShift up hold its header's offset from the slab's start.
constexpr CORBA_unsigned_long kBlockSlab = 4u;
constexpr unsigned kSlabShift = 16;

// Test hook: the number of allocations still allowed to succeed; negative means no limit.
std::atomic<long> allocations_left{-1};
// Test hook: growing blocks always move, as they do whenever the allocator has no room behind.
std::atomic<bool> moves_on_growth{false};

} // namespace

bool broker_allocation_allowed()
{
  long left = allocations_left.load(std::memory_order_relaxed);
  if (left < 0)
    return true;
  while (left > 0 && !allocations_left.compare_exchange_weak(left, left - 1))
    ;
  return left > 0;
}

namespace {

BlockHeader *header_of(const void *mem)
{
  return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(mem)) -
                                         kHeaderRoom);
}

// A freed block goes back at once: the library keeps nothing of what its caller freed. Blocks
// of a huge page and more get a mapping of their own, in huge pages where the system offers
// them: the memory a large value needs is fresh either way, and huge pages make filling it cost
// a few faults instead of one per page. Sanitizer builds, and runs under valgrind, take every
// block from malloc, so that every block is checked.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMapLargeBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
#else
constexpr bool kMapLargeBlocks = true;
#endif

constexpr size_t kHugePage = size_t{2} << 20;

bool maps(size_t n)
{
  return kMapLargeBlocks && n >= kHugePage && !NUVAK_RUNNING_ON_VALGRIND;
}

// A mapped block takes whole huge pages: at most one more than its bytes need.
size_t mapping_bytes(size_t n)
{
  return (n + kHugePage - 1) & ~(kHugePage - 1);
}

// A zero-filled mapping of at least n bytes, in huge pages where the system offers them; null
// when none can be had.
void *map_block(size_t n)
{
  const size_t len = mapping_bytes(n);
  void *got =
      mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (got == MAP_FAILED)
    return nullptr;
  // Huge pages need a start on one: the mapping is made one huge page longer, then trimmed.
  char *p = static_cast<char *>(got);
  char *start = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(p) + kHugePage - 1) &
                                         ~uintptr_t{kHugePage - 1});
  if (start != p)
    munmap(p, static_cast<size_t>(start - p));
  if (char *end = start + len; end != p + len + kHugePage)
    munmap(end, static_cast<size_t>(p + len + kHugePage - end));
  madvise(start, len, MADV_HUGEPAGE);
  return start;
}

// n bytes for a block, zero-filled when zeroed; *mapped says where they came from.
void *raw_alloc(size_t n, bool zeroed, bool *mapped)
{
  *mapped = maps(n);
  if (*mapped) {
    if (void *raw = map_block(n))
      return raw;
    *mapped = false;
  }
  return zeroed ? calloc(1, n) : malloc(n);
}

void raw_free(void *raw, size_t n, bool mapped)
{
  if (mapped)
    munmap(raw, mapping_bytes(n));
  else
    free(raw);
}

// The bytes a block took, header included.
size_t block_bytes(const BlockHeader *h)
{
  return kHeaderRoom + (h->tc ? h->tc->rec->size * h->count : size_t{h->count});
}

// The small blocks one call makes together (a sequence's elements handed out, the components
// of one struct) can share a slab: one allocation, carved in order while the call's BrokerGroup
// lives, given back when its last block is freed. Each block stays freeable on its own, from any
// thread; a caller who keeps one block keeps at most one slab. Freed blocks are poisoned for
// ASan and described to valgrind as a memory pool, so a use after free is still reported.
struct Slab {
  std::atomic<CORBA_unsigned_long> live; // blocks not yet freed, plus one while carved
  CORBA_unsigned_long bytes;
};
constexpr size_t kSlabRoom = 16; // the slab's own header, before the first block
static_assert(sizeof(Slab) <= kSlabRoom, "the slab header fits");
constexpr size_t kFirstSlabBytes = 4096;
constexpr size_t kMaxSlabBytes = 65536;
// Blocks past this size come from malloc even inside a group.
constexpr size_t kMaxSlabBlock = 1024;
static_assert(kMaxSlabBytes - 1 <= (UINT32_MAX >> kSlabShift), "offsets fit in the flags");

// The group this thread is in. Trivially destructible, so it stays usable however late in the
// process's exit a call runs.
struct GroupState {
  unsigned depth = 0;
  Slab *slab = nullptr; // the slab being carved, or null
  size_t used = 0;      // bytes of it carved
  size_t next_bytes = kFirstSlabBytes;
  unsigned made = 0; // blocks asked for in this group
};
// A group's first blocks come from malloc: a call that makes only a few gains nothing from a
// slab, and its blocks should not hold one.
constexpr unsigned kBlocksBeforeSlabs = 8;
thread_local GroupState group;

void slab_drop(Slab *slab)
{
  if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    VALGRIND_DESTROY_MEMPOOL(slab);
    ASAN_UNPOISON_MEMORY_REGION(slab, slab->bytes);
    free(slab);
  }
}

// n bytes (a multiple of 16) carved from this thread's group, or null when there is no group or
// no slab can be had; *offset gets the block's offset in its slab.
void *slab_carve(size_t n, size_t *offset)
{
  GroupState &g = group;
  if (g.depth == 0 || n > kMaxSlabBlock || ++g.made <= kBlocksBeforeSlabs)
    return nullptr;
  if (!g.slab || g.used + n > g.slab->bytes) {
    if (g.slab)
      slab_drop(g.slab);
    const size_t bytes = g.next_bytes;
    g.slab = static_cast<Slab *>(malloc(bytes));
    if (!g.slab)
      return nullptr;
    g.next_bytes = bytes < kMaxSlabBytes ? 2 * bytes : kMaxSlabBytes;
    new (&g.slab->live) std::atomic<CORBA_unsigned_long>(1);
    g.slab->bytes = static_cast<CORBA_unsigned_long>(bytes);
    g.used = kSlabRoom;
    VALGRIND_CREATE_MEMPOOL(g.slab, 0, 0);
    VALGRIND_MAKE_MEM_NOACCESS(reinterpret_cast<char *>(g.slab) + kSlabRoom, bytes - kSlabRoom);
    ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(g.slab) + kSlabRoom, bytes - kSlabRoom);
  }
  char *p = reinterpret_cast<char *>(g.slab) + g.used;
  *offset = g.used;
  g.used += n;
  g.slab->live.fetch_add(1, std::memory_order_relaxed);
  ASAN_UNPOISON_MEMORY_REGION(p, n);
  VALGRIND_MEMPOOL_ALLOC(g.slab, p, n);
  return p;
}

constexpr size_t slab_round(size_t n)
{
  return (n + 15) & ~size_t{15};
}

void slab_free(BlockHeader *h)
{
  auto *slab = reinterpret_cast<Slab *>(reinterpret_cast<char *>(h) - (h->flags >> kSlabShift));
  ASAN_POISON_MEMORY_REGION(h, slab_round(block_bytes(h)));
  VALGRIND_MEMPOOL_FREE(slab, h);
  slab_drop(slab);
}

// Frees the block's memory; what its values held is released already.
void free_block_memory(BlockHeader *h)
{
  if (h->flags & kBlockSlab)
    slab_free(h);
  else
    raw_free(h, block_bytes(h), (h->flags & kBlockMapped) != 0);
}

void release_block(BlockHeader *h)
{
  CORBA_TypeCode tc = h->tc;
  free_block_memory(h);
  Nuvak_RootObject_release(tc);
}

void *new_block(CORBA_TypeCode tc, size_t count, size_t bytes, bool zeroed)
{
  if (bytes > kMaxBlockBytes || count > UINT32_MAX || !broker_allocation_allowed())
    return nullptr;
  size_t offset = 0;
  if (void *carved = group.depth ? slab_carve(slab_round(kHeaderRoom + bytes), &offset) : nullptr) {
    if (zeroed)
      memset(carved, 0, kHeaderRoom + bytes);
    BlockHeader *h = static_cast<BlockHeader *>(carved);
    h->tc = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
    h->count = static_cast<CORBA_unsigned_long>(count);
    h->flags = kBlockSlab | static_cast<CORBA_unsigned_long>(offset << kSlabShift);
    return static_cast<char *>(carved) + kHeaderRoom;
  }
  bool mapped;
  void *raw = raw_alloc(kHeaderRoom + bytes, zeroed, &mapped);
  if (!raw)
    return nullptr;
  BlockHeader *h = static_cast<BlockHeader *>(raw);
  h->tc = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  h->count = static_cast<CORBA_unsigned_long>(count);
  h->flags = mapped ? kBlockMapped : 0;
  return static_cast<char *>(raw) + kHeaderRoom;
}

// Zero-filled memory is an empty value, except that any records in it must own what is later
// put in them: this sets their _release.
void mark_owned_anys(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = broker_unalias(tc);
  char *val = broker_cursor_align(pos, ut);
  if ((ut->rec->flags & kTcHoldsAny) && ut->rec->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_any:
      reinterpret_cast<CORBA_any *>(val)->_release = CORBA_TRUE;
      break;
    case CORBA_tk_struct:
    case CORBA_tk_except: {
      for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
        char *member = broker_member_at(ut, val, i);
        mark_owned_anys(&member, ut->rec->subtypes[i]);
      }
      break;
    }
    case CORBA_tk_union: {
      CORBA_long sel = broker_union_selected(ut, val);
      char *member = broker_union_member(ut, val);
      if (sel >= 0)
        mark_owned_anys(&member, ut->rec->subtypes[sel]);
      break;
    }
    case CORBA_tk_array: {
      char *elem = val;
      for (CORBA_unsigned_long i = 0; i < ut->rec->length; i++)
        mark_owned_anys(&elem, ut->rec->subtypes[0]);
      break;
    }
    case CORBA_tk_null:
    case CORBA_tk_void:
    case CORBA_tk_short:
    case CORBA_tk_long:
    case CORBA_tk_ushort:
    case CORBA_tk_ulong:
    case CORBA_tk_float:
    case CORBA_tk_double:
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet:
    case CORBA_tk_TypeCode:
    case CORBA_tk_Principal:
    case CORBA_tk_objref:
    case CORBA_tk_enum:
    case CORBA_tk_string:
    case CORBA_tk_sequence: // its elements live in a block of their own
    case CORBA_tk_alias:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_longdouble:
    case CORBA_tk_wchar:
    case CORBA_tk_wstring:
    case CORBA_tk_fixed:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      break;
    }
  }
  broker_cursor_finish(pos, val, ut);
}

// Sets _release in the any records of n zero-filled values.
void mark_owned_values(void *start, CORBA_TypeCode tc, size_t n)
{
  if (!(tc->rec->flags & kTcHoldsAny))
    return;
  if (broker_unalias(tc)->rec->kind == CORBA_tk_any) {
    auto *any = static_cast<CORBA_any *>(start);
    for (size_t i = 0; i < n; i++)
      any[i]._release = CORBA_TRUE;
    return;
  }
  char *pos = static_cast<char *>(start);
  for (size_t i = 0; i < n; i++)
    mark_owned_anys(&pos, tc);
}

} // namespace

// Makes every allocation after the next n fail (n < 0: none fail), plain blocks and the records
// of TypeCodes and DynAnys included. For tests of the paths that run out of memory.
void broker_fail_allocations_after(long n)
{
  allocations_left.store(n);
}

void *broker_alloc_values(CORBA_TypeCode tc, size_t n, bool zeroed)
{
  if (!broker_is_typecode(tc))
    return nullptr;
  size_t bytes = tc->rec->size;
  if (bytes != 0 && n > kMaxBlockBytes / bytes)
    return nullptr;
  void *mem = new_block(tc, n, bytes * n, zeroed);
  if (mem && zeroed)
    mark_owned_values(mem, tc, n);
  return mem;
}

void *broker_alloc_plain(size_t n, bool zeroed)
{
  return new_block(nullptr, n, n, zeroed);
}

BrokerGroup::BrokerGroup()
{
  group.depth++;
}

BrokerGroup::~BrokerGroup()
{
  GroupState &g = group;
  if (--g.depth == 0) {
    if (g.slab)
      slab_drop(g.slab);
    g.slab = nullptr;
    g.used = 0;
    g.next_bytes = kFirstSlabBytes;
    g.made = 0;
  }
}

void *broker_alloc_record(size_t n)
{
  return broker_allocation_allowed() ? g_try_malloc0(n) : nullptr;
}

bool broker_dup_name(const char *s, CORBA_char **out)
{
  *out = nullptr;
  if (!s)
    return true;
  const size_t n = strlen(s) + 1;
  *out = static_cast<CORBA_char *>(broker_alloc_record(n));
  if (*out)
    memcpy(*out, s, n);
  return *out != nullptr;
}

void broker_move_blocks_on_growth(bool always)
{
  moves_on_growth.store(always);
}

void *broker_grow_values(void *mem, size_t n)
{
  BlockHeader *h = header_of(mem);
  CORBA_TypeCode tc = h->tc;
  const size_t old = h->count;
  if (!tc || n < old || n > UINT32_MAX ||
      (tc->rec->size != 0 && n > kMaxBlockBytes / tc->rec->size) || !broker_allocation_allowed())
    return nullptr;
  const size_t bytes = kHeaderRoom + tc->rec->size * n;
  const size_t old_bytes = kHeaderRoom + tc->rec->size * old;
  const bool was_mapped = (h->flags & kBlockMapped) != 0;
  BlockHeader *grown = nullptr;
  bool mapped = was_mapped;
  if (moves_on_growth.load(std::memory_order_relaxed) || was_mapped != maps(bytes) ||
      (h->flags & kBlockSlab)) {
    grown = static_cast<BlockHeader *>(raw_alloc(bytes, false, &mapped));
    if (grown) {
      memcpy(grown, h, old_bytes);
      free_block_memory(h);
    }
  } else if (was_mapped) {
    // A mapping grows in place when the address space after it is free, else its pages move.
    grown = h;
    if (mapping_bytes(bytes) != mapping_bytes(old_bytes)) {
      void *moved = mremap(h, mapping_bytes(old_bytes), mapping_bytes(bytes), MREMAP_MAYMOVE);
      grown = moved == MAP_FAILED ? nullptr : static_cast<BlockHeader *>(moved);
      if (grown)
        madvise(grown, mapping_bytes(bytes), MADV_HUGEPAGE);
    }
  } else {
    grown = static_cast<BlockHeader *>(realloc(h, bytes));
  }
  if (!grown)
    return nullptr;
  grown->flags = mapped ? kBlockMapped : 0;
  grown->count = static_cast<CORBA_unsigned_long>(n);
  char *values = reinterpret_cast<char *>(grown) + kHeaderRoom;
  memset(values + tc->rec->size * old, 0, tc->rec->size * (n - old));
  mark_owned_values(values + tc->rec->size * old, tc, n - old);
  return values;
}

size_t broker_block_count(const void *mem)
{
  return header_of(mem)->count;
}

void broker_free_shallow(void *mem)
{
  if (!mem)
    return;
  release_block(header_of(mem));
}

CORBA_any *broker_embed_any(void *storage)
{
  auto *h = static_cast<BlockHeader *>(storage);
  h->tc = &TC_CORBA_any_struct;
  h->count = 1;
  h->flags = kBlockEmbedded;
  auto *any = reinterpret_cast<CORBA_any *>(static_cast<char *>(storage) + kHeaderRoom);
  any->_type = nullptr;
  any->_value = nullptr;
  any->_release = CORBA_TRUE;
  return any;
}

void broker_reset_values(void *start, CORBA_TypeCode tc, size_t n)
{
  memset(start, 0, tc->rec->size * n);
  mark_owned_values(start, tc, n);
}

namespace {

// Anys can hold anys to any depth, which the type tree does not bound: past this many levels
// the values still to be freed wait in a list that the outermost any frees, so the stack
// stays bounded. The list lives only while such a free is under way.
constexpr unsigned kAnyFreeNesting = 32;

struct DeferredValues {
  void **values = nullptr; // owned, with room for `room` entries
  size_t count = 0;
  size_t room = 0;

  bool push(void *value)
  {
    if (count == room) {
      size_t more = room ? 2 * room : 64;
      void **grown = static_cast<void **>(realloc(values, more * sizeof(void *)));
      if (!grown)
        return false;
      values = grown;
      room = more;
    }
    values[count++] = value;
    return true;
  }

  void release()
  {
    free(values);
    values = nullptr;
    count = room = 0;
  }
};

thread_local unsigned any_free_depth = 0;
thread_local DeferredValues deferred_any_values;

} // namespace

void broker_free_any_contents(CORBA_any *any)
{
  void *value = any->_release ? any->_value : nullptr;
  Nuvak_RootObject_release(any->_type);
  any->_type = nullptr;
  any->_value = nullptr;
  if (!value)
    return;
  // With no room to defer it, the value is freed here, one level deeper.
  if (any_free_depth >= kAnyFreeNesting && deferred_any_values.push(value))
    return;
  ++any_free_depth;
  Nuvak_free(value);
  if (any_free_depth == 1) {
    DeferredValues &deferred = deferred_any_values;
    while (deferred.count > 0)
      Nuvak_free(deferred.values[--deferred.count]);
    deferred.release();
  }
  --any_free_depth;
}

void broker_free_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = broker_unalias(tc);
  char *val = broker_cursor_align(pos, ut);
  if ((ut->rec->flags & kTcOwns) && ut->rec->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_string:
    case CORBA_tk_wstring:
      Nuvak_free(*reinterpret_cast<void **>(val));
      break;
    case CORBA_tk_TypeCode:
    case CORBA_tk_objref:
      Nuvak_RootObject_release(*reinterpret_cast<void **>(val));
      break;
    case CORBA_tk_any:
      broker_free_any_contents(reinterpret_cast<CORBA_any *>(val));
      break;
    case CORBA_tk_sequence: {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val);
      if (seq->_release)
        Nuvak_free(seq->_buffer);
      break;
    }
    case CORBA_tk_struct:
    case CORBA_tk_except:
      // Member offsets come with the TypeCode; members that own nothing are skipped.
      for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
        if (ut->rec->subtypes[i]->rec->flags & kTcOwns) {
          char *member = broker_member_at(ut, val, i);
          broker_free_value(&member, ut->rec->subtypes[i]);
        }
      }
      break;
    case CORBA_tk_union: {
      CORBA_long sel = broker_union_selected(ut, val);
      char *member = broker_union_member(ut, val);
      if (sel >= 0)
        broker_free_value(&member, ut->rec->subtypes[sel]);
      break;
    }
    case CORBA_tk_array: {
      char *elem = val;
      for (CORBA_unsigned_long i = 0; i < ut->rec->length; i++)
        broker_free_value(&elem, ut->rec->subtypes[0]);
      break;
    }
    case CORBA_tk_null:
    case CORBA_tk_void:
    case CORBA_tk_short:
    case CORBA_tk_long:
    case CORBA_tk_ushort:
    case CORBA_tk_ulong:
    case CORBA_tk_float:
    case CORBA_tk_double:
    case CORBA_tk_boolean:
    case CORBA_tk_char:
    case CORBA_tk_octet:
    case CORBA_tk_Principal:
    case CORBA_tk_enum:
    case CORBA_tk_alias:
    case CORBA_tk_longlong:
    case CORBA_tk_ulonglong:
    case CORBA_tk_longdouble:
    case CORBA_tk_wchar:
    case CORBA_tk_fixed:
    case CORBA_tk_value:
    case CORBA_tk_value_box:
    case CORBA_tk_native:
    case CORBA_tk_abstract_interface:
    case CORBA_tk_local_interface:
      break;
    }
  }
  broker_cursor_finish(pos, val, ut);
}

extern "C" {

size_t Nuvak_gather_alloc_info(CORBA_TypeCode tc)
{
  return broker_is_typecode(tc) ? tc->rec->size : 0;
}

void *Nuvak_alloc_by_tc(CORBA_TypeCode tc)
{
  return broker_alloc_values(tc, 1, true);
}

void *Nuvak_alloc_tcval(CORBA_TypeCode tc, size_t n)
{
  return broker_alloc_values(tc, n, true);
}

void Nuvak_free(void *mem)
{
  if (!mem)
    return;
  BlockHeader *h = header_of(mem);
  if (h->tc) {
    if (h->tc->rec->flags & kTcOwns) {
      char *pos = static_cast<char *>(mem);
      for (size_t i = 0; i < h->count; i++)
        broker_free_value(&pos, h->tc);
    }
    if (h->flags & kBlockEmbedded)
      return;
  }
  release_block(h);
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
  return broker_alloc_values(seq_tc, 1, true);
}

void *Nuvak_small_allocbuf(CORBA_TypeCode seq_tc, CORBA_unsigned_long n)
{
  if (!broker_is_typecode(seq_tc) || broker_unalias(seq_tc)->rec->kind != CORBA_tk_sequence)
    return nullptr;
  return broker_alloc_values(broker_unalias(seq_tc)->rec->subtypes[0], n, true);
}

CORBA_char *CORBA_string_alloc(CORBA_unsigned_long len)
{
  if (len >= kMaxBlockBytes)
    return nullptr;
  return static_cast<CORBA_char *>(broker_alloc_plain(size_t{len} + 1, true));
}

CORBA_char *CORBA_string_dup(const CORBA_char *str)
{
  if (!str)
    return nullptr;
  size_t n = strlen(str) + 1;
  auto *copy = static_cast<CORBA_char *>(broker_alloc_plain(n, false));
  if (copy)
    memcpy(copy, str, n);
  return copy;
}

CORBA_wchar *CORBA_wstring_alloc(CORBA_unsigned_long len)
{
  if (len >= kMaxBlockBytes / sizeof(CORBA_wchar))
    return nullptr;
  return static_cast<CORBA_wchar *>(
      broker_alloc_plain((size_t{len} + 1) * sizeof(CORBA_wchar), true));
}

CORBA_wchar *CORBA_wstring_dup(const CORBA_wchar *str)
{
  if (!str)
    return nullptr;
  size_t n = 0;
  while (str[n])
    n++;
  size_t bytes = (n + 1) * sizeof(CORBA_wchar);
  auto *copy = static_cast<CORBA_wchar *>(broker_alloc_plain(bytes, false));
  if (copy)
    memcpy(copy, str, bytes);
  return copy;
}

CORBA_any *CORBA_any__alloc(void)
{
  return static_cast<CORBA_any *>(broker_alloc_values(&TC_CORBA_any_struct, 1, true));
}

} // extern "C"
