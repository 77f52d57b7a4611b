// The session of one input: its handle pool, the arguments drawn for calls, fault injection
// around the call under test, and the loop that picks each next operation by family. Only the
// session adds handles to the pool or drops them from it; the pool's first slot is always nil.
#include "harness.h"
#include "memory/memory.h"

namespace dynany_fuzz {

Session::~Session()
{
  memory_fail_allocations_after(-1);
  g_op = "release";
  for (CORBA_Object h : pool_)
    CORBA_Object_release(h, nullptr);
  for (CORBA_TypeCode tc : owned_tcs_)
    release_tc(tc);
}

// --- Handles ---

CORBA_Object Session::pick()
{
  return pool_[in_.below(pool_.size())];
}

// Takes over one reference; when the pool is full it replaces a slot other than nil's.
void Session::add(CORBA_Object obj)
{
  if (!obj)
    return;
  if (pool_.size() < kMaxPool) {
    pool_.push_back(obj);
    return;
  }
  size_t slot = 1 + in_.below(pool_.size() - 1);
  CORBA_Object_release(pool_[slot], nullptr);
  pool_[slot] = obj;
}

// Reads every handle of the pool, so that a handle left viewing freed storage is caught.
void Session::touch_all()
{
  for (CORBA_Object h : pool_) {
    CORBA_any *a = snapshot(h);
    CORBA_free(a);
  }
}

// Gives the value under h some shape: sequences get elements, and components down the tree are
// taken (some kept in the pool), so that later calls meet nested buffers with views into them.
void Session::populate(CORBA_Object h, int depth)
{
  if (depth > 3 || in_.done())
    return;
  // The pool may drop its reference while this runs (add replaces a slot when it is full).
  CORBA_Object held = CORBA_Object_duplicate(h, nullptr);
  if (kind_of(h) == CORBA_tk_sequence) {
    const CORBA_unsigned_long n = 1 + in_.below(3);
    apply("DynSequence_set_length", kGuard | kTM | kIV | kNM, h, true,
          DynamicAny_DynSequence_set_length, n);
  }
  const CORBA_unsigned_long count = count_of(h);
  for (CORBA_unsigned_long i = 0; i < count && i < 4; i++) {
    CORBA_Object c = component_at(h, static_cast<CORBA_long>(i));
    if (!c)
      continue;
    populate(c, depth + 1);
    if (in_.flag())
      add(c);
    else
      CORBA_Object_release(c, nullptr);
  }
  CORBA_Object_release(held, nullptr);
}

// (transfer full) The component at h's current position, or null.
CORBA_Object Session::current_component(CORBA_Object h)
{
  CORBA_Object c = nullptr;
  fetch("current_component", kGuard | kTM | kIV | kNM, h, DynamicAny_DynAny_current_component, &c);
  return c;
}

// (transfer full) A step down the tree: seeks h to i and takes the component there, or null.
CORBA_Object Session::component_at(CORBA_Object h, CORBA_long i)
{
  call("seek", kGuard, h, false,
       [&](CORBA_Environment *ev) { return !DynamicAny_DynAny_seek(h, i, ev); });
  return current_component(h);
}

// --- Arguments ---

// (transfer full) An any for the call to read: of h's type, of another type, or malformed.
CORBA_any *Session::make_any(CORBA_Object like)
{
  switch (in_.below(8)) {
  case 0:
  case 1:
    if (CORBA_any *a = snapshot(like))
      return a;
    break;
  case 2:
    if (CORBA_any *a = snapshot(pick()))
      return a;
    break;
  case 3:
    if (CORBA_TypeCode tc = type_of(like)) {
      void *val = Nuvak_dynany_new_default(tc);
      CORBA_any *a = val ? any_over(tc, val) : nullptr;
      release_tc(tc);
      if (a)
        return a;
    }
    break;
  case 4: {
    CORBA_TypeCode tc = pick_tc();
    if (void *val = Nuvak_dynany_new_default(tc))
      return any_over(tc, val);
    break;
  }
  case 5: { // a type but no value
    CORBA_TypeCode tc = type_of(like);
    CORBA_any *a = any_over(tc ? tc : pick_tc(), nullptr);
    release_tc(tc);
    return a;
  }
  default:
    break;
  }
  // A primitive value.
  switch (in_.below(4)) {
  case 0: {
    auto *v = static_cast<CORBA_long *>(Nuvak_alloc_by_tc(TC_CORBA_long));
    *v = static_cast<CORBA_long>(in_.u32());
    return any_over(TC_CORBA_long, v);
  }
  case 1: {
    auto *v = static_cast<CORBA_char **>(Nuvak_alloc_by_tc(TC_CORBA_string));
    *v = CORBA_string_dup(in_.text().c_str());
    return any_over(TC_CORBA_string, v);
  }
  case 2: {
    auto *v = static_cast<CORBA_double *>(Nuvak_alloc_by_tc(TC_CORBA_double));
    uint64_t bits = in_.u64();
    memcpy(v, &bits, sizeof bits);
    return any_over(TC_CORBA_double, v);
  }
  default:
    return any_over(TC_null, nullptr);
  }
}

// Object references that cannot hold a DynAny alive (so no reference cycle is made).
CORBA_Object Session::make_reference()
{
  CORBA_Environment ev;
  CORBA_exception_init(&ev);
  CORBA_ORB orb = CORBA_ORB_init(nullptr, nullptr, nullptr, &ev);
  switch (in_.below(4)) {
  case 0:
    return CORBA_OBJECT_NIL;
  case 1:
    return orb;
  case 2: {
    CORBA_Object factory = CORBA_ORB_resolve_initial_references(orb, "DynAnyFactory", &ev);
    CHECK(factory != nullptr, "no DynAnyFactory");
    return factory;
  }
  default:
    return reinterpret_cast<CORBA_Object>(pick_tc());
  }
}

CORBA_TypeCode Session::make_typecode_value()
{
  switch (in_.below(4)) {
  case 0:
    return nullptr;
  case 1:
    return TC_null;
  case 2:
    return TC_CORBA_string;
  default:
    return pick_tc();
  }
}

CORBA_long Session::make_position()
{
  switch (in_.below(8)) {
  case 0:
    return -1;
  case 1:
    return INT32_MAX;
  case 2:
    return INT32_MIN;
  case 3:
    return -2;
  default:
    return static_cast<CORBA_long>(in_.below(6));
  }
}

// A new length for h: small, around the current one, at the bound and above it, or huge.
CORBA_unsigned_long Session::make_length(CORBA_Object h)
{
  CORBA_TypeCode tc = type_of(h);
  CORBA_TypeCode ut = unalias(tc);
  const CORBA_unsigned_long bound = ut && ut->rec->kind == CORBA_tk_sequence ? ut->rec->length : 0;
  release_tc(tc);
  const CORBA_unsigned_long count = count_of(h);
  switch (in_.below(10)) {
  case 0:
    return bound;
  case 1:
    return bound + 1;
  case 2:
    return count + 1;
  case 3:
    return count ? count - 1 : 0;
  case 4:
    return 4294967295u;
  case 5: // too many for 2 GiB even for one-byte elements (zero-size ones fit any length)
    return in_.flag() ? 0x80000001u : 0xFFFFFFFEu;
  default:
    return in_.below(6);
  }
}

// --- Calls ---

void Session::arm()
{
  if (fault_after_ >= 0)
    memory_fail_allocations_after(fault_after_);
}

void Session::disarm()
{
  memory_fail_allocations_after(-1);
}

// Runs an operation of h that takes no argument and returns nothing under call(); returns
// whether it raised.
bool Session::apply(const char *name, unsigned allowed, CORBA_Object h, bool mutates,
                    void (*op)(CORBA_Object, CORBA_Environment *))
{
  return call(name, allowed, h, mutates, [&](CORBA_Environment *ev) {
    op(h, ev);
    return true;
  });
}

// Frees what a list setter's argument was built from (the anys made for it, the list taken
// from the ORB), then reads every handle: the set may have left a view into dropped storage.
void Session::finish_list_set(const std::vector<CORBA_any *> &anys, void *orb)
{
  for (CORBA_any *a : anys)
    CORBA_free(a);
  CORBA_free(orb);
  touch_all();
}

// --- References ---

void Session::op_handles(unsigned which)
{
  switch (which) {
  case 0: { // release one reference (never nil's slot)
    if (pool_.size() < 2)
      break;
    g_op = "CORBA_Object_release";
    size_t slot = 1 + in_.below(pool_.size() - 1);
    CORBA_Object_release(pool_[slot], nullptr);
    pool_.erase(pool_.begin() + static_cast<std::ptrdiff_t>(slot));
    touch_all();
    break;
  }
  case 1: // a second reference to a handle
    add(CORBA_Object_duplicate(pick(), nullptr));
    break;
  case 2:
    g_op = "touch";
    touch_all();
    break;
  case 3:
    populate(pick(), 0);
    break;
  default: // the release callback refuses null
    g_op = "DynamicAny_DynAny_release_fn";
    DynamicAny_DynAny_release_fn(nullptr);
    break;
  }
}

// --- One input ---

void Session::step()
{
  // Families of operations, by how many operations each holds.
  struct Family {
    void (Session::*op)(unsigned);
    unsigned count;
  };
  static const Family kFamilies[] = {
      {&Session::op_factory, 7}, {&Session::op_whole, 6},    {&Session::op_insert, 19},
      {&Session::op_get, 19},    {&Session::op_iterate, 6},  {&Session::op_enum, 4},
      {&Session::op_struct, 6},  {&Session::op_sequence, 6}, {&Session::op_union, 11},
      {&Session::op_handles, 5}, {&Session::op_bulk, 2},
  };
  unsigned total = 0;
  for (const Family &f : kFamilies)
    total += f.count;
  unsigned which = in_.below(total);
  fault_after_ = -1;
  if (faults_) {
    const uint8_t k = in_.byte();
    if (k < 32)
      fault_after_ = k;
  }
  for (const Family &f : kFamilies) {
    if (which < f.count) {
      (this->*f.op)(which);
      return;
    }
    which -= f.count;
  }
}

void Session::run()
{
  const uint8_t header = in_.byte();
  faults_ = (header & 3) == 0;
  for (unsigned n = 1 + header % 3; n > 0; n--)
    tcs_.push_back(gen_tc(0));
  if (g_trace) {
    fprintf(stderr, "faults %d\n", faults_);
    for (CORBA_TypeCode tc : tcs_)
      fprintf(stderr, "type %s\n", describe(tc).c_str());
  }

  // The pool: nil, a TypeCode passed as a handle, a DynAny for each TypeCode.
  pool_.push_back(CORBA_OBJECT_NIL);
  pool_.push_back(CORBA_Object_duplicate(reinterpret_cast<CORBA_Object>(tcs_[0]), nullptr));
  for (CORBA_TypeCode tc : tcs_) {
    CORBA_Environment ev;
    CORBA_exception_init(&ev);
    g_op = "initial create_dyn_any_from_type_code";
    CORBA_Object d = DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(nullptr, tc, &ev);
    if (!check_env(ev, kNM))
      CHECK(d != nullptr, "no DynAny");
    CORBA_exception_free(&ev);
    add(d);
  }

  for (int i = 0; i < kMaxCalls && !in_.done(); i++)
    step();
  g_op = "final touch";
  touch_all();
}

} // namespace dynany_fuzz
