// The TypeCode record and handle, private to the ORB core and the module built on it. Public
// headers keep the handle incomplete.
#ifndef NUVAK_ORB_RECORD_H
#define NUVAK_ORB_RECORD_H

#include <cstddef>

#include "nuvak/corba.h"

// One entry of a union's label index: a label's value, as label_values holds it, and the
// member it selects.
struct UnionLabel {
  CORBA_long_long value;
  CORBA_unsigned_long member;
};

// The record behind a TypeCode handle, private to the ORB core: set when the TypeCode is made
// and never changed afterwards. Only the layout file writes size, c_align, offsets, owning, flags
// and depth.
struct TypeCodeRecord {
  CORBA_unsigned_long kind;      // a CORBA_TCKind
  CORBA_short c_align;           // alignment of one value, a power of two
  CORBA_unsigned_long length;    // sequence bound (0 = unbounded), array length, string bound
  CORBA_unsigned_long sub_parts; // members of struct/except/union, enumerators of an enum
  CORBA_TypeCode *subtypes;      // owned references: member, element or content types
  CORBA_TypeCode discriminator;  // owned reference: a union's discriminator type
  CORBA_char **subnames;         // owned: member or enumerator names; an entry may be null
  size_t *subname_ends;          // owned: a made struct or exception's subnames laid end to
                                 // end, terminators included (1 byte for none): where each
                                 // starts, then where the last ends; else null
  CORBA_char *repo_id;           // owned
  CORBA_char *name;              // owned
  CORBA_any *sublabels;          // owned: a union's labels, one per member
  CORBA_long_long *label_values; // owned: the labels as integers, by member; the default
                                 // member's is a value no other label uses
  UnionLabel *label_index;       // owned: the labels of every member but the default one
                                 // (sub_parts - 1 when there is one), sorted by value
  CORBA_long default_index;      // a union's default member, or -1
  CORBA_unsigned_short digits;   // tk_fixed
  CORBA_short scale;             // tk_fixed
  CORBA_short type_modifier;     // tk_value: a CORBA_ValueModifier
  CORBA_short *visibilities;     // owned: tk_value, one per member; its concrete base (TC_null
                                 // for none) is the subtype after the members
  size_t size;                   // bytes of one value; SIZE_MAX when no value could be held
  size_t *offsets;               // owned: struct/except member offsets, then the indexes of the
                                 // members that own something; union: [0] = member
  CORBA_unsigned_long owning;    // struct/except: how many members own something
  CORBA_unsigned_long flags;     // what values of the type hold (the bits below)
  CORBA_unsigned_long depth;     // nesting depth of the type tree; for a recursive type, down
                                 // to where it refers to itself (values may nest deeper)
  CORBA_unsigned_long recursion; // what the type says about recursion (the bits below)
  CORBA_TypeCode group;          // not owned: the recursive TypeCode this is a private part of,
                                 // on which references to it are counted; else null
  CORBA_TypeCode *parts;         // owned: a recursive TypeCode's private parts, freed with it
  CORBA_unsigned_long part_count;
};

// Bits of TypeCodeRecord::recursion.
// The type reaches a placeholder no enclosing type has bound: values of it cannot be held yet.
constexpr CORBA_unsigned_long kTcOpen = 1u;
// The type was laid out with an unbound placeholder in place: values of it never can be.
constexpr CORBA_unsigned_long kTcUnsized = 2u;
// The type is part of a recursive type (a cycle through a sequence): its values may nest deeper
// than its depth, and the walks count the levels as they go.
constexpr CORBA_unsigned_long kTcCyclic = 4u;

// The kind of a placeholder that create_recursive_tc makes, until an enclosing type binds it;
// above every kind, so that the walks treat it as a kind they do not handle.
constexpr CORBA_unsigned_long kTcPlaceholderKind = 0x7fffffffu;

// The reference count of a recursive type's private part: its references are counted on the
// type it is a part of (its group).
constexpr CORBA_long kTcCountedOnGroup = -2;

// A TypeCode handle: an object header and the record. Every exported TypeCode constant is one
// of these, so its size is part of the ABI and never changes; the record can. A made TypeCode's
// record follows its handle in the same allocation; a constant's is a private object.
struct CORBA_TypeCode_struct {
  struct Nuvak_RootObject_struct parent;
  TypeCodeRecord *rec; // not owned
};

#endif
