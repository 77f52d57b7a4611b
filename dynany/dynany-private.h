// The DynamicAny module's private state and the helpers its operations share. A DynAny object
// is a root-object header and a node; nodes form a tree in which components view their
// parent's value memory in place.
#ifndef NUVAK_DYNANY_PRIVATE_H
#define NUVAK_DYNANY_PRIVATE_H

#include <glib.h>

#include "broker/broker.h"
#include "nuvak/dynamic-any.h"

// The private state of one DynAny. The components created over a node's value form a list
// threaded through the components themselves (newest first), so that adding and removing one
// costs no allocation and no search; the list holds no references.
struct DynAnyNode {
  CORBA_any *any;             // owned; null once invalidated. A component's _value is a view
                              // into its parent's value (_release false)
  CORBA_long pos;             // current position; -1 for none
  DynAnyNode *children;       // not owned: the newest component, or null
  CORBA_long index_in_parent; // the parent's pos when this component was made
  DynAnyNode *parent;         // not owned; null for a top-level or invalidated node
  DynAnyNode *next_sibling;   // not owned: the next older component of the same parent
  DynAnyNode *prev_sibling;   // not owned: the next newer one
  CORBA_TypeCode ut;          // not owned: any->_type with its aliases followed
};

struct DynAnyObject {
  struct Nuvak_RootObject_struct parent;
  DynAnyNode *node; // owned; set at creation and never changed
};

extern "C" const Nuvak_RootObject_Interface dynany_if;

// (transfer full) A new DynAny over type: a component viewing value when parent is given,
// otherwise a top-level DynAny over a copy of value (or a default value when value is null).
DynamicAny_DynAny dynany_create(CORBA_TypeCode type, void *value, DynAnyNode *parent,
                                CORBA_Environment *ev);
// Invalidates the node's components, to any depth, and with invalidate_self the node itself
// (detached from its parent, its any record freed).
void dynany_invalidate(DynAnyNode *node, bool invalidate_self, bool use_plain_free);

// Writes the default value of tc at the cursor and moves it past; false when memory ran out
// (what was written can still be freed).
bool dynany_init_default(char **pos, CORBA_TypeCode tc);
// (transfer full) New memory holding the default value of tc, or null.
void *dynany_any_new_default(CORBA_TypeCode tc);

// The type of the value at the current position (borrowed), or null.
CORBA_TypeCode dynany_get_cur_type(DynAnyNode *node);
// 0 when the current type equals expected; otherwise 1 with an exception raised.
int dynany_type_mismatch(DynAnyNode *node, CORBA_TypeCode expected, CORBA_Environment *ev);
// 0 when the node's unaliased kind is kind; otherwise 1 with TypeMismatch raised.
int dynany_kind_mismatch(DynAnyNode *node, CORBA_TCKind kind, CORBA_Environment *ev);
// Where the value at the current position lies, or null with InvalidValue raised.
char *dynany_get_value(DynAnyNode *node, CORBA_Environment *ev);
// Deep copy of the value at the current position into dest (zero-filled).
void dynany_get(DynAnyNode *node, void *dest, CORBA_TypeCode tc, CORBA_Environment *ev);
// Deep copy of the value at src over the value at the current position, releasing the old one.
void dynany_insert(DynAnyNode *node, CORBA_TypeCode tc, const void *src, CORBA_Environment *ev);

// Gives the sequence record n elements; false (record unchanged) when no buffer can be had.
bool dynany_sequence_realloc_to(CORBA_sequence_octet *seq, CORBA_TypeCode seq_ut,
                                CORBA_unsigned_long n);

#endif
