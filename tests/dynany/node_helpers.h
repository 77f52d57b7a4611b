// Helpers the DynAny tests share: DynAnys made through the factory and the iteration
// operations, and a look at the node records behind a handle.
#ifndef NUVAK_TESTS_DYNANY_NODE_HELPERS_H
#define NUVAK_TESTS_DYNANY_NODE_HELPERS_H

#include <vector>

#include "dynany/dynany-private.h"
#include "support/support.h"

// The node behind a DynAny handle (borrowed; lives as long as the object).
inline DynAnyNode *node_of(CORBA_Object h)
{
  return reinterpret_cast<DynAnyObject *>(h)->node;
}

// The node's children list, newest first.
inline std::vector<DynAnyNode *> children_of(CORBA_Object h)
{
  std::vector<DynAnyNode *> out;
  for (DynAnyNode *c = node_of(h)->children; c; c = c->next_sibling)
    out.push_back(c);
  return out;
}

// An invalidated node: no any record, no parent, no components.
inline bool invalidated(CORBA_Object h)
{
  DynAnyNode *n = node_of(h);
  return n->any == nullptr && n->parent == nullptr && n->children == nullptr;
}

// A new top-level DynAny over the default value of tc.
inline ObjRef from_tc(CORBA_TypeCode tc)
{
  Env env;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any_from_type_code(CORBA_OBJECT_NIL, tc, env));
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(d);
  return d;
}

// A new top-level DynAny over a copy of the any's value.
inline ObjRef dyn_from_any(const CORBA_any *any)
{
  Env env;
  ObjRef d(DynamicAny_DynAnyFactory_create_dyn_any(CORBA_OBJECT_NIL, any, env));
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(d);
  return d;
}

// A new component over the value at position pos of d, which is left standing there.
inline ObjRef component_at(CORBA_Object d, CORBA_long pos)
{
  Env env;
  EXPECT_TRUE(DynamicAny_DynAny_seek(d, pos, env));
  ObjRef c(DynamicAny_DynAny_current_component(d, env));
  EXPECT_NO_EXCEPTION(env);
  EXPECT_TRUE(c);
  return c;
}

#endif
