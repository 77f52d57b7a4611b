// The basic-type sequences: insert_<type>_seq and get_<type>_seq move every element of a
// sequence or array of a basic type in one copy. The exported functions are one-line wrappers
// over the two templates. A sequence's length and buffer change only through the sequence
// file; a get builds its result here, in new memory that no DynAny views.
#include <cstring>

#include "dynany/dynany-private.h"

namespace {

// The element type of a basic-type sequence constant.
CORBA_TypeCode dynany_seq_element(CORBA_TypeCode seq_tc)
{
  return orb_unalias(seq_tc)->rec->subtypes[0];
}

// The node of a DynAny whose own value, whatever its position, is a sequence or an array with
// elements of elem's kind (aliases followed); otherwise null with an exception raised.
DynAnyNode *dynany_bulk_open(CORBA_Object obj, CORBA_TypeCode elem, bool arg_ok,
                             CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_guard(obj, ev, true, arg_ok);
  if (!node)
    return nullptr;
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  const bool elements = ut->rec->kind == CORBA_tk_sequence || ut->rec->kind == CORBA_tk_array;
  if (!elements || orb_unalias(ut->rec->subtypes[0])->rec->kind != elem->rec->kind) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_TypeMismatch);
    return nullptr;
  }
  if (!node->any->_value) { // from_any of an any without a value leaves none
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return nullptr;
  }
  return node;
}

// Writes the n elements at src over the node's whole value: into an array of exactly n
// elements, or into a sequence that takes n as its length. The position then stands at the
// first element.
void dynany_bulk_insert(DynAnyNode *node, const void *src, CORBA_unsigned_long n,
                        CORBA_Environment *ev)
{
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  if (ut->rec->kind == CORBA_tk_array) {
    if (n != ut->rec->length) {
      dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
      return;
    }
    if (n != 0)
      memcpy(node->any->_value, src, ut->rec->size);
  } else if (!dynany_sequence_assign_plain(node, src, n, ev)) {
    return;
  }
  dynany_rewind_components(node, n);
}

// (transfer full) A new record of the sequence type seq_tc holding a copy of the node's
// elements, with no buffer when there are none; null with NO_MEMORY raised.
void *dynany_bulk_get(DynAnyNode *node, CORBA_TypeCode seq_tc, CORBA_Environment *ev)
{
  CORBA_TypeCode ut = dynany_unaliased_type(node);
  const char *src = static_cast<const char *>(node->any->_value);
  CORBA_unsigned_long n = ut->rec->length;
  if (ut->rec->kind == CORBA_tk_sequence) {
    auto *seq = reinterpret_cast<const CORBA_sequence_octet *>(src);
    src = reinterpret_cast<const char *>(seq->_buffer);
    n = src ? seq->_length : 0;
  }
  CORBA_TypeCode elem = dynany_seq_element(seq_tc);
  auto *out = static_cast<CORBA_sequence_octet *>(memory_alloc_values(seq_tc, 1, true));
  // Every element is written at once, so the buffer needs no zero fill first.
  void *buf = out && n != 0 ? memory_alloc_values(elem, n, false) : nullptr;
  if (!out || (n != 0 && !buf)) {
    Nuvak_free(out);
    dynany_raise_system(ev, ex_CORBA_NO_MEMORY);
    return nullptr;
  }
  if (n != 0)
    memcpy(buf, src, elem->rec->size * n);
  out->_length = n;
  out->_buffer = static_cast<CORBA_octet *>(buf);
  out->_release = CORBA_TRUE;
  return out;
}

template <typename Seq>
void dynany_insert_seq(CORBA_Object obj, CORBA_TypeCode seq_tc, const Seq *value,
                       CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_bulk_open(obj, dynany_seq_element(seq_tc), value != nullptr, ev);
  if (!node)
    return;
  if (value->_length != 0 && !value->_buffer) {
    dynany_raise_user(ev, ex_DynamicAny_DynAny_InvalidValue);
    return;
  }
  dynany_bulk_insert(node, value->_buffer, value->_length, ev);
}

template <typename Seq>
Seq *dynany_get_seq(CORBA_Object obj, CORBA_TypeCode seq_tc, CORBA_Environment *ev)
{
  DynAnyNode *node = dynany_bulk_open(obj, dynany_seq_element(seq_tc), true, ev);
  return node ? static_cast<Seq *>(dynany_bulk_get(node, seq_tc, ev)) : nullptr;
}

} // namespace

extern "C" {

void DynamicAny_DynAny_insert_boolean_seq(DynamicAny_DynAny obj, const CORBA_BooleanSeq *value,
                                          CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_BooleanSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_octet_seq(DynamicAny_DynAny obj, const CORBA_OctetSeq *value,
                                        CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_OctetSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_char_seq(DynamicAny_DynAny obj, const CORBA_CharSeq *value,
                                       CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_CharSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_wchar_seq(DynamicAny_DynAny obj, const CORBA_WCharSeq *value,
                                        CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_WCharSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_short_seq(DynamicAny_DynAny obj, const CORBA_ShortSeq *value,
                                        CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_ShortSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_ushort_seq(DynamicAny_DynAny obj, const CORBA_UShortSeq *value,
                                         CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_UShortSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_long_seq(DynamicAny_DynAny obj, const CORBA_LongSeq *value,
                                       CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_LongSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_ulong_seq(DynamicAny_DynAny obj, const CORBA_ULongSeq *value,
                                        CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_ULongSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_longlong_seq(DynamicAny_DynAny obj, const CORBA_LongLongSeq *value,
                                           CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_LongLongSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_ulonglong_seq(DynamicAny_DynAny obj, const CORBA_ULongLongSeq *value,
                                            CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_ULongLongSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_float_seq(DynamicAny_DynAny obj, const CORBA_FloatSeq *value,
                                        CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_FloatSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_double_seq(DynamicAny_DynAny obj, const CORBA_DoubleSeq *value,
                                         CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_DoubleSeq_struct, value, ev);
}
void DynamicAny_DynAny_insert_longdouble_seq(DynamicAny_DynAny obj,
                                             const CORBA_LongDoubleSeq *value,
                                             CORBA_Environment *ev)
{
  dynany_insert_seq(obj, &TC_CORBA_LongDoubleSeq_struct, value, ev);
}

CORBA_BooleanSeq *DynamicAny_DynAny_get_boolean_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_BooleanSeq>(obj, &TC_CORBA_BooleanSeq_struct, ev);
}
CORBA_OctetSeq *DynamicAny_DynAny_get_octet_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_OctetSeq>(obj, &TC_CORBA_OctetSeq_struct, ev);
}
CORBA_CharSeq *DynamicAny_DynAny_get_char_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_CharSeq>(obj, &TC_CORBA_CharSeq_struct, ev);
}
CORBA_WCharSeq *DynamicAny_DynAny_get_wchar_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_WCharSeq>(obj, &TC_CORBA_WCharSeq_struct, ev);
}
CORBA_ShortSeq *DynamicAny_DynAny_get_short_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_ShortSeq>(obj, &TC_CORBA_ShortSeq_struct, ev);
}
CORBA_UShortSeq *DynamicAny_DynAny_get_ushort_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_UShortSeq>(obj, &TC_CORBA_UShortSeq_struct, ev);
}
CORBA_LongSeq *DynamicAny_DynAny_get_long_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_LongSeq>(obj, &TC_CORBA_LongSeq_struct, ev);
}
CORBA_ULongSeq *DynamicAny_DynAny_get_ulong_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_ULongSeq>(obj, &TC_CORBA_ULongSeq_struct, ev);
}
CORBA_LongLongSeq *DynamicAny_DynAny_get_longlong_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_LongLongSeq>(obj, &TC_CORBA_LongLongSeq_struct, ev);
}
CORBA_ULongLongSeq *DynamicAny_DynAny_get_ulonglong_seq(DynamicAny_DynAny obj,
                                                        CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_ULongLongSeq>(obj, &TC_CORBA_ULongLongSeq_struct, ev);
}
CORBA_FloatSeq *DynamicAny_DynAny_get_float_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_FloatSeq>(obj, &TC_CORBA_FloatSeq_struct, ev);
}
CORBA_DoubleSeq *DynamicAny_DynAny_get_double_seq(DynamicAny_DynAny obj, CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_DoubleSeq>(obj, &TC_CORBA_DoubleSeq_struct, ev);
}
CORBA_LongDoubleSeq *DynamicAny_DynAny_get_longdouble_seq(DynamicAny_DynAny obj,
                                                          CORBA_Environment *ev)
{
  return dynany_get_seq<CORBA_LongDoubleSeq>(obj, &TC_CORBA_LongDoubleSeq_struct, ev);
}

} // extern "C"
