// The exported allocators: value blocks by TypeCode, sequence buffers, strings and wide
// strings, any records. Each is one block (block.cpp), freed with CORBA_free.
#include <cstring>

#include "memory/internal.h"
#include "orb/orb.h"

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
  // An n of 0 still makes a block, just a header, which the caller must free.
  return memory_alloc_values(tc, n, true);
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
  // The zeroed record has a null buffer and _release unset; a buffer attached later is freed with
  // it only once _release is set.
  return memory_alloc_values(seq_tc, 1, true);
}

void *Nuvak_small_allocbuf(CORBA_TypeCode seq_tc, CORBA_unsigned_long n)
{
  if (!orb_is_typecode(seq_tc) || orb_unalias(seq_tc)->rec->kind != CORBA_tk_sequence)
    return nullptr;
  // The header keeps the element type and n, so a free walks all n elements, whatever the
  // sequence's length says.
  return memory_alloc_values(orb_unalias(seq_tc)->rec->subtypes[0], n, true);
}

CORBA_char *CORBA_string_alloc(CORBA_unsigned_long len)
{
  // A len equal to the limit is refused too, since the terminator needs one more byte.
  if (len >= kMaxBlockBytes)
    return nullptr;
  return static_cast<CORBA_char *>(memory_alloc_plain(size_t{len} + 1, true));
}

CORBA_char *CORBA_string_dup(const CORBA_char *str)
{
  const size_t n = str ? strlen(str) + 1 : 0;
  auto *copy = str ? static_cast<CORBA_char *>(memory_alloc_plain(n, false)) : nullptr;
  if (copy)
    memcpy(copy, str, n);
  return copy;
}

CORBA_wchar *CORBA_wstring_alloc(CORBA_unsigned_long len)
{
  // Dividing the limit avoids overflow in the check: with 4-byte characters, len 3 takes 16 bytes.
  if (len >= kMaxBlockBytes / sizeof(CORBA_wchar))
    return nullptr;
  return static_cast<CORBA_wchar *>(
      memory_alloc_plain((size_t{len} + 1) * sizeof(CORBA_wchar), true));
}

CORBA_wchar *CORBA_wstring_dup(const CORBA_wchar *str)
{
  size_t n = 0;
  // A null str stops at once and yields null below.
  while (str && str[n])
    n++;
  const size_t bytes = (n + 1) * sizeof(CORBA_wchar);
  auto *copy = str ? static_cast<CORBA_wchar *>(memory_alloc_plain(bytes, false)) : nullptr;
  if (copy)
    memcpy(copy, str, bytes);
  return copy;
}

CORBA_any *CORBA_any__alloc(void)
{
  // Zeroing also sets _release, so the any owns whatever value is put in it.
  return static_cast<CORBA_any *>(memory_alloc_values(&TC_CORBA_any_struct, 1, true));
}

} // extern "C"
