// What the TypeCode files of the ORB core share, private to orb/: the block a made TypeCode
// lives in, the helpers that make one, and the steps of the creators that live apart (the
// binding of recursive placeholders, the union labels). Other rooms see orb/orb.h only.
#ifndef NUVAK_ORB_TYPECODE_H
#define NUVAK_ORB_TYPECODE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "memory/memory.h"
#include "orb/orb.h"

inline void orb_raise_system(CORBA_Environment *ev, const char *id)
{
  CORBA_exception_set_system(ev, id, CORBA_COMPLETED_NO);
}

// A made TypeCode: its handle and its record in one allocation.
struct TypeCodeBlock {
  CORBA_TypeCode_struct handle;
  TypeCodeRecord rec;   // the handle's record, but for a bound placeholder, which shows its type's
  CORBA_TypeCode bound; // owned: the type a placeholder refers to once bound; else null
};

inline TypeCodeBlock *orb_block_of(CORBA_TypeCode tc)
{
  return reinterpret_cast<TypeCodeBlock *>(tc);
}

// Whether a sequence argument is there and holds its elements.
template <typename Seq> bool orb_seq_ok(const Seq *s)
{
  return s && (s->_length == 0 || s->_buffer);
}

// Frees a TypeCode that nobody holds yet, however much of it was filled in.
void orb_discard_tc(CORBA_TypeCode tc);

// A new TypeCode with no references yet; null when memory ran out.
// kind is a CORBA_TCKind or kTcPlaceholderKind.
CORBA_TypeCode orb_new_tc(CORBA_unsigned_long kind, const CORBA_char *id, const CORBA_char *name);

// A zero-filled array of n records (room for one when n is 0); null when memory ran out.
template <typename T> T *orb_new_array(size_t n)
{
  // T is a pointer type for the arrays of TypeCodes and names: their size is the point.
  constexpr size_t bytes = sizeof(T); // NOLINT(bugprone-sizeof-expression)
  const size_t count = std::max<size_t>(n, 1);
  if (count > SIZE_MAX / bytes)
    return nullptr;
  return static_cast<T *>(memory_alloc_record(bytes * count));
}

inline CORBA_TypeCode orb_dup_tc(CORBA_TypeCode tc)
{
  return static_cast<CORBA_TypeCode>(Nuvak_RootObject_duplicate(tc));
}

// Members have a type each; sequences, arrays, aliases and boxes one content type.
CORBA_unsigned_long orb_subtype_count(CORBA_TypeCode tc);

// What a new TypeCode says about recursion, from its parts (orb/recursive.cpp).
void orb_note_recursion(CORBA_TypeCode tc);

// Binds the placeholders of a new struct, union or exception's own id; null when done, else the
// exception to raise (orb/recursive.cpp).
const char *orb_bind_recursion(CORBA_TypeCode tc);

// The steps of create_union_tc that concern labels (orb/union-labels.cpp).
// The values a discriminator of this kind can take, as orb_read_discriminator gives them;
// none (max below min) when the kind cannot discriminate. An unsigned long long above the
// largest long long reads as a negative number, but no search needs one.
struct DiscriminatorRange {
  CORBA_long_long min;
  CORBA_long_long max;
};

DiscriminatorRange orb_discriminator_range(CORBA_TypeCode ut);

// The arguments of create_union_tc that can be judged before anything is made; raises
// BAD_PARAM or BAD_TYPECODE otherwise.
bool orb_union_args_ok(const CORBA_char *id, const CORBA_char *name,
                       CORBA_TypeCode discriminator_type, const CORBA_UnionMemberSeq *members,
                       CORBA_Environment *ev);

// A copy of a label whose value is a block of its own, never in an arena (see
// memory_alloc_values_alone). A label is a value of the discriminator's type, or the default's
// octet: it owns nothing, so its bytes are the whole copy. False when memory ran out.
bool orb_copy_label(CORBA_any *dest, const CORBA_any *src);

// Takes each member's type, name and label; the default member is the one labelled with the
// octet 0. Null when all are taken, else the id of the exception to raise: BAD_PARAM for a
// member or label refused, NO_MEMORY.
const char *orb_collect_union_members(CORBA_TypeCode tc, CORBA_TypeCode dut,
                                      const CORBA_UnionMemberSeq *members);

// The entries of a union's label_index.
CORBA_unsigned_long orb_label_count(const TypeCodeRecord *r);

// Sorts the labels of every member but the default one into label_index, so that selecting
// a member is a binary search. Null when done, else the id of the exception to raise:
// BAD_PARAM when two labels are equal, NO_MEMORY.
const char *orb_index_union_labels(TypeCodeRecord *r);

// The default member's discriminator: a value no label uses, the first from 0 up, else the
// first from -1 down; the labels are sorted and unique, so each search walks the run of labels
// next to 0. False when the discriminator's range is exhausted.
bool orb_find_default_label(TypeCodeRecord *r, DiscriminatorRange range);

#endif
