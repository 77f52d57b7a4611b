// Value memory: every block the ORB hands out starts with a header naming its TypeCode and
// how many values it holds (or nothing, for plain blocks such as strings), so that one free
// releases everything the values hold, to any depth. This file alone touches that header.
#include <glib.h>
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "memory/memory.h"
#include "orb/orb.h"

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
  CORBA_TypeCode tc; // owned reference; null for a plain block
  // values in the block (bytes, for a plain block); with the flags, the header's last 8 bytes
  // on every width, so that a short header is these two alone (see kBlockShort)
  alignas(8) CORBA_unsigned_long count;
  CORBA_unsigned_long flags; // kBlockEmbedded, kBlockMapped, ...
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
// The slab holds the block's TypeCode reference (see Slab); the block holds none of its own.
constexpr CORBA_unsigned_long kBlockTypeHeld = 8u;
// A slab block whose header is its count and flags alone, the last kShortHeaderRoom bytes before
// its values: the block is plain, or its type is the slab's first (with kBlockTypeHeld). Its
// header has no tc field; the bytes there belong to the block before it.
constexpr CORBA_unsigned_long kBlockShort = 16u;
// The block is a large one from malloc, starting on a huge page inside a longer allocation whose
// start is stored just before the header (see aligned_alloc_block).
constexpr CORBA_unsigned_long kBlockAligned = 32u;
// Where a block's memory came from: kBlockMapped, kBlockAligned, or 0 for a plain malloc.
constexpr CORBA_unsigned_long kBlockSource = kBlockMapped | kBlockAligned;
constexpr size_t kShortHeaderRoom = 8;
static_assert(offsetof(BlockHeader, count) == kHeaderRoom - kShortHeaderRoom &&
                  sizeof(BlockHeader) == kHeaderRoom,
              "a short header is the last 8 bytes of a full one");
constexpr unsigned kSlabShift = 16;

// Test hook: the number of allocations still allowed to succeed; negative means no limit.
std::atomic<long> allocations_left{-1};
// Test hook: growing blocks always move, as they do whenever the allocator has no room behind.
std::atomic<bool> moves_on_growth{false};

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

namespace {

BlockHeader *header_of(const void *mem)
{
  return reinterpret_cast<BlockHeader *>(const_cast<char *>(static_cast<const char *>(mem)) -
                                         kHeaderRoom);
}

// A freed block goes back at once: the library keeps nothing of what its caller freed. Blocks
// of a huge page and more come from malloc, aligned on a huge page inside a longer allocation,
// so that malloc can reuse what the caller freed for the next such call (see
// aligned_alloc_block). The library gives no advice on memory malloc owns: only its own
// mappings are asked for huge pages. A DynAny's own storage (see MemoryOwnStorage) is the
// exception: its copy of a value takes a plain malloc block, and a sequence buffer it grows
// gets a mapping of its own, which grows in place or moves its pages without a copy and goes
// back to the system the moment the DynAny lets it go. Sanitizer builds, and runs under
// valgrind, take every block from plain malloc, so that every block is checked.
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

// The use of the innermost MemoryOwnStorage open on this thread.
ORB_THREAD_LOCAL MemoryOwnUse own_storage_use = MemoryOwnUse::none;

// Where a block of n bytes comes from: kBlockMapped, kBlockAligned or plain malloc (0).
CORBA_unsigned_long large_source(size_t n)
{
  if (!kMapLargeBlocks || n < kHugePage || NUVAK_RUNNING_ON_VALGRIND)
    return 0;
  switch (own_storage_use) {
  case MemoryOwnUse::copy:
    // On 32-bit systems malloc maps every block this large afresh, so the copy may as well
    // take a mapping of its own, on huge pages.
    return sizeof(void *) < 8 ? kBlockMapped : 0;
  case MemoryOwnUse::growth:
    return kBlockMapped;
  case MemoryOwnUse::none:
    break;
  }
  return kBlockAligned;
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

// n bytes from malloc starting on a huge page: the allocation holds the block's whole huge pages
// and one more for the alignment, and its start is kept just before the block's. The memory is
// malloc's, so it gets no advice; whether it is put on huge pages is the system's choice. The
// longer allocation is what lets a round trip's two blocks (a DynAny's plain copy and the
// value handed out) be kept by malloc once both are freed, and reused by the next round trip:
// with two plain blocks malloc gives the pair back to the system each time (24 times slower
// round trips of a 4 MB sequence).
void *aligned_alloc_block(size_t n, bool zeroed)
{
  const size_t pages = mapping_bytes(n);
  char *raw = static_cast<char *>(malloc(pages + kHugePage + sizeof(void *)));
  if (!raw)
    return nullptr;
  char *start = reinterpret_cast<char *>(
      (reinterpret_cast<uintptr_t>(raw) + sizeof(void *) + kHugePage - 1) & ~(kHugePage - 1));
  memcpy(start - sizeof(void *), &raw, sizeof raw);
  if (zeroed)
    memset(start, 0, n);
  return start;
}

// n bytes for a block, zero-filled when zeroed; *source says where they came from.
void *raw_alloc(size_t n, bool zeroed, CORBA_unsigned_long *source)
{
  *source = large_source(n);
  if (*source == kBlockMapped) {
    if (void *raw = map_block(n))
      return raw;
    *source = kBlockAligned;
  }
  if (*source == kBlockAligned) {
    if (void *raw = aligned_alloc_block(n, zeroed))
      return raw;
    *source = 0;
  }
  return zeroed ? calloc(1, n) : malloc(n);
}

void raw_free(void *raw, size_t n, CORBA_unsigned_long source)
{
  if (source == kBlockMapped) {
    munmap(raw, mapping_bytes(n));
  } else if (source == kBlockAligned) {
    void *start;
    memcpy(&start, static_cast<char *>(raw) - sizeof(void *), sizeof start);
    free(start);
  } else {
    free(raw);
  }
}

size_t header_room(const BlockHeader *h)
{
  return (h->flags & kBlockShort) ? kShortHeaderRoom : kHeaderRoom;
}

// The small blocks one call makes together (a sequence's elements handed out, the components
// of one struct) can share a slab: one allocation, carved in order while the call's MemoryGroup
// lives, given back when its last block is freed. Each block stays freeable on its own, from any
// thread; a caller who keeps one block keeps at most one slab. Freed blocks are poisoned for
// ASan and described to valgrind as a memory pool, so a use after free is still reported.
//
// The slab also holds one reference to each of the first few TypeCodes its blocks name, for
// them: carving and freeing such a block changes no reference count.
constexpr unsigned kSlabTypes = 2;
struct Slab {
  std::atomic<CORBA_unsigned_long> live; // blocks not yet freed, plus kCarving while carved
  CORBA_unsigned_long bytes;
  CORBA_TypeCode types[kSlabTypes]; // held for the blocks flagged kBlockTypeHeld, or null
  CORBA_unsigned_long in_region;    // the slab lies in a Region rather than in a malloc block
  CORBA_unsigned_long described;    // the slab is a valgrind memory pool
};
constexpr size_t kSlabRoom = 32; // the slab's own header, before the first block
static_assert(sizeof(Slab) <= kSlabRoom, "the slab header fits");
// While a slab is carved its count carries this bias, and the blocks carved are counted by the
// carving thread alone; closing the slab trades the bias for that count in one update.
constexpr CORBA_unsigned_long kCarving = 1u << 30;
constexpr size_t kFirstSlabBytes = 4096;
constexpr size_t kMaxSlabBytes = 65536;
// Blocks past this size come from malloc even inside a group.
constexpr size_t kMaxSlabBlock = 1024;
static_assert(kMaxSlabBytes - 1 <= (UINT32_MAX >> kSlabShift), "offsets fit in the flags");
static_assert(kMaxSlabBytes / 8 < kCarving, "the bias exceeds any slab's blocks");

// A group that goes on making slabs takes them from regions: huge-page mappings of
// kRegionSlabs slabs, so that the fresh memory costs one fault per region instead of one per
// page. A slab of a region gives its pages back when it dies; the region's mapping goes when
// its last slab does.
struct Region {
  std::atomic<CORBA_unsigned_long> live; // slabs not yet dead, plus kCarving while handed out
};
constexpr size_t kRegionBytes = size_t{2} << 20;
constexpr size_t kRegionSlabs = kRegionBytes / kMaxSlabBytes;
// The first slab starts after the region's header, and gives back only the pages after it.
constexpr size_t kRegionRoom = 64;
static_assert(sizeof(Region) <= kRegionRoom, "the region header fits");
// Slab bytes a group makes from malloc before it takes regions.
constexpr size_t kSlabBytesBeforeRegions = size_t{256} << 10;

// The group this thread is in. Trivially destructible, so it stays usable however late in the
// process's exit a call runs.
struct GroupState {
  unsigned depth = 0;
  Slab *slab = nullptr; // the slab being carved, or null
  size_t used = 0;      // bytes of it carved, a multiple of 8
  // Where new_block's common case may carve up to: the slab's end, or 0 while there is no slab
  // or the slab is described to valgrind (every block of such a slab takes the general path).
  size_t limit = 0;
  CORBA_TypeCode first_type = nullptr; // the slab's types[0], read without a look at the slab
  CORBA_unsigned_long carved = 0;      // blocks carved from it
  size_t next_bytes = kFirstSlabBytes;
  unsigned made = 0;                   // blocks asked for in this group, up to its first slab
  size_t slab_bytes = 0;               // bytes of slab made in this group
  Region *region = nullptr;            // the region slabs are being handed out from, or null
  CORBA_unsigned_long region_used = 0; // slabs handed out from it
};
// A group's first blocks come from malloc: a call that makes only a few gains nothing from a
// slab, and its blocks should not hold one. A group told its size takes slabs at once.
constexpr unsigned kBlocksBeforeSlabs = 8;
ORB_THREAD_LOCAL GroupState group;

// Updates of one kind waiting in a batch: n of them, all for one target. A new target is taken
// before the old one's updates are applied, since what they free may batch more.
template <typename T, typename N> struct PendingUpdates {
  T target = nullptr;
  N n = 0;

  // Counts one more for t when t is the target already; false otherwise.
  bool add_to_target(T t)
  {
    if (target != t)
      return false;
    n++;
    return true;
  }

  template <typename Apply> void add(T t, Apply apply)
  {
    if (add_to_target(t))
      return;
    T old = target;
    const N count = n;
    target = t;
    n = 1;
    if (old)
      apply(old, count);
  }

  // Applies what waits; false when nothing did.
  template <typename Apply> bool apply_all(Apply apply)
  {
    if (!target)
      return false;
    T t = target;
    const N count = n;
    target = nullptr;
    n = 0;
    apply(t, count);
    return true;
  }
};

// Frees of slab blocks and releases of TypeCodes, counted while a free is under way on this
// thread and applied when it ends (or when a block of another slab, or another TypeCode, comes
// up): freeing the elements of one sequence then costs one update per slab instead of one per
// block. Nothing waits here once the outermost free has returned.
struct FreeBatch {
  unsigned depth = 0; // frees under way on this thread
  PendingUpdates<Slab *, CORBA_unsigned_long> slab_frees;
  PendingUpdates<void *, CORBA_long> type_releases;
};
ORB_THREAD_LOCAL FreeBatch free_batch;

Region *region_of(Slab *slab)
{
  return reinterpret_cast<Region *>(reinterpret_cast<uintptr_t>(slab) & ~(kRegionBytes - 1));
}

void region_drop(Region *region, CORBA_unsigned_long n)
{
  if (region->live.fetch_sub(n, std::memory_order_acq_rel) == n)
    munmap(region, kRegionBytes);
}

// A dead slab of a region gives its whole pages back, unless the region goes with it.
void region_slab_dead(Slab *slab)
{
  Region *region = region_of(slab);
  if (region->live.load(std::memory_order_acquire) != 1) {
    const uintptr_t page = 4096;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(slab) + page - 1) & ~(page - 1);
    const uintptr_t end = reinterpret_cast<uintptr_t>(slab) + slab->bytes;
    if (end > start)
      madvise(reinterpret_cast<void *>(start), end - start, MADV_DONTNEED);
  }
  region_drop(region, 1);
}

// Memory for the group's next slab of *bytes, from a region once the group has made many;
// *bytes becomes what the slab holds.
Slab *slab_memory(GroupState &g, size_t *bytes, bool *in_region)
{
  *in_region = false;
  g.slab_bytes += *bytes;
  if (!kMapLargeBlocks || NUVAK_RUNNING_ON_VALGRIND || *bytes != kMaxSlabBytes ||
      g.slab_bytes <= kSlabBytesBeforeRegions)
    return static_cast<Slab *>(malloc(*bytes));
  if (g.region && g.region_used == kRegionSlabs) {
    region_drop(g.region, kCarving - g.region_used);
    g.region = nullptr;
  }
  if (!g.region) {
    void *mem = map_block(kRegionBytes);
    if (!mem)
      return static_cast<Slab *>(malloc(*bytes));
    g.region = static_cast<Region *>(mem);
    new (&g.region->live) std::atomic<CORBA_unsigned_long>(kCarving);
    g.region_used = 0;
  }
  char *start = reinterpret_cast<char *>(g.region) + g.region_used * kMaxSlabBytes;
  if (g.region_used++ == 0) {
    start += kRegionRoom;
    *bytes -= kRegionRoom;
  }
  *in_region = true;
  return reinterpret_cast<Slab *>(start);
}

// Ends the group's region: the slabs it did not hand out give their pages back.
void region_close(GroupState &g)
{
  if (!g.region)
    return;
  if (g.region_used < kRegionSlabs)
    madvise(reinterpret_cast<char *>(g.region) + g.region_used * kMaxSlabBytes,
            (kRegionSlabs - g.region_used) * kMaxSlabBytes, MADV_DONTNEED);
  region_drop(g.region, kCarving - g.region_used);
  g.region = nullptr;
  g.region_used = 0;
}

// A thread keeps one dead slab from malloc for its next group, so that an operation that makes a
// group on every call (members as DynAnys, a sequence's elements) takes no allocator call for its
// slab. What it keeps is that one slab, at most kMaxSlabBytes, poisoned for ASan while kept; under
// valgrind nothing is kept. The slab goes when the thread exits, and from then on the thread keeps
// none: frees made later in the exit (atexit handlers, static destructors) pass straight through.
struct SpareSlab {
  Slab *slab = nullptr;
  bool armed = false;  // this thread's exit hook is registered
  bool closed = false; // and has run
};
ORB_THREAD_LOCAL SpareSlab spare_slab;

struct SpareSlabHook {
  SpareSlabHook()
  {
    spare_slab.armed = true;
  }
  ~SpareSlabHook()
  {
    spare_slab.closed = true;
    if (Slab *slab = std::exchange(spare_slab.slab, nullptr)) {
      ASAN_UNPOISON_MEMORY_REGION(slab, kSlabRoom);
      ASAN_UNPOISON_MEMORY_REGION(slab, slab->bytes);
      free(slab);
    }
  }
};
// Constructed on a thread when it first starts a slab, which registers its destructor.
ORB_THREAD_LOCAL SpareSlabHook spare_slab_hook;

// The thread's spare slab if it holds at least bytes, taken out of the spare; null otherwise.
Slab *spare_slab_take(size_t bytes)
{
  SpareSlab &spare = spare_slab;
  Slab *slab = spare.slab;
  if (!slab)
    return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(slab, kSlabRoom);
  if (slab->bytes < bytes) {
    ASAN_POISON_MEMORY_REGION(slab, kSlabRoom);
    return nullptr;
  }
  spare.slab = nullptr;
  return slab;
}

// Whether a dead slab from malloc became the thread's spare.
bool spare_slab_keep(Slab *slab)
{
  SpareSlab &spare = spare_slab;
  if (spare.slab || !spare.armed || spare.closed)
    return false;
  ASAN_POISON_MEMORY_REGION(slab, slab->bytes);
  spare.slab = slab;
  return true;
}

void slab_destroy(Slab *slab)
{
  for (CORBA_TypeCode &tc : slab->types)
    Nuvak_RootObject_release(tc);
  if (slab->described)
    VALGRIND_DESTROY_MEMPOOL(slab);
  ASAN_UNPOISON_MEMORY_REGION(slab, slab->bytes);
  if (slab->in_region)
    region_slab_dead(slab);
  else if (slab->described || !spare_slab_keep(slab))
    free(slab);
}

void slab_drop(Slab *slab, CORBA_unsigned_long n)
{
  if (slab->live.fetch_sub(n, std::memory_order_acq_rel) == n)
    slab_destroy(slab);
}

// Applies what the batch holds. What that frees may fill it again, so it runs until empty.
void batch_flush(FreeBatch &b)
{
  b.depth++;
  for (bool more = true; more;) {
    more = b.slab_frees.apply_all(slab_drop);
    more = b.type_releases.apply_all(orb_release_refs) || more;
  }
  b.depth--;
}

void batch_slab_free(Slab *slab)
{
  FreeBatch &b = free_batch;
  b.slab_frees.add(slab, slab_drop);
  if (b.depth == 0)
    batch_flush(b);
}

[[gnu::noinline]] void batch_release_counted(CORBA_TypeCode tc)
{
  FreeBatch &b = free_batch;
  if (b.depth == 0 || !tc) {
    Nuvak_RootObject_release(tc);
    return;
  }
  b.type_releases.add(tc, orb_release_refs);
}

// Whether releasing tc is nothing to do: none, or a constant, never counted (a recursive
// type's part is counted on the type).
inline bool type_uncounted(CORBA_TypeCode tc)
{
  if (!tc)
    return true;
  const CORBA_long refs = __atomic_load_n(&tc->parent.refs, __ATOMIC_RELAXED);
  return refs < 0 && refs != kTcCountedOnGroup;
}

inline void batch_release_type(CORBA_TypeCode tc)
{
  if (!type_uncounted(tc))
    batch_release_counted(tc);
}

// Closes the slab being carved: from here on only frees change its count.
void slab_close(GroupState &g)
{
  if (g.slab)
    slab_drop(g.slab, kCarving - g.carved);
  g.slab = nullptr;
  g.carved = 0;
  g.limit = 0;
  g.first_type = nullptr;
}

// Starts the group's next slab; false when none can be had.
[[gnu::noinline]] bool slab_start(GroupState &g)
{
  slab_close(g);
  size_t bytes = g.next_bytes;
  g.next_bytes = bytes < kMaxSlabBytes ? 2 * bytes : kMaxSlabBytes;
  bool in_region = false;
  Slab *slab = spare_slab_take(bytes);
  if (slab) {
    bytes = slab->bytes;
    g.slab_bytes += bytes;
  } else {
    if (!spare_slab.armed) {
      // Reaching the hook constructs it, and registers its destructor, on this thread.
      SpareSlabHook *hook = &spare_slab_hook;
      asm volatile("" : : "r"(hook));
    }
    slab = slab_memory(g, &bytes, &in_region);
  }
  if (!slab)
    return false;
  slab->in_region = in_region;
  new (&slab->live) std::atomic<CORBA_unsigned_long>(kCarving);
  slab->bytes = static_cast<CORBA_unsigned_long>(bytes);
  for (CORBA_TypeCode &tc : slab->types)
    tc = nullptr;
  g.slab = slab;
  g.used = kSlabRoom;
  // Asked once per slab, so that its blocks make no client request outside valgrind.
  slab->described = NUVAK_RUNNING_ON_VALGRIND ? 1 : 0;
  if (slab->described) {
    VALGRIND_CREATE_MEMPOOL(slab, 0, 0);
    VALGRIND_MAKE_MEM_NOACCESS(reinterpret_cast<char *>(slab) + kSlabRoom, bytes - kSlabRoom);
  }
  ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(slab) + kSlabRoom, bytes - kSlabRoom);
  g.limit = slab->described ? 0 : bytes;
  return true;
}

// Where a block of n bytes at a multiple of align would start in the slab being carved, or 0
// when there is no slab or the block does not fit in it (no block starts at a slab's start).
inline size_t slab_fit(const GroupState &g, size_t n, size_t align)
{
  const size_t at = (g.used + align - 1) & ~(align - 1);
  return g.slab && at + n <= g.slab->bytes ? at : 0;
}

// Carves the n bytes at `at` of the slab being carved.
inline char *slab_take(GroupState &g, size_t at, size_t n)
{
  char *p = reinterpret_cast<char *>(g.slab) + at;
  g.used = at + n;
  g.carved++;
  ASAN_UNPOISON_MEMORY_REGION(p, n);
  if (g.slab->described)
    VALGRIND_MEMPOOL_ALLOC(g.slab, p, n);
  return p;
}

// n bytes (a multiple of 8) carved from this thread's group at a multiple of align (8 or 16),
// or null when the block should not share a slab or no slab can be had; *offset gets the
// block's offset in its slab.
inline void *slab_carve(GroupState &g, size_t n, size_t align, size_t *offset)
{
  if (n > kMaxSlabBlock || (!g.slab && ++g.made <= kBlocksBeforeSlabs))
    return nullptr;
  size_t at = slab_fit(g, n, align);
  if (at == 0) {
    if (!slab_start(g))
      return nullptr;
    at = g.used; // a slab's first block starts on 16
  }
  *offset = at;
  return slab_take(g, at, n);
}

// True when the slab holds (or now takes) a reference to tc for its blocks. It takes none for
// a type aligned to more than 8 (see block_align).
[[gnu::noinline]] bool slab_takes_type(GroupState &g, CORBA_TypeCode tc)
{
  if (tc->rec->c_align > 8)
    return false;
  for (CORBA_TypeCode &held : g.slab->types) {
    if (held == tc)
      return true;
    if (!held) {
      held = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
      g.first_type = g.slab->types[0];
      return true;
    }
  }
  return false;
}

inline bool slab_holds_type(GroupState &g, CORBA_TypeCode tc)
{
  return g.slab->types[0] == tc || slab_takes_type(g, tc);
}

constexpr size_t slab_round(size_t n)
{
  return (n + 15) & ~size_t{15};
}

// The bytes a block of n takes in its slab.
constexpr size_t carved_bytes(size_t n)
{
  return (n + 7) & ~size_t{7};
}

Slab *slab_of(const BlockHeader *h)
{
  return reinterpret_cast<Slab *>(const_cast<char *>(reinterpret_cast<const char *>(h)) -
                                  (h->flags >> kSlabShift));
}

// The block's TypeCode; null for a plain block.
CORBA_TypeCode block_type(const BlockHeader *h)
{
  if (!(h->flags & kBlockShort))
    return h->tc;
  return (h->flags & kBlockTypeHeld) ? slab_of(h)->types[0] : nullptr;
}

// Where the block's memory starts, its header included.
char *block_start(BlockHeader *h)
{
  return reinterpret_cast<char *>(h) + kHeaderRoom - header_room(h);
}

// The bytes a block took, header included.
size_t block_bytes(const BlockHeader *h)
{
  CORBA_TypeCode tc = block_type(h);
  return header_room(h) + (tc ? tc->rec->size * h->count : size_t{h->count});
}

// A slab block is freed: the checkers are told, and the slab's count is left to the caller.
inline void slab_block_freed(Slab *slab, BlockHeader *h)
{
  ASAN_POISON_MEMORY_REGION(block_start(h), carved_bytes(block_bytes(h)));
  if (slab->described)
    VALGRIND_MEMPOOL_FREE(slab, block_start(h));
}

inline void slab_free(BlockHeader *h)
{
  Slab *slab = slab_of(h);
  slab_block_freed(slab, h);
  batch_slab_free(slab);
}

// A plain slab block with a short header: a string, a DynAny record.
inline bool short_plain_slab_block(const BlockHeader *h)
{
  return (h->flags & (kBlockSlab | kBlockShort | kBlockTypeHeld)) == (kBlockSlab | kBlockShort);
}

// Frees a plain slab block with a short header when a free is under way and already counts
// frees of its slab: one more to count, and no call. False, with the block untouched, otherwise.
inline bool slab_free_counted(BlockHeader *h)
{
  FreeBatch &b = free_batch;
  if (!short_plain_slab_block(h) || b.depth == 0)
    return false;
  Slab *slab = slab_of(h);
  if (!b.slab_frees.add_to_target(slab))
    return false;
  slab_block_freed(slab, h);
  return true;
}

// Frees a plain slab block with a short header without a call, and says whether it was one;
// any other block is left to the caller.
[[gnu::always_inline]] inline bool free_short_plain_block(BlockHeader *h)
{
  if (!short_plain_slab_block(h))
    return false;
  slab_free(h);
  return true;
}

// Frees the block's memory; what its values held is released already.
void free_block_memory(BlockHeader *h)
{
  if (h->flags & kBlockSlab)
    slab_free(h);
  else
    raw_free(h, block_bytes(h), h->flags & kBlockSource);
}

// Frees a block's memory and the type reference it held; what its values held is released
// already. A plain slab block, the common case, takes no call.
inline void release_block(BlockHeader *h)
{
  if (free_short_plain_block(h))
    return;
  CORBA_TypeCode tc = (h->flags & (kBlockTypeHeld | kBlockShort)) ? nullptr : h->tc;
  free_block_memory(h);
  if (tc)
    batch_release_type(tc);
}

// A block of its own, from the allocator or a mapping.
[[gnu::noinline]] void *new_raw_block(CORBA_TypeCode tc, size_t count, size_t bytes, bool zeroed)
{
  CORBA_unsigned_long source;
  void *raw = raw_alloc(kHeaderRoom + bytes, zeroed, &source);
  if (!raw)
    return nullptr;
  BlockHeader *h = static_cast<BlockHeader *>(raw);
  h->tc = static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  h->count = static_cast<CORBA_unsigned_long>(count);
  h->flags = source;
  return static_cast<char *>(raw) + kHeaderRoom;
}

// Slab blocks take 8-byte steps: no plain block, and no value but of the types aligned to 16
// (long double), needs more. A slab holds no such type, so the blocks it carves without a look
// at their type need no more than 8.
inline size_t block_align(CORBA_TypeCode tc)
{
  return tc && tc->rec->c_align > 8 ? 16 : 8;
}

inline void *slab_block(void *carved, size_t count, size_t offset, CORBA_unsigned_long held)
{
  BlockHeader *h = static_cast<BlockHeader *>(carved);
  h->count = static_cast<CORBA_unsigned_long>(count);
  h->flags = kBlockSlab | held | static_cast<CORBA_unsigned_long>(offset << kSlabShift);
  return static_cast<char *>(carved) + kHeaderRoom;
}

// new_block past its common case.
[[gnu::noinline]] void *new_block_general(CORBA_TypeCode tc, size_t count, size_t bytes,
                                          bool zeroed)
{
  GroupState &g = group;
  size_t offset = 0;
  void *carved = g.depth
                     ? slab_carve(g, carved_bytes(kHeaderRoom + bytes), block_align(tc), &offset)
                     : nullptr;
  if (!carved)
    return new_raw_block(tc, count, bytes, zeroed);
  if (zeroed)
    memset(carved, 0, kHeaderRoom + bytes);
  const bool held = tc && slab_holds_type(g, tc);
  static_cast<BlockHeader *>(carved)->tc =
      held || !tc ? tc : static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
  return slab_block(carved, count, offset, held ? kBlockTypeHeld : 0);
}

// The bytes a block with a short header takes in its slab, for values of the given bytes.
constexpr size_t short_block_bytes(size_t bytes)
{
  return carved_bytes(kShortHeaderRoom + bytes);
}

// A block with a short header carved at byte `at` of the slab, which the caller has checked
// fits: the n bytes from short_block_bytes, with count values, of the slab's first type (or
// plain). The caller counts the bytes and the block as carved.
inline void *carve_short_block(Slab *slab, size_t at, size_t n, size_t count, bool typed)
{
  char *carved = reinterpret_cast<char *>(slab) + at - (kHeaderRoom - kShortHeaderRoom);
  ASAN_UNPOISON_MEMORY_REGION(carved + (kHeaderRoom - kShortHeaderRoom), n);
  return slab_block(carved, count, at - (kHeaderRoom - kShortHeaderRoom),
                    kBlockShort | (typed ? kBlockTypeHeld : 0));
}

void *new_block(CORBA_TypeCode tc, size_t count, size_t bytes, bool zeroed)
{
  // The common case makes no call: a plain block, or one of the first type the slab being carved
  // holds, that fits in that slab and needs no zero fill. It takes a short header. A block this
  // small has fewer values than its bytes, and the slab's room is kept a multiple of 8.
  GroupState &g = group;
  const size_t n = short_block_bytes(bytes);
  if (ORB_LIKELY(!zeroed && bytes <= kMaxSlabBlock - kShortHeaderRoom && count <= bytes &&
                 g.used + n <= g.limit && (!tc || g.first_type == tc))) {
    if (!memory_allocation_allowed())
      return nullptr;
    const size_t at = g.used;
    g.used = at + n;
    g.carved++;
    return carve_short_block(g.slab, at, n, count, tc != nullptr);
  }
  if (bytes > kMaxBlockBytes || count > UINT32_MAX || !memory_allocation_allowed())
    return nullptr;
  return new_block_general(tc, count, bytes, zeroed);
}

// Zero-filled memory is an empty value, except that any records in it must own what is later
// put in them: this sets their _release.
void mark_owned_anys(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  if ((ut->rec->flags & kTcHoldsAny) && ut->rec->kind <= kLastHandledKind) {
    switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
    case CORBA_tk_any:
      reinterpret_cast<CORBA_any *>(val)->_release = CORBA_TRUE;
      break;
    case CORBA_tk_struct:
    case CORBA_tk_except: {
      for (CORBA_unsigned_long i = 0; i < ut->rec->sub_parts; i++) {
        char *member = orb_member_at(ut, val, i);
        mark_owned_anys(&member, ut->rec->subtypes[i]);
      }
      break;
    }
    case CORBA_tk_union: {
      CORBA_long sel = orb_union_selected(ut, val);
      char *member = orb_union_member(ut, val);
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
  orb_cursor_finish(pos, val, ut);
}

// Sets _release in the any records of n zero-filled values.
void mark_owned_values(void *start, CORBA_TypeCode tc, size_t n)
{
  if (!(tc->rec->flags & kTcHoldsAny))
    return;
  if (orb_unalias(tc)->rec->kind == CORBA_tk_any) {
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
void memory_fail_allocations_after(long n)
{
  allocations_left.store(n);
}

void *memory_alloc_values(CORBA_TypeCode tc, size_t n, bool zeroed)
{
  if (!orb_is_typecode(tc))
    return nullptr;
  size_t bytes = tc->rec->size;
  if (bytes != 0 && n > kMaxBlockBytes / bytes)
    return nullptr;
  void *mem = new_block(tc, n, bytes * n, zeroed);
  if (mem && zeroed)
    mark_owned_values(mem, tc, n);
  return mem;
}

void *memory_alloc_values_alone(CORBA_TypeCode tc, size_t n)
{
  if (!orb_is_typecode(tc))
    return nullptr;
  const size_t bytes = tc->rec->size;
  if ((bytes != 0 && n > kMaxBlockBytes / bytes) || n > UINT32_MAX || !memory_allocation_allowed())
    return nullptr;
  return new_raw_block(tc, n, bytes * n, false);
}

void *memory_alloc_plain(size_t n, bool zeroed)
{
  return new_block(nullptr, n, n, zeroed);
}

namespace {

// Makes n plain blocks, the k-th of size(k) bytes, handing each to put(k, block); false, with
// those made freed by drop(k), when they cannot all be had. `most` bounds the slab bytes they
// take, and `small` says that none is too large for a slab. When the slab being carved has room
// for them all they cost one check for the lot; the test hook must be unarmed then, since it
// may refuse any one of them.
template <typename Size, typename Put, typename Drop>
bool alloc_plain_run(size_t n, size_t most, bool small, Size size, Put put, Drop drop)
{
  GroupState &g = group;
  if (ORB_LIKELY(small && g.used + most <= g.limit &&
                 allocations_left.load(std::memory_order_relaxed) < 0)) {
    Slab *slab = g.slab;
    size_t at = g.used;
    for (size_t k = 0; k < n; k++) {
      const size_t bytes = size(k);
      put(k, carve_short_block(slab, at, short_block_bytes(bytes), bytes, false));
      at += short_block_bytes(bytes);
    }
    g.used = at;
    g.carved += static_cast<CORBA_unsigned_long>(n);
    return true;
  }
  for (size_t k = 0; k < n; k++) {
    void *block = memory_alloc_plain(size(k), false);
    if (!block) {
      while (k > 0)
        drop(--k);
      return false;
    }
    put(k, block);
  }
  return true;
}

} // namespace

bool memory_alloc_plain_blocks(size_t bytes, size_t n, void **out)
{
  return alloc_plain_run(
      n, n * short_block_bytes(bytes), bytes <= kMaxSlabBlock - kShortHeaderRoom,
      [bytes](size_t) { return bytes; }, [out](size_t k, void *block) { out[k] = block; },
      [out](size_t k) { memory_free_shallow(out[k]); });
}

MemoryOwnStorage::MemoryOwnStorage(MemoryOwnUse use) : outer_(own_storage_use)
{
  own_storage_use = use;
}

MemoryOwnStorage::~MemoryOwnStorage()
{
  own_storage_use = outer_;
}

MemoryGroup::MemoryGroup()
{
  group.depth++;
}

MemoryGroup::MemoryGroup(size_t bytes)
{
  GroupState &g = group;
  if (g.depth++ == 0) {
    const size_t want = slab_round(bytes) + kSlabRoom;
    g.next_bytes =
        want < kFirstSlabBytes ? kFirstSlabBytes : (want > kMaxSlabBytes ? kMaxSlabBytes : want);
    g.made = kBlocksBeforeSlabs;
  }
}

MemoryGroup::~MemoryGroup()
{
  GroupState &g = group;
  if (--g.depth == 0) {
    slab_close(g);
    region_close(g);
    g.used = 0;
    g.next_bytes = kFirstSlabBytes;
    g.made = 0;
    g.slab_bytes = 0;
  }
}

size_t memory_group_bytes(size_t n)
{
  return slab_round(kHeaderRoom + n);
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

void memory_move_blocks_on_growth(bool always)
{
  moves_on_growth.store(always);
}

void *memory_grow_values(void *mem, size_t n)
{
  BlockHeader *h = header_of(mem);
  CORBA_TypeCode tc = block_type(h);
  const size_t old = h->count;
  if (!tc || n < old || n > UINT32_MAX ||
      (tc->rec->size != 0 && n > kMaxBlockBytes / tc->rec->size) || !memory_allocation_allowed())
    return nullptr;
  const size_t bytes = kHeaderRoom + tc->rec->size * n;
  const size_t old_bytes = kHeaderRoom + tc->rec->size * old;
  const CORBA_unsigned_long was = h->flags & kBlockSource;
  BlockHeader *grown = nullptr;
  CORBA_unsigned_long source = was;
  // A mapping grows by mremap and a plain block by realloc; an aligned one always moves.
  if (moves_on_growth.load(std::memory_order_relaxed) || was != large_source(bytes) ||
      was == kBlockAligned || (h->flags & kBlockSlab)) {
    grown = static_cast<BlockHeader *>(raw_alloc(bytes, false, &source));
    if (grown) {
      memcpy(reinterpret_cast<char *>(grown) + kHeaderRoom, mem, old_bytes - kHeaderRoom);
      grown->tc = tc;
      if (h->flags & kBlockTypeHeld)
        Nuvak_RootObject_duplicate(tc);
      free_block_memory(h);
    }
  } else if (was == kBlockMapped) {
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
  grown->flags = source;
  grown->count = static_cast<CORBA_unsigned_long>(n);
  char *values = reinterpret_cast<char *>(grown) + kHeaderRoom;
  memset(values + tc->rec->size * old, 0, tc->rec->size * (n - old));
  mark_owned_values(values + tc->rec->size * old, tc, n - old);
  return values;
}

size_t memory_block_count(const void *mem)
{
  return header_of(mem)->count;
}

void memory_free_shallow(void *mem)
{
  if (!mem)
    return;
  FreeBatch &b = free_batch;
  b.depth++;
  release_block(header_of(mem));
  if (--b.depth == 0)
    batch_flush(b);
}

CORBA_any *memory_embed_any(void *storage, CORBA_TypeCode type, void *value, CORBA_boolean release)
{
  auto *h = static_cast<BlockHeader *>(storage);
  h->tc = &TC_CORBA_any_struct;
  h->count = 1;
  h->flags = kBlockEmbedded;
  auto *any = reinterpret_cast<CORBA_any *>(static_cast<char *>(storage) + kHeaderRoom);
  any->_type = type;
  any->_value = value;
  any->_release = release;
  return any;
}

void memory_reset_values(void *start, CORBA_TypeCode tc, size_t n)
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

ORB_THREAD_LOCAL unsigned any_free_depth = 0;
ORB_THREAD_LOCAL DeferredValues deferred_any_values;

} // namespace

namespace {

// Frees the value an any record owned. Out of line, so that freeing an any that owns no value
// (a view's, or an empty one) makes no call.
[[gnu::noinline]] void free_any_value(void *value)
{
  // With no room to defer it, the value is freed here, one level deeper.
  if (any_free_depth >= kAnyFreeNesting && deferred_any_values.push(value))
    return;
  ++any_free_depth;
  Nuvak_free(value);
  if (any_free_depth == 1) {
    DeferredValues &deferred = deferred_any_values;
    while (deferred.count > 0)
      Nuvak_free(deferred.values[--deferred.count]);
    if (deferred.values)
      deferred.release();
  }
  --any_free_depth;
}

inline void free_any_contents(CORBA_any *any)
{
  void *value = any->_release ? any->_value : nullptr;
  batch_release_type(any->_type);
  any->_type = nullptr;
  any->_value = nullptr;
  if (value)
    free_any_value(value);
}

} // namespace

void memory_free_any_contents(CORBA_any *any)
{
  free_any_contents(any);
}

namespace {

[[gnu::noinline]] void free_block_walked(BlockHeader *h);

// Frees a block of the ORB's, and first what its values hold. A plain block needs no walk, and
// a plain slab block takes no call.
[[gnu::always_inline]] inline void free_block(void *mem)
{
  if (!mem)
    return;
  BlockHeader *h = header_of(mem);
  if (free_short_plain_block(h))
    return;
  if (free_batch.depth > 0 && !block_type(h))
    free_block_memory(h);
  else
    free_block_walked(h);
}

[[gnu::always_inline]] inline void free_string_at(char *val)
{
  free_block(*reinterpret_cast<void **>(val));
}

void release_reference_at(char *val)
{
  orb_release_refs(*reinterpret_cast<void **>(val), 1);
}

// Releases what the n values of unaliased type ut from val hold. Members and elements are found
// from the layout, so the walk needs no cursor; a run of values takes one look at their type.
void free_values_at(char *val, CORBA_TypeCode ut, size_t n)
{
  if (!(ut->rec->flags & kTcOwns) || ut->rec->kind > kLastHandledKind)
    return;
  const size_t size = ut->rec->size;
  switch (static_cast<CORBA_TCKind>(ut->rec->kind)) {
  case CORBA_tk_string:
  case CORBA_tk_wstring:
    for (size_t v = 0; v < n; v++)
      free_string_at(val + v * size);
    break;
  case CORBA_tk_TypeCode:
  case CORBA_tk_objref:
    for (size_t v = 0; v < n; v++)
      release_reference_at(val + v * size);
    break;
  case CORBA_tk_any:
    for (size_t v = 0; v < n; v++)
      free_any_contents(reinterpret_cast<CORBA_any *>(val + v * size));
    break;
  case CORBA_tk_sequence:
    for (size_t v = 0; v < n; v++) {
      auto *seq = reinterpret_cast<CORBA_sequence_octet *>(val + v * size);
      if (seq->_release)
        Nuvak_free(seq->_buffer);
    }
    break;
  case CORBA_tk_struct:
  case CORBA_tk_except: {
    // Member offsets come with the TypeCode; members that own nothing are skipped, and
    // strings and references are freed without a look at their types. The TypeCode outlives
    // the walk (its releases wait for the outermost free), so its tables are read once.
    const size_t owning = ut->rec->owning;
    const size_t *entries = orb_owning_members(ut);
    const size_t *offsets = ut->rec->offsets;
    for (size_t v = 0; v < n; v++) {
      char *one = val + v * size;
      for (size_t k = 0; k < owning; k++) {
        const size_t entry = entries[k];
        const size_t i = orb_owned_index(entry);
        char *member = one + offsets[i];
        const OrbOwned form = orb_owned_form(entry);
        if (form == OrbOwned::kString)
          free_string_at(member);
        else if (form == OrbOwned::kReference)
          release_reference_at(member);
        else
          free_values_at(member, orb_unalias(ut->rec->subtypes[i]), 1);
      }
    }
    break;
  }
  case CORBA_tk_union:
    for (size_t v = 0; v < n; v++) {
      char *one = val + v * size;
      CORBA_long sel = orb_union_selected(ut, one);
      if (sel >= 0)
        free_values_at(orb_union_member(ut, one), orb_unalias(ut->rec->subtypes[sel]), 1);
    }
    break;
  case CORBA_tk_array:
    // n arrays of length elements are n * length elements in a row.
    free_values_at(val, orb_unalias(ut->rec->subtypes[0]), n * ut->rec->length);
    break;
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

// Frees a block, and first what its values hold.
[[gnu::noinline]] void free_block_walked(BlockHeader *h)
{
  FreeBatch &b = free_batch;
  b.depth++;
  if (CORBA_TypeCode tc = block_type(h); tc && (tc->rec->flags & kTcOwns))
    free_values_at(reinterpret_cast<char *>(h) + kHeaderRoom, orb_unalias(tc), h->count);
  if (!(h->flags & kBlockEmbedded))
    release_block(h);
  if (--b.depth == 0)
    batch_flush(b);
}

} // namespace

void memory_free_value(char **pos, CORBA_TypeCode tc)
{
  CORBA_TypeCode ut = orb_unalias(tc);
  char *val = orb_cursor_align(pos, ut);
  free_values_at(val, ut, 1);
  orb_cursor_finish(pos, val, ut);
}

void memory_free_any_record(CORBA_any *any)
{
  if (!any)
    return;
  if (header_of(any)->flags & kBlockEmbedded)
    free_any_contents(any);
  else
    Nuvak_free(any);
}

namespace {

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

// A string of the n bytes at s, its terminator among them; null when it cannot be had.
CORBA_char *string_of(const char *s, size_t n)
{
  auto *copy = static_cast<CORBA_char *>(memory_alloc_plain(n, false));
  if (copy)
    copy_short(copy, s, n);
  return copy;
}

} // namespace

bool memory_member_names_dup(CORBA_TypeCode ut, CORBA_unsigned_long first, size_t n,
                             CORBA_char **out)
{
  CORBA_char *const *names = ut->rec->subnames + first;
  // Each block takes its name, a short header and at most 7 bytes of rounding. Names this few
  // bytes in all are none of them too large for a slab; longer ones are made one at a time.
  auto copy_names = [n, out, names](size_t bytes, auto size) {
    return alloc_plain_run(
        n, bytes + n * (kShortHeaderRoom + 7), bytes <= kMaxSlabBlock - kShortHeaderRoom, size,
        [out, names, size](size_t k, void *block) {
          out[k] = static_cast<CORBA_char *>(block);
          copy_short(out[k], orb_or_empty(names[k]), size(k));
        },
        [out](size_t k) { Nuvak_free(out[k]); });
  };
  if (const size_t *ends = ut->rec->subname_ends) {
    ends += first;
    return copy_names(ends[n] - ends[0], [ends](size_t k) { return ends[k + 1] - ends[k]; });
  }
  // The built-in struct TypeCodes carry no lengths: their names are measured here.
  auto size = [names](size_t k) { return strlen(orb_or_empty(names[k])) + 1; };
  size_t bytes = 0;
  for (size_t k = 0; k < n; k++)
    bytes += size(k);
  return copy_names(bytes, size);
}

CORBA_char *memory_member_name_dup(CORBA_TypeCode ut, CORBA_unsigned_long i)
{
  CORBA_char *name;
  return memory_member_names_dup(ut, i, 1, &name) ? name : nullptr;
}

namespace {

[[gnu::noinline]] void free_holder_general(void *mem, CORBA_any *any)
{
  FreeBatch &b = free_batch;
  b.depth++;
  memory_free_any_record(any);
  release_block(header_of(mem));
  if (--b.depth == 0)
    batch_flush(b);
}

// Empties an embedded any record that owns no value and names no counted type; false, with the
// record untouched, when its contents need more.
inline bool any_contents_uncounted(CORBA_any *any)
{
  if (!any || !(header_of(any)->flags & kBlockEmbedded) || (any->_release && any->_value) ||
      !type_uncounted(any->_type))
    return false;
  any->_type = nullptr;
  any->_value = nullptr;
  return true;
}

} // namespace

void memory_free_holder(void *mem, CORBA_any *any)
{
  // The common case, a component's record freed with the value or sequence that held it, makes
  // no call: its any views its parent's value and names a constant type, and the record is a
  // block of the slab whose frees are being counted.
  if (any_contents_uncounted(any) && slab_free_counted(header_of(mem)))
    return;
  free_holder_general(mem, any);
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
  free_block(mem);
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
  return str ? string_of(str, strlen(str) + 1) : nullptr;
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
  size_t bytes = (n + 1) * sizeof(CORBA_wchar);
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
