// Union labels: the checks and the sorted label index create_union_tc builds, the default
// member's discriminator, and reading, writing and selecting by a union's discriminator.
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "memory/memory.h"
#include "orb/orb.h"
#include "orb/typecode.h"

namespace {

// Whether a discriminator can hold v: the bytes of a boolean or an enum can say more than its
// values, those of the other kinds cannot.
bool label_fits(CORBA_TypeCode dut, CORBA_long_long v)
{
  // A boolean is stored in a byte that could hold 2, and an enum of three names in an integer that
  // could hold 7; both are refused as labels.
  if (dut->rec->kind != CORBA_tk_boolean && dut->rec->kind != CORBA_tk_enum)
    return true;
  const DiscriminatorRange range = orb_discriminator_range(dut);
  return v >= range.min && v <= range.max;
}

bool is_default_label(const CORBA_any *label)
{
  // The type is checked before it is unaliased, and the value before it is read. An octet has no
  // discriminator range, so this marker cannot be confused with an ordinary label.
  return orb_is_typecode(label->_type) && orb_unalias(label->_type)->rec->kind == CORBA_tk_octet &&
         label->_value && *static_cast<const CORBA_octet *>(label->_value) == 0;
}

// The first entry of the label index whose value is not below v.
const UnionLabel *first_label_from(const TypeCodeRecord *r, CORBA_long_long v)
{
  // The index must already be sorted. With labels -1, 0 and 3, asking for 1 gives the entry of 3,
  // and asking for 4 gives the end, which must not be read.
  return std::lower_bound(
      r->label_index, r->label_index + orb_label_count(r), v,
      [](const UnionLabel &label, CORBA_long_long value) { return label.value < value; });
}

} // namespace

// The type has to be unaliased already: an alias would fall to the default and count as unable to
// discriminate.
DiscriminatorRange orb_discriminator_range(CORBA_TypeCode ut)
{
  switch (ut->rec->kind) {
  case CORBA_tk_boolean:
    return {0, 1};
  case CORBA_tk_char:
    return {INT8_MIN, INT8_MAX};
  case CORBA_tk_short:
    return {INT16_MIN, INT16_MAX};
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return {0, UINT16_MAX};
  case CORBA_tk_long:
    return {INT32_MIN, INT32_MAX};
  case CORBA_tk_ulong:
    return {0, UINT32_MAX};
  case CORBA_tk_longlong:
    return {INT64_MIN, INT64_MAX};
  case CORBA_tk_ulonglong:
    return {0, INT64_MAX};
  case CORBA_tk_enum:
    // The count is widened before the subtraction, so an enum without names gives -1, an empty
    // range, rather than a huge maximum.
    return {0, CORBA_long_long{ut->rec->sub_parts} - 1};
  default:
    return {0, -1};
  }
}

bool orb_union_args_ok(const CORBA_char *id, const CORBA_char *name,
                       CORBA_TypeCode discriminator_type, const CORBA_UnionMemberSeq *members,
                       CORBA_Environment *ev)
{
  if (!id || !name || !orb_is_typecode(discriminator_type) || !orb_seq_ok(members) ||
      members->_length == 0) {
    orb_raise_system(ev, ex_CORBA_BAD_PARAM);
    return false;
  }
  // An empty range means a kind that cannot discriminate, such as a string, or an enum without
  // names.
  const DiscriminatorRange range = orb_discriminator_range(orb_unalias(discriminator_type));
  if (range.max < range.min) {
    orb_raise_system(ev, ex_CORBA_BAD_TYPECODE);
    return false;
  }
  return true;
}

// The caller must have checked that the source has a type and a value. On failure dest already
// holds its type reference, which is left to the discarding of the whole union.
bool orb_copy_label(CORBA_any *dest, const CORBA_any *src)
{
  dest->_type = orb_dup_tc(src->_type);
  dest->_release = CORBA_TRUE;
  dest->_value = memory_alloc_values_alone(src->_type, 1);
  if (!dest->_value)
    return false;
  memcpy(dest->_value, src->_value, src->_type->rec->size);
  return true;
}

// Fills the record in place and stops at the first refusal without undoing anything;
// create_union_tc then discards the TypeCode with whatever it holds.
const char *orb_collect_union_members(CORBA_TypeCode tc, CORBA_TypeCode dut,
                                      const CORBA_UnionMemberSeq *members)
{
  TypeCodeRecord *r = tc->rec;
  for (CORBA_unsigned_long i = 0; i < members->_length; i++) {
    const CORBA_UnionMember &m = members->_buffer[i];
    if (!orb_is_typecode(m.type))
      return ex_CORBA_BAD_PARAM;
    r->subtypes[i] = orb_dup_tc(m.type);
    if (!memory_dup_name(m.name, &r->subnames[i]))
      return ex_CORBA_NO_MEMORY;
    // The default is looked for first, because its octet type would not match the discriminator's
    // and would be refused below.
    if (is_default_label(&m.label)) {
      if (r->default_index >= 0)
        return ex_CORBA_BAD_PARAM;
      r->default_index = static_cast<CORBA_long>(i);
    } else if (!orb_is_typecode(m.label._type) || !m.label._value ||
               !orb_tc_compare(m.label._type, dut, false)) {
      return ex_CORBA_BAD_PARAM;
    } else {
      // The label's type has just been compared with the discriminator's, so its bytes can be read
      // as one. The default member's entry stays 0 until orb_find_default_label fills it.
      r->label_values[i] = orb_read_discriminator(tc, static_cast<char *>(m.label._value));
      if (!label_fits(dut, r->label_values[i]))
        return ex_CORBA_BAD_PARAM;
    }
    if (!orb_copy_label(&r->sublabels[i], &m.label))
      return ex_CORBA_NO_MEMORY;
  }
  return nullptr;
}

CORBA_unsigned_long orb_label_count(const TypeCodeRecord *r)
{
  return r->sub_parts - (r->default_index >= 0 ? 1 : 0);
}

const char *orb_index_union_labels(TypeCodeRecord *r)
{
  // When the default is the only member the count is 0, but orb_new_array still makes room for
  // one, so null means only that memory ran out.
  r->label_index = orb_new_array<UnionLabel>(orb_label_count(r));
  if (!r->label_index)
    return ex_CORBA_NO_MEMORY;
  UnionLabel *out = r->label_index;
  for (CORBA_unsigned_long i = 0; i < r->sub_parts; i++) {
    // The entry keeps the member's position, which sorting would otherwise lose. A default_index
    // of -1 equals no position, so then all members are entered.
    if (static_cast<CORBA_long>(i) != r->default_index)
      *out++ = {r->label_values[i], i};
  }
  std::sort(r->label_index, out,
            [](const UnionLabel &a, const UnionLabel &b) { return a.value < b.value; });
  const auto same = [](const UnionLabel &a, const UnionLabel &b) { return a.value == b.value; };
  // Equal labels are neighbours once sorted: 5, 1, 5 becomes 1, 5, 5 and is refused.
  return std::adjacent_find(r->label_index, out, same) != out ? ex_CORBA_BAD_PARAM : nullptr;
}

bool orb_find_default_label(TypeCodeRecord *r, DiscriminatorRange range)
{
  const UnionLabel *begin = r->label_index;
  const UnionLabel *end = r->label_index + orb_label_count(r);
  const UnionLabel *zero = first_label_from(r, 0);
  CORBA_long_long v = 0;
  // Counts up while labels follow one another without a gap. With labels -1, 0, 1 and 3, v passes
  // 0 and 1 and stops at 2, which is free.
  for (const UnionLabel *p = zero; p != end && p->value == v; p++)
    v++;
  if (v <= range.max) {
    r->label_values[r->default_index] = v;
    return true;
  }
  // Reached when every value from 0 up is taken. A char union labelled 0 to 127 tries -1 next,
  // while a boolean one with both values used fails, as -1 lies below its range.
  v = -1;
  for (const UnionLabel *p = zero; p != begin && p[-1].value == v; p--)
    v--;
  if (v >= range.min) {
    r->label_values[r->default_index] = v;
    return true;
  }
  return false;
}

// Widens the stored value to a long long according to its kind, so signed kinds keep their sign
// and smaller unsigned ones stay positive. Labels and live values both come through here, which
// makes them comparable.
CORBA_long_long orb_read_discriminator(CORBA_TypeCode ut, const char *val)
{
  CORBA_TypeCode d = orb_unalias(ut->rec->discriminator);
  switch (d->rec->kind) {
  case CORBA_tk_boolean:
    return *reinterpret_cast<const CORBA_boolean *>(val);
  case CORBA_tk_char:
    return *reinterpret_cast<const CORBA_char *>(val);
  case CORBA_tk_short:
    return *reinterpret_cast<const CORBA_short *>(val);
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    return *reinterpret_cast<const CORBA_unsigned_short *>(val);
  case CORBA_tk_long:
    return *reinterpret_cast<const CORBA_long *>(val);
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    return *reinterpret_cast<const CORBA_unsigned_long *>(val);
  default: // long long and unsigned long long: only these are left after creation's checks
    return *reinterpret_cast<const CORBA_long_long *>(val);
  }
}

// The counterpart of orb_read_discriminator. Signed and unsigned kinds of one size share a store,
// because the low bits are the same: -1 written to a short becomes 0xFFFF and reads back as -1.
void orb_write_discriminator(CORBA_TypeCode ut, char *val, CORBA_long_long v)
{
  CORBA_TypeCode d = orb_unalias(ut->rec->discriminator);
  switch (d->rec->kind) {
  case CORBA_tk_boolean:
  case CORBA_tk_char:
    *reinterpret_cast<CORBA_octet *>(val) = static_cast<CORBA_octet>(v);
    break;
  case CORBA_tk_short:
  case CORBA_tk_ushort:
  case CORBA_tk_wchar:
    *reinterpret_cast<CORBA_unsigned_short *>(val) = static_cast<CORBA_unsigned_short>(v);
    break;
  case CORBA_tk_long:
  case CORBA_tk_ulong:
  case CORBA_tk_enum:
    *reinterpret_cast<CORBA_unsigned_long *>(val) = static_cast<CORBA_unsigned_long>(v);
    break;
  default:
    *reinterpret_cast<CORBA_long_long *>(val) = v;
    break;
  }
}

// Labels not in the index select the default member, if there is one.
CORBA_long orb_union_selected(CORBA_TypeCode ut, const char *val)
{
  const CORBA_long_long d = orb_read_discriminator(ut, val);
  const TypeCodeRecord *r = ut->rec;
  const UnionLabel *found = first_label_from(r, d);
  // The search gives the first label not below d, so equality must be checked too. With labels 1
  // and 4, a value of 3 finds the entry of 4 and selects the default, or -1 when there is none.
  if (found != r->label_index + orb_label_count(r) && found->value == d)
    return static_cast<CORBA_long>(found->member);
  return r->default_index;
}
