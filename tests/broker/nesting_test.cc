// Values nested through anys, which the TypeCode depth limit does not bound: freeing any depth
// must not exhaust the stack, and copy and comparison stop at a fixed depth instead.
#include <gtest/gtest.h>

#include "broker/broker.h"
#include "support/support.h"

namespace {

// A chain of anys, each holding the next; the innermost holds a long.
CORBA_any *any_chain(size_t levels)
{
  auto *inner = static_cast<CORBA_long *>(Nuvak_alloc_by_tc(TC_CORBA_long));
  *inner = 7;
  void *value = inner;
  CORBA_TypeCode type = TC_CORBA_long;
  for (size_t i = 0; i < levels; i++) {
    auto *any = static_cast<CORBA_any *>(Nuvak_alloc_by_tc(TC_CORBA_any));
    any->_type = type;
    any->_value = value;
    any->_release = CORBA_TRUE;
    value = any;
    type = TC_CORBA_any;
  }
  return static_cast<CORBA_any *>(value);
}

TEST(AnyNesting, FreeingAnyDepthKeepsTheStackBounded)
{
  CORBA_free(any_chain(200000)); // recursion alone would overflow the stack long before this
}

TEST(AnyNesting, CopyAndCompareStopAtTheLimit)
{
  CORBA_any *shallow = any_chain(kMaxAnyNesting - 1);
  OrbPtr<CORBA_any> copy = orb_ptr<CORBA_any>(Nuvak_copy_value(shallow, TC_CORBA_any));
  ASSERT_NE(nullptr, copy);
  Env ev;
  EXPECT_TRUE(Nuvak_any_equivalent(shallow, copy.get(), ev));
  EXPECT_NO_EXCEPTION(ev);

  CORBA_any *deep = any_chain(kMaxAnyNesting + 2);
  CORBA_any *other = any_chain(kMaxAnyNesting + 2);
  EXPECT_EQ(nullptr, Nuvak_copy_value(deep, TC_CORBA_any));
  EXPECT_FALSE(Nuvak_any_equivalent(deep, other, ev));
  CORBA_free(other);
  CORBA_free(deep);
  CORBA_free(shallow);
}

} // namespace
